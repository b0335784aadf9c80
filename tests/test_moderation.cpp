// Bans, privilege keys, offline messages, complaints and custom client properties against the
// scripted loopback server: the exact bytes sent, and how replies written as a server writes
// them land in the records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_test.h"
#include "loopback_server.h"
#include "query/session.h"
#include "query/traffic_log.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;

// Tests the moderation commands of a TKestrunTS3 session against the TCommandTest fixture.
// Exchange arms one scripted reply, runs a call on the fixture's session S and returns the bytes
// the session sent. Each test either compares those bytes with the expected command line or reads
// the response records the reply filled. The replies model the server's conventions: rows joined
// by '|', a key without '=' for an empty value, and escapes such as \s, \p and \/. Failures come
// back as TTS3Error, and the session field FIgnoreEmptyResult decides whether error 1281 throws or
// clears the record.
const std::string Ok = "error id=0 msg=ok\n\r";
// Error 1281 is the empty-result reply; it is the only error that FIgnoreEmptyResult lets through.
const std::string Empty = "error id=1281 msg=database\\sempty\\sresult\\sset\n\r";
// A refusal reply; tests use it to show that a failing call throws TTS3Error and leaves the output
// record as it was before the call.
const std::string Refused =
    "error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=0\n\r";

// The session S and the Exchange helper used by every TEST_F below come from TCommandTest.
class Moderation : public Testing::TCommandTest {};

TEST_F(Moderation, SendsExactBytes) {
    // One row of the byte table: a label for failure output, a call on the session, and the exact
    // line the session must send.
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&)> Call;
        std::string Bytes;
    };
    // The output records live outside the table because the lambdas capture them by reference, so
    // they must outlive Cases; their contents are not checked here.
    TPrivelegeKeyListResponse Keys;
    TPrivilegeKeyAddResponse Key;
    TMessageListResponse Messages;
    TMessageGetResponse Message;
    TComplainListResponse Complaints;
    TBanClientResponse Banned;
    TBanListResponse Bans;
    TCustomSearchResponse Found;
    TCustomInfoResponse Custom;
    std::int64_t BanID = 0;
    // Points the table pins down: a server group key (false) sends tokenid2=0 whatever Id2 is
    // passed (7 becomes 0), while a channel group key sends Id2 as given, even -1. An empty
    // description or custom set is left out, but one blank is sent as \s. Empty messageadd texts
    // and an empty ban reason are still sent as "key=". A complainlist target of 0 is sent, a
    // negative one drops the filter, and banadd leaves out each empty pattern.
    const std::vector<TCase> Cases = {
        {"privilegekeylist", [&](TKestrunTS3& S) { S.PrivilegeKeyList(Keys); },
         "privilegekeylist\n\r"},
        {"privilegekeyadd, server group key sends 0 for the second id",
         [&](TKestrunTS3& S) { S.PrivilegeKeyAdd(false, 6, 7, u"", u"", Key); },
         "privilegekeyadd tokentype=0 tokenid1=6 tokenid2=0\n\r"},
        {"privilegekeyadd, channel group key with description and custom set",
         [&](TKestrunTS3& S) {
             // Escaping example: "Für Jürgen|Gäste/Team" goes out as UTF-8 with the blank as \s,
             // '|' as \p and '/' as \/. In the custom set, '=' stays as it is and the single
             // backslash is doubled.
             S.PrivilegeKeyAdd(true, 5, -1, u"Für Jürgen|Gäste/Team", u"ident=forum_id value=a\\b",
                               Key);
         },
         "privilegekeyadd tokentype=1 tokenid1=5 tokenid2=-1 "
         "tokendescription=F\xc3\xbcr\\sJ\xc3\xbcrgen\\pG\xc3\xa4ste\\/Team "
         "tokencustomset=ident=forum_id\\svalue=a\\\\b\n\r"},
        {"privilegekeyadd, a description of one blank is sent",
         [&](TKestrunTS3& S) { S.PrivilegeKeyAdd(true, 5, 2, u" ", u"", Key); },
         "privilegekeyadd tokentype=1 tokenid1=5 tokenid2=2 tokendescription=\\s\n\r"},
        {"privilegekeyadd, custom set without description",
         [&](TKestrunTS3& S) { S.PrivilegeKeyAdd(false, 6, 0, u"", u"x", Key); },
         "privilegekeyadd tokentype=0 tokenid1=6 tokenid2=0 tokencustomset=x\n\r"},
        {"privilegekeyadd, server group form",
         [&](TKestrunTS3& S) { S.PrivilegeKeyAdd(9, u"Admin", u"", Key); },
         "privilegekeyadd tokentype=0 tokenid1=9 tokenid2=0 tokendescription=Admin\n\r"},
        {"privilegekeydelete", [](TKestrunTS3& S) { S.PrivilegeKeyDelete(u"ab+c/d e"); },
         "privilegekeydelete token=ab+c\\/d\\se\n\r"},
        {"privilegekeyuse", [](TKestrunTS3& S) { S.PrivilegeKeyUse(u"ab+c/d"); },
         "privilegekeyuse token=ab+c\\/d\n\r"},
        {"messagelist", [&](TKestrunTS3& S) { S.MessageList(Messages); }, "messagelist\n\r"},
        {"messageadd, escaped with line breaks",
         [](TKestrunTS3& S) {
             // Line breaks, carriage returns and tabs become \n, \r and \t. The expected literal
             // is split after \x9f because "\x9fe" would be read as a single hex escape that
             // swallows the 'e'.
             S.MessageAdd(u"uid/1=", u"Grüße | Termin", u"Zeile 1\nZeile 2\r\tEnde");
         },
         "messageadd cluid=uid\\/1= subject=Gr\xc3\xbc\xc3\x9f"
         "e\\s\\p\\sTermin "
         "message=Zeile\\s1\\nZeile\\s2\\r\\tEnde\n\r"},
        {"messageadd, empty texts", [](TKestrunTS3& S) { S.MessageAdd(u"", u"", u""); },
         "messageadd cluid= subject= message=\n\r"},
        {"messagedel", [](TKestrunTS3& S) { S.MessageDel(12); }, "messagedel msgid=12\n\r"},
        {"messageget", [&](TKestrunTS3& S) { S.MessageGet(-3, Message); },
         "messageget msgid=-3\n\r"},
        {"messageupdateflag false", [](TKestrunTS3& S) { S.MessageUpdateFlag(4, false); },
         "messageupdateflag msgid=4 flag=0\n\r"},
        {"messageupdateflag true", [](TKestrunTS3& S) { S.MessageUpdateFlag(4, true); },
         "messageupdateflag msgid=4 flag=1\n\r"},
        {"complainlist unfiltered", [&](TKestrunTS3& S) { S.ComplainList(Complaints); },
         "complainlist\n\r"},
        {"complainlist, 0 is a filter", [&](TKestrunTS3& S) { S.ComplainList(0, Complaints); },
         "complainlist tcldbid=0\n\r"},
        {"complainlist, negative is none", [&](TKestrunTS3& S) { S.ComplainList(-5, Complaints); },
         "complainlist\n\r"},
        {"complainlist filtered", [&](TKestrunTS3& S) { S.ComplainList(17, Complaints); },
         "complainlist tcldbid=17\n\r"},
        {"complainadd", [](TKestrunTS3& S) { S.ComplainAdd(17, u"spammt | flucht"); },
         "complainadd tcldbid=17 message=spammt\\s\\p\\sflucht\n\r"},
        {"complaindelall", [](TKestrunTS3& S) { S.ComplainDelAll(17); },
         "complaindelall tcldbid=17\n\r"},
        {"complaindel", [](TKestrunTS3& S) { S.ComplainDel(17, 3); },
         "complaindel tcldbid=17 fcldbid=3\n\r"},
        {"banclient, time 0 and reason",
         [&](TKestrunTS3& S) { S.BanClient(5, 0, u"Beleidigung/Spam | 2x", Banned); },
         "banclient clid=5 time=0 banreason=Beleidigung\\/Spam\\s\\p\\s2x\n\r"},
        {"banclient, empty reason still sent",
         [&](TKestrunTS3& S) { S.BanClient(5, 3600, u"", Banned); },
         "banclient clid=5 time=3600 banreason=\n\r"},
        {"banlist", [&](TKestrunTS3& S) { S.BanList(Bans); }, "banlist\n\r"},
        {"banadd, every pattern",
         [&](TKestrunTS3& S) {
             // Wildcards '*' and '.' pass unescaped, only '/' in the uid is escaped, and a time of
             // -1 is sent as written.
             S.BanAdd(u"127.0.0.*", u"Jürgen.*", u"abc/=", -1, u"zu laut", BanID);
         },
         "banadd ip=127.0.0.* name=J\xc3\xbcrgen.* uid=abc\\/= time=-1 banreason=zu\\slaut\n\r"},
        {"banadd, only the uid", [&](TKestrunTS3& S) { S.BanAdd(u"", u"", u"x", 60, u"", BanID); },
         "banadd uid=x time=60 banreason=\n\r"},
        {"banadd, no pattern at all",
         [&](TKestrunTS3& S) { S.BanAdd(u"", u"", u"", 0, u"r", BanID); },
         "banadd time=0 banreason=r\n\r"},
        {"bandel", [](TKestrunTS3& S) { S.BanDel(9223372036854775807); },
         "bandel banid=9223372036854775807\n\r"},
        {"bandelall", [](TKestrunTS3& S) { S.BanDelAll(); }, "bandelall\n\r"},
        {"customsearch, pattern with blanks",
         [&](TKestrunTS3& S) { S.CustomSearch(u"forum_id", u"%Jürgen Maier%", Found); },
         "customsearch ident=forum_id pattern=%J\xc3\xbcrgen\\sMaier%\n\r"},
        {"custominfo", [&](TKestrunTS3& S) { S.CustomInfo(17, Custom); },
         "custominfo cldbid=17\n\r"},
        // The second name of the privilege-key set sends the very same lines.
        {"tokenlist", [&](TKestrunTS3& S) { S.TokenList(Keys); }, "privilegekeylist\n\r"},
        {"tokenadd", [&](TKestrunTS3& S) { S.TokenAdd(true, 5, 2, u"a b", u"c", Key); },
         "privilegekeyadd tokentype=1 tokenid1=5 tokenid2=2 tokendescription=a\\sb "
         "tokencustomset=c\n\r"},
        {"tokenadd, server group key",
         [&](TKestrunTS3& S) { S.TokenAdd(false, 6, 7, u"", u"", Key); },
         "privilegekeyadd tokentype=0 tokenid1=6 tokenid2=0\n\r"},
        {"tokenadd, server group form", [&](TKestrunTS3& S) { S.TokenAdd(9, u"", u"", Key); },
         "privilegekeyadd tokentype=0 tokenid1=9 tokenid2=0\n\r"},
        {"tokendelete", [](TKestrunTS3& S) { S.TokenDelete(u"ab+c/d e"); },
         "privilegekeydelete token=ab+c\\/d\\se\n\r"},
        {"tokenuse", [](TKestrunTS3& S) { S.TokenUse(u"ab+c/d"); },
         "privilegekeyuse token=ab+c\\/d\n\r"},
    };
    // Each case gets its own Ok reply, so every call succeeds and only the sent line is compared;
    // the case name is printed on a mismatch.
    for (const TCase& C : Cases) {
        EXPECT_EQ(Exchange(Ok, [&] { C.Call(S); }), C.Bytes) << C.Name;
    }
}

// ---- Bans -----------------------------------------------------------------------------------

TEST_F(Moderation, BanClientTakesTheIdsOfTheFirstTwoLines) {
    // banid1 comes from the first reply line and banid2 from the second line when that line
    // carries a banid.
    TBanClientResponse R;
    Exchange("banid=7\n\rbanid=8\n\r" + Ok, [&] { S.BanClient(5, 0, u"", R); });
    EXPECT_EQ(R.banid1, 7);
    EXPECT_EQ(R.banid2, 8);
    // One rule: the second line is the error line, which has no id.
    Exchange("banid=9\n\r" + Ok, [&] { S.BanClient(5, 0, u"", R); });
    EXPECT_EQ(R.banid1, 9);
    // With only one banid line, the second line is the error line, so banid2 falls back to -1.
    EXPECT_EQ(R.banid2, -1);
    // No rule line at all: the reply has no second line.
    Exchange(Ok, [&] { S.BanClient(5, 0, u"", R); });
    EXPECT_EQ(R.banid1, -1);
    EXPECT_EQ(R.banid2, -1);
    // Refused: nothing is written.
    R = {1, 2};
    Exchange(Refused, [&] { EXPECT_THROW(S.BanClient(5, 0, u"", R), TTS3Error); });
    EXPECT_EQ(R.banid1, 1);
    EXPECT_EQ(R.banid2, 2);
}

// The new id is read from the banid key of the reply.
TEST_F(Moderation, BanAddGivesTheNewId) {
    std::int64_t Id = 0;
    Exchange("banid=42\n\r" + Ok, [&] { S.BanAdd(u"", u"", u"x", 0, u"", Id); });
    EXPECT_EQ(Id, 42);
    Exchange(Refused, [&] { EXPECT_THROW(S.BanAdd(u"", u"", u"x", 0, u"", Id), TTS3Error); });
    // The refusal threw before anything was written, so the 42 from the earlier call survives.
    EXPECT_EQ(Id, 42);
    // A successful reply without a banid line resets the id to -1, not to 0.
    Exchange(Ok, [&] { S.BanAdd(u"", u"", u"x", 0, u"", Id); });
    EXPECT_EQ(Id, -1);
}

TEST_F(Moderation, BanListColumns) {
    TBanListResponse R;
    Exchange(
        "banid=3 ip=127.0.0.2 name uid created=1700000000 duration=0 "
        "invokername=serveradmin\\sfrom\\s127.0.0.1:4711 invokercldbid=1 invokeruid=serveradmin "
        "reason=Beleidigung\\/Spam\\s\\p\\s2x enforcements=4|"
        "banid=4 ip name=J\xc3\xbcrgen.* uid=abc\\/= created=1700000100 duration=3600 "
        "invokername=Admin invokercldbid=2 invokeruid=xyz= reason enforcements=0|"
        "banid=5\n\r" +
            Ok,
        [&] { S.BanList(R); });
    EXPECT_EQ(R.banid, (Int64Array{3, 4, 5}));
    EXPECT_EQ(R.ip, (StringArray{u"127.0.0.2", u"", u""}));
    EXPECT_EQ(R.name, (StringArray{u"", u"Jürgen.*", u""}));
    EXPECT_EQ(R.uid, (StringArray{u"", u"abc/=", u""}));
    EXPECT_EQ(R.created, (Int64Array{1700000000, 1700000100, -1}));
    EXPECT_EQ(R.duration, (Int64Array{0, 3600, -1}));
    EXPECT_EQ(R.invokername, (StringArray{u"serveradmin from 127.0.0.1:4711", u"Admin", u""}));
    EXPECT_EQ(R.invokercldbid, (Int64Array{1, 2, -1}));
    EXPECT_EQ(R.invokeruid, (StringArray{u"serveradmin", u"xyz=", u""}));
    EXPECT_EQ(R.reason, (StringArray{u"Beleidigung/Spam | 2x", u"", u""}));
    EXPECT_EQ(R.enforcements, (Int64Array{4, 0, -1}));
}

// An empty ban list is an error unless the session accepts empty results; then every column is
// emptied, and a refusal leaves the record as it was.
TEST_F(Moderation, EmptyBanListWithAndWithoutTheIgnoreSetting) {
    // Stale values are put in first so the test can tell apart an untouched record from a cleared
    // one.
    TBanListResponse R;
    R.banid = {1};
    R.reason = {u"alt"};
    R.enforcements = {7};
    // try/FAIL is used instead of EXPECT_THROW so that the fields of the caught error can be
    // checked.
    try {
        Exchange(Empty, [&] { S.BanList(R); });
        FAIL() << "no exception";
    } catch (const TTS3Error& E) {
        EXPECT_EQ(E.ErrorRecord.id, 1281);
        EXPECT_EQ(E.ErrorRecord.command_name, u"banlist");
        // The message joins a fixed text, the command name, the unescaped server text and the
        // error code with CRLF.
        EXPECT_EQ(E.Message(),
                  u"Die Abfrage konnte nicht ausgeführt werden.\r\nBefehlsname: banlist\r\n"
                  u"Fehlertext: database empty result set\r\nFehlercode: 1281");
    }
    EXPECT_EQ(R.banid, Int64Array{1});
    EXPECT_EQ(R.reason, StringArray{u"alt"});

    // With the setting on, the same 1281 reply no longer throws. Every column is emptied,
    // including ip, which was never filled.
    S.FIgnoreEmptyResult = true;
    Exchange(Empty, [&] { S.BanList(R); });
    EXPECT_TRUE(R.banid.empty());
    EXPECT_TRUE(R.ip.empty());
    EXPECT_TRUE(R.reason.empty());
    EXPECT_TRUE(R.enforcements.empty());

    // The setting lets only 1281 pass.
    EXPECT_THROW(Exchange(Refused, [&] { S.BanList(R); }), TTS3Error);
}

// ---- Privilege keys -------------------------------------------------------------------------

TEST_F(Moderation, PrivilegeKeyListAndAdd) {
    // token_type turns 1 into true; 0 and the 2 in the third row both come out false. The third
    // row has no id or created keys, so those columns get -1, and the bare token_description key
    // gives an empty string.
    TPrivelegeKeyListResponse R;
    Exchange(
        "token=Zw\\/8Nb+eUX1mZ3Q6yNmq4aTU1sEEwbqLQxj4UOT3 token_type=0 token_id1=6 token_id2=0 "
        "token_created=1700000000 token_description=Admin\\sf\xc3\xbcr\\sJ\xc3\xbcrgen|"
        "token=abc token_type=1 token_id1=5 token_id2=2 token_created=1700000001 "
        "token_description|"
        "token=x token_type=2\n\r" +
            Ok,
        [&] { S.PrivilegeKeyList(R); });
    EXPECT_EQ(R.token, (StringArray{u"Zw/8Nb+eUX1mZ3Q6yNmq4aTU1sEEwbqLQxj4UOT3", u"abc", u"x"}));
    EXPECT_EQ(R.token_type, (BooleanArray{false, true, false}));
    EXPECT_EQ(R.token_id1, (Int64Array{6, 5, -1}));
    EXPECT_EQ(R.token_id2, (Int64Array{0, 2, -1}));
    EXPECT_EQ(R.token_created, (Int64Array{1700000000, 1700000001, -1}));
    EXPECT_EQ(R.token_description, (StringArray{u"Admin für Jürgen", u"", u""}));

    // Both names fill the same record from the same reply.
    TPrivelegeKeyListResponse T;
    // TokenList sends the same command as PrivilegeKeyList and fills the same record type, so its
    // reply parses the same way.
    Exchange("token=abc token_type=1\n\r" + Ok, [&] { S.TokenList(T); });
    EXPECT_EQ(T.token, StringArray{u"abc"});
    EXPECT_EQ(T.token_type, BooleanArray{true});

    TPrivilegeKeyAddResponse Key;
    // The reply token is unescaped: \/ becomes '/', while '+' is kept.
    Exchange("token=a\\/b+c\n\r" + Ok, [&] { S.PrivilegeKeyAdd(6, u"", u"", Key); });
    EXPECT_EQ(Key.token, u"a/b+c");
    Exchange("token=z\n\r" + Ok, [&] { S.TokenAdd(6, u"", u"", Key); });
    EXPECT_EQ(Key.token, u"z");
    // The refusal leaves the token from the previous successful TokenAdd in place.
    Exchange(Refused, [&] { EXPECT_THROW(S.TokenAdd(6, u"", u"", Key), TTS3Error); });
    EXPECT_EQ(Key.token, u"z");
    // No token in the reply is no error: the key is empty.
    Exchange(Ok, [&] { S.PrivilegeKeyAdd(6, u"", u"", Key); });
    EXPECT_EQ(Key.token, u"");
}

// Keys are secrets: wherever one of these commands carries a token, in either direction, the
// traffic log's masker hides it.
TEST_F(Moderation, TokensNeverReachTheLogInClear) {
    // The secret is written as it appears on the wire, with its slash already escaped.
    const std::string Secret = "Zw\\/8Nb+eUX1mZ3Q6";
    TPrivilegeKeyAddResponse Key;
    TPrivelegeKeyListResponse Keys;
    std::string Traffic;
    // Traffic is rebuilt in wire order: each call's sent bytes, followed by the reply where the
    // reply matters for masking.
    Traffic +=
        Exchange("token=" + Secret + "\n\r" + Ok, [&] { S.PrivilegeKeyAdd(6, u"", u"", Key); });
    // Exchange returned only what was sent, so the scripted reply of the add is appended by hand.
    Traffic += "token=" + Secret + "\n\r" + Ok;
    const std::string List =
        "token=" + Secret + " token_type=0|token=" + Secret + "2 token_type=1\n\r" + Ok;
    // The list reply holds two tokens, one of them the secret with a "2" appended, so masking must
    // cover every row.
    Traffic += Exchange(List, [&] { S.TokenList(Keys); }) + List;
    Traffic += Exchange(Ok, [&] { S.PrivilegeKeyUse(Key.token); });
    Traffic += Exchange(Ok, [&] { S.TokenUse(Key.token); });
    Traffic += Exchange(Ok, [&] { S.PrivilegeKeyDelete(Key.token); });
    Traffic += Exchange(Ok, [&] { S.TokenDelete(Key.token); });
    // Feed and Flush both append to Logged; the expectation covers their combined output.
    TSecretMasker Masker;
    std::string Logged;
    Masker.Feed(Traffic, Logged);
    Masker.Flush(Logged);
    // Every token value becomes *** whether it was sent or received, while other keys such as
    // token_type stay readable. The use and delete calls show no error lines because only their
    // sent bytes were added to Traffic.
    EXPECT_EQ(Logged,
              "privilegekeyadd tokentype=0 tokenid1=6 tokenid2=0\n\r"
              "token=***\n\rerror id=0 msg=ok\n\r"
              "privilegekeylist\n\r"
              "token=*** token_type=0|token=*** token_type=1\n\rerror id=0 msg=ok\n\r"
              "privilegekeyuse token=***\n\r"
              "privilegekeyuse token=***\n\r"
              "privilegekeydelete token=***\n\r"
              "privilegekeydelete token=***\n\r");
}

// ---- Offline messages and complaints --------------------------------------------------------

TEST_F(Moderation, MessagesListAndGet) {
    // The third row carries only msgid, so its cluid, subject, timestamp and flag_read take "",
    // "", -1 and false.
    TMessageListResponse L;
    Exchange(
        "msgid=1 cluid=abc\\/= subject=Gr\xc3\xbc\xc3\x9f"
        "e\\s\\p\\sTermin timestamp=1700000000 "
        "flag_read=0|msgid=2 cluid=xyz= subject timestamp=1700000001 flag_read=1|msgid=3\n\r" +
            Ok,
        [&] { S.MessageList(L); });
    EXPECT_EQ(L.msgid, (Int64Array{1, 2, 3}));
    EXPECT_EQ(L.cluid, (StringArray{u"abc/=", u"xyz=", u""}));
    EXPECT_EQ(L.subject, (StringArray{u"Grüße | Termin", u"", u""}));
    EXPECT_EQ(L.timestamp, (Int64Array{1700000000, 1700000001, -1}));
    EXPECT_EQ(L.flag_read, (BooleanArray{false, true, false}));

    TMessageGetResponse M;
    // The message text unescapes \n to a line break, \p to '|' and \/ to '/'.
    Exchange(
        "msgid=2 cluid=xyz= subject=Hallo message=Zeile\\s1\\nZeile\\s2\\p\\/ timestamp=17\n\r" +
            Ok,
        [&] { S.MessageGet(2, M); });
    EXPECT_EQ(M.msgid, 2);
    EXPECT_EQ(M.cluid, u"xyz=");
    EXPECT_EQ(M.subject, u"Hallo");
    EXPECT_EQ(M.message, u"Zeile 1\nZeile 2|/");
    EXPECT_EQ(M.timestamp, 17);
    // A missing key takes its default.
    Exchange("msgid=3 cluid=a subject=b message=c\n\r" + Ok, [&] { S.MessageGet(3, M); });
    EXPECT_EQ(M.message, u"c");
    EXPECT_EQ(M.timestamp, -1);
    // After the refusal, msgid still holds 3 from the last successful call.
    Exchange(Refused, [&] { EXPECT_THROW(S.MessageGet(3, M), TTS3Error); });
    EXPECT_EQ(M.msgid, 3);
}

// Uses the filtered overload. In the second row, fname and message have no '=', so they come out
// empty, and "Gast\s1" becomes "Gast 1".
TEST_F(Moderation, ComplainListColumns) {
    TComplainListResponse R;
    Exchange(
        "tcldbid=17 tname=J\xc3\xbcrgen fcldbid=3 fname=Gast\\s1 message=spammt\\s\\p\\sflucht "
        "timestamp=1700000000|tcldbid=17 tname=J\xc3\xbcrgen fcldbid=4 fname message "
        "timestamp=1700000002\n\r" +
            Ok,
        [&] { S.ComplainList(17, R); });
    EXPECT_EQ(R.tcldbid, (Int64Array{17, 17}));
    EXPECT_EQ(R.tname, (StringArray{u"Jürgen", u"Jürgen"}));
    EXPECT_EQ(R.fcldbid, (Int64Array{3, 4}));
    EXPECT_EQ(R.fname, (StringArray{u"Gast 1", u""}));
    EXPECT_EQ(R.message, (StringArray{u"spammt | flucht", u""}));
    EXPECT_EQ(R.timestamp, (Int64Array{1700000000, 1700000002}));
}

// ---- Custom client properties ---------------------------------------------------------------

TEST_F(Moderation, CustomSearchAndInfo) {
    // "\p" in a value becomes '|' and '.' is kept. The bare value key of the second row gives an
    // empty string.
    TCustomSearchResponse F;
    Exchange(
        "cldbid=17 ident=forum_id value=J\xc3\xbcrgen\\sM.\\p2|cldbid=18 ident=forum_id value\n\r" +
            Ok,
        [&] { S.CustomSearch(u"forum_id", u"%J%", F); });
    EXPECT_EQ(F.cldbid, (Int64Array{17, 18}));
    EXPECT_EQ(F.ident, (StringArray{u"forum_id", u"forum_id"}));
    EXPECT_EQ(F.value, (StringArray{u"Jürgen M.|2", u""}));

    // Only the first row carries cldbid, and it fills the single scalar field. ident and value
    // become one column entry per row, three in this reply.
    TCustomInfoResponse I;
    Exchange(
        "cldbid=17 ident=forum_id value=42|ident=team value=Rot\\s\\p\\sBlau|ident=note value\n\r" +
            Ok,
        [&] { S.CustomInfo(17, I); });
    EXPECT_EQ(I.cldbid, 17);
    EXPECT_EQ(I.ident, (StringArray{u"forum_id", u"team", u"note"}));
    EXPECT_EQ(I.value, (StringArray{u"42", u"Rot | Blau", u""}));
}

// The other lists of these commands: an empty result passes only with the setting, and then
// gives empty columns (and no database id).
TEST_F(Moderation, EmptyResultsOfTheOtherLists) {
    // Each row pairs a call with a check that the record's stale values are gone after an accepted
    // empty result.
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&)> Call;
        std::function<bool()> Emptied;
    };
    TMessageListResponse M;
    TComplainListResponse C;
    TCustomSearchResponse F;
    TCustomInfoResponse I;
    TPrivelegeKeyListResponse K;
    // The values are refilled before each case because a case run with the setting on clears them.
    auto Stale = [&] {
        M.msgid = {1};
        M.flag_read = {true};
        C.tcldbid = {1};
        C.timestamp = {1};
        F.cldbid = {1};
        F.value = {u"v"};
        // cldbid is set to 5 so that the reset to -1 after an empty result can be seen.
        I.cldbid = 5;
        I.ident = {u"i"};
        I.value = {u"v"};
        K.token = {u"t"};
        K.token_description = {u"d"};
    };
    const std::vector<TCase> Cases = {
        {"messagelist", [&](TKestrunTS3& S) { S.MessageList(M); },
         [&] { return M.msgid.empty() && M.flag_read.empty(); }},
        {"complainlist", [&](TKestrunTS3& S) { S.ComplainList(C); },
         [&] { return C.tcldbid.empty() && C.timestamp.empty(); }},
        {"customsearch", [&](TKestrunTS3& S) { S.CustomSearch(u"a", u"b", F); },
         [&] { return F.cldbid.empty() && F.value.empty(); }},
        {"custominfo", [&](TKestrunTS3& S) { S.CustomInfo(1, I); },
         [&] { return I.cldbid == -1 && I.ident.empty() && I.value.empty(); }},
        {"privilegekeylist", [&](TKestrunTS3& S) { S.PrivilegeKeyList(K); },
         [&] { return K.token.empty() && K.token_description.empty(); }},
    };
    // For each case: with the setting off, 1281 throws and the stale values stay. With it on, the
    // same reply clears them. The setting is switched off again at the start of each pass because
    // the previous pass left it on.
    for (const TCase& T : Cases) {
        Stale();
        S.FIgnoreEmptyResult = false;
        EXPECT_THROW(Exchange(Empty, [&] { T.Call(S); }), TTS3Error) << T.Name;
        EXPECT_FALSE(T.Emptied()) << T.Name;
        S.FIgnoreEmptyResult = true;
        Exchange(Empty, [&] { T.Call(S); });
        EXPECT_TRUE(T.Emptied()) << T.Name;
    }
}

// ---- Dispatch -------------------------------------------------------------------------------

// Shorter forms and the second names are forms of the full commands: an override of the full
// command sees every one of them.
class TRecordingSession : public TKestrunTS3 {
  public:
    using TKestrunTS3::TKestrunTS3;
    using TKestrunTS3::ComplainList;
    using TKestrunTS3::PrivilegeKeyAdd;
    // Records each overridden call in order, in place of sending anything to the server.
    std::vector<std::string> Calls;

    void PrivilegeKeyList(TPrivelegeKeyListResponse&) override { Calls.push_back("list"); }
    // Logs "add Type Id1 Id2 Desc Set". The bool is promoted to int, so std::to_string gives "0"
    // or "1"; an empty Desc or Set leaves a double blank in the entry.
    void PrivilegeKeyAdd(bool Type, std::int64_t Id1, std::int64_t Id2, std::u16string_view Desc,
                         std::u16string_view Set, TPrivilegeKeyAddResponse&) override {
        Calls.push_back("add " + std::to_string(Type) + " " + std::to_string(Id1) + " " +
                        std::to_string(Id2) + " " + Utf16ToUtf8(Desc) + " " + Utf16ToUtf8(Set));
    }
    void PrivilegeKeyDelete(std::u16string_view Token) override {
        Calls.push_back("delete " + Utf16ToUtf8(Token));
    }
    void PrivilegeKeyUse(std::u16string_view Token) override {
        Calls.push_back("use " + Utf16ToUtf8(Token));
    }
    void ComplainList(std::int64_t Target, TComplainListResponse&) override {
        Calls.push_back("complainlist " + std::to_string(Target));
    }
};

// Uses a plain TEST with its own server and session so that the overriding subclass can be
// created.
TEST(ModerationDispatch, ShorterFormsAndSecondNamesGoThroughTheOverridableFullForms) {
    TLoopbackServer Server;
    TRecordingSession S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TPrivelegeKeyListResponse Keys;
    TPrivilegeKeyAddResponse Key;
    TComplainListResponse Complaints;
    // This three-argument overload resolves only because the using declaration brings the base
    // overloads back into scope; declaring the override would otherwise hide them.
    S.PrivilegeKeyAdd(6, u"d", u"c", Key);
    S.TokenList(Keys);
    S.TokenAdd(true, 5, 2, u"x", u"", Key);
    S.TokenAdd(9, u"", u"s", Key);
    S.TokenDelete(u"t1");
    S.TokenUse(u"t2");
    S.ComplainList(Complaints);
    // The short server group form passes -1 as Id2 to the full form, which the byte table shows is
    // sent as tokenid2=0. The unfiltered ComplainList passes -1, which the full form treats as no
    // filter. Each token-named call lands in the privilege-key override.
    EXPECT_EQ(S.Calls, (std::vector<std::string>{
                           "add 0 6 -1 d c",
                           "list",
                           "add 1 5 2 x ",
                           "add 0 9 -1  s",
                           "delete t1",
                           "use t2",
                           "complainlist -1",
                       }));
    // Every call ended in an override that only records, so the loopback server received no bytes.
    EXPECT_EQ(Server.Received(), "");
}

}  // namespace
}  // namespace KestrunTS3A
