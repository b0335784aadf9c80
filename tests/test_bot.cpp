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
#include <atomic>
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
#include "helper_system.h"
#include "loopback_server.h"
#include "query/ssh_transport.h"
#include "ssh_front.h"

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

// Replaces the file in one step, so that a bot reading it meanwhile never sees half of it. Only
// the owner may read it, as a file holding a password should be.
void WriteFile(const fs::path& Path, const std::string& Text,
               fs::perms Rights = fs::perms::owner_read | fs::perms::owner_write) {
    const fs::path Temp = Path.string() + ".new";
    {
        std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
        Out << Text;
        if (!Out) throw std::runtime_error("cannot write " + Temp.string());
    }
    fs::permissions(Temp, Rights);
    fs::rename(Temp, Path);
}

// Without flood pacing, as for a bot on the server's whitelist, so that quick cycles stay quick.
std::string BaseIni(std::uint16_t Port) {
    return "[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Port) +
           "\nSleep=100\nFloodCommands=0\n";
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
              "port=10012\n"
              "User=\"  wächter  \"\n"  // quotes keep the blanks
              "Pass='p w'\n"
              "Name=Erster\n"
              "Name=Zweiter\n"  // the first one counts
              "Reason=Tschüss ; a comment\n"
              "VoicePort=0xFFFF\n"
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

TEST(WendmoorSettings, RefusesPortsAndGroupsThatCannotBeRight) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    const std::string Where = " in " + Path.string() + " ist ungültig: ";
    const struct {
        const char* Line;
        std::int64_t Want;  // -1: refused with Message
        std::string Message;
    } Cases[] = {
        {"Port=1", 1, ""},
        {"Port=65535", 65535, ""},
        {"Port=0xFFFF", 65535, ""},
        {"Port=abc", 10011, ""},  // does not parse: the default, as before
        {"Port=0", -1, "Einstellung Port=0" + Where + "erlaubt sind 1 bis 65535."},
        {"Port=99999", -1, "Einstellung Port=99999" + Where + "erlaubt sind 1 bis 65535."},
        {"Port=\" $1869F \"", -1, "Einstellung Port=$1869F" + Where + "erlaubt sind 1 bis 65535."},
        {"Port=-1", -1, "Einstellung Port=-1" + Where + "erlaubt sind 1 bis 65535."},
        {"voiceport=65536", -1,
         "Einstellung VoicePort=65536" + Where + "erlaubt sind 1 bis 65535."},
        {"VoicePort=9988", 9988, ""},
        {"ChannelGroup=0", 0, ""},
        {"ChannelGroup=-1", -1,
         "Einstellung ChannelGroup=-1" + Where + "erlaubt sind Zahlen ab 0."},
        {"ChannelGroup=-0x1", 1, ""},  // does not parse
    };
    for (const auto& C : Cases) {
        WriteFile(Path, std::string("[Settings]\n") + C.Line + "\n");
        const std::string_view Line = C.Line;
        const auto Read = [&]() -> std::int64_t {
            if (Line.starts_with("Port")) return S.Port();
            if (Line.starts_with("ChannelGroup")) return S.ChannelGroup();
            return S.VoicePort();
        };
        if (C.Want >= 0) {
            EXPECT_EQ(Read(), C.Want) << C.Line;
            continue;
        }
        try {
            Read();
            ADD_FAILURE() << C.Line << " was taken";
        } catch (const ESettingsError& Error) {
            EXPECT_EQ(Error.what(), C.Message);
            EXPECT_STREQ(Error.ClassName(), "ESettingsError");
        }
    }
}

// Everything the bot ignores or bends, one line each, in the order of the file.
TEST(WendmoorSettings, FindingsSayWhatIsIgnoredOrBent) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const std::string P = Path.string();
    WriteFile(Path,
              "Host=early\n"           // 1
              "[Settings]\n"           // 2
              "Host=ts.example.org\n"  // 3
              "  Port=10012\n"         // 4 continuation of Host
              "Passwort=geheim\n"      // 5
              "Port=abc\n"             // 6
              "Sleep=50 ; zu kurz\n"   // 7
              "host=second\n"          // 8
              "just some words\n"      // 9
              "Reason=" +
                  std::string(250, 'x') +
                  "\n"                     // 10: cut
                  "; a comment\n"          // 11
                  "Nickname=Bot\n"         // 12: nothing close
                  "ChannelGroup=\"0x\"\n"  // 13
                  "[Setting]\n"            // 14
                  "User=x\n"               // 15
                  "Pass=y\n"               // 16
                  "[Settings]\n"           // 17
                  "  VoicePort=9988\n"     // 18: after a header, a key of its own
                  "Slep=100\n");           // 19
    const TSettings S(P);
    EXPECT_EQ(S.Findings(),
              (std::vector<std::string>{
                  P + ":1: Host steht vor [Settings] und wird ignoriert",
                  P + ":4: eingerückte Zeile \u00BBPort=10012\u00AB gilt als Fortsetzung von Host "
                      "und wird ignoriert (Einrückung entfernen)",
                  P + ":5: unbekannter Schlüssel Passwort wird ignoriert (gemeint ist wohl Pass)",
                  P + ":6: Port=\u00BBabc\u00AB ist keine Zahl, es gilt 10011",
                  P + ":7: Sleep=50 liegt außerhalb von 100 bis 3600000 ms, es gilt 100",
                  P + ":8: host steht schon in Zeile 3, dieser Wert wird ignoriert",
                  P + ":9: Zeile \u00BBjust some words\u00AB ist weder Abschnitt noch "
                      "Schlüssel=Wert und wird ignoriert",
                  P + ":10: Zeile länger als 198 Bytes, der Rest wird ignoriert",
                  P + ":12: unbekannter Schlüssel Nickname wird ignoriert",
                  P + ":13: ChannelGroup=\u00BB0x\u00AB ist keine Zahl, es gilt 1",
                  P + ":14: unbekannter Abschnitt [Setting], seine Schlüssel werden ignoriert "
                      "(gemeint ist wohl [Settings])",
                  P + ":19: unbekannter Schlüssel Slep wird ignoriert (gemeint ist wohl Sleep)",
              }));
    // The reads agree with what was said.
    EXPECT_EQ(S.Host(), u"ts.example.org");
    EXPECT_EQ(S.Port(), 10011);
    EXPECT_EQ(S.SleepMs(), 100);
    EXPECT_EQ(S.User(), u"serveradmin");
    EXPECT_EQ(S.VoicePort(), 9988);
    EXPECT_EQ(S.Reason(), u"" + std::u16string(198 - 7, u'x'));

    // A cut line ends where it is cut: the rest is not a line of its own.
    WriteFile(Path, "[Settings]\nReason=" + std::string(191, 'y') + "Port=1\n");
    EXPECT_EQ(
        S.Findings(),
        (std::vector<std::string>{P + ":2: Zeile länger als 198 Bytes, der Rest wird ignoriert"}));
    EXPECT_EQ(S.Port(), 10011);

    WriteFile(Path, "[Settings]\nHost=a\n",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(S.Findings(),
              (std::vector<std::string>{
                  P +
                  ": andere als der Eigentümer dürfen die Datei lesen, die das Query-Passwort "
                  "enthält (chmod 600 " +
                  P + ")"}));
    WriteFile(Path, "[Settings]\nHost=a\n");
    EXPECT_EQ(S.Findings(), std::vector<std::string>{});

    fs::remove(Path);
    EXPECT_EQ(
        S.Findings(),
        (std::vector<std::string>{P + ": Datei nicht gefunden, es gelten die Voreinstellungen"}));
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

TEST(WendmoorSettings, FloodLimitDefaultsToOneBelowTheServersAndZeroSwitchesItOff) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    const struct {
        const char* Lines;
        std::int32_t Commands, WindowMs;
    } Cases[] = {
        {"", 9, 3000},
        {"FloodCommands=20\nFloodTime=10\n", 20, 10000},
        {"FloodCommands=0\n", 0, 3000},
        {"FloodTime=0\n", 9, 0},
        {"FloodCommands=-4\nFloodTime=-1\n", 0, 0},
        {"FloodCommands=viele\nFloodTime=$5\n", 9, 5000},
    };
    for (const auto& C : Cases) {
        WriteFile(Path, std::string("[Settings]\n") + C.Lines);
        EXPECT_EQ(S.FloodCommands(), C.Commands) << C.Lines;
        EXPECT_EQ(S.FloodTimeMs(), C.WindowMs) << C.Lines;
    }
}

TEST(WendmoorSettings, EventsAreOffUnlessANumberOtherThanZero) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    const struct {
        const char* Lines;
        bool On;
    } Cases[] = {
        {"", false},          {"Events=0\n", false}, {"Events=1\n", true}, {"Events=ja\n", false},
        {"Event=1\n", false},
    };
    for (const auto& C : Cases) {
        WriteFile(Path, std::string("[Settings]\n") + C.Lines);
        EXPECT_EQ(S.Events(), C.On) << C.Lines;
    }
    // The warning about a misspelt key knows the new one.
    const std::vector<std::string> Findings = S.Findings();
    ASSERT_EQ(Findings.size(), 1u);
    EXPECT_NE(Findings[0].find("(gemeint ist wohl Events)"), std::string::npos) << Findings[0];
}

// ---- The loop, in-process ------------------------------------------------------------------

// Runs the bot with a sleep that only records; OnSleep sees the pause number (from 1) and may
// stop the bot. A watchdog stops it too, so that a bot that never pauses cannot hang the test.
class WendmoorLoop : public ::testing::Test {
  protected:
    int RunBot(std::function<void(std::size_t Number, TWendmoor& Bot)> OnSleep) {
        TWendmoor* BotPtr = nullptr;
        TWendmoor Bot(IniPath.string(), Out, Err, [&](std::chrono::milliseconds Length) {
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
    std::ostringstream Err;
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
    // Refused commands are silent and do not cost the connection; the stop says goodbye.
    EXPECT_EQ(Out.str(), KStartUpOutput);
    const std::string Bytes = KStartUpBytes + KList + KList + KList + "quit\n\r";
    EXPECT_EQ(Server->WaitForReceived(Bytes.size()), Bytes);
    EXPECT_EQ(Server->Accepted(), 1);
    // Each bent value is told once, when it first appears.
    const std::string Ini = IniPath.string();
    EXPECT_EQ(Err.str(), Ini + ":4: Sleep=0 liegt außerhalb von 100 bis 3600000 ms, es gilt 100\n" +
                             Ini +
                             ":4: Sleep=99999999999 liegt außerhalb von 100 bis 3600000 ms, es "
                             "gilt 3600000\n" +
                             Ini + ":4: Sleep=\u00BBabc\u00AB ist keine Zahl, es gilt 1000\n");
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
                       "Einloggen...TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\n"
                       "Befehlsname: login\n"
                       "Fehlertext: invalid loginname or password\n"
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

// The bot as a child process with its stdout and stderr on pipes. Killed and reaped on every
// way out.
class TBotProcess {
  public:
    explicit TBotProcess(const fs::path& Exe, const std::vector<std::string>& Arguments = {}) {
        const std::string Path = Exe.string();
        std::vector<char*> Argv{const_cast<char*>(Path.c_str())};
        for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        int Out[2];
        int Err[2];
        if (pipe2(Out, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category());
        if (pipe2(Err, O_CLOEXEC) != 0) {
            close(Out[0]);
            close(Out[1]);
            throw std::system_error(errno, std::system_category());
        }
        FPid = fork();
        if (FPid == 0) {
            // Only async-signal-safe calls between fork and exec: the test has threads.
            dup2(Out[1], STDOUT_FILENO);
            dup2(Err[1], STDERR_FILENO);
            execv(Path.c_str(), Argv.data());
            _exit(127);
        }
        const int ForkError = errno;
        close(Out[1]);
        close(Err[1]);
        FStreams[0].Fd = Out[0];
        FStreams[1].Fd = Err[0];
        if (FPid < 0) {
            close(Out[0]);
            close(Err[0]);
            throw std::system_error(ForkError, std::system_category(), "fork");
        }
    }
    ~TBotProcess() {
        Kill();
        for (TStream& S : FStreams) close(S.Fd);
    }
    TBotProcess(const TBotProcess&) = delete;
    TBotProcess& operator=(const TBotProcess&) = delete;

    // Reads the output until it holds Text (or the time runs out); returns all of it so far.
    std::string WaitForOutput(std::string_view Text, std::chrono::milliseconds Limit = 10s) {
        const auto Deadline = TClock::now() + Limit;
        while (FStreams[0].Text.find(Text) == std::string::npos && !FStreams[0].Eof &&
               ReadSome(Deadline)) {
        }
        return FStreams[0].Text;
    }

    void Signal(int Number) {
        if (FPid > 0) kill(FPid, Number);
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
            std::this_thread::sleep_for(2ms);
        }
        return FStatus;
    }

    // Kills the bot (if it still runs) and returns everything it printed on stdout.
    std::string FinalOutput() {
        Drain();
        return FStreams[0].Text;
    }
    // The same for stderr.
    std::string FinalErrors() {
        Drain();
        return FStreams[1].Text;
    }

  private:
    struct TStream {
        int Fd = -1;
        bool Eof = false;
        std::string Text;
    };

    void Kill() {
        if (FPid <= 0) return;
        kill(FPid, SIGKILL);
        int Status = 0;
        waitpid(FPid, &Status, 0);
        FPid = -1;
        FStatus = Status;
    }

    void Drain() {
        Kill();
        const auto Deadline = TClock::now() + 5s;
        while (!(FStreams[0].Eof && FStreams[1].Eof) && ReadSome(Deadline)) {
        }
    }

    // False when the deadline has passed.
    bool ReadSome(TClock::time_point Deadline) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now());
        if (Left.count() <= 0) return false;
        pollfd P[2] = {{FStreams[0].Eof ? -1 : FStreams[0].Fd, POLLIN, 0},
                       {FStreams[1].Eof ? -1 : FStreams[1].Fd, POLLIN, 0}};
        if (poll(P, 2, static_cast<int>(Left.count())) <= 0) return true;
        for (int I = 0; I < 2; ++I) {
            if (P[I].revents == 0) continue;
            char Buffer[4096];
            const ssize_t N = read(FStreams[I].Fd, Buffer, sizeof Buffer);
            if (N > 0)
                FStreams[I].Text.append(Buffer, static_cast<std::size_t>(N));
            else if (N == 0 || errno != EINTR)
                FStreams[I].Eof = true;
        }
        return true;
    }

    pid_t FPid = -1;
    TStream FStreams[2];
    std::optional<int> FStatus;
};

bool ExitedWith(const std::optional<int>& Status, int Code) {
    return Status && WIFEXITED(*Status) && WEXITSTATUS(*Status) == Code;
}

// Each test gets its own folder with a copy of the executable, so that the settings file beside
// it is the test's own.
class WendmoorProcess : public ::testing::Test {
  protected:
    std::unique_ptr<TBotProcess> Start(const std::optional<std::string>& Ini,
                                       const std::vector<std::string>& Arguments = {}) {
        const fs::path Exe = Dir.Path() / "wendmoor";
        fs::copy_file(WENDMOOR_PATH, Exe, fs::copy_options::overwrite_existing);
        fs::permissions(Exe, fs::perms::owner_all);
        if (Ini) WriteFile(IniPath, *Ini);
        return std::make_unique<TBotProcess>(Exe, Arguments);
    }

    // Kills the bot once Output has appeared and the server holds Bytes; compares both exactly.
    // A sound settings file leaves nothing to say on stderr.
    void ExpectSession(TBotProcess& Bot, const std::string& Output, const std::string& Bytes) {
        Bot.WaitForOutput(Output);
        Server.WaitForReceived(Bytes.size());
        EXPECT_EQ(Bot.FinalOutput(), Output);
        EXPECT_EQ(Server.Received(), Bytes);
        EXPECT_EQ(Bot.FinalErrors(), "");
    }

    // Waits until the server has received N lists of clients.
    bool WaitForLists(std::size_t N, std::chrono::milliseconds Limit = 10s) {
        const auto Deadline = TClock::now() + Limit;
        while (CountOf(Server.Received(), KList) < N) {
            if (TClock::now() >= Deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    TTempDir Dir;
    fs::path IniPath = Dir.Path() / "wendmoor.ini";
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

// Events=0 is the polling bot, byte for byte: no registration, a list every Sleep.
TEST_F(WendmoorProcess, EventsOffSendsWhatThePollingBotSends) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    Server.Reply(ListReply({{5, "A", "2"}, {9, "D", "1"}}));
    Server.Reply(KOk);
    Server.Reply(ListReply({{9, "D", "1"}}));
    Server.Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()) + "Events=0\n");
    ExpectSession(*Bot, KStartUpOutput + "Kicke D...  OK\nKicke D...  OK\n",
                  KStartUpBytes + KList + "clientkick reasonid=4 clid=9\n\r" + KList +
                      "clientkick reasonid=4 clid=9\n\r" + KList);
}

// A server that refuses the registration for events still gets the polling bot.
TEST_F(WendmoorProcess, RefusedEventRegistrationFallsBackToPolling) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    Server.Reply("error id=1538 msg=invalid\\sparameter\n\r");
    Server.Reply(ListReply({{9, "D", "1"}}));
    Server.Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()) + "Events=1\n");
    const std::string Bytes = KStartUpBytes + "servernotifyregister event=server\n\r" + KList +
                              "clientkick reasonid=4 clid=9\n\r" + KList;
    Bot->WaitForOutput("Kicke D...  OK\n");
    Server.WaitForReceived(Bytes.size());
    EXPECT_EQ(Server.Received(), Bytes);
    const std::string Output = Bot->FinalOutput();
    EXPECT_EQ(Output.substr(0, KStartUpOutput.size() + 11), KStartUpOutput + "TTS3Error: ");
    EXPECT_EQ(CountOf(Output, "Fehlercode: 1538\n"), 1u) << Output;
    EXPECT_EQ(Output.substr(Output.size() - 15), "Kicke D...  OK\n");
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
    EXPECT_EQ(Bot.FinalErrors(), (fs::canonical(Dir.Path()) / "wendmoor.ini").string() +
                                     ": Datei nicht gefunden, es gelten die Voreinstellungen\n");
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
                        "Einloggen...TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\n"
                        "Befehlsname: login\n"
                        "Fehlertext: invalid loginname or password\n"
                        "Fehlercode: 520\n",
                        "login client_login_name=serveradmin client_login_password=\n\r"},
        TStartUpFailure{"UnknownServer", 1, "error id=1024 msg=invalid\\sserverID\n\r",
                        KStartUpOutput + "TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\n"
                                         "Befehlsname: use\n"
                                         "Fehlertext: invalid serverID\n"
                                         "Fehlercode: 1024\n",
                        "login client_login_name=serveradmin client_login_password=\n\r"
                        "use port=9987\n\r"},
        TStartUpFailure{"NicknameTaken", 2,
                        "error id=513 msg=nickname\\sis\\salready\\sin\\suse\n\r",
                        KStartUpOutput + "TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\n"
                                         "Befehlsname: clientupdate\n"
                                         "Fehlertext: nickname is already in use\n"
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

// Client 5 is protected: its kick is refused. Client 7 is kicked every cycle all the same, and
// client 5 is tried again only after it has left (list 4) and come back (list 5).
TEST_F(WendmoorProcess, RefusedKickIsToldOnceAndTheCycleGoesOn) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    // Shared with the server's thread, which may outlive this function by a line.
    auto Count = std::make_shared<std::atomic<int>>(0);
    Server.SetResponder([Count](const std::string& Line) -> std::string {
        if (Line == "clientlist -groups") {
            const int Lists = ++*Count;
            if (Lists == 4) return ListReply({{7, "B", "1"}});
            if (Lists <= 5) return ListReply({{5, "Boss", "1"}, {7, "B", "1"}});
            return "";  // the sixth list goes unanswered
        }
        if (Line == "clientkick reasonid=4 clid=5")
            return "error id=2568 msg=insufficient\\sclient\\spermissions\n\r";
        return KOk;
    });
    auto Bot = Start(BaseIni(Server.Port()));
    const std::string Refused =
        "Kicke Boss... TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\n"
        "Befehlsname: clientkick\n"
        "Fehlertext: insufficient client permissions\n"
        "Fehlercode: 2568\n";
    const std::string KickB = "Kicke B...  OK\n";
    const std::string Kick5 = "clientkick reasonid=4 clid=5\n\r";
    const std::string Kick7 = "clientkick reasonid=4 clid=7\n\r";
    ExpectSession(*Bot, KStartUpOutput + Refused + KickB + KickB + KickB + KickB + Refused + KickB,
                  KStartUpBytes + KList + Kick5 + Kick7 + KList + Kick7 + KList + Kick7 + KList +
                      Kick7 + KList + Kick5 + Kick7 + KList);
    EXPECT_EQ(Server.Accepted(), 1);
}

// A kick that loses the connection ends its line with the reason before the bot starts over.
TEST_F(WendmoorProcess, KickThatLosesTheConnectionEndsItsLine) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(ListReply({{5, "A", "1"}}));
    Server.AwaitLine().Close();
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()));
    const std::string Kick = "clientkick reasonid=4 clid=5\n\r";
    ExpectSession(*Bot,
                  KStartUpOutput +
                      "Kicke A... TTimeoutError: Die Abfrage wurde nicht innerhalb von 5 Sekunden "
                      "erfüllt.\n"
                      "Entweder hast du die Verbindung verloren, wurdest für Flooden gekickt oder "
                      "der Server war zu langsam.\n"
                      "Tritt der Fehler beim Einloggen auf, warte einige Minuten und erhöhe die "
                      "\u201EBefehle bis Flood\u201C.\n" +
                      KStartUpOutput,
                  KStartUpBytes + KList + Kick + KStartUpBytes + KList);
    EXPECT_EQ(Server.Accepted(), 2);
}

// A nickname holding a line break, colour sequences, DEL and C1 controls prints as one harmless
// line: every control character becomes U+FFFD; the characters around them stay.
TEST_F(WendmoorProcess, NicknamesCannotForgeTheConsole) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    Server.Reply(ListReply({{5,
                             "Eve\\n\x1b[32mKicke\\sBoss...\\s\\sOK\x1b[0m\\t\x7f"
                             "\xc2\x9b"
                             "2J\xc2\x80\xc2\x9f~\xc2\xa0\xc3\xa4\\r",
                             "1"}}));
    Server.Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()));
    ExpectSession(*Bot,
                  KStartUpOutput +
                      "Kicke Eve\uFFFD\uFFFD[32mKicke Boss...  OK\uFFFD[0m\uFFFD\uFFFD\uFFFD2J"
                      "\uFFFD\uFFFD~\u00A0\u00E4\uFFFD...  OK\n",
                  KStartUpBytes + KList + "clientkick reasonid=4 clid=5\n\r" + KList);
}

// A port or channel group that cannot be right ends the start before anything is sent.
TEST_F(WendmoorProcess, SettingsThatCannotBeRightEndTheStart) {
    const std::string Where = " in " + IniPath.string() + " ist ungültig: ";
    const struct {
        const char* Line;
        std::string Output;
    } Cases[] = {
        {"Port=99999", "Einstellung Port=99999" + Where + "erlaubt sind 1 bis 65535."},
        {"Port=0", "Einstellung Port=0" + Where + "erlaubt sind 1 bis 65535."},
        {"VoicePort=0x10000",
         "Einstellung VoicePort=0x10000" + Where + "erlaubt sind 1 bis 65535."},
        {"ChannelGroup=-3", "Einstellung ChannelGroup=-3" + Where + "erlaubt sind Zahlen ab 0."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Line);
        const bool OwnPort = std::string_view(C.Line).starts_with("Port=");
        auto Bot =
            Start("[Settings]\nHost=127.0.0.1\n" +
                  (OwnPort ? "" : "Port=" + std::to_string(Server.Port()) + "\n") + C.Line + "\n");
        EXPECT_TRUE(ExitedWith(Bot->WaitForExit(), 1));
        EXPECT_EQ(Bot->FinalOutput(), "ESettingsError: " + C.Output + "\n");
        EXPECT_EQ(Bot->FinalErrors(), "");
    }
    EXPECT_EQ(Server.Accepted(), 0);
}

// What the file holds that is ignored or bent goes to stderr, each line once however many
// cycles run; an edit that brings a new finding is told when it is read.
TEST_F(WendmoorProcess, IgnoredSettingsAreToldOnStandardErrorOnce) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk);
    Server.SetResponder([](const std::string& Line) {
        return Line == "clientlist -groups" ? ListReply({{5, "A", "2"}}) : KOk;
    });
    const std::string Ini = BaseIni(Server.Port()) +
                            "Passwort=geheim\n"
                            "  VoicePort=9988\n"
                            "ChannelGroup=zwei\n";
    WriteFile(IniPath, Ini,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    auto Bot = Start(std::nullopt);
    ASSERT_TRUE(WaitForLists(4));
    WriteFile(IniPath, Ini + "[Setings]\nName=X\n");
    const std::size_t Seen = CountOf(Server.Received(), KList);
    ASSERT_TRUE(WaitForLists(Seen + 3));
    const std::string P = IniPath.string();
    const std::string Errors = Bot->FinalErrors();
    EXPECT_EQ(Errors,
              P +
                  ": andere als der Eigentümer dürfen die Datei lesen, die das Query-Passwort "
                  "enthält (chmod 600 " +
                  P + ")\n" + P +
                  ":6: unbekannter Schlüssel Passwort wird ignoriert (gemeint ist wohl Pass)\n" +
                  P +
                  ":7: eingerückte Zeile \u00BBVoicePort=9988\u00AB gilt als Fortsetzung von "
                  "Passwort und wird ignoriert (Einrückung entfernen)\n" +
                  P + ":8: ChannelGroup=\u00BBzwei\u00AB ist keine Zahl, es gilt 1\n" + P +
                  ":9: unbekannter Abschnitt [Setings], seine Schlüssel werden ignoriert (gemeint "
                  "ist wohl [Settings])\n");
    // The progress texts are as ever; the voice port stayed the default.
    EXPECT_EQ(Bot->FinalOutput(), KStartUpOutput);
    EXPECT_EQ(Server.Received().substr(0, KStartUpBytes.size()), KStartUpBytes);
}

const std::string KUsage =
    "Aufruf: wendmoor [--config DATEI]\n"
    "        wendmoor --help | --version\n"
    "\n"
    "Meldet sich am ServerQuery-Port eines TeamSpeak-3-Servers an, wählt den virtuellen\n"
    "Server über seinen Sprachport und kickt dann immer wieder jeden Client, dessen\n"
    "Kanalgruppe die eingestellte ist.\n"
    "\n"
    "  --config DATEI  Einstellungen aus DATEI lesen\n"
    "                  (sonst aus wendmoor.ini neben dem Programm)\n"
    "  --help          diese Hilfe zeigen\n"
    "  --version       die Version zeigen\n"
    "\n"
    "SIGTERM oder SIGINT (Strg+C) beenden den Bot: er sendet \"quit\" und endet mit 0.\n"
    "Was an den Einstellungen nicht stimmt, steht auf der Standardfehlerausgabe.\n"
    "\n"
    "Exit-Status: 0 nach dem Beenden, 1 wenn der erste Start scheitert oder eine\n"
    "Einstellung ungültig ist, 2 bei falschem Aufruf oder unerwartetem Fehler.\n";

// Help and version end at once; anything else that is not a settings file is refused with the
// usage. None of them connects.
TEST_F(WendmoorProcess, CommandLineHelpVersionAndRefusals) {
    const struct {
        std::vector<std::string> Arguments;
        int Status;
        std::string Output;
        std::string Errors;
    } Cases[] = {
        {{"--help"}, 0, KUsage, ""},
        {{"--version"}, 0, "wendmoor " WENDMOOR_VERSION "\n", ""},
        {{"--config", "x.ini", "--help"}, 0, KUsage, ""},
        {{"-h"}, 2, "", "wendmoor: unbekanntes Argument \u00BB-h\u00AB\n" + KUsage},
        {{"wendmoor.ini"},
         2,
         "",
         "wendmoor: unbekanntes Argument \u00BBwendmoor.ini\u00AB\n" + KUsage},
        {{"--help", "--verbose"},
         2,
         "",
         "wendmoor: unbekanntes Argument \u00BB--verbose\u00AB\n" + KUsage},
        {{"--config"}, 2, "", "wendmoor: --config braucht einen Dateinamen\n" + KUsage},
        {{"--config="}, 2, "", "wendmoor: --config braucht einen Dateinamen\n" + KUsage},
        {{"--config", "a.ini", "--config=b.ini"},
         2,
         "",
         "wendmoor: --config ist mehrfach angegeben\n" + KUsage},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Arguments.front());
        auto Bot = Start(BaseIni(Server.Port()), C.Arguments);
        EXPECT_TRUE(ExitedWith(Bot->WaitForExit(), C.Status));
        EXPECT_EQ(Bot->FinalOutput(), C.Output);
        EXPECT_EQ(Bot->FinalErrors(), C.Errors);
    }
    EXPECT_EQ(Server.Accepted(), 0);
}

// --config names the settings file in both spellings; the file beside the executable is not read.
TEST_F(WendmoorProcess, ConfigOptionChoosesTheSettingsFile) {
    const fs::path Other = Dir.Path() / "anderswo.ini";
    for (const bool Joined : {false, true}) {
        SCOPED_TRACE(Joined ? "--config=PATH" : "--config PATH");
        TLoopbackServer Chosen;
        Chosen.Reply(KOk).Reply(KOk).Reply(KOk).Reply(ListReply({})).Reply(KOk);
        WriteFile(Other, BaseIni(Chosen.Port()) + "Name=Anders\n");
        auto Bot = Start(BaseIni(Server.Port()),
                         Joined ? std::vector<std::string>{"--config=" + Other.string()}
                                : std::vector<std::string>{"--config", Other.string()});
        const std::string Bytes =
            "login client_login_name=serveradmin client_login_password=\n\r"
            "use port=9987\n\r"
            "clientupdate client_nickname=Anders\n\r" +
            KList + KList;
        Bot->WaitForOutput(KStartUpOutput);
        EXPECT_EQ(Chosen.WaitForReceived(Bytes.size()), Bytes);
        EXPECT_EQ(Bot->FinalOutput(), KStartUpOutput);
        EXPECT_EQ(Bot->FinalErrors(), "");
    }
    EXPECT_EQ(Server.Accepted(), 0);

    // A file that is not there is told, and the defaults hold.
    auto Bot = Start(std::nullopt, {"--config", (Dir.Path() / "fehlt.ini").string()});
    Bot->WaitForOutput("Verbinden...");
    EXPECT_EQ(Bot->FinalErrors(), (Dir.Path() / "fehlt.ini").string() +
                                      ": Datei nicht gefunden, es gelten die Voreinstellungen\n");
}

// SIGTERM and SIGINT end the bot with status 0 within a second: during a pause at once, during
// a command once its reply is in; either way after "quit".
TEST_F(WendmoorProcess, StopsCleanlyOnSignal) {
    for (const int Number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(Number);
        for (const bool InFlight : {false, true}) {
            SCOPED_TRACE(InFlight ? "kick in flight" : "pause");
            TLoopbackServer S;
            S.Reply(KOk).Reply(KOk).Reply(KOk).Reply(ListReply({{5, "A", "1"}}));
            const std::string Kick = "clientkick reasonid=4 clid=5\n\r";
            const std::string Before = KStartUpBytes + KList + Kick;
            if (InFlight) {
                S.AwaitLine().Sleep(300).Send(KOk);
            } else {
                S.Reply(KOk);
            }
            auto Bot = Start("[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(S.Port()) +
                             "\nSleep=60000\n");
            S.WaitForReceived(Before.size());
            if (!InFlight) Bot->WaitForOutput(KStartUpOutput + "Kicke A...  OK\n");
            const auto SignalledAt = TClock::now();
            Bot->Signal(Number);
            const std::optional<int> Status = Bot->WaitForExit(1s);
            EXPECT_LT(TClock::now() - SignalledAt, 1s);
            EXPECT_TRUE(ExitedWith(Status, 0));
            EXPECT_EQ(S.WaitForReceived(Before.size() + 6), Before + "quit\n\r");
            EXPECT_EQ(Bot->FinalOutput(), KStartUpOutput + "Kicke A...  OK\n");
            EXPECT_EQ(Bot->FinalErrors(), "");
        }
    }
}

// A command whose reply does not come in time is abandoned: the bot still ends with status 0
// within a second.
TEST_F(WendmoorProcess, StopAbandonsACommandThatHangs) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk);  // the list goes unanswered
    auto Bot = Start(BaseIni(Server.Port()));
    Server.WaitForReceived(KStartUpBytes.size() + KList.size());
    const auto SignalledAt = TClock::now();
    Bot->Signal(SIGTERM);
    const std::optional<int> Status = Bot->WaitForExit(2s);
    EXPECT_LT(TClock::now() - SignalledAt, 1s);
    EXPECT_TRUE(ExitedWith(Status, 0));
    EXPECT_EQ(Bot->FinalOutput(), KStartUpOutput);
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

// A flood refusal or ban is no fault of a client: the bot reports it, stays away for the time
// the server names (at least its reconnect pause) and starts over, also when the ban comes at
// the very first login.
TEST_F(WendmoorProcess, FloodRefusalsMakeTheBotWaitAndStartOver) {
    const std::string Login = "login client_login_name=serveradmin client_login_password=\n\r";
    const std::string Kick = "clientkick reasonid=4 clid=5\n\r";
    Server.Reply(
        "error id=3331 msg=flood\\sban extra_msg=you\\smay\\sretry\\sin\\s3\\sseconds\n\r");
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(ListReply({{5, "A", "1"}}));
    Server.Reply(
        "error id=524 msg=client\\sis\\sflooding extra_msg=please\\swait\\s2\\sseconds\n\r");
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(ListReply({{5, "A", "1"}})).Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()));
    const auto Started = TClock::now();
    const std::string Second = Login + KStartUpBytes;
    Server.WaitForReceived(Second.size(), 10s);
    const auto SecondLogin = TClock::now();
    const std::string Third = Second + KList + Kick + KStartUpBytes;
    Server.WaitForReceived(Third.size(), 10s);
    const auto ThirdLogin = TClock::now();
    EXPECT_GE(SecondLogin - Started, 2900ms);
    EXPECT_GE(ThirdLogin - SecondLogin, 1900ms);
    const std::string Refused = "TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\n";
    ExpectSession(*Bot,
                  "Verbinden... OK\nEinloggen..." + Refused +
                      "Befehlsname: login\nFehlertext: flood ban\nFehlercode: 3331\n"
                      "Der Server bremst wegen Flooding: neuer Versuch in 3 s.\n" +
                      KStartUpOutput + "Kicke A... " + Refused +
                      "Befehlsname: clientkick\nFehlertext: client is flooding\nFehlercode: 524\n"
                      "Der Server bremst wegen Flooding: neuer Versuch in 2 s.\n" +
                      KStartUpOutput + "Kicke A...  OK\n",
                  Third + KList + Kick + KList);
    EXPECT_EQ(Server.Accepted(), 3);
}

// Twelve guests who joined at once are kicked as fast as the flood limit of the settings allows:
// no second of the server's sees more than five commands.
TEST_F(WendmoorProcess, PacesAJoinBurstToTheFloodLimit) {
    struct TArrivals {
        std::mutex M;
        std::vector<TClock::time_point> Times;
    };
    auto Arrivals = std::make_shared<TArrivals>();
    std::vector<TClient> Guests;
    for (int Clid = 10; Clid < 22; ++Clid) Guests.push_back({Clid, "G", "1"});
    const std::string List = ListReply(Guests);
    // The guests are there at the first look and gone at the next.
    Server.SetResponder([Arrivals, List](const std::string& Line) -> std::string {
        const std::lock_guard Lock(Arrivals->M);
        Arrivals->Times.push_back(TClock::now());
        if (Line != "clientlist -groups") return KOk;
        return Arrivals->Times.size() == 4 ? List : ListReply({});
    });
    auto Bot = Start("[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Server.Port()) +
                     "\nSleep=100\nFloodCommands=5\nFloodTime=1\n");
    ASSERT_TRUE(WaitForLists(2, 20s));
    Bot.reset();
    const std::lock_guard Lock(Arrivals->M);
    const std::vector<TClock::time_point>& T = Arrivals->Times;
    // Three to start, a list, twelve kicks, the next list: 17 commands, five a second.
    ASSERT_GE(T.size(), 17u);
    EXPECT_GE(T[16] - T[0], 2900ms);
    for (std::size_t I = 0; I + 5 < T.size(); ++I) {
        // A command the server's thread noted late may shorten one gap a little.
        EXPECT_GE(T[I + 5] - T[I], 900ms) << "commands " << I << " to " << I + 5;
    }
    EXPECT_EQ(CountOf(Server.Received(), "clientkick reasonid=4 clid="), 12u);
}

// ---- Over SSH -----------------------------------------------------------------------------

TEST(WendmoorSettings, ProtocolSelectsSshAndItsDefaultPort) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    EXPECT_EQ(S.Protocol(), KestrunTS3A::TQueryProtocol::Raw);
    EXPECT_EQ(S.HostKey(), u"");
    EXPECT_EQ(S.KnownHosts(), u"");
    WriteFile(Path, "[Settings]\nProtocol= SSH \nHostKey=SHA256:abc\nKnownHosts=/k h\n");
    EXPECT_EQ(S.Protocol(), KestrunTS3A::TQueryProtocol::Ssh);
    EXPECT_EQ(S.Port(), 10022);
    EXPECT_EQ(S.HostKey(), u"SHA256:abc");
    EXPECT_EQ(S.KnownHosts(), u"/k h");
    EXPECT_TRUE(S.Findings().empty());
    WriteFile(Path, "[Settings]\nProtocol=ssh\nPort=zehn\n");
    EXPECT_EQ(S.Port(), 10022);
    EXPECT_EQ(S.Findings(), std::vector<std::string>{Path.string() +
                                                     ":3: Port=\u00BBzehn\u00AB ist keine Zahl, "
                                                     "es gilt 10022"});
    // A typo must not fall back to the protocol that sends the password in the clear.
    WriteFile(Path, "[Settings]\nProtocol=shh\n");
    try {
        S.Protocol();
        ADD_FAILURE() << "accepted";
    } catch (const ESettingsError& E) {
        EXPECT_EQ(std::string(E.what()), "Einstellung Protocol=shh in " + Path.string() +
                                             " ist ungültig: erlaubt sind raw und ssh.");
    }
    EXPECT_THROW(S.Port(), ESettingsError);
}

// The SSH front hands each channel to a connection of the scripted server.
int ConnectTo(std::uint16_t Port) {
    return static_cast<int>(KestrunTS3A::Testing::System::ConnectLoopback(Port));
}

// The bot through the SSH front (account serveradmin / geheim) before the scripted server.
class WendmoorOverSsh : public WendmoorProcess {
  protected:
    void SetUp() override {
        if (!KestrunTS3A::SshAvailable()) GTEST_SKIP() << "built without libssh";
        Front = std::make_unique<ts3sim::SshFront>(
            "127.0.0.1", 0, "serveradmin", "geheim",
            [this](const std::string&, int) { return ConnectTo(Server.Port()); });
    }
    std::string Ini(const std::string& Pass) const {
        return "[Settings]\nHost=127.0.0.1\nProtocol=ssh\nPort=" + std::to_string(Front->port()) +
               "\nPass=" + Pass + "\nHostKey=" + Front->fingerprint() + "\n";
    }
    std::unique_ptr<ts3sim::SshFront> Front;
};

TEST_F(WendmoorOverSsh, LogsInThroughSshAndSendsNoLoginLine) {
    Server.Reply(KOk).Reply(KOk);
    Server.Reply(ListReply({{5, "A", "2"}, {9, "D", "1"}})).Reply(KOk);
    auto Bot = Start(Ini("geheim"));
    ExpectSession(*Bot, "Verbinden... OK\nKicke D...  OK\n",
                  "use port=9987\n\r"
                  "clientupdate client_nickname=Wendmoor\n\r" +
                      KList + "clientkick reasonid=4 clid=9\n\r");
    EXPECT_EQ(Front->password_attempts(), 1);
}

TEST_F(WendmoorOverSsh, WrongPasswordEndsWithStatusOne) {
    auto Bot = Start(Ini("falsch"));
    const std::optional<int> Status = Bot->WaitForExit();
    ASSERT_TRUE(Status.has_value()) << "still running";
    EXPECT_TRUE(ExitedWith(Status, 1)) << *Status;
    EXPECT_EQ(Bot->FinalOutput(), "Verbinden...ESshAuthError: Der Server 127.0.0.1:" +
                                      std::to_string(Front->port()) +
                                      " hat den Benutzer „serveradmin“ oder sein Passwort "
                                      "abgelehnt.\n");
    EXPECT_EQ(Server.Accepted(), 0);
}

}  // namespace
}  // namespace Wendmoor
