// In-memory state of the simulated instance and the command handlers. Knows
// nothing about sockets: the event loop feeds it lines and sends back the text.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ts3sim_wire.h"

namespace ts3sim {

struct Config {
    std::string user = "serveradmin";
    std::string pass = "secret";
    int voice_port = 9987;
    std::vector<int> groups = {5, 8, 8, 7};
    int max_clients = 40;
    std::uint64_t seed = 0;
    bool seeded = false;  // seeded runs also freeze the clock used for timestamps
    // The flood limit the connections are held to, as instanceinfo reports it.
    int flood_commands = 10;
    int flood_seconds = 3;
    int flood_ban_seconds = 600;
    // Virtual servers that hold voice clients, all online, on voice_port and the ports after it;
    // 0: the usual two, server 1 online with the voice clients and server 2 offline and empty.
    int servers = 0;
};

// Small generator with a fixed algorithm, so a seed gives the same data on every platform.
class SplitMix {
  public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }

  private:
    std::uint64_t state_;
};

struct Client {
    int clid = 0;
    int sid = 1;
    int cid = 1;
    int dbid = 0;
    std::string nickname;
    int type = 0;  // 0 voice, 1 query
    std::string uid;
    bool away = false;
    std::string away_message;
    bool input_muted = false;
    bool output_muted = false;
    bool input_hardware = true;
    bool output_hardware = true;
    int talk_power = 0;
    bool is_talker = false;
    bool priority_speaker = false;
    bool recording = false;
    bool channel_commander = false;
    std::int64_t idle_ms = 0;
    std::int64_t created = 0;
    std::int64_t lastconnected = 0;
    std::string servergroups;
    int channel_group = 8;
    std::string version;
    std::string platform;
    std::string country;
    std::string ip;
    std::string badges;
    std::string description;
    std::string login_name;
    std::uint64_t salt = 0;  // source of the many counters clientinfo reports
};

// The permission catalogue, in the order a server lists it (ts3sim_catalogue.cpp).
struct Permission {
    int id;
    std::string_view name;
    std::string_view desc;
};
const std::vector<Permission>& Permissions();
// Where each group of the list ends ("permissionlist -new"), groups in the server's order.
const std::vector<int>& PermissionGroupEnds();
const Permission* PermissionById(int id);
const Permission* PermissionByName(std::string_view name);
// The id of a permission the simulator itself names; 0 for a name not in the catalogue.
int PermissionId(std::string_view name);

// Protocol state of one query connection.
struct Session {
    std::string peer_ip;
    int peer_port = 0;
    bool logged_in = false;
    std::string login_name;
    int sid = 0;   // selected virtual server, 0 for none
    int clid = 0;  // own query client while logged in
    // Event registrations (servernotifyregister); they apply to the selected server.
    struct Notify {
        bool server = false;
        std::set<int> channels;  // channel ids; 0 stands for every channel
        bool textserver = false;
        bool textchannel = false;
        bool textprivate = false;
        bool tokenused = false;
    } notify;
};

struct Reply {
    std::string text;    // data lines and the error line, each ending in LF CR
    bool close = false;  // set by `quit` and `serverprocessstop`
};

// The replies every family gives: an error line alone, data (if any) followed by "ok", and the
// refusals that several families share.
inline Reply Fail(std::string line) {
    return Reply{std::move(line), false};
}
inline Reply Ok(std::string data = {}) {
    return Reply{std::move(data) + OkLine(), false};
}
inline Reply InvalidParam() {
    return Fail(ErrorLine(1538, "invalid parameter"));
}
inline Reply InvalidClient() {
    return Fail(ErrorLine(512, "invalid clientID"));
}

class Server {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Server(Config config);

    Reply Handle(Session& session, const Command& cmd);
    // Forget the query client of a connection that went away.
    void Disconnect(Session& session);
    // Adds one voice client to server Sid unless it is full or stopped; returns whether one
    // joined.
    bool Join(int Sid = 1);
    // One beat of the living world (--join-ms), on every server with voice clients: a guest
    // joins, and on every fourth beat, or when the server is full, the guest online longest
    // leaves first.
    void Tick();

    const std::map<int, Client>& clients() const { return clients_; }
    // Every command it answers, in alphabetical order.
    std::vector<std::string> CommandNames() const;

    // An event line (LF CR included) and what decides who receives it.
    struct Notice {
        enum class Kind { kEnterView, kLeftView, kMoved, kUpdated, kText, kTokenUsed };
        Kind kind = Kind::kEnterView;
        int sid = 0;
        std::vector<int> channels;  // the channels the clients of the event left or entered
        int text_mode = 0;          // text messages: 1 private, 2 channel, 3 server
        int target_clid = 0;        // private text messages: the receiver
        const Session* origin = nullptr;  // a text message's sender, who does not get it back
        std::string line;
    };
    // The events raised since the last call, oldest first.
    std::vector<Notice> TakeNotices() { return std::exchange(notices_, {}); }
    // How many times a connection receives the event: 0 when its registrations do not cover
    // it, 2 for a client event that both its server and its channel registration cover.
    int Copies(const Session& session, const Notice& notice) const;

  private:
    struct TempPassword {
        std::string nickname;  // the query client that added it
        std::string uid;
        std::string desc;
        std::string pw;
        std::int64_t start;
        std::int64_t end;
        int tcid;
    };
    struct LogEntry {
        std::int64_t micros;  // since the epoch; the lines form shows the fraction
        int level;            // 1 error, 2 warning, 3 debug, 4 info
        std::string channel;
        int sid;  // 0 for the instance log
        std::string msg;
    };
    // One row of the instance's table of virtual servers; rows live until serverdelete.
    struct VirtualServer {
        int sid = 0;
        int port = 0;
        std::string name;
        std::string uid;
        int max_clients = 0;
        bool online = false;
        Clock::time_point started;  // meaningful while online
        std::int64_t created = 0;
        std::string welcome_message;
        std::string password;  // never shown in clear
        std::string host_message;
        std::string name_phonetic;
        std::string hostbanner_url;
        std::string hostbutton_tooltip;
        std::string hostbutton_url;
        bool autostart = true;
        int reserved_slots = 0;
        std::vector<TempPassword> temp_passwords;
        std::vector<LogEntry> log;  // oldest first
    };
    using Handler = Reply (Server::*)(Session&, const Command&);
    // One instance-wide property that instanceinfo reports and instanceedit changes.
    struct InstanceProperty {
        std::string_view key;
        std::uint64_t value;
    };
    // Reported as the transfer port really listening; instanceedit cannot move it.
    static constexpr std::string_view kFileTransferPortKey = "serverinstance_filetransfer_port";

    VirtualServer MakeServer(int sid, int port, std::string name, std::string uid, int max_clients,
                             bool online);
    std::int64_t NowMicros() const;
    void AddLog(std::vector<LogEntry>& log, int level, std::string channel, int sid,
                std::string msg);
    // Clients on a server as serverlist and serverinfo count them: all, and query clients.
    std::pair<std::int64_t, std::int64_t> ClientCounts(const VirtualServer& vs) const;
    static std::int64_t Uptime(const VirtualServer& vs);
    // Applies serveredit pairs after checking all of them; returns an error line or empty. A
    // snapshot may hold keys that are not edited here: those are passed over.
    std::string ApplyServerEdits(VirtualServer& vs, const std::vector<Param>& params,
                                 bool from_snapshot);
    const VirtualServer* FindServer(int sid) const;
    VirtualServer* FindServer(int sid);
    const VirtualServer* FindServerByPort(int port) const;
    // The server named by the `sid` parameter, or the error line to answer with.
    VirtualServer* ServerParam(const Command& cmd, std::string* error);
    Client* FindClient(const Session& session, int clid);
    // Whether a client of server sid other than except_clid has the nickname (in any case):
    // nicknames are unique per virtual server.
    bool NicknameTaken(const std::string& nick, int except_clid, int sid) const;
    int VoiceCount(int sid) const;
    // Whether a server is one of those that hold voice clients (see Config::servers).
    bool VoiceServer(int sid) const { return sid >= 1 && sid <= std::max(1, config_.servers); }
    std::int64_t Now() const;
    std::int64_t UptimeSeconds() const;
    Client MakeVoice(const std::string& nick, int sid, int cid);
    // Applies editable properties; returns an error line, or empty on success.
    std::string ApplyEdits(Client& client, const Command& cmd, std::string_view skip_key);

    Reply Login(Session&, const Command&);
    Reply Logout(Session&, const Command&);
    Reply Quit(Session&, const Command&);
    Reply Version(Session&, const Command&);
    Reply WhoAmI(Session&, const Command&);
    Reply Use(Session&, const Command&);
    Reply PermGet(Session&, const Command&);
    Reply Help(Session&, const Command&);
    Reply HostInfo(Session&, const Command&);
    Reply InstanceInfo(Session&, const Command&);
    Reply InstanceEdit(Session&, const Command&);
    Reply BindingList(Session&, const Command&);
    Reply ServerProcessStop(Session&, const Command&);
    Reply ServerList(Session&, const Command&);
    Reply ServerIdGetByPort(Session&, const Command&);
    Reply ServerCreate(Session&, const Command&);
    Reply ServerDelete(Session&, const Command&);
    Reply ServerStart(Session&, const Command&);
    Reply ServerStop(Session&, const Command&);
    Reply ServerInfo(Session&, const Command&);
    Reply ServerRequestConnectionInfo(Session&, const Command&);
    Reply ServerEdit(Session&, const Command&);
    Reply ServerTempPasswordAdd(Session&, const Command&);
    Reply ServerTempPasswordDel(Session&, const Command&);
    Reply ServerTempPasswordList(Session&, const Command&);
    Reply LogView(Session&, const Command&);
    Reply LogAdd(Session&, const Command&);
    Reply Gm(Session&, const Command&);
    Reply SendTextMessage(Session&, const Command&);
    Reply ServerSnapshotCreate(Session&, const Command&);
    Reply ServerSnapshotDeploy(Session&, const Command&);
    Reply PluginCmd(Session&, const Command&);
    Reply ClientList(Session&, const Command&);
    Reply ClientInfo(Session&, const Command&);
    Reply ClientFind(Session&, const Command&);
    Reply ClientKick(Session&, const Command&);
    Reply ClientMove(Session&, const Command&);
    Reply ClientPoke(Session&, const Command&);
    Reply ClientEdit(Session&, const Command&);
    Reply ClientUpdate(Session&, const Command&);

    // ---- Moderation: bans, privilege keys, offline messages, complaints, custom properties ----
    struct Ban {
        int sid;
        int banid;
        std::string ip;    // patterns; an empty one matches nothing
        std::string name;
        std::string uid;
        std::string lastnickname;
        std::int64_t created;
        std::int64_t duration;  // seconds; 0 for ever
        std::string invokername;
        int invokercldbid;
        std::string invokeruid;
        std::string reason;
    };
    struct PrivilegeKey {
        int sid;
        std::string token;
        bool channel_key;  // a channel group key: id1 the channel group, id2 the channel
        int id1;
        int id2;
        std::int64_t created;
        std::string description;
        std::string customset;
    };
    struct OfflineMessage {
        int sid;
        int msgid;
        std::string to_uid;
        std::string from_uid;
        std::string subject;
        std::string message;
        std::int64_t timestamp;
        bool read;
    };
    struct Complaint {
        int sid;
        int tcldbid;
        std::string tname;
        int fcldbid;
        std::string fname;
        std::string message;
        std::int64_t timestamp;
    };
    struct CustomProperty {
        int sid;
        int cldbid;
        std::string ident;
        std::string value;
    };
    // Adds the family's commands and its made-up starting state; called once the voice clients
    // exist.
    void RegisterModerationCommands();
    std::string NewPrivilegeKeyToken();
    const Client* ClientByDbid(int sid, int dbid) const;
    Reply BanClient(Session&, const Command&);
    Reply BanList(Session&, const Command&);
    Reply BanAdd(Session&, const Command&);
    Reply BanDel(Session&, const Command&);
    Reply BanDelAll(Session&, const Command&);
    Reply PrivilegeKeyList(Session&, const Command&);
    Reply PrivilegeKeyAdd(Session&, const Command&);
    Reply PrivilegeKeyDelete(Session&, const Command&);
    Reply PrivilegeKeyUse(Session&, const Command&);
    Reply MessageList(Session&, const Command&);
    Reply MessageAdd(Session&, const Command&);
    Reply MessageDel(Session&, const Command&);
    Reply MessageGet(Session&, const Command&);
    Reply MessageUpdateFlag(Session&, const Command&);
    Reply ComplainList(Session&, const Command&);
    Reply ComplainAdd(Session&, const Command&);
    Reply ComplainDel(Session&, const Command&);
    Reply ComplainDelAll(Session&, const Command&);
    Reply CustomSearch(Session&, const Command&);
    Reply CustomInfo(Session&, const Command&);
    std::vector<Ban> bans_;
    std::vector<PrivilegeKey> privilege_keys_;
    std::vector<OfflineMessage> offline_messages_;
    std::vector<Complaint> complaints_;
    std::vector<CustomProperty> custom_properties_;
    int next_banid_ = 1;
    int next_msgid_ = 1;
    SplitMix key_rng_{0};  // apart from rng_, so keys do not change the made-up clients
    // ---- End of moderation --------------------------------------------------------------------

    // ---- File transfer: channel file areas and the transfer port --------------------------------
  public:
    // What the event loop needs to serve one connection of the transfer port.
    struct TransferPlan {
        int id = 0;  // serverftfid
        bool upload = false;
        std::int64_t offset = 0;  // where the bytes start in the file
        std::int64_t length = 0;  // bytes to move
        std::shared_ptr<const std::string> data;  // a download's file
    };
    static constexpr std::size_t kFtKeyLength = 16;
    // The address and port that ftinitupload and ftinitdownload report.
    void SetTransferEndpoint(std::string ip, int port);
    // The transfer a key stands for; the key is used up. nullopt for an unknown or used key.
    std::optional<TransferPlan> TransferBegin(std::string_view key);
    // Upload bytes that arrived; true once the file is complete (bytes past its end are dropped).
    bool TransferReceived(int id, std::string_view bytes);
    // Download bytes that went out.
    void TransferSent(int id, std::int64_t n);
    // The connection ended: an upload that is not complete stays as an incomplete file.
    void TransferEnd(int id);
    // False once ftstop removed the transfer: its connection is to be closed.
    bool TransferAlive(int id) const { return transfers_.count(id) != 0; }

  private:
    struct SimFile {
        bool dir = false;
        std::shared_ptr<const std::string> data;  // files only
        std::int64_t size = 0;                    // announced size; data may be shorter
        std::int64_t datetime = 0;
        bool Complete() const { return dir || static_cast<std::int64_t>(data->size()) == size; }
    };
    using FileArea = std::map<std::string, SimFile>;  // by path, "/dir/name"
    struct Transfer {
        int sid = 0;
        int cid = 0;
        std::string path;
        std::string key;  // empty once used
        bool upload = false;
        int clientftfid = 0;
        int clid = 0;
        int cldbid = 0;
        std::int64_t size = 0;    // of the whole file
        std::int64_t offset = 0;  // where this transfer starts
        std::int64_t done = 0;    // bytes moved
        std::string received;     // an upload's file so far
        std::shared_ptr<const std::string> data;
        Clock::time_point created;
        bool connected = false;
    };
    void RegisterFileTransferCommands();
    FileArea& AreaOf(int sid, int cid) { return file_areas_[{sid, cid}]; }
    // Stores what an upload has received as the file at its path.
    void StoreUpload(Transfer& t);
    Reply FtInitUpload(Session&, const Command&);
    Reply FtInitDownload(Session&, const Command&);
    Reply FtList(Session&, const Command&);
    Reply FtStop(Session&, const Command&);
    Reply FtGetFileList(Session&, const Command&);
    Reply FtGetFileInfo(Session&, const Command&);
    Reply FtDeleteFile(Session&, const Command&);
    Reply FtCreateDir(Session&, const Command&);
    Reply FtRenameFile(Session&, const Command&);
    std::map<std::pair<int, int>, FileArea> file_areas_;  // by (sid, cid)
    std::map<int, Transfer> transfers_;                   // by serverftfid
    int next_serverftfid_ = 1;
    std::string ft_ip_ = "127.0.0.1";
    int ft_port_ = 0;
    SplitMix ft_key_rng_{0};
    // ---- End of file transfer -----------------------------------------------------------------

    // ---- Channels and the client database ------------------------------------------------------
    struct SimChannel {
        int cid = 0;
        int pid = 0;
        std::string name;
        std::string topic;
        std::string description;
        std::string password;  // never shown in clear
        int codec = 4;
        int codec_quality = 6;
        std::int64_t maxclients = -1;  // -1: unlimited
        std::int64_t maxfamilyclients = -1;
        bool permanent = false;
        bool semi_permanent = false;
        bool is_default = false;
        std::int64_t needed_talk_power = 0;
        std::string name_phonetic;
        std::int64_t icon_id = 0;
        std::int64_t delete_delay = 0;
        std::int64_t empty_since = 0;  // when it was last seen with clients
    };
    // One identity that has been on a virtual server; outlives the client's connection.
    struct DbClient {
        int cldbid = 0;
        std::string uid;
        std::string nickname;
        std::int64_t created = 0;
        std::int64_t lastconnected = 0;
        std::int64_t totalconnections = 0;
        std::string description;
        std::int64_t icon_id = 0;
        std::string lastip;
        std::uint64_t salt = 0;  // source of the traffic counters
    };
    void RegisterChannelCommands();
    // A server's channels; siblings in their order. A server's first look gives it Lobby (the
    // default), Talk (password "talk") and AFK.
    std::vector<SimChannel>& ChannelsOf(int sid);
    SimChannel* FindChannel(int sid, int cid);
    int DefaultChannel(int sid);
    // The error line for entering a channel with the password given, or empty.
    std::string ChannelEntryCheck(int sid, int cid, const std::optional<std::string>& password);
    // A channel for a voice client that joins.
    int JoinChannel(int sid);
    std::int64_t ChannelCount(int sid);
    // The database of a server, brought up to date with its online voice clients.
    std::map<int, DbClient>& ClientDbOf(int sid);
    std::string ApplyChannelProperties(int sid, SimChannel& channel,
                                       const std::vector<Param>& params, bool creating,
                                       std::optional<int>* order);
    void PlaceChannel(std::vector<SimChannel>& channels, SimChannel channel,
                      std::optional<int> after);
    Reply ChannelList(Session&, const Command&);
    Reply ChannelInfo(Session&, const Command&);
    Reply ChannelFind(Session&, const Command&);
    Reply ChannelMove(Session&, const Command&);
    Reply ChannelCreate(Session&, const Command&);
    Reply ChannelDelete(Session&, const Command&);
    Reply ChannelEdit(Session&, const Command&);
    Reply ClientDbList(Session&, const Command&);
    Reply ClientDbInfo(Session&, const Command&);
    Reply ClientDbFind(Session&, const Command&);
    Reply ClientDbEdit(Session&, const Command&);
    Reply ClientDbDelete(Session&, const Command&);
    Reply ClientGetIds(Session&, const Command&);
    Reply ClientGetDbidFromUid(Session&, const Command&);
    Reply ClientGetNameFromUid(Session&, const Command&);
    Reply ClientGetNameFromDbid(Session&, const Command&);
    std::map<int, std::vector<SimChannel>> channels_;  // by sid
    std::map<int, std::map<int, DbClient>> client_db_;  // by sid, then cldbid
    int next_cid_ = 4;  // the three default channels of every server take 1 to 3
    // ---- End of channels and the client database -----------------------------------------------

    // ---- Groups and permissions ------------------------------------------------------------------
  public:
    // Plain data, open to the family's helper functions.
    struct PermValue {
        std::int64_t value = 0;
        bool negated = false;
        bool skip = false;
    };
    using PermSet = std::map<int, PermValue>;  // by permid
    struct SimGroup {
        int id = 0;
        std::string name;
        int type = 1;  // 0 template, 1 regular, 2 query
        std::int64_t iconid = 0;
        bool savedb = true;
        std::int64_t sortid = 0;
        std::int64_t namemode = 0;
        PermSet perms;
    };
    // The groups and granted permissions of one virtual server.
    struct PermWorld {
        std::map<int, SimGroup> server_groups;   // by sgid
        std::map<int, SimGroup> channel_groups;  // by cgid
        std::map<int, PermSet> channel_perms;    // by cid
        std::map<int, PermSet> client_perms;     // by cldbid
        std::map<std::pair<int, int>, PermSet> channel_client_perms;  // by (cid, cldbid)
        // Channel groups held in channels where the client is not now: (cid, cldbid) to cgid.
        std::map<std::pair<int, int>, int> channel_group_elsewhere;
        int next_sgid = 10;
        int next_cgid = 9;
    };

  private:
    void RegisterPermissionCommands();
    // A server's groups and permissions; a server's first look gives it the default groups.
    PermWorld& PermsOf(int sid);
    // An online client of the server with this database id, or null.
    Client* ClientOfDbid(int sid, int dbid);
    // Puts a client into a channel with the channel group it holds there (the default channel
    // group unless setclientchannelgroup gave it another); the group it leaves is kept for the
    // channel it left.
    void EnterChannel(Client& c, int cid);
    Reply ServerGroupList(Session&, const Command&);
    Reply ServerGroupAdd(Session&, const Command&);
    Reply ServerGroupDel(Session&, const Command&);
    Reply ServerGroupCopy(Session&, const Command&);
    Reply ServerGroupRename(Session&, const Command&);
    Reply ServerGroupAddClient(Session&, const Command&);
    Reply ServerGroupDelClient(Session&, const Command&);
    Reply ServerGroupClientList(Session&, const Command&);
    Reply ServerGroupsByClientId(Session&, const Command&);
    Reply ChannelGroupList(Session&, const Command&);
    Reply ChannelGroupAdd(Session&, const Command&);
    Reply ChannelGroupDel(Session&, const Command&);
    Reply ChannelGroupCopy(Session&, const Command&);
    Reply ChannelGroupRename(Session&, const Command&);
    Reply ChannelGroupClientList(Session&, const Command&);
    Reply SetClientChannelGroup(Session&, const Command&);
    Reply PermLevelList(Session&, const Command&);
    Reply PermLevelAdd(Session&, const Command&);
    Reply PermLevelDel(Session&, const Command&);
    Reply ServerGroupAutoAddPerm(Session&, const Command&);
    Reply ServerGroupAutoDelPerm(Session&, const Command&);
    Reply PermissionList(Session&, const Command&);
    Reply PermIdGetByName(Session&, const Command&);
    Reply PermFind(Session&, const Command&);
    Reply PermOverview(Session&, const Command&);
    std::map<int, PermWorld> perm_worlds_;  // by sid
    // ---- End of groups and permissions -----------------------------------------------------------

    // ---- Events: registrations and the simulator's own commands that move its clients ---------
    void RegisterEventCommands();
    // A voice client joins server sid; returns its clid, or 0 when the server is full or stopped.
    int JoinVoice(int sid, const std::string& nick, std::optional<int> cid,
                  std::optional<int> cgid);
    void NotifyEnterView(const Client& c);
    // reasonid 5 (kick) and 6 carry the invoker; reasonmsg is written bare when empty.
    void NotifyLeftView(const Client& c, int reasonid, const Client* invoker,
                        const std::string& reasonmsg);
    // Clients that moved to one channel; an invoker makes it reasonid 1, else 0.
    void NotifyMoved(const std::vector<std::pair<int, int>>& moves, int ctid,
                     const Client* invoker);  // (clid, former cid)
    // A kick from the channel (reasonid 4): the client moved to the default channel.
    void NotifyKickedFromChannel(const Client& c, int from, const Client& invoker,
                                 const std::string& reasonmsg);
    void NotifyChannelGroup(const Client& c);
    void NotifyText(const Session& origin, int mode, int target, int channel,
                    const std::string& msg);
    void NotifyTokenUsed(const Client& c, const std::string& token, const std::string& customset,
                         int token1, int token2);
    Reply ServerNotifyRegister(Session&, const Command&);
    Reply ServerNotifyUnregister(Session&, const Command&);
    Reply SimJoin(Session&, const Command&);
    Reply SimLeave(Session&, const Command&);
    Reply SimMove(Session&, const Command&);
    std::vector<Notice> notices_;
    // ---- End of events ----------------------------------------------------------------------------

    Config config_;
    SplitMix rng_;
    Clock::time_point start_;
    std::int64_t base_epoch_;
    std::vector<VirtualServer> servers_;  // ordered by sid
    int next_sid_ = 3;  // never reused, so a stale selection never finds a newcomer
    std::map<int, Client> clients_;
    std::vector<InstanceProperty> instance_;  // in the order instanceinfo reports them
    std::vector<LogEntry> instance_log_;      // oldest first
    int next_clid_ = 1;
    int next_dbid_ = 10;
    std::size_t next_group_ = 0;
    int next_name_number_ = 3;
    int first_guest_clid_ = 0;  // clients from this clid on joined after the start
    long ticks_ = 0;

    struct CommandInfo {
        Handler handler;
        bool needs_login;
        bool needs_server;
        std::string_view summary;  // one line of the help text
    };
    std::map<std::string, CommandInfo, std::less<>> commands_;
};

// The syntax of a command for "help <command>" (ts3sim_help.cpp); empty for an unknown one.
std::string_view CommandSyntax(std::string_view name);

// Masks secrets in a received line before it is logged.
std::string MaskSecrets(std::string_view line);

}  // namespace ts3sim
