// The client database and identities: list, info, find, edit, delete, and the look-ups between
// unique ids, database ids and names.
#include "query/record_fill.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using TDBInfo = TClientDBInfoResponse;
// Key-to-field table that FillRecord walks to copy the clientdbinfo reply into the response.
constexpr TRecordField<TDBInfo> ClientDBInfoFields[] = {
    {u"client_unique_identifier", &TDBInfo::client_unique_identifier},
    {u"client_nickname", &TDBInfo::client_nickname},
    {u"client_database_id", &TDBInfo::client_database_id},
    {u"client_created", &TDBInfo::client_created},
    {u"client_lastconnected", &TDBInfo::client_lastconnected},
    {u"client_totalconnections", &TDBInfo::client_totalconnections},
    {u"client_description", &TDBInfo::client_description},
    {u"client_month_bytes_uploaded", &TDBInfo::client_month_bytes_uploaded},
    {u"client_month_bytes_downloaded", &TDBInfo::client_month_bytes_downloaded},
    {u"client_total_bytes_uploaded", &TDBInfo::client_total_bytes_uploaded},
    {u"client_total_bytes_downloaded", &TDBInfo::client_total_bytes_downloaded},
    {u"client_icon_id", &TDBInfo::client_icon_id},
    {u"client_base64HashClientUID", &TDBInfo::client_base64HashClientUID},
    {u"client_lastip", &TDBInfo::client_lastip},
};

using TName = TClientGetNameResponse;
// One table serves both name look-ups, from a unique id and from a database id, since both fill
// the same response type.
constexpr TRecordField<TName> ClientGetNameFields[] = {
    {u"cluid", &TName::cluid},
    {u"cldbid", &TName::cldbid},
    {u"name", &TName::name},
};

}  // namespace

// Builds the clientdblist command text. Start and duration are sent on every call, even when zero,
// and the -count option is added only when Count is set.
std::u16string TKestrunTS3::ClientDBListCommand(std::int64_t Start, std::int64_t Duration,
                                                bool Count) {
    return Line(u"clientdblist")
        .Param(u"start", Start)
        .Param(u"duration", Duration)
        .Flag(Count, u" -count")
        .Text();
}

// Sends clientdblist and fills both the total count and the per-row columns from the same reply.
void TKestrunTS3::ClientDBList(std::int64_t Start, std::int64_t Duration, bool Count,
                               TClientDBListResponse& Response) {
    const TReply Reply = Query(ClientDBListCommand(Start, Duration, Count));
    TClientDBListResponse& R = Response;
    // From the whole line: the first entry that holds the key gives the total. Read from the
    // bytes: decoding a line of ten thousand entries for one number would double the memory
    // that the reply takes.
    R.count = ExtractInt64From(u"count", Reply.DataBytes());
    // The rows come from the same Reply after the count has been read, so both results come from
    // one query.
    Reply.ListFill()
        .Column(u"cldbid", R.cldbid)
        .Column(u"client_unique_identifier", R.client_unique_identifier)
        .Column(u"client_nickname", R.client_nickname)
        .Column(u"client_created", R.client_created)
        .Column(u"client_lastconnected", R.client_lastconnected)
        .Column(u"client_totalconnections", R.client_totalconnections)
        .Column(u"client_description", R.client_description)
        .Column(u"client_lastip", R.client_lastip)
        .Fill();
}

// The query result is a temporary that lives to the end of this full expression, so its bytes stay
// valid while FillRecord reads them.
void TKestrunTS3::ClientDBInfo(std::int64_t ClientDBID, TClientDBInfoResponse& Response) {
    FillRecord(Query(Line(u"clientdbinfo").Param(u"cldbid", ClientDBID)).DataBytes(),
               ClientDBInfoFields, Response);
}

// Builds the clientdbfind command; with UID set, the -uid option follows the pattern.
std::u16string TKestrunTS3::ClientDBFindCommand(std::u16string_view Pattern, bool UID) {
    return Line(u"clientdbfind").Param(u"pattern", Pattern).Flag(UID, u" -uid").Text();
}

// Only the cldbid column is filled, one entry per reply row.
void TKestrunTS3::ClientDBFind(std::u16string_view Pattern, bool UID,
                               TClientDBFindResponse& Response) {
    Query(ClientDBFindCommand(Pattern, UID)).ListFill().Column(u"cldbid", Response.cldbid).Fill();
}

// Edits one property by passing one-element arrays to ClientDBEdit.
void TKestrunTS3::ClientDBEditSingle(std::int64_t ClientDBID, std::u16string_view Key,
                                     std::u16string_view Value) {
    ClientDBEdit(ClientDBID, StringArray{std::u16string(Key)}, StringArray{std::u16string(Value)});
}

// The cldbid prefix is formatted here, and Execute joins it with each key and value pair.
void TKestrunTS3::ClientDBEdit(std::int64_t ClientDBID, const StringArray& Keys,
                               const StringArray& Values) {
    Execute(u"clientdbedit" + FormatParam(u"cldbid", DecimalText(ClientDBID)), Keys, Values);
}

// Deletes the database entry for one database id; Run sends the command without reading any field
// back.
void TKestrunTS3::ClientDBDelete(std::int64_t ClientDBID) {
    Run(Line(u"clientdbdelete").Param(u"cldbid", ClientDBID));
}

std::u16string TKestrunTS3::ClientGetIDsCommand(std::u16string_view ClientUID) {
    return Line(u"clientgetids").Param(u"cluid", ClientUID).Text();
}

// Unlike the two name look-ups below, which read a single record, this fills arrays, so a reply
// with several rows gives one entry per row.
void TKestrunTS3::ClientGetIDs(std::u16string_view ClientUID, TClientGetIDsResponse& Response) {
    Query(ClientGetIDsCommand(ClientUID))
        .ListFill()
        .Column(u"cluid", Response.cluid)
        .Column(u"cldbid", Response.cldbid)
        .Column(u"name", Response.name)
        .Fill();
}

// Reads the two keys straight from the parsed entry instead of through a table.
void TKestrunTS3::ClientGetDBIDFromUID(std::u16string_view ClientUID,
                                       TClientGetDBIDFromUIDResponse& Response) {
    const TReply Reply = Query(Line(u"clientgetdbidfromuid").Param(u"cluid", ClientUID));
    const TReplyEntry E(Reply.DataBytes());
    Response.cluid = E.String(u"cluid");
    Response.cldbid = E.Int64(u"cldbid");
}

// Shares ClientGetNameFields with ClientGetNameFromDBID, so both fill cluid, cldbid and name the
// same way.
void TKestrunTS3::ClientGetNameFromUID(std::u16string_view ClientUID,
                                       TClientGetNameResponse& Response) {
    FillRecord(Query(Line(u"clientgetnamefromuid").Param(u"cluid", ClientUID)).DataBytes(),
               ClientGetNameFields, Response);
}

void TKestrunTS3::ClientGetNameFromDBID(std::int64_t ClientDBID, TClientGetNameResponse& Response) {
    FillRecord(Query(Line(u"clientgetnamefromdbid").Param(u"cldbid", ClientDBID)).DataBytes(),
               ClientGetNameFields, Response);
}

}  // namespace KestrunTS3A
