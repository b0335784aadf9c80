// Server groups, channel groups, permission assignment on the six levels, the permission
// catalogue and the permission queries against the scripted loopback server: the exact bytes
// sent, and how replies written as a server writes them land in the records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "administration_replies.h"
#include "command_test.h"
#include "permission_replies.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using Testing::Ok;

// The reply a server gives for an empty result set, code 1281. Each test that sets
// FIgnoreEmptyResult first and then answers with this reply expects a record whose columns are all
// empty.
const std::string Empty = "error id=1281 msg=database\\sempty\\sresult\\sset\n\r";

// Fixture over the scripted loopback server. As used here, Exchange queues the given reply text,
// runs the call, and returns the bytes the server received during that call. The tests compare
// those bytes, or the record the call filled, with fixed expectations.
class Permissions : public Testing::TCommandTest {
  protected:
    // One table row: a session call and the exact line it must put on the wire, including the
    // trailing "\n\r" every command ends with.
    struct TCase {
        const char* Name;
        // Takes the session as a parameter so the rows need no captures and can be built as plain
        // lambdas.
        std::function<void(TKestrunTS3&)> Call;
        std::string Bytes;
    };
    // Runs each row in its own Exchange answered with a bare Ok. The bytes of one row are then
    // compared alone, and a mismatch is reported under the row's name.
    void ExpectBytes(const std::vector<TCase>& Cases) {
        for (const TCase& C : Cases) {
            // C is taken by reference in the inner lambda; that is sound only because Exchange
            // runs the call before returning.
            EXPECT_EQ(Exchange(Ok, [&] { C.Call(S); }), C.Bytes) << C.Name;
        }
    }
    // Shared record for the list tests; each Exchange assigns it afresh, so earlier contents never
    // leak into a later check.
    TGenericPermListResponse List;
};

// Covers the six assignment levels. The sections show which flags each level writes: server groups
// and group types both, clients only permskip, channels, channel groups and channel clients
// neither.
TEST_F(Permissions, EveryLevelSendsExactBytes) {
    using S_ = TKestrunTS3;
    const std::vector<TCase> Cases = {
        // Server group: both flags, in the order permnegated, permskip.
        {"servergrouppermlist", [](S_& S) { S.ServerGroupPermList(6, false); },
         "servergrouppermlist sgid=6\n\r"},
        {"servergrouppermlist -permsid", [](S_& S) { S.ServerGroupPermList(6, true); },
         "servergrouppermlist sgid=6 -permsid\n\r"},
        {"servergroupaddperm",
         [](S_& S) {
             // Two ids give two entries joined by "|". Each entry has permid, permvalue,
             // permnegated and permskip in that order, with the flags as 0 or 1.
             S.ServerGroupAddPerm(6, {12, 13}, {75, 1}, {false, true}, {false, true});
         },
         "servergroupaddperm sgid=6 permid=12 permvalue=75 permnegated=0 permskip=0|permid=13 "
         "permvalue=1 permnegated=1 permskip=1\n\r"},
        {"servergroupaddperm, surplus values ignored",
         [](S_& S) {
             // One id with two values and two flags: the id count decides the entry count, so only
             // the first of each array goes out (-75, 1, 0). Longer arrays pass; shorter ones are
             // refused, as the last tests show.
             S.ServerGroupAddPerm(6, {12}, {-75, 2}, {true, true}, {false, true});
         },
         "servergroupaddperm sgid=6 permid=12 permvalue=-75 permnegated=1 permskip=0\n\r"},
        {"servergroupaddperm by sid, escaped",
         [](S_& S) {
             // The group id -1 goes out unchanged. Names are escaped: space as \s, "|" as \p, "/"
             // as \/ and a backslash as two. For example, "a b|c" becomes a\sb\pc.
             S.ServerGroupAddPermBySid(-1, {u"a b|c", u"d/e\\"}, {0, 9}, {true, false},
                                       {false, false});
         },
         "servergroupaddperm sgid=-1 permsid=a\\sb\\pc permvalue=0 permnegated=1 permskip=0|"
         "permsid=d\\/e\\\\ permvalue=9 permnegated=0 permskip=0\n\r"},
        {"servergroupaddperm single",
         [](S_& S) { S.ServerGroupAddPermSingle(6, 12, 75, true, false); },
         "servergroupaddperm sgid=6 permid=12 permvalue=75 permnegated=1 permskip=0\n\r"},
        {"servergroupaddperm by sid single",
         [](S_& S) { S.ServerGroupAddPermBySidSingle(6, u"i_icon_id", -2, false, true); },
         "servergroupaddperm sgid=6 permsid=i_icon_id permvalue=-2 permnegated=0 permskip=1\n\r"},
        {"servergroupaddperm, no ids", [](S_& S) { S.ServerGroupAddPerm(6, {}, {}, {}, {}); },
         "servergroupaddperm sgid=6 \n\r"},
        {"servergroupdelperm",
         [](S_& S) {
             // Deleting sends only the ids, with no values or flags; with an empty id list the
             // line keeps the space after the group id.
             S.ServerGroupDelPerm(6, {12, 13});
         },
         "servergroupdelperm sgid=6 permid=12|permid=13\n\r"},
        {"servergroupdelperm by sid",
         [](S_& S) {
             // The "|" inside a name is escaped to \p, so it cannot be read as the entry separator
             // that joins the two names.
             S.ServerGroupDelPermBySid(6, {u"x|y", u"z"});
         },
         "servergroupdelperm sgid=6 permsid=x\\py|permsid=z\n\r"},
        {"servergroupdelperm single", [](S_& S) { S.ServerGroupDelPermSingle(6, 12); },
         "servergroupdelperm sgid=6 permid=12\n\r"},
        {"servergroupdelperm by sid single",
         [](S_& S) { S.ServerGroupDelPermBySidSingle(6, u"b c"); },
         "servergroupdelperm sgid=6 permsid=b\\sc\n\r"},
        {"servergroupdelperm, no ids", [](S_& S) { S.ServerGroupDelPerm(6, {}); },
         "servergroupdelperm sgid=6 \n\r"},

        // Server group type: the byte in decimal, both flags, no list command.
        {"servergroupautoaddperm",
         [](S_& S) {
             // The group type is a byte written in decimal, so 255 appears as 255; negative values
             // such as -4 pass through unchanged.
             S.ServerGroupAutoAddPerm(255, {1, 2}, {3, -4}, {true, false}, {true, false});
         },
         "servergroupautoaddperm sgtype=255 permid=1 permvalue=3 permnegated=1 permskip=1|permid=2 "
         "permvalue=-4 permnegated=0 permskip=0\n\r"},
        {"servergroupautoaddperm by sid",
         [](S_& S) { S.ServerGroupAutoAddPermBySid(0, {u"b_x"}, {1}, {false}, {true}); },
         "servergroupautoaddperm sgtype=0 permsid=b_x permvalue=1 permnegated=0 permskip=1\n\r"},
        {"servergroupautoaddperm single",
         [](S_& S) { S.ServerGroupAutoAddPermSingle(25, 7, 8, false, false); },
         "servergroupautoaddperm sgtype=25 permid=7 permvalue=8 permnegated=0 permskip=0\n\r"},
        {"servergroupautoaddperm by sid single",
         [](S_& S) { S.ServerGroupAutoAddPermBySidSingle(25, u"b y", 1, true, true); },
         "servergroupautoaddperm sgtype=25 permsid=b\\sy permvalue=1 permnegated=1 "
         "permskip=1\n\r"},
        {"servergroupautodelperm",
         [](S_& S) {
             // The type-level delete uses sgtype in place of sgid and otherwise has the same shape
             // as the group delete.
             S.ServerGroupAutoDelPerm(25, {7, 8});
         },
         "servergroupautodelperm sgtype=25 permid=7|permid=8\n\r"},
        {"servergroupautodelperm by sid", [](S_& S) { S.ServerGroupAutoDelPermBySid(25, {u"b"}); },
         "servergroupautodelperm sgtype=25 permsid=b\n\r"},
        {"servergroupautodelperm single", [](S_& S) { S.ServerGroupAutoDelPermSingle(25, 7); },
         "servergroupautodelperm sgtype=25 permid=7\n\r"},
        {"servergroupautodelperm by sid single",
         [](S_& S) { S.ServerGroupAutoDelPermBySidSingle(25, u"b"); },
         "servergroupautodelperm sgtype=25 permsid=b\n\r"},

        // Channel group: neither flag.
        {"channelgroupaddperm",
         [](S_& S) {
             // Channel-group grants carry only permid and permvalue; no flag is written even for a
             // negative value.
             S.ChannelGroupAddPerm(8, {12, 13}, {75, -1});
         },
         "channelgroupaddperm cgid=8 permid=12 permvalue=75|permid=13 permvalue=-1\n\r"},
        {"channelgroupaddperm by sid", [](S_& S) { S.ChannelGroupAddPermBySid(8, {u"a/b"}, {1}); },
         "channelgroupaddperm cgid=8 permsid=a\\/b permvalue=1\n\r"},
        {"channelgroupaddperm single", [](S_& S) { S.ChannelGroupAddPermSingle(8, 12, 75); },
         "channelgroupaddperm cgid=8 permid=12 permvalue=75\n\r"},
        {"channelgroupaddperm by sid single",
         [](S_& S) { S.ChannelGroupAddPermBySidSingle(8, u"i_x", 0); },
         "channelgroupaddperm cgid=8 permsid=i_x permvalue=0\n\r"},
        {"channelgrouppermlist", [](S_& S) { S.ChannelGroupPermList(8, false); },
         "channelgrouppermlist cgid=8\n\r"},
        {"channelgrouppermlist -permsid", [](S_& S) { S.ChannelGroupPermList(0, true); },
         "channelgrouppermlist cgid=0 -permsid\n\r"},
        {"channelgroupdelperm", [](S_& S) { S.ChannelGroupDelPerm(8, {12}); },
         "channelgroupdelperm cgid=8 permid=12\n\r"},
        {"channelgroupdelperm by sid",
         [](S_& S) {
             // Names in the by-sid delete are joined with "|" just as numeric ids are.
             S.ChannelGroupDelPermBySid(8, {u"a", u"b"});
         },
         "channelgroupdelperm cgid=8 permsid=a|permsid=b\n\r"},
        {"channelgroupdelperm single", [](S_& S) { S.ChannelGroupDelPermSingle(8, 12); },
         "channelgroupdelperm cgid=8 permid=12\n\r"},
        {"channelgroupdelperm by sid single",
         [](S_& S) { S.ChannelGroupDelPermBySidSingle(8, u"a"); },
         "channelgroupdelperm cgid=8 permsid=a\n\r"},
        {"channelgroupdelperm by sid, no ids", [](S_& S) { S.ChannelGroupDelPermBySid(8, {}); },
         "channelgroupdelperm cgid=8 \n\r"},

        // Channel: neither flag.
        {"channelpermlist", [](S_& S) { S.ChannelPermList(3, false); },
         "channelpermlist cid=3\n\r"},
        {"channelpermlist -permsid", [](S_& S) { S.ChannelPermList(3, true); },
         "channelpermlist cid=3 -permsid\n\r"},
        {"channeladdperm",
         [](S_& S) {
             // Channel grants pair each id with the value at the same index: 1 with 10, 2 with 20.
             S.ChannelAddPerm(3, {1, 2}, {10, 20});
         },
         "channeladdperm cid=3 permid=1 permvalue=10|permid=2 permvalue=20\n\r"},
        {"channeladdperm by sid",
         [](S_& S) {
             // The by-sid form swaps permid for permsid and keeps the same value pairing.
             S.ChannelAddPermBySid(3, {u"i_a", u"i_b"}, {1, 2});
         },
         "channeladdperm cid=3 permsid=i_a permvalue=1|permsid=i_b permvalue=2\n\r"},
        {"channeladdperm single", [](S_& S) { S.ChannelAddPermSingle(3, 1, 10); },
         "channeladdperm cid=3 permid=1 permvalue=10\n\r"},
        {"channeladdperm by sid single", [](S_& S) { S.ChannelAddPermBySidSingle(3, u"i_a", 1); },
         "channeladdperm cid=3 permsid=i_a permvalue=1\n\r"},
        {"channeladdperm, no ids", [](S_& S) { S.ChannelAddPerm(3, {}, {}); },
         "channeladdperm cid=3 \n\r"},
        {"channeldelperm",
         [](S_& S) {
             // The channel delete line lists only permid entries.
             S.ChannelDelPerm(3, {1, 2});
         },
         "channeldelperm cid=3 permid=1|permid=2\n\r"},
        {"channeldelperm by sid", [](S_& S) { S.ChannelDelPermBySid(3, {u"i_a"}); },
         "channeldelperm cid=3 permsid=i_a\n\r"},
        {"channeldelperm single", [](S_& S) { S.ChannelDelPermSingle(3, 1); },
         "channeldelperm cid=3 permid=1\n\r"},
        {"channeldelperm by sid single", [](S_& S) { S.ChannelDelPermBySidSingle(3, u"i_a"); },
         "channeldelperm cid=3 permsid=i_a\n\r"},

        // Client: permskip but never permnegated.
        {"clientpermlist", [](S_& S) { S.ClientPermList(12, false); },
         "clientpermlist cldbid=12\n\r"},
        {"clientpermlist -permsid", [](S_& S) { S.ClientPermList(12, true); },
         "clientpermlist cldbid=12 -permsid\n\r"},
        {"clientaddperm",
         [](S_& S) {
             // Client grants take one flag array, written as permskip; permnegated never appears
             // on this level.
             S.ClientAddPerm(12, {5, 6}, {75, 0}, {true, false});
         },
         "clientaddperm cldbid=12 permid=5 permvalue=75 permskip=1|permid=6 permvalue=0 "
         "permskip=0\n\r"},
        {"clientaddperm by sid", [](S_& S) { S.ClientAddPermBySid(12, {u"i_a"}, {-1}, {false}); },
         "clientaddperm cldbid=12 permsid=i_a permvalue=-1 permskip=0\n\r"},
        {"clientaddperm single", [](S_& S) { S.ClientAddPermSingle(12, 5, 75, true); },
         "clientaddperm cldbid=12 permid=5 permvalue=75 permskip=1\n\r"},
        {"clientaddperm by sid single",
         [](S_& S) { S.ClientAddPermBySidSingle(12, u"i_a", 1, false); },
         "clientaddperm cldbid=12 permsid=i_a permvalue=1 permskip=0\n\r"},
        {"clientaddperm by sid, no ids", [](S_& S) { S.ClientAddPermBySid(12, {}, {}, {}); },
         "clientaddperm cldbid=12 \n\r"},
        {"clientdelperm",
         [](S_& S) {
             // Clients are addressed by database id, cldbid, in every client-level line.
             S.ClientDelPerm(12, {5, 6});
         },
         "clientdelperm cldbid=12 permid=5|permid=6\n\r"},
        {"clientdelperm by sid", [](S_& S) { S.ClientDelPermBySid(12, {u"i_a"}); },
         "clientdelperm cldbid=12 permsid=i_a\n\r"},
        {"clientdelperm single", [](S_& S) { S.ClientDelPermSingle(12, 5); },
         "clientdelperm cldbid=12 permid=5\n\r"},
        {"clientdelperm by sid single", [](S_& S) { S.ClientDelPermBySidSingle(12, u"i_a"); },
         "clientdelperm cldbid=12 permsid=i_a\n\r"},

        // Client in a channel: cid before cldbid, neither flag.
        {"channelclientpermlist", [](S_& S) { S.ChannelClientPermList(3, 9, false); },
         "channelclientpermlist cid=3 cldbid=9\n\r"},
        {"channelclientpermlist -permsid", [](S_& S) { S.ChannelClientPermList(3, 9, true); },
         "channelclientpermlist cid=3 cldbid=9 -permsid\n\r"},
        {"channelclientaddperm",
         [](S_& S) {
             // Channel-client lines name the channel before the client; swapping the two arguments
             // would swap cid and cldbid on the wire.
             S.ChannelClientAddPerm(3, 9, {1, 2}, {5, 6});
         },
         "channelclientaddperm cid=3 cldbid=9 permid=1 permvalue=5|permid=2 permvalue=6\n\r"},
        {"channelclientaddperm by sid",
         [](S_& S) { S.ChannelClientAddPermBySid(3, 9, {u"i_a b"}, {5}); },
         "channelclientaddperm cid=3 cldbid=9 permsid=i_a\\sb permvalue=5\n\r"},
        {"channelclientaddperm single", [](S_& S) { S.ChannelClientAddPermSingle(3, 9, 1, 5); },
         "channelclientaddperm cid=3 cldbid=9 permid=1 permvalue=5\n\r"},
        {"channelclientaddperm by sid single",
         [](S_& S) { S.ChannelClientAddPermBySidSingle(3, 9, u"i_a", 5); },
         "channelclientaddperm cid=3 cldbid=9 permsid=i_a permvalue=5\n\r"},
        {"channelclientdelperm",
         [](S_& S) {
             // The delete keeps the same cid-then-cldbid order as the grant.
             S.ChannelClientDelPerm(3, 9, {1, 2});
         },
         "channelclientdelperm cid=3 cldbid=9 permid=1|permid=2\n\r"},
        {"channelclientdelperm by sid",
         [](S_& S) {
             // Two names give two permsid entries joined by "|".
             S.ChannelClientDelPermBySid(3, 9, {u"i_a", u"i_b"});
         },
         "channelclientdelperm cid=3 cldbid=9 permsid=i_a|permsid=i_b\n\r"},
        {"channelclientdelperm single", [](S_& S) { S.ChannelClientDelPermSingle(3, 9, 1); },
         "channelclientdelperm cid=3 cldbid=9 permid=1\n\r"},
        {"channelclientdelperm by sid single",
         [](S_& S) { S.ChannelClientDelPermBySidSingle(3, 9, u"i_a"); },
         "channelclientdelperm cid=3 cldbid=9 permsid=i_a\n\r"},
        {"channelclientdelperm, no ids", [](S_& S) { S.ChannelClientDelPerm(3, 9, {}); },
         "channelclientdelperm cid=3 cldbid=9 \n\r"},
    };
    // All rows share the fixture's session, so each row also checks that the one before left no
    // bytes behind.
    ExpectBytes(Cases);
}

// Rows worth noting: delete always writes force as 0 or 1, an empty name still writes "name=", a
// negative channel or group filter drops its key while 0 is kept, and PermOverviewAll asks for
// permid=0.
TEST_F(Permissions, GroupAndCatalogueCommandsSendExactBytes) {
    using S_ = TKestrunTS3;
    // The channelgroupadd row shows text going out as UTF-8: the ä in the name becomes the two
    // bytes C3 A4.
    const std::vector<TCase> Cases = {
        {"servergrouplist", [](S_& S) { S.ServerGroupList(); }, "servergrouplist\n\r"},
        {"servergroupadd", [](S_& S) { S.ServerGroupAdd(u"Team A", 1); },
         "servergroupadd name=Team\\sA type=1\n\r"},
        {"servergroupadd, escaped name, largest type",
         [](S_& S) { S.ServerGroupAdd(u"a|b/c", 255); },
         "servergroupadd name=a\\pb\\/c type=255\n\r"},
        {"servergroupdel force", [](S_& S) { S.ServerGroupDel(7, true); },
         "servergroupdel sgid=7 force=1\n\r"},
        {"servergroupdel", [](S_& S) { S.ServerGroupDel(7, false); },
         "servergroupdel sgid=7 force=0\n\r"},
        {"servergroupcopy", [](S_& S) { S.ServerGroupCopy(6, 0, u"Kopie 1", 1); },
         "servergroupcopy ssgid=6 tsgid=0 name=Kopie\\s1 type=1\n\r"},
        {"servergrouprename", [](S_& S) { S.ServerGroupRename(7, u""); },
         "servergrouprename sgid=7 name=\n\r"},
        {"servergroupaddclient", [](S_& S) { S.ServerGroupAddClient(7, 12); },
         "servergroupaddclient sgid=7 cldbid=12\n\r"},
        {"servergroupdelclient", [](S_& S) { S.ServerGroupDelClient(7, -12); },
         "servergroupdelclient sgid=7 cldbid=-12\n\r"},
        {"servergroupclientlist", [](S_& S) { S.ServerGroupClientList(7, false); },
         "servergroupclientlist sgid=7\n\r"},
        {"servergroupclientlist -names", [](S_& S) { S.ServerGroupClientList(7, true); },
         "servergroupclientlist sgid=7 -names\n\r"},
        {"servergroupsbyclientid", [](S_& S) { S.ServerGroupsByClientID(12); },
         "servergroupsbyclientid cldbid=12\n\r"},

        {"channelgrouplist", [](S_& S) { S.ChannelGroupList(); }, "channelgrouplist\n\r"},
        {"channelgroupadd", [](S_& S) { S.ChannelGroupAdd(u"Gäste", 0); },
         "channelgroupadd name=G\xc3\xa4ste type=0\n\r"},
        {"channelgroupdel", [](S_& S) { S.ChannelGroupDel(9, true); },
         "channelgroupdel cgid=9 force=1\n\r"},
        {"channelgroupcopy", [](S_& S) { S.ChannelGroupCopy(5, 0, u"x y", 2); },
         "channelgroupcopy scgid=5 tcgid=0 name=x\\sy type=2\n\r"},
        {"channelgrouprename", [](S_& S) { S.ChannelGroupRename(9, u"Neu"); },
         "channelgrouprename cgid=9 name=Neu\n\r"},
        {"channelgroupclientlist all", [](S_& S) { S.ChannelGroupClientListAll(); },
         "channelgroupclientlist\n\r"},
        {"channelgroupclientlist by channel",
         [](S_& S) { S.ChannelGroupClientListByChannel(4, 8); },
         "channelgroupclientlist cid=4 cgid=8\n\r"},
        {"channelgroupclientlist by channel, any group",
         [](S_& S) { S.ChannelGroupClientListByChannel(4, -7); },
         "channelgroupclientlist cid=4\n\r"},
        {"channelgroupclientlist by client", [](S_& S) { S.ChannelGroupClientListByClient(12); },
         "channelgroupclientlist cldbid=12\n\r"},
        {"channelgroupclientlist, zeros are filters",
         [](S_& S) { S.ChannelGroupClientList(0, 0, 0); },
         "channelgroupclientlist cid=0 cldbid=0 cgid=0\n\r"},
        {"channelgroupclientlist, client and group",
         [](S_& S) { S.ChannelGroupClientList(-2, 12, 5); },
         "channelgroupclientlist cldbid=12 cgid=5\n\r"},
        {"setclientchannelgroup", [](S_& S) { S.SetClientChannelGroup(8, 4, 12); },
         "setclientchannelgroup cgid=8 cid=4 cldbid=12\n\r"},

        {"permissionlist", [](S_& S) { S.PermissionList(false); }, "permissionlist\n\r"},
        {"permissionlist -new", [](S_& S) { S.PermissionList(true); }, "permissionlist -new\n\r"},
        {"permidgetbyname",
         [](S_& S) {
             // With an empty list, only the command and a trailing space remain, as the no-ids row
             // below shows.
             S.PermIDGetByName({u"a", u"b"});
         },
         "permidgetbyname permsid=a|permsid=b\n\r"},
        {"permidgetbyname, no ids", [](S_& S) { S.PermIDGetByName({}); }, "permidgetbyname \n\r"},
        {"permidgetbyname single, escaped", [](S_& S) { S.PermIDGetByNameSingle(u"a b|c"); },
         "permidgetbyname permsid=a\\sb\\pc\n\r"},
        {"permoverview",
         [](S_& S) {
             // Ids are not checked for sign; -2 is written as given.
             S.PermOverview(4, 12, {1, -2});
         },
         "permoverview cid=4 cldbid=12 permid=1|permid=-2\n\r"},
        {"permoverview, no ids", [](S_& S) { S.PermOverview(4, 12, {}); },
         "permoverview cid=4 cldbid=12 \n\r"},
        {"permoverview by sid",
         [](S_& S) {
             // The by-sid overview lists permsid entries after the fixed cid and cldbid keys.
             S.PermOverviewBySid(4, 12, {u"i_a", u"b"});
         },
         "permoverview cid=4 cldbid=12 permsid=i_a|permsid=b\n\r"},
        {"permoverview single", [](S_& S) { S.PermOverviewSingle(4, 12, 7); },
         "permoverview cid=4 cldbid=12 permid=7\n\r"},
        {"permoverview by sid single", [](S_& S) { S.PermOverviewBySidSingle(4, 12, u"i_a"); },
         "permoverview cid=4 cldbid=12 permsid=i_a\n\r"},
        {"permoverview all", [](S_& S) { S.PermOverviewAll(4, 12); },
         "permoverview cid=4 cldbid=12 permid=0\n\r"},
        {"permget", [](S_& S) { S.PermGet(12); }, "permget permid=12\n\r"},
        {"permget by sid", [](S_& S) { S.PermGetBySid(u"a b"); }, "permget permsid=a\\sb\n\r"},
        {"permfind",
         [](S_& S) {
             // PermFind has no fixed keys; the id list follows the command name directly.
             S.PermFind({12, 13});
         },
         "permfind permid=12|permid=13\n\r"},
        {"permfind by sid", [](S_& S) { S.PermFindBySid({u"i_a"}); }, "permfind permsid=i_a\n\r"},
        {"permfind single", [](S_& S) { S.PermFindSingle(12); }, "permfind permid=12\n\r"},
        {"permfind by sid single", [](S_& S) { S.PermFindBySidSingle(u"x/y"); },
         "permfind permsid=x\\/y\n\r"},
        {"permfind, no ids", [](S_& S) { S.PermFindBySid({}); }, "permfind \n\r"},
        {"permreset", [](S_& S) { S.PermReset(); }, "permreset\n\r"},
    };
    // Answers each row with a bare Ok, so the void and record-returning calls alike only need the
    // reply to end without error.
    ExpectBytes(Cases);
}

// Parses list replies in both shapes and checks that an ignored empty result leaves every column
// empty.
TEST_F(Permissions, PermissionListsFillByIdOrByNameId) {
    // Three entries; the third has only permid=7, which shows what missing keys become.
    const std::string ById =
        "permid=5 permvalue=75 permnegated=1 permskip=0|permid=6 permvalue=-1 permnegated=0 "
        "permskip=1|permid=7\n\r" +
        Ok;
    // By numeric id the name id column stays empty, and the other way round.
    Exchange(ById, [&] { List = S.ServerGroupPermList(6, false); });
    EXPECT_EQ(List.permid, (Int64Array{5, 6, 7}));
    // The third value is -1 because its entry has no permvalue key.
    EXPECT_EQ(List.permvalue, (Int64Array{75, -1, -1}));
    // A missing flag reads as false, so the third entry is false in both flag columns.
    EXPECT_EQ(List.permnegated, (BooleanArray{true, false, false}));
    EXPECT_EQ(List.permskip, (BooleanArray{false, true, false}));
    // The reply carried numeric ids, so the name column is never filled, not even with empty
    // strings.
    EXPECT_TRUE(List.permsid.empty());

    // The reply ends in "|" before the line end; that trailing empty entry adds no row, so two
    // rows result.
    Exchange(
        "permsid=i_icon\\sid permvalue=2 permnegated=0 permskip=0|permsid=b_a\\/b "
        "permvalue=1 permnegated=0 permskip=0|\n\r" +
            Ok,
        [&] { List = S.ChannelClientPermList(3, 9, true); });
    // Values are unescaped on the way in: i_icon\sid becomes "i_icon id" and b_a\/b becomes
    // "b_a/b".
    EXPECT_EQ(List.permsid, (StringArray{u"i_icon id", u"b_a/b"}));
    EXPECT_EQ(List.permvalue, (Int64Array{2, 1}));
    // Here the numeric id column stays empty instead.
    EXPECT_TRUE(List.permid.empty());

    // An empty result let through: every column is empty.
    S.FIgnoreEmptyResult = true;
    // FIgnoreEmptyResult is set just before, so the 1281 reply ends in an empty record.
    Exchange(Empty, [&] { List = S.ClientPermList(12, false); });
    EXPECT_TRUE(List.permid.empty());
    EXPECT_TRUE(List.permvalue.empty());
    EXPECT_TRUE(List.permsid.empty());
}

// The catalogue reply opens with group_id_end entries and then lists permissions. The cases pin
// down where that head ends.
TEST_F(Permissions, PermissionListSplitsGroupEntriesFromPermissions) {
    // One reply and the three columns it must split into; permdesc is checked only for its length.
    struct TCase {
        const char* Name;
        std::string Data;
        Int64Array Groups;
        Int64Array Ids;
        StringArray Names;
    };
    // Traces: after a permission, a later group_id_end is a permission entry with id -1 and empty
    // name. An empty entry ends the head and becomes a permission with id -1. A key that is not
    // first in its entry does not make the entry a group entry.
    const std::vector<TCase> Cases = {
        {"groups, then permissions",
         "group_id_end=2|group_id_end=3|permid=1 permname=b_a permdesc=Darf\\sa|permid=2 "
         "permname=b_b permdesc",
         {2, 3},
         {1, 2},
         {u"b_a", u"b_b"}},
        {"no groups", "permid=1 permname=b_a permdesc=x", {}, {1}, {u"b_a"}},
        {"only groups", "group_id_end=0|group_id_end=7|", {0, 7}, {}, {}},
        {"a group entry after a permission is a permission",
         "group_id_end=1|permid=1 permname=b_a|group_id_end=5",
         {1},
         {1, -1},
         {u"b_a", u""}},
        {"an empty entry ends the head", "group_id_end=1||permid=1", {1}, {-1, 1}, {u"", u""}},
        {"the key must begin the entry", "permid=3 group_id_end=1", {}, {3}, {u""}},
    };
    // Each case runs with -new and a fresh record, so no case sees columns from another.
    for (const TCase& C : Cases) {
        TPermissionListResponse R;
        Exchange(C.Data + "\n\r" + Ok, [&] { R = S.PermissionList(true); });
        EXPECT_EQ(R.group_id_end, C.Groups) << C.Name;
        EXPECT_EQ(R.permid, C.Ids) << C.Name;
        EXPECT_EQ(R.permname, C.Names) << C.Name;
        // permdesc keeps one element per permission even when the key is bare or absent, keeping
        // the columns aligned by index.
        EXPECT_EQ(R.permdesc.size(), C.Ids.size()) << C.Name;
    }
    // Without -new the description is unescaped too: \s, \p and \/ give "Darf a|/b".
    TPermissionListResponse R;
    Exchange("permid=1 permname=b_a permdesc=Darf\\sa\\p\\/b\n\r" + Ok,
             [&] { R = S.PermissionList(false); });
    EXPECT_EQ(R.permdesc, StringArray{u"Darf a|/b"});

    // A catalogue of a thousand permissions after three group entries.
    Exchange(Testing::PermissionListReply(1000, 3) + "\n\r" + Ok,
             [&] { R = S.PermissionList(true); });
    EXPECT_EQ(R.group_id_end, (Int64Array{250, 500, 750}));
    ASSERT_EQ(R.permid.size(), 1000u);
    // The last of 1000 entries has id 1000, so none was dropped or merged.
    EXPECT_EQ(R.permid[999], 1000);
    EXPECT_EQ(R.permname[0], u"i_permission_number_1");
    // Index 9 is the tenth permission; its description arrives unescaped, with the slash restored.
    EXPECT_EQ(R.permdesc[9], u"Erlaubt die Aktion 10 (a/b)");

    // Already set earlier in this test; it is set again here so these checks do not depend on
    // that.
    S.FIgnoreEmptyResult = true;
    // Every column, the group head included, must come back empty.
    Exchange(Empty, [&] { R = S.PermissionList(false); });
    EXPECT_TRUE(R.group_id_end.empty());
    EXPECT_TRUE(R.permid.empty());
    EXPECT_TRUE(R.permname.empty());
    EXPECT_TRUE(R.permdesc.empty());
}

// Parses the short-key replies of permoverview, permfind and permidgetbyname, and the token of
// permreset.
TEST_F(Permissions, OverviewFindAndIdsByName) {
    TPermOverviewResponse O;
    // The third entry has only t=2, so its other columns show the defaults.
    Exchange("t=0 id1=2 id2=0 p=8470 v=75 n=0 s=1|t=1 id1=8 id2=0 p=8470 v=-5 n=1 s=0|t=2\n\r" + Ok,
             [&] { O = S.PermOverviewAll(4, 12); });
    EXPECT_EQ(O.t, (Int64Array{0, 1, 2}));
    // Missing numeric keys give -1.
    EXPECT_EQ(O.id1, (Int64Array{2, 8, -1}));
    EXPECT_EQ(O.id2, (Int64Array{0, 0, -1}));
    EXPECT_EQ(O.p, (Int64Array{8470, 8470, -1}));
    EXPECT_EQ(O.v, (Int64Array{75, -5, -1}));
    // n and s are flags: 0 reads false, 1 reads true, and a missing key reads false.
    EXPECT_EQ(O.n, (BooleanArray{false, true, false}));
    EXPECT_EQ(O.s, (BooleanArray{true, false, false}));

    TPermFindResponse F;
    // PermFind rows have only t, id1, id2 and p.
    Exchange("t=0 id1=6 id2=0 p=4353|t=3 id1=12 id2=4 p=4353\n\r" + Ok,
             [&] { F = S.PermFindSingle(4353); });
    EXPECT_EQ(F.t, (Int64Array{0, 3}));
    EXPECT_EQ(F.id1, (Int64Array{6, 12}));
    EXPECT_EQ(F.id2, (Int64Array{0, 4}));
    EXPECT_EQ(F.p, (Int64Array{4353, 4353}));

    TPermIDGetByNameResponse I;
    Exchange("permsid=b_serverinstance_help_view permid=4353|permsid=i_a\\sb permid=x\n\r" + Ok,
             [&] {
                 // Both names go out in one command; the reply pairs each name with its id.
                 I = S.PermIDGetByName({u"b_serverinstance_help_view", u"i_a b"});
             });
    EXPECT_EQ(I.permsid, (StringArray{u"b_serverinstance_help_view", u"i_a b"}));
    // The value x is not a number and lands as -3, which differs from the -1 that missing keys
    // give above.
    EXPECT_EQ(I.permid, (Int64Array{4353, -3}));

    // PermReset returns the token value as text, and the only line sent is permreset.
    EXPECT_EQ(
        Exchange("token=eKnFZQ9EK7G7MhtuQB6+N2B1PNZZ6OZL3ycDp2OW\n\r" + Ok,
                 [&] { EXPECT_EQ(S.PermReset(), u"eKnFZQ9EK7G7MhtuQB6+N2B1PNZZ6OZL3ycDp2OW"); }),
        "permreset\n\r");
    // A reply without a token key gives an empty string.
    Exchange(Ok, [&] { EXPECT_EQ(S.PermReset(), u""); });
}

// Parses server-group lists, members and the groups of one client, and reads the new ids that add
// and copy return.
TEST_F(Permissions, ServerGroupsAndTheirMembers) {
    TServerGroupListResponse G;
    // The third entry has escaped name text, type 257 and a bare savedb; the fourth has only sgid
    // and a bare name key.
    Exchange(
        "sgid=1 name=Guest\\sServer\\sQuery type=2 iconid=0 savedb=0 sortid=0 namemode=0 "
        "n_modifyp=0 n_member_addp=0 n_member_removep=0|sgid=6 name=Server\\sAdmin type=1 "
        "iconid=300 savedb=1 sortid=0 namemode=0 n_modifyp=75 n_member_addp=75 "
        "n_member_removep=75|sgid=9 name=a\\/b\\pc type=257 iconid=-1 savedb sortid=10 "
        "namemode=2 n_modifyp=0 n_member_addp=0 n_member_removep=0|sgid=10 name\n\r" +
            Ok,
        [&] { G = S.ServerGroupList(); });
    EXPECT_EQ(G.sgid, (Int64Array{1, 6, 9, 10}));
    // A bare name gives an empty string, and the escapes in a\/b\pc become "a/b|c".
    EXPECT_EQ(G.name, (StringArray{u"Guest Server Query", u"Server Admin", u"a/b|c", u""}));
    EXPECT_EQ(G.type, (ByteArray{2, 1, 1, 255}));  // low 8 bits; a missing key gives 255
    // The -1 comes from an explicit iconid=-1 in the third entry and from the missing key in the
    // fourth.
    EXPECT_EQ(G.iconid, (Int64Array{0, 300, -1, -1}));
    // A bare savedb reads as false, the same as a missing one.
    EXPECT_EQ(G.savedb, (BooleanArray{false, true, false, false}));
    EXPECT_EQ(G.sortid, (Int64Array{0, 0, 10, -1}));
    EXPECT_EQ(G.namemode, (Int64Array{0, 0, 2, -1}));
    EXPECT_EQ(G.n_modifyp, (Int64Array{0, 75, 0, -1}));
    EXPECT_EQ(G.n_member_addp, (Int64Array{0, 75, 0, -1}));
    EXPECT_EQ(G.n_member_removep, (Int64Array{0, 75, 0, -1}));

    // Add returns the sgid named in the reply.
    Exchange("sgid=13\n\r" + Ok, [&] { EXPECT_EQ(S.ServerGroupAdd(u"Neu", 1), 13); });
    // A bare Ok carries no sgid, so copy returns -1.
    Exchange(Ok, [&] { EXPECT_EQ(S.ServerGroupCopy(6, 0, u"Kopie", 1), -1); });
    // Copy reads only sgid, so a cgid in the reply still gives -1.
    Exchange("cgid=13\n\r" + Ok, [&] { EXPECT_EQ(S.ServerGroupCopy(6, 0, u"Kopie", 1), -1); });

    TServerGroupClientListResponse M;
    Exchange(
        "cldbid=12 client_nickname=J\xc3\xbcrgen client_unique_identifier=abc\\/de=|cldbid=13 "
        "client_nickname=Gast\\s1 client_unique_identifier\n\r" +
            Ok,
        [&] { M = S.ServerGroupClientList(7, true); });
    // Each member row has its database id, name and unique id, indexed alike.
    EXPECT_EQ(M.cldbid, (Int64Array{12, 13}));
    // The nickname arrives as UTF-8 bytes and is read as text, so "J\xc3\xbcrgen" becomes
    // "Jürgen"; \s becomes a space.
    EXPECT_EQ(M.client_nickname, (StringArray{u"Jürgen", u"Gast 1"}));
    // \/ becomes "/", and a bare key gives an empty string.
    EXPECT_EQ(M.client_unique_identifier, (StringArray{u"abc/de=", u""}));
    // Without names the two text columns stay empty.
    Exchange("cldbid=20|cldbid=21|cldbid=22\n\r" + Ok,
             [&] { M = S.ServerGroupClientList(7, false); });
    // Only cldbid is present without -names, so the text columns are not filled at all.
    EXPECT_EQ(M.cldbid, (Int64Array{20, 21, 22}));
    EXPECT_TRUE(M.client_nickname.empty());
    EXPECT_TRUE(M.client_unique_identifier.empty());

    TServerGroupsByClientIDResponse B;
    Exchange("name=Normal sgid=7 cldbid=12|name=Moderator\\sA sgid=9 cldbid=12\n\r" + Ok,
             [&] { B = S.ServerGroupsByClientID(12); });
    // Names are unescaped; cldbid repeats the client's id on every row.
    EXPECT_EQ(B.name, (StringArray{u"Normal", u"Moderator A"}));
    EXPECT_EQ(B.sgid, (Int64Array{7, 9}));
    EXPECT_EQ(B.cldbid, (Int64Array{12, 12}));
}

// Parses channel-group lists and the group assignments that the four filter forms return.
TEST_F(Permissions, ChannelGroupsAndTheirAssignments) {
    TChannelGroupListResponse G;
    Exchange(
        "cgid=5 name=Channel\\sAdmin type=1 iconid=100 savedb=1 sortid=0 namemode=0 "
        "n_modifyp=75 n_member_addp=50 n_member_removep=50|cgid=8 name=Guest type=512 "
        "iconid=0 savedb=0 sortid=0 namemode=0 n_modifyp=75 n_member_addp=50 "
        "n_member_removep=50\n\r" +
            Ok,
        [&] { G = S.ChannelGroupList(); });
    EXPECT_EQ(G.cgid, (Int64Array{5, 8}));
    EXPECT_EQ(G.name, (StringArray{u"Channel Admin", u"Guest"}));
    // 512 is 2 × 256, so its low byte is 0.
    EXPECT_EQ(G.type, (ByteArray{1, 0}));
    EXPECT_EQ(G.savedb, (BooleanArray{true, false}));
    EXPECT_EQ(G.n_member_addp, (Int64Array{50, 50}));

    // Add returns the cgid in the reply.
    Exchange("cgid=14\n\r" + Ok, [&] { EXPECT_EQ(S.ChannelGroupAdd(u"Neu", 1), 14); });
    Exchange("cgid=15\n\r" + Ok, [&] { EXPECT_EQ(S.ChannelGroupCopy(5, 0, u"Kopie", 1), 15); });
    // With no cgid in the reply, copy returns -1.
    Exchange(Ok, [&] { EXPECT_EQ(S.ChannelGroupCopy(5, 0, u"Kopie", 1), -1); });

    // The same reply shape for every filter; what a server leaves out gives -1.
    const std::string Reply = "cid=1 cldbid=12 cgid=8|cid=2 cldbid=13 cgid=5|cid=4 cldbid=12\n\r";
    // Covers all four filter forms; each must parse the same reply the same way, whatever it sent.
    const std::vector<std::function<void(TChannelGroupClientListResponse&)>> Calls = {
        [&](TChannelGroupClientListResponse& R) { R = S.ChannelGroupClientListAll(); },
        [&](TChannelGroupClientListResponse& R) { R = S.ChannelGroupClientListByChannel(1, 8); },
        [&](TChannelGroupClientListResponse& R) { R = S.ChannelGroupClientListByClient(12); },
        [&](TChannelGroupClientListResponse& R) { R = S.ChannelGroupClientList(-1, -1, 5); },
    };
    for (const auto& Call : Calls) {
        TChannelGroupClientListResponse R;
        Exchange(Reply + Ok, [&] { Call(R); });
        EXPECT_EQ(R.cid, (Int64Array{1, 2, 4}));
        EXPECT_EQ(R.cldbid, (Int64Array{12, 13, 12}));
        // The third entry has no cgid, so its group is -1.
        EXPECT_EQ(R.cgid, (Int64Array{8, 5, -1}));
    }
    TChannelGroupClientListResponse R;
    S.FIgnoreEmptyResult = true;
    // The empty result is let through here too, leaving all three columns empty.
    Exchange(Empty, [&] { R = S.ChannelGroupClientListAll(); });
    EXPECT_TRUE(R.cid.empty() && R.cldbid.empty() && R.cgid.empty());
}

// Grant arrays shorter than the id list are refused by the session itself, with a message naming
// the array.
TEST_F(Permissions, ShortGrantArraysAreRefusedBeforeAnythingIsSent) {
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&)> Call;
        std::u16string Message;
    };
    // Each message gives the array's name, its length, the number of ids and the command, and
    // states that the command was not sent.
    const std::vector<TCase> Cases = {
        {"values",
         [](TKestrunTS3& S) {
             // One value for two ids; the flag arrays are long enough, so only PermValues is
             // named.
             S.ServerGroupAddPerm(6, {1, 2}, {1}, {false, false}, {true, true});
         },
         u"„PermValues“ hat 1 Einträge, es sind aber 2 Rechte angegeben; der Befehl "
         u"„servergroupaddperm“ wurde nicht gesendet."},
        {"negated",
         [](TKestrunTS3& S) {
             // The values fit but PermNegated has one entry for two names.
             S.ServerGroupAutoAddPermBySid(1, {u"a", u"b"}, {1, 2}, {true}, {true, true});
         },
         u"„PermNegated“ hat 1 Einträge, es sind aber 2 Rechte angegeben; der Befehl "
         u"„servergroupautoaddperm“ wurde nicht gesendet."},
        {"skip", [](TKestrunTS3& S) { S.ClientAddPerm(12, {1}, {1}, {}); },
         u"„PermSkip“ hat 0 Einträge, es sind aber 1 Rechte angegeben; der Befehl "
         u"„clientaddperm“ wurde nicht gesendet."},
        {"server group skip",
         [](TKestrunTS3& S) {
             // Values and negated fit all three ids; only the one-entry skip array is short.
             S.ServerGroupAddPerm(6, {1, 2, 3}, {1, 2, 3}, {true, true, true}, {false});
         },
         u"„PermSkip“ hat 1 Einträge, es sind aber 3 Rechte angegeben; der Befehl "
         u"„servergroupaddperm“ wurde nicht gesendet."},
        {"channel client values",
         [](TKestrunTS3& S) { S.ChannelClientAddPermBySid(3, 9, {u"a"}, {}); },
         u"„PermValues“ hat 0 Einträge, es sind aber 1 Rechte angegeben; der Befehl "
         u"„channelclientaddperm“ wurde nicht gesendet."},
    };
    // A call that returns normally fails the row; any other exception type is not caught and fails
    // the whole test.
    for (const TCase& C : Cases) {
        try {
            C.Call(S);
            ADD_FAILURE() << C.Name << ": a short array passed";
        } catch (const EListError& E) {
            // Message() returns the text as UTF-16, compared with the German message above.
            EXPECT_EQ(E.Message(), C.Message) << C.Name;
        }
    }
    // Nothing went out, and the session is free for the next command.
    EXPECT_EQ(Server.Received(), "");
    // A later command goes out normally, so a refusal leaves nothing pending in the session.
    EXPECT_EQ(Exchange(Ok, [&] { S.ChannelAddPermSingle(3, 1, 2); }),
              "channeladdperm cid=3 permid=1 permvalue=2\n\r");
}

// On a refusal that names failed_permid, the session sends permget for that id and adds the
// permission's name to the error.
TEST_F(Permissions, RefusedGrantNamesTheMissingPermission) {
    // Queued in order: the refusal answers clientaddperm, then the permget answer gives the name
    // for id 8470.
    Server.Reply("error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=8470\n\r");
    Server.Reply("permsid=i_client_kick_from_server_power permid=8470 permvalue=0\n\r" + Ok);
    try {
        // Must throw; reaching the FAIL line means the refusal was swallowed.
        S.ClientAddPermSingle(12, 8470, 75, false);
        FAIL() << "a refused grant passed";
    } catch (const TTS3Error& E) {
        EXPECT_EQ(E.ErrorRecord.command_name, u"clientaddperm");
        // The message joins the error text (unescaped), the command name, the code and "#8470"
        // with the name from the permget reply, separated by CRLF.
        EXPECT_EQ(E.Message(),
                  u"Die Abfrage konnte nicht ausgeführt werden, da du nicht die nötigen Rechte "
                  u"besitzt.\r\nBefehlsname: clientaddperm\r\nFehlertext: insufficient client "
                  u"permissions\r\nFehlercode: 2568\r\nFehlendes Recht: #8470 "
                  u"(i_client_kick_from_server_power)");
    }
    // The refused command followed by the permget lookup, in that order.
    const std::string Sent =
        "clientaddperm cldbid=12 permid=8470 permvalue=75 permskip=0\n\rpermget permid=8470\n\r";
    // Compares what has arrived, up to the length of the expected text, with both lines.
    EXPECT_EQ(Server.WaitForReceived(Sent.size()), Sent);

    // A refusal of another kind, 2560, from a list call also raises TTS3Error.
    Exchange("error id=2560 msg=invalid\\sgroupID\n\r",
             [&] { EXPECT_THROW(S.ServerGroupPermList(99, false), TTS3Error); });
}

// Overriding the full form changes every shorter form, and the shorter form hands back what the
// override returned.
class TRecording : public TKestrunTS3 {
  public:
    using TKestrunTS3::TKestrunTS3;
    // Record of the full-form overrides that were reached, in call order.
    std::vector<std::string> Calls;
    // Logs the first id, and "negated" when the first negated flag is set, so the test sees what a
    // single form passed on.
    void ServerGroupAddPerm(std::int64_t, const Int64Array& Ids, const Int64Array&,
                            const BooleanArray& Negated, const BooleanArray&) override {
        // at(0) throws on an empty array; the single forms here always pass one element.
        Calls.push_back("servergroupaddperm " + std::to_string(Ids.at(0)) +
                        (Negated.at(0) ? " negated" : ""));
    }
    // Logs channel, client and first name to show the order in which the single form passed its
    // arguments.
    void ChannelClientDelPermBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                   const StringArray& Ids) override {
        Calls.push_back("channelclientdelperm " + std::to_string(ChannelID) + " " +
                        std::to_string(ClientDBID) + " " + Utf16ToUtf8(Ids.at(0)));
    }
    // Returns the names it got and their count as the only id, so a single form's one-element list
    // shows as permid {1}.
    TPermIDGetByNameResponse PermIDGetByName(const StringArray& Ids) override {
        TPermIDGetByNameResponse R;
        R.permsid = Ids;
        R.permid = {static_cast<std::int64_t>(Ids.size())};
        return R;
    }
    // Echoes the channel into id1 and the ids into p, so the ids a shorter form chose can be read
    // back.
    TPermOverviewResponse PermOverview(std::int64_t Cid, std::int64_t,
                                       const Int64Array& Ids) override {
        TPermOverviewResponse R;
        R.id1 = {Cid};
        R.p = Ids;
        return R;
    }
    // Puts the first name's length into p: "i_abc" has 5 characters, so p is {5}.
    TPermFindResponse PermFindBySid(const StringArray& Ids) override {
        TPermFindResponse R;
        R.p = {static_cast<std::int64_t>(Ids.at(0).size())};
        return R;
    }
    // Echoes the three filters, which shows the values each shorter form passes for the filters it
    // leaves out.
    TChannelGroupClientListResponse ChannelGroupClientList(std::int64_t Cid, std::int64_t Cldbid,
                                                           std::int64_t Cgid) override {
        TChannelGroupClientListResponse R;
        R.cid = {Cid};
        R.cldbid = {Cldbid};
        R.cgid = {Cgid};
        return R;
    }
};

// Each shorter form must reach the full form through the virtual call and return what the override
// returned.
TEST(PermissionForms, ShorterFormsCallTheFullFormThroughTheOverride) {
    Testing::TLoopbackServer Server;
    // Built against a live loopback server, so any line a shorter form sent on its own would show
    // up at the end.
    TRecording S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    // The negated flag is true and skip is false; the log shows "servergroupaddperm 12 negated".
    S.ServerGroupAddPermSingle(6, 12, 75, true, false);
    S.ChannelClientDelPermBySidSingle(3, 9, u"i_a");
    EXPECT_EQ(S.Calls, (std::vector<std::string>{"servergroupaddperm 12 negated",
                                                 "channelclientdelperm 3 9 i_a"}));

    // The single form wraps its one name in a list; the override returns that list and the count
    // 1.
    const TPermIDGetByNameResponse Ids = S.PermIDGetByNameSingle(u"i_a");
    EXPECT_EQ(Ids.permsid, StringArray{u"i_a"});
    EXPECT_EQ(Ids.permid, Int64Array{1});
    // The single form passes the id 7 as a one-element list.
    EXPECT_EQ(S.PermOverviewSingle(4, 12, 7).p, Int64Array{7});
    // PermOverviewAll reaches the full form with the id list {0} and the channel 5.
    const TPermOverviewResponse All = S.PermOverviewAll(5, 12);
    EXPECT_EQ(All.id1, Int64Array{5});
    EXPECT_EQ(All.p, Int64Array{0});
    // The single form passes "i_abc", whose length of 5 is what comes back.
    EXPECT_EQ(S.PermFindBySidSingle(u"i_abc").p, Int64Array{5});

    struct TCase {
        const char* Name;
        TChannelGroupClientListResponse R;
        Int64Array Cid, Cldbid, Cgid;
    };
    // Built in order; each call goes through the echoing override, so the filters it passed are
    // stored in the row.
    const std::vector<TCase> Cases = {
        {"all", S.ChannelGroupClientListAll(), {-1}, {-1}, {-1}},
        {"by channel", S.ChannelGroupClientListByChannel(4, 8), {4}, {-1}, {8}},
        {"by client", S.ChannelGroupClientListByClient(12), {-1}, {12}, {-1}},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(C.R.cid, C.Cid) << C.Name;
        EXPECT_EQ(C.R.cldbid, C.Cldbid) << C.Name;
        EXPECT_EQ(C.R.cgid, C.Cgid) << C.Name;
    }
    // No line reached the server, because every call above ended in an override that does not
    // send.
    EXPECT_EQ(Server.Received(), "");
}

}  // namespace
}  // namespace KestrunTS3A
