// The session core against the scripted loopback server: exact bytes on the wire, framing,
// time-outs, closes, the error model, the command road and the traffic log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "query/session.h"
#include "query/traffic_log.h"
#include "query/transport.h"

using namespace KestrunTS3A;
using KestrunTS3A::Testing::TLoopbackServer;
using namespace std::chrono_literals;

namespace {

// The success line as the server frames it, with each line ended by LF then CR. Scripts append it
// to data lines so that the reply is complete.
const std::string Ok = "error id=0 msg=ok\n\r";

// Converts to UTF-8 so that the session's UTF-16 results can be compared with the byte strings the
// server records.
std::string U8(const std::u16string& Text) {
    return Utf16ToUtf8(Text);
}

// Each test gets a fresh scripted server. Sessions made by Open are locals of the test body, so
// they are destroyed before the fixture's server.
class SessionTest : public ::testing::Test {
  protected:
    TLoopbackServer Server;
    // The constructor connects at once. The third argument turns on the traffic log that the log
    // test reads back from its default path.
    std::unique_ptr<TKestrunTS3> Open(bool Log = false) {
        auto S = std::make_unique<TKestrunTS3>(u"127.0.0.1", Server.Port(), Log);
        S->FPaceCommands = 0;  // no flood limit to keep to here
        return S;
    }
};

// ---- Bytes on the wire --------------------------------------------------------------------

struct WireCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* Name;
    // Runs one call on the shared session; every case uses the same connection in order.
    std::function<void(TKestrunTS3&)> Call;
    // The bytes this call alone should add to the wire. The loop joins them into the whole
    // expected stream.
    std::string Sent;
    // The first word of the command, which LastCommand reports as UTF-8.
    std::string LastCommand;
};

// Blanks are escaped as \s, "|" as \p, "/" as \/ and a backslash as a doubled backslash; empty
// values still send "key=". Non-ASCII text goes out as UTF-8.
TEST_F(SessionTest, CommandsSendExactBytes) {
    const std::vector<WireCase> Cases = {
        {"login with blank in password",
         [](TKestrunTS3& S) { S.Login(u"serveradmin", u"geheim wort"); },
         "login client_login_name=serveradmin client_login_password=geheim\\swort\n\r", "login"},
        {"login with empty values", [](TKestrunTS3& S) { S.Login(u"", u""); },
         "login client_login_name= client_login_password=\n\r", "login"},
        {"logout", [](TKestrunTS3& S) { S.Logout(); }, "logout\n\r", "logout"},
        {"use sid virtual", [](TKestrunTS3& S) { S.UseByServerID(1, true); },
         "use sid=1 -virtual\n\r", "use"},
        {"use port", [](TKestrunTS3& S) { S.UseByPort(9987, false); }, "use port=9987\n\r", "use"},
        {"use port virtual", [](TKestrunTS3& S) { S.UseByPort(9987, true); },
         "use port=9987 -virtual\n\r", "use"},
        {"execute",
         [](TKestrunTS3& S) {
             // Three values for two keys: only the first two are used, so "z" never reaches the
             // wire. Fewer values than keys is refused elsewhere.
             S.Execute(u"instanceedit", {u"a", u"b"}, {u"1", u"x y", u"z"});
         },
         "instanceedit a=1 b=x\\sy\n\r", "instanceedit"},
        {"execute without keys", [](TKestrunTS3& S) { S.Execute(u"version", {}, {}); },
         "version\n\r", "version"},
        {"execute with", [](TKestrunTS3& S) { S.ExecuteWith(u"gm", u"msg", u"a|b/c\\"); },
         "gm msg=a\\pb\\/c\\\\\n\r", "gm"},
        {"permget", [](TKestrunTS3& S) { S.PermGet(12); }, "permget permid=12\n\r", "permget"},
        {"permget by name", [](TKestrunTS3& S) { S.PermGetBySid(u"b_a b"); },
         "permget permsid=b_a\\sb\n\r", "permget"},
        {"utf-8 on the wire", [](TKestrunTS3& S) { S.ExecuteWith(u"gm", u"msg", u"Grüße"); },
         "gm msg=Gr\xC3\xBC\xC3\x9F"
         "e\n\r",
         "gm"},
    };
    // One Ok per case is queued before connecting, so each call finds a reply waiting in script
    // order.
    for (std::size_t i = 0; i < Cases.size(); ++i) Server.Reply(Ok);
    auto S = Open();
    std::string Expected;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        C.Call(*S);
        Expected += C.Sent;
        // WaitForReceived returns everything received so far once the count is reached. Comparing
        // the whole prefix also shows that no extra bytes went out between calls.
        EXPECT_EQ(Server.WaitForReceived(Expected.size()), Expected);
        // For example "use sid=1 -virtual" reports only "use".
        EXPECT_EQ(U8(S->LastCommand()), C.LastCommand);
    }
}

// KeepAlive writes a bare terminator and reads no reply, so the script holds a reply only for the
// gm command.
TEST_F(SessionTest, KeepAliveSendsOnlyTheTerminatorAndDoesNotWait) {
    Server.Reply("x=1\n\r" + Ok);
    auto S = Open();
    S->ExecuteWith(u"gm", u"msg", u"a");
    S->KeepAlive();
    // 12 bytes: the 10 of "gm msg=a" with its LF CR, then the 2 of the bare LF CR.
    EXPECT_EQ(Server.WaitForReceived(12), "gm msg=a\n\r\n\r");
    // The keep-alive clears the command name and the byte count, yet the lines of the previous
    // reply stay readable.
    EXPECT_TRUE(S->LastCommand().empty());
    EXPECT_FALSE(S->Busy());
    EXPECT_EQ(S->ReplyBytes(), 0u);
    // The previous reply stays.
    EXPECT_EQ(S->GetLastDataLine(), u"x=1");
}

// Each refusal is an EInvalidCommand raised before any byte is written. The single logout at the
// end is the only thing the server must see.
TEST_F(SessionTest, LineBreaksNulsAndOddKeysAreRefusedBeforeSending) {
    Server.Reply(Ok);
    auto S = Open();
    // An embedded LF CR would let the server read a second command, here a server stop.
    EXPECT_THROW(S->SendCommand(u"gm msg=a\n\rserverstop sid=1"), EInvalidCommand);
    // A lone CR is refused as well, not only the full LF CR pair.
    EXPECT_THROW(S->SendCommand(u"gm msg=a\rb"), EInvalidCommand);
    // The server would end the line at a NUL and run the rest as a command of its own.
    const std::u16string WithNul(u"hi\0serverstop sid=1", 19);
    // The explicit length of 19 keeps the NUL and the text after it in the string.
    EXPECT_THROW(S->SendCommand(u"gm msg=" + WithNul), EInvalidCommand);
    // Helper methods that build the command check values too, not only raw SendCommand.
    EXPECT_THROW(S->ClientPoke(1, WithNul), EInvalidCommand);
    // The message names the parameter in typographic quotes and states that nothing was sent.
    try {
        S->FormatParam(u"msg", WithNul);
        FAIL() << "a NUL in a value was accepted";
    } catch (const EInvalidCommand& E) {
        EXPECT_EQ(E.Message(),
                  u"Der Wert des Parameters „msg“ enthält ein Nullzeichen; der "
                  u"Befehl wurde nicht gesendet.");
    }
    // Refused keys: empty, a blank, "=", "|", a non-ASCII letter and a line break. Each is refused
    // by FormatParam and by ExecuteWith, which uses the same check.
    for (std::u16string Key : {u"", u"a b", u"a=b", u"a|b", u"cl\u00e4", u"a\nb"}) {
        EXPECT_THROW(S->FormatParam(Key, u"v"), EInvalidCommand);
        EXPECT_THROW(S->ExecuteWith(u"clientupdate", Key, u"v"), EInvalidCommand);
    }
    // Mixed case, digits and underscore pass. The result starts with a blank so that it can be
    // appended straight after a command name.
    EXPECT_EQ(S->FormatParam(u"client_Nick_2", u"a b"), u" client_Nick_2=a\\sb");
    EXPECT_EQ(S->FormatParam(u"msg", u"hi you"), u" msg=hi\\syou");
    S->Logout();  // the session is still usable, and nothing of the above reached the server
    EXPECT_EQ(Server.WaitForReceived(8), "logout\n\r");
}

// A key without a value raises EListError before sending.
TEST_F(SessionTest, ExecuteWithFewerValuesThanKeysIsRefused) {
    auto S = Open();
    EXPECT_THROW(S->Execute(u"instanceedit", {u"a", u"b"}, {u"1"}), EListError);
    // The pause gives any bytes wrongly written time to arrive, so the empty check below means
    // something.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Server.Received(), "");
}

// ---- Framing --------------------------------------------------------------------------------

TEST(FramerTest, CompletesOnlyAfterTheErrorLine) {
    struct Case {
        const char* Name;
        std::string Bytes;
        std::size_t Taken;  // bytes that belong to the reply
        std::vector<std::u16string> Lines;
    };
    // Taken counts the reply's bytes. The error line alone is 17 characters plus LF CR, 19. Two
    // data lines of 5 each give 29. The greeting adds 5 + 9 + 8 to 19 for 41. An empty line plus
    // the 18 bytes of "error id=1 msg=x" with its terminator gives 20.
    const std::vector<Case> Cases = {
        {"error line alone", "error id=0 msg=ok\n\r", 19, {u"error id=0 msg=ok"}},
        {"two data lines",
         "a=1\n\rb=2\n\rerror id=0 msg=ok\n\r",
         29,
         {u"a=1", u"b=2", u"error id=0 msg=ok"}},
        {"greeting first",
         "TS3\n\rWelcome\n\rclid=1\n\rerror id=0 msg=ok\n\r",
         41,
         {u"TS3", u"Welcome", u"clid=1", u"error id=0 msg=ok"}},
        {"bytes after the reply stay",
         "error id=0 msg=ok\n\rnotifyx\n\r",
         19,
         {u"error id=0 msg=ok"}},
        {"empty data line kept", "\n\rerror id=1 msg=x\n\r", 20, {u"", u"error id=1 msg=x"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TReplyFramer F;
        // Reset is called on a framer that was never used, so it must leave a fresh framer ready
        // to feed.
        F.Reset();
        // Feed returns how many bytes it took. When a reply ends inside the input, bytes after it
        // are not taken and remain for the next reply.
        EXPECT_EQ(F.Feed(C.Bytes), C.Taken);
        ASSERT_TRUE(F.Complete());
        // The vector is pre-filled so the test shows that TakeLines replaces its contents rather
        // than appending. Lines lack their LF CR and end with the error line.
        std::vector<std::u16string> Lines{u"old", u"lines", u"here", u"and", u"more"};
        F.TakeLines(Lines);
        EXPECT_EQ(Lines, C.Lines);
        // The same bytes one at a time frame at the same place and decode the same.
        TReplyFramer G;
        std::size_t i = 0;
        while (!G.Complete() && i < C.Bytes.size()) {
            // Feed takes 0 or 1 byte here. The loop stops on completion, so i ends exactly at the
            // reply's end.
            i += G.Feed(std::string_view(C.Bytes).substr(i, 1));
        }
        EXPECT_EQ(i, C.Taken);
        G.TakeLines(Lines);
        EXPECT_EQ(Lines, C.Lines);
    }
}

// Each input is taken whole without completing. A line end missing its CR, an unfinished error
// line and a line starting "err" rather than "error " all leave the reply open.
TEST(FramerTest, IncompleteReplies) {
    for (std::string Bytes : {"a=1\n\r", "a=1\n\rerror id=0", "a=1\n\rerror id=0 msg=ok\n", "error",
                              "TS3\n\rerro", "x\n\rerr\n\r"}) {
        SCOPED_TRACE(Bytes);
        TReplyFramer F;
        EXPECT_EQ(F.Feed(Bytes), Bytes.size());
        EXPECT_FALSE(F.Complete());
    }
}

// The framing rule and the line cut, written out naively, against the framer fed in random
// pieces: random bytes rich in LF, CR, "error" and broken UTF-8.
TEST(FramerTest, AgreesWithTheRuleWrittenOutNaively) {
    // The pieces favour line ends, "error" with and without a blank, list separators, and UTF-8
    // lead and continuation bytes that can arrive split or stray.
    const std::vector<std::string> Pieces = {"\n",
                                             "\r",
                                             "\n\r",
                                             "error",
                                             "error ",
                                             "a=1",
                                             " ",
                                             "|",
                                             "\xC3",
                                             "\xA4",
                                             "\xE2\x82",
                                             "\x80",
                                             "\n\rerror id=1 msg=x\n\r"};
    // A fixed seed makes a failing draw repeat with the same n.
    std::mt19937 Rng(5);
    int Completed = 0;
    for (int n = 0; n < 4000; ++n) {
        std::string Bytes;
        // k counts down to 0 inclusive, so each draw joins 1 to 14 pieces.
        for (int k = static_cast<int>(Rng() % 14); k >= 0; --k)
            Bytes += Pieces[Rng() % Pieces.size()];
        // Naive: the first end of LF CR at which the reply starts with "error " or holds
        // "\n\rerror" anywhere before.
        std::size_t End = std::string::npos;
        // The shortest head ending in LF CR is 2 bytes. The loop stops at the first qualifying
        // end, so End is the earliest place the reply can close.
        for (std::size_t p = 2; p <= Bytes.size() && End == std::string::npos; ++p) {
            const std::string Head = Bytes.substr(0, p);
            if (Head.ends_with("\n\r") &&
                (Head.starts_with("error ") || Head.find("\n\rerror") != std::string::npos)) {
                End = p;
            }
        }
        TReplyFramer F;
        std::size_t Taken = 0;
        // Pieces of 1 to 5 bytes split multi-byte sequences and terminators at random places.
        while (Taken < Bytes.size() && !F.Complete()) {
            Taken += F.Feed(std::string_view(Bytes).substr(Taken, 1 + Rng() % 5));
        }
        // The framer must complete exactly when the naive rule finds an end.
        ASSERT_EQ(F.Complete(), End != std::string::npos) << n;
        if (!F.Complete()) continue;
        ++Completed;
        // Equal counts show the framer never takes bytes past the reply.
        ASSERT_EQ(Taken, End) << n;
        // Naive cut: decode, drop the last two characters, split at LF CR pairs.
        std::u16string Text = DecodeUtf8Bytes(Bytes.substr(0, End));
        // Drops the final LF CR. The min keeps the resize from going below zero.
        Text.resize(Text.size() - std::min<std::size_t>(2, Text.size()));
        // Starts with one empty line, so text before the first break forms line one.
        std::vector<std::u16string> Want{u""};
        for (std::size_t i = 0; i < Text.size(); ++i) {
            // Only LF followed by CR splits a line. A lone LF or CR stays in the text.
            if (Text[i] == u'\n' && i + 1 < Text.size() && Text[i + 1] == u'\r') {
                Want.emplace_back();
                ++i;
            } else {
                Want.back() += Text[i];
            }
        }
        // An empty last line left by the cut is dropped, but a reply of a single empty line keeps
        // it.
        if (Want.size() > 1 && Want.back().empty()) Want.pop_back();
        std::vector<std::u16string> Lines;
        F.TakeLines(Lines);
        ASSERT_EQ(Lines, Want) << n;
    }
    EXPECT_GT(Completed, 1000);  // the table really exercised complete replies
}

TEST_F(SessionTest, RepliesArriveWholeDrippedOrLarge) {
    // A data line that ends in LF CR does not end the reply.
    Server.Send("TS3\n\rWelcome to the TeamSpeak 3 ServerQuery interface\n\r");
    Server.Reply("a=1\n\rb=2\n\rerror id=0 msg=ok\n\r");
    // Dripped byte by byte, including the two-byte UTF-8 form of ü, so the name must decode across
    // separate reads.
    Server.AwaitLine().Drip("clid=7 client_nickname=J\xC3\xBCrgen\n\rerror id=0 msg=ok\n\r");
    std::string Big = "x=";
    // A 10 MiB data line checks a reply far larger than one read.
    Big.append(10 * 1024 * 1024, 'a');
    Server.Reply(Big + "|y=1\n\r" + Ok);
    auto S = Open();
    // The read time-out is in milliseconds. It is raised here so that the large reply has room.
    S->SetTimeout(2000);
    S->SendCommand(u"one");
    EXPECT_EQ(S->Lines(), (std::vector<std::u16string>{
                              u"TS3", u"Welcome to the TeamSpeak 3 ServerQuery interface", u"a=1",
                              u"b=2", u"error id=0 msg=ok"}));
    EXPECT_EQ(S->ReadInt64(u"b"), 2);
    S->SendCommand(u"two");
    EXPECT_EQ(S->Lines().size(), 2u);
    EXPECT_EQ(S->ReadString(u"client_nickname"), u"Jürgen");
    S->SendCommand(u"three");
    ASSERT_EQ(S->Lines().size(), 2u);
    // The data line keeps its list separator and second entry: Big plus the 4 characters of
    // "|y=1".
    EXPECT_EQ(S->Lines()[0].size(), Big.size() + 4);
    // ReplyBytes counts raw bytes with both terminators. These are Big, the 6 bytes of "|y=1" with
    // LF CR, and the Ok line.
    EXPECT_EQ(S->ReplyBytes(), Big.size() + 6 + Ok.size());
}

// ---- Time-outs and closes -------------------------------------------------------------------

TEST_F(SessionTest, StallThenLateBytesNeverBecomeTheNextReply) {
    Server.Reply("a=1\n\r" + Ok);
    // After the second command, the server sends a data line and then stalls for 600 ms before
    // ending the reply.
    Server.AwaitLine().Send("b=2\n\r").Sleep(600).Send("late=1\n\r" + Ok);
    auto S = Open();
    // 200 ms per read, so the stall trips the limit long before the late bytes come.
    S->SetTimeout(200);
    S->SendCommand(u"first");
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_THROW(S->SendCommand(u"second"), TTimeoutError);
    // The limit cut the wait short of the 600 ms stall.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 550ms);
    EXPECT_FALSE(S->Busy());
    // The time-out closes the connection. This is what keeps the late bytes from ever being read
    // as a later command's reply.
    EXPECT_FALSE(S->Connected());
    std::this_thread::sleep_for(500ms);  // the late bytes are on their way now
    const auto Again = std::chrono::steady_clock::now();
    try {
        // A closed session refuses at once, without writing and without waiting for a time-out.
        S->SendCommand(u"third");
        FAIL() << "a closed session sent a command";
    } catch (const TNotConnectedError& E) {
        EXPECT_STREQ(E.ClassName(), "TNotConnectedError");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - Again, 100ms);
    EXPECT_EQ(S->GetLastDataLine(), u"a=1");  // the previous reply is still there
    // "third" never reached the wire.
    EXPECT_EQ(Server.Received(), "first\n\rsecond\n\r");
    TError Err;
    EXPECT_NO_THROW(S->CheckError(Err));  // checks the old reply, as before
}

// The whole-reply limit stops a peer that keeps each byte within the read time-out for ever.
TEST_F(SessionTest, ReplyTimeoutBoundsTheWholeReply) {
    // Answers the first command promptly, so only the second meets the dripping reply.
    Server.Reply(Ok);
    // The bytes come with short pauses, each within the 150 ms read limit, so only a bound on the
    // whole reply can stop them.
    Server.AwaitLine().Drip(std::string(300, 'a') + "\n\r" + Ok, 10);
    auto S = Open();
    S->SetTimeout(150);
    // The whole reply must arrive within 400 ms, however steadily its bytes come.
    S->FReplyTimeout = 400;
    EXPECT_NO_THROW(S->SendCommand(u"prompt"));
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_THROW(S->SendCommand(u"drip"), TTimeoutError);
    const auto Took = std::chrono::steady_clock::now() - Start;
    // The lower bound shows the whole-reply limit, not the read limit, ended the wait. The upper
    // bound leaves room for scheduling.
    EXPECT_GE(Took, 350ms);
    EXPECT_LT(Took, 1500ms);
    EXPECT_FALSE(S->Connected());
}

TEST_F(SessionTest, ReplyPastTheSizeLimitRaisesItsOwnErrorAndCloses) {
    // 2 + 3000 + 2 bytes of data line plus the 19-byte Ok: 3023 in all.
    const std::string Reply = "a=" + std::string(3000, 'y') + "\n\r" + Ok;
    struct Case {
        std::size_t Limit;
        bool Refused;
    };
    // A limit equal to the reply's size passes, so the limit is inclusive. A limit of 0 applies no
    // limit, and one byte less is refused.
    for (const Case C : {Case{Reply.size(), false}, Case{0, false}, Case{Reply.size() - 1, true}}) {
        SCOPED_TRACE(C.Limit);
        TLoopbackServer Peer;
        Peer.Reply(Reply);
        TKestrunTS3 S(u"127.0.0.1", Peer.Port());
        S.FPaceCommands = 0;  // no flood limit to keep to here
        S.FMaxReplyBytes = C.Limit;
        if (!C.Refused) {
            S.SendCommand(u"big");
            EXPECT_EQ(S.ReadString(u"a").size(), 3000u);
            continue;
        }
        const auto Start = std::chrono::steady_clock::now();
        try {
            S.SendCommand(u"big");
            FAIL() << "a reply past the limit was taken";
        } catch (const TReplyTooLargeError& E) {
            EXPECT_STREQ(E.ClassName(), "TReplyTooLargeError");
            EXPECT_EQ(E.Message(), u"Die Antwort des Servers ist größer als " +
                                       Utf8ToUtf16(std::to_string(C.Limit)) +
                                       u" Bytes und wurde verworfen.\r\nDie Verbindung wurde "
                                       u"geschlossen; verbinde dich neu, um weitere Befehle zu "
                                       u"senden.");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - Start, 1s);  // not a wait for a time-out
        // Refusing the reply also closes the connection, as the message tells the user.
        EXPECT_FALSE(S.Connected());
        EXPECT_THROW(S.SendCommand(u"next"), TNotConnectedError);
    }
}

// A peer that takes no more bytes: the write gives up after the read time-out (timed in the
// transport's tests) instead of holding the session for ever.
TEST(SessionWriteTest, WriteToAPeerThatStopsReadingTimesOut) {
    std::uint16_t Port = 0;
    // A listener with a queue of 1 that never reads. Port receives the port it bound.
    const auto Listener = TLoopbackServer::SilentListener(1, Port);
    {
        TKestrunTS3 S(u"127.0.0.1", Port);
        S.FPaceCommands = 0;  // no flood limit to keep to here
        S.SetTimeout(300);
        // 32 Mi UTF-16 units of "x", sent as about 32 MiB, more than the socket buffers hold, so
        // the write blocks until the read time-out ends it.
        EXPECT_THROW(S.SendCommand(u"gm msg=" + std::u16string(std::size_t{32} << 20, u'x')),
                     TTimeoutError);
        EXPECT_FALSE(S.Connected());
        EXPECT_FALSE(S.Busy());
        // After the failed write the session is closed, and later commands are refused at once.
        EXPECT_THROW(S.Logout(), TNotConnectedError);
    }
    // The listener is closed only after the session's scope, so the session goes first.
    Testing::System::Close(Listener);
}

// The caller's connect limit: a listener whose queue is full drops further connection attempts,
// so the session's connect hangs until its own limit.
TEST(SessionConnectTest, ConnectTimeoutIsTheCallersChoice) {
    std::uint16_t Port = 0;
    // A queue of 0. Once it is full, further attempts get no answer and hang.
    const auto Listener = TLoopbackServer::SilentListener(0, Port);
    std::vector<std::unique_ptr<TKestrunTS3>> Fillers;
    bool Hung = false;
    // Up to eight connections try to fill the queue; the first one that hangs ends the loop.
    for (int I = 0; I < 8 && !Hung; ++I) {
        const auto Start = std::chrono::steady_clock::now();
        try {
            // The fourth argument is the connect time-out in milliseconds.
            Fillers.push_back(std::make_unique<TKestrunTS3>(u"127.0.0.1", Port, false, 300));
        } catch (const ETcpConnectTimeout&) {
            const auto Took = std::chrono::steady_clock::now() - Start;
            // The hang lasted about the 300 ms the caller chose, with slack for scheduling.
            EXPECT_GE(Took, 290ms);
            EXPECT_LT(Took, 1300ms);
            Hung = true;
        }
    }
    Testing::System::Close(Listener);
    // The check depends on the kernel dropping attempts past a full queue, so the test is skipped
    // when none hung.
    if (!Hung) GTEST_SKIP() << "this kernel accepts past a full listen queue";
}

// ---- Replies in step --------------------------------------------------------------------------

TEST_F(SessionTest, BytesAfterACompleteReplyAreSetAsideNotTakenForTheNextOne) {
    Server.Send("TS3\n\r");  // a greeting before the first command stays part of its reply
    // The reply to "one" is followed at once by a stray error line that belongs to no command.
    Server.Reply("a=1\n\r" + Ok + "error id=0 msg=stray\n\r");
    Server.Reply("b=2\n\r" + Ok);
    Server.Reply("c=3\n\r" + Ok);
    auto S = Open();
    // The pause lets the greeting arrive before the first command, so it is read into that
    // command's reply.
    std::this_thread::sleep_for(50ms);
    S->SendCommand(u"one");
    EXPECT_EQ(S->Lines(), (std::vector<std::u16string>{u"TS3", u"a=1", u"error id=0 msg=ok"}));
    // The framer stopped at the first reply's end, and nothing was set aside during this command.
    EXPECT_EQ(S->SetAside(), "");
    std::this_thread::sleep_for(50ms);  // the stray line has arrived
    S->SendCommand(u"two");
    // Before "two" is sent, bytes already waiting are set aside, so "two" gets its own reply and
    // not the stray line.
    EXPECT_EQ(S->SetAside(), "error id=0 msg=stray\n\r");
    EXPECT_EQ(S->GetLastDataLine(), u"b=2");
    S->SendCommand(u"three");
    EXPECT_EQ(S->GetLastDataLine(), u"c=3");
    // SetAside describes only the latest command and is empty again here.
    EXPECT_EQ(S->SetAside(), "");
}

TEST_F(SessionTest, QuitClosesSoTheNextCommandFailsAtOnce) {
    Server.Reply(Ok);  // the server's answer to quit must not become the next command's reply
    auto S = Open();
    S->Quit();
    EXPECT_FALSE(S->Connected());
    EXPECT_THROW(S->Logout(), TNotConnectedError);
    S->Quit();  // again, on a closed session: nothing, and no error
    // The quit line went out even though the session closed without reading its reply.
    EXPECT_EQ(Server.WaitForReceived(6), "quit\n\r");
}

// A stray lead byte before the line end, and overlong forms of "|" and a blank.
TEST_F(SessionTest, HostileBytesCannotForgeTheStructureOfAReply) {
    // The bytes include overlong forms of "|" and a blank and a lone lead byte before LF CR. Each
    // decodes to U+FFFD instead of a separator, and the lead byte does not swallow the terminator.
    Server.Reply(
        "clid=1 client_nickname=a\xC1\xBC"
        "b\xC0\xA0"
        "c\xF0\n\r" +
        Ok);
    auto S = Open();
    TClientListResponse R;
    // All options are false; only the plain columns are read.
    S->ClientList(false, false, false, false, false, false, false, false, false, false, R);
    EXPECT_EQ(R.clid, Int64Array{1});
    // The nickname stays a single value in a single row, with one U+FFFD for each bad sequence.
    EXPECT_EQ(R.client_nickname, StringArray{u"a\uFFFDb\uFFFDc"});
}

TEST_F(SessionTest, CloseMidReplyRaisesTimeoutAndLeavesTheSessionClosed) {
    // Half a data line arrives, then the server closes.
    Server.AwaitLine().Send("clid=1 cli").Close();
    auto S = Open();
    try {
        S->SendCommand(u"clientlist");
        FAIL() << "no error for a reply cut short";
    } catch (const TTimeoutError& E) {
        EXPECT_STREQ(E.ClassName(), "TTimeoutError");
        // A peer closing mid-reply is reported with the time-out error. Its text names 5 seconds
        // because this test leaves the read limit at its default.
        EXPECT_EQ(E.Message(),
                  u"Die Abfrage wurde nicht innerhalb von 5 Sekunden erfüllt.\r\n"
                  u"Entweder hast du die Verbindung verloren, wurdest für Flooden gekickt oder "
                  u"der Server war zu langsam.\r\n"
                  u"Tritt der Fehler beim Einloggen auf, warte einige Minuten und erhöhe die "
                  u"„Befehle bis Flood“.");
    }
    // After the cut reply, KeepAlive raises the same time-out error.
    EXPECT_THROW(S->KeepAlive(), TTimeoutError);
    S->Quit();  // never raises
}

TEST_F(SessionTest, ReadTimeOutBoundsEachByteAndCanBeRemoved) {
    // Each of the two commands is answered only after 300 ms.
    Server.AwaitLine().Sleep(300).Send(Ok);
    Server.AwaitLine().Sleep(300).Send(Ok);
    auto S = Open();
    // 0 and a negative value both remove the read limit rather than acting as a zero-length one.
    for (int NoLimit : {0, -5}) {
        SCOPED_TRACE(NoLimit);
        S->SetTimeout(NoLimit);
        EXPECT_NO_THROW(S->SendCommand(u"slow"));
    }
    // Bytes that keep coming, each within the limit, never time out however long the reply.
    TLoopbackServer Dripping;
    // The reply's 36 bytes come with short pauses, each under the 150 ms limit, together taking
    // longer than that limit.
    Dripping.AwaitLine().Drip("a=1 b=2 c=3 d=4\n\r" + Ok, 20);
    TKestrunTS3 D(u"127.0.0.1", Dripping.Port());
    D.FPaceCommands = 0;  // no flood limit to keep to here
    D.SetTimeout(150);
    EXPECT_NO_THROW(D.SendCommand(u"x"));
    // The reply was complete, and its last key was read.
    EXPECT_EQ(D.ReadInt64(u"d"), 4);
}

TEST(SessionConnectTest, RefusedConnectionRaisesFromTheConstructor) {
    // Nothing listens on that port. Connecting happens in the constructor, so the error comes from
    // there.
    EXPECT_THROW(TKestrunTS3(u"127.0.0.1", TLoopbackServer::ClosedPort()), ETcpError);
}

TEST(SessionConnectTest, BracketedHostConnectsOverIPv6) {
    std::unique_ptr<TLoopbackServer> Server;
    try {
        // The server listens on the IPv6 loopback and throws where there is none.
        Server = std::make_unique<TLoopbackServer>(true);
    } catch (const std::exception&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    Server->Reply(Ok);
    // The bracketed address form connects over IPv6.
    TKestrunTS3 S(u"[::1]", Server->Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Logout();
    EXPECT_EQ(Server->WaitForReceived(8), "logout\n\r");
}

// ---- Error model ---------------------------------------------------------------------------

TEST_F(SessionTest, ErrorLinesBecomeGermanMessages) {
    struct Case {
        const char* Name;
        std::string Reply;
        bool Raises;
        std::u16string Message;
        std::u16string ExtraMsg;  // kept in the record, never in the message
    };
    // A line without an id, or with an id that does not parse, raises nothing. The message gives
    // the command name, the unescaped text and the code. A permission failure adds a line naming
    // the missing permission.
    const std::vector<Case> Cases = {
        {"ok", Ok, false, u"", u""},
        {"no id", "error msg=what\n\r", false, u"", u""},
        {"id does not parse", "error id=x msg=a\n\r", false, u"", u""},
        {"plain failure", "error id=768 msg=invalid\\schannelID\n\r", true,
         u"Die Abfrage konnte nicht ausgeführt werden.\r\nBefehlsname: cmd\r\n"
         u"Fehlertext: invalid channelID\r\nFehlercode: 768",
         u""},
        {"empty result", "error id=1281 msg=database\\sempty\\sresult\\sset\n\r", true,
         u"Die Abfrage konnte nicht ausgeführt werden.\r\nBefehlsname: cmd\r\n"
         u"Fehlertext: database empty result set\r\nFehlercode: 1281",
         u""},
        {"permid zero", "error id=2568 msg=no failed_permid=0\n\r", true,
         u"Die Abfrage konnte nicht ausgeführt werden, da du nicht die nötigen Rechte "
         u"besitzt.\r\nBefehlsname: cmd\r\nFehlertext: no\r\nFehlercode: 2568\r\n"
         u"Fehlendes Recht: ",
         u""},
        {"flooding",
         "error id=524 msg=client\\sis\\sflooding extra_msg=please\\swait\\s2\\sseconds\n\r", true,
         u"Die Abfrage konnte nicht ausgeführt werden.\r\nBefehlsname: cmd\r\n"
         u"Fehlertext: client is flooding\r\nFehlercode: 524",
         u"please wait 2 seconds"},
        {"extra message as a bare key", "error id=3329 msg=banned extra_msg\n\r", true,
         u"Die Abfrage konnte nicht ausgeführt werden.\r\nBefehlsname: cmd\r\n"
         u"Fehlertext: banned\r\nFehlercode: 3329",
         u""},
    };
    // Replies are queued in case order; one command is sent per case.
    for (const auto& C : Cases) Server.Reply(C.Reply);
    auto S = Open();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The command name in the record is the first word, "cmd".
        S->SendCommand(u"cmd x=1");
        TError Err;
        if (!C.Raises) {
            EXPECT_NO_THROW(S->CheckError(Err));
            continue;
        }
        try {
            S->CheckError(Err);
            ADD_FAILURE() << "no TTS3Error";
        } catch (const TTS3Error& E) {
            EXPECT_EQ(E.Message(), C.Message);
            EXPECT_STREQ(E.ClassName(), "TTS3Error");
            EXPECT_EQ(E.ErrorRecord.command_name, u"cmd");
            // The exception's record carries the same id that CheckError wrote into Err before
            // raising.
            EXPECT_EQ(E.ErrorRecord.id, Err.id);
            EXPECT_EQ(E.ErrorRecord.extra_msg, C.ExtraMsg);
            // what() gives the message as UTF-8.
            EXPECT_EQ(std::string(E.what()), U8(C.Message));
        }
    }
}

TEST_F(SessionTest, EmptyResultPassesWhenIgnored) {
    Server.Reply("error id=1281 msg=database\\sempty\\sresult\\sset\n\r");
    auto S = Open();
    // With this flag set, code 1281 passes CheckError, while Err is still filled.
    S->FIgnoreEmptyResult = true;
    TGenericPermListResponse R;
    R.permsid = {u"kept"};
    S->SendCommand(u"permoverview");
    TError Err;
    EXPECT_NO_THROW(S->CheckError(Err));
    EXPECT_EQ(Err.id, 1281);
    EXPECT_EQ(Err.msg, u"database empty result set");
    // false reads no permsid column. After an empty result the other columns come back empty, and
    // permsid keeps what it held.
    S->ParsePermList(false, R);
    EXPECT_TRUE(R.permid.empty());
    EXPECT_EQ(R.permsid, StringArray{u"kept"});
}

TEST_F(SessionTest, MissingPermissionIsNamedThroughPermget) {
    const std::string Denied =
        "error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=4353\n\r";
    struct Case {
        const char* Name;
        std::string PermgetReply;  // empty: no permget expected
        bool Resolve;
        std::u16string Missing;
    };
    // A successful lookup gives "#id (name)". A refused lookup still names the permission but
    // marks it with "?". With resolving off, no permget goes out and the field stays empty.
    const std::vector<Case> Cases = {
        {"looked up", "permsid=b_serverinstance_help_view permid=4353 permvalue=1\n\r" + Ok, true,
         u"#4353 (b_serverinstance_help_view)"},
        {"permget refused", "error id=2568 msg=no failed_permid=4353\n\r", true,
         u"#4353 (b_serverinstance_help_view?)"},
        {"resolving off", "", false, u""},
    };
    // Each case queues the denial, then the permget reply when a lookup is expected.
    for (const auto& C : Cases) {
        Server.Reply(Denied);
        if (!C.PermgetReply.empty()) Server.Reply(C.PermgetReply);
    }
    auto S = Open();
    std::string Expected;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        S->FResolvePermNames = C.Resolve;
        try {
            // The arguments are the client id and the reason id, as the expected "clientkick
            // reasonid=4 clid=5" shows.
            S->ClientKickSingle(5, 4, u"");
            ADD_FAILURE() << "no TTS3Error";
        } catch (const TTS3Error& E) {
            EXPECT_EQ(E.ErrorRecord.missing_permission, C.Missing);
            EXPECT_EQ(E.ErrorRecord.command_name, u"clientkick");
            EXPECT_EQ(E.ErrorRecord.failed_permid, 4353);
            EXPECT_EQ(E.Message(),
                      u"Die Abfrage konnte nicht ausgeführt werden, da du nicht die nötigen "
                      u"Rechte besitzt.\r\nBefehlsname: clientkick\r\nFehlertext: insufficient "
                      u"client permissions\r\nFehlercode: 2568\r\nFehlendes Recht: " +
                          C.Missing);
        }
        Expected += "clientkick reasonid=4 clid=5\n\r";
        if (!C.PermgetReply.empty()) {
            Expected += "permget permid=4353\n\r";
            // Afterwards the line list describes the permget exchange.
            EXPECT_EQ(S->LastCommand(), u"permget");
        }
        // The wire holds each clickkick, followed by a permget only where resolving is on.
        EXPECT_EQ(Server.WaitForReceived(Expected.size()), Expected);
    }
}

TEST_F(SessionTest, FailingPermgetNeverAsksPermgetAgain) {
    // A denial on permget itself must not trigger another permget, or the lookup would go on
    // asking.
    Server.Reply("error id=2568 msg=no failed_permid=12\n\r");
    Server.Reply("error id=2568 msg=no failed_permid=99\n\r");
    auto S = Open();
    for (auto [Id, Missing] :
         {std::pair{12, u"#12 (b_virtualserver_change_machine_id?)"}, std::pair{99, u"#99"}}) {
        try {
            S->PermGet(Id);
            ADD_FAILURE();
        } catch (const TTS3Error& E) {
            EXPECT_EQ(E.ErrorRecord.missing_permission, Missing);
        }
    }
    std::this_thread::sleep_for(50ms);
    // Exactly the two permget commands were sent, with no lookups between them.
    EXPECT_EQ(Server.Received(), "permget permid=12\n\rpermget permid=99\n\r");
}

TEST_F(SessionTest, PermgetLookupThatTimesOutFallsBack) {
    // The denial names 4616. The server then reads the permget line and closes without answering.
    Server.Reply("error id=2568 msg=no failed_permid=4616\n\r").AwaitLine().Close();
    auto S = Open();
    // A short read limit keeps the lookup's time-out brief.
    S->SetTimeout(300);
    try {
        S->ClientPoke(1, u"x");
        ADD_FAILURE();
    } catch (const TTS3Error& E) {
        // A lookup that fails by time-out still yields the "?"-marked name, and the original
        // TTS3Error is raised rather than the time-out.
        EXPECT_EQ(E.ErrorRecord.missing_permission, u"#4616 (b_virtualserver_create?)");
    }
}

TEST_F(SessionTest, CheckErrorOnNoReplyIsAListError) {
    auto S = Open();
    TError Err;
    // With no reply yet there is no error line to check, and EListError is raised.
    EXPECT_THROW(S->CheckError(Err), EListError);
    EXPECT_EQ(S->GetLastDataLine(), u"");
}

TEST_F(SessionTest, FileTransferRefusal) {
    // The first reply refuses with status and text. The second carries a key and no status.
    Server.Reply("clientftfid=1 status=2049 msg=file\\snot\\sfound size=0\n\r" + Ok);
    Server.Reply("clientftfid=1 ftkey=abc port=30033 size=10\n\r" + Ok);
    auto S = Open();
    S->SendCommand(u"ftinitdownload");
    TFtInitError Err;
    try {
        // CheckFtInitError checks the data line's status, not the error line.
        S->CheckFtInitError(Err);
        ADD_FAILURE();
    } catch (const TTS3FtInitError& E) {
        EXPECT_EQ(E.Message(),
                  u"Es konnte kein Dateiübertragungs-Schlüssel angefordert werden.\r\n"
                  u"Status: 2049\r\nFehlertext: file not found\r\nDateigröße: 0 Bytes");
        EXPECT_EQ(E.ErrorRecord.status, 2049);
    }
    S->SendCommand(u"ftinitdownload");
    TFtInitError Fine;
    EXPECT_NO_THROW(S->CheckFtInitError(Fine));
    // An absent status reads as -1, and the size is still read.
    EXPECT_EQ(Fine.status, -1);
    EXPECT_EQ(Fine.size, 10);
}

TEST_F(SessionTest, MessagesCanBeReplacedAtRunTime) {
    // The message table is shared by the whole process, so the test resets it below before others
    // run. %s, %s and %d take the command name, the text and the code.
    SetMessage(TMessageId::CommandFailed, u"Failed: %s/%s/%d");
    Server.Reply("error id=5 msg=a\\sb\n\r");
    auto S = Open();
    try {
        S->Logout();
        ADD_FAILURE();
    } catch (const TTS3Error& E) {
        EXPECT_EQ(E.Message(), u"Failed: logout/a b/5");
    }
    // A record built directly, with id 1, text "m" and command "c", shows the default wording is
    // back.
    ResetMessages();
    EXPECT_EQ(TTS3Error(TError{1, u"m", u"c", -1, u"", u""}).Message(),
              u"Die Abfrage konnte nicht ausgeführt werden.\r\nBefehlsname: c\r\n"
              u"Fehlertext: m\r\nFehlercode: 1");
}

// ---- Command road helpers -------------------------------------------------------------------

TEST_F(SessionTest, PermissionListsFillOnlyTheirColumns) {
    // Rows are split at "|", and the trailing "|" adds no row. A missing permvalue reads as -1,
    // and a missing permnegated or permskip as false.
    Server.Reply(
        "permid=5 permvalue=75 permnegated=1 permskip=0|permid=6 permnegated=0|"
        "permid=7 permvalue=-2 permskip=1|\n\r" +
        Ok);
    Server.Reply("permsid=b_x permvalue=1 permnegated=0 permskip=0\n\r" + Ok);
    auto S = Open();
    TGenericPermListResponse R;
    R.permsid = {u"untouched"};
    S->Execute(u"servergrouppermlist", {u"sgid"}, {u"6"});
    // false fills the numeric columns and leaves permsid alone.
    S->ParsePermList(false, R);
    EXPECT_EQ(R.permid, (Int64Array{5, 6, 7}));
    EXPECT_EQ(R.permvalue, (Int64Array{75, -1, -2}));
    EXPECT_EQ(R.permnegated, (BooleanArray{true, false, false}));
    EXPECT_EQ(R.permskip, (BooleanArray{false, false, true}));
    EXPECT_EQ(R.permsid, StringArray{u"untouched"});
    S->Execute(u"servergrouppermlist", {u"sgid"}, {u"6"});
    // true reads only permsid. The numeric columns keep the first parse's values.
    S->ParsePermList(true, R);
    EXPECT_EQ(R.permsid, StringArray{u"b_x"});
    EXPECT_EQ(R.permid, (Int64Array{5, 6, 7}));
}

// A list of fractional values only: found by key prefix, one column per kind of value.
TEST_F(SessionTest, ListFillOfFractionalColumnsAlone) {
    // A subclass reaches the protected query builder. Line names the command, and Fill runs it and
    // fills each column.
    struct Lists : TKestrunTS3 {
        using TKestrunTS3::TKestrunTS3;
        void Speeds(DoubleArray& Speed, ByteArray& Codec) {
            Query(Line(u"list")).ListFill().Column(u"speed", Speed).Column(u"codec", Codec).Fill();
        }
        void SpeedsOnly(DoubleArray& Speed) {
            Query(Line(u"list")).ListFill().Column(u"speed", Speed).Fill();
        }
    };
    // The second row has "speedlimit" before "speed", and the expected value for that row is -2.0.
    // A missing codec reads as 255.
    const std::string Reply = "speed=2.5 codec=4|speedlimit=1 speed=3|speed=-0.25\n\r" + Ok;
    Server.Reply(Reply).Reply(Reply);
    Lists S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    DoubleArray Speed;
    ByteArray Codec;
    S.SpeedsOnly(Speed);
    // One column alone and two together fill speed the same way.
    EXPECT_EQ(Speed, (DoubleArray{2.5, -2.0, -0.25}));
    S.Speeds(Speed, Codec);
    EXPECT_EQ(Speed, (DoubleArray{2.5, -2.0, -0.25}));
    EXPECT_EQ(Codec, (ByteArray{4, 255, 255}));
}

TEST_F(SessionTest, PermGetReadsItsRecord) {
    Server.Reply("permsid=i_client_talk_power permid=8 permvalue=75\n\r" + Ok);
    Server.Reply(Ok);
    auto S = Open();
    const TPermGetResponse R = S->PermGet(8);
    EXPECT_EQ(R.permsid, u"i_client_talk_power");
    EXPECT_EQ(R.permid, 8);
    EXPECT_EQ(R.permvalue, 75);
    const TPermGetResponse Empty = S->PermGetBySid(u"x");
    EXPECT_EQ(Empty.permsid, u"");
    // An empty reply gives an empty name and -1 for both numbers.
    EXPECT_EQ(Empty.permid, -1);
    EXPECT_EQ(Empty.permvalue, -1);
}

// An override of an operation changes every method that goes through it.
TEST_F(SessionTest, OverridesReachTheCommandRoad) {
    struct Shouting : TKestrunTS3 {
        using TKestrunTS3::TKestrunTS3;
        // Uppercases instead of escaping. Login passes both values through it.
        std::u16string Escape(std::u16string_view V) override {
            std::u16string R(V);
            for (auto& C : R)
                if (C >= u'a' && C <= u'z') C = C - u'a' + u'A';
            return R;
        }
    };
    Server.Reply(Ok);
    Shouting S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Login(u"admin", u"pw");
    // 56 bytes is the length of the expected line with LF CR. The command and key names do not go
    // through Escape.
    EXPECT_EQ(Server.WaitForReceived(56),
              "login client_login_name=ADMIN client_login_password=PW\n\r");
}

// ---- Session life --------------------------------------------------------------------------

TEST_F(SessionTest, ReleaseIsSafeOnNullAndDestroysTheSession) {
    // Static, so that a local class's destructor can reach it. It is reset here because a static
    // keeps its value across repeated runs.
    static int Destroyed;
    Destroyed = 0;
    struct Counted : TKestrunTS3 {
        using TKestrunTS3::TKestrunTS3;
        ~Counted() override { ++Destroyed; }
    };
    // A null pointer is allowed and does nothing.
    TKestrunTS3::Release(nullptr);
    // Release deletes through the base, so the override's destructor runs.
    TKestrunTS3::Release(new Counted(u"127.0.0.1", Server.Port()));
    EXPECT_EQ(Destroyed, 1);
    // The destructor sends nothing to the server.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Server.Received(), "");
}

TEST_F(SessionTest, AWaitCursorHookThatThrowsNeitherBlocksNorEndsTheProcess) {
    // Statics let the hook stay a lambda without captures. An id of 0 restores the cursor, and any
    // other id shows one.
    static bool ThrowOnShow, ThrowOnRestore;
    ThrowOnShow = true;
    ThrowOnRestore = false;
    SetWaitCursorHook([](std::int16_t Id) {
        if ((Id != 0 && ThrowOnShow) || (Id == 0 && ThrowOnRestore))
            throw std::runtime_error("cursor");
    });
    Server.Reply(Ok);
    auto S = Open();
    S->FWaitCursor = 5;
    // The show hook throws before anything is written, and the session is not left busy.
    EXPECT_THROW(S->Logout(), std::runtime_error);  // before anything was sent
    EXPECT_FALSE(S->Busy());
    ThrowOnShow = false;
    ThrowOnRestore = true;
    // An exception from the restore hook is not passed on, and the command completes.
    EXPECT_NO_THROW(S->Logout());
    EXPECT_FALSE(S->Busy());
    // The hook is process-wide and is cleared so that later tests run without it.
    SetWaitCursorHook(nullptr);
    // Only the second logout reached the server.
    EXPECT_EQ(Server.Received(), "logout\n\r");
}

TEST_F(SessionTest, CommandDelayAndWaitCursor) {
    static std::vector<int> Shown;
    Shown.clear();
    SetWaitCursorHook([](std::int16_t Id) { Shown.push_back(Id); });
    // The first logout is answered. The server then reads the second and closes.
    Server.Reply(Ok).AwaitLine().Close();
    auto S = Open();
    S->FWaitCursor = 11;
    // Each command waits 150 ms before it is sent.
    S->FCommandDelay = 150;
    const auto Start = std::chrono::steady_clock::now();
    S->Logout();
    EXPECT_GE(std::chrono::steady_clock::now() - Start, 150ms);
    EXPECT_THROW(S->Logout(), TTimeoutError);  // the cursor is restored on the error path too
    S->FWaitCursor = 0;
    // With no cursor set, the hook is not called, and the closed session refuses at once.
    EXPECT_THROW(S->Logout(), TNotConnectedError);
    SetWaitCursorHook(nullptr);
    // The cursor was shown and restored for each of the first two commands, on the error path too.
    EXPECT_EQ(Shown, (std::vector<int>{11, 0, 11, 0}));
}

// ---- Traffic log ---------------------------------------------------------------------------

TEST_F(SessionTest, TrafficLogHoldsTheBytesWithSecretsMasked) {
    const std::string Path = TTrafficLog::DefaultPath();
    // Removes any log left over, so the file holds this test's traffic only.
    std::filesystem::remove(Path);
    Server.Send("TS3\n\r");
    // The login's reply is followed by a late line that arrives after the reply has been framed.
    Server.Reply(Ok + "error id=0 msg=late\n\r");
    Server.Reply("cid=1 client_login_name=bot client_login_password=Xy\\/9\n\r" + Ok);
    {
        // The session is scoped, so its destruction closes the log before it is read.
        auto S = Open(true);
        // The password, with its blank, is masked in the log as ***.
        S->Login(u"serveradmin", u"se cret");
        std::this_thread::sleep_for(50ms);  // the late line has arrived
        std::u16string Password;
        // The password from the reply is unescaped, so "\/" becomes "/".
        S->ClientSetServerQueryLogin(u"bot", Password);
        EXPECT_EQ(Password, u"Xy/9");
    }
    std::string Log;
    {
        // Closed before the file is removed, which Windows refuses for an open file.
        std::ifstream In(Path, std::ios::binary);
        Log.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(Log,
              "login client_login_name=serveradmin client_login_password=***\n\r"
              "TS3\n\rerror id=0 msg=ok\n\r"
              "error id=0 msg=late\n\r"  // set aside by the next command, logged as it is
              "clientsetserverquerylogin client_login_name=bot\n\r"
              "cid=1 client_login_name=bot client_login_password=***\n\rerror id=0 msg=ok\n\r");
    // Empty when the file system keeps owner-only rights; otherwise the reason to skip.
    const std::string RightsUnkept = Testing::System::FileRightsUnkept();
    if (RightsUnkept.empty()) {
        EXPECT_TRUE(Testing::System::OwnerOnly(Path));
    }
    std::filesystem::remove(Path);
    // The skip comes after removal, so the file is deleted either way.
    if (!RightsUnkept.empty()) {
        GTEST_SKIP() << RightsUnkept;
    }
}

}  // namespace

// CMake reads the project's version from the header's text; the numbers beside it must agree.
TEST(LibraryVersion, NumbersSpellTheText) {
    using namespace KestrunTS3A;
    // The three numbers joined with dots must equal the version text.
    const std::string Numbers = std::to_string(VersionMajor) + "." + std::to_string(VersionMinor) +
                                "." + std::to_string(VersionPatch);
    EXPECT_EQ(Numbers, Version);
}
