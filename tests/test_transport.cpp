// The TCP client against the scripted loopback server, and the few server mechanics that the
// other suites rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "helper_system.h"
#include "loopback_server.h"
#include "query/transport.h"

namespace KestrunTS3A {
namespace {

using namespace std::chrono_literals;
using Testing::TLoopbackServer;
using TClock = std::chrono::steady_clock;

long long MsSince(TClock::time_point Start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Start).count();
}

void ConnectTo(TTcpClient& Client, std::uint16_t Port, int ReadTimeoutMs = 3000) {
    Client.SetHost("127.0.0.1");
    Client.SetPort(Port);
    Client.SetReadTimeout(ReadTimeoutMs);
    Client.Connect();
}

// Takes exactly N bytes through Peek/Consume, checking on the way that Peek never hands out an
// empty view.
std::string ReadExactly(TTcpClient& Client, std::size_t N) {
    std::string Got;
    while (Got.size() < N) {
        const std::string_view View = Client.Peek();
        EXPECT_FALSE(View.empty());
        const std::size_t Take = std::min(View.size(), N - Got.size());
        Got.append(View.substr(0, Take));
        Client.Consume(Take);
    }
    return Got;
}

std::uint16_t ClosedPort() {
    return KestrunTS3A::Testing::TLoopbackServer::ClosedPort();
}

int OpenFdCount() {
    return Testing::System::OpenHandleCount();
}

TEST(TcpClient, ExchangesExactBytesBothWays) {
    // NUL, high bytes and a lone CR must pass untouched in both directions.
    const std::string Greeting("TS3\n\rwelcome \x00\xff\r\n\r", 19);
    const std::string Command("use 1\x00\xfe\n\r", 9);
    const std::string Answer("error id=0 msg=ok\n\r");
    TLoopbackServer Server;
    Server.Send(Greeting).Reply(Answer);

    TTcpClient Client;
    ConnectTo(Client, Server.Port());
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(ReadExactly(Client, Greeting.size()), Greeting);
    Client.WriteAll(Command);
    EXPECT_EQ(ReadExactly(Client, Answer.size()), Answer);
    EXPECT_EQ(Server.WaitForReceived(Command.size()), Command);
    EXPECT_TRUE(Server.WaitScriptDone());
    EXPECT_EQ(Server.Accepted(), 1);
}

class TcpClientIPv6 : public ::testing::TestWithParam<const char*> {};

TEST_P(TcpClientIPv6, ConnectsToLoopback) {
    std::unique_ptr<TLoopbackServer> Server;
    try {
        Server = std::make_unique<TLoopbackServer>(true);
    } catch (const std::system_error& E) {
        GTEST_SKIP() << "no IPv6 loopback here: " << E.what();
    }
    Server->Send("v6\n\r");
    TTcpClient Client;
    Client.SetIPv6(true);
    Client.SetHost(GetParam());
    Client.SetPort(Server->Port());
    Client.SetReadTimeout(3000);
    Client.Connect();
    EXPECT_EQ(ReadExactly(Client, 4), "v6\n\r");
    Client.WriteAll("x");
    EXPECT_EQ(Server->WaitForReceived(1), "x");
}

INSTANTIATE_TEST_SUITE_P(Hosts, TcpClientIPv6, ::testing::Values("[::1]", "::1"));

TEST(TcpClient, ResolvesOnlyTheChosenFamily) {
    // Each host would reach a live server if the client looked it up in the other family (or in
    // both); brackets belong to IPv6 hosts only.
    std::unique_ptr<TLoopbackServer> Server6;
    try {
        Server6 = std::make_unique<TLoopbackServer>(true);
    } catch (const std::system_error&) {
    }
    TLoopbackServer Server4;
    struct TCase {
        const char* Host;
        bool IPv6;
        std::uint16_t Port;
    };
    std::vector<TCase> Cases = {{"[127.0.0.1]", false, Server4.Port()},
                                {"127.0.0.1", true, Server4.Port()},
                                {"localhost", true, Server4.Port()}};
    if (Server6) {
        Cases.push_back({"::1", false, Server6->Port()});
        Cases.push_back({"localhost", false, Server6->Port()});
    }
    for (const TCase& Case : Cases) {
        TTcpClient Client;
        Client.SetHost(Case.Host);
        Client.SetIPv6(Case.IPv6);
        Client.SetPort(Case.Port);
        EXPECT_THROW(Client.Connect(), ETcpError) << Case.Host << " IPv6=" << Case.IPv6;
        EXPECT_FALSE(Client.Connected()) << Case.Host;
    }
}

TEST(TcpClient, RefusedConnectFailsFastAndLeaksNoSocket) {
    const std::uint16_t Port = ClosedPort();
    const int FdsBefore = OpenFdCount();
    for (int I = 0; I < 3; ++I) {
        TTcpClient Client;
        Client.SetHost("127.0.0.1");
        Client.SetPort(Port);
        const auto Start = TClock::now();
        try {
            Client.Connect();
            ADD_FAILURE() << "connected to a closed port";
        } catch (const ETcpConnectTimeout&) {
            ADD_FAILURE() << "a refusal is not a time-out";
        } catch (const ETcpError& E) {
            EXPECT_STREQ(E.ClassName(), "ETcpError");
            // The text names where we tried to go.
            EXPECT_NE(std::string(E.what()).find(std::to_string(Port)), std::string::npos)
                << E.what();
        }
        EXPECT_LT(MsSince(Start), 1000);
        EXPECT_FALSE(Client.Connected());
        EXPECT_THROW(Client.Peek(), ETcpClosed);
        EXPECT_THROW(Client.WriteAll("x"), ETcpClosed);
    }
    EXPECT_EQ(OpenFdCount(), FdsBefore);
}

TEST(TcpClient, ConnectTimesOutWhenTheListenQueueIsFull) {
    // A listener that never accepts and whose queue is full drops further SYNs, so the next
    // connect hangs: the only dependable way to make a loopback connect time out.
    std::uint16_t Port = 0;
    const auto Listener = TLoopbackServer::SilentListener(0, Port);

    std::vector<std::unique_ptr<TTcpClient>> Fillers;
    bool Hung = false;
    for (int I = 0; I < 8 && !Hung; ++I) {
        auto Client = std::make_unique<TTcpClient>();
        Client->SetHost("127.0.0.1");
        Client->SetPort(Port);
        Client->SetConnectTimeout(300);
        const auto Start = TClock::now();
        try {
            Client->Connect();
            Fillers.push_back(std::move(Client));
        } catch (const ETcpConnectTimeout&) {
            const auto Elapsed = MsSince(Start);
            EXPECT_GE(Elapsed, 290);
            EXPECT_LT(Elapsed, 1300);
            EXPECT_FALSE(Client->Connected());
            Hung = true;
        }
    }
    Testing::System::Close(Listener);
    if (!Hung) GTEST_SKIP() << "this kernel accepts past a full listen queue";
}

TEST(TcpClient, ReadTimeoutIsHonouredAndZeroMeansNoLimit) {
    TLoopbackServer Server;
    Server.Sleep(500).Send("z");
    TTcpClient Client;
    ConnectTo(Client, Server.Port(), 150);

    auto Start = TClock::now();
    EXPECT_THROW(Client.Peek(), ETcpReadTimeout);
    const auto Elapsed = MsSince(Start);
    EXPECT_GE(Elapsed, 140);
    EXPECT_LT(Elapsed, 1150);

    // The byte comes some 350 ms later, well past the old limit.
    Client.SetReadTimeout(0);
    Start = TClock::now();
    EXPECT_EQ(Client.ReadByte(), 'z');
    EXPECT_GE(MsSince(Start), 150);
    EXPECT_TRUE(Client.Connected());
}

// The first part of a long wait may be bounded by the socket itself, short of the limit: a byte
// that comes after that part but within the limit is still taken, and a limit made shorter
// after a long one holds at once.
TEST(TcpClient, ReadTimeoutHoldsToTheLimitWhoeverBoundsTheWait) {
    // Some 400 ms into a 600 ms limit, of which the socket bounds only the first 256 ms.
    TLoopbackServer Late;
    Late.Sleep(400).Send("z");
    TTcpClient Client;
    ConnectTo(Client, Late.Port(), 600);
    EXPECT_EQ(Client.ReadByte(), 'z');

    TLoopbackServer Silent;
    Silent.Send("a");
    TTcpClient Other;
    ConnectTo(Other, Silent.Port(), 3000);
    EXPECT_EQ(Other.ReadByte(), 'a');
    Other.SetReadTimeout(300);
    const auto Start = TClock::now();
    EXPECT_THROW(Other.Peek(), ETcpReadTimeout);
    const auto Elapsed = MsSince(Start);
    EXPECT_GE(Elapsed, 290);
    EXPECT_LT(Elapsed, 1500);  // not the seconds that the earlier, longer limit allowed
}

// A peer that takes no more bytes: the write gives up once it has made no progress for the read
// time-out, and only then.
TEST(TcpClient, WriteGivesUpWhenThePeerTakesNothingWithinTheReadTimeout) {
    std::uint16_t Port = 0;
    const auto Listener = TLoopbackServer::SilentListener(1, Port);
    TTcpClient Client;
    ConnectTo(Client, Port, 300);
    const std::string Bytes(std::size_t{32} << 20, 'x');
    const auto Start = TClock::now();
    EXPECT_THROW(Client.WriteAll(Bytes), ETcpWriteTimeout);
    const auto Elapsed = MsSince(Start);
    EXPECT_GE(Elapsed, 290);
    EXPECT_LT(Elapsed, 2000);
    Testing::System::Close(Listener);
}

TEST(TcpClient, SignalsNeitherCutNorStretchTheReadTimeout) {
    if (!Testing::System::TInterrupter::Supported())
        GTEST_SKIP() << "no signals on this system that could interrupt a wait";
    const Testing::System::TInterrupter Interrupter;

    TLoopbackServer Server;
    TTcpClient Client;
    ConnectTo(Client, Server.Port(), 300);
    std::atomic<bool> Stop{false};
    // Signals go on for longer than the limit, so a wait that starts again from the full
    // time-out after each one would not end before they stop.
    std::thread Pester([&] {
        for (int I = 0; I < 100 && !Stop; ++I) {
            Interrupter.Interrupt();
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto Start = TClock::now();
    EXPECT_THROW(Client.Peek(), ETcpReadTimeout);
    const auto Elapsed = MsSince(Start);
    Stop = true;
    Pester.join();
    EXPECT_GE(Elapsed, 290);
    EXPECT_LT(Elapsed, 1300);
}

TEST(TcpClient, PeerCloseIsSeenByReadsAndByConnected) {
    TLoopbackServer Server;
    // First connection: data then close. Second: close at once, nothing read by the client.
    Server.Send("bye\n\r").Close().Close();

    TTcpClient Client;
    ConnectTo(Client, Server.Port());
    EXPECT_EQ(ReadExactly(Client, 5), "bye\n\r");
    EXPECT_THROW(Client.Peek(), ETcpClosed);
    EXPECT_FALSE(Client.Connected());
    EXPECT_THROW(Client.ReadByte(), ETcpClosed);

    // Reconnecting with the same object starts afresh.
    Client.Connect();
    EXPECT_TRUE(Server.WaitScriptDone());
    bool Closed = false;
    for (int I = 0; I < 100 && !Closed; ++I) {
        Closed = !Client.Connected();
        if (!Closed) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(Closed);
    EXPECT_THROW(Client.Peek(), ETcpClosed);
    EXPECT_EQ(Server.Accepted(), 2);
}

TEST(TcpClient, ConnectedLooksWithoutTakingBytes) {
    TLoopbackServer Server;
    TTcpClient Client;
    ConnectTo(Client, Server.Port());
    EXPECT_TRUE(Client.Connected());  // idle, nothing sent yet

    Server.Send("abc");
    EXPECT_TRUE(Server.WaitScriptDone());
    std::this_thread::sleep_for(50ms);  // let the bytes reach our socket
    EXPECT_TRUE(Client.Connected());
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.Peek(), "abc");
    Client.Consume(1);
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.Peek(), "bc");
}

TEST(TcpClient, TenMegabytesArriveIntactBothWays) {
    std::string Down(10 * 1024 * 1024, '\0');
    std::string Up(Down.size(), '\0');
    for (std::size_t I = 0; I < Down.size(); ++I) {
        Down[I] = static_cast<char>((I * 7 + I / 251) & 0xff);
        Up[I] = static_cast<char>((I * 13 + 5) & 0xff);
    }
    TLoopbackServer Server;
    Server.Send(Down);
    TTcpClient Client;
    ConnectTo(Client, Server.Port(), 10000);

    // The server reads while it sends, so a large write here cannot dead-lock with it.
    Client.WriteAll(Up);
    std::string Got;
    Got.reserve(Down.size());
    std::size_t Step = 1;
    while (Got.size() < Down.size()) {
        const std::string_view View = Client.Peek();
        ASSERT_FALSE(View.empty());
        ASSERT_LE(View.size(), Down.size() - Got.size());
        // Uneven takes, so the buffer is left part-used again and again.
        const std::size_t Take = std::min(View.size(), Step);
        Got.append(View.substr(0, Take));
        Client.Consume(Take);
        Step = Step * 3 % 100003 + 1;
    }
    EXPECT_TRUE(Got == Down) << "downloaded bytes differ";
    const std::string Received = Server.WaitForReceived(Up.size(), 20s);
    EXPECT_TRUE(Received == Up) << "uploaded " << Received.size() << " bytes, differing";
}

TEST(TcpClient, BufferedBytesOutliveThePeerAndPeekShowsOnlyWhatCame) {
    TLoopbackServer Server;
    Server.Send("one\n\rtwo\n\r").Close();
    TTcpClient Client;
    ConnectTo(Client, Server.Port());
    EXPECT_TRUE(Server.WaitScriptDone());
    std::this_thread::sleep_for(50ms);

    // Both lines came in one recv; the second must be served from the buffer although the peer
    // has gone, and only then is the close reported.
    EXPECT_EQ(Client.Peek(), "one\n\rtwo\n\r");
    Client.Consume(5);
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.Peek(), "two\n\r");
    EXPECT_EQ(Client.ReadByte(), 't');
    Client.Consume(4);
    EXPECT_THROW(Client.Peek(), ETcpClosed);
}

TEST(TcpClient, DrippedBytesComeOneByOneWithoutInvention) {
    TLoopbackServer Server;
    Server.Drip("abcdef\n\r", 20);
    TTcpClient Client;
    ConnectTo(Client, Server.Port());
    std::string Got;
    int Reads = 0;
    while (Got.size() < 8) {
        const std::string_view View = Client.Peek();
        ASSERT_LE(Got.size() + View.size(), 8u);
        Got.append(View);
        Client.Consume(View.size());
        ++Reads;
    }
    EXPECT_EQ(Got, "abcdef\n\r");
    EXPECT_GT(Reads, 1);
    // Nothing more was sent, so the next read must wait, not return stale buffer contents.
    Client.SetReadTimeout(100);
    EXPECT_THROW(Client.Peek(), ETcpReadTimeout);
}

TEST(TcpClient, CloseDropsBufferedBytes) {
    TLoopbackServer Server;
    Server.Send("stale").Close().Send("fresh");
    TTcpClient Client;
    ConnectTo(Client, Server.Port());
    EXPECT_EQ(Client.Peek().substr(0, 1), "s");
    Client.Close();
    EXPECT_FALSE(Client.Connected());
    EXPECT_THROW(Client.Peek(), ETcpClosed);
    Client.Connect();
    EXPECT_EQ(ReadExactly(Client, 5), "fresh");
}

TEST(TcpClient, WaitCursorHookIsStored) {
    EXPECT_EQ(GetWaitCursorHook(), nullptr);
    const TWaitCursorHook Hook = [](std::int16_t) {};
    SetWaitCursorHook(Hook);
    EXPECT_EQ(GetWaitCursorHook(), Hook);
    SetWaitCursorHook(nullptr);
    EXPECT_EQ(GetWaitCursorHook(), nullptr);
}

// The server's own mechanics, where a fault would mislead every other suite.

TEST(LoopbackServer, LineIsCompleteOnlyWithLfThenCr) {
    TLoopbackServer Server;
    Server.Reply("ok");
    TTcpClient Client;
    ConnectTo(Client, Server.Port(), 150);

    // CR LF is the wrong order, and an LF alone is not yet a line end.
    Client.WriteAll("a\r\nb\n");
    EXPECT_EQ(Server.WaitForReceived(5).size(), 5u);
    EXPECT_THROW(Client.Peek(), ETcpReadTimeout);
    Client.WriteAll("\r");
    EXPECT_EQ(ReadExactly(Client, 2), "ok");
}

TEST(LoopbackServer, ResponderTakesOverAfterTheScript) {
    TLoopbackServer Server;
    std::atomic<int> Calls{0};
    Server.SetResponder([&](const std::string& Line) {
        ++Calls;
        return Line == "quiet" ? std::string() : "[" + Line + "]";
    });
    Server.Reply("first;");
    TTcpClient Client;
    ConnectTo(Client, Server.Port());
    // Arrives in one piece: the script takes the first line, the responder the rest, in order.
    Client.WriteAll("a\n\rb c\n\rquiet\n\rd\n\r");
    EXPECT_EQ(ReadExactly(Client, 6 + 5 + 3), "first;[b c][d]");
    EXPECT_EQ(Calls.load(), 3);
}

TEST(LoopbackServer, ServesConnectionsInTurnAndRecordsThemAll) {
    TLoopbackServer Server;
    Server.Reply("1").Close().Reply("2").Reply("3");
    TTcpClient First;
    TTcpClient Second;
    TTcpClient Third;
    ConnectTo(First, Server.Port());
    // Queued behind the first connection until the server closes that one.
    ConnectTo(Second, Server.Port(), 150);
    First.WriteAll("A\n\rleft over\n\r");
    EXPECT_EQ(First.ReadByte(), '1');
    EXPECT_THROW(First.Peek(), ETcpClosed);

    // The line the first client left unanswered must not be answered on the second connection.
    EXPECT_THROW(Second.Peek(), ETcpReadTimeout);
    Second.WriteAll("B\n\r");
    EXPECT_EQ(Second.ReadByte(), '2');

    // A client that goes away makes room for the next one.
    Second.Close();
    ConnectTo(Third, Server.Port());
    Third.WriteAll("C\n\r");
    EXPECT_EQ(Third.ReadByte(), '3');
    EXPECT_EQ(Server.Received(), "A\n\rleft over\n\rB\n\rC\n\r");
    EXPECT_EQ(Server.Accepted(), 3);
}

TEST(LoopbackServer, DestructorReturnsPromptlyWhatEverTheScriptIsDoing) {
    struct TCase {
        const char* Name;
        void (*Script)(TLoopbackServer&);
    };
    const TCase Cases[] = {
        {"sleeping", [](TLoopbackServer& S) { S.Sleep(20000); }},
        {"awaiting a line", [](TLoopbackServer& S) { S.Reply("never"); }},
        {"dripping", [](TLoopbackServer& S) { S.Drip(std::string(100, 'x'), 1000); }},
    };
    for (const TCase& Case : Cases) {
        TTcpClient Client;
        auto Server = std::make_unique<TLoopbackServer>();
        Case.Script(*Server);
        ConnectTo(Client, Server->Port());
        Client.WriteAll("partial");
        Server->WaitForReceived(7);
        const auto Start = TClock::now();
        Server.reset();
        EXPECT_LT(MsSince(Start), 500) << Case.Name;
    }
}

}  // namespace
}  // namespace KestrunTS3A
