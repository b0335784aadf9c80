// Client list and kick against the loopback server, each beside the raw floor: a plain socket
// client that sends the same bytes and only waits for the end of the reply.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "loopback_server.h"
#include "query/session.h"
#include "raw_client.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;
using Testing::TRawClient;

constexpr int KClients = 1000;
constexpr std::string_view Ok = "error id=0 msg=ok\n\r";
const std::string FullCommand =
    "clientlist -uid -away -voice -times -groups -info -icon -country -ip -badges";
const std::string GroupsCommand = "clientlist -groups";
const std::string KickCommand = "clientkick reasonid=5 clid=12";

// A base64 SHA-1 of 28 characters, as the server writes unique ids ("/" escaped).
std::string UniqueId(int i) {
    static const char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Id;
    unsigned Seed = 2654435761u * static_cast<unsigned>(i + 1);
    for (int k = 0; k < 27; ++k) {
        Seed = Seed * 1103515245u + 12345u;
        const char C = Alphabet[(Seed >> 16) % 64];
        if (C == '/')
            Id += "\\/";
        else
            Id += C;
    }
    return Id + "=";
}

// One entry as a busy server lists it with every option; about 750 bytes.
std::string FullEntry(int i) {
    const std::string N = std::to_string(i);
    const bool Away = i % 7 == 0;
    std::string E;
    E += "clid=" + std::to_string(i + 1) + " cid=" + std::to_string(i % 40 + 1);
    E += " client_database_id=" + std::to_string(1000 + i);
    E += " client_nickname=Spieler\\s" + N;
    E += " client_type=" + std::string(i % 50 == 0 ? "1" : "0");
    E += " client_away=" + std::string(Away ? "1" : "0");
    E += " client_away_message=" + std::string(Away ? "bin\\sgleich\\szur\xc3\xbc"
                                                      "ck"
                                                    : "");
    E += " client_flag_talking=" + std::to_string(i % 5 == 0);
    E += " client_input_muted=" + std::to_string(i % 3 == 0);
    E += " client_output_muted=" + std::to_string(i % 11 == 0);
    E += " client_input_hardware=1 client_output_hardware=1";
    E += " client_talk_power=" + std::to_string(i % 4 * 25);
    E += " client_is_talker=" + std::to_string(i % 13 == 0);
    E += " client_is_priority_speaker=" + std::to_string(i % 17 == 0);
    E += " client_is_recording=0";
    E += " client_is_channel_commander=" + std::to_string(i % 9 == 0);
    E += " client_unique_identifier=" + UniqueId(i);
    E += " client_servergroups=" + std::to_string(6 + i % 3) + ",11";
    E += " client_channel_group_id=" + std::to_string(5 + i % 4);
    E += " client_channel_group_inherited_channel_id=" + std::to_string(i % 40 + 1);
    E += " client_version=3.6.2\\s[Build:\\s1695203293]";
    E += " client_platform=" + std::string(i % 3 == 0 ? "Linux" : "Windows");
    E += " client_idle_time=" + std::to_string(1000 + i * 37);
    E += " client_created=" + std::to_string(1577836800 + i * 8641);
    E += " client_lastconnected=" + std::to_string(1700000000 + i * 61);
    E += " client_icon_id=" + std::to_string(i % 5 == 0 ? 3512010478LL : 0LL);
    E += " client_country=" + std::string(i % 4 == 0 ? "AT" : "DE");
    E += " connection_client_ip=" + std::to_string(10 + i % 200) + ".0." + std::to_string(i % 250) +
         "." + std::to_string(1 + i % 253);
    E += " client_badges=overwolf=" + std::to_string(i % 6 == 0) +
         ":badges=c2368518-3728-4260-bcd1-8b85e9f8984c";
    return E;
}

std::string GroupsEntry(int i) {
    return "clid=" + std::to_string(i + 1) + " cid=" + std::to_string(i % 40 + 1) +
           " client_database_id=" + std::to_string(1000 + i) + " client_nickname=Spieler\\s" +
           std::to_string(i) + " client_type=0 client_servergroups=" + std::to_string(6 + i % 3) +
           ",11 client_channel_group_id=" + std::to_string(5 + i % 4) +
           " client_channel_group_inherited_channel_id=" + std::to_string(i % 40 + 1);
}

std::string ListReply(std::string (*Entry)(int)) {
    std::string R;
    for (int i = 0; i < KClients; ++i) {
        if (i != 0) R += '|';
        R += Entry(i);
    }
    return R + "\n\r" + std::string(Ok);
}

const std::string& FullReply() {
    static const std::string R = ListReply(FullEntry);
    return R;
}
const std::string& GroupsReply() {
    static const std::string R = ListReply(GroupsEntry);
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
