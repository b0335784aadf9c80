// Threads sharing a session: the round trip of a command alone against the same command while
// another thread loops on WaitForEvents(1000), as the README shows, in the same run. The waiting
// thread lets go of the session while it watches the socket, so the two should be about equal.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "loopback_server.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;
const std::string Ok = "error id=0 msg=ok\n\r";

void RoundTrips(benchmark::State& State, bool Watched) {
    TLoopbackServer Server;
    Server.SetResponder([](const std::string&) { return Ok; });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.ServerNotifyRegister(TNotifyEvent::Server);
    std::atomic<bool> Stop{false};
    std::thread Watcher;
    if (Watched) {
        Watcher = std::thread([&] {
            while (!Stop) S.WaitForEvents(1000);
        });
    }
    for (auto _ : State) S.SendCommand(u"version");
    Stop = true;
    if (Watcher.joinable()) Watcher.join();
}

void BM_Command_Alone(benchmark::State& State) {
    RoundTrips(State, false);
}
void BM_Command_BesideWaitForEvents(benchmark::State& State) {
    RoundTrips(State, true);
}
BENCHMARK(BM_Command_Alone)->UseRealTime();
BENCHMARK(BM_Command_BesideWaitForEvents)->UseRealTime();

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
