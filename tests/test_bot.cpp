// The wendmoor bot: its loop run in-process with a recorded sleep (so that pauses of up to an
// hour cost nothing), and the real executable against the scripted loopback server, comparing
// console output and wire bytes exactly. Its settings have a suite of their own (test_settings).
#include <gtest/gtest.h>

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

#include "bot/platform.h"
#include "bot/settings.h"
#include "bot/wendmoor.h"
#include "helper_system.h"
#include "loopback_server.h"
#include "query/ssh_transport.h"
#include "rights_warning.h"
#include "ssh_front.h"
#include "temp_dir.h"

namespace Wendmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestrunTS3A::Testing::TLoopbackServer;
using KestrunTS3A::Testing::TTempDir;
using KestrunTS3A::Testing::WriteFile;
using KestrunTS3A::Testing::System::TChildProcess;
using TClock = std::chrono::steady_clock;

const std::string KOk = "error id=0 msg=ok\n\r";
// The bot's own query client is client 1.
const std::string KWhoAmI =
    "virtualserver_status=online virtualserver_id=1 virtualserver_unique_identifier=x= "
    "virtualserver_port=9987 client_id=1 client_channel_id=1 client_nickname=Wendmoor "
    "client_database_id=1 client_login_name=serveradmin client_unique_identifier=serveradmin "
    "client_origin_server_id=0\n\r" +
    KOk;
const std::string KStartUpOutput = "Verbinden... OK\nEinloggen... OK\n";
// What the bot sends to log in with the settings of BaseIni().
const std::string KStartUpBytes =
    "login client_login_name=serveradmin client_login_password=\n\r"
    "use port=9987\n\r"
    "clientupdate client_nickname=Wendmoor\n\r"
    "whoami\n\r";
const std::string KLost = "Verbindung verloren: vom Server getrennt\n";
const std::string KList = "clientlist -groups\n\r";

// A client list reply; each client is {clid, nickname (escaped), channel group, channel}.
struct TClient {
    int Clid;
    std::string Nick;
    std::string Group;
    int Cid = 1;
};
std::string ListReply(const std::vector<TClient>& Clients) {
    std::string Reply;
    for (const TClient& C : Clients) {
        if (!Reply.empty()) Reply += '|';
        Reply += "clid=" + std::to_string(C.Clid) + " cid=" + std::to_string(C.Cid) +
                 " client_database_id=" + std::to_string(C.Clid + 100) +
                 " client_nickname=" + C.Nick +
                 " client_type=0 client_servergroups=8 client_channel_group_id=" + C.Group +
                 " client_channel_group_inherited_channel_id=" + std::to_string(C.Cid);
    }
    return Reply + "\n\r" + KOk;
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
    Server->Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    Server->SetResponder([](const std::string&) {
        return std::string("error id=2568 msg=insufficient\\sclient\\spermissions\n\r");
    });
    // Without the keep-alive, which would cut the hour into pieces.
    WriteFile(IniPath, "[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Server->Port()) +
                           "\nKeepAlive=0\nSleep=0\n");
    const int Status = RunBot([&](std::size_t Number, TWendmoor& Bot) {
        const std::string Base = "[Settings]\nHost=127.0.0.1\nPort=1\nKeepAlive=0\n";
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
    EXPECT_EQ(KestrunTS3A::Testing::WithoutUnkeptRightsWarning(Err.str()),
              Ini + ":5: Sleep=0 liegt außerhalb von 100 bis 3600000 ms, es gilt 100\n" + Ini +
                  ":5: Sleep=99999999999 liegt außerhalb von 100 bis 3600000 ms, es "
                  "gilt 3600000\n" +
                  Ini + ":5: Sleep=\u00BBabc\u00AB ist keine Zahl, es gilt 1000\n");
}

TEST_F(WendmoorLoop, ReconnectsWithDoublingPauseAndResetsAfterSuccess) {
    auto Server = std::make_unique<TLoopbackServer>();
    const std::uint16_t Port = Server->Port();
    Server->Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI).Close();  // lost after start-up
    Server->Reply("error id=520 msg=invalid\\sloginname\\sor\\spassword\n\r");  // refused
    Server->Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI).Close();            // back, lost again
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
    std::string Refused =
        "Verbinden...ETcpError: Verbindung zu 127.0.0.1:" + std::to_string(Port) +
        " fehlgeschlagen: " + KestrunTS3A::Testing::System::ConnectionRefusedReason() + "\n";
    std::string Want = KStartUpOutput + KLost +
                       "Verbinden... OK\n"
                       "Einloggen...TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\n"
                       "Befehlsname: login\n"
                       "Fehlertext: invalid loginname or password\n"
                       "Fehlercode: 520\n" +
                       KStartUpOutput + KLost;
    for (int I = 0; I < 8; ++I) Want += Refused;
    EXPECT_EQ(Out.str(), Want) << "the server received:\n" << ServerGot;
}

TEST_F(WendmoorLoop, ErrorOutsideTheLibraryEndsWithStatusTwo) {
    TLoopbackServer Server;
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI).Reply(ListReply({{5, "A", "2"}}));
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
    explicit TBotProcess(const fs::path& Exe, const std::vector<std::string>& Arguments = {})
        : FChild(Exe, Arguments) {}

    // Reads the output until it holds Text (or the time runs out); returns all of it so far.
    std::string WaitForOutput(std::string_view Text, std::chrono::milliseconds Limit = 10s) {
        const auto Deadline = TClock::now() + Limit;
        while (FText[0].find(Text) == std::string::npos && !FEnded[0] && ReadSome(Deadline)) {
        }
        return FText[0];
    }

    // Interrupt false: as a service manager stops it (SIGTERM); true: Ctrl+C (SIGINT).
    void RequestStop(bool Interrupt) { FChild.RequestStop(Interrupt); }

    // The exit status once the bot has ended by itself, or nothing after Limit.
    std::optional<int> WaitForExit(std::chrono::milliseconds Limit = 10s) {
        const auto Deadline = TClock::now() + Limit;
        while (!FChild.Exited()) {
            if (TClock::now() >= Deadline) return std::nullopt;
            std::this_thread::sleep_for(2ms);
        }
        return FChild.Exited();
    }

    // Kills the bot (if it still runs) and returns everything it printed on stdout.
    std::string FinalOutput() {
        Drain();
        return FText[0];
    }
    // The same for stderr (under Wine without the warning about the file's rights).
    std::string FinalErrors() {
        Drain();
        return KestrunTS3A::Testing::WithoutUnkeptRightsWarning(FText[1]);
    }

  private:
    void Drain() {
        FChild.Kill();
        const auto Deadline = TClock::now() + 5s;
        while (!(FEnded[0] && FEnded[1]) && ReadSome(Deadline)) {
        }
    }

    // False when the deadline has passed.
    bool ReadSome(TClock::time_point Deadline) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now());
        if (Left.count() <= 0) return false;
        FChild.Read(FText, FEnded, static_cast<int>(Left.count()));
        return true;
    }

    TChildProcess FChild;
    std::string FText[2];
    bool FEnded[2] = {false, false};
};

// Each test gets its own folder with a copy of the executable, so that the settings file beside
// it is the test's own.
class WendmoorProcess : public ::testing::Test {
  protected:
    std::unique_ptr<TBotProcess> Start(const std::optional<std::string>& Ini,
                                       const std::vector<std::string>& Arguments = {}) {
        const fs::path Exe = Dir.Path() / fs::path(WENDMOOR_PATH).filename();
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
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    // Group 5 is the configured group cut to 32 bits; group 1 is the default: neither matches.
    // Client 1 is the bot's own query client, which the server put in the group too.
    Server.Reply(ListReply({{5, "A", "4294967301"},
                            {1, "Wendmoor\\sZwei", "4294967301"},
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
                  "whoami\n\r"
                  "clientlist -groups\n\r"
                  "clientkick reasonid=4 clid=5\n\r"
                  "clientkick reasonid=4 clid=7\n\r"
                  "clientlist -groups\n\r");
    EXPECT_EQ(Server.Accepted(), 1);
}

// Events=0 is the polling bot, byte for byte: no registration, a list every Sleep. A kicked
// client is kicked again when it comes back into a channel where it has the group (list 3), but
// not where the kick left it in the group (list 4, from channel 1 to channel 1): that would
// only move it in a loop, so it is remembered as refused until it leaves.
TEST_F(WendmoorProcess, PollingKicksOncePerStayWhereTheKickLeavesTheGroup) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    Server.Reply(ListReply({{5, "A", "2"}, {9, "D", "1", 2}})).Reply(KOk);
    Server.Reply(ListReply({{9, "D", "2", 1}}));
    Server.Reply(ListReply({{9, "D", "1", 2}})).Reply(KOk);
    Server.Reply(ListReply({{9, "D", "1", 1}}));
    Server.Reply(ListReply({{9, "D", "1", 2}}));
    auto Bot = Start(BaseIni(Server.Port()) + "Events=0\n");
    const std::string Kick = "clientkick reasonid=4 clid=9\n\r";
    ExpectSession(*Bot, KStartUpOutput + "Kicke D...  OK\nKicke D...  OK\n",
                  KStartUpBytes + KList + Kick + KList + KList + Kick + KList + KList + KList);
}

// In event mode, as a server sends the events: a join that the server doubles is kicked once;
// the move of the bot's own kick needs no look at the client; a move of the client's own into a
// channel where it has the group is kicked, but not into the channel where the kick leaves it
// (kicking there would only move it in a loop), which holds until the client leaves. A client
// that left before the bot could look at it is no error.
TEST_F(WendmoorProcess, EventModeKicksOncePerJoinAndLooksOnlyAtMovesOfOthers) {
    const std::string Join =
        "notifycliententerview cfid=0 ctid=2 reasonid=0 clid=5 client_unique_identifier=u5= "
        "client_nickname=A client_database_id=105 client_channel_group_id=1 "
        "client_servergroups=8\n\r";
    // The bot (client 1) kicked it into the default channel 1.
    const std::string KickMove =
        "notifyclientmoved ctid=1 reasonid=4 invokerid=1 invokername=Wendmoor "
        "invokeruid=serveradmin reasonmsg clid=5\n\r";
    const auto SelfMove = [](int Channel, int Client) {
        return "notifyclientmoved ctid=" + std::to_string(Channel) +
               " reasonid=0 clid=" + std::to_string(Client) + "\n\r";
    };
    const auto Info = [](int Channel, int Group) {
        return "cid=" + std::to_string(Channel) +
               " client_idle_time=10 client_nickname=A client_database_id=105 "
               "client_channel_group_id=" +
               std::to_string(Group) + "\n\r" + KOk;
    };
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    Server.Reply(KOk).Reply(KOk).Reply(ListReply({}));
    Server.Send(Join + Join);
    Server.Reply(KOk + KickMove + KickMove);
    Server.Send(SelfMove(3, 5)).Reply(Info(3, 1)).Reply(KOk + KickMove);
    Server.Send(SelfMove(4, 5)).Reply(Info(4, 2));
    Server.Send(SelfMove(1, 5)).Reply(Info(1, 1));
    Server.Send(SelfMove(2, 6)).Reply("error id=512 msg=invalid\\sclientID\n\r");
    Server.Send("notifyclientleftview cfid=1 ctid=0 reasonid=8 reasonmsg=weg clid=5\n\r" + Join);
    Server.Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()) + "Events=1\n");
    const std::string Kick = "clientkick reasonid=4 clid=5\n\r";
    const std::string Look = "clientinfo clid=5\n\r";
    ExpectSession(*Bot, KStartUpOutput + "Kicke A...  OK\nKicke A...  OK\nKicke A...  OK\n",
                  KStartUpBytes +
                      "servernotifyregister event=server\n\r"
                      "servernotifyregister event=channel id=0\n\r" +
                      KList + Kick + Look + Kick + Look + Look + "clientinfo clid=6\n\r" + Kick);
}

// A server that refuses the registration for events still gets the polling bot.
TEST_F(WendmoorProcess, RefusedEventRegistrationFallsBackToPolling) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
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
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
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
    Server->Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    Server->Reply(ListReply({{4, "Gast", "1"}, {6, "Admin", "5"}})).Reply(KOk);
    TTempDir Dir;
    const fs::path Exe = Dir.Path() / fs::path(WENDMOOR_PATH).filename();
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
    EXPECT_EQ(*Status, 1);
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
                        "login client_login_name=serveradmin client_login_password=\n\r"
                        "use port=9987\n\r"
                        "clientupdate client_nickname=Wendmoor\n\r"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(WendmoorProcess, RefusedFirstConnectEndsWithStatusOne) {
    const std::uint16_t Port = ClosedPort();
    auto Bot = Start("[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Port) + "\n");
    const std::optional<int> Status = Bot->WaitForExit();
    ASSERT_TRUE(Status.has_value()) << "still running";
    EXPECT_EQ(*Status, 1);
    EXPECT_EQ(Bot->FinalOutput(),
              "Verbinden...ETcpError: Verbindung zu 127.0.0.1:" + std::to_string(Port) +
                  " fehlgeschlagen: " + KestrunTS3A::Testing::System::ConnectionRefusedReason() +
                  "\n");
}

// Client 5 is protected: its kick is refused, and it is tried again only after it has left
// (list 4) and come back (list 5). Client 7 after it is kicked all the same; it stays in the
// group where the kick left it, which is not tried again either. Client 8 left between the first
// list and its kick: no error for that.
TEST_F(WendmoorProcess, RefusedKickIsToldOnceAndTheCycleGoesOn) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    // Shared with the server's thread, which may outlive this function by a line.
    auto Count = std::make_shared<std::atomic<int>>(0);
    Server.SetResponder([Count](const std::string& Line) -> std::string {
        if (Line == "clientlist -groups") {
            const int Lists = ++*Count;
            if (Lists == 1) return ListReply({{5, "Boss", "1"}, {8, "Weg", "1"}, {7, "B", "1"}});
            if (Lists == 4) return ListReply({{7, "B", "1"}});
            if (Lists <= 5) return ListReply({{5, "Boss", "1"}, {7, "B", "1"}});
            return "";  // the sixth list goes unanswered
        }
        if (Line == "clientkick reasonid=4 clid=5")
            return "error id=2568 msg=insufficient\\sclient\\spermissions\n\r";
        if (Line == "clientkick reasonid=4 clid=8")
            return "error id=512 msg=invalid\\sclientID\n\r";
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
    ExpectSession(*Bot, KStartUpOutput + Refused + "Kicke Weg... bereits weg\n" + KickB + Refused,
                  KStartUpBytes + KList + Kick5 + "clientkick reasonid=4 clid=8\n\r" + Kick7 +
                      KList + KList + KList + KList + Kick5 + KList);
    EXPECT_EQ(Server.Accepted(), 1);
}

// A kick that loses the connection ends its line with the loss and its reason before the bot
// starts over.
TEST_F(WendmoorProcess, KickThatLosesTheConnectionEndsItsLine) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI).Reply(ListReply({{5, "A", "1"}}));
    Server.AwaitLine().Close();
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    auto Bot = Start(BaseIni(Server.Port()));
    const std::string Kick = "clientkick reasonid=4 clid=5\n\r";
    ExpectSession(*Bot, KStartUpOutput + "Kicke A... " + KLost + KStartUpOutput,
                  KStartUpBytes + KList + Kick + KStartUpBytes + KList);
    EXPECT_EQ(Server.Accepted(), 2);
}

// A nickname holding a line break, colour sequences, DEL and C1 controls prints as one harmless
// line: every control character becomes U+FFFD; the characters around them stay.
TEST_F(WendmoorProcess, NicknamesCannotForgeTheConsole) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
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
        EXPECT_EQ(Bot->WaitForExit(), 1);
        EXPECT_EQ(Bot->FinalOutput(), "ESettingsError: " + C.Output + "\n");
        EXPECT_EQ(Bot->FinalErrors(), "");
    }
    EXPECT_EQ(Server.Accepted(), 0);
}

// What the file holds that is ignored or bent goes to stderr, each line once however many
// cycles run; an edit that brings a new finding is told when it is read.
TEST_F(WendmoorProcess, IgnoredSettingsAreToldOnStandardErrorOnce) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    Server.SetResponder([](const std::string& Line) {
        return Line == "clientlist -groups" ? ListReply({{5, "A", "2"}}) : KOk;
    });
    const std::string Ini = BaseIni(Server.Port()) +
                            "Passwort=geheim\n"
                            "  VoicePort=9988\n"
                            "ChannelGroup=zwei\n";
    WriteFile(IniPath, Ini);
    KestrunTS3A::Testing::System::OpenToEveryone(IniPath, 0);
    auto Bot = Start(std::nullopt);
    ASSERT_TRUE(WaitForLists(4));
    WriteFile(IniPath, Ini + "[Setings]\nName=X\n");
    const std::size_t Seen = CountOf(Server.Received(), KList);
    ASSERT_TRUE(WaitForLists(Seen + 3));
    const std::string P = IniPath.string();
    const std::string Errors = Bot->FinalErrors();
    const std::string Rights =
        KestrunTS3A::Testing::System::FileRightsUnkept().empty()
            ? P +
                  ": andere als der Eigentümer dürfen die Datei lesen, die das Query-Passwort "
                  "enthält (" +
                  Platform::OwnerOnlyCommand(P) + ")\n"
            : "";
    EXPECT_EQ(Errors,
              Rights + P +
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
    "        wendmoor -h | --help | --version\n"
    "\n"
    "Meldet sich am ServerQuery-Port eines TeamSpeak-3-Servers an, wählt den virtuellen\n"
    "Server über seinen Sprachport und kickt dann immer wieder jeden Client, dessen\n"
    "Kanalgruppe die eingestellte ist.\n"
    "\n"
    "  --config DATEI  Einstellungen aus DATEI lesen, die es geben muss\n"
    "                  (sonst aus wendmoor.ini neben dem Programm, wenn es sie gibt)\n"
    "  -h, --help      diese Hilfe zeigen\n"
    "  --version       die Version zeigen\n"
    "\n"
    "Einstellungen im Abschnitt [Settings], mit ihrer Voreinstellung:\n"
    "  Host=localhost    Name oder Adresse des Servers\n"
    "  Protocol=raw      raw oder ssh\n"
    "  Port=10011        ServerQuery-Port (ohne Angabe 10022 bei Protocol=ssh)\n"
    "  HostKey=          SSH: Fingerabdruck des Serverschlüssels (SHA256:...)\n"
    "  KnownHosts=       SSH: known_hosts-Datei, wenn kein HostKey angegeben ist\n"
    "  User=serveradmin  Query-Benutzer\n"
    "  Pass=             Query-Passwort\n"
    "  VoicePort=9987    Sprachport des virtuellen Servers\n"
    "  Name=Wendmoor     Nickname des Bots\n"
    "  ChannelGroup=1    Kanalgruppe, deren Mitglieder gekickt werden\n"
    "  Reason=           Kick-Grund (leer: keiner)\n"
    "  Events=0          1: auf Ereignisse hin kicken statt die Liste abzufragen\n"
    "  Sleep=1000        Pause zwischen zwei Durchläufen in ms (100 bis 3600000)\n"
    "  FloodCommands=9   höchstens so viele Befehle je FloodTime (0: keine Bremse)\n"
    "  FloodTime=3       Zeitfenster der Flood-Bremse in Sekunden\n"
    "  KeepAlive=180     nach so vielen Sekunden ohne Befehl ein whoami senden (0: nie)\n"
    "\n"
    "Mehrere Server: jeder Abschnitt [Server NAME] ist ein Server mit eigener\n"
    "Verbindung. Er nimmt jeden Schlüssel von [Settings]; was er nicht nennt, gilt\n"
    "aus [Settings], das dann nur die Vorgaben hält. Jede Zeile der Ausgabe beginnt\n"
    "dann mit dem Namen, und Server mit gleichem Host und Port teilen sich die\n"
    "Flood-Bremse. Die Liste der Abschnitte gilt ab dem Start.\n"
    "\n"
    "SIGTERM oder SIGINT (Strg+C) beenden den Bot: er sendet \"quit\" und endet mit 0.\n"
    "Was an den Einstellungen nicht stimmt, steht auf der Standardfehlerausgabe.\n"
    "\n"
    "Exit-Status: 0 nach dem Beenden, 1 wenn der erste Start jedes Servers scheitert,\n"
    "eine Einstellung ungültig ist oder die mit --config genannte Datei fehlt,\n"
    "2 bei falschem Aufruf oder unerwartetem Fehler.\n";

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
        {{"-h"}, 0, KUsage, ""},
        {{"-x"}, 2, "", "wendmoor: unbekanntes Argument \u00BB-x\u00AB\n" + KUsage},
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
        EXPECT_EQ(Bot->WaitForExit(), C.Status);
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
        Chosen.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI).Reply(ListReply({})).Reply(KOk);
        WriteFile(Other, BaseIni(Chosen.Port()) + "Name=Anders\n");
        auto Bot = Start(BaseIni(Server.Port()),
                         Joined ? std::vector<std::string>{"--config=" + Other.string()}
                                : std::vector<std::string>{"--config", Other.string()});
        const std::string Bytes =
            "login client_login_name=serveradmin client_login_password=\n\r"
            "use port=9987\n\r"
            "clientupdate client_nickname=Anders\n\r"
            "whoami\n\r" +
            KList + KList;
        Bot->WaitForOutput(KStartUpOutput);
        EXPECT_EQ(Chosen.WaitForReceived(Bytes.size()), Bytes);
        EXPECT_EQ(Bot->FinalOutput(), KStartUpOutput);
        EXPECT_EQ(Bot->FinalErrors(), "");
    }
    EXPECT_EQ(Server.Accepted(), 0);

    // A file named on purpose that cannot be read ends the start before anything is sent
    // (the defaults would connect somewhere else).
    const std::string Missing = (Dir.Path() / "fehlt.ini").string();
    const std::string Folder = Dir.Path().string();
    // The system's words for why a folder cannot be read differ; the line around them does not.
    const struct {
        std::string Path;
        std::string Head;
        std::string Tail;
    } Cases[] = {
        {Missing, "wendmoor: Einstellungsdatei " + Missing + " nicht gefunden\n", ""},
        {Folder, "wendmoor: Einstellungsdatei " + Folder + " nicht lesbar (", ")\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        auto Bot = Start(BaseIni(Server.Port()), {"--config", C.Path});
        EXPECT_EQ(Bot->WaitForExit(), 1);
        EXPECT_EQ(Bot->FinalOutput(), "");
        const std::string Errors = Bot->FinalErrors();
        EXPECT_TRUE(Errors.starts_with(C.Head) && Errors.ends_with(C.Tail) &&
                    Errors.find('\n') == Errors.size() - 1)
            << Errors;
    }
    EXPECT_EQ(Server.Accepted(), 0);
}

// SIGTERM and SIGINT (on Windows Ctrl+Break and Ctrl+C) end the bot with status 0 within a
// second: during a pause at once, during a command once its reply is in; either way after "quit".
TEST_F(WendmoorProcess, StopsCleanlyOnSignal) {
    const std::string Unsupported = TChildProcess::StopRequestsUnsupported();
    if (!Unsupported.empty()) GTEST_SKIP() << Unsupported;
    for (const bool Interrupt : {false, true}) {
        SCOPED_TRACE(Interrupt ? "SIGINT" : "SIGTERM");
        for (const bool InFlight : {false, true}) {
            SCOPED_TRACE(InFlight ? "kick in flight" : "pause");
            TLoopbackServer S;
            S.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI).Reply(ListReply({{5, "A", "1"}}));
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
            Bot->RequestStop(Interrupt);
            const std::optional<int> Status = Bot->WaitForExit(1s);
            EXPECT_LT(TClock::now() - SignalledAt, 1s);
            EXPECT_EQ(Status, 0);
            EXPECT_EQ(S.WaitForReceived(Before.size() + 6), Before + "quit\n\r");
            EXPECT_EQ(Bot->FinalOutput(), KStartUpOutput + "Kicke A...  OK\n");
            EXPECT_EQ(Bot->FinalErrors(), "");
        }
    }
}

// A command whose reply does not come in time is abandoned: the bot still ends with status 0
// within a second.
TEST_F(WendmoorProcess, StopAbandonsACommandThatHangs) {
    const std::string Unsupported = TChildProcess::StopRequestsUnsupported();
    if (!Unsupported.empty()) GTEST_SKIP() << Unsupported;
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);  // the list goes unanswered
    auto Bot = Start(BaseIni(Server.Port()));
    Server.WaitForReceived(KStartUpBytes.size() + KList.size());
    const auto SignalledAt = TClock::now();
    Bot->RequestStop(false);
    const std::optional<int> Status = Bot->WaitForExit(2s);
    EXPECT_LT(TClock::now() - SignalledAt, 1s);
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(Bot->FinalOutput(), KStartUpOutput);
}

// Client 5 joins anew for every other list, so that it is kicked every other cycle.
TEST_F(WendmoorProcess, SleepAndReasonEditsTakeEffectWhileRunning) {
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    auto Lists = std::make_shared<std::atomic<int>>(0);
    Server.SetResponder([Lists](const std::string& Line) {
        if (Line != "clientlist -groups") return KOk;
        return ++*Lists % 2 == 1 ? ListReply({{5, "A", "1"}}) : ListReply({});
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
    EXPECT_GE(CountOf(Output, "Kicke A...  OK\n"), 3u);  // seven lists at least
}

// The loss is told with its reason before the bot connects again. The client it kicked before
// is still there in the group where the kick left it: the same stay, not kicked again; a
// newcomer is.
TEST_F(WendmoorProcess, StartsOverWhenTheServerDropsTheConnection) {
    const std::string Kick = "clientkick reasonid=4 clid=";
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    Server.Reply(ListReply({{5, "A", "1"}})).Reply(KOk).Close();
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    Server.Reply(ListReply({{5, "A", "1"}, {6, "B", "1"}})).Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()));
    ExpectSession(
        *Bot, KStartUpOutput + "Kicke A...  OK\n" + KLost + KStartUpOutput + "Kicke B...  OK\n",
        KStartUpBytes + KList + Kick + "5\n\r" + KStartUpBytes + KList + Kick + "6\n\r" + KList);
    EXPECT_EQ(Server.Accepted(), 2);
}

const std::string KRefused = "TTS3Error: Die Abfrage konnte nicht ausgeführt werden.\n";

// When each line reached the scripted server, shared with its thread, which may outlive the test
// by a line.
struct TArrivals {
    std::mutex M;
    std::vector<TClock::time_point> Times;
};

// A list of twelve guests of the kicked group, clients 10 to 21, all called G.
std::string TwelveGuests() {
    std::vector<TClient> Guests;
    for (int Clid = 10; Clid < 22; ++Clid) Guests.push_back({Clid, "G", "1"});
    return ListReply(Guests);
}

// A server that bans the address greets and then says so, with the time the ban has left: the
// bot reports it with that time and stays away until the ban is over, with a margin, also when
// the ban comes at the very first start.
TEST_F(WendmoorProcess, BanGreetingIsToldAndWaitedOutInFull) {
    // As a server does: the greeting, the ban, and the connection closed at once, whether the
    // bot's login has arrived or not.
    Server.Send(
        "TS3\n\rWelcome to the TeamSpeak 3 ServerQuery interface, type \"help\" for a list of "
        "commands and \"help <command>\" for information on a specific command.\n\r"
        "error id=3329 msg=connection\\sfailed,\\syou\\sare\\sbanned "
        "extra_msg=you\\smay\\sretry\\sin\\s2\\sseconds\n\r");
    Server.Close();
    Server.Reply(KOk).Reply(KOk).Reply(KOk).Reply(KWhoAmI).Reply(ListReply({{5, "A", "1"}}));
    Server.Reply(KOk);
    auto Bot = Start(BaseIni(Server.Port()));
    const auto Started = TClock::now();
    Bot->WaitForOutput("Einloggen... OK\n", 15s);
    EXPECT_GE(TClock::now() - Started, 3900ms);  // two seconds of ban, two of margin
    const std::string Output =
        "Verbinden... OK\nEinloggen..." + KRefused +
        "Befehlsname: login\nFehlertext: connection failed, you are banned\nFehlercode: 3329\n"
        "Der Server sperrt diese Adresse noch 2 s: neuer Versuch in 4 s.\n" +
        KStartUpOutput + "Kicke A...  OK\n";
    const std::string Second = KStartUpBytes + KList + "clientkick reasonid=4 clid=5\n\r";
    Bot->WaitForOutput(Output);
    Server.WaitForReceived(Second.size());
    EXPECT_EQ(Bot->FinalOutput(), Output);
    // The first login may have come too late for the closed connection.
    const std::string Got = Server.Received();
    const std::string Login = "login client_login_name=serveradmin client_login_password=\n\r";
    EXPECT_TRUE(Got == Second || Got == Login + Second) << Got;
    EXPECT_EQ(Server.Accepted(), 2);
}

// A flood refusal keeps the connection: the bot reports it, waits the seconds that the server
// names and sends the refused kick again over the same connection. From then on it paces its
// commands to the default limit, although its settings switch pacing off.
TEST_F(WendmoorProcess, FloodRefusalIsWaitedOutOnTheSameConnectionAndPacedFromThenOn) {
    auto Arrivals = std::make_shared<TArrivals>();
    const std::string List = TwelveGuests();
    // Five lines: the start-up and the list of the twelve guests; the sixth, their first kick,
    // is refused.
    Server.SetResponder([Arrivals, List](const std::string& Line) -> std::string {
        const std::lock_guard Lock(Arrivals->M);
        Arrivals->Times.push_back(TClock::now());
        const std::size_t N = Arrivals->Times.size();
        if (Line == "whoami") return KWhoAmI;
        if (Line == "clientlist -groups") return N == 5 ? List : ListReply({});
        if (N == 6)
            return "error id=524 msg=client\\sis\\sflooding "
                   "extra_msg=please\\swait\\s1\\sseconds\n\r";
        return KOk;
    });
    auto Bot = Start(BaseIni(Server.Port()));
    ASSERT_TRUE(WaitForLists(2, 20s));
    std::string Kicks;
    for (int I = 0; I < 12; ++I) Kicks += "Kicke G...  OK\n";
    EXPECT_EQ(Bot->FinalOutput(),
              KStartUpOutput + "Kicke G... " + KRefused +
                  "Befehlsname: clientkick\nFehlertext: client is flooding\nFehlercode: 524\n"
                  "Der Server bremst wegen Flooding: neuer Versuch in 1 s.\n" +
                  Kicks);
    EXPECT_EQ(Server.Accepted(), 1);
    const std::lock_guard Lock(Arrivals->M);
    const std::vector<TClock::time_point>& T = Arrivals->Times;
    ASSERT_GE(T.size(), 19u);
    EXPECT_GE(T[6] - T[5], 950ms);
    // The retried kick and all after it: nine in three seconds at most.
    for (std::size_t I = 6; I + 9 < T.size(); ++I)
        EXPECT_GE(T[I + 9] - T[I], 2900ms) << "commands " << I << " to " << I + 9;
}

// Twelve guests who joined at once are kicked as fast as the flood limit of the settings allows:
// no second of the server's sees more than five commands.
TEST_F(WendmoorProcess, PacesAJoinBurstToTheFloodLimit) {
    auto Arrivals = std::make_shared<TArrivals>();
    const std::string List = TwelveGuests();
    // The guests are there at the first look and gone at the next.
    Server.SetResponder([Arrivals, List](const std::string& Line) -> std::string {
        const std::lock_guard Lock(Arrivals->M);
        Arrivals->Times.push_back(TClock::now());
        if (Line == "whoami") return KWhoAmI;
        if (Line != "clientlist -groups") return KOk;
        return Arrivals->Times.size() == 5 ? List : ListReply({});
    });
    auto Bot = Start("[Settings]\nHost=127.0.0.1\nPort=" + std::to_string(Server.Port()) +
                     "\nSleep=100\nFloodCommands=5\nFloodTime=1\n");
    ASSERT_TRUE(WaitForLists(2, 20s));
    Bot.reset();
    const std::lock_guard Lock(Arrivals->M);
    const std::vector<TClock::time_point>& T = Arrivals->Times;
    // Four to start, a list, twelve kicks, the next list: 18 commands, five a second.
    ASSERT_GE(T.size(), 18u);
    EXPECT_GE(T[17] - T[0], 2900ms);
    for (std::size_t I = 0; I + 5 < T.size(); ++I) {
        // A command the server's thread noted late may shorten one gap a little.
        EXPECT_GE(T[I + 5] - T[I], 900ms) << "commands " << I << " to " << I + 5;
    }
    EXPECT_EQ(CountOf(Server.Received(), "clientkick reasonid=4 clid="), 12u);
}

// ---- Over SSH -----------------------------------------------------------------------------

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
    Server.Reply(KOk).Reply(KOk).Reply(KWhoAmI);
    Server.Reply(ListReply({{5, "A", "2"}, {9, "D", "1"}})).Reply(KOk);
    auto Bot = Start(Ini("geheim"));
    ExpectSession(*Bot, "Verbinden... OK\nKicke D...  OK\n",
                  "use port=9987\n\r"
                  "clientupdate client_nickname=Wendmoor\n\r"
                  "whoami\n\r" +
                      KList + "clientkick reasonid=4 clid=9\n\r");
    EXPECT_EQ(Front->password_attempts(), 1);
}

TEST_F(WendmoorOverSsh, WrongPasswordEndsWithStatusOne) {
    auto Bot = Start(Ini("falsch"));
    const std::optional<int> Status = Bot->WaitForExit();
    ASSERT_TRUE(Status.has_value()) << "still running";
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(Bot->FinalOutput(),
              "Verbinden...ESshAuthError: Der Server 127.0.0.1:" + std::to_string(Front->port()) +
                  " hat den Benutzer „serveradmin“ oder sein Passwort "
                  "abgelehnt.\n");
    EXPECT_EQ(Server.Accepted(), 0);
}

}  // namespace
}  // namespace Wendmoor
