// Framing with server events on, for replies with event lines interleaved, against framing the
// same replies without events, in one run. The Ratio benchmarks frame both in turn within each
// iteration, so that drift on a shared machine falls on both alike, and report the cost per byte
// with events on as a multiple of the cost per byte without them.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "query/framer.h"

using namespace KestrunTS3A;

namespace {

const std::string Ok = "error id=0 msg=ok\n\r";
const std::string Moved = "notifyclientmoved ctid=5 reasonid=0 clid=12\n\r";
const std::string Enter =
    "notifycliententerview cfid=0 ctid=3 reasonid=0 clid=12 "
    "client_unique_identifier=q4Vd0hY2c1sZ8m\\/Rk7kPwL3eT0E= client_nickname=Gast\\s12 "
    "client_input_muted=0 client_output_muted=0 client_outputonly_muted=0 "
    "client_input_hardware=1 client_output_hardware=1 client_meta_data client_is_recording=0 "
    "client_database_id=31 client_channel_group_id=8 client_servergroups=8 client_away=0 "
    "client_away_message client_type=0 client_flag_avatar client_talk_power=0 "
    "client_talk_request=0 client_talk_request_msg client_description client_is_talker=0 "
    "client_is_priority_speaker=0 client_unread_messages=0 client_nickname_phonetic "
    "client_needed_serverquery_view_power=75 client_icon_id=0 client_is_channel_commander=0 "
    "client_country=AT client_channel_group_inherited_channel_id=3 client_badges\n\r";

struct TShape {
    std::string Plain;       // the reply alone
    std::string WithEvents;  // the same reply with event lines among its lines
};

// A reply of many lines, as logview gives it: a short event after every eighth line and a
// client's entry after every fortieth.
TShape ManyLines(int Lines) {
    TShape S;
    for (int i = 0; i < Lines; ++i) {
        const std::string Line =
            "l=2026-12-16\\s13:00:00.123456|INFO\\s\\s\\s\\s|VirtualServer\\s|"
            "\\s\\s1|client\\sconnected\\s'Gast\\s" +
            std::to_string(i) + "'(id:" + std::to_string(i) + ")\\sfrom\\s127.0.0.1:4" +
            std::to_string(i % 1000) + "\n\r";
        S.Plain += Line;
        S.WithEvents += Line;
        if (i % 8 == 7) S.WithEvents += Moved;
        if (i % 40 == 39) S.WithEvents += Enter;
    }
    S.Plain += Ok;
    S.WithEvents += Ok;
    return S;
}

// One long data line, as clientlist gives it, with events before it and between it and the
// error line.
TShape OneLongLine(std::size_t Bytes) {
    std::string Data;
    for (int i = 0; Data.size() < Bytes; ++i) {
        Data += "clid=" + std::to_string(i) + " cid=4 client_database_id=" + std::to_string(i) +
                " client_nickname=Gast\\s" + std::to_string(i) + " client_type=0|";
    }
    Data.back() = '\n';
    Data += '\r';
    return {Data + Ok, Enter + Moved + Data + Moved + Enter + Ok};
}

TShape Shape(int Which) {
    return Which == 0 ? ManyLines(2000) : OneLongLine(1 << 20);
}

void FrameOnce(TReplyFramer& F, const std::string& Bytes, TReplyLines& Lines,
               std::vector<std::string>& Events) {
    F.Reset();
    F.Feed(Bytes);
    F.TakeLines(Lines);
    F.TakeEvents(Events);
}

void BM_Frame_EventsOff(benchmark::State& State) {
    const TShape S = Shape(static_cast<int>(State.range(0)));
    TReplyFramer F;
    TReplyLines Lines;
    std::vector<std::string> Events;
    for (auto _ : State) FrameOnce(F, S.Plain, Lines, Events);
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * S.Plain.size()));
}
BENCHMARK(BM_Frame_EventsOff)->Arg(0)->Arg(1);

void BM_Frame_EventsOn(benchmark::State& State) {
    const TShape S = Shape(static_cast<int>(State.range(0)));
    TReplyFramer F;
    F.SetEvents(true);
    TReplyLines Lines;
    std::vector<std::string> Events;
    for (auto _ : State) FrameOnce(F, S.WithEvents, Lines, Events);
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * S.WithEvents.size()));
}
BENCHMARK(BM_Frame_EventsOn)->Arg(0)->Arg(1);

// CPU time of this thread: other processes on a shared machine do not count.
struct TThreadClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<TThreadClock, duration>;
    static time_point now() {
        timespec T{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
        return time_point(duration(std::int64_t{T.tv_sec} * 1000000000 + T.tv_nsec));
    }
};

// Both in turn; ratio is (CPU time per byte, events on, reply with events) / (CPU time per
// byte, events off, reply alone). With Alone, the framer with events on gets the reply alone as
// well: what switching events on costs by itself.
void FrameRatio(benchmark::State& State, bool Alone) {
    using TClock = TThreadClock;
    const TShape S = Shape(static_cast<int>(State.range(0)));
    const std::string& WithEvents = Alone ? S.Plain : S.WithEvents;
    TReplyFramer Off, On;
    On.SetEvents(true);
    TReplyLines Lines;
    std::vector<std::string> Events;
    TClock::duration TimeOff{}, TimeOn{};
    for (auto _ : State) {
        const auto A = TClock::now();
        FrameOnce(Off, S.Plain, Lines, Events);
        const auto B = TClock::now();
        FrameOnce(On, WithEvents, Lines, Events);
        const auto C = TClock::now();
        TimeOff += B - A;
        TimeOn += C - B;
    }
    const double N = static_cast<double>(State.iterations());
    const double OffPerByte = std::chrono::duration<double, std::nano>(TimeOff).count() /
                              (N * static_cast<double>(S.Plain.size()));
    const double OnPerByte = std::chrono::duration<double, std::nano>(TimeOn).count() /
                             (N * static_cast<double>(WithEvents.size()));
    State.counters["ns_per_byte_off"] = OffPerByte;
    State.counters["ns_per_byte_on"] = OnPerByte;
    State.counters["ratio"] = OnPerByte / OffPerByte;
    State.counters["event_share"] =
        1.0 - static_cast<double>(S.Plain.size()) / static_cast<double>(WithEvents.size());
}
void BM_Frame_Ratio(benchmark::State& State) {
    FrameRatio(State, false);
}
void BM_Frame_SwitchRatio(benchmark::State& State) {
    FrameRatio(State, true);
}
BENCHMARK(BM_Frame_SwitchRatio)->Arg(0)->Arg(1);
BENCHMARK(BM_Frame_Ratio)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
