// Every reply the simulator gives, scanned for the one form a server never writes: an empty value
// as "key=". A server writes the bare key.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;

// The tokens of a reply line that hold "key=" with nothing after the first "=" (before a blank,
// a "|" or the line end).
std::vector<std::string> KeyEqualsEmpty(const std::string& reply) {
    // Offending lines are collected whole, once per bad token, so a line with two "key=" tokens
    // appears twice and the caller reports it twice.
    std::vector<std::string> found;
    std::size_t line_start = 0;
    // Lines are cut at each "\n\r"; text after the last terminator is never scanned, so a reply
    // must end in "\n\r" for its final line to count.
    for (std::size_t end; (end = reply.find("\n\r", line_start)) != std::string::npos;
         line_start = end + 2) {
        const std::string line = reply.substr(line_start, end - line_start);
        std::size_t pos = 0;
        // Using <= lets an empty line, or the empty tail after a trailing blank or "|", still
        // yield one empty token, which has no "=" and is skipped; the loop ends once pos passes
        // the line end by one.
        while (pos <= line.size()) {
            // Blanks separate keys and "|" separates entries, so both end a token; "a=1|b=" splits
            // into "a=1" and "b=".
            std::size_t stop = line.find_first_of(" |", pos);
            if (stop == std::string::npos) stop = line.size();
            const std::string token = line.substr(pos, stop - pos);
            const std::size_t eq = token.find('=');
            // Only the first "=" counts: "c=x=" has its first "=" at index 1 of 4, so it is not
            // flagged, while "d=" has it at index 1 of 2 and is.
            if (eq != std::string::npos && eq + 1 == token.size()) found.push_back(line);
            pos = stop + 1;
        }
    }
    return found;
}

// Checks the detector itself, so the scan below cannot pass just because the scanner misses
// everything.
TEST(Ts3SimReplies, ScanFindsKeyEqualsEmptyOnly) {
    // Tokens are "a=1", "b", "c=x=" and "d="; only "d=" has nothing after its first "=".
    EXPECT_EQ(KeyEqualsEmpty("a=1 b c=x=|d=\n\r").size(), 1u);
    EXPECT_EQ(KeyEqualsEmpty("a= b=1\n\r").size(), 1u);
    EXPECT_EQ(KeyEqualsEmpty("a=1|b=\n\r").size(), 1u);
    // A bare key, a value that itself ends in "=", and a second line with an error status all
    // pass, across two "\n\r" lines.
    EXPECT_TRUE(KeyEqualsEmpty("a=1 b c=x=y|d\n\rerror id=0 msg=ok\n\r").empty());
}

// Each command the simulator answers, with arguments that reach its replies, in an order in which
// each finds what the ones before it made. A command missing here fails the test below.
struct Step {
    // The full command as sent; its first word is the name recorded as covered.
    const char* line;
    bool needs_ok;  // the reply must end in ok, so that its data line was scanned
};
// Ids used later, such as cid=4, sgid=10, cgid=9 and sid=3, are expected to be what the earlier
// create steps made. Steps whose needs_ok is false fail on purpose, for example an unknown token
// or an unknown command, and their error replies are still scanned.
const Step kSteps[] = {
    {"version", true},
    {"hostinfo", true},
    {"instanceinfo", true},
    {"bindinglist", true},
    {"serverlist -uid", true},
    {"serverlist -short -all", true},
    {"serveridgetbyport virtualserver_port=9987", true},
    {"use sid=1 client_nickname=Scanner", true},
    {"whoami", true},
    {"permget permid=4353", true},
    {"serverinfo", true},
    {"serverrequestconnectioninfo", true},
    {"serveredit virtualserver_hostmessage=", true},
    {"serveredit virtualserver_name_phonetic=Demo", true},
    {"serveredit virtualserver_name_phonetic=", true},
    {"serverinfo", true},
    {"servertemppasswordadd pw=x desc= duration=60 tcid=1 tcpw=", true},
    {"servertemppasswordlist", true},
    {"servertemppassworddel pw=x", true},
    {"logadd loglevel=4 logmsg=scan", true},
    {"logview lines=10", true},
    {"logview instance=1", true},
    {"gm msg=hallo", true},
    {"sendtextmessage targetmode=3 target=1 msg=hallo", true},
    {"plugincmd name=a data=b targetmode=1", true},
    {"serversnapshotcreate", true},
    {"serversnapshotdeploy hash=abc", true},
    {"clientlist -uid -away -voice -times -groups -info -icon -country -ip -badges", true},
    {"clientinfo clid=1|clid=2|clid=3|clid=4|clid=5", true},
    {"clientfind pattern=a", true},
    {"clientpoke clid=2 msg=hallo", true},
    {"clientedit clid=2 client_description=", true},
    {"clientupdate client_away_message=", true},
    {"clientmove clid=2 cid=3", true},
    {"channellist -topic -flags -voice -limits -icon -secondsempty", true},
    {"channelinfo cid=1", true},
    {"channelfind pattern=o", true},
    {"channelcreate channel_name=Scan channel_topic=", true},
    {"channeledit cid=4 channel_description=", true},
    {"channeledit cid=4 channel_topic=Thema", true},
    {"channeledit cid=4 channel_topic=", true},
    {"channelmove cid=4 cpid=1", true},
    {"channelinfo cid=4", true},
    {"channeldelete cid=4 force=1", true},
    {"clientdblist -count", true},
    {"clientdbinfo cldbid=11", true},
    {"clientdbfind pattern=%a%", true},
    {"clientdbedit cldbid=11 client_description=", true},
    {"clientgetids cluid=serveradmin", true},
    {"clientgetdbidfromuid cluid=serveradmin", true},
    {"clientgetnamefromuid cluid=serveradmin", true},
    {"clientgetnamefromdbid cldbid=11", true},
    {"servergrouplist", true},
    {"servergroupadd name=Scan", true},
    {"servergroupcopy ssgid=6 tsgid=0 name=Kopie type=1", true},
    {"servergrouprename sgid=10 name=Scan2", true},
    {"servergroupaddclient sgid=10 cldbid=1", true},
    {"servergroupclientlist sgid=10 -names", true},
    {"servergroupsbyclientid cldbid=1", true},
    {"servergroupaddperm sgid=10 permsid=i_icon_id permvalue=1 permnegated=0 permskip=0", true},
    {"servergrouppermlist sgid=10 -permsid", true},
    {"servergroupdelperm sgid=10 permsid=i_icon_id", true},
    {"servergroupautoaddperm sgtype=30 permsid=i_icon_id permvalue=1 permnegated=0 permskip=0",
     true},
    {"servergroupautodelperm sgtype=30 permsid=i_icon_id", true},
    {"servergroupdelclient sgid=10 cldbid=1", true},
    {"servergroupdel sgid=10 force=1", true},
    {"channelgrouplist", true},
    {"channelgroupadd name=Scan", true},
    {"channelgroupcopy scgid=5 tcgid=0 name=Kopie type=1", true},
    {"channelgrouprename cgid=9 name=Scan2", true},
    {"setclientchannelgroup cgid=9 cid=1 cldbid=11", true},
    {"channelgroupclientlist", true},
    {"channelgroupaddperm cgid=9 permsid=i_icon_id permvalue=1", true},
    {"channelgrouppermlist cgid=9", true},
    {"channelgroupdelperm cgid=9 permsid=i_icon_id", true},
    {"channelgroupdel cgid=9 force=1", true},
    {"channeladdperm cid=1 permsid=i_icon_id permvalue=1", true},
    {"channelpermlist cid=1 -permsid", true},
    {"channeldelperm cid=1 permsid=i_icon_id", true},
    {"clientaddperm cldbid=11 permsid=i_icon_id permvalue=1 permskip=0", true},
    {"clientpermlist cldbid=11", true},
    {"clientdelperm cldbid=11 permsid=i_icon_id", true},
    {"channelclientaddperm cid=1 cldbid=11 permsid=i_icon_id permvalue=1", true},
    {"channelclientpermlist cid=1 cldbid=11", true},
    {"channelclientdelperm cid=1 cldbid=11 permsid=i_icon_id", true},
    {"permissionlist -new", true},
    {"permidgetbyname permsid=b_virtualserver_info_view", true},
    {"permfind permsid=i_client_talk_power", true},
    {"permoverview cid=2 cldbid=1 permid=0", true},
    {"banadd ip=127.0.0.9 time=60 banreason=", true},
    {"banclient clid=3 time=60 banreason=", true},
    {"banlist", true},
    {"bandel banid=1", true},
    {"bandelall", true},
    {"privilegekeyadd tokentype=0 tokenid1=7 tokenid2=0 tokendescription=", true},
    {"privilegekeylist", true},
    {"tokenadd tokentype=1 tokenid1=5 tokenid2=1", true},
    {"tokenlist", true},
    {"privilegekeydelete token=nope", false},
    {"tokendelete token=nope", false},
    {"privilegekeyuse token=nope", false},
    {"tokenuse token=nope", false},
    {"messageadd cluid=serveradmin subject= message=hallo", true},
    {"messagelist", true},
    {"messageget msgid=1", true},
    {"messageupdateflag msgid=1 flag=1", true},
    {"messagedel msgid=1", true},
    {"complainadd tcldbid=11 message=", true},
    {"complainlist", true},
    {"complaindel tcldbid=11 fcldbid=1", true},
    {"complainadd tcldbid=11 message=laut", true},
    {"complaindelall tcldbid=11", true},
    {"customsearch ident=% pattern=%", false},
    {"custominfo cldbid=11", false},
    {"ftcreatedir cid=1 cpw= dirname=\\/Scan", true},
    {"ftinitupload clientftfid=1 name=\\/Scan\\/a cid=1 cpw= size=3 overwrite=0 resume=0", true},
    {"ftinitdownload clientftfid=2 name=\\/nix cid=1 cpw= seekpos=0", true},
    {"ftlist", true},
    {"ftgetfilelist cid=1 cpw= path=\\/", true},
    {"ftgetfileinfo cid=1 cpw= name=\\/Scan", true},
    {"ftrenamefile cid=1 cpw= oldname=\\/Scan newname=\\/Scan2", true},
    {"ftstop serverftfid=1 delete=1", true},
    {"ftdeletefile cid=1 cpw= name=\\/Scan2", true},
    {"servernotifyregister event=server", true},
    {"servernotifyunregister", true},
    {"sim_join", true},
    {"sim_move clid=7 cid=1", true},
    {"sim_update clid=7 client_away=1 client_away_message=", true},
    {"sim_leave clid=7", true},
    {"clientkick clid=2 reasonid=4", true},
    {"clientkick clid=2 reasonid=5", true},
    {"clientdbdelete cldbid=11", true},
    {"servercreate virtualserver_name=Scan", true},
    {"serverstop sid=3", true},
    {"serverstart sid=3", true},
    {"serverstop sid=3", true},
    {"serverdelete sid=3", true},
    {"instanceedit serverinstance_guest_serverquery_group=1", true},
    {"nosuchcommand", false},
    {"logout", true},
    {"whoami", true},
    {"login serveradmin secret", true},
    {"whoami", true},
    {"quit", true},
};

// Commands that need no scan of their own: their replies are prose or they end the instance.
const std::set<std::string> kNotScanned = {"help", "serverprocessstop"};

TEST(Ts3SimReplies, NoReplyOrEventWritesAnEmptyValueAsKeyEquals) {
    Sim sim(DeterministicArgs());
    // A port above zero shows the simulator started and is listening.
    ASSERT_GT(sim.port(), 0);
    // Events too: a connection registered for everything watches all that the steps raise.
    QueryConn watcher(sim.port());
    ASSERT_EQ(watcher.Cmd("login serveradmin secret"), kOk);
    ASSERT_EQ(watcher.Cmd("use sid=1"), kOk);
    // Registering for all six kinds means moves, kicks, text messages and token use raised by the
    // steps all show up in the watcher's stream.
    for (const char* e : {"event=server", "event=channel id=0", "event=textserver",
                          "event=textchannel", "event=textprivate", "event=tokenused"}) {
        ASSERT_EQ(watcher.Cmd(std::string("servernotifyregister ") + e), kOk) << e;
    }

    // Only q's replies go through the per-step scan; its whoami reply from before login is kept in
    // seen for the bare-key checks at the end.
    QueryConn q(sim.port());
    // Before login, as the first thing a client may ask.
    std::string seen = q.Cmd("whoami");
    ASSERT_EQ(q.Cmd("login serveradmin secret"), kOk);
    // A set, so commands run more than once, such as serverinfo and whoami, are counted once.
    std::set<std::string> covered;
    for (const Step& step : kSteps) {
        const std::string reply = q.Cmd(step.line);
        // The name is the first word; with no blank, find returns npos and substr keeps the whole
        // line, so "sim_join" stays "sim_join".
        const std::string name = std::string(step.line).substr(0, std::string(step.line).find(' '));
        covered.insert(name);
        if (step.needs_ok) {
            // The size check guards the substr against a short reply; the last 19 characters must
            // equal kOk, so a data line followed by an error status fails here.
            EXPECT_TRUE(reply.size() >= 19 && reply.substr(reply.size() - 19) == kOk)
                << step.line << ": " << reply;
        }
        // Each offending line is its own failure and the loop goes on, so one run lists every
        // reply that writes "key=".
        for (const std::string& line : KeyEqualsEmpty(reply))
            ADD_FAILURE() << step.line << ": " << line;
        seen += reply;
    }
    // Collects what the watcher received while the steps ran, which is then scanned like a reply.
    const std::string events = watcher.Pending(300ms);
    // These two checks show that events really arrived, so an empty event stream cannot pass the
    // scan below unnoticed.
    EXPECT_NE(events.find("notifyclientmoved ctid=1 reasonid=4 "), std::string::npos) << events;
    EXPECT_NE(events.find("notifytextmessage "), std::string::npos) << events;
    for (const std::string& line : KeyEqualsEmpty(events)) ADD_FAILURE() << "event: " << line;

    // Every command that help lists was scanned.
    QueryConn lister(sim.port());
    // q ended with quit, so a new connection asks for the command list.
    const std::string help = lister.Cmd("help");
    for (std::size_t pos = 0, end; (end = help.find("\n\r", pos)) != std::string::npos;
         pos = end + 2) {
        const std::string line = help.substr(pos, end - pos);
        // Only lines starting with two blanks are taken as command entries; rfind at position 0 is
        // a prefix test, and other lines of help are skipped.
        if (line.rfind("  ", 0) != 0) continue;
        // The name runs from column 2 to the next blank; "  whoami ..." gives "whoami". With no
        // blank, npos minus 2 still takes the rest of the line.
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        if (kNotScanned.count(name) == 0) {
            // A help command missing from kSteps fails here by name, so a newly answered command
            // forces a new step.
            EXPECT_EQ(covered.count(name), 1u) << name;
        }
    }
    // The scan saw the empty values it is about: bare keys, not missing keys.
    EXPECT_NE(seen.find(" client_away_message "), std::string::npos);
    // Each key is searched with a blank on both sides, so "client_nickname=..." with a value does
    // not satisfy the check; only the bare key does.
    EXPECT_NE(seen.find(" client_nickname "), std::string::npos);
    EXPECT_NE(seen.find(" client_country "), std::string::npos);
}

}  // namespace
