// The simulator's groups and permissions: group lists and members, grants on every level, the
// catalogue and its queries, over the wire and through the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/errors.h"
#include "query/session.h"
#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;

const std::string kInvalidGroup = "error id=2560 msg=invalid\\sgroupID\n\r";
const std::string kInvalidPerm = "error id=2562 msg=invalid\\spermission\\sID\n\r";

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
        EXPECT_NE(help.find("\n\r  " + std::string(name) + " ** "), std::string::npos) << name;
        EXPECT_EQ(q.Cmd(name), "error id=518 msg=not\\slogged\\sin\n\r") << name;
    }
    // The catalogue belongs to the instance: no server needs to be selected.
    for (const char* name : {"permissionlist", "permidgetbyname"}) {
        EXPECT_NE(help.find("\n\r  " + std::string(name) + " *  "), std::string::npos) << name;
    }
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(q.Cmd("servergrouplist"), "error id=1024 msg=invalid\\sserverID\n\r");
    EXPECT_NE(q.Cmd("permissionlist").find("permid=4353 "), std::string::npos);
}

TEST_F(Ts3SimTest, ServerGroupsAreListedAddedCopiedRenamedAndDeleted) {
    auto q = Admin();
    std::vector<Entry> groups = ParseData(q->Cmd("servergrouplist"));
    ASSERT_EQ(groups.size(), 6u);
    EXPECT_EQ(Keys(groups[0]), (std::vector<std::string>{"sgid", "name", "type", "iconid", "savedb",
                                                         "sortid", "namemode", "n_modifyp",
                                                         "n_member_addp", "n_member_removep"}));
    EXPECT_EQ(Value(groups[0], "name"), "Guest\\sServer\\sQuery");
    EXPECT_EQ(Value(groups[0], "type"), "2");
    EXPECT_EQ(Value(groups[5], "name"), "Moderator\\/in");

    EXPECT_EQ(q->Cmd("servergroupadd name=Team\\sA type=1"), "sgid=10\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("servergroupadd name=Team\\sA type=1"),
              "error id=1282 msg=database\\sduplicate\\sentry\n\r");
    EXPECT_EQ(q->Cmd("servergroupadd name=X type=3"), kBadParam);
    // A copy onto a new group names it; onto an existing one it only takes the permissions.
    EXPECT_EQ(q->Cmd("servergroupcopy ssgid=6 tsgid=0 name=Admins\\s2 type=1"),
              "sgid=11\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("servergroupcopy ssgid=6 tsgid=10 name=egal type=1"), kOk);
    EXPECT_EQ(q->Cmd("servergrouppermlist sgid=10"), q->Cmd("servergrouppermlist sgid=6"));
    EXPECT_EQ(q->Cmd("servergroupcopy ssgid=99 tsgid=0 name=Y type=1"), kInvalidGroup);
    EXPECT_EQ(q->Cmd("servergrouprename sgid=11 name=Normal"),
              "error id=1282 msg=database\\sduplicate\\sentry\n\r");
    EXPECT_EQ(q->Cmd("servergrouprename sgid=11 name=Admins\\p3"), kOk);
    EXPECT_EQ(Column(q->Cmd("servergrouplist"), "name").back(), "Admins\\p3");
    EXPECT_EQ(q->Cmd("servergroupdel sgid=11 force=0"), kOk);
    EXPECT_EQ(q->Cmd("servergroupdel sgid=11 force=0"), kInvalidGroup);
    EXPECT_EQ(q->Cmd("servergroupdel sgid=8 force=1"),
              "error id=2564 msg=access\\sto\\sdefault\\sgroup\\sis\\sforbidden\n\r");
    EXPECT_EQ(Column(q->Cmd("servergrouplist"), "sgid"),
              (std::vector<std::string>{"1", "2", "6", "7", "8", "9", "10"}));
}

TEST_F(Ts3SimTest, ServerGroupMembersFollowAddAndRemove) {
    auto q = Admin();
    // The query login (database id 1) is in Admin Server Query.
    EXPECT_EQ(q->Cmd("servergroupsbyclientid cldbid=1"),
              "name=Admin\\sServer\\sQuery sgid=2 cldbid=1\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("servergroupclientlist sgid=2"), "cldbid=1\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("servergroupaddclient sgid=9 cldbid=1"), kOk);
    EXPECT_EQ(q->Cmd("servergroupaddclient sgid=9 cldbid=1"),
              "error id=1282 msg=database\\sduplicate\\sentry\n\r");
    EXPECT_EQ(Column(q->Cmd("servergroupsbyclientid cldbid=1"), "sgid"),
              (std::vector<std::string>{"2", "9"}));
    const std::vector<Entry> members = ParseData(q->Cmd("servergroupclientlist sgid=9 -names"));
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(Keys(members[0]),
              (std::vector<std::string>{"cldbid", "client_nickname", "client_unique_identifier"}));
    bool found = false;
    for (const Entry& e : members) {
        if (Value(e, "cldbid") == "1") found = Value(e, "client_nickname") == q->SelfNick();
    }
    EXPECT_TRUE(found);
    // The group list of clientlist -groups follows too.
    EXPECT_NE(q->Cmd("clientlist -groups").find("client_servergroups=2,9"), std::string::npos);

    EXPECT_EQ(q->Cmd("servergroupdel sgid=9 force=0"),
              "error id=2567 msg=group\\sis\\snot\\sempty\n\r");
    EXPECT_EQ(q->Cmd("servergroupdelclient sgid=9 cldbid=1"), kOk);
    EXPECT_EQ(q->Cmd("servergroupdelclient sgid=9 cldbid=1"), kEmpty);
    EXPECT_EQ(q->Cmd("servergroupaddclient sgid=9 cldbid=999"),
              "error id=512 msg=invalid\\sclientID\n\r");
    EXPECT_EQ(q->Cmd("servergroupaddclient sgid=99 cldbid=1"), kInvalidGroup);
}

TEST_F(Ts3SimTest, PermissionsAreGrantedListedAndRevokedOnEveryLevel) {
    auto q = Admin();
    struct Level {
        std::string list, add, del, keys, added_item;
    };
    const std::vector<Level> levels = {
        {"servergrouppermlist", "servergroupaddperm", "servergroupdelperm", "sgid=7",
         "permid=8199 permvalue=-5 permnegated=1 permskip=1"},
        {"channelgrouppermlist", "channelgroupaddperm", "channelgroupdelperm", "cgid=7",
         "permid=8199 permvalue=-5"},
        {"channelpermlist", "channeladdperm", "channeldelperm", "cid=3",
         "permid=8199 permvalue=-5"},
        {"clientpermlist", "clientaddperm", "clientdelperm", "cldbid=1",
         "permid=8199 permvalue=-5 permskip=1"},
        {"channelclientpermlist", "channelclientaddperm", "channelclientdelperm", "cid=3 cldbid=1",
         "permid=8199 permvalue=-5"},
    };
    for (const Level& l : levels) {
        const std::string before = q->Cmd(l.list + " " + l.keys);
        EXPECT_EQ(q->Cmd(l.add + " " + l.keys + " " + l.added_item +
                         "|permsid=i_group_member_remove_power permvalue=40"),
                  kOk)
            << l.add;
        const std::vector<Entry> listed = ParseData(q->Cmd(l.list + " " + l.keys));
        ASSERT_FALSE(listed.empty()) << l.list;
        bool icon = false;
        for (const Entry& e : listed) {
            if (Value(e, "permid") != "8199") continue;
            icon = true;
            EXPECT_EQ(Value(e, "permvalue"), "-5") << l.list;
        }
        EXPECT_TRUE(icon) << l.list;
        // By name id: the same permissions under their names.
        EXPECT_NE(q->Cmd(l.list + " " + l.keys + " -permsid").find("permsid=i_icon_id "),
                  std::string::npos)
            << l.list;
        EXPECT_EQ(q->Cmd(l.add + " " + l.keys + " permid=1 permvalue=1"), kInvalidPerm) << l.add;
        EXPECT_EQ(q->Cmd(l.del + " " + l.keys + " permid=8199|permsid=i_group_member_remove_power"),
                  kOk)
            << l.del;
        EXPECT_EQ(q->Cmd(l.list + " " + l.keys), before) << l.list;
    }
    // The levels of a client write its id ahead of the first entry, as a server does.
    EXPECT_EQ(q->Cmd("channelpermlist cid=2"),
              "cid=2 permid=8449 permvalue=10 permnegated=0 permskip=0|permid=8467 permvalue=20 "
              "permnegated=0 permskip=0\n\r" +
                  std::string(kOk));
    EXPECT_EQ(q->Cmd("clientpermlist cldbid=1"), kEmpty);
    EXPECT_EQ(q->Cmd("servergrouppermlist sgid=99"), kInvalidGroup);

    // A group type reaches the default group of that type: 30 is the server's Normal group.
    EXPECT_EQ(q->Cmd("servergroupautoaddperm sgtype=30 permid=8199 permvalue=7 permnegated=0 "
                     "permskip=0"),
              kOk);
    EXPECT_NE(q->Cmd("servergrouppermlist sgid=7").find("permid=8199 permvalue=7 "),
              std::string::npos);
    EXPECT_EQ(q->Cmd("servergroupautodelperm sgtype=30 permsid=i_icon_id"), kOk);
    EXPECT_EQ(q->Cmd("servergrouppermlist sgid=7").find("permid=8199 "), std::string::npos);
    EXPECT_EQ(q->Cmd("servergroupautoaddperm sgtype=31 permid=8199 permvalue=7 permnegated=0 "
                     "permskip=0"),
              kBadParam);
}

TEST_F(Ts3SimTest, ChannelGroupsAndTheirAssignments) {
    auto q = Admin();
    EXPECT_EQ(
        Column(q->Cmd("channelgrouplist"), "name"),
        (std::vector<std::string>{"Channel\\sAdmin", "Operator", "Neuling\\s\\p\\sGast", "Guest"}));
    const std::vector<Entry> rows = ParseData(q->Cmd("channelgroupclientlist"));
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(Keys(rows[0]), (std::vector<std::string>{"cid", "cldbid", "cgid"}));
    // Filters narrow the rows; the query login sits in group 8 of the default channel.
    const std::string own = q->Cmd("channelgroupclientlist cldbid=1");
    ASSERT_EQ(ParseData(own).size(), 1u);
    EXPECT_EQ(Value(ParseData(own)[0], "cgid"), "8");
    const std::string cid = Value(ParseData(own)[0], "cid");
    EXPECT_EQ(q->Cmd("setclientchannelgroup cgid=5 cid=" + cid + " cldbid=1"), kOk);
    EXPECT_EQ(q->Cmd("channelgroupclientlist cid=" + cid + " cldbid=1 cgid=5"),
              "cid=" + cid + " cldbid=1 cgid=5\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("channelgroupclientlist cldbid=1 cgid=8"), kEmpty);
    // A group in another channel is kept for when the client goes there.
    EXPECT_EQ(q->Cmd("setclientchannelgroup cgid=6 cid=77 cldbid=1"), kOk);
    EXPECT_EQ(Column(q->Cmd("channelgroupclientlist cldbid=1"), "cgid").size(), 2u);
    EXPECT_EQ(q->Cmd("setclientchannelgroup cgid=99 cid=1 cldbid=1"), kInvalidGroup);
    EXPECT_EQ(q->Cmd("channelgroupclientlist cid=x"), kBadParam);

    EXPECT_EQ(q->Cmd("channelgroupadd name=Neu type=1"), "cgid=9\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("channelgroupcopy scgid=5 tcgid=0 name=Kopie type=1"),
              "cgid=10\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("channelgrouppermlist cgid=10"), q->Cmd("channelgrouppermlist cgid=5"));
    EXPECT_EQ(q->Cmd("channelgrouprename cgid=9 name=Umbenannt"), kOk);
    EXPECT_EQ(q->Cmd("channelgroupdel cgid=6 force=0"),
              "error id=2567 msg=group\\sis\\snot\\sempty\n\r");
    EXPECT_EQ(q->Cmd("channelgroupdel cgid=5 force=1"), kOk);
    // Its member falls back to the default channel group.
    EXPECT_EQ(
        Value(ParseData(q->Cmd("channelgroupclientlist cid=" + cid + " cldbid=1"))[0], "cgid"),
        "8");
}

TEST_F(Ts3SimTest, CatalogueAndPermissionQueries) {
    auto q = Admin();
    const std::vector<Entry> plain = ParseData(q->Cmd("permissionlist"));
    ASSERT_GE(plain.size(), 20u);
    EXPECT_EQ(Keys(plain[0]), (std::vector<std::string>{"permid", "permname", "permdesc"}));
    // With -new, the ends of the permission groups come first.
    const std::vector<Entry> grouped = ParseData(q->Cmd("permissionlist -new"));
    ASSERT_GT(grouped.size(), plain.size());
    EXPECT_EQ(Keys(grouped[0]), (std::vector<std::string>{"group_id_end"}));
    EXPECT_EQ(Value(grouped[0], "group_id_end"), "4359");

    EXPECT_EQ(q->Cmd("permidgetbyname permsid=i_icon_id|permsid=b_virtualserver_create"),
              "permsid=i_icon_id permid=8199|permsid=b_virtualserver_create permid=4616\n\r" +
                  std::string(kOk));
    EXPECT_EQ(q->Cmd("permidgetbyname permsid=i_gibt_es_nicht"), kInvalidPerm);
    EXPECT_EQ(q->Cmd("permidgetbyname "), kBadParam);

    // Where a permission is granted: server groups (t=0), then channel groups (t=3).
    EXPECT_EQ(q->Cmd("permfind permid=8466"),
              "t=0 id1=6 id2=0 p=8466|t=0 id1=7 id2=0 p=8466|t=3 id1=5 id2=0 p=8466|t=3 id1=6 "
              "id2=0 p=8466|t=3 id1=8 id2=0 p=8466\n\r" +
                  std::string(kOk));
    EXPECT_EQ(q->Cmd("clientaddperm cldbid=1 permid=8466 permvalue=99 permskip=1"), kOk);
    EXPECT_NE(q->Cmd("permfind permsid=i_client_talk_power").find("|t=1 id1=1 id2=0 p=8466|"),
              std::string::npos);
    EXPECT_EQ(q->Cmd("permfind permid=4358"), kEmpty);

    // The overview of the query login in channel 2: its server group, its own grant, the
    // channel's, and its channel group there.
    EXPECT_EQ(q->Cmd("permoverview cid=2 cldbid=1 permid=8466|permid=8467"),
              "t=1 id1=1 id2=0 p=8466 v=99 n=0 s=1|t=3 id1=2 id2=8 p=8466 v=0 n=0 s=0|t=2 id1=2 "
              "id2=0 p=8467 v=20 n=0 s=0\n\r" +
                  std::string(kOk));
    const std::vector<Entry> all = ParseData(q->Cmd("permoverview cid=2 cldbid=1 permid=0"));
    EXPECT_EQ(Keys(all[0]), (std::vector<std::string>{"t", "id1", "id2", "p", "v", "n", "s"}));
    EXPECT_GE(all.size(), 6u);
    EXPECT_EQ(q->Cmd("permoverview cid=2 cldbid=1 permid=12345"), kInvalidPerm);
}

// The library against the simulator: groups, grants and the catalogue round trip.
TEST_F(Ts3SimTest, LibraryManagesGroupsAndPermissions) {
    using namespace KestrunTS3A;
    TKestrunTS3 S(u"127.0.0.1", static_cast<std::uint16_t>(sim_.port()));
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Login(u"serveradmin", u"secret");
    S.UseByServerID(1);

    const std::int64_t Group = S.ServerGroupAdd(u"Bot/Team 1", 1);
    S.ServerGroupAddPermBySid(Group, {u"i_icon_id", u"i_client_talk_power"}, {300, 50},
                              {false, true}, {true, false});
    S.ServerGroupAddClient(Group, 1);
    const TServerGroupListResponse Groups = S.ServerGroupList();
    ASSERT_FALSE(Groups.sgid.empty());
    EXPECT_EQ(Groups.sgid.back(), Group);
    EXPECT_EQ(Groups.name.back(), u"Bot/Team 1");

    TGenericPermListResponse Perms = S.ServerGroupPermList(Group, false);
    EXPECT_EQ(Perms.permid, (Int64Array{8199, 8466}));
    EXPECT_EQ(Perms.permvalue, (Int64Array{300, 50}));
    EXPECT_EQ(Perms.permnegated, (BooleanArray{false, true}));
    EXPECT_EQ(Perms.permskip, (BooleanArray{true, false}));
    Perms = S.ServerGroupPermList(Group, true);
    EXPECT_EQ(Perms.permsid, (StringArray{u"i_icon_id", u"i_client_talk_power"}));

    const TServerGroupClientListResponse Members = S.ServerGroupClientList(Group, true);
    EXPECT_EQ(Members.cldbid, Int64Array{1});
    EXPECT_EQ(Members.client_nickname.size(), 1u);

    const TPermissionListResponse Catalogue = S.PermissionList(true);
    EXPECT_EQ(Catalogue.group_id_end.front(), 4359);
    EXPECT_EQ(Catalogue.permid.front(), 4353);
    EXPECT_EQ(Catalogue.permname.size(), Catalogue.permid.size());

    const TPermIDGetByNameResponse Ids = S.PermIDGetByNameSingle(u"i_icon_id");
    EXPECT_EQ(Ids.permid, Int64Array{8199});

    // A permission the catalogue does not know is refused.
    try {
        S.ChannelAddPermSingle(3, 1, 1);
        FAIL() << "an unknown permission was granted";
    } catch (const TTS3Error& E) {
        EXPECT_EQ(E.ErrorRecord.id, 2562);
    }
    S.ServerGroupDelPermSingle(Group, 8199);
    Perms = S.ServerGroupPermList(Group, false);
    EXPECT_EQ(Perms.permid, Int64Array{8466});
    S.ServerGroupDelClient(Group, 1);
    S.ServerGroupDel(Group, false);
    const TChannelGroupClientListResponse Assignments = S.ChannelGroupClientListByClient(1);
    EXPECT_EQ(Assignments.cgid, Int64Array{8});
}

}  // namespace
