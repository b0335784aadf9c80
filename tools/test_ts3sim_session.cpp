// The library's session against the simulator as a user meets it: a first program that never
// floods a server with its default limit, and sessions that survive the simulator being stopped
// and started again (raw and over SSH, with events).
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "query/ssh_transport.h"
#include "ts3sim_test_support.h"

namespace ts3sim_test {
namespace {

using namespace KestrunTS3A;
using TKind = TKestrunTS3::TConnectionEvent::TKind;
using TClock = std::chrono::steady_clock;

// The scripted arguments with the flood limit on (a server's default, 10 commands in 3 s).
std::vector<std::string> FloodLimitedArgs() {
    std::vector<std::string> Args = DeterministicArgs();
    Args.resize(Args.size() - 2);
    EXPECT_EQ(Args.size(), 7u);  // "--flood off" was last
    return Args;
}

std::vector<std::string> OnPort(int Port, int SshPort = -1) {
    std::vector<std::string> Args = DeterministicArgs();
    Args.insert(Args.end(), {"--port", std::to_string(Port)});
    if (SshPort >= 0) Args.insert(Args.end(), {"--ssh-port", std::to_string(SshPort)});
    return Args;
}

// The README's first example, with a loop of 30 commands: the default pacing keeps it under the
// simulator's limit, so nothing is refused and the address is not banned afterwards.
TEST(Ts3SimSession, AFirstProgramOfThirtyCommandsIsNeverRefused) {
    Sim sim(FloodLimitedArgs());
    ASSERT_GT(sim.port(), 0);
    try {
        TKestrunTS3 Session(u"127.0.0.1", static_cast<std::uint16_t>(sim.port()));
        Session.Login(u"serveradmin", Utf8ToUtf16("secret"));
        Session.UseByPort(9987);
        TClientListResponse Clients;
        Session.ClientList({.Away = true, .Groups = true}, Clients);
        EXPECT_EQ(Utf16ToUtf8(Clients.client_nickname.at(0)), "Geschützter Gast");
        for (int i = 0; i < 30; ++i) {
            TWhoAmIResponse Me;
            Session.WhoAmI(Me);
            EXPECT_EQ(Me.virtualserver_id, 1);
        }
    } catch (const Exception& E) {
        FAIL() << E.ClassName() << ": " << E.what();
    }
    QueryConn After(sim.port());
    EXPECT_EQ(After.greeting(), kGreeting);
    EXPECT_EQ(After.Cmd("version").substr(0, 8), "version=");
}

// A session set up as a program sets it up, which records what the connection handler says and
// the nicknames of the clients that join.
struct TWatched {
    std::vector<TKind> Kinds;
    std::vector<std::u16string> Joined;
    void Watch(TKestrunTS3& S) {
        S.FPaceCommands = 0;  // the simulator runs without a flood limit here
        S.FReconnect = true;
        S.FReconnectPause = 50;
        S.FReconnectMaxPause = 200;
        S.SetConnectionHandler(
            [this](const TKestrunTS3::TConnectionEvent& E) { Kinds.push_back(E.Kind); });
        S.SetEventHandler([this](const TEvent& E) {
            TClientEnterViewEvent Enter;
            if (ReadEvent(E, Enter)) Joined.push_back(Enter.client_nickname);
        });
    }
    bool Restored() const { return !Kinds.empty() && Kinds.back() == TKind::Restored; }
};

void SetUpSession(TKestrunTS3& S) {
    S.UseByPort(9987);
    S.ClientUpdateSingle(u"client_nickname", u"Wächter");
    S.ServerNotifyRegister(TNotifyEvent::Server);
}

// The server, the nickname and the login are back, and the registration too: a join is seen.
void ExpectRestored(TKestrunTS3& S, TWatched& W, int Port) {
    TWhoAmIResponse Me;
    S.WhoAmI(Me);
    EXPECT_EQ(Me.virtualserver_id, 1);
    EXPECT_EQ(Me.client_nickname, u"Wächter");
    EXPECT_EQ(Me.client_login_name, u"serveradmin");
    QueryConn Actor(Port);
    EXPECT_EQ(Actor.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(Actor.Cmd("use sid=1"), kOk);
    EXPECT_EQ(Actor.Cmd("sim_join client_nickname=Nach\\sdem\\sNeustart").substr(0, 5), "clid=");
    const auto Limit = TClock::now() + 5s;
    while (W.Joined.empty() && TClock::now() < Limit) S.WaitForEvents(200);
    EXPECT_EQ(W.Joined, std::vector<std::u16string>{u"Nach dem Neustart"});
}

// A session set up on a simulator that the test stops and starts again on the same port.
class Ts3SimRestart : public ::testing::Test {
  protected:
    void SetUp() override {
        Simulator = std::make_unique<Sim>(DeterministicArgs());
        Port = Simulator->port();
        ASSERT_GT(Port, 0);
        S = std::make_unique<TKestrunTS3>(u"127.0.0.1", static_cast<std::uint16_t>(Port));
        W.Watch(*S);
        S->Login(u"serveradmin", u"secret");
        SetUpSession(*S);
    }
    void Start() {
        Simulator = std::make_unique<Sim>(OnPort(Port));
        ASSERT_EQ(Simulator->port(), Port);
    }

    std::unique_ptr<Sim> Simulator;
    int Port = 0;
    std::unique_ptr<TKestrunTS3> S;
    TWatched W;
};

TEST_F(Ts3SimRestart, ACommandAfterARestartReconnectsAndRestoresTheSession) {
    Simulator.reset();
    Start();
    ExpectRestored(*S, W, Port);
    EXPECT_EQ(W.Kinds, (std::vector{TKind::Lost, TKind::Restored}));
}

// WaitForEvents notices the loss itself and tries again, with growing pauses, until the
// simulator is back.
TEST_F(Ts3SimRestart, WaitForEventsReconnectsByItselfWhileTheServerIsAway) {
    std::thread Restart([&] {
        Simulator.reset();
        std::this_thread::sleep_for(500ms);
        Start();
    });
    const auto Limit = TClock::now() + 10s;
    while (!W.Restored() && TClock::now() < Limit) S->WaitForEvents(100);
    Restart.join();
    ASSERT_GE(W.Kinds.size(), 3u);
    EXPECT_EQ(W.Kinds.front(), TKind::Lost);
    EXPECT_EQ(W.Kinds.back(), TKind::Restored);
    for (std::size_t i = 1; i + 1 < W.Kinds.size(); ++i)
        EXPECT_EQ(W.Kinds[i], TKind::AttemptFailed);
    ExpectRestored(*S, W, Port);
}

// Over SSH the SSH login takes the place of the login. A dropped connection is restored; after a
// restart the simulator has a new host key, and the session refuses it rather than send the
// password to it.
TEST(Ts3SimSession, OverSshADroppedConnectionIsRestoredAndAChangedHostKeyRefused) {
    if (!SshAvailable()) GTEST_SKIP() << "built without libssh";
    std::vector<std::string> Args = DeterministicArgs();
    Args.insert(Args.end(), {"--ssh-port", "0"});
    auto Simulator = std::make_unique<Sim>(Args);
    const int Port = Simulator->port();
    ASSERT_GT(Port, 0);
    const std::string PortLine = Simulator->next_line();
    const std::string PrintLine = Simulator->next_line();
    ASSERT_EQ(PortLine.substr(0, 9), "ssh port ") << PortLine;
    ASSERT_EQ(PrintLine.substr(0, 16), "ssh fingerprint ") << PrintLine;
    const int SshPort = std::stoi(PortLine.substr(9));
    TConnectOptions O;
    O.Protocol = TQueryProtocol::Ssh;
    O.Ssh.Password = u"secret";
    O.Ssh.HostKey = Utf8ToUtf16(PrintLine.substr(16));
    TKestrunTS3 S(u"127.0.0.1", static_cast<std::uint16_t>(SshPort), O);
    TWatched W;
    W.Watch(S);
    SetUpSession(S);

    Simulator->Signal(SIGUSR1);  // drops every connection, keeps its key
    const auto Limit = TClock::now() + 5s;
    while (S.Connected() && TClock::now() < Limit) std::this_thread::sleep_for(10ms);
    ExpectRestored(S, W, Port);
    EXPECT_EQ(W.Kinds, (std::vector{TKind::Lost, TKind::Restored}));

    Simulator.reset();
    Simulator = std::make_unique<Sim>(OnPort(Port, SshPort));
    ASSERT_EQ(Simulator->port(), Port);
    S.FReconnectAttempts = 2;
    TWhoAmIResponse Me;
    EXPECT_THROW(S.WhoAmI(Me), ESshHostKeyError);
    EXPECT_EQ(W.Kinds.size(), 5u);
    EXPECT_EQ(W.Kinds.back(), TKind::AttemptFailed);
}

}  // namespace
}  // namespace ts3sim_test
