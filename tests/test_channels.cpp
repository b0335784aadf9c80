// Channels against the scripted loopback server: the exact bytes sent, and how replies written as
// a server writes them land in the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "channel_replies.h"
#include "command_test.h"
#include "loopback_server.h"
#include "query/session.h"
#include "query/traffic_log.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;

// Every scripted reply ends in this success line, and every command the session sends ends in the
// same "\n\r" pair, line feed first.
const std::string Ok = "error id=0 msg=ok\n\r";
// This error reply is raised like any other unless the session's FIgnoreEmptyResult is set, in
// which case the call finishes with an empty result, as the last part of
// ChannelListLeavesTheColumnsOfFlagsNotGiven shows.
const std::string EmptyResult = "error id=1281 msg=database\\sempty\\sresult\\sset\n\r";

// The fixture provides the session S, the scripted Server and Exchange, which queues a reply, runs
// the call and returns the bytes the server received during it.
class Channels : public Testing::TCommandTest {};

TEST_F(Channels, SendsExactBytes) {
    // Call takes the session as a parameter, so one table serves every case, and Name is streamed
    // into the failure message to identify the case.
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&)> Call;
        std::string Bytes;
    };
    // These records and Id are written by the calls but never checked here; they exist only
    // because the calls need somewhere to put results.
    TChannelListResponse List;
    TChannelInfoResponse Info;
    TChannelFindResponse Found;
    std::int64_t Id = 0;
    // The six ChannelList flags map by position to -topic, -flags, -voice, -limits, -icon and
    // -secondsempty, and the option text is always in that order:
    // (true,false,false,false,false,true) gives "-topic -secondsempty".
    const std::vector<TCase> Cases = {
        {"channellist bare",
         [&](TKestrunTS3& S) { S.ChannelList(false, false, false, false, false, false, List); },
         "channellist\n\r"},
        {"channellist, every flag in order",
         [&](TKestrunTS3& S) { S.ChannelList(true, true, true, true, true, true, List); },
         "channellist -topic -flags -voice -limits -icon -secondsempty\n\r"},
        {"channellist voice and icon",
         [&](TKestrunTS3& S) { S.ChannelList(false, false, true, false, true, false, List); },
         "channellist -voice -icon\n\r"},
        {"channellist topic and secondsempty",
         [&](TKestrunTS3& S) { S.ChannelList(true, false, false, false, false, true, List); },
         "channellist -topic -secondsempty\n\r"},
        {"channelinfo", [&](TKestrunTS3& S) { S.ChannelInfo(5, Info); }, "channelinfo cid=5\n\r"},
        {"channelfind, escaped", [&](TKestrunTS3& S) { S.ChannelFind(u"Räume | A/B\\", Found); },
         "channelfind pattern=R\xc3\xa4ume\\s\\p\\sA\\/B\\\\\n\r"},
        {"channelmove, order 0 left out", [](TKestrunTS3& S) { S.ChannelMove(5, 0, 0); },
         "channelmove cid=5 cpid=0\n\r"},
        {"channelmove, negative order left out", [](TKestrunTS3& S) { S.ChannelMove(5, 2, -3); },
         "channelmove cid=5 cpid=2\n\r"},
        {"channelmove, order 1", [](TKestrunTS3& S) { S.ChannelMove(5, 2, 1); },
         "channelmove cid=5 cpid=2 order=1\n\r"},
        {"channelmove, default order", [](TKestrunTS3& S) { S.ChannelMove(7, 1); },
         "channelmove cid=7 cpid=1\n\r"},
        {"channelcreate, name only", [](TKestrunTS3& S) { S.ChannelCreate(u"Mein Kanal"); },
         "channelcreate channel_name=Mein\\sKanal\n\r"},
        {"channelcreate single",
         [&](TKestrunTS3& S) {
             // The expected literal is split after the last escape because "\x9f" followed
             // directly by "e" would be read as a single hex escape "\x9fe".
             S.ChannelCreateSingle(u"Größe", u"channel_topic", u"Wir | ihr/sie", Id);
         },
         "channelcreate channel_name=Gr\xc3\xb6\xc3\x9f"
         "e channel_topic=Wir\\s\\p\\sihr\\/sie\n\r"},
        {"channelcreate, empty lists",
         [&](TKestrunTS3& S) { S.ChannelCreate(u"A", StringArray{}, StringArray{}, Id); },
         "channelcreate channel_name=A\n\r"},
        {"channelcreate, pairs in order, surplus value ignored",
         [&](TKestrunTS3& S) {
             // Keys and values are paired by index and sent in the order given; the third value
             // has no key and is dropped without an error, unlike the opposite case, where values
             // run short.
             S.ChannelCreate(u"Team", {u"channel_flag_permanent", u"channel_description"},
                             {u"1", u"Zeile 1\nZeile 2", u"x"}, Id);
         },
         "channelcreate channel_name=Team channel_flag_permanent=1 "
         "channel_description=Zeile\\s1\\nZeile\\s2\n\r"},
        {"channeldelete, force off still sent", [](TKestrunTS3& S) { S.ChannelDelete(7, false); },
         "channeldelete cid=7 force=0\n\r"},
        {"channeldelete force", [](TKestrunTS3& S) { S.ChannelDelete(7, true); },
         "channeldelete cid=7 force=1\n\r"},
        {"channeledit single",
         [](TKestrunTS3& S) { S.ChannelEditSingle(7, u"channel_name", u"Neu|Alt"); },
         "channeledit cid=7 channel_name=Neu\\pAlt\n\r"},
        {"channeledit bare", [](TKestrunTS3& S) { S.ChannelEdit(7, {}, {}); },
         "channeledit cid=7\n\r"},
        {"channeledit two",
         [](TKestrunTS3& S) {
             // A negative channel id is sent as it stands, and an empty value still sends the key
             // followed by "=" and nothing after it.
             S.ChannelEdit(-1, {u"channel_maxclients", u"channel_topic"}, {u"-1", u""});
         },
         "channeledit cid=-1 channel_maxclients=-1 channel_topic=\n\r"},
    };
    // EXPECT rather than ASSERT lets every case run, so one call that writes the wrong bytes does
    // not hide the others.
    for (const TCase& C : Cases) {
        EXPECT_EQ(Exchange(Ok, [&] { C.Call(S); }), C.Bytes) << C.Name;
    }
}

// Two channels as a server lists them with every flag: the default lobby, and a sub-channel with
// a password, an empty topic written as the bare key and odd values.
const std::string ChannelListAll =
    "cid=1 pid=0 channel_order=0 channel_name=Lobby "
    "channel_topic=Willkommen\\s\\p\\sBitte\\/warten "
    "channel_flag_default=1 channel_flag_password=0 channel_flag_permanent=1 "
    "channel_flag_semi_permanent=0 channel_codec=4 channel_codec_quality=6 "
    "channel_needed_talk_power=0 channel_icon_id=0 seconds_empty=-1 total_clients_family=3 "
    "channel_maxclients=-1 channel_maxfamilyclients=-1 total_clients=2 "
    "channel_needed_subscribe_power=0|"
    "cid=7 pid=1 channel_order=1 channel_name=R\xc3\xa4ume\\s1 channel_topic "
    "channel_flag_default=0 channel_flag_password=2 channel_flag_permanent=0 "
    "channel_flag_semi_permanent=1 channel_codec=300 channel_needed_talk_power=25 "
    "channel_icon_id=3512010478 seconds_empty=4711 total_clients_family=0 channel_maxclients=10 "
    "channel_maxfamilyclients=20 total_clients=0 channel_needed_subscribe_power=50\n\r" +
    Ok;

// With every flag set, each of the six option groups fills its columns, and the second row checks
// edge values: a bare key, a flag of 2, a codec above 255 and an icon id above the 32-bit signed
// maximum.
TEST_F(Channels, ChannelListFillsEveryFlagGroup) {
    TChannelListResponse R;
    Exchange(ChannelListAll, [&] { S.ChannelList(true, true, true, true, true, true, R); });
    // Columns are parallel arrays, and index i in each of them is the i-th channel in reply order.
    EXPECT_EQ(R.cid, (Int64Array{1, 7}));
    EXPECT_EQ(R.pid, (Int64Array{0, 1}));
    EXPECT_EQ(R.channel_order, (Int64Array{0, 1}));
    EXPECT_EQ(R.channel_name, (StringArray{u"Lobby", u"Räume 1"}));
    // The second row has "channel_topic" with no "=", which gives an empty string rather than a
    // missing element, so the column keeps its length of two.
    EXPECT_EQ(R.channel_topic, (StringArray{u"Willkommen | Bitte/warten", u""}));
    EXPECT_EQ(R.channel_flag_default, (BooleanArray{true, false}));
    EXPECT_EQ(R.channel_flag_password, (BooleanArray{false, false}));  // 2 is not 1
    EXPECT_EQ(R.channel_flag_permanent, (BooleanArray{true, false}));
    EXPECT_EQ(R.channel_flag_semi_permanent, (BooleanArray{false, true}));
    EXPECT_EQ(R.channel_codec, (ByteArray{4, 44}));           // low 8 bits of 300
    EXPECT_EQ(R.channel_codec_quality, (ByteArray{6, 255}));  // missing: 255
    EXPECT_EQ(R.channel_needed_talk_power, (Int64Array{0, 25}));
    // 3512010478 is larger than 2147483647 and is still stored unchanged, because the column holds
    // 64-bit values.
    EXPECT_EQ(R.channel_icon_id, (Int64Array{0, 3512010478}));
    EXPECT_EQ(R.seconds_empty, (Int64Array{-1, 4711}));
    EXPECT_EQ(R.total_clients_family, (Int64Array{3, 0}));
    EXPECT_EQ(R.channel_maxclients, (Int64Array{-1, 10}));
    EXPECT_EQ(R.channel_maxfamilyclients, (Int64Array{-1, 20}));
    EXPECT_EQ(R.total_clients, (Int64Array{2, 0}));
    EXPECT_EQ(R.channel_needed_subscribe_power, (Int64Array{0, 50}));
}

// R is reused across three calls, so any column a later call does not fill keeps the two elements
// left from the first call, and its size shows whether the call touched it.
TEST_F(Channels, ChannelListLeavesTheColumnsOfFlagsNotGiven) {
    TChannelListResponse R;
    // The full list first gives every column two elements, so a column a later call leaves alone
    // can be told apart by its length.
    Exchange(ChannelListAll, [&] { S.ChannelList(true, true, true, true, true, true, R); });
    // Without flags only the six columns always sent are written, even when the reply holds more.
    Exchange(
        "cid=9 pid=0 channel_order=3 channel_name=Solo total_clients=1 "
        "channel_needed_subscribe_power=0 channel_topic=neu\n\r" +
            Ok,
        [&] { S.ChannelList(false, false, false, false, false, false, R); });
    // The column now holds one element, so a call replaces the column it fills rather than
    // appending to it.
    EXPECT_EQ(R.cid, Int64Array{9});
    EXPECT_EQ(R.channel_name, StringArray{u"Solo"});
    EXPECT_EQ(R.total_clients, Int64Array{1});
    EXPECT_EQ(R.channel_needed_subscribe_power, Int64Array{0});
    // The reply carried channel_topic=neu, but without the topic flag the key is ignored and the
    // old two-element column stays.
    EXPECT_EQ(R.channel_topic.size(), 2u);
    EXPECT_EQ(R.channel_codec, (ByteArray{4, 44}));
    EXPECT_EQ(R.seconds_empty.size(), 2u);
    EXPECT_EQ(R.channel_maxclients.size(), 2u);

    // Only Limits: its three columns and the six, nothing of the others.
    Exchange(
        "cid=9 pid=0 channel_order=3 channel_name=Solo total_clients_family=4 "
        "channel_maxclients=5 channel_maxfamilyclients=6 total_clients=1 "
        "channel_needed_subscribe_power=0\n\r" +
            Ok,
        [&] { S.ChannelList(false, false, false, true, false, false, R); });
    // The limits flag fills only its three columns from the reply.
    EXPECT_EQ(R.total_clients_family, Int64Array{4});
    EXPECT_EQ(R.channel_maxclients, Int64Array{5});
    EXPECT_EQ(R.channel_maxfamilyclients, Int64Array{6});
    EXPECT_EQ(R.seconds_empty.size(), 2u);
    EXPECT_EQ(R.channel_icon_id.size(), 2u);

    // An empty result that is let pass gives length 0 to every column the call fills.
    S.FIgnoreEmptyResult = true;
    // Only the topic flag is set, so topic and the six basic columns are cleared, while the flags
    // group is not.
    Exchange(EmptyResult, [&] { S.ChannelList(true, false, false, false, false, false, R); });
    EXPECT_TRUE(R.cid.empty());
    EXPECT_TRUE(R.channel_needed_subscribe_power.empty());
    EXPECT_TRUE(R.channel_topic.empty());
    // The flags group was not asked for, so the empty result does not clear it.
    EXPECT_EQ(R.channel_flag_default.size(), 2u);
}

// A long list lands whole: every column one element per channel, each at its place.
TEST_F(Channels, ChannelListOfTwoThousandChannels) {
    TChannelListResponse R;
    // Prefilling 5000 stale topics shows that the column ends up exactly 2000 long and is not
    // written over in place.
    R.channel_topic.assign(5000, u"alt");
    // Testing::ChannelListData returns only the rows, so the line end and the success trailer are
    // appended here.
    Exchange(Testing::ChannelListData(2000) + "\n\r" + Ok,
             [&] { S.ChannelList(true, true, true, true, true, true, R); });
    // ASSERT stops the test here, so the indexed checks below cannot read past the end of a short
    // column.
    ASSERT_EQ(R.cid.size(), 2000u);
    EXPECT_EQ(R.channel_topic.size(), 2000u);
    EXPECT_EQ(R.channel_needed_subscribe_power.size(), 2000u);
    EXPECT_EQ(R.cid[1999], 2000);
    EXPECT_EQ(R.pid[1999], 1951);
    EXPECT_EQ(R.pid[1950], 0);
    EXPECT_EQ(R.channel_name[7], u"Raum 8 | Gespräche/Talk");
    // An empty topic in the generated data still takes its slot, which keeps index 3 in line with
    // the other columns.
    EXPECT_EQ(R.channel_topic[3], u"");
    EXPECT_EQ(R.channel_topic[1999], u"Thema des Tages 2000");
    EXPECT_EQ(std::count(R.channel_flag_password.begin(), R.channel_flag_password.end(), true),
              286);
    EXPECT_TRUE(R.channel_flag_default[0]);
    // The Byte element is compared with an int: 1998 % 11 is 7, since 11 * 181 = 1991.
    EXPECT_EQ(R.channel_codec_quality[1998], 1998 % 11);
    EXPECT_EQ(R.channel_icon_id[1989], 3512010478);
    EXPECT_EQ(R.seconds_empty[1995], 5595);
    EXPECT_EQ(R.channel_maxclients[1992], 25);
    // 1999 % 6 is 1, because 6 * 333 = 1998, so the expected count of clients is 2.
    EXPECT_EQ(R.total_clients[1999], 1999 % 6 + 1);
    EXPECT_EQ(R.channel_needed_subscribe_power[1999], 50);
}

// A channelinfo reply as a server writes it: every field but the phonetic name.
const std::string ChannelInfoReply =
    "pid=3 channel_name=Besprechung\\s\\p\\s2 channel_topic=Thema\\/Woche "
    "channel_description=[b]Regeln[\\/b]\\nKeine\\sWerbung channel_password=Qc\\/a4w== "
    "channel_codec=4 channel_codec_quality=10 channel_maxclients=25 "
    "channel_maxfamilyclients=-1 channel_order=12 channel_flag_permanent=1 "
    "channel_flag_semi_permanent=0 channel_flag_default=0 channel_flag_password=1 "
    "channel_codec_latency_factor=257 channel_codec_is_unencrypted=1 "
    "channel_security_salt channel_delete_delay=0 channel_flag_maxclients_unlimited=0 "
    "channel_flag_maxfamilyclients_unlimited=1 channel_flag_maxfamilyclients_inherited=2 "
    "channel_filepath=files\\/virtualserver_1\\/channel_14 channel_needed_talk_power=30 "
    "channel_forced_silence=0 channel_icon_id=-1 channel_flag_private=1 seconds_empty=98\n\r" +
    Ok;

// One channelinfo reply fills the single-value record, including bare keys, flags of 2, a Byte
// value above 255, and one field the reply lacks.
TEST_F(Channels, ChannelInfoFillsEveryField) {
    TChannelInfoResponse R;
    // A stale value is set first, so the check below proves that a missing key resets the field
    // instead of leaving it as it was.
    R.channel_name_phonetic = u"old";
    Exchange(ChannelInfoReply, [&] { S.ChannelInfo(14, R); });
    EXPECT_EQ(R.pid, 3);
    EXPECT_EQ(R.channel_name, u"Besprechung | 2");
    EXPECT_EQ(R.channel_topic, u"Thema/Woche");
    EXPECT_EQ(R.channel_description, u"[b]Regeln[/b]\nKeine Werbung");
    EXPECT_EQ(R.channel_password, u"Qc/a4w==");
    EXPECT_EQ(R.channel_codec, 4);
    EXPECT_EQ(R.channel_codec_quality, 10);
    EXPECT_EQ(R.channel_maxclients, 25);
    EXPECT_EQ(R.channel_maxfamilyclients, -1);
    EXPECT_EQ(R.channel_order, 12);
    EXPECT_TRUE(R.channel_flag_permanent);
    EXPECT_FALSE(R.channel_flag_semi_permanent);
    EXPECT_FALSE(R.channel_flag_default);
    EXPECT_TRUE(R.channel_flag_password);
    EXPECT_EQ(R.channel_codec_latency_factor, 1);  // low 8 bits of 257
    EXPECT_TRUE(R.channel_codec_is_unencrypted);
    // The bare key channel_security_salt gives an empty string, just as a missing key does.
    EXPECT_EQ(R.channel_security_salt, u"");
    EXPECT_EQ(R.channel_delete_delay, 0);
    EXPECT_FALSE(R.channel_flag_maxclients_unlimited);
    EXPECT_TRUE(R.channel_flag_maxfamilyclients_unlimited);
    EXPECT_FALSE(R.channel_flag_maxfamilyclients_inherited);  // 2 is not 1
    EXPECT_EQ(R.channel_filepath, u"files/virtualserver_1/channel_14");
    EXPECT_EQ(R.channel_needed_talk_power, 30);
    EXPECT_FALSE(R.channel_forced_silence);
    EXPECT_EQ(R.channel_name_phonetic, u"");  // missing: empty
    // The icon id is signed here, so -1 is kept as -1.
    EXPECT_EQ(R.channel_icon_id, -1);
    EXPECT_TRUE(R.channel_flag_private);
    EXPECT_EQ(R.seconds_empty, 98);

    // A reply without the Byte keys gives 255, the low 8 bits of the missing value -1.
    TChannelInfoResponse Bare;
    // The reply holds only pid; the other fields take their defaults of -1, an empty string or
    // false.
    Exchange("pid=0\n\r" + Ok, [&] { S.ChannelInfo(1, Bare); });
    EXPECT_EQ(Bare.channel_codec, 255);
    EXPECT_EQ(Bare.channel_codec_latency_factor, 255);
    EXPECT_EQ(Bare.seconds_empty, -1);

    // A refused channelinfo leaves every field as it was.
    Exchange("error id=768 msg=invalid\\schannelID\n\r",
             [&] { EXPECT_THROW(S.ChannelInfo(99, R), TTS3Error); });
    // The record is written only after a successful reply, so the refused call leaves all three
    // checked fields as they were.
    EXPECT_EQ(R.channel_name, u"Besprechung | 2");
    EXPECT_EQ(R.channel_codec_latency_factor, 1);
    EXPECT_EQ(R.seconds_empty, 98);
}

TEST_F(Channels, ChannelFindColumns) {
    TChannelFindResponse R;
    // The second row has a bare channel_name, which gives an empty name while its cid is still
    // recorded.
    Exchange("cid=4 channel_name=Spiel\\s\\p\\sSpa\xc3\x9f|cid=9 channel_name\n\r" + Ok,
             [&] { S.ChannelFind(u"Spiel", R); });
    EXPECT_EQ(R.cid, (Int64Array{4, 9}));
    EXPECT_EQ(R.channel_name, (StringArray{u"Spiel | Spaß", u""}));
    Exchange("error id=768 msg=invalid\\schannelID\n\r",
             [&] { EXPECT_THROW(S.ChannelFind(u"nichts", R), TTS3Error); });
    // The refused find leaves both columns at their earlier length of two.
    EXPECT_EQ(R.cid.size(), 2u);
}

TEST_F(Channels, CreationHandsBackTheNewId) {
    std::int64_t Id = 0;
    // The cid in the reply is written to the output parameter only once the command succeeded.
    Exchange("cid=42\n\r" + Ok, [&] { S.ChannelCreate(u"A", {u"channel_topic"}, {u"t"}, Id); });
    EXPECT_EQ(Id, 42);
    // The single-property form hands it back too, and sends what the general form sends.
    EXPECT_EQ(Exchange("cid=43\n\r" + Ok,
                       [&] { S.ChannelCreateSingle(u"A", u"channel_topic", u"t", Id); }),
              "channelcreate channel_name=A channel_topic=t\n\r");
    // Id moves from 42 to 43, so the single-property form writes the new id as well.
    EXPECT_EQ(Id, 43);
    // A refused creation leaves the id as it was.
    Exchange("error id=771 msg=channel\\sname\\sis\\salready\\sin\\suse\n\r",
             [&] { EXPECT_THROW(S.ChannelCreateSingle(u"A", u"k", u"v", Id), TTS3Error); });
    EXPECT_EQ(Id, 43);
}

// When there are fewer values than keys, the call throws EListError before anything reaches the
// connection, and outputs are left alone.
TEST_F(Channels, FewerValuesThanKeysIsRefusedBeforeAnythingIsSent) {
    std::int64_t Id = 5;
    EXPECT_THROW(S.ChannelCreate(u"A", {u"channel_topic", u"channel_description"}, {u"t"}, Id),
                 EListError);
    // Id keeps its starting value of 5, so the output is not cleared on this error either.
    EXPECT_EQ(Id, 5);
    EXPECT_THROW(S.ChannelEdit(3, {u"channel_topic"}, {}), EListError);
    // Nothing went out: the next command's bytes are the first the server sees.
    EXPECT_EQ(Exchange(Ok, [&] { S.ChannelDelete(3, false); }), "channeldelete cid=3 force=0\n\r");
    // The server's whole received buffer is the delete command, which proves that neither refused
    // call queued any bytes.
    EXPECT_EQ(Server.Received(), "channeldelete cid=3 force=0\n\r");
}

TEST_F(Channels, RefusedCreationNamesTheMissingPermission) {
    // Two replies are queued: the refusal naming a permission id, then the answer to the permget
    // the session sends on its own to look that id up.
    Server.Reply("error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=4354\n\r");
    Server.Reply("permsid=b_channel_create_permanent permid=4354 permvalue=0\n\r" + Ok);
    std::int64_t Id = 7;
    try {
        S.ChannelCreate(u"Neu", {u"channel_flag_permanent"}, {u"1"}, Id);
        FAIL() << "a refused channelcreate passed";
    } catch (const TTS3Error& E) {
        EXPECT_EQ(E.ErrorRecord.command_name, u"channelcreate");
        // The missing permission is shown as "#" followed by the id, then the name from the
        // permget reply in brackets.
        EXPECT_EQ(E.ErrorRecord.missing_permission, u"#4354 (b_channel_create_permanent)");
        // Message() joins a lead sentence and the labelled fields with "\r\n", in this order:
        // command name, error text, error code, missing permission.
        EXPECT_EQ(E.Message(),
                  u"Die Abfrage konnte nicht ausgeführt werden, da du nicht die nötigen Rechte "
                  u"besitzt.\r\nBefehlsname: channelcreate\r\nFehlertext: insufficient client "
                  u"permissions\r\nFehlercode: 2568\r\nFehlendes Recht: #4354 "
                  u"(b_channel_create_permanent)");
    }
    // A refused creation leaves Id at 7, as well as throwing.
    EXPECT_EQ(Id, 7);
    // The permget goes out right after the refused channelcreate, in the same byte stream.
    EXPECT_EQ(Server.WaitForReceived(75),
              "channelcreate channel_name=Neu channel_flag_permanent=1\n\rpermget permid=4354\n\r");
}

// The forms that leave something out or take one property call the general form through the
// class, so that overriding it changes them all.
TEST(ChannelForms, ShorterFormsCallTheOverridableGeneralForm) {
    // The override records each call and sends nothing, so the test can see which general form the
    // shorter forms reach and with what arguments.
    struct TRecording : TKestrunTS3 {
        using TKestrunTS3::TKestrunTS3;
        std::vector<std::pair<StringArray, StringArray>> Calls;
        void ChannelCreate(std::u16string_view Name, const StringArray& Keys,
                           const StringArray& Values, std::int64_t& NewChannelID) override {
            Calls.emplace_back(Keys, Values);
            // Setting the output to the name's length lets the test check which name reached the
            // general form: "abcd" gives 4.
            NewChannelID = static_cast<std::int64_t>(Name.size());
        }
        void ChannelEdit(std::int64_t ChannelID, const StringArray& Keys,
                         const StringArray& Values) override {
            Calls.emplace_back(Keys, Values);
            // The channel id is appended as a last key so one recorded pair carries the edit's cid
            // as well.
            Calls.back().first.push_back(DecimalText(ChannelID));
        }
        using TKestrunTS3::ChannelCreate;
    };
    TLoopbackServer Server;
    // The session is built directly against a plain loopback server, without the fixture, because
    // it needs the recording subclass.
    TRecording S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    std::int64_t Id = 0;
    // The name-only form must reach the override with two empty lists.
    S.ChannelCreate(u"abc");
    S.ChannelCreateSingle(u"abcd", u"k", u"v", Id);
    ASSERT_EQ(S.Calls.size(), 2u);
    EXPECT_TRUE(S.Calls[0].first.empty() && S.Calls[0].second.empty());
    EXPECT_EQ(S.Calls[1].first, StringArray{u"k"});
    EXPECT_EQ(S.Calls[1].second, StringArray{u"v"});
    // 4 is the length of "abcd", so the single-property create passed its name through and handed
    // back the override's id.
    EXPECT_EQ(Id, 4);
    S.ChannelEditSingle(9, u"channel_topic", u"t");
    ASSERT_EQ(S.Calls.size(), 3u);
    EXPECT_EQ(S.Calls[2].first, (StringArray{u"channel_topic", u"9"}));
    EXPECT_EQ(S.Calls[2].second, StringArray{u"t"});
    // Nothing reached the server, because every call ended in an override that sends nothing.
    EXPECT_EQ(Server.Received(), "");
}

// The channel password stays out of the traffic log both ways: what the channel commands send and
// what channelinfo answers, fed to the log's masker as they crossed the connection.
TEST_F(Channels, ChannelPasswordIsMaskedInTheTrafficLogBothWays) {
    std::int64_t Id = 0;
    // Sent holds the bytes of both commands back to back, the way the outgoing side of the log
    // would see them.
    const std::string Sent =
        Exchange("cid=8\n\r" + Ok,
                 [&] {
                     S.ChannelCreate(u"Geheim", {u"channel_password", u"channel_topic"},
                                     {u"sehr geheim", u"x"}, Id);
                 }) +
        Exchange(Ok, [&] { S.ChannelEditSingle(8, u"channel_password", u"neu|1"); });
    TChannelInfoResponse R;
    // The channelinfo reply carries its own password value, which has to be masked on the incoming
    // side.
    Exchange(ChannelInfoReply, [&] { S.ChannelInfo(8, R); });
    // One masker per direction, each fed only the bytes of its own side, appending to the same log
    // text.
    TSecretMasker Out, In;
    std::string Logged;
    Out.Feed(Sent, Logged);
    In.Feed(ChannelInfoReply, Logged);
    // Only password values become "***"; the expected incoming part is the reply spliced around
    // its password field, so everything else must pass unchanged.
    EXPECT_EQ(Logged,
              "channelcreate channel_name=Geheim channel_password=*** channel_topic=x\n\r"
              "channeledit cid=8 channel_password=***\n\r" +
                  ChannelInfoReply.substr(0, ChannelInfoReply.find("channel_password=")) +
                  "channel_password=***" +
                  ChannelInfoReply.substr(ChannelInfoReply.find(" channel_codec=")));
    // The channel name is "Geheim" with a capital G, so a lowercase "geheim" could only come from
    // the unmasked password "sehr geheim".
    EXPECT_EQ(Logged.find("geheim"), std::string::npos);
    // "Qc" begins the password in the channelinfo reply, so finding it would mean the incoming
    // side went unmasked.
    EXPECT_EQ(Logged.find("Qc"), std::string::npos);
}

}  // namespace
}  // namespace KestrunTS3A
