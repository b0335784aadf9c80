// The client database and the identity look-ups against the scripted loopback server: the exact
// bytes sent, and how replies written as a server writes them land in the records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "channel_replies.h"
#include "command_test.h"
#include "loopback_server.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;

const std::string Ok = "error id=0 msg=ok\n\r";
const std::string EmptyResult = "error id=1281 msg=database\\sempty\\sresult\\sset\n\r";

class ClientDatabase : public Testing::TCommandTest {};

// Each case makes one call on a session whose scripted reply is only the Ok status, and compares
// the string Exchange returns for that call with the exact command bytes, trailing "\n\r"
// included.
TEST_F(ClientDatabase, SendsExactBytes) {
    // Name labels a failing case, Call is the session call to make, and Bytes is the full command
    // line the call must produce.
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&)> Call;
        std::string Bytes;
    };
    // The response records sit outside the lambdas so that the capturing cases can fill them by
    // reference; their contents are not checked in this test.
    TClientDBListResponse List;
    TClientDBInfoResponse Info;
    TClientDBFindResponse Found;
    TClientGetIDsResponse Ids;
    TClientGetDBIDFromUIDResponse Dbid;
    TClientGetNameResponse Name;
    // The cases pin down several rules. Negative start and duration values are sent unchanged. A
    // duration of 0 is still sent. "-count" and "-uid" are appended only when their flag is true.
    // A pattern is escaped: space becomes \s, | becomes \p and / becomes \/, while % is left as it
    // is, and the pattern is sent as UTF-8.
    const std::vector<TCase> Cases = {
        {"clientdblist count", [&](TKestrunTS3& S) { S.ClientDBList(0, 25, true, List); },
         "clientdblist start=0 duration=25 -count\n\r"},
        {"clientdblist, duration 0, no count",
         [&](TKestrunTS3& S) { S.ClientDBList(10000, 0, false, List); },
         "clientdblist start=10000 duration=0\n\r"},
        {"clientdblist negative", [&](TKestrunTS3& S) { S.ClientDBList(-1, -1, false, List); },
         "clientdblist start=-1 duration=-1\n\r"},
        {"clientdbinfo", [&](TKestrunTS3& S) { S.ClientDBInfo(17, Info); },
         "clientdbinfo cldbid=17\n\r"},
        {"clientdbfind", [&](TKestrunTS3& S) { S.ClientDBFind(u"ab", false, Found); },
         "clientdbfind pattern=ab\n\r"},
        {"clientdbfind uid", [&](TKestrunTS3& S) { S.ClientDBFind(u"ab", true, Found); },
         "clientdbfind pattern=ab -uid\n\r"},
        {"clientdbfind, escaped",
         [&](TKestrunTS3& S) { S.ClientDBFind(u"Jürgen | %/x", false, Found); },
         "clientdbfind pattern=J\xc3\xbcrgen\\s\\p\\s%\\/x\n\r"},
        {"clientdbedit single",
         [](TKestrunTS3& S) { S.ClientDBEditSingle(17, u"client_description", u"Der Chef"); },
         "clientdbedit cldbid=17 client_description=Der\\sChef\n\r"},
        {"clientdbedit two, surplus value ignored",
         [](TKestrunTS3& S) {
             // Three values for two keys: only the first two values are paired and sent, so "z"
             // never appears. "a|b/ä" goes out as a\pb\/ followed by the UTF-8 bytes of ä.
             S.ClientDBEdit(17, {u"client_description", u"client_icon_id"}, {u"a|b/ä", u"0", u"z"});
         },
         "clientdbedit cldbid=17 client_description=a\\pb\\/\xc3\xa4 client_icon_id=0\n\r"},
        {"clientdbedit bare", [](TKestrunTS3& S) { S.ClientDBEdit(17, {}, {}); },
         "clientdbedit cldbid=17\n\r"},
        {"clientdbdelete", [](TKestrunTS3& S) { S.ClientDBDelete(17); },
         "clientdbdelete cldbid=17\n\r"},
        {"clientgetids", [&](TKestrunTS3& S) { S.ClientGetIDs(u"abc/def+=", Ids); },
         "clientgetids cluid=abc\\/def+=\n\r"},
        {"clientgetdbidfromuid",
         [&](TKestrunTS3& S) { S.ClientGetDBIDFromUID(u"abc/def+=", Dbid); },
         "clientgetdbidfromuid cluid=abc\\/def+=\n\r"},
        {"clientgetnamefromuid",
         [&](TKestrunTS3& S) { S.ClientGetNameFromUID(u"serveradmin", Name); },
         "clientgetnamefromuid cluid=serveradmin\n\r"},
        {"clientgetnamefromdbid", [&](TKestrunTS3& S) { S.ClientGetNameFromDBID(17, Name); },
         "clientgetnamefromdbid cldbid=17\n\r"},
    };
    // The case name is streamed into the expectation, so a mismatch reports which call produced
    // the wrong bytes.
    for (const TCase& C : Cases) {
        EXPECT_EQ(Exchange(Ok, [&] { C.Call(S); }), C.Bytes) << C.Name;
    }
}

// A page as a server writes it with -count: the total ahead of the first entry's items only, an
// empty description written as the bare key.
const std::string ClientDBPage =
    "count=3 cldbid=1 client_unique_identifier=serveradmin client_nickname=ServerAdmin "
    "client_created=1577836800 client_lastconnected=1700000000 client_totalconnections=0 "
    "client_description client_lastip|"
    "cldbid=17 client_unique_identifier=x4Ik\\/N9eV4e0FmkXZ8N3iXOE3qE= "
    "client_nickname=J\xc3\xbcrgen\\s\\p\\sKoch client_created=1600000000 "
    "client_lastconnected=1700001000 client_totalconnections=42 "
    "client_description=Der\\sChef client_lastip=127.0.0.5|"
    "cldbid=18 client_unique_identifier=abc client_nickname=Eva client_created=1 "
    "client_lastconnected=2 client_totalconnections=x client_lastip=127.0.0.6\n\r" +
    Ok;

// Covers how the total is read with -count, how missing or bare keys fill their columns, and that
// each call replaces the columns rather than appending to them.
TEST_F(ClientDatabase, ClientDBListWithAndWithoutItsCount) {
    TClientDBListResponse R;
    // The first entry holds count=3 ahead of its items. It also holds bare client_description and
    // client_lastip keys. The third entry has no description key and a totalconnections value of
    // "x".
    Exchange(ClientDBPage, [&] { S.ClientDBList(0, 3, true, R); });
    EXPECT_EQ(R.count, 3);
    EXPECT_EQ(R.cldbid, (Int64Array{1, 17, 18}));
    EXPECT_EQ(R.client_unique_identifier,
              (StringArray{u"serveradmin", u"x4Ik/N9eV4e0FmkXZ8N3iXOE3qE=", u"abc"}));
    EXPECT_EQ(R.client_nickname, (StringArray{u"ServerAdmin", u"Jürgen | Koch", u"Eva"}));
    EXPECT_EQ(R.client_created, (Int64Array{1577836800, 1600000000, 1}));
    EXPECT_EQ(R.client_lastconnected, (Int64Array{1700000000, 1700001000, 2}));
    EXPECT_EQ(R.client_totalconnections, (Int64Array{0, 42, 0}));  // "x" before a blank: 0
    // The bare key in the first entry and the missing key in the third both read as "", so the
    // column still has one slot per entry.
    EXPECT_EQ(R.client_description, (StringArray{u"", u"Der Chef", u""}));
    // The first entry's bare client_lastip reads as "", while the third entry's address is read
    // normally.
    EXPECT_EQ(R.client_lastip, (StringArray{u"", u"127.0.0.5", u"127.0.0.6"}));

    // Without a total in any entry the count is -1; the columns take the new page.
    Exchange("cldbid=20 client_nickname=Neu\n\r" + Ok, [&] { S.ClientDBList(3, 1, false, R); });
    EXPECT_EQ(R.count, -1);
    // The three ids from the earlier page are gone: the column now holds only this page's single
    // entry.
    EXPECT_EQ(R.cldbid, Int64Array{20});
    // client_lastip is absent from the only entry, which still gives one "" so this column stays
    // as long as cldbid.
    EXPECT_EQ(R.client_lastip, StringArray{u""});

    // The total is read from the whole line, so the first entry that holds it gives it; a total
    // that ends its entry runs on into the next one, as every value read from a whole line does,
    // and does not parse.
    struct TCountCase {
        std::string Line;
        std::int64_t Count;
    };
    // Expected totals in order. In the first line, count=99 sits inside the second entry and is
    // followed by a blank, so it reads as 99, and the later count=1 is never reached. In the
    // second line, count=99 ends the first entry, so its value runs on into "cldbid=6
    // client_nickname=a" and reads as 0. In the third line the run-on reaches the line end
    // instead, and the expected total there is -3.
    const TCountCase Counts[] = {
        {"cldbid=5|cldbid=6 count=99 client_nickname=a|cldbid=7 count=1", 99},
        {"cldbid=5 count=99|cldbid=6 client_nickname=a", 0},
        {"cldbid=5 count=99|cldbid=6", -3},
    };
    // R is reused, so after the loop it holds the last case: count -3 and ids 5 and 6. The checks
    // below depend on that state.
    for (const TCountCase& C : Counts) {
        Exchange(C.Line + "\n\r" + Ok, [&] { S.ClientDBList(0, 3, true, R); });
        EXPECT_EQ(R.count, C.Count) << C.Line;
    }
    // The ids come only from the cldbid items of the last line. Its "count=99|cldbid=6" run-on
    // still leaves 6 as the second id.
    EXPECT_EQ(R.cldbid, (Int64Array{5, 6}));

    // Past the end the server answers with an empty result: an error unless told to let it pass.
    Exchange(EmptyResult, [&] { EXPECT_THROW(S.ClientDBList(500, 25, true, R), TTS3Error); });
    // A throwing call leaves the record untouched: the values are still those of the last count
    // case.
    EXPECT_EQ(R.count, -3);
    EXPECT_EQ(R.cldbid, (Int64Array{5, 6}));
    // The flag stays set on this session for the rest of the test.
    S.FIgnoreEmptyResult = true;
    Exchange(EmptyResult, [&] { S.ClientDBList(500, 25, true, R); });
    // With the empty result let through, the same reply no longer throws. It empties the record:
    // the total reads as -1 and every column ends up with no entries.
    EXPECT_EQ(R.count, -1);
    EXPECT_TRUE(R.cldbid.empty());
    EXPECT_TRUE(R.client_lastip.empty());
}

// A database read in pages as a server hands them out, the last one short, gives what one reply
// of every entry gives; only the first page carries the total.
TEST_F(ClientDatabase, PagesReadAsOneReply) {
    TClientDBListResponse Whole;
    // The whole database is built as one reply line of 500 entries with its total. The closing
    // "\n\r" and Ok end it as a server ends a reply.
    Exchange(Testing::ClientDBData(0, 500, 500, true) + "\n\r" + Ok,
             [&] { S.ClientDBList(0, 500, true, Whole); });
    ASSERT_EQ(Whole.cldbid.size(), 500u);
    EXPECT_EQ(Whole.count, 500);
    // These spot checks fix the generated content: an escaped nickname, a slash in a uid, an entry
    // without an address, the last address and a description. Without them, the paged and whole
    // comparison below could pass on empty data.
    EXPECT_EQ(Whole.client_nickname[10], u"Spieler 11 | Jürgen");
    EXPECT_EQ(Whole.client_unique_identifier[1], u"1000007qyooEK4F/r8Ly738hEmc=");
    EXPECT_EQ(Whole.client_lastip[4], u"");
    EXPECT_EQ(Whole.client_lastip[499], u"127.0.1.249");
    EXPECT_EQ(Whole.client_description[5], u"Stammgast seit 2015");

    TClientDBListResponse Paged, Page;
    // Start takes the values 0, 200 and 400. At 400 only 100 of the 500 entries remain, so the
    // last page is short.
    for (int Start = 0; Start < 500; Start += 200) {
        // Only the first page asks for the total, and only its reply carries one.
        Exchange(Testing::ClientDBData(Start, 200, 500, Start == 0) + "\n\r" + Ok,
                 [&] { S.ClientDBList(Start, 200, Start == 0, Page); });
        // Pages read without -count report -1, which is why only the first page's total can be
        // used.
        EXPECT_EQ(Page.count, Start == 0 ? 500 : -1);
        EXPECT_EQ(Page.cldbid.size(), Start == 400 ? 100u : 200u);
        // Every column stays as long as cldbid even where an entry lacks the key, so appending the
        // columns page by page keeps the entries aligned.
        EXPECT_EQ(Page.client_lastip.size(), Page.cldbid.size());
        // A generic lambda, so the same append serves the integer and the string columns alike.
        auto Add = [](auto& To, const auto& From) {
            To.insert(To.end(), From.begin(), From.end());
        };
        Add(Paged.cldbid, Page.cldbid);
        Add(Paged.client_unique_identifier, Page.client_unique_identifier);
        Add(Paged.client_nickname, Page.client_nickname);
        Add(Paged.client_created, Page.client_created);
        Add(Paged.client_lastconnected, Page.client_lastconnected);
        Add(Paged.client_totalconnections, Page.client_totalconnections);
        Add(Paged.client_description, Page.client_description);
        Add(Paged.client_lastip, Page.client_lastip);
    }
    // Each column joined from the three pages must equal the column read from the single reply.
    EXPECT_EQ(Paged.cldbid, Whole.cldbid);
    EXPECT_EQ(Paged.client_unique_identifier, Whole.client_unique_identifier);
    EXPECT_EQ(Paged.client_nickname, Whole.client_nickname);
    EXPECT_EQ(Paged.client_created, Whole.client_created);
    EXPECT_EQ(Paged.client_lastconnected, Whole.client_lastconnected);
    EXPECT_EQ(Paged.client_totalconnections, Whole.client_totalconnections);
    EXPECT_EQ(Paged.client_description, Whole.client_description);
    EXPECT_EQ(Paged.client_lastip, Whole.client_lastip);
}

TEST_F(ClientDatabase, ClientDBInfoFillsEveryField) {
    TClientDBInfoResponse R;
    // This value is set beforehand to show that a key missing from the reply overwrites the field
    // with "" instead of keeping "old".
    R.client_lastip = u"old";
    Exchange(
        "client_unique_identifier=x4Ik\\/N9eV4e0FmkXZ8N3iXOE3qE= "
        "client_nickname=J\xc3\xbcrgen\\s\\p\\sKoch client_database_id=17 "
        "client_created=1600000000 client_lastconnected=1700001000 "
        "client_totalconnections=42 client_description=Der\\sChef "
        "client_month_bytes_uploaded=1 client_month_bytes_downloaded=2 "
        "client_total_bytes_uploaded=3 client_total_bytes_downloaded=4 "
        "client_icon_id=3512010478 client_base64HashClientUID=jmkgmhaekpcbiclfepjcnkoolgpj\n\r" +
            Ok,
        [&] { S.ClientDBInfo(17, R); });
    // \/ in the reply is unescaped to /.
    EXPECT_EQ(R.client_unique_identifier, u"x4Ik/N9eV4e0FmkXZ8N3iXOE3qE=");
    EXPECT_EQ(R.client_nickname, u"Jürgen | Koch");
    EXPECT_EQ(R.client_database_id, 17);
    EXPECT_EQ(R.client_created, 1600000000);
    EXPECT_EQ(R.client_lastconnected, 1700001000);
    EXPECT_EQ(R.client_totalconnections, 42);
    EXPECT_EQ(R.client_description, u"Der Chef");
    EXPECT_EQ(R.client_month_bytes_uploaded, 1);
    EXPECT_EQ(R.client_month_bytes_downloaded, 2);
    EXPECT_EQ(R.client_total_bytes_uploaded, 3);
    EXPECT_EQ(R.client_total_bytes_downloaded, 4);
    // 3512010478 exceeds 2147483647, so the field must hold it as a 64-bit value.
    EXPECT_EQ(R.client_icon_id, 3512010478);
    EXPECT_EQ(R.client_base64HashClientUID, u"jmkgmhaekpcbiclfepjcnkoolgpj");
    EXPECT_EQ(R.client_lastip, u"");  // missing: empty

    // The call expects a throw inside the exchange. Afterwards client_database_id is still 17 from
    // the previous reply, so a refused call writes nothing.
    Exchange("error id=512 msg=invalid\\sclientID\n\r",
             [&] { EXPECT_THROW(S.ClientDBInfo(99, R), TTS3Error); });
    EXPECT_EQ(R.client_database_id, 17);
}

TEST_F(ClientDatabase, FindAndIdentityLookUps) {
    // Only the database ids are read, also when the reply carries more.
    TClientDBFindResponse Found;
    // The reply carries client_unique_identifier even though -uid was sent; only the cldbid items
    // reach the record.
    Exchange("cldbid=17 client_unique_identifier=abc|cldbid=18\n\r" + Ok,
             [&] { S.ClientDBFind(u"abc", true, Found); });
    EXPECT_EQ(Found.cldbid, (Int64Array{17, 18}));

    TClientGetIDsResponse Ids;
    // Both entries have the same uid. The second entry's name is a bare key, so it reads as "".
    Exchange("cluid=x4Ik\\/N9= clid=5 name=J\xc3\xbcrgen\\s1|cluid=x4Ik\\/N9= clid=9 name\n\r" + Ok,
             [&] { S.ClientGetIDs(u"x4Ik/N9=", Ids); });
    // Each entry gives one uid, and \/ is unescaped in both.
    EXPECT_EQ(Ids.cluid, (StringArray{u"x4Ik/N9=", u"x4Ik/N9="}));
    EXPECT_EQ(Ids.cldbid, (Int64Array{-1, -1}));  // the reply names the online client, not cldbid
    EXPECT_EQ(Ids.name, (StringArray{u"Jürgen 1", u""}));

    TClientGetDBIDFromUIDResponse Dbid;
    Exchange("cluid=x4Ik\\/N9= cldbid=17\n\r" + Ok,
             [&] { S.ClientGetDBIDFromUID(u"x4Ik/N9=", Dbid); });
    EXPECT_EQ(Dbid.cluid, u"x4Ik/N9=");
    // A single-record reply: cluid and cldbid are read as scalars.
    EXPECT_EQ(Dbid.cldbid, 17);

    TClientGetNameResponse Name;
    Exchange("cluid=x4Ik\\/N9= cldbid=17 name=J\xc3\xbcrgen\\s\\p\\sKoch\n\r" + Ok,
             [&] { S.ClientGetNameFromUID(u"x4Ik/N9=", Name); });
    EXPECT_EQ(Name.cluid, u"x4Ik/N9=");
    EXPECT_EQ(Name.cldbid, 17);
    // The name is unescaped from \s and \p, giving a blank, a bar and a blank.
    EXPECT_EQ(Name.name, u"Jürgen | Koch");

    // A reply that lacks the name leaves it empty.
    Exchange("cluid=abc cldbid=18\n\r" + Ok, [&] { S.ClientGetNameFromDBID(18, Name); });
    // Every field is replaced, not just the name: cluid and cldbid come from this reply.
    EXPECT_EQ(Name.cluid, u"abc");
    EXPECT_EQ(Name.cldbid, 18);
    EXPECT_EQ(Name.name, u"");

    // A refused look-up leaves the record as it was.
    Exchange("error id=1281 msg=database\\sempty\\sresult\\sset\n\r",
             [&] { EXPECT_THROW(S.ClientGetNameFromDBID(99, Name), TTS3Error); });
    // cldbid is still 18 from the previous look-up, so the refused call wrote nothing.
    EXPECT_EQ(Name.cldbid, 18);
}

// Two keys with one value are refused with EListError on the client side. The delete that follows
// shows nothing else was sent and that the session still works.
TEST_F(ClientDatabase, FewerValuesThanKeysIsRefusedBeforeAnythingIsSent) {
    EXPECT_THROW(S.ClientDBEdit(17, {u"client_description", u"client_icon_id"}, {u"a"}),
                 EListError);
    EXPECT_EQ(Exchange(Ok, [&] { S.ClientDBDelete(17); }), "clientdbdelete cldbid=17\n\r");
    // The server received only the delete's bytes, so the refused edit never reached the
    // connection.
    EXPECT_EQ(Server.Received(), "clientdbdelete cldbid=17\n\r");
}

// A plain test with its own server and a subclassed session, because the fixture's session type
// cannot be swapped for one with an override.
TEST(ClientDatabaseForms, EditSingleCallsTheOverridableGeneralForm) {
    // The override records its arguments and sends nothing. Any call routed to it leaves the
    // server without input.
    struct TRecording : TKestrunTS3 {
        using TKestrunTS3::TKestrunTS3;
        std::int64_t Id = 0;
        StringArray Keys, Values;
        void ClientDBEdit(std::int64_t ClientDBID, const StringArray& K,
                          const StringArray& V) override {
            Id = ClientDBID;
            Keys = K;
            Values = V;
        }
    };
    TLoopbackServer Server;
    TRecording S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    // The single form wraps key and value into one-element arrays and dispatches to the override.
    // The value is recorded as "x y", not escaped.
    S.ClientDBEditSingle(17, u"client_description", u"x y");
    EXPECT_EQ(S.Id, 17);
    EXPECT_EQ(S.Keys, StringArray{u"client_description"});
    EXPECT_EQ(S.Values, StringArray{u"x y"});
    // An empty receive log confirms that the single form sent nothing of its own.
    EXPECT_EQ(Server.Received(), "");
}

}  // namespace
}  // namespace KestrunTS3A
