// Channel list and client database against the loopback server, each beside the raw floor (a
// plain socket client that sends the same bytes and only waits for the end of the reply):
// channellist with every flag for 2,000 channels, and clientdblist for 10,000 entries in pages of
// 200 as a server hands them out and as one reply, at 1,000 and 10,000 entries for the cost per
// entry.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channel_replies.h"
#include "loopback_server.h"
#include "query/session.h"
#include "raw_client.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;
using Testing::TRawClient;

const std::string Ok = "error id=0 msg=ok\n\r";
const std::string NotFound = "error id=256 msg=command\\snot\\sfound\n\r";
constexpr int Channels = 2000;
constexpr int PageSize = 200;  // what a server hands out at most per clientdblist
constexpr int DatabaseSize = 10000;
const std::string ChannelListLine = "channellist -topic -flags -voice -limits -icon -secondsempty";

std::string ChannelListReply() {
    return Testing::ChannelListData(Channels) + "\n\r" + Ok;
}

// "clientdblist start=S duration=D[ -count]" to the line for that page.
std::string DatabaseLine(int Start, int Duration, bool Count) {
    return "clientdblist start=" + std::to_string(Start) + " duration=" + std::to_string(Duration) +
           (Count ? " -count" : "");
}

// Answers every page of a database of Total entries; replies are made once, up front, and shared
// (the server copies its responder for each line).
void ServeDatabase(TLoopbackServer& Server, int Total, int Duration) {
    auto Pages = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    for (int Start = 0; Start < Total; Start += Duration) {
        const bool Count = Start == 0;
        Pages->emplace_back(DatabaseLine(Start, Duration, Count),
                            Testing::ClientDBData(Start, Duration, Total, Count) + "\n\r" + Ok);
    }
    Server.SetResponder([Pages](const std::string& Line) -> std::string {
        for (const auto& [Command, Reply] : *Pages) {
            if (Line == Command) return Reply;
        }
        return NotFound;
    });
}

std::int64_t DatabaseBytes(int Total, int Duration) {
    std::int64_t Bytes = 0;
    for (int Start = 0; Start < Total; Start += Duration) {
        Bytes += static_cast<std::int64_t>(
            Testing::ClientDBData(Start, Duration, Total, Start == 0).size() + 2 + Ok.size());
    }
    return Bytes;
}

void BM_ChannelList2000(benchmark::State& State) {
    const std::string Reply = ChannelListReply();
    TLoopbackServer Server;
    Server.SetResponder(
        [&Reply](const std::string& Line) { return Line == ChannelListLine ? Reply : NotFound; });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TChannelListResponse R;
    S.ChannelList(true, true, true, true, true, true, R);
    if (R.cid.size() != Channels || R.channel_needed_subscribe_power.back() != 50) {
        return State.SkipWithError("the list did not parse");
    }
    for (auto _ : State) {
        S.ChannelList(true, true, true, true, true, true, R);
        benchmark::DoNotOptimize(R.cid.data());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
    State.SetItemsProcessed(State.iterations() * Channels);
}

void BM_ChannelList2000_RawFloor(benchmark::State& State) {
    const std::string Reply = ChannelListReply();
    TLoopbackServer Server;
    Server.SetResponder(
        [&Reply](const std::string& Line) { return Line == ChannelListLine ? Reply : NotFound; });
    TRawClient Raw(Server.Port());
    const std::string Sent = ChannelListLine + "\n\r";
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip(Sent, Ok));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
    State.SetItemsProcessed(State.iterations() * Channels);
}

// Argument: entries in the database, read in pages of 200 with the total asked on the first.
void BM_ClientDBListPages(benchmark::State& State) {
    const int Total = static_cast<int>(State.range(0));
    TLoopbackServer Server;
    ServeDatabase(Server, Total, PageSize);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TClientDBListResponse R;
    std::int64_t Read = 0;
    for (auto _ : State) {
        Read = 0;
        for (int Start = 0; Start < Total; Start += PageSize) {
            S.ClientDBList(Start, PageSize, Start == 0, R);
            Read += static_cast<std::int64_t>(R.cldbid.size());
            benchmark::DoNotOptimize(R.cldbid.data());
        }
    }
    if (Read != Total) State.SkipWithError("the pages did not parse");
    State.SetBytesProcessed(State.iterations() * DatabaseBytes(Total, PageSize));
    State.SetItemsProcessed(State.iterations() * Total);
}

void BM_ClientDBListPages_RawFloor(benchmark::State& State) {
    const int Total = static_cast<int>(State.range(0));
    TLoopbackServer Server;
    ServeDatabase(Server, Total, PageSize);
    TRawClient Raw(Server.Port());
    std::vector<std::string> Lines;
    for (int Start = 0; Start < Total; Start += PageSize) {
        Lines.push_back(DatabaseLine(Start, PageSize, Start == 0) + "\n\r");
    }
    for (auto _ : State) {
        for (const std::string& Line : Lines) benchmark::DoNotOptimize(Raw.RoundTrip(Line, Ok));
    }
    State.SetBytesProcessed(State.iterations() * DatabaseBytes(Total, PageSize));
    State.SetItemsProcessed(State.iterations() * Total);
}

// Argument: entries in the database, all in one reply.
void BM_ClientDBListOneReply(benchmark::State& State) {
    const int Total = static_cast<int>(State.range(0));
    TLoopbackServer Server;
    ServeDatabase(Server, Total, Total);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TClientDBListResponse R;
    S.ClientDBList(0, Total, true, R);
    if (R.count != Total || R.cldbid.size() != static_cast<std::size_t>(Total)) {
        return State.SkipWithError("the reply did not parse");
    }
    for (auto _ : State) {
        S.ClientDBList(0, Total, true, R);
        benchmark::DoNotOptimize(R.cldbid.data());
    }
    State.SetBytesProcessed(State.iterations() * DatabaseBytes(Total, Total));
    State.SetItemsProcessed(State.iterations() * Total);
}

void BM_ClientDBListOneReply_RawFloor(benchmark::State& State) {
    const int Total = static_cast<int>(State.range(0));
    TLoopbackServer Server;
    ServeDatabase(Server, Total, Total);
    TRawClient Raw(Server.Port());
    const std::string Line = DatabaseLine(0, Total, true) + "\n\r";
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip(Line, Ok));
    State.SetBytesProcessed(State.iterations() * DatabaseBytes(Total, Total));
    State.SetItemsProcessed(State.iterations() * Total);
}

BENCHMARK(BM_ChannelList2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelList2000_RawFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientDBListPages)
    ->Arg(1000)
    ->Arg(DatabaseSize)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientDBListPages_RawFloor)
    ->Arg(1000)
    ->Arg(DatabaseSize)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientDBListOneReply)
    ->Arg(1000)
    ->Arg(DatabaseSize)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientDBListOneReply_RawFloor)
    ->Arg(1000)
    ->Arg(DatabaseSize)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
