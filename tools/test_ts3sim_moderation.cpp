// The simulator's moderation commands: bans, privilege keys, offline messages, complaints and
// custom client properties, over the wire and through the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/errors.h"
#include "query/session.h"
#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;

// Runs the simulator's moderation commands over a raw query connection, then through the library
// client, checking reply text, key order and the state each command leaves behind. Each test
// starts from the fixture's seeded server, so the ids and counts asserted here (one seeded ban,
// one privilege key, one offline message, one complaint) depend on that seed and on the order of
// commands within the test. Raw replies are compared in escaped wire form, where \s stands for a
// space and \p for a pipe, as the library test's unescaped strings confirm. kNoPermission is the
// exact refusal line, with its trailing newline and carriage return, expected when a protected
// client is banned.
const std::string kNoPermission =
    "error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=21185\n\r";

// The entry of clientlist that holds the escaped nickname, or an empty one.
Entry ClientNamed(QueryConn& q, const std::string& nickname, const std::string& flags = "") {
    // Sends clientlist again on every call, so the result reflects the server at that moment.
    // Flags are appended as they stand and must therefore begin with a space, as in " -uid".
    for (const Entry& e : ParseData(q.Cmd("clientlist" + flags))) {
        // The comparison uses the escaped wire form, so callers pass "Gast\\s1" rather than a name
        // with a real space. If nicknames repeat, the first match wins.
        if (Value(e, "client_nickname") == nickname) return e;
    }
    // An empty Entry means no client matched; callers test for this with empty().
    return {};
}

TEST_F(Ts3SimTest, HelpListsTheModerationCommandsForLoggedInUsersWithAServer) {
    // A plain connection with no login, so every command below must be refused rather than run.
    QueryConn q(sim_.port());
    const std::string help = q.Cmd("help");
    for (const char* name :
         {"banclient",       "banlist",           "banadd",          "bandel",
          "bandelall",       "privilegekeylist",  "privilegekeyadd", "privilegekeydelete",
          "privilegekeyuse", "tokenlist",         "tokenadd",        "tokendelete",
          "tokenuse",        "messagelist",       "messageadd",      "messagedel",
          "messageget",      "messageupdateflag", "complainlist",    "complainadd",
          "complaindel",     "complaindelall",    "customsearch",    "custominfo"}) {
        // The leading newline pair with two spaces and the trailing " ** " marker anchor both ends
        // of the name, so a command cannot match as part of a longer one. " ** " marks commands
        // that need a selected server; instance-wide ones carry " *  " instead.
        EXPECT_NE(help.find("\n\r  " + std::string(name) + " ** "), std::string::npos) << name;
        // The bare names lack their required parameters, so this reply shows that the login check
        // comes before any parameter check.
        EXPECT_EQ(q.Cmd(name), "error id=518 msg=not\\slogged\\sin\n\r") << name;
    }
}

TEST_F(Ts3SimTest, BansAreAddedListedAndRemoved) {
    auto q = Admin();
    // One made-up rule to start with, in the server's key order.
    std::vector<Entry> bans = ParseData(q->Cmd("banlist"));
    // Exactly one seeded rule, with banid 1. Every id asserted below (2, 3, 4, 5) continues from
    // it.
    ASSERT_EQ(bans.size(), 1u);
    EXPECT_EQ(Keys(bans[0]),
              (std::vector<std::string>{"banid", "ip", "name", "uid", "mytsid", "lastnickname",
                                        "created", "duration", "invokername", "invokercldbid",
                                        "invokeruid", "reason", "enforcements"}));
    EXPECT_EQ(Value(bans[0], "name"), "Troll.*");
    EXPECT_EQ(Value(bans[0], "reason"), "Spam\\s\\p\\sBeleidigungen");

    // With no ip, name or uid, the rule could never match anyone, so it is refused instead of
    // stored.
    EXPECT_EQ(q->Cmd("banadd time=0 banreason=x"), kBadParam);  // matches nothing
    // A negative time fails numeric conversion. time=0 and time=600 are accepted, and so is an
    // empty banreason.
    EXPECT_EQ(q->Cmd("banadd uid=abc\\/= time=-1 banreason="),
              "error id=1540 msg=convert\\serror\n\r");
    // Gets banid 2, the next id after the seeded rule.
    EXPECT_EQ(q->Cmd("banadd uid=abc\\/= time=600 banreason="), "banid=2\n\r" + std::string(kOk));

    // Banning a client makes one rule for its address and one for its identity, and it is gone.
    const Entry guest = ClientNamed(*q, "Gast\\s1", " -uid");
    // The -uid flag is passed so that the entry carries client_unique_identifier for the
    // comparison with the identity rule below.
    ASSERT_FALSE(guest.empty());
    const std::string clid = Value(guest, "clid");
    // One banclient yields two ids: 3 for the address rule and 4 for the identity rule, as the
    // checks on bans[2] and bans[3] confirm.
    EXPECT_EQ(q->Cmd("banclient clid=" + clid + " time=0 banreason=zu\\slaut"),
              "banid=3\n\rbanid=4\n\r" + std::string(kOk));
    EXPECT_TRUE(ClientNamed(*q, "Gast\\s1").empty());
    // The ban removed the client, so its clid is now unknown.
    EXPECT_EQ(q->Cmd("banclient clid=" + clid + " time=0 banreason="),
              "error id=512 msg=invalid\\sclientID\n\r");
    bans = ParseData(q->Cmd("banlist"));
    ASSERT_EQ(bans.size(), 4u);
    // rfind at position 0 is a starts-with test. The address rule holds a loopback address because
    // the test connects locally, and it carries no uid.
    EXPECT_EQ(Value(bans[2], "ip").rfind("127.0.0.", 0), 0u);
    EXPECT_EQ(Value(bans[2], "uid"), "");
    EXPECT_EQ(Value(bans[3], "uid"), Value(guest, "client_unique_identifier"));
    EXPECT_EQ(Value(bans[3], "lastnickname"), "Gast\\s1");
    EXPECT_EQ(Value(bans[3], "reason"), "zu\\slaut");
    // invokername records who issued the ban, which here is the admin query's own nickname.
    EXPECT_EQ(Value(bans[3], "invokername"), q->SelfNick());

    // The protected guest and query clients cannot be banned.
    const std::string guarded = Value(ClientNamed(*q, "Gesch\xc3\xbctzter\\sGast"), "clid");
    // Only the protected guest is tried here, and the ban is refused with the shared permission
    // error.
    EXPECT_EQ(q->Cmd("banclient clid=" + guarded + " time=0 banreason="), kNoPermission);

    EXPECT_EQ(q->Cmd("bandel banid=1"), kOk);
    // Deleting an id that is already gone gives the empty-result reply, while a missing banid is a
    // bad parameter.
    EXPECT_EQ(q->Cmd("bandel banid=1"), kEmpty);
    EXPECT_EQ(q->Cmd("bandel"), kBadParam);
    // Three rules remain: 2, 3 and 4.
    EXPECT_EQ(ParseData(q->Cmd("banlist")).size(), 3u);
    EXPECT_EQ(q->Cmd("bandelall"), kOk);
    // Once no rule is left, banlist answers with kEmpty instead of an empty data block.
    EXPECT_EQ(q->Cmd("banlist"), kEmpty);

    // Rules belong to their server.
    EXPECT_EQ(q->Cmd("banadd name=x time=0 banreason="), "banid=5\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("use port=9988 -virtual"), kOk);
    // 9988 is a second server with no rules of its own.
    EXPECT_EQ(q->Cmd("banlist"), kEmpty);
}

TEST_F(Ts3SimTest, PrivilegeKeysAreMadeListedUsedAndRemoved) {
    auto q = Admin();
    std::vector<Entry> keys = ParseData(q->Cmd("privilegekeylist"));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(Keys(keys[0]),
              (std::vector<std::string>{"token", "token_type", "token_id1", "token_id2",
                                        "token_created", "token_description", "token_customset"}));
    // The seeded key targets group 6.
    EXPECT_EQ(Value(keys[0], "token_id1"), "6");
    EXPECT_EQ(Value(keys[0], "token_description"), "default\\sserveradmin\\sprivilege\\skey");
    // Kept so the seeded key can be deleted at the end, which leaves the list empty.
    const std::string seeded = Value(keys[0], "token");

    // tokentype 0 is a server group key, here for group 9, and it has a tokenid2 of 0.
    const std::string added = q->Cmd(
        "privilegekeyadd tokentype=0 tokenid1=9 tokenid2=0 "
        "tokendescription=F\xc3\xbcr\\sG\xc3\xa4ste");
    const Entry token = SingleEntry(added);
    ASSERT_EQ(Keys(token), std::vector<std::string>{"token"});
    // The value is unescaped before counting in case it holds escape sequences. The token is 40
    // characters long.
    EXPECT_EQ(UnescapeValue(Value(token, "token")).size(), 40u);
    // A channel group key with tokenid2=0 is refused, while tokenid1=5 tokenid2=1 is accepted
    // further down. tokentype=2 is refused even when a channel is given.
    EXPECT_EQ(q->Cmd("privilegekeyadd tokentype=1 tokenid1=5 tokenid2=0"), kBadParam);
    EXPECT_EQ(q->Cmd("privilegekeyadd tokentype=2 tokenid1=5 tokenid2=1"), kBadParam);
    // The old name answers the same.
    const std::string list = q->Cmd("privilegekeylist");
    // tokenlist and privilegekeylist give byte-identical replies.
    EXPECT_EQ(q->Cmd("tokenlist"), list);
    keys = ParseData(list);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(Value(keys[1], "token"), Value(token, "token"));
    EXPECT_EQ(Value(keys[1], "token_type"), "0");
    EXPECT_EQ(Value(keys[1], "token_id2"), "0");
    EXPECT_EQ(Value(keys[1], "token_description"), "F\xc3\xbcr\\sG\xc3\xa4ste");

    // Using a key puts this query client into the key's group, once; the key is used up.
    EXPECT_EQ(q->Cmd("privilegekeyuse token=" + Value(token, "token")), kOk);
    // The query login was already in group 2; the key adds 9, which gives "2,9".
    EXPECT_EQ(Value(ClientNamed(*q, q->SelfNick(), " -groups"), "client_servergroups"), "2,9");
    // The key was consumed by its first use, so a second use gets kEmpty.
    EXPECT_EQ(q->Cmd("tokenuse token=" + Value(token, "token")), kEmpty);
    // A channel group key changes the channel group in its channel (the query client is in 1).
    const Entry channel_key = SingleEntry(q->Cmd("tokenadd tokentype=1 tokenid1=5 tokenid2=1"));
    EXPECT_EQ(q->Cmd("tokenuse token=" + Value(channel_key, "token")), kOk);
    const Entry self = ClientNamed(*q, q->SelfNick(), " -groups");
    // The server groups are unchanged by a channel group key.
    EXPECT_EQ(Value(self, "client_servergroups"), "2,9");
    EXPECT_EQ(Value(self, "client_channel_group_id"), "5");

    EXPECT_EQ(q->Cmd("privilegekeydelete token=nope"), kEmpty);
    // Both added keys were consumed by use, so deleting the seeded one empties the list.
    EXPECT_EQ(q->Cmd("tokendelete token=" + seeded), kOk);
    EXPECT_EQ(q->Cmd("privilegekeylist"), kEmpty);
}

TEST_F(Ts3SimTest, OfflineMessagesAndComplaints) {
    auto q = Admin();
    std::vector<Entry> messages = ParseData(q->Cmd("messagelist"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Keys(messages[0]),
              (std::vector<std::string>{"msgid", "cluid", "subject", "timestamp", "flag_read"}));
    // The seeded message starts unread.
    EXPECT_EQ(Value(messages[0], "flag_read"), "0");
    // messageget adds the message body but leaves out flag_read.
    const Entry got = SingleEntry(q->Cmd("messageget msgid=1"));
    EXPECT_EQ(Keys(got),
              (std::vector<std::string>{"msgid", "cluid", "subject", "message", "timestamp"}));
    EXPECT_EQ(Value(got, "message"),
              "Hallo!\\nGibt\\ses\\seinen\\sChannel\\sf\xc3\xbcr\\sG\xc3\xa4ste?\\s\\p\\sDanke");
    // Reading marks it read; the flag can be set back.
    EXPECT_EQ(Value(ParseData(q->Cmd("messagelist"))[0], "flag_read"), "1");
    EXPECT_EQ(q->Cmd("messageupdateflag msgid=1 flag=0"), kOk);
    EXPECT_EQ(Value(ParseData(q->Cmd("messagelist"))[0], "flag_read"), "0");
    // flag=2 is refused as a bad parameter.
    EXPECT_EQ(q->Cmd("messageupdateflag msgid=1 flag=2"), kBadParam);

    // A message to oneself shows in the list; one to somebody else does not.
    EXPECT_EQ(q->Cmd("messageadd cluid=serveradmin subject=Notiz message=a\\sb"), kOk);
    // Stored as msgid 3, while the note above took 2. It is left out of the list because it is
    // addressed to someone else.
    EXPECT_EQ(q->Cmd("messageadd cluid=jemand subject=x message=y"), kOk);
    // A message parameter is required.
    EXPECT_EQ(q->Cmd("messageadd cluid=jemand subject=x"), kBadParam);
    messages = ParseData(q->Cmd("messagelist"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(Value(messages[1], "cluid"), "serveradmin");
    EXPECT_EQ(Value(messages[1], "subject"), "Notiz");
    // msgid 3 exists but belongs to another recipient, so it reads as absent.
    EXPECT_EQ(q->Cmd("messageget msgid=3"), kEmpty);  // not ours
    EXPECT_EQ(q->Cmd("messagedel msgid=1"), kOk);
    // A second delete of the same id gets kEmpty.
    EXPECT_EQ(q->Cmd("messagedel msgid=1"), kEmpty);

    std::vector<Entry> complaints = ParseData(q->Cmd("complainlist"));
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_EQ(Keys(complaints[0]), (std::vector<std::string>{"tcldbid", "tname", "fcldbid", "fname",
                                                             "message", "timestamp"}));
    // The seeded complaint's target is kept so its complaints can be cleared at the end.
    const std::string juergen = Value(complaints[0], "tcldbid");
    EXPECT_EQ(Value(complaints[0], "tname"), "J\xc3\xbcrgen");
    const std::string besucher = Value(ClientNamed(*q, "Besucher\\s2"), "client_database_id");
    EXPECT_EQ(q->Cmd("complainadd tcldbid=" + besucher + " message=spammt\\s\\p\\sflucht"), kOk);
    // An unknown target database id gets kEmpty instead of a client error.
    EXPECT_EQ(q->Cmd("complainadd tcldbid=999 message=x"), kEmpty);
    // tcldbid filters the list to one target.
    complaints = ParseData(q->Cmd("complainlist tcldbid=" + besucher));
    ASSERT_EQ(complaints.size(), 1u);
    // 1 is the query login's own database id, recorded as the source.
    EXPECT_EQ(Value(complaints[0], "fcldbid"), "1");
    EXPECT_EQ(Value(complaints[0], "fname"), q->SelfNick());
    EXPECT_EQ(Value(complaints[0], "message"), "spammt\\s\\p\\sflucht");
    // No client has database id 0, so the filter leaves nothing.
    EXPECT_EQ(q->Cmd("complainlist tcldbid=0"), kEmpty);
    // Deletion needs the exact pair of target and source; source 2 matches nothing.
    EXPECT_EQ(q->Cmd("complaindel tcldbid=" + besucher + " fcldbid=2"), kEmpty);
    EXPECT_EQ(q->Cmd("complaindel tcldbid=" + besucher + " fcldbid=1"), kOk);
    // Clears every complaint against the seeded target, which empties the whole list.
    EXPECT_EQ(q->Cmd("complaindelall tcldbid=" + juergen), kOk);
    EXPECT_EQ(q->Cmd("complainlist"), kEmpty);
}

TEST_F(Ts3SimTest, CustomPropertiesAreSearchedAndRead) {
    auto q = Admin();
    const std::string juergen = Value(ClientNamed(*q, "J\xc3\xbcrgen"), "client_database_id");
    const std::string guest = Value(ClientNamed(*q, "Gast\\s1"), "client_database_id");
    // The id in the first entry only.
    EXPECT_EQ(q->Cmd("custominfo cldbid=" + juergen),
              "cldbid=" + juergen +
                  " ident=forum_id value=4711|ident=team value=Rot\\s\\p\\sBlau\n\r" + kOk);
    // An unknown database id gets kEmpty, and a missing one is a bad parameter.
    EXPECT_EQ(q->Cmd("custominfo cldbid=999"), kEmpty);
    EXPECT_EQ(q->Cmd("custominfo"), kBadParam);
    // Patterns use % for any run of characters and _ for exactly one. %1% matches both 4711 and
    // 815.
    EXPECT_EQ(q->Cmd("customsearch ident=forum_id pattern=%1%"),
              "cldbid=" + juergen + " ident=forum_id value=4711|cldbid=" + guest +
                  " ident=forum_id value=815\n\r" + kOk);
    // Matching ignores case here: "rot _ %" matches "Rot | Blau", with _ standing for the pipe.
    EXPECT_EQ(q->Cmd("customsearch ident=team pattern=rot\\s_\\s%"),
              "cldbid=" + juergen + " ident=team value=Rot\\s\\p\\sBlau\n\r" + kOk);
    // No team value starts with "Gr", so the reply is kEmpty.
    EXPECT_EQ(q->Cmd("customsearch ident=team pattern=Gr%"), kEmpty);
}

// The library against the simulator: the replies as the simulator writes them fill the records.
TEST_F(Ts3SimTest, LibraryModeratesThroughTheSimulator) {
    using namespace KestrunTS3A;
    TKestrunTS3 S(u"127.0.0.1", static_cast<std::uint16_t>(sim_.port()));
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Login(u"serveradmin", u"secret");
    // Selects the first server by port, where the seeded rule lives.
    S.UseByPort(9987);

    TBanListResponse Bans;
    S.BanList(Bans);
    // The library unescapes \s and \p, so the reason reads with a real space and pipe. The
    // name-only rule has an empty ip.
    EXPECT_EQ(Bans.name, StringArray{u"Troll.*"});
    EXPECT_EQ(Bans.reason, StringArray{u"Spam | Beleidigungen"});
    EXPECT_EQ(Bans.ip, StringArray{u""});
    TClientFindResponse Found;
    // Expected to find the seeded visitor client and return a positive clid.
    S.ClientFind(u"Besucher", Found);
    ASSERT_GT(Found.clid, 0);
    TBanClientResponse Banned;
    // The reason holds spaces and a pipe, so it tests escaping on send and unescaping on read.
    S.BanClient(Found.clid, 0, u"zu laut | 2x", Banned);
    // Ids 2 and 3 follow the single seeded rule, because this test starts from a fresh seed.
    EXPECT_EQ(Banned.banid1, 2);
    EXPECT_EQ(Banned.banid2, 3);
    std::int64_t Id = 0;
    S.BanAdd(u"", u"Jürgen.*", u"", 60, u"", Id);
    EXPECT_EQ(Id, 4);
    S.BanList(Bans);
    // The seeded rule, both rules from banclient, and the name rule from BanAdd.
    EXPECT_EQ(Bans.banid, (Int64Array{1, 2, 3, 4}));
    EXPECT_EQ(Bans.reason[2], u"zu laut | 2x");
    EXPECT_EQ(Bans.name[3], u"Jürgen.*");
    EXPECT_EQ(Bans.duration[3], 60);
    S.BanDel(2);
    S.BanDelAll();
    // With every rule deleted, the empty reply is raised as TTS3Error by default.
    // FIgnoreEmptyResult turns it into an empty record instead. The flag is cleared again so that
    // later calls throw.
    EXPECT_THROW(S.BanList(Bans), TTS3Error);
    S.FIgnoreEmptyResult = true;
    S.BanList(Bans);
    EXPECT_TRUE(Bans.banid.empty());
    S.FIgnoreEmptyResult = false;

    TPrivilegeKeyAddResponse Key;
    // A server group key for group 9.
    S.PrivilegeKeyAdd(9, u"für Gäste", u"", Key);
    EXPECT_EQ(Key.token.size(), 40u);
    TPrivelegeKeyListResponse Keys;
    S.TokenList(Keys);
    ASSERT_EQ(Keys.token.size(), 2u);
    EXPECT_EQ(Keys.token[1], Key.token);
    // A server group key (type 0) reads back as false.
    EXPECT_EQ(Keys.token_type[1], false);
    EXPECT_EQ(Keys.token_description[1], u"für Gäste");
    S.TokenUse(Key.token);
    // TokenUse consumed the key; PrivilegeKeyUse, the other name for the same command, then fails.
    EXPECT_THROW(S.PrivilegeKeyUse(Key.token), TTS3Error);
    TClientInfoResponse Me;
    TWhoAmIResponse Who;
    // WhoAmI supplies the query client's own clid for ClientInfo.
    S.WhoAmI(Who);
    S.ClientInfo(Who.client_id, Me);
    // Group 2 from the login, plus 9 from the key.
    EXPECT_EQ(Me.client_servergroups, (Int64Array{2, 9}));

    TMessageListResponse Messages;
    S.MessageList(Messages);
    ASSERT_EQ(Messages.msgid.size(), 1u);
    TMessageGetResponse Message;
    S.MessageGet(Messages.msgid[0], Message);
    EXPECT_EQ(Message.subject, u"Frage zum Server");
    // \n is unescaped to a real newline, and \s and \p to a space and a pipe.
    EXPECT_EQ(Message.message, u"Hallo!\nGibt es einen Channel für Gäste? | Danke");
    S.MessageAdd(u"serveradmin", u"a|b", u"c d");
    S.MessageList(Messages);
    EXPECT_EQ(Messages.subject, (StringArray{u"Frage zum Server", u"a|b"}));
    // The seeded message was marked read by MessageGet above; the new one is unread.
    EXPECT_EQ(Messages.flag_read, (BooleanArray{true, false}));

    TComplainListResponse Complaints;
    S.ComplainList(Complaints);
    ASSERT_EQ(Complaints.tcldbid.size(), 1u);
    TCustomInfoResponse Custom;
    // The raw tests show that the seeded complaint's target is the client that holds forum_id and
    // team.
    S.CustomInfo(Complaints.tcldbid[0], Custom);
    // The reply writes cldbid only in the first entry, and the library fills one scalar from it.
    EXPECT_EQ(Custom.cldbid, Complaints.tcldbid[0]);
    EXPECT_EQ(Custom.ident, (StringArray{u"forum_id", u"team"}));
    EXPECT_EQ(Custom.value, (StringArray{u"4711", u"Rot | Blau"}));
    TCustomSearchResponse Search;
    // The pattern's spaces and pipe must be escaped by the library to match "Rot | Blau".
    S.CustomSearch(u"team", u"% | %", Search);
    EXPECT_EQ(Search.cldbid, Int64Array{Complaints.tcldbid[0]});
}

}  // namespace
