// Server events: the framer that takes event lines out of the stream, parsing and typed records,
// and the session's registration, delivery, waiting and keep-alive against the loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "query/framer.h"

using namespace KestrunTS3A;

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
        std::vector<std::string> Events;
        F.TakeEvents(Events);
        EXPECT_EQ(Events, (std::vector<std::string>{"notifyA n=1", "notifyB n=2", "notifyC n=3",
                                                    "notifyD n=4", "notifyE n=5|n=6"}));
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

}  // namespace
