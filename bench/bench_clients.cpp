// Client list and kick against the loopback server, each beside the raw floor: a plain socket
// client that sends the same bytes and only waits for the end of the reply.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client_list_reply.h"
#include "loopback_server.h"
#include "query/session.h"
#include "raw_client.h"

namespace KestrunTS3A {
namespace {

using Testing::FullEntry;
using Testing::GroupsEntry;
using Testing::ListReply;
using Testing::TLoopbackServer;
using Testing::TRawClient;

constexpr int KClients = 1000;
constexpr std::string_view Ok = Testing::KOkLine;
const std::string FullCommand =
    "clientlist -uid -away -voice -times -groups -info -icon -country -ip -badges";
const std::string GroupsCommand = "clientlist -groups";
const std::string KickCommand = "clientkick reasonid=5 clid=12";

const std::string& FullReply() {
    static const std::string R = ListReply(FullEntry, KClients);
    return R;
}
const std::string& GroupsReply() {
    static const std::string R = ListReply(GroupsEntry, KClients);
    return R;
}

// A server that answers the benchmarked commands like a real one would.
void Serve(TLoopbackServer& Server) {
    Server.SetResponder([](const std::string& Line) -> std::string {
        if (Line == FullCommand) return FullReply();
        if (Line == GroupsCommand) return GroupsReply();
        if (Line.starts_with("clientkick ")) return std::string(Ok);
        return "error id=256 msg=command\\snot\\sfound\n\r";
    });
}

void BM_ClientListAllFlags(benchmark::State& State) {
    TLoopbackServer Server;
    Serve(Server);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TClientListResponse R;
    S.ClientList(true, true, true, true, true, true, true, true, true, true, R);
    if (R.clid.size() != KClients || R.client_servergroups.back().size() != 2) {
        State.SkipWithError("the list reply did not parse");
        return;
    }
    for (auto _ : State) {
        S.ClientList(true, true, true, true, true, true, true, true, true, true, R);
        benchmark::DoNotOptimize(R.clid.data());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(FullReply().size()));
    State.counters["reply_bytes"] = static_cast<double>(FullReply().size());
}

// The same exchange without filling the record: what receiving, framing and decoding cost.
void BM_ClientListReceiveOnly(benchmark::State& State) {
    TLoopbackServer Server;
    Serve(Server);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    const std::u16string Command(FullCommand.begin(), FullCommand.end());
    for (auto _ : State) {
        S.SendCommand(Command);
        TError Err;
        S.CheckError(Err);
        benchmark::DoNotOptimize(S.Lines().data());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(FullReply().size()));
}

void BM_RawFloorListAllFlags(benchmark::State& State) {
    TLoopbackServer Server;
    Serve(Server);
    TRawClient Raw(Server.Port());
    const std::string Bytes = FullCommand + "\n\r";
    if (Raw.RoundTrip(Bytes, Ok) != FullReply().size()) {
        State.SkipWithError("unexpected reply size");
        return;
    }
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip(Bytes, Ok));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(FullReply().size()));
}

// What a moderation bot does each round: read the groups of everyone, kick one client.
void BM_BotCycle(benchmark::State& State) {
    TLoopbackServer Server;
    Serve(Server);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TClientListResponse R;
    S.ClientList(false, false, false, false, true, false, false, false, false, false, R);
    if (R.client_servergroups.size() != KClients) {
        State.SkipWithError("the list reply did not parse");
        return;
    }
    for (auto _ : State) {
        S.ClientList(false, false, false, false, true, false, false, false, false, false, R);
        S.ClientKickSingle(12, 5);
        benchmark::DoNotOptimize(R.client_servergroups.data());
    }
}

void BM_RawFloorBotCycle(benchmark::State& State) {
    TLoopbackServer Server;
    Serve(Server);
    TRawClient Raw(Server.Port());
    const std::string List = GroupsCommand + "\n\r";
    const std::string Kick = KickCommand + "\n\r";
    if (Raw.RoundTrip(List, Ok) != GroupsReply().size() || Raw.RoundTrip(Kick, Ok) != Ok.size()) {
        State.SkipWithError("unexpected reply size");
        return;
    }
    for (auto _ : State) {
        benchmark::DoNotOptimize(Raw.RoundTrip(List, Ok));
        benchmark::DoNotOptimize(Raw.RoundTrip(Kick, Ok));
    }
}

BENCHMARK(BM_ClientListAllFlags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientListReceiveOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFloorListAllFlags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BotCycle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFloorBotCycle)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
