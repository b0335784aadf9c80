// Moderation: privilege keys (under both of their names), offline messages, complaints, bans
// and custom client properties.
#include <string>
#include <vector>

#include "query/record_fill.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using TMessage = TMessageGetResponse;
// Maps the reply keys of messageget to the members they fill. MessageGet passes this table to
// FillRecord.
constexpr TRecordField<TMessage> MessageGetFields[] = {
    {u"msgid", &TMessage::msgid},         {u"cluid", &TMessage::cluid},
    {u"subject", &TMessage::subject},     {u"message", &TMessage::message},
    {u"timestamp", &TMessage::timestamp},
};

}  // namespace

std::u16string TKestrunTS3::PrivilegeKeyListCommand() {
    return u"privilegekeylist";
}

void TKestrunTS3::PrivilegeKeyList(TPrivelegeKeyListResponse& Response) {
    TPrivelegeKeyListResponse& R = Response;
    // The reply is a temporary that lives until Fill has run, since it is in one full expression.
    Query(PrivilegeKeyListCommand())
        .ListFill()
        .Column(u"token", R.token)
        .Column(u"token_type", R.token_type)
        .Column(u"token_id1", R.token_id1)
        .Column(u"token_id2", R.token_id2)
        .Column(u"token_created", R.token_created)
        .Column(u"token_description", R.token_description)
        .Fill();
}

void TKestrunTS3::PrivilegeKeyAdd(bool TokenType, std::int64_t TokenID1, std::int64_t TokenID2,
                                  std::u16string_view Description, std::u16string_view CustomSet,
                                  TPrivilegeKeyAddResponse& Response) {
    TLine Command = Line(u"privilegekeyadd");
    // tokenid1 is sent in both cases. Only tokenid2 depends on TokenType.
    Command.Param(u"tokentype", TokenType).Param(u"tokenid1", TokenID1);
    // A server group key has no channel: its second id is always 0.
    if (TokenType)
        Command.Param(u"tokenid2", TokenID2);
    else
        Command.Param(u"tokenid2", u"0");
    Command.Optional(u"tokendescription", Description).Optional(u"tokencustomset", CustomSet);
    // Held by name so ReadString below reads this reply.
    const TReply Reply = Query(Command);
    Response.token = ReadString(u"token");
}

void TKestrunTS3::PrivilegeKeyAdd(std::int64_t ServerGroupID, std::u16string_view Description,
                                  std::u16string_view CustomSet,
                                  TPrivilegeKeyAddResponse& Response) {
    // The -1 never reaches the command line, because TokenType false sends tokenid2 as "0".
    PrivilegeKeyAdd(false, ServerGroupID, -1, Description, CustomSet, Response);
}

void TKestrunTS3::PrivilegeKeyDelete(std::u16string_view Token) {
    Run(Line(u"privilegekeydelete").Param(u"token", Token));
}

void TKestrunTS3::PrivilegeKeyUse(std::u16string_view Token) {
    // Sends the token and reads nothing back.
    Run(Line(u"privilegekeyuse").Param(u"token", Token));
}

std::u16string TKestrunTS3::MessageListCommand() {
    return u"messagelist";
}

void TKestrunTS3::MessageList(TMessageListResponse& Response) {
    TMessageListResponse& R = Response;
    // Each entry fills the five listed columns. The message body itself is fetched with
    // MessageGet.
    Query(MessageListCommand())
        .ListFill()
        .Column(u"msgid", R.msgid)
        .Column(u"cluid", R.cluid)
        .Column(u"subject", R.subject)
        .Column(u"timestamp", R.timestamp)
        .Column(u"flag_read", R.flag_read)
        .Fill();
}

void TKestrunTS3::MessageAdd(std::u16string_view ClientUID, std::u16string_view Subject,
                             std::u16string_view Message) {
    // All three values are sent as plain parameters.
    Run(Line(u"messageadd")
            .Param(u"cluid", ClientUID)
            .Param(u"subject", Subject)
            .Param(u"message", Message));
}

void TKestrunTS3::MessageDel(std::int64_t MessageID) {
    Run(Line(u"messagedel").Param(u"msgid", MessageID));
}

void TKestrunTS3::MessageGet(std::int64_t MessageID, TMessageGetResponse& Response) {
    // The temporary reply lives through FillRecord, which fills Response from its data bytes by
    // way of MessageGetFields.
    FillRecord(Query(Line(u"messageget").Param(u"msgid", MessageID)).DataBytes(), MessageGetFields,
               Response);
}

void TKestrunTS3::MessageUpdateFlag(std::int64_t MessageID, bool Flag) {
    // Flag travels as the flag parameter.
    Run(Line(u"messageupdateflag").Param(u"msgid", MessageID).Param(u"flag", Flag));
}

void TKestrunTS3::ComplainList(TComplainListResponse& Response) {
    // -1 means no target filter, so all complaints are listed.
    ComplainList(-1, Response);
}

std::u16string TKestrunTS3::ComplainListCommand(std::int64_t TargetClientDBID) {
    TLine Command = Line(u"complainlist");
    // Only a non-negative id adds tcldbid. 0 is still sent as a filter.
    if (TargetClientDBID >= 0) Command.Param(u"tcldbid", TargetClientDBID);
    return Command.Text();
}

void TKestrunTS3::ComplainList(std::int64_t TargetClientDBID, TComplainListResponse& Response) {
    TComplainListResponse& R = Response;
    Query(ComplainListCommand(TargetClientDBID))
        .ListFill()
        .Column(u"tcldbid", R.tcldbid)
        .Column(u"tname", R.tname)
        .Column(u"fcldbid", R.fcldbid)
        .Column(u"fname", R.fname)
        .Column(u"message", R.message)
        .Column(u"timestamp", R.timestamp)
        .Fill();
}

void TKestrunTS3::ComplainAdd(std::int64_t TargetClientDBID, std::u16string_view Message) {
    // Files a complaint against the client with that database id.
    Run(Line(u"complainadd").Param(u"tcldbid", TargetClientDBID).Param(u"message", Message));
}

void TKestrunTS3::ComplainDelAll(std::int64_t TargetClientDBID) {
    Run(Line(u"complaindelall").Param(u"tcldbid", TargetClientDBID));
}

void TKestrunTS3::ComplainDel(std::int64_t TargetClientDBID, std::int64_t FromClientDBID) {
    // Removes a single complaint, chosen by target and author.
    Run(Line(u"complaindel").Param(u"tcldbid", TargetClientDBID).Param(u"fcldbid", FromClientDBID));
}

void TKestrunTS3::BanClient(std::int64_t ClientID, std::int64_t Time, std::u16string_view BanReason,
                            TBanClientResponse& Response) {
    const TReply Reply = Query(Line(u"banclient")
                                   .Param(u"clid", ClientID)
                                   .Param(u"time", Time)
                                   .Param(u"banreason", BanReason));
    // One line per rule the server made, each with its own id: the first two lines of the
    // reply, where a missing line counts as a line without the key.
    const std::vector<std::u16string>& Got = Lines();
    // Got refers to the lines of the reply that Reply still holds. A reply of one line gives
    // banid2 from an empty string.
    Response.banid1 = ExtractInt64(u"banid", !Got.empty() ? Got[0] : std::u16string());
    Response.banid2 = ExtractInt64(u"banid", Got.size() > 1 ? Got[1] : std::u16string());
}

std::u16string TKestrunTS3::BanListCommand() {
    return u"banlist";
}

void TKestrunTS3::BanList(TBanListResponse& Response) {
    TBanListResponse& R = Response;
    Query(BanListCommand())
        .ListFill()
        .Column(u"banid", R.banid)
        .Column(u"ip", R.ip)
        .Column(u"name", R.name)
        .Column(u"uid", R.uid)
        .Column(u"created", R.created)
        .Column(u"duration", R.duration)
        .Column(u"invokername", R.invokername)
        .Column(u"invokercldbid", R.invokercldbid)
        .Column(u"invokeruid", R.invokeruid)
        .Column(u"reason", R.reason)
        .Column(u"enforcements", R.enforcements)
        .Fill();
}

void TKestrunTS3::BanAdd(std::u16string_view IP, std::u16string_view Name, std::u16string_view UID,
                         std::int64_t Time, std::u16string_view BanReason, std::int64_t& NewBanID) {
    // ip, name and uid go through Optional, while time and banreason always go through Param.
    const TReply Reply = Query(Line(u"banadd")
                                   .Optional(u"ip", IP)
                                   .Optional(u"name", Name)
                                   .Optional(u"uid", UID)
                                   .Param(u"time", Time)
                                   .Param(u"banreason", BanReason));
    // Reads the new ban's id from the held reply into the out parameter.
    NewBanID = ReadInt64(u"banid");
}

void TKestrunTS3::BanDel(std::int64_t BanID) {
    // Deletes a single ban by its id.
    Run(Line(u"bandel").Param(u"banid", BanID));
}

void TKestrunTS3::BanDelAll() {
    Run(Line(u"bandelall"));
}

std::u16string TKestrunTS3::CustomSearchCommand(std::u16string_view Ident,
                                                std::u16string_view Pattern) {
    // Builds the text only. CustomSearch sends it.
    return Line(u"customsearch").Param(u"ident", Ident).Param(u"pattern", Pattern).Text();
}

void TKestrunTS3::CustomSearch(std::u16string_view Ident, std::u16string_view Pattern,
                               TCustomSearchResponse& Response) {
    // Each entry gives a client database id with the matching ident and value.
    Query(CustomSearchCommand(Ident, Pattern))
        .ListFill()
        .Column(u"cldbid", Response.cldbid)
        .Column(u"ident", Response.ident)
        .Column(u"value", Response.value)
        .Fill();
}

std::u16string TKestrunTS3::CustomInfoCommand(std::int64_t ClientDBID) {
    return Line(u"custominfo").Param(u"cldbid", ClientDBID).Text();
}

void TKestrunTS3::CustomInfo(std::int64_t ClientDBID, TCustomInfoResponse& Response) {
    // The reply is named because the single-key read and the entry fill both run after this
    // statement.
    const TReply Reply = Query(CustomInfoCommand(ClientDBID));
    // From the whole line: the server writes the id in the first entry only.
    Response.cldbid = ReadInt64(u"cldbid");
    // ident and value come from every entry. cldbid was read once above.
    Reply.ListFill().Column(u"ident", Response.ident).Column(u"value", Response.value).Fill();
}

void TKestrunTS3::TokenList(TPrivelegeKeyListResponse& Response) {
    // This alias forwards to PrivilegeKeyList unchanged.
    PrivilegeKeyList(Response);
}

void TKestrunTS3::TokenAdd(bool TokenType, std::int64_t TokenID1, std::int64_t TokenID2,
                           std::u16string_view Description, std::u16string_view CustomSet,
                           TPrivilegeKeyAddResponse& Response) {
    // This alias forwards all arguments to PrivilegeKeyAdd.
    PrivilegeKeyAdd(TokenType, TokenID1, TokenID2, Description, CustomSet, Response);
}

void TKestrunTS3::TokenAdd(std::int64_t ServerGroupID, std::u16string_view Description,
                           std::u16string_view CustomSet, TPrivilegeKeyAddResponse& Response) {
    // Like the PrivilegeKeyAdd overload, this sends tokenid2 as "0" and ignores the -1.
    TokenAdd(false, ServerGroupID, -1, Description, CustomSet, Response);
}

void TKestrunTS3::TokenDelete(std::u16string_view Token) {
    // This alias forwards to PrivilegeKeyDelete.
    PrivilegeKeyDelete(Token);
}

void TKestrunTS3::TokenUse(std::u16string_view Token) {
    // This alias forwards to PrivilegeKeyUse.
    PrivilegeKeyUse(Token);
}

}  // namespace KestrunTS3A
