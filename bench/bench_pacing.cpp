// Flood pacing: what the bookkeeping costs a command that never has to wait (pacing off against
// pacing on with a limit never reached, same run), that a program under the default limit (nine
// commands on a fresh connection) sees no delay, and how close 100 commands against a limit of
// 10 per 300 ms come to the 3.6 s of a perfect pacer with its margin of 100 ms per window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "loopback_server.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;
const std::string Ok = "error id=0 msg=ok\n\r";

void RoundTrips(benchmark::State& State, std::int32_t Commands, std::int32_t Window) {
    TLoopbackServer Server;
    Server.SetResponder([](const std::string&) { return Ok; });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = Commands;
    S.FPaceWindow = Window;
    for (auto _ : State) S.SendCommand(u"version");
}

void BM_RoundTrip_PacingOff(benchmark::State& State) {
    RoundTrips(State, 0, 0);
}
// A limit far beyond what the loop reaches: every command is counted, none waits.
void BM_RoundTrip_PacingNeverWaits(benchmark::State& State) {
    RoundTrips(State, 1000000, 1);
}
BENCHMARK(BM_RoundTrip_PacingOff)->UseRealTime();
BENCHMARK(BM_RoundTrip_PacingNeverWaits)->UseRealTime();

// A fresh session and nine commands, the most that the default pacing (9 in 3 s) lets go at once:
// with the default against pacing off, the same in both when nothing waits.
void NineOnAFreshConnection(benchmark::State& State, bool Paced) {
    TLoopbackServer Server;
    Server.SetResponder([](const std::string&) { return Ok; });
    for (auto _ : State) {
        TKestrunTS3 S(u"127.0.0.1", Server.Port());
        if (!Paced) S.FPaceCommands = 0;
        for (int i = 0; i < 9; ++i) S.SendCommand(u"version");
    }
}
void BM_NineCommands_DefaultPacing(benchmark::State& State) {
    NineOnAFreshConnection(State, true);
}
void BM_NineCommands_PacingOff(benchmark::State& State) {
    NineOnAFreshConnection(State, false);
}
BENCHMARK(BM_NineCommands_DefaultPacing)->UseRealTime();
BENCHMARK(BM_NineCommands_PacingOff)->UseRealTime();

// 100 commands at 10 per 300 ms: the first ten go at once, each further ten one window and the
// margin later, so a perfect pacer needs 9 times 400 ms. Reported as the ratio to that ideal.
void BM_Hundred_10Per300ms(benchmark::State& State) {
    TLoopbackServer Server;
    Server.SetResponder([](const std::string&) { return Ok; });
    double Ratio = 0;
    for (auto _ : State) {
        // A fresh connection for each round, so that one round's sends do not hold the next back.
        TKestrunTS3 S(u"127.0.0.1", Server.Port());
        S.FPaceCommands = 10;
        S.FPaceWindow = 300;
        const auto Start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) S.SendCommand(u"version");
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        Ratio = Took.count() / 3.6;
    }
    State.counters["ratio_to_ideal"] = Ratio;
}
BENCHMARK(BM_Hundred_10Per300ms)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
