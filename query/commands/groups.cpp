// Server groups and channel groups: list, add, delete, copy, rename, members. Their permissions
// are granted, revoked and listed with the other permission levels (permissions.cpp).
#include "query/session.h"

namespace KestrunTS3A {
namespace {

// Both group lists have the same columns under the name of their id.
template <typename TFill, typename TResponse, typename TId>
void FillGroupList(TFill&& Fill, std::u16string_view IdKey, TId& Ids, TResponse& R) {
    // The id column is bound first under IdKey (sgid or cgid), then the columns both lists share,
    // and Fill finishes the fill. TFill&& lets the caller pass the temporary from
    // Query(...).ListFill().
    Fill.Column(IdKey, Ids)
        .Column(u"name", R.name)
        .Column(u"type", R.type)
        .Column(u"iconid", R.iconid)
        .Column(u"savedb", R.savedb)
        .Column(u"sortid", R.sortid)
        .Column(u"namemode", R.namemode)
        .Column(u"n_modifyp", R.n_modifyp)
        .Column(u"n_member_addp", R.n_member_addp)
        .Column(u"n_member_removep", R.n_member_removep)
        .Fill();
}

}  // namespace

// ---- Server groups ------------------------------------------------------------------------------

std::u16string TKestrunTS3::ServerGroupListCommand() {
    // Returns the bare command, which ServerGroupList sends unchanged.
    return u"servergrouplist";
}

TServerGroupListResponse TKestrunTS3::ServerGroupList() {
    // The value-returning form fills a fresh record through the reference overload.
    TServerGroupListResponse Response;
    ServerGroupList(Response);
    return Response;
}

void TKestrunTS3::ServerGroupList(TServerGroupListResponse& Response) {
    // The temporary reply lives until FillGroupList returns, since both are in one full
    // expression.
    FillGroupList(Query(ServerGroupListCommand()).ListFill(), u"sgid", Response.sgid, Response);
}

std::int64_t TKestrunTS3::ServerGroupAdd(std::u16string_view Name, std::uint8_t GroupType) {
    // The reply holds the session until the Read operation below has run.
    const TReply Reply =
        Query(Line(u"servergroupadd").Param(u"name", Name).Param(u"type", GroupType));
    // Returns the id the server assigned to the new group, read while Reply is still held.
    return ReadInt64(u"sgid");
}

void TKestrunTS3::ServerGroupDel(std::int64_t ServerGroupID, bool Force) {
    // Force is passed through as the force parameter unchanged.
    Run(Line(u"servergroupdel").Param(u"sgid", ServerGroupID).Param(u"force", Force));
}

std::int64_t TKestrunTS3::ServerGroupCopy(std::int64_t SourceGroupID, std::int64_t TargetGroupID,
                                          std::u16string_view Name, std::uint8_t GroupType) {
    // ssgid is the source group and tsgid the target. Reply is held so the sgid read below finds
    // it.
    const TReply Reply = Query(Line(u"servergroupcopy")
                                   .Param(u"ssgid", SourceGroupID)
                                   .Param(u"tsgid", TargetGroupID)
                                   .Param(u"name", Name)
                                   .Param(u"type", GroupType));
    // Returns the sgid field of the copy reply.
    return ReadInt64(u"sgid");
}

void TKestrunTS3::ServerGroupRename(std::int64_t ServerGroupID, std::u16string_view Name) {
    Run(Line(u"servergrouprename").Param(u"sgid", ServerGroupID).Param(u"name", Name));
}

void TKestrunTS3::ServerGroupAddClient(std::int64_t ServerGroupID, std::int64_t ClientDBID) {
    // Adds one client, named by database id, to the group.
    Run(Line(u"servergroupaddclient").Param(u"sgid", ServerGroupID).Param(u"cldbid", ClientDBID));
}

void TKestrunTS3::ServerGroupDelClient(std::int64_t ServerGroupID, std::int64_t ClientDBID) {
    Run(Line(u"servergroupdelclient").Param(u"sgid", ServerGroupID).Param(u"cldbid", ClientDBID));
}

std::u16string TKestrunTS3::ServerGroupClientListCommand(std::int64_t ServerGroupID,
                                                         bool WithNames) {
    // Flag appends " -names" only when WithNames is true, so the default line carries no option.
    return Line(u"servergroupclientlist")
        .Param(u"sgid", ServerGroupID)
        .Flag(WithNames, u" -names")
        .Text();
}

TServerGroupClientListResponse TKestrunTS3::ServerGroupClientList(std::int64_t ServerGroupID,
                                                                  bool WithNames) {
    TServerGroupClientListResponse Response;
    // Copies the reply into a fresh record and returns it.
    ServerGroupClientList(ServerGroupID, WithNames, Response);
    return Response;
}

void TKestrunTS3::ServerGroupClientList(std::int64_t ServerGroupID, bool WithNames,
                                        TServerGroupClientListResponse& Response) {
    // The reply is named because the fill is built over several statements below.
    const TReply Reply = Query(ServerGroupClientListCommand(ServerGroupID, WithNames));
    TListFill Fill = Reply.ListFill();
    // cldbid is bound in both cases, so every call fills the id column.
    Fill.Column(u"cldbid", Response.cldbid);
    if (WithNames) {
        // The name columns are bound only when requested, matching the -names option sent in the
        // command.
        Fill.Column(u"client_nickname", Response.client_nickname)
            .Column(u"client_unique_identifier", Response.client_unique_identifier);
    } else {
        // Without names the two text columns are empty, not the names of an earlier call.
        Response.client_nickname.clear();
        Response.client_unique_identifier.clear();
    }
    // Runs the fill with whichever columns were bound above.
    Fill.Fill();
}

std::u16string TKestrunTS3::ServerGroupsByClientIDCommand(std::int64_t ClientDBID) {
    // Builds the text for one client's groups without sending it.
    return Line(u"servergroupsbyclientid").Param(u"cldbid", ClientDBID).Text();
}

TServerGroupsByClientIDResponse TKestrunTS3::ServerGroupsByClientID(std::int64_t ClientDBID) {
    TServerGroupsByClientIDResponse Response;
    ServerGroupsByClientID(ClientDBID, Response);
    return Response;
}

void TKestrunTS3::ServerGroupsByClientID(std::int64_t ClientDBID,
                                         TServerGroupsByClientIDResponse& Response) {
    // Each entry gives a group's name and sgid, together with the cldbid it was asked for.
    Query(ServerGroupsByClientIDCommand(ClientDBID))
        .ListFill()
        .Column(u"name", Response.name)
        .Column(u"sgid", Response.sgid)
        .Column(u"cldbid", Response.cldbid)
        .Fill();
}

// ---- Channel groups -----------------------------------------------------------------------------

std::u16string TKestrunTS3::ChannelGroupListCommand() {
    // Returns the bare command used by ChannelGroupList.
    return u"channelgrouplist";
}

TChannelGroupListResponse TKestrunTS3::ChannelGroupList() {
    TChannelGroupListResponse Response;
    ChannelGroupList(Response);
    return Response;
}

void TKestrunTS3::ChannelGroupList(TChannelGroupListResponse& Response) {
    // Uses the same shared columns as the server group list, with cgid as the id key.
    FillGroupList(Query(ChannelGroupListCommand()).ListFill(), u"cgid", Response.cgid, Response);
}

std::int64_t TKestrunTS3::ChannelGroupAdd(std::u16string_view Name, std::uint8_t GroupType) {
    const TReply Reply =
        Query(Line(u"channelgroupadd").Param(u"name", Name).Param(u"type", GroupType));
    // Returns the new channel group's id from the held reply.
    return ReadInt64(u"cgid");
}

void TKestrunTS3::ChannelGroupDel(std::int64_t ChannelGroupID, bool Force) {
    Run(Line(u"channelgroupdel").Param(u"cgid", ChannelGroupID).Param(u"force", Force));
}

std::int64_t TKestrunTS3::ChannelGroupCopy(std::int64_t SourceGroupID, std::int64_t TargetGroupID,
                                           std::u16string_view Name, std::uint8_t GroupType) {
    // scgid is the source and tcgid the target. The new group's cgid is read from the held reply.
    const TReply Reply = Query(Line(u"channelgroupcopy")
                                   .Param(u"scgid", SourceGroupID)
                                   .Param(u"tcgid", TargetGroupID)
                                   .Param(u"name", Name)
                                   .Param(u"type", GroupType));
    return ReadInt64(u"cgid");
}

void TKestrunTS3::ChannelGroupRename(std::int64_t ChannelGroupID, std::u16string_view Name) {
    Run(Line(u"channelgrouprename").Param(u"cgid", ChannelGroupID).Param(u"name", Name));
}

TChannelGroupClientListResponse TKestrunTS3::ChannelGroupClientListAll() {
    // Passing -1 for all three ids applies no filter, so the bare command is sent.
    return ChannelGroupClientList(-1, -1, -1);
}

TChannelGroupClientListResponse TKestrunTS3::ChannelGroupClientListByChannel(
    std::int64_t ChannelID, std::int64_t ChannelGroupID) {
    // Filters by channel and group but not by client.
    return ChannelGroupClientList(ChannelID, -1, ChannelGroupID);
}

TChannelGroupClientListResponse TKestrunTS3::ChannelGroupClientListByClient(
    std::int64_t ClientDBID) {
    // Filters by client only.
    return ChannelGroupClientList(-1, ClientDBID, -1);
}

void TKestrunTS3::ChannelGroupClientListAll(TChannelGroupClientListResponse& Response) {
    ChannelGroupClientList(-1, -1, -1, Response);
}

void TKestrunTS3::ChannelGroupClientListByChannel(std::int64_t ChannelID,
                                                  std::int64_t ChannelGroupID,
                                                  TChannelGroupClientListResponse& Response) {
    ChannelGroupClientList(ChannelID, -1, ChannelGroupID, Response);
}

void TKestrunTS3::ChannelGroupClientListByClient(std::int64_t ClientDBID,
                                                 TChannelGroupClientListResponse& Response) {
    ChannelGroupClientList(-1, ClientDBID, -1, Response);
}

std::u16string TKestrunTS3::ChannelGroupClientListCommand(std::int64_t ChannelID,
                                                          std::int64_t ClientDBID,
                                                          std::int64_t ChannelGroupID) {
    // A negative id is no filter; 0 is one.
    TLine Command = Line(u"channelgroupclientlist");
    // Each id is added only when non-negative. Example: ChannelID 3, ClientDBID -1 and
    // ChannelGroupID 0 give "channelgroupclientlist cid=3 cgid=0".
    if (ChannelID >= 0) Command.Param(u"cid", ChannelID);
    if (ClientDBID >= 0) Command.Param(u"cldbid", ClientDBID);
    if (ChannelGroupID >= 0) Command.Param(u"cgid", ChannelGroupID);
    return Command.Text();
}

TChannelGroupClientListResponse TKestrunTS3::ChannelGroupClientList(std::int64_t ChannelID,
                                                                    std::int64_t ClientDBID,
                                                                    std::int64_t ChannelGroupID) {
    TChannelGroupClientListResponse Response;
    ChannelGroupClientList(ChannelID, ClientDBID, ChannelGroupID, Response);
    return Response;
}

void TKestrunTS3::ChannelGroupClientList(std::int64_t ChannelID, std::int64_t ClientDBID,
                                         std::int64_t ChannelGroupID,
                                         TChannelGroupClientListResponse& Response) {
    // Every filtered form ends here. Each entry pairs a channel, a client and that client's
    // channel group there.
    Query(ChannelGroupClientListCommand(ChannelID, ClientDBID, ChannelGroupID))
        .ListFill()
        .Column(u"cid", Response.cid)
        .Column(u"cldbid", Response.cldbid)
        .Column(u"cgid", Response.cgid)
        .Fill();
}

void TKestrunTS3::SetClientChannelGroup(std::int64_t ChannelGroupID, std::int64_t ChannelID,
                                        std::int64_t ClientDBID) {
    // Sets the channel group that a client holds in one channel.
    Run(Line(u"setclientchannelgroup")
            .Param(u"cgid", ChannelGroupID)
            .Param(u"cid", ChannelID)
            .Param(u"cldbid", ClientDBID));
}

}  // namespace KestrunTS3A
