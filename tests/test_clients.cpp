// Online client commands against the scripted loopback server: the exact bytes sent, and how
// the replies land in the records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_test.h"
#include "loopback_server.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;

// A char pointer here, so replies built from it are joined as std::string(...) + Ok.
constexpr const char* Ok = "error id=0 msg=ok\n\r";

// The fixture supplies the session S, the scripted Server and Exchange, as the tests below use
// them.
class ClientCommands : public Testing::TCommandTest {};

// A record whose every column holds three marked values, so that any column touched by a call
// shows it.
TClientListResponse PrefilledList() {
    // Every column is set to three values a reply here never yields: -7, "old", true, {99} and
    // "XX". Any column a call writes therefore differs from this state afterwards.
    TClientListResponse R;
    R.clid = R.cid = R.client_database_id = {-7, -7, -7};
    R.client_talk_power = R.client_channel_group_id = {-7, -7, -7};
    R.client_channel_group_inherited_channel_id = {-7, -7, -7};
    R.client_idle_time = R.client_created = R.client_lastconnected = {-7, -7, -7};
    R.client_icon_id = {-7, -7, -7};
    R.client_nickname = R.client_away_message = {u"old", u"old", u"old"};
    R.client_unique_identifier = R.client_version = R.client_platform = {u"old", u"old", u"old"};
    R.connection_client_ip = {u"old", u"old", u"old"};
    // The boolean columns are set through a list of pointers, so all of them get three trues in
    // one loop.
    for (BooleanArray* B :
         {&R.client_type, &R.client_away, &R.client_flag_talking, &R.client_input_muted,
          &R.client_output_muted, &R.client_input_hardware, &R.client_output_hardware,
          &R.client_is_talker, &R.client_is_priority_speaker, &R.client_is_recording,
          &R.client_is_channel_commander, &R.overwolf}) {
        *B = {true, true, true};
    }
    // Server groups hold one integer list per client, so each entry here is a one-element list.
    R.client_servergroups = {{99}, {99}, {99}};
    // Country codes are kept as narrow strings, unlike the UTF-16 text columns.
    R.client_country = {"XX", "XX", "XX"};
    return R;
}

TEST_F(ClientCommands, SendsExactBytes) {
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&)> Call;
        std::string Bytes;
    };
    TClientListResponse List;
    TClientInfoResponse Info;
    TClientFindResponse Find;
    // Receives the password that ClientSetServerQueryLogin reads back; this test checks only the
    // bytes sent.
    std::u16string Password;
    // Rules traced by the cases. A kick puts reasonid first, then reasonmsg only when the message
    // is not empty, then the clid items joined by |. A kick with no ids keeps the blank before
    // "\n\r". A move sends cpw only for a non-empty password. A poke puts msg before clid. A query
    // login sends only the escaped login name.
    const std::vector<TCase> Cases = {
        {"kick single", [](TKestrunTS3& S) { S.ClientKickSingle(12, 4, u""); },
         "clientkick reasonid=4 clid=12\n\r"},
        {"kick two with message",
         [](TKestrunTS3& S) {
             // Two ids become "clid=3|clid=4": the ids are the last part of the command, joined by
             // |.
             S.ClientKick({3, 4}, 5, u"bye");
         },
         "clientkick reasonid=5 reasonmsg=bye clid=3|clid=4\n\r"},
        {"kick three, escaped message",
         [](TKestrunTS3& S) {
             // 255 is the largest reason that fits the std::uint8_t parameter seen in the override
             // below. In the message, | becomes \p and the blank becomes \s.
             S.ClientKick({5, 7, 9}, 255, u"a|b c");
         },
         "clientkick reasonid=255 reasonmsg=a\\pb\\sc clid=5|clid=7|clid=9\n\r"},
        {"kick nobody keeps the blank", [](TKestrunTS3& S) { S.ClientKick({}, 4); },
         "clientkick reasonid=4 \n\r"},
        {"move", [](TKestrunTS3& S) { S.ClientMove({7}, 2, u""); }, "clientmove cid=2 clid=7\n\r"},
        {"move with password", [](TKestrunTS3& S) { S.ClientMove({7}, 2, u"a b"); },
         "clientmove cid=2 cpw=a\\sb clid=7\n\r"},
        {"move single", [](TKestrunTS3& S) { S.ClientMoveSingle(8, 3, u"pw"); },
         "clientmove cid=3 cpw=pw clid=8\n\r"},
        {"move two",
         [](TKestrunTS3& S) {
             // A negative id is sent unchanged inside the | joined list.
             S.ClientMove({-1, 20}, 4);
         },
         "clientmove cid=4 clid=-1|clid=20\n\r"},
        {"poke", [](TKestrunTS3& S) { S.ClientPoke(9, u"hi"); }, "clientpoke msg=hi clid=9\n\r"},
        {"poke escaped, UTF-8", [](TKestrunTS3& S) { S.ClientPoke(1, u"Grüße an/dich"); },
         "clientpoke msg=Gr\xc3\xbc\xc3\x9f"
         "e\\san\\/dich clid=1\n\r"},
        {"edit single", [](TKestrunTS3& S) { S.ClientEditSingle(3, u"client_description", u"x"); },
         "clientedit clid=3 client_description=x\n\r"},
        {"edit",
         [](TKestrunTS3& S) {
             // Values are escaped per pair, "a b" as a\sb. Keys and values are paired in order.
             S.ClientEdit(3, {u"client_description", u"client_is_talker"}, {u"a b", u"1"});
         },
         "clientedit clid=3 client_description=a\\sb client_is_talker=1\n\r"},
        {"update single",
         [](TKestrunTS3& S) { S.ClientUpdateSingle(u"client_nickname", u"Der Bot"); },
         "clientupdate client_nickname=Der\\sBot\n\r"},
        {"update",
         [](TKestrunTS3& S) {
             // The bar in "B|ot" is escaped to \p. The second pair follows after a blank.
             S.ClientUpdate({u"client_nickname", u"client_away"}, {u"B|ot", u"1"});
         },
         "clientupdate client_nickname=B\\pot client_away=1\n\r"},
        {"list plain",
         [&](TKestrunTS3& S) {
             // With all ten flags false, no option is appended and the command is the bare word.
             S.ClientList(false, false, false, false, false, false, false, false, false, false,
                          List);
         },
         "clientlist\n\r"},
        {"list groups",
         [&](TKestrunTS3& S) {
             S.ClientList(false, false, false, false, true, false, false, false, false, false,
                          List);
         },
         "clientlist -groups\n\r"},
        {"list uid badges",
         [&](TKestrunTS3& S) {
             // The first flag maps to -uid and the tenth to -badges.
             S.ClientList(true, false, false, false, false, false, false, false, false, true, List);
         },
         "clientlist -uid -badges\n\r"},
        {"list all",
         [&](TKestrunTS3& S) {
             // The options always appear in parameter order: uid, away, voice, times, groups,
             // info, icon, country, ip, badges.
             S.ClientList(true, true, true, true, true, true, true, true, true, true, List);
         },
         "clientlist -uid -away -voice -times -groups -info -icon -country -ip -badges\n\r"},
        {"info", [&](TKestrunTS3& S) { S.ClientInfo(42, Info); }, "clientinfo clid=42\n\r"},
        {"find", [&](TKestrunTS3& S) { S.ClientFind(u"Der B|", Find); },
         "clientfind pattern=Der\\sB\\p\n\r"},
        {"query login", [&](TKestrunTS3& S) { S.ClientSetServerQueryLogin(u"bot one", Password); },
         "clientsetserverquerylogin client_login_name=bot\\sone\n\r"},
    };
    for (const TCase& C : Cases) {
        // Each failing case is reported with its name.
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Exchange(Ok, [&] { C.Call(S); }), C.Bytes);
    }
}

// Each argument switches its own option, so that two swapped arguments cannot pass unseen.
TEST_F(ClientCommands, EachListFlagSendsItsOwnOption) {
    // The options are listed in the order of ClientList's ten boolean parameters.
    const char* Options[] = {"-uid",  "-away", "-voice",   "-times", "-groups",
                             "-info", "-icon", "-country", "-ip",    "-badges"};
    // Only flag k is true on each pass, so a swapped pair of parameters would send the wrong
    // option for two values of k.
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(Options[k]);
        TClientListResponse R;
        const std::string Sent = Exchange(Ok, [&] {
            S.ClientList(k == 0, k == 1, k == 2, k == 3, k == 4, k == 5, k == 6, k == 7, k == 8,
                         k == 9, R);
        });
        // Each option is sent alone after a single blank.
        EXPECT_EQ(Sent, std::string("clientlist ") + Options[k] + "\n\r");
    }
}

TEST_F(ClientCommands, ListFillsEveryColumnOfEveryGroup) {
    // The second entry has a bare client_away_message. Its badges value carries a badges item
    // after a colon, and the first entry's badges value is just "overwolf=1".
    Server.Reply(
        "clid=5 cid=1 client_database_id=17 client_nickname=Der\\sBot client_type=1"
        " client_away=1 client_away_message=brb\\scoffee client_flag_talking=1"
        " client_input_muted=0 client_output_muted=1 client_input_hardware=1"
        " client_output_hardware=0 client_talk_power=75 client_is_talker=0"
        " client_is_priority_speaker=1 client_is_recording=0 client_is_channel_commander=1"
        " client_unique_identifier=P5H2hrN6+gpQI4n\\/dXp3p17vtY0= client_servergroups=6,8"
        " client_channel_group_id=8 client_channel_group_inherited_channel_id=1"
        " client_version=3.6.2\\s[Build:\\s1695203293] client_platform=Windows"
        " client_idle_time=2580 client_created=1577836800 client_lastconnected=1700000000"
        " client_icon_id=3512010478 client_country=DE connection_client_ip=203.0.113.7"
        " client_badges=overwolf=1"
        "|clid=6 cid=4 client_database_id=23 client_nickname=Anna client_type=0"
        " client_away=0 client_away_message client_flag_talking=0 client_input_muted=1"
        " client_output_muted=0 client_input_hardware=0 client_output_hardware=1"
        " client_talk_power=0 client_is_talker=1 client_is_priority_speaker=0"
        " client_is_recording=1 client_is_channel_commander=0"
        " client_unique_identifier=xQ9k4E1kXj8n2bcYvT\\/0aP1uQ3w= client_servergroups=7"
        " client_channel_group_id=5 client_channel_group_inherited_channel_id=4"
        " client_version=3.5.6\\s[Build:\\s1606312422] client_platform=Linux"
        " client_idle_time=15 client_created=1600000000 client_lastconnected=1700000100"
        " client_icon_id=0 client_country=AT connection_client_ip=198.51.100.23"
        " client_badges=overwolf=0:badges=c2368518-3728-4260-bcd1-8b85e9f8984c\n\r"
        "error id=0 msg=ok\n\r");
    TClientListResponse R;
    // All ten groups are asked, so every column below must be filled from the reply.
    S.ClientList(true, true, true, true, true, true, true, true, true, true, R);

    EXPECT_EQ(R.clid, (Int64Array{5, 6}));
    EXPECT_EQ(R.cid, (Int64Array{1, 4}));
    EXPECT_EQ(R.client_database_id, (Int64Array{17, 23}));
    EXPECT_EQ(R.client_nickname, (StringArray{u"Der Bot", u"Anna"}));
    // Integer flags read as booleans: 1 gives true and 0 gives false.
    EXPECT_EQ(R.client_type, (BooleanArray{true, false}));
    EXPECT_EQ(R.client_away, (BooleanArray{true, false}));
    // The bare key in the second entry reads as "".
    EXPECT_EQ(R.client_away_message, (StringArray{u"brb coffee", u""}));
    EXPECT_EQ(R.client_flag_talking, (BooleanArray{true, false}));
    EXPECT_EQ(R.client_input_muted, (BooleanArray{false, true}));
    EXPECT_EQ(R.client_output_muted, (BooleanArray{true, false}));
    EXPECT_EQ(R.client_input_hardware, (BooleanArray{true, false}));
    EXPECT_EQ(R.client_output_hardware, (BooleanArray{false, true}));
    EXPECT_EQ(R.client_talk_power, (Int64Array{75, 0}));
    EXPECT_EQ(R.client_is_talker, (BooleanArray{false, true}));
    EXPECT_EQ(R.client_is_priority_speaker, (BooleanArray{true, false}));
    EXPECT_EQ(R.client_is_recording, (BooleanArray{false, true}));
    EXPECT_EQ(R.client_is_channel_commander, (BooleanArray{true, false}));
    EXPECT_EQ(R.client_unique_identifier,
              (StringArray{u"P5H2hrN6+gpQI4n/dXp3p17vtY0=", u"xQ9k4E1kXj8n2bcYvT/0aP1uQ3w="}));
    // "6,8" is split at the comma into two ids, and "7" gives one.
    EXPECT_EQ(R.client_servergroups, (std::vector<Int64Array>{{6, 8}, {7}}));
    EXPECT_EQ(R.client_channel_group_id, (Int64Array{8, 5}));
    EXPECT_EQ(R.client_channel_group_inherited_channel_id, (Int64Array{1, 4}));
    // \s inside the version text is unescaped to blanks.
    EXPECT_EQ(R.client_version,
              (StringArray{u"3.6.2 [Build: 1695203293]", u"3.5.6 [Build: 1606312422]"}));
    EXPECT_EQ(R.client_platform, (StringArray{u"Windows", u"Linux"}));
    EXPECT_EQ(R.client_idle_time, (Int64Array{2580, 15}));
    EXPECT_EQ(R.client_created, (Int64Array{1577836800, 1600000000}));
    EXPECT_EQ(R.client_lastconnected, (Int64Array{1700000000, 1700000100}));
    // 3512010478 exceeds 2147483647 and must be kept as a 64-bit value.
    EXPECT_EQ(R.client_icon_id, (Int64Array{3512010478, 0}));
    EXPECT_EQ(R.client_country, (CountryCodeArray{"DE", "AT"}));
    EXPECT_EQ(R.connection_client_ip, (StringArray{u"203.0.113.7", u"198.51.100.23"}));
    // The flag comes from client_badges: "overwolf=1" reads as true, and "overwolf=0:badges=..."
    // reads as false.
    EXPECT_EQ(R.overwolf, (BooleanArray{true, false}));
}

TEST_F(ClientCommands, ListLeavesColumnsOfUnaskedGroupsAlone) {
    Server.Reply(
        "clid=1 cid=2 client_database_id=3 client_nickname=A client_type=0"
        " client_servergroups=6 client_channel_group_id=8"
        " client_channel_group_inherited_channel_id=2 client_away=1 client_country=DE"
        "|clid=4 cid=2 client_database_id=5 client_nickname=B client_type=1"
        " client_servergroups=6,7 client_channel_group_id=5"
        " client_channel_group_inherited_channel_id=2 client_away=1 client_country=DE\n\r"
        "error id=0 msg=ok\n\r");
    // Before is a copy of the prefilled state for comparing the columns no group asked for.
    TClientListResponse R = PrefilledList();
    const TClientListResponse Before = R;
    // Only the fifth flag, -groups, is set.
    S.ClientList(false, false, false, false, true, false, false, false, false, false, R);

    // clid and client_type are filled as base columns even though no option names them.
    EXPECT_EQ(R.clid, (Int64Array{1, 4}));
    EXPECT_EQ(R.client_type, (BooleanArray{false, true}));
    // The groups columns take the reply's values, since -groups was asked.
    EXPECT_EQ(R.client_servergroups, (std::vector<Int64Array>{{6}, {6, 7}}));
    EXPECT_EQ(R.client_channel_group_id, (Int64Array{8, 5}));
    EXPECT_EQ(R.client_channel_group_inherited_channel_id, (Int64Array{2, 2}));
    // Not asked for, although the reply carries some of them.
    EXPECT_EQ(R.client_away, Before.client_away);
    EXPECT_EQ(R.client_away_message, Before.client_away_message);
    EXPECT_EQ(R.client_flag_talking, Before.client_flag_talking);
    EXPECT_EQ(R.client_talk_power, Before.client_talk_power);
    EXPECT_EQ(R.client_is_channel_commander, Before.client_is_channel_commander);
    EXPECT_EQ(R.client_unique_identifier, Before.client_unique_identifier);
    EXPECT_EQ(R.client_version, Before.client_version);
    EXPECT_EQ(R.client_platform, Before.client_platform);
    EXPECT_EQ(R.client_idle_time, Before.client_idle_time);
    EXPECT_EQ(R.client_created, Before.client_created);
    EXPECT_EQ(R.client_lastconnected, Before.client_lastconnected);
    EXPECT_EQ(R.client_icon_id, Before.client_icon_id);
    // client_country is in the reply, but the country group was not asked, so "XX" stays.
    EXPECT_EQ(R.client_country, Before.client_country);
    EXPECT_EQ(R.connection_client_ip, Before.connection_client_ip);
    EXPECT_EQ(R.overwolf, Before.overwolf);
}

TEST_F(ClientCommands, ListWithoutEntriesEmptiesTheAskedColumns) {
    // The reply is the status line alone, with no entries.
    Server.Reply(Ok);
    TClientListResponse R = PrefilledList();
    // Asks for away (second flag), country (eighth) and badges (tenth).
    S.ClientList(false, true, false, false, false, false, false, true, false, true, R);
    // The base columns and the asked columns all end up with zero entries instead of keeping their
    // three prefilled values.
    EXPECT_TRUE(R.clid.empty());
    EXPECT_TRUE(R.client_nickname.empty());
    EXPECT_TRUE(R.client_type.empty());
    EXPECT_TRUE(R.client_away.empty());
    EXPECT_TRUE(R.client_country.empty());
    EXPECT_TRUE(R.overwolf.empty());
    EXPECT_EQ(R.client_servergroups.size(), 3u);  // not asked
}

TEST_F(ClientCommands, ListReadsServerGroupsCountryAndBadges) {
    // Badges are unescaped before "overwolf" is looked up in them: "\s" becomes an item break.
    Server.Reply(
        "clid=1 client_servergroups=6,8 client_country=DE client_badges=overwolf=1"
        "|clid=2 client_servergroups= client_country=DEU client_badges=overwolf=0"
        "|clid=3"
        "|clid=4 client_servergroups=-5,2147483647 client_country=\xc5\x81X"
        " client_badges=overwolf=1:badges=abc"
        "|clid=5 client_servergroups=9 client_country= client_badges=overwolf=1:badges="
        "|clid=6 client_servergroups=10,11,12 client_country=D"
        " client_badges=overwolf=1\\sbadges=abc\n\r"
        "error id=0 msg=ok\n\r");
    TClientListResponse R;
    // Asks for groups (fifth flag), country (eighth) and badges (tenth).
    S.ClientList(false, false, false, false, true, false, false, true, false, true, R);
    // An empty value and a missing key both give an empty list. -5 and 2147483647 are accepted,
    // unlike the 2147483648 refused in a later test.
    EXPECT_EQ(R.client_servergroups,
              (std::vector<Int64Array>{{6, 8}, {}, {}, {-5, 2147483647}, {9}, {10, 11, 12}}));
    // "Ł" (U+0141) keeps only its low byte, 0x41.
    EXPECT_EQ(R.client_country, (CountryCodeArray{"DE", "DE", "", "AX", "", "D"}));
    // Only "overwolf=1" standing as an item by itself reads as true: in entries 1 and 6.
    // "1:badges=abc" and "1:badges=" are not read as 1, and a missing key reads as false.
    EXPECT_EQ(R.overwolf, (BooleanArray{true, false, false, false, false, true}));
}

// The list is read from the reply's bytes, with the results of its decoded text: a lone byte of
// 0x80 or more, which the decoder drops, counts as not there, in a key, a number, an escape,
// and as an entry of its own at the end.
TEST_F(ClientCommands, ListReadsTheBytesAsTheirText) {
    // Tracing the lone \xC3 bytes. Dropped inside "cl\xC3id", the key becomes clid. After the
    // backslash the escape becomes \s, a blank. After "8" the number stays 8. The valid pair
    // \xC3\xA4 is ä. The final "|\xC3" forms an entry with nothing in it.
    Server.Reply(
        "cl\xC3id=7 client_nickname=a\\\xC3sb|clid=8\xC3 client_nickname=\xC3\xA4|\xC3\n\r"
        "error id=0 msg=ok\n\r");
    TClientListResponse R;
    S.ClientList(false, false, false, false, false, false, false, false, false, false, R);
    // Only two ids: the trailing lone byte adds no entry.
    EXPECT_EQ(R.clid, (Int64Array{7, 8}));
    EXPECT_EQ(R.client_nickname, (StringArray{u"a b", u"\u00E4"}));
}

TEST_F(ClientCommands, ListThrowsOnAGroupIdThatIsNoNumber) {
    // Each value is refused: a letter, an empty item between commas, a trailing comma, one past
    // 2147483647, and a decimal.
    for (const char* Groups : {"6,x", "6,,8", "6,", "2147483648", "1.5"}) {
        SCOPED_TRACE(Groups);
        // The first entry's "6" is valid, so the throw comes from the second entry's group list.
        Server.Reply(std::string("clid=1 client_servergroups=6|clid=2 client_servergroups=") +
                     Groups + "\n\rerror id=0 msg=ok\n\r");
        TClientListResponse R;
        EXPECT_THROW(
            S.ClientList(false, false, false, false, true, false, false, false, false, false, R),
            EConvertError);
    }
    // The reply was read in full, so the session goes on with the next command.
    Server.Reply("clid=3\n\rerror id=0 msg=ok\n\r");
    TClientListResponse R;
    S.ClientList(false, false, false, false, false, false, false, false, false, false, R);
    // A single clid item reads as one id. The session answered this command normally after the
    // throws.
    EXPECT_EQ(R.clid, (Int64Array{3}));
}

TEST_F(ClientCommands, InfoReadsEveryField) {
    // A single record covering every field the info record holds, with escapes in several values
    // and an '=' inside client_meta_data and client_version_sign.
    Server.Reply(
        "cid=4 client_idle_time=2580 client_unique_identifier=P5H2hrN6+gpQI4n\\/dXp3p17vtY0="
        " client_nickname=Der\\sBot client_version=3.6.2\\s[Build:\\s1695203293]"
        " client_platform=Windows client_input_muted=1 client_output_muted=1"
        " client_outputonly_muted=1 client_input_hardware=1 client_output_hardware=1"
        " client_default_channel=\\/4 client_meta_data=role=bot client_is_recording=1"
        " client_version_sign=o+"
        "l2IJSzvq3HS9kH5sq5Pl5SN8r5ywoBCAHnGYeH6EEywVzF4AbGlBd1RCNEwNexMbHnHJ5T1mWgcR5xJYrLBw=="
        " client_security_hash=Yz2sNwA= client_login_name=wendmoor client_database_id=17"
        " client_channel_group_id=8 client_servergroups=6,8,11 client_created=1577836800"
        " client_lastconnected=1700000000 client_totalconnections=123 client_away=1"
        " client_away_message=brb\\scoffee client_type=1"
        " client_flag_avatar=2b0a7ee5d1a0c1b2e3f4a5b6c7d8e9f0 client_talk_power=75"
        " client_talk_request=1 client_talk_request_msg=may\\sI? client_description=Bot\\sof"
        "\\sthe\\shouse client_is_talker=1 client_month_bytes_uploaded=1024"
        " client_month_bytes_downloaded=2048 client_total_bytes_uploaded=4096"
        " client_total_bytes_downloaded=8192 client_is_priority_speaker=1"
        " client_unread_messages=3 client_nickname_phonetic=derbot"
        " client_needed_serverquery_view_power=76 client_default_token=TOKEN\\p1"
        " client_icon_id=3512010478 client_is_channel_commander=1 client_country=DE"
        " client_channel_group_inherited_channel_id=5 client_badges=overwolf=1"
        " client_base64HashClientUID=jneilbgomklpfnkjclkoionokdnnmnnoahjdkakn"
        " connection_filetransfer_bandwidth_sent=11 connection_filetransfer_bandwidth_received=12"
        " connection_packets_sent_total=13 connection_bytes_sent_total=14"
        " connection_packets_received_total=15 connection_bytes_received_total=16"
        " connection_bandwidth_sent_last_second_total=17"
        " connection_bandwidth_sent_last_minute_total=18"
        " connection_bandwidth_received_last_second_total=19"
        " connection_bandwidth_received_last_minute_total=20 connection_connected_time=21000"
        " connection_client_ip=203.0.113.7\n\r"
        "error id=0 msg=ok\n\r");
    TClientInfoResponse R;
    S.ClientInfo(5, R);

    EXPECT_EQ(R.cid, 4);
    EXPECT_EQ(R.client_idle_time, 2580);
    EXPECT_EQ(R.client_unique_identifier, u"P5H2hrN6+gpQI4n/dXp3p17vtY0=");
    EXPECT_EQ(R.client_nickname, u"Der Bot");
    EXPECT_EQ(R.client_version, u"3.6.2 [Build: 1695203293]");
    EXPECT_EQ(R.client_platform, u"Windows");
    EXPECT_TRUE(R.client_input_muted);
    EXPECT_TRUE(R.client_output_muted);
    EXPECT_TRUE(R.client_outputonly_muted);
    EXPECT_TRUE(R.client_input_hardware);
    EXPECT_TRUE(R.client_output_hardware);
    EXPECT_EQ(R.client_default_channel, 0);  // "/4" is no number and not at the line end
    // The value keeps its own '=': only the first '=' separates key from value.
    EXPECT_EQ(R.client_meta_data, u"role=bot");
    EXPECT_TRUE(R.client_is_recording);
    // The value keeps its '+' and its trailing "==" unchanged.
    EXPECT_EQ(
        R.client_version_sign,
        u"o+l2IJSzvq3HS9kH5sq5Pl5SN8r5ywoBCAHnGYeH6EEywVzF4AbGlBd1RCNEwNexMbHnHJ5T1mWgcR5xJYrLBw="
        u"=");
    EXPECT_EQ(R.client_security_hash, u"Yz2sNwA=");
    EXPECT_EQ(R.client_login_name, u"wendmoor");
    EXPECT_EQ(R.client_database_id, 17);
    EXPECT_EQ(R.client_channel_group_id, 8);
    EXPECT_EQ(R.client_servergroups, (Int64Array{6, 8, 11}));
    EXPECT_EQ(R.client_created, 1577836800);
    EXPECT_EQ(R.client_lastconnected, 1700000000);
    EXPECT_EQ(R.client_totalconnections, 123);
    EXPECT_TRUE(R.client_away);
    EXPECT_EQ(R.client_away_message, u"brb coffee");
    EXPECT_TRUE(R.client_type);
    EXPECT_EQ(R.client_flag_avatar, u"2b0a7ee5d1a0c1b2e3f4a5b6c7d8e9f0");
    EXPECT_EQ(R.client_talk_power, 75);
    EXPECT_TRUE(R.client_talk_request);
    EXPECT_EQ(R.client_talk_request_msg, u"may I?");
    EXPECT_EQ(R.client_description, u"Bot of the house");
    EXPECT_TRUE(R.client_is_talker);
    EXPECT_EQ(R.client_month_bytes_uploaded, 1024);
    EXPECT_EQ(R.client_month_bytes_downloaded, 2048);
    EXPECT_EQ(R.client_total_bytes_uploaded, 4096);
    EXPECT_EQ(R.client_total_bytes_downloaded, 8192);
    EXPECT_TRUE(R.client_is_priority_speaker);
    EXPECT_EQ(R.client_unread_messages, 3);
    EXPECT_EQ(R.client_nickname_phonetic, u"derbot");
    EXPECT_EQ(R.client_needed_serverquery_view_power, 76);
    // \p in the token is unescaped to |.
    EXPECT_EQ(R.client_default_token, u"TOKEN|1");
    EXPECT_EQ(R.client_icon_id, 3512010478);
    EXPECT_TRUE(R.client_is_channel_commander);
    EXPECT_EQ(R.client_country, "DE");
    EXPECT_EQ(R.client_channel_group_inherited_channel_id, 5);
    EXPECT_TRUE(R.overwolf);
    // This code is a narrow string, compared with a plain literal.
    EXPECT_EQ(R.client_base64HashClientUID, "jneilbgomklpfnkjclkoionokdnnmnnoahjdkakn");
    EXPECT_EQ(R.connection_filetransfer_bandwidth_sent, 11);
    EXPECT_EQ(R.connection_filetransfer_bandwidth_received, 12);
    EXPECT_EQ(R.connection_packets_sent_total, 13);
    EXPECT_EQ(R.connection_bytes_sent_total, 14);
    EXPECT_EQ(R.connection_packets_received_total, 15);
    EXPECT_EQ(R.connection_bytes_received_total, 16);
    EXPECT_EQ(R.connection_bandwidth_sent_last_second_total, 17);
    EXPECT_EQ(R.connection_bandwidth_sent_last_minute_total, 18);
    EXPECT_EQ(R.connection_bandwidth_received_last_second_total, 19);
    EXPECT_EQ(R.connection_bandwidth_received_last_minute_total, 20);
    EXPECT_EQ(R.connection_connected_time, 21000);
    EXPECT_EQ(R.connection_client_ip, u"203.0.113.7");
}

// A sparse reply: what is missing is overwritten with what a missing key reads as, and the
// single-byte codes are cut to their width.
TEST_F(ClientCommands, InfoCutsCodesAndOverwritesWhatIsMissing) {
    // input_muted is 2, the country has three letters, servergroups is bare, and the hash has 44
    // characters. Badges hold "1:badges=abc".
    Server.Reply(
        "client_input_muted=2 client_country=DEU client_servergroups="
        " client_base64HashClientUID=jneilbgomklpfnkjclkoionokdnnmnnoahjdkaknXYZW"
        " client_badges=overwolf=1:badges=abc client_is_talker=1\n\r"
        "error id=0 msg=ok\n\r");
    TClientInfoResponse R;
    // These preset values are ones the reply lacks or overrides, so each check below shows an
    // overwrite.
    R.cid = 9;
    R.client_nickname = u"old";
    R.client_input_muted = true;
    R.client_servergroups = {99};
    R.overwolf = true;
    R.connection_client_ip = u"old";
    S.ClientInfo(5, R);
    // A missing integer reads as -1 and a missing text as "".
    EXPECT_EQ(R.cid, -1);
    EXPECT_EQ(R.client_nickname, u"");
    EXPECT_FALSE(R.client_input_muted);  // only 1 is true
    // A bare servergroups key gives an empty list, replacing {99}.
    EXPECT_TRUE(R.client_servergroups.empty());
    EXPECT_EQ(R.client_country, "DE");
    // The hash is cut to its first 40 characters, dropping "XYZW".
    EXPECT_EQ(R.client_base64HashClientUID, "jneilbgomklpfnkjclkoionokdnnmnnoahjdkakn");
    // "overwolf=1:badges=abc" does not read as 1, so the preset true is overwritten with false.
    EXPECT_FALSE(R.overwolf);
    EXPECT_TRUE(R.client_is_talker);
    EXPECT_EQ(R.connection_client_ip, u"");
}

TEST_F(ClientCommands, InfoThrowsOnAGroupIdThatIsNoNumber) {
    // "eight" is no number, so reading the group list throws EConvertError.
    Server.Reply("cid=1 client_servergroups=6,eight\n\rerror id=0 msg=ok\n\r");
    TClientInfoResponse R;
    EXPECT_THROW(S.ClientInfo(5, R), EConvertError);
}

TEST_F(ClientCommands, FindTakesTheFirstMatchOnly) {
    struct TCase {
        const char* Reply;
        std::int64_t Clid;
        std::u16string Nickname;
    };
    // Only the first entry counts. In case 2, clid ends the first entry, so its value stops at the
    // | and reads 7 instead of running into "clid=8". In case 3 the first entry lacks a nickname,
    // which gives "" even though the second entry has one.
    const TCase Cases[] = {
        {"clid=5 client_nickname=Der\\sBot|clid=6 client_nickname=Der\\sBote\n\r", 5, u"Der Bot"},
        // The first entry ends inside its value: nothing of the second may be read with it.
        {"client_nickname=Anna clid=7|clid=8 client_nickname=Anna2\n\r", 7, u"Anna"},
        {"clid=9|clid=10 client_nickname=Bert\n\r", 9, u""},
        {"clid=11 client_nickname=Solo\n\r", 11, u"Solo"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Reply);
        // Ok is a char pointer, so the reply is built on std::string.
        Server.Reply(std::string(C.Reply) + Ok);
        // A fresh record per case, so a value left from an earlier case cannot pass.
        TClientFindResponse R;
        S.ClientFind(u"A", R);
        EXPECT_EQ(R.clid, C.Clid);
        EXPECT_EQ(R.client_nickname, C.Nickname);
    }
}

TEST_F(ClientCommands, QueryLoginReadsThePassword) {
    std::u16string Password = u"old";
    // The password arrives escaped. \/ and \s are unescaped, giving "+r/a1b Z".
    Server.Reply("client_login_password=+r\\/a1b\\sZ\n\rerror id=0 msg=ok\n\r");
    S.ClientSetServerQueryLogin(u"bot", Password);
    EXPECT_EQ(Password, u"+r/a1b Z");

    Server.Reply(Ok);
    // A reply without the key overwrites the earlier password with "".
    S.ClientSetServerQueryLogin(u"bot", Password);
    EXPECT_EQ(Password, u"");
}

TEST_F(ClientCommands, ErrorReplyThrowsAndLeavesTheRecord) {
    const std::string Refused = "error id=512 msg=invalid\\sclientID\n\r";

    TClientListResponse List = PrefilledList();
    Server.Reply(Refused);
    // The error is caught by type so that its record can be checked. The message is unescaped, and
    // command_name is the first word of the command sent.
    try {
        S.ClientList(true, true, true, true, true, true, true, true, true, true, List);
        ADD_FAILURE() << "no TTS3Error";
    } catch (const TTS3Error& E) {
        EXPECT_EQ(E.ErrorRecord.id, 512);
        EXPECT_EQ(E.ErrorRecord.msg, u"invalid clientID");
        EXPECT_EQ(E.ErrorRecord.command_name, u"clientlist");
    }
    // The failed list left every prefilled column untouched, including groups and the badge flag.
    EXPECT_EQ(List.clid, (Int64Array{-7, -7, -7}));
    EXPECT_EQ(List.client_servergroups, (std::vector<Int64Array>{{99}, {99}, {99}}));
    EXPECT_EQ(List.overwolf, (BooleanArray{true, true, true}));

    TClientInfoResponse Info;
    Info.cid = 9;
    Info.client_nickname = u"old";
    Server.Reply(Refused);
    EXPECT_THROW(S.ClientInfo(5, Info), TTS3Error);
    EXPECT_EQ(Info.cid, 9);
    EXPECT_EQ(Info.client_nickname, u"old");

    // Aggregate initialisation: clid 9 and nickname "old".
    TClientFindResponse Find{9, u"old"};
    Server.Reply(Refused);
    EXPECT_THROW(S.ClientFind(u"x", Find), TTS3Error);
    EXPECT_EQ(Find.clid, 9);
    EXPECT_EQ(Find.client_nickname, u"old");

    std::u16string Password = u"old";
    Server.Reply(Refused);
    EXPECT_THROW(S.ClientSetServerQueryLogin(u"bot", Password), TTS3Error);
    // The refused call keeps "old", unlike the empty Ok reply above, which cleared the password.
    EXPECT_EQ(Password, u"old");

    // Commands that fill no record throw on the refused reply just the same.
    for (const std::function<void()>& Call : std::vector<std::function<void()>>{
             [&] { S.ClientKickSingle(1, 5); }, [&] { S.ClientMoveSingle(1, 2); },
             [&] { S.ClientPoke(1, u"x"); }, [&] { S.ClientEditSingle(1, u"k", u"v"); },
             [&] { S.ClientUpdateSingle(u"k", u"v"); }}) {
        // Each call gets its own refused reply, since each sends one command.
        Server.Reply(Refused);
        EXPECT_THROW(Call(), TTS3Error);
    }
}

// The single forms are forms of the full commands: an override of the full command sees them.
class TRecordingSession : public TKestrunTS3 {
  public:
    using TKestrunTS3::TKestrunTS3;
    // One line per overridden call, in call order, for comparing the single forms' dispatch.
    std::vector<std::string> Calls;

    // Records ids, reason and message instead of sending. The std::uint8_t reason is printed as a
    // number by std::to_string.
    void ClientKick(const Int64Array& Ids, std::uint8_t Reason, std::u16string_view Msg) override {
        Calls.push_back("kick " + Ids2Text(Ids) + " " + std::to_string(Reason) + " " +
                        Utf16ToUtf8(Msg));
    }
    void ClientMove(const Int64Array& Ids, std::int64_t Channel,
                    std::u16string_view Password) override {
        Calls.push_back("move " + Ids2Text(Ids) + " " + std::to_string(Channel) + " " +
                        Utf16ToUtf8(Password));
    }
    void ClientEdit(std::int64_t Id, const StringArray& Keys, const StringArray& Values) override {
        Calls.push_back("edit " + std::to_string(Id) + " " + Pairs(Keys, Values));
    }
    void ClientUpdate(const StringArray& Keys, const StringArray& Values) override {
        Calls.push_back("update " + Pairs(Keys, Values));
    }

  private:
    // Pairs each key with Values.at(i) and ends each pair with a comma. A call with fewer values
    // than keys would throw std::out_of_range from at.
    static std::string Pairs(const StringArray& Keys, const StringArray& Values) {
        std::string T;
        for (std::size_t i = 0; i < Keys.size(); ++i)
            T += Utf16ToUtf8(Keys[i]) + "=" + Utf16ToUtf8(Values.at(i)) + ",";
        return T;
    }
    // Every id is followed by a comma, so the single id 12 prints as "12,".
    static std::string Ids2Text(const Int64Array& Ids) {
        std::string T;
        for (std::int64_t Id : Ids) T += std::to_string(Id) + ",";
        return T;
    }
};

TEST(ClientCommandDispatch, SingleFormsGoThroughTheOverridableFullForms) {
    TLoopbackServer Server;
    TRecordingSession S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    // Each single form must reach its full form's override with one-element arrays. That is what
    // gives "kick 12, 4 why", with the trailing comma from Ids2Text.
    S.ClientKickSingle(12, 4, u"why");
    S.ClientMoveSingle(7, 2, u"pw");
    S.ClientEditSingle(3, u"client_description", u"x");
    S.ClientUpdateSingle(u"client_nickname", u"Der Bot");
    EXPECT_EQ(S.Calls, (std::vector<std::string>{
                           "kick 12, 4 why",
                           "move 7, 2 pw",
                           "edit 3 client_description=x,",
                           "update client_nickname=Der Bot,",
                       }));
    // None of the four single forms sent anything, so they do not write to the connection
    // themselves.
    EXPECT_EQ(Server.Received(), "");
}

}  // namespace
}  // namespace KestrunTS3A
