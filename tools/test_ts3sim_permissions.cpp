// The simulator's groups and permissions: group lists and members, grants on every level, the
// catalogue and its queries, over the wire and through the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "query/errors.h"
#include "query/session.h"
#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;

// Checks the simulator's group and permission commands over a raw query connection and through the
// library client, each test starting from a fresh seed. The raw tests compare escaped reply text,
// read single columns through Column, and rely on seeded ids: server groups 1, 2 and 6 to 9,
// channel groups 5 to 8, and the query login at database id 1 in server group 2 and channel group
// 8. Many steps build on the ones before, such as a group added as 10 being copied onto, or a
// grant removed and the list compared with its earlier text, so the order inside each test
// matters. kInvalidGroup and kInvalidPerm are the exact refusal lines shared by several tests.
const std::string kInvalidGroup = "error id=2560 msg=invalid\\sgroupID\n\r";
const std::string kInvalidPerm = "error id=2562 msg=invalid\\spermission\\sID\n\r";

// Collects one key's value from every entry of the reply, in order, so the vector always has one
// element per entry.
std::vector<std::string> Column(const std::string& reply, const std::string& key) {
    std::vector<std::string> values;
    for (const Entry& e : ParseData(reply)) values.push_back(Value(e, key));
    return values;
}

TEST_F(Ts3SimTest, HelpListsTheGroupAndPermissionCommands) {
    QueryConn q(sim_.port());
    const std::string help = q.Cmd("help");
    for (const char* name : {"servergrouplist",
                             "servergroupadd",
                             "servergroupdel",
                             "servergroupcopy",
                             "servergrouprename",
                             "servergroupaddclient",
                             "servergroupdelclient",
                             "servergroupclientlist",
                             "servergroupsbyclientid",
                             "servergrouppermlist",
                             "servergroupaddperm",
                             "servergroupdelperm",
                             "servergroupautoaddperm",
                             "servergroupautodelperm",
                             "channelgrouplist",
                             "channelgroupadd",
                             "channelgroupdel",
                             "channelgroupcopy",
                             "channelgrouprename",
                             "channelgroupclientlist",
                             "setclientchannelgroup",
                             "channelgrouppermlist",
                             "channelgroupaddperm",
                             "channelgroupdelperm",
                             "channelpermlist",
                             "channeladdperm",
                             "channeldelperm",
                             "clientpermlist",
                             "clientaddperm",
                             "clientdelperm",
                             "channelclientpermlist",
                             "channelclientaddperm",
                             "channelclientdelperm",
                             "permfind",
                             "permoverview"}) {
        // Same anchoring as in the moderation help test: the name must be a whole word ending in
        // the " ** " marker of server-scoped commands.
        EXPECT_NE(help.find("\n\r  " + std::string(name) + " ** "), std::string::npos) << name;
        EXPECT_EQ(q.Cmd(name), "error id=518 msg=not\\slogged\\sin\n\r") << name;
    }
    // The catalogue belongs to the instance: no server needs to be selected.
    for (const char* name : {"permissionlist", "permidgetbyname"}) {
        // Instance-wide commands carry the " *  " marker instead.
        EXPECT_NE(help.find("\n\r  " + std::string(name) + " *  "), std::string::npos) << name;
    }
    // After login but before any server is selected, server-scoped commands fail with invalid
    // serverID, while the catalogue already answers.
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(q.Cmd("servergrouplist"), "error id=1024 msg=invalid\\sserverID\n\r");
    EXPECT_NE(q.Cmd("permissionlist").find("permid=4353 "), std::string::npos);
}

TEST_F(Ts3SimTest, ServerGroupsAreListedAddedCopiedRenamedAndDeleted) {
    auto q = Admin();
    std::vector<Entry> groups = ParseData(q->Cmd("servergrouplist"));
    // Six seeded groups, listed in id order: 1, 2, 6, 7, 8 and 9.
    ASSERT_EQ(groups.size(), 6u);
    EXPECT_EQ(Keys(groups[0]), (std::vector<std::string>{"sgid", "name", "type", "iconid", "savedb",
                                                         "sortid", "namemode", "n_modifyp",
                                                         "n_member_addp", "n_member_removep"}));
    EXPECT_EQ(Value(groups[0], "name"), "Guest\\sServer\\sQuery");
    // Query groups have type 2.
    EXPECT_EQ(Value(groups[0], "type"), "2");
    EXPECT_EQ(Value(groups[5], "name"), "Moderator\\/in");

    // The new group gets sgid 10.
    EXPECT_EQ(q->Cmd("servergroupadd name=Team\\sA type=1"), "sgid=10\n\r" + std::string(kOk));
    // Group names must be unique.
    EXPECT_EQ(q->Cmd("servergroupadd name=Team\\sA type=1"),
              "error id=1282 msg=database\\sduplicate\\sentry\n\r");
    // type=3 is refused as a bad parameter.
    EXPECT_EQ(q->Cmd("servergroupadd name=X type=3"), kBadParam);
    // A copy onto a new group names it; onto an existing one it only takes the permissions.
    EXPECT_EQ(q->Cmd("servergroupcopy ssgid=6 tsgid=0 name=Admins\\s2 type=1"),
              "sgid=11\n\r" + std::string(kOk));
    // The name parameter is ignored here; the next line shows that group 10 now lists exactly
    // group 6's permissions.
    EXPECT_EQ(q->Cmd("servergroupcopy ssgid=6 tsgid=10 name=egal type=1"), kOk);
    EXPECT_EQ(q->Cmd("servergrouppermlist sgid=10"), q->Cmd("servergrouppermlist sgid=6"));
    EXPECT_EQ(q->Cmd("servergroupcopy ssgid=99 tsgid=0 name=Y type=1"), kInvalidGroup);
    // Normal is the name of seeded group 7, so renaming onto it is refused.
    EXPECT_EQ(q->Cmd("servergrouprename sgid=11 name=Normal"),
              "error id=1282 msg=database\\sduplicate\\sentry\n\r");
    EXPECT_EQ(q->Cmd("servergrouprename sgid=11 name=Admins\\p3"), kOk);
    // "\p" is the escaped pipe; the renamed group is still last in the list.
    EXPECT_EQ(Column(q->Cmd("servergrouplist"), "name").back(), "Admins\\p3");
    EXPECT_EQ(q->Cmd("servergroupdel sgid=11 force=0"), kOk);
    EXPECT_EQ(q->Cmd("servergroupdel sgid=11 force=0"), kInvalidGroup);
    // Group 8 is the default group, which cannot be deleted even with force=1.
    EXPECT_EQ(q->Cmd("servergroupdel sgid=8 force=1"),
              "error id=2564 msg=access\\sto\\sdefault\\sgroup\\sis\\sforbidden\n\r");
    // 11 is gone, while 10 remains from the add above.
    EXPECT_EQ(Column(q->Cmd("servergrouplist"), "sgid"),
              (std::vector<std::string>{"1", "2", "6", "7", "8", "9", "10"}));
}

TEST_F(Ts3SimTest, ServerGroupMembersFollowAddAndRemove) {
    auto q = Admin();
    // The query login (database id 1) is in Admin Server Query.
    EXPECT_EQ(q->Cmd("servergroupsbyclientid cldbid=1"),
              "name=Admin\\sServer\\sQuery sgid=2 cldbid=1\n\r" + std::string(kOk));
    // The login is the group's only member.
    EXPECT_EQ(q->Cmd("servergroupclientlist sgid=2"), "cldbid=1\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("servergroupaddclient sgid=9 cldbid=1"), kOk);
    // Adding a member twice is refused as a duplicate.
    EXPECT_EQ(q->Cmd("servergroupaddclient sgid=9 cldbid=1"),
              "error id=1282 msg=database\\sduplicate\\sentry\n\r");
    EXPECT_EQ(Column(q->Cmd("servergroupsbyclientid cldbid=1"), "sgid"),
              (std::vector<std::string>{"2", "9"}));
    // -names adds each member's nickname and unique identifier.
    const std::vector<Entry> members = ParseData(q->Cmd("servergroupclientlist sgid=9 -names"));
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(Keys(members[0]),
              (std::vector<std::string>{"cldbid", "client_nickname", "client_unique_identifier"}));
    bool found = false;
    for (const Entry& e : members) {
        // The row for database id 1 sets found, so it ends true only if that row carries the query
        // client's own nickname.
        if (Value(e, "cldbid") == "1") found = Value(e, "client_nickname") == q->SelfNick();
    }
    EXPECT_TRUE(found);
    // The group list of clientlist -groups follows too.
    EXPECT_NE(q->Cmd("clientlist -groups").find("client_servergroups=2,9"), std::string::npos);

    // A group that still has members cannot be deleted without force.
    EXPECT_EQ(q->Cmd("servergroupdel sgid=9 force=0"),
              "error id=2567 msg=group\\sis\\snot\\sempty\n\r");
    EXPECT_EQ(q->Cmd("servergroupdelclient sgid=9 cldbid=1"), kOk);
    // Removing a membership that no longer exists gets kEmpty.
    EXPECT_EQ(q->Cmd("servergroupdelclient sgid=9 cldbid=1"), kEmpty);
    // Unknown client and unknown group are refused with different errors.
    EXPECT_EQ(q->Cmd("servergroupaddclient sgid=9 cldbid=999"),
              "error id=512 msg=invalid\\sclientID\n\r");
    EXPECT_EQ(q->Cmd("servergroupaddclient sgid=99 cldbid=1"), kInvalidGroup);
}

TEST_F(Ts3SimTest, PermissionsAreGrantedListedAndRevokedOnEveryLevel) {
    auto q = Admin();
    // One permission level: its list, add and delete commands, the id parameters that address it,
    // and a first grant item in that level's syntax.
    struct Level {
        std::string list, add, del, keys, added_item;
    };
    // Only the server group and client levels send permskip, and only server groups send
    // permnegated; the others send only id and value.
    const std::vector<Level> levels = {
        {"servergrouppermlist", "servergroupaddperm", "servergroupdelperm", "sgid=7",
         "permid=16777 permvalue=-5 permnegated=1 permskip=1"},
        {"channelgrouppermlist", "channelgroupaddperm", "channelgroupdelperm", "cgid=7",
         "permid=16777 permvalue=-5"},
        {"channelpermlist", "channeladdperm", "channeldelperm", "cid=3",
         "permid=16777 permvalue=-5"},
        {"clientpermlist", "clientaddperm", "clientdelperm", "cldbid=1",
         "permid=16777 permvalue=-5 permskip=1"},
        {"channelclientpermlist", "channelclientaddperm", "channelclientdelperm", "cid=3 cldbid=1",
         "permid=16777 permvalue=-5"},
    };
    for (const Level& l : levels) {
        // A snapshot taken before granting; after both grants are deleted, the list must match it
        // byte for byte.
        const std::string before = q->Cmd(l.list + " " + l.keys);
        // Two items joined by a pipe in one command, the first by numeric id and the second by
        // name id.
        EXPECT_EQ(q->Cmd(l.add + " " + l.keys + " " + l.added_item +
                         "|permsid=i_group_member_remove_power permvalue=40"),
                  kOk)
            << l.add;
        const std::vector<Entry> listed = ParseData(q->Cmd(l.list + " " + l.keys));
        ASSERT_FALSE(listed.empty()) << l.list;
        bool icon = false;
        for (const Entry& e : listed) {
            if (Value(e, "permid") != "16777") continue;
            icon = true;
            // Checks that the negative value -5 is kept as is.
            EXPECT_EQ(Value(e, "permvalue"), "-5") << l.list;
        }
        EXPECT_TRUE(icon) << l.list;
        // By name id: the same permissions under their names.
        EXPECT_NE(q->Cmd(l.list + " " + l.keys + " -permsid").find("permsid=i_icon_id "),
                  std::string::npos)
            << l.list;
        // permid 1 is not in the catalogue.
        EXPECT_EQ(q->Cmd(l.add + " " + l.keys + " permid=1 permvalue=1"), kInvalidPerm) << l.add;
        // One delete removes both grants, mixing a numeric id and a name id.
        EXPECT_EQ(
            q->Cmd(l.del + " " + l.keys + " permid=16777|permsid=i_group_member_remove_power"), kOk)
            << l.del;
        EXPECT_EQ(q->Cmd(l.list + " " + l.keys), before) << l.list;
    }
    // The levels of a client write its id ahead of the first entry, as a server does.
    EXPECT_EQ(q->Cmd("channelpermlist cid=2"),
              "cid=2 permid=13700 permvalue=10 permnegated=0 permskip=0|permid=21461 permvalue=20 "
              "permnegated=0 permskip=0\n\r" +
                  std::string(kOk));
    // Client 1 has no grants of its own in the seed, so the reply is kEmpty.
    EXPECT_EQ(q->Cmd("clientpermlist cldbid=1"), kEmpty);
    EXPECT_EQ(q->Cmd("servergrouppermlist sgid=99"), kInvalidGroup);

    // A group type reaches the default group of that type: 30 is the server's Normal group.
    EXPECT_EQ(q->Cmd("servergroupautoaddperm sgtype=30 permid=16777 permvalue=7 permnegated=0 "
                     "permskip=0"),
              kOk);
    // The grant lands on group 7 with value 7.
    EXPECT_NE(q->Cmd("servergrouppermlist sgid=7").find("permid=16777 permvalue=7 "),
              std::string::npos);
    // The auto delete accepts a name id as well.
    EXPECT_EQ(q->Cmd("servergroupautodelperm sgtype=30 permsid=i_icon_id"), kOk);
    EXPECT_EQ(q->Cmd("servergrouppermlist sgid=7").find("permid=16777 "), std::string::npos);
    // Only group types the server defines are accepted; 31 is refused.
    EXPECT_EQ(q->Cmd("servergroupautoaddperm sgtype=31 permid=16777 permvalue=7 permnegated=0 "
                     "permskip=0"),
              kBadParam);
}

TEST_F(Ts3SimTest, ChannelGroupsAndTheirAssignments) {
    auto q = Admin();
    // The seeded channel group names, in id order.
    EXPECT_EQ(
        Column(q->Cmd("channelgrouplist"), "name"),
        (std::vector<std::string>{"Channel\\sAdmin", "Operator", "Neuling\\s\\p\\sGast", "Guest"}));
    const std::vector<Entry> rows = ParseData(q->Cmd("channelgroupclientlist"));
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(Keys(rows[0]), (std::vector<std::string>{"cid", "cldbid", "cgid"}));
    // Filters narrow the rows; the query login sits in group 8 of the default channel.
    const std::string own = q->Cmd("channelgroupclientlist cldbid=1");
    ASSERT_EQ(ParseData(own).size(), 1u);
    // Group 8 is the login's seeded group. Its channel is read from the reply rather than fixed in
    // the test.
    EXPECT_EQ(Value(ParseData(own)[0], "cgid"), "8");
    const std::string cid = Value(ParseData(own)[0], "cid");
    // Replaces group 8 in that channel with 5, as the kEmpty check for cgid=8 below confirms.
    EXPECT_EQ(q->Cmd("setclientchannelgroup cgid=5 cid=" + cid + " cldbid=1"), kOk);
    // All three filters together select exactly the one row.
    EXPECT_EQ(q->Cmd("channelgroupclientlist cid=" + cid + " cldbid=1 cgid=5"),
              "cid=" + cid + " cldbid=1 cgid=5\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("channelgroupclientlist cldbid=1 cgid=8"), kEmpty);
    // A group in another channel is kept for when the client goes there.
    EXPECT_EQ(q->Cmd("setclientchannelgroup cgid=6 cid=77 cldbid=1"), kOk);
    // Two rows now: one in the default channel and one in channel 77.
    EXPECT_EQ(Column(q->Cmd("channelgroupclientlist cldbid=1"), "cgid").size(), 2u);
    EXPECT_EQ(q->Cmd("setclientchannelgroup cgid=99 cid=1 cldbid=1"), kInvalidGroup);
    // A non-numeric cid fails conversion.
    EXPECT_EQ(q->Cmd("channelgroupclientlist cid=x"), "error id=1540 msg=convert\\serror\n\r");

    // New channel groups continue at 9; the copy then takes 10.
    EXPECT_EQ(q->Cmd("channelgroupadd name=Neu type=1"), "cgid=9\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("channelgroupcopy scgid=5 tcgid=0 name=Kopie type=1"),
              "cgid=10\n\r" + std::string(kOk));
    // The copy carries group 5's permissions unchanged.
    EXPECT_EQ(q->Cmd("channelgrouppermlist cgid=10"), q->Cmd("channelgrouppermlist cgid=5"));
    EXPECT_EQ(q->Cmd("channelgrouprename cgid=9 name=Umbenannt"), kOk);
    // Group 6 still holds the channel 77 assignment, so deleting it without force is refused.
    EXPECT_EQ(q->Cmd("channelgroupdel cgid=6 force=0"),
              "error id=2567 msg=group\\sis\\snot\\sempty\n\r");
    // force=1 deletes group 5 even though the login is a member of it.
    EXPECT_EQ(q->Cmd("channelgroupdel cgid=5 force=1"), kOk);
    // Its member falls back to the default channel group.
    EXPECT_EQ(
        Value(ParseData(q->Cmd("channelgroupclientlist cid=" + cid + " cldbid=1"))[0], "cgid"),
        "8");
}

TEST_F(Ts3SimTest, CatalogueAndPermissionQueries) {
    auto q = Admin();
    const std::vector<Entry> plain = ParseData(q->Cmd("permissionlist"));
    // The catalogue holds at least 200 permissions.
    ASSERT_GE(plain.size(), 200u);
    EXPECT_EQ(Keys(plain[0]), (std::vector<std::string>{"permid", "permname", "permdesc"}));
    // With -new, the ends of the permission groups come first, in the server's order: Global
    // (no permissions of its own), its information, virtual server management, administration
    // and settings, then Virtual server (again none of its own).
    const std::string grouped_reply = q->Cmd("permissionlist -new");
    // rfind at position 0 is a prefix test; the trailing "group_id_end=" only requires that more
    // group entries follow.
    EXPECT_EQ(grouped_reply.rfind("group_id_end=0|group_id_end=4359|group_id_end=4621|"
                                  "group_id_end=4882|group_id_end=5141|group_id_end=5141|"
                                  "group_id_end=",
                                  0),
              0u);
    const std::vector<Entry> grouped = ParseData(grouped_reply);
    ASSERT_GT(grouped.size(), plain.size());
    // The group entries are the surplus over the plain list; the next check confirms that the rest
    // equals the plain reply entry for entry.
    const std::size_t groups = grouped.size() - plain.size();
    EXPECT_EQ(
        std::vector<Entry>(grouped.begin() + static_cast<std::ptrdiff_t>(groups), grouped.end()),
        plain);
    // Every permission falls into one group: ids rise through the list and each group ends on
    // one of them (or where the one before it ended), the last on the last permission.
    std::vector<long long> ends;
    // stoll throws on a value that is not numeric, which would fail the test.
    for (std::size_t i = 0; i < groups; ++i)
        ends.push_back(std::stoll(Value(grouped[i], "group_id_end")));
    EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
    std::set<long long> ids;
    // Starting from 0 requires the first permid to be positive and each later one to be strictly
    // greater.
    long long previous = 0;
    for (const Entry& e : plain) {
        const long long id = std::stoll(Value(e, "permid"));
        EXPECT_GT(id, previous) << Value(e, "permname");
        previous = id;
        ids.insert(id);
    }
    // 0 is allowed for a group that ends before the first permission.
    for (long long end : ends) EXPECT_TRUE(end == 0 || ids.count(end) == 1) << end;
    // The last group must end on the highest permission id.
    EXPECT_EQ(ends.back(), previous);

    // The names tools ask for, under the ids a server numbers them with.
    EXPECT_EQ(q->Cmd("permidgetbyname permsid=b_virtualserver_info_view|"
                     "permsid=i_client_kick_from_server_power|"
                     "permsid=i_client_kick_from_channel_power|permsid=b_serverinstance_help_view|"
                     "permsid=i_channel_needed_join_power|permsid=i_group_needed_modify_power"),
              "permsid=b_virtualserver_info_view permid=8471|"
              "permsid=i_client_kick_from_server_power permid=21181|"
              "permsid=i_client_kick_from_channel_power permid=21183|"
              "permsid=b_serverinstance_help_view permid=4353|"
              "permsid=i_channel_needed_join_power permid=13700|"
              "permsid=i_group_needed_modify_power permid=17053\n\r" +
                  std::string(kOk));
    // Every command the simulator answers has the permission a server checks for it.
    for (const char* name :
         {"b_serverinstance_info_view", "b_virtualserver_select", "b_virtualserver_client_list",
          "b_virtualserver_channel_list", "b_virtualserver_servergroup_list",
          "b_virtualserver_notify_register", "b_client_ban_create", "b_virtualserver_token_add",
          "b_client_offline_textmessage_send", "b_client_complain_list", "i_ft_file_upload_power",
          "b_virtualserver_snapshot_create", "i_client_move_power", "b_client_custom_info_view",
          "b_virtualserver_modify_name"}) {
        // Only checks that the reply starts with permsid=, that is, the name was found instead of
        // raising an error.
        EXPECT_EQ(q->Cmd(std::string("permidgetbyname permsid=") + name).rfind("permsid=", 0), 0u)
            << name;
    }

    EXPECT_EQ(q->Cmd("permidgetbyname permsid=i_icon_id|permsid=b_virtualserver_create"),
              "permsid=i_icon_id permid=16777|permsid=b_virtualserver_create permid=4616\n\r" +
                  std::string(kOk));
    // An unknown name gets the invalid permission error; an empty request is a bad parameter.
    EXPECT_EQ(q->Cmd("permidgetbyname permsid=i_gibt_es_nicht"), kInvalidPerm);
    EXPECT_EQ(q->Cmd("permidgetbyname "), kBadParam);

    // Where a permission is granted: server groups (t=0), then channel groups (t=3).
    EXPECT_EQ(q->Cmd("permfind permid=21460"),
              "t=0 id1=6 id2=0 p=21460|t=0 id1=7 id2=0 p=21460|t=3 id1=5 id2=0 p=21460|t=3 id1=6 "
              "id2=0 p=21460|t=3 id1=8 id2=0 p=21460\n\r" +
                  std::string(kOk));
    EXPECT_EQ(q->Cmd("clientaddperm cldbid=1 permid=21460 permvalue=99 permskip=1"), kOk);
    // The new client grant shows as t=1 for client 1, enclosed in pipes, so it sits between the
    // server group and channel group entries.
    EXPECT_NE(q->Cmd("permfind permsid=i_client_talk_power").find("|t=1 id1=1 id2=0 p=21460|"),
              std::string::npos);
    // No level grants 4358, so the reply is kEmpty.
    EXPECT_EQ(q->Cmd("permfind permid=4358"), kEmpty);

    // The overview of the query login in channel 2: its server group, its own grant, the
    // channel's, and its channel group there.
    EXPECT_EQ(q->Cmd("permoverview cid=2 cldbid=1 permid=21460|permid=21461"),
              "t=1 id1=1 id2=0 p=21460 v=99 n=0 s=1|t=3 id1=2 id2=8 p=21460 v=0 n=0 s=0|t=2 id1=2 "
              "id2=0 p=21461 v=20 n=0 s=0\n\r" +
                  std::string(kOk));
    // permid=0 asks for every permission that applies.
    const std::vector<Entry> all = ParseData(q->Cmd("permoverview cid=2 cldbid=1 permid=0"));
    EXPECT_EQ(Keys(all[0]), (std::vector<std::string>{"t", "id1", "id2", "p", "v", "n", "s"}));
    EXPECT_GE(all.size(), 6u);
    // An id missing from the catalogue is refused.
    EXPECT_EQ(q->Cmd("permoverview cid=2 cldbid=1 permid=12345"), kInvalidPerm);
}

// The library against the simulator: groups, grants and the catalogue round trip.
TEST_F(Ts3SimTest, LibraryManagesGroupsAndPermissions) {
    using namespace KestrunTS3A;
    TKestrunTS3 S(u"127.0.0.1", static_cast<std::uint16_t>(sim_.port()));
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Login(u"serveradmin", u"secret");
    // Selects the server by its id, where the raw tests used a port.
    S.UseByServerID(1);

    // Returns the new sgid. The name holds a slash and a space to test escaping.
    const std::int64_t Group = S.ServerGroupAdd(u"Bot/Team 1", 1);
    // Parallel arrays matched by index: names, values, negated flags and skip flags.
    S.ServerGroupAddPermBySid(Group, {u"i_icon_id", u"i_client_talk_power"}, {300, 50},
                              {false, true}, {true, false});
    S.ServerGroupAddClient(Group, 1);
    const TServerGroupListResponse Groups = S.ServerGroupList();
    ASSERT_FALSE(Groups.sgid.empty());
    EXPECT_EQ(Groups.sgid.back(), Group);
    EXPECT_EQ(Groups.name.back(), u"Bot/Team 1");

    TGenericPermListResponse Perms = S.ServerGroupPermList(Group, false);
    // false asks for numeric ids; 21460 is i_client_talk_power, as permfind in the raw tests
    // shows.
    EXPECT_EQ(Perms.permid, (Int64Array{16777, 21460}));
    EXPECT_EQ(Perms.permvalue, (Int64Array{300, 50}));
    EXPECT_EQ(Perms.permnegated, (BooleanArray{false, true}));
    EXPECT_EQ(Perms.permskip, (BooleanArray{true, false}));
    // true asks for name ids instead.
    Perms = S.ServerGroupPermList(Group, true);
    EXPECT_EQ(Perms.permsid, (StringArray{u"i_icon_id", u"i_client_talk_power"}));

    // true asks for member names as well, which gives one nickname per member.
    const TServerGroupClientListResponse Members = S.ServerGroupClientList(Group, true);
    EXPECT_EQ(Members.cldbid, Int64Array{1});
    EXPECT_EQ(Members.client_nickname.size(), 1u);

    // true asks for the grouped form, with the group ends ahead of the permissions.
    const TPermissionListResponse Catalogue = S.PermissionList(true);
    ASSERT_GE(Catalogue.group_id_end.size(), 2u);
    EXPECT_EQ(Catalogue.group_id_end[0], 0);
    EXPECT_EQ(Catalogue.group_id_end[1], 4359);
    // 4353, b_serverinstance_help_view, is the lowest id in the catalogue.
    EXPECT_EQ(Catalogue.permid.front(), 4353);
    EXPECT_EQ(Catalogue.permname.size(), Catalogue.permid.size());

    const TPermIDGetByNameResponse Ids = S.PermIDGetByNameSingle(u"i_icon_id");
    EXPECT_EQ(Ids.permid, Int64Array{16777});

    // A permission the catalogue does not know is refused.
    try {
        // Expected to fail because permission 1 is unknown, as in the raw test.
        S.ChannelAddPermSingle(3, 1, 1);
        FAIL() << "an unknown permission was granted";
    } catch (const TTS3Error& E) {
        EXPECT_EQ(E.ErrorRecord.id, 2562);
    }
    // Removes the icon grant and leaves talk power.
    S.ServerGroupDelPermSingle(Group, 16777);
    Perms = S.ServerGroupPermList(Group, false);
    EXPECT_EQ(Perms.permid, Int64Array{21460});
    // The member is removed first, since the raw test shows that deleting a non-empty group
    // without force is refused.
    S.ServerGroupDelClient(Group, 1);
    S.ServerGroupDel(Group, false);
    const TChannelGroupClientListResponse Assignments = S.ChannelGroupClientListByClient(1);
    // Client 1 still has only its default channel group 8, which the server group changes above
    // did not touch.
    EXPECT_EQ(Assignments.cgid, Int64Array{8});
}

}  // namespace
