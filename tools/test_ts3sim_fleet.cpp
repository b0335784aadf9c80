// Many virtual servers on many instances: the simulator's servers, its cap on connections per
// address, its flood count per connection or per address and its idle limit; and the bot watching
// several of them at once, each section failing alone, sharing the flood budget of an instance,
// keeping idle connections open, and telling a service manager how it does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> SimArgs(std::vector<std::string> Extra) {
    std::vector<std::string> Args = {"--join-ms", "0", "--seed", "1", "--pass", "secret"};
    Args.insert(Args.end(), Extra.begin(), Extra.end());
    return Args;
}

std::size_t CountOf(const std::string& Text, const std::string& Needle) {
    std::size_t N = 0;
    for (std::size_t At = Text.find(Needle); At != std::string::npos;
         At = Text.find(Needle, At + Needle.size()))
        ++N;
    return N;
}

std::string ReadAll(const fs::path& Path) {
    std::ifstream In(Path);
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// ---- The simulator -------------------------------------------------------------------------

// Servers 1 to N are online on consecutive voice ports, and a join lands on the server selected.
TEST(Ts3SimFleet, HostsTheServersAskedForEachWithItsOwnClients) {
    Sim S(SimArgs({"--servers", "3", "--flood", "off", "--quiet"}));
    ASSERT_GT(S.port(), 0);
    QueryConn Q(S.port());
    EXPECT_EQ(Q.Cmd("login serveradmin secret"), kOk);
    const std::vector<Entry> Servers = ParseData(Q.Cmd("serverlist"));
    ASSERT_EQ(Servers.size(), 3u);
    for (std::size_t I = 0; I < 3; ++I) {
        EXPECT_EQ(Value(Servers[I], "virtualserver_id"), std::to_string(I + 1));
        EXPECT_EQ(Value(Servers[I], "virtualserver_port"), std::to_string(9987 + I));
        EXPECT_EQ(Value(Servers[I], "virtualserver_status"), "online");
    }
    EXPECT_EQ(Q.Cmd("use port=9989"), kOk);
    const std::string Joined = Q.Cmd("sim_join client_nickname=Dritter cgid=6");
    ASSERT_EQ(Joined.substr(0, 5), "clid=") << Joined;
    EXPECT_NE(Q.Cmd("clientlist -groups").find("client_nickname=Dritter"), std::string::npos);
    EXPECT_EQ(Q.Cmd("use sid=1"), kOk);
    EXPECT_EQ(Q.Cmd("clientlist").find("Dritter"), std::string::npos);
}

// One address holds at most the cap of query connections; the next is greeted, refused and
// closed, and a place that comes free is taken again.
TEST(Ts3SimFleet, CapsTheQueryConnectionsOfAnAddress) {
    Sim S(SimArgs({"--max-query-conns", "2", "--quiet"}));
    auto First = std::make_unique<QueryConn>(S.port());
    QueryConn Second(S.port());
    EXPECT_EQ(Second.Cmd("version").substr(0, 8), "version=");
    {
        QueryConn Third(S.port());
        EXPECT_EQ(Third.greeting(), kGreeting);
        EXPECT_EQ(Third.ReadReply(),
                  "error id=521 msg=too\\smany\\sclones\\salready\\sconnected\n\r");
        EXPECT_TRUE(Third.ClosedByServer());
    }
    First.reset();
    std::this_thread::sleep_for(100ms);
    QueryConn Again(S.port());
    EXPECT_EQ(Again.Cmd("version").substr(0, 8), "version=");
}

// Counted per connection, two connections each stay within the limit; counted per address,
// their commands add up.
TEST(Ts3SimFleet, CountsTheFloodLimitPerConnectionOrPerAddress) {
    for (const std::string Count : {"connection", "address"}) {
        SCOPED_TRACE(Count);
        Sim S(SimArgs({"--flood", "3/2", "--flood-count", Count, "--quiet"}));
        QueryConn A(S.port());
        QueryConn B(S.port());
        for (int I = 0; I < 2; ++I) EXPECT_EQ(A.Cmd("version").substr(0, 8), "version=");
        EXPECT_EQ(B.Cmd("version").substr(0, 8), "version=");
        const std::string Fourth = B.Cmd("version");
        if (Count == "connection")
            EXPECT_EQ(Fourth.substr(0, 8), "version=");
        else
            EXPECT_EQ(Fourth.substr(0, 13), "error id=524 ") << Fourth;
    }
}

// A connection that sends no command for longer than the limit is closed; commands keep one
// open, events that it receives and empty lines do not.
TEST(Ts3SimFleet, ClosesAConnectionIdleLongerThanItsLimit) {
    Sim S(SimArgs({"--idle-timeout", "1", "--flood", "off", "--join-ms", "150", "--quiet"}));
    QueryConn Busy(S.port());
    QueryConn Listening(S.port());
    EXPECT_EQ(Listening.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(Listening.Cmd("use sid=1"), kOk);
    EXPECT_EQ(Listening.Cmd("servernotifyregister event=server"), kOk);
    const auto Start = Clock::now();
    while (Clock::now() - Start < 1600ms) {
        EXPECT_EQ(Busy.Cmd("version").substr(0, 8), "version=");
        Listening.SendRaw("\n\r");
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_NE(Listening.Pending(50ms).find("notifycliententerview"), std::string::npos);
    EXPECT_TRUE(Listening.ClosedByServer(1s));
    EXPECT_EQ(Busy.Cmd("version").substr(0, 8), "version=");
}

// ---- The bot watching many servers ---------------------------------------------------------

#ifdef WENDMOOR_PATH

// A folder with a copy of the bot, its settings and its output.
class BotFleetTest : public ::testing::Test {
  protected:
    BotFleetTest() {
        static int Counter = 0;
        Dir = fs::temp_directory_path() /
              ("ts3sim-fleet-" + std::to_string(getpid()) + "-" + std::to_string(++Counter));
        fs::create_directories(Dir);
    }
    ~BotFleetTest() override {
        if (Bot > 0) {
            kill(Bot, SIGKILL);
            waitpid(Bot, nullptr, 0);
        }
        fs::remove_all(Dir);
    }

    // Environment: "NAME=value" entries added to the bot's own.
    void StartBot(const std::string& Ini, const std::vector<std::string>& Environment = {}) {
        const fs::path Exe = Dir / "wendmoor";
        fs::copy_file(WENDMOOR_PATH, Exe, fs::copy_options::overwrite_existing);
        std::ofstream(Dir / "wendmoor.ini") << Ini;
        fs::permissions(Dir / "wendmoor.ini", fs::perms::owner_read | fs::perms::owner_write);
        std::vector<std::string> Env = Environment;
        for (char** E = environ; *E != nullptr; ++E) Env.emplace_back(*E);
        std::vector<char*> Envp;
        for (std::string& E : Env) Envp.push_back(E.data());
        Envp.push_back(nullptr);
        const std::string Out = (Dir / "out.txt").string();
        const std::string ExePath = Exe.string();
        Bot = fork();
        if (Bot == 0) {
            const int Fd = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(Fd, STDOUT_FILENO);
            dup2(Fd, STDERR_FILENO);
            char* Argv[] = {const_cast<char*>("wendmoor"), nullptr};
            execve(ExePath.c_str(), Argv, Envp.data());
            _exit(127);
        }
    }

    std::string Output() const { return ReadAll(Dir / "out.txt"); }

    // Waits until the bot's output holds Text N times.
    bool WaitForOutput(const std::string& Text, std::size_t N = 1,
                       std::chrono::milliseconds Limit = 15s) const {
        const auto Deadline = Clock::now() + Limit;
        while (CountOf(Output(), Text) < N) {
            if (Clock::now() >= Deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::string StopBot() {
        kill(Bot, SIGTERM);
        waitpid(Bot, nullptr, 0);
        Bot = -1;
        return Output();
    }

    fs::path Dir;
    pid_t Bot = -1;
};

// A guest joins server Sid of the instance, by default into the kicked group 6.
std::string Join(int Port, int Sid, const std::string& Nick, int Group = 6) {
    QueryConn Q(Port);
    EXPECT_EQ(Q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(Q.Cmd("use sid=" + std::to_string(Sid)), kOk);
    const std::string Reply =
        Q.Cmd("sim_join client_nickname=" + Nick + " cgid=" + std::to_string(Group));
    EXPECT_EQ(Reply.substr(0, 5), "clid=") << Reply;
    return Nick;
}

const std::string KThreeSections =
    "[Settings]\nHost=127.0.0.1\nPass=secret\nChannelGroup=6\nEvents=1\n"
    "[Server a1]\nPort=@A\nVoicePort=9987\n"
    "[Server a2]\nPort=@A\nVoicePort=9988\nEvents=0\n"
    "[Server b]\nPort=@B\nVoicePort=9987\n";

std::string ThreeSections(int A, int B, const std::string& BExtra = "") {
    std::string Ini = KThreeSections;
    Ini.replace(Ini.find("@A"), 2, std::to_string(A));
    Ini.replace(Ini.find("@A"), 2, std::to_string(A));
    Ini.replace(Ini.find("@B"), 2, std::to_string(B));
    return Ini + BExtra;
}

// Three sections on two instances all kick, each line naming its section. Instance B stopped
// and started again costs section b its connection, which it gets back; sections a1 and a2 kick
// on without a pause meanwhile.
TEST_F(BotFleetTest, EachSectionKicksAndAnInstanceThatGoesAwayHoldsBackItsOwnAlone) {
    auto A = std::make_unique<Sim>(SimArgs({"--servers", "2", "--quiet"}));
    auto B = std::make_unique<Sim>(SimArgs({"--quiet"}));
    const int BPort = B->port();
    StartBot(ThreeSections(A->port(), BPort));
    Join(A->port(), 1, "Anna");
    Join(A->port(), 2, "Arno");
    // A simulator started anew hands out the same client and database ids again, which a real
    // server's database would not: Bruno, who joins after the restart, gets the guest's.
    Join(BPort, 1, "Gast", 8);
    Join(BPort, 1, "Berta");
    ASSERT_TRUE(WaitForOutput("a1: Kicke Anna...  OK\n")) << Output();
    ASSERT_TRUE(WaitForOutput("a2: Kicke Arno...  OK\n")) << Output();
    ASSERT_TRUE(WaitForOutput("b: Kicke Berta...  OK\n")) << Output();

    B.reset();  // stopped: b loses its connection and tries again and again
    ASSERT_TRUE(WaitForOutput("b: Verbindung verloren: vom Server getrennt\n")) << Output();
    for (int Round = 0; Round < 3; ++Round) {
        const auto Joined = Clock::now();
        Join(A->port(), 1, "Anton" + std::to_string(Round));
        Join(A->port(), 2, "Alma" + std::to_string(Round));
        ASSERT_TRUE(WaitForOutput("a1: Kicke Anton" + std::to_string(Round) + "...  OK\n"))
            << Output();
        ASSERT_TRUE(WaitForOutput("a2: Kicke Alma" + std::to_string(Round) + "...  OK\n"))
            << Output();
        // Events at once, polling within its Sleep (1 s), with room for a slow machine: neither
        // waits for b's reconnects, which soon lie seconds apart.
        EXPECT_LT(Clock::now() - Joined, 3s);
        std::this_thread::sleep_for(700ms);
    }
    B = std::make_unique<Sim>(SimArgs({"--quiet", "--port", std::to_string(BPort)}));
    ASSERT_EQ(B->port(), BPort);
    Join(BPort, 1, "Bruno");
    ASSERT_TRUE(WaitForOutput("b: Kicke Bruno...  OK\n", 1, 40s)) << Output();
    const std::string Out = StopBot();
    EXPECT_EQ(CountOf(Out, "a1: Verbinden... OK\n"), 1u) << Out;
    EXPECT_EQ(CountOf(Out, "a2: Verbinden... OK\n"), 1u) << Out;
    EXPECT_EQ(CountOf(Out, "a1: Verbindung verloren"), 0u) << Out;
    // Every line names its section.
    for (std::size_t At = 0; At < Out.size(); At = Out.find('\n', At) + 1) {
        const std::string Line = Out.substr(At, Out.find('\n', At) - At);
        EXPECT_TRUE(Line.starts_with("a1: ") || Line.starts_with("a2: ") ||
                    Line.starts_with("b: "))
            << Line;
    }
}

// A wrong password holds back its own section, which says so and tries again later; the other
// two kick. Only when every section fails its first start does the bot give up.
TEST_F(BotFleetTest, AWrongPasswordHoldsBackItsSectionAloneAndAllWrongEndsTheBot) {
    Sim A(SimArgs({"--servers", "2", "--quiet"}));
    Sim B(SimArgs({"--quiet"}));
    StartBot(ThreeSections(A.port(), B.port(), "Pass=falsch\n"));
    ASSERT_TRUE(WaitForOutput("b: Fehlertext: invalid loginname or password\n")) << Output();
    Join(A.port(), 1, "Anna");
    Join(A.port(), 2, "Arno");
    ASSERT_TRUE(WaitForOutput("a1: Kicke Anna...  OK\n")) << Output();
    ASSERT_TRUE(WaitForOutput("a2: Kicke Arno...  OK\n")) << Output();
    // Tried again after 2 s, and refused again.
    ASSERT_TRUE(WaitForOutput("b: Fehlertext: invalid loginname or password\n", 2, 10s))
        << Output();
    int Status = -1;
    kill(Bot, SIGTERM);
    waitpid(Bot, &Status, 0);
    Bot = -1;
    EXPECT_EQ(WEXITSTATUS(Status), 0);

    StartBot("[Settings]\nHost=127.0.0.1\nPass=falsch\n[Server a1]\nPort=" +
             std::to_string(A.port()) + "\n[Server b]\nPort=" + std::to_string(B.port()) + "\n");
    const auto Deadline = Clock::now() + 10s;
    while (waitpid(Bot, &Status, WNOHANG) == 0 && Clock::now() < Deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(WIFEXITED(Status)) << Output();
    EXPECT_EQ(WEXITSTATUS(Status), 1) << Output();
    Bot = -1;
    EXPECT_EQ(CountOf(Output(), "Fehlercode: 520\n"), 2u) << Output();
}

// Three sections on one instance that counts flooding per address: together they stay within
// its limit, as each would alone; a cap of two connections turns the third section away with a
// line saying so, while the other two go on.
TEST_F(BotFleetTest, SectionsOnOneInstanceShareItsFloodBudgetAndItsCapTurnsOneAway) {
    Sim S(SimArgs({"--servers", "3", "--flood", "10/3", "--flood-count", "address",
                   "--max-query-conns", "2"}),
          (Dir / "sim.log").string());
    StartBot("[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(S.port()) +
             "\nPass=secret\nChannelGroup=6\nSleep=100\n"
             "[Server s1]\nVoicePort=9987\n[Server s2]\nVoicePort=9988\n"
             "[Server s3]\nVoicePort=9989\n");
    ASSERT_TRUE(WaitForOutput("Der Server hat die Verbindung abgewiesen und geschlossen, "
                              "vielleicht weil er von dieser Adresse keine weitere annimmt (der "
                              "Bot hat 2 andere dorthin offen): neuer Versuch in 2 s.\n"))
        << Output();
    std::this_thread::sleep_for(5s);
    const std::string Out = StopBot();
    const std::string Log = ReadAll(Dir / "sim.log");
    EXPECT_EQ(CountOf(Log, "flooding"), 0u) << Out;
    // Both connected sections polled, each a fair share of the budget.
    const std::size_t Lists = CountOf(Log, " clientlist -groups\n");
    EXPECT_GE(Lists, 8u) << Log;
    EXPECT_EQ(CountOf(Out, "TTS3Error"), CountOf(Out, "Fehlercode: 521\n")) << Out;
}

// The simulator closes connections idle for two seconds; the bot polls every five and sends a
// keep-alive in between, so it keeps one connection. Without the keep-alive it loses it.
TEST_F(BotFleetTest, KeepsOneConnectionThroughPausesLongerThanTheIdleLimit) {
    for (const std::string KeepAlive : {"1", "0"}) {
        SCOPED_TRACE("KeepAlive=" + KeepAlive);
        Sim S(SimArgs({"--idle-timeout", "2", "--quiet"}));
        StartBot("[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(S.port()) +
                 "\nPass=secret\nChannelGroup=6\nSleep=5000\nKeepAlive=" + KeepAlive + "\n");
        ASSERT_TRUE(WaitForOutput("Einloggen... OK\n")) << Output();
        std::this_thread::sleep_for(11s);
        const std::string Out = StopBot();
        if (KeepAlive == "1") {
            EXPECT_EQ(Out, "Verbinden... OK\nEinloggen... OK\n");
        } else {
            EXPECT_NE(Out.find("Verbindung verloren: vom Server getrennt\n"), std::string::npos)
                << Out;
        }
    }
}

// Under a service manager (a notify socket of the test's own), the bot tells READY once its
// server has started, keeps a status line, and pings the watchdog while it works.
TEST_F(BotFleetTest, TellsAServiceManagerReadyStatusAndWatchdogPings) {
    Sim S(SimArgs({"--flood", "off", "--quiet"}));
    const fs::path SocketPath = Dir / "notify";
    const int Socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(Socket, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strncpy(Address.sun_path, SocketPath.c_str(), sizeof Address.sun_path - 1);
    ASSERT_EQ(bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    StartBot("[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(S.port()) +
                 "\nPass=secret\nChannelGroup=6\nEvents=1\n",
             {"NOTIFY_SOCKET=" + SocketPath.string(), "WATCHDOG_USEC=400000"});
    const std::string Connected =
        "STATUS=1 Server überwacht, 1 verbunden, 0 Clients in der letzten Stunde gekickt\n";
    std::vector<std::string> Messages;
    bool Joined = false;
    const auto Deadline = Clock::now() + 6s;
    while (Clock::now() < Deadline) {
        pollfd P{Socket, POLLIN, 0};
        if (poll(&P, 1, 50) <= 0) continue;
        char Buffer[4096];
        const ssize_t N = recv(Socket, Buffer, sizeof Buffer, 0);
        if (N <= 0) continue;
        Messages.emplace_back(Buffer, static_cast<std::size_t>(N));
        // A guest joins once the status line shows the connection.
        if (!Joined && Messages.back().find(Connected) != std::string::npos) {
            Join(S.port(), 1, "Gustav");
            Joined = true;
        }
    }
    const std::string Out = StopBot();
    close(Socket);
    std::string All;
    for (const std::string& M : Messages) All += M;
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.front().substr(0, 7), "STATUS=");
    EXPECT_EQ(CountOf(All, "READY=1\n"), 1u) << All;
    EXPECT_TRUE(Joined) << All;
    EXPECT_NE(All.find("STATUS=1 Server überwacht, 1 verbunden, 1 Client in der letzten Stunde "
                       "gekickt\n"),
              std::string::npos)
        << All << Out;
    // A ping about every 200 ms for six seconds (30), with room for a slow machine.
    EXPECT_GE(CountOf(All, "WATCHDOG=1\n"), 15u) << All;
    // READY comes after the start-up, which a first status line precedes.
    EXPECT_LT(All.find("STATUS="), All.find("READY=1"));
}

#endif  // WENDMOOR_PATH

}  // namespace
