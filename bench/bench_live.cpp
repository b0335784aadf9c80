// The live view's costs: applying one event to a picture of 100, 10,000 and 100,000 clients
// (constant: it looks a client up by its id), a resync of 10,000 clients against the client list
// call alone with the same flags (typed record, and list view with every field read), and the
// memory a client costs in the picture.
//
// The commands that give the README's figures are listed under "A live picture of a server".
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client_list_reply.h"
#include "live/live_model.h"
#include "live/live_view.h"
#include "loopback_server.h"
#include "query/events.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using Testing::KOkLine;
using Testing::TLoopbackServer;

const std::string ListCommand = "clientlist -uid -away -groups -country";

// One client as the view's client list names it.
std::string LiveEntry(int i) {
    const bool Away = i % 7 == 0;
    return "clid=" + std::to_string(i + 1) + " cid=" + std::to_string(i % 40 + 1) +
           " client_database_id=" + std::to_string(1000 + i) + " client_nickname=Spieler\\s" +
           std::to_string(i) + " client_type=" + (i % 50 == 0 ? "1" : "0") +
           " client_unique_identifier=" + Testing::UniqueId(i) +
           " client_away=" + (Away ? "1" : "0") + " client_away_message" +
           (Away ? "=bin\\sgleich\\szur\xc3\xbc"
                   "ck"
                 : "") +
           " client_servergroups=" + std::to_string(6 + i % 3) +
           ",11 client_channel_group_id=" + std::to_string(5 + i % 4) +
           " client_channel_group_inherited_channel_id=" + std::to_string(i % 40 + 1) +
           " client_country=" + (i % 4 == 0 ? "AT" : "DE");
}

std::string DataLine(int Count) {
    std::string Data;
    for (int i = 0; i < Count; ++i) {
        if (i > 0) Data += '|';
        Data += LiveEntry(i);
    }
    return Data;
}

std::string Channels() {
    std::string Data;
    for (int c = 1; c <= 40; ++c) {
        if (c > 1) Data += '|';
        Data += "cid=" + std::to_string(c) + " pid=0 channel_order=" + std::to_string(c - 1) +
                " channel_name=Kanal\\s" + std::to_string(c) +
                " channel_topic channel_flag_default=" + (c == 1 ? "1" : "0") +
                " channel_flag_password=0 channel_flag_permanent=1 "
                "channel_flag_semi_permanent=0 channel_codec=4 channel_codec_quality=6 "
                "channel_needed_talk_power=0 channel_icon_id=0 total_clients_family=1 "
                "channel_maxclients=-1 channel_maxfamilyclients=-1 total_clients=1 "
                "channel_needed_subscribe_power=0";
    }
    return Data + "\n\r" + std::string(KOkLine);
}

// A loopback server that answers what a view asks at its start and at each resync.
class TServer {
  public:
    explicit TServer(int Count)
        : FList(DataLine(Count) + "\n\r" + std::string(KOkLine)), FChannels(Channels()) {
        FServer.SetResponder([this](const std::string& Line) -> std::string {
            if (Line == ListCommand) return FList;
            if (Line == "channellist -topic -flags -voice -limits -icon") return FChannels;
            if (Line == "serverinfo")
                return "virtualserver_name=Bank virtualserver_maxclients=20000\n\r" +
                       std::string(KOkLine);
            if (Line == "whoami") return "client_id=1\n\r" + std::string(KOkLine);
            return std::string(KOkLine);
        });
    }
    std::uint16_t Port() const { return FServer.Port(); }

  private:
    std::string FList;
    std::string FChannels;
    TLoopbackServer FServer;
};

std::unique_ptr<TKestrunTS3> Connect(const TServer& Server) {
    auto S = std::make_unique<TKestrunTS3>(u"127.0.0.1", Server.Port());
    S->FPaceCommands = 0;  // no flood limit to keep to here
    S->FKeepAliveInterval = 0;
    return S;
}

// A picture of Count clients, taken from a list as a resync takes it.
void Fill(TLiveModel& Model, int Count) {
    const TListView View(DataLine(Count));
    std::size_t Repairs = 0;
    Model.MergeClients(View, TLiveSource::Reconnect, nullptr, Repairs);
}

// Three events, each read into operations and applied with its change reported: a join, a move,
// a leave. Kept out of line, so that bench/instructions.sh can count it alone.
[[gnu::noinline]] void ApplyEvents(TLiveModel& Model, const std::vector<TEvent>& Events,
                                   std::vector<TLiveOp>& Ops, TLiveModel::TReports& Changes) {
    for (const TEvent& E : Events) {
        Ops.clear();
        Changes.clear();
        ReadLiveOps(E, Ops);
        for (const TLiveOp& Op : Ops) Model.Apply(Op, TLiveSource::Event, &Changes);
        benchmark::DoNotOptimize(Changes.data());
    }
}

void BM_Apply(benchmark::State& State) {
    const int Count = static_cast<int>(State.range(0));
    TLiveModel Model;
    Fill(Model, Count);
    const std::vector<TEvent> Events = {
        ParseEvent(
            "notifycliententerview cfid=0 ctid=3 reasonid=0 clid=999999 "
            "client_unique_identifier=q4Vd0hY2c1sZ8m\\/Rk7kPwL3eT0E= client_nickname=Gast\\s12 "
            "client_input_muted=0 client_output_muted=0 client_outputonly_muted=0 "
            "client_input_hardware=1 client_output_hardware=1 client_meta_data "
            "client_is_recording=0 client_database_id=31 client_channel_group_id=8 "
            "client_servergroups=8 client_away=0 client_away_message client_type=0 "
            "client_flag_avatar client_talk_power=0 client_talk_request=0 "
            "client_talk_request_msg client_description client_is_talker=0 "
            "client_is_priority_speaker=0 client_unread_messages=0 client_nickname_phonetic "
            "client_needed_serverquery_view_power=75 client_icon_id=0 "
            "client_is_channel_commander=0 client_country=AT "
            "client_channel_group_inherited_channel_id=3 client_badges"),
        ParseEvent("notifyclientmoved ctid=5 reasonid=0 clid=999999"),
        ParseEvent(
            "notifyclientleftview cfid=5 ctid=0 reasonid=8 reasonmsg=bis\\smorgen clid=999999"),
    };
    std::vector<TLiveOp> Ops;
    TLiveModel::TReports Changes;
    for (auto _ : State) ApplyEvents(Model, Events, Ops, Changes);
    if (Model.ClientCount() != static_cast<std::size_t>(Count))
        State.SkipWithError("the picture did not come back to its size");
    State.SetItemsProcessed(State.iterations() * 3);
}

// A resync of a picture that the server's lists still show: serverinfo, channellist (40
// channels) and the client list, compared where it lies.
[[gnu::noinline]] void ResyncOnce(TLiveView& View) {
    View.Resync();
}

void BM_Resync(benchmark::State& State) {
    const TServer Server(static_cast<int>(State.range(0)));
    auto S = Connect(Server);
    TLiveView View(*S);
    for (auto _ : State) ResyncOnce(View);
    if (View.Clients().size() != static_cast<std::size_t>(State.range(0)))
        State.SkipWithError("the picture is not whole");
}

// The same client list alone, through its typed record.
[[gnu::noinline]] void ListOnce(TKestrunTS3& S, TClientListResponse& R) {
    S.ClientList({.UID = true, .Away = true, .Groups = true, .Country = true}, R);
    benchmark::DoNotOptimize(R.clid.data());
}

void BM_ClientList(benchmark::State& State) {
    const TServer Server(static_cast<int>(State.range(0)));
    auto S = Connect(Server);
    TClientListResponse R;
    for (auto _ : State) ListOnce(*S, R);
}

// The same client list alone, through a list view with every field the view keeps read once.
[[gnu::noinline]] void ViewOnce(TKestrunTS3& S, TListView& View, std::string& Scratch) {
    S.ListView(S.ClientListCommand({.UID = true, .Away = true, .Groups = true, .Country = true}),
               View);
    TListReader R(View);
    std::vector<TListKey> Numbers, Texts;
    for (const char16_t* K : {u"clid", u"cid", u"client_database_id", u"client_type",
                              u"client_away", u"client_channel_group_id"})
        Numbers.push_back(R.Key(K));
    for (const char16_t* K : {u"client_nickname", u"client_unique_identifier",
                              u"client_away_message", u"client_servergroups", u"client_country"})
        Texts.push_back(R.Key(K));
    std::int64_t Sum = 0;
    while (R.Next()) {
        for (const TListKey K : Numbers) Sum += R.Int64(K);
        for (const TListKey K : Texts) Sum += static_cast<std::int64_t>(R.Utf8(K, Scratch).size());
    }
    benchmark::DoNotOptimize(Sum);
}

void BM_ClientListView(benchmark::State& State) {
    const TServer Server(static_cast<int>(State.range(0)));
    auto S = Connect(Server);
    TListView View;
    std::string Scratch;
    for (auto _ : State) ViewOnce(*S, View, Scratch);
}

std::int64_t ResidentKiB() {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line)) {
        if (Line.starts_with("VmRSS:")) return std::stoll(Line.substr(6));
    }
    return -1;
}

// What a client costs the picture: the heap it holds (mallinfo2) and the resident memory,
// per client, for 10,000 clients.
void BM_Memory(benchmark::State& State) {
    const int Count = static_cast<int>(State.range(0));
    for (auto _ : State) {
        const TListView View(DataLine(Count));
        malloc_trim(0);
        const auto HeapBefore = mallinfo2().uordblks;
        const std::int64_t ResidentBefore = ResidentKiB();
        auto Model = std::make_unique<TLiveModel>();
        std::size_t Repairs = 0;
        Model->MergeClients(View, TLiveSource::Reconnect, nullptr, Repairs);
        const auto HeapAfter = mallinfo2().uordblks;
        const std::int64_t ResidentAfter = ResidentKiB();
        State.counters["heap_bytes_per_client"] =
            static_cast<double>(HeapAfter - HeapBefore) / Count;
        State.counters["resident_bytes_per_client"] =
            static_cast<double>(ResidentAfter - ResidentBefore) * 1024 / Count;
        benchmark::DoNotOptimize(Model.get());
    }
}

BENCHMARK(BM_Apply)->Arg(100)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_Resync)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientList)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientListView)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
