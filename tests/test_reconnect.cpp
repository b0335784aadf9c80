// Reconnecting after a lost connection, against the scripted server: what goes out on the new
// connection, that a command whose reply was lost is not sent again, the pauses and the limit of
// the attempts, and when no reconnect happens. The simulator suites restart a real simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using namespace std::chrono_literals;
using Testing::TLoopbackServer;
using TClock = std::chrono::steady_clock;
using TKind = TKestrunTS3::TConnectionEvent::TKind;

const std::string Ok = "error id=0 msg=ok\n\r";

// What the connection handler was told, and when.
struct TSeen {
    std::vector<TKind> Kinds;
    std::vector<int> Attempts;
    std::vector<TClock::time_point> At;
    void Watch(TKestrunTS3& S) {
        S.SetConnectionHandler([this](const TKestrunTS3::TConnectionEvent& E) {
            Kinds.push_back(E.Kind);
            Attempts.push_back(E.Attempt);
            At.push_back(TClock::now());
        });
    }
};

TEST(Reconnect, ACommandWhoseReplyWasLostRaisesAndTheNextOneReconnectsAndLogsInAgain) {
    TLoopbackServer Server;
    Server
        .Reply(Ok)  // login
        .AwaitLine()
        .Close()    // the kick arrives, and the connection goes without a reply
        .Reply(Ok)  // login on the new connection
        .Reply("version=3.13.7 build=1655727713 platform=Linux\n\r" + Ok);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FReconnect = true;
    S.FReconnectPause = 10;
    TSeen Seen;
    Seen.Watch(S);
    S.Login(u"serveradmin", u"geheim");
    EXPECT_THROW(S.ClientKickSingle(5, 5), TTimeoutError);
    TVersionResponse V;
    S.Version(V);
    EXPECT_EQ(V.version, u"3.13.7");
    // The kick went out once; the new connection got the login first.
    EXPECT_EQ(Server.Received(),
              "login client_login_name=serveradmin client_login_password=geheim\n\r"
              "clientkick reasonid=5 clid=5\n\r"
              "login client_login_name=serveradmin client_login_password=geheim\n\r"
              "version\n\r");
    EXPECT_EQ(Server.Accepted(), 2);
    EXPECT_EQ(Seen.Kinds, (std::vector{TKind::Lost, TKind::Restored}));
    EXPECT_EQ(Seen.Attempts.back(), 1);
}

TEST(Reconnect, PausesGrowUpToTheirBoundAndTheLastAttemptsErrorIsRaised) {
    auto Server = std::make_unique<TLoopbackServer>();
    Server->Reply(Ok).Close();
    TKestrunTS3 S(u"127.0.0.1", Server->Port());
    S.FReconnect = true;
    S.FReconnectPause = 40;
    S.FReconnectMaxPause = 80;
    S.FReconnectAttempts = 4;
    TSeen Seen;
    Seen.Watch(S);
    S.SendCommand(u"whoami");
    ASSERT_TRUE(Server->WaitScriptDone());
    Server.reset();  // nothing listens any more: every attempt is refused
    const auto Start = TClock::now();
    EXPECT_THROW(S.SendCommand(u"whoami"), ETcpError);
    EXPECT_EQ(Seen.Kinds, (std::vector{TKind::Lost, TKind::AttemptFailed, TKind::AttemptFailed,
                                       TKind::AttemptFailed, TKind::AttemptFailed}));
    EXPECT_EQ(Seen.Attempts, (std::vector{0, 1, 2, 3, 4}));
    // Pauses of 40, 80 and 80 ms (doubled, then bounded) between the four attempts.
    EXPECT_GE(Seen.At[2] - Seen.At[1], 40ms);
    EXPECT_GE(Seen.At[3] - Seen.At[2], 80ms);
    EXPECT_GE(Seen.At[4] - Seen.At[3], 80ms);
    EXPECT_LT(TClock::now() - Start, 2s);
    EXPECT_FALSE(S.Connected());
}

// Off by default, and never after Quit: the command raises, and only a loss that the session did
// not cause itself is reported.
TEST(Reconnect, NoneWhenOffOrAfterQuit) {
    struct TCase {
        const char* Name;
        bool Reconnect;
        bool Quit;
        std::vector<TKind> Expected;
    };
    for (const TCase& C :
         {TCase{"off", false, false, {TKind::Lost}}, TCase{"after quit", true, true, {}}}) {
        TLoopbackServer Server;
        Server.Reply(Ok).Close();
        TKestrunTS3 S(u"127.0.0.1", Server.Port());
        S.FReconnect = C.Reconnect;
        S.FReconnectPause = 10;
        TSeen Seen;
        Seen.Watch(S);
        S.SendCommand(u"whoami");
        ASSERT_TRUE(Server.WaitScriptDone()) << C.Name;
        if (C.Quit) S.Quit();
        EXPECT_THROW(S.SendCommand(u"version"), TNotConnectedError) << C.Name;
        EXPECT_EQ(Server.Accepted(), 1) << C.Name;
        EXPECT_EQ(Seen.Kinds, C.Expected) << C.Name;
    }
}

}  // namespace
}  // namespace KestrunTS3A
