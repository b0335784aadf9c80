/*
 * Simulates a voice server's query interface over made-up state: a list of virtual servers, a map
 * of clients keyed by clid, instance settings and per-server logs, all owned by Server. The
 * constructor builds that state and fills the command table, which maps each command name to a
 * member handler along with its login and server-selection needs; it then seeds the voice clients.
 * Handle checks a parsed command against that table and dispatches it with the caller's Session.
 * Handlers read the session's selected sid and logged-in clid, change the shared maps, and answer
 * with Ok or Fail lines built by EntryWriter. Tick makes guests leave and join so the lists change
 * over time, and MaskSecrets prepares a raw command line for logging.
 */
#include "ts3sim_server.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>
#include <utility>

namespace ts3sim {

namespace {

// Nicknames that start with this prefix mark clients that clientkick refuses to remove. The test
// is a byte prefix match, so "Geschützter Gast" matches but an all-lowercase variant does not.
constexpr std::string_view kProtectedPrefix = "Geschützt";
// Channel group given to query clients at login and reported by serverinfo as the default channel
// group.
constexpr int kDefaultChannelGroup = 8;
// Upper bound on nickname length, counted in UTF-8 characters by Utf8Length rather than in bytes:
// a 30-character name made of umlauts is 60 bytes and still passes.
constexpr std::size_t kMaxNicknameChars = 30;
// The virtual server the made-up voice clients live on.
constexpr int kVoiceSid = 1;
// Largest value ServerCreate accepts for virtualserver_port, and the ceiling past which it can
// pick no automatic port.
constexpr int kMaxPort = 65535;
constexpr int kDefaultMaxClients = 32;  // what servercreate gives without virtualserver_maxclients

// One fixed channel; every virtual server reports the same three, and ChannelExists, hostinfo's
// channel count and snapshots all read this table.
struct Channel {
    int cid;
    std::string_view name;
};
// These ids are the only valid non-zero tcid values for temporary passwords; cid 0 is not listed
// and is handled separately there.
constexpr std::array<Channel, 3> kChannels = {{{1, "Lobby"}, {2, "Talk"}, {3, "AFK"}}};

// Instance defaults of a fresh install; the bandwidth limits start unlimited.
constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};
// Copied into instance_ by the constructor, where the flood and ban entries may be replaced from
// the config. The order here is the order in which instanceinfo prints them.
constexpr std::array<std::pair<std::string_view, std::uint64_t>, 14> kInstanceDefaults = {{
    {"serverinstance_database_version", 26},
    {"serverinstance_filetransfer_port", 30033},
    {"serverinstance_max_download_total_bandwidth", kUnlimited},
    {"serverinstance_max_upload_total_bandwidth", kUnlimited},
    {"serverinstance_guest_serverquery_group", 1},
    {"serverinstance_serverquery_flood_commands", 10},
    {"serverinstance_serverquery_flood_time", 3},
    {"serverinstance_serverquery_ban_time", 600},
    {"serverinstance_template_serveradmin_group", 6},
    {"serverinstance_template_serverdefault_group", 8},
    {"serverinstance_template_channeladmin_group", 5},
    {"serverinstance_template_channeldefault_group", 8},
    {"serverinstance_permissions_version", 19},
    {"serverinstance_pending_connections_per_ip", 0},
}};

// Thin wrappers over ErrorLine that fix each error's id and message, so every handler reports the
// same pair for the same failure. ErrNoPermission adds a failed_permid field naming the permission
// that was lacking.
std::string Err(int id, std::string_view msg) {
    return ErrorLine(id, msg);
}
std::string ErrInvalidParam() {
    return Err(1538, "invalid parameter");
}
std::string ErrInvalidServer() {
    return Err(1024, "invalid serverID");
}
std::string ErrEmptyResult() {
    return Err(1281, "database empty result set");
}
std::string ErrInvalidClient() {
    return Err(512, "invalid clientID");
}
std::string ErrNoPermission(int permid) {
    return ErrorLine(2568, "insufficient client permissions",
                     "failed_permid=" + std::to_string(permid));
}

// Terminates one reply line with kLineEnd; handlers wrap their data in it before Ok, so the data
// ends at a line break.
std::string DataLine(const std::string& text) {
    return text + std::string(kLineEnd);
}

// Standard base64 with '=' padding: every 3 input bytes become 4 characters, and a short final
// group is padded. Example: bytes 0x4D 0x61 give v=0x4D6100, sextets 19, 22 and 4, and so "TWE=";
// 20 random bytes make 28 characters ending in one '='.
std::string Base64(const std::vector<unsigned char>& bytes) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // bytes[i] is read unconditionally because the loop condition already guarantees it exists;
    // only the second and third bytes of a group need bounds checks.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Draws one rng value per byte and keeps its low 8 bits, so a 20-byte uid advances the generator
// 20 times. Changing byte_count therefore shifts every later random value of a seeded run.
std::string RandomBase64(SplitMix& rng, std::size_t byte_count) {
    std::vector<unsigned char> bytes(byte_count);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng.Next());
    return Base64(bytes);
}

// Lowercases byte by byte through std::tolower, casting to unsigned char first because passing a
// negative char is undefined, and UTF-8 bytes are negative where char is signed.
std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Counts UTF-8 characters by counting every byte that is not a continuation byte (10xxxxxx).
// Example: "Jürgen" is 7 bytes, since the ü takes two, and counts as 6.
std::size_t Utf8Length(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Linear search of the fixed channel table; cid 0 and any id outside 1–3 are not channels.
bool ChannelExists(int cid) {
    return std::any_of(kChannels.begin(), kChannels.end(),
                       [cid](const Channel& c) { return c.cid == cid; });
}

// Passes the largest int as ParseNumber's bound before narrowing to int; anything ParseNumber
// rejects becomes nullopt.
std::optional<int> ParseId(const std::string& text) {
    auto n = ParseNumber(text, 0x7fffffff);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

// Only the exact strings "0" and "1" are booleans. "true", "01" or any other text give nullopt,
// which the edit helpers turn into invalid parameter.
std::optional<bool> ParseBool(const std::string& text) {
    if (text == "0") return false;
    if (text == "1") return true;
    return std::nullopt;
}

// Counter values clientinfo reports, derived from a per-client salt so they stay stable.
std::int64_t Derived(std::uint64_t salt, std::uint64_t key, std::int64_t modulo) {
    // Mixing the key into the seed gives each counter its own generator. The same salt and key
    // therefore always yield the same number, and clientinfo shows stable values across calls.
    // Below(modulo) keeps the result under modulo; for example, key 1 with 7,200,000 gives less
    // than two hours in milliseconds.
    SplitMix mix(salt ^ (key * 0x9E3779B97F4A7C15ULL));
    return static_cast<std::int64_t>(mix.Below(static_cast<std::uint64_t>(modulo)));
}

// Fractional values as a server writes them: four decimals.
std::string Fixed4(double value) {
    // %.4f always prints four decimals, so -18.0 becomes "-18.0000" and 0 becomes "0.0000".
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// One line of the log as a server's log file holds it:
// "2026-12-16 12:00:00.123456|INFO    |VirtualServer |1  |client connected".
std::string LogLine(std::int64_t micros, int level, std::string_view channel, int sid,
                    std::string_view msg) {
    // Index 0 is unused so that level numbers 1–4 index the table directly; any other level is
    // printed as INFO.
    static constexpr std::array<std::string_view, 5> kLevels = {"", "ERROR", "WARNING", "DEBUG",
                                                                "INFO"};
    // Splits microseconds into whole seconds for gmtime_r, the reentrant POSIX form, and a
    // remainder for the six-digit fraction.
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long long>(micros % 1'000'000));
    // Pads with spaces to at least width but never cuts a longer text, so a channel name over 14
    // characters widens its column. Example: "Accounting" (10 characters) gains 4 spaces, and
    // level 2 prints as "WARNING" plus one space.
    auto padded = [](std::string_view text, std::size_t width) {
        std::string out(text);
        out.resize(std::max(width, out.size()), ' ');
        return out;
    };
    const std::string_view name =
        level >= 1 && level <= 4 ? kLevels[static_cast<std::size_t>(level)] : "INFO";
    // sid 0 marks instance entries and leaves the sid column blank: three spaces between the bars.
    return std::string(stamp) + "|" + padded(name, 8) + "|" + padded(channel, 14) + "|" +
           padded(sid == 0 ? "" : std::to_string(sid), 3) + "|" + std::string(msg);
}

}  // namespace

// Advances the state by a fixed odd increment and scrambles it with xor-shifts and multiplies.
// Each call both changes state_ and returns a new 64-bit value, and the same starting state always
// produces the same sequence, which makes seeded runs repeatable.
std::uint64_t SplitMix::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Builds the simulated instance in a fixed order: instance log, servers, instance settings,
// command table, initial voice clients, then the Register calls. rng_ is drawn from only while
// voice clients are made, so a seeded config yields the same clients on each run. When seeded,
// base_epoch_ also makes Now() independent of the wall clock.
Server::Server(Config config)
    : config_(std::move(config)),
      rng_(config_.seed),
      start_(Clock::now()),
      base_epoch_(config_.seeded ? 1700000000 : static_cast<std::int64_t>(std::time(nullptr))) {
    // Server uids are the base64 of a fixed text rather than random bytes, so servers made at
    // startup keep the same uid whether or not the run is seeded; servercreate uses random bytes
    // instead.
    auto server_uid = [](std::string_view text) {
        return Base64(std::vector<unsigned char>(text.begin(), text.end()));
    };
    // The instance log gets its entries before any server exists. Instance entries carry sid 0, so
    // LogLine leaves their sid column empty.
    AddLog(instance_log_, 4, "ServerMain", 0,
           "TeamSpeak 3 Server 3.13.7 (simulated, made-up data)");
    AddLog(instance_log_, 4, "ServerMain", 0, "Query on 127.0.0.1 only");
    AddLog(instance_log_, 2, "Accounting", 0, "Unable to open licensekey.dat | running unlicensed");
    // Server 1 is made here and online; it is the kVoiceSid server that the initial voice clients
    // join.
    servers_.push_back(MakeServer(kVoiceSid, config_.voice_port, "Wendmoor Demo",
                                  server_uid("ts3sim-virtual-srv-1"), config_.max_clients, true));
    // With servers set to 0, a second server is added stopped on the next port, so serverstart,
    // serverdelete and a virtual use have something to act on.
    if (config_.servers == 0) {
        servers_.push_back(MakeServer(2, config_.voice_port + 1, "Zweiter Server",
                                      server_uid("ts3sim-virtual-srv-2"), config_.max_clients,
                                      false));
    }
    // Otherwise servers 2 through config_.servers get consecutive ports: with voice_port 10000 and
    // servers 3, sids 1, 2 and 3 listen on 10000, 10001 and 10002. A servers value of 1 adds none
    // here.
    for (int sid = 2; sid <= config_.servers; ++sid) {
        servers_.push_back(MakeServer(sid, config_.voice_port + sid - 1,
                                      "Server " + std::to_string(sid),
                                      server_uid("ts3sim-virtual-srv-" + std::to_string(sid)),
                                      config_.max_clients, true));
    }
    // Keeps servercreate from handing out a sid that the loop above already took; max keeps any
    // larger value next_sid_ already holds.
    next_sid_ = std::max(next_sid_, config_.servers + 1);
    // Replaces the default welcome text that MakeServer set for server 1.
    servers_.front().welcome_message =
        "Willkommen auf dem Wendmoor-Demoserver! Regeln: "
        "https://wendmoor.example/regeln";

    // Copies the defaults in order. The flood pair is overridden only when flood_commands is
    // positive, so a zero leaves both flood values at their defaults, while the ban time always
    // comes from the config.
    for (const auto& [key, value] : kInstanceDefaults) {
        std::uint64_t v = value;
        if (key == "serverinstance_serverquery_flood_commands" && config_.flood_commands > 0) {
            v = static_cast<std::uint64_t>(config_.flood_commands);
        } else if (key == "serverinstance_serverquery_flood_time" && config_.flood_commands > 0) {
            v = static_cast<std::uint64_t>(config_.flood_seconds);
        } else if (key == "serverinstance_serverquery_ban_time") {
            v = static_cast<std::uint64_t>(config_.flood_ban_seconds);
        }
        instance_.push_back({key, v});
    }

    // Each entry maps a lowercase command name to its handler, a needs_login flag, a needs_server
    // flag and the summary that help prints. Help lowercases the name it is asked for before the
    // lookup. commands_ is assigned as a whole here, so anything put into it earlier would be
    // lost; the Register calls therefore run after this. Handle enforces both flags before calling
    // the handler, so needs_server handlers dereference FindServer(session.sid) without a null
    // check.
    commands_ = {
        {"help", {&Server::Help, false, false, "this list"}},
        {"login", {&Server::Login, false, false, "log in with a query account"}},
        {"logout", {&Server::Logout, false, false, "log out and leave the selected server"}},
        {"quit", {&Server::Quit, false, false, "close this connection"}},
        {"version", {&Server::Version, false, false, "server version, build and platform"}},
        {"whoami", {&Server::WhoAmI, false, false, "this connection's login and server"}},
        {"use", {&Server::Use, false, false, "select a virtual server by sid or port"}},
        {"permget", {&Server::PermGet, false, false, "own permission values"}},
        {"hostinfo", {&Server::HostInfo, true, false, "uptime and traffic of the instance"}},
        {"instanceinfo", {&Server::InstanceInfo, true, false, "instance settings"}},
        {"instanceedit", {&Server::InstanceEdit, true, false, "change instance settings"}},
        {"bindinglist", {&Server::BindingList, true, false, "addresses the instance listens on"}},
        {"serverprocessstop",
         {&Server::ServerProcessStop, true, false,
          "stop the instance (here: close this connection)"}},
        {"serverlist", {&Server::ServerList, true, false, "virtual servers of the instance"}},
        {"serveridgetbyport",
         {&Server::ServerIdGetByPort, true, false, "sid of the server on a voice port"}},
        {"servercreate", {&Server::ServerCreate, true, false, "add a virtual server, started"}},
        {"serverdelete", {&Server::ServerDelete, true, false, "remove a stopped virtual server"}},
        {"serverstart", {&Server::ServerStart, true, false, "start a virtual server"}},
        {"serverstop", {&Server::ServerStop, true, false, "stop a virtual server"}},
        {"serverinfo", {&Server::ServerInfo, true, true, "properties of the selected server"}},
        {"serverrequestconnectioninfo",
         {&Server::ServerRequestConnectionInfo, true, true, "traffic of the selected server"}},
        {"serveredit", {&Server::ServerEdit, true, true, "change the selected server"}},
        {"servertemppasswordadd",
         {&Server::ServerTempPasswordAdd, true, true, "add a temporary server password"}},
        {"servertemppassworddel",
         {&Server::ServerTempPasswordDel, true, true, "remove a temporary server password"}},
        {"servertemppasswordlist",
         {&Server::ServerTempPasswordList, true, true, "temporary server passwords"}},
        {"logview", {&Server::LogView, true, true, "server or instance log (made-up entries)"}},
        {"logadd", {&Server::LogAdd, true, true, "add an entry to the server log"}},
        {"gm", {&Server::Gm, true, false, "message to every server (nobody receives it)"}},
        {"sendtextmessage",
         {&Server::SendTextMessage, true, true, "text message to registered connections"}},
        {"serversnapshotcreate",
         {&Server::ServerSnapshotCreate, true, true, "snapshot of the selected server"}},
        {"serversnapshotdeploy",
         {&Server::ServerSnapshotDeploy, true, true, "restore server properties from a snapshot"}},
        {"plugincmd", {&Server::PluginCmd, true, true, "plugin message (nobody receives it)"}},
        {"clientlist", {&Server::ClientList, true, true, "clients of the selected server"}},
        {"clientinfo", {&Server::ClientInfo, true, true, "details of clients"}},
        {"clientfind", {&Server::ClientFind, true, true, "clients by part of their nickname"}},
        {"clientkick", {&Server::ClientKick, true, true, "kick clients"}},
        {"clientmove", {&Server::ClientMove, true, true, "move clients to a channel"}},
        {"clientpoke", {&Server::ClientPoke, true, true, "send clients a poke message"}},
        {"clientedit", {&Server::ClientEdit, true, true, "change another client's properties"}},
        {"clientupdate", {&Server::ClientUpdate, true, true, "change this connection's client"}},
    };

    // The first client is the one nobody may kick; it takes the first group of the list.
    static constexpr std::array<std::pair<std::string_view, int>, 4> kInitial = {{
        {"Geschützter Gast", 1},
        {"Gast 1", 1},
        {"Jürgen", 2},
        {"Besucher 2", 3},
    }};
    // Stops early once server 1 is full, so a max_clients below 4 seeds fewer clients. The
    // protected client comes first and is made whenever max_clients is at least 1.
    for (const auto& [nick, cid] : kInitial) {
        if (VoiceCount(kVoiceSid) >= config_.max_clients) break;
        Client c = MakeVoice(std::string(nick), kVoiceSid, cid);
        clients_.emplace(c.clid, std::move(c));
    }
    // Clids from here on go to later joiners and query clients. Tick removes only voice clients at
    // or above this mark, which is how the seeded clients stay.
    first_guest_clid_ = next_clid_;
    RegisterModerationCommands();
    RegisterFileTransferCommands();
    RegisterChannelCommands();
    RegisterPermissionCommands();
    RegisterEventCommands();
}

// Adds the seconds elapsed since start_ to base_epoch_. In a seeded run the reported time starts
// at a fixed epoch rather than the wall clock and advances only with real elapsed time.
std::int64_t Server::Now() const {
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_);
    return base_epoch_ + elapsed.count();
}

// Whole seconds since construction, truncated; hostinfo's traffic totals grow linearly with this
// value.
std::int64_t Server::UptimeSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
}

// Builds one made-up voice client (type 0), taking its ids from the shared counters next_clid_ and
// next_dbid_. The rng_ draws happen in a fixed order, so inserting or reordering one changes every
// later value in a seeded run. The caller must insert the result into clients_; this method only
// returns it.
Client Server::MakeVoice(const std::string& nick, int sid, int cid) {
    static constexpr std::array<std::string_view, 4> kServerGroups = {"8", "7", "6,8", "7,9"};
    static constexpr std::array<std::string_view, 3> kPlatforms = {"Windows", "Linux", "macOS"};
    static constexpr std::array<std::string_view, 5> kCountries = {"DE", "AT", "CH", "", "NL"};
    static constexpr std::array<std::string_view, 3> kBadges = {"overwolf=1",
                                                                "overwolf=0:badges=", ""};
    static constexpr std::array<std::string_view, 2> kAwayMessages = {"bin gleich zurück",
                                                                      "Essen | 10 min"};
    Client c;
    c.clid = next_clid_++;
    c.sid = sid;
    c.cid = cid;
    c.dbid = next_dbid_++;
    c.nickname = nick;
    c.type = 0;
    // Round-robin over config_.groups through next_group_, so successive clients cycle through the
    // configured channel groups.
    c.channel_group = config_.groups[next_group_++ % config_.groups.size()];
    c.uid = RandomBase64(rng_, 20);
    // Each Below(n) draw is uniform over 0..n-1. A client is away one time in four, input-muted
    // one in four and output-muted one in eight. The away message is drawn only for away clients,
    // so that extra draw happens only then.
    c.away = rng_.Below(4) == 0;
    if (c.away) c.away_message = kAwayMessages[rng_.Below(kAwayMessages.size())];
    c.input_muted = rng_.Below(4) == 0;
    c.output_muted = rng_.Below(8) == 0;
    // Talk power is 0, 25, 50 or 75; idle time is under one hour in milliseconds.
    c.talk_power = static_cast<int>(rng_.Below(4)) * 25;
    c.idle_ms = static_cast<std::int64_t>(rng_.Below(3'600'000));
    // created lies 30 to 929 days in the past; lastconnected lies within the last hour.
    c.created = Now() - 86400 * static_cast<std::int64_t>(30 + rng_.Below(900));
    c.lastconnected = Now() - static_cast<std::int64_t>(rng_.Below(3600));
    c.servergroups = kServerGroups[rng_.Below(kServerGroups.size())];
    c.version = "3.6.1 [Build: 1690193193]";
    c.platform = kPlatforms[rng_.Below(kPlatforms.size())];
    c.country = kCountries[rng_.Below(kCountries.size())];
    c.ip = "127.0.0." + std::to_string(2 + rng_.Below(250));
    c.badges = kBadges[rng_.Below(kBadges.size())];
    // salt feeds Derived in clientinfo, so each client's counters are fixed when the client is
    // created.
    c.salt = rng_.Next();
    return c;
}

// Counts only voice clients (type 0) on the server. Query clients take no slots, so a full server
// still accepts query logins and selections.
int Server::VoiceCount(int sid) const {
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [sid](const auto& kv) {
        return kv.second.type == 0 && kv.second.sid == sid;
    }));
}

// Adds one made-up guest to a running server that has a free slot, and reports whether JoinVoice
// returned a non-zero clid. A stopped, deleted or full server returns false without touching
// next_name_number_.
bool Server::Join(int sid) {
    // Nobody joins a stopped or deleted server.
    const VirtualServer* voice = FindServer(sid);
    if (!VoiceServer(sid) || voice == nullptr || !voice->online) return false;
    if (VoiceCount(sid) >= voice->max_clients) return false;
    static constexpr std::array<std::string_view, 4> kBases = {"Gast", "Besucher", "Zuhörerin",
                                                               "Jürgen"};
    std::string nick;
    // Name numbers rise across all servers and cycle through the four bases by remainder: number 5
    // gives "Besucher 5" and number 7 gives "Jürgen 7". A name already taken on that server,
    // compared without ASCII case, is skipped and the next number is tried.
    do {
        int n = next_name_number_++;
        nick = std::string(kBases[static_cast<std::size_t>(n) % kBases.size()]) + " " +
               std::to_string(n);
    } while (NicknameTaken(nick, 0, sid));
    return JoinVoice(sid, nick, std::nullopt, std::nullopt) != 0;
}

// Every fourth call, and whenever a server is full, one guest leaves each running server before a
// new one joins. A server therefore gains one guest per tick until it is full, then keeps rotating
// guests without growing.
void Server::Tick() {
    const bool leave = ++ticks_ % 4 == 0;
    // Walks sids upward from 1 for as long as VoiceServer accepts them; a sid it accepts that is
    // deleted or stopped is skipped.
    for (int sid = 1; VoiceServer(sid); ++sid) {
        const VirtualServer* voice = FindServer(sid);
        if (voice == nullptr || !voice->online) continue;
        if (leave || VoiceCount(sid) >= voice->max_clients) {
            // The clients there from the start stay, so the protected one is always there.
            for (auto& [clid, c] : clients_) {
                // Only guests that joined after construction (clid at or above first_guest_clid_),
                // only voice clients, and only on this server.
                if (clid < first_guest_clid_ || c.type != 0 || c.sid != sid) continue;
                // The others are told the client left before it is erased, while its data still
                // exists. The break right after the erase keeps the invalidated iterator from
                // being advanced.
                NotifyLeftView(c, 8, nullptr, "");
                clients_.erase(clid);
                break;
            }
        }
        Join(sid);
    }
}

// Linear scan of servers_. The returned pointer aims into that container, so it must not be kept
// across a servercreate or serverdelete, which change it.
const Server::VirtualServer* Server::FindServer(int sid) const {
    for (const VirtualServer& s : servers_) {
        if (s.sid == sid) return &s;
    }
    return nullptr;
}

// The non-const overload reuses the const search and casts the constness back off, which is
// allowed because the object itself is not const here.
Server::VirtualServer* Server::FindServer(int sid) {
    return const_cast<VirtualServer*>(std::as_const(*this).FindServer(sid));
}

// Finds the server that listens on a voice port. Ports are distinct because the constructor
// assigns consecutive ones and ServerCreate refuses a port in use, so the first match is the only
// one.
const Server::VirtualServer* Server::FindServerByPort(int port) const {
    for (const VirtualServer& s : servers_) {
        if (s.port == port) return &s;
    }
    return nullptr;
}

// Reads the sid parameter for the instance-level server commands. A missing or non-numeric sid
// writes invalid parameter into *error, an unknown sid writes invalid serverID, and both cases
// return nullptr; on success *error is left untouched.
Server::VirtualServer* Server::ServerParam(const Command& cmd, std::string* error) {
    std::optional<std::string> text = cmd.Get("sid");
    std::optional<int> sid = text ? ParseId(*text) : std::nullopt;
    if (!sid) {
        *error = ErrInvalidParam();
        return nullptr;
    }
    VirtualServer* vs = FindServer(*sid);
    if (vs == nullptr) *error = ErrInvalidServer();
    return vs;
}

// Looks a clid up only among clients on the session's selected server, so a clid that exists on
// another server is reported as invalid, just like one that does not exist.
Client* Server::FindClient(const Session& session, int clid) {
    auto it = clients_.find(clid);
    if (it == clients_.end() || it->second.sid != session.sid) return nullptr;
    return &it->second;
}

// Compares nicknames on one server after AsciiLower, ignoring except_clid so that a client keeping
// its own name is no clash. Example: "gast 1" counts as taken when "Gast 1" exists. std::tolower
// in the default C locale leaves the UTF-8 bytes of "Ü" and "ü" distinct.
bool Server::NicknameTaken(const std::string& nick, int except_clid, int sid) const {
    std::string lower = AsciiLower(nick);
    return std::any_of(clients_.begin(), clients_.end(), [&](const auto& kv) {
        return kv.first != except_clid && kv.second.sid == sid &&
               AsciiLower(kv.second.nickname) == lower;
    });
}

namespace {

// Keys that hold an unsigned number in every command that takes them.
constexpr std::array<std::string_view, 38> kNumberKeys = {
    "banid",       "cgid",
    "cid",         "clid",
    "clientftfid", "cldbid",
    "cpid",        "delete",
    "duration",    "fcldbid",
    "flag",        "force",
    "id",          "limitcount",
    "loglevel",    "msgid",
    "order",       "overwrite",
    "permid",      "port",
    "reasonid",    "resume",
    "seekpos",     "serverftfid",
    "sgid",        "sgtype",
    "sid",         "size",
    "start",       "target",
    "targetmode",  "tcid",
    "tcldbid",     "time",
    "tokenid1",    "tokenid2",
    "tokentype",   "virtualserver_port",
};

// A server answers a number it cannot read before it looks at the command any further.
bool HasUnreadableNumber(const Command& cmd) {
    // Checks every entry and every parameter, including entries after the first pipe, and ignores
    // valueless flags and keys not in kNumberKeys. A listed key whose value ParseUnsigned64 cannot
    // read, such as clid=abc, makes the whole command a convert error.
    for (const Entry& e : cmd.entries) {
        for (const Param& p : e.params) {
            if (!p.has_value) continue;
            if (std::find(kNumberKeys.begin(), kNumberKeys.end(), p.key) == kNumberKeys.end()) {
                continue;
            }
            if (!ParseUnsigned64(p.value)) return true;
        }
    }
    return false;
}

}  // namespace

// Runs its checks in a fixed order, and the first failure wins: unknown name (256), unreadable
// number (1540), not logged in (518), then no usable server (invalid serverID). Example: a session
// that is not logged in and sends "clientlist clid=x" gets convert error, not "not logged in".
// Only after all checks pass is the handler called through its member pointer.
Reply Server::Handle(Session& session, const Command& cmd) {
    auto it = commands_.find(cmd.name);
    if (it == commands_.end()) return Fail(Err(256, "command not found"));
    if (HasUnreadableNumber(cmd)) return Fail(Err(1540, "convert error"));
    const CommandInfo& info = it->second;
    if (info.needs_login && !session.logged_in) return Fail(Err(518, "not logged in"));
    // Without a selected server there is no server to act on: same answer as a bad sid. A
    // selection that serverdelete removed since counts as none.
    if (info.needs_server && (session.sid == 0 || FindServer(session.sid) == nullptr)) {
        return Fail(ErrInvalidServer());
    }
    return (this->*info.handler)(session, cmd);
}

// Removes the session's query client from clients_ and clears every session field, so the session
// behaves as if freshly connected; voice clients and servers are untouched.
void Server::Disconnect(Session& session) {
    if (session.clid != 0) clients_.erase(session.clid);
    session.clid = 0;
    session.logged_in = false;
    session.login_name.clear();
    session.sid = 0;
    session.notify = {};
}

Reply Server::Login(Session& session, const Command& cmd) {
    std::optional<std::string> name = cmd.Get("client_login_name");
    std::optional<std::string> pass = cmd.Get("client_login_password");
    const std::vector<std::string>& raw = cmd.entries[0].raw;
    // The positional form is used only when neither named value is present and exactly two raw
    // words were given; any other count falls through to invalid parameter.
    if (!name && !pass && raw.size() == 2) {
        name = Unescape(raw[0]);
        pass = Unescape(raw[1]);
    }
    if (!name || !pass) return Fail(ErrInvalidParam());
    if (*name != config_.user || *pass != config_.pass) {
        return Fail(Err(520, "invalid loginname or password"));
    }
    // Credentials are checked before this line, so a wrong password on a session that is already
    // logged in still answers 520.
    if (session.logged_in) return Ok();

    // The query client takes the session's current sid, which is 0 unless use ran before login. It
    // starts in channel 1 with database id 1 and type 1, which VoiceCount ignores.
    Client c;
    c.clid = next_clid_++;
    c.sid = session.sid;
    c.cid = 1;
    c.dbid = 1;
    c.type = 1;
    c.input_hardware = false;
    c.output_hardware = false;
    // A colon marks an IPv6 peer, whose address is bracketed so the port stays readable, as in
    // "admin from [::1]:51234". A clash on the same server adds "#1", "#2" and so on until the
    // name is free.
    bool v6 = session.peer_ip.find(':') != std::string::npos;
    std::string peer = v6 ? "[" + session.peer_ip + "]" : session.peer_ip;
    c.nickname = *name + " from " + peer + ":" + std::to_string(session.peer_port);
    for (int n = 1; NicknameTaken(c.nickname, 0, c.sid); ++n) {
        c.nickname = *name + " from " + peer + ":" + std::to_string(session.peer_port) + "#" +
                     std::to_string(n);
    }
    // The login name doubles as the unique identifier, so whoami and clientinfo show the same text
    // for both.
    c.uid = *name;
    c.login_name = *name;
    c.servergroups = "2";
    c.channel_group = kDefaultChannelGroup;
    c.version = "ServerQuery";
    c.platform = "ServerQuery";
    c.ip = session.peer_ip;
    c.created = Now();
    c.lastconnected = Now();
    c.salt = rng_.Next();
    // Session fields are set before the insert. clients_ owns the client afterwards, and the
    // session refers to it only through clid.
    session.logged_in = true;
    session.login_name = *name;
    session.clid = c.clid;
    clients_.emplace(c.clid, std::move(c));
    return Ok();
}

// Logout drops the query client and the selection together, so a later login starts on no server.
Reply Server::Logout(Session& session, const Command&) {
    Disconnect(session);
    return Ok();
}

// The true flag in Reply asks for the connection to close after the ok line; this handler itself
// removes nothing.
Reply Server::Quit(Session&, const Command&) {
    return Reply{OkLine(), true};
}

// Fixed version, build and platform, independent of the config.
Reply Server::Version(Session&, const Command&) {
    EntryWriter w;
    w.Add("version", "3.13.7").Add("build", "1655727713").Add("platform", "Linux");
    return Ok(DataLine(w.str()));
}

// Reports the selection and the session's query client. A selection that serverdelete removed
// shows status "unknown" and zeros, because FindServer then fails.
Reply Server::WhoAmI(Session& session, const Command&) {
    const VirtualServer* vs = FindServer(session.sid);
    // Before "use" the query client is on no server: it has no id, channel or nickname yet.
    const Client* self = vs != nullptr && session.clid != 0 ? &clients_.at(session.clid) : nullptr;
    EntryWriter w;
    w.Add("virtualserver_status", vs == nullptr ? "unknown"
                                  : vs->online  ? "online"
                                                : "offline")
        .Add("virtualserver_id", vs != nullptr ? vs->sid : 0)
        .Add("virtualserver_unique_identifier", vs != nullptr ? vs->uid : "")
        .Add("virtualserver_port", vs != nullptr ? vs->port : 0)
        .Add("client_id", self != nullptr ? self->clid : 0)
        .Add("client_channel_id", self != nullptr ? self->cid : 0)
        .Add("client_nickname", self != nullptr ? self->nickname : "")
        .Add("client_database_id", self != nullptr ? self->dbid : 0)
        .Add("client_login_name", session.login_name)
        .Add("client_unique_identifier", self != nullptr ? self->uid : "")
        .Add("client_origin_server_id", 0);
    return Ok(DataLine(w.str()));
}

// Selects a server by sid, by port or by both; when both are given they must name the same server,
// or the answer is invalid serverID. Every check, the nickname included, runs before anything
// changes, so a refused use leaves the session and its client as they were.
Reply Server::Use(Session& session, const Command& cmd) {
    std::optional<std::string> sid_text = cmd.Get("sid");
    std::optional<std::string> port_text = cmd.Get("port");
    if (!sid_text && !port_text) {
        // `use 1` is the short form.
        for (const Param& p : cmd.entries[0].params) {
            if (!p.has_value) {
                sid_text = p.key;
                break;
            }
        }
    }
    if (!sid_text && !port_text) return Fail(ErrInvalidParam());
    const VirtualServer* by_sid = nullptr;
    const VirtualServer* by_port = nullptr;
    if (sid_text) {
        auto sid = ParseId(*sid_text);
        if (!sid) return Fail(ErrInvalidParam());
        by_sid = FindServer(*sid);
        if (by_sid == nullptr) return Fail(ErrInvalidServer());
    }
    if (port_text) {
        auto port = ParseId(*port_text);
        if (!port) return Fail(ErrInvalidParam());
        by_port = FindServerByPort(*port);
        if (by_port == nullptr || (by_sid != nullptr && by_sid != by_port)) {
            return Fail(ErrInvalidServer());
        }
    }
    const VirtualServer* target = by_sid != nullptr ? by_sid : by_port;
    // A stopped server can be selected only "virtually", to look after it while it is down.
    // The voice clients live on server 1; any other server shows only query clients.
    if (!target->online && !cmd.HasFlag("virtual")) {
        return Fail(Err(1033, "server is not running"));
    }
    // client_nickname names the query client on the server it selects.
    const std::optional<std::string> nickname = cmd.Get("client_nickname");
    // Nickname rules apply only to a logged-in session. Before login there is no query client, and
    // client_nickname is ignored.
    if (nickname && session.clid != 0) {
        if (nickname->empty() || Utf8Length(*nickname) > kMaxNicknameChars) {
            return Fail(ErrInvalidParam());
        }
        if (NicknameTaken(*nickname, session.clid, target->sid)) {
            return Fail(Err(513, "nickname is already in use"));
        }
    }
    // Moving to another server puts the query client into that server's default channel; selecting
    // the same server again keeps its channel.
    if (session.clid != 0) {
        Client& self = clients_.at(session.clid);
        if (session.sid != target->sid) {
            self.sid = target->sid;
            self.cid = DefaultChannel(target->sid);
        }
        if (nickname) self.nickname = *nickname;
    }
    session.sid = target->sid;
    return Ok();
}

// Answers for the logged-in query admin without checking any stored rights. Each pipe-separated
// entry asks for one permission, by permid or by permsid, and permid wins when both are given.
// Entries naming neither are skipped, and if every entry is skipped the command is invalid.
Reply Server::PermGet(Session&, const Command& cmd) {
    std::vector<std::string> lines;
    for (const Entry& e : cmd.entries) {
        const Param* id = e.Find("permid");
        const Param* sid = e.Find("permsid");
        if ((id == nullptr || !id->has_value) && (sid == nullptr || !sid->has_value)) continue;
        const Permission* found = nullptr;
        if (id != nullptr && id->has_value) {
            auto n = ParseId(id->value);
            if (!n) return Fail(ErrInvalidParam());
            found = PermissionById(*n);
        } else {
            found = PermissionByName(sid->value);
        }
        if (found == nullptr) return Fail(Err(2562, "invalid permission ID"));
        // The query admin holds every right and the powers of an administrator; it needs none.
        const bool needed = found->name.find("_needed_") != std::string_view::npos;
        // Boolean permissions (b_ prefix) report 1 and are tested first, so a b_ name containing
        // _needed_ still gets 1. Other _needed_ permissions report 0, and all the rest report 75.
        const int value = found->name.rfind("b_", 0) == 0 ? 1 : needed ? 0 : 75;
        EntryWriter w;
        w.Add("permsid", found->name).Add("permid", found->id).Add("permvalue", value);
        lines.push_back(w.str());
    }
    if (lines.empty()) return Fail(ErrInvalidParam());
    std::string data;
    // Joins entries with '|', with no separator before the first.
    for (const std::string& l : lines) data += (data.empty() ? "" : "|") + l;
    return Ok(DataLine(data));
}

// Returns the names in the iteration order of commands_, the same order in which help lists them.
std::vector<std::string> Server::CommandNames() const {
    std::vector<std::string> names;
    for (const auto& [name, info] : commands_) names.push_back(name);
    return names;
}

Reply Server::Help(Session&, const Command& cmd) {
    // Plain text lines like a server's help. No line may begin with "error", or a client would
    // take it for the end of the reply.
    const std::vector<std::string>& words = cmd.entries[0].raw;
    // With a word after help, only the first raw word counts, lowercased. An unknown command, or
    // one without syntax text, answers invalid parameter.
    if (!words.empty()) {
        std::string name = AsciiLower(words[0]);
        auto it = commands_.find(name);
        const std::string_view syntax = CommandSyntax(name);
        if (it == commands_.end() || syntax.empty()) return Fail(ErrInvalidParam());
        std::string text = DataLine("Usage: " + name + " - " + std::string(it->second.summary));
        std::size_t start = 0;
        // Splits the syntax text at newlines and indents each piece by two spaces. The <= bound
        // also emits the piece after a trailing newline, so "a\nb\n" prints "  a", "  b" and a
        // final "  ".
        while (start <= syntax.size()) {
            std::size_t end = syntax.find('\n', start);
            if (end == std::string_view::npos) end = syntax.size();
            text += DataLine("  " + std::string(syntax.substr(start, end - start)));
            start = end + 1;
        }
        // needs_server commands also need a login in Handle, so only the stronger note is printed.
        if (it->second.needs_server) {
            text += DataLine("  Needs login and a server selected with use.");
        } else if (it->second.needs_login) {
            text += DataLine("  Needs login.");
        }
        return Ok(std::move(text));
    }
    std::string text =
        DataLine("ts3sim: ServerQuery simulator with made-up data, for demos and tests only.") +
        DataLine("Commands (marked * need login, ** also a server selected with use);") +
        DataLine("help <command> shows the syntax of one:");
    for (const auto& [name, info] : commands_) {
        std::string line = "  " + name;
        // Markers are padded to four characters so the names line up, then the line is padded to
        // 33 characters. "  serverrequestconnectioninfo ** " is exactly 33; a longer name pushes
        // its summary right instead of being cut.
        line += info.needs_server ? " ** " : info.needs_login ? " *  " : "    ";
        line.resize(std::max<std::size_t>(line.size(), 33), ' ');
        text += DataLine(line + std::string(info.summary));
    }
    return Ok(std::move(text));
}

// Sums over running servers only. Packet totals grow linearly with uptime: after 100 seconds,
// 48,213 + 5,200 = 53,413 packets have been sent, which is 53,413 × 118 bytes. The bandwidth
// figures scale with the voice client count alone.
Reply Server::HostInfo(Session&, const Command&) {
    // Traffic grows with uptime at a made-up steady rate, so the totals only ever go up.
    const std::int64_t uptime = UptimeSeconds();
    // Only running servers count, and their voice clients, as a server reports.
    std::int64_t running = 0;
    std::int64_t max_clients = 0;
    std::int64_t voice = 0;
    // Stopped servers add no clients, slots or channels, and each running server counts all three
    // fixed channels.
    for (const VirtualServer& s : servers_) {
        if (!s.online) continue;
        ++running;
        max_clients += s.max_clients;
        voice += VoiceCount(s.sid);
    }
    const std::int64_t packets_sent = 48'213 + uptime * 52;
    const std::int64_t packets_received = 51'877 + uptime * 47;
    EntryWriter w;
    w.Add("instance_uptime", uptime)
        .Add("host_timestamp_utc", Now())
        .Add("virtualservers_running_total", running)
        .Add("virtualservers_total_maxclients", max_clients)
        .Add("virtualservers_total_clients_online", voice)
        .Add("virtualservers_total_channels_online",
             running * static_cast<std::int64_t>(kChannels.size()))
        .Add("connection_filetransfer_bandwidth_sent", 0)
        .Add("connection_filetransfer_bandwidth_received", 0)
        .Add("connection_filetransfer_bytes_sent_total", 1'482'915)
        .Add("connection_filetransfer_bytes_received_total", 226'304)
        .Add("connection_packets_sent_total", packets_sent)
        .Add("connection_bytes_sent_total", packets_sent * 118)
        .Add("connection_packets_received_total", packets_received)
        .Add("connection_bytes_received_total", packets_received * 96)
        .Add("connection_bandwidth_sent_last_second_total", voice * 412)
        .Add("connection_bandwidth_sent_last_minute_total", voice * 398)
        .Add("connection_bandwidth_received_last_second_total", voice * 367)
        .Add("connection_bandwidth_received_last_minute_total", voice * 371);
    return Ok(DataLine(w.str()));
}

// Prints every instance property as a decimal number, so an unlimited bandwidth shows as
// 18446744073709551615.
Reply Server::InstanceInfo(Session&, const Command&) {
    EntryWriter w;
    for (const InstanceProperty& p : instance_) w.Add(p.key, std::to_string(p.value));
    return Ok(DataLine(w.str()));
}

Reply Server::InstanceEdit(Session&, const Command& cmd) {
    // Check every pair before changing any, so a refused edit leaves the settings as they were.
    std::vector<std::pair<InstanceProperty*, std::uint64_t>> changes;
    // Only the first entry is read. An unknown key, a key without a value, the file transfer port
    // key, or a value ParseUnsigned64 rejects refuses the whole edit. A key given twice is applied
    // in order, so the later value stays.
    for (const Param& p : cmd.entries[0].params) {
        auto it = std::find_if(instance_.begin(), instance_.end(),
                               [&](const InstanceProperty& ip) { return ip.key == p.key; });
        if (it == instance_.end() || !p.has_value || p.key == kFileTransferPortKey) {
            return Fail(ErrInvalidParam());
        }
        auto value = ParseUnsigned64(p.value);
        if (!value) return Fail(ErrInvalidParam());
        changes.emplace_back(&*it, *value);
    }
    // An instanceedit with no pairs is refused rather than answered with ok.
    if (changes.empty()) return Fail(ErrInvalidParam());
    for (auto& [property, value] : changes) property->value = value;
    return Ok();
}

Reply Server::BindingList(Session&, const Command&) {
    // What a server bound to every address reports, whatever this one really listens on.
    EntryWriter w;
    w.Add("ip", "0.0.0.0");
    return Ok(DataLine(w.str()));
}

Reply Server::ServerProcessStop(Session&, const Command&) {
    // A demo tool keeps serving the other connections: only the asking one is closed.
    return Reply{OkLine(), true};
}

Reply Server::ServerList(Session&, const Command& cmd) {
    // -all changes nothing: the simulator has no servers that -all would add.
    const bool uid = cmd.HasFlag("uid");
    // short keeps only id, port and status. Client counts and uptime appear only for running
    // servers, and uid adds the unique identifier only in the long form.
    const bool brief = cmd.HasFlag("short");
    const bool only_offline = cmd.HasFlag("onlyoffline");
    std::string data;
    for (const VirtualServer& s : servers_) {
        // onlyoffline hides running servers. When every server is running, the answer is database
        // empty result set, the same as with no servers at all.
        if (only_offline && s.online) continue;
        EntryWriter w;
        w.Add("virtualserver_id", s.sid)
            .Add("virtualserver_port", s.port)
            .Add("virtualserver_status", s.online ? "online" : "offline");
        if (!brief) {
            if (s.online) {
                const auto [all, query] = ClientCounts(s);
                w.Add("virtualserver_clientsonline", all)
                    .Add("virtualserver_queryclientsonline", query);
            }
            w.Add("virtualserver_maxclients", s.max_clients);
            if (s.online) w.Add("virtualserver_uptime", Uptime(s));
            w.Add("virtualserver_name", s.name)
                .Add("virtualserver_autostart", s.autostart)
                .Add("virtualserver_machine_id", "");
            if (uid) w.Add("virtualserver_unique_identifier", s.uid);
        }
        if (!data.empty()) data += '|';
        data += w.str();
    }
    if (data.empty()) return Fail(ErrEmptyResult());
    return Ok(DataLine(data));
}

// Looks a server up by voice port; a port no server uses answers database empty result set, not
// invalid serverID.
Reply Server::ServerIdGetByPort(Session&, const Command& cmd) {
    std::optional<std::string> text = cmd.Get("virtualserver_port");
    std::optional<int> port = text ? ParseId(*text) : std::nullopt;
    if (!port) return Fail(ErrInvalidParam());
    const VirtualServer* vs = FindServerByPort(*port);
    if (vs == nullptr) return Fail(ErrEmptyResult());
    EntryWriter w;
    w.Add("server_id", vs->sid);
    return Ok(DataLine(w.str()));
}

// Creates an online server and answers with its sid, its port and a token that is not stored
// anywhere. Each parameter must start with virtualserver_ and carry a value. Only name, port and
// maxclients are read; other keys pass unread, and a repeated key overwrites the earlier one.
Reply Server::ServerCreate(Session&, const Command& cmd) {
    std::optional<std::string> name;
    std::optional<int> port;
    int max_clients = kDefaultMaxClients;
    for (const Param& p : cmd.entries[0].params) {
        // Other server settings are accepted and forgotten; anything else is a mistake.
        if (p.key.rfind("virtualserver_", 0) != 0 || !p.has_value) return Fail(ErrInvalidParam());
        if (p.key == "virtualserver_name") {
            if (p.value.empty()) return Fail(ErrInvalidParam());
            name = p.value;
        } else if (p.key == "virtualserver_port") {
            // kMaxPort is ParseNumber's bound here, 0 is refused, and a port held by a stopped
            // server also counts as taken.
            auto n = ParseNumber(p.value, kMaxPort);
            if (!n || *n == 0 || FindServerByPort(static_cast<int>(*n)) != nullptr) {
                return Fail(ErrInvalidParam());
            }
            port = static_cast<int>(*n);
        } else if (p.key == "virtualserver_maxclients") {
            auto n = ParseId(p.value);
            if (!n) return Fail(ErrInvalidParam());
            max_clients = *n;
        }
    }
    if (!name) return Fail(ErrInvalidParam());
    if (!port) {
        // The next port after the highest one in use, so a new server never takes a gap.
        int highest = config_.voice_port - 1;
        // Starting just below voice_port means that with no servers at all, the first port is
        // voice_port itself. Example: with ports 10000 and 10005 in use, the new server gets 10006
        // and the gap from 10001 to 10004 stays free.
        for (const VirtualServer& s : servers_) highest = std::max(highest, s.port);
        // No automatic port is chosen past 65535; the create is refused rather than wrapping
        // around.
        if (highest >= kMaxPort) return Fail(ErrInvalidParam());
        port = highest + 1;
    }
    // next_sid_ only grows, so a deleted server's sid is never handed out again. MakeServer also
    // gives the new server its three opening log entries.
    VirtualServer vs =
        MakeServer(next_sid_++, *port, *name, RandomBase64(rng_, 20), max_clients, true);
    // A made-up privilege key: 30 random bytes are 40 base64 characters without padding.
    EntryWriter w;
    w.Add("sid", vs.sid).Add("virtualserver_port", vs.port).Add("token", RandomBase64(rng_, 30));
    // The server is added only after the reply text is built, because vs is moved from here and
    // its fields must be read first.
    servers_.push_back(std::move(vs));
    return Ok(DataLine(w.str()));
}

// Deletes only a stopped server; a running one answers 1025.
Reply Server::ServerDelete(Session&, const Command& cmd) {
    std::string error;
    VirtualServer* vs = ServerParam(cmd, &error);
    if (vs == nullptr) return Fail(std::move(error));
    if (vs->online) return Fail(Err(1025, "server is running"));
    // Its voice clients go with it. Query clients stay with their connections, whose
    // selection then counts as none (see Handle).
    const int sid = vs->sid;
    // Voice clients are removed before the server itself, so none is left on a sid that no longer
    // exists.
    std::erase_if(clients_,
                  [sid](const auto& kv) { return kv.second.sid == sid && kv.second.type == 0; });
    std::erase_if(servers_, [sid](const VirtualServer& s) { return s.sid == sid; });
    return Ok();
}

// Starting resets started, so uptime counts from this start rather than from creation.
Reply Server::ServerStart(Session&, const Command& cmd) {
    std::string error;
    VirtualServer* vs = ServerParam(cmd, &error);
    if (vs == nullptr) return Fail(std::move(error));
    if (vs->online) return Fail(Err(1033, "server is running"));
    vs->online = true;
    vs->started = Clock::now();
    AddLog(vs->log, 4, "VirtualServer", vs->sid, "virtual server started");
    return Ok();
}

// started is left alone when stopping; Uptime reports 0 for a stopped server regardless, and
// serverstart sets it anew.
Reply Server::ServerStop(Session&, const Command& cmd) {
    std::string error;
    VirtualServer* vs = ServerParam(cmd, &error);
    if (vs == nullptr) return Fail(std::move(error));
    if (!vs->online) return Fail(Err(1033, "server is not running"));
    // Kept simple: clients stay where they are and connections that selected the server
    // keep using it; only new selections, hostinfo, serverlist and joins see it stopped.
    vs->online = false;
    AddLog(vs->log, 4, "VirtualServer", vs->sid, "virtual server stopped");
    return Ok();
}

// Fills a VirtualServer value without touching servers_; the caller adds it. The welcome message
// defaults to "Willkommen auf " plus the name. The log gets three entries, the last saying started
// or stopped according to online.
Server::VirtualServer Server::MakeServer(int sid, int port, std::string name, std::string uid,
                                         int max_clients, bool online) {
    VirtualServer vs;
    vs.sid = sid;
    vs.port = port;
    vs.name = std::move(name);
    vs.uid = std::move(uid);
    vs.max_clients = max_clients;
    vs.online = online;
    vs.started = Clock::now();
    vs.created = Now();
    vs.welcome_message = "Willkommen auf " + vs.name;
    // A few entries so that logview has something to show from the start.
    AddLog(vs.log, 4, "VirtualServer", sid, "listening on 0.0.0.0:" + std::to_string(port));
    AddLog(vs.log, 3, "VirtualServer", sid, "channels loaded: Lobby, Talk, AFK");
    // A server created stopped logs its last entry on the Query channel as stopped by serveradmin;
    // a running one logs a start.
    AddLog(vs.log, 4, online ? "VirtualServer" : "Query", sid,
           online ? "virtual server started" : "virtual server stopped by serveradmin");
    return vs;
}

// Microsecond time on the same base as Now(): base_epoch_ in microseconds plus elapsed
// microseconds, so a log timestamp divided by 1,000,000 matches the Now() of that moment.
std::int64_t Server::NowMicros() const {
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
    return base_epoch_ * 1'000'000 + elapsed.count();
}

// Appends with the current NowMicros, so entries stay in time order and logview can take the
// newest ones from the back.
void Server::AddLog(std::vector<LogEntry>& log, int level, std::string channel, int sid,
                    std::string msg) {
    log.push_back({NowMicros(), level, std::move(channel), sid, std::move(msg)});
}

// Returns all clients on the server and the number of query clients among them; serverinfo takes
// the difference as the voice count.
std::pair<std::int64_t, std::int64_t> Server::ClientCounts(const VirtualServer& vs) const {
    std::int64_t all = 0;
    std::int64_t query = 0;
    for (const auto& [clid, c] : clients_) {
        if (c.sid != vs.sid) continue;
        ++all;
        if (c.type == 1) ++query;
    }
    return {all, query};
}

// Zero for a stopped server; otherwise the seconds since the last start.
std::int64_t Server::Uptime(const VirtualServer& vs) {
    if (!vs.online) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - vs.started).count();
}

// Builds the property list for the selected server, which exists because Handle checked it.
// Traffic is derived from uptime and client counts. With 60 s of uptime, 5 clients and 1 query
// client, speech is 60 × 4 × 50 = 12,000 packets, keepalive 60 × 6 = 360, control 180 + 200 = 380,
// for a total of 12,740; speech received is 12,000 / 4 = 3,000.
Reply Server::ServerInfo(Session& session, const Command&) {
    const VirtualServer& vs = *FindServer(session.sid);
    // Clients, channels and traffic exist only while the server runs, as serverlist shows.
    const auto [all, query] =
        vs.online ? ClientCounts(vs) : std::pair<std::int64_t, std::int64_t>{};
    // A stopped server has uptime 0 and zero counts, so every traffic figure below becomes 0.
    const std::int64_t uptime = Uptime(vs);
    const std::int64_t voice = all - query;
    const std::int64_t speech_packets = uptime * voice * 50;
    const std::int64_t keepalive_packets = uptime * (all + 1);
    const std::int64_t control_packets = uptime * 3 + all * 40;
    const std::int64_t total_packets = speech_packets + keepalive_packets + control_packets;
    // Every voice client hears the others: the server sends more speech than it receives.
    const std::int64_t speech_received = voice > 0 ? speech_packets / voice : 0;
    // Month totals depend only on the sid: sid 1 gives 7,344,128 bytes downloaded and 1,049,600
    // uploaded. The all-time totals are nine times these.
    const std::int64_t month_down = 7'340'032 + 4'096 * vs.sid;
    const std::int64_t month_up = 1'048'576 + 1'024 * vs.sid;
    EntryWriter w;
    w.Add("virtualserver_unique_identifier", vs.uid)
        .Add("virtualserver_name", vs.name)
        .Add("virtualserver_welcomemessage", vs.welcome_message)
        .Add("virtualserver_platform", "Linux")
        .Add("virtualserver_version", "3.13.7 [Build: 1655727713]")
        .Add("virtualserver_maxclients", vs.max_clients)
        .Add("virtualserver_password", "")
        .Add("virtualserver_clientsonline", all)
        .Add("virtualserver_channelsonline", vs.online ? ChannelCount(vs.sid) : 0)
        .Add("virtualserver_created", vs.created)
        .Add("virtualserver_uptime", uptime)
        .Add("virtualserver_codec_encryption_mode", 0)
        .Add("virtualserver_hostmessage", vs.host_message)
        .Add("virtualserver_hostmessage_mode", 0)
        .Add("virtualserver_filebase", "files/virtualserver_" + std::to_string(vs.sid))
        .Add("virtualserver_default_server_group", 8)
        .Add("virtualserver_default_channel_group", kDefaultChannelGroup)
        .Add("virtualserver_flag_password", !vs.password.empty())
        .Add("virtualserver_default_channel_admin_group", 5)
        .Add("virtualserver_max_download_total_bandwidth", std::to_string(kUnlimited))
        .Add("virtualserver_max_upload_total_bandwidth", std::to_string(kUnlimited))
        .Add("virtualserver_hostbanner_url", vs.hostbanner_url)
        .Add("virtualserver_hostbanner_gfx_url", "")
        .Add("virtualserver_hostbanner_gfx_interval", 0)
        .Add("virtualserver_complain_autoban_count", 5)
        .Add("virtualserver_complain_autoban_time", 1200)
        .Add("virtualserver_complain_remove_time", 3600)
        .Add("virtualserver_min_clients_in_channel_before_forced_silence", 100)
        .Add("virtualserver_priority_speaker_dimm_modificator", Fixed4(-18.0))
        .Add("virtualserver_id", vs.sid)
        .Add("virtualserver_antiflood_points_tick_reduce", 5)
        .Add("virtualserver_antiflood_points_needed_command_block", 150)
        .Add("virtualserver_antiflood_points_needed_ip_block", 250)
        .Add("virtualserver_client_connections", 120 + 7 * vs.sid)
        .Add("virtualserver_query_client_connections", 35 + 3 * vs.sid)
        .Add("virtualserver_hostbutton_tooltip", vs.hostbutton_tooltip)
        .Add("virtualserver_hostbutton_url", vs.hostbutton_url)
        .Add("virtualserver_hostbutton_gfx_url", "")
        .Add("virtualserver_queryclientsonline", query)
        .Add("virtualserver_download_quota", std::to_string(kUnlimited))
        .Add("virtualserver_upload_quota", std::to_string(kUnlimited))
        .Add("virtualserver_month_bytes_downloaded", month_down)
        .Add("virtualserver_month_bytes_uploaded", month_up)
        .Add("virtualserver_total_bytes_downloaded", month_down * 9)
        .Add("virtualserver_total_bytes_uploaded", month_up * 9)
        .Add("virtualserver_port", vs.port)
        .Add("virtualserver_autostart", vs.autostart)
        .Add("virtualserver_machine_id", "")
        .Add("virtualserver_needed_identity_security_level", 8)
        .Add("virtualserver_log_client", 0)
        .Add("virtualserver_log_query", 0)
        .Add("virtualserver_log_channel", 0)
        .Add("virtualserver_log_permissions", 1)
        .Add("virtualserver_log_server", 0)
        .Add("virtualserver_log_filetransfer", 0)
        .Add("virtualserver_min_client_version", 1445512488)
        .Add("virtualserver_name_phonetic", vs.name_phonetic)
        .Add("virtualserver_icon_id", 0)
        .Add("virtualserver_reserved_slots", vs.reserved_slots)
        .Add("virtualserver_total_packetloss_speech", Fixed4(0))
        .Add("virtualserver_total_packetloss_keepalive", Fixed4(0))
        .Add("virtualserver_total_packetloss_control", Fixed4(0))
        .Add("virtualserver_total_packetloss_total", Fixed4(0))
        .Add("virtualserver_total_ping", Fixed4(voice > 0 ? 12.3456 : 0))
        .Add("virtualserver_ip", "0.0.0.0")
        .Add("virtualserver_weblist_enabled", 0)
        .Add("virtualserver_ask_for_privilegekey", 0)
        .Add("virtualserver_hostbanner_mode", 0)
        .Add("virtualserver_channel_temp_delete_delay_default", 0)
        .Add("virtualserver_status", vs.online ? "online" : "offline")
        .Add("connection_filetransfer_bandwidth_sent", 0)
        .Add("connection_filetransfer_bandwidth_received", 0)
        .Add("connection_filetransfer_bytes_sent_total", 0)
        .Add("connection_filetransfer_bytes_received_total", 0)
        .Add("connection_packets_sent_speech", speech_packets)
        .Add("connection_bytes_sent_speech", speech_packets * 96)
        .Add("connection_packets_received_speech", speech_received)
        .Add("connection_bytes_received_speech", speech_received * 96)
        .Add("connection_packets_sent_keepalive", keepalive_packets)
        .Add("connection_bytes_sent_keepalive", keepalive_packets * 32)
        .Add("connection_packets_received_keepalive", keepalive_packets)
        .Add("connection_bytes_received_keepalive", keepalive_packets * 32)
        .Add("connection_packets_sent_control", control_packets)
        .Add("connection_bytes_sent_control", control_packets * 120)
        .Add("connection_packets_received_control", control_packets)
        .Add("connection_bytes_received_control", control_packets * 80)
        .Add("connection_packets_sent_total", total_packets)
        .Add("connection_bytes_sent_total",
             speech_packets * 96 + keepalive_packets * 32 + control_packets * 120)
        .Add("connection_packets_received_total",
             speech_received + keepalive_packets + control_packets)
        .Add("connection_bytes_received_total",
             speech_received * 96 + keepalive_packets * 32 + control_packets * 80)
        .Add("connection_bandwidth_sent_last_second_total", voice * 412)
        .Add("connection_bandwidth_sent_last_minute_total", voice * 398)
        .Add("connection_bandwidth_received_last_second_total", voice * 367)
        .Add("connection_bandwidth_received_last_minute_total", voice * 371);
    return Ok(DataLine(w.str()));
}

// Uses a simpler traffic model than serverinfo. With 10 s of uptime and 3 voice clients, sent is
// 10 × (150 + 4) = 1,540 packets and received is 10 × 7 = 70.
Reply Server::ServerRequestConnectionInfo(Session& session, const Command&) {
    const VirtualServer& vs = *FindServer(session.sid);
    const std::int64_t uptime = Uptime(vs);
    const auto [all, query] =
        vs.online ? ClientCounts(vs) : std::pair<std::int64_t, std::int64_t>{};
    const std::int64_t voice = all - query;
    const std::int64_t sent = uptime * (voice * 50 + 4);
    const std::int64_t received = uptime * (voice + 4);
    EntryWriter w;
    w.Add("connection_filetransfer_bandwidth_sent", 0)
        .Add("connection_filetransfer_bandwidth_received", 0)
        .Add("connection_filetransfer_bytes_sent_total", 0)
        .Add("connection_filetransfer_bytes_received_total", 0)
        .Add("connection_packets_sent_total", sent)
        .Add("connection_bytes_sent_total", sent * 100)
        .Add("connection_packets_received_total", received)
        .Add("connection_bytes_received_total", received * 90)
        .Add("connection_bandwidth_sent_last_second_total", voice * 412)
        .Add("connection_bandwidth_sent_last_minute_total", voice * 398)
        .Add("connection_bandwidth_received_last_second_total", voice * 367)
        .Add("connection_bandwidth_received_last_minute_total", voice * 371)
        .Add("connection_connected_time", uptime)
        .Add("connection_packetloss_total", Fixed4(0))
        .Add("connection_ping", Fixed4(voice > 0 ? 12.3456 : 0));
    return Ok(DataLine(w.str()));
}

// Shared by serveredit and snapshot deploy; returns an error line, or an empty string on success.
// Text properties are set through the member pointers in kTexts. autostart takes 0 or 1, while
// maxclients and reserved_slots take a number ParseNumber accepts with 1024 as its bound.
std::string Server::ApplyServerEdits(VirtualServer& vs, const std::vector<Param>& params,
                                     bool from_snapshot) {
    static constexpr std::array<std::pair<std::string_view, std::string VirtualServer::*>, 7>
        kTexts = {{
            {"virtualserver_name", &VirtualServer::name},
            {"virtualserver_welcomemessage", &VirtualServer::welcome_message},
            {"virtualserver_password", &VirtualServer::password},
            {"virtualserver_hostmessage", &VirtualServer::host_message},
            {"virtualserver_name_phonetic", &VirtualServer::name_phonetic},
            {"virtualserver_hostbanner_url", &VirtualServer::hostbanner_url},
            {"virtualserver_hostbutton_tooltip", &VirtualServer::hostbutton_tooltip},
        }};
    // Work on a copy, so that a refused pair leaves every value as it was.
    VirtualServer edited = vs;
    bool any = false;
    for (const Param& p : params) {
        auto text = std::find_if(kTexts.begin(), kTexts.end(),
                                 [&p](const auto& t) { return t.first == p.key; });
        const bool known = text != kTexts.end() || p.key == "virtualserver_maxclients" ||
                           p.key == "virtualserver_autostart" ||
                           p.key == "virtualserver_reserved_slots";
        // A snapshot may carry keys that this server does not edit; they are skipped here, while
        // the same keys in serveredit are refused.
        if (!known && from_snapshot) continue;
        // A snapshot writes an empty value as the bare key; serveredit must name a value.
        if (!known || (!p.has_value && !from_snapshot)) return ErrInvalidParam();
        // any counts only applied keys, so a snapshot holding nothing editable fails with invalid
        // parameter, just as an empty serveredit does.
        any = true;
        if (text != kTexts.end()) {
            // The name may not be emptied; the other texts, the password included, may be.
            if (p.key == "virtualserver_name" && p.value.empty()) return ErrInvalidParam();
            edited.*(text->second) = p.value;
        } else if (p.key == "virtualserver_autostart") {
            auto b = ParseBool(p.value);
            if (!b) return ErrInvalidParam();
            edited.autostart = *b;
        } else {
            auto n = ParseNumber(p.value, 1024);
            if (!n) return ErrInvalidParam();
            (p.key == "virtualserver_maxclients" ? edited.max_clients : edited.reserved_slots) =
                static_cast<int>(*n);
        }
    }
    if (!any) return ErrInvalidParam();
    // The real server is replaced only here, after every pair has passed.
    vs = std::move(edited);
    return {};
}

// Edits the selected server from the first entry's pairs. The editor's login name is logged only
// after a successful edit, so a refused edit adds no log entry.
Reply Server::ServerEdit(Session& session, const Command& cmd) {
    VirtualServer& vs = *FindServer(session.sid);
    std::string error = ApplyServerEdits(vs, cmd.entries[0].params, false);
    if (!error.empty()) return Fail(std::move(error));
    AddLog(vs.log, 4, "VirtualServer", vs.sid,
           "virtual server was edited by '" + session.login_name + "'");
    return Ok();
}

// pw, desc, duration and tcid are all required, and pw must not be empty. The password ends
// duration seconds from now, and it stores the creator's nickname and uid from the session's query
// client.
Reply Server::ServerTempPasswordAdd(Session& session, const Command& cmd) {
    std::optional<std::string> pw = cmd.Get("pw");
    std::optional<std::string> desc = cmd.Get("desc");
    std::optional<std::string> duration_text = cmd.Get("duration");
    std::optional<std::string> tcid_text = cmd.Get("tcid");
    if (!pw || pw->empty() || !desc || !duration_text || !tcid_text) {
        return Fail(ErrInvalidParam());
    }
    auto duration = ParseNumber(*duration_text, 0x7fffffff);
    auto tcid = ParseId(*tcid_text);
    if (!duration || !tcid) return Fail(ErrInvalidParam());
    // tcid=0 means the default channel; any other must exist.
    if (*tcid != 0 && !ChannelExists(*tcid)) return Fail(Err(768, "invalid channelID"));
    VirtualServer& vs = *FindServer(session.sid);
    const Client& self = clients_.at(session.clid);
    // Adding a password that exists replaces it, so a script can run twice.
    std::erase_if(vs.temp_passwords, [&pw](const TempPassword& t) { return t.pw == *pw; });
    const std::int64_t now = Now();
    vs.temp_passwords.push_back({self.nickname, self.uid, *desc, *pw, now, now + *duration, *tcid});
    return Ok();
}

// Removes passwords by exact text; when nothing matches, the answer is empty result. Expired
// passwords are purged only when listed, so one can still be deleted after it expires until a list
// runs.
Reply Server::ServerTempPasswordDel(Session& session, const Command& cmd) {
    std::optional<std::string> pw = cmd.Get("pw");
    if (!pw) return Fail(ErrInvalidParam());
    VirtualServer& vs = *FindServer(session.sid);
    if (std::erase_if(vs.temp_passwords, [&pw](const TempPassword& t) { return t.pw == *pw; }) ==
        0) {
        return Fail(ErrEmptyResult());
    }
    return Ok();
}

Reply Server::ServerTempPasswordList(Session& session, const Command&) {
    VirtualServer& vs = *FindServer(session.sid);
    // Expired passwords are gone, as on a server.
    const std::int64_t now = Now();
    // A password whose end equals now is still listed and disappears once the clock passes that
    // second; one added with duration 0 stays listed for the second it was added.
    std::erase_if(vs.temp_passwords, [now](const TempPassword& t) { return t.end < now; });
    std::string data;
    for (const TempPassword& t : vs.temp_passwords) {
        EntryWriter w;
        w.Add("nickname", t.nickname)
            .Add("uid", t.uid)
            .Add("desc", t.desc)
            .Add("pw_clear", t.pw)
            .Add("start", t.start)
            .Add("end", t.end)
            .Add("tcid", t.tcid);
        if (!data.empty()) data += '|';
        data += w.str();
    }
    if (data.empty()) return Fail(ErrEmptyResult());
    return Ok(DataLine(data));
}

// Has two forms. With limitcount, it lists structured entries of the selected server's log.
// Without it, it reads a log as text lines, like a file: the server's log, or the instance log
// with instance=1.
Reply Server::LogView(Session& session, const Command& cmd) {
    const VirtualServer& vs = *FindServer(session.sid);
    std::optional<std::string> limit_text = cmd.Get("limitcount");
    if (limit_text) {
        auto limit = ParseNumber(*limit_text, 1000);
        std::optional<std::string> comparator = cmd.Get("comparator");
        std::optional<std::string> stamp_text = cmd.Get("timestamp");
        std::optional<std::int64_t> stamp;
        if (stamp_text) stamp = ParseNumber(*stamp_text, 0x7fffffffffff);
        // comparator and timestamp must come together or not at all. comparator must be <, > or =,
        // and timestamp is compared with the whole seconds of each entry.
        if (!limit || comparator.has_value() != stamp_text.has_value() || (stamp_text && !stamp) ||
            (comparator && *comparator != "<" && *comparator != ">" && *comparator != "=")) {
            return Fail(ErrInvalidParam());
        }
        std::vector<const LogEntry*> picked;
        for (const LogEntry& e : vs.log) {
            const std::int64_t seconds = e.micros / 1'000'000;
            if (comparator && !(*comparator == "<"   ? seconds < *stamp
                                : *comparator == ">" ? seconds > *stamp
                                                     : seconds == *stamp)) {
                continue;
            }
            picked.push_back(&e);
        }
        // The most recent ones, oldest first.
        if (picked.size() > static_cast<std::size_t>(*limit)) {
            // Keeps the last limit entries in log order: with 5 matches and limitcount=2, the
            // fourth and fifth remain. limitcount=0 removes every entry and answers empty result.
            picked.erase(picked.begin(), picked.end() - *limit);
        }
        std::string data;
        for (const LogEntry* e : picked) {
            EntryWriter w;
            w.Add("timestamp", e->micros / 1'000'000)
                .Add("level", e->level)
                .Add("channel", e->channel)
                .Add("msg", e->msg);
            if (!data.empty()) data += '|';
            data += w.str();
        }
        if (data.empty()) return Fail(ErrEmptyResult());
        return Ok(DataLine(data));
    }

    // The other form reads the log as a file: lines of text, read backwards from begin_pos
    // (0: the end), so that last_pos leads a caller to the lines before them.
    auto number = [&cmd](std::string_view key, std::int64_t fallback, std::int64_t max) {
        // A missing key yields its fallback. A present key must parse within max, or the optional
        // is empty and the command is invalid.
        std::optional<std::string> text = cmd.Get(key);
        return text ? ParseNumber(*text, max) : std::optional<std::int64_t>(fallback);
    };
    // lines must be 1–100 (0 is refused), reverse and instance must be 0 or 1, and begin_pos is a
    // byte offset into the rendered text.
    auto lines = number("lines", 100, 100);
    auto reverse = number("reverse", 0, 1);
    auto instance = number("instance", 0, 1);
    auto begin_pos = number("begin_pos", 0, 0x7fffffffffff);
    if (!lines || *lines == 0 || !reverse || !instance || !begin_pos) {
        return Fail(ErrInvalidParam());
    }
    const std::vector<LogEntry>& log = *instance == 1 ? instance_log_ : vs.log;
    std::vector<std::string> text;
    std::vector<std::int64_t> offsets;
    std::int64_t size = 0;
    // Renders each entry as it would sit in a file and records where it starts, counting one byte
    // for the newline after each line.
    for (const LogEntry& e : log) {
        text.push_back(LogLine(e.micros, e.level, e.channel, e.sid, e.msg));
        offsets.push_back(size);
        size += static_cast<std::int64_t>(text.back().size()) + 1;
    }
    // begin_pos 0, or one past the end, reads from the end. Example: three 50-character lines
    // start at offsets 0, 51 and 102, and size is 153. begin_pos 0 with lines=2 returns the second
    // and third lines with last_pos 51; begin_pos=51 then returns the first line with last_pos 0.
    const std::int64_t end = *begin_pos == 0 || *begin_pos > size ? size : *begin_pos;
    std::size_t last = 0;  // one past the last line that ends before `end`
    // Only lines that end, newline included, at or before end are taken, so a begin_pos inside a
    // line leaves that line out.
    while (last < text.size() &&
           offsets[last] + static_cast<std::int64_t>(text[last].size()) + 1 <= end) {
        ++last;
    }
    const std::size_t first =
        last > static_cast<std::size_t>(*lines) ? last - static_cast<std::size_t>(*lines) : 0;
    // first equals last when no whole line ends before end, for example when begin_pos is smaller
    // than the first line.
    if (first == last) return Fail(ErrEmptyResult());
    std::string data;
    for (std::size_t n = 0; n < last - first; ++n) {
        // reverse=1 puts the newest line first; last_pos and file_size appear only on the first
        // entry.
        const std::size_t i = *reverse == 1 ? last - 1 - n : first + n;
        EntryWriter w;
        if (n == 0) w.Add("last_pos", offsets[first]).Add("file_size", size);
        w.Add("l", text[i]);
        if (!data.empty()) data += '|';
        data += w.str();
    }
    return Ok(DataLine(data));
}

// loglevel must be 1–4 and logmsg must be present; the entry goes into the selected server's log
// on the Query channel.
Reply Server::LogAdd(Session& session, const Command& cmd) {
    std::optional<std::string> level_text = cmd.Get("loglevel");
    std::optional<std::string> msg = cmd.Get("logmsg");
    std::optional<std::int64_t> level = level_text ? ParseNumber(*level_text, 4) : std::nullopt;
    if (!level || *level == 0 || !msg) return Fail(ErrInvalidParam());
    VirtualServer& vs = *FindServer(session.sid);
    AddLog(vs.log, static_cast<int>(*level), "Query", vs.sid, *msg);
    return Ok();
}

Reply Server::Gm(Session&, const Command& cmd) {
    // Nobody hears it: the made-up clients have no connections to send it to.
    if (!cmd.Get("msg")) return Fail(ErrInvalidParam());
    return Ok();
}

Reply Server::SendTextMessage(Session& session, const Command& cmd) {
    std::optional<std::string> mode_text = cmd.Get("targetmode");
    std::optional<std::string> target_text = cmd.Get("target");
    // -1 stands for missing or not a number; every valid value is at least 0.
    const int mode = mode_text ? ParseId(*mode_text).value_or(-1) : -1;
    const int target = target_text ? ParseId(*target_text).value_or(-1) : -1;
    if (mode < 1 || mode > 3 || target < 0 || !cmd.Get("msg")) return Fail(ErrInvalidParam());
    // Mode 1 addresses one client, which must be on the selected server; modes 2 and 3 accept any
    // target of 0 or more.
    if (mode == 1 && FindClient(session, target) == nullptr) return Fail(ErrInvalidClient());
    // A channel message goes to the sender's own channel, whatever the target.
    NotifyText(session, mode, target, clients_.at(session.clid).cid, *cmd.Get("msg"));
    return Ok();
}

// The snapshot text is a hash entry, then the properties entry, then one entry per fixed channel,
// all joined by '|'.
Reply Server::ServerSnapshotCreate(Session& session, const Command&) {
    const VirtualServer& vs = *FindServer(session.sid);
    // Properties first, then the channels, each a "|"-separated part as in a real snapshot.
    // The password stays out: a snapshot is no place for it in clear.
    EntryWriter props;
    props.Add("virtualserver_name", vs.name)
        .Add("virtualserver_welcomemessage", vs.welcome_message)
        .Add("virtualserver_maxclients", vs.max_clients)
        .Add("virtualserver_hostmessage", vs.host_message)
        .Add("virtualserver_autostart", vs.autostart)
        .Add("virtualserver_reserved_slots", vs.reserved_slots);
    std::string body = props.str();
    for (const Channel& c : kChannels) {
        EntryWriter w;
        w.Add("channel_id", c.cid).Add("channel_name", c.name).Add("channel_topic", "");
        body += "|" + w.str();
    }
    // A made-up hash of the body, stable for the same content.
    std::uint64_t fnv = 0xcbf29ce484222325ULL;
    // FNV-1a over the body's bytes. The result seeds a separate SplitMix, so rng_ is not advanced,
    // and the hash comes out as 40 base64 characters.
    for (char ch : body) fnv = (fnv ^ static_cast<unsigned char>(ch)) * 0x100000001b3ULL;
    SplitMix mix(fnv);
    EntryWriter hash;
    hash.Add("hash", RandomBase64(mix, 30));
    return Ok(DataLine(hash.str() + "|" + body));
}

// Accepts what serversnapshotcreate printed. The first raw word must start with hash=, and the
// second entry is applied as server properties through ApplyServerEdits in snapshot mode; channel
// entries after it are not read. A snapshot holding only the hash applies nothing and still logs
// the deploy.
Reply Server::ServerSnapshotDeploy(Session& session, const Command& cmd) {
    const std::vector<std::string>& raw = cmd.entries[0].raw;
    if (raw.empty() || raw[0].rfind("hash=", 0) != 0) return Fail(ErrInvalidParam());
    // The server properties of the snapshot come back; the channels are fixed here.
    VirtualServer& vs = *FindServer(session.sid);
    if (cmd.entries.size() > 1) {
        std::string error = ApplyServerEdits(vs, cmd.entries[1].params, true);
        if (!error.empty()) return Fail(std::move(error));
    }
    AddLog(vs.log, 4, "VirtualServer", vs.sid, "snapshot deployed");
    return Ok();
}

// Only validates: name and data must be present, targetmode must be numeric, and target must be
// numeric if given; nothing is sent.
Reply Server::PluginCmd(Session&, const Command& cmd) {
    std::optional<std::string> mode_text = cmd.Get("targetmode");
    std::optional<std::string> target_text = cmd.Get("target");
    if (!cmd.Get("name") || !cmd.Get("data") || !mode_text || !ParseId(*mode_text) ||
        (target_text && !ParseId(*target_text))) {
        return Fail(ErrInvalidParam());
    }
    return Ok();
}

// Lists every client on the selected server, query clients included. The base keys always appear,
// and each flag adds its group of extra keys.
Reply Server::ClientList(Session& session, const Command& cmd) {
    std::string data;
    bool any = false;
    for (const auto& [clid, c] : clients_) {
        if (c.sid != session.sid) continue;
        EntryWriter w;
        w.Add("clid", c.clid)
            .Add("cid", c.cid)
            .Add("client_database_id", c.dbid)
            .Add("client_nickname", c.nickname)
            .Add("client_type", c.type);
        // Groups of keys come in this order whatever order the flags were given in.
        if (cmd.HasFlag("uid")) w.Add("client_unique_identifier", c.uid);
        if (cmd.HasFlag("away")) {
            w.Add("client_away", c.away).Add("client_away_message", c.away_message);
        }
        if (cmd.HasFlag("voice")) {
            w.Add("client_flag_talking", 0)
                .Add("client_input_muted", c.input_muted)
                .Add("client_output_muted", c.output_muted)
                .Add("client_input_hardware", c.input_hardware)
                .Add("client_output_hardware", c.output_hardware)
                .Add("client_talk_power", c.talk_power)
                .Add("client_is_talker", c.is_talker)
                .Add("client_is_priority_speaker", c.priority_speaker)
                .Add("client_is_recording", c.recording)
                .Add("client_is_channel_commander", c.channel_commander);
        }
        if (cmd.HasFlag("times")) {
            w.Add("client_idle_time", c.idle_ms)
                .Add("client_created", c.created)
                .Add("client_lastconnected", c.lastconnected);
        }
        if (cmd.HasFlag("groups")) {
            w.Add("client_servergroups", c.servergroups)
                .Add("client_channel_group_id", c.channel_group)
                .Add("client_channel_group_inherited_channel_id", c.cid);
        }
        if (cmd.HasFlag("info"))
            w.Add("client_version", c.version).Add("client_platform", c.platform);
        if (cmd.HasFlag("icon")) w.Add("client_icon_id", 0);
        if (cmd.HasFlag("country")) w.Add("client_country", c.country);
        if (cmd.HasFlag("ip")) w.Add("connection_client_ip", c.ip);
        if (cmd.HasFlag("badges")) w.Add("client_badges", c.badges);
        if (any) data += '|';
        data += w.str();
        any = true;
    }
    if (!any) return Fail(Err(1281, "database empty result set"));
    return Ok(DataLine(data));
}

// Answers one entry per clid, in the order given; one unreadable or unknown clid fails the whole
// command. Voice clients get their counters from Derived with their salt, using keys 1–10, so
// repeated calls show the same numbers. Query clients get zero bytes and zero bandwidth.
Reply Server::ClientInfo(Session& session, const Command& cmd) {
    std::vector<std::string> ids = cmd.All("clid");
    if (ids.empty()) return Fail(ErrInvalidParam());
    std::string data;
    for (const std::string& text : ids) {
        auto clid = ParseId(text);
        if (!clid) return Fail(ErrInvalidParam());
        const Client* c = FindClient(session, *clid);
        if (c == nullptr) return Fail(ErrInvalidClient());
        const bool voice = c->type == 0;
        const std::uint64_t s = c->salt;
        // A voice client's connection time is its idle time plus up to two hours, so it is never
        // below the idle time. A query client's is the seconds since login times 1000.
        const std::int64_t connected_ms =
            voice ? c->idle_ms + Derived(s, 1, 7'200'000) : (Now() - c->created) * 1000;
        const std::int64_t bytes_up = voice ? Derived(s, 2, 50'000'000) : 0;
        const std::int64_t bytes_down = voice ? Derived(s, 3, 200'000'000) : 0;
        // Packet counts are derived for both kinds of client with keys 4 and 5; the monthly byte
        // figures below are a quarter of the totals.
        const std::int64_t packets_sent = Derived(s, 4, 100'000);
        const std::int64_t packets_received = Derived(s, 5, 100'000);
        EntryWriter w;
        w.Add("cid", c->cid)
            .Add("client_idle_time", c->idle_ms)
            .Add("client_unique_identifier", c->uid)
            .Add("client_nickname", c->nickname)
            .Add("client_version", c->version)
            .Add("client_platform", c->platform)
            .Add("client_input_muted", c->input_muted)
            .Add("client_output_muted", c->output_muted)
            .Add("client_outputonly_muted", 0)
            .Add("client_input_hardware", c->input_hardware)
            .Add("client_output_hardware", c->output_hardware)
            .Add("client_default_channel", "")
            .Add("client_meta_data", "")
            .Add("client_is_recording", c->recording)
            .Add("client_version_sign", voice ? "Xrdn8+Ezv6SGBuNXvWXDmgaJ/CG6/dAqwsA0ZnpAmGRr8Fv"
                                                "cDYDYQ2ghaKjzTzjoEKAsw9wB8P3NbfMHwqaEDQ=="
                                              : "")
            .Add("client_security_hash", "")
            .Add("client_login_name", c->login_name)
            .Add("client_database_id", c->dbid)
            .Add("client_channel_group_id", c->channel_group)
            .Add("client_servergroups", c->servergroups)
            .Add("client_created", c->created)
            .Add("client_lastconnected", c->lastconnected)
            .Add("client_totalconnections", voice ? 1 + Derived(s, 6, 500) : 1)
            .Add("client_away", c->away)
            .Add("client_away_message", c->away_message)
            .Add("client_type", c->type)
            .Add("client_flag_avatar", "")
            .Add("client_talk_power", c->talk_power)
            .Add("client_talk_request", 0)
            .Add("client_talk_request_msg", "")
            .Add("client_description", c->description)
            .Add("client_is_talker", c->is_talker)
            .Add("client_month_bytes_uploaded", bytes_up / 4)
            .Add("client_month_bytes_downloaded", bytes_down / 4)
            .Add("client_total_bytes_uploaded", bytes_up)
            .Add("client_total_bytes_downloaded", bytes_down)
            .Add("client_is_priority_speaker", c->priority_speaker)
            .Add("client_unread_messages", 0)
            .Add("client_nickname_phonetic", "")
            .Add("client_needed_serverquery_view_power", 75)
            .Add("client_default_token", "")
            .Add("client_icon_id", 0)
            .Add("client_is_channel_commander", c->channel_commander)
            .Add("client_country", c->country)
            .Add("client_channel_group_inherited_channel_id", c->cid)
            .Add("client_badges", c->badges)
            .Add("client_base64HashClientUID",
                 voice ? "bfbjaihgknkgbnlplijcmeplmbilkpngbpdaicig" : "")
            .Add("connection_filetransfer_bandwidth_sent", 0)
            .Add("connection_filetransfer_bandwidth_received", 0)
            .Add("connection_packets_sent_total", packets_sent)
            .Add("connection_bytes_sent_total", packets_sent * 120)
            .Add("connection_packets_received_total", packets_received)
            .Add("connection_bytes_received_total", packets_received * 110)
            .Add("connection_bandwidth_sent_last_second_total", voice ? Derived(s, 7, 900) : 0)
            .Add("connection_bandwidth_sent_last_minute_total", voice ? Derived(s, 8, 900) : 0)
            .Add("connection_bandwidth_received_last_second_total", voice ? Derived(s, 9, 900) : 0)
            .Add("connection_bandwidth_received_last_minute_total", voice ? Derived(s, 10, 900) : 0)
            .Add("connection_connected_time", connected_ms)
            .Add("connection_client_ip", c->ip);
        if (!data.empty()) data += '|';
        data += w.str();
    }
    return Ok(DataLine(data));
}

// Case-insensitive substring match on the nicknames of the selected server; an empty pattern
// matches every client there.
Reply Server::ClientFind(Session& session, const Command& cmd) {
    std::optional<std::string> pattern = cmd.Get("pattern");
    if (!pattern) return Fail(ErrInvalidParam());
    std::string needle = AsciiLower(*pattern);
    std::string data;
    for (const auto& [clid, c] : clients_) {
        if (c.sid != session.sid) continue;
        if (AsciiLower(c.nickname).find(needle) == std::string::npos) continue;
        EntryWriter w;
        w.Add("clid", c.clid).Add("client_nickname", c.nickname);
        if (!data.empty()) data += '|';
        data += w.str();
    }
    if (data.empty()) return Fail(Err(1281, "database empty result set"));
    return Ok(DataLine(data));
}

// reasonid 4 kicks from the channel and 5 kicks from the server; any other value is invalid. The
// kick runs in three passes: find every target, check permission for every target, then act. A
// list with one bad or protected target therefore changes nobody.
Reply Server::ClientKick(Session& session, const Command& cmd) {
    std::optional<std::string> reason = cmd.Get("reasonid");
    std::vector<std::string> ids = cmd.All("clid");
    if (!reason || (*reason != "4" && *reason != "5") || ids.empty()) {
        return Fail(ErrInvalidParam());
    }
    // Check every target before touching any, so a bad list kicks nobody.
    std::vector<int> targets;
    for (const std::string& text : ids) {
        auto clid = ParseId(text);
        if (!clid) return Fail(ErrInvalidParam());
        if (FindClient(session, *clid) == nullptr) return Fail(ErrInvalidClient());
        targets.push_back(*clid);
    }
    const bool from_channel = *reason == "4";
    for (int clid : targets) {
        const Client& c = clients_.at(clid);
        // Query clients, and nicknames that start with the protected prefix, refuse with
        // insufficient permissions, naming the id PermissionId finds for the chosen kick kind.
        if (c.type != 0 || c.nickname.rfind(kProtectedPrefix, 0) == 0) {
            return Fail(
                ErrNoPermission(PermissionId(from_channel ? "i_client_kick_from_channel_power"
                                                          : "i_client_kick_from_server_power")));
        }
    }
    const std::string reasonmsg = cmd.Get("reasonmsg").value_or("");
    const Client& invoker = clients_.at(session.clid);
    for (int clid : targets) {
        Client& c = clients_.at(clid);
        if (from_channel) {
            // The client stays online: it goes to the default channel, with the channel group it
            // holds there.
            const int from = c.cid;
            EnterChannel(c, DefaultChannel(c.sid));
            NotifyKickedFromChannel(c, from, invoker, reasonmsg);
        } else {
            // The others are told before the erase, while the client and its data still exist.
            NotifyLeftView(c, 5, &invoker, reasonmsg);
            clients_.erase(clid);
        }
    }
    return Ok();
}

// Moves the listed clients of the selected server into cid, once ChannelEntryCheck has approved
// the channel and the optional cpw. Every clid is checked before anyone moves, and the session's
// query client is reported as the mover.
Reply Server::ClientMove(Session& session, const Command& cmd) {
    std::optional<std::string> cid_text = cmd.Get("cid");
    std::vector<std::string> ids = cmd.All("clid");
    if (!cid_text || ids.empty()) return Fail(ErrInvalidParam());
    auto cid = ParseId(*cid_text);
    if (!cid) return Fail(ErrInvalidParam());
    std::string entry_error = ChannelEntryCheck(session.sid, *cid, cmd.Get("cpw"));
    if (!entry_error.empty()) return Fail(std::move(entry_error));
    std::vector<Client*> targets;
    for (const std::string& text : ids) {
        auto clid = ParseId(text);
        if (!clid) return Fail(ErrInvalidParam());
        Client* c = FindClient(session, *clid);
        if (c == nullptr) return Fail(ErrInvalidClient());
        targets.push_back(c);
    }
    // Each client's old channel is captured before cid changes, so NotifyMoved gets every move
    // with its source at once.
    std::vector<std::pair<int, int>> moves;
    for (Client* c : targets) {
        moves.emplace_back(c->clid, c->cid);
        c->cid = *cid;
    }
    NotifyMoved(moves, *cid, &clients_.at(session.clid));
    return Ok();
}

// Only validates msg and the clids; nothing is delivered.
Reply Server::ClientPoke(Session& session, const Command& cmd) {
    std::vector<std::string> ids = cmd.All("clid");
    if (!cmd.Get("msg") || ids.empty()) return Fail(ErrInvalidParam());
    for (const std::string& text : ids) {
        auto clid = ParseId(text);
        if (!clid) return Fail(ErrInvalidParam());
        if (FindClient(session, *clid) == nullptr) return Fail(ErrInvalidClient());
    }
    return Ok();
}

// Applies the first entry's pairs to a copy and replaces client only if every pair passes; returns
// an error line, or an empty string on success. skip_key lets clientedit pass its own clid pair
// through. The nickname check ignores the client itself, so keeping one's name is no clash.
std::string Server::ApplyEdits(Client& client, const Command& cmd, std::string_view skip_key) {
    const std::vector<Param>& params = cmd.entries[0].params;
    bool any = false;
    Client edited = client;
    for (const Param& p : params) {
        if (p.key == skip_key) continue;
        if (!p.has_value) return ErrInvalidParam();
        any = true;
        if (p.key == "client_nickname") {
            if (p.value.empty() || Utf8Length(p.value) > kMaxNicknameChars) {
                return ErrInvalidParam();
            }
            if (NicknameTaken(p.value, client.clid, client.sid))
                return Err(513, "nickname is already in use");
            edited.nickname = p.value;
        } else if (p.key == "client_description") {
            edited.description = p.value;
        } else if (p.key == "client_away_message") {
            edited.away_message = p.value;
        } else if (p.key == "client_away" || p.key == "client_is_talker" ||
                   p.key == "client_input_muted" || p.key == "client_output_muted") {
            auto b = ParseBool(p.value);
            if (!b) return ErrInvalidParam();
            // Chooses which flag receives the value. The keys match the condition above, so
            // output_muted is the remaining case.
            bool& field = p.key == "client_away"          ? edited.away
                          : p.key == "client_is_talker"   ? edited.is_talker
                          : p.key == "client_input_muted" ? edited.input_muted
                                                          : edited.output_muted;
            field = *b;
        } else {
            return ErrInvalidParam();
        }
    }
    if (!any) return ErrInvalidParam();
    client = std::move(edited);
    return {};
}

// Edits any client on the selected server by clid, voice clients and the protected one included;
// ApplyEdits skips the clid pair itself.
Reply Server::ClientEdit(Session& session, const Command& cmd) {
    std::optional<std::string> text = cmd.Get("clid");
    if (!text) return Fail(ErrInvalidParam());
    auto clid = ParseId(*text);
    if (!clid) return Fail(ErrInvalidParam());
    Client* c = FindClient(session, *clid);
    if (c == nullptr) return Fail(ErrInvalidClient());
    std::string error = ApplyEdits(*c, cmd, "clid");
    return error.empty() ? Ok() : Fail(std::move(error));
}

// Edits the session's own query client. No key is skipped, so a clid pair given here is refused as
// unknown.
Reply Server::ClientUpdate(Session& session, const Command& cmd) {
    std::string error = ApplyEdits(clients_.at(session.clid), cmd, {});
    return error.empty() ? Ok() : Fail(std::move(error));
}

// Prepares a command line for logging. Tokens split on spaces and '|' keep their separators.
// Values of keys that contain password or token, or are named cpw, become *** (keys are matched
// without case). The result is cut to 400 characters plus "...". Example: "login admin pw1"
// becomes "login admin ***".
std::string MaskSecrets(std::string_view line) {
    static constexpr std::size_t kMaxLogged = 400;
    std::string out;
    std::size_t token_index = 0;
    bool positional_login = false;
    std::size_t pos = 0;
    // The <= bound also visits the empty token after a trailing separator; pos then moves past the
    // end and the loop stops.
    while (pos <= line.size()) {
        std::size_t end = line.find_first_of(" |", pos);
        if (end == std::string_view::npos) end = line.size();
        std::string_view token = line.substr(pos, end - pos);
        std::size_t eq = token.find('=');
        std::string key = AsciiLower(token.substr(0, eq));
        // Only a first token of "login" turns on positional masking; the third counted token, the
        // password word, is then masked whole.
        if (token_index == 0) positional_login = key == "login";
        bool secret = false;
        if (eq != std::string_view::npos) {
            secret = key.find("password") != std::string::npos || key == "cpw" ||
                     key.find("token") != std::string::npos;
        } else if (positional_login && token_index == 2) {
            secret = true;
        }
        if (secret && eq != std::string_view::npos) {
            out.append(token.substr(0, eq + 1)).append("***");
        } else if (secret) {
            out += "***";
        } else {
            out.append(token);
        }
        if (end < line.size()) out += line[end];
        // Empty tokens from doubled separators are kept in the output but not counted, so "login
        // admin pw" still masks pw.
        if (!token.empty()) ++token_index;
        pos = end + 1;
    }
    // Cutting happens after masking, so the 400 characters counted are already masked ones.
    if (out.size() > kMaxLogged) {
        out.resize(kMaxLogged);
        out += "...";
    }
    return out;
}

}  // namespace ts3sim
