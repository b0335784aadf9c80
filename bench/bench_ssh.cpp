// The query over SSH against the same over raw TCP, in one run: a small command round trip and a
// list of 1,000 clients with every option. Both go to the same scripted loopback server; over
// SSH the simulator tools' SSH front stands before it, so the difference is the SSH layer (its
// encryption, and the front's hop from the channel to the server).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client_list_reply.h"
#include "helper_system.h"
#include "loopback_server.h"
#include "query/session.h"
#include "query/ssh_transport.h"
#include "ssh_front.h"

using namespace KestrunTS3A;

namespace {

constexpr int KClients = 1000;
constexpr std::string_view Ok = Testing::KOkLine;
const std::string FullCommand =
    "clientlist -uid -away -voice -times -groups -info -icon -country -ip -badges";

// The SSH front hands each channel to a connection of the scripted server.
int ConnectTo(std::uint16_t Port) {
    return static_cast<int>(KestrunTS3A::Testing::System::ConnectLoopback(Port));
}

// The scripted server, and the SSH front before it; a session over either protocol.
struct TBench {
    TBench() {
        static const std::string List = Testing::ListReply(Testing::FullEntry, KClients);
        Server.SetResponder(
            [](const std::string& Line) { return Line == FullCommand ? List : std::string(Ok); });
    }
    std::unique_ptr<TKestrunTS3> Session(bool OverSsh) {
        auto S = Connect(OverSsh);
        S->FPaceCommands = 0;  // no flood limit to keep to here
        return S;
    }
    std::unique_ptr<TKestrunTS3> Connect(bool OverSsh) {
        if (!OverSsh) return std::make_unique<TKestrunTS3>(u"127.0.0.1", Server.Port());
        Front = std::make_unique<ts3sim::SshFront>(
            "127.0.0.1", 0, "serveradmin", "geheim",
            [this](const std::string&, int) { return ConnectTo(Server.Port()); });
        TConnectOptions O;
        O.Protocol = TQueryProtocol::Ssh;
        O.Ssh.Password = u"geheim";
        O.Ssh.HostKey = Utf8ToUtf16(Front->fingerprint());
        return std::make_unique<TKestrunTS3>(u"127.0.0.1",
                                             static_cast<std::uint16_t>(Front->port()), O);
    }
    Testing::TLoopbackServer Server;
    std::unique_ptr<ts3sim::SshFront> Front;
};

void SmallRoundTrip(benchmark::State& State, bool OverSsh) {
    if (OverSsh && !SshAvailable()) return State.SkipWithError("built without libssh");
    TBench B;
    const auto S = B.Session(OverSsh);
    for (auto _ : State) {
        S->SendCommand(u"whoami");
        TError Err;
        S->CheckError(Err);
    }
}

void ClientList1000(benchmark::State& State, bool OverSsh) {
    if (OverSsh && !SshAvailable()) return State.SkipWithError("built without libssh");
    TBench B;
    const auto S = B.Session(OverSsh);
    TClientListResponse R;
    const TClientListFlags All{true, true, true, true, true, true, true, true, true, true};
    S->ClientList(All, R);
    if (R.clid.size() != KClients) return State.SkipWithError("the list reply did not parse");
    for (auto _ : State) {
        S->ClientList(All, R);
        benchmark::DoNotOptimize(R.clid.data());
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * S->ReplyBytes()));
}

void BM_SmallRoundTrip_Raw(benchmark::State& State) {
    SmallRoundTrip(State, false);
}
void BM_SmallRoundTrip_Ssh(benchmark::State& State) {
    SmallRoundTrip(State, true);
}
void BM_ClientList1000_Raw(benchmark::State& State) {
    ClientList1000(State, false);
}
void BM_ClientList1000_Ssh(benchmark::State& State) {
    ClientList1000(State, true);
}
BENCHMARK(BM_SmallRoundTrip_Raw)->UseRealTime();
BENCHMARK(BM_SmallRoundTrip_Ssh)->UseRealTime();
BENCHMARK(BM_ClientList1000_Raw)->UseRealTime();
BENCHMARK(BM_ClientList1000_Ssh)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
