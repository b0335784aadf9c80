// Instance and virtual-server administration against the scripted loopback server: the exact
// bytes sent, and how replies written as a server writes them land in the records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "administration_replies.h"
#include "command_test.h"
#include "loopback_server.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;

using Testing::Ok;
using Testing::ServerInfoReply;

class Administration : public Testing::TCommandTest {};

// Each case runs one call against a server that answers Ok, and the bytes the call sent must match
// exactly. Every command line ends in LF CR, in that order, with its values escaped and its
// numbers written in decimal.
TEST_F(Administration, SendsExactBytes) {
    // Name labels a failing case, Call drives the session, and Bytes is the complete line expected
    // on the wire.
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&)> Call;
        std::string Bytes;
    };
    // The response records live outside the table because the capturing lambdas hold references to
    // them, so they must outlive Cases. Their contents are not checked in this test.
    TVersionResponse Version;
    THostInfoResponse Host;
    TInstanceInfoResponse Instance;
    TBindingListResponse Bindings;
    TWhoAmIResponse Who;
    TServerListResponse List;
    TServerIDGetByPortResponse Ids;
    TServerCreateResponse Created;
    TServerTempPasswordListResponse Passwords;
    TServerInfoResponse Info;
    TServerInfoAntifloodKickResponse Kick;
    TServerRequestConnectionInfoResponse Conn;
    std::u16string Snapshot;
    TLogViewResponse Log;
    TLogView301Response Log301;
    // Cases is built once, and every call runs in table order on the one session S.
    const std::vector<TCase> Cases = {
        {"version", [&](TKestrunTS3& S) { S.Version(Version); }, "version\n\r"},
        {"hostinfo", [&](TKestrunTS3& S) { S.HostInfo(Host); }, "hostinfo\n\r"},
        {"instanceinfo", [&](TKestrunTS3& S) { S.InstanceInfo(Instance); }, "instanceinfo\n\r"},
        {"instanceedit single",
         [](TKestrunTS3& S) {
             // The single form sends exactly one key=value pair, with the value given as text.
             S.InstanceEditSingle(u"serverinstance_serverquery_flood_commands", u"50");
         },
         "instanceedit serverinstance_serverquery_flood_commands=50\n\r"},
        {"instanceedit bare", [](TKestrunTS3& S) { S.InstanceEdit({}, {}); }, "instanceedit\n\r"},
        {"instanceedit escaped, surplus value ignored",
         [](TKestrunTS3& S) {
             // There are three values for two keys, and the third, z, appears nowhere in the line.
             // The first value shows the escaping: x y|/ becomes x\sy\p\/, with a blank as \s, a
             // bar as \p and a slash as \/.
             S.InstanceEdit({u"a", u"serverinstance_serverquery_ban_time"},
                            {u"x y|/", u"-1", u"z"});
         },
         "instanceedit a=x\\sy\\p\\/ serverinstance_serverquery_ban_time=-1\n\r"},
        {"bindinglist", [&](TKestrunTS3& S) { S.BindingList(Bindings); }, "bindinglist\n\r"},
        {"whoami", [&](TKestrunTS3& S) { S.WhoAmI(Who); }, "whoami\n\r"},
        {"serverlist", [&](TKestrunTS3& S) { S.ServerList(false, false, false, false, List); },
         "serverlist\n\r"},
        {"serverlist, every flag in order",
         [&](TKestrunTS3& S) { S.ServerList(true, true, true, true, List); },
         "serverlist -uid -all -short -onlyoffline\n\r"},
        {"serverlist -all", [&](TKestrunTS3& S) { S.ServerList(false, true, false, false, List); },
         "serverlist -all\n\r"},
        {"serveridgetbyport", [&](TKestrunTS3& S) { S.ServerIDGetByPort(9987, Ids); },
         "serveridgetbyport virtualserver_port=9987\n\r"},
        {"serverdelete", [](TKestrunTS3& S) { S.ServerDelete(1); }, "serverdelete sid=1\n\r"},
        {"serverstart, negative", [](TKestrunTS3& S) { S.ServerStart(-2147483647 - 1); },
         "serverstart sid=-2147483648\n\r"},
        {"serverstop, largest", [](TKestrunTS3& S) { S.ServerStop(2147483647); },
         "serverstop sid=2147483647\n\r"},
        {"servercreate bare", [&](TKestrunTS3& S) { S.ServerCreate({}, {}, Created); },
         "servercreate\n\r"},
        {"servercreate, pairs in order, escaped",
         [&](TKestrunTS3& S) {
             // Pairs go out in the order of the keys, each value escaped, so Mein Server|2 becomes
             // Mein\sServer\p2 while 9988 stays as it is.
             S.ServerCreate({u"virtualserver_name", u"virtualserver_port"},
                            {u"Mein Server|2", u"9988"}, Created);
         },
         "servercreate virtualserver_name=Mein\\sServer\\p2 virtualserver_port=9988\n\r"},
        {"servertemppasswordadd without channel password",
         [](TKestrunTS3& S) { S.ServerTempPasswordAdd(u"geheim", u"", 0, 0); },
         "servertemppasswordadd pw=geheim desc= duration=0 tcid=0\n\r"},
        {"servertemppasswordadd, escaped, with channel password",
         [](TKestrunTS3& S) {
             // The non-ASCII letters leave as their UTF-8 bytes and the bar in the description as
             // \p, while tcid takes the largest int64 unchanged. The channel password, given here
             // as a fifth argument, is added as tcpw=c\/d; the case above without it sends no tcpw
             // at all.
             S.ServerTempPasswordAdd(u"a b", u"für Gäste|heute", -1, 9223372036854775807, u"c/d");
         },
         "servertemppasswordadd pw=a\\sb desc=f\xc3\xbcr\\sG\xc3\xa4ste\\pheute duration=-1 "
         "tcid=9223372036854775807 tcpw=c\\/d\n\r"},
        {"servertemppassworddel", [](TKestrunTS3& S) { S.ServerTempPasswordDel(u"x y"); },
         "servertemppassworddel pw=x\\sy\n\r"},
        {"servertemppasswordlist", [&](TKestrunTS3& S) { S.ServerTempPasswordList(Passwords); },
         "servertemppasswordlist\n\r"},
        {"serverinfo", [&](TKestrunTS3& S) { S.ServerInfo(Info); }, "serverinfo\n\r"},
        {"serverinfo, kick shape", [&](TKestrunTS3& S) { S.ServerInfo(Kick); }, "serverinfo\n\r"},
        {"serverrequestconnectioninfo",
         [&](TKestrunTS3& S) { S.ServerRequestConnectionInfo(Conn); },
         "serverrequestconnectioninfo\n\r"},
        {"serveredit single",
         [](TKestrunTS3& S) { S.ServerEditSingle(u"virtualserver_name", u"My Server"); },
         "serveredit virtualserver_name=My\\sServer\n\r"},
        {"serveredit bare", [](TKestrunTS3& S) { S.ServerEdit({}, {}); }, "serveredit\n\r"},
        {"serveredit two",
         [](TKestrunTS3& S) {
             // Two keys with two values give both pairs in key order, and only the password needs
             // escapes.
             S.ServerEdit({u"virtualserver_maxclients", u"virtualserver_password"},
                          {u"64", u"a b"});
         },
         "serveredit virtualserver_maxclients=64 virtualserver_password=a\\sb\n\r"},
        {"serversnapshotcreate", [&](TKestrunTS3& S) { S.ServerSnapshotCreate(false, Snapshot); },
         "serversnapshotcreate\n\r"},
        {"serversnapshotdeploy sends the text as it is",
         [](TKestrunTS3& S) { S.ServerSnapshotDeploy(u"hash=1\\s2|x=\\/ y", true); },
         "serversnapshotdeploy hash=1\\s2|x=\\/ y\n\r"},
        {"sendtextmessage", [](TKestrunTS3& S) { S.SendTextMessage(3, 1, u"hello world"); },
         "sendtextmessage targetmode=3 target=1 msg=hello\\sworld\n\r"},
        {"sendtextmessage, large target",
         [](TKestrunTS3& S) { S.SendTextMessage(255, -9223372036854775807 - 1, u"|"); },
         "sendtextmessage targetmode=255 target=-9223372036854775808 msg=\\p\n\r"},
        {"logview limitcount", [&](TKestrunTS3& S) { S.LogView(100, Log); },
         "logview limitcount=100\n\r"},
        {"logview comparator and timestamp",
         [&](TKestrunTS3& S) { S.LogView(65535, u'<', 0, Log); },
         "logview limitcount=65535 comparator=< timestamp=0\n\r"},
        {"logview, negative timestamp leaves both out",
         [&](TKestrunTS3& S) { S.LogView(100, u'>', -1, Log); }, "logview limitcount=100\n\r"},
        {"logview lines", [&](TKestrunTS3& S) { S.LogView(50, true, false, 0, Log301); },
         "logview lines=50 reverse=1 instance=0 begin_pos=0\n\r"},
        {"logadd", [](TKestrunTS3& S) { S.LogAdd(4, u"Bot läuft"); },
         "logadd loglevel=4 logmsg=Bot\\sl\xc3\xa4uft\n\r"},
        {"gm empty", [](TKestrunTS3& S) { S.GM(u""); }, "gm msg=\n\r"},
        {"plugincmd", [](TKestrunTS3& S) { S.PluginCmd(u"ping", u"a b", 2); },
         "plugincmd name=ping data=a\\sb targetmode=2\n\r"},
        {"plugincmd with target after its mode",
         [](TKestrunTS3& S) { S.PluginCmd(u"ping", u"", 5, 2); },
         "plugincmd name=ping data= targetmode=2 target=5\n\r"},
        {"dummy_connectfailed", [](TKestrunTS3& S) { S.DummyConnectFailed(); },
         "dummy_connectfailed\n\r"},
        {"dummy_connectionlost", [](TKestrunTS3& S) { S.DummyConnectionLost(); },
         "dummy_connectionlost\n\r"},
        {"dummy_newip", [](TKestrunTS3& S) { S.DummyNewIp(); }, "dummy_newip\n\r"},
        {"connectioninfoautoupdate", [](TKestrunTS3& S) { S.ConnectionInfoAutoUpdate(); },
         "connectioninfoautoupdate\n\r"},
        {"setconnectioninfo", [](TKestrunTS3& S) { S.SetConnectionInfo(); },
         "setconnectioninfo\n\r"},
        {"clientsitereport", [](TKestrunTS3& S) { S.ClientSiteReport(); }, "clientsitereport\n\r"},
        {"verifyserverpassword", [](TKestrunTS3& S) { S.VerifyServerPassword(); },
         "verifyserverpassword\n\r"},
        {"verifychannelpassword", [](TKestrunTS3& S) { S.VerifyChannelPassword(); },
         "verifychannelpassword\n\r"},
        {"serverprocessstop", [](TKestrunTS3& S) { S.ServerProcessStop(); },
         "serverprocessstop\n\r"},
    };
    // EXPECT_EQ keeps going after a mismatch, so one run reports every failing case, each labelled
    // by its Name.
    for (const TCase& C : Cases) {
        EXPECT_EQ(Exchange(Ok, [&] { C.Call(S); }), C.Bytes) << C.Name;
    }
}

// The version record is filled from the reply before the error line decides the outcome, so even a
// refusal overwrites earlier values with the readers' defaults.
TEST_F(Administration, VersionReadsItsRecordBeforeCheckingTheErrorLine) {
    TVersionResponse R;
    // build=1655727713 must come through as a number, while version and platform come through as
    // text.
    Exchange("version=3.13.7 build=1655727713 platform=Linux\n\r" + Ok, [&] { S.Version(R); });
    EXPECT_EQ(R.version, u"3.13.7");
    EXPECT_EQ(R.build, 1655727713);
    EXPECT_EQ(R.platform, u"Linux");
    // Refused without a data line: the record takes the readers' defaults all the same.
    Exchange("error id=2568 msg=insufficient\\sclient\\spermissions\n\r",
             [&] { EXPECT_THROW(S.Version(R), TTS3Error); });
    // After the refusal, the values of the successful call above are gone: the texts are empty and
    // the number is -1.
    EXPECT_EQ(R.version, u"");
    EXPECT_EQ(R.build, -1);
    EXPECT_EQ(R.platform, u"");
}

// These are spot checks of host and instance figures. Each asserted field is read by its own key,
// and a key absent from the reply leaves -1.
TEST_F(Administration, HostAndInstanceFigures) {
    THostInfoResponse H;
    Exchange(
        "instance_uptime=4711 host_timestamp_utc=1700000000 virtualservers_running_total=2 "
        "virtualservers_total_maxclients=64 virtualservers_total_clients_online=5 "
        "virtualservers_total_channels_online=9 connection_filetransfer_bandwidth_sent=1 "
        "connection_filetransfer_bandwidth_received=2 connection_filetransfer_bytes_sent_total=3 "
        "connection_filetransfer_bytes_received_total=4 connection_packets_sent_total=5 "
        "connection_bytes_sent_total=6 connection_packets_received_total=7 "
        "connection_bytes_received_total=8 connection_bandwidth_sent_last_second_total=9 "
        "connection_bandwidth_sent_last_minute_total=10 "
        "connection_bandwidth_received_last_second_total=11\n\r" +
            Ok,
        [&] { S.HostInfo(H); });
    EXPECT_EQ(H.instance_uptime, 4711);
    EXPECT_EQ(H.host_timestamp_utc, 1700000000);
    EXPECT_EQ(H.virtualservers_total_channels_online, 9);
    EXPECT_EQ(H.connection_filetransfer_bytes_received_total, 4);
    EXPECT_EQ(H.connection_bandwidth_received_last_second_total, 11);
    EXPECT_EQ(H.connection_bandwidth_received_last_minute_total, -1);  // not in the reply

    // The server writes "no limit" as the largest unsigned number, which a signed field does not
    // take: 0 when another item follows, -3 at the end of the line.
    TInstanceInfoResponse I;
    Exchange(
        "serverinstance_database_version=26 serverinstance_filetransfer_port=30033 "
        "serverinstance_max_download_total_bandwidth=18446744073709551615 "
        "serverinstance_max_upload_total_bandwidth=18446744073709551615 "
        "serverinstance_guest_serverquery_group=1 serverinstance_serverquery_flood_commands=10 "
        "serverinstance_serverquery_flood_time=3 serverinstance_serverquery_ban_time=600 "
        "serverinstance_template_serveradmin_group=6 "
        "serverinstance_template_serverdefault_group=8 "
        "serverinstance_template_channeladmin_group=5 "
        "serverinstance_template_channeldefault_group=8 serverinstance_permissions_version=19 "
        "serverinstance_pending_connections_per_ip=18446744073709551615\n\r" +
            Ok,
        [&] { S.InstanceInfo(I); });
    EXPECT_EQ(I.serverinstance_database_version, 26);
    EXPECT_EQ(I.serverinstance_filetransfer_port, 30033);
    // Of the unsigned maximums in the reply, the download one stands mid-line and the
    // pending-connections one stands last, so this assertion and the final one cover both
    // outcomes.
    EXPECT_EQ(I.serverinstance_max_download_total_bandwidth, 0);
    EXPECT_EQ(I.serverinstance_serverquery_flood_commands, 10);
    EXPECT_EQ(I.serverinstance_serverquery_ban_time, 600);
    EXPECT_EQ(I.serverinstance_template_channeldefault_group, 8);
    EXPECT_EQ(I.serverinstance_permissions_version, 19);
    EXPECT_EQ(I.serverinstance_pending_connections_per_ip, -3);
}

// The table-driven fill gives what the plain Read operations give on the same reply, for every
// field: escaped texts, numbers that do not parse, a key that is the start of another, a key
// missing.
TEST_F(Administration, WhoAmIFillsWhatTheReadOperationsRead) {
    // Each case is one reply line. Afterwards the same session is asked directly through its Read
    // operations, so the check holds whatever the readers give, as long as the table fill and the
    // readers agree.
    struct TCase {
        const char* Name;
        std::string Line;
    };
    // before use has keys without '='. odd values puts virtualserver_portx=1 ahead of
    // virtualserver_port, so a match on the key's start alone would take 1. It also has 99x, which
    // does not parse, an empty value, one past the largest int64, and a bare key.
    const TCase Cases[] = {
        {"before use",
         "virtualserver_status=unknown virtualserver_id=0 virtualserver_unique_identifier "
         "virtualserver_port=0 client_id=0 client_channel_id=0 client_nickname "
         "client_database_id=0 client_login_name client_unique_identifier "
         "client_origin_server_id=0"},
        {"after use",
         "virtualserver_status=online virtualserver_id=1 "
         "virtualserver_unique_identifier=gNX\\/kb4sd9w1XiBfIS+mTIlSfO4= virtualserver_port=9987 "
         "client_id=3 client_channel_id=1 client_nickname=serveradmin\\sfrom\\s127.0.0.1:41134 "
         "client_database_id=1 client_login_name=serveradmin client_unique_identifier=serveradmin "
         "client_origin_server_id=0"},
        {"odd values",
         "virtualserver_portx=1 virtualserver_port=99x client_id= client_channel_id=-7 "
         "client_nickname=a\\pb client_database_id=9223372036854775808 client_origin_server_id"},
    };
    // SCOPED_TRACE names the case in every failure inside the loop body.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A fresh record for each case means no field can pass by keeping the previous case's
        // value.
        TWhoAmIResponse R;
        Exchange(C.Line + "\n\r" + Ok, [&] { S.WhoAmI(R); });
        EXPECT_EQ(R.virtualserver_status, S.ReadString(u"virtualserver_status"));
        EXPECT_EQ(R.virtualserver_unique_identifier,
                  S.ReadString(u"virtualserver_unique_identifier"));
        EXPECT_EQ(R.virtualserver_port, S.ReadInt64(u"virtualserver_port"));
        EXPECT_EQ(R.virtualserver_id, S.ReadInt64(u"virtualserver_id"));
        EXPECT_EQ(R.client_id, S.ReadInt64(u"client_id"));
        EXPECT_EQ(R.client_channel_id, S.ReadInt64(u"client_channel_id"));
        EXPECT_EQ(R.client_nickname, S.ReadString(u"client_nickname"));
        EXPECT_EQ(R.client_database_id, S.ReadInt64(u"client_database_id"));
        EXPECT_EQ(R.client_login_name, S.ReadString(u"client_login_name"));
        EXPECT_EQ(R.client_unique_identifier, S.ReadString(u"client_unique_identifier"));
        EXPECT_EQ(R.client_origin_server_id, S.ReadInt64(u"client_origin_server_id"));
    }
    // The table comparison alone would pass if both sides read wrongly in the same way, so the
    // after-use line is read again and checked against literal expectations.
    TWhoAmIResponse R;
    Exchange(std::string(Cases[1].Line) + "\n\r" + Ok, [&] { S.WhoAmI(R); });
    // \/ in the reply is a slash in the record, and each \s in the nickname is a blank.
    EXPECT_EQ(R.virtualserver_unique_identifier, u"gNX/kb4sd9w1XiBfIS+mTIlSfO4=");
    EXPECT_EQ(R.client_nickname, u"serveradmin from 127.0.0.1:41134");
    EXPECT_EQ(R.virtualserver_port, 9987);
}

// BindingList replaces the column: the three old entries become the two of the reply, not five.
TEST_F(Administration, BindingListColumns) {
    TBindingListResponse R;
    R.ip = {u"old", u"old", u"old"};
    Exchange("ip=0.0.0.0|ip=::\n\r" + Ok, [&] { S.BindingList(R); });
    EXPECT_EQ(R.ip, (StringArray{u"0.0.0.0", u"::"}));
    // With FIgnoreEmptyResult set, error 1281 is taken as a result with no entries. Nothing is
    // thrown, and the column is emptied.
    S.FIgnoreEmptyResult = true;
    Exchange("error id=1281 msg=database\\sempty\\sresult\\sset\n\r", [&] { S.BindingList(R); });
    EXPECT_TRUE(R.ip.empty());
}

// One entry as the server lists it with -uid, and one of a server that is not running.
const std::string ServerListReply =
    "virtualserver_id=1 virtualserver_port=9987 virtualserver_status=online "
    "virtualserver_clientsonline=3 virtualserver_queryclientsonline=1 "
    "virtualserver_maxclients=32 virtualserver_uptime=4242 "
    "virtualserver_name=TeamSpeak\\s]I[\\sServer virtualserver_autostart=1 "
    "virtualserver_machine_id virtualserver_unique_identifier=gNX\\/kb4sd9w1XiBfIS+mTIlSfO4=|"
    "virtualserver_id=2 virtualserver_port=9988 virtualserver_status=offline "
    "virtualserver_maxclients=32 virtualserver_name=Zweiter virtualserver_machine_id=m2 "
    "virtualserver_unique_identifier=abc\n\r" +
    Ok;

// The first flag set here is -uid. The reply has one entry with every column and one for a stopped
// server that lacks several. Each column keeps one slot per entry, and missing values give -1,
// false or an empty text.
TEST_F(Administration, ServerListFillsTheColumnsOfItsFlags) {
    TServerListResponse R;
    Exchange(ServerListReply, [&] { S.ServerList(true, false, false, false, R); });
    EXPECT_EQ(R.virtualserver_id, (Int64Array{1, 2}));
    EXPECT_EQ(R.virtualserver_port, (Int64Array{9987, 9988}));
    EXPECT_EQ(R.virtualserver_status, (StringArray{u"online", u"offline"}));
    // Server 2 has no clientsonline, queryclientsonline or uptime, so its slot holds -1.
    EXPECT_EQ(R.virtualserver_clientsonline, (Int64Array{3, -1}));
    EXPECT_EQ(R.virtualserver_queryclientsonline, (Int64Array{1, -1}));
    EXPECT_EQ(R.virtualserver_maxclients, (Int64Array{32, 32}));
    EXPECT_EQ(R.virtualserver_uptime, (Int64Array{4242, -1}));
    EXPECT_EQ(R.virtualserver_name, (StringArray{u"TeamSpeak ]I[ Server", u"Zweiter"}));
    EXPECT_EQ(R.virtualserver_autostart, (BooleanArray{true, false}));  // missing: false
    // virtualserver_machine_id without '=' gives an empty text for server 1, and server 2 carries
    // m2.
    EXPECT_EQ(R.virtualserver_machine_id, (StringArray{u"", u"m2"}));
    EXPECT_EQ(R.virtualserver_unique_identifier,
              (StringArray{u"gNX/kb4sd9w1XiBfIS+mTIlSfO4=", u"abc"}));

    // The short form fills id, port and status only; the rest keeps the earlier call's values,
    // the unique identifiers too although they were asked for.
    Exchange("virtualserver_id=5 virtualserver_port=1 virtualserver_status=online\n\r" + Ok,
             [&] { S.ServerList(true, false, true, false, R); });
    // The short reply has one entry, so the columns it fills shrink to one slot.
    EXPECT_EQ(R.virtualserver_id, Int64Array{5});
    EXPECT_EQ(R.virtualserver_status, StringArray{u"online"});
    EXPECT_EQ(R.virtualserver_maxclients, (Int64Array{32, 32}));
    EXPECT_EQ(R.virtualserver_unique_identifier.size(), 2u);

    // Without -uid the identifiers are not touched; an empty result gives no entries.
    S.FIgnoreEmptyResult = true;
    // Without -uid and with an empty result, every column this form fills is cleared.
    Exchange("error id=1281 msg=database\\sempty\\sresult\\sset\n\r",
             [&] { S.ServerList(false, false, false, false, R); });
    EXPECT_TRUE(R.virtualserver_id.empty());
    EXPECT_TRUE(R.virtualserver_autostart.empty());
    EXPECT_EQ(R.virtualserver_unique_identifier.size(), 2u);
}

// Server ids by port are compared as strings. Then servercreate's three results are read from
// replies with normal, wrapping and missing values.
TEST_F(Administration, ServerIdsByPortAndCreation) {
    TServerIDGetByPortResponse Ids;
    Exchange("server_id=1|server_id=07\n\r" + Ok, [&] { S.ServerIDGetByPort(9987, Ids); });
    EXPECT_EQ(Ids.server_id, (StringArray{u"1", u"07"}));  // the text as sent

    struct TCase {
        const char* Name;
        std::string Reply;
        std::int32_t Sid, Port;
        std::u16string Token;
    };
    // In low 32 bits, sid=4294967297 is 2^32 + 1 and lands as 1, and port 2147483648 is 2^31 and
    // lands as -2147483648. In missing, a bare token gives an empty text and the two absent
    // numbers give -1.
    const TCase Cases[] = {
        {"as a server writes it",
         "sid=2 virtualserver_port=9988 token=eKnFZQ9EK7G7MhtuQB6+N2B1PNZZ6OZL3ycDp2OW\n\r", 2,
         9988, u"eKnFZQ9EK7G7MhtuQB6+N2B1PNZZ6OZL3ycDp2OW"},
        {"low 32 bits", "sid=4294967297 virtualserver_port=2147483648 token=a\\/b\n\r", 1,
         -2147483647 - 1, u"a/b"},
        {"missing", "token\n\r", -1, -1, u""},
    };
    for (const TCase& C : Cases) {
        TServerCreateResponse R;
        // Every case answers the same call, which has one key and one value.
        Exchange(C.Reply + Ok, [&] { S.ServerCreate({u"virtualserver_name"}, {u"x"}, R); });
        EXPECT_EQ(R.sid, C.Sid) << C.Name;
        EXPECT_EQ(R.virtualserver_port, C.Port) << C.Name;
        EXPECT_EQ(R.token, C.Token) << C.Name;
    }
    // Fewer values than keys: refused before anything is sent, the record untouched.
    TServerCreateResponse R;
    // 7 is a marker that must survive the refused call.
    R.sid = 7;
    EXPECT_THROW(S.ServerCreate({u"a", u"b"}, {u"1"}, R), EListError);
    EXPECT_EQ(R.sid, 7);
    // InstanceEdit with one key and no values is refused the same way. Neither call runs inside
    // Exchange, so nothing is scripted for them.
    EXPECT_THROW(S.InstanceEdit({u"a"}, {}), EListError);
}

// There are three entries with gaps: Jan has a bare desc and no tcid, and Eva has no pw_clear.
TEST_F(Administration, TemporaryPasswordList) {
    TServerTempPasswordListResponse R;
    Exchange(
        "nickname=serveradmin uid=serveradmin desc=f\xc3\xbcr\\sG\xc3\xa4ste pw_clear=geheim "
        "start=1700000000 end=1700003600 tcid=4|nickname=Jan uid=abc\\/= desc pw_clear=x "
        "start=1 end=2|nickname=Eva uid=e desc=d start=3 end=4 tcid=0\n\r" +
            Ok,
        [&] { S.ServerTempPasswordList(R); });
    EXPECT_EQ(R.nickname, (StringArray{u"serveradmin", u"Jan", u"Eva"}));
    EXPECT_EQ(R.uid, (StringArray{u"serveradmin", u"abc/=", u"e"}));
    // The UTF-8 bytes of the first description arrive as ü and ä, and \s as a blank. Jan's bare
    // desc gives an empty text.
    EXPECT_EQ(R.desc, (StringArray{u"für Gäste", u"", u"d"}));
    EXPECT_EQ(R.pw_clear, (StringArray{u"geheim", u"x", u""}));
    EXPECT_EQ(R.start, (Int64Array{1700000000, 1, 3}));
    EXPECT_EQ(R.end, (Int64Array{1700003600, 2, 4}));
    // Jan's missing tcid is -1, while Eva's explicit tcid=0 stays 0.
    EXPECT_EQ(R.tcid, (Int64Array{4, -1, 0}));
    // An empty result is an error unless the session is told to let it pass.
    const std::string Empty = "error id=1281 msg=database\\sempty\\sresult\\sset\n\r";
    // Without FIgnoreEmptyResult the empty result throws, and the three entries from the call
    // before remain.
    Exchange(Empty, [&] { EXPECT_THROW(S.ServerTempPasswordList(R), TTS3Error); });
    EXPECT_EQ(R.nickname.size(), 3u);
    S.FIgnoreEmptyResult = true;
    Exchange(Empty, [&] { S.ServerTempPasswordList(R); });
    // Once told to let it pass, the same reply empties every column.
    EXPECT_TRUE(R.nickname.empty());
    EXPECT_TRUE(R.tcid.empty());
}

// Every field of the widest shape holds what the plain Read operation of its type reads from the
// same reply.
TEST_F(Administration, ServerInfoFillsWhatTheReadOperationsRead) {
    // Every field against its reader: on the full reply, and on a sparse one where the missing
    // fields take the readers' defaults (-1, 0 for UInt64, -1.0, "", false) over old values, and
    // a number that does not parse gives what the readers give.
    for (const std::string& Reply :
         {ServerInfoReply,
          std::string("virtualserver_id=7 virtualserver_name=x virtualserver_maxclients=abc "
                      "virtualserver_total_ping=1.5\n\r") +
              Ok}) {
        // Old values are planted in an unsigned field, a floating field and a text field. The
        // sparse reply must overwrite them with the readers' defaults for the test to pass.
        TServerInfoResponse R;
        R.virtualserver_max_download_total_bandwidth = 77;
        R.virtualserver_total_packetloss_speech = 0.5;
        R.virtualserver_welcomemessage = u"alt";
        Exchange(Reply, [&] { S.ServerInfo(R); });
        // Same picks the reader by the field's type at compile time. A bool field counts as set
        // only when the integer reader gives exactly 1, and every other non-text, non-floating,
        // non-UInt64 type falls through to ReadInt64.
        const auto Same = [this](std::u16string_view Key, const auto& Field) {
            using TField = std::decay_t<decltype(Field)>;
            if constexpr (std::is_same_v<TField, std::u16string>)
                EXPECT_EQ(Field, S.ReadString(Key)) << Utf16ToUtf8(Key);
            else if constexpr (std::is_same_v<TField, std::uint64_t>)
                EXPECT_EQ(Field, S.ReadUInt64(Key)) << Utf16ToUtf8(Key);
            else if constexpr (std::is_same_v<TField, double>)
                EXPECT_EQ(Field, S.ReadFloat(Key)) << Utf16ToUtf8(Key);
            else if constexpr (std::is_same_v<TField, bool>)
                EXPECT_EQ(Field, S.ReadInt64(Key) == 1) << Utf16ToUtf8(Key);
            else
                EXPECT_EQ(Field, S.ReadInt64(Key)) << Utf16ToUtf8(Key);
        };
        // There is one call per field of the widest record, so a field added to
        // TServerInfoResponse is covered only once it gets its own line here.
        Same(u"virtualserver_unique_identifier", R.virtualserver_unique_identifier);
        Same(u"virtualserver_name", R.virtualserver_name);
        Same(u"virtualserver_welcomemessage", R.virtualserver_welcomemessage);
        Same(u"virtualserver_platform", R.virtualserver_platform);
        Same(u"virtualserver_version", R.virtualserver_version);
        Same(u"virtualserver_maxclients", R.virtualserver_maxclients);
        Same(u"virtualserver_password", R.virtualserver_password);
        Same(u"virtualserver_clientsonline", R.virtualserver_clientsonline);
        Same(u"virtualserver_channelsonline", R.virtualserver_channelsonline);
        Same(u"virtualserver_created", R.virtualserver_created);
        Same(u"virtualserver_uptime", R.virtualserver_uptime);
        Same(u"virtualserver_codec_encryption_mode", R.virtualserver_codec_encryption_mode);
        Same(u"virtualserver_hostmessage", R.virtualserver_hostmessage);
        Same(u"virtualserver_hostmessage_mode", R.virtualserver_hostmessage_mode);
        Same(u"virtualserver_filebase", R.virtualserver_filebase);
        Same(u"virtualserver_default_server_group", R.virtualserver_default_server_group);
        Same(u"virtualserver_default_channel_group", R.virtualserver_default_channel_group);
        Same(u"virtualserver_flag_password", R.virtualserver_flag_password);
        Same(u"virtualserver_default_channel_admin_group",
             R.virtualserver_default_channel_admin_group);
        Same(u"virtualserver_max_download_total_bandwidth",
             R.virtualserver_max_download_total_bandwidth);
        Same(u"virtualserver_max_upload_total_bandwidth",
             R.virtualserver_max_upload_total_bandwidth);
        Same(u"virtualserver_hostbanner_url", R.virtualserver_hostbanner_url);
        Same(u"virtualserver_hostbanner_gfx_url", R.virtualserver_hostbanner_gfx_url);
        Same(u"virtualserver_hostbanner_gfx_interval", R.virtualserver_hostbanner_gfx_interval);
        Same(u"virtualserver_complain_autoban_count", R.virtualserver_complain_autoban_count);
        Same(u"virtualserver_complain_autoban_time", R.virtualserver_complain_autoban_time);
        Same(u"virtualserver_complain_remove_time", R.virtualserver_complain_remove_time);
        Same(u"virtualserver_min_clients_in_channel_before_forced_silence",
             R.virtualserver_min_clients_in_channel_before_forced_silence);
        Same(u"virtualserver_priority_speaker_dimm_modificator",
             R.virtualserver_priority_speaker_dimm_modificator);
        Same(u"virtualserver_id", R.virtualserver_id);
        Same(u"virtualserver_antiflood_points_tick_reduce",
             R.virtualserver_antiflood_points_tick_reduce);
        Same(u"virtualserver_antiflood_points_needed_warning",
             R.virtualserver_antiflood_points_needed_warning);
        Same(u"virtualserver_antiflood_points_needed_kick",
             R.virtualserver_antiflood_points_needed_kick);
        Same(u"virtualserver_antiflood_points_needed_ban",
             R.virtualserver_antiflood_points_needed_ban);
        Same(u"virtualserver_antiflood_ban_time", R.virtualserver_antiflood_ban_time);
        Same(u"virtualserver_antiflood_points_needed_command_stop",
             R.virtualserver_antiflood_points_needed_command_stop);
        Same(u"virtualserver_antiflood_points_needed_ip_ban",
             R.virtualserver_antiflood_points_needed_ip_ban);
        Same(u"virtualserver_antiflood_points_needed_command_block",
             R.virtualserver_antiflood_points_needed_command_block);
        Same(u"virtualserver_antiflood_points_needed_ip_block",
             R.virtualserver_antiflood_points_needed_ip_block);
        Same(u"virtualserver_client_connections", R.virtualserver_client_connections);
        Same(u"virtualserver_query_client_connections", R.virtualserver_query_client_connections);
        Same(u"virtualserver_hostbutton_tooltip", R.virtualserver_hostbutton_tooltip);
        Same(u"virtualserver_hostbutton_url", R.virtualserver_hostbutton_url);
        Same(u"virtualserver_hostbutton_gfx_url", R.virtualserver_hostbutton_gfx_url);
        Same(u"virtualserver_queryclientsonline", R.virtualserver_queryclientsonline);
        Same(u"virtualserver_download_quota", R.virtualserver_download_quota);
        Same(u"virtualserver_upload_quota", R.virtualserver_upload_quota);
        Same(u"virtualserver_month_bytes_downloaded", R.virtualserver_month_bytes_downloaded);
        Same(u"virtualserver_month_bytes_uploaded", R.virtualserver_month_bytes_uploaded);
        Same(u"virtualserver_total_bytes_downloaded", R.virtualserver_total_bytes_downloaded);
        Same(u"virtualserver_total_bytes_uploaded", R.virtualserver_total_bytes_uploaded);
        Same(u"virtualserver_port", R.virtualserver_port);
        Same(u"virtualserver_autostart", R.virtualserver_autostart);
        Same(u"virtualserver_machine_id", R.virtualserver_machine_id);
        Same(u"virtualserver_needed_identity_security_level",
             R.virtualserver_needed_identity_security_level);
        Same(u"virtualserver_log_client", R.virtualserver_log_client);
        Same(u"virtualserver_log_query", R.virtualserver_log_query);
        Same(u"virtualserver_log_channel", R.virtualserver_log_channel);
        Same(u"virtualserver_log_permissions", R.virtualserver_log_permissions);
        Same(u"virtualserver_log_server", R.virtualserver_log_server);
        Same(u"virtualserver_log_filetransfer", R.virtualserver_log_filetransfer);
        Same(u"virtualserver_min_client_version", R.virtualserver_min_client_version);
        Same(u"virtualserver_name_phonetic", R.virtualserver_name_phonetic);
        Same(u"virtualserver_icon_id", R.virtualserver_icon_id);
        Same(u"virtualserver_reserved_slots", R.virtualserver_reserved_slots);
        Same(u"virtualserver_total_packetloss_speech", R.virtualserver_total_packetloss_speech);
        Same(u"virtualserver_total_packetloss_keepalive",
             R.virtualserver_total_packetloss_keepalive);
        Same(u"virtualserver_total_packetloss_control", R.virtualserver_total_packetloss_control);
        Same(u"virtualserver_total_packetloss_total", R.virtualserver_total_packetloss_total);
        Same(u"virtualserver_total_ping", R.virtualserver_total_ping);
        Same(u"virtualserver_ip", R.virtualserver_ip);
        Same(u"virtualserver_weblist_enabled", R.virtualserver_weblist_enabled);
        Same(u"virtualserver_ask_for_privilegekey", R.virtualserver_ask_for_privilegekey);
        Same(u"virtualserver_hostbanner_mode", R.virtualserver_hostbanner_mode);
        Same(u"virtualserver_channel_temp_delete_delay_default",
             R.virtualserver_channel_temp_delete_delay_default);
        Same(u"virtualserver_status", R.virtualserver_status);
        Same(u"connection_filetransfer_bandwidth_sent", R.connection_filetransfer_bandwidth_sent);
        Same(u"connection_filetransfer_bandwidth_received",
             R.connection_filetransfer_bandwidth_received);
        Same(u"connection_filetransfer_bytes_sent_total",
             R.connection_filetransfer_bytes_sent_total);
        Same(u"connection_filetransfer_bytes_received_total",
             R.connection_filetransfer_bytes_received_total);
        Same(u"connection_packets_sent_speech", R.connection_packets_sent_speech);
        Same(u"connection_bytes_sent_speech", R.connection_bytes_sent_speech);
        Same(u"connection_packets_received_speech", R.connection_packets_received_speech);
        Same(u"connection_bytes_received_speech", R.connection_bytes_received_speech);
        Same(u"connection_packets_sent_keepalive", R.connection_packets_sent_keepalive);
        Same(u"connection_bytes_sent_keepalive", R.connection_bytes_sent_keepalive);
        Same(u"connection_packets_received_keepalive", R.connection_packets_received_keepalive);
        Same(u"connection_bytes_received_keepalive", R.connection_bytes_received_keepalive);
        Same(u"connection_packets_sent_control", R.connection_packets_sent_control);
        Same(u"connection_bytes_sent_control", R.connection_bytes_sent_control);
        Same(u"connection_packets_received_control", R.connection_packets_received_control);
        Same(u"connection_bytes_received_control", R.connection_bytes_received_control);
        Same(u"connection_packets_sent_total", R.connection_packets_sent_total);
        Same(u"connection_bytes_sent_total", R.connection_bytes_sent_total);
        Same(u"connection_packets_received_total", R.connection_packets_received_total);
        Same(u"connection_bytes_received_total", R.connection_bytes_received_total);
        Same(u"connection_bandwidth_sent_last_second_total",
             R.connection_bandwidth_sent_last_second_total);
        Same(u"connection_bandwidth_sent_last_minute_total",
             R.connection_bandwidth_sent_last_minute_total);
        Same(u"connection_bandwidth_received_last_second_total",
             R.connection_bandwidth_received_last_second_total);
        Same(u"connection_bandwidth_received_last_minute_total",
             R.connection_bandwidth_received_last_minute_total);
    }
}

// The same reply is read into each of four record types. The assertions pin which antiflood fields
// each type fills from it and which stay at -1.
TEST_F(Administration, ServerInfoShapesAndTheirAntifloodKeys) {
    TServerInfoResponse All;
    Exchange(ServerInfoReply, [&] { S.ServerInfo(All); });
    EXPECT_EQ(All.virtualserver_name, u"Wert 2|/x");
    EXPECT_EQ(All.virtualserver_antiflood_points_needed_warning, -1);
    EXPECT_EQ(All.virtualserver_antiflood_points_needed_ip_ban, -1);
    EXPECT_EQ(All.virtualserver_antiflood_points_needed_command_block, 38007);
    EXPECT_EQ(All.virtualserver_antiflood_points_needed_ip_block, 39007);
    EXPECT_EQ(All.virtualserver_channel_temp_delete_delay_default, -1);
    // Unsigned fields keep the largest unsigned number, unlike instanceinfo's signed fields above,
    // which gave 0 or -3 for it.
    EXPECT_EQ(All.virtualserver_max_download_total_bandwidth, 18446744073709551615u);
    EXPECT_EQ(All.virtualserver_download_quota, 18446744073709551615u);
    EXPECT_EQ(All.virtualserver_flag_password, 1);
    EXPECT_TRUE(All.virtualserver_autostart);
    EXPECT_FALSE(All.virtualserver_ask_for_privilegekey);
    // A negative floating value comes through with its sign.
    EXPECT_EQ(All.virtualserver_priority_speaker_dimm_modificator, -18.0);
    EXPECT_EQ(All.virtualserver_machine_id, u"");
    EXPECT_EQ(All.connection_bandwidth_received_last_minute_total, 100007);

    TServerInfoAntifloodKickResponse Kick;
    Exchange(ServerInfoReply, [&] { S.ServerInfo(Kick); });
    EXPECT_EQ(Kick.virtualserver_antiflood_points_needed_kick, -1);
    EXPECT_EQ(Kick.virtualserver_antiflood_ban_time, -1);
    EXPECT_EQ(Kick.virtualserver_client_connections, 40007);

    TServerInfoAntifloodStopResponse Stop;
    Exchange(ServerInfoReply, [&] { S.ServerInfo(Stop); });
    EXPECT_EQ(Stop.virtualserver_antiflood_points_needed_command_stop, -1);
    EXPECT_EQ(Stop.virtualserver_antiflood_points_tick_reduce, 31007);

    TServerInfoAntifloodBlockResponse Block;
    Exchange(ServerInfoReply, [&] { S.ServerInfo(Block); });
    EXPECT_EQ(Block.virtualserver_antiflood_points_needed_command_block, 38007);
    EXPECT_EQ(Block.virtualserver_antiflood_points_needed_ip_block, 39007);
    EXPECT_EQ(Block.virtualserver_status, u"Wert 76|/x");
    EXPECT_EQ(Block.connection_packets_sent_speech, 81007);

    // A refused serverinfo leaves the record as it was.
    Exchange("error id=1024 msg=invalid\\sserverID\n\r",
             [&] { EXPECT_THROW(S.ServerInfo(Block), TTS3Error); });
    EXPECT_EQ(Block.virtualserver_antiflood_points_needed_ip_block, 39007);
}

// Every counter of serverrequestconnectioninfo is checked as a plain number, and the two floating
// values are checked with a tolerance.
TEST_F(Administration, ConnectionInfo) {
    TServerRequestConnectionInfoResponse R;
    Exchange(
        "connection_filetransfer_bandwidth_sent=1 connection_filetransfer_bandwidth_received=2 "
        "connection_filetransfer_bytes_sent_total=3 "
        "connection_filetransfer_bytes_received_total=4 connection_packets_sent_total=5 "
        "connection_bytes_sent_total=6 connection_packets_received_total=7 "
        "connection_bytes_received_total=8 connection_bandwidth_sent_last_second_total=9 "
        "connection_bandwidth_sent_last_minute_total=10 "
        "connection_bandwidth_received_last_second_total=11 "
        "connection_bandwidth_received_last_minute_total=12 connection_connected_time=13 "
        "connection_packetloss_total=0.0250 connection_ping=1.2\n\r" +
            Ok,
        [&] { S.ServerRequestConnectionInfo(R); });
    EXPECT_EQ(R.connection_filetransfer_bandwidth_sent, 1);
    EXPECT_EQ(R.connection_bytes_received_total, 8);
    EXPECT_EQ(R.connection_bandwidth_received_last_minute_total, 12);
    EXPECT_EQ(R.connection_connected_time, 13);
    EXPECT_NEAR(R.connection_packetloss_total, 0.025, 1e-12);  // 1.0250 - 1, as the parser works
    // The ping goes through the same floating reader, and EXPECT_DOUBLE_EQ allows a few units in
    // the last place.
    EXPECT_DOUBLE_EQ(R.connection_ping, 1.2);
}

// A UTF-16 character is a text parameter; other character types would go out as their codes
// and do not compile.
struct TLineProbe : TKestrunTS3 {
    // Takes is true when L.Param(u"k", V) compiles for T. The probe derives from TKestrunTS3 so
    // that TLine can be named within its scope.
    template <typename T>
    static constexpr bool Takes = requires(TLine& L, T V) {
        L.Param(u"k", V);
    };
};
// Accepted types are a UTF-16 character, an 8-bit unsigned number, a 64-bit integer and a bool.
static_assert(TLineProbe::Takes<char16_t> && TLineProbe::Takes<std::uint8_t> &&
              TLineProbe::Takes<std::int64_t> && TLineProbe::Takes<bool>);
// The four other character types fail the requirement, so a change to Param's overloads that
// admits any of them breaks the build here.
static_assert(!TLineProbe::Takes<char> && !TLineProbe::Takes<char32_t> &&
              !TLineProbe::Takes<wchar_t> && !TLineProbe::Takes<char8_t>);

// logview's entries fill four parallel columns, one slot per entry, whatever keys an entry lacks.
TEST_F(Administration, LogViewShapes) {
    TLogViewResponse R;
    Exchange(
        "timestamp=1700000000 level=4 channel=VirtualServer msg=client\\sconnected|"
        "timestamp=1700000001 channel=Query msg=a\\pb\n\r" +
            Ok,
        [&] { S.LogView(2, R); });
    EXPECT_EQ(R.timestamp, (Int64Array{1700000000, 1700000001}));
    EXPECT_EQ(R.level, (ByteArray{4, 255}));  // missing: the low byte of -1
    EXPECT_EQ(R.channel, (StringArray{u"VirtualServer", u"Query"}));
    // \s and \p in the messages decode to a blank and a bar.
    EXPECT_EQ(R.msg, (StringArray{u"client connected", u"a|b"}));

    // Position and size come from the first entry that holds them, then one line per entry.
    TLogView301Response L;
    // Position and size are filled once, from the first entry. The third entry's bare l still
    // yields a slot, which is empty.
    Exchange(
        "last_pos=0 file_size=1234 l=2024-01-01\\s12:00:00\\pINFO\\p\\pfirst|l=zwei|l\n\r" + Ok,
        [&] { S.LogView(3, true, true, 1234, L); });
    EXPECT_EQ(L.last_pos, 0);
    EXPECT_EQ(L.file_size, 1234);
    // \p\p decodes to two bars in a row, kept as they are.
    EXPECT_EQ(L.l, (StringArray{u"2024-01-01 12:00:00|INFO||first", u"zwei", u""}));
    S.FIgnoreEmptyResult = true;
    Exchange("error id=1281 msg=database\\sempty\\sresult\\sset\n\r",
             [&] { S.LogView(3, true, true, 1234, L); });
    // An empty result that is let pass resets both figures to -1 and empties the lines.
    EXPECT_EQ(L.last_pos, -1);
    EXPECT_EQ(L.file_size, -1);
    EXPECT_TRUE(L.l.empty());
}

// Records every read time-out the session is given.
struct TTimeoutLog : TKestrunTS3 {
    using TKestrunTS3::TKestrunTS3;
    // Each time-out value, in the order SetTimeout received them.
    std::vector<std::int32_t> Set;
    // It records the value, then forwards it, so the base behaviour still applies to every call.
    void SetTimeout(std::int32_t Milliseconds) override {
        Set.push_back(Milliseconds);
        TKestrunTS3::SetTimeout(Milliseconds);
    }
};

// The fixture is not used here. This test needs a session that records its time-outs and has three
// replies scripted before it connects.
TEST(SnapshotTest, SnapshotsTravelUnchangedAndLeaveTheTimeoutAt5000) {
    // A snapshot of a megabyte with everything the escaping would touch.
    std::string Data = "version=0 ";
    // The loop repeats until Data is at least 1u << 20 = 1048576 bytes, and each round adds \s, |
    // and \/, which any decoding step would alter.
    while (Data.size() < (1u << 20))
        Data += "channel_name=Lobby\\s1|cid=1 virtualserver_name=\\/x ";
    // The three replies run in script order: the snapshot for the first create, Ok for the deploy,
    // and a refusal for the second create.
    TLoopbackServer Server;
    Server.Reply(Data + "\n\r" + Ok);
    Server.Reply("error id=0 msg=ok\n\r");
    Server.Reply("error id=2568 msg=insufficient\\sclient\\spermissions\n\r");
    TTimeoutLog S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    // 20000 is the first value in Set, and the expected list then shows what each snapshot call
    // sets after it.
    S.SetTimeout(20000);
    std::u16string Snapshot = u"old";
    // The snapshot must equal Data byte for byte after conversion, with no unescaping of the \s, |
    // and \/ inside.
    S.ServerSnapshotCreate(false, Snapshot);
    EXPECT_TRUE(Snapshot == Utf8ToUtf16(Data));
    // 0 is the time-out the deploy below should apply, and it shows up in Set.
    S.FSnapshotTimeout = 0;
    S.ServerSnapshotDeploy(Snapshot, true);
    // Compared as a truth value: a failure must not print a megabyte.
    const std::string Sent = Server.WaitForReceived(22 + 21 + Data.size() + 2);
    // substr(22) skips the create line, leaving the deploy line, which must carry Data unchanged.
    EXPECT_TRUE(Sent.substr(22) == "serversnapshotdeploy " + Data + "\n\r");
    // The second create meets the third reply, which is a refusal.
    EXPECT_THROW(S.ServerSnapshotCreate(true, Snapshot), TTS3Error);
    EXPECT_TRUE(Snapshot == Utf8ToUtf16(Data));  // kept on an error
    S.FSnapshotTimeout = 3000;
    // The script is used up, so the deploy's refusal has to be added now.
    Server.Reply("error id=2568 msg=insufficient\\sclient\\spermissions\n\r");
    EXPECT_THROW(S.ServerSnapshotDeploy(u"version=0", true), TTS3Error);
    // After the explicit 20000, every time-out other than 5000 is followed by 5000. Each snapshot
    // call sets 5000 when it ends, refused ones included.
    EXPECT_EQ(S.Set, (std::vector<std::int32_t>{20000, 5000, 0, 5000, 0, 5000, 3000, 5000}));

    // A snapshot that does not come in time: the error leaves, the time-out is 5000 again.
    TLoopbackServer Silent;
    // The server reads the create line, then stays silent for 1000 ms, well beyond the 150 ms
    // time-out.
    Silent.AwaitLine().Sleep(1000);
    TTimeoutLog T(u"127.0.0.1", Silent.Port());
    T.FPaceCommands = 0;  // no flood limit to keep to here
    T.FSnapshotTimeout = 150;
    EXPECT_THROW(T.ServerSnapshotCreate(true, Snapshot), TTimeoutError);
    // Even when the call fails on the time-out, 5000 is set afterwards.
    EXPECT_EQ(T.Set, (std::vector<std::int32_t>{150, 5000}));
}

// A refusal that carries failed_permid makes the session send permget for that id, and the name it
// learns appears in the German message.
TEST_F(Administration, RefusalsCarryTheServersErrorInGerman) {
    Server.Reply("error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=4616\n\r");
    // In this permget reply, permsid gives the name shown in parentheses after #4616.
    Server.Reply("permsid=b_virtualserver_create permid=4616 permvalue=0\n\r" + Ok);
    TServerCreateResponse Created;
    try {
        S.ServerCreate({u"virtualserver_name"}, {u"Neu"}, Created);
        FAIL() << "a refused servercreate passed";
    } catch (const TTS3Error& E) {
        EXPECT_EQ(E.Message(),
                  u"Die Abfrage konnte nicht ausgeführt werden, da du nicht die nötigen Rechte "
                  u"besitzt.\r\nBefehlsname: servercreate\r\nFehlertext: insufficient client "
                  u"permissions\r\nFehlercode: 2568\r\nFehlendes Recht: #4616 "
                  u"(b_virtualserver_create)");
    }
    // This refusal has no failed_permid, so the message ends at the error code and no permget
    // follows.
    Server.Reply("error id=1024 msg=invalid\\sserverID\n\r");
    try {
        S.ServerStop(99);
        FAIL() << "stopping an unknown server passed";
    } catch (const TTS3Error& E) {
        // The error's id is also kept as a number in ErrorRecord.
        EXPECT_EQ(E.ErrorRecord.id, 1024);
        EXPECT_EQ(E.Message(),
                  u"Die Abfrage konnte nicht ausgeführt werden.\r\nBefehlsname: "
                  u"serverstop\r\nFehlertext: invalid serverID\r\nFehlercode: 1024");
    }
    // The wire shows the order: servercreate, then the permget the refusal caused, then
    // serverstop.
    EXPECT_EQ(
        Server.WaitForReceived(61),
        "servercreate virtualserver_name=Neu\n\rpermget permid=4616\n\rserverstop sid=99\n\r");
}

// Records the calls of the full forms instead of sending them.
struct TFullForms : TKestrunTS3 {
    using TKestrunTS3::LogView;
    using TKestrunTS3::TKestrunTS3;
    // Holds each call as text: the first key and value, or LogView's three numbers.
    std::vector<std::u16string> Calls;
    // It records instead of sending. .at(0) throws if a shorter form passed no pair.
    void InstanceEdit(const StringArray& Keys, const StringArray& Values) override {
        Calls.push_back(u"InstanceEdit " + Keys.at(0) + u"=" + Values.at(0));
    }
    void ServerEdit(const StringArray& Keys, const StringArray& Values) override {
        Calls.push_back(u"ServerEdit " + Keys.at(0) + u"=" + Values.at(0));
    }
    // The comparator is written as its numeric code, so 0 shows that the short form passed the
    // zero character.
    void LogView(std::uint16_t LimitCount, char16_t Comparator, std::int64_t Timestamp,
                 TLogViewResponse&) override {
        Calls.push_back(u"LogView " + DecimalText(LimitCount) + u" " +
                        DecimalText(static_cast<int>(Comparator)) + u" " + DecimalText(Timestamp));
    }
};

// No replies are scripted, and the empty Received at the end shows that no shorter form sent
// anything itself.
TEST(ShorterForms, GoThroughTheOverridableFullForm) {
    TLoopbackServer Server;
    TFullForms S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TLogViewResponse R;
    S.InstanceEditSingle(u"serverinstance_serverquery_flood_time", u"5");
    S.ServerEditSingle(u"virtualserver_name", u"a b");
    // The short LogView passes comparator 0 and timestamp -1, and the bytes test above shows that
    // a negative timestamp leaves both out of the line.
    S.LogView(7, R);
    EXPECT_EQ(S.Calls, (std::vector<std::u16string>{
                           u"InstanceEdit serverinstance_serverquery_flood_time=5",
                           u"ServerEdit virtualserver_name=a b", u"LogView 7 0 -1"}));
    EXPECT_EQ(Server.Received(), "");
}

// A refused stop leaves the session connected, while an accepted one closes it.
TEST_F(Administration, ServerProcessStopLeavesTheSessionClosed) {
    Exchange("error id=2568 msg=insufficient\\sclient\\spermissions\n\r",
             [&] { EXPECT_THROW(S.ServerProcessStop(), TTS3Error); });
    EXPECT_TRUE(S.Connected());  // a refused stop changes nothing
    Exchange(Ok, [&] { S.ServerProcessStop(); });
    EXPECT_FALSE(S.Connected());
    // Logout needs a connection, so the closed session throws TNotConnectedError instead of
    // sending.
    EXPECT_THROW(S.Logout(), TNotConnectedError);
}

}  // namespace
}  // namespace KestrunTS3A
