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

// Picks which reader call ReadAll makes for a field: Int64 for Number, Float for Fraction, Boolean
// for Flag and Utf8 for Text. Fraction marks the fields whose values carry a decimal point.
enum class TField { Number, Flag, Text, Fraction };

// One list: its command line, its reply, how its record is filled, and the fields of an entry.
struct TList {
    // Used as the first part of each benchmark's name, so "banlist 1,000" gives "banlist
    // 1,000/floor", "banlist 1,000/record" and so on.
    std::string Name;
    // Serve compares this byte for byte with each line the server receives. It must therefore
    // match what the typed method sends, minus the line end; any other line gets the error reply
    // instead of the list.
    std::string Command;
    // Ends in KOkLine, which the raw client waits for. Its size is the byte count that every path
    // reports per iteration, so all paths of one list share one throughput base.
    std::string Reply;  // data line, line end and error line
    // Kept in the order given, which is the order ReadAll reads the fields of each entry; a key
    // that is not in the reply would add nothing to the sum.
    std::vector<std::pair<std::u16string, TField>> Fields;
    // Fills the list's record through the typed method, with a record kept from call to call
    // where the method fills a caller's record, and a new one per call where it returns one.
    std::function<std::function<void(TKestrunTS3&)>()> Record;
    // The in-place form of a list whose typed method returns its record; null for the others.
    std::function<std::function<void(TKestrunTS3&)>()> InPlace;
};

// The responder captures L by reference, so L must outlive the server. The static vector behind
// AllLists keeps every list alive for the whole program. Every line that is not exactly the list's
// command gets the error line.
void Serve(TLoopbackServer& Server, const TList& L) {
    Server.SetResponder([&L](const std::string& Line) -> std::string {
        if (Line == L.Command) return L.Reply;
        return "error id=256 msg=command\\snot\\sfound\n\r";
    });
}

// Widens each byte to one char16_t, which keeps the text unchanged only for ASCII. Every command
// line in this file is ASCII.
std::u16string Wide(std::string_view Text) {
    return std::u16string(Text.begin(), Text.end());
}

// Copies each key into its own std::u16string and keeps the given order, so a list's keys read
// from first to last.
std::vector<std::pair<std::u16string, TField>> Fields(
    std::initializer_list<std::pair<const char16_t*, TField>> List) {
    std::vector<std::pair<std::u16string, TField>> Out;
    for (const auto& [Key, Kind] : List) Out.emplace_back(Key, Kind);
    return Out;
}

// Keeps the record of a list between calls.
template <typename TResponse, typename TCall>
std::function<std::function<void(TKestrunTS3&)>()> Kept(TCall Call) {
    // The outer lambda is a factory that Register calls once per benchmark run. Each run gets a
    // fresh record, and within a run that same record is refilled on every iteration, so a
    // record's reuse is what gets timed. The record sits behind a shared_ptr because std::function
    // needs a copyable callable.
    return [Call] {
        auto R = std::make_shared<TResponse>();
        return [Call, R](TKestrunTS3& S) {
            // Call fills *R in place; DoNotOptimize on its address keeps the fill from being
            // dropped as unused.
            Call(S, *R);
            benchmark::DoNotOptimize(R.get());
        };
    };
}

// A record returned by value on every call.
template <typename TCall>
std::function<std::function<void(TKestrunTS3&)>()> Returned(TCall Call) {
    // Holds no state between calls, unlike Kept: every iteration builds a new record.
    return [Call] {
        return [Call](TKestrunTS3& S) {
            // R dies at the end of each call, so both building and freeing the returned record
            // fall inside the timed loop.
            auto R = Call(S);
            benchmark::DoNotOptimize(&R);
        };
    };
}

// Count entries made by Entry, joined by "|", then the line end and the error line.
template <typename TEntry>
std::string Joined(int Count, TEntry Entry) {
    // For Count 2 this yields "e0|e1", then "\n\r", then KOkLine. For Count 0 only the line end
    // and KOkLine remain.
    std::string Data;
    for (int i = 0; i < Count; ++i) {
        if (i > 0) Data += '|';
        Data += Entry(i);
    }
    return Data + "\n\r" + std::string(KOkLine);
}

// Also takes the bool results of tests such as i % 7 == 0, which print as "1" or "0".
std::string N(long long Value) {
    return std::to_string(Value);
}

// Names as users choose them: blanks, and every seventh with a non-ASCII letter and a symbol.
std::string Name(const char* Stem, int i) {
    // Name("Server", 1) gives "Server\\s2". Name("Server", 0) gives "Server\\s1" plus the suffix,
    // as do i = 7, 14 and so on.
    return std::string(Stem) + "\\s" + N(i + 1) +
           (i % 7 == 0 ? "\\sJ\xc3\xbcrgen\\s\xe2\x98\x85" : "");
}

// Builds every list and its reply text at once. It is reached only through AllLists, so the
// replies are built a single time per process.
std::vector<TList> Lists() {
    using enum TField;
    std::vector<TList> L;
    // Shared by both clientlist sizes, since the entries of both come from the same entry maker.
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
    // A single factory serves both sizes; each run still gets its own record, because the factory
    // is called per run. The call passes ten true arguments, and the command line carries ten
    // options.
    const auto ClientList = Kept<TClientListResponse>([](TKestrunTS3& S, TClientListResponse& R) {
        S.ClientList(true, true, true, true, true, true, true, true, true, true, R);
    });
    // Gives "clientlist 1,000, all flags" and "clientlist 10,000, all flags". InPlace stays null
    // because ClientList fills a caller's record.
    for (const int Count : {1000, 10000}) {
        L.push_back(
            {"clientlist " + std::string(Count == 1000 ? "1,000" : "10,000") + ", all flags",
             "clientlist -uid -away -voice -times -groups -info -icon -country -ip -badges",
             Testing::ListReply(Testing::FullEntry, Count), ClientFields, ClientList, nullptr});
    }
    // The reply is ChannelListData followed by the line end and KOkLine, the same shape that
    // Joined builds.
    L.push_back({"channellist 2,000, all flags",
                 "channellist -topic -flags -voice -limits -icon -secondsempty",
                 Testing::ChannelListData(2000) + "\n\r" + std::string(KOkLine),
                 Fields({{u"cid", Number},
                         {u"pid", Number},
                         {u"channel_order", Number},
                         {u"channel_name", Text},
                         {u"channel_topic", Text},
                         {u"channel_flag_default", Flag},
                         {u"channel_flag_password", Flag},
                         {u"channel_flag_permanent", Flag},
                         {u"channel_flag_semi_permanent", Flag},
                         {u"channel_codec", Number},
                         {u"channel_codec_quality", Number},
                         {u"channel_needed_talk_power", Number},
                         {u"channel_icon_id", Number},
                         {u"seconds_empty", Number},
                         {u"total_clients_family", Number},
                         {u"channel_maxclients", Number},
                         {u"channel_maxfamilyclients", Number},
                         {u"total_clients", Number},
                         {u"channel_needed_subscribe_power", Number}}),
                 Kept<TChannelListResponse>([](TKestrunTS3& S, TChannelListResponse& R) {
                     // Six true arguments, matching the six options in the command line.
                     S.ChannelList(true, true, true, true, true, true, R);
                 }),
                 nullptr});
    // The arguments 0, 10000 and true must yield "start=0 duration=10000 -count" for Serve to
    // answer with the list.
    L.push_back({"clientdblist 10,000", "clientdblist start=0 duration=10000 -count",
                 Testing::ClientDBData(0, 10000, 10000, true) + "\n\r" + std::string(KOkLine),
                 Fields({{u"cldbid", Number},
                         {u"client_unique_identifier", Text},
                         {u"client_nickname", Text},
                         {u"client_created", Number},
                         {u"client_lastconnected", Number},
                         {u"client_totalconnections", Number},
                         {u"client_description", Text},
                         {u"client_lastip", Text}}),
                 Kept<TClientDBListResponse>([](TKestrunTS3& S, TClientDBListResponse& R) {
                     S.ClientDBList(0, 10000, true, R);
                 }),
                 nullptr});
    // One of the lists with both forms: PermissionList(true) returns a record, which is timed as
    // "record", and the overload that fills R is timed as "in-place".
    L.push_back({"permissionlist 1,000", "permissionlist -new",
                 Testing::PermissionListReply(1000, 12) + "\n\r" + std::string(KOkLine),
                 Fields({{u"group_id_end", Number},
                         {u"permid", Number},
                         {u"permname", Text},
                         {u"permdesc", Text}}),
                 Returned([](TKestrunTS3& S) { return S.PermissionList(true); }),
                 Kept<TPermissionListResponse>([](TKestrunTS3& S, TPermissionListResponse& R) {
                     S.PermissionList(true, R);
                 })});
    L.push_back({"servergroupclientlist -names 5,000", "servergroupclientlist sgid=7 -names",
                 Joined(5000,
                        [](int i) {
                            // cldbid runs 1000, 1003, 1006 and so on, up to 15997 for i = 4999.
                            return "cldbid=" + N(1000 + 3 * i) +
                                   " client_nickname=" + Name("Mitglied", i) +
                                   " client_unique_identifier=" + Testing::UniqueId(i);
                        }),
                 Fields({{u"cldbid", Number},
                         {u"client_nickname", Text},
                         {u"client_unique_identifier", Text}}),
                 Returned([](TKestrunTS3& S) { return S.ServerGroupClientList(7, true); }),
                 Kept<TServerGroupClientListResponse>(
                     [](TKestrunTS3& S, TServerGroupClientListResponse& R) {
                         S.ServerGroupClientList(7, true, R);
                     })});
    // Only the first of ServerList's four flags is set, matching a command line with -uid alone.
    L.push_back({"serverlist 1,000", "serverlist -uid",
                 Joined(1000,
                        [](int i) {
                            // Every ninth server (i = 0, 9, 18, ...) is offline. Ports run from
                            // 9987 to 10986. virtualserver_machine_id has no "=", so it is a key
                            // without a value.
                            return "virtualserver_id=" + N(i + 1) +
                                   " virtualserver_port=" + N(9987 + i) +
                                   " virtualserver_status=" + (i % 9 == 0 ? "offline" : "online") +
                                   " virtualserver_clientsonline=" + N(i % 50) +
                                   " virtualserver_queryclientsonline=1 virtualserver_maxclients=64"
                                   " virtualserver_uptime=" +
                                   N(86400 + i) + " virtualserver_name=" + Name("Server", i) +
                                   " virtualserver_autostart=1 virtualserver_machine_id"
                                   " virtualserver_unique_identifier=" +
                                   Testing::UniqueId(i);
                        }),
                 Fields({{u"virtualserver_id", Number},
                         {u"virtualserver_port", Number},
                         {u"virtualserver_status", Text},
                         {u"virtualserver_clientsonline", Number},
                         {u"virtualserver_queryclientsonline", Number},
                         {u"virtualserver_maxclients", Number},
                         {u"virtualserver_uptime", Number},
                         {u"virtualserver_name", Text},
                         {u"virtualserver_autostart", Flag},
                         {u"virtualserver_machine_id", Text},
                         {u"virtualserver_unique_identifier", Text}}),
                 Kept<TServerListResponse>([](TKestrunTS3& S, TServerListResponse& R) {
                     S.ServerList(true, false, false, false, R);
                 }),
                 nullptr});
    // Returns an entry maker for a given id key, so server and channel groups share one entry
    // shape. n_member_addp is (i % 4) * 25, so i = 3 gives 75 and i = 5 gives 25.
    const auto GroupEntry = [](const char* Id) {
        return [Id](int i) {
            return std::string(Id) + "=" + N(i + 1) + " name=" + Name("Gruppe", i) +
                   " type=" + N(i % 3) + " iconid=" + (i % 5 == 0 ? "3512010478" : "0") +
                   " savedb=" + N(i % 2) + " sortid=" + N(i * 10) + " namemode=" + N(i % 3) +
                   " n_modifyp=75 n_member_addp=" + N(i % 4 * 25) + " n_member_removep=75";
        };
    };
    // The same ten fields for both group lists, with the given id key first.
    const auto GroupFields = [](const char16_t* Id) {
        return Fields({{Id, Number},
                       {u"name", Text},
                       {u"type", Number},
                       {u"iconid", Number},
                       {u"savedb", Flag},
                       {u"sortid", Number},
                       {u"namemode", Number},
                       {u"n_modifyp", Number},
                       {u"n_member_addp", Number},
                       {u"n_member_removep", Number}});
    };
    // Both group lists carry both forms: the returned record and the in-place fill.
    L.push_back({"servergrouplist 500", "servergrouplist", Joined(500, GroupEntry("sgid")),
                 GroupFields(u"sgid"), Returned([](TKestrunTS3& S) { return S.ServerGroupList(); }),
                 Kept<TServerGroupListResponse>(
                     [](TKestrunTS3& S, TServerGroupListResponse& R) { S.ServerGroupList(R); })});
    L.push_back({"channelgrouplist 500", "channelgrouplist", Joined(500, GroupEntry("cgid")),
                 GroupFields(u"cgid"),
                 Returned([](TKestrunTS3& S) { return S.ChannelGroupList(); }),
                 Kept<TChannelGroupListResponse>(
                     [](TKestrunTS3& S, TChannelGroupListResponse& R) { S.ChannelGroupList(R); })});
    // The command line names sgid=6, and both calls pass 6 and false, so both send that same line.
    L.push_back({"servergrouppermlist 500", "servergrouppermlist sgid=6",
                 Testing::GroupPermListReply(500) + "\n\r" + std::string(KOkLine),
                 Fields({{u"permid", Number},
                         {u"permvalue", Number},
                         {u"permnegated", Flag},
                         {u"permskip", Flag}}),
                 Returned([](TKestrunTS3& S) { return S.ServerGroupPermList(6, false); }),
                 Kept<TGenericPermListResponse>([](TKestrunTS3& S, TGenericPermListResponse& R) {
                     S.ServerGroupPermList(6, false, R);
                 })});
    // Two numbers of the same kind but different targets.
    L.push_back({"permoverview 1,000", "permoverview cid=3 cldbid=12 permid=0",
                 Joined(1000,
                        [](int i) {
                            // t cycles from 0 to 4; id1 is 0 when t is 0 and 6 to 9 otherwise; id2
                            // is 3 only when t is 4; p steps up once every five entries. For i = 4
                            // this gives t=4 id1=6 id2=3 p=1 v=20 n=0 s=0. v is -1 for every third
                            // entry.
                            return "t=" + N(i % 5) + " id1=" + N(i % 5 == 0 ? 0 : 6 + i % 4) +
                                   " id2=" + N(i % 5 == 4 ? 3 : 0) + " p=" + N(i / 5 + 1) +
                                   " v=" + N(i % 3 == 0 ? -1 : i * 5) + " n=" + N(i % 7 == 0) +
                                   " s=" + N(i % 11 == 0);
                        }),
                 Fields({{u"t", Number},
                         {u"id1", Number},
                         {u"id2", Number},
                         {u"p", Number},
                         {u"v", Number},
                         {u"n", Flag},
                         {u"s", Flag}}),
                 Returned([](TKestrunTS3& S) { return S.PermOverviewAll(3, 12); }),
                 Kept<TPermOverviewResponse>([](TKestrunTS3& S, TPermOverviewResponse& R) {
                     S.PermOverviewAll(3, 12, R);
                 })});
    // Entries differ in which of ip, name and uid are filled, so the reader meets empty values in
    // all three fields.
    L.push_back({"banlist 1,000", "banlist",
                 Joined(1000,
                        [](int i) {
                            return "banid=" + N(i + 1) + " ip=" +
                                   (i % 3 == 0 ? "" : "127.0." + N(i / 250) + "." + N(i % 250)) +
                                   " name=" + (i % 3 == 1 ? Name("Stoerer", i) : "") +
                                   " uid=" + (i % 3 == 2 ? Testing::UniqueId(i) : "") +
                                   " mytsid lastnickname=" + Name("Stoerer", i) +
                                   " created=" + N(1700000000 + i * 60) +
                                   " duration=" + N(i % 4 == 0 ? 0 : 3600 * (i % 48)) +
                                   " invokername=Der\\sAdmin invokercldbid=2"
                                   " invokeruid=gNX\\/kb4sd9w1XiBfIS+mTIlSfO= reason=" +
                                   (i % 5 == 0 ? "" : "Spam\\sim\\sKanal\\s" + N(i % 40)) +
                                   " enforcements=" + N(i % 13);
                        }),
                 Fields({{u"banid", Number},
                         {u"ip", Text},
                         {u"name", Text},
                         {u"uid", Text},
                         {u"created", Number},
                         {u"duration", Number},
                         {u"invokername", Text},
                         {u"invokercldbid", Number},
                         {u"invokeruid", Text},
                         {u"reason", Text},
                         {u"enforcements", Number}}),
                 Kept<TBanListResponse>([](TKestrunTS3& S, TBanListResponse& R) { S.BanList(R); }),
                 nullptr});
    L.push_back({"privilegekeylist 1,000", "privilegekeylist",
                 Joined(1000,
                        [](int i) {
                            // token_type is 1 for every fourth entry. Odd entries get a
                            // description and even ones an empty value. token_customset has no
                            // value and is not among the read fields.
                            return "token=" + Testing::UniqueId(i + 5000) +
                                   " token_type=" + N(i % 4 == 0) + " token_id1=" + N(6 + i % 5) +
                                   " token_id2=" + N(i % 4 == 0 ? 3 : 0) +
                                   " token_created=" + N(1700000000 + i) + " token_description=" +
                                   (i % 2 == 0 ? "" : Name("Schl\xc3\xbcssel", i)) +
                                   " token_customset";
                        }),
                 Fields({{u"token", Text},
                         {u"token_type", Flag},
                         {u"token_id1", Number},
                         {u"token_id2", Number},
                         {u"token_created", Number},
                         {u"token_description", Text}}),
                 Kept<TPrivelegeKeyListResponse>(
                     [](TKestrunTS3& S, TPrivelegeKeyListResponse& R) { S.PrivilegeKeyList(R); }),
                 nullptr});
    L.push_back({"complainlist 1,000", "complainlist",
                 Joined(1000,
                        [](int i) {
                            // The target cycles over 50 clients while each reporter is new. The
                            // literal is split right after the hex escape, because a C++ hex
                            // escape would otherwise swallow the following "f" and "e" as further
                            // hex digits.
                            return "tcldbid=" + N(100 + i % 50) + " tname=" + Name("Ziel", i % 50) +
                                   " fcldbid=" + N(200 + i) + " fname=" + Name("Melder", i) +
                                   " message=Beleidigt\\sandere\\s(" + N(i) +
                                   ")\\p\\sbitte\\spr\xc3\xbc"
                                   "fen timestamp=" +
                                   N(1700000000 + i * 30);
                        }),
                 Fields({{u"tcldbid", Number},
                         {u"tname", Text},
                         {u"fcldbid", Number},
                         {u"fname", Text},
                         {u"message", Text},
                         {u"timestamp", Number}}),
                 Kept<TComplainListResponse>(
                     [](TKestrunTS3& S, TComplainListResponse& R) { S.ComplainList(R); }),
                 nullptr});
    L.push_back({"messagelist 1,000", "messagelist",
                 Joined(1000,
                        [](int i) {
                            // flag_read is 1 for every third message.
                            return "msgid=" + N(i + 1) + " cluid=" + Testing::UniqueId(i) +
                                   " subject=" + Name("Betreff", i) +
                                   " timestamp=" + N(1700000000 + i) +
                                   " flag_read=" + N(i % 3 == 0);
                        }),
                 Fields({{u"msgid", Number},
                         {u"cluid", Text},
                         {u"subject", Text},
                         {u"timestamp", Number},
                         {u"flag_read", Flag}}),
                 Kept<TMessageListResponse>(
                     [](TKestrunTS3& S, TMessageListResponse& R) { S.MessageList(R); }),
                 nullptr});
    L.push_back(
        {"ftlist 200", "ftlist",
         Joined(200,
                [](int i) {
                    // current_speed joins i * 1000, a dot and i % 10, so i = 12 gives "12000.2".
                    // average_speed ends in ".25", so i = 12 gives "10800.25". ReadAll reads both
                    // with Float and truncates them when adding to its sum.
                    return "clid=" + N(i + 1) + " cldbid=" + N(1000 + i) +
                           " path=files\\/virtualserver_1\\/channel_" + N(i % 40 + 1) +
                           " name=" + Name("Datei", i) + ".png size=" + N(1048576 + i * 4096) +
                           " sizedone=" + N(i * 4096) + " clientftfid=" + N(i % 100) +
                           " serverftfid=" + N(i + 7) + " sender=" + N(i % 2) +
                           " status=" + N(i % 3) + " current_speed=" + N(i * 1000) + "." +
                           N(i % 10) + " average_speed=" + N(i * 900) + ".25 runtime=" + N(i * 40);
                }),
         Fields({{u"clid", Number},
                 {u"cldbid", Number},
                 {u"path", Text},
                 {u"name", Text},
                 {u"size", Number},
                 {u"sizedone", Number},
                 {u"clientftfid", Number},
                 {u"serverftfid", Number},
                 {u"sender", Flag},
                 {u"status", Number},
                 {u"current_speed", Fraction},
                 {u"average_speed", Fraction},
                 {u"runtime", Number}}),
         Kept<TFtListResponse>([](TKestrunTS3& S, TFtListResponse& R) { S.FtList(R); }), nullptr});
    L.push_back({"ftgetfilelist 1,000", "ftgetfilelist cid=3 cpw= path=\\/",
                 Joined(1000,
                        [](int i) {
                            // Only the first entry also carries cid and path. Neither key is among
                            // the read fields, so the reader must skip them. Every tenth file has
                            // size 0 and type=1.
                            return std::string(i == 0 ? "cid=3 path=\\/ " : "") +
                                   "name=" + Name("Bild", i) +
                                   ".jpg size=" + N(i % 10 == 0 ? 0 : 20000 + i * 37) +
                                   " datetime=" + N(1700000000 + i * 3600) +
                                   " type=" + N(i % 10 == 0) + " incompletesize=0";
                        }),
                 Fields({{u"name", Text},
                         {u"size", Number},
                         {u"datetime", Number},
                         {u"type", Flag},
                         {u"incompletesize", Number}}),
                 Kept<TFtGetFileListResponse>([](TKestrunTS3& S, TFtGetFileListResponse& R) {
                     // Serve answers only the exact line, so for the path u"/" this call must send
                     // "path=\\/" and the empty "cpw=".
                     S.FtGetFileList(3, u"/", R);
                 }),
                 nullptr});
    L.push_back({"servertemppasswordlist 200", "servertemppasswordlist",
                 Joined(200,
                        [](int i) {
                            // nickname and uid cycle over five admins, while the description and
                            // password differ per entry. tcid is 0 for every third entry.
                            return "nickname=" + Name("Admin", i % 5) +
                                   " uid=" + Testing::UniqueId(i % 5) +
                                   " desc=" + Name("F\xc3\xbcr\\sG\xc3\xa4ste", i) +
                                   " pw_clear=geheim" + N(i) + " start=" + N(1700000000 + i) +
                                   " end=" + N(1700086400 + i) +
                                   " tcid=" + N(i % 3 == 0 ? 0 : i % 40);
                        }),
                 Fields({{u"nickname", Text},
                         {u"uid", Text},
                         {u"desc", Text},
                         {u"pw_clear", Text},
                         {u"start", Number},
                         {u"end", Number},
                         {u"tcid", Number}}),
                 Kept<TServerTempPasswordListResponse>(
                     [](TKestrunTS3& S, TServerTempPasswordListResponse& R) {
                         S.ServerTempPasswordList(R);
                     }),
                 nullptr});
    return L;
}

// The static local is built on first use and lives until the program ends. Both Serve and Register
// hold references into it, so a vector that goes away earlier would leave those references
// dangling.
const std::vector<TList>& AllLists() {
    static const std::vector<TList> L = Lists();
    return L;
}

// The floor: a plain client that sends the command's bytes and only waits for the reply's end,
// with no parsing at all.
void Floor(benchmark::State& State, const TList* L) {
    TLoopbackServer Server;
    Serve(Server, *L);
    TRawClient Raw(Server.Port());
    // The line end is added here; the server's responder sees the command without it.
    const std::string Line = L->Command + "\n\r";
    // This first round trip runs before timing, and the number it returns must equal the reply's
    // size. If it does not, the run is skipped with an error instead of timing a wrong reply.
    if (Raw.RoundTrip(Line, KOkLine) != L->Reply.size()) {
        return State.SkipWithError("unexpected reply size");
    }
    for (auto _ : State) benchmark::DoNotOptimize(Raw.RoundTrip(Line, KOkLine));
    // Bytes per iteration are the reply's size on every path, so 1,000 iterations of a
    // 1,000,000-byte reply count as 10^9 bytes.
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(L->Reply.size()));
}

// Call comes from L.Record() or L.InPlace() in Register, once per run, so a Kept record lives for
// the whole run.
void Through(benchmark::State& State, const TList* L,
             const std::function<void(TKestrunTS3&)>& Call) {
    TLoopbackServer Server;
    Serve(Server, *L);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    // Set before the first call, so pacing never adds waits to the timed loop.
    S.FPaceCommands = 0;  // no flood limit to keep to here
    // A first call outside the loop, so whatever it costs beyond the later calls stays out of the
    // timing.
    Call(S);
    for (auto _ : State) Call(S);
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(L->Reply.size()));
}

// Every field of every entry, read once.
std::uint64_t ReadAll(const TListView& View, const TList& L, std::string& Buffer) {
    // Each key is resolved once before the entries. Every entry then reads each field by its
    // resolved key, in the order of L.Fields.
    TListReader Reader(View);
    std::vector<std::pair<TListKey, TField>> Keys;
    for (const auto& [Key, Kind] : L.Fields) Keys.emplace_back(Reader.Key(Key), Kind);
    // The sum acts as a sink, so no read can be dropped. Number values are cast to unsigned, so -1
    // wraps to a large value; that is harmless, since the sum only serves as a sink and a nonzero
    // check.
    std::uint64_t Sum = 0;
    // Moves to the next entry and returns false once all entries are read.
    while (Reader.Next()) {
        for (const auto& [Key, Kind] : Keys) {
            switch (Kind) {
                case TField::Number:
                    Sum += static_cast<std::uint64_t>(Reader.Int64(Key));
                    break;
                case TField::Fraction:
                    Sum += static_cast<std::uint64_t>(Reader.Float(Key));
                    break;
                case TField::Flag:
                    Sum += Reader.Boolean(Key);
                    break;
                case TField::Text:
                    // The same Buffer goes to every Utf8 call of a run. The size of the returned
                    // text adds to the sum.
                    Sum += Reader.Utf8(Key, Buffer).size();
                    break;
            }
        }
    }
    return Sum;
}

// With Read, every field of every entry is read once; without, the reply is only handed over.
void View(benchmark::State& State, const TList* L, bool Read) {
    // Like Through, each run gets its own server and session.
    TLoopbackServer Server;
    Serve(Server, *L);
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    // Widened once outside the loop, so the conversion stays out of the timing.
    const std::u16string Command = Wide(L->Command);
    TListView V;
    std::string Buffer;
    // The view V and Buffer are reused on every iteration, so only refilling them is timed.
    S.ListView(Command, V);
    // A view with no entries, or one whose fields all read to zero, means the command or keys do
    // not match the reply. The run is then skipped rather than timing an empty read.
    if (V.Size() == 0 || ReadAll(V, *L, Buffer) == 0) {
        return State.SkipWithError("the view read nothing");
    }
    for (auto _ : State) {
        S.ListView(Command, V);
        // With Read false this is the "held" path: only ListView's fill of V is timed.
        if (Read) benchmark::DoNotOptimize(ReadAll(V, *L, Buffer));
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(L->Reply.size()));
    // The view's memory after the last fill, reported next to the reply's size so the two can be
    // compared.
    State.counters["view_bytes"] = static_cast<double>(V.MemoryBytes());
    State.counters["reply_bytes"] = static_cast<double>(L->Reply.size());
}

// Benchmarks named "<list>/<path>"; bench/lists.sh reads the paths: floor, record, in-place,
// view (every field read) and held (the view without reading).
void Register() {
    // Each list gets four benchmarks, or five when it has an in-place form.
    for (const TList& L : AllLists()) {
        // Add captures L by reference; L stays alive in the static vector, as the lambdas need
        // once they run.
        const auto Add = [&L](const char* Path, auto Fn) {
            // Real time is used because each iteration waits on a loopback socket, which CPU time
            // alone would leave out.
            benchmark::RegisterBenchmark((L.Name + "/" + Path).c_str(), Fn)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        };
        Add("floor", [&L](benchmark::State& S) { Floor(S, &L); });
        // L.Record() runs inside the benchmark body, so each run, including repetitions, gets its
        // own record.
        Add("record", [&L](benchmark::State& S) { Through(S, &L, L.Record()); });
        // Added only for lists whose InPlace is set; those are the lists whose typed method
        // returns its record.
        if (L.InPlace) Add("in-place", [&L](benchmark::State& S) { Through(S, &L, L.InPlace()); });
        Add("view", [&L](benchmark::State& S) { View(S, &L, true); });
        Add("held", [&L](benchmark::State& S) { View(S, &L, false); });
    }
}

}  // namespace
}  // namespace KestrunTS3A

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argc and argv first. Register must then run
    // before RunSpecifiedBenchmarks, or no benchmark would exist to run or filter.
    benchmark::Initialize(&argc, argv);
    KestrunTS3A::Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
