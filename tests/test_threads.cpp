// Several threads sharing one session: each command, from its line to the last value read from
// its reply, is one unit. CI also runs this suite under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live/live_view.h"
#include "loopback_server.h"
#include "query/session.h"

using namespace KestrunTS3A;
using KestrunTS3A::Testing::TLoopbackServer;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

const std::string Ok = "error id=0 msg=ok\n\r";

// Lists long enough that filling one takes a while, so that another thread's command has every
// chance to come between the reply and its fill.
constexpr int KUids = 400;
constexpr int KAways = 700;

// Answers each kind of command with a reply that tells it apart: a list of unique ids, a longer
// list of away clients, or a refused kick whose missing permission is named through permget.
std::string Answer(const std::string& Line) {
    if (Line == "clientlist -uid" || Line == "clientlist -away") {
        const bool Uids = Line == "clientlist -uid";
        std::string R;
        for (int i = 1; i <= (Uids ? KUids : KAways); ++i) {
            R += (i > 1 ? "|clid=" : "clid=") + std::to_string(i);
            R += Uids ? " client_unique_identifier=u" + std::to_string(i)
                      : " client_away=1 client_away_message=weg\\s" + std::to_string(i);
        }
        return R + "\n\r" + Ok;
    }
    if (Line == "clientkick reasonid=5 clid=9") {
        return "error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=4353\n\r";
    }
    if (Line == "permget permid=4353") {
        return "permsid=b_serverinstance_help_view permid=4353 permvalue=1\n\r" + Ok;
    }
    return "error id=256 msg=command\\snot\\sfound\n\r";
}

TEST(SharedSession, EachThreadGetsItsOwnReplyWhole) {
    TLoopbackServer Server;
    Server.SetResponder(Answer);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    constexpr int PerThread = 300;
    std::vector<std::string> Faults[3];

    std::thread Uids([&] {
        for (int i = 0; i < PerThread; ++i) {
            TClientListResponse R;
            S.ClientList(true, false, false, false, false, false, false, false, false, false, R);
            if (R.clid.size() != KUids || R.client_unique_identifier.size() != KUids ||
                R.client_unique_identifier.back() != u"u400") {
                Faults[0].push_back("uid list with " + std::to_string(R.clid.size()) + " entries");
            }
        }
    });
    std::thread Aways([&] {
        for (int i = 0; i < PerThread; ++i) {
            TClientListResponse R;
            S.ClientList(false, true, false, false, false, false, false, false, false, false, R);
            if (R.clid.size() != KAways || R.client_away_message.size() != KAways ||
                R.client_away_message.back() != u"weg 700" ||
                R.client_away != BooleanArray(KAways, true)) {
                Faults[1].push_back("away list with " + std::to_string(R.clid.size()) + " entries");
            }
        }
    });
    std::thread Kicks([&] {
        for (int i = 0; i < PerThread; ++i) {
            try {
                S.ClientKickSingle(9, 5);
                Faults[2].push_back("a refused kick passed");
            } catch (const TTS3Error& E) {
                if (E.ErrorRecord.command_name != u"clientkick" || E.ErrorRecord.id != 2568 ||
                    E.ErrorRecord.missing_permission != u"#4353 (b_serverinstance_help_view)") {
                    Faults[2].push_back("kick error: " + std::string(E.what()));
                }
            }
        }
    });
    Uids.join();
    Aways.join();
    Kicks.join();
    for (const auto& F : Faults) EXPECT_TRUE(F.empty()) << F.size() << " faults, first: " << F[0];
    EXPECT_FALSE(S.Busy());
}

TEST(SharedSession, LinesOfTwoThreadsNeverInterleave) {
    TLoopbackServer Server;
    Server.SetResponder(
        [](const std::string& Line) { return "echo=" + Line.substr(4) + "\n\r" + Ok; });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    constexpr int PerThread = 150;
    auto Work = [&S](char Tag) {
        for (int i = 0; i < PerThread; ++i) {
            S.SendCommand(u"cmd " + std::u16string(40, static_cast<char16_t>(Tag)) + u"_" +
                          std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
        }
    };
    std::thread A(Work, 'a'), B(Work, 'b');
    A.join();
    B.join();
    const std::string All = Server.WaitForReceived(2 * PerThread * 47);
    std::istringstream In(All);
    int Lines = 0;
    for (std::string Line; std::getline(In, Line, '\r'); ++Lines) {
        ASSERT_EQ(Line.size(), 47u) << Line;
        ASSERT_TRUE(Line == "cmd " + std::string(40, Line[4]) + "_" + Line[45] + "\n") << Line;
    }
    EXPECT_EQ(Lines, 2 * PerThread);
    EXPECT_FALSE(S.Busy());
}

// Threads that ask for a busy session get it in the order they asked: the lines reach the server
// in that order, whatever the scheduler does.
TEST(SharedSession, ThreadsGetTheSessionInTheOrderTheyAskedForIt) {
    TLoopbackServer Server;
    Server.SetResponder([](const std::string& Line) {
        if (Line == "slow") std::this_thread::sleep_for(600ms);
        return Ok;
    });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    std::thread Holder([&] { S.SendCommand(u"slow"); });
    (void)Server.WaitForReceived(6);
    std::vector<std::thread> Queue;
    for (int i = 1; i <= 5; ++i) {
        // Each asks well after the one before it, while "slow" still holds the session.
        std::this_thread::sleep_for(40ms);
        Queue.emplace_back([&S, i] { S.SendCommand(u"n" + std::u16string(1, u'0' + i)); });
    }
    Holder.join();
    for (auto& T : Queue) T.join();
    EXPECT_EQ(Server.Received(), "slow\n\rn1\n\rn2\n\rn3\n\rn4\n\rn5\n\r");
}

// One thread loops on WaitForEvents(1000) as the README shows; another thread's commands do not
// wait for it: each takes about one round trip. Events that come with a reply and events that
// come alone still reach the handler.
TEST(SharedSession, AThreadWaitingForEventsLetsCommandsThroughAtOnce) {
    TLoopbackServer Server;
    std::atomic<int> Replies{0};
    Server.SetResponder([&](const std::string& Line) {
        if (Line != "whoami") return Ok;
        // An event right behind the reply, in the same write.
        return Ok + "notifycliententerview cid=1 clid=" + std::to_string(++Replies) +
               " client_nickname=Gast\n\r";
    });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    std::atomic<int> Events{0};
    S.SetEventHandler([&](const TEvent&) { ++Events; });
    S.ServerNotifyRegister(TNotifyEvent::Server);
    std::atomic<bool> Stop{false};
    std::thread Watcher([&] {
        while (!Stop) S.WaitForEvents(1000);
    });
    std::this_thread::sleep_for(50ms);  // the watcher is waiting
    constexpr int Commands = 30;
    TClock::duration Longest{};
    const auto Start = TClock::now();
    for (int i = 0; i < Commands; ++i) {
        const auto Before = TClock::now();
        S.SendCommand(u"whoami");
        Longest = std::max(Longest, TClock::now() - Before);
        std::this_thread::sleep_for(5ms);
    }
    const auto Took = TClock::now() - Start;
    // A round trip on loopback takes well under a millisecond; the bounds leave room for a
    // loaded machine and ThreadSanitizer, and are far below the watcher's second.
    EXPECT_LT(Longest, 250ms);
    EXPECT_LT(Took, Commands * 5ms + 1500ms);
    // An event that comes alone wakes the watcher.
    Server.Send("notifycliententerview cid=1 clid=99 client_nickname=Allein\n\r");
    const auto Limit = TClock::now() + 5s;
    while (Events < Commands + 1 && TClock::now() < Limit) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(Events, Commands + 1);
    Stop = true;
    Watcher.join();
    EXPECT_FALSE(S.Busy());
}

// Threads that read a live view while another applies events: every copy shows each event
// whole. One event moves two clients at once; no reader ever sees them apart.
TEST(SharedSession, ALiveViewIsReadWholeWhileEventsAreApplied) {
    TLoopbackServer Server;
    const std::string Client1 =
        "clid=1 cid=1 client_database_id=10 client_nickname=a client_type=0 "
        "client_unique_identifier=u1 client_away=0 client_away_message client_servergroups=8 "
        "client_channel_group_id=8 client_country=DE";
    const std::string Client2 =
        "clid=2 cid=1 client_database_id=11 client_nickname=b client_type=0 "
        "client_unique_identifier=u2 client_away=0 client_away_message client_servergroups=8 "
        "client_channel_group_id=8 client_country=DE";
    Server.Reply(Ok).Reply(Ok).Reply("client_id=9\n\r" + Ok).Reply("virtualserver_name=x\n\r" + Ok);
    Server.Reply(
        "cid=1 pid=0 channel_order=0 channel_name=a|cid=2 pid=0 channel_order=1 "
        "channel_name=b|cid=3 pid=0 channel_order=2 channel_name=c\n\r" +
        Ok);
    Server.Reply(Client1 + "|" + Client2 + "\n\r" + Ok);
    constexpr int Events = 300;
    for (int i = 0; i < Events; i += 10) {
        std::string Chunk;
        for (int k = i; k < i + 10; ++k) {
            Chunk += "notifyclientmoved ctid=" + std::to_string(2 + k % 2) +
                     " reasonid=0 clid=1|clid=2\n\r";
        }
        Server.Send(Chunk).Sleep(1);
    }
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.FKeepAliveInterval = 0;
    std::atomic<int> Moves{0};
    TLiveView View(S, [&](const TLiveChange& C) {
        if (C.Kind == TLiveChangeKind::ClientMoved) ++Moves;
    });
    View.FRefreshMoves = TMoveRefresh::None;
    View.FResyncInterval = 0;
    std::atomic<bool> Done{false};
    std::atomic<int> Apart{0}, Looks{0};
    std::vector<std::thread> Readers;
    for (int r = 0; r < 2; ++r) {
        Readers.emplace_back([&] {
            while (!Done) {
                const TLivePicture P = View.Picture();
                if (P.Clients.size() != 2 || P.Clients[0].cid != P.Clients[1].cid) ++Apart;
                const bool Together = View.Look(
                    [](const TLiveModel& M) { return M.Client(1)->cid == M.Client(2)->cid; });
                if (!Together) ++Apart;
                ++Looks;
            }
        });
    }
    const auto Until = TClock::now() + 5s;
    while (Moves < 2 * Events && TClock::now() < Until) View.WaitForEvents(50);
    Done = true;
    for (std::thread& T : Readers) T.join();
    EXPECT_EQ(Moves, 2 * Events);
    EXPECT_EQ(Apart, 0);
    EXPECT_GT(Looks, 0);
}

}  // namespace
