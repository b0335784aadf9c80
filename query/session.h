// The ServerQuery session: one TCP connection to a ServerQuery port and one overridable method
// per query command.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "connect_options.h"
#include "constants.h"
#include "errors.h"
#include "events.h"
#include "framer.h"
#include "list_flags.h"
#include "list_view.h"
#include "pacer.h"
#include "responses/administration.h"
#include "responses/channels.h"
#include "responses/client_database.h"
#include "responses/clients.h"
#include "responses/file_transfer.h"
#include "responses/moderation.h"
#include "responses/permissions.h"
#include "types.h"
#include "values.h"
#include "version.h"

namespace KestrunTS3A {

class TTransport;
class TTrafficLog;

// The character types, which are integral but stand for text.
template <typename T>
concept TCharacter = std::same_as<T, char> || std::same_as<T, wchar_t> ||
    std::same_as<T, char8_t> || std::same_as<T, char16_t> || std::same_as<T, char32_t>;

class TKestrunTS3 {
  public:
    // Connects at once, within ConnectTimeout ms (0 or less: the system's own limit); throws the
    // TCP client's error when it cannot. With Log, the raw traffic goes to "KestrunTS3.log"
    // beside the executable, secrets masked.
    TKestrunTS3(const std::u16string& Host, std::uint16_t Port, bool Log = false,
                std::int32_t ConnectTimeout = 5000);
    // Connects as Options say: over TCP as above, or over SSH (the server's host key is checked
    // before the password is sent, and the SSH login takes the place of Login). Throws
    // ESshHostKeyError, ESshAuthError or ESshError beside the TCP client's errors.
    TKestrunTS3(const std::u16string& Host, std::uint16_t Port, const TConnectOptions& Options);
    // A number as the third argument would silently become the Boolean Log.
    template <std::integral T>
    requires(!std::same_as<T, bool>)
        TKestrunTS3(const std::u16string& Host, std::uint16_t Port, T, std::int32_t = 0)
        : TKestrunTS3(Host, Port, TConnectOptions{}) {
        static_assert(std::same_as<T, bool>,
                      "The third argument is Log (a bool). A connect time-out goes fourth: "
                      "TKestrunTS3(Host, Port, false, 3000), or TConnectOptions::ConnectTimeout.");
    }
    // Releases the connection, the line list and the log. Sends nothing.
    virtual ~TKestrunTS3();
    TKestrunTS3(const TKestrunTS3&) = delete;
    TKestrunTS3& operator=(const TKestrunTS3&) = delete;

    // Settings: plain values that a user may change between commands.
    std::int32_t FSnapshotTimeout = 0;  // read time-out of the snapshot commands; <= 0: none
    bool FResolvePermNames = true;      // name a missing permission through permget
    bool FIgnoreEmptyResult = false;    // treat error 1281 (empty result) as success
    std::int32_t FCommandDelay = 0;     // pause in ms after each awaited reply
    std::int16_t FWaitCursor = 0;       // cursor shown while a reply is awaited; 0: none
    // Limit for the whole of one reply in ms, beside the read time-out that bounds each wait
    // for the next byte; 0 or less: none. A reply not complete in time raises TTimeoutError.
    std::int32_t FReplyTimeout = 0;
    // Largest reply in bytes; 0: no limit. A reply that grows past it raises
    // TReplyTooLargeError and closes the connection.
    std::size_t FMaxReplyBytes = std::size_t{64} << 20;
    // Flood pacing: at most FPaceCommands commands go out in any FPaceWindow ms, counting every
    // command since the connection opened (login included), with a margin of 100 ms for jitter
    // on the way. A command waits (sleeping, not spinning) only when the window is full. The
    // default stays one command below a server's default limit of 10 in 3 s; either at 0: no
    // pacing (an address on the server's query whitelist).
    std::int32_t FPaceCommands = 9;
    std::int32_t FPaceWindow = 3000;
    // A command that the server refuses for flooding (error 524) was not carried out: the command
    // methods wait the time the server names in extra_msg ("please wait 2 seconds"; 1 s when it
    // names none), with the margin of the pacing, and send it again, at most this many times,
    // then raise the last refusal. 0 or less: never. A ban (3329, 3331) is never retried.
    std::int32_t FFloodRetries = 3;
    // While WaitForEvents waits, a "whoami" goes out when nothing was sent for this many ms, so
    // that the server does not close the idle connection; 0 or less: never.
    std::int32_t FKeepAliveInterval = 180000;
    // A server sends each client event (enter view, left view, moved) twice, as identical lines
    // back to back, to a connection registered for both server and channel events; the session
    // delivers the second only with this set, for callers who want the raw stream.
    bool FKeepDuplicateEvents = false;
    // Reads the instance's flood limit (instanceinfo, which needs the right to view the instance)
    // and paces to one command fewer than it allows in its window. The commands sent before
    // count against the new limit.
    void PaceToServerLimit();

    // Reconnecting: off by default. When on, a command that finds the connection lost connects
    // again to the same host, port and transport first, and restores what the session set up:
    // the login (kept in memory only), the selected virtual server, the nickname it set through
    // ClientUpdate, its event registrations, its pacing (of the new connection). Between failed
    // attempts it pauses FReconnectPause ms, doubling up to FReconnectMaxPause; after
    // FReconnectAttempts failed attempts (0 or less: no limit) the command raises the last
    // attempt's error. A command whose reply was lost is never sent again (it may have taken
    // effect): it raises as before, and the next command reconnects. WaitForEvents reconnects by
    // itself.
    bool FReconnect = false;
    std::int32_t FReconnectPause = 1000;
    std::int32_t FReconnectMaxPause = 60000;
    std::int32_t FReconnectAttempts = 0;
    // What the connection handler is told: a loss, a failed attempt (with its error), or the
    // connection restored (after Attempt attempts).
    struct TConnectionEvent {
        enum class TKind : std::uint8_t { Lost, AttemptFailed, Restored } Kind;
        int Attempt = 0;
        std::u16string Reason;  // the error's message, for Lost and AttemptFailed
    };
    // Called by the thread that holds the session, on every loss of the connection (also with
    // reconnecting off) and, with reconnecting on, after each attempt. It must not send commands
    // through the session; an exception that leaves it is dropped.
    using TConnectionHandler = std::function<void(const TConnectionEvent&)>;
    void SetConnectionHandler(TConnectionHandler Handler);

    // Read access to the state of the last exchange.
    // The lines of the last reply, decoded on the first call after it came.
    const std::vector<std::u16string>& Lines() const { return FReply.Text(); }
    const std::u16string& LastCommand() const { return FLastCommand; }
    // Bytes of the reply read so far (all of the last reply once it is complete).
    std::size_t ReplyBytes() const { return FFramer.Size(); }
    // True while a command holds the session.
    bool Busy() const { return FBusy.load(); }
    // Whether the connection is open, as far as the socket shows without waiting. With FReconnect
    // on, a reconnect replaces the connection: ask from the thread that uses the session then.
    bool Connected() const;
    // Bytes that arrived after the previous reply was complete and that the last command set
    // aside when it was sent, so that they could not become the start of its reply.
    const std::string& SetAside() const { return FSetAside; }

    // Destroys a session created with new; does nothing for a null pointer.
    static void Release(TKestrunTS3* Session) noexcept;

    // ---- Session core ---------------------------------------------------------------------------
    virtual void Release();
    virtual std::u16string GetLastDataLine();
    // Sends one command line; with WaitForReply, returns when the reply is framed in Lines().
    // Throws EInvalidCommand for a text holding LF, CR or NUL, TNotConnectedError when the
    // connection is closed, TTimeoutError when the reply does not complete or the line cannot
    // be written within the read time-out, TReplyTooLargeError past FMaxReplyBytes. It holds
    // the session only while it runs: the command methods hold it until they have read the
    // reply, so use them when several threads share a session.
    virtual void SendCommand(const std::u16string& Command, bool WaitForReply = true,
                             bool AppendTerminator = true);
    virtual std::u16string Unescape(std::u16string_view Value);
    virtual std::u16string DecodeUtf8(std::u16string_view Raw);
    // " key=escaped value"; throws EInvalidCommand for a key that is not a property name or a
    // value holding NUL (the server would end the line there).
    virtual std::u16string FormatParam(std::u16string_view Key, std::u16string_view Value);
    virtual std::u16string ExtractString(std::u16string_view Key, std::u16string_view Line);
    virtual std::u16string ReadString(std::u16string_view Key);
    virtual std::int64_t ExtractInt64(std::u16string_view Key, std::u16string_view Line);
    virtual std::int64_t ReadInt64(std::u16string_view Key);
    virtual std::uint64_t ExtractUInt64(std::u16string_view Key, std::u16string_view Line);
    virtual std::uint64_t ReadUInt64(std::u16string_view Key);
    virtual double ExtractFloat(std::u16string_view Key, std::u16string_view Line);
    virtual double ReadFloat(std::u16string_view Key);
    virtual void CheckError(TError& Err);
    virtual void CheckFtInitError(TFtInitError& Err);
    virtual void SetTimeout(std::int32_t Milliseconds);
    virtual void ParsePermList(bool BySid, TGenericPermListResponse& Response);
    virtual void ExecuteWith(std::u16string_view Command, std::u16string_view Key,
                             std::u16string_view Value);
    virtual void Execute(std::u16string_view Command, const StringArray& Keys,
                         const StringArray& Values);
    virtual void KeepAlive();
    virtual std::u16string Escape(std::u16string_view Value);
    // Sends "quit" and closes the connection; never raises.
    virtual void Quit();

    // ---- Login ----------------------------------------------------------------------------------
    virtual void Login(std::u16string_view User, std::u16string_view Password);
    virtual void Logout();

    // ---- Instance information -------------------------------------------------------------------
    // Reads the record before checking the error line: a refused "version" leaves in it what
    // the reply held.
    virtual void Version(TVersionResponse& Response);
    virtual void HostInfo(THostInfoResponse& Response);
    virtual void InstanceInfo(TInstanceInfoResponse& Response);
    virtual void InstanceEditSingle(std::u16string_view Key, std::u16string_view Value);
    virtual void InstanceEdit(const StringArray& Keys, const StringArray& Values);
    virtual void BindingList(TBindingListResponse& Response);

    // ---- Virtual server selection ---------------------------------------------------------------
    virtual void UseByServerID(std::int64_t ServerID, bool Virtual = false);
    virtual void UseByPort(std::uint16_t Port, bool Virtual = false);

    // ---- Virtual servers ------------------------------------------------------------------------
    virtual void ServerList(bool UID, bool All, bool Short, bool OnlyOffline,
                            TServerListResponse& Response);
    // The same with named flags; calls the form above.
    void ServerList(const TServerListFlags& F, TServerListResponse& Response) {
        ServerList(F.UID, F.All, F.Short, F.OnlyOffline, Response);
    }
    virtual void ServerIDGetByPort(std::int32_t Port, TServerIDGetByPortResponse& Response);
    virtual void ServerDelete(std::int32_t ServerID);
    // Keys and Values are parallel: the i-th value belongs to the i-th key.
    virtual void ServerCreate(const StringArray& Keys, const StringArray& Values,
                              TServerCreateResponse& Response);
    virtual void ServerStart(std::int32_t ServerID);
    virtual void ServerStop(std::int32_t ServerID);
    // Ends the server process; the session then counts its connection as closed.
    virtual void ServerProcessStop();
    // The record's type chooses the shape: every key, or one set of anti-flood thresholds.
    virtual void ServerInfo(TServerInfoResponse& Response);
    virtual void ServerInfo(TServerInfoAntifloodKickResponse& Response);
    virtual void ServerInfo(TServerInfoAntifloodStopResponse& Response);
    virtual void ServerInfo(TServerInfoAntifloodBlockResponse& Response);
    virtual void ServerRequestConnectionInfo(TServerRequestConnectionInfoResponse& Response);

    // ---- Temporary server passwords -------------------------------------------------------------
    // ChannelPassword is left out of the line when empty.
    virtual void ServerTempPasswordAdd(std::u16string_view Password,
                                       std::u16string_view Description, std::int64_t Duration,
                                       std::int64_t ChannelID,
                                       std::u16string_view ChannelPassword = {});
    virtual void ServerTempPasswordDel(std::u16string_view Password);
    virtual void ServerTempPasswordList(TServerTempPasswordListResponse& Response);

    // ---- Virtual server properties --------------------------------------------------------------
    virtual void ServerEditSingle(std::u16string_view Key, std::u16string_view Value);
    virtual void ServerEdit(const StringArray& Keys, const StringArray& Values);

    // ---- Server groups --------------------------------------------------------------------------
    // The six permission levels share one implementation of list, grant and revoke.
    friend class TPermissionLevel;
    // Each method that returns a list record has an in-place form beside it, which fills the
    // caller's record and keeps its storage from call to call; the returning form calls it.
    virtual TServerGroupListResponse ServerGroupList();
    virtual void ServerGroupList(TServerGroupListResponse& Response);
    // Returns the id of the new group.
    virtual std::int64_t ServerGroupAdd(std::u16string_view Name, std::uint8_t GroupType);
    virtual void ServerGroupDel(std::int64_t ServerGroupID, bool Force);
    // Returns the id of the new group (-1 when the reply names none).
    virtual std::int64_t ServerGroupCopy(std::int64_t SourceGroupID, std::int64_t TargetGroupID,
                                         std::u16string_view Name, std::uint8_t GroupType);
    virtual void ServerGroupRename(std::int64_t ServerGroupID, std::u16string_view Name);
    // Grants read the value and flag arrays in step with the id array; an array shorter than
    // the ids is refused with EListError before anything is sent.
    virtual TGenericPermListResponse ServerGroupPermList(std::int64_t ServerGroupID, bool BySid);
    virtual void ServerGroupPermList(std::int64_t ServerGroupID, bool BySid,
                                     TGenericPermListResponse& Response);
    virtual void ServerGroupAddPerm(std::int64_t ServerGroupID, const Int64Array& PermIDs,
                                    const Int64Array& PermValues, const BooleanArray& PermNegated,
                                    const BooleanArray& PermSkip);
    virtual void ServerGroupAddPermBySid(std::int64_t ServerGroupID, const StringArray& PermSIDs,
                                         const Int64Array& PermValues,
                                         const BooleanArray& PermNegated,
                                         const BooleanArray& PermSkip);
    virtual void ServerGroupAddPermSingle(std::int64_t ServerGroupID, std::int64_t PermID,
                                          std::int64_t PermValue, bool PermNegated, bool PermSkip);
    virtual void ServerGroupAddPermBySidSingle(std::int64_t ServerGroupID,
                                               std::u16string_view PermSID, std::int64_t PermValue,
                                               bool PermNegated, bool PermSkip);
    virtual void ServerGroupDelPerm(std::int64_t ServerGroupID, const Int64Array& PermIDs);
    virtual void ServerGroupDelPermBySid(std::int64_t ServerGroupID, const StringArray& PermSIDs);
    virtual void ServerGroupDelPermSingle(std::int64_t ServerGroupID, std::int64_t PermID);
    virtual void ServerGroupDelPermBySidSingle(std::int64_t ServerGroupID,
                                               std::u16string_view PermSID);
    virtual void ServerGroupAddClient(std::int64_t ServerGroupID, std::int64_t ClientDBID);
    virtual void ServerGroupDelClient(std::int64_t ServerGroupID, std::int64_t ClientDBID);
    // Without WithNames the two text columns come back empty.
    virtual TServerGroupClientListResponse ServerGroupClientList(std::int64_t ServerGroupID,
                                                                 bool WithNames);
    virtual void ServerGroupClientList(std::int64_t ServerGroupID, bool WithNames,
                                       TServerGroupClientListResponse& Response);
    virtual TServerGroupsByClientIDResponse ServerGroupsByClientID(std::int64_t ClientDBID);
    virtual void ServerGroupsByClientID(std::int64_t ClientDBID,
                                        TServerGroupsByClientIDResponse& Response);
    // ServerGroupType ("sgtype") is a group's auto-update type on the server (the value of its
    // i_group_auto_update_type permission), not a GroupType.
    virtual void ServerGroupAutoAddPerm(std::uint8_t ServerGroupType, const Int64Array& PermIDs,
                                        const Int64Array& PermValues,
                                        const BooleanArray& PermNegated,
                                        const BooleanArray& PermSkip);
    virtual void ServerGroupAutoAddPermBySid(std::uint8_t ServerGroupType,
                                             const StringArray& PermSIDs,
                                             const Int64Array& PermValues,
                                             const BooleanArray& PermNegated,
                                             const BooleanArray& PermSkip);
    virtual void ServerGroupAutoAddPermSingle(std::uint8_t ServerGroupType, std::int64_t PermID,
                                              std::int64_t PermValue, bool PermNegated,
                                              bool PermSkip);
    virtual void ServerGroupAutoAddPermBySidSingle(std::uint8_t ServerGroupType,
                                                   std::u16string_view PermSID,
                                                   std::int64_t PermValue, bool PermNegated,
                                                   bool PermSkip);
    virtual void ServerGroupAutoDelPerm(std::uint8_t ServerGroupType, const Int64Array& PermIDs);
    virtual void ServerGroupAutoDelPermBySid(std::uint8_t ServerGroupType,
                                             const StringArray& PermSIDs);
    virtual void ServerGroupAutoDelPermSingle(std::uint8_t ServerGroupType, std::int64_t PermID);
    virtual void ServerGroupAutoDelPermBySidSingle(std::uint8_t ServerGroupType,
                                                   std::u16string_view PermSID);

    // ---- Snapshots, text messages, the server log -----------------------------------------------
    // With UseSnapshotTimeout the reply is awaited under FSnapshotTimeout; either way the read
    // time-out is 5000 ms afterwards, also after an error.
    virtual void ServerSnapshotCreate(bool UseSnapshotTimeout, std::u16string& Snapshot);
    // Sends Snapshot as it is, unescaped, as ServerSnapshotCreate gave it.
    virtual void ServerSnapshotDeploy(std::u16string_view Snapshot, bool UseSnapshotTimeout);
    virtual void SendTextMessage(std::uint8_t TargetMode, std::int64_t Target,
                                 std::u16string_view Message);
    virtual void LogView(std::uint16_t LimitCount, TLogViewResponse& Response);
    // A negative Timestamp leaves the comparator and the timestamp out.
    virtual void LogView(std::uint16_t LimitCount, char16_t Comparator, std::int64_t Timestamp,
                         TLogViewResponse& Response);
    virtual void LogView(std::uint8_t Lines, bool Reverse, bool Instance, std::int64_t BeginPos,
                         TLogView301Response& Response);
    virtual void LogAdd(std::uint8_t LogLevel, std::u16string_view Message);
    virtual void GM(std::u16string_view Message);

    // ---- Channels -------------------------------------------------------------------------------
    virtual void ChannelList(bool Topic, bool Flags, bool Voice, bool Limits, bool Icon,
                             bool SecondsEmpty, TChannelListResponse& Response);
    // The same with named flags; calls the form above.
    void ChannelList(const TChannelListFlags& F, TChannelListResponse& Response) {
        ChannelList(F.Topic, F.Flags, F.Voice, F.Limits, F.Icon, F.SecondsEmpty, Response);
    }
    virtual void ChannelInfo(std::int64_t ChannelID, TChannelInfoResponse& Response);
    virtual void ChannelFind(std::u16string_view Pattern, TChannelFindResponse& Response);
    // An Order of 0 or less leaves the order out.
    virtual void ChannelMove(std::int64_t ChannelID, std::int64_t ParentChannelID,
                             std::int64_t Order = 0);
    // The name-only and the single-property forms call the general form.
    virtual void ChannelCreate(std::u16string_view Name);
    virtual void ChannelCreateSingle(std::u16string_view Name, std::u16string_view Key,
                                     std::u16string_view Value, std::int64_t& NewChannelID);
    // Keys and Values are parallel; fewer values than keys throws EListError before anything
    // is sent, and NewChannelID is written only when the channel was created.
    virtual void ChannelCreate(std::u16string_view Name, const StringArray& Keys,
                               const StringArray& Values, std::int64_t& NewChannelID);
    virtual void ChannelDelete(std::int64_t ChannelID, bool Force);
    virtual void ChannelEditSingle(std::int64_t ChannelID, std::u16string_view Key,
                                   std::u16string_view Value);
    virtual void ChannelEdit(std::int64_t ChannelID, const StringArray& Keys,
                             const StringArray& Values);

    // ---- Channel groups and channel permissions -------------------------------------------------
    virtual TChannelGroupListResponse ChannelGroupList();
    virtual void ChannelGroupList(TChannelGroupListResponse& Response);
    // Returns the id of the new group.
    virtual std::int64_t ChannelGroupAdd(std::u16string_view Name, std::uint8_t GroupType);
    virtual void ChannelGroupDel(std::int64_t ChannelGroupID, bool Force);
    // Returns the id of the new group (-1 when the reply names none).
    virtual std::int64_t ChannelGroupCopy(std::int64_t SourceGroupID, std::int64_t TargetGroupID,
                                          std::u16string_view Name, std::uint8_t GroupType);
    virtual void ChannelGroupRename(std::int64_t ChannelGroupID, std::u16string_view Name);
    virtual void ChannelGroupAddPerm(std::int64_t ChannelGroupID, const Int64Array& PermIDs,
                                     const Int64Array& PermValues);
    virtual void ChannelGroupAddPermBySid(std::int64_t ChannelGroupID, const StringArray& PermSIDs,
                                          const Int64Array& PermValues);
    virtual void ChannelGroupAddPermSingle(std::int64_t ChannelGroupID, std::int64_t PermID,
                                           std::int64_t PermValue);
    virtual void ChannelGroupAddPermBySidSingle(std::int64_t ChannelGroupID,
                                                std::u16string_view PermSID,
                                                std::int64_t PermValue);
    virtual TGenericPermListResponse ChannelGroupPermList(std::int64_t ChannelGroupID, bool BySid);
    virtual void ChannelGroupPermList(std::int64_t ChannelGroupID, bool BySid,
                                      TGenericPermListResponse& Response);
    virtual void ChannelGroupDelPerm(std::int64_t ChannelGroupID, const Int64Array& PermIDs);
    virtual void ChannelGroupDelPermBySid(std::int64_t ChannelGroupID, const StringArray& PermSIDs);
    virtual void ChannelGroupDelPermSingle(std::int64_t ChannelGroupID, std::int64_t PermID);
    virtual void ChannelGroupDelPermBySidSingle(std::int64_t ChannelGroupID,
                                                std::u16string_view PermSID);
    virtual TChannelGroupClientListResponse ChannelGroupClientListAll();
    virtual void ChannelGroupClientListAll(TChannelGroupClientListResponse& Response);
    virtual TChannelGroupClientListResponse ChannelGroupClientListByChannel(
        std::int64_t ChannelID, std::int64_t ChannelGroupID);
    virtual void ChannelGroupClientListByChannel(std::int64_t ChannelID,
                                                 std::int64_t ChannelGroupID,
                                                 TChannelGroupClientListResponse& Response);
    virtual TChannelGroupClientListResponse ChannelGroupClientListByClient(std::int64_t ClientDBID);
    virtual void ChannelGroupClientListByClient(std::int64_t ClientDBID,
                                                TChannelGroupClientListResponse& Response);
    // Each id is a filter; a negative one leaves its key out.
    virtual TChannelGroupClientListResponse ChannelGroupClientList(std::int64_t ChannelID,
                                                                   std::int64_t ClientDBID,
                                                                   std::int64_t ChannelGroupID);
    virtual void ChannelGroupClientList(std::int64_t ChannelID, std::int64_t ClientDBID,
                                        std::int64_t ChannelGroupID,
                                        TChannelGroupClientListResponse& Response);
    virtual void SetClientChannelGroup(std::int64_t ChannelGroupID, std::int64_t ChannelID,
                                       std::int64_t ClientDBID);
    virtual TGenericPermListResponse ChannelPermList(std::int64_t ChannelID, bool BySid);
    virtual void ChannelPermList(std::int64_t ChannelID, bool BySid,
                                 TGenericPermListResponse& Response);
    virtual void ChannelAddPerm(std::int64_t ChannelID, const Int64Array& PermIDs,
                                const Int64Array& PermValues);
    virtual void ChannelAddPermBySid(std::int64_t ChannelID, const StringArray& PermSIDs,
                                     const Int64Array& PermValues);
    virtual void ChannelAddPermSingle(std::int64_t ChannelID, std::int64_t PermID,
                                      std::int64_t PermValue);
    virtual void ChannelAddPermBySidSingle(std::int64_t ChannelID, std::u16string_view PermSID,
                                           std::int64_t PermValue);
    virtual void ChannelDelPerm(std::int64_t ChannelID, const Int64Array& PermIDs);
    virtual void ChannelDelPermBySid(std::int64_t ChannelID, const StringArray& PermSIDs);
    virtual void ChannelDelPermSingle(std::int64_t ChannelID, std::int64_t PermID);
    virtual void ChannelDelPermBySidSingle(std::int64_t ChannelID, std::u16string_view PermSID);

    // ---- Clients --------------------------------------------------------------------------------
    virtual void ClientList(bool UID, bool Away, bool Voice, bool Times, bool Groups, bool Info,
                            bool Icon, bool Country, bool IP, bool Badges,
                            TClientListResponse& Response);
    // The same with named flags; calls the form above.
    void ClientList(const TClientListFlags& F, TClientListResponse& Response) {
        ClientList(F.UID, F.Away, F.Voice, F.Times, F.Groups, F.Info, F.Icon, F.Country, F.IP,
                   F.Badges, Response);
    }
    virtual void ClientInfo(std::int64_t ClientID, TClientInfoResponse& Response);
    virtual void ClientFind(std::u16string_view Pattern, TClientFindResponse& Response);
    virtual void ClientEditSingle(std::int64_t ClientID, std::u16string_view Key,
                                  std::u16string_view Value);
    virtual void ClientEdit(std::int64_t ClientID, const StringArray& Keys,
                            const StringArray& Values);
    virtual void ClientDBList(std::int64_t Start, std::int64_t Duration, bool Count,
                              TClientDBListResponse& Response);
    virtual void ClientDBInfo(std::int64_t ClientDBID, TClientDBInfoResponse& Response);
    // Fills only the database ids, with or without UID.
    virtual void ClientDBFind(std::u16string_view Pattern, bool UID,
                              TClientDBFindResponse& Response);
    virtual void ClientDBEditSingle(std::int64_t ClientDBID, std::u16string_view Key,
                                    std::u16string_view Value);
    virtual void ClientDBEdit(std::int64_t ClientDBID, const StringArray& Keys,
                              const StringArray& Values);
    virtual void ClientDBDelete(std::int64_t ClientDBID);
    virtual void ClientGetIDs(std::u16string_view ClientUID, TClientGetIDsResponse& Response);
    virtual void ClientGetDBIDFromUID(std::u16string_view ClientUID,
                                      TClientGetDBIDFromUIDResponse& Response);
    virtual void ClientGetNameFromUID(std::u16string_view ClientUID,
                                      TClientGetNameResponse& Response);
    virtual void ClientGetNameFromDBID(std::int64_t ClientDBID, TClientGetNameResponse& Response);
    virtual void ClientSetServerQueryLogin(std::u16string_view LoginName, std::u16string& Password);
    virtual void ClientUpdateSingle(std::u16string_view Key, std::u16string_view Value);
    virtual void ClientUpdate(const StringArray& Keys, const StringArray& Values);
    virtual void ClientMove(const Int64Array& ClientIDs, std::int64_t ChannelID,
                            std::u16string_view ChannelPassword = {});
    virtual void ClientMoveSingle(std::int64_t ClientID, std::int64_t ChannelID,
                                  std::u16string_view ChannelPassword = {});
    virtual void ClientKick(const Int64Array& ClientIDs, std::uint8_t ReasonID,
                            std::u16string_view ReasonMsg = {});
    virtual void ClientKickSingle(std::int64_t ClientID, std::uint8_t ReasonID,
                                  std::u16string_view ReasonMsg = {});
    virtual void ClientPoke(std::int64_t ClientID, std::u16string_view Message);

    // ---- Client and channel-client permissions --------------------------------------------------
    virtual TGenericPermListResponse ClientPermList(std::int64_t ClientDBID, bool BySid);
    virtual void ClientPermList(std::int64_t ClientDBID, bool BySid,
                                TGenericPermListResponse& Response);
    virtual void ClientAddPerm(std::int64_t ClientDBID, const Int64Array& PermIDs,
                               const Int64Array& PermValues, const BooleanArray& PermSkip);
    virtual void ClientAddPermBySid(std::int64_t ClientDBID, const StringArray& PermSIDs,
                                    const Int64Array& PermValues, const BooleanArray& PermSkip);
    virtual void ClientAddPermSingle(std::int64_t ClientDBID, std::int64_t PermID,
                                     std::int64_t PermValue, bool PermSkip);
    virtual void ClientAddPermBySidSingle(std::int64_t ClientDBID, std::u16string_view PermSID,
                                          std::int64_t PermValue, bool PermSkip);
    virtual void ClientDelPerm(std::int64_t ClientDBID, const Int64Array& PermIDs);
    virtual void ClientDelPermBySid(std::int64_t ClientDBID, const StringArray& PermSIDs);
    virtual void ClientDelPermSingle(std::int64_t ClientDBID, std::int64_t PermID);
    virtual void ClientDelPermBySidSingle(std::int64_t ClientDBID, std::u16string_view PermSID);
    virtual TGenericPermListResponse ChannelClientPermList(std::int64_t ChannelID,
                                                           std::int64_t ClientDBID, bool BySid);
    virtual void ChannelClientPermList(std::int64_t ChannelID, std::int64_t ClientDBID, bool BySid,
                                       TGenericPermListResponse& Response);
    virtual void ChannelClientAddPerm(std::int64_t ChannelID, std::int64_t ClientDBID,
                                      const Int64Array& PermIDs, const Int64Array& PermValues);
    virtual void ChannelClientAddPermBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                           const StringArray& PermSIDs,
                                           const Int64Array& PermValues);
    virtual void ChannelClientAddPermSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                            std::int64_t PermID, std::int64_t PermValue);
    virtual void ChannelClientAddPermBySidSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                 std::u16string_view PermSID,
                                                 std::int64_t PermValue);
    virtual void ChannelClientDelPerm(std::int64_t ChannelID, std::int64_t ClientDBID,
                                      const Int64Array& PermIDs);
    virtual void ChannelClientDelPermBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                           const StringArray& PermSIDs);
    virtual void ChannelClientDelPermSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                            std::int64_t PermID);
    virtual void ChannelClientDelPermBySidSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                 std::u16string_view PermSID);

    // ---- Permission queries ---------------------------------------------------------------------
    // With New, group entries may head the reply; they go to group_id_end.
    virtual TPermissionListResponse PermissionList(bool New);
    virtual void PermissionList(bool New, TPermissionListResponse& Response);
    virtual TPermIDGetByNameResponse PermIDGetByName(const StringArray& PermSIDs);
    virtual void PermIDGetByName(const StringArray& PermSIDs, TPermIDGetByNameResponse& Response);
    virtual TPermIDGetByNameResponse PermIDGetByNameSingle(std::u16string_view PermSID);
    virtual void PermIDGetByNameSingle(std::u16string_view PermSID,
                                       TPermIDGetByNameResponse& Response);
    virtual TPermOverviewResponse PermOverview(std::int64_t ChannelID, std::int64_t ClientDBID,
                                               const Int64Array& PermIDs);
    virtual void PermOverview(std::int64_t ChannelID, std::int64_t ClientDBID,
                              const Int64Array& PermIDs, TPermOverviewResponse& Response);
    virtual TPermOverviewResponse PermOverviewBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                    const StringArray& PermSIDs);
    virtual void PermOverviewBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                   const StringArray& PermSIDs, TPermOverviewResponse& Response);
    virtual TPermOverviewResponse PermOverviewSingle(std::int64_t ChannelID,
                                                     std::int64_t ClientDBID, std::int64_t PermID);
    virtual void PermOverviewSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                    std::int64_t PermID, TPermOverviewResponse& Response);
    virtual TPermOverviewResponse PermOverviewBySidSingle(std::int64_t ChannelID,
                                                          std::int64_t ClientDBID,
                                                          std::u16string_view PermSID);
    virtual void PermOverviewBySidSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                         std::u16string_view PermSID,
                                         TPermOverviewResponse& Response);
    // Every permission: asks with the one id 0.
    virtual TPermOverviewResponse PermOverviewAll(std::int64_t ChannelID, std::int64_t ClientDBID);
    virtual void PermOverviewAll(std::int64_t ChannelID, std::int64_t ClientDBID,
                                 TPermOverviewResponse& Response);
    virtual TPermGetResponse PermGet(std::int64_t PermID);
    virtual TPermGetResponse PermGetBySid(std::u16string_view PermSID);
    virtual TPermFindResponse PermFind(const Int64Array& PermIDs);
    virtual void PermFind(const Int64Array& PermIDs, TPermFindResponse& Response);
    virtual TPermFindResponse PermFindBySid(const StringArray& PermSIDs);
    virtual void PermFindBySid(const StringArray& PermSIDs, TPermFindResponse& Response);
    virtual TPermFindResponse PermFindSingle(std::int64_t PermID);
    virtual void PermFindSingle(std::int64_t PermID, TPermFindResponse& Response);
    virtual TPermFindResponse PermFindBySidSingle(std::u16string_view PermSID);
    virtual void PermFindBySidSingle(std::u16string_view PermSID, TPermFindResponse& Response);
    // Returns the privilege key of the new server admin ("" when the reply names none).
    virtual std::u16string PermReset();

    // ---- Privilege keys, offline messages, complaints, bans -------------------------------------
    virtual void PrivilegeKeyList(TPrivelegeKeyListResponse& Response);
    // TokenType true: a channel group key, TokenID1 the channel group and TokenID2 the channel.
    // False: a server group key, TokenID1 the group; "tokenid2" then goes out as 0. Description
    // and CustomSet are left out of the line when empty.
    virtual void PrivilegeKeyAdd(bool TokenType, std::int64_t TokenID1, std::int64_t TokenID2,
                                 std::u16string_view Description, std::u16string_view CustomSet,
                                 TPrivilegeKeyAddResponse& Response);
    // A server group key.
    virtual void PrivilegeKeyAdd(std::int64_t ServerGroupID, std::u16string_view Description,
                                 std::u16string_view CustomSet, TPrivilegeKeyAddResponse& Response);
    virtual void PrivilegeKeyDelete(std::u16string_view Token);
    virtual void PrivilegeKeyUse(std::u16string_view Token);
    virtual void MessageList(TMessageListResponse& Response);
    virtual void MessageAdd(std::u16string_view ClientUID, std::u16string_view Subject,
                            std::u16string_view Message);
    virtual void MessageDel(std::int64_t MessageID);
    virtual void MessageGet(std::int64_t MessageID, TMessageGetResponse& Response);
    virtual void MessageUpdateFlag(std::int64_t MessageID, bool Flag);
    virtual void ComplainList(TComplainListResponse& Response);
    // A negative TargetClientDBID lists every complaint; 0 is sent as a filter.
    virtual void ComplainList(std::int64_t TargetClientDBID, TComplainListResponse& Response);
    virtual void ComplainAdd(std::int64_t TargetClientDBID, std::u16string_view Message);
    virtual void ComplainDelAll(std::int64_t TargetClientDBID);
    virtual void ComplainDel(std::int64_t TargetClientDBID, std::int64_t FromClientDBID);
    // Time in seconds, sent as given; 0 is the server's "for ever". The reason goes out even
    // when empty.
    virtual void BanClient(std::int64_t ClientID, std::int64_t Time, std::u16string_view BanReason,
                           TBanClientResponse& Response);
    virtual void BanList(TBanListResponse& Response);
    // IP, Name and UID are patterns, each left out when empty.
    virtual void BanAdd(std::u16string_view IP, std::u16string_view Name, std::u16string_view UID,
                        std::int64_t Time, std::u16string_view BanReason, std::int64_t& NewBanID);
    virtual void BanDel(std::int64_t BanID);
    virtual void BanDelAll();

    // ---- File transfer --------------------------------------------------------------------------
    // A refused transfer (the reply names a status) raises TTS3FtInitError and leaves Response
    // as it was. The forms without a channel password send "cpw" with an empty value.
    virtual void FtInitUpload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                              std::int64_t ChannelID, std::u16string_view ChannelPassword,
                              std::int64_t Size, bool Overwrite, bool Resume,
                              TFtInitResponse& Response);
    virtual void FtInitUpload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                              std::int64_t ChannelID, std::int64_t Size, bool Overwrite,
                              bool Resume, TFtInitResponse& Response);
    virtual void FtInitDownload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                                std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                std::int64_t SeekPos, TFtInitResponse& Response);
    virtual void FtInitDownload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                                std::int64_t ChannelID, std::int64_t SeekPos,
                                TFtInitResponse& Response);
    virtual void FtList(TFtListResponse& Response);
    virtual void FtGetFileList(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                               std::u16string_view Path, TFtGetFileListResponse& Response);
    virtual void FtGetFileList(std::int64_t ChannelID, std::u16string_view Path,
                               TFtGetFileListResponse& Response);
    // One entry per element of ChannelIDs, each with its own channel, password and name.
    // ChannelPasswords or Names shorter than ChannelIDs is refused with EListError before
    // anything is sent.
    virtual void FtGetFileInfo(const Int64Array& ChannelIDs, const StringArray& ChannelPasswords,
                               const StringArray& Names, TFtGetFileInfoResponse& Response);
    virtual void FtGetFileInfo(const Int64Array& ChannelIDs, const StringArray& Names,
                               TFtGetFileInfoResponse& Response);
    // Several names of one channel, in one entry.
    virtual void FtGetFileInfo(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                               const StringArray& Names, TFtGetFileInfoResponse& Response);
    virtual void FtGetFileInfo(std::int64_t ChannelID, const StringArray& Names,
                               TFtGetFileInfoResponse& Response);
    virtual void FtGetFileInfoSingle(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                     std::u16string_view Name, TFtGetFileInfoResponse& Response);
    virtual void FtGetFileInfoSingle(std::int64_t ChannelID, std::u16string_view Name,
                                     TFtGetFileInfoResponse& Response);
    virtual void FtStop(std::int64_t ServerFileTransferID, bool Delete);
    virtual void FtDeleteFile(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                              const StringArray& Names);
    virtual void FtDeleteFileSingle(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                    std::u16string_view Name);
    virtual void FtDeleteFile(std::int64_t ChannelID, const StringArray& Names);
    virtual void FtDeleteFileSingle(std::int64_t ChannelID, std::u16string_view Name);
    virtual void FtCreateDir(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                             std::u16string_view DirName);
    virtual void FtRenameFile(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                              std::u16string_view OldName, std::u16string_view NewName);
    // Moves the file into another channel's file area.
    virtual void FtRenameFile(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                              std::int64_t TargetChannelID,
                              std::u16string_view TargetChannelPassword,
                              std::u16string_view OldName, std::u16string_view NewName);
    virtual void FtRenameFile(std::int64_t ChannelID, std::u16string_view OldName,
                              std::u16string_view NewName);
    virtual void FtRenameFile(std::int64_t ChannelID, std::int64_t TargetChannelID,
                              std::u16string_view OldName, std::u16string_view NewName);

    // ---- Custom client properties ---------------------------------------------------------------
    virtual void CustomSearch(std::u16string_view Ident, std::u16string_view Pattern,
                              TCustomSearchResponse& Response);
    virtual void CustomInfo(std::int64_t ClientDBID, TCustomInfoResponse& Response);

    // ---- Who am I -------------------------------------------------------------------------------
    virtual void WhoAmI(TWhoAmIResponse& Response);

    // ---- Tokens ---------------------------------------------------------------------------------
    // The privilege-key commands under their second name: each calls its PrivilegeKey
    // counterpart, so an override of the PrivilegeKey method changes its Token twin as well; an
    // override of a Token method changes only that method.
    virtual void TokenList(TPrivelegeKeyListResponse& Response);
    virtual void TokenAdd(bool TokenType, std::int64_t TokenID1, std::int64_t TokenID2,
                          std::u16string_view Description, std::u16string_view CustomSet,
                          TPrivilegeKeyAddResponse& Response);
    virtual void TokenAdd(std::int64_t ServerGroupID, std::u16string_view Description,
                          std::u16string_view CustomSet, TPrivilegeKeyAddResponse& Response);
    virtual void TokenDelete(std::u16string_view Token);
    virtual void TokenUse(std::u16string_view Token);

    // ---- Plugin and client-side commands --------------------------------------------------------
    virtual void PluginCmd(std::u16string_view Name, std::u16string_view Data,
                           std::uint8_t TargetMode);
    // Target comes before TargetMode here, but after it on the line.
    virtual void PluginCmd(std::u16string_view Name, std::u16string_view Data, std::int64_t Target,
                           std::uint8_t TargetMode);
    virtual void DummyConnectFailed();
    virtual void DummyConnectionLost();
    virtual void DummyNewIp();
    virtual void ConnectionInfoAutoUpdate();
    virtual void SetConnectionInfo();
    virtual void ClientSiteReport();
    virtual void VerifyServerPassword();
    virtual void VerifyChannelPassword();

    // ---- List views -----------------------------------------------------------------------------
    // Sends Command, a list command, and hands its reply to View without copying it: the view
    // reads the entries where they lie (TListReader), builds no string, and stays valid after
    // later commands. Raises as the list's typed method does. Lines() is empty afterwards. The
    // view's former storage is kept for the next reply, so a view given again costs no
    // allocation.
    void ListView(const std::u16string& Command, TListView& View);
    TListView ListView(const std::u16string& Command);
    // The command line of each list, exactly as its typed method sends it, for ListView:
    // Session.ListView(Session.ClientListCommand({.Groups = true}), View). Each refuses bad
    // arguments as its method does, before anything is sent.
    std::u16string BindingListCommand();
    std::u16string ServerListCommand(bool UID, bool All, bool Short, bool OnlyOffline);
    std::u16string ServerListCommand(const TServerListFlags& F) {
        return ServerListCommand(F.UID, F.All, F.Short, F.OnlyOffline);
    }
    std::u16string ServerTempPasswordListCommand();
    std::u16string ServerGroupListCommand();
    std::u16string ServerGroupPermListCommand(std::int64_t ServerGroupID, bool BySid);
    std::u16string ServerGroupClientListCommand(std::int64_t ServerGroupID, bool WithNames);
    std::u16string ServerGroupsByClientIDCommand(std::int64_t ClientDBID);
    std::u16string LogViewCommand(std::uint16_t LimitCount);
    std::u16string LogViewCommand(std::uint16_t LimitCount, char16_t Comparator,
                                  std::int64_t Timestamp);
    std::u16string LogViewCommand(std::uint8_t Lines, bool Reverse, bool Instance,
                                  std::int64_t BeginPos);
    std::u16string ChannelListCommand(bool Topic, bool Flags, bool Voice, bool Limits, bool Icon,
                                      bool SecondsEmpty);
    std::u16string ChannelListCommand(const TChannelListFlags& F) {
        return ChannelListCommand(F.Topic, F.Flags, F.Voice, F.Limits, F.Icon, F.SecondsEmpty);
    }
    std::u16string ChannelFindCommand(std::u16string_view Pattern);
    std::u16string ChannelGroupListCommand();
    std::u16string ChannelGroupPermListCommand(std::int64_t ChannelGroupID, bool BySid);
    std::u16string ChannelGroupClientListCommand(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                 std::int64_t ChannelGroupID);
    std::u16string ChannelPermListCommand(std::int64_t ChannelID, bool BySid);
    std::u16string ClientListCommand(bool UID, bool Away, bool Voice, bool Times, bool Groups,
                                     bool Info, bool Icon, bool Country, bool IP, bool Badges);
    std::u16string ClientListCommand(const TClientListFlags& F) {
        return ClientListCommand(F.UID, F.Away, F.Voice, F.Times, F.Groups, F.Info, F.Icon,
                                 F.Country, F.IP, F.Badges);
    }
    std::u16string ClientFindCommand(std::u16string_view Pattern);
    std::u16string ClientDBListCommand(std::int64_t Start, std::int64_t Duration, bool Count);
    std::u16string ClientDBFindCommand(std::u16string_view Pattern, bool UID);
    std::u16string ClientGetIDsCommand(std::u16string_view ClientUID);
    std::u16string ClientPermListCommand(std::int64_t ClientDBID, bool BySid);
    std::u16string ChannelClientPermListCommand(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                bool BySid);
    std::u16string PermissionListCommand(bool New);
    std::u16string PermIDGetByNameCommand(const StringArray& PermSIDs);
    std::u16string PermOverviewCommand(std::int64_t ChannelID, std::int64_t ClientDBID,
                                       const Int64Array& PermIDs);
    std::u16string PermOverviewBySidCommand(std::int64_t ChannelID, std::int64_t ClientDBID,
                                            const StringArray& PermSIDs);
    std::u16string PermFindCommand(const Int64Array& PermIDs);
    std::u16string PermFindBySidCommand(const StringArray& PermSIDs);
    std::u16string PrivilegeKeyListCommand();
    std::u16string MessageListCommand();
    // A negative TargetClientDBID lists every complaint.
    std::u16string ComplainListCommand(std::int64_t TargetClientDBID = -1);
    std::u16string BanListCommand();
    std::u16string FtListCommand();
    std::u16string FtGetFileListCommand(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                        std::u16string_view Path);
    std::u16string FtGetFileInfoCommand(const Int64Array& ChannelIDs,
                                        const StringArray& ChannelPasswords,
                                        const StringArray& Names);
    std::u16string FtGetFileInfoCommand(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                        const StringArray& Names);
    std::u16string CustomSearchCommand(std::u16string_view Ident, std::u16string_view Pattern);
    std::u16string CustomInfoCommand(std::int64_t ClientDBID);

    // ---- Server events --------------------------------------------------------------------------
    // Registers for one kind of event; ChannelID goes out for TNotifyEvent::Channel only (0: every
    // channel). From the first registration on (also one sent with SendCommand), lines that start
    // with "notify" are events on this connection and never part of a reply.
    virtual void ServerNotifyRegister(TNotifyEvent Event, std::int64_t ChannelID = 0);
    // Ends every registration. Events still on their way are delivered as before.
    virtual void ServerNotifyUnregister();
    // Called once per event, in order of arrival, by the thread that holds the session, after
    // the command during which the event arrived has released it (never from inside a reply);
    // other threads' commands wait until it returns. It may send commands through the session;
    // Lines() and LastCommand() are those of the caller's command again once it returns. An
    // exception that leaves it is caught and kept for TakeEventError, and delivery goes on with
    // the next event. Events that arrive while no handler is set are dropped.
    using TEventHandler = std::function<void(const TEvent&)>;
    void SetEventHandler(TEventHandler Handler);
    // Waits up to Milliseconds for events, delivers them and returns how many reached the handler
    // (0 after the time-out). Lets go of the session while it watches the socket: other threads'
    // commands go first (and deliver the events that come with their replies). Sends the
    // keep-alive when due (its reply then stands in Lines()). Throws TNotConnectedError when the
    // connection is closed or closes (with FReconnect: reconnects). From the handler: returns 0.
    std::size_t WaitForEvents(std::int32_t Milliseconds);
    // The last exception that left the handler, and none from then on; null when none did.
    std::exception_ptr TakeEventError();

  protected:
    // Builds one command line: the command word, " key=value" pieces through FormatParam, and
    // literal flags.
    class TLine {
      public:
        TLine(TKestrunTS3& Session, std::u16string_view Word) : FSession(Session), FText(Word) {}
        TLine& Param(std::u16string_view Key, std::u16string_view Value) {
            FText += FSession.FormatParam(Key, Value);
            return *this;
        }
        TLine& Param(std::u16string_view Key, const std::u16string& Value) {
            return Param(Key, std::u16string_view(Value));
        }
        TLine& Param(std::u16string_view Key, const char16_t* Value) {
            return Param(Key, std::u16string_view(Value));
        }
        // Numbers in plain decimal; Booleans as "1" and "0".
        template <std::integral T>
        requires(!TCharacter<T>) TLine& Param(std::u16string_view Key, T Value) {
            if constexpr (std::same_as<T, bool>)
                return Param(Key, Value ? u"1" : u"0");
            else
                return Param(Key, std::u16string_view(DecimalText(Value)));
        }
        // A UTF-16 character goes out as text of one character. Other character types are
        // refused at compile time: as numbers they would go out as their codes.
        TLine& Param(std::u16string_view Key, char16_t Value) {
            return Param(Key, std::u16string_view(&Value, 1));
        }
        template <TCharacter T>
        requires(!std::same_as<T, char16_t>) TLine& Param(std::u16string_view Key,
                                                          T Value) = delete;
        // Left out entirely when Value is empty.
        TLine& Optional(std::u16string_view Key, std::u16string_view Value) {
            return Value.empty() ? *this : Param(Key, Value);
        }
        // " key=value" for each key and the value at its place; throws EListError, before
        // anything is sent, when there are fewer values than keys.
        TLine& Pairs(const StringArray& Keys, const StringArray& Values);
        TLine& Flag(bool On, std::u16string_view Literal) {
            if (On) FText += Literal;
            return *this;
        }
        TLine& Raw(std::u16string_view Text) {
            FText += Text;
            return *this;
        }
        const std::u16string& Text() const { return FText; }

      private:
        TKestrunTS3& FSession;
        std::u16string FText;
    };

    TLine Line(std::u16string_view Word) { return TLine(*this, Word); }
    static std::u16string DecimalText(std::int64_t Value);
    static std::u16string DecimalText(std::uint64_t Value);
    template <std::integral T>
    static std::u16string DecimalText(T Value) {
        if constexpr (std::is_signed_v<T>)
            return DecimalText(static_cast<std::int64_t>(Value));
        else
            return DecimalText(static_cast<std::uint64_t>(Value));
    }

    // Fills the columns of a list reply from the last data line in one pass over it: each entry
    // is found and every bound key of it looked up in the same walk, and the columns end with
    // one element per entry.
    class TListFill {
      public:
        explicit TListFill(std::u16string_view DataLine) : FLine(DataLine) {}
        // The same over the bytes of the data line, which is decoded only value by value.
        explicit TListFill(std::string_view DataBytes) : FBytes(DataBytes), FIsBytes(true) {}
        TListFill& Column(std::u16string_view Key, Int64Array& Column);
        TListFill& Column(std::u16string_view Key, UInt64Array& Column);
        TListFill& Column(std::u16string_view Key, StringArray& Column);
        TListFill& Column(std::u16string_view Key, BooleanArray& Column);
        TListFill& Column(std::u16string_view Key, ByteArray& Column);
        TListFill& Column(std::u16string_view Key, DoubleArray& Column);
        // A column with a rule of its own: Fill(i, text) with the unescaped value of Key in
        // entry i (empty when the entry lacks the key), after Size(n) with some n > i; the last
        // call of Size gives the number of entries.
        TListFill& Custom(std::u16string_view Key, std::function<void(std::size_t)> Size,
                          std::function<void(std::size_t, const std::u16string&)> Fill);
        void Fill();

      private:
        enum class TKind { Int64, UInt64, String, Boolean, Byte, Double, Custom };
        template <typename TUnit>
        void FillFrom(std::basic_string_view<TUnit> Line, TBasicKeyIndex<TUnit>& Keys);
        struct TBinding {
            TKind Kind;
            std::u16string_view Key;
            std::size_t KeyIndex;
            void* Target;
            std::function<void(std::size_t)> Size;
            std::function<void(std::size_t, const std::u16string&)> Fill;
        };
        TListFill& Bind(TKind Kind, std::u16string_view Key, void* Target);
        // Gives every column at least Size elements, or, with Exact, exactly Size.
        void Resize(std::size_t Size, bool Exact);
        // The fewest elements that a bound column holds now.
        std::size_t Capacity() const;

        std::u16string_view FLine;
        std::string_view FBytes;
        bool FIsBytes = false;
        std::vector<TBinding> FBindings;
    };
    // Holds the session for one command, so that another thread's command cannot run between
    // sending a line and reading the last value of its reply. The thread that holds the session
    // may claim it again (the permget of CheckError runs inside the failed command's claim).
    class TClaim {
      public:
        explicit TClaim(TKestrunTS3& Session) : FSession(&Session) { Session.Claim(); }
        TClaim(TClaim&& Other) noexcept : FSession(std::exchange(Other.FSession, nullptr)) {}
        TClaim& operator=(TClaim&&) = delete;
        ~TClaim() {
            if (FSession != nullptr) FSession->Unclaim();
        }

      private:
        TKestrunTS3* FSession;
    };

    // The checked reply of a command. The session stays claimed while it lives, so a method
    // keeps it until it has read its last value (with it or with the Read operations).
    class TReply {
      public:
        // The last data line; empty when the reply has none. As text it is decoded (with the
        // reply's other lines) on the first call.
        std::u16string_view DataLine() const { return FSession.LastDataLine(); }
        std::string_view DataBytes() const { return FSession.FReply.DataBytes(); }
        TListFill ListFill() const { return TListFill(DataBytes()); }

      private:
        friend class TKestrunTS3;
        TReply(TClaim Claim, const TKestrunTS3& Session)
            : FClaim(std::move(Claim)), FSession(Session) {}
        TClaim FClaim;
        const TKestrunTS3& FSession;
    };

    // The road of a command method: send the line, wait for the reply, check its error line.
    // Run is for commands that return nothing; Query keeps the session until its reply is read.
    void Run(const TLine& Command) { (void)Query(Command.Text()); }
    void Run(const std::u16string& Command) { (void)Query(Command); }
    [[nodiscard]] TReply Query(const TLine& Command) { return Query(Command.Text()); }
    [[nodiscard]] TReply Query(const std::u16string& Command);

  private:
    std::u16string_view LastDataLine() const {
        const std::vector<std::u16string>& Lines = FReply.Text();
        return Lines.size() < 2 ? std::u16string_view()
                                : std::u16string_view(Lines[Lines.size() - 2]);
    }
    void Claim();
    void Unclaim() noexcept;
    // Lets go of the session (held once) and takes it again in turn, around a wait of
    // WaitForEvents on the socket, so that other threads' commands need not wait for it.
    void YieldClaim() noexcept;
    // Takes what has arrived without waiting: event lines become events, the rest stray bytes.
    void TakeIdleBytes();
    // Opens a new connection as the constructor did; nothing is sent on it yet.
    void OpenConnection();
    // Closes a connection that failed and tells the connection handler, once per connection.
    void ConnectionLost(std::u16string Reason) noexcept;
    bool MayReconnect() const { return FReconnect && !FClosedOnPurpose && !FRestoring; }
    // Connects again and restores the session's context, pausing between failed attempts;
    // raises the last attempt's error once FReconnectAttempts have failed.
    void Reconnect();
    void RestoreContext();
    void NotifyConnection(const TConnectionEvent& Event) noexcept;
    // Parses the event lines the framer has taken out of the stream into FEvents.
    void TakeFramedEvents();
    // Hands the queued events to the handler, under the claim of the calling thread.
    std::size_t DeliverEvents() noexcept;
    // Reads until one reply is complete; frames it into FReply.
    void ReadResponse();
    // Takes what arrived since the last reply was complete into FSetAside.
    void SetAsideLateBytes();
    // Closes the connection and gives back the storage of a reply in progress.
    void CloseConnection() noexcept;
    void ReleaseSpareStorage() noexcept;
    // Waits until the flood pacing lets the next command go.
    void AwaitTurn();
    // After a refusal: waits as the server asks and says true when the command is to be sent
    // again, as the Retried-th retry (from 1) of FFloodRetries.
    bool FloodRetryDue(const TTS3Error& Refusal, std::int32_t Retried);
    std::u16string FallbackPermissionName(std::int64_t PermID);

    std::unique_ptr<TTransport> FClient;
    TReplyFramer FFramer;
    TReplyLines FReply;
    std::u16string FLastCommand;
    std::atomic<bool> FBusy{false};
    // The claim is a ticket queue: threads get the session in the order they asked for it.
    std::mutex FClaimMutex;
    std::condition_variable FClaimTurn;
    std::atomic<std::uint64_t> FNextTicket{0};  // the ticket the next claim draws
    std::atomic<std::uint64_t> FServing{0};     // the ticket that may hold the session
    // The thread that holds the session (none while free), and how often it claimed it.
    std::atomic<std::thread::id> FOwner{};
    std::uint32_t FClaims = 0;
    bool FSentAny = false;  // a command went out on this connection
    std::string FSetAside;
    TPacer FPacer;
    std::unique_ptr<TTrafficLog> FLog;
    // Server events: parsed and waiting for delivery; the handler is shared so that replacing it
    // from inside itself is safe.
    std::deque<TEvent> FEvents;
    std::shared_ptr<const TEventHandler> FEventHandler;
    bool FDelivering = false;
    std::exception_ptr FEventError;
    std::chrono::steady_clock::time_point FLastSent = std::chrono::steady_clock::now();
    // What a reconnect needs: where and how to connect (the SSH password included), and the
    // context that commands set up on the connection. Secrets stay in memory only.
    std::u16string FHost;
    std::uint16_t FPort = 0;
    TConnectOptions FOptions;
    std::int32_t FReadTimeout = 5000;
    bool FConnectionUp = false;     // open, and not yet reported lost
    bool FClosedOnPurpose = false;  // Quit or serverprocessstop: no reconnect
    bool FRestoring = false;
    struct TLoginContext {
        std::u16string User;
        std::u16string Password;
    };
    std::optional<TLoginContext> FLoginContext;
    struct TUseContext {
        bool ByPort = false;
        std::int64_t Value = 0;
        bool Virtual = false;
    };
    std::optional<TUseContext> FUseContext;
    std::optional<std::u16string> FNickname;
    std::vector<std::pair<TNotifyEvent, std::int64_t>> FRegistrations;
    std::shared_ptr<const TConnectionHandler> FConnectionHandler;
};

}  // namespace KestrunTS3A
