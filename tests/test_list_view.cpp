// List views against the scripted loopback server: every list read through a view gives what its
// record holds, field by field; the view counts, reads and keeps its reply as promised; the
// in-place forms fill the caller's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "command_test.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

// The status line that closes a successful reply; each scripted reply below is a data line, then
// the "\n\r" line end, then this.
constexpr const char* Ok = "error id=0 msg=ok\n\r";

// Fixture whose Server and Exchange the tests below use to script replies and see what was sent.
class ListViews : public Testing::TCommandTest {};

// A column of a record, or a value that the record reads from the first entry that holds it.
using TColumn =
    std::variant<const Int64Array*, const UInt64Array*, const StringArray*, const BooleanArray*,
                 const ByteArray*, const DoubleArray*, const std::int64_t*, const std::u16string*>;
// A key, the record's column that it fills, and the first entry of the view that the column's
// first element stands for.
struct TField {
    // The name that the reader resolves and then reads in every entry.
    std::u16string Key;
    // Points into the record owned by the case's Record function, so it stays valid only while
    // that function lives; the pointer's type picks how Sizes and ExpectSameAsRecord read it.
    TColumn Column;
    // Entry index of the column's element 0; the permission list uses 2 because its first two
    // entries hold only group_id_end.
    std::size_t FirstRow = 0;
};

// A list: the data line a server answers with, the typed method (which fills a record kept in the
// case and gives its fields), and the command line that the view of the same list sends.
struct TListCase {
    // Label for SCOPED_TRACE, so that a failure names the list.
    const char* Name;
    // The data line alone, with no line end or status line; the test appends both and expects the
    // view to give back exactly this.
    std::string Data;
    // Runs the typed method and returns pointers into the record it filled; it is called once per
    // case, inside an exchange.
    std::function<std::vector<TField>(TKestrunTS3&)> Record;
    // Builds the command text for ListView from the same arguments as Record, so both must send
    // the same line.
    std::function<std::u16string(TKestrunTS3&)> Command;
};

// Calls Fill on a record that lives as long as the case, and gives its fields.
template <typename TResponse, typename TFill, typename TFields>
std::function<std::vector<TField>(TKestrunTS3&)> Filled(TFill Fill, TFields Fields) {
    // Shared so that every copy of the returned std::function holds the same record, and the
    // pointers in the fields it returns outlive the call that made them.
    const auto R = std::make_shared<TResponse>();
    return [Fill, Fields, R](TKestrunTS3& S) {
        Fill(S, *R);
        return Fields(*R);
    };
}

// For each array column, gives the entry count it implies: its size plus FirstRow. For example,
// three elements starting at entry 2 imply five entries.
std::vector<std::size_t> Sizes(const std::vector<TField>& Fields) {
    std::vector<std::size_t> Out;
    for (const TField& F : Fields) {
        std::visit(
            [&](const auto* C) {
                // Only alternatives with size() count; a std::int64_t value has none and is
                // skipped at compile time.
                if constexpr (requires { C->size(); }) {
                    // A std::u16string has size() too, but it is one value read from one entry,
                    // and its size counts characters, not entries.
                    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(*C)>,
                                                  std::u16string>)
                        Out.push_back(C->size() + F.FirstRow);
                }
            },
            F.Column);
    }
    return Out;
}

// Every element of every column against the field of its entry, read through the view.
void ExpectSameAsRecord(const TListView& View, const std::vector<TField>& Fields) {
    // Every key is resolved once, before the loop, and reused for each entry.
    TListReader R(View);
    std::vector<TListKey> Keys;
    for (const TField& F : Fields) Keys.push_back(R.Key(F.Key));
    std::string Buffer;
    // Row counts the entries that Next has moved through; the reader's own Row must agree with it
    // at every step.
    for (std::size_t Row = 0; R.Next(); ++Row) {
        EXPECT_EQ(R.Row(), Row);
        for (std::size_t f = 0; f < Fields.size(); ++f) {
            const TField& F = Fields[f];
            const TListKey K = Keys[f];
            // Names the entry and the key in each failure message.
            const std::string Where = "row " + std::to_string(Row) + ", " + Utf16ToUtf8(F.Key);
            std::visit(
                [&](const auto* C) {
                    using T = std::remove_cvref_t<decltype(*C)>;
                    // A single std::int64_t stands for a value in the first entry, so it is
                    // compared on row 0 only and not checked on later entries.
                    if constexpr (std::is_same_v<T, std::int64_t>) {
                        if (Row == 0) {
                            EXPECT_EQ(R.Int64(K), *C) << Where;
                        }
                    } else if constexpr (std::is_same_v<T, std::u16string>) {
                        if (Row == 0) {
                            EXPECT_EQ(R.String(K), *C) << Where;
                        }
                    } else {
                        // Entries before the column starts, or past its last element, have nothing
                        // to compare. For example, rows 0 and 1 of the permission list are skipped
                        // for permid, which starts at 2.
                        if (Row < F.FirstRow || Row - F.FirstRow >= C->size()) return;
                        const auto& Want = (*C)[Row - F.FirstRow];
                        if constexpr (std::is_same_v<T, Int64Array>) {
                            EXPECT_EQ(R.Int64(K), Want) << Where;
                        } else if constexpr (std::is_same_v<T, UInt64Array>) {
                            EXPECT_EQ(R.UInt64(K), Want) << Where;
                        } else if constexpr (std::is_same_v<T, StringArray>) {
                            EXPECT_EQ(R.String(K), Want) << Where;
                            // The UTF-8 read must give the same text as the UTF-16 one, whether it
                            // points into the reply or into Buffer.
                            EXPECT_EQ(R.Utf8(K, Buffer), Utf16ToUtf8(Want)) << Where;
                        } else if constexpr (std::is_same_v<T, BooleanArray>) {
                            // The array's element is turned into bool, so the comparison works
                            // whatever type the array holds.
                            EXPECT_EQ(R.Boolean(K), static_cast<bool>(Want)) << Where;
                        } else if constexpr (std::is_same_v<T, ByteArray>) {
                            EXPECT_EQ(R.Byte(K), Want) << Where;
                        } else {
                            // The remaining alternative is DoubleArray, read with Float.
                            EXPECT_EQ(R.Float(K), Want) << Where;
                        }
                    }
                },
                F.Column);
        }
    }
    // Every entry is one element of the columns (of the last kind of entry, when a list has two).
    const std::vector<std::size_t> Ends = Sizes(Fields);
    // Without an array column, max_element would return end, which must not be dereferenced.
    ASSERT_FALSE(Ends.empty());
    // The view's entry count must equal the longest column's span; when a list has two kinds of
    // entry, the last kind's columns set it.
    EXPECT_EQ(View.Size(), *std::max_element(Ends.begin(), Ends.end()));
}

// Escapes, non-ASCII text, bare keys, keys missing from an entry, and values that the server
// writes in the first entry only, for every list.
std::vector<TListCase> Cases() {
    // The cases are built fresh on each call, so each call's cases own their records.
    std::vector<TListCase> C;
    // Entry 0 fills every key with escapes and non-ASCII text; entry 1 has bare keys and a talk
    // power of "x"; entry 2 holds only clid.
    C.push_back(
        {"clientlist",
         "clid=5 cid=1 client_database_id=17 client_nickname=Der\\sBot\\s\\p\\s\xe2\x98\x85"
         " client_type=1 client_away=1 client_away_message=brb\\/\\\\coffee"
         " client_flag_talking=1 client_input_muted=0 client_output_muted=1"
         " client_input_hardware=1 client_output_hardware=0 client_talk_power=75"
         " client_is_talker=0 client_is_priority_speaker=1 client_is_recording=0"
         " client_is_channel_commander=1 client_unique_identifier=P5H2hrN6+gpQI4n\\/dXp3p17vtY0="
         " client_servergroups=6,8 client_channel_group_id=8"
         " client_channel_group_inherited_channel_id=1 client_version=3.6.2\\s[Build:\\s1695203293]"
         " client_platform=Windows client_idle_time=2580 client_created=1577836800"
         " client_lastconnected=1700000000 client_icon_id=3512010478 client_country=DE"
         " connection_client_ip=203.0.113.7 client_badges=overwolf=1"
         "|clid=6 cid=4 client_database_id=23 client_nickname=J\xc3\xbcrgen client_type=0"
         " client_away=0 client_away_message client_talk_power=x client_servergroups"
         " client_country client_badges"
         "|clid=7",
         Filled<TClientListResponse>(
             [](TKestrunTS3& S, TClientListResponse& R) {
                 // All ten flags are on, so every optional column is asked for and filled.
                 S.ClientList({true, true, true, true, true, true, true, true, true, true}, R);
             },
             [](const TClientListResponse& R) {
                 // client_servergroups, client_country and client_badges are left out here. Their
                 // columns follow rules of their own and are checked in
                 // ClientListTextFieldsGiveTheCustomColumns.
                 return std::vector<TField>{
                     {u"clid", &R.clid},
                     {u"cid", &R.cid},
                     {u"client_database_id", &R.client_database_id},
                     {u"client_nickname", &R.client_nickname},
                     {u"client_type", &R.client_type},
                     {u"client_away", &R.client_away},
                     {u"client_away_message", &R.client_away_message},
                     {u"client_flag_talking", &R.client_flag_talking},
                     {u"client_input_muted", &R.client_input_muted},
                     {u"client_output_muted", &R.client_output_muted},
                     {u"client_input_hardware", &R.client_input_hardware},
                     {u"client_output_hardware", &R.client_output_hardware},
                     {u"client_talk_power", &R.client_talk_power},
                     {u"client_is_talker", &R.client_is_talker},
                     {u"client_is_priority_speaker", &R.client_is_priority_speaker},
                     {u"client_is_recording", &R.client_is_recording},
                     {u"client_is_channel_commander", &R.client_is_channel_commander},
                     {u"client_unique_identifier", &R.client_unique_identifier},
                     {u"client_channel_group_id", &R.client_channel_group_id},
                     {u"client_channel_group_inherited_channel_id",
                      &R.client_channel_group_inherited_channel_id},
                     {u"client_version", &R.client_version},
                     {u"client_platform", &R.client_platform},
                     {u"client_idle_time", &R.client_idle_time},
                     {u"client_created", &R.client_created},
                     {u"client_lastconnected", &R.client_lastconnected},
                     {u"client_icon_id", &R.client_icon_id},
                     {u"connection_client_ip", &R.connection_client_ip},
                 };
             }),
         [](TKestrunTS3& S) {
             // The same ten flags, so the view's command must match the typed method's.
             return S.ClientListCommand(
                 {true, true, true, true, true, true, true, true, true, true});
         }});
    // The data ends with "|", which adds no entry, so the view holds two; entry 1 lacks most keys,
    // and its name is a four-byte UTF-8 sequence.
    C.push_back({"channellist",
                 "cid=1 pid=0 channel_order=0 channel_name=Raum\\s1\\s\\p\\sGespr\xc3\xa4"
                 "che\\/Talk channel_topic channel_flag_default=1 channel_flag_password=0"
                 " channel_flag_permanent=1 channel_flag_semi_permanent=0 channel_codec=4"
                 " channel_codec_quality=6 channel_needed_talk_power=25 channel_icon_id=3512010478"
                 " seconds_empty=-1 total_clients_family=2 channel_maxclients=-1"
                 " channel_maxfamilyclients=-1 total_clients=2 channel_needed_subscribe_power=50"
                 "|cid=2 pid=1 channel_name=\xf0\x9f\x8e\xae channel_codec=300|",
                 Filled<TChannelListResponse>(
                     [](TKestrunTS3& S, TChannelListResponse& R) {
                         // All six flags are on, matching the command built for the view below.
                         S.ChannelList({true, true, true, true, true, true}, R);
                     },
                     [](const TChannelListResponse& R) {
                         return std::vector<TField>{
                             {u"cid", &R.cid},
                             {u"pid", &R.pid},
                             {u"channel_order", &R.channel_order},
                             {u"channel_name", &R.channel_name},
                             {u"total_clients", &R.total_clients},
                             {u"channel_needed_subscribe_power", &R.channel_needed_subscribe_power},
                             {u"channel_topic", &R.channel_topic},
                             {u"channel_flag_default", &R.channel_flag_default},
                             {u"channel_flag_password", &R.channel_flag_password},
                             {u"channel_flag_permanent", &R.channel_flag_permanent},
                             {u"channel_flag_semi_permanent", &R.channel_flag_semi_permanent},
                             {u"channel_codec", &R.channel_codec},
                             {u"channel_codec_quality", &R.channel_codec_quality},
                             {u"channel_needed_talk_power", &R.channel_needed_talk_power},
                             {u"total_clients_family", &R.total_clients_family},
                             {u"channel_maxclients", &R.channel_maxclients},
                             {u"channel_maxfamilyclients", &R.channel_maxfamilyclients},
                             {u"channel_icon_id", &R.channel_icon_id},
                             {u"seconds_empty", &R.seconds_empty},
                         };
                     }),
                 [](TKestrunTS3& S) {
                     return S.ChannelListCommand({true, true, true, true, true, true});
                 }});
    // count appears only in entry 0 and is read as one value. The "||" leaves an empty entry 2, so
    // cldbid=9 is entry 3, and client_description holds an escaped pipe.
    C.push_back(
        {"clientdblist",
         "count=3 cldbid=1 client_unique_identifier=abc\\/d= client_nickname=A\\sB"
         " client_created=1577836800 client_lastconnected=1700000000"
         " client_totalconnections=4 client_description client_lastip=127.0.0.1"
         "|cldbid=2 client_nickname=\xc3\xa9t\xc3\xa9 client_description=x\\py"
         "||cldbid=9",
         Filled<TClientDBListResponse>(
             [](TKestrunTS3& S, TClientDBListResponse& R) { S.ClientDBList(0, 3, true, R); },
             [](const TClientDBListResponse& R) {
                 return std::vector<TField>{
                     {u"count", &R.count},
                     {u"cldbid", &R.cldbid},
                     {u"client_unique_identifier", &R.client_unique_identifier},
                     {u"client_nickname", &R.client_nickname},
                     {u"client_created", &R.client_created},
                     {u"client_lastconnected", &R.client_lastconnected},
                     {u"client_totalconnections", &R.client_totalconnections},
                     {u"client_description", &R.client_description},
                     {u"client_lastip", &R.client_lastip},
                 };
             }),
         [](TKestrunTS3& S) { return S.ClientDBListCommand(0, 3, true); }});
    // Entry 1 holds only id, port and status, and virtualserver_machine_id is a bare key.
    C.push_back(
        {"serverlist",
         "virtualserver_id=1 virtualserver_port=9987 virtualserver_status=online"
         " virtualserver_clientsonline=3 virtualserver_queryclientsonline=1"
         " virtualserver_maxclients=32 virtualserver_uptime=86400"
         " virtualserver_name=Mein\\sServer\\s\xe2\x98\x85 virtualserver_autostart=1"
         " virtualserver_machine_id virtualserver_unique_identifier=gNX\\/kb4="
         "|virtualserver_id=2 virtualserver_port=9988 virtualserver_status=offline",
         Filled<TServerListResponse>(
             [](TKestrunTS3& S, TServerListResponse& R) {
                 // Positional flags, the first two on and the other two off, the same as in the
                 // command below.
                 S.ServerList(true, true, false, false, R);
             },
             [](const TServerListResponse& R) {
                 return std::vector<TField>{
                     {u"virtualserver_id", &R.virtualserver_id},
                     {u"virtualserver_port", &R.virtualserver_port},
                     {u"virtualserver_status", &R.virtualserver_status},
                     {u"virtualserver_clientsonline", &R.virtualserver_clientsonline},
                     {u"virtualserver_queryclientsonline", &R.virtualserver_queryclientsonline},
                     {u"virtualserver_maxclients", &R.virtualserver_maxclients},
                     {u"virtualserver_uptime", &R.virtualserver_uptime},
                     {u"virtualserver_name", &R.virtualserver_name},
                     {u"virtualserver_autostart", &R.virtualserver_autostart},
                     {u"virtualserver_machine_id", &R.virtualserver_machine_id},
                     {u"virtualserver_unique_identifier", &R.virtualserver_unique_identifier},
                 };
             }),
         [](TKestrunTS3& S) { return S.ServerListCommand(true, true, false, false); }});
    // Two full entries with no missing keys; the group names carry escaped blanks and a non-ASCII
    // letter.
    C.push_back(
        {"servergrouplist",
         "sgid=1 name=Guest\\sServer\\sQuery type=2 iconid=0 savedb=0 sortid=0 namemode=0"
         " n_modifyp=0 n_member_addp=0 n_member_removep=0"
         "|sgid=6 name=Server\\sAdmin\\s\xc3\xa4 type=1 iconid=300 savedb=1 sortid=0 namemode=0"
         " n_modifyp=75 n_member_addp=75 n_member_removep=75",
         Filled<TServerGroupListResponse>(
             [](TKestrunTS3& S, TServerGroupListResponse& R) { S.ServerGroupList(R); },
             [](const TServerGroupListResponse& R) {
                 return std::vector<TField>{
                     {u"sgid", &R.sgid},
                     {u"name", &R.name},
                     {u"type", &R.type},
                     {u"iconid", &R.iconid},
                     {u"savedb", &R.savedb},
                     {u"sortid", &R.sortid},
                     {u"namemode", &R.namemode},
                     {u"n_modifyp", &R.n_modifyp},
                     {u"n_member_addp", &R.n_member_addp},
                     {u"n_member_removep", &R.n_member_removep},
                 };
             }),
         [](TKestrunTS3& S) { return S.ServerGroupListCommand(); }});
    // Entry 1 has a bare client_nickname, and entry 2 has only cldbid.
    C.push_back({"servergroupclientlist -names",
                 "cldbid=1003 client_nickname=Mitglied\\s8\\sJ\xc3\xbcrgen\\s\xe2\x98\x85"
                 " client_unique_identifier=P5H2\\/x="
                 "|cldbid=1006 client_nickname client_unique_identifier=q4Vd=|cldbid=7",
                 Filled<TServerGroupClientListResponse>(
                     [](TKestrunTS3& S, TServerGroupClientListResponse& R) {
                         S.ServerGroupClientList(7, true, R);
                     },
                     [](const TServerGroupClientListResponse& R) {
                         return std::vector<TField>{
                             {u"cldbid", &R.cldbid},
                             {u"client_nickname", &R.client_nickname},
                             {u"client_unique_identifier", &R.client_unique_identifier},
                         };
                     }),
                 [](TKestrunTS3& S) { return S.ServerGroupClientListCommand(7, true); }});
    // Two group_id_end entries come before the permissions, so permid, permname and permdesc start
    // at entry 2; the last entry has a bare permname.
    C.push_back({"permissionlist -new",
                 "group_id_end=2|group_id_end=4|permid=1 permname=b_serverinstance_help_view"
                 " permdesc=Retrieve\\sinformation\\sabout\\sServerQuery\\scommands"
                 "|permid=2 permname=b_x permdesc=F\xc3\xbcr\\salle\\s(a\\/b)|permid=3 permname",
                 Filled<TPermissionListResponse>(
                     [](TKestrunTS3& S, TPermissionListResponse& R) { S.PermissionList(true, R); },
                     [](const TPermissionListResponse& R) {
                         return std::vector<TField>{
                             {u"group_id_end", &R.group_id_end},
                             {u"permid", &R.permid, 2},
                             {u"permname", &R.permname, 2},
                             {u"permdesc", &R.permdesc, 2},
                         };
                     }),
                 [](TKestrunTS3& S) { return S.PermissionListCommand(true); }});
    // permnegated and permskip are missing from later entries, and entry 2 has a bare permvalue.
    C.push_back(
        {"servergrouppermlist -permsid",
         "permsid=i_client_talk_power permvalue=75 permnegated=0 permskip=1"
         "|permsid=b_\xc3\xbc permvalue=-5 permnegated=1|permsid=i_x permvalue",
         Filled<TGenericPermListResponse>(
             [](TKestrunTS3& S, TGenericPermListResponse& R) { S.ServerGroupPermList(6, true, R); },
             [](const TGenericPermListResponse& R) {
                 return std::vector<TField>{
                     {u"permsid", &R.permsid},
                     {u"permvalue", &R.permvalue},
                     {u"permnegated", &R.permnegated},
                     {u"permskip", &R.permskip},
                 };
             }),
         [](TKestrunTS3& S) { return S.ServerGroupPermListCommand(6, true); }});
    // Entry 1 has a negative v, and entry 2 has only t.
    C.push_back({"permoverview",
                 "t=0 id1=5 id2=0 p=8470 v=75 n=0 s=1|t=1 id1=2 id2=0 p=8470 v=-1 n=1 s=0|t=2",
                 Filled<TPermOverviewResponse>(
                     [](TKestrunTS3& S, TPermOverviewResponse& R) {
                         // The same arguments go to the command built for the view, so both send
                         // the same line.
                         S.PermOverview(3, 12, {8470, 0}, R);
                     },
                     [](const TPermOverviewResponse& R) {
                         return std::vector<TField>{
                             {u"t", &R.t}, {u"id1", &R.id1}, {u"id2", &R.id2}, {u"p", &R.p},
                             {u"v", &R.v}, {u"n", &R.n},     {u"s", &R.s}};
                     }),
                 [](TKestrunTS3& S) {
                     return S.PermOverviewCommand(3, 12, {8470, 0});
                 }});
    // name and uid are bare in entry 0; entry 1 lacks ip, created and the invoker keys.
    C.push_back(
        {"banlist",
         "banid=5 ip=1.2.3.4 name uid created=1700000000 duration=0 invokername=Der\\sAdmin"
         " invokercldbid=2 invokeruid=abc\\/= reason=Spam\\s\\p\\s\xc3\xa4rger enforcements=3"
         "|banid=6 name=Tr\xc3\xb6ll.* duration=3600",
         Filled<TBanListResponse>([](TKestrunTS3& S, TBanListResponse& R) { S.BanList(R); },
                                  [](const TBanListResponse& R) {
                                      return std::vector<TField>{
                                          {u"banid", &R.banid},
                                          {u"ip", &R.ip},
                                          {u"name", &R.name},
                                          {u"uid", &R.uid},
                                          {u"created", &R.created},
                                          {u"duration", &R.duration},
                                          {u"invokername", &R.invokername},
                                          {u"invokercldbid", &R.invokercldbid},
                                          {u"invokeruid", &R.invokeruid},
                                          {u"reason", &R.reason},
                                          {u"enforcements", &R.enforcements},
                                      };
                                  }),
         [](TKestrunTS3& S) { return S.BanListCommand(); }});
    // Fractional speeds, one with more digits than the other, check Float against the record's
    // doubles.
    C.push_back({"ftlist",
                 "clid=2 cldbid=5 path=files\\/virtualserver_1\\/channel_3 name=Bild\\s\xc3\xbc.png"
                 " size=1024 sizedone=512 clientftfid=1 serverftfid=7 sender=0 status=1"
                 " current_speed=123.5 average_speed=100.25 runtime=3000"
                 "|clid=3 name=x current_speed=1.123456789",
                 Filled<TFtListResponse>([](TKestrunTS3& S, TFtListResponse& R) { S.FtList(R); },
                                         [](const TFtListResponse& R) {
                                             return std::vector<TField>{
                                                 {u"clid", &R.clid},
                                                 {u"cldbid", &R.cldbid},
                                                 {u"path", &R.path},
                                                 {u"name", &R.name},
                                                 {u"size", &R.size},
                                                 {u"sizedone", &R.sizedone},
                                                 {u"clientftfid", &R.clientftfid},
                                                 {u"serverftfid", &R.serverftfid},
                                                 {u"sender", &R.sender},
                                                 {u"status", &R.status},
                                                 {u"runtime", &R.runtime},
                                                 {u"current_speed", &R.current_speed},
                                                 {u"average_speed", &R.average_speed},
                                             };
                                         }),
                 [](TKestrunTS3& S) { return S.FtListCommand(); }});
    // Entry 1 lacks cid, path, datetime and incompletesize.
    C.push_back({"ftgetfilelist",
                 "cid=3 path=\\/bilder name=a\\sb.png size=12 datetime=1700000000 type=1"
                 " incompletesize=0|name=\xc3\xa4.txt size=3 type=0",
                 Filled<TFtGetFileListResponse>(
                     [](TKestrunTS3& S, TFtGetFileListResponse& R) {
                         // The same arguments, empty string included, go to the command built for
                         // the view.
                         S.FtGetFileList(3, u"", u"/bilder", R);
                     },
                     [](const TFtGetFileListResponse& R) {
                         return std::vector<TField>{
                             {u"cid", &R.cid},
                             {u"path", &R.path},
                             {u"name", &R.name},
                             {u"size", &R.size},
                             {u"datetime", &R.datetime},
                             {u"type", &R.type},
                             {u"incompletesize", &R.incompletesize},
                         };
                     }),
                 [](TKestrunTS3& S) { return S.FtGetFileListCommand(3, u"", u"/bilder"); }});
    // The log line holds escaped pipes, which must not split it into entries. The last entry is a
    // bare l, and last_pos and file_size sit only in entry 0.
    C.push_back(
        {"logview",
         "last_pos=0 file_size=2048 l=2026-01-01\\s12:00:00.000000\\pINFO\\s\\s\\s\\s"
         "\\pVirtualServer\\p\\s\\s1\\pgestartet|l=zweite\\sZeile\\s\xe2\x98\x85|l",
         Filled<TLogView301Response>(
             [](TKestrunTS3& S, TLogView301Response& R) { S.LogView(100, true, false, 0, R); },
             [](const TLogView301Response& R) {
                 return std::vector<TField>{
                     {u"last_pos", &R.last_pos}, {u"file_size", &R.file_size}, {u"l", &R.l}};
             }),
         [](TKestrunTS3& S) { return S.LogViewCommand(100, true, false, 0); }});
    return C;
}

// For each list, the typed method and the view get the same reply. What each exchange returns must
// match, the view must keep the bare data line, and every field must read as the record holds it.
TEST_F(ListViews, EveryListReadsAsItsRecord) {
    for (const TListCase& Case : Cases()) {
        SCOPED_TRACE(Case.Name);
        // The reply as the server sends it: the data line, "\n\r", then the status line.
        const std::string Reply = Case.Data + "\n\r" + Ok;
        std::vector<TField> Fields;
        // Fields is filled inside the exchange, so its pointers refer to the record that the typed
        // call just filled.
        const std::string Typed = Exchange(Reply, [&] { Fields = Case.Record(S); });
        TListView View;
        const std::string Viewed = Exchange(Reply, [&] { S.ListView(Case.Command(S), View); });
        EXPECT_EQ(Viewed, Typed) << "the view's command is the typed method's";
        EXPECT_EQ(View.Data(), Case.Data);
        ExpectSameAsRecord(View, Fields);
    }
}

// The client list's columns with a rule of their own are read from the text of their field.
TEST_F(ListViews, ClientListTextFieldsGiveTheCustomColumns) {
    // Entry 1 has bare client_servergroups and client_country keys, and a badges value with two
    // items joined by a colon.
    const std::string Data =
        "clid=1 client_servergroups=6,8 client_country=DE client_badges=overwolf=1"
        "|clid=2 client_servergroups client_country client_badges=overwolf=0:badges=abc";
    // One reply for the typed call here, and the same reply again for the view's call.
    Server.Reply(Data + "\n\r" + Ok);
    TClientListResponse Record;
    S.ClientList({.Groups = true, .Country = true, .Badges = true}, Record);
    Server.Reply(Data + "\n\r" + Ok);
    const TListView View =
        S.ListView(S.ClientListCommand({.Groups = true, .Country = true, .Badges = true}));
    TListReader R(View);
    const TListKey Groups = R.Key(u"client_servergroups"), Country = R.Key(u"client_country");
    const TListKey Badges = R.Key(u"client_badges");
    std::string Buffer;
    for (std::size_t i = 0; R.Next(); ++i) {
        Int64Array Ids;
        const std::string Text(R.Utf8(Groups, Buffer));
        // Splits the comma list by hand. For "6,8" the first comma is at 1, giving 6. Then find
        // finds none, so min takes the size 3, giving 8, and From becomes 4, which ends the loop.
        // A bare key gives an empty text and no ids.
        for (std::size_t From = 0; From < Text.size();) {
            const std::size_t Comma = std::min(Text.find(',', From), Text.size());
            Ids.push_back(std::stoll(Text.substr(From, Comma - From)));
            From = Comma + 1;
        }
        EXPECT_EQ(Ids, Record.client_servergroups[i]);
        EXPECT_EQ(R.Utf8(Country, Buffer), Record.client_country[i]);
        // The record's overwolf must be true exactly when ExtractInt64From finds 1 in the badges
        // text, so "overwolf=0:badges=abc" must read false.
        EXPECT_EQ(ExtractInt64From(u"overwolf", R.String(Badges)) == 1, Record.overwolf[i]);
    }
}

TEST(ListView, CountsEntriesAsTheRecordsDo) {
    struct TCase {
        std::string Data;
        std::size_t Entries;
    };
    // The count is the number of unescaped "|" plus one when the text after the last of them is
    // non-empty, e.g. "||" gives 2 and "a=1||b=2" gives 3. A tail that is only a cut-off multibyte
    // sequence counts as empty.
    const std::vector<TCase> Cases = {
        {"", 0},          {"a=1", 1},          {"a=1|", 1},        {"a=1||b=2", 3},
        {"|", 1},         {"||", 2},           {"a=1|\xc3", 1},    {"\xc3", 0},
        {"a=1|\xc3|", 2}, {"a=1|\xc3\xa4", 2}, {"a=\\p|b=\\p", 2},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Data);
        // The view is built straight from text, with no server involved.
        const TListView View(C.Data);
        EXPECT_EQ(View.Size(), C.Entries);
        TListReader R(View);
        std::size_t Seen = 0;
        while (R.Next()) ++Seen;
        EXPECT_EQ(Seen, C.Entries);
        EXPECT_FALSE(R.Next()) << "stays past the end";
    }
}

TEST(ListView, ReadsFieldsAsTheRecordsReadThem) {
    // Entry 0 packs one case per key: negative, the largest unsigned value, a number with junk
    // after it, a bare key, escapes, multibyte text, bytes that are not UTF-8, a float, two
    // booleans, an out-of-range byte and a repeated key.
    const TListView View(
        "n=42 neg=-7 big=18446744073709551615 bad=4x2 bare t=a\\sb\\/c u=\xc3\xbc\\s\xe2\x98\x85"
        " broken=\xc3(\xff f=1.5 b=1 b2=2 byte=300 dup=1 dup=2"
        "|n=1");
    TListReader R(View);
    const TListKey N = R.Key(u"n"), Neg = R.Key(u"neg"), Big = R.Key(u"big"), Bad = R.Key(u"bad");
    const TListKey Bare = R.Key(u"bare"), T = R.Key(u"t"), U = R.Key(u"u");
    const TListKey Broken = R.Key(u"broken"), F = R.Key(u"f"), B = R.Key(u"b"), B2 = R.Key(u"b2");
    const TListKey Byte = R.Key(u"byte"), Dup = R.Key(u"dup"), Gone = R.Key(u"gone");
    EXPECT_EQ(R.Key(u"t").Index, T.Index) << "a name resolves once";
    ASSERT_TRUE(R.Next());
    std::string Buffer;
    EXPECT_EQ(R.Int64(N), 42);
    EXPECT_EQ(R.Int64(Neg), -7);
    // 18446744073709551615 is 2^64 - 1, the top of the unsigned 64-bit range, and it must read
    // without overflow.
    EXPECT_EQ(R.UInt64(Big), 18446744073709551615u);
    EXPECT_EQ(R.Int64(Bad), 0) << "no number, a blank after it";
    EXPECT_FALSE(R.Has(Bare)) << "a bare key is no item with a value";
    EXPECT_EQ(R.String(Bare), u"");
    EXPECT_EQ(R.String(T), u"a b/c");
    EXPECT_EQ(R.Utf8(U, Buffer), "\xc3\xbc \xe2\x98\x85");
    EXPECT_EQ(R.String(U), u"\u00fc \u2605");
    // Bytes that are not UTF-8 read as the decoder reads them, as valid UTF-8.
    EXPECT_EQ(Utf8ToUtf16(R.Utf8(Broken, Buffer)), R.String(Broken));
    EXPECT_TRUE(IsUtf8(R.Utf8(Broken, Buffer)));
    EXPECT_EQ(R.Float(F), 1.5);
    // b2=2 reads false below, so Boolean is not a test for nonzero.
    EXPECT_TRUE(R.Boolean(B));
    EXPECT_FALSE(R.Boolean(B2));
    // A byte read keeps the low eight bits: 300 becomes 44.
    EXPECT_EQ(R.Byte(Byte), 300 % 256);
    EXPECT_EQ(R.Int64(Dup), 1) << "the first item wins";
    // A key the entry lacks: the records' defaults.
    EXPECT_FALSE(R.Has(Gone));
    // Int64 and Float default to -1, so only Has tells an absent key from an explicit -1.
    EXPECT_EQ(R.Int64(Gone), -1);
    EXPECT_EQ(R.UInt64(Gone), 0u);
    EXPECT_EQ(R.Utf8(Gone, Buffer), "");
    EXPECT_FALSE(R.Boolean(Gone));
    EXPECT_EQ(R.Byte(Gone), 255);
    EXPECT_EQ(R.Float(Gone), -1.0);
    ASSERT_TRUE(R.Next());
    EXPECT_EQ(R.Int64(N), 1);
    EXPECT_EQ(R.Int64(Neg), -1) << "nothing of the entry before";
    // Entry gives the current entry's raw text, without the separator.
    EXPECT_EQ(R.Entry(), "n=1");
}

TEST(ListView, TextWithoutEscapesIsReadWhereItLies) {
    const TListView View("a=plain b=esc\\saped c=\xc3\xbc");
    TListReader R(View);
    const TListKey A = R.Key(u"a"), B = R.Key(u"b"), C = R.Key(u"c");
    ASSERT_TRUE(R.Next());
    std::string Buffer;
    const std::string_view Plain = R.Utf8(A, Buffer);
    // a's value begins two bytes in, after "a=", and comes back as a view into the reply itself.
    EXPECT_EQ(Plain.data(), View.Data().data() + 2) << "no copy";
    // c's value starts at byte 22: "a=plain " takes 8 bytes, "b=esc\saped " takes 12 more, then
    // "c=" takes 2. Multibyte text without escapes is not copied either.
    EXPECT_EQ(R.Utf8(C, Buffer).data(), View.Data().data() + 22);
    const std::string_view Escaped = R.Utf8(B, Buffer);
    EXPECT_EQ(Escaped, "esc aped");
    // The returned view points into Buffer, so it holds only until another read reuses Buffer.
    EXPECT_EQ(Escaped.data(), Buffer.data()) << "unescaped into the caller's buffer";
}

// Keys that no record uses (a blank or "=" in them, non-ASCII) are read from the decoded entry,
// as the text functions read them; a key added on an entry is found in it at once.
TEST(ListView, OddKeysAndKeysAddedOnTheWay) {
    // Entry 0 has a key with a blank, a non-ASCII key and x; entry 1 has only x.
    const TListView View("a b=1 \xc3\xa4=2 x=3|x=4");
    TListReader R(View);
    ASSERT_TRUE(R.Next());
    EXPECT_EQ(R.Int64(R.Key(u"x")), 3);
    EXPECT_EQ(R.Int64(R.Key(u"a b")), 1);
    EXPECT_EQ(R.Int64(R.Key(u"\u00e4")), 2);
    // A key holding "=" reads whatever ExtractStringFrom finds in the decoded entry.
    EXPECT_EQ(R.String(R.Key(u"x=")), ExtractStringFrom(u"x=", u"a b=1 \u00e4=2 x=3"));
    ASSERT_TRUE(R.Next());
    EXPECT_EQ(R.Int64(R.Key(u"x")), 4);
    // A key first resolved on entry 0 still works on later entries and gives the default when that
    // entry lacks it.
    EXPECT_EQ(R.Int64(R.Key(u"a b")), -1);
    // Rewind starts the reader over; Next then returns to entry 0, and the keys resolved earlier
    // still work.
    R.Rewind();
    ASSERT_TRUE(R.Next());
    EXPECT_EQ(R.Row(), 0u);
    EXPECT_EQ(R.Int64(R.Key(u"x")), 3);
    // A key index that this reader never gave out is refused with EListError.
    EXPECT_THROW((void)R.Int64(TListKey{99}), EListError);
}

TEST_F(ListViews, KeepsItsReplyAfterLaterCommands) {
    Server.Reply(std::string("clid=1 client_nickname=Anna|clid=2 client_nickname=Bob\n\r") + Ok);
    TListView View;
    S.ListView(u"clientlist", View);
    EXPECT_TRUE(S.Lines().empty()) << "the reply changed hands";
    Server.Reply(std::string("clid=3 client_nickname=Carl\n\r") + Ok);
    // The returning form gives a second view, which holds a reply of its own.
    TListView Other = S.ListView(u"clientlist");
    Server.Reply(std::string("version=3.13.7 build=1 platform=Linux\n\r") + Ok);
    TVersionResponse Version;
    // A later, different command runs before View is read and must not disturb it.
    S.Version(Version);
    TListReader R(View);
    const TListKey Nick = R.Key(u"client_nickname");
    std::vector<std::u16string> Names;
    while (R.Next()) Names.push_back(R.String(Nick));
    EXPECT_EQ(Names, (std::vector<std::u16string>{u"Anna", u"Bob"}));
    EXPECT_EQ(Other.Data(), "clid=3 client_nickname=Carl");

    // A refusal raises as the typed method does and leaves the view as it was.
    Server.Reply("error id=1281 msg=database\\sempty\\sresult\\sset\n\r");
    EXPECT_THROW(S.ListView(u"clientlist", View), TTS3Error);
    EXPECT_EQ(View.Size(), 2u);
    // With FIgnoreEmptyResult set, the same error id 1281 empties the view instead of throwing.
    S.FIgnoreEmptyResult = true;
    Server.Reply("error id=1281 msg=database\\sempty\\sresult\\sset\n\r");
    S.ListView(u"clientlist", View);
    EXPECT_TRUE(View.Empty());
    // A command containing the "\n\r" line end is refused with EInvalidCommand instead of being
    // sent.
    EXPECT_THROW(S.ListView(u"clientlist\n\rquit", View), EInvalidCommand);
}

TEST_F(ListViews, CommandsRefuseBadArgumentsBeforeSending) {
    // The three arrays hold two, one and two elements, and the command builder throws EListError.
    EXPECT_THROW((void)S.FtGetFileInfoCommand({1, 2}, {u""}, {u"a", u"b"}), EListError);
    // A string with an embedded NUL, built with an explicit length of 3, is refused.
    EXPECT_THROW((void)S.ChannelFindCommand(std::u16string(u"a\0b", 3)), EInvalidCommand);
    // Both refusals happen before anything is sent.
    EXPECT_EQ(Server.Received(), "");
}

// The in-place forms write into the caller's record: its strings keep their storage, and the
// columns that the call does not fill are emptied rather than left from an earlier call.
TEST_F(ListViews, InPlaceFormsFillTheCallersRecord) {
    const std::string Catalogue =
        std::string(
            "permid=1 permname=b_serverinstance_help_view permdesc=Erlaubt\\sdie\\sHilfe"
            "|permid=2 permname=b_x permdesc=y\n\r") +
        Ok;
    TPermissionListResponse R;
    Server.Reply(Catalogue);
    S.PermissionList(false, R);
    // The address of the first permname's characters, kept to compare after a second fill of the
    // same record.
    const char16_t* Name = R.permname[0].data();
    Server.Reply(Catalogue);
    S.PermissionList(false, R);
    EXPECT_EQ(R.permname[0].data(), Name) << "the string kept its storage";
    EXPECT_EQ(R.permname, (StringArray{u"b_serverinstance_help_view", u"b_x"}));
    EXPECT_EQ(R.permdesc[0], u"Erlaubt die Hilfe");
    // A false flag sends the plain command, and the server saw it exactly twice.
    EXPECT_EQ(Server.Received(), "permissionlist\n\rpermissionlist\n\r");

    TServerGroupClientListResponse Members;
    Server.Reply(std::string("cldbid=1 client_nickname=A client_unique_identifier=x\n\r") + Ok);
    S.ServerGroupClientList(7, true, Members);
    Server.Reply(std::string("cldbid=2|cldbid=3\n\r") + Ok);
    // This call asks without names, so the name columns from the first call must not survive.
    S.ServerGroupClientList(7, false, Members);
    EXPECT_EQ(Members.cldbid, (Int64Array{2, 3}));
    EXPECT_TRUE(Members.client_nickname.empty());
    EXPECT_TRUE(Members.client_unique_identifier.empty());

    TGenericPermListResponse Perms;
    Server.Reply(std::string("permid=5 permvalue=1 permnegated=0 permskip=0\n\r") + Ok);
    // The first call reads permid and the second permsid, so the second fill must drop the permid
    // column.
    S.ChannelPermList(3, false, Perms);
    Server.Reply(std::string("permsid=i_a permvalue=2 permnegated=0 permskip=0\n\r") + Ok);
    S.ChannelPermList(3, true, Perms);
    EXPECT_EQ(Perms.permsid, StringArray{u"i_a"});
    EXPECT_TRUE(Perms.permid.empty());
    EXPECT_EQ(Perms.permvalue, Int64Array{2});
}

// An override of the in-place form changes every form; the returning form hands back what it
// filled.
TEST(ListViewDispatch, ReturningAndShorterFormsGoThroughTheInPlaceForm) {
    // Both overrides only write into the record, so any call that reaches them sends nothing.
    struct TRecording : TKestrunTS3 {
        using TKestrunTS3::PermFind;
        using TKestrunTS3::TKestrunTS3;
        void PermFind(const Int64Array& Ids, TPermFindResponse& R) override { R.p = Ids; }
        using TKestrunTS3::ServerGroupList;
        void ServerGroupList(TServerGroupListResponse& R) override { R.sgid = {42}; }
    };
    Testing::TLoopbackServer Server;
    TRecording S(u"127.0.0.1", Server.Port());
    TPermFindResponse Find;
    // The single-id form passes one id to the overridden PermFind, which gives p = {7}.
    S.PermFindSingle(7, Find);
    EXPECT_EQ(Find.p, Int64Array{7});
    // The returning form fills a record through the same override and hands it back.
    EXPECT_EQ(S.PermFind(Int64Array{8, 9}).p, (Int64Array{8, 9}));
    EXPECT_EQ(S.ServerGroupList().sgid, Int64Array{42});
    // Every form went through an override, so the server received nothing.
    EXPECT_EQ(Server.Received(), "");
}

}  // namespace
}  // namespace KestrunTS3A
