// The bot in event mode against the simulator: it kicks on the events of joins, moves and group
// changes, and walks the client list only at start-up.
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

    void StartBot(int port, const std::string& settings) {
        const fs::path exe = dir_ / "wendmoor";
        fs::copy_file(WENDMOOR_PATH, exe, fs::copy_options::overwrite_existing);
        {
            std::ofstream ini(dir_ / "wendmoor.ini");
            ini << "[Settings]\nHost=127.0.0.1\nPort=" << port
                << "\nPass=secret\nChannelGroup=6\nEvents=1\n"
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

    // A connection registered for the server's events, to see the bot's kicks as they happen.
    static std::unique_ptr<QueryConn> Watcher(int port) {
        auto q = std::make_unique<QueryConn>(port);
        EXPECT_EQ(q->Cmd("login serveradmin secret"), kOk);
        EXPECT_EQ(q->Cmd("use sid=1"), kOk);
        EXPECT_EQ(q->Cmd("servernotifyregister event=server"), kOk);
        return q;
    }

    // Waits until the watcher has seen the kick of client clid (no reason text: a bare key).
    static bool Kicked(QueryConn& q, std::string& seen, int clid) {
        const std::string needle = " reasonid=5 invokerid=";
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

TEST_F(BotEventsTest, KicksJoinersMovesAndGroupChangesWithoutAClientList) {
    auto sim = StartSim({"--flood", "off"});
    ASSERT_GT(sim->port(), 0);
    auto watcher = Watcher(sim->port());         // clid 5
    StartBot(sim->port(), "FloodCommands=0\n");  // clid 6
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
    EXPECT_EQ(actor.Cmd("sim_join client_nickname=Zwei cgid=7"), "clid=10\n\r" + std::string(kOk));
    EXPECT_EQ(actor.Cmd("sim_move clid=9 cid=2"), kOk);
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
    EXPECT_EQ(CountOf(log, " clientlist"), 1u) << log;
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
    EXPECT_EQ(out, kStartUp + "Kicke Gast 1...  OK\nKicke Jürgen...  OK\n" + kStartUp +
                       "Kicke Zwischendurch...  OK\n");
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

}  // namespace
#endif
