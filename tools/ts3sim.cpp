// ts3sim: a stand-in for a TeamSpeak 3 ServerQuery endpoint, used by demos and tests.
static const char kUsage[] =
    R"(ts3sim - TeamSpeak 3 ServerQuery simulator, for demos and tests only.

This is NOT a TeamSpeak server. It speaks enough of the ServerQuery text protocol
to exercise a query client: two virtual servers, three channels and a crowd of
made-up voice clients, all held in memory. Every name, address and figure it
reports is made up. It only ever listens on loopback (127.0.0.0/8 or ::1).

Usage: ts3sim [options]
  --host H          listen address: 127.x.x.x, ::1 or localhost (default 127.0.0.1)
  --port N          TCP port; 0 picks a free one (default 0)
  --ft-port N       file transfer port on the same address; 0 picks a free one
                    (default 0); ftinitupload, ftinitdownload and instanceinfo
                    (serverinstance_filetransfer_port) report the real one
  --user NAME       query login name (default serveradmin)
  --pass PASS       query login password (default: a random one, printed on the
                    second line of stdout as "password <PASS>")
  --voice-port N    voice port of virtual server 1; server 2 uses N+1 (default 9987)
  --ssh-port N      also serve the query over SSH on this port of the same address;
                    0 picks a free one (default: no SSH port)
  --join-ms N       the world's beat: every N ms a guest joins, and on every
                    fourth beat (or when the server is full) the guest online
                    longest leaves first (reasonid 8); 0 stops both (default 700)
  --groups LIST     channel group ids handed out round-robin to voice clients,
                    comma separated (default 5,8,8,7)
  --max-clients N   at most N voice clients (default 40)
  --seed N          makes all generated client data repeatable (default: varies)
  --drop-after N    close a connection once its N-th command is answered
  --flood N/S       flood limit: a connection's command beyond N within S seconds
                    is answered 524 and not run (default 10/3, a server's
                    default; instanceinfo reports it); "off" disables it
  --flood-ban S     how long an address that floods on is banned (default 600;
                    instanceinfo's serverinstance_serverquery_ban_time)
  --flood-count connection|address
                    what the flood limit counts: the commands of each connection
                    (default), or those of all connections from one address
                    together; which one real servers do is disputed
  --servers N       N virtual servers, all online, with voice clients that join
                    and leave on each (voice ports N.., see --voice-port);
                    default: the usual two (below)
  --max-query-conns N
                    query connections one address may hold open at once; the
                    next one gets the greeting, then "error id=521
                    msg=too\smany\sclones\salready\sconnected", and is closed
                    (default 10; 0: no cap)
  --idle-timeout S  close a query connection that sent no command for S seconds
                    (default 300; 0: never); events sent to it do not count
  --burst N         N voice clients join at once at start (default 0)
  --join-mid-reply  a voice client joins while each clientlist reply goes out:
                    connections registered for it get the event between the
                    data line and the error line of that reply
  --quiet           log nothing on stderr (otherwise one line per command,
                    with passwords masked)
  --help            show this text

Once listening it prints "listening on <address> port <N>" on stdout; without
--pass a second line "password <PASS>" follows. <address> is numeric: "localhost"
is served as 127.0.0.1.

With --ssh-port, three more lines follow: "ssh port <N>", "ssh fingerprint
SHA256:<...>" (the Ed25519 host key) and "ssh rsa fingerprint SHA256:<...>" (the
RSA host key), both made at start-up (they change with every start). A client
gets the key its host key algorithms ask for: ssh-ed25519, or rsa-sha2-512 and
rsa-sha2-256 for the RSA key that real servers keep; pin the fingerprint of that
one. The SSH port takes password authentication with the query account (--user,
--pass) and then, inside a shell channel, the same greeting and commands as the
TCP port, the connection counted as logged in (no "login" needed).

Signals: SIGTERM or SIGINT close everything and exit 0. SIGUSR1 drops every open
query connection at once and keeps listening.

World: a table of virtual servers shared by every connection until the simulator
exits. Server 1 ("Wendmoor Demo", voice port N) is online and holds the voice
clients; server 2 ("Zweiter Server", port N+1) is offline and empty. With
--servers N, servers 1 to N are all online on ports N, N+1, ..., and guests join
and leave each of them (the four voice clients of the start are server 1's).
servercreate adds more (sid 3, 4, ...; sids are never reused). Channels 1
"Lobby" (the default channel), 2 "Talk" (password "talk"), 3 "AFK". Four voice
clients exist at start and never leave on their own; the first, "Geschützter
Gast", cannot be kicked. A logged-in query connection is a client too
(client_type=1, servergroups 2, channel group 8).

As a server does:
  - Replies write an empty value as the bare key ("client_away_message", never
    "client_away_message="), keys in a server's order, "/" escaped as "\/".
  - help lists every command; "help <command>" gives its syntax.
  - whoami before "use" names no server and no client: virtualserver_id=0,
    virtualserver_port=0, client_id=0, client_nickname as a bare key.
  - "use ... client_nickname=NAME" names the query client (error 513 when the
    name is taken).
  - A number that does not convert (use port=-1, clid=x) answers error 1540
    (convert error).
  - clientkick reasonid=5 removes the client (notifyclientleftview reasonid=5).
    clientkick reasonid=4 answers ok and moves the client to the default
    channel: it stays in clientlist, with the channel group it holds there (the
    default channel group 8 unless setclientchannelgroup gave it another there),
    and registered connections get notifyclientmoved ctid=<default channel>
    reasonid=4 invokerid=... invokername=... invokeruid=... reasonmsg=... clid=N.
  - Flooding: a command beyond the limit answers "error id=524
    msg=client\sis\sflooding extra_msg=please\swait\sN\sseconds", N the seconds
    until the window has room, and is not run; the connection stays open and
    several 524 answers in a row are possible. A connection that goes on
    sending a whole limit's worth of commands while told to wait gets its
    address banned for --flood-ban seconds and is closed after that 524.
    A connection from a banned address
    gets the greeting, then "error id=3329 msg=connection\sfailed,\syou\sare\sbanned
    extra_msg=you\smay\sretry\sin\sN\sseconds", and is closed.
  - The permission catalogue (permissionlist, permidgetbyname, permget) holds
    the permissions a server lists, under its names, in its groups and order;
    ids are numbered the old way (the group's code in the high byte, the place
    in the list in the low byte: b_serverinstance_help_view is 4353), and
    "permissionlist -new" heads the list with one group_id_end per group.

Commands it answers (help gives a line on each):
@COMMANDS@
Anything else answers error 256 (command not found), also the client-side
commands (dummy_*, connectioninfoautoupdate, setconnectioninfo,
clientsitereport, verifyserverpassword, verifychannelpassword), as a server
answers a query client.
hostinfo reports made-up traffic; instanceedit changes the instance settings that
instanceinfo shows, for every connection, until the simulator exits (except
serverinstance_filetransfer_port, the port really listening, which it refuses
with error 1538; the flood settings shown do not change the limit enforced).
hostinfo's virtual server figures count the running servers of the table.

Where it differs from a real server:
  - Kicking a query client or a client whose nickname starts with "Geschützt"
    fails with error 2568 and the failed_permid of i_client_kick_from_server_power
    (reasonid=5) or i_client_kick_from_channel_power (reasonid=4), and kicks
    nobody in that list. No other permission is checked: the query account may
    do everything, and permget reports 1 for its rights, 75 for its powers and
    0 for the needed powers.
  - A kick from the channel of a client already in the default channel answers
    ok and sends the same notifyclientmoved; the client keeps its group there.
  - A move by clientmove or sim_move keeps the client's channel group, where a
    server gives it the group it holds in the channel it enters; only the kick
    from the channel does that here.
  - When a flooding address is banned is a server's own reckoning; here it is
    after a limit's worth of refused commands in a row. There is no query
    whitelist: every connection is held to the limit.
  - Commands that act on a virtual server answer error 1024 (invalid serverID)
    when none was selected with "use".
  - help, login, logout, quit, version, whoami, use and permget work before login.
  - serverprocessstop answers ok and closes only the connection that sent it; the
    simulator keeps running for the others (stop it with SIGTERM or SIGINT).
  - instanceedit takes any unsigned 64-bit number for the other serverinstance_*
    keys that instanceinfo shows; bindinglist always answers ip=0.0.0.0,
    although the simulator listens on loopback only.
  - "use" selects a stopped server only with -virtual (else error 1033). Servers
    other than 1 have no voice clients: client commands there see query clients
    only.
  - serverstop leaves the clients in place: connections that had selected the
    server keep working with it; joins stop until it is started again. Server 1
    may be deleted once stopped; its voice clients go with it, and connections
    that had selected a deleted server get error 1024 from client commands.
  - servercreate takes virtualserver_name (required), virtualserver_port (default:
    one above the highest port in use; a taken port is error 1538) and
    virtualserver_maxclients (default 32), accepts and forgets other
    virtualserver_* settings and refuses any other key. The new server is online;
    the token it answers with is made up and grants nothing.
  - serverlist -all lists the same servers as without it.
  - serveredit takes virtualserver_name, _welcomemessage, _password,
    _hostmessage, _name_phonetic, _hostbanner_url, _hostbutton_tooltip,
    _maxclients, _reserved_slots and _autostart; any other key is error 1538 and
    changes nothing. serverinfo shows a set password only as
    virtualserver_flag_password=1; its traffic figures are made up.
  - Each server keeps a small made-up log (seeded with a few entries, plus
    logadd, serveredit, serverstart and serverstop); logview instance=1 reads a
    made-up instance log.
  - gm and plugincmd check their parameters and answer ok; nobody receives
    anything. sendtextmessage reaches registered query connections only.
  - A snapshot holds the server properties above (not the password) and the
    three channels; serversnapshotdeploy restores those properties on the
    selected server and refuses text that does not start with "hash=".
  - Bans made with banadd or banclient are listed but keep nobody out; only
    flooding bans an address.
  - A line longer than 64 KiB is answered with error 1538 and dropped.

File transfer: every channel has a file area, held in memory until the simulator
exits. ftinitupload and ftinitdownload hand out a key of 16 characters for the
transfer port; a connection there sends the key and then the file's bytes (an
upload) or receives them (a download, from seekpos on). The port closes the
connection once an upload is complete. ftlist, ftstop, ftgetfilelist,
ftgetfileinfo, ftdeletefile, ftcreatedir and ftrenamefile work on the areas.
  - Paths start with "/"; a part "." or "..", an empty part, a backslash or a
    control character is error 2054 (a refused transfer: status=2054).
  - A refused transfer answers ok with clientftfid, status, msg and size in its
    data line: unknown channel 768, wrong channel password 781, missing file
    2051, existing file without overwrite 2050, overwrite with resume 2056,
    a file above 1 GiB 2057.
  - An upload that ends early, or that ftstop stops without delete=1, stays as
    an incomplete file (ftgetfilelist shows incompletesize); ftinitupload with
    resume=1 and the same size goes on from there. Incomplete files cannot be
    downloaded.
  - Keys of transfers never connected stay valid until ftstop.

Events: servernotifyregister event=server, event=channel id=N (0: every
channel), event=textserver, textchannel, textprivate or tokenused registers the
connection for the selected server; servernotifyunregister and logout end every
registration. Like a server, it sends notifycliententerview,
notifyclientleftview and notifyclientmoved once for each registration that
covers them: a connection registered for event=server and for a channel
registration that covers the event (event=channel id=0 covers all) gets each
of these lines twice, identical and back to back; registered for one of them,
once. Every other event goes out once. Lines are written as a server writes them:
  - notifycliententerview when a voice client joins (--join-ms, sim_join,
    --join-mid-reply; --burst joins before anyone can register): event=server,
    or a channel registration for the channel it joins;
  - notifyclientleftview when one leaves: a guest leaving (--join-ms) or
    sim_leave (reasonid 8), clientkick reasonid=5 (with the kicker):
    event=server, or a registration for the channel it left;
  - notifyclientmoved (clientmove: reasonid 1 with the mover; sim_move:
    reasonid 0; clientkick reasonid=4: reasonid 4 with the kicker and
    reasonmsg): event=server, or a registration for the channel left or
    entered;
  - notifyclientupdated with client_channel_group_id when setclientchannelgroup
    changes the group a client has in its channel: like cliententerview;
  - notifytextmessage for sendtextmessage from another connection: targetmode 3
    to textserver, 2 to textchannel in the sender's channel, 1 to textprivate of
    the target client;
  - notifytokenused when privilegekeyuse uses a key: tokenused.
Query clients logging in or out raise no events, and a move by clientmove or
sim_move keeps a client's channel group (only sim_move cgid=N sets it).
Simulator-only commands (no server has them), on a server with voice clients:
  sim_join [client_nickname=NAME] [cid=N] [cgid=N]
                    a voice client joins (default: a made-up name, a random
                    channel, the next group of --groups); answers clid=N
  sim_leave clid=N [reasonmsg=TEXT]
                    a voice client disconnects
  sim_move clid=N cid=N [cgid=N]
                    a voice client changes channel on its own, optionally
                    taking channel group N there
A connection that leaves more than 8 MiB of events and replies unread is closed.

Where a real server's behaviour is not known for sure, the simulator's is made up
and marked here: the cap on query connections per address (its number and its
error line are guesses), whether flooding is counted per connection or per
address (--flood-count), and how an idle connection is closed (here: without a
word, as soon as the limit has passed; a server may write a line first).

Exit status: 0 after a signal, 1 when the socket cannot be set up, 2 on a bad
command line or a non-loopback address.
)";

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ssh_front.h"
#include "ts3sim_server.h"
#include "ts3sim_wire.h"

namespace {

using ts3sim::Server;
using Clock = std::chrono::steady_clock;

// Feed drops a line once it holds this many bytes (65536) and another byte that is not a line end
// arrives, and answers it once with error 1538.
constexpr std::size_t kMaxLine = std::size_t{64} * 1024;
// Bytes written to a connection but not yet sent (out.size() - out_sent); when AfterCommand or
// Deliver finds more than 8 MiB (8388608), the connection is closed.
constexpr std::size_t kMaxPendingOutput = std::size_t{8} * 1024 * 1024;
// All connections together, whatever --max-query-conns allows: a bound on the simulator's own
// descriptors.
constexpr std::size_t kMaxConnections = 1000;
// How long a half-closed connection in kLinger waits for its peer to close before Run closes it
// anyway.
constexpr auto kLinger = std::chrono::seconds(1);

// Both lines end in "\n\r", as every line the query writes does. Admit puts this text first in
// every connection's output, refused ones included.
constexpr std::string_view kGreeting =
    "TS3\n\r"
    "Welcome to the TeamSpeak 3 ServerQuery interface, type \"help\" for a list of commands "
    "and \"help <command>\" for information on a specific command.\n\r";

// Filled in by ParseOptions; config goes to the Server, the other fields steer the event loop and
// main.
struct Options {
    std::string host = "127.0.0.1";
    // --flood-count address: Floods counts in recent_by_address_ instead of in each Connection's
    // own recent.
    bool flood_per_address = false;
    int max_query_conns = 10;  // per address; 0: no cap
    int idle_seconds = 300;    // 0: never
    int port = 0;
    int ft_port = 0;
    // main starts the SSH front only for 0 or above; 0 lets the system pick the port, which is
    // then printed.
    int ssh_port = -1;  // -1: no SSH port
    // 0 turns off both Tick and the join deadline in PollTimeoutMs.
    int join_ms = 700;
    // 0: no limit; AfterCommand compares Connection::commands with it.
    long drop_after = 0;
    // The EventLoop constructor makes this many joins before the first poll and throws their
    // events away.
    int burst = 0;
    bool join_mid_reply = false;
    bool quiet = false;
    // Without --pass, ParseOptions makes a password and main prints it on the second line of
    // stdout.
    bool pass_given = false;
    ts3sim::Config config;
};

// No built-in password: a run without --pass gets a fresh one.
std::string RandomPassword() {
    // 9 random bytes give 18 hex digits.
    unsigned char bytes[9] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    // When /dev/urandom cannot be read, the bytes are mixed with the clock instead, byte i with
    // the clock shifted right by 7*i bits (shifts 0 to 56).
    if (!random) {
        const auto now = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] ^= static_cast<unsigned char>(now >> (i * 7));
    }
    // Each byte gives its high nibble, then its low one: 0xa7 becomes "a7".
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The usage text with the commands that a fresh simulator answers, so that the list is complete.
void PrintUsage() {
    // The marker is replaced by the command list; 11 is the length of "@COMMANDS@\n", so the text
    // resumes just after it.
    const std::string usage = kUsage;
    const std::size_t at = usage.find("@COMMANDS@\n");
    std::string list;
    std::string line = " ";
    // A Server made from a default Config supplies the names, so the list is what a fresh
    // simulator answers. Each name is added with a leading space to a line that starts with one
    // space; a line that would pass 80 characters is written out first and a new one begun.
    for (const std::string& name : ts3sim::Server(ts3sim::Config{}).CommandNames()) {
        if (line.size() + 1 + name.size() > 80) {
            list += line + '\n';
            line = " ";
        }
        line += ' ' + name;
    }
    list += line + '\n';
    std::cout << usage.substr(0, at) << list << usage.substr(at + 11);
}

// Exit status 2, the one the usage text gives for a bad command line.
[[noreturn]] void UsageError(const std::string& message) {
    std::cerr << "ts3sim: " << message << "\nTry 'ts3sim --help'.\n";
    std::exit(2);
}

// The upper bound goes to ParseNumber and the lower one is checked here; a failed or too small
// value ends the program with the option's name and allowed range.
long NumberArg(const std::string& name, const std::string& text, long min, long max) {
    auto n = ts3sim::ParseNumber(text, max);
    if (!n || *n < min) {
        UsageError(name + " needs a number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ", got '" + text + "'");
    }
    return static_cast<long>(*n);
}

// Only --help, --quiet and --join-mid-reply stand alone; every other option takes the next
// argument as its value, whatever that argument looks like. When a later option repeats an earlier
// one, the later value wins.
Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage();
            std::exit(0);
        }
        if (arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (arg == "--join-mid-reply") {
            o.join_mid_reply = true;
            continue;
        }
        // An option in last place, known or not, has no value to take and is reported here.
        if (i + 1 >= argc) UsageError("unknown option or missing value: " + arg);
        std::string value = argv[++i];
        if (arg == "--host") {
            o.host = value;
        } else if (arg == "--port") {
            o.port = static_cast<int>(NumberArg(arg, value, 0, 65535));
        } else if (arg == "--ft-port") {
            o.ft_port = static_cast<int>(NumberArg(arg, value, 0, 65535));
        } else if (arg == "--ssh-port") {
            o.ssh_port = static_cast<int>(NumberArg(arg, value, 0, 65535));
        } else if (arg == "--user") {
            if (value.empty()) UsageError("--user must not be empty");
            o.config.user = value;
        } else if (arg == "--pass") {
            o.config.pass = value;
            o.pass_given = true;
        } else if (arg == "--voice-port") {
            o.config.voice_port = static_cast<int>(NumberArg(arg, value, 1, 65534));
        } else if (arg == "--join-ms") {
            o.join_ms = static_cast<int>(NumberArg(arg, value, 0, 86'400'000));
        } else if (arg == "--groups") {
            // A given list replaces the default one completely.
            o.config.groups.clear();
            std::size_t start = 0;
            while (true) {
                std::size_t comma = value.find(',', start);
                // "5,8,7" splits into "5" (comma at 1), "8" (comma at 3) and "7" (no comma left,
                // so substr takes the rest). Each item must be a number from 1 to 1000000.
                std::string item = value.substr(start, comma - start);
                o.config.groups.push_back(static_cast<int>(NumberArg(arg, item, 1, 1'000'000)));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (arg == "--max-clients") {
            o.config.max_clients = static_cast<int>(NumberArg(arg, value, 0, 1000));
        } else if (arg == "--seed") {
            // At most eighteen nines, which fits in a signed 64-bit long.
            o.config.seed =
                static_cast<std::uint64_t>(NumberArg(arg, value, 0, 999'999'999'999'999'999));
            o.config.seeded = true;
        } else if (arg == "--drop-after") {
            o.drop_after = NumberArg(arg, value, 1, 1'000'000'000);
        } else if (arg == "--flood") {
            // A flood_commands of 0 makes Floods let every command through.
            if (value == "off") {
                o.config.flood_commands = 0;
            } else {
                // "10/3": the slash is at 2, so 10 commands within 3 seconds.
                const std::size_t slash = value.find('/');
                if (slash == std::string::npos) UsageError("--flood takes N/S or off");
                o.config.flood_commands =
                    static_cast<int>(NumberArg(arg, value.substr(0, slash), 1, 1'000'000));
                o.config.flood_seconds =
                    static_cast<int>(NumberArg(arg, value.substr(slash + 1), 1, 86'400));
            }
        } else if (arg == "--flood-ban") {
            o.config.flood_ban_seconds = static_cast<int>(NumberArg(arg, value, 1, 86'400));
        } else if (arg == "--flood-count") {
            if (value != "connection" && value != "address")
                UsageError("--flood-count takes connection or address");
            o.flood_per_address = value == "address";
        } else if (arg == "--servers") {
            o.config.servers = static_cast<int>(NumberArg(arg, value, 1, 1000));
        } else if (arg == "--max-query-conns") {
            o.max_query_conns = static_cast<int>(NumberArg(arg, value, 0, 100000));
        } else if (arg == "--idle-timeout") {
            o.idle_seconds = static_cast<int>(NumberArg(arg, value, 0, 86'400));
        } else if (arg == "--burst") {
            o.burst = static_cast<int>(NumberArg(arg, value, 0, 1000));
        } else {
            UsageError("unknown option: " + arg);
        }
    }
    // The highest voice port in use is voice_port + servers - 1, with at least two servers, the
    // default world's count: --voice-port 65534 with --servers 3 reaches 65536 and is refused.
    if (o.config.voice_port + std::max(o.config.servers, 2) - 1 > 65535)
        UsageError("--voice-port and --servers reach past port 65535");
    // Done after the loop, so --pass counts wherever it stands on the command line.
    if (!o.pass_given) o.config.pass = RandomPassword();
    if (!o.config.seeded) {
        // Clock ticks XOR the process id shifted 32 bits up, so two runs started in the same tick
        // still differ.
        o.config.seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) ^
                        (static_cast<std::uint64_t>(getpid()) << 32);
    }
    return o;
}

// Resolves the host without any name lookup, so nothing but loopback can be bound.
std::optional<sockaddr_storage> LoopbackAddress(const std::string& host, socklen_t* len) {
    sockaddr_storage ss{};
    std::string numeric = host == "localhost" ? "127.0.0.1" : host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    if (inet_pton(AF_INET, numeric.c_str(), &v4->sin_addr) == 1) {
        if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) return std::nullopt;
        v4->sin_family = AF_INET;
        *len = sizeof(sockaddr_in);
        return ss;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET6, numeric.c_str(), &v6->sin6_addr) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return std::nullopt;
        v6->sin6_family = AF_INET6;
        *len = sizeof(sockaddr_in6);
        return ss;
    }
    return std::nullopt;
}

// Any family other than AF_INET is treated as IPv6; LoopbackAddress yields only these two.
void SetPort(sockaddr_storage& ss, int port) {
    if (ss.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&ss)->sin_port = htons(static_cast<uint16_t>(port));
    } else {
        reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port = htons(static_cast<uint16_t>(port));
    }
}

// Numeric address and host-order port of a socket address; used for accepted peers and for the
// bound listening sockets.
void PeerOf(const sockaddr_storage& ss, std::string* ip, int* port) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        *port = ntohs(a->sin_port);
    } else {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        *port = ntohs(a->sin6_port);
    }
    *ip = buf;
}

bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Self-pipe: OnSignal and HandOver write single bytes to [1], and Run polls [0] as its first
// descriptor. main makes both ends non-blocking, so a write never blocks and Run's read loop stops
// when the pipe is empty.
int g_signal_pipe[2] = {-1, -1};

// Only write() and errno are touched here, both usable inside a signal handler; errno is restored
// so the interrupted code sees the value it had. The byte is the signal number, which Run decodes.
void OnSignal(int signo) {
    int saved = errno;
    char byte = static_cast<char>(signo);
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

// Connections that the SSH port has authenticated, waiting for the event loop to take them; a
// zero byte on the signal pipe says that one is waiting.
struct HandOff {
    // The event loop's end of the socket pair made by HandOver.
    int fd = -1;
    std::string peer_ip;
    int peer_port = 0;
};
// Guards g_handoffs between HandOver's caller and AcceptHandOffs.
std::mutex g_handoff_mutex;
std::deque<HandOff> g_handoffs;
// No signal has the number 0, so Run can skip this byte and tell it apart from a signal.
constexpr char kHandOffByte = 0;

// Makes a connected Unix socket pair, queues one end for the event loop as a new query connection
// of the SSH peer, wakes the loop and returns the other end to the caller. Returns -1, queueing
// nothing, when socketpair fails.
int HandOver(const std::string& peer_ip, int peer_port) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    {
        const std::lock_guard lock(g_handoff_mutex);
        g_handoffs.push_back({pair[0], peer_ip, peer_port});
    }
    [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &kHandOffByte, 1);
    return pair[1];
}

// kOpen reads and runs commands; kFlushThenClose sends what is pending, then half-closes; kLinger
// waits up to linger_until for the peer to close; kDead is closed and gets removed at the end of
// Run's round.
struct Connection {
    enum class State { kOpen, kFlushThenClose, kLinger, kDead };

    int fd = -1;
    int id = 0;
    // The Server's state for this connection; the peer fields are set before Admit.
    ts3sim::Session session;
    // Bytes of the line not yet ended by CR or LF.
    std::string line;
    bool discarding = false;  // inside an overlong line
    // out_sent counts the bytes of out already sent; Write empties both once everything is out.
    std::string out;
    std::size_t out_sent = 0;
    // Parsed commands plus dropped overlong lines, compared with --drop-after.
    long commands = 0;
    std::deque<Clock::time_point> recent;  // times of the commands within the flood window
    int refused_in_row = 0;                 // commands answered 524 since the last one taken
    Clock::time_point last_command = Clock::now();  // for --idle-timeout
    State state = State::kOpen;
    // Set by Write on entering kLinger; Run closes the connection once it has passed.
    Clock::time_point linger_until{};
};

// The transfer port: each connection sends a key that ftinitupload or ftinitdownload handed out,
// then the file's bytes go one way. Served in the same loop as the query connections.
class TransferPort {
  public:
    // The listening descriptor is not closed here (main closes it); the accepted ones are closed
    // by the destructor.
    TransferPort(Server& server, int listen_fd, bool quiet)
        : server_(server), listen_fd_(listen_fd), quiet_(quiet) {}
    ~TransferPort() {
        for (auto& c : conns_) Close(c);
    }

    // Appends the descriptors to wait for; Handle then takes the same ones, in order.
    void AddPollFds(std::vector<pollfd>& fds) {
        // Remembers how many connections were polled, so that Handle skips any that Accept adds
        // afterwards. A download also asks for POLLOUT, since its bytes go to the peer.
        polled_ = conns_.size();
        fds.push_back({listen_fd_, POLLIN, 0});
        for (const Conn& c : conns_) {
            const bool sending = c.plan && !c.plan->upload;
            fds.push_back({c.fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0});
        }
    }
    // fds points at the listening entry; connection i is at fds[i + 1]. The TransferAlive check
    // runs even without events, so an ftstop closes the transfer in the next round after a
    // wake-up. Accept runs after the loop so that the indices still match, and closed connections
    // are removed last.
    void Handle(const pollfd* fds) {
        for (std::size_t i = 0; i < polled_ && i < conns_.size(); ++i) {
            Conn& c = conns_[i];
            const short revents = fds[i + 1].revents;
            if (c.fd >= 0 && c.plan && !server_.TransferAlive(c.plan->id)) Close(c);  // ftstop
            if (c.fd >= 0 && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) Read(c);
            if (c.fd >= 0 && (revents & POLLOUT) != 0) Send(c);
        }
        if ((fds[0].revents & POLLIN) != 0) Accept();
        std::erase_if(conns_, [](const Conn& c) { return c.fd < 0; });
    }

  private:
    struct Conn {
        // -1 once closed; Handle removes such entries.
        int fd = -1;
        // Collects the first kFtKeyLength bytes, which may come in several reads.
        std::string key;
        // Set once TransferBegin accepts the key; says which way the bytes go, from where and how
        // many.
        std::optional<Server::TransferPlan> plan;
        // Bytes of a download sent so far, counted from plan->offset.
        std::int64_t moved = 0;
    };
    // A connection beyond this count is accepted and closed at once.
    static constexpr std::size_t kMaxConns = 32;
    // 262144 bytes: the size of a read, and a quarter of the largest send.
    static constexpr std::size_t kChunk = std::size_t{256} * 1024;
    static constexpr int kRounds = 16;  // per wake-up, so that one transfer cannot starve the rest

    void Log(std::string_view text) const {
        if (!quiet_) std::cerr << "ts3sim: transfer " << text << '\n';
    }
    // Takes every queued connection until accept fails, which on the non-blocking listening socket
    // means none is left.
    void Accept() {
        while (true) {
            const int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) return;
            if (conns_.size() >= kMaxConns || !SetNonBlocking(fd)) {
                close(fd);
                continue;
            }
            conns_.push_back(Conn{fd, {}, std::nullopt, 0});
        }
    }
    void Read(Conn& c) {
        for (int round = 0; round < kRounds && c.fd >= 0; ++round) {
            // Before the key only what is missing of it is read (6 bytes when 10 of 16 have come),
            // so upload bytes that follow it stay in the socket for the next round.
            const std::size_t want = c.plan ? kChunk : Server::kFtKeyLength - c.key.size();
            const ssize_t n = recv(c.fd, buffer_.data(), std::min(want, buffer_.size()), 0);
            // Nothing to read now; poll says when there is more.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            // 0 is the peer closing, a negative value any other error.
            if (n <= 0) {
                // Gone before the end: an upload keeps what arrived, as a server does.
                if (c.plan) server_.TransferEnd(c.plan->id);
                Log(c.plan ? "ended early" : "closed before its key");
                Close(c);
                return;
            }
            const std::string_view bytes(buffer_.data(), static_cast<std::size_t>(n));
            if (!c.plan) {
                c.key.append(bytes);
                if (c.key.size() < Server::kFtKeyLength) continue;
                // An unknown key yields no plan and the connection is closed.
                c.plan = server_.TransferBegin(c.key);
                if (!c.plan) {
                    Log("with an unknown key");
                    Close(c);
                    return;
                }
                // A download returns here: from the next poll on AddPollFds asks for POLLOUT, and
                // Send takes over.
                if (!c.plan->upload) return;  // the sending starts when the socket has room
                // An empty upload is complete as soon as its key is taken, with no bytes to wait
                // for.
                if (c.plan->length == 0 && server_.TransferReceived(c.plan->id, {})) {
                    Close(c);
                    return;
                }
                continue;
            }
            // Anything a download's peer sends is read and ignored.
            if (!c.plan->upload) continue;  // a download's peer has nothing to say
            if (server_.TransferReceived(c.plan->id, bytes)) {
                Log("upload complete");
                Close(c);
                return;
            }
        }
    }
    // Called only on POLLOUT, which AddPollFds asks for only once a download's plan is set. Sends
    // data[offset + moved, offset + length): with offset (seekpos) 100 and length 50, bytes 100 to
    // 149, up to 1 MiB per send and kRounds sends per wake-up. Each sent amount is reported with
    // TransferSent.
    void Send(Conn& c) {
        const std::string& data = *c.plan->data;
        const std::int64_t end = c.plan->offset + c.plan->length;
        for (int round = 0; round < kRounds && c.plan->offset + c.moved < end; ++round) {
            const std::size_t from = static_cast<std::size_t>(c.plan->offset + c.moved);
            const std::size_t left = static_cast<std::size_t>(end) - from;
            const ssize_t n = send(c.fd, data.data() + from, std::min(left, 4 * kChunk),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            // A hard send error ends the transfer and the connection.
            if (n < 0) {
                server_.TransferEnd(c.plan->id);
                Close(c);
                return;
            }
            c.moved += n;
            server_.TransferSent(c.plan->id, n);
        }
        // When the rounds run out before the end, the rest goes on the next POLLOUT.
        if (c.plan->offset + c.moved == end) {
            Log("download complete");
            server_.TransferEnd(c.plan->id);
            Close(c);
        }
    }
    // Closing twice does nothing more; the fd of -1 marks the entry for removal in Handle.
    static void Close(Conn& c) {
        if (c.fd >= 0) close(c.fd);
        c.fd = -1;
    }

    Server& server_;
    int listen_fd_;
    bool quiet_;
    std::vector<Conn> conns_;
    std::size_t polled_ = 0;
    // One read buffer shared by every transfer connection.
    std::vector<char> buffer_ = std::vector<char>(kChunk);
};

// One thread serves everything through a single poll: the query port, the connections handed over
// from the SSH side, and the transfer port.
class EventLoop {
  public:
    // server_ is built from options_.config after options_ has taken the moved options; this works
    // only because options_ is declared before server_, and transfers_ (which keeps a reference to
    // server_) after it.
    EventLoop(Options options, int listen_fd, int ft_listen_fd)
        : options_(std::move(options)),
          listen_fd_(listen_fd),
          server_(options_.config),
          transfers_(server_, ft_listen_fd, options_.quiet) {
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        // The bound address gives the real transfer port when --ft-port 0 let the system pick one,
        // so the server reports the port in use.
        getsockname(ft_listen_fd, reinterpret_cast<sockaddr*>(&bound), &len);
        std::string ip;
        int port = 0;
        PeerOf(bound, &ip, &port);
        server_.SetTransferEndpoint(ip, port);
        // The burst joins come before any connection exists, so their notices are taken and
        // dropped.
        for (int i = 0; i < options_.burst; ++i) server_.Join();
        server_.TakeNotices();  // nobody is there to register for them yet
    }

    int Run();

  private:
    void Log(const Connection& c, std::string_view text) const {
        if (options_.quiet) return;
        std::cerr << "ts3sim: #" << c.id << ' ' << c.session.peer_ip << ':' << c.session.peer_port
                  << ' ' << text << '\n';
    }
    void Accept();
    void AcceptHandOffs();
    // Sends the greeting, followed by the ban's error line for an address banned for flooding.
    Connection& Admit(std::unique_ptr<Connection> c);
    void Read(Connection& c);
    void Feed(Connection& c, std::string_view bytes);
    void Execute(Connection& c, const std::string& line);
    void AfterCommand(Connection& c);
    // Hands the events raised since the last call to the connections registered for them.
    void Deliver();
    void Write(Connection& c);
    void Close(Connection& c, std::string_view why);
    void DropAll();
    int PollTimeoutMs(Clock::time_point now) const;
    // Counts a command against the flood limit; over it, the seconds to wait.
    std::optional<long long> Floods(Connection& c);
    // Closes the connections idle past --idle-timeout; when the next one is due.
    std::optional<Clock::time_point> CloseIdle(Clock::time_point now);

    Options options_;
    int listen_fd_;
    Server server_;
    TransferPort transfers_;
    std::vector<std::unique_ptr<Connection>> conns_;
    std::map<std::string, Clock::time_point> banned_;  // address -> end of its flood ban
    // --flood-count address: the commands within the window, by address.
    std::map<std::string, std::deque<Clock::time_point>> recent_by_address_;
    int next_id_ = 1;
    bool stop_ = false;
    Clock::time_point next_join_{};
    std::optional<Clock::time_point> next_idle_;  // when the next connection falls idle
};

// Accepts until the queue is empty. Past kMaxConnections a connection is closed without even the
// greeting.
void EventLoop::Accept() {
    while (true) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = accept(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0) return;  // EAGAIN, or a connection that died while queued
        if (conns_.size() >= kMaxConnections || !SetNonBlocking(fd)) {
            close(fd);
            continue;
        }
        // Replies and events go out as soon as they are written, not held back for an ACK.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->id = next_id_++;
        PeerOf(peer, &c->session.peer_ip, &c->session.peer_port);
        Log(*c, "connected");
        Admit(std::move(c));
    }
}

// The queue is swapped out under the lock, so the lock is held only briefly and HandOver is not
// kept waiting while connections are set up.
void EventLoop::AcceptHandOffs() {
    std::deque<HandOff> taken;
    {
        const std::lock_guard lock(g_handoff_mutex);
        taken.swap(g_handoffs);
    }
    for (HandOff& h : taken) {
        if (conns_.size() >= kMaxConnections || !SetNonBlocking(h.fd)) {
            close(h.fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = h.fd;
        c->id = next_id_++;
        c->session.peer_ip = h.peer_ip;
        c->session.peer_port = h.peer_port;
        Log(*c, "connected over ssh");
        // The returned reference stays valid: conns_ holds unique_ptrs, so growing the vector does
        // not move the Connection.
        Connection& admitted = Admit(std::move(c));
        if (admitted.state != Connection::State::kOpen) continue;
        // The SSH login takes the place of the login command; its reply is nobody's.
        const auto login = ts3sim::ParseCommand(
            "login client_login_name=" + ts3sim::Escape(options_.config.user) +
            " client_login_password=" + ts3sim::Escape(options_.config.pass));
        // With the configured user and password escaped as the query expects, the session logs in
        // as if it had sent the command. Refused connections (banned, too many clones) skip this.
        if (login) server_.Handle(admitted.session, *login);
    }
}

// A ban counts only while its end lies ahead; an expired entry stays in banned_ and is overwritten
// by the next ban of that address.
Connection& EventLoop::Admit(std::unique_ptr<Connection> c) {
    c->out = kGreeting;
    // A banned address gets the greeting all the same, then the ban with its time, and is let go.
    const auto ban = banned_.find(c->session.peer_ip);
    if (ban != banned_.end() && ban->second > Clock::now()) {
        // Rounded up: 12.3 seconds left is reported as 13.
        const auto left = std::chrono::ceil<std::chrono::seconds>(ban->second - Clock::now());
        c->out += ts3sim::ErrorLine(
            3329, "connection failed, you are banned",
            "extra_msg=" + ts3sim::Escape("you may retry in " + std::to_string(left.count()) +
                                          " seconds"));
        c->state = Connection::State::kFlushThenClose;
        Log(*c, "refused: banned for flooding");
    } else if (options_.max_query_conns > 0 &&
               std::count_if(conns_.begin(), conns_.end(), [&](const auto& other) {
                   return other->state == Connection::State::kOpen &&
                          other->session.peer_ip == c->session.peer_ip;
               }) >= options_.max_query_conns) {
        // What a real server answers here is not known for sure; see --help.
        c->out += ts3sim::ErrorLine(521, "too many clones already connected");
        c->state = Connection::State::kFlushThenClose;
        Log(*c, "refused: too many query connections from this address");
    }
    conns_.push_back(std::move(c));
    return *conns_.back();
}

// At most 8 reads of 16 KiB, 128 KiB, per wake-up. Bytes that come after the connection stopped
// being open are read and thrown away, so that the peer's close can be seen while lingering.
void EventLoop::Read(Connection& c) {
    char buf[16384];
    // Bounded so one busy client cannot starve the others.
    for (int round = 0; round < 8 && c.state != Connection::State::kDead; ++round) {
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            if (c.state == Connection::State::kOpen) Feed(c, std::string_view(buf, n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        Close(c, n == 0 ? "closed by peer" : "read error");
        return;
    }
}

// The input is handled byte by byte, so a command may arrive in any number of pieces.
void EventLoop::Feed(Connection& c, std::string_view bytes) {
    for (char ch : bytes) {
        if (c.state != Connection::State::kOpen) return;  // quit or drop-after: ignore the rest
        if (ch == '\n' || ch == '\r') {
            // Either byte ends a line, so LF CR, CR LF and a lone LF all work; the empty
            // line between the two bytes of a pair is a keep-alive and answered by nothing.
            if (c.discarding) {
                c.discarding = false;
            } else if (!c.line.empty()) {
                std::string line;
                line.swap(c.line);
                Execute(c, line);
            }
            continue;
        }
        if (c.discarding) continue;
        // The line already holds kMaxLine bytes and one more arrives: it is dropped and answered
        // once, and bytes are ignored until the next line end. This counts towards --drop-after,
        // but neither towards the flood limit nor as activity for --idle-timeout.
        if (c.line.size() >= kMaxLine) {
            c.line.clear();
            c.line.shrink_to_fit();
            c.discarding = true;
            Log(c, "line too long, dropped");
            ++c.commands;
            c.out += ts3sim::ErrorLine(1538, "invalid parameter");
            AfterCommand(c);
            continue;
        }
        c.line += ch;
    }
}

// Runs after Feed has split off a complete line. last_command, set here, is what CloseIdle
// measures from; the flood check comes before Handle, so a refused command is never run.
void EventLoop::Execute(Connection& c, const std::string& line) {
    std::optional<ts3sim::Command> cmd = ts3sim::ParseCommand(line);
    if (!cmd) return;  // blanks only: keep-alive, which does not count as use
    ++c.commands;
    c.last_command = Clock::now();
    Log(c, ts3sim::MaskSecrets(line));
    if (const std::optional<long long> wait = Floods(c)) {
        // As a server does: the command is refused with the time to wait, and the connection
        // stays. One that goes on sending a whole limit's worth while told to wait is banned.
        c.out += ts3sim::ErrorLine(
            524, "client is flooding",
            "extra_msg=" + ts3sim::Escape("please wait " + std::to_string(*wait) + " seconds"));
        // With 10/3, the eleventh refusal in a row bans the address for --flood-ban seconds, and
        // the connection closes once that 524 is written.
        if (c.refused_in_row > options_.config.flood_commands) {
            banned_[c.session.peer_ip] =
                Clock::now() + std::chrono::seconds(options_.config.flood_ban_seconds);
            Log(c, "flooding on: address banned");
            c.state = Connection::State::kFlushThenClose;
        } else {
            Log(c, "flooding: refused");
        }
        AfterCommand(c);
        return;
    }
    ts3sim::Reply reply = server_.Handle(c.session, *cmd);
    // error_at != 0 means there are data lines before the error line; only then is the reply
    // split.
    const std::size_t error_at = reply.text.rfind("error id=");
    if (options_.join_mid_reply && cmd->name == "clientlist" && error_at != 0 &&
        error_at != std::string::npos) {
        // A client joins while the list goes out: its event lands before the error line.
        c.out.append(reply.text, 0, error_at);
        server_.Join();
        // c is still open, so Deliver appends its share of the join event to c.out between the two
        // parts of the reply.
        Deliver();
        c.out.append(reply.text, error_at);
    } else {
        c.out += reply.text;
    }
    // AfterCommand may mark the connection for closing; Deliver comes afterwards so that the
    // events the command raised reach every connection still open.
    if (reply.close) c.state = Connection::State::kFlushThenClose;
    AfterCommand(c);
    Deliver();
}

// TakeNotices empties the server's queue. Copies tells how many times a connection gets a notice
// (0, 1 or 2, by its registrations), and closed or closing connections get none.
void EventLoop::Deliver() {
    for (const Server::Notice& notice : server_.TakeNotices()) {
        for (auto& c : conns_) {
            if (c->state != Connection::State::kOpen) continue;
            for (int n = server_.Copies(c->session, notice); n > 0; --n) c->out += notice.line;
            if (c->out.size() - c->out_sent > kMaxPendingOutput) Close(*c, "not reading its events");
        }
    }
}

std::optional<long long> EventLoop::Floods(Connection& c) {
    if (options_.config.flood_commands <= 0) return std::nullopt;
    const Clock::time_point now = Clock::now();
    const auto window = std::chrono::seconds(options_.config.flood_seconds);
    std::deque<Clock::time_point>& recent =
        options_.flood_per_address ? recent_by_address_[c.session.peer_ip] : c.recent;
    while (!recent.empty() && now - recent.front() >= window) recent.pop_front();
    if (recent.size() < static_cast<std::size_t>(options_.config.flood_commands)) {
        recent.push_back(now);
        c.refused_in_row = 0;
        return std::nullopt;
    }
    // Refused commands do not count in the window, so waiting the time told is enough.
    ++c.refused_in_row;
    // Rounded up to whole seconds, and never less than 1.
    const auto until = std::chrono::ceil<std::chrono::seconds>(recent.front() + window - now);
    return std::max<long long>(1, until.count());
}

// Called after every answered or refused command. A connection set to close leaves the server's
// world here, while its last reply still waits in out.
void EventLoop::AfterCommand(Connection& c) {
    if (options_.drop_after > 0 && c.commands >= options_.drop_after) {
        c.state = Connection::State::kFlushThenClose;
    }
    if (c.state == Connection::State::kFlushThenClose) server_.Disconnect(c.session);
    if (c.out.size() - c.out_sent > kMaxPendingOutput) Close(c, "not reading its replies");
}

// Sends until the socket is full or everything is out. The buffer is emptied only after a complete
// flush; a partial send keeps out_sent for the next POLLOUT.
void EventLoop::Write(Connection& c) {
    while (c.out_sent < c.out.size()) {
        ssize_t n = send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            Close(c, "write error");
            return;
        }
        c.out_sent += static_cast<std::size_t>(n);
    }
    c.out.clear();
    c.out_sent = 0;
    if (c.state == Connection::State::kFlushThenClose) {
        // Half-close and read until the peer closes too: closing with unread input would
        // reset the connection and could destroy the last reply before the peer reads it.
        shutdown(c.fd, SHUT_WR);
        c.state = Connection::State::kLinger;
        c.linger_until = Clock::now() + kLinger;
        Log(c, "closing");
    }
}

// Calling it again on a dead connection does nothing, so several paths may close the same
// connection in one round.
void EventLoop::Close(Connection& c, std::string_view why) {
    if (c.state == Connection::State::kDead) return;
    Log(c, why);
    server_.Disconnect(c.session);
    close(c.fd);
    c.fd = -1;
    c.state = Connection::State::kDead;
}

// Nothing is written first: each connection is closed at once, and the server forgets its session.
void EventLoop::DropAll() {
    for (auto& c : conns_) Close(*c, "dropped by SIGUSR1");
}

// Only open connections are checked. last_command starts at the connection's creation, so one that
// never sends a command is closed idle_seconds after connecting. The return value is the earliest
// deadline of the remaining ones, for the poll timeout.
std::optional<Clock::time_point> EventLoop::CloseIdle(Clock::time_point now) {
    if (options_.idle_seconds <= 0) return std::nullopt;
    const auto limit = std::chrono::seconds(options_.idle_seconds);
    std::optional<Clock::time_point> next;
    for (auto& c : conns_) {
        if (c->state != Connection::State::kOpen) continue;
        const Clock::time_point due = c->last_command + limit;
        if (due <= now) {
            Log(*c, "idle too long, closed");
            c->state = Connection::State::kFlushThenClose;
            server_.Disconnect(c->session);
            // Writing what is pending (nothing, or events) closes it.
            Write(*c);
        } else if (!next || due < *next) {
            next = due;
        }
    }
    return next;
}

// The earliest of the next idle deadline, the next beat and any linger end decides the wait; -1
// means no deadline, so poll waits for events only. 250.2 ms ahead rounds up to 251, and no wait
// is longer than 60 seconds.
int EventLoop::PollTimeoutMs(Clock::time_point now) const {
    std::optional<Clock::time_point> next = next_idle_;
    if (options_.join_ms > 0 && (!next || next_join_ < *next)) next = next_join_;
    for (const auto& c : conns_) {
        if (c->state == Connection::State::kLinger && (!next || c->linger_until < *next)) {
            next = c->linger_until;
        }
    }
    if (!next) return -1;
    if (*next <= now) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

// Layout of fds: [0] the signal pipe, [1] the query listener, then one entry per connection in
// conns_ order, then the transfer port's entries from ft_base on. Dead connections are removed
// only at the end of a round, so these indices hold for the whole round.
int EventLoop::Run() {
    if (options_.join_ms > 0)
        next_join_ = Clock::now() + std::chrono::milliseconds(options_.join_ms);
    std::vector<pollfd> fds;
    while (!stop_) {
        fds.clear();
        fds.push_back({g_signal_pipe[0], POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        for (const auto& c : conns_) {
            short events = POLLIN;
            if (c->out_sent < c->out.size()) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
        }
        const std::size_t ft_base = fds.size();
        transfers_.AddPollFds(fds);
        int ready = poll(fds.data(), fds.size(), PollTimeoutMs(Clock::now()));
        if (ready < 0 && errno != EINTR) {
            std::perror("ts3sim: poll");
            return 1;
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            char sigs[64];
            ssize_t n;
            // A zero byte only asks for AcceptHandOffs, which runs every round anyway; SIGUSR1
            // drops the connections; SIGTERM and SIGINT stop the loop. Several bytes may be read
            // at once.
            while ((n = read(g_signal_pipe[0], sigs, sizeof sigs)) > 0) {
                for (ssize_t i = 0; i < n; ++i) {
                    if (sigs[i] == kHandOffByte) {
                        continue;
                    } else if (sigs[i] == SIGUSR1) {
                        DropAll();
                    } else {
                        stop_ = true;
                    }
                }
            }
            // On stop, nothing more is served in this round.
            if (stop_) break;
        }
        // Connections accepted below are not in fds yet; only look at the ones polled.
        std::size_t polled = conns_.size();
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) Accept();
        // Every round: a hand-off's wake-up byte may be lost to a pipe full of signals.
        AcceptHandOffs();
        for (std::size_t i = 0; i < polled; ++i) {
            Connection& c = *conns_[i];
            short revents = fds[i + 2].revents;
            if (c.state == Connection::State::kDead) continue;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) Read(c);
            if (c.state != Connection::State::kDead && c.out_sent < c.out.size()) Write(c);
        }
        // Events may have gone to connections already served in this round.
        for (std::size_t i = 0; i < polled; ++i) {
            Connection& c = *conns_[i];
            if (c.state != Connection::State::kDead && c.out_sent < c.out.size()) Write(c);
        }
        // The transfer entries are read only when poll reported something.
        if (ready > 0) transfers_.Handle(&fds[ft_base]);
        // Greetings of new connections go out right away.
        for (std::size_t i = polled; i < conns_.size(); ++i) Write(*conns_[i]);

        // Lingering connections past their deadline are closed even if the peer never closed.
        auto now = Clock::now();
        for (auto& c : conns_) {
            if (c->state == Connection::State::kLinger && now >= c->linger_until) {
                Close(*c, "closed");
            }
        }
        next_idle_ = CloseIdle(now);
        // Adding join_ms keeps a steady beat; after a stall the next beat is set from now, so
        // missed beats are not caught up. With 700 ms: a beat at 710 ms sets the next to 1400; if
        // the loop only comes back at 3000 ms, 1400 is already past and the next is 3700.
        if (options_.join_ms > 0 && now >= next_join_) {
            server_.Tick();
            Deliver();
            next_join_ += std::chrono::milliseconds(options_.join_ms);
            if (next_join_ < now) next_join_ = now + std::chrono::milliseconds(options_.join_ms);
        }
        std::erase_if(conns_, [](const auto& c) { return c->state == Connection::State::kDead; });
    }
    // At exit the remaining sockets are closed directly, without telling the server.
    for (auto& c : conns_) {
        if (c->fd >= 0) close(c->fd);
    }
    conns_.clear();
    return 0;
}

}  // namespace

// The order matters: options, loopback check, signal pipe and handlers, query listener, its
// printed address, transfer listener, SSH front, then the event loop.
int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);

    socklen_t addr_len = 0;
    std::optional<sockaddr_storage> addr = LoopbackAddress(options.host, &addr_len);
    if (!addr) {
        std::cerr << "ts3sim: refusing to listen on '" << options.host
                  << "': only loopback addresses are allowed (127.0.0.0/8, ::1, localhost)\n";
        return 2;
    }
    SetPort(*addr, options.port);

    // A write to a closed peer then fails with EPIPE instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    if (pipe(g_signal_pipe) != 0 || !SetNonBlocking(g_signal_pipe[0]) ||
        !SetNonBlocking(g_signal_pipe[1])) {
        std::perror("ts3sim: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: an interrupted poll returns EINTR, which Run accepts as an empty round.
    for (int signo : {SIGTERM, SIGINT, SIGUSR1}) sigaction(signo, &sa, nullptr);

    int fd = socket(addr->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("ts3sim: socket");
        return 1;
    }
    int one = 1;
    // The port can be bound again at once after a restart while old connections are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&*addr), addr_len) != 0 || listen(fd, 64) != 0 ||
        !SetNonBlocking(fd)) {
        std::cerr << "ts3sim: cannot listen on " << options.host << " port " << options.port << ": "
                  << std::strerror(errno) << '\n';
        return 1;
    }
    sockaddr_storage bound{};
    socklen_t bound_len = sizeof bound;
    // With --port 0 only the bound socket knows the port the system picked. std::endl flushes, so
    // a reader of stdout sees the line as soon as the port is listening.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len);
    std::string ip;
    int port = 0;
    PeerOf(bound, &ip, &port);
    std::cout << "listening on " << ip << " port " << port << std::endl;
    if (!options.pass_given) std::cout << "password " << options.config.pass << std::endl;

    // The transfer port, on the same loopback address.
    SetPort(*addr, options.ft_port);
    // The transfer listener is made the same way, with a backlog of 16 instead of 64.
    int ft_fd = socket(addr->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ft_fd < 0) {
        std::perror("ts3sim: socket");
        return 1;
    }
    setsockopt(ft_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(ft_fd, reinterpret_cast<sockaddr*>(&*addr), addr_len) != 0 || listen(ft_fd, 16) != 0 ||
        !SetNonBlocking(ft_fd)) {
        std::cerr << "ts3sim: cannot listen on " << options.host << " transfer port "
                  << options.ft_port << ": " << std::strerror(errno) << '\n';
        return 1;
    }

    // Before the event loop starts, so that the port and fingerprint are printed only once it
    // can take connections; it stops after the loop, whose close of every connection ends them.
    std::unique_ptr<ts3sim::SshFront> ssh;
    if (options.ssh_port >= 0) {
        try {
            // Given the numeric bound address, the query account and HandOver, through which the
            // SSH side passes its logged-in connections to the event loop. A failure to start
            // throws and ends the program with 1.
            ssh = std::make_unique<ts3sim::SshFront>(ip, options.ssh_port, options.config.user,
                                                     options.config.pass, HandOver);
        } catch (const std::exception& e) {
            std::cerr << "ts3sim: " << e.what() << '\n';
            return 1;
        }
        // Printed in this order, after the query lines; the final std::endl flushes all three.
        std::cout << "ssh port " << ssh->port() << '\n'
                  << "ssh fingerprint " << ssh->fingerprint() << '\n'
                  << "ssh rsa fingerprint " << ssh->rsa_fingerprint() << std::endl;
    }

    // Run returns 0 after SIGTERM or SIGINT and 1 when poll fails.
    int status = EventLoop(std::move(options), fd, ft_fd).Run();
    // The SSH front stops only after the loop, whose closing of every connection has already ended
    // the handed-over ones.
    ssh.reset();
    close(ft_fd);
    close(fd);
    return status;
}
