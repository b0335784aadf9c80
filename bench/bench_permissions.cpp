// Permission lists against the loopback server, each beside the raw floor (a plain socket client
// that sends the same bytes and only waits for the end of the reply): a catalogue of 1000
// permissions after its group entries, a server group's list of 500 permissions by id and by
// name id, and the names of a server group's 5,000 members.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "administration_replies.h"
#include "client_list_reply.h"
#include "loopback_server.h"
#include "permission_replies.h"
#include "query/session.h"
#include "raw_client.h"

namespace KestrunTS3A {
namespace {

using Testing::Ok;
using Testing::TLoopbackServer;
using Testing::TRawClient;

// Installs a responder that answers only a line exactly equal to Command with the prepared Reply
// and answers anything else with an error reply of id 256. Command and Reply are captured by
// value, so the lambda does not depend on the caller's strings staying alive. If the session ever
// sends different text (flag order, spacing), the parse checks before the session loops see the
// error reply and skip the benchmark instead of timing it.
void Serve(TLoopbackServer& Server, const std::string& Command, const std::string& Reply) {
    Server.SetResponder([Command, Reply](const std::string& Line) -> std::string {
        if (Line == Command) return Reply;
        return "error id=256 msg=command\\snot\\sfound\n\r";
    });
}

// 1000 permissions and 12 group entries, the counts checked before the timed loop; the data line
// is closed with "\n\r" and followed by the Ok line that ends the reply.
std::string CatalogueReply() {
    return Testing::PermissionListReply(1000, 12) + "\n\r" + Ok;
}

void BM_PermissionList1000(benchmark::State& State) {
    const std::string Reply = CatalogueReply();
    TLoopbackServer Server;
    Serve(Server, "permissionlist -new", Reply);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    // One call before the loop checks that the reply decodes into the expected counts, so a broken
    // parse is reported as skipped and not timed as a fast run.
    TPermissionListResponse R = S.PermissionList(true);
    if (R.permid.size() != 1000 || R.group_id_end.size() != 12) {
        return State.SkipWithError("the catalogue did not parse");
    }
    for (auto _ : State) {
        // Assigning to R in each iteration also times the release of the previous result, as a
        // caller that reuses its response would pay it.
        R = S.PermissionList(true);
        benchmark::DoNotOptimize(R.permdesc.data());
    }
    // Counts the whole reply, Ok line included, the same figure as the raw floor, so the two
    // throughputs compare directly.
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
}

// The floor: the same bytes on the wire, read only until the Ok line arrives, with no decoding
// into a response.
void BM_PermissionList1000_RawFloor(benchmark::State& State) {
    const std::string Reply = CatalogueReply();
    TLoopbackServer Server;
    Serve(Server, "permissionlist -new", Reply);
    TRawClient Raw(Server.Port());
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip("permissionlist -new\n\r", Ok));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
}

// Argument: 1 for the list by name id.
void BM_ServerGroupPermList500(benchmark::State& State) {
    // Set by the Arg(0) and Arg(1) registrations below; the session and the raw floor build the
    // same command and reply from it.
    const bool BySid = State.range(0) != 0;
    const std::string Command =
        BySid ? "servergrouppermlist sgid=6 -permsid" : "servergrouppermlist sgid=6";
    // The reply's shape depends on BySid, so the served reply always matches the command that asks
    // for it.
    const std::string Reply = Testing::GroupPermListReply(500, BySid) + "\n\r" + Ok;
    TLoopbackServer Server;
    Serve(Server, Command, Reply);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TGenericPermListResponse R = S.ServerGroupPermList(6, BySid);
    if (R.permvalue.size() != 500) return State.SkipWithError("the list did not parse");
    for (auto _ : State) {
        R = S.ServerGroupPermList(6, BySid);
        benchmark::DoNotOptimize(R.permvalue.data());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
}

// Mirrors the session benchmark with the same command and reply, so the two runs for each argument
// pair up.
void BM_ServerGroupPermList500_RawFloor(benchmark::State& State) {
    const bool BySid = State.range(0) != 0;
    const std::string Command =
        BySid ? "servergrouppermlist sgid=6 -permsid" : "servergrouppermlist sgid=6";
    const std::string Reply = Testing::GroupPermListReply(500, BySid) + "\n\r" + Ok;
    TLoopbackServer Server;
    Serve(Server, Command, Reply);
    TRawClient Raw(Server.Port());
    // Built once outside the loop so that string building is not timed.
    const std::string Line = Command + "\n\r";
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip(Line, Ok));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
}

// "servergroupclientlist -names" for a group of Count members: nicknames with blanks, some
// non-ASCII; about 100 bytes an entry.
std::string GroupMembersReply(int Count) {
    // Entries are joined by '|' with none before the first. For i = 7: cldbid 1000 + 3 * 7 = 1021,
    // N = "8", and since 7 % 7 == 0 the escaped non-ASCII suffix is appended.
    std::string Data;
    for (int i = 0; i < Count; ++i) {
        if (i > 0) Data += '|';
        const std::string N = std::to_string(i + 1);
        Data += "cldbid=" + std::to_string(1000 + 3 * i) + " client_nickname=Mitglied\\s" + N +
                (i % 7 == 0 ? "\\sJ\xc3\xbcrgen\\s\xe2\x98\x85" : "") +
                " client_unique_identifier=" + Testing::UniqueId(i);
    }
    // The members' data line, its line end, then the Ok line.
    return Data + "\n\r" + Ok;
}
// Shared by the session benchmark and its floor, so both serve identical bytes.
constexpr int GroupMembers = 5000;
const std::string GroupMembersCommand = "servergroupclientlist sgid=7 -names";

void BM_ServerGroupClientListNames5000(benchmark::State& State) {
    const std::string Reply = GroupMembersReply(GroupMembers);
    TLoopbackServer Server;
    Serve(Server, GroupMembersCommand, Reply);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TServerGroupClientListResponse R = S.ServerGroupClientList(7, true);
    // Entry 7 is the first after entry 0 to carry the suffix, so comparing its nickname checks
    // that escaped blanks are unescaped and that the multibyte UTF-8 becomes the expected UTF-16.
    if (R.client_nickname.size() != GroupMembers ||
        R.client_nickname[7] != u"Mitglied 8 J\u00fcrgen \u2605") {
        return State.SkipWithError("the list did not parse");
    }
    for (auto _ : State) {
        R = S.ServerGroupClientList(7, true);
        benchmark::DoNotOptimize(R.client_nickname.data());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
}

void BM_ServerGroupClientListNames5000_RawFloor(benchmark::State& State) {
    const std::string Reply = GroupMembersReply(GroupMembers);
    TLoopbackServer Server;
    Serve(Server, GroupMembersCommand, Reply);
    TRawClient Raw(Server.Port());
    const std::string Line = GroupMembersCommand + "\n\r";
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip(Line, Ok));
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Reply.size()));
}

// Real time, since a round trip's cost is mostly waiting on the socket and not CPU time of the
// benchmark thread.
BENCHMARK(BM_PermissionList1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PermissionList1000_RawFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Two runs, by id and by name id.
BENCHMARK(BM_ServerGroupPermList500)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerGroupPermList500_RawFloor)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerGroupClientListNames5000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerGroupClientListNames5000_RawFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
