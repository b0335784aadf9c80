// Server events: the framer that takes event lines out of the stream, parsing and typed records,
// and the session's registration, delivery, waiting and keep-alive against the loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "query/events.h"
#include "query/framer.h"
#include "query/session.h"

using namespace KestrunTS3A;
using KestrunTS3A::Testing::TLoopbackServer;
using namespace std::chrono_literals;

namespace {

const std::string Ok = "error id=0 msg=ok\n\r";
const std::u16string OkLine = u"error id=0 msg=ok";

// ---- Framing ----------------------------------------------------------------------------------

struct TFramed {
    std::vector<std::vector<std::u16string>> Replies;
    std::vector<std::string> Events;
    std::string Stray;
};

// Drives the framer as the session does. Arrivals[0] arrives before the first command is sent,
// Arrivals[k] after command k was sent; bytes come in pieces of Piece bytes (0: as one piece).
// When a command is sent, what arrived and was not taken by a reply is fed as idle bytes.
TFramed Frame(const std::vector<std::string>& Arrivals, std::size_t Piece, bool Events = true) {
    TReplyFramer F;
    F.SetEvents(Events);
    TFramed Out;
    std::string Pending;
    bool Awaiting = false;
    for (std::size_t k = 0; k < Arrivals.size(); ++k) {
        if (k > 0) {
            F.FeedIdle(Pending);
            Pending.clear();
            F.Reset();
            Awaiting = true;
        }
        const std::string& Bytes = Arrivals[k];
        for (std::size_t At = 0; At < Bytes.size();) {
            const std::size_t N = Piece == 0 ? Bytes.size() : std::min(Piece, Bytes.size() - At);
            Pending.append(Bytes, At, N);
            At += N;
            if (!Awaiting) continue;
            const std::size_t Took = F.Feed(Pending);
            Pending.erase(0, Took);
            if (F.Complete()) {
                Out.Replies.emplace_back();
                F.TakeLines(Out.Replies.back());
                Awaiting = false;
            }
        }
    }
    F.FeedIdle(Pending);
    F.TakeEvents(Out.Events);
    F.TakeStray(Out.Stray);
    EXPECT_EQ(F.Held(), 0u);
    return Out;
}

struct TFrameCase {
    const char* Name;
    std::vector<std::string> Arrivals;
    std::vector<std::vector<std::u16string>> Replies;
    std::vector<std::string> Events;
    std::string Stray;
};

TEST(EventFramerTest, EventLinesNeverBecomePartOfAReply) {
    const std::string Moved = "notifyclientmoved ctid=5 reasonid=0 clid=12";
    const std::string Left =
        "notifyclientleftview cfid=3 ctid=0 reasonid=8 reasonmsg=bis\\smorgen clid=12";
    const std::vector<TFrameCase> Cases = {
        {"an event alone", {Moved + "\n\r"}, {}, {Moved}, ""},
        {"an event before the command",
         {Moved + "\n\r", "a=1\n\r" + Ok},
         {{u"a=1", OkLine}},
         {Moved},
         ""},
        {"an event before the reply",
         {"", Moved + "\n\ra=1\n\r" + Ok},
         {{u"a=1", OkLine}},
         {Moved},
         ""},
        {"an event before an error line alone", {"", Moved + "\n\r" + Ok}, {{OkLine}}, {Moved}, ""},
        {"between data lines",
         {"", "a=1\n\r" + Moved + "\n\rb=2\n\r" + Ok},
         {{u"a=1", u"b=2", OkLine}},
         {Moved},
         ""},
        {"between the data line and the error line",
         {"", "a=1|a=2\n\r" + Moved + "\n\r" + Left + "\n\r" + Ok},
         {{u"a=1|a=2", OkLine}},
         {Moved, Left},
         ""},
        {"after the reply, in the same read",
         {"", "a=1\n\r" + Ok + Moved + "\n\r"},
         {{u"a=1", OkLine}},
         {Moved},
         ""},
        {"split between before the command and after it",
         {"notifyclientm", "oved ctid=5 reasonid=0 clid=12\n\ra=1\n\r" + Ok},
         {{u"a=1", OkLine}},
         {Moved},
         ""},
        {"the word itself split across the command",
         {"noti", "fyclientmoved ctid=5 reasonid=0 clid=12\n\r" + Ok},
         {{OkLine}},
         {Moved},
         ""},
        {"LF and CR of an event split across the command",
         {Moved + "\n", "\r" + Ok},
         {{OkLine}},
         {Moved},
         ""},
        {"the word only inside a line or cut short stays reply",
         {"", "msg=notifyme\n\rnotif=1\n\rnotify\n\r" + Ok},
         {{u"msg=notifyme", u"notif=1", OkLine}},
         {"notify"},
         ""},
        {"a stray line before the command stays stray, also its rest",
         {"error id=0 msg=stray\n\rno", "pe\n\r" + Moved + "\n\r" + Ok},
         {{OkLine}},
         {Moved},
         "error id=0 msg=stray\n\rnope\n\r"},
        {"a late line and events between two replies",
         {"", Ok + Moved + "\n\rerror id=0 msg=late\n\r" + Left + "\n\r", "b=2\n\r" + Ok},
         {{OkLine}, {u"b=2", OkLine}},
         {Moved, Left},
         "error id=0 msg=late\n\r"},
        {"an empty line and an event in a long reply",
         {"", "\n\r" + Moved + "\n\rx=\xC3\xA4\n\r" + Ok},
         {{u"", u"x=\u00e4", OkLine}},
         {Moved},
         ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (const std::size_t Piece : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(Piece);
            const TFramed Got = Frame(C.Arrivals, Piece);
            EXPECT_EQ(Got.Replies, C.Replies);
            EXPECT_EQ(Got.Events, C.Events);
            EXPECT_EQ(Got.Stray, C.Stray);
        }
    }
}

// Two replies and five events in one read, pipelined: each reply framed as without the events,
// each event once and in order, whole or byte by byte.
TEST(EventFramerTest, TwoRepliesAndFiveEventsInOneRead) {
    const std::string Read = "notifyA n=1\n\ra=1\n\rnotifyB n=2\n\rb=2\n\rnotifyC n=3\n\r" + Ok +
                             "notifyD n=4\n\rerror id=512 msg=x\n\rnotifyE n=5|n=6\n\r";
    for (const std::size_t Piece : {Read.size(), std::size_t{1}}) {
        SCOPED_TRACE(Piece);
        TReplyFramer F;
        F.SetEvents(true);
        std::vector<std::vector<std::u16string>> Replies;
        std::vector<std::size_t> Sizes;
        std::size_t At = 0;
        std::string Pending;
        while (At < Read.size() || !Pending.empty()) {
            if (At < Read.size()) {
                const std::size_t N = std::min(Piece, Read.size() - At);
                Pending.append(Read, At, N);
                At += N;
            }
            const std::size_t Took = F.Feed(Pending);
            Pending.erase(0, Took);
            if (F.Complete()) {
                Replies.emplace_back();
                F.TakeLines(Replies.back());
                Sizes.push_back(F.Size());
                F.Reset();
            } else if (Took == 0 && At == Read.size()) {
                break;
            }
        }
        EXPECT_EQ(Replies, (std::vector<std::vector<std::u16string>>{{u"a=1", u"b=2", OkLine},
                                                                     {u"error id=512 msg=x"}}));
        EXPECT_EQ(F.Held(), 59u);  // the five lines, without their breaks, until taken
        std::vector<std::string> Events;
        F.TakeEvents(Events);
        EXPECT_EQ(Events, (std::vector<std::string>{"notifyA n=1", "notifyB n=2", "notifyC n=3",
                                                    "notifyD n=4", "notifyE n=5|n=6"}));
        EXPECT_EQ(F.Held(), 0u);
        EXPECT_EQ(Sizes, (std::vector<std::size_t>{29, 20}));  // the events' bytes do not count
    }
}

// Without registration a "notify" line is a reply line like any other, and idle bytes are
// stray: nothing changes.
TEST(EventFramerTest, WithoutEventsNothingChanges) {
    const TFramed Got = Frame({"notifyX\n\r", "notifyA\n\ra=1\n\r" + Ok + "notifyB\n\r"}, 1, false);
    EXPECT_EQ(Got.Replies,
              (std::vector<std::vector<std::u16string>>{{u"notifyA", u"a=1", OkLine}}));
    EXPECT_TRUE(Got.Events.empty());
    EXPECT_EQ(Got.Stray, "notifyX\n\rnotifyB\n\r");
}

// A server sends the client events twice to a connection registered for server and channel
// events. A line identical to the event line just before it is dropped, also when a reply or an
// earlier take came between the two; other kinds, a repeat of an older line and a line on a new
// connection are kept. Without DropRepeats every line stays.
TEST(EventFramerTest, ARepeatedClientEventIsTakenOnce) {
    const std::string Enter =
        "notifycliententerview cfid=0 ctid=1 reasonid=0 clid=7 client_nickname=G";
    const std::string Moved = "notifyclientmoved ctid=2 reasonid=4 invokerid=3 clid=7";
    const std::string Left = "notifyclientleftview cfid=2 ctid=0 reasonid=5 clid=7";
    const std::string Text = "notifytextmessage targetmode=3 msg=hi invokerid=1";
    for (const bool Drop : {true, false}) {
        SCOPED_TRACE(Drop ? "drop" : "keep");
        TReplyFramer F;
        F.SetEvents(true);
        std::vector<std::string> Got, Taken;
        const auto Take = [&] {
            F.TakeEvents(Taken, Drop);
            Got.insert(Got.end(), Taken.begin(), Taken.end());
        };
        F.FeedIdle(Enter + "\n\r" + Enter + "\n\r" + Text + "\n\r" + Text + "\n\r" + Moved +
                   "\n\r");
        // The second move inside the next reply.
        F.Reset();
        const std::string Reply = "a=1\n\r" + Moved + "\n\r" + Ok;
        EXPECT_EQ(F.Feed(Reply), Reply.size());
        EXPECT_TRUE(F.Complete());
        Take();
        F.FeedIdle(Left + "\n\r");
        Take();
        // The second leave after a take; then a join that only repeats an older line, and one
        // that differs by its last byte.
        F.FeedIdle(Left + "\n\r" + Enter + "\n\r" + Moved + "\n\r" + Enter + "\n\r" + Enter +
                   "0\n\r");
        Take();
        F.Release();
        F.FeedIdle(Enter + "0\n\r");
        Take();
        const std::vector<std::string> Once = {Enter, Text,  Text,  Moved,       Left,
                                               Enter, Moved, Enter, Enter + "0", Enter + "0"};
        const std::vector<std::string> All = {Enter, Enter,       Text,       Text,  Moved,
                                              Moved, Left,        Left,       Enter, Moved,
                                              Enter, Enter + "0", Enter + "0"};
        EXPECT_EQ(Got, Drop ? Once : All);
    }
}

// ---- Parsing and records ------------------------------------------------------------------------

TEST(EventParseTest, ItemsReadWithTheRulesOfReplies) {
    const TEvent Enter = ParseEvent(
        "notifycliententerview cfid=0 ctid=3 reasonid=0 clid=12 "
        "client_unique_identifier=q4Vd0hY2c1sZ8m\\/Rk7kPwL3eT0E= "
        "client_nickname=J\xC3\xBCrgen\\s12 "
        "client_input_muted=0 client_output_muted=1 client_meta_data client_database_id=31 "
        "client_channel_group_id=8 client_servergroups=6,8 client_away=0 client_away_message "
        "client_type=0 client_country=AT client_badges");
    EXPECT_EQ(Enter.Name, u"cliententerview");
    EXPECT_EQ(Enter.Kind, TEventKind::ClientEnterView);
    ASSERT_EQ(Enter.Entries.size(), 1u);
    TClientEnterViewEvent J;
    ASSERT_TRUE(ReadEvent(Enter, J));
    EXPECT_EQ(J.clid, 12);
    EXPECT_EQ(J.ctid, 3);
    EXPECT_EQ(J.client_nickname, u"J\u00fcrgen 12");
    EXPECT_EQ(J.client_unique_identifier, u"q4Vd0hY2c1sZ8m/Rk7kPwL3eT0E=");
    EXPECT_EQ(J.client_channel_group_id, 8);
    EXPECT_EQ(J.client_servergroups, (Int64Array{6, 8}));
    EXPECT_FALSE(J.client_input_muted);
    EXPECT_TRUE(J.client_output_muted);
    EXPECT_EQ(J.client_country, u"AT");
    EXPECT_EQ(J.client_talk_power, -1);  // not in the line
    // A record of another kind is left alone.
    TClientMovedEvent M;
    M.clid = 99;
    EXPECT_FALSE(ReadEvent(Enter, M));
    EXPECT_EQ(M.clid, 99);

    // A list: the keys the entries share are in the first one only.
    const TEvent Moved = ParseEvent(
        "notifyclientmoved ctid=5 reasonid=1 invokerid=3 invokername=Admin\\pX clid=12|clid=13|");
    EXPECT_EQ(Moved.Kind, TEventKind::ClientMoved);
    ASSERT_EQ(Moved.Entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(ReadEvent(Moved, M, i));
        EXPECT_EQ(M.clid, 12 + static_cast<std::int64_t>(i));
        EXPECT_EQ(M.ctid, 5);
        EXPECT_EQ(M.invokername, u"Admin|X");
    }
    EXPECT_FALSE(ReadEvent(Moved, M, 2));
    EXPECT_EQ(Moved.Int64(u"clid", 1), 13);
    EXPECT_EQ(Moved.Int64(u"reasonid", 1), 1);
    EXPECT_EQ(Moved.Int64(u"clid", 2), -1);

    // Any other event keeps its raw items.
    const TEvent Other = ParseEvent("notifyclientupdated clid=4 client_nickname=a\\sb x=abc");
    EXPECT_EQ(Other.Name, u"clientupdated");
    EXPECT_EQ(Other.Kind, TEventKind::Other);
    EXPECT_EQ(Other.Entries, StringArray{u"clid=4 client_nickname=a\\sb x=abc"});
    EXPECT_EQ(Other.String(u"client_nickname"), u"a b");
    EXPECT_EQ(Other.Int64(u"x"), -3);
    EXPECT_EQ(Other.Int64(u"nick"), -1);

    const TEvent Bare = ParseEvent("notifyserveredited");
    EXPECT_EQ(Bare.Name, u"serveredited");
    EXPECT_TRUE(Bare.Entries.empty());
    TServerEditedEvent E;
    EXPECT_TRUE(ReadEvent(Bare, E));
    EXPECT_EQ(E.invokerid, -1);
}

TEST(EventParseTest, RecordsOfTheCommonEvents) {
    TClientLeftViewEvent L;
    ASSERT_TRUE(ReadEvent(
        ParseEvent("notifyclientleftview cfid=3 ctid=0 reasonid=8 reasonmsg=bis\\smorgen clid=12"),
        L));
    EXPECT_EQ(L.reasonmsg, u"bis morgen");
    EXPECT_EQ(L.clid, 12);
    EXPECT_EQ(L.reasonid, 8);
    EXPECT_EQ(L.invokerid, -1);
    TTextMessageEvent T;
    ASSERT_TRUE(ReadEvent(ParseEvent("notifytextmessage targetmode=3 msg=Hallo\\sServer "
                                     "invokerid=12 invokername=Gast\\s12 invokeruid=q4V="),
                          T));
    EXPECT_EQ(T.targetmode, 3);
    EXPECT_EQ(T.msg, u"Hallo Server");
    EXPECT_EQ(T.invokername, u"Gast 12");
    EXPECT_EQ(T.target, -1);
    TTokenUsedEvent K;
    ASSERT_TRUE(ReadEvent(ParseEvent("notifytokenused clid=4 cldbid=9 cluid=u= token=abc "
                                     "tokencustomset token1=6 token2=0"),
                          K));
    EXPECT_EQ(K.cldbid, 9);
    EXPECT_EQ(K.token, u"abc");
    EXPECT_EQ(K.token1, u"6");
    TChannelMovedEvent C;
    ASSERT_TRUE(ReadEvent(ParseEvent("notifychannelmoved cid=7 cpid=2 order=5 reasonid=10 "
                                     "invokerid=1 invokername=a invokeruid=b"),
                          C));
    EXPECT_EQ(C.cid, 7);
    EXPECT_EQ(C.cpid, 2);
    EXPECT_EQ(C.order, 5);
    for (const auto& [Word, Kind] : std::vector<std::pair<std::u16string, TEventKind>>{
             {u"channelcreated", TEventKind::ChannelCreated},
             {u"channeldeleted", TEventKind::ChannelDeleted},
             {u"channeledited", TEventKind::ChannelEdited},
             {u"channeldescriptionchanged", TEventKind::Other}}) {
        EXPECT_EQ(ParseEvent("notify" + Utf16ToUtf8(Word) + " cid=1").Kind, Kind);
    }
}

// ---- The session
// ----------------------------------------------------------------------------------

class EventSessionTest : public ::testing::Test {
  protected:
    TLoopbackServer Server;
    std::unique_ptr<TKestrunTS3> S = std::make_unique<TKestrunTS3>(u"127.0.0.1", Server.Port());
    std::vector<TEvent> Seen;
    void SetUp() override { S->FPaceCommands = 0; }  // no flood limit to keep to here
    void Record() {
        S->SetEventHandler([this](const TEvent& E) { Seen.push_back(E); });
    }
    std::vector<std::u16string> Names() const {
        std::vector<std::u16string> Out;
        for (const TEvent& E : Seen) Out.push_back(E.Name);
        return Out;
    }
};

TEST_F(EventSessionTest, RegistrationSendsTheServersArguments) {
    const std::vector<std::pair<std::function<void()>, std::string>> Cases = {
        {[&] { S->ServerNotifyRegister(TNotifyEvent::Server); },
         "servernotifyregister event=server"},
        {[&] { S->ServerNotifyRegister(TNotifyEvent::Channel); },
         "servernotifyregister event=channel id=0"},
        {[&] { S->ServerNotifyRegister(TNotifyEvent::Channel, 7); },
         "servernotifyregister event=channel id=7"},
        {[&] { S->ServerNotifyRegister(TNotifyEvent::TextServer, 7); },
         "servernotifyregister event=textserver"},
        {[&] { S->ServerNotifyRegister(TNotifyEvent::TextChannel); },
         "servernotifyregister event=textchannel"},
        {[&] { S->ServerNotifyRegister(TNotifyEvent::TextPrivate); },
         "servernotifyregister event=textprivate"},
        {[&] { S->ServerNotifyRegister(TNotifyEvent::TokenUsed); },
         "servernotifyregister event=tokenused"},
        {[&] { S->ServerNotifyUnregister(); }, "servernotifyunregister"},
    };
    std::string Expected;
    for (const auto& [Call, Line] : Cases) {
        Server.Reply(Ok);
        Call();
        Expected += Line + "\n\r";
        EXPECT_EQ(Server.WaitForReceived(Expected.size()), Expected);
    }
    Server.Reply("error id=1538 msg=invalid\\sparameter\n\r");
    EXPECT_THROW(S->ServerNotifyRegister(TNotifyEvent::Channel, -5), TTS3Error);
}

// The handler runs once the reply is complete, may send a command of its own (whose reply also
// holds an event), and leaves the caller's reply in place; nothing nests.
TEST_F(EventSessionTest, EventsInsideAReplyAreDeliveredAfterItAndTheHandlerMayKick) {
    const std::string Enter =
        "notifycliententerview cfid=0 ctid=3 reasonid=0 clid=7 client_nickname=Gast "
        "client_channel_group_id=8\n\r";
    const std::string ListReply = "clid=1 client_nickname=a|clid=2 client_nickname=b\n\r" + Ok;
    Server.Reply(Ok);
    Server.AwaitLine().Send(Enter).Sleep(100).Send(
        "clid=1 client_nickname=a|clid=2 client_nickname=b\n\rnotifyclientmoved ctid=4 "
        "reasonid=0 clid=2\n\r" +
        Ok);
    Server.Reply("notifyclientleftview cfid=3 ctid=0 reasonid=5 clid=7\n\r" + Ok);
    int Depth = 0, MostDepth = 0;
    std::vector<std::size_t> ReplyBytesSeen;
    S->SetEventHandler([&](const TEvent& E) {
        ++Depth;
        MostDepth = std::max(MostDepth, Depth);
        Seen.push_back(E);
        ReplyBytesSeen.push_back(S->ReplyBytes());
        TClientEnterViewEvent J;
        if (ReadEvent(E, J) && J.client_channel_group_id == 8)
            S->ClientKickSingle(J.clid, 5, u"weg");
        --Depth;
    });
    S->ServerNotifyRegister(TNotifyEvent::Server);
    TClientListResponse R;
    S->ClientList(false, false, false, false, false, false, false, false, false, false, R);
    EXPECT_EQ(R.clid, (Int64Array{1, 2}));
    EXPECT_EQ(R.client_nickname, (StringArray{u"a", u"b"}));
    EXPECT_EQ(Names(),
              (std::vector<std::u16string>{u"cliententerview", u"clientmoved", u"clientleftview"}));
    // The first came when clientlist's whole reply was in; the others after the kick's, which
    // the first one's handler sent.
    EXPECT_EQ(ReplyBytesSeen, (std::vector<std::size_t>{ListReply.size(), Ok.size(), Ok.size()}));
    EXPECT_EQ(MostDepth, 1);
    const std::string Sent =
        "servernotifyregister event=server\n\rclientlist\n\r"
        "clientkick reasonid=5 reasonmsg=weg clid=7\n\r";
    EXPECT_EQ(Server.WaitForReceived(Sent.size()), Sent);
    EXPECT_EQ(S->LastCommand(), u"clientlist");
    EXPECT_EQ(S->GetLastDataLine(), u"clid=1 client_nickname=a|clid=2 client_nickname=b");
    EXPECT_FALSE(S->Busy());
}

TEST_F(EventSessionTest, AnExceptionFromTheHandlerDoesNotBreakTheSession) {
    Server.Reply(Ok);
    Server.Reply(
        "notifytextmessage targetmode=3 msg=eins\n\rnotifytextmessage targetmode=3 "
        "msg=zwei\n\r" +
        Ok);
    Server.Reply("a=1\n\r" + Ok);
    S->SetEventHandler([&](const TEvent& E) {
        Seen.push_back(E);
        if (E.String(u"msg") == u"eins") throw std::runtime_error("kaputt");
    });
    S->ServerNotifyRegister(TNotifyEvent::TextServer);
    EXPECT_NO_THROW(S->SendCommand(u"gm msg=x"));
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[1].String(u"msg"), u"zwei");
    const std::exception_ptr Error = S->TakeEventError();
    ASSERT_TRUE(Error);
    try {
        std::rethrow_exception(Error);
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "kaputt");
    }
    EXPECT_FALSE(S->TakeEventError());
    EXPECT_FALSE(S->Busy());
    S->SendCommand(u"next");
    EXPECT_EQ(S->ReadInt64(u"a"), 1);
}

// Events that come while nothing is in flight: waited for, or found in the late bytes the next
// command sets aside; a line split across the wait and the command is one event.
TEST_F(EventSessionTest, WaitingDeliversEventsAsTheyComeAndTimesOut) {
    Server.Reply(Ok);
    Server.Sleep(100).Send("notifyclientmoved ctid=5 reasonid=0 clid=12\n\rnotifyclientmo");
    Server.Sleep(100).Send("ved ctid=6 reasonid=0 clid=13\n\rerror id=0 msg=stray\n\rnotify");
    Server.AwaitLine().Send("clientleftview clid=13\n\ra=1\n\r" + Ok);
    Record();
    S->ServerNotifyRegister(TNotifyEvent::Server);
    S->SetTimeout(2000);
    auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(S->WaitForEvents(3000), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 1500ms);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Int64(u"clid"), 12);
    EXPECT_EQ(S->WaitForEvents(3000), 1u);
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[1].Int64(u"ctid"), 6);
    std::this_thread::sleep_for(50ms);  // the stray line and the start of an event are in
    S->SendCommand(u"next");
    EXPECT_EQ(S->GetLastDataLine(), u"a=1");
    EXPECT_EQ(S->SetAside(), "error id=0 msg=stray\n\r");
    EXPECT_EQ(Names(),
              (std::vector<std::u16string>{u"clientmoved", u"clientmoved", u"clientleftview"}));
    // Nothing more comes: the wait ends at its time-out.
    Start = std::chrono::steady_clock::now();
    EXPECT_EQ(S->WaitForEvents(200), 0u);
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_GE(Took, 190ms);
    EXPECT_LT(Took, 1000ms);
    EXPECT_EQ(Seen.size(), 3u);
}

TEST_F(EventSessionTest, WaitingOnAClosedConnectionAndFromTheHandler) {
    Server.Reply(Ok);
    // Later than the registration's reply: an event in the same read comes with the command.
    Server.Sleep(50).Send("notifytextmessage targetmode=1 msg=x\n\r");
    Server.Sleep(100).Close();
    std::size_t Inner = 99;
    S->SetEventHandler([&](const TEvent& E) {
        Seen.push_back(E);
        Inner = S->WaitForEvents(1000);  // returns at once: the delivery under way goes on
    });
    S->ServerNotifyRegister(TNotifyEvent::TextPrivate);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(S->WaitForEvents(2000), 1u);
    EXPECT_EQ(Inner, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 500ms);
    EXPECT_THROW(S->WaitForEvents(2000), TNotConnectedError);
    EXPECT_FALSE(S->Connected());
    EXPECT_THROW(S->WaitForEvents(10), TNotConnectedError);
}

// While waiting, a "whoami" goes out when nothing was sent for the interval; its reply is taken
// as any reply, and an event that comes with it is delivered.
TEST_F(EventSessionTest, KeepAliveWhileWaiting) {
    Server.Reply(Ok);
    Server.Reply("virtualserver_status=online\n\rnotifyclientmoved ctid=1 reasonid=0 clid=3\n\r" +
                 Ok);
    Server.SetResponder([](const std::string& Line) {
        return Line == "whoami" ? "virtualserver_status=online\n\r" + Ok : std::string();
    });
    Record();
    S->ServerNotifyRegister(TNotifyEvent::Server);
    S->FKeepAliveInterval = 150;
    EXPECT_EQ(S->WaitForEvents(1000), 1u);  // the event came with the first keep-alive's reply
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"clientmoved"});
    EXPECT_EQ(S->WaitForEvents(500), 0u);
    const std::string Sent = Server.Received();
    const std::string Register = "servernotifyregister event=server\n\r";
    ASSERT_TRUE(Sent.starts_with(Register));
    std::size_t KeepAlives = 0;
    for (std::size_t At = Register.size(); At < Sent.size(); At += 8) {
        ASSERT_EQ(Sent.substr(At, 8), "whoami\n\r");
        ++KeepAlives;
    }
    EXPECT_GE(KeepAlives, 3u);  // about one per 150 ms over 650 ms
    EXPECT_LE(KeepAlives, 6u);
    EXPECT_EQ(S->GetLastDataLine(), u"virtualserver_status=online");

    S->FKeepAliveInterval = 0;
    const std::size_t Before = Server.Received().size();
    EXPECT_EQ(S->WaitForEvents(400), 0u);
    EXPECT_EQ(Server.Received().size(), Before);
}

// The session drops the second copy of a client event by default, also when it comes in the
// next wait; FKeepDuplicateEvents hands on the raw stream.
TEST(EventSessionDuplicates, DeliveredOnceUnlessKept) {
    const std::string Enter = "notifycliententerview cfid=0 ctid=1 reasonid=0 clid=7\n\r";
    const std::string Moved = "notifyclientmoved ctid=2 reasonid=0 clid=7\n\r";
    const std::string Text = "notifytextmessage targetmode=3 msg=hi\n\r";
    for (const bool Keep : {false, true}) {
        SCOPED_TRACE(Keep ? "kept" : "dropped");
        TLoopbackServer Server;
        Server.Reply(Ok);
        Server.Sleep(50).Send(Enter + Enter + Moved);
        Server.Sleep(150).Send(Moved + Text + Text);
        TKestrunTS3 S(u"127.0.0.1", Server.Port());
        S.FKeepDuplicateEvents = Keep;
        std::vector<std::u16string> Seen;
        S.SetEventHandler([&](const TEvent& E) { Seen.push_back(E.Name); });
        S.ServerNotifyRegister(TNotifyEvent::Server);
        const std::size_t Want = Keep ? 6 : 4;
        const auto Deadline = std::chrono::steady_clock::now() + 5s;
        while (Seen.size() < Want && std::chrono::steady_clock::now() < Deadline)
            S.WaitForEvents(100);
        S.WaitForEvents(100);  // nothing more comes
        EXPECT_EQ(Seen, Keep ? (std::vector<std::u16string>{u"cliententerview", u"cliententerview",
                                                            u"clientmoved", u"clientmoved",
                                                            u"textmessage", u"textmessage"})
                             : (std::vector<std::u16string>{u"cliententerview", u"clientmoved",
                                                            u"textmessage", u"textmessage"}));
    }
}

// One thread waits for events while another sends commands whose replies carry events: every
// event reaches the handler once, in order, whichever thread delivers it.
TEST_F(EventSessionTest, ThreadsSharingASessionWithEvents) {
    std::atomic<int> Next{0};
    Server.SetResponder([&](const std::string&) {
        return "notifyclientmoved ctid=1 reasonid=0 clid=" + std::to_string(Next++) + "\n\r" + Ok;
    });
    Record();
    S->ServerNotifyRegister(TNotifyEvent::Server);  // its reply carries clid=0
    constexpr int Commands = 30;
    std::atomic<bool> Done{false};
    std::thread Sender([&] {
        for (int i = 0; i < Commands; ++i) S->SendCommand(u"whoami");
        Done = true;
    });
    while (!Done) {
        S->WaitForEvents(20);
        std::this_thread::sleep_for(2ms);  // the sender's turn
    }
    Sender.join();
    ASSERT_EQ(Seen.size(), static_cast<std::size_t>(Commands + 1));
    for (int i = 0; i <= Commands; ++i) EXPECT_EQ(Seen[i].Int64(u"clid"), i);
}

}  // namespace
