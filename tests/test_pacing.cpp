// Flood pacing: the window arithmetic against time points of the test's own, and a session that
// keeps a scripted server's arrival times within the limit, by default too.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_test.h"
#include "query/pacer.h"

namespace KestrunTS3A {
namespace {

using namespace std::chrono_literals;
using TClock = TPacer::TClock;

// Sends as soon as the pacer allows, at the given wishes (offsets from the start); returns the
// times of the sends.
std::vector<TClock::duration> Drive(TPacer& Pacer, const std::vector<TClock::duration>& Wishes) {
    const TClock::time_point Start{};
    std::vector<TClock::duration> Sends;
    TClock::time_point Now = Start;
    for (const auto Wish : Wishes) {
        if (Start + Wish > Now) Now = Start + Wish;
        Now += Pacer.Delay(Now);
        EXPECT_EQ(Pacer.Delay(Now), TClock::duration::zero());
        Pacer.Sent(Now);
        Sends.push_back(Now - Start);
    }
    return Sends;
}

// The largest number of sends that any half-open window of length Window holds.
std::size_t BusiestWindow(const std::vector<TClock::duration>& Sends, TClock::duration Window) {
    std::size_t Most = 0;
    for (std::size_t i = 0; i < Sends.size(); ++i) {
        std::size_t In = 0;
        for (const auto T : Sends) In += T >= Sends[i] && T < Sends[i] + Window;
        Most = std::max(Most, In);
    }
    return Most;
}

TEST(Pacer, KeepsEveryWindowWithinTheLimitWithItsMarginAndWaitsNoLongerThanThat) {
    struct TCase {
        const char* Name;
        std::vector<TClock::duration> Wishes;
        // Send times at 3 per 300 ms: a send waits until the oldest of the last three is 300 ms
        // and the margin of 100 ms old.
        std::vector<TClock::duration> Expected;
    };
    const std::vector<TCase> Cases = {
        {"burst of seven",
         {0ms, 0ms, 0ms, 0ms, 0ms, 0ms, 0ms},
         {0ms, 0ms, 0ms, 400ms, 400ms, 400ms, 800ms}},
        {"slow sends never wait",
         {0ms, 150ms, 300ms, 450ms, 600ms},
         {0ms, 150ms, 300ms, 450ms, 600ms}},
        {"idle gap empties the window",
         {0ms, 0ms, 0ms, 1000ms, 1000ms, 1000ms, 1000ms},
         {0ms, 0ms, 0ms, 1000ms, 1000ms, 1000ms, 1400ms}},
        {"burst after spread sends",
         {0ms, 100ms, 200ms, 250ms, 250ms, 250ms},
         {0ms, 100ms, 200ms, 400ms, 500ms, 600ms}},
    };
    for (const TCase& C : Cases) {
        TPacer Pacer;
        Pacer.Configure(3, 300ms);
        const auto Sends = Drive(Pacer, C.Wishes);
        EXPECT_EQ(Sends, C.Expected) << C.Name;
        // A server that receives the first of them up to the margin late still counts no more
        // than three in its window.
        EXPECT_LE(BusiestWindow(Sends, 400ms), 3u) << C.Name;
    }
}

TEST(Pacer, OffUnlessBothLimitsArePositiveAndEverySendCountsAgainstALaterLimit) {
    TPacer Pacer;
    for (const auto& [Commands, Window] :
         {std::pair{0, 300ms}, std::pair{3, 0ms}, std::pair{-1, 300ms}, std::pair{3, -5ms}}) {
        Pacer.Configure(Commands, Window);
        EXPECT_FALSE(Pacer.Enabled());
        const auto Sends = Drive(Pacer, std::vector<TClock::duration>(20, 0ms));
        EXPECT_EQ(Sends.back(), 0ms) << Commands;
    }
    // The 80 sends at 0 ms, made while pacing was off, fill a limit set afterwards.
    Pacer.Configure(2, 100ms, 0ms);
    EXPECT_EQ(Pacer.Delay(TClock::time_point{} + 30ms), 70ms);
    Pacer.Configure(4, 500ms, 0ms);
    EXPECT_EQ(Pacer.Delay(TClock::time_point{} + 100ms), 400ms);
    Pacer.Forget();
    EXPECT_EQ(Pacer.Delay(TClock::time_point{} + 100ms), TClock::duration::zero());
}

class SessionPacing : public Testing::TCommandTest {
  protected:
    // Answers every line with ok and notes when it arrived.
    void SetUp() override {
        Server.SetResponder([this](const std::string&) {
            const std::lock_guard Lock(FMutex);
            FArrivals.push_back(TClock::now());
            return std::string("error id=0 msg=ok\n\r");
        });
    }
    std::vector<TClock::duration> Arrivals() {
        const std::lock_guard Lock(FMutex);
        std::vector<TClock::duration> Offsets;
        for (const auto T : FArrivals) Offsets.push_back(T - FArrivals.front());
        return Offsets;
    }

  private:
    std::mutex FMutex;
    std::vector<TClock::time_point> FArrivals;
};

TEST_F(SessionPacing, ABurstFromTwoThreadsArrivesWithinTheLimit) {
    S.FPaceCommands = 4;
    S.FPaceWindow = 200;
    const auto Start = TClock::now();
    const auto Burst = [this] {
        for (int i = 0; i < 6; ++i) S.SendCommand(u"version");
    };
    std::thread Other(Burst);
    Burst();
    Other.join();
    const auto Took = TClock::now() - Start;
    const auto Times = Arrivals();
    ASSERT_EQ(Times.size(), 12u);
    // The server notes a line when its thread gets to it, which a busy machine may delay for
    // one line more than for the next: the window is checked with 50 ms to spare.
    EXPECT_LE(BusiestWindow(Times, 150ms), 4u);
    // Twelve commands at four per window: two full waits, and not much more.
    EXPECT_GE(Took, 400ms);
    EXPECT_LT(Took, 1500ms);
}

// A fresh session keeps to 9 commands in 3 s: the first nine go at once, the tenth waits for
// the window (and its margin), and no 3 s window at the server holds ten.
TEST(SessionDefaultPacing, NineGoAtOnceAndTheTenthWaitsForTheWindow) {
    Testing::TLoopbackServer Server;
    std::mutex Mutex;
    std::vector<TClock::time_point> At;
    Server.SetResponder([&](const std::string&) {
        const std::lock_guard Lock(Mutex);
        At.push_back(TClock::now());
        return std::string("error id=0 msg=ok\n\r");
    });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    EXPECT_EQ(S.FPaceCommands, 9);
    EXPECT_EQ(S.FPaceWindow, 3000);
    const auto Start = TClock::now();
    std::vector<TClock::duration> Took;
    for (int i = 0; i < 11; ++i) {
        const auto Before = TClock::now();
        S.SendCommand(u"whoami");
        Took.push_back(TClock::now() - Before);
    }
    for (int i = 0; i < 9; ++i) EXPECT_LT(Took[i], 500ms) << "command " << i + 1;
    EXPECT_GE(TClock::now() - Start, 3100ms);
    const std::lock_guard Lock(Mutex);
    std::vector<TClock::duration> Offsets;
    for (const auto T : At) Offsets.push_back(T - At.front());
    EXPECT_LE(BusiestWindow(Offsets, 3000ms), 9u);
}

TEST_F(SessionPacing, ALimitSetLaterCountsTheCommandsSentBefore) {
    // Pacing off: five commands at once; then a limit of 4 in 1 s. The next command's window
    // holds the last three of those and must wait for the first of them to age out.
    const auto Start = TClock::now();
    for (int i = 0; i < 5; ++i) S.SendCommand(u"whoami");
    S.FPaceCommands = 4;
    S.FPaceWindow = 1000;
    S.SendCommand(u"whoami");
    const auto Took = TClock::now() - Start;
    EXPECT_GE(Took, 1100ms);
    EXPECT_LT(Took, 2500ms);
}

TEST_F(SessionPacing, ServerLimitIsReadOnceAndUsedWithOneCommandToSpare) {
    Server.SetResponder(nullptr);
    const std::string Sent = Exchange(
        "serverinstance_database_version=26 serverinstance_serverquery_flood_commands=10 "
        "serverinstance_serverquery_flood_time=3\n\rerror id=0 msg=ok\n\r",
        [this] { S.PaceToServerLimit(); });
    EXPECT_EQ(Sent, "instanceinfo\n\r");
    EXPECT_EQ(S.FPaceCommands, 9);
    EXPECT_EQ(S.FPaceWindow, 3000);
    // A server that names no limit leaves the pacing as it was.
    (void)Exchange("serverinstance_database_version=26\n\rerror id=0 msg=ok\n\r",
                   [this] { S.PaceToServerLimit(); });
    EXPECT_EQ(S.FPaceCommands, 9);
    // A refusal is the caller's to handle, and changes nothing.
    EXPECT_THROW(Exchange("error id=2568 msg=insufficient\\sclient\\spermissions\n\r",
                          [this] { S.PaceToServerLimit(); }),
                 TTS3Error);
    EXPECT_EQ(S.FPaceWindow, 3000);
}

// A refusal for flooding (524) was not carried out: the command goes again after the wait the
// server names, with the pacing's margin, as often as FFloodRetries allows, and then the last
// refusal is raised. A ban is raised at once.
TEST_F(SessionPacing, AFloodRefusalIsSentAgainAfterTheNamedWaitAndABanIsNot) {
    Server.SetResponder(nullptr);
    const std::string Wait2 =
        "error id=524 msg=client\\sis\\sflooding extra_msg=please\\swait\\s2\\sseconds\n\r";
    const std::string Wait1 =
        "error id=524 msg=client\\sis\\sflooding extra_msg=please\\swait\\s1\\sseconds\n\r";
    const std::string Ok = "error id=0 msg=ok\n\r";
    struct TCase {
        const char* Name;
        std::int32_t Retries;
        std::vector<std::string> Replies;
        bool Version;            // the command that reads its record before the error check
        std::int64_t RaisedId;   // 0: succeeds
        std::size_t Sends;       // lines that reach the server
        std::chrono::milliseconds AtLeast;
    };
    const std::vector<TCase> Cases = {
        {"refused once, then done", 3, {Wait2, "version=3.13.7 build=1 platform=Linux\n\r" + Ok},
         true, 0, 2, 2100ms},
        {"retries off", 0, {Wait2}, false, 524, 1, 0ms},
        {"refused on", 1, {Wait1, Wait1}, false, 524, 2, 1100ms},
        {"flood ban", 3,
         {"error id=3331 msg=flood\\sban extra_msg=you\\smay\\sretry\\sin\\s600\\sseconds\n\r"},
         false, 3331, 1, 0ms},
        {"banned", 3,
         {"error id=3329 msg=connection\\sfailed,\\syou\\sare\\sbanned "
          "extra_msg=you\\smay\\sretry\\sin\\s1\\sseconds\n\r"},
         true, 3329, 1, 0ms},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        S.FFloodRetries = C.Retries;
        const std::size_t Before = Server.Received().size();
        for (const std::string& R : C.Replies) Server.Reply(R);
        const auto Start = TClock::now();
        std::int64_t Raised = 0;
        TVersionResponse Version;
        try {
            if (C.Version)
                S.Version(Version);
            else
                S.ClientKickSingle(5, 4, u"");
        } catch (const TTS3Error& E) {
            Raised = E.ErrorRecord.id;
        }
        const auto Took = TClock::now() - Start;
        EXPECT_EQ(Raised, C.RaisedId);
        const std::string Line = C.Version ? "version\n\r" : "clientkick reasonid=4 clid=5\n\r";
        std::string Expected;
        for (std::size_t I = 0; I < C.Sends; ++I) Expected += Line;
        EXPECT_EQ(Server.Received().substr(Before), Expected);
        EXPECT_GE(Took, C.AtLeast);
        EXPECT_LT(Took, C.AtLeast + 1500ms);
        if (C.Version && Raised == 0) {
            EXPECT_EQ(Version.version, u"3.13.7");
        }
    }
}

}  // namespace
}  // namespace KestrunTS3A
