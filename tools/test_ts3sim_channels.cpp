// The simulator's channels and client database: the replies as a server writes them, the state
// that creating, editing, moving and deleting leave, and a round trip through the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/errors.h"
#include "query/session.h"
#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;

// The whole reply for an unknown channel id: the error line alone, with no data line ahead of it.
// It is shared by channelinfo, channelfind without a match, and channelcreate or channelmove with
// a missing parent. It also covers a repeated channeldelete and a clientmove into a deleted
// channel.
const std::string kInvalidChannel = "error id=768 msg=invalid\\schannelID\n\r";

// One request and the exact reply expected for it, data line and error line together, compared as
// whole strings.
struct Step {
    std::string request;
    std::string reply;
};

// Sends the steps in order on one connection, so each step sees the state the earlier ones left. A
// wrong reply is reported with its request, and the run goes on (EXPECT, not ASSERT), so one
// mismatch does not hide the ones after it.
void RunSteps(QueryConn& q, const std::vector<Step>& steps) {
    for (const Step& s : steps) EXPECT_EQ(q.Cmd(s.request), s.reply) << s.request;
}

// The cid of every client, by nickname as the server escapes it.
std::map<std::string, std::string> ChannelsOfClients(QueryConn& q) {
    // Keyed by the nickname still escaped, so a space is looked up as "\s". Should two clients
    // share a nickname, the later one in the list overwrites the earlier.
    std::map<std::string, std::string> out;
    // Only the plain clientlist is needed: its entries carry both client_nickname and cid.
    for (const Entry& e : ParseData(q.Cmd("clientlist"))) {
        out[Value(e, "client_nickname")] = Value(e, "cid");
    }
    return out;
}

// The seeded tree is three top-level channels: Lobby (cid 1, the default) with three clients, Talk
// and AFK with one each. The plain list gives only the base keys, and each flag adds its own keys
// in a fixed place.
TEST_F(Ts3SimTest, ChannelListAsAServerWritesIt) {
    auto q = Admin();
    RunSteps(*q,
             {
                 {"channellist",
                  "cid=1 pid=0 channel_order=0 channel_name=Lobby total_clients=3 "
                  "channel_needed_subscribe_power=0|cid=2 pid=0 channel_order=1 channel_name=Talk "
                  "total_clients=1 channel_needed_subscribe_power=0|cid=3 pid=0 channel_order=2 "
                  "channel_name=AFK total_clients=1 channel_needed_subscribe_power=0\n\r" +
                      std::string(kOk)},
                 // Groups in the server's order whatever the order of the flags; an empty topic as
                 // the bare key.
                 {"channellist -secondsempty -icon -limits -voice -flags -topic",
                  "cid=1 pid=0 channel_order=0 channel_name=Lobby "
                  "channel_topic=Willkommen\\s\\p\\sbitte\\swarten channel_flag_default=1 "
                  "channel_flag_password=0 channel_flag_permanent=1 channel_flag_semi_permanent=0 "
                  "channel_codec=4 channel_codec_quality=6 channel_needed_talk_power=0 "
                  "channel_icon_id=0 seconds_empty=-1 total_clients_family=3 "
                  "channel_maxclients=-1 channel_maxfamilyclients=-1 total_clients=3 "
                  "channel_needed_subscribe_power=0|cid=2 pid=0 channel_order=1 channel_name=Talk "
                  "channel_topic channel_flag_default=0 channel_flag_password=1 "
                  "channel_flag_permanent=1 channel_flag_semi_permanent=0 channel_codec=4 "
                  "channel_codec_quality=6 channel_needed_talk_power=25 channel_icon_id=0 "
                  "seconds_empty=-1 total_clients_family=1 channel_maxclients=-1 "
                  "channel_maxfamilyclients=-1 total_clients=1 channel_needed_subscribe_power=0|"
                  "cid=3 pid=0 channel_order=2 channel_name=AFK channel_topic "
                  "channel_flag_default=0 channel_flag_password=0 channel_flag_permanent=1 "
                  "channel_flag_semi_permanent=0 channel_codec=4 channel_codec_quality=1 "
                  "channel_needed_talk_power=0 channel_icon_id=0 seconds_empty=-1 "
                  "total_clients_family=1 channel_maxclients=-1 channel_maxfamilyclients=-1 "
                  "total_clients=1 channel_needed_subscribe_power=0\n\r" +
                      std::string(kOk)},
                 {"channelinfo cid=1",
                  "pid=0 channel_name=Lobby channel_topic=Willkommen\\s\\p\\sbitte\\swarten "
                  "channel_description channel_password channel_codec=4 channel_codec_quality=6 "
                  "channel_maxclients=-1 channel_maxfamilyclients=-1 channel_order=0 "
                  "channel_flag_permanent=1 channel_flag_semi_permanent=0 channel_flag_default=1 "
                  "channel_flag_password=0 channel_codec_latency_factor=1 "
                  "channel_codec_is_unencrypted=1 channel_security_salt channel_delete_delay=0 "
                  "channel_flag_maxclients_unlimited=1 channel_flag_maxfamilyclients_unlimited=1 "
                  "channel_flag_maxfamilyclients_inherited=0 "
                  "channel_filepath=files\\/virtualserver_1\\/channel_1 "
                  "channel_needed_talk_power=0 channel_forced_silence=0 channel_name_phonetic "
                  "channel_icon_id=0 channel_flag_private=0 seconds_empty=-1\n\r" +
                      std::string(kOk)},
                 {"channelinfo cid=99", kInvalidChannel},
                 {"channelinfo", kBadParam},
                 {"channelfind pattern=A",
                  "cid=2 channel_name=Talk|cid=3 channel_name=AFK\n\r" + std::string(kOk)},
                 {"channelfind pattern=xyz", kInvalidChannel},
             });
}

// Some of the commands listed are checked in this file: channelmove, channeledit, channeldelete,
// clientdbinfo, clientdbedit and clientdbdelete.
TEST_F(Ts3SimTest, HelpListsTheChannelAndDatabaseCommands) {
    auto q = Admin();
    const std::string help = q->Cmd("help");
    for (const char* name :
         {"channellist", "channelinfo", "channelfind", "channelmove", "channelcreate",
          "channeldelete", "channeledit", "clientdblist", "clientdbinfo", "clientdbfind",
          "clientdbedit", "clientdbdelete", "clientgetids", "clientgetdbidfromuid",
          "clientgetnamefromuid", "clientgetnamefromdbid"}) {
        // Each name must start its own line, two spaces in and followed by " ** ", so a name found
        // only inside another entry's text does not count.
        EXPECT_NE(help.find("\n\r  " + std::string(name) + " ** "), std::string::npos) << name;
    }
}

// One life of a channel: each step depends on the state the previous ones left.
TEST_F(Ts3SimTest, ChannelLifeCycleShowsInBothLists) {
    auto q = Admin();
    // The new channel goes under AFK (cpid 3) with a password, and two clients are moved into it
    // in one command by joining their clids with "|".
    RunSteps(*q,
             {
                 {"channelcreate channel_name=Team\\s\\p\\sRot cpid=3 channel_password=geheim "
                  "channel_topic=Heute\\/Morgen channel_flag_permanent=1",
                  "cid=4\n\r" + std::string(kOk)},
                 // Names are unique among siblings only.
                 {"channelcreate channel_name=team\\s\\p\\srot cpid=3",
                  "error id=771 msg=channel\\sname\\sis\\salready\\sin\\suse\n\r"},
                 {"channelcreate channel_name=Team\\s\\p\\sRot", "cid=5\n\r" + std::string(kOk)},
                 {"channelcreate channel_name=X cpid=99", kInvalidChannel},
                 {"channelcreate channel_topic=ohne\\sNamen", kBadParam},
                 {"channelcreate channel_name=X channel_codec=9", kBadParam},
                 // A password is needed to enter, and it is never shown.
                 {"clientmove cid=4 clid=3", "error id=781 msg=invalid\\spassword\n\r"},
                 {"clientmove cid=4 cpw=geheim clid=3|clid=4", kOk},
                 {"channelfind pattern=rot",
                  "cid=4 channel_name=Team\\s\\p\\sRot|cid=5 channel_name=Team\\s\\p\\sRot\n\r" +
                      std::string(kOk)},
             });
    // The keys are the escaped nicknames, hence "Besucher\\s2" in the source for the nickname with
    // a space.
    const std::map<std::string, std::string> where = ChannelsOfClients(*q);
    // Jürgen (clid 3) and Besucher 2 (clid 4) went in with the password; Gast 1 was never moved
    // and stays in Lobby.
    EXPECT_EQ(where.at("Jürgen"), "4");
    EXPECT_EQ(where.at("Besucher\\s2"), "4");
    EXPECT_EQ(where.at("Gast\\s1"), "1");

    // Five channels: the three seeded ones plus cids 4 and 5.
    std::vector<Entry> list = ParseData(q->Cmd("channellist -limits -flags"));
    ASSERT_EQ(list.size(), 5u);
    // Parents before children, siblings in order: Lobby, Talk, AFK, its child, the new one last.
    EXPECT_EQ(Value(list[3], "cid"), "4");
    // Its parent is AFK, and as AFK's first child it has order 0.
    EXPECT_EQ(Value(list[3], "pid"), "3");
    EXPECT_EQ(Value(list[3], "channel_order"), "0");
    // The two clients moved in.
    EXPECT_EQ(Value(list[3], "total_clients"), "2");
    EXPECT_EQ(Value(list[3], "channel_flag_password"), "1");
    // AFK's own count is now 0, while its family count includes the two clients in its child.
    EXPECT_EQ(Value(list[2], "total_clients"), "0");
    EXPECT_EQ(Value(list[2], "total_clients_family"), "2");
    EXPECT_EQ(Value(list[4], "cid"), "5");
    // The order names the channel above. The new top-level channel comes after AFK, so its order
    // is AFK's cid, 3.
    EXPECT_EQ(Value(list[4], "channel_order"), "3");
    // Not given at creation, so the channel is not permanent.
    EXPECT_EQ(Value(list[4], "channel_flag_permanent"), "0");

    Entry info = SingleEntry(q->Cmd("channelinfo cid=4"));
    // The topic comes back still escaped, "/" as "\/".
    EXPECT_EQ(Value(info, "channel_topic"), "Heute\\/Morgen");
    EXPECT_EQ(Value(info, "channel_flag_password"), "1");
    EXPECT_EQ(Value(info, "seconds_empty"), "-1");
    // The password key carries a value, but not the plain text that was set.
    EXPECT_NE(Value(info, "channel_password"), "");
    EXPECT_EQ(Value(info, "channel_password").find("geheim"), std::string::npos);

    RunSteps(
        *q,
        {
            {"channeledit cid=4 channel_name=Team\\sBlau channel_maxclients=5", kOk},
            // Another parent's child may bear the name, but cannot move next to its namesake.
            {"channeledit cid=4 channel_name=AFK", kOk},
            {"channelmove cid=4 cpid=0",
             "error id=771 msg=channel\\sname\\sis\\salready\\sin\\suse\n\r"},
            {"channeledit cid=4 channel_name=Team\\sBlau", kOk},
            {"channeledit cid=5 channel_name=lobby",
             "error id=771 msg=channel\\sname\\sis\\salready\\sin\\suse\n\r"},
            {"channeledit cid=4 channel_nonsense=1", kBadParam},
            {"channeledit cid=4", kBadParam},
            {"channeledit cid=99 channel_name=X", kInvalidChannel},
            // The order is the channel above; 0 puts it first.
            {"channeledit cid=5 channel_order=1", kOk},
            {"channeledit cid=5 channel_order=4", "error id=779 msg=invalid\\schannel\\sorder\n\r"},
            {"channelmove cid=3 cpid=4", kBadParam},  // not under its own child
            {"channelmove cid=4 cpid=0 order=2", kOk},
            {"channelmove cid=4 cpid=99", kInvalidChannel},
        });
    // Traced through the edits above: cid 5 with order 1 sits right after Lobby, and Talk's order
    // becomes 5. Cid 4, moved to the top after Talk (order 2), leaves AFK with order 4.
    list = ParseData(q->Cmd("channellist"));
    std::vector<std::string> order;
    // Each channel as "cid<order", so the list shows both the sequence and the channel each one
    // follows.
    for (const Entry& e : list) order.push_back(Value(e, "cid") + "<" + Value(e, "channel_order"));
    EXPECT_EQ(order, (std::vector<std::string>{"1<0", "5<1", "2<5", "4<2", "3<4"}));

    // Cid 4 still holds two clients, so deleting it needs force=1; cid 5 is empty, so force=0 is
    // enough. The default channel is refused even with force.
    RunSteps(*q, {
                     {"channeldelete cid=4 force=0", "error id=772 msg=channel\\snot\\sempty\n\r"},
                     {"channeldelete cid=1 force=1",
                      "error id=773 msg=cannot\\sdelete\\sdefault\\schannel\n\r"},
                     {"channeldelete cid=4 force=1", kOk},
                     {"channeldelete cid=4 force=1", kInvalidChannel},
                     {"channeldelete cid=5 force=0", kOk},
                 });
    // Its clients went to the default channel; the deleted channels are gone from both lists.
    EXPECT_EQ(ChannelsOfClients(*q).at("Jürgen"), "1");
    list = ParseData(q->Cmd("channellist"));
    ASSERT_EQ(list.size(), 3u);
    // Lobby's three clients plus the two that were in cid 4: five.
    EXPECT_EQ(Value(list[0], "total_clients"), "5");
    // The deleted cid is refused as a move target too.
    EXPECT_EQ(q->Cmd("clientmove cid=4 clid=3"), kInvalidChannel);
}

TEST_F(Ts3SimTest, DefaultChannelMovesWithItsFlag) {
    auto q = Admin();
    // Creating cid 4 with the default flag takes the flag from Lobby, which is why Lobby can be
    // deleted after that. Clearing the flag on the only default channel is refused.
    RunSteps(*q,
             {
                 {"channelcreate channel_name=Neu channel_flag_default=1",
                  "error id=774 msg=default\\schannel\\srequires\\spermanent\n\r"},
                 {"channelcreate channel_name=Neu channel_flag_default=1 channel_flag_permanent=1",
                  "cid=4\n\r" + std::string(kOk)},
                 {"channeledit cid=4 channel_flag_default=0", kBadParam},
                 {"channeldelete cid=1 force=1", kOk},
             });
    EXPECT_EQ(Value(SingleEntry(q->Cmd("channelinfo cid=4")), "channel_flag_default"), "1");
    // A query client that selects the server again sits in the new default channel.
    EXPECT_EQ(q->Cmd("use sid=2 -virtual"), kOk);
    EXPECT_EQ(q->Cmd("use sid=1"), kOk);
    EXPECT_EQ(Value(SingleEntry(q->Cmd("whoami")), "client_channel_id"), "4");
    // Each server has a tree of its own.
    EXPECT_EQ(q->Cmd("use sid=2 -virtual"), kOk);
    // Deleting Lobby on server 1 left server 2 with its own three channels.
    EXPECT_EQ(ParseData(q->Cmd("channellist")).size(), 3u);
}

TEST_F(Ts3SimTest, ClientDatabaseKeepsEveryIdentity) {
    auto q = Admin();
    // Three entries from the start. The -count total appears on the first entry only.
    std::vector<Entry> page = ParseData(q->Cmd("clientdblist start=0 duration=3 -count"));
    ASSERT_EQ(page.size(), 3u);
    // The total ahead of the first entry's items, then the server's key order.
    EXPECT_EQ(Keys(page[0]),
              (std::vector<std::string>{"count", "cldbid", "client_unique_identifier",
                                        "client_nickname", "client_created", "client_lastconnected",
                                        "client_totalconnections", "client_description",
                                        "client_lastip"}));
    // Eight identities in all: 8 minus the 3 on this page leaves the 5 that the next page returns.
    EXPECT_EQ(Value(page[0], "count"), "8");
    EXPECT_EQ(Value(page[0], "cldbid"), "1");
    EXPECT_EQ(Value(page[0], "client_unique_identifier"), "serveradmin");
    EXPECT_EQ(Value(page[2], "client_nickname"), "Max\\s\\p\\sMustermann");
    EXPECT_EQ(Keys(page[1]).front(), "cldbid");
    page = ParseData(q->Cmd("clientdblist start=3 duration=25"));
    ASSERT_EQ(page.size(), 5u);
    EXPECT_EQ(Keys(page[0]).front(), "cldbid");
    EXPECT_EQ(Value(page[4], "client_nickname"), "Besucher\\s2");
    // A start at the total is past the end and gives the empty-result reply, not an error.
    EXPECT_EQ(q->Cmd("clientdblist start=8 duration=25"), kEmpty);

    // In find patterns "%" matches any run of characters and "_" one character. "%gast%" also
    // matches "Gast", so the match ignores case. -uid searches unique identifiers instead of
    // nicknames.
    RunSteps(*q, {
                     {"clientdbfind pattern=%gast%", "cldbid=10|cldbid=11\n\r" + std::string(kOk)},
                     {"clientdbfind pattern=Z_%", "cldbid=4\n\r" + std::string(kOk)},
                     {"clientdbfind pattern=server% -uid", "cldbid=1\n\r" + std::string(kOk)},
                     {"clientdbfind pattern=niemand", kEmpty},
                     {"clientdbedit cldbid=12 client_description=Der\\sChef\\s\\p\\s2", kOk},
                     {"clientdbedit cldbid=12 client_nickname=X", kBadParam},
                     {"clientdbedit cldbid=99 client_description=X",
                      "error id=512 msg=invalid\\sclientID\n\r"},
                     {"clientgetdbidfromuid cluid=serveradmin",
                      "cluid=serveradmin cldbid=1\n\r" + std::string(kOk)},
                     {"clientgetnamefromdbid cldbid=1",
                      "cluid=serveradmin cldbid=1 name=ServerAdmin\n\r" + std::string(kOk)},
                     {"clientgetnamefromdbid cldbid=99", kEmpty},
                     {"clientgetnamefromuid cluid=nobody", kEmpty},
                     {"clientgetids cluid=nobody", kEmpty},
                 });
    // The edit shows in the database entry and on the online client.
    Entry info = SingleEntry(q->Cmd("clientdbinfo cldbid=12"));
    // Database id 12 is Jürgen, who is online as clid 3, so the edited description must also show
    // in clientinfo for clid 3.
    EXPECT_EQ(Value(info, "client_nickname"), "Jürgen");
    EXPECT_EQ(Value(info, "client_description"), "Der\\sChef\\s\\p\\s2");
    EXPECT_EQ(Value(info, "client_database_id"), "12");
    EXPECT_EQ(Value(SingleEntry(q->Cmd("clientinfo clid=3")), "client_description"),
              "Der\\sChef\\s\\p\\s2");
    // The unique identifier is read back rather than written out, then used for both lookups by
    // uid.
    const std::string uid = Value(info, "client_unique_identifier");
    EXPECT_EQ(q->Cmd("clientgetnamefromuid cluid=" + uid),
              "cluid=" + uid + " cldbid=12 name=Jürgen\n\r" + kOk);
    EXPECT_EQ(q->Cmd("clientgetids cluid=" + uid),
              "cluid=" + uid + " clid=3 name=Jürgen\n\r" + kOk);

    // A kicked client stays in the database and can be deleted from it then, not before.
    EXPECT_EQ(q->Cmd("clientdbdelete cldbid=11"), kBadParam);
    // Gast 1 is online at first, so deleting its database entry (cldbid 11) is refused. After the
    // kick, the entry is still there and can be deleted.
    EXPECT_EQ(q->Cmd("clientkick reasonid=5 clid=2"), kOk);
    EXPECT_TRUE(q->Cmd("clientgetnamefromdbid cldbid=11")
                    .ends_with(" cldbid=11 name=Gast\\s1\n\r" + std::string(kOk)));
    EXPECT_EQ(q->Cmd("clientdbdelete cldbid=11"), kOk);
    EXPECT_EQ(q->Cmd("clientdbinfo cldbid=11"), "error id=512 msg=invalid\\sclientID\n\r");
    // The total drops from 8 to 7.
    EXPECT_EQ(Value(ParseData(q->Cmd("clientdblist start=0 duration=1 -count"))[0], "count"), "7");
}

// The library against the simulator: a channel created, a client moved into it and both lists
// read back, and the database paged with its total.
TEST_F(Ts3SimTest, LibraryChannelsAndClientDatabase) {
    using namespace KestrunTS3A;
    // The library client connects to the simulator's port for this test; names and values go in
    // unescaped.
    TKestrunTS3 S(u"127.0.0.1", static_cast<std::uint16_t>(sim_.port()));
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Login(u"serveradmin", u"secret");
    // Selects the virtual server by its voice port rather than by its id.
    S.UseByPort(9987);
    std::int64_t Cid = 0;
    // Extra keys and values are paired by position: a password with a space, and parent cid 2
    // (Talk). The name holds "|" and "/", which have to be escaped on the wire. The new cid is 4,
    // the next after the three seeded.
    S.ChannelCreate(u"Räume | 1/2", {u"channel_password", u"cpid"}, {u"pw z", u"2"}, Cid);
    EXPECT_EQ(Cid, 4);
    S.ClientMoveSingle(3, Cid, u"pw z");
    TClientListResponse Clients;
    // All ten flags off: the plain list.
    S.ClientList(false, false, false, false, false, false, false, false, false, false, Clients);
    ASSERT_GE(Clients.clid.size(), 3u);
    // The third client is clid 3, now in the new channel.
    EXPECT_EQ(Clients.clid[2], 3);
    EXPECT_EQ(Clients.cid[2], Cid);
    TChannelListResponse Channels;
    // Parents come before children, so the child of Talk takes index 2 and AFK moves to index 3.
    S.ChannelList(true, true, true, true, true, true, Channels);
    ASSERT_EQ(Channels.cid.size(), 4u);
    EXPECT_EQ(Channels.cid[2], Cid);  // under Talk
    EXPECT_EQ(Channels.pid[2], 2);
    // The name comes back unescaped, equal to what was passed in.
    EXPECT_EQ(Channels.channel_name[2], u"Räume | 1/2");
    EXPECT_EQ(Channels.total_clients[2], 1);
    // Talk's family count is its own clients and its child's together.
    EXPECT_EQ(Channels.total_clients_family[1], 1);
    EXPECT_TRUE(Channels.channel_flag_password[2]);
    EXPECT_EQ(Channels.seconds_empty[2], -1);
    EXPECT_EQ(Channels.channel_codec_quality[3], 1);
    TChannelFindResponse Found;
    S.ChannelFind(u"1/2", Found);
    EXPECT_EQ(Found.cid, Int64Array{Cid});
    // A delete without force on a channel with a client in it must throw; the error id is 772, as
    // in the raw reply.
    try {
        S.ChannelDelete(Cid, false);
        FAIL() << "a channel with a client in it went away";
    } catch (const TTS3Error& E) {
        EXPECT_EQ(E.ErrorRecord.id, 772);
    }
    S.ChannelDelete(Cid, true);

    TClientDBListResponse Db;
    // With the total asked for, count is 8. The database ids are not contiguous: after 4 comes 10.
    S.ClientDBList(0, 5, true, Db);
    EXPECT_EQ(Db.count, 8);
    EXPECT_EQ(Db.cldbid, (Int64Array{1, 2, 3, 4, 10}));
    EXPECT_EQ(Db.client_nickname[2], u"Max | Mustermann");
    S.ClientDBList(5, 5, false, Db);
    // Without the total, count is -1.
    EXPECT_EQ(Db.count, -1);
    EXPECT_EQ(Db.cldbid, (Int64Array{11, 12, 13}));
    TClientGetNameResponse Name;
    S.ClientGetNameFromDBID(4, Name);
    EXPECT_EQ(Name.name, u"Zoë");
    TClientDBFindResponse Ids;
    // The pattern holds a non-ASCII letter and matches two of the identities.
    S.ClientDBFind(u"%ü%", false, Ids);
    EXPECT_EQ(Ids.cldbid, (Int64Array{10, 12}));
}

}  // namespace
