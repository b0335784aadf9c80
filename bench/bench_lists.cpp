// The cost of every list with more than a few fields, each through its record, its in-place form
// (where the record is returned) and a list view, against the raw floor of the same reply: a plain
// socket client that sends the same bytes and only waits for the end of the reply. bench/lists.sh
// runs this in interleaved rounds and writes the ratios as one table.
//
// The view reads every field once, as a program that reads the whole list does: numbers parsed,
// Booleans compared, texts taken as UTF-8.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel_replies.h"
#include "client_list_reply.h"
#include "loopback_server.h"
#include "permission_replies.h"
#include "query/list_view.h"
#include "query/session.h"
#include "raw_client.h"

namespace KestrunTS3A {
namespace {

using Testing::KOkLine;
using Testing::TLoopbackServer;
using Testing::TRawClient;

enum class TField { Number, Unsigned, Flag, Text };

// One list: its command line, its reply, how its record is filled, and the fields of an entry.
struct TList {
    std::string Name;
    std::string Command;
    std::string Reply;  // data line, line end and error line
    std::vector<std::pair<std::u16string, TField>> Fields;
    // Fills the list's record through the typed method, with a record kept from call to call
    // where the method fills a caller's record, and a new one per call where it returns one.
    std::function<std::function<void(TKestrunTS3&)>()> Record;
    // The in-place form of a list whose typed method returns its record; null for the others.
    std::function<std::function<void(TKestrunTS3&)>()> InPlace;
};

[[maybe_unused]] std::string WithEnd(const std::string& Data) {
    return Data + "\n\r" + std::string(KOkLine);
}

void Serve(TLoopbackServer& Server, const TList& L) {
    Server.SetResponder([&L](const std::string& Line) -> std::string {
        if (Line == L.Command) return L.Reply;
        return "error id=256 msg=command\\snot\\sfound\n\r";
    });
}

std::u16string Wide(std::string_view Text) {
    return std::u16string(Text.begin(), Text.end());
}

std::vector<std::pair<std::u16string, TField>> Fields(
    std::initializer_list<std::pair<const char16_t*, TField>> List) {
    std::vector<std::pair<std::u16string, TField>> Out;
    for (const auto& [Key, Kind] : List) Out.emplace_back(Key, Kind);
    return Out;
}

// Keeps the record of a list between calls.
template <typename TResponse, typename TCall>
std::function<std::function<void(TKestrunTS3&)>()> Kept(TCall Call) {
    return [Call] {
        auto R = std::make_shared<TResponse>();
        return [Call, R](TKestrunTS3& S) {
            Call(S, *R);
            benchmark::DoNotOptimize(R.get());
        };
    };
}

// A record returned by value on every call.
template <typename TCall>
std::function<std::function<void(TKestrunTS3&)>()> Returned(TCall Call) {
    return [Call] {
        return [Call](TKestrunTS3& S) {
            auto R = Call(S);
            benchmark::DoNotOptimize(&R);
        };
    };
}

std::vector<TList> Lists() {
    using enum TField;
    std::vector<TList> L;
    const auto ClientFields = Fields({{u"clid", Number},
                                      {u"cid", Number},
                                      {u"client_database_id", Number},
                                      {u"client_nickname", Text},
                                      {u"client_type", Flag},
                                      {u"client_away", Flag},
                                      {u"client_away_message", Text},
                                      {u"client_flag_talking", Flag},
                                      {u"client_input_muted", Flag},
                                      {u"client_output_muted", Flag},
                                      {u"client_input_hardware", Flag},
                                      {u"client_output_hardware", Flag},
                                      {u"client_talk_power", Number},
                                      {u"client_is_talker", Flag},
                                      {u"client_is_priority_speaker", Flag},
                                      {u"client_is_recording", Flag},
                                      {u"client_is_channel_commander", Flag},
                                      {u"client_unique_identifier", Text},
                                      {u"client_servergroups", Text},
                                      {u"client_channel_group_id", Number},
                                      {u"client_channel_group_inherited_channel_id", Number},
                                      {u"client_version", Text},
                                      {u"client_platform", Text},
                                      {u"client_idle_time", Number},
                                      {u"client_created", Number},
                                      {u"client_lastconnected", Number},
                                      {u"client_icon_id", Number},
                                      {u"client_country", Text},
                                      {u"connection_client_ip", Text},
                                      {u"client_badges", Text}});
    const auto ClientList = Kept<TClientListResponse>([](TKestrunTS3& S, TClientListResponse& R) {
        S.ClientList(true, true, true, true, true, true, true, true, true, true, R);
    });
    for (const int Count : {1000, 10000}) {
        L.push_back({"clientlist " + std::to_string(Count) + ", all flags",
                     "clientlist -uid -away -voice -times -groups -info -icon -country -ip -badges",
                     Testing::ListReply(Testing::FullEntry, Count), ClientFields, ClientList,
                     nullptr});
    }
    return L;
}

const std::vector<TList>& AllLists() {
    static const std::vector<TList> L = Lists();
    return L;
}

void Floor(benchmark::State& State, const TList* L) {
    TLoopbackServer Server;
    Serve(Server, *L);
    TRawClient Raw(Server.Port());
    const std::string Line = L->Command + "\n\r";
    if (Raw.RoundTrip(Line, KOkLine) != L->Reply.size()) {
        return State.SkipWithError("unexpected reply size");
    }
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip(Line, KOkLine));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(L->Reply.size()));
}

void Through(benchmark::State& State, const TList* L,
             const std::function<void(TKestrunTS3&)>& Call) {
    TLoopbackServer Server;
    Serve(Server, *L);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    Call(S);
    for (auto _ : State) Call(S);
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(L->Reply.size()));
}

// Every field of every entry, read once.
std::uint64_t ReadAll(const TListView& View, const TList& L, std::string& Buffer) {
    TListReader Reader(View);
    std::vector<std::pair<TListKey, TField>> Keys;
    for (const auto& [Key, Kind] : L.Fields) Keys.emplace_back(Reader.Key(Key), Kind);
    std::uint64_t Sum = 0;
    while (Reader.Next()) {
        for (const auto& [Key, Kind] : Keys) {
            switch (Kind) {
                case TField::Number:
                    Sum += static_cast<std::uint64_t>(Reader.Int64(Key));
                    break;
                case TField::Unsigned:
                    Sum += Reader.UInt64(Key);
                    break;
                case TField::Flag:
                    Sum += Reader.Boolean(Key);
                    break;
                case TField::Text:
                    Sum += Reader.Utf8(Key, Buffer).size();
                    break;
            }
        }
    }
    return Sum;
}

void View(benchmark::State& State, const TList* L) {
    TLoopbackServer Server;
    Serve(Server, *L);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    const std::u16string Command = Wide(L->Command);
    TListView V;
    std::string Buffer;
    S.ListView(Command, V);
    if (ReadAll(V, *L, Buffer) == 0) return State.SkipWithError("the view read nothing");
    for (auto _ : State) {
        S.ListView(Command, V);
        benchmark::DoNotOptimize(ReadAll(V, *L, Buffer));
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(L->Reply.size()));
}

void Register() {
    for (const TList& L : AllLists()) {
        const auto Add = [&L](const char* Path, auto Fn) {
            benchmark::RegisterBenchmark((L.Name + "/" + Path).c_str(), Fn)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        };
        Add("floor", [&L](benchmark::State& S) { Floor(S, &L); });
        Add("record", [&L](benchmark::State& S) { Through(S, &L, L.Record()); });
        if (L.InPlace) Add("in-place", [&L](benchmark::State& S) { Through(S, &L, L.InPlace()); });
        Add("view", [&L](benchmark::State& S) { View(S, &L); });
    }
}

}  // namespace
}  // namespace KestrunTS3A

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    KestrunTS3A::Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
