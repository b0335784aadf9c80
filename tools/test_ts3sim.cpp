// End-to-end checks of the ServerQuery simulator: starts the real binary and talks to it
// over loopback, comparing replies byte for byte where they are deterministic.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "query/errors.h"
#include "query/session.h"
#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;

// The first output line of the simulator announces the port, and a new connection receives
// kGreeting before any command is sent.
TEST_F(Ts3SimTest, AnnouncesPortAndGreets) {
    EXPECT_EQ(sim_.first_line(), "listening on 127.0.0.1 port " + std::to_string(sim_.port()));
    QueryConn q(sim_.port());
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q.greeting(), kGreeting);
}

// One scripted session: each step depends on the state the previous ones left.
TEST_F(Ts3SimTest, ScriptedSession) {
    // All steps share one connection and run in order, so each expected reply depends on the
    // logins, selections, kicks, moves and renames of the steps before it. Reordering or removing
    // a step breaks the steps after it.
    QueryConn q(sim_.port());
    const std::string self = q.SelfNick();
    // Reply lines end in LF then CR, the order every expected string in this file uses.
    const std::string no_login = "error id=518 msg=not\\slogged\\sin\n\r";
    const std::string bad_param = "error id=1538 msg=invalid\\sparameter\n\r";
    const std::string bad_server = "error id=1024 msg=invalid\\sserverID\n\r";
    const std::string bad_client = "error id=512 msg=invalid\\sclientID\n\r";
    const std::string convert = "error id=1540 msg=convert\\serror\n\r";
    // The failed permission names the kind of kick: i_client_kick_from_server_power or
    // i_client_kick_from_channel_power.
    const std::string protected_kick =
        "error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=21181\n\r";
    const std::string protected_channel_kick =
        "error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=21183\n\r";
    // Ends in a space so that the whoami reply can continue with the client fields.
    const std::string srv1 =
        "virtualserver_status=online virtualserver_id=1 "
        "virtualserver_unique_identifier=dHMzc2ltLXZpcnR1YWwtc3J2LTE= virtualserver_port=9987 ";

    struct Step {
        std::string request;
        std::string reply;
    };
    // Each step pairs one request line with its complete reply, error line included. Several steps
    // check that a refusal changes nothing: the failed kicks leave the clientlist that follows
    // untouched, and a 31-character nickname is refused.
    const std::vector<Step> steps = {
        {"version", "version=3.13.7 build=1655727713 platform=Linux\n\r" + std::string(kOk)},
        {"whoami",
         "virtualserver_status=unknown virtualserver_id=0 virtualserver_unique_identifier "
         "virtualserver_port=0 client_id=0 client_channel_id=0 client_nickname "
         "client_database_id=0 client_login_name client_unique_identifier "
         "client_origin_server_id=0\n\r" +
             std::string(kOk)},
        {"nosuchcommand a=b", "error id=256 msg=command\\snot\\sfound\n\r"},
        {"clientlist", no_login},
        {"clientkick reasonid=5 clid=2", no_login},
        {"permget permid=4353",
         "permsid=b_serverinstance_help_view permid=4353 permvalue=1\n\r" + std::string(kOk)},
        {"login client_login_name=serveradmin client_login_password=wrong",
         "error id=520 msg=invalid\\sloginname\\sor\\spassword\n\r"},
        {"login serveradmin nope", "error id=520 msg=invalid\\sloginname\\sor\\spassword\n\r"},
        {"login client_login_name=serveradmin", bad_param},
        {"login", bad_param},
        {"login client_login_name=serveradmin client_login_password=secret", kOk},
        // Logged in but on no server yet: no client id, channel or nickname.
        {"whoami",
         "virtualserver_status=unknown virtualserver_id=0 virtualserver_unique_identifier "
         "virtualserver_port=0 client_id=0 client_channel_id=0 client_nickname "
         "client_database_id=0 client_login_name=serveradmin client_unique_identifier "
         "client_origin_server_id=0\n\r" +
             std::string(kOk)},
        {"clientlist", bad_server},
        {"use sid=3", bad_server},
        {"use port=1", bad_server},
        {"use sid=x", convert},
        {"use port=-1", convert},
        {"use", bad_param},
        // Server 2 is stopped: only a "virtual" selection reaches it.
        {"use port=9988", "error id=1033 msg=server\\sis\\snot\\srunning\n\r"},
        {"use port=9988 -virtual", kOk},
        {"whoami",
         "virtualserver_status=offline virtualserver_id=2 "
         "virtualserver_unique_identifier=dHMzc2ltLXZpcnR1YWwtc3J2LTI= virtualserver_port=9988 "
         "client_id=5 client_channel_id=1 client_nickname=" +
             self +
             " client_database_id=1 client_login_name=serveradmin "
             "client_unique_identifier=serveradmin client_origin_server_id=0\n\r" +
             kOk},
        // Server 2 has no voice clients, only us.
        {"clientlist",
         "clid=5 cid=1 client_database_id=1 client_nickname=" + self + " client_type=1\n\r" + kOk},
        {"use sid=2 port=9987", bad_server},
        {"use 1", kOk},
        {"whoami", srv1 + "client_id=5 client_channel_id=1 client_nickname=" + self +
                       " client_database_id=1 client_login_name=serveradmin "
                       "client_unique_identifier=serveradmin client_origin_server_id=0\n\r" +
                       kOk},
        {"clientlist",
         "clid=1 cid=1 client_database_id=10 client_nickname=Geschützter\\sGast client_type=0|"
         "clid=2 cid=1 client_database_id=11 client_nickname=Gast\\s1 client_type=0|"
         "clid=3 cid=2 client_database_id=12 client_nickname=Jürgen client_type=0|"
         "clid=4 cid=3 client_database_id=13 client_nickname=Besucher\\s2 client_type=0|"
         "clid=5 cid=1 client_database_id=1 client_nickname=" +
             self + " client_type=1\n\r" + kOk},
        {"clientlist -groups",
         "clid=1 cid=1 client_database_id=10 client_nickname=Geschützter\\sGast client_type=0 "
         "client_servergroups=7,9 client_channel_group_id=5 "
         "client_channel_group_inherited_channel_id=1|"
         "clid=2 cid=1 client_database_id=11 client_nickname=Gast\\s1 client_type=0 "
         "client_servergroups=7,9 client_channel_group_id=8 "
         "client_channel_group_inherited_channel_id=1|"
         "clid=3 cid=2 client_database_id=12 client_nickname=Jürgen client_type=0 "
         "client_servergroups=6,8 client_channel_group_id=8 "
         "client_channel_group_inherited_channel_id=2|"
         "clid=4 cid=3 client_database_id=13 client_nickname=Besucher\\s2 client_type=0 "
         "client_servergroups=8 client_channel_group_id=7 "
         "client_channel_group_inherited_channel_id=3|"
         "clid=5 cid=1 client_database_id=1 client_nickname=" +
             self +
             " client_type=1 client_servergroups=2 client_channel_group_id=8 "
             "client_channel_group_inherited_channel_id=1\n\r" +
             kOk},
        {"clientfind pattern=GAST",
         "clid=1 client_nickname=Geschützter\\sGast|"
         "clid=2 client_nickname=Gast\\s1\n\r" +
             std::string(kOk)},
        {"clientfind pattern=r\\sG",
         "clid=1 client_nickname=Geschützter\\sGast\n\r" + std::string(kOk)},
        {"clientfind pattern=nobody", "error id=1281 msg=database\\sempty\\sresult\\sset\n\r"},
        {"clientfind", bad_param},
        {"clientinfo clid=99", bad_client},
        {"clientinfo", bad_param},
        // Kicks: bad reason, unknown id, protected, query client; none of them kick anybody.
        {"clientkick reasonid=3 clid=2", bad_param},
        {"clientkick clid=2", bad_param},
        {"clientkick reasonid=5", bad_param},
        {"clientkick reasonid=5 clid=2|clid=99", bad_client},
        {"clientkick reasonid=5 clid=2|clid=1", protected_kick},
        {"clientkick reasonid=4 clid=5", protected_channel_kick},
        {"clientfind pattern=Gast\\s1", "clid=2 client_nickname=Gast\\s1\n\r" + std::string(kOk)},
        // A kick from the channel leaves both online in the default channel, Lobby; only the kick
        // from the server removes the client.
        {"clientkick reasonid=4 reasonmsg=weg\\sda clid=2|clid=4", kOk},
        {"clientkick reasonid=5 clid=3", kOk},
        {"clientkick reasonid=5 clid=3", bad_client},
        {"clientlist",
         "clid=1 cid=1 client_database_id=10 client_nickname=Geschützter\\sGast client_type=0|"
         "clid=2 cid=1 client_database_id=11 client_nickname=Gast\\s1 client_type=0|"
         "clid=4 cid=1 client_database_id=13 client_nickname=Besucher\\s2 client_type=0|"
         "clid=5 cid=1 client_database_id=1 client_nickname=" +
             self + " client_type=1\n\r" + kOk},
        // Moves: channel 2 wants its password.
        {"clientmove cid=2 clid=1", "error id=781 msg=invalid\\spassword\n\r"},
        {"clientmove cid=2 cpw=wrong clid=1", "error id=781 msg=invalid\\spassword\n\r"},
        {"clientmove cid=7 clid=1", "error id=768 msg=invalid\\schannelID\n\r"},
        {"clientmove cid=3 clid=1|clid=42", bad_client},
        {"clientmove cid=2 cpw=talk clid=1|clid=5", kOk},
        {"clientmove cid=3", bad_param},
        {"clientlist -groups",
         "clid=1 cid=2 client_database_id=10 client_nickname=Geschützter\\sGast client_type=0 "
         "client_servergroups=7,9 client_channel_group_id=5 "
         "client_channel_group_inherited_channel_id=2|"
         "clid=2 cid=1 client_database_id=11 client_nickname=Gast\\s1 client_type=0 "
         "client_servergroups=7,9 client_channel_group_id=8 "
         "client_channel_group_inherited_channel_id=1|"
         "clid=4 cid=1 client_database_id=13 client_nickname=Besucher\\s2 client_type=0 "
         "client_servergroups=8 client_channel_group_id=8 "
         "client_channel_group_inherited_channel_id=1|"
         "clid=5 cid=2 client_database_id=1 client_nickname=" +
             self +
             " client_type=1 client_servergroups=2 client_channel_group_id=8 "
             "client_channel_group_inherited_channel_id=2\n\r" +
             kOk},
        {"clientpoke msg=hallo\\sdu clid=1", kOk},
        {"clientpoke msg=hallo clid=3", bad_client},
        {"clientpoke clid=1", bad_param},
        // Renames: our own with clientupdate, others with clientedit.
        {"clientupdate client_nickname=geschützter\\sgast",
         "error id=513 msg=nickname\\sis\\salready\\sin\\suse\n\r"},
        {"clientupdate client_nickname=", bad_param},
        {"clientupdate client_nickname=" + std::string(31, 'x'), bad_param},
        {"clientupdate client_flavour=sweet", bad_param},
        {"clientupdate", bad_param},
        {"clientupdate client_nickname=wendmoor", kOk},
        {"clientedit clid=1 client_nickname=Geschützt\\s2 client_description=bleibt\\p", kOk},
        {"clientedit clid=1 client_nickname=wendmoor",
         "error id=513 msg=nickname\\sis\\salready\\sin\\suse\n\r"},
        {"clientedit clid=77 client_description=x", bad_client},
        {"clientedit clid=1", bad_param},
        {"clientfind pattern=E",
         "clid=1 client_nickname=Geschützt\\s2|clid=4 client_nickname=Besucher\\s2|"
         "clid=5 client_nickname=wendmoor\n\r" +
             std::string(kOk)},
        // Still protected: the prefix is what counts.
        {"clientkick reasonid=5 clid=1", protected_kick},
        {"permget permid=21181",
         "permsid=i_client_kick_from_server_power permid=21181 permvalue=75\n\r" +
             std::string(kOk)},
        {"permget permsid=i_client_needed_kick_from_server_power|permid=4616",
         "permsid=i_client_needed_kick_from_server_power permid=21182 permvalue=0|"
         "permsid=b_virtualserver_create permid=4616 permvalue=1\n\r" +
             std::string(kOk)},
        {"permget permid=4620",
         "permsid=b_virtualserver_change_machine_id permid=4620 permvalue=1\n\r" +
             std::string(kOk)},
        {"permget permid=9999", "error id=2562 msg=invalid\\spermission\\sID\n\r"},
        {"permget permsid=b_nothing", "error id=2562 msg=invalid\\spermission\\sID\n\r"},
        {"permget", bad_param},
        {"CLIENTFIND pattern=wend", "clid=5 client_nickname=wendmoor\n\r" + std::string(kOk)},
        {"logout", kOk},
        {"whoami",
         "virtualserver_status=unknown virtualserver_id=0 virtualserver_unique_identifier "
         "virtualserver_port=0 client_id=0 client_channel_id=0 client_nickname "
         "client_database_id=0 client_login_name client_unique_identifier "
         "client_origin_server_id=0\n\r" +
             std::string(kOk)},
        {"clientlist", no_login},
    };
    // The request is streamed on a mismatch, which names the failing step even though all steps
    // share one assertion.
    for (const Step& step : steps) {
        EXPECT_EQ(q.Cmd(step.request), step.reply) << "request: " << step.request;
    }
    // quit is answered with ok, and then the server closes the connection.
    EXPECT_EQ(q.Cmd("quit"), kOk);
    EXPECT_TRUE(q.ClosedByServer());
}

// Each clientlist flag adds a fixed group of keys. The base keys always come first, and the groups
// follow in the order of the groups table, whatever order the flags are given in.
TEST_F(Ts3SimTest, ClientListFlagsGiveKeysInServerOrderWhateverTheirOrder) {
    auto q = Admin();
    const std::vector<std::string> base = {"clid", "cid", "client_database_id", "client_nickname",
                                           "client_type"};
    const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
        {"-uid", {"client_unique_identifier"}},
        {"-away", {"client_away", "client_away_message"}},
        {"-voice",
         {"client_flag_talking", "client_input_muted", "client_output_muted",
          "client_input_hardware", "client_output_hardware", "client_talk_power",
          "client_is_talker", "client_is_priority_speaker", "client_is_recording",
          "client_is_channel_commander"}},
        {"-times", {"client_idle_time", "client_created", "client_lastconnected"}},
        {"-groups",
         {"client_servergroups", "client_channel_group_id",
          "client_channel_group_inherited_channel_id"}},
        {"-info", {"client_version", "client_platform"}},
        {"-icon", {"client_icon_id"}},
        {"-country", {"client_country"}},
        {"-ip", {"connection_client_ip"}},
        {"-badges", {"client_badges"}},
    };
    // Each flag alone adds exactly its keys after the base ones.
    for (const auto& [flag, keys] : groups) {
        // Every entry of the reply, not only the first, must carry exactly the base keys followed
        // by this flag's keys.
        std::string reply = q->Cmd("clientlist " + flag);
        std::vector<std::string> expected = base;
        expected.insert(expected.end(), keys.begin(), keys.end());
        for (const Entry& e : ParseData(reply)) EXPECT_EQ(Keys(e), expected) << flag;
    }
    std::vector<std::string> all = base;
    // all is the base keys followed by every group in table order: the order that all ten flags
    // together must produce.
    for (const auto& g : groups) all.insert(all.end(), g.second.begin(), g.second.end());
    const std::string forward =
        q->Cmd("clientlist -uid -away -voice -times -groups -info -icon -country -ip -badges");
    const std::string backward =
        q->Cmd("clientlist -badges -ip -country -icon -info -groups -times -voice -away -uid");
    // The flags given forward and backward must give byte-identical replies.
    EXPECT_EQ(forward, backward);
    // The last 19 characters are compared with kOk, the closing ok line.
    ASSERT_EQ(forward.substr(forward.size() - 19), kOk);
    std::vector<Entry> entries = ParseData(forward);
    // Five entries: the four voice clients of server 1 and this connection's query client, in clid
    // order.
    ASSERT_EQ(entries.size(), 5u);
    for (const Entry& e : entries) EXPECT_EQ(Keys(e), all);

    // Index 2 is clid 3 in that order.
    const Entry& juergen = entries[2];
    EXPECT_EQ(Value(juergen, "client_nickname"), "Jürgen");
    EXPECT_EQ(Value(juergen, "client_version"), "3.6.1\\s[Build:\\s1690193193]");
    // Unique ids are 20 bytes in base64; a '/' inside must arrive escaped.
    EXPECT_EQ(Value(juergen, "client_unique_identifier"), "a6m7YYd1cw5DU75VnTnh1\\/IJsXk=");
    // Badge values hold '=' and ':' and go out unescaped.
    EXPECT_EQ(Value(entries[0], "client_badges"), "overwolf=1");
    // A badges value may end in an empty field. entries[3] has a value that is empty, but the key
    // is still present.
    EXPECT_EQ(Value(entries[1], "client_badges"), "overwolf=0:badges=");
    EXPECT_EQ(Value(entries[3], "client_badges"), "");
    // An away message with a blank and a pipe.
    EXPECT_EQ(Value(entries[1], "client_away_message"), "Essen\\s\\p\\s10\\smin");
    EXPECT_EQ(Value(entries[4], "client_type"), "1");
    EXPECT_EQ(Value(entries[4], "connection_client_ip"), "127.0.0.1");
    EXPECT_EQ(Value(entries[4], "client_servergroups"), "2");
    for (const Entry& e : entries) {
        // rfind with position 0 tests for a prefix: every client's address must begin with 127.
        EXPECT_EQ(Value(e, "connection_client_ip").rfind("127.", 0), 0u);
    }
}

// clientinfo has its own fixed key order, the same for voice clients and for the query client.
TEST_F(Ts3SimTest, ClientInfoReportsEveryKeyInOrder) {
    auto q = Admin();
    const std::vector<std::string> expected = {"cid",
                                               "client_idle_time",
                                               "client_unique_identifier",
                                               "client_nickname",
                                               "client_version",
                                               "client_platform",
                                               "client_input_muted",
                                               "client_output_muted",
                                               "client_outputonly_muted",
                                               "client_input_hardware",
                                               "client_output_hardware",
                                               "client_default_channel",
                                               "client_meta_data",
                                               "client_is_recording",
                                               "client_version_sign",
                                               "client_security_hash",
                                               "client_login_name",
                                               "client_database_id",
                                               "client_channel_group_id",
                                               "client_servergroups",
                                               "client_created",
                                               "client_lastconnected",
                                               "client_totalconnections",
                                               "client_away",
                                               "client_away_message",
                                               "client_type",
                                               "client_flag_avatar",
                                               "client_talk_power",
                                               "client_talk_request",
                                               "client_talk_request_msg",
                                               "client_description",
                                               "client_is_talker",
                                               "client_month_bytes_uploaded",
                                               "client_month_bytes_downloaded",
                                               "client_total_bytes_uploaded",
                                               "client_total_bytes_downloaded",
                                               "client_is_priority_speaker",
                                               "client_unread_messages",
                                               "client_nickname_phonetic",
                                               "client_needed_serverquery_view_power",
                                               "client_default_token",
                                               "client_icon_id",
                                               "client_is_channel_commander",
                                               "client_country",
                                               "client_channel_group_inherited_channel_id",
                                               "client_badges",
                                               "client_base64HashClientUID",
                                               "connection_filetransfer_bandwidth_sent",
                                               "connection_filetransfer_bandwidth_received",
                                               "connection_packets_sent_total",
                                               "connection_bytes_sent_total",
                                               "connection_packets_received_total",
                                               "connection_bytes_received_total",
                                               "connection_bandwidth_sent_last_second_total",
                                               "connection_bandwidth_sent_last_minute_total",
                                               "connection_bandwidth_received_last_second_total",
                                               "connection_bandwidth_received_last_minute_total",
                                               "connection_connected_time",
                                               "connection_client_ip"};
    // Two voice clients and the query client, clid 5, which is the only one with client_type 1.
    for (int clid : {1, 3, 5}) {
        std::string reply = q->Cmd("clientinfo clid=" + std::to_string(clid));
        ASSERT_EQ(reply.substr(reply.size() - 19), kOk) << reply;
        std::vector<Entry> entries = ParseData(reply);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(Keys(entries[0]), expected) << "clid " << clid;
        EXPECT_EQ(Value(entries[0], "client_type"), clid == 5 ? "1" : "0");
    }
    // Same data as clientlist for the shared keys.
    Entry info = ParseData(q->Cmd("clientinfo clid=3"))[0];
    // Index 2 of the list is clid 3, the client clientinfo was asked about, so the keys both
    // replies carry must agree.
    Entry listed = ParseData(q->Cmd("clientlist -uid -groups -times"))[2];
    for (const char* key : {"client_nickname", "client_unique_identifier", "client_servergroups",
                            "client_channel_group_id", "client_idle_time", "client_created"}) {
        EXPECT_EQ(Value(info, key), Value(listed, key)) << key;
    }
    // The query client's login name is the account it logged in with.
    EXPECT_EQ(Value(ParseData(q->Cmd("clientinfo clid=5"))[0], "client_login_name"), "serveradmin");
}

// Instance commands fail with 518 before login. After login they work without any use, unlike the
// client commands.
TEST_F(Ts3SimTest, InstanceCommandsNeedLoginButNoServer) {
    QueryConn q(sim_.port());
    for (const char* request :
         {"hostinfo", "instanceinfo", "instanceedit serverinstance_flood_time=5", "bindinglist",
          "serverprocessstop"}) {
        EXPECT_EQ(q.Cmd(request), "error id=518 msg=not\\slogged\\sin\n\r") << request;
    }
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(q.Cmd("bindinglist"), "ip=0.0.0.0\n\r" + std::string(kOk));
    // hostinfo and instanceinfo carry values that vary, so only their first key is checked, as a
    // prefix.
    EXPECT_EQ(q.Cmd("hostinfo").rfind("instance_uptime=", 0), 0u);
    EXPECT_EQ(q.Cmd("instanceinfo").rfind("serverinstance_database_version=26 ", 0), 0u);
    EXPECT_EQ(q.Cmd("instanceedit serverinstance_serverquery_flood_time=5"), kOk);
}

TEST_F(Ts3SimTest, HostInfoReportsEveryKeyInOrderWithLiveFigures) {
    auto q = Admin();
    const std::vector<std::string> expected = {"instance_uptime",
                                               "host_timestamp_utc",
                                               "virtualservers_running_total",
                                               "virtualservers_total_maxclients",
                                               "virtualservers_total_clients_online",
                                               "virtualservers_total_channels_online",
                                               "connection_filetransfer_bandwidth_sent",
                                               "connection_filetransfer_bandwidth_received",
                                               "connection_filetransfer_bytes_sent_total",
                                               "connection_filetransfer_bytes_received_total",
                                               "connection_packets_sent_total",
                                               "connection_bytes_sent_total",
                                               "connection_packets_received_total",
                                               "connection_bytes_received_total",
                                               "connection_bandwidth_sent_last_second_total",
                                               "connection_bandwidth_sent_last_minute_total",
                                               "connection_bandwidth_received_last_second_total",
                                               "connection_bandwidth_received_last_minute_total"};
    // Expects one entry of numbers only, with the keys in a fixed order, and parses each value
    // into a map. An empty or non-digit value fails the expectation.
    auto host_info = [&q, &expected] {
        std::string reply = q->Cmd("hostinfo");
        EXPECT_EQ(reply.substr(reply.size() - 19), kOk) << reply;
        std::vector<Entry> entries = ParseData(reply);
        EXPECT_EQ(entries.size(), 1u) << reply;
        EXPECT_EQ(Keys(entries[0]), expected);
        std::map<std::string, long long> values;
        for (const auto& [key, value] : entries[0]) {
            EXPECT_TRUE(!value.empty() &&
                        value.find_first_not_of("0123456789") == std::string::npos)
                << key << "=" << value;
            // stoll would throw on an empty string; storing -1 keeps the test running after the
            // failed expectation.
            values[key] = value.empty() ? -1 : std::stoll(value);
        }
        return values;
    };
    std::map<std::string, long long> first = host_info();
    // A seeded run starts its clock at 1700000000.
    EXPECT_GE(first["host_timestamp_utc"], 1700000000);
    // The bounds allow up to one minute between the seeded start and this query.
    EXPECT_LT(first["host_timestamp_utc"], 1700000060);
    EXPECT_EQ(first["virtualservers_running_total"], 1);  // server 2 starts stopped
    EXPECT_EQ(first["virtualservers_total_maxclients"], 40);
    EXPECT_EQ(first["virtualservers_total_clients_online"], 4);  // voice clients only

    // Kicking clid 2 from the server lowers the online count from 4 to 3.
    EXPECT_EQ(q->Cmd("clientkick reasonid=5 clid=2"), kOk);
    // Sleeping just over a second ensures both clocks advance by at least 1.
    std::this_thread::sleep_for(1050ms);
    std::map<std::string, long long> second = host_info();
    EXPECT_EQ(second["virtualservers_total_clients_online"], 3);
    EXPECT_GE(second["instance_uptime"], first["instance_uptime"] + 1);
    EXPECT_GE(second["host_timestamp_utc"], first["host_timestamp_utc"] + 1);
    // The packet counter grows with the traffic of the queries in between.
    EXPECT_GT(second["connection_packets_sent_total"], first["connection_packets_sent_total"]);
}

TEST_F(Ts3SimTest, InstanceEditChangesWhatInstanceInfoShows) {
    auto q = Admin();
    // The transfer port reported is the one that uploads are sent to.
    const std::string ft_port =
        Value(SingleEntry(q->Cmd("ftinitupload clientftfid=1 name=\\/a.txt cid=1 cpw size=1 "
                                 "overwrite=0 resume=0")),
              "port");
    // The transfer port comes from the ftinitupload reply and must not be the default 30033, so
    // the expected text below can only match the port that is really listening.
    ASSERT_NE(ft_port, "30033");
    // The expected instanceinfo with every default, built around the real transfer port.
    const std::string defaults =
        "serverinstance_database_version=26 serverinstance_filetransfer_port=" + ft_port +
        " "
        "serverinstance_max_download_total_bandwidth=18446744073709551615 "
        "serverinstance_max_upload_total_bandwidth=18446744073709551615 "
        "serverinstance_guest_serverquery_group=1 serverinstance_serverquery_flood_commands=10 "
        "serverinstance_serverquery_flood_time=3 serverinstance_serverquery_ban_time=600 "
        "serverinstance_template_serveradmin_group=6 "
        "serverinstance_template_serverdefault_group=8 "
        "serverinstance_template_channeladmin_group=5 "
        "serverinstance_template_channeldefault_group=8 serverinstance_permissions_version=19 "
        "serverinstance_pending_connections_per_ip=0\n\r" +
        std::string(kOk);
    EXPECT_EQ(q->Cmd("instanceinfo"), defaults);

    // Each refused edit names flood_time too, which must stay as it was.
    for (const char* bad :
         {"serverinstance_serverquery_flood_time=5 serverinstance_bogus=1",
          "serverinstance_serverquery_flood_time=5 virtualserver_name=x",
          "serverinstance_serverquery_flood_time=-1", "serverinstance_serverquery_flood_time=5s",
          "serverinstance_serverquery_flood_time=", "serverinstance_serverquery_flood_time",
          "serverinstance_serverquery_flood_time=18446744073709551616",
          "serverinstance_serverquery_flood_time=5 "
          "serverinstance_filetransfer_port=1\\s2",
          // The port really listening cannot be moved.
          "serverinstance_filetransfer_port=30034", ""}) {
        // Each bad line is refused as a whole, so the valid flood_time=5 several of them carry
        // must not be applied. The cases are an unknown key, a server key, negative, suffixed,
        // empty, missing and too-large values (one above the default bandwidth value), an escaped
        // space inside a port, another port and an empty edit.
        EXPECT_EQ(q->Cmd("instanceedit " + std::string(bad)),
                  "error id=1538 msg=invalid\\sparameter\n\r")
            << bad;
    }
    // Nothing changed after all the refusals.
    EXPECT_EQ(q->Cmd("instanceinfo"), defaults);

    EXPECT_EQ(q->Cmd("instanceedit serverinstance_serverquery_flood_time=5 "
                     "serverinstance_max_upload_total_bandwidth=0"),
              kOk);
    // Shared by the whole instance: another connection sees the new values.
    QueryConn other(sim_.port());
    // A second, fresh connection must see the edit made through the first.
    EXPECT_EQ(other.Cmd("login serveradmin secret"), kOk);
    Entry after = ParseData(other.Cmd("instanceinfo"))[0];
    Entry before = ParseData(defaults)[0];
    // The expected entry is the defaults with the two edited values replaced in place, so the key
    // order is checked too.
    for (auto& [key, value] : before) {
        if (key == "serverinstance_serverquery_flood_time") value = "5";
        if (key == "serverinstance_max_upload_total_bandwidth") value = "0";
    }
    EXPECT_EQ(after, before);
    // An edit made through the other connection is seen by the first, and the largest value goes
    // through unchanged.
    EXPECT_EQ(other.Cmd("instanceedit serverinstance_max_upload_total_bandwidth="
                        "18446744073709551615"),
              kOk);
    EXPECT_EQ(
        Value(ParseData(q->Cmd("instanceinfo"))[0], "serverinstance_max_upload_total_bandwidth"),
        "18446744073709551615");
}

TEST_F(Ts3SimTest, ServerProcessStopClosesOnlyTheAskingConnection) {
    auto a = Admin();
    auto b = Admin();
    // serverprocessstop closes only the connection that sent it. b keeps working, its own query
    // client is the only serveradmin left, and new connections are still greeted.
    EXPECT_EQ(a->Cmd("serverprocessstop"), kOk);
    EXPECT_TRUE(a->ClosedByServer());
    // The other connection goes on, and the stopped one's query client is gone.
    EXPECT_EQ(b->Cmd("bindinglist"), "ip=0.0.0.0\n\r" + std::string(kOk));
    EXPECT_EQ(b->Cmd("clientfind pattern=serveradmin"),
              "clid=6 client_nickname=" + b->SelfNick() + "\n\r" + kOk);
    QueryConn c(sim_.port());
    EXPECT_EQ(c.greeting(), kGreeting);
    EXPECT_EQ(c.Cmd("version"),
              "version=3.13.7 build=1655727713 platform=Linux\n\r" + std::string(kOk));
}

TEST_F(Ts3SimTest, HelpListsEveryCommandAndEndsWithOk) {
    // help must end with the ok line, split into LF CR terminated lines with nothing left over,
    // and name each known command exactly once.
    QueryConn q(sim_.port());
    const std::string help = q.Cmd("help");
    // Checked first so that the substr below is never given a start past the end.
    ASSERT_GE(help.size(), 19u);
    EXPECT_EQ(help.substr(help.size() - 19), kOk) << help;
    // Every line ends in LF CR, and only the last one begins with "error".
    std::vector<std::string> lines;
    // Splits at each LF CR, with pos moving past the two-character terminator. Text after the last
    // terminator is not collected, and the rejoin below detects that.
    for (std::size_t pos = 0, end; (end = help.find("\n\r", pos)) != std::string::npos;
         pos = end + 2) {
        lines.push_back(help.substr(pos, end - pos));
    }
    std::string joined;
    for (const std::string& line : lines) joined += line + "\n\r";
    // The rejoined lines must equal help exactly, so every byte belongs to a terminated line.
    EXPECT_EQ(joined, help);
    // Every line except the last must not start with error and must hold no stray LF or CR.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_NE(lines[i].rfind("error", 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].find_first_of("\n\r"), std::string::npos) << lines[i];
    }
    // The indented lines name the commands: those of the core and the administration family
    // are all there (each further family's suite checks its own names), and none twice.
    std::set<std::string> listed;
    std::size_t indented = 0;
    for (const std::string& line : lines) {
        if (line.rfind("  ", 0) != 0) continue;
        // Takes the word after the two-space indent. For "  clientkick clid=...", find returns 12
        // and the name is the 10 characters starting at 2. A line with no further space gives
        // npos, and substr then takes the rest of the line.
        listed.insert(line.substr(2, line.find(' ', 2) - 2));
        ++indented;
    }
    // Equal counts mean no name appeared on two indented lines.
    EXPECT_EQ(indented, listed.size());
    const std::set<std::string> known = {"help",
                                         "login",
                                         "logout",
                                         "quit",
                                         "version",
                                         "whoami",
                                         "use",
                                         "permget",
                                         "hostinfo",
                                         "instanceinfo",
                                         "instanceedit",
                                         "bindinglist",
                                         "serverprocessstop",
                                         "serverlist",
                                         "serveridgetbyport",
                                         "servercreate",
                                         "serverdelete",
                                         "serverstart",
                                         "serverstop",
                                         "clientlist",
                                         "clientinfo",
                                         "clientfind",
                                         "clientkick",
                                         "clientmove",
                                         "clientpoke",
                                         "clientedit",
                                         "clientupdate",
                                         "serverinfo",
                                         "serverrequestconnectioninfo",
                                         "serveredit",
                                         "servertemppasswordadd",
                                         "servertemppassworddel",
                                         "servertemppasswordlist",
                                         "logview",
                                         "logadd",
                                         "gm",
                                         "sendtextmessage",
                                         "serversnapshotcreate",
                                         "serversnapshotdeploy",
                                         "plugincmd"};
    // Each known name must be listed exactly once; help may list more than these.
    for (const std::string& name : known) EXPECT_EQ(listed.count(name), 1u) << name;

    // "help <command>" gives the syntax of every command listed, as lines of plain text.
    for (const std::string& name : listed) {
        // For every listed name, help <name> starts with the usage line, has an indented syntax
        // line with the name, and ends with ok.
        const std::string usage = q.Cmd("help " + name);
        EXPECT_EQ(usage.rfind("Usage: " + name + " - ", 0), 0u) << usage;
        EXPECT_NE(usage.find("\n\r  " + name), std::string::npos) << usage;
        EXPECT_EQ(usage.substr(usage.size() - 19), kOk) << usage;
    }
    EXPECT_EQ(q.Cmd("help clientkick"),
              "Usage: clientkick - kick clients\n\r"
              "  clientkick clid={clientID}|clid={clientID}|... reasonid={4|5} "
              "[reasonmsg={text}]\n\r"
              "  Needs login and a server selected with use.\n\r" +
                  std::string(kOk));
    // An unknown name is a parameter error here, not error 256.
    EXPECT_EQ(q.Cmd("help nosuchcommand"), "error id=1538 msg=invalid\\sparameter\n\r");
    // Nothing more arrives within 100 ms after the last reply.
    EXPECT_EQ(q.Pending(100ms), "");

    // ts3sim --help names every command too.
    int out[2];
    // Runs the simulator binary with --help in a child whose stdout is the pipe's write end.
    // _exit(127) runs only if execl fails, and it skips the test process's own exit handlers.
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(TS3SIM_PATH, TS3SIM_PATH, "--help", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its own write end, so read returns 0 once the child exits. waitpid then
    // reaps the child.
    close(out[1]);
    std::string usage;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) usage.append(buf, n);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    // The command section lies between these two phrases, and the assertion requires the first to
    // come before the second.
    const std::size_t from = usage.find("Commands it answers");
    const std::size_t to = usage.find("Anything else answers error 256");
    ASSERT_LT(from, to) << usage;
    // A space is appended and newlines become spaces, so each name can be searched with a space on
    // both sides and is not matched inside a longer word.
    std::string commands = usage.substr(from, to - from) + " ";
    std::replace(commands.begin(), commands.end(), '\n', ' ');
    for (const std::string& name : listed) {
        EXPECT_NE(commands.find(" " + name + " "), std::string::npos) << name;
    }
    EXPECT_NE(usage.find("loopback"), std::string::npos);
    EXPECT_NE(usage.find("made up"), std::string::npos);
}

// "use" names the query client on the server it selects; a name taken or empty changes nothing.
TEST_F(Ts3SimTest, UseNamesTheQueryClient) {
    QueryConn q(sim_.port());
    ASSERT_EQ(q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(q.Cmd("use sid=1 client_nickname=Gast\\s1"),
              "error id=513 msg=nickname\\sis\\salready\\sin\\suse\n\r");
    EXPECT_EQ(q.Cmd("use sid=1 client_nickname="), "error id=1538 msg=invalid\\sparameter\n\r");
    // After the refused use calls, no server is selected: virtualserver_id is still 0.
    EXPECT_EQ(Value(SingleEntry(q.Cmd("whoami")), "virtualserver_id"), "0");
    // A successful use with a nickname names the query client on that server, and clientfind then
    // finds it under that name as clid 5.
    EXPECT_EQ(q.Cmd("use port=9987 client_nickname=Wendmoor\\sBot"), kOk);
    const Entry me = SingleEntry(q.Cmd("whoami"));
    EXPECT_EQ(Value(me, "virtualserver_id"), "1");
    EXPECT_EQ(Value(me, "client_nickname"), "Wendmoor\\sBot");
    EXPECT_EQ(q.Cmd("clientfind pattern=Wendmoor"),
              "clid=5 client_nickname=Wendmoor\\sBot\n\r" + std::string(kOk));
}

TEST_F(Ts3SimTest, EscapedValuesSurviveARoundTrip) {
    auto q = Admin();
    // Every character that has an escape, in one nickname.
    const std::string wire = "a\\\\b\\/c\\sd\\pe\\tf\\vg\\ah\\bi\\fj\\nk\\rl";
    EXPECT_EQ(q->Cmd("clientupdate client_nickname=" + wire), kOk);
    EXPECT_EQ(q->Cmd("clientfind pattern=" + wire),
              "clid=5 client_nickname=" + wire + "\n\r" + kOk);
    // A pattern in wire form: \pe finds the pipe followed by e inside the nickname.
    EXPECT_EQ(q->Cmd("clientfind pattern=\\pe"), "clid=5 client_nickname=" + wire + "\n\r" + kOk);
    // Non-ASCII counts as one character each towards the 30 allowed.
    const std::string thirty_umlauts = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "ü";
        return s;
    }();
    // Each ü is two bytes in UTF-8, so this nickname is 60 bytes but 30 characters. It is
    // accepted, while the 31 x's of the scripted session were refused.
    EXPECT_EQ(q->Cmd("clientupdate client_nickname=" + thirty_umlauts), kOk);
    EXPECT_EQ(q->Cmd("clientfind pattern=üü"),
              "clid=5 client_nickname=" + thirty_umlauts + "\n\r" + kOk);
}

TEST_F(Ts3SimTest, AcceptsEveryLineEndAndSplitLines) {
    QueryConn q(sim_.port());
    const std::string version =
        "version=3.13.7 build=1655727713 platform=Linux\n\r" + std::string(kOk);
    // Each of the four line ends alone finishes a command, with one reply per command.
    for (const char* end : {"\n\r", "\r\n", "\n", "\r"}) {
        q.SendRaw(std::string("version") + end);
        EXPECT_EQ(q.ReadReply(), version) << "line end " << ::testing::PrintToString(end);
    }
    // Keep-alive lines are answered by nothing at all.
    q.SendRaw("\n\r\n\r   \n\r");
    // Empty lines and a line of blanks are keep-alives: Pending waits 200 ms and must find
    // nothing.
    EXPECT_EQ(q.Pending(200ms), "");
    // A command in pieces, and two commands in one write.
    q.SendRaw("ver");
    // The pauses make the server receive the pieces in separate reads. Empty lines get no reply,
    // so exactly two version replies and one error 256 follow, whatever the split.
    std::this_thread::sleep_for(50ms);
    q.SendRaw("sion\n");
    std::this_thread::sleep_for(50ms);
    q.SendRaw("\rversion\n\rbogus\n\r");
    EXPECT_EQ(q.ReadReply(), version);
    EXPECT_EQ(q.ReadReply(), version);
    EXPECT_EQ(q.ReadReply(), "error id=256 msg=command\\snot\\sfound\n\r");
    EXPECT_EQ(q.Pending(100ms), "");
}

TEST_F(Ts3SimTest, OverlongLineIsRefusedOnceAndTheConnectionGoesOn) {
    QueryConn q(sim_.port());
    // The limit is 64 KiB of line content, not counting the line end.
    const std::size_t limit = 64 * 1024;
    // Exactly at the limit still counts as a command (an unknown one).
    q.SendRaw(std::string(limit, 'x') + "\n\r");
    EXPECT_EQ(q.ReadReply(), "error id=256 msg=command\\snot\\sfound\n\r");
    // One character over the limit gets 1538 instead of 256.
    q.SendRaw(std::string(limit + 1, 'x') + "\n\r");
    EXPECT_EQ(q.ReadReply(), "error id=1538 msg=invalid\\sparameter\n\r");
    // Longer: one 1538, the tail of the line is ignored, sent in several writes.
    q.SendRaw("version " + std::string(limit, 'y'));
    // A line of about 256 KiB arrives over three writes and yields a single 1538. The rest of it
    // up to the line end is dropped, and the version that follows is answered normally.
    q.SendRaw(std::string(3 * limit, 'z'));
    q.SendRaw("\n\rversion\n\r");
    EXPECT_EQ(q.ReadReply(), "error id=1538 msg=invalid\\sparameter\n\r");
    EXPECT_EQ(q.ReadReply(),
              "version=3.13.7 build=1655727713 platform=Linux\n\r" + std::string(kOk));
    EXPECT_EQ(q.Pending(100ms), "");
}

TEST_F(Ts3SimTest, ConnectionsShareOneWorld) {
    auto a = Admin();
    auto b = Admin();
    // Each sees the other's query client; kicking it is refused.
    std::string list = a->Cmd("clientlist");
    // b's query client is clid 6, listed on a's server in channel 1.
    EXPECT_NE(list.find("clid=6 cid=1 client_database_id=1 client_nickname=" + b->SelfNick()),
              std::string::npos)
        << list;
    EXPECT_EQ(a->Cmd("clientkick reasonid=5 clid=6"),
              "error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=21181\n\r");
    // Nicknames collide regardless of letter case here: bot\sB taken by b blocks Bot\sb for a.
    EXPECT_EQ(b->Cmd("clientupdate client_nickname=bot\\sB"), kOk);
    EXPECT_EQ(a->Cmd("clientupdate client_nickname=Bot\\sb"),
              "error id=513 msg=nickname\\sis\\salready\\sin\\suse\n\r");
    // A kick made through a is seen by b at once: clid 2 is no longer known.
    EXPECT_EQ(a->Cmd("clientkick reasonid=5 clid=2"), kOk);
    EXPECT_EQ(b->Cmd("clientinfo clid=2"), "error id=512 msg=invalid\\sclientID\n\r");
    // A query client leaves the list when its connection ends.
    EXPECT_EQ(b->Cmd("quit"), kOk);
    EXPECT_TRUE(b->ClosedByServer());
    // After b quits, its renamed query client is gone, so no nickname matches bot.
    EXPECT_EQ(a->Cmd("clientfind pattern=bot"),
              "error id=1281 msg=database\\sempty\\sresult\\sset\n\r");
}

// Uptime grows while a test runs; everything else of a serverlist reply is fixed.
std::string WithoutUptime(const std::string& reply) {
    // Every run of digits after virtualserver_uptime= becomes U, so expected strings can write U.
    return std::regex_replace(reply, std::regex("virtualserver_uptime=[0-9]+"),
                              "virtualserver_uptime=U");
}

TEST_F(Ts3SimTest, ServerListDescribesTheDefaultServers) {
    // Logged in but no server selected: our own query client is on neither server.
    QueryConn q(sim_.port());
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    // Server 1 as serverlist shows it, with the uptime masked. The unique identifier is appended
    // only with -uid.
    const std::string one =
        "virtualserver_id=1 virtualserver_port=9987 virtualserver_status=online "
        "virtualserver_clientsonline=4 virtualserver_queryclientsonline=0 "
        "virtualserver_maxclients=40 virtualserver_uptime=U virtualserver_name=Wendmoor\\sDemo "
        "virtualserver_autostart=1 virtualserver_machine_id";
    // Stopped: no client counts and no uptime.
    const std::string two =
        "virtualserver_id=2 virtualserver_port=9988 virtualserver_status=offline "
        "virtualserver_maxclients=40 virtualserver_name=Zweiter\\sServer "
        "virtualserver_autostart=1 virtualserver_machine_id";
    const std::string uid1 = " virtualserver_unique_identifier=dHMzc2ltLXZpcnR1YWwtc3J2LTE=";
    const std::string uid2 = " virtualserver_unique_identifier=dHMzc2ltLXZpcnR1YWwtc3J2LTI=";
    const std::string short1 =
        "virtualserver_id=1 virtualserver_port=9987 "
        "virtualserver_status=online";
    const std::string short2 =
        "virtualserver_id=2 virtualserver_port=9988 "
        "virtualserver_status=offline";
    struct Case {
        std::string request;
        std::string data;
    };
    // -all adds nothing over the default here, -short wins over -uid, and -onlyoffline leaves only
    // server 2.
    const std::vector<Case> cases = {
        {"serverlist", one + "|" + two},
        {"serverlist -all", one + "|" + two},
        {"serverlist -uid", one + uid1 + "|" + two + uid2},
        {"serverlist -short", short1 + "|" + short2},
        {"serverlist -uid -short", short1 + "|" + short2},
        {"serverlist -onlyoffline", two},
        {"serverlist -onlyoffline -uid -all", two + uid2},
        {"serverlist -short -onlyoffline", short2},
    };
    for (const Case& c : cases) {
        std::string reply = q.Cmd(c.request);
        // Each reply is one line of entries joined by |, followed by the ok line.
        EXPECT_EQ(WithoutUptime(reply), c.data + "\n\r" + kOk) << c.request;
    }
    // Selecting server 1 puts our query client on it.
    EXPECT_EQ(q.Cmd("use sid=1"), kOk);
    // After use sid=1, the online count rises from 4 to 5, and one query client is counted.
    EXPECT_NE(q.Cmd("serverlist")
                  .find("virtualserver_clientsonline=5 "
                        "virtualserver_queryclientsonline=1 "),
              std::string::npos);
}

TEST_F(Ts3SimTest, ServerLifeCycle) {
    auto q = Admin();
    // Shape of a servercreate reply; returns the token as sent, or empty on a mismatch.
    const std::regex created(
        "sid=([0-9]+) virtualserver_port=([0-9]+) token=((?:[A-Za-z0-9+]|\\\\/){40})\n\r"
        "error id=0 msg=ok\n\r");
    // The token must be 40 units, each a base64 letter, digit or + or an escaped slash, so its
    // wire length can exceed 40. The reply must end in the ok line. The lambda checks sid and port
    // against the given numbers.
    auto create = [&](const std::string& params, int sid, int port) {
        std::string reply = q->Cmd("servercreate " + params);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(reply, m, created)) << reply;
        // On a mismatch m is empty, and the group checks are skipped.
        if (m.empty()) return std::string();
        EXPECT_EQ(m[1].str(), std::to_string(sid)) << reply;
        EXPECT_EQ(m[2].str(), std::to_string(port)) << reply;
        return m[3].str();
    };

    // The first created server gets sid 3 and port 9989, next after 9987 and 9988.
    create(
        "virtualserver_name=Dritter\\sServer\\p\\/x virtualserver_maxclients=8 "
        "virtualserver_welcomemessage=hallo",
        3, 9989);
    std::vector<Entry> list = ParseData(q->Cmd("serverlist -uid"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(Value(list[2], "virtualserver_id"), "3");
    EXPECT_EQ(Value(list[2], "virtualserver_status"), "online");
    EXPECT_EQ(Value(list[2], "virtualserver_clientsonline"), "0");
    EXPECT_EQ(Value(list[2], "virtualserver_maxclients"), "8");
    EXPECT_EQ(Value(list[2], "virtualserver_name"), "Dritter\\sServer\\p\\/x");
    // 28 characters, like the identifiers of the default servers, and different from server 1's.
    EXPECT_EQ(Value(list[2], "virtualserver_unique_identifier").size(), 28u);
    EXPECT_NE(Value(list[2], "virtualserver_unique_identifier"),
              Value(list[0], "virtualserver_unique_identifier"));
    // A created server lists the same keys as a default one.
    EXPECT_EQ(Keys(list[2]), Keys(list[0]));

    // A given port, then the next one above the highest; default maxclients is 32.
    create("virtualserver_name=x virtualserver_port=10010", 4, 10010);
    // No port given: 10011, one above the highest port in use, 10010.
    create("virtualserver_name=y", 5, 10011);
    // Index 4 is sid 5, created without maxclients, so it shows the default 32.
    EXPECT_EQ(Value(ParseData(q->Cmd("serverlist"))[4], "virtualserver_maxclients"), "32");
    EXPECT_EQ(q->Cmd("serveridgetbyport virtualserver_port=10010"),
              "server_id=4\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("serveridgetbyport virtualserver_port=9988"),
              "server_id=2\n\r" + std::string(kOk));

    // A new server has no voice clients: only our own query client once selected.
    EXPECT_EQ(q->Cmd("use port=9989"), kOk);
    EXPECT_EQ(q->Cmd("clientlist"), "clid=5 cid=1 client_database_id=1 client_nickname=" +
                                        q->SelfNick() + " client_type=1\n\r" + kOk);

    // A running server cannot be deleted, and stopping it a second time gives 1033.
    EXPECT_EQ(q->Cmd("serverdelete sid=3"), "error id=1025 msg=server\\sis\\srunning\n\r");
    EXPECT_EQ(q->Cmd("serverstop sid=3"), kOk);
    EXPECT_EQ(q->Cmd("serverstop sid=3"), "error id=1033 msg=server\\sis\\snot\\srunning\n\r");
    EXPECT_EQ(WithoutUptime(q->Cmd("serverlist -onlyoffline -short")),
              "virtualserver_id=2 virtualserver_port=9988 virtualserver_status=offline|"
              "virtualserver_id=3 virtualserver_port=9989 virtualserver_status=offline\n\r" +
                  std::string(kOk));
    // The connection that selected it keeps working with it while it is stopped.
    EXPECT_EQ(q->Cmd("clientfind pattern=serveradmin"),
              "clid=5 client_nickname=" + q->SelfNick() + "\n\r" + kOk);
    EXPECT_EQ(q->Cmd("serverdelete sid=3"), kOk);
    // Once deleted, the sid is unknown, its port maps to nothing, and the connection's selection
    // gives 1024.
    EXPECT_EQ(q->Cmd("serverdelete sid=3"), "error id=1024 msg=invalid\\sserverID\n\r");
    EXPECT_EQ(q->Cmd("serveridgetbyport virtualserver_port=9989"),
              "error id=1281 msg=database\\sempty\\sresult\\sset\n\r");
    EXPECT_EQ(q->Cmd("clientlist"), "error id=1024 msg=invalid\\sserverID\n\r");
    std::string ids;
    for (const Entry& e : ParseData(q->Cmd("serverlist -short"))) {
        ids += Value(e, "virtualserver_id") + ",";
    }
    // Sid 3 is gone, and the other servers keep their ids.
    EXPECT_EQ(ids, "1,2,4,5,");

    // Sids are not reused; a freed port is free again, but the default is above the highest.
    create("virtualserver_name=z virtualserver_port=9989", 6, 9989);
    // Tokens use the base64 alphabet, "/" escaped; create until one shows it.
    bool slash_seen = false;
    // Sid 6 came next, not 3, because sids are not reused, while the freed port 9989 could be
    // given again. Sids from 7 take the next default ports: 10012 for 7, because 10011 stayed the
    // highest, then 10013 for 8. At most 20 more servers are made, stopping at the first token
    // that holds an escaped slash.
    for (int sid = 7; sid < 27 && !slash_seen; ++sid) {
        std::string token =
            create("virtualserver_name=n" + std::to_string(sid), sid, 10012 + (sid - 7));
        slash_seen = token.find("\\/") != std::string::npos;
    }
    EXPECT_TRUE(slash_seen);
}

TEST_F(Ts3SimTest, ServerCommandsRefuseAndChangeNothing) {
    auto q = Admin();
    // The table as it was, compared again after the refusals.
    const std::string before = WithoutUptime(q->Cmd("serverlist -uid"));
    const std::string bad_param = "error id=1538 msg=invalid\\sparameter\n\r";
    const std::string bad_server = "error id=1024 msg=invalid\\sserverID\n\r";
    struct Case {
        std::string request;
        std::string reply;
    };
    // Covers unknown sids, a missing or non-numeric sid, wrong running states, a missing or empty
    // name, a port already used by a running or stopped server, ports 0 and 65536, a negative
    // maxclients, an unknown key, and port lookups. use sid=2 fails because server 2 is stopped.
    const std::vector<Case> cases = {
        {"serverdelete sid=99", bad_server},
        {"serverstart sid=99", bad_server},
        {"serverstop sid=99", bad_server},
        {"serverdelete", bad_param},
        {"serverstart sid=x", "error id=1540 msg=convert\\serror\n\r"},
        {"serverdelete sid=1", "error id=1025 msg=server\\sis\\srunning\n\r"},
        {"serverstart sid=1", "error id=1033 msg=server\\sis\\srunning\n\r"},
        {"serverstop sid=2", "error id=1033 msg=server\\sis\\snot\\srunning\n\r"},
        {"servercreate", bad_param},
        {"servercreate virtualserver_port=10000", bad_param},
        {"servercreate virtualserver_name=", bad_param},
        {"servercreate virtualserver_name", bad_param},
        {"servercreate virtualserver_name=x virtualserver_port=9987", bad_param},
        {"servercreate virtualserver_name=x virtualserver_port=9988", bad_param},  // stopped
        {"servercreate virtualserver_name=x virtualserver_port=0", bad_param},
        {"servercreate virtualserver_name=x virtualserver_port=65536", bad_param},
        {"servercreate virtualserver_name=x virtualserver_maxclients=-1", bad_param},
        {"servercreate virtualserver_name=x name=y", bad_param},
        {"serveridgetbyport", bad_param},
        {"serveridgetbyport virtualserver_port=x", "error id=1540 msg=convert\\serror\n\r"},
        {"serveridgetbyport virtualserver_port=1",
         "error id=1281 msg=database\\sempty\\sresult\\sset\n\r"},
        {"use sid=2", "error id=1033 msg=server\\sis\\snot\\srunning\n\r"},
    };
    for (const Case& c : cases) EXPECT_EQ(q->Cmd(c.request), c.reply) << c.request;
    // No refusal changed the table.
    EXPECT_EQ(WithoutUptime(q->Cmd("serverlist -uid")), before);
}

TEST_F(Ts3SimTest, ServerCommandsNeedLogin) {
    QueryConn q(sim_.port());
    // Every server command fails with 518 before login.
    for (const char* request : {"serverlist", "serveridgetbyport virtualserver_port=9987",
                                "servercreate virtualserver_name=x", "serverdelete sid=2",
                                "serverstart sid=2", "serverstop sid=1"}) {
        EXPECT_EQ(q.Cmd(request), "error id=518 msg=not\\slogged\\sin\n\r") << request;
    }
    // Nothing happened: server 1 still runs, server 2 still exists, no server 3.
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    // Still the two default servers, in their original states.
    EXPECT_EQ(WithoutUptime(q.Cmd("serverlist -short")),
              "virtualserver_id=1 virtualserver_port=9987 virtualserver_status=online|"
              "virtualserver_id=2 virtualserver_port=9988 virtualserver_status=offline\n\r" +
                  std::string(kOk));
}

TEST_F(Ts3SimTest, ServerTableIsSharedByConnections) {
    auto a = Admin();
    auto b = Admin();
    // Reads four hostinfo totals through b: running servers, total maxclients, voice clients
    // online, and channels online.
    auto running = [&b] {
        Entry e = ParseData(b->Cmd("hostinfo"))[0];
        return Value(e, "virtualservers_running_total") + " " +
               Value(e, "virtualservers_total_maxclients") + " " +
               Value(e, "virtualservers_total_clients_online") + " " +
               Value(e, "virtualservers_total_channels_online");
    };
    // At the start only server 1 runs: 40 slots, 4 voice clients, 3 channels.
    EXPECT_EQ(running(), "1 40 4 3");
    EXPECT_EQ(a->Cmd("serverstart sid=2"), kOk);
    EXPECT_EQ(a->Cmd("servercreate virtualserver_name=neu virtualserver_maxclients=5")
                  .rfind("sid=3 virtualserver_port=9989 token=", 0),
              0u);
    // Server 2 is started and server 3 is created with 5 slots. That gives 3 running, 40+40+5=85
    // slots, still 4 clients because neither is populated, and 3 channels each for 9.
    EXPECT_EQ(running(), "3 85 4 9");
    EXPECT_EQ(b->Cmd("serverstart sid=3"), "error id=1033 msg=server\\sis\\srunning\n\r");
    EXPECT_EQ(b->Cmd("use sid=2"), kOk);

    // Stopping server 1 from b: a, which selected it, still sees its clients; nobody
    // can select it any more and hostinfo stops counting its voice clients.
    EXPECT_EQ(b->Cmd("serverstop sid=1"), kOk);
    // With server 1 stopped: 2 running, 40+5=45 slots, its 4 clients no longer counted, and 6
    // channels.
    EXPECT_EQ(running(), "2 45 0 6");
    // a selected server 1 before the stop and still sees 5 entries: the 4 voice clients and its
    // own query client.
    EXPECT_EQ(ParseData(a->Cmd("clientlist")).size(), 5u);  // 4 voice clients and a
    EXPECT_EQ(b->Cmd("use sid=1"), "error id=1033 msg=server\\sis\\snot\\srunning\n\r");
    EXPECT_EQ(a->Cmd("whoami").rfind("virtualserver_status=offline virtualserver_id=1 ", 0), 0u);
    // Nicknames are unique per virtual server, as on a server: b, on server 2, may take the
    // name of a voice client of server 1, which a's query client there may not.
    EXPECT_EQ(a->Cmd("clientupdate client_nickname=Jürgen"),
              "error id=513 msg=nickname\\sis\\salready\\sin\\suse\n\r");
    EXPECT_EQ(b->Cmd("clientupdate client_nickname=Jürgen"), kOk);

    // Deleted: its voice clients go, and a's selection no longer leads anywhere.
    EXPECT_EQ(b->Cmd("serverdelete sid=1"), kOk);
    // b renaming to the name it already holds is accepted.
    EXPECT_EQ(b->Cmd("clientupdate client_nickname=Jürgen"), kOk);
    // a's selection pointed to sid 1, now deleted. clientlist gives 1024, and whoami shows no
    // server.
    EXPECT_EQ(a->Cmd("clientlist"), "error id=1024 msg=invalid\\sserverID\n\r");
    EXPECT_EQ(a->Cmd("whoami").rfind("virtualserver_status=unknown virtualserver_id=0 ", 0), 0u);
    EXPECT_EQ(a->Cmd("serverlist -short"),
              "virtualserver_id=2 virtualserver_port=9988 virtualserver_status=online|"
              "virtualserver_id=3 virtualserver_port=9989 virtualserver_status=online\n\r" +
                  std::string(kOk));
    EXPECT_EQ(a->Cmd("use sid=1"), "error id=1024 msg=invalid\\sserverID\n\r");
    EXPECT_EQ(a->Cmd("use sid=2"), kOk);
    // Server 2 has no voice clients; the two entries are the query clients of a and b.
    EXPECT_EQ(ParseData(a->Cmd("clientlist")).size(), 2u);  // a and b, no voice clients

    // An empty table lists nothing, and a new server then takes the configured port.
    for (const char* sid : {"2", "3"}) {
        EXPECT_EQ(b->Cmd(std::string("serverstop sid=") + sid), kOk);
        EXPECT_EQ(b->Cmd(std::string("serverdelete sid=") + sid), kOk);
    }
    // With every server deleted, serverlist answers with the empty-result error.
    EXPECT_EQ(a->Cmd("serverlist"), "error id=1281 msg=database\\sempty\\sresult\\sset\n\r");
    // The next server gets sid 4, since ids are not reused, and the configured port 9987, since no
    // server holds a port any more.
    EXPECT_EQ(a->Cmd("servercreate virtualserver_name=wieder")
                  .rfind("sid=4 virtualserver_port=9987 token=", 0),
              0u);
}

// Keys of serverinfo in the order a server writes them.
const std::vector<std::string> kServerInfoKeys = {
    "virtualserver_unique_identifier",
    "virtualserver_name",
    "virtualserver_welcomemessage",
    "virtualserver_platform",
    "virtualserver_version",
    "virtualserver_maxclients",
    "virtualserver_password",
    "virtualserver_clientsonline",
    "virtualserver_channelsonline",
    "virtualserver_created",
    "virtualserver_uptime",
    "virtualserver_codec_encryption_mode",
    "virtualserver_hostmessage",
    "virtualserver_hostmessage_mode",
    "virtualserver_filebase",
    "virtualserver_default_server_group",
    "virtualserver_default_channel_group",
    "virtualserver_flag_password",
    "virtualserver_default_channel_admin_group",
    "virtualserver_max_download_total_bandwidth",
    "virtualserver_max_upload_total_bandwidth",
    "virtualserver_hostbanner_url",
    "virtualserver_hostbanner_gfx_url",
    "virtualserver_hostbanner_gfx_interval",
    "virtualserver_complain_autoban_count",
    "virtualserver_complain_autoban_time",
    "virtualserver_complain_remove_time",
    "virtualserver_min_clients_in_channel_before_forced_silence",
    "virtualserver_priority_speaker_dimm_modificator",
    "virtualserver_id",
    "virtualserver_antiflood_points_tick_reduce",
    "virtualserver_antiflood_points_needed_command_block",
    "virtualserver_antiflood_points_needed_ip_block",
    "virtualserver_client_connections",
    "virtualserver_query_client_connections",
    "virtualserver_hostbutton_tooltip",
    "virtualserver_hostbutton_url",
    "virtualserver_hostbutton_gfx_url",
    "virtualserver_queryclientsonline",
    "virtualserver_download_quota",
    "virtualserver_upload_quota",
    "virtualserver_month_bytes_downloaded",
    "virtualserver_month_bytes_uploaded",
    "virtualserver_total_bytes_downloaded",
    "virtualserver_total_bytes_uploaded",
    "virtualserver_port",
    "virtualserver_autostart",
    "virtualserver_machine_id",
    "virtualserver_needed_identity_security_level",
    "virtualserver_log_client",
    "virtualserver_log_query",
    "virtualserver_log_channel",
    "virtualserver_log_permissions",
    "virtualserver_log_server",
    "virtualserver_log_filetransfer",
    "virtualserver_min_client_version",
    "virtualserver_name_phonetic",
    "virtualserver_icon_id",
    "virtualserver_reserved_slots",
    "virtualserver_total_packetloss_speech",
    "virtualserver_total_packetloss_keepalive",
    "virtualserver_total_packetloss_control",
    "virtualserver_total_packetloss_total",
    "virtualserver_total_ping",
    "virtualserver_ip",
    "virtualserver_weblist_enabled",
    "virtualserver_ask_for_privilegekey",
    "virtualserver_hostbanner_mode",
    "virtualserver_channel_temp_delete_delay_default",
    "virtualserver_status",
    "connection_filetransfer_bandwidth_sent",
    "connection_filetransfer_bandwidth_received",
    "connection_filetransfer_bytes_sent_total",
    "connection_filetransfer_bytes_received_total",
    "connection_packets_sent_speech",
    "connection_bytes_sent_speech",
    "connection_packets_received_speech",
    "connection_bytes_received_speech",
    "connection_packets_sent_keepalive",
    "connection_bytes_sent_keepalive",
    "connection_packets_received_keepalive",
    "connection_bytes_received_keepalive",
    "connection_packets_sent_control",
    "connection_bytes_sent_control",
    "connection_packets_received_control",
    "connection_bytes_received_control",
    "connection_packets_sent_total",
    "connection_bytes_sent_total",
    "connection_packets_received_total",
    "connection_bytes_received_total",
    "connection_bandwidth_sent_last_second_total",
    "connection_bandwidth_sent_last_minute_total",
    "connection_bandwidth_received_last_second_total",
    "connection_bandwidth_received_last_minute_total"};

TEST_F(Ts3SimTest, ServerInfoReportsEveryKeyInOrderAndAgreesWithServerList) {
    auto q = Admin();
    const std::string reply = q->Cmd("serverinfo");
    const Entry info = SingleEntry(reply);
    // The keys must match kServerInfoKeys exactly, order included.
    EXPECT_EQ(Keys(info), kServerInfoKeys);
    EXPECT_EQ(info.size(), 94u);
    // Empty values go out as the bare key; no password is ever shown.
    for (const char* bare : {" virtualserver_password ", " virtualserver_machine_id ",
                             " virtualserver_hostmessage ", " virtualserver_hostbanner_gfx_url "}) {
        // Searched with a space on both sides, so only a bare key without = can match.
        EXPECT_NE(reply.find(bare), std::string::npos) << bare;
    }
    // Values fixed by the default world; the welcome message and filebase show that slashes go out
    // escaped.
    const std::map<std::string, std::string> fixed = {
        {"virtualserver_unique_identifier", "dHMzc2ltLXZpcnR1YWwtc3J2LTE="},
        {"virtualserver_name", "Wendmoor\\sDemo"},
        {"virtualserver_welcomemessage",
         "Willkommen\\sauf\\sdem\\sWendmoor-Demoserver!\\sRegeln:\\shttps:\\/\\/"
         "wendmoor.example\\/regeln"},
        {"virtualserver_version", "3.13.7\\s[Build:\\s1655727713]"},
        {"virtualserver_flag_password", "0"},
        {"virtualserver_created", "1700000000"},
        {"virtualserver_filebase", "files\\/virtualserver_1"},
        {"virtualserver_max_download_total_bandwidth", "18446744073709551615"},
        {"virtualserver_upload_quota", "18446744073709551615"},
        {"virtualserver_priority_speaker_dimm_modificator", "-18.0000"},
        {"virtualserver_total_packetloss_total", "0.0000"},
        {"virtualserver_total_ping", "12.3456"},
        {"virtualserver_id", "1"},
        {"virtualserver_channelsonline", "3"},
        {"virtualserver_antiflood_points_needed_command_block", "150"},
    };
    for (const auto& [key, value] : fixed) EXPECT_EQ(Value(info, key), value) << key;

    // serverlist and serverinfo for server 1 must agree on every key both carry. The 5 clients
    // online include this query client.
    const Entry listed = ParseData(q->Cmd("serverlist"))[0];
    for (const char* key : {"virtualserver_name", "virtualserver_port", "virtualserver_maxclients",
                            "virtualserver_clientsonline", "virtualserver_queryclientsonline",
                            "virtualserver_status", "virtualserver_autostart"}) {
        EXPECT_EQ(Value(info, key), Value(listed, key)) << key;
    }
    EXPECT_EQ(Value(info, "virtualserver_clientsonline"), "5");  // 4 voice clients and us
    // Uptime read by two commands may differ by one second if a second boundary falls between
    // them.
    EXPECT_LE(std::abs(std::stoll(Value(info, "virtualserver_uptime")) -
                       std::stoll(Value(listed, "virtualserver_uptime"))),
              1);

    // A stopped server, selected virtually, has nobody on it and no channels.
    EXPECT_EQ(q->Cmd("use sid=2 -virtual"), kOk);
    // A stopped server still has every key; clients, uptime, channels and ping read zero.
    const Entry two = SingleEntry(q->Cmd("serverinfo"));
    EXPECT_EQ(Keys(two), kServerInfoKeys);
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"virtualserver_status", "offline"},
                                                          {"virtualserver_clientsonline", "0"},
                                                          {"virtualserver_uptime", "0"},
                                                          {"virtualserver_channelsonline", "0"},
                                                          {"virtualserver_total_ping", "0.0000"},
                                                          {"virtualserver_port", "9988"}}) {
        EXPECT_EQ(Value(two, key), value) << key;
    }

    // serverrequestconnectioninfo has its own key list, ending in packet loss and ping.
    const Entry connection = SingleEntry(q->Cmd("serverrequestconnectioninfo"));
    EXPECT_EQ(
        Keys(connection),
        (std::vector<std::string>{
            "connection_filetransfer_bandwidth_sent", "connection_filetransfer_bandwidth_received",
            "connection_filetransfer_bytes_sent_total",
            "connection_filetransfer_bytes_received_total", "connection_packets_sent_total",
            "connection_bytes_sent_total", "connection_packets_received_total",
            "connection_bytes_received_total", "connection_bandwidth_sent_last_second_total",
            "connection_bandwidth_sent_last_minute_total",
            "connection_bandwidth_received_last_second_total",
            "connection_bandwidth_received_last_minute_total", "connection_connected_time",
            "connection_packetloss_total", "connection_ping"}));
    EXPECT_EQ(Value(connection, "connection_packetloss_total"), "0.0000");
}

// The values serveredit can change, as serverinfo shows them.
std::vector<std::string> Editable(QueryConn& q) {
    // Reads the first serverinfo entry of the selected server and returns the values in a fixed
    // order: 0 name, 1 welcome message, 2 maxclients, 3 password, 4 flag_password, 5 hostmessage,
    // 6 autostart, 7 reserved slots. Callers index by these positions.
    const Entry info = ParseData(q.Cmd("serverinfo"))[0];
    std::vector<std::string> values;
    for (const char* key :
         {"virtualserver_name", "virtualserver_welcomemessage", "virtualserver_maxclients",
          "virtualserver_password", "virtualserver_flag_password", "virtualserver_hostmessage",
          "virtualserver_autostart", "virtualserver_reserved_slots"}) {
        values.push_back(Value(info, key));
    }
    return values;
}

TEST_F(Ts3SimTest, ServerEditChangesServerInfoAndServerListOrNothing) {
    auto q = Admin();
    const std::vector<std::string> before = Editable(*q);
    const std::string list_before = WithoutUptime(q->Cmd("serverlist"));
    // Each refused edit also names a valid change, which must not happen either.
    for (const char* bad : {"", "virtualserver_name=X virtualserver_bogus=1",
                            "virtualserver_name=X virtualserver_maxclients=zehn",
                            "virtualserver_name=X virtualserver_maxclients=-1",
                            "virtualserver_name=X virtualserver_reserved_slots=1.5",
                            "virtualserver_name=X virtualserver_autostart=2",
                            "virtualserver_name=X virtualserver_welcomemessage",
                            "virtualserver_name= virtualserver_hostmessage=X",
                            "virtualserver_name=X virtualserver_port=1",
                            "virtualserver_name=X sid=2", "virtualserver_name=X clid=1"}) {
        // The cases are an empty edit, an unknown key, non-numeric, negative and fractional
        // numbers, autostart 2, a key without a value, an empty name, the port, a sid and a clid.
        // Every one gives kBadParam, and none applies its name change.
        EXPECT_EQ(q->Cmd("serveredit " + std::string(bad)), kBadParam) << bad;
    }
    // Both serverinfo and serverlist still show the old values.
    EXPECT_EQ(Editable(*q), before);
    EXPECT_EQ(WithoutUptime(q->Cmd("serverlist")), list_before);

    EXPECT_EQ(
        q->Cmd("serveredit virtualserver_name=Neu\\p\\/Name virtualserver_welcomemessage=Hallo\\s"
               "Welt virtualserver_maxclients=12 virtualserver_password=geheim "
               "virtualserver_hostmessage=Wartung virtualserver_autostart=0 "
               "virtualserver_reserved_slots=2"),
        kOk);
    // The password itself reads empty in serverinfo, while setting one turns flag_password to 1.
    const std::vector<std::string> after = {
        "Neu\\p\\/Name", "Hallo\\sWelt", "12", "", "1", "Wartung", "0", "2"};
    EXPECT_EQ(Editable(*q), after);
    // Another connection sees the same server; server 2 keeps its own values.
    auto other = Admin();
    // A second connection sees server 1 changed and server 2 untouched.
    EXPECT_EQ(Editable(*other), after);
    const std::vector<Entry> listed = ParseData(other->Cmd("serverlist"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(Value(listed[0], "virtualserver_name"), "Neu\\p\\/Name");
    EXPECT_EQ(Value(listed[0], "virtualserver_maxclients"), "12");
    EXPECT_EQ(Value(listed[0], "virtualserver_autostart"), "0");
    EXPECT_EQ(Value(listed[1], "virtualserver_name"), "Zweiter\\sServer");
    EXPECT_EQ(Value(listed[1], "virtualserver_maxclients"), "40");

    // An empty password clears it.
    EXPECT_EQ(q->Cmd("serveredit virtualserver_password="), kOk);
    // Position 4 is flag_password, back to 0 after the empty password.
    EXPECT_EQ(Editable(*q)[4], "0");
}

TEST_F(Ts3SimTest, TemporaryPasswordsAreAddedListedAndRemoved) {
    auto q = Admin();
    EXPECT_EQ(q->Cmd("servertemppasswordlist"), kEmpty);
    // The first password carries channel 2 and that channel's password; the second has an empty
    // description and tcid 0.
    EXPECT_EQ(q->Cmd("servertemppasswordadd pw=eins desc=für\\sGäste\\p\\/ duration=60 tcid=2 "
                     "tcpw=talk"),
              kOk);
    EXPECT_EQ(q->Cmd("servertemppasswordadd pw=zwei desc= duration=3600 tcid=0"), kOk);
    // Backslashes in our nickname are doubled so that it matches literally in the regex. The four
    // captures are the start and end times of both entries, in the order they were added.
    const std::regex listing(
        "nickname=" + std::regex_replace(q->SelfNick(), std::regex(R"(\\)"), R"(\\)") +
        R"( uid=serveradmin desc=für\\sGäste\\p\\/ pw_clear=eins )"
        R"(start=(\d+) end=(\d+) tcid=2\|nickname=\S+ uid=serveradmin desc )"
        R"(pw_clear=zwei start=(\d+) end=(\d+) tcid=0\n\r)" +
        std::string(kOk));
    const std::string reply = q->Cmd("servertemppasswordlist");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(reply, m, listing)) << reply;
    // start is no earlier than the seeded clock, and end is start plus the given duration: 60 and
    // 3600.
    EXPECT_GE(std::stoll(m[1]), 1700000000);
    EXPECT_EQ(std::stoll(m[2]) - std::stoll(m[1]), 60);
    EXPECT_EQ(std::stoll(m[4]) - std::stoll(m[3]), 3600);

    // A missing pw, desc, duration or tcid gives kBadParam, a negative duration is a convert
    // error, an unknown channel gives 768, and deleting an unknown password answers kEmpty.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"servertemppasswordadd desc=x duration=60 tcid=1", kBadParam},
        {"servertemppasswordadd pw=x duration=60 tcid=1", kBadParam},
        {"servertemppasswordadd pw=x desc=x tcid=1", kBadParam},
        {"servertemppasswordadd pw=x desc=x duration=60", kBadParam},
        {"servertemppasswordadd pw=x desc=x duration=-5 tcid=1",
         "error id=1540 msg=convert\\serror\n\r"},
        {"servertemppasswordadd pw=x desc=x duration=60 tcid=9",
         "error id=768 msg=invalid\\schannelID\n\r"},
        {"servertemppassworddel", kBadParam},
        {"servertemppassworddel pw=drei", kEmpty},
    };
    for (const auto& [request, answer] : refused) EXPECT_EQ(q->Cmd(request), answer) << request;

    EXPECT_EQ(q->Cmd("servertemppassworddel pw=eins"), kOk);
    const std::vector<Entry> left = ParseData(q->Cmd("servertemppasswordlist"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Value(left[0], "pw_clear"), "zwei");
    // The passwords belong to server 1 only.
    EXPECT_EQ(q->Cmd("use sid=2 -virtual"), kOk);
    // Server 2, selected virtually, lists none: temporary passwords belong to one server.
    EXPECT_EQ(q->Cmd("servertemppasswordlist"), kEmpty);
    EXPECT_EQ(q->Cmd("use sid=1"), kOk);
    EXPECT_EQ(q->Cmd("servertemppassworddel pw=zwei"), kOk);
    EXPECT_EQ(q->Cmd("servertemppasswordlist"), kEmpty);
}

TEST_F(Ts3SimTest, LogAddShowsInBothLogViewForms) {
    auto q = Admin();
    EXPECT_EQ(q->Cmd("logadd loglevel=1 logmsg=Fehler\\s\\p\\sa\\/b"), kOk);

    // limitcount=2 returns the two newest entries, oldest first: the server start, then the added
    // line. Capture 2 is the timestamp of the added line.
    const std::string recent = q->Cmd("logview limitcount=2");
    const std::regex two_entries(
        R"(timestamp=(\d+) level=4 channel=VirtualServer msg=virtual\\sserver\\sstarted\|)"
        R"(timestamp=(\d+) level=1 channel=Query msg=Fehler\\s\\p\\sa\\/b\n\r)" +
        std::string(kOk));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(recent, m, two_entries)) << recent;
    const std::string stamp = m[2];
    EXPECT_EQ(q->Cmd("logview limitcount=x"), "error id=1540 msg=convert\\serror\n\r");
    // Four entries exist in all.
    EXPECT_EQ(ParseData(q->Cmd("logview limitcount=100")).size(), 4u);
    // comparator with timestamp filters by time: all four are later than 0, none is earlier than
    // 1, none is later than the newest, and the one equal to the newest is the level 1 line.
    EXPECT_EQ(ParseData(q->Cmd("logview limitcount=9 comparator=> timestamp=0")).size(), 4u);
    EXPECT_EQ(q->Cmd("logview limitcount=9 comparator=< timestamp=1"), kEmpty);
    EXPECT_EQ(q->Cmd("logview limitcount=9 comparator=> timestamp=" + stamp), kEmpty);
    EXPECT_EQ(Value(ParseData(q->Cmd("logview limitcount=1 comparator== timestamp=" + stamp))[0],
                    "level"),
              "1");

    // The file form: the newest line, then the one before it through last_pos.
    const std::string last = q->Cmd("logview lines=1 reverse=0 instance=0 begin_pos=0");
    // The file form gives one text line l, its offset last_pos, and the file size.
    const std::regex one_line(
        R"(last_pos=(\d+) file_size=(\d+) l=(\d{4}-\d\d-\d\d\\s\d\d:\d\d:\d\d\.\d{6}\\p)"
        R"(ERROR\\s\\s\\s\\pQuery(\\s){9}\\p1\\s\\s\\pFehler\\s\\p\\sa\\/b)\n\r)" +
        std::string(kOk));
    ASSERT_TRUE(std::regex_match(last, m, one_line)) << last;
    const long long last_pos = std::stoll(m[1]);
    // The newest line starts at last_pos and reaches the end of the file: its unescaped length
    // plus one newline byte gives file_size.
    EXPECT_EQ(last_pos + static_cast<long long>(UnescapeValue(m[3]).size()) + 1, std::stoll(m[2]));
    // Passing last_pos as begin_pos gives the line before it, the server start.
    const Entry previous = SingleEntry(
        q->Cmd("logview lines=1 reverse=0 instance=0 begin_pos=" + std::to_string(last_pos)));
    EXPECT_LT(std::stoll(Value(previous, "last_pos")), last_pos);
    EXPECT_NE(UnescapeValue(Value(previous, "l"))
                  .find("|INFO    |VirtualServer |1  |virtual "
                        "server started"),
              std::string::npos);

    // reverse=1 gives the same lines newest first.
    std::vector<std::string> forward, backward;
    // reverse=1 must give the same four lines in the opposite order.
    for (const Entry& e : ParseData(q->Cmd("logview lines=100 reverse=0 instance=0 begin_pos=0")))
        forward.push_back(Value(e, "l"));
    for (const Entry& e : ParseData(q->Cmd("logview lines=100 reverse=1 instance=0 begin_pos=0")))
        backward.push_back(Value(e, "l"));
    ASSERT_EQ(forward.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(forward.rbegin(), forward.rend()), backward);
    // The instance log is another one.
    const std::string instance = q->Cmd("logview lines=100 reverse=0 instance=1 begin_pos=0");
    // instance=1 reads a different log: no Fehler line, but a ServerMain one.
    EXPECT_EQ(instance.find("Fehler"), std::string::npos);
    EXPECT_NE(instance.find("\\pServerMain\\s"), std::string::npos);

    for (const char* bad :
         {"logadd loglevel=1", "logadd logmsg=x", "logadd loglevel=5 logmsg=x",
          "logadd loglevel=0 logmsg=x", "logview limitcount=5 comparator=<",
          "logview limitcount=5 comparator=! timestamp=1", "logview lines=0", "logview lines=101",
          "logview lines=5 reverse=2", "logview lines=5 instance=x"}) {
        EXPECT_EQ(q->Cmd(bad), kBadParam) << bad;
    }
    EXPECT_EQ(q->Cmd("logview limitcount=x"), "error id=1540 msg=convert\\serror\n\r");
    // The refusals added nothing: still four entries.
    EXPECT_EQ(ParseData(q->Cmd("logview limitcount=100")).size(), 4u);
}

TEST_F(Ts3SimTest, SnapshotDeployRestoresTheServerProperties) {
    auto q = Admin();
    EXPECT_EQ(q->Cmd("serveredit virtualserver_password=geheim virtualserver_hostmessage=a\\pb"),
              kOk);
    // The snapshot is the first reply line: a hash, the server properties, then three channel
    // entries. The password set just before is left out.
    const std::string reply = q->Cmd("serversnapshotcreate");
    const std::string snapshot = reply.substr(0, reply.find("\n\r"));
    EXPECT_EQ(reply, snapshot + "\n\r" + kOk);
    EXPECT_TRUE(std::regex_match(
        snapshot, std::regex(R"(hash=[A-Za-z0-9+\\/]{40}\|virtualserver_name=Wendmoor\\sDemo )"
                             R"(virtualserver_welcomemessage=\S+ virtualserver_maxclients=40 )"
                             R"(virtualserver_hostmessage=a\\pb virtualserver_autostart=1 )"
                             R"(virtualserver_reserved_slots=0(\|channel_id=\d [^|]+){3})")))
        << snapshot;
    EXPECT_EQ(snapshot.find("geheim"), std::string::npos);
    const std::vector<std::string> saved = Editable(*q);

    // hostmessage without = is refused, while with = and no value it is cleared.
    EXPECT_EQ(q->Cmd("serveredit virtualserver_name=Anders virtualserver_maxclients=3 "
                     "virtualserver_hostmessage"),
              kBadParam);
    EXPECT_EQ(q->Cmd("serveredit virtualserver_name=Anders virtualserver_maxclients=3 "
                     "virtualserver_hostmessage="),
              kOk);
    EXPECT_NE(Editable(*q), saved);
    // Deploy is refused without a hash=value: bare, with no hash, with hash but no value, and with
    // another key.
    for (const char* bad : {"serversnapshotdeploy", "serversnapshotdeploy virtualserver_name=x",
                            "serversnapshotdeploy hash", "serversnapshotdeploy xhash=abc"}) {
        EXPECT_EQ(q->Cmd(bad), kBadParam) << bad;
    }
    // A snapshot without properties is taken and changes nothing.
    const std::vector<std::string> edited = Editable(*q);
    // A snapshot holding only a hash is accepted and changes nothing.
    EXPECT_EQ(q->Cmd("serversnapshotdeploy hash=abc"), kOk);
    EXPECT_EQ(Editable(*q), edited);
    // Deploying the saved snapshot puts back the values recorded in saved, and the next
    // serversnapshotcreate then equals the first reply, hash included.
    EXPECT_EQ(q->Cmd("serversnapshotdeploy " + snapshot), kOk);
    EXPECT_EQ(Editable(*q), saved);
    // The same content gives the same hash.
    EXPECT_EQ(q->Cmd("serversnapshotcreate"), reply);
}

TEST_F(Ts3SimTest, MessagesPluginsAndRefusalsTable) {
    QueryConn q(sim_.port());
    const std::string not_logged_in = "error id=518 msg=not\\slogged\\sin\n\r";
    const std::string no_server = "error id=1024 msg=invalid\\sserverID\n\r";
    const std::string not_found = "error id=256 msg=command\\snot\\sfound\n\r";
    struct Case {
        std::string request;
        std::string reply;
    };
    // The client-side commands are unknown to a server, logged in or not.
    const std::vector<std::string> client_side = {
        "dummy_connectfailed",      "dummy_connectionlost", "dummy_newip",
        "connectioninfoautoupdate", "setconnectioninfo",    "clientsitereport",
        "verifyserverpassword",     "verifychannelpassword"};
    // The cases form one session in order: refusals before login, the login, refusals with no
    // server selected, the use, then the rest of the table.
    std::vector<Case> cases;
    for (const std::string& word : client_side) cases.push_back({word, not_found});
    // Each of these needs a login first and gives 518.
    for (const char* request :
         {"serverinfo", "serverrequestconnectioninfo", "serveredit virtualserver_name=x",
          "servertemppasswordlist", "logview limitcount=1", "logadd loglevel=1 logmsg=x",
          "gm msg=x", "sendtextmessage targetmode=3 target=1 msg=x", "serversnapshotcreate",
          "plugincmd name=a data=b targetmode=1"}) {
        cases.push_back({request, not_logged_in});
    }
    cases.push_back({"login serveradmin secret", kOk});
    // gm needs no server; the others do.
    cases.push_back({"gm msg=Hallo\\salle", kOk});
    // Logged in but with no server selected, these give 1024.
    for (const char* request :
         {"serverinfo", "serveredit virtualserver_name=x", "logview",
          "sendtextmessage targetmode=3 target=1 msg=x", "serversnapshotdeploy hash=x",
          "plugincmd name=a data=b targetmode=1"}) {
        cases.push_back({request, no_server});
    }
    cases.push_back({"use sid=1", kOk});
    for (const std::string& word : client_side) cases.push_back({word, not_found});
    // Text messages to targetmodes 1 to 3 are accepted and 0 or 4 refused, an unknown client
    // target gives 512, and a missing targetmode, target or msg is a parameter error. plugincmd
    // needs name, data and targetmode.
    const std::vector<Case> rest = {
        {"gm", kBadParam},
        {"gm msg", kBadParam},
        {"sendtextmessage targetmode=3 target=1 msg=hi", kOk},
        {"sendtextmessage targetmode=2 target=1 msg=hi", kOk},
        {"sendtextmessage targetmode=1 target=2 msg=hi", kOk},
        {"sendtextmessage targetmode=1 target=99 msg=hi",
         "error id=512 msg=invalid\\sclientID\n\r"},
        {"sendtextmessage targetmode=0 target=1 msg=hi", kBadParam},
        {"sendtextmessage targetmode=4 target=1 msg=hi", kBadParam},
        {"sendtextmessage targetmode=x target=1 msg=hi", "error id=1540 msg=convert\\serror\n\r"},
        {"sendtextmessage target=1 msg=hi", kBadParam},
        {"sendtextmessage targetmode=3 msg=hi", kBadParam},
        {"sendtextmessage targetmode=3 target=1", kBadParam},
        {"plugincmd name=a data=b targetmode=2", kOk},
        {"plugincmd name=a data=b targetmode=1 target=5", kOk},
        {"plugincmd data=b targetmode=1", kBadParam},
        {"plugincmd name=a targetmode=1", kBadParam},
        {"plugincmd name=a data=b", kBadParam},
        {"plugincmd name=a data=b targetmode=1 target=x", "error id=1540 msg=convert\\serror\n\r"},
    };
    cases.insert(cases.end(), rest.begin(), rest.end());
    for (const Case& c : cases) EXPECT_EQ(q.Cmd(c.request), c.reply) << c.request;
}

// The library itself against the simulator: create, edit, read back, remove.
TEST_F(Ts3SimTest, LibraryCreatesEditsAndRemovesAServer) {
    using namespace KestrunTS3A;
    // The library's client class runs against the simulator's port.
    TKestrunTS3 S(u"127.0.0.1", static_cast<std::uint16_t>(sim_.port()));
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Login(u"serveradmin", u"secret");
    TServerCreateResponse R;
    // The created server gets sid 3 and port 9989, with a token of 40 characters as the library
    // returns it.
    S.ServerCreate({u"virtualserver_name"}, {u"Testserver"}, R);
    EXPECT_EQ(R.sid, 3);
    EXPECT_EQ(R.virtualserver_port, 9989);
    EXPECT_EQ(R.token.size(), 40u);
    S.UseByServerID(R.sid);
    S.ServerEditSingle(u"virtualserver_name", u"Neuer Name");
    TServerInfoResponse Info;
    S.ServerInfo(Info);
    EXPECT_EQ(Info.virtualserver_name, u"Neuer Name");
    EXPECT_EQ(Info.virtualserver_id, R.sid);
    EXPECT_EQ(Info.virtualserver_port, 9989);
    EXPECT_EQ(Info.virtualserver_status, u"online");
    EXPECT_EQ(Info.virtualserver_max_download_total_bandwidth, 18446744073709551615ULL);
    EXPECT_DOUBLE_EQ(Info.virtualserver_priority_speaker_dimm_modificator, -18.0);
    // Only this query client is on the new server.
    EXPECT_EQ(Info.virtualserver_clientsonline, 1);  // this query client
    EXPECT_TRUE(Info.virtualserver_machine_id.empty());
    // A non-numeric maxclients is refused by the simulator, and the library raises TTS3Error.
    EXPECT_THROW(S.ServerEditSingle(u"virtualserver_maxclients", u"viele"), TTS3Error);

    // Switches to server 1 before stopping and deleting sid 3.
    S.UseByPort(9987);
    S.ServerStop(R.sid);
    S.ServerDelete(R.sid);
    TServerListResponse List;
    S.ServerList(false, false, false, false, List);
    // The library returns names unescaped, with plain spaces.
    EXPECT_EQ(List.virtualserver_id, (Int64Array{1, 2}));
    EXPECT_EQ(List.virtualserver_name, (StringArray{u"Wendmoor Demo", u"Zweiter Server"}));
}

TEST(Ts3SimDrops, DropAfterClosesOnceTheNthCommandIsAnswered) {
    std::vector<std::string> args = DeterministicArgs();
    // --drop-after 3 closes a connection once its third command has been answered.
    args.insert(args.end(), {"--drop-after", "3"});
    Sim sim(args);
    ASSERT_GT(sim.port(), 0);
    QueryConn q(sim.port());
    // A keep-alive does not count as a command.
    q.SendRaw("\n\r");  // keep-alives do not count
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(q.Cmd("bogus"), "error id=256 msg=command\\snot\\sfound\n\r");
    // Third command pipelined with a fourth: the third is answered, the fourth is not.
    q.SendRaw("version\n\rversion\n\r");
    // The third and fourth commands arrive in one write; only the third is answered before the
    // close.
    EXPECT_EQ(q.ReadReply(),
              "version=3.13.7 build=1655727713 platform=Linux\n\r" + std::string(kOk));
    EXPECT_TRUE(q.ClosedByServer());
    // The counter is per connection, and the dropped query client is gone.
    QueryConn next(sim.port());
    // A new connection keeps its own count: login, use and clientfind are answered, and the third
    // ends it. Only its own query client, clid 6, matches serveradmin.
    EXPECT_EQ(next.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(next.Cmd("use sid=1"), kOk);
    EXPECT_EQ(next.Cmd("clientfind pattern=serveradmin"),
              "clid=6 client_nickname=" + next.SelfNick() + "\n\r" + kOk);
    EXPECT_TRUE(next.ClosedByServer());
}

TEST(Ts3SimDrops, Usr1DropsEveryConnectionAndKeepsListening) {
    Sim sim(DeterministicArgs());
    ASSERT_GT(sim.port(), 0);
    QueryConn a(sim.port());
    QueryConn b(sim.port());
    EXPECT_EQ(a.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(b.Cmd("version").substr(0, 8), "version=");
    // SIGUSR1 closes every connection, but the listener keeps accepting, and a fresh connection
    // then finds only its own query client.
    sim.Signal(SIGUSR1);
    EXPECT_TRUE(a.ClosedByServer());
    EXPECT_TRUE(b.ClosedByServer());
    QueryConn c(sim.port());
    EXPECT_EQ(c.greeting(), kGreeting);
    EXPECT_EQ(c.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(c.Cmd("use sid=1"), kOk);
    // Only the new query client is left among the query clients.
    EXPECT_EQ(c.Cmd("clientfind pattern=serveradmin"),
              "clid=6 client_nickname=" + c.SelfNick() + "\n\r" + kOk);
}

TEST(Ts3SimProcess, TermAndIntExitZeroPromptly) {
    // For each signal, a fresh simulator must exit with status 0 within two seconds and close the
    // open connection within one.
    for (int signo : {SIGTERM, SIGINT}) {
        Sim sim(DeterministicArgs());
        ASSERT_GT(sim.port(), 0);
        QueryConn q(sim.port());
        ASSERT_EQ(q.greeting(), kGreeting);
        sim.Signal(signo);
        EXPECT_EQ(sim.Wait(2s), std::optional<int>(0)) << "signal " << signo;
        EXPECT_TRUE(q.ClosedByServer(1s));
    }
}

TEST(Ts3SimProcess, RefusesNonLoopbackHostsAndBadOptions) {
    // Each argument list must leave the port at 0 and exit with status 2: wildcard, private, named
    // and out-of-127 hosts, port 65536, an empty group entry or list, a negative join interval, an
    // unknown option, and an option missing its value.
    const std::vector<std::vector<std::string>> refused = {
        {"--host", "0.0.0.0"},
        {"--host", "192.168.1.10"},
        {"--host", "::"},
        {"--host", "example.com"},
        {"--host", "128.0.0.1"},
        {"--port", "65536"},
        {"--groups", "5,,8"},
        {"--groups", ""},
        {"--join-ms", "-1"},
        {"--frobnicate", "1"},
        {"--port"},
    };
    for (const auto& args : refused) {
        Sim sim(args);
        EXPECT_EQ(sim.port(), 0);
        EXPECT_EQ(sim.Wait(2s), std::optional<int>(2)) << ::testing::PrintToString(args);
    }
}

TEST(Ts3SimProcess, ListensOnOtherLoopbackAddresses) {
    for (const auto& [host, shown] : std::vector<std::pair<std::string, std::string>>{
             {"localhost", "127.0.0.1"}, {"127.0.0.2", "127.0.0.2"}}) {
        Sim sim({"--host", host, "--quiet", "--join-ms", "0", "--pass", "x"});
        ASSERT_GT(sim.port(), 0) << host;
        EXPECT_EQ(sim.first_line(),
                  "listening on " + shown + " port " + std::to_string(sim.port()));
    }
}

// Guests join on every beat and the longest online leaves on every fourth beat or when the
// server is full, so the world never stops: a program waiting for events keeps seeing both.
TEST(Ts3SimProcess, GuestsJoinRoundRobinAndLeaveSoTheWorldKeepsLiving) {
    // Guests join every 20 ms up to 7 voice clients, with channel groups 8, 5 and 7 handed out
    // round-robin. The account becomes admin with the password p\w d.
    Sim sim({"--join-ms", "20", "--max-clients", "7", "--groups", "8,5,7", "--seed", "3", "--quiet",
             "--user", "admin", "--pass", "p\\w d"});
    ASSERT_GT(sim.port(), 0);
    QueryConn q(sim.port());
    // The default account no longer works when --user and --pass are given.
    EXPECT_EQ(q.Cmd("login serveradmin secret"),
              "error id=520 msg=invalid\\sloginname\\sor\\spassword\n\r");
    EXPECT_EQ(q.Cmd("login client_login_name=admin client_login_password=p\\\\w\\sd"), kOk);
    EXPECT_EQ(q.Cmd("use sid=1"), kOk);
    EXPECT_EQ(q.Cmd("servernotifyregister event=server"), kOk);
    std::this_thread::sleep_for(600ms);  // time for about 30 beats, but the limit is 7
    // Events queued during the wait are collected before unregistering.
    std::string events = q.Pending(100ms);
    // The reply may carry events that came before it: the replies below need none.
    const std::string unregistered = q.Cmd("servernotifyunregister");
    events += unregistered;
    EXPECT_EQ(unregistered.substr(unregistered.size() - 19), kOk);
    std::vector<std::string> groups;
    std::vector<int> clids;
    // Only voice clients, client_type 0, are collected.
    for (const Entry& e : ParseData(q.Cmd("clientlist -groups"))) {
        if (Value(e, "client_type") != "0") continue;
        groups.push_back(Value(e, "client_channel_group_id"));
        clids.push_back(std::stoi(Value(e, "clid")));
    }
    // Full, the clients of the start still there (they never leave on their own), with the
    // groups handed out round-robin.
    ASSERT_EQ(groups.size(), 7u);
    // The first four voice clients have groups 8, 5, 7, 8 and clids 1 to 4: the round-robin from
    // the start.
    EXPECT_EQ(std::vector<std::string>(groups.begin(), groups.begin() + 4),
              (std::vector<std::string>{"8", "5", "7", "8"}));
    EXPECT_EQ(std::vector<int>(clids.begin(), clids.begin() + 4), (std::vector<int>{1, 2, 3, 4}));
    // A last clid above 12 shows that more than 12 joins happened, although at most 7 fit at once.
    EXPECT_GT(clids.back(), 12);  // more joined than ever fit at once
    std::size_t joins = 0, leaves = 0;
    // At each notifyclient found, counts notifycliententerview (21 characters) and
    // notifyclientleftview (20). at is then advanced by one so the search moves on.
    for (std::size_t at = 0; (at = events.find("notifyclient", at)) != std::string::npos; ++at) {
        joins += events.compare(at, 21, "notifycliententerview") == 0;
        leaves += events.compare(at, 20, "notifyclientleftview") == 0;
    }
    EXPECT_GE(joins, 5u) << events;
    EXPECT_GE(leaves, 5u) << events;
    // At least one leave carries reasonid 8 with an empty reason message.
    EXPECT_NE(events.find(" reasonid=8 reasonmsg clid="), std::string::npos) << events;
    // A kick makes room too, filled by the next join.
    EXPECT_EQ(q.Cmd("clientkick reasonid=5 clid=2"), kOk);
    // 200 ms is about ten beats of 20 ms, enough for a join to fill the kicked client's slot back
    // to 7.
    std::this_thread::sleep_for(200ms);
    std::size_t voice = 0;
    for (const Entry& e : ParseData(q.Cmd("clientlist"))) voice += Value(e, "client_type") == "0";
    EXPECT_EQ(voice, 7u);
}

// Without --pass there is no built-in password: each run makes its own and says which.
TEST(Ts3SimProcess, PasswordIsRandomUnlessGiven) {
    // Two runs without --pass print different password lines. substr(9) drops the "password "
    // prefix to get the password, which logs in where secret does not.
    Sim a({"--join-ms", "0", "--quiet"});
    Sim b({"--join-ms", "0", "--quiet"});
    const std::string line_a = a.next_line(), line_b = b.next_line();
    ASSERT_EQ(line_a.rfind("password ", 0), 0u) << line_a;
    ASSERT_EQ(line_b.rfind("password ", 0), 0u) << line_b;
    EXPECT_NE(line_a, line_b);
    QueryConn q(a.port());
    EXPECT_EQ(q.Cmd("login serveradmin secret"),
              "error id=520 msg=invalid\\sloginname\\sor\\spassword\n\r");
    EXPECT_EQ(q.Cmd("login serveradmin " + line_a.substr(9)), kOk);
}

}  // namespace
