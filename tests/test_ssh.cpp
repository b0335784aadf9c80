// The query over SSH: the session through the SSH front of the simulator tools, placed before the
// scripted loopback server (so both directions are compared byte for byte inside the channel),
// and end to end against the simulator.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "query/errors.h"
#include "query/session.h"
#include "query/ssh_transport.h"
#include "query/traffic_log.h"
#include "ssh_front.h"
#include "ts3sim_test_support.h"
#include "helper_system.h"

namespace KestrunTS3A {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Testing::TLoopbackServer;
using TClock = std::chrono::steady_clock;

const std::string KGreeting =
    "TS3\n\r"
    "Welcome to the TeamSpeak 3 ServerQuery interface, type \"help\" for a list of commands and "
    "\"help <command>\" for information on a specific command.\n\r";
const std::string KOk = "error id=0 msg=ok\n\r";
const std::string KVersion =
    "version=3.13.7 build=1655727713 platform=Linux\n\rerror id=0 msg=ok\n\r";
const std::string KList =
    "clid=5 cid=1 client_database_id=3 client_nickname=Bj\xc3\xb6rn\\sB client_type=0|"
    "clid=7 cid=2 client_database_id=4 client_nickname=serveradmin client_type=1\n\r" +
    KOk;

// The SSH front hands each channel to a connection of the scripted server.
int ConnectTo(std::uint16_t Port) {
    return static_cast<int>(KestrunTS3A::Testing::System::ConnectLoopback(Port));
}

// A build without libssh says so when asked for SSH, before connecting anywhere.
TEST(WithoutSsh, AskingForSshRaisesAClearGermanError) {
    if (SshAvailable()) GTEST_SKIP() << "built with libssh";
    TConnectOptions O;
    O.Protocol = TQueryProtocol::Ssh;
    try {
        TKestrunTS3(u"127.0.0.1", TLoopbackServer::ClosedPort(), O);
        ADD_FAILURE() << "connected";
    } catch (const ESshError& E) {
        EXPECT_STREQ(E.what(),
                     "Diese Ausgabe der Bibliothek wurde ohne SSH gebaut; verbinde dich über TCP.");
    }
}

// The SSH front (account serveradmin / geheim) before a scripted server: each shell channel
// becomes one connection to the script.
class SshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!SshAvailable()) GTEST_SKIP() << "built without libssh";
        Front = std::make_unique<ts3sim::SshFront>(
            "127.0.0.1", 0, "serveradmin", "geheim",
            [this](const std::string&, int) { return ConnectTo(Server.Port()); });
    }

    TConnectOptions Ssh(std::u16string Password = u"geheim") const {
        TConnectOptions O;
        O.Protocol = TQueryProtocol::Ssh;
        O.Ssh.Password = std::move(Password);
        O.Ssh.HostKey = Utf8ToUtf16(Front->fingerprint());
        return O;
    }
    std::uint16_t SshPort() const { return static_cast<std::uint16_t>(Front->port()); }

    TLoopbackServer Server;
    std::unique_ptr<ts3sim::SshFront> Front;
};

std::string ReadFile(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

TEST_F(SshTest, SameScenarioGivesTheSameBytesAndResultsAsRawTcpWithoutTheLogin) {
    const auto Scenario = [](TKestrunTS3& Session, TVersionResponse& Version,
                             TClientListResponse& List) {
        Session.Version(Version);
        Session.ClientList({.Groups = false}, List);
    };
    // Raw: the login line, then the scenario.
    TLoopbackServer Raw;
    Raw.Send(KGreeting).Reply(KOk).Reply(KVersion).Reply(KList);
    TVersionResponse RawVersion;
    TClientListResponse RawList;
    {
        TKestrunTS3 Session(u"127.0.0.1", Raw.Port());
        Session.FPaceCommands = 0;  // no flood limit to keep to here
        Session.Login(u"serveradmin", u"geheim");
        Scenario(Session, RawVersion, RawList);
    }
    // SSH: the same script without the login; the traffic log on.
    Server.Send(KGreeting).Reply(KVersion).Reply(KList);
    const fs::path LogPath = TTrafficLog::DefaultPath();
    TVersionResponse SshVersion;
    TClientListResponse SshList;
    {
        TConnectOptions O = Ssh();
        O.Log = true;
        TKestrunTS3 Session(u"127.0.0.1", SshPort(), O);
        Session.FPaceCommands = 0;  // no flood limit to keep to here
        Scenario(Session, SshVersion, SshList);
    }
    const std::string Commands = "version\n\rclientlist\n\r";
    EXPECT_EQ(Raw.Received(),
              "login client_login_name=serveradmin client_login_password=geheim\n\r" + Commands);
    EXPECT_EQ(Server.Received(), Commands);
    EXPECT_EQ(SshVersion.version, u"3.13.7");
    EXPECT_EQ(SshVersion.build, RawVersion.build);
    EXPECT_EQ(SshVersion.platform, RawVersion.platform);
    EXPECT_EQ(SshList.clid, RawList.clid);
    EXPECT_EQ(SshList.client_nickname, (StringArray{u"Björn B", u"serveradmin"}));
    EXPECT_EQ(SshList.client_nickname, RawList.client_nickname);
    EXPECT_EQ(SshList.client_type, RawList.client_type);
    // Every byte inside the channel, in order; the password went in the SSH login, not here.
    EXPECT_EQ(ReadFile(LogPath), "version\n\r" + KGreeting + KVersion + "clientlist\n\r" + KList);
    fs::remove(LogPath);
}

TEST_F(SshTest, LoginOverSshIsSentAndAnsweredAsTheServerAnswers) {
    Server.Send(KGreeting).Reply("error id=520 msg=invalid\\sloginname\\sor\\spassword\n\r");
    TKestrunTS3 Session(u"127.0.0.1", SshPort(), Ssh());
    Session.FPaceCommands = 0;  // no flood limit to keep to here
    EXPECT_THROW(Session.Login(u"serveradmin", u"geheim"), TTS3Error);
    EXPECT_EQ(Server.Received(),
              "login client_login_name=serveradmin client_login_password=geheim\n\r");
}

// How a host key is refused: before any password goes out, with the key's fingerprint in a
// German message.
struct THostKeyCase {
    const char* Name;
    const char* Expect;  // a line of the message
};

void PrintTo(const THostKeyCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class SshHostKey : public SshTest, public ::testing::WithParamInterface<THostKeyCase> {
  protected:
    fs::path KnownHosts() {
        const fs::path Path = fs::path(::testing::TempDir()) /
                              ("known_hosts_" + std::to_string(getpid()) + "_" + GetParam().Name);
        fs::remove(Path);
        return Path;
    }
};

TEST_P(SshHostKey, IsRefusedBeforeThePasswordIsSent) {
    const std::string Name = GetParam().Name;
    TConnectOptions O = Ssh();
    const fs::path Path = KnownHosts();
    // Another server's key, recorded for this port.
    const ts3sim::SshFront Other("127.0.0.1", 0, "x", "y",
                                 [](const std::string&, int) { return -1; });
    if (Name == "WrongPin") {
        O.Ssh.HostKey = Utf8ToUtf16(Other.fingerprint());
    } else {
        O.Ssh.HostKey.clear();
        O.Ssh.KnownHosts = Path.u16string();
        std::ofstream Out(Path);
        if (Name == "Changed") {
            Out << "[127.0.0.1]:" << SshPort() << ' ' << Other.public_key() << '\n';
        } else {
            // Known are only other servers' keys (here: a different port).
            Out << "[127.0.0.1]:" << Other.port() << ' ' << Other.public_key() << '\n';
        }
    }
    try {
        TKestrunTS3 Session(u"127.0.0.1", SshPort(), O);
        Session.FPaceCommands = 0;  // no flood limit to keep to here
        ADD_FAILURE() << "connected";
    } catch (const ESshHostKeyError& E) {
        EXPECT_EQ(Utf16ToUtf8(E.Fingerprint), Front->fingerprint());
        const std::string Message = E.what();
        EXPECT_NE(Message.find(std::string("Fingerabdruck: ") + Front->fingerprint()),
                  std::string::npos)
            << Message;
        EXPECT_NE(Message.find(GetParam().Expect), std::string::npos) << Message;
    }
    EXPECT_EQ(Front->password_attempts(), 0);
    EXPECT_EQ(Server.Accepted(), 0);
    fs::remove(Path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SshHostKey,
    ::testing::Values(THostKeyCase{"WrongPin", "stimmt nicht mit dem eingetragenen überein"},
                      THostKeyCase{"Unknown", "ist unbekannt; die Verbindung wurde abgelehnt."},
                      THostKeyCase{"Changed",
                                   "hat sich geändert; die Verbindung wurde abgelehnt."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SshTest, TrustOnFirstUseRecordsTheKeyWhichThenCounts) {
    const fs::path Path =
        fs::path(::testing::TempDir()) / ("known_hosts_tofu_" + std::to_string(getpid()));
    fs::remove(Path);
    Server.Send(KGreeting).Reply(KVersion);
    TConnectOptions O = Ssh();
    O.Ssh.HostKey.clear();
    O.Ssh.KnownHosts = Path.u16string();
    O.Ssh.TrustOnFirstUse = true;
    {
        TKestrunTS3 Session(u"127.0.0.1", SshPort(), O);
        Session.FPaceCommands = 0;  // no flood limit to keep to here
        TVersionResponse V;
        Session.Version(V);
        EXPECT_EQ(V.version, u"3.13.7");
    }
    const std::string Recorded = ReadFile(Path);
    EXPECT_NE(Recorded.find("[127.0.0.1]:" + std::to_string(SshPort()) + " " + Front->public_key()),
              std::string::npos)
        << Recorded;
    // Without trust on first use the recorded key is accepted now.
    O.Ssh.TrustOnFirstUse = false;
    EXPECT_NO_THROW(TKestrunTS3(u"127.0.0.1", SshPort(), O));
    fs::remove(Path);
}

TEST_F(SshTest, PinIsComparedAsSshKeygenPrintsIt) {
    // Any case of the prefix and the base64 padding are taken; a pin of another form is refused
    // before connecting.
    std::string Pin = Front->fingerprint();
    Pin.replace(0, 6, "sha256");
    TConnectOptions O = Ssh();
    O.Ssh.HostKey = Utf8ToUtf16(" " + Pin + "= ");
    EXPECT_NO_THROW(TKestrunTS3(u"127.0.0.1", SshPort(), O));
    const int Attempts = Front->password_attempts();
    O.Ssh.HostKey = u"MD5:12:34";
    try {
        TKestrunTS3(u"127.0.0.1", SshPort(), O);
        ADD_FAILURE() << "connected";
    } catch (const ESshError& E) {
        EXPECT_STREQ(E.what(),
                     "Der Fingerabdruck „MD5:12:34“ ist ungültig; erwartet wird die Form "
                     "„SHA256:…“.");
    }
    EXPECT_EQ(Front->password_attempts(), Attempts);
}

TEST_F(SshTest, WrongPasswordIsAClearGermanError) {
    try {
        TKestrunTS3(u"127.0.0.1", SshPort(), Ssh(u"falsch"));
        ADD_FAILURE() << "connected";
    } catch (const ESshAuthError& E) {
        EXPECT_EQ(std::string(E.what()),
                  "Der Server 127.0.0.1:" + std::to_string(SshPort()) +
                      " hat den Benutzer „serveradmin“ oder sein Passwort abgelehnt.");
    }
    EXPECT_EQ(Front->password_attempts(), 1);
    EXPECT_EQ(Server.Accepted(), 0);
}

TEST_F(SshTest, AServerThatNeverSpeaksSshIsBoundByTheConnectLimit) {
    std::uint16_t Port = 0;
    const int Listener = TLoopbackServer::SilentListener(4, Port);
    TConnectOptions O = Ssh();
    O.ConnectTimeout = 300;
    const auto Start = TClock::now();
    EXPECT_THROW(TKestrunTS3(u"127.0.0.1", Port, O), ETcpConnectTimeout);
    EXPECT_GE(TClock::now() - Start, 290ms);
    EXPECT_LT(TClock::now() - Start, 2s);
    close(Listener);
}

// A stall and a close inside the channel end as over TCP: TTimeoutError, the connection closed,
// and the next command raising at once without sending.
enum class TFault { Stall, Close };

class SshFault : public SshTest,
                 public ::testing::WithParamInterface<std::tuple<TQueryProtocol, TFault>> {};

TEST_P(SshFault, EndsAsOverTcp) {
    const auto [Protocol, Fault] = GetParam();
    TLoopbackServer Raw;
    TLoopbackServer& Script = Protocol == TQueryProtocol::Ssh ? Server : Raw;
    Script.Send(KGreeting).Reply("version=3");  // a reply cut short
    if (Fault == TFault::Stall)
        Script.Sleep(3000);
    else
        Script.Close();
    std::unique_ptr<TKestrunTS3> Session =
        Protocol == TQueryProtocol::Ssh
            ? std::make_unique<TKestrunTS3>(u"127.0.0.1", SshPort(), Ssh())
            : std::make_unique<TKestrunTS3>(u"127.0.0.1", Raw.Port());
    Session->SetTimeout(300);
    TVersionResponse V;
    const auto Start = TClock::now();
    EXPECT_THROW(Session->Version(V), TTimeoutError);
    const auto Took = TClock::now() - Start;
    if (Fault == TFault::Stall) {
        EXPECT_GE(Took, 290ms);
    }
    EXPECT_LT(Took, 2s);
    EXPECT_FALSE(Session->Connected());
    const auto Again = TClock::now();
    EXPECT_THROW(Session->Version(V), TNotConnectedError);
    EXPECT_LT(TClock::now() - Again, 100ms);
    EXPECT_EQ(Script.Received(), "version\n\r");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SshFault,
    ::testing::Combine(::testing::Values(TQueryProtocol::Raw, TQueryProtocol::Ssh),
                       ::testing::Values(TFault::Stall, TFault::Close)),
    [](const auto& Info) {
        return std::string(std::get<0>(Info.param) == TQueryProtocol::Ssh ? "Ssh" : "Raw") +
               (std::get<1>(Info.param) == TFault::Stall ? "Stall" : "Close");
    });

TEST_F(SshTest, ClosingASessionLeavesNoDescriptorOpen) {
    Server.SetResponder([](const std::string&) { return KOk; });
    const auto Open = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto Before = Open();
    for (int I = 0; I < 3; ++I) {
        TKestrunTS3 Session(u"127.0.0.1", SshPort(), Ssh());
        Session.FPaceCommands = 0;  // no flood limit to keep to here
        Session.SendCommand(u"whoami");
    }
    // The server side lets go of its ends a moment later.
    const auto Deadline = TClock::now() + 3s;
    while (Open() != Before && TClock::now() < Deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Open(), Before);
}

// End to end: the simulator's SSH port against its TCP port.
TEST(SshSimulator, ServesTheSameWorldLoggedInOverSsh) {
    if (!SshAvailable()) GTEST_SKIP() << "built without libssh";
    ts3sim_test::Sim Sim(
        {"--pass", "geheim", "--ssh-port", "0", "--join-ms", "0", "--seed", "7", "--quiet"});
    ASSERT_GT(Sim.port(), 0) << Sim.first_line();
    const std::string PortLine = Sim.next_line();
    const std::string PrintLine = Sim.next_line();
    ASSERT_TRUE(PortLine.starts_with("ssh port ")) << PortLine;
    ASSERT_TRUE(PrintLine.starts_with("ssh fingerprint SHA256:")) << PrintLine;
    const auto SshPort = static_cast<std::uint16_t>(std::stoi(PortLine.substr(9)));

    TConnectOptions O;
    O.Protocol = TQueryProtocol::Ssh;
    O.Ssh.Password = u"geheim";
    O.Ssh.HostKey = Utf8ToUtf16(PrintLine.substr(16));
    TKestrunTS3 OverSsh(u"127.0.0.1", SshPort, O);
    OverSsh.FPaceCommands = 0;  // no flood limit to keep to here
    TWhoAmIResponse Who;
    OverSsh.WhoAmI(Who);
    EXPECT_EQ(Who.client_login_name, u"serveradmin");
    OverSsh.UseByPort(9987, false);
    TClientListResponse SshList;
    OverSsh.ClientList({.Groups = true}, SshList);

    TKestrunTS3 Raw(u"127.0.0.1", static_cast<std::uint16_t>(Sim.port()));
    Raw.FPaceCommands = 0;  // no flood limit to keep to here
    Raw.Login(u"serveradmin", u"geheim");
    Raw.UseByPort(9987, false);
    TClientListResponse RawList;
    Raw.ClientList({.Groups = true}, RawList);
    // The voice clients are the same; each list also holds the query clients of that moment.
    const auto Voice = [](const TClientListResponse& L) {
        std::vector<std::pair<std::u16string, std::int64_t>> V;
        for (std::size_t I = 0; I < L.clid.size(); ++I)
            if (!L.client_type[I])
                V.emplace_back(L.client_nickname[I], L.client_channel_group_id[I]);
        return V;
    };
    EXPECT_FALSE(Voice(SshList).empty());
    EXPECT_EQ(Voice(SshList), Voice(RawList));

    O.Ssh.Password = u"falsch";
    EXPECT_THROW(TKestrunTS3(u"127.0.0.1", SshPort, O), ESshAuthError);
}

}  // namespace
}  // namespace KestrunTS3A
