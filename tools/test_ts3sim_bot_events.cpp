// The bot in event mode against the simulator, which behaves as a server does: it doubles the
// client events for the bot's overlapping registrations, keeps a member kicked from its channel
// online in the default channel, answers flooding with 524 on the same connection and greets a
// banned address with the ban. The bot kicks on the events of joins, moves and group changes,
// and walks the client list only at start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ts3sim_test_support.h"

#ifdef WENDMOOR_PATH
namespace {

using namespace ts3sim_test;
namespace fs = std::filesystem;

const std::string kStartUp = "Verbinden... OK\nEinloggen... OK\n";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t CountOf(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// A folder with a copy of the bot, its settings and its output, and the simulator's command log.
class BotEventsTest : public ::testing::Test {
  protected:
    BotEventsTest() {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("ts3sim-bot-events-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir_);
    }
    ~BotEventsTest() override {
        if (bot_ > 0) {
            kill(bot_, SIGKILL);
            waitpid(bot_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    std::unique_ptr<Sim> StartSim(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--join-ms", "0",      "--seed",   "1",
                                         "--pass",    "secret", "--groups", "5,6,6,7"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Sim>(args, (dir_ / "sim.log").string());
    }

    void StartBot(int port, const std::string& settings, int group = 6) {
        const fs::path exe = dir_ / "wendmoor";
        fs::copy_file(WENDMOOR_PATH, exe, fs::copy_options::overwrite_existing);
        {
            std::ofstream ini(dir_ / "wendmoor.ini");
            ini << "[Settings]\nHost=127.0.0.1\nPort=" << port
                << "\nPass=secret\nChannelGroup=" << group << "\nEvents=1\n"
                << settings;
        }
        fs::permissions(dir_ / "wendmoor.ini", fs::perms::owner_read | fs::perms::owner_write);
        const std::string out = (dir_ / "out.txt").string();
        bot_ = fork();
        if (bot_ == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            execl(exe.c_str(), "wendmoor", static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Stops the bot as a service manager would and returns what it printed.
    std::string StopBot() {
        kill(bot_, SIGTERM);
        waitpid(bot_, nullptr, 0);
        bot_ = -1;
        return ReadAll(dir_ / "out.txt");
    }

    std::string SimLog() const { return ReadAll(dir_ / "sim.log"); }

    // The lines of the simulator's log that the bot's connection caused (the one that named
    // itself Wendmoor).
    std::string BotLog() const {
        const std::string log = SimLog();
        const std::size_t named = log.find(" clientupdate client_nickname=Wendmoor\n");
        if (named == std::string::npos) return {};
        const std::size_t line = log.rfind('\n', named) + 1;
        const std::string prefix = log.substr(line, log.find(' ', log.find('#', line)) - line + 1);
        std::string mine;
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t end = std::min(log.find('\n', at), log.size() - 1) + 1;
            if (log.compare(at, prefix.size(), prefix) == 0) mine += log.substr(at, end - at);
            at = end;
        }
        return mine;
    }

    // A connection registered for the server's events, to see the bot's kicks as they happen.
    static std::unique_ptr<QueryConn> Watcher(int port) {
        auto q = std::make_unique<QueryConn>(port);
        EXPECT_EQ(q->Cmd("login serveradmin secret"), kOk);
        EXPECT_EQ(q->Cmd("use sid=1"), kOk);
        EXPECT_EQ(q->Cmd("servernotifyregister event=server"), kOk);
        return q;
    }

    // Waits until the watcher has seen the kick of client clid from its channel (no reason
    // text: a bare key).
    static bool Kicked(QueryConn& q, std::string& seen, int clid) {
        const std::string tail = " reasonmsg clid=" + std::to_string(clid) + "\n\r";
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (seen.find(tail) != std::string::npos) return true;
            seen += q.Pending(20ms);
        }
        return false;
    }

    fs::path dir_;
    pid_t bot_ = -1;
};

// A channel group given in the client's own channel reaches no query client as an event: the
// bot's picture finds it at its next comparison with the server's lists (Resync).
TEST_F(BotEventsTest, KicksJoinersMovesAndGroupChangesWithoutPolling) {
    auto sim = StartSim({"--flood", "off"});
    ASSERT_GT(sim->port(), 0);
    auto watcher = Watcher(sim->port());                   // clid 5
    StartBot(sim->port(), "FloodCommands=0\nResync=1\n");  // clid 6
    std::string seen;
    // The start-up pass: Gast 1 and Jürgen are in group 6; query clients are in group 8.
    ASSERT_TRUE(Kicked(*watcher, seen, 2)) << seen;
    ASSERT_TRUE(Kicked(*watcher, seen, 3)) << seen;

    QueryConn actor(sim->port());
    EXPECT_EQ(actor.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(actor.Cmd("use sid=1"), kOk);
    EXPECT_EQ(actor.Cmd("sim_join client_nickname=Eins cgid=6"), "clid=8\n\r" + std::string(kOk));
    EXPECT_TRUE(Kicked(*watcher, seen, 8)) << seen;
    // A client the server protects is refused once, and not tried again when it moves.
    EXPECT_EQ(actor.Cmd("sim_join client_nickname=Geschützt\\sNeu cgid=6").substr(0, 7),
              "clid=9\n");
    EXPECT_EQ(actor.Cmd("sim_join client_nickname=Zwei cgid=7 cid=3"),
              "clid=10\n\r" + std::string(kOk));
    EXPECT_EQ(actor.Cmd("sim_move clid=9 cid=2 cgid=6"), kOk);  // still in the group there
    // A move into a channel where Zwei has group 6.
    EXPECT_EQ(actor.Cmd("sim_move clid=10 cid=2 cgid=6"), kOk);
    EXPECT_TRUE(Kicked(*watcher, seen, 10)) << seen;
    // A group change in the client's own channel.
    EXPECT_EQ(actor.Cmd("sim_join client_nickname=Drei cgid=7 cid=3"),
              "clid=11\n\r" + std::string(kOk));
    const std::string dbid =
        Value(SingleEntry(actor.Cmd("clientinfo clid=11")), "client_database_id");
    EXPECT_EQ(actor.Cmd("setclientchannelgroup cgid=6 cid=3 cldbid=" + dbid), kOk);
    EXPECT_TRUE(Kicked(*watcher, seen, 11)) << seen;
    // Joins of another group are left alone.
    EXPECT_EQ(actor.Cmd("sim_join client_nickname=Vier cgid=5"), "clid=12\n\r" + std::string(kOk));
    EXPECT_EQ(actor.Cmd("sim_join client_nickname=Fünf cgid=6"), "clid=13\n\r" + std::string(kOk));
    EXPECT_TRUE(Kicked(*watcher, seen, 13)) << seen;

    const std::string out = StopBot();
    const std::size_t refused = out.find("Kicke Geschützt Neu... TTS3Error: ");
    ASSERT_NE(refused, std::string::npos) << out;
    const std::size_t after = out.find("Kicke Zwei...  OK\n", refused);
    ASSERT_NE(after, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, refused),
              kStartUp + "Kicke Gast 1...  OK\nKicke Jürgen...  OK\nKicke Eins...  OK\n");
    EXPECT_EQ(out.substr(after), "Kicke Zwei...  OK\nKicke Drei...  OK\nKicke Fünf...  OK\n");
    EXPECT_EQ(CountOf(out, "Geschützt"), 1u) << out;
    const std::string log = SimLog();
    // No list of the polling bot; the picture's lists at the start and at each comparison.
    EXPECT_EQ(CountOf(log, " clientlist -groups\n"), 0u) << log;
    EXPECT_GE(CountOf(log, " clientlist -uid -away -groups -country\n"), 2u) << log;
    EXPECT_EQ(CountOf(log, " servernotifyregister event=server\n"), 2u) << log;  // ours too
    EXPECT_EQ(CountOf(log, " servernotifyregister event=channel id=0\n"), 1u) << log;
}

// The simulator drops every connection; a client joins before the bot is back, and the pass
// after the reconnect finds it.
TEST_F(BotEventsTest, CatchesAClientThatJoinedWhileItWasReconnecting) {
    auto sim = StartSim({"--flood", "off"});
    ASSERT_GT(sim->port(), 0);
    auto watcher = Watcher(sim->port());
    StartBot(sim->port(), "FloodCommands=0\n");
    std::string seen;
    ASSERT_TRUE(Kicked(*watcher, seen, 3)) << seen;
    sim->Signal(SIGUSR1);
    ASSERT_TRUE(watcher->ClosedByServer());
    watcher = Watcher(sim->port());  // the bot waits a second before it connects again
    const std::string joined = watcher->Cmd("sim_join client_nickname=Zwischendurch cgid=6");
    ASSERT_EQ(joined.substr(0, 5), "clid=") << joined;
    const int clid = std::stoi(joined.substr(5));
    seen.clear();
    EXPECT_TRUE(Kicked(*watcher, seen, clid)) << seen;
    const std::string out = StopBot();
    EXPECT_EQ(out, kStartUp +
                       "Kicke Gast 1...  OK\nKicke Jürgen...  OK\n"
                       "Verbindung verloren: vom Server getrennt\n" +
                       kStartUp + "Kicke Zwischendurch...  OK\n");
    EXPECT_EQ(CountOf(SimLog(), " clientlist"), 2u);
}

// A steady stream of joins against the server's flood limit: the bot paces its kicks to its
// default limit and is never refused.
TEST_F(BotEventsTest, EventKicksArePacedToTheFloodLimit) {
    auto sim = StartSim({"--flood", "10/3", "--groups", "6", "--max-clients", "60"});
    ASSERT_GT(sim->port(), 0);
    StartBot(sim->port(), "");
    QueryConn actor(sim->port());
    EXPECT_EQ(actor.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(actor.Cmd("use sid=1"), kOk);
    std::this_thread::sleep_for(500ms);
    // Nine joins, three seconds apart in bunches of three, stay within the actor's own limit.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(actor.Cmd("sim_join").substr(0, 5), "clid=");
        std::this_thread::sleep_for(3100ms);
    }
    std::this_thread::sleep_for(2000ms);
    const std::string out = StopBot();
    EXPECT_EQ(out.find("524"), std::string::npos) << out;
    EXPECT_EQ(out.find("Flooding"), std::string::npos) << out;
    // Three of the starting clients, one of them protected, and the nine that joined.
    EXPECT_EQ(CountOf(out, " OK\n"), 2u + 3u + 9u) << out;
    EXPECT_EQ(CountOf(SimLog(), " clientlist"), 1u);
}

// A member that holds the configured group in the default channel too: the simulator sends the
// bot its join twice, and every kick from the channel leaves it there in the group. It is kicked
// once; its move by someone else into another channel of the group is kicked like any move, its
// return to the default channel is not, and the bot never looks at the moves its kicks cause.
TEST_F(BotEventsTest, AJoinSeenTwiceIsKickedOnceAndAKickIntoTheGroupDoesNotLoop) {
    auto sim = StartSim({"--flood", "10/3"});
    ASSERT_GT(sim->port(), 0);
    auto watcher = Watcher(sim->port());
    StartBot(sim->port(), "");
    std::string seen;
    ASSERT_TRUE(Kicked(*watcher, seen, 3)) << seen;

    QueryConn actor(sim->port());
    EXPECT_EQ(actor.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(actor.Cmd("use sid=1"), kOk);
    const std::string joined = actor.Cmd("sim_join client_nickname=Treu cid=1 cgid=6");
    ASSERT_EQ(joined.substr(0, 5), "clid=") << joined;
    const int clid = std::stoi(joined.substr(5));
    const std::string kick = " clientkick reasonid=4 clid=" + std::to_string(clid) + "\n";
    ASSERT_TRUE(Kicked(*watcher, seen, clid)) << seen;
    std::this_thread::sleep_for(1500ms);  // time for a second kick, were there one
    // Still online, in the default channel, in the group.
    const std::string info = actor.Cmd("clientinfo clid=" + std::to_string(clid));
    EXPECT_EQ(Value(SingleEntry(info), "cid"), "1") << info;
    EXPECT_EQ(Value(SingleEntry(info), "client_channel_group_id"), "6") << info;
    EXPECT_EQ(CountOf(BotLog(), kick), 1u);

    // Moved into another channel where it holds the group: kicked again, back into the default
    // channel.
    seen.clear();
    EXPECT_EQ(actor.Cmd("sim_move clid=" + std::to_string(clid) + " cid=2 cgid=6"), kOk);
    ASSERT_TRUE(Kicked(*watcher, seen, clid)) << seen;
    // Moved out of the group, then back into the default channel in the group: the kick would
    // leave it there.
    EXPECT_EQ(actor.Cmd("sim_move clid=" + std::to_string(clid) + " cid=3 cgid=7"), kOk);
    // Apart, so that the bot sees each move alone rather than only where the second one led.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(actor.Cmd("sim_move clid=" + std::to_string(clid) + " cid=1 cgid=6"), kOk);
    std::this_thread::sleep_for(1500ms);

    const std::string out = StopBot();
    const std::string log = BotLog();
    EXPECT_EQ(CountOf(log, kick), 2u) << log;
    // A look at each of the three moves of the actor's, none at those of the kicks.
    EXPECT_EQ(CountOf(log, " clientinfo clid=" + std::to_string(clid) + "\n"), 3u) << log;
    EXPECT_EQ(out, kStartUp +
                       "Kicke Gast 1...  OK\nKicke Jürgen...  OK\nKicke Treu...  OK\n"
                       "Kicke Treu...  OK\n");
}

// With the group the simulator gives every query client (8), the bot kicks neither itself nor
// anyone else: the voice clients are in other groups.
TEST_F(BotEventsTest, NeverKicksItsOwnQueryClient) {
    auto sim = StartSim({"--flood", "10/3"});
    ASSERT_GT(sim->port(), 0);
    StartBot(sim->port(), "", 8);
    // The start-up pass and a few event waits.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (CountOf(SimLog(), " servernotifyregister event=channel id=0\n") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(500ms);
    const std::string out = StopBot();
    EXPECT_EQ(out, kStartUp);
    EXPECT_EQ(CountOf(SimLog(), " clientkick"), 0u) << SimLog();
}

// The bot with pacing switched off in its settings meets the simulator's real limit: the server
// refuses with 524 and the time to wait, the bot waits and goes on over the same connection,
// paces from then on, kicks everyone and is never banned.
TEST_F(BotEventsTest, AFloodRefusalIsWaitedOutOnTheSameConnection) {
    auto sim = StartSim({"--flood", "10/3", "--groups", "6", "--max-clients", "60"});
    ASSERT_GT(sim->port(), 0);
    auto watcher = Watcher(sim->port());
    StartBot(sim->port(), "FloodCommands=0\n");
    std::string seen;
    ASSERT_TRUE(Kicked(*watcher, seen, 4)) << seen;
    // Eight joins at once, beyond what is left of the bot's budget.
    QueryConn actor(sim->port());
    EXPECT_EQ(actor.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(actor.Cmd("use sid=1"), kOk);
    std::vector<int> joined;
    for (int i = 0; i < 8; ++i) {
        const std::string reply = actor.Cmd("sim_join");
        ASSERT_EQ(reply.substr(0, 5), "clid=") << reply;
        joined.push_back(std::stoi(reply.substr(5)));
    }
    for (const int clid : joined) EXPECT_TRUE(Kicked(*watcher, seen, clid)) << seen;
    const std::string out = StopBot();
    EXPECT_EQ(CountOf(out, "Verbinden..."), 1u) << out;
    EXPECT_NE(out.find("Fehlertext: client is flooding\nFehlercode: 524\n"
                       "Der Server bremst wegen Flooding: neuer Versuch in "),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("3329"), std::string::npos) << out;
    EXPECT_EQ(CountOf(SimLog(), "address banned"), 0u);
}

// An address banned for flooding: the simulator greets, tells the ban with its time and closes.
// The bot says so with that time and tries again only once the ban is over, with a margin.
TEST_F(BotEventsTest, ABanGreetingIsToldAndWaitedOut) {
    auto sim = StartSim({"--flood", "10/3", "--flood-ban", "5"});
    ASSERT_GT(sim->port(), 0);
    // Ten commands, then ten more while told to wait: the address is banned.
    QueryConn flooder(sim->port());
    for (int i = 0; i < 21; ++i) flooder.SendRaw("version\n\r");
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (CountOf(SimLog(), "address banned") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    const auto banned = std::chrono::steady_clock::now();
    StartBot(sim->port(), "");
    deadline = banned + 20s;
    std::string out;
    while (CountOf(out = ReadAll(dir_ / "out.txt"), "Einloggen... OK\n") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_GE(std::chrono::steady_clock::now() - banned, 5s);
    out = StopBot();
    const std::string told =
        "Verbinden... OK\nEinloggen...TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\n"
        "Befehlsname: login\nFehlertext: connection failed, you are banned\nFehlercode: 3329\n"
        "Der Server sperrt diese Adresse noch ";
    ASSERT_EQ(out.substr(0, told.size()), told) << out;
    // The time the ban has left, as the server named it, and the bot's wait: two seconds more.
    const int left = std::stoi(out.substr(told.size()));
    EXPECT_GE(left, 1);
    EXPECT_LE(left, 5);
    const std::string then = std::to_string(left) + " s: neuer Versuch in " +
                             std::to_string(left + 2) + " s.\n" + kStartUp;
    EXPECT_EQ(out.substr(told.size(), then.size()), then) << out;
}

}  // namespace
#endif
