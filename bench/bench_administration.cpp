// Administration commands against the loopback server, each beside the raw floor (a plain socket
// client that sends the same bytes and only waits for the end of the reply): serverinfo with every
// field, a list of 1000 virtual servers, and snapshots of 100 KB and 10 MB both ways.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "administration_replies.h"
#include "loopback_server.h"
#include "query/session.h"
#include "raw_client.h"

namespace KestrunTS3A {
namespace {

using Testing::Ok;
using Testing::ServerInfoReply;
using Testing::TLoopbackServer;
using Testing::TRawClient;

std::string ServerListReply() {
    std::string R;
    for (int i = 1; i <= 1000; ++i) {
        const std::string N = std::to_string(i);
        if (i > 1) R += '|';
        R += "virtualserver_id=" + N + " virtualserver_port=" + std::to_string(9986 + i) +
             " virtualserver_status=online virtualserver_clientsonline=" + std::to_string(i % 50) +
             " virtualserver_queryclientsonline=1 virtualserver_maxclients=64"
             " virtualserver_uptime=" +
             std::to_string(86400 + i) + " virtualserver_name=Server\\s" + N +
             " virtualserver_autostart=1 virtualserver_machine_id"
             " virtualserver_unique_identifier=gNX\\/kb4sd9w1XiBfIS+mTIlSfO" +
             N + "=";
    }
    return R + "\n\r" + Ok;
}

// A snapshot line of about Bytes bytes, of the items a real one holds.
std::string Snapshot(std::size_t Bytes) {
    std::string S = "version=0";
    for (int i = 0; S.size() < Bytes; ++i) {
        S += "|channel_name=Kanal\\s" + std::to_string(i) +
             " channel_topic=Thema\\p1 channel_order=" + std::to_string(i) +
             " cid=" + std::to_string(i + 1) + " channel_flag_permanent=1";
    }
    return S;
}

void Serve(TLoopbackServer& Server, const std::string& Command, const std::string& Reply) {
    Server.SetResponder([Command, Reply](const std::string& Line) -> std::string {
        if (Line == Command || (Command.ends_with(' ') && Line.starts_with(Command))) return Reply;
        return "error id=256 msg=command\\snot\\sfound\n\r";
    });
}

void BM_ServerInfo(benchmark::State& State) {
    TLoopbackServer Server;
    Serve(Server, "serverinfo", ServerInfoReply);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TServerInfoResponse R;
    for (auto _ : State) {
        S.ServerInfo(R);
        benchmark::DoNotOptimize(R.virtualserver_id);
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(ServerInfoReply.size()));
}

void BM_ServerInfo_RawFloor(benchmark::State& State) {
    TLoopbackServer Server;
    Serve(Server, "serverinfo", ServerInfoReply);
    TRawClient Raw(Server.Port());
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip("serverinfo\n\r", Ok));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(ServerInfoReply.size()));
}

void BM_ServerList1000(benchmark::State& State) {
    const std::string Reply = ServerListReply();
    TLoopbackServer Server;
    Serve(Server, "serverlist -uid", Reply);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TServerListResponse R;
    S.ServerList(true, false, false, false, R);
    if (R.virtualserver_id.size() != 1000) return State.SkipWithError("the list did not parse");
    for (auto _ : State) {
        S.ServerList(true, false, false, false, R);
        benchmark::DoNotOptimize(R.virtualserver_id.data());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
}

void BM_ServerList1000_RawFloor(benchmark::State& State) {
    const std::string Reply = ServerListReply();
    TLoopbackServer Server;
    Serve(Server, "serverlist -uid", Reply);
    TRawClient Raw(Server.Port());
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip("serverlist -uid\n\r", Ok));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
}

// Argument: the snapshot's size in bytes.
void BM_SnapshotCreate(benchmark::State& State) {
    const std::string Data = Snapshot(static_cast<std::size_t>(State.range(0)));
    TLoopbackServer Server;
    Serve(Server, "serversnapshotcreate", Data + "\n\r" + Ok);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    std::u16string Taken;
    for (auto _ : State) {
        S.ServerSnapshotCreate(false, Taken);
        benchmark::DoNotOptimize(Taken.data());
    }
    if (Taken.size() != Data.size()) State.SkipWithError("the snapshot did not arrive whole");
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Data.size()));
}

void BM_SnapshotDeploy(benchmark::State& State) {
    const std::string Data = Snapshot(static_cast<std::size_t>(State.range(0)));
    const std::u16string Text = Utf8ToUtf16(Data);
    TLoopbackServer Server;
    Serve(Server, "serversnapshotdeploy ", Ok);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    for (auto _ : State) S.ServerSnapshotDeploy(Text, false);
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Data.size()));
}

BENCHMARK(BM_ServerInfo)->UseRealTime();
BENCHMARK(BM_ServerInfo_RawFloor)->UseRealTime();
BENCHMARK(BM_ServerList1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerList1000_RawFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);
// The first rounds of a 10 MB snapshot fault its storage in: run long enough that they do not
// count.
BENCHMARK(BM_SnapshotCreate)
    ->Arg(100 << 10)
    ->Arg(10 << 20)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotDeploy)
    ->Arg(100 << 10)
    ->Arg(10 << 20)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
