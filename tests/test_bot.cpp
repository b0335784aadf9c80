// The wendmoor bot: its settings reader, its loop run in-process with a recorded sleep (so that
// pauses of up to an hour cost nothing), and the real executable against the scripted loopback
// server, comparing console output and wire bytes exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bot/settings.h"
#include "bot/wendmoor.h"
#include "loopback_server.h"

namespace Wendmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestrunTS3A::Testing::TLoopbackServer;
using TClock = std::chrono::steady_clock;

const std::string KOk = "error id=0 msg=ok\n\r";
const std::string KStartUpOutput = "Verbinden... OK\nEinloggen... OK\n";
// What the bot sends to log in with the settings of BaseIni().
const std::string KStartUpBytes =
    "login client_login_name=serveradmin client_login_password=\n\r"
    "use port=9987\n\r"
    "clientupdate client_nickname=Wendmoor\n\r";
const std::string KList = "clientlist -groups\n\r";

// A client list reply; each client is {clid, nickname (escaped), channel group}.
struct TClient {
    int Clid;
    std::string Nick;
    std::string Group;
};
std::string ListReply(const std::vector<TClient>& Clients) {
    std::string Reply;
    for (const TClient& C : Clients) {
        if (!Reply.empty()) Reply += '|';
        Reply += "clid=" + std::to_string(C.Clid) +
                 " cid=1 client_database_id=" + std::to_string(C.Clid + 100) +
                 " client_nickname=" + C.Nick +
                 " client_type=0 client_servergroups=8 client_channel_group_id=" + C.Group +
                 " client_channel_group_inherited_channel_id=1";
    }
    return Reply + "\n\r" + KOk;
}

class TTempDir {
  public:
    TTempDir() {
        std::string Pattern = (fs::temp_directory_path() / "wendmoor-test-XXXXXX").string();
        if (mkdtemp(Pattern.data()) == nullptr)
            throw std::system_error(errno, std::system_category(), "mkdtemp");
        FPath = Pattern;
    }
    ~TTempDir() {
        std::error_code Ignored;
        fs::remove_all(FPath, Ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const fs::path& Path() const { return FPath; }

  private:
    fs::path FPath;
};

// Replaces the file in one step, so that a bot reading it meanwhile never sees half of it.
void WriteFile(const fs::path& Path, const std::string& Text) {
    const fs::path Temp = Path.string() + ".new";
    {
        std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
        Out << Text;
        if (!Out) throw std::runtime_error("cannot write " + Temp.string());
    }
    fs::rename(Temp, Path);
}

std::string BaseIni(std::uint16_t Port) {
    return "[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Port) + "\nSleep=100\n";
}

std::size_t CountOf(const std::string& Text, std::string_view Needle) {
    std::size_t Count = 0;
    for (std::size_t At = Text.find(Needle); At != std::string::npos;
         At = Text.find(Needle, At + Needle.size()))
        ++Count;
    return Count;
}

std::uint16_t ClosedPort() {
    return KestrunTS3A::Testing::TLoopbackServer::ClosedPort();
}

// ---- Settings ----------------------------------------------------------------------------

TEST(WendmoorSettings, ParsesIniIntegerNotation) {
    constexpr std::int64_t D = 77;
    const struct {
        const char* Text;
        std::int64_t Want;
    } Cases[] = {
        {"10011", 10011},
        {"0", 0},
        {"010", 10},  // decimal, not octal
        {"-5", -5},
        {"+7", 7},
        {"+-5", D},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1F", 31},
        {"$ff", 255},
        {"0x", D},  // two characters only: taken as decimal, which fails
        {"$", D},
        {"0x1G", D},
        {"0x-1", D},
        {"-0x10", D},
        {"$+1", D},
        {"abc", D},
        {"12abc", D},
        {"1.5", D},
        {"", D},
        {"  42\t", 42},
        {" 0x10 ", 16},
        {"   ", D},
        {"4 2", D},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", D},
        {"0x7FFFFFFFFFFFFFFF", INT64_MAX},
        {"0x8000000000000000", D},
        {"$100000005", 4294967301},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ParseIniInteger(C.Text, D), C.Want) << '"' << C.Text << '"';
}

TEST(WendmoorSettings, MissingFileGivesDefaults) {
    TTempDir Dir;
    const TSettings S((Dir.Path() / "wendmoor.ini").string());
    EXPECT_EQ(S.Host(), u"localhost");
    EXPECT_EQ(S.Port(), 10011);
    EXPECT_EQ(S.User(), u"serveradmin");
    EXPECT_EQ(S.Pass(), u"");
    EXPECT_EQ(S.ChannelGroup(), 1);
    EXPECT_EQ(S.VoicePort(), 9987);
    EXPECT_EQ(S.Name(), u"Wendmoor");
    EXPECT_EQ(S.Reason(), u"");
    EXPECT_EQ(S.SleepMs(), 1000);
}

TEST(WendmoorSettings, ReadsSectionKeysQuotesAndUtf8) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    WriteFile(Path,
              "; the bot\n"
              "Host=top.example\n"
              "[Other]\n"
              "User=other\n"
              "[settings]\n"
              "  HOST =  ts.example.org  \n"
              "port=75548\n"            // low 16 bits: 10012
              "User=\"  wächter  \"\n"  // quotes keep the blanks
              "Pass='p w'\n"
              "Name=Erster\n"
              "Name=Zweiter\n"  // the first one counts
              "Reason=Tschüss ; a comment\n"
              "VoicePort=-1\n"
              "ChannelGroup=$100000005\n"
              "Sleep=\"250\"\n"
              "[Later]\n"
              "Pass=later\n");
    const TSettings S(Path.string());
    EXPECT_EQ(S.Host(), u"ts.example.org");
    EXPECT_EQ(S.Port(), 10012);
    EXPECT_EQ(S.User(), u"  w\u00e4chter  ");
    EXPECT_EQ(S.Pass(), u"p w");
    EXPECT_EQ(S.Name(), u"Erster");
    EXPECT_EQ(S.Reason(), u"Tsch\u00fcss");
    EXPECT_EQ(S.VoicePort(), 65535);
    EXPECT_EQ(S.ChannelGroup(), 4294967301);
    EXPECT_EQ(S.SleepMs(), 250);

    // Read anew on every call.
    WriteFile(Path, "[Settings]\nReason=\"half\nPort=abc\n");
    EXPECT_EQ(S.Reason(), u"\"half");
    EXPECT_EQ(S.Port(), 10011);
    EXPECT_EQ(S.Host(), u"localhost");
}

TEST(WendmoorSettings, SleepIsClampedAndFallsBackToDefault) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    const struct {
        const char* Value;
        std::int64_t Want;
    } Cases[] = {
        {"250", 250},  {"100", 100},         {"99", 100},          {"0", 100},
        {"-5", 100},   {"3600000", 3600000}, {"3600001", 3600000}, {"$7FFFFFFFFFFFFFFF", 3600000},
        {"abc", 1000}, {"", 1000},           {"0x3E8", 1000},
    };
    for (const auto& C : Cases) {
        WriteFile(Path, std::string("[Settings]\nSleep=") + C.Value + "\n");
        EXPECT_EQ(S.SleepMs(), C.Want) << C.Value;
    }
}

// ---- The loop, in-process ------------------------------------------------------------------

// Runs the bot with a sleep that only records; OnSleep sees the pause number (from 1) and may
// stop the bot. A watchdog stops it too, so that a bot that never pauses cannot hang the test.
class WendmoorLoop : public ::testing::Test {
  protected:
    int RunBot(std::function<void(std::size_t Number, TWendmoor& Bot)> OnSleep) {
        TWendmoor* BotPtr = nullptr;
        TWendmoor Bot(IniPath.string(), Out, [&](std::chrono::milliseconds Length) {
            Sleeps.push_back(Length.count());
            OnSleep(Sleeps.size(), *BotPtr);
        });
        BotPtr = &Bot;
        std::mutex M;
        std::condition_variable Done;
        bool Finished = false;
        std::thread Watchdog([&] {
            std::unique_lock Lock(M);
            if (!Done.wait_for(Lock, 30s, [&] { return Finished; })) {
                ADD_FAILURE() << "bot did not stop";
                Bot.Stop();
            }
        });
        const int Status = Bot.Run();
        {
            std::lock_guard Lock(M);
            Finished = true;
        }
        Done.notify_all();
        Watchdog.join();
        return Status;
    }

    TTempDir Dir;
    fs::path IniPath = Dir.Path() / "wendmoor.ini";
    std::ostringstream Out;
    std::vector<std::int64_t> Sleeps;
};

TEST_F(WendmoorLoop, FailedCyclePausesWithSleepReadAnewAndClamped) {
    auto Server = std::make_unique<TLoopbackServer>();
    Server->Reply(KOk).Reply(KOk).Reply(KOk);
    Server->SetResponder([](const std::string&) {
        return std::string("error id=2568 msg=insufficient\\sclient\\spermissions\n\r");
    });
    WriteFile(IniPath,
              "[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Server->Port()) + "\nSleep=0\n");
    const int Status = RunBot([&](std::size_t Number, TWendmoor& Bot) {
        const std::string Base = "[Settings]\nHost=127.0.0.1\nPort=1\n";
        if (Number == 1) WriteFile(IniPath, Base + "Sleep=99999999999\n");
        if (Number == 2) WriteFile(IniPath, Base + "Sleep=abc\n");
        if (Number == 3) Bot.Stop();
    });
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(Sleeps, (std::vector<std::int64_t>{100, 3600000, 1000}));
    // Refused commands are silent and do not cost the connection.
    EXPECT_EQ(Out.str(), KStartUpOutput);
    EXPECT_EQ(Server->Received(), KStartUpBytes + KList + KList + KList);
    EXPECT_EQ(Server->Accepted(), 1);
}

TEST_F(WendmoorLoop, ReconnectsWithDoublingPauseAndResetsAfterSuccess) {
    auto Server = std::make_unique<TLoopbackServer>();
    const std::uint16_t Port = Server->Port();
    Server->Reply(KOk).Reply(KOk).Reply(KOk).Close();  // lost after start-up
    Server->Reply("error id=520 msg=invalid\\sloginname\\sor\\spassword\n\r");  // refused
    Server->Reply(KOk).Reply(KOk).Reply(KOk).Close();                           // back, lost again
    WriteFile(IniPath, BaseIni(Port));
    std::string ServerGot;
    const int Status = RunBot([&](std::size_t Number, TWendmoor& Bot) {
        if (Number == 3) {
            ServerGot = Server->Received();
            Server.reset();  // from now on the port refuses connections
        }
        if (Number == 11) Bot.Stop();
    });
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(Sleeps, (std::vector<std::int64_t>{1000, 2000, 1000, 2000, 4000, 8000, 16000, 32000,
                                                 60000, 60000, 60000}));
    std::string Refused = "Verbinden...ETcpError: Verbindung zu 127.0.0.1:" + std::to_string(Port) +
                          " fehlgeschlagen: Connection refused\n";
    std::string Want = KStartUpOutput +
                       "Verbinden... OK\n"
                       "Einloggen...TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\r\n"
                       "Befehlsname: login\r\n"
                       "Fehlertext: invalid loginname or password\r\n"
                       "Fehlercode: 520\n" +
                       KStartUpOutput;
    for (int I = 0; I < 8; ++I) Want += Refused;
    EXPECT_EQ(Out.str(), Want) << "the server received:\n" << ServerGot;
}

TEST_F(WendmoorLoop, ErrorOutsideTheLibraryEndsWithStatusTwo) {
    TLoopbackServer Server;
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(ListReply({{5, "A", "2"}}));
    WriteFile(IniPath, BaseIni(Server.Port()));
    const int Status =
        RunBot([](std::size_t, TWendmoor&) { throw std::runtime_error("Uhr kaputt"); });
    EXPECT_EQ(Status, 2);
    EXPECT_EQ(Out.str(), KStartUpOutput + "Unerwarteter Fehler: Uhr kaputt\n");
}

// ---- The executable ------------------------------------------------------------------------

#ifndef WENDMOOR_PATH
#error "WENDMOOR_PATH must name the built wendmoor executable"
#endif

// The bot as a child process with its stdout on a pipe. Killed and reaped on every way out.
class TBotProcess {
  public:
    explicit TBotProcess(const fs::path& Exe) {
        const std::string Path = Exe.string();
        int Fds[2];
        if (pipe2(Fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category());
        FPid = fork();
        if (FPid == 0) {
            // Only async-signal-safe calls between fork and exec: the test has threads.
            dup2(Fds[1], STDOUT_FILENO);
            char* const Argv[] = {const_cast<char*>(Path.c_str()), nullptr};
            execv(Path.c_str(), Argv);
            _exit(127);
        }
        const int ForkError = errno;
        close(Fds[1]);
        FOut = Fds[0];
        if (FPid < 0) {
            close(FOut);
            throw std::system_error(ForkError, std::system_category(), "fork");
        }
    }
    ~TBotProcess() {
        Kill();
        close(FOut);
    }
    TBotProcess(const TBotProcess&) = delete;
    TBotProcess& operator=(const TBotProcess&) = delete;

    // Reads the output until it holds Text (or the time runs out); returns all of it so far.
    std::string WaitForOutput(std::string_view Text, std::chrono::milliseconds Limit = 10s) {
        const auto Deadline = TClock::now() + Limit;
        while (FOutput.find(Text) == std::string::npos && !FEof && ReadSome(Deadline)) {
        }
        return FOutput;
    }

    // The exit status once the bot has ended by itself, or nothing after Limit.
    std::optional<int> WaitForExit(std::chrono::milliseconds Limit = 10s) {
        const auto Deadline = TClock::now() + Limit;
        while (FPid > 0) {
            int Status = 0;
            const pid_t R = waitpid(FPid, &Status, WNOHANG);
            if (R == FPid) {
                FPid = -1;
                FStatus = Status;
                break;
            }
            if (TClock::now() >= Deadline) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        return FStatus;
    }

    // Kills the bot (if it still runs) and returns everything it printed.
    std::string FinalOutput() {
        Kill();
        const auto Deadline = TClock::now() + 5s;
        while (!FEof && ReadSome(Deadline)) {
        }
        return FOutput;
    }

  private:
    void Kill() {
        if (FPid <= 0) return;
        kill(FPid, SIGKILL);
        int Status = 0;
        waitpid(FPid, &Status, 0);
        FPid = -1;
        FStatus = Status;
    }

    // False when the deadline has passed.
    bool ReadSome(TClock::time_point Deadline) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now());
        if (Left.count() <= 0) return false;
        pollfd P{FOut, POLLIN, 0};
        if (poll(&P, 1, static_cast<int>(Left.count())) <= 0) return true;
        char Buffer[4096];
        const ssize_t N = read(FOut, Buffer, sizeof Buffer);
        if (N > 0)
            FOutput.append(Buffer, static_cast<std::size_t>(N));
        else if (N == 0 || errno != EINTR)
            FEof = true;
        return true;
    }

    pid_t FPid = -1;
    int FOut = -1;
    bool FEof = false;
    std::string FOutput;
    std::optional<int> FStatus;
};

// Each test gets its own folder with a copy of the executable, so that the settings file beside
// it is the test's own.
class WendmoorProcess : public ::testing::Test {
  protected:
    std::unique_ptr<TBotProcess> Start(const std::optional<std::string>& Ini) {
        const fs::path Exe = Dir.Path() / "wendmoor";
        fs::copy_file(WENDMOOR_PATH, Exe, fs::copy_options::overwrite_existing);
        fs::permissions(Exe, fs::perms::owner_all);
        if (Ini) WriteFile(Dir.Path() / "wendmoor.ini", *Ini);
        return std::make_unique<TBotProcess>(Exe);
    }

    // Kills the bot once Output has appeared and the server holds Bytes; compares both exactly.
    void ExpectSession(TBotProcess& Bot, const std::string& Output, const std::string& Bytes) {
        Bot.WaitForOutput(Output);
        Server.WaitForReceived(Bytes.size());
        EXPECT_EQ(Bot.FinalOutput(), Output);
        EXPECT_EQ(Server.Received(), Bytes);
    }

    TTempDir Dir;
    TLoopbackServer Server;
};

TEST_F(WendmoorProcess, KicksTheClientsOfTheConfiguredChannelGroup) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    // Group 5 is the configured group cut to 32 bits; group 1 is the default: neither matches.
    Server.Reply(ListReply({{5, "A", "4294967301"},
                            {6, "Wendmoor\\sZwei", "5"},
                            {8, "C", "1"},
                            {7, "Björn\\sB", "4294967301"}}));
    Server.Reply(KOk).Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()) +
                     "User=wächter\nPass=geheim 1\nChannelGroup=$100000005\n"
                     "VoicePort=0x2704\nName=Wendmoor Zwei\n");
    // The second list goes unanswered: the bot waits for it until it is killed.
    ExpectSession(*Bot, KStartUpOutput + "Kicke A...  OK\nKicke Björn B...  OK\n",
                  "login client_login_name=wächter client_login_password=geheim\\s1\n\r"
                  "use port=9988\n\r"
                  "clientupdate client_nickname=Wendmoor\\sZwei\n\r"
                  "clientlist -groups\n\r"
                  "clientkick reasonid=4 clid=5\n\r"
                  "clientkick reasonid=4 clid=7\n\r"
                  "clientlist -groups\n\r");
    EXPECT_EQ(Server.Accepted(), 1);
}

TEST_F(WendmoorProcess, DefaultsReachTheWire) {
    // Only where to connect is set; login, server, nickname, channel group, reason and pause
    // are the defaults.
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    Server.Reply(ListReply({{5, "A", "2"}, {9, "D", "1"}}));
    Server.Reply(KOk);
    auto Bot = Start("[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Server.Port()) + "\n");
    const std::string Kicked = KStartUpBytes + KList + "clientkick reasonid=4 clid=9\n\r";
    Server.WaitForReceived(Kicked.size());
    const auto KickedAt = TClock::now();
    Server.WaitForReceived(Kicked.size() + KList.size());
    EXPECT_GE(TClock::now() - KickedAt, 900ms);  // default pause: 1000 ms
    ExpectSession(*Bot, KStartUpOutput + "Kicke D...  OK\n", Kicked + KList);
}

// Without any settings file the bot goes to localhost port 10011 with every default. The test
// needs that port on this machine; where something else holds it, there is nothing to show.
TEST(WendmoorWithoutSettings, GoesToLocalhostPort10011WithTheDefaults) {
    std::unique_ptr<TLoopbackServer> Server;
    try {
        Server = std::make_unique<TLoopbackServer>(false, 10011);
    } catch (const std::system_error&) {
        GTEST_SKIP() << "port 10011 is taken on this machine";
    }
    Server->Reply(KOk).Reply(KOk).Reply(KOk);
    Server->Reply(ListReply({{4, "Gast", "1"}, {6, "Admin", "5"}})).Reply(KOk);
    TTempDir Dir;
    const fs::path Exe = Dir.Path() / "wendmoor";
    fs::copy_file(WENDMOOR_PATH, Exe);
    ASSERT_FALSE(fs::exists(Dir.Path() / "wendmoor.ini"));
    TBotProcess Bot(Exe);
    const std::string Output = KStartUpOutput + "Kicke Gast...  OK\n";
    const std::string Bytes = KStartUpBytes + KList + "clientkick reasonid=4 clid=4\n\r";
    Bot.WaitForOutput(Output);
    Server->WaitForReceived(Bytes.size());
    EXPECT_EQ(Bot.FinalOutput(), Output);
    EXPECT_EQ(Server->Received().substr(0, Bytes.size()), Bytes);
}

struct TStartUpFailure {
    const char* Name;
    int RepliesBefore;  // start-up commands answered with ok before the refusal
    std::string Refusal;
    std::string Output;
    std::string Bytes;
};

void PrintTo(const TStartUpFailure& Case, std::ostream* Os) {
    *Os << Case.Name;
}

class WendmoorStartUpFailure : public WendmoorProcess,
                               public ::testing::WithParamInterface<TStartUpFailure> {};

TEST_P(WendmoorStartUpFailure, IsReportedAndEndsWithStatusOne) {
    const TStartUpFailure& C = GetParam();
    for (int I = 0; I < C.RepliesBefore; ++I) Server.Reply(KOk);
    Server.Reply(C.Refusal);
    auto Bot = Start(BaseIni(Server.Port()));
    const std::optional<int> Status = Bot->WaitForExit();
    ASSERT_TRUE(Status.has_value()) << "still running";
    EXPECT_TRUE(WIFEXITED(*Status) && WEXITSTATUS(*Status) == 1) << *Status;
    EXPECT_EQ(Bot->FinalOutput(), C.Output);
    EXPECT_EQ(Server.Received(), C.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WendmoorStartUpFailure,
    ::testing::Values(
        TStartUpFailure{"Login", 0, "error id=520 msg=invalid\\sloginname\\sor\\spassword\n\r",
                        "Verbinden... OK\n"
                        "Einloggen...TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\r\n"
                        "Befehlsname: login\r\n"
                        "Fehlertext: invalid loginname or password\r\n"
                        "Fehlercode: 520\n",
                        "login client_login_name=serveradmin client_login_password=\n\r"},
        TStartUpFailure{"UnknownServer", 1, "error id=1024 msg=invalid\\sserverID\n\r",
                        KStartUpOutput +
                            "TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\r\n"
                            "Befehlsname: use\r\n"
                            "Fehlertext: invalid serverID\r\n"
                            "Fehlercode: 1024\n",
                        "login client_login_name=serveradmin client_login_password=\n\r"
                        "use port=9987\n\r"},
        TStartUpFailure{
            "NicknameTaken", 2, "error id=513 msg=nickname\\sis\\salready\\sin\\suse\n\r",
            KStartUpOutput + "TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\r\n"
                             "Befehlsname: clientupdate\r\n"
                             "Fehlertext: nickname is already in use\r\n"
                             "Fehlercode: 513\n",
            KStartUpBytes}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(WendmoorProcess, RefusedFirstConnectEndsWithStatusOne) {
    const std::uint16_t Port = ClosedPort();
    auto Bot = Start("[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Port) + "\n");
    const std::optional<int> Status = Bot->WaitForExit();
    ASSERT_TRUE(Status.has_value()) << "still running";
    EXPECT_TRUE(WIFEXITED(*Status) && WEXITSTATUS(*Status) == 1) << *Status;
    EXPECT_EQ(Bot->FinalOutput(),
              "Verbinden...ETcpError: Verbindung zu 127.0.0.1:" + std::to_string(Port) +
                  " fehlgeschlagen: Connection refused\n");
}

TEST_F(WendmoorProcess, FailedKickSkipsTheRestOfTheCycle) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    const std::string List = ListReply({{5, "A", "1"}, {7, "B", "1"}});
    Server.Reply(List).Reply("error id=512 msg=invalid\\sclientID\n\r");
    Server.Reply(List).Reply(KOk).Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()));
    ExpectSession(*Bot, KStartUpOutput + "Kicke A... Kicke A...  OK\nKicke B...  OK\n",
                  KStartUpBytes + KList + "clientkick reasonid=4 clid=5\n\r" + KList +
                      "clientkick reasonid=4 clid=5\n\r"
                      "clientkick reasonid=4 clid=7\n\r" +
                      KList);
    EXPECT_EQ(Server.Accepted(), 1);
}

TEST_F(WendmoorProcess, SleepAndReasonEditsTakeEffectWhileRunning) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    Server.SetResponder([](const std::string& Line) {
        return Line == "clientlist -groups" ? ListReply({{5, "A", "1"}}) : KOk;
    });
    auto Bot = Start(BaseIni(Server.Port()));
    const std::string First = KStartUpBytes + KList + "clientkick reasonid=4 clid=5\n\r" + KList;
    EXPECT_EQ(Server.WaitForReceived(First.size()).substr(0, First.size()), First);

    // Time of the arrival of list number N, polled.
    auto ListArrival = [&](std::size_t N) -> std::optional<TClock::time_point> {
        const auto Deadline = TClock::now() + 10s;
        while (CountOf(Server.Received(), KList) < N) {
            if (TClock::now() >= Deadline) return std::nullopt;
            std::this_thread::sleep_for(2ms);
        }
        return TClock::now();
    };
    const auto A = ListArrival(3), B = ListArrival(4);
    ASSERT_TRUE(A && B);
    EXPECT_LT(*B - *A, 800ms);

    WriteFile(Dir.Path() / "wendmoor.ini",
              "[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Server.Port()) +
                  "\nSleep=1200\nReason=Tschüss\n");
    const std::size_t Seen = CountOf(Server.Received(), KList);
    // The cycle after the next one is the first that surely read the new pause.
    const auto C = ListArrival(Seen + 2), D = ListArrival(Seen + 3);
    ASSERT_TRUE(C && D);
    EXPECT_GE(*D - *C, 1100ms);
    EXPECT_LT(*D - *C, 5000ms);
    const std::string Bytes = Server.Received();
    EXPECT_NE(Bytes.find("clientkick reasonid=4 reasonmsg=Tschüss clid=5\n\r"), std::string::npos);
    // One line per kick; the kill may cut the last one short.
    const std::string Output = Bot->FinalOutput();
    std::string Want = KStartUpOutput;
    while (Want.size() < Output.size()) Want += "Kicke A...  OK\n";
    EXPECT_TRUE(Want == Output || Want.substr(0, Output.size() + 4) == Output + " OK\n") << Output;
    EXPECT_GE(CountOf(Output, "Kicke A...  OK\n"), 5u);
}

TEST_F(WendmoorProcess, StartsOverWhenTheServerDropsTheConnection) {
    const std::string Session = KStartUpBytes + KList + "clientkick reasonid=4 clid=5\n\r";
    for (int Round = 0; Round < 2; ++Round) {
        Server.Reply(KOk).Reply(KOk).Reply(KOk);
        Server.Reply(ListReply({{5, "A", "1"}})).Reply(KOk);
        if (Round == 0) Server.Close();
    }
    auto Bot = Start(BaseIni(Server.Port()));
    ExpectSession(*Bot, KStartUpOutput + "Kicke A...  OK\n" + KStartUpOutput + "Kicke A...  OK\n",
                  Session + Session + KList);
    EXPECT_EQ(Server.Accepted(), 2);
}

}  // namespace
}  // namespace Wendmoor
