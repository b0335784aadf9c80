// Permission assignment on the six levels (server group, server group type, channel group,
// channel, client, client in a channel), the permission catalogue and the permission queries.
#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "query/session.h"
#include "query/value_search.h"

namespace KestrunTS3A {

// One permission level: its command words, the keys of its level parameters and the flags that
// its grants carry. List, grant and revoke of every level are the one implementation below, so
// that the levels differ only in these descriptions.
class TPermissionLevel {
  public:
    // ServerGroupTypeLevel is the only entry in the table below that leaves this empty, and no
    // method in this file lists that level.
    std::u16string_view ListWord;  // empty: the level has no list command
    // AddWord starts every grant line. RequireLength also names it in its too-short-array error,
    // because only Grant checks lengths.
    std::u16string_view AddWord;
    // DelWord starts every revoke line. A revoke carries only the level pieces and the ids, never
    // values or flags.
    std::u16string_view DelWord;
    // Head pairs the k-th value of the Level list with LevelKeys[k], so callers pass values in key
    // order. The client-in-channel level gets {ChannelID, ClientDBID} under "cid" then "cldbid".
    std::array<std::u16string_view, 2> LevelKeys;  // sent first, in this order; unused ones empty
    // Grant pairs the k-th flag array with FlagKeys[k], both when it checks lengths and when it
    // writes items. The channel group, channel and client-in-channel levels leave both empty, so
    // their grants carry only permvalue.
    std::array<std::u16string_view, 2> FlagKeys;   // grant flags, in this order; unused ones empty

    // Only builds the text of the list line; nothing is sent. List sends this same text, so the
    // printed and the sent command are built by one path. The " -permsid" switch goes through Flag
    // with BySid as its condition.
    std::u16string ListCommand(TKestrunTS3& S, std::initializer_list<std::int64_t> Level,
                               bool BySid) const {
        return Head(S, ListWord, Level).Flag(BySid, u" -permsid").Text();
    }

    // Sends the list line and parses its answer into the caller's Response. The TKestrunTS3
    // wrappers pass either their own Response or a fresh one.
    void List(TKestrunTS3& S, std::initializer_list<std::int64_t> Level, bool BySid,
              TGenericPermListResponse& Response) const {
        // Reply stays a named object across the parse below, in the same way PermGet holds its
        // reply across its reads.
        const TKestrunTS3::TReply Reply = S.Query(ListCommand(S, Level, BySid));
        // The id column of the other kind is empty, not the ids of an earlier call.
        if (BySid)
            Response.permid.clear();
        else
            Response.permsid.clear();
        // ParsePermList gets the same BySid as the command, so the parse matches the kind of ids
        // that was asked for.
        S.ParsePermList(BySid, Response);
    }

    // Flags holds one array per flag key of the level, in the same order.
    template <typename TIds>
    void Grant(TKestrunTS3& S, std::initializer_list<std::int64_t> Level, const TIds& Ids,
               const Int64Array& Values, std::initializer_list<const BooleanArray*> Flags) const {
        // Every array is read in step with the ids: a shorter one is refused before anything
        // is sent rather than read past its end.
        RequireLength(u"PermValues", Values.size(), Ids.size());
        // f walks FlagKeys in step with Flags. For the server group levels the first array is
        // checked under the name "PermNegated" and the second under "PermSkip".
        std::size_t f = 0;
        for (const BooleanArray* Flag : Flags) {
            // Only arrays shorter than the ids fail. Longer ones pass, and their extra entries are
            // never read because the item loop below stops at Ids.size().
            RequireLength(FlagArrayName(FlagKeys[f++]), Flag->size(), Ids.size());
        }
        // Each item is built as "|permid=<id> permvalue=<v>" followed by " <flag key>=<0 or 1>"
        // per flag. For ClientLevel with Ids {5, 7}, Values {75, 20} and a skip array {true,
        // false}, the result after dropping the first bar is "permid=5 permvalue=75
        // permskip=1|permid=7 permvalue=20 permskip=0" (shown before escaping).
        std::u16string Items;
        for (std::size_t i = 0; i < Ids.size(); ++i) {
            AppendId(S, Items, Ids[i]);
            Items += u" permvalue=";
            // The number becomes decimal text first and then goes through the same value escaping
            // as every other value. The key and the "=" are appended unescaped.
            Items += S.Escape(TKestrunTS3::DecimalText(Values[i]));
            // Reset so that every item begins its flags at FlagKeys[0] again; without it the
            // second item would look up keys past those of the first.
            f = 0;
            for (const BooleanArray* Flag : Flags) {
                Items += u' ';
                Items += FlagKeys[f++];
                Items += u'=';
                // Flags are sent as "1" or "0", escaped like any other value.
                Items += S.Escape((*Flag)[i] ? u"1" : u"0");
            }
        }
        // The empty check keeps substr(1) off an empty string, where it would throw
        // std::out_of_range. With no ids the line is sent with only the level pieces and the
        // trailing blank.
        Send(S, AddWord, Level, Items.empty() ? Items : Items.substr(1));
    }

    // TIds is Int64Array or StringArray in the callers here. AppendId picks its overload per
    // element type, so numeric ids go out as permid and name ids as permsid.
    template <typename TIds>
    void Revoke(TKestrunTS3& S, std::initializer_list<std::int64_t> Level, const TIds& Ids) const {
        // No length check is needed, as only ids are sent. With an empty Ids the items are empty
        // and Send still runs the line.
        Send(S, DelWord, Level, IdItems(S, Ids));
    }

    // "permid=1|permid=2" (or permsid): the ids go through the value escaping, the "|" between
    // them must not. Also the item list of the catalogue queries.
    template <typename TIds>
    static std::u16string IdItems(TKestrunTS3& S, const TIds& Ids) {
        // Uses the same item pattern as Grant but with ids only. For example {3, 4} gives
        // "permid=3|permid=4", and an empty Ids gives an empty string.
        std::u16string Items;
        for (const auto& Id : Ids) AppendId(S, Items, Id);
        // Drops the "|" that AppendId put before the first id. The guard leaves an empty result
        // unchanged.
        if (!Items.empty()) Items.erase(0, 1);
        return Items;
    }

  private:
    // Starts a line with the command word and adds each level value under its key, in the order of
    // LevelKeys. ListCommand and Send both go through here, so the list, grant and revoke lines of
    // one level share the same head.
    TKestrunTS3::TLine Head(TKestrunTS3& S, std::u16string_view Word,
                            std::initializer_list<std::int64_t> Level) const {
        TKestrunTS3::TLine Line = S.Line(Word);
        std::size_t k = 0;
        // In every call in this file, Level holds exactly as many values as the level has keys:
        // one, or two for the client in a channel.
        for (const std::int64_t Value : Level) Line.Param(LevelKeys[k++], Value);
        return Line;
    }

    // The level pieces, one blank, the items; with no items the line ends in that blank.
    void Send(TKestrunTS3& S, std::u16string_view Word, std::initializer_list<std::int64_t> Level,
              std::u16string_view Items) const {
        // Raw appends the blank and the items as they are. The items were escaped piece by piece
        // while being built, and their "|", "=" and blanks must stay the separators of the line.
        S.Run(Head(S, Word, Level).Raw(u" ").Raw(Items));
    }

    // Appends "|permid=<id>" or "|permsid=<name id>"; the caller drops the first "|".
    static void AppendId(TKestrunTS3& S, std::u16string& Items, std::int64_t Id) {
        // Every id gets a leading "|" so that the loop needs no special case for the first item.
        Items += u"|permid=";
        // DecimalText gives the id in base ten before it is escaped.
        Items += S.Escape(TKestrunTS3::DecimalText(Id));
    }
    static void AppendId(TKestrunTS3& S, std::u16string& Items, const std::u16string& Id) {
        // The whole name goes through Escape, while "|permsid=" is added unescaped so that it
        // keeps separating the items.
        Items += u"|permsid=";
        Items += S.Escape(Id);
    }

    // Any key other than "permnegated" maps to "PermSkip". The level table uses only those two
    // flag keys, so the names match the PermNegated and PermSkip parameters of the public methods.
    static std::u16string_view FlagArrayName(std::u16string_view Key) {
        return Key == u"permnegated" ? u"PermNegated" : u"PermSkip";
    }

    // Throws EListError before Grant has built or sent anything. For 3 ids and a PermValues of 2
    // entries on the server group level, the message gets "PermValues", "2", "3" and
    // "servergroupaddperm".
    void RequireLength(std::u16string_view Name, std::size_t Length, std::size_t Ids) const {
        // Equal lengths pass, and so do longer arrays.
        if (Length >= Ids) return;
        throw EListError(
            FormatMessage(TMessageId::PermArrayTooShort,
                          {Name, TKestrunTS3::DecimalText(static_cast<std::uint64_t>(Length)),
                           TKestrunTS3::DecimalText(static_cast<std::uint64_t>(Ids)), AddWord}));
    }
};

namespace {

// Shared by the level table, so the keys written into grant items are the same text that
// FlagArrayName compares against.
constexpr std::u16string_view Negated = u"permnegated";
constexpr std::u16string_view Skip = u"permskip";

// The flag order, negated then skip, matches the {&PermNegated, &PermSkip} order in which the
// server group methods pass their arrays.
const TPermissionLevel ServerGroupLevel{u"servergrouppermlist",
                                        u"servergroupaddperm",
                                        u"servergroupdelperm",
                                        {u"sgid"},
                                        {Negated, Skip}};
// Keyed by "sgtype". Because ListWord is empty, this level is used only for grants and revokes.
const TPermissionLevel ServerGroupTypeLevel{
    {}, u"servergroupautoaddperm", u"servergroupautodelperm", {u"sgtype"}, {Negated, Skip}};
// No flag keys: the channel group methods pass an empty flag list, and their items carry only
// permvalue.
const TPermissionLevel ChannelGroupLevel{
    u"channelgrouppermlist", u"channelgroupaddperm", u"channelgroupdelperm", {u"cgid"}, {}};
// Same shape as the channel group level, keyed by "cid".
const TPermissionLevel ChannelLevel{
    u"channelpermlist", u"channeladdperm", u"channeldelperm", {u"cid"}, {}};
// Only the skip flag, matching the single PermSkip array of the client grant methods.
const TPermissionLevel ClientLevel{
    u"clientpermlist", u"clientaddperm", u"clientdelperm", {u"cldbid"}, {Skip}};
// Two level keys, sent as "cid" then "cldbid". Every caller of this level passes ChannelID before
// ClientDBID.
const TPermissionLevel ChannelClientLevel{u"channelclientpermlist",
                                          u"channelclientaddperm",
                                          u"channelclientdelperm",
                                          {u"cid", u"cldbid"},
                                          {}};

}  // namespace

// ---- Server groups ------------------------------------------------------------------------------

std::u16string TKestrunTS3::ServerGroupPermListCommand(std::int64_t ServerGroupID, bool BySid) {
    // Returns the line text without sending it.
    return ServerGroupLevel.ListCommand(*this, {ServerGroupID}, BySid);
}
// Returns a fresh response filled by the overload below.
TGenericPermListResponse TKestrunTS3::ServerGroupPermList(std::int64_t ServerGroupID, bool BySid) {
    TGenericPermListResponse Response;
    ServerGroupPermList(ServerGroupID, BySid, Response);
    return Response;
}
// List clears the id column of the kind not asked for, so a reused Response does not keep ids from
// an earlier call in that column.
void TKestrunTS3::ServerGroupPermList(std::int64_t ServerGroupID, bool BySid,
                                      TGenericPermListResponse& Response) {
    ServerGroupLevel.List(*this, {ServerGroupID}, BySid, Response);
}
// PermValues, PermNegated and PermSkip must each be at least as long as PermIDs; otherwise Grant
// throws before anything is sent.
void TKestrunTS3::ServerGroupAddPerm(std::int64_t ServerGroupID, const Int64Array& PermIDs,
                                     const Int64Array& PermValues, const BooleanArray& PermNegated,
                                     const BooleanArray& PermSkip) {
    ServerGroupLevel.Grant(*this, {ServerGroupID}, PermIDs, PermValues, {&PermNegated, &PermSkip});
}
void TKestrunTS3::ServerGroupAddPermBySid(std::int64_t ServerGroupID, const StringArray& PermSIDs,
                                          const Int64Array& PermValues,
                                          const BooleanArray& PermNegated,
                                          const BooleanArray& PermSkip) {
    ServerGroupLevel.Grant(*this, {ServerGroupID}, PermSIDs, PermValues, {&PermNegated, &PermSkip});
}
// Wraps each scalar in a one-element array, so the lengths always match and the length check
// cannot fail.
void TKestrunTS3::ServerGroupAddPermSingle(std::int64_t ServerGroupID, std::int64_t PermID,
                                           std::int64_t PermValue, bool PermNegated,
                                           bool PermSkip) {
    ServerGroupAddPerm(ServerGroupID, {PermID}, {PermValue}, {PermNegated}, {PermSkip});
}
void TKestrunTS3::ServerGroupAddPermBySidSingle(std::int64_t ServerGroupID,
                                                std::u16string_view PermSID, std::int64_t PermValue,
                                                bool PermNegated, bool PermSkip) {
    // The view is copied into a std::u16string so that it can be an element of the name-id array.
    ServerGroupAddPermBySid(ServerGroupID, {std::u16string(PermSID)}, {PermValue}, {PermNegated},
                            {PermSkip});
}
// Only the ids are sent; values and flags play no part in a revoke.
void TKestrunTS3::ServerGroupDelPerm(std::int64_t ServerGroupID, const Int64Array& PermIDs) {
    ServerGroupLevel.Revoke(*this, {ServerGroupID}, PermIDs);
}
void TKestrunTS3::ServerGroupDelPermBySid(std::int64_t ServerGroupID, const StringArray& PermSIDs) {
    ServerGroupLevel.Revoke(*this, {ServerGroupID}, PermSIDs);
}
void TKestrunTS3::ServerGroupDelPermSingle(std::int64_t ServerGroupID, std::int64_t PermID) {
    // A one-element array, so the revoke line holds the single item "permid=<id>".
    ServerGroupDelPerm(ServerGroupID, {PermID});
}
void TKestrunTS3::ServerGroupDelPermBySidSingle(std::int64_t ServerGroupID,
                                                std::u16string_view PermSID) {
    ServerGroupDelPermBySid(ServerGroupID, {std::u16string(PermSID)});
}

// ---- Server group types -------------------------------------------------------------------------

void TKestrunTS3::ServerGroupAutoAddPerm(std::uint8_t ServerGroupType, const Int64Array& PermIDs,
                                         const Int64Array& PermValues,
                                         const BooleanArray& PermNegated,
                                         const BooleanArray& PermSkip) {
    // The unsigned 8-bit type widens to std::int64_t without loss in the level list and is sent
    // under "sgtype".
    ServerGroupTypeLevel.Grant(*this, {ServerGroupType}, PermIDs, PermValues,
                               {&PermNegated, &PermSkip});
}
void TKestrunTS3::ServerGroupAutoAddPermBySid(std::uint8_t ServerGroupType,
                                              const StringArray& PermSIDs,
                                              const Int64Array& PermValues,
                                              const BooleanArray& PermNegated,
                                              const BooleanArray& PermSkip) {
    ServerGroupTypeLevel.Grant(*this, {ServerGroupType}, PermSIDs, PermValues,
                               {&PermNegated, &PermSkip});
}
void TKestrunTS3::ServerGroupAutoAddPermSingle(std::uint8_t ServerGroupType, std::int64_t PermID,
                                               std::int64_t PermValue, bool PermNegated,
                                               bool PermSkip) {
    // Same one-element wrapping as the server group single forms, so the three flag and value
    // arrays match the one id.
    ServerGroupAutoAddPerm(ServerGroupType, {PermID}, {PermValue}, {PermNegated}, {PermSkip});
}
void TKestrunTS3::ServerGroupAutoAddPermBySidSingle(std::uint8_t ServerGroupType,
                                                    std::u16string_view PermSID,
                                                    std::int64_t PermValue, bool PermNegated,
                                                    bool PermSkip) {
    ServerGroupAutoAddPermBySid(ServerGroupType, {std::u16string(PermSID)}, {PermValue},
                                {PermNegated}, {PermSkip});
}
void TKestrunTS3::ServerGroupAutoDelPerm(std::uint8_t ServerGroupType, const Int64Array& PermIDs) {
    ServerGroupTypeLevel.Revoke(*this, {ServerGroupType}, PermIDs);
}
void TKestrunTS3::ServerGroupAutoDelPermBySid(std::uint8_t ServerGroupType,
                                              const StringArray& PermSIDs) {
    ServerGroupTypeLevel.Revoke(*this, {ServerGroupType}, PermSIDs);
}
void TKestrunTS3::ServerGroupAutoDelPermSingle(std::uint8_t ServerGroupType, std::int64_t PermID) {
    // Revokes one id through the same level description as the array form.
    ServerGroupAutoDelPerm(ServerGroupType, {PermID});
}
void TKestrunTS3::ServerGroupAutoDelPermBySidSingle(std::uint8_t ServerGroupType,
                                                    std::u16string_view PermSID) {
    ServerGroupAutoDelPermBySid(ServerGroupType, {std::u16string(PermSID)});
}

// ---- Channel groups -----------------------------------------------------------------------------

void TKestrunTS3::ChannelGroupAddPerm(std::int64_t ChannelGroupID, const Int64Array& PermIDs,
                                      const Int64Array& PermValues) {
    // The empty flag list means that only PermValues is length-checked.
    ChannelGroupLevel.Grant(*this, {ChannelGroupID}, PermIDs, PermValues, {});
}
void TKestrunTS3::ChannelGroupAddPermBySid(std::int64_t ChannelGroupID, const StringArray& PermSIDs,
                                           const Int64Array& PermValues) {
    ChannelGroupLevel.Grant(*this, {ChannelGroupID}, PermSIDs, PermValues, {});
}
void TKestrunTS3::ChannelGroupAddPermSingle(std::int64_t ChannelGroupID, std::int64_t PermID,
                                            std::int64_t PermValue) {
    // Wraps the id and value in one-element arrays, so their lengths match.
    ChannelGroupAddPerm(ChannelGroupID, {PermID}, {PermValue});
}
void TKestrunTS3::ChannelGroupAddPermBySidSingle(std::int64_t ChannelGroupID,
                                                 std::u16string_view PermSID,
                                                 std::int64_t PermValue) {
    ChannelGroupAddPermBySid(ChannelGroupID, {std::u16string(PermSID)}, {PermValue});
}
std::u16string TKestrunTS3::ChannelGroupPermListCommand(std::int64_t ChannelGroupID, bool BySid) {
    return ChannelGroupLevel.ListCommand(*this, {ChannelGroupID}, BySid);
}
TGenericPermListResponse TKestrunTS3::ChannelGroupPermList(std::int64_t ChannelGroupID,
                                                           bool BySid) {
    TGenericPermListResponse Response;
    ChannelGroupPermList(ChannelGroupID, BySid, Response);
    return Response;
}
void TKestrunTS3::ChannelGroupPermList(std::int64_t ChannelGroupID, bool BySid,
                                       TGenericPermListResponse& Response) {
    ChannelGroupLevel.List(*this, {ChannelGroupID}, BySid, Response);
}
void TKestrunTS3::ChannelGroupDelPerm(std::int64_t ChannelGroupID, const Int64Array& PermIDs) {
    // Same revoke path as every level; only the "cgid" key and the command word differ.
    ChannelGroupLevel.Revoke(*this, {ChannelGroupID}, PermIDs);
}
void TKestrunTS3::ChannelGroupDelPermBySid(std::int64_t ChannelGroupID,
                                           const StringArray& PermSIDs) {
    ChannelGroupLevel.Revoke(*this, {ChannelGroupID}, PermSIDs);
}
void TKestrunTS3::ChannelGroupDelPermSingle(std::int64_t ChannelGroupID, std::int64_t PermID) {
    ChannelGroupDelPerm(ChannelGroupID, {PermID});
}
void TKestrunTS3::ChannelGroupDelPermBySidSingle(std::int64_t ChannelGroupID,
                                                 std::u16string_view PermSID) {
    ChannelGroupDelPermBySid(ChannelGroupID, {std::u16string(PermSID)});
}

// ---- Channels -----------------------------------------------------------------------------------

std::u16string TKestrunTS3::ChannelPermListCommand(std::int64_t ChannelID, bool BySid) {
    return ChannelLevel.ListCommand(*this, {ChannelID}, BySid);
}
TGenericPermListResponse TKestrunTS3::ChannelPermList(std::int64_t ChannelID, bool BySid) {
    TGenericPermListResponse Response;
    ChannelPermList(ChannelID, BySid, Response);
    return Response;
}
void TKestrunTS3::ChannelPermList(std::int64_t ChannelID, bool BySid,
                                  TGenericPermListResponse& Response) {
    ChannelLevel.List(*this, {ChannelID}, BySid, Response);
}
void TKestrunTS3::ChannelAddPerm(std::int64_t ChannelID, const Int64Array& PermIDs,
                                 const Int64Array& PermValues) {
    // As with the channel group grant, only permvalue follows each id.
    ChannelLevel.Grant(*this, {ChannelID}, PermIDs, PermValues, {});
}
void TKestrunTS3::ChannelAddPermBySid(std::int64_t ChannelID, const StringArray& PermSIDs,
                                      const Int64Array& PermValues) {
    ChannelLevel.Grant(*this, {ChannelID}, PermSIDs, PermValues, {});
}
void TKestrunTS3::ChannelAddPermSingle(std::int64_t ChannelID, std::int64_t PermID,
                                       std::int64_t PermValue) {
    ChannelAddPerm(ChannelID, {PermID}, {PermValue});
}
void TKestrunTS3::ChannelAddPermBySidSingle(std::int64_t ChannelID, std::u16string_view PermSID,
                                            std::int64_t PermValue) {
    ChannelAddPermBySid(ChannelID, {std::u16string(PermSID)}, {PermValue});
}
void TKestrunTS3::ChannelDelPerm(std::int64_t ChannelID, const Int64Array& PermIDs) {
    // The revoke line carries "cid" followed by the id items.
    ChannelLevel.Revoke(*this, {ChannelID}, PermIDs);
}
void TKestrunTS3::ChannelDelPermBySid(std::int64_t ChannelID, const StringArray& PermSIDs) {
    ChannelLevel.Revoke(*this, {ChannelID}, PermSIDs);
}
void TKestrunTS3::ChannelDelPermSingle(std::int64_t ChannelID, std::int64_t PermID) {
    ChannelDelPerm(ChannelID, {PermID});
}
void TKestrunTS3::ChannelDelPermBySidSingle(std::int64_t ChannelID, std::u16string_view PermSID) {
    ChannelDelPermBySid(ChannelID, {std::u16string(PermSID)});
}

// ---- Clients ------------------------------------------------------------------------------------

std::u16string TKestrunTS3::ClientPermListCommand(std::int64_t ClientDBID, bool BySid) {
    return ClientLevel.ListCommand(*this, {ClientDBID}, BySid);
}
TGenericPermListResponse TKestrunTS3::ClientPermList(std::int64_t ClientDBID, bool BySid) {
    TGenericPermListResponse Response;
    ClientPermList(ClientDBID, BySid, Response);
    return Response;
}
void TKestrunTS3::ClientPermList(std::int64_t ClientDBID, bool BySid,
                                 TGenericPermListResponse& Response) {
    ClientLevel.List(*this, {ClientDBID}, BySid, Response);
}
void TKestrunTS3::ClientAddPerm(std::int64_t ClientDBID, const Int64Array& PermIDs,
                                const Int64Array& PermValues, const BooleanArray& PermSkip) {
    // The single flag array is checked under the name "PermSkip" and written as "permskip".
    ClientLevel.Grant(*this, {ClientDBID}, PermIDs, PermValues, {&PermSkip});
}
void TKestrunTS3::ClientAddPermBySid(std::int64_t ClientDBID, const StringArray& PermSIDs,
                                     const Int64Array& PermValues, const BooleanArray& PermSkip) {
    ClientLevel.Grant(*this, {ClientDBID}, PermSIDs, PermValues, {&PermSkip});
}
void TKestrunTS3::ClientAddPermSingle(std::int64_t ClientDBID, std::int64_t PermID,
                                      std::int64_t PermValue, bool PermSkip) {
    // Wraps every scalar, so the value and skip arrays have one entry like the id array.
    ClientAddPerm(ClientDBID, {PermID}, {PermValue}, {PermSkip});
}
void TKestrunTS3::ClientAddPermBySidSingle(std::int64_t ClientDBID, std::u16string_view PermSID,
                                           std::int64_t PermValue, bool PermSkip) {
    ClientAddPermBySid(ClientDBID, {std::u16string(PermSID)}, {PermValue}, {PermSkip});
}
void TKestrunTS3::ClientDelPerm(std::int64_t ClientDBID, const Int64Array& PermIDs) {
    // Only the "cldbid" level key and the ids are sent.
    ClientLevel.Revoke(*this, {ClientDBID}, PermIDs);
}
void TKestrunTS3::ClientDelPermBySid(std::int64_t ClientDBID, const StringArray& PermSIDs) {
    ClientLevel.Revoke(*this, {ClientDBID}, PermSIDs);
}
void TKestrunTS3::ClientDelPermSingle(std::int64_t ClientDBID, std::int64_t PermID) {
    ClientDelPerm(ClientDBID, {PermID});
}
void TKestrunTS3::ClientDelPermBySidSingle(std::int64_t ClientDBID, std::u16string_view PermSID) {
    ClientDelPermBySid(ClientDBID, {std::u16string(PermSID)});
}

// ---- Clients in a channel -----------------------------------------------------------------------

std::u16string TKestrunTS3::ChannelClientPermListCommand(std::int64_t ChannelID,
                                                         std::int64_t ClientDBID, bool BySid) {
    // The braced values follow the key order "cid", "cldbid" of ChannelClientLevel.
    return ChannelClientLevel.ListCommand(*this, {ChannelID, ClientDBID}, BySid);
}
TGenericPermListResponse TKestrunTS3::ChannelClientPermList(std::int64_t ChannelID,
                                                            std::int64_t ClientDBID, bool BySid) {
    TGenericPermListResponse Response;
    ChannelClientPermList(ChannelID, ClientDBID, BySid, Response);
    return Response;
}
void TKestrunTS3::ChannelClientPermList(std::int64_t ChannelID, std::int64_t ClientDBID, bool BySid,
                                        TGenericPermListResponse& Response) {
    ChannelClientLevel.List(*this, {ChannelID, ClientDBID}, BySid, Response);
}
void TKestrunTS3::ChannelClientAddPerm(std::int64_t ChannelID, std::int64_t ClientDBID,
                                       const Int64Array& PermIDs, const Int64Array& PermValues) {
    // This level has no flags, so each item is just the id and its permvalue.
    ChannelClientLevel.Grant(*this, {ChannelID, ClientDBID}, PermIDs, PermValues, {});
}
void TKestrunTS3::ChannelClientAddPermBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                            const StringArray& PermSIDs,
                                            const Int64Array& PermValues) {
    ChannelClientLevel.Grant(*this, {ChannelID, ClientDBID}, PermSIDs, PermValues, {});
}
void TKestrunTS3::ChannelClientAddPermSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                             std::int64_t PermID, std::int64_t PermValue) {
    ChannelClientAddPerm(ChannelID, ClientDBID, {PermID}, {PermValue});
}
void TKestrunTS3::ChannelClientAddPermBySidSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                  std::u16string_view PermSID,
                                                  std::int64_t PermValue) {
    ChannelClientAddPermBySid(ChannelID, ClientDBID, {std::u16string(PermSID)}, {PermValue});
}
void TKestrunTS3::ChannelClientDelPerm(std::int64_t ChannelID, std::int64_t ClientDBID,
                                       const Int64Array& PermIDs) {
    // Both level values come before the blank and the id items.
    ChannelClientLevel.Revoke(*this, {ChannelID, ClientDBID}, PermIDs);
}
void TKestrunTS3::ChannelClientDelPermBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                            const StringArray& PermSIDs) {
    ChannelClientLevel.Revoke(*this, {ChannelID, ClientDBID}, PermSIDs);
}
void TKestrunTS3::ChannelClientDelPermSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                             std::int64_t PermID) {
    ChannelClientDelPerm(ChannelID, ClientDBID, {PermID});
}
// The name is copied into a one-element StringArray and sent as a single "permsid=" item.
void TKestrunTS3::ChannelClientDelPermBySidSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                  std::u16string_view PermSID) {
    ChannelClientDelPermBySid(ChannelID, ClientDBID, {std::u16string(PermSID)});
}

// ---- Permission catalogue and queries -----------------------------------------------------------

namespace {

// Whether the entry of Data that starts at Start begins with Key (plain ASCII) once decoded: a
// byte that the decoder drops can hide in it.
bool EntryStartsWith(std::string_view Data, std::size_t Start, std::string_view Key) {
    // In the caller Start is always inside Data, so this substr does not throw.
    const std::string_view Rest = Data.substr(Start);
    // Fast path: the raw bytes already begin with Key.
    if (Rest.starts_with(Key)) return true;
    // substr caps the length, so an entry shorter than Key gives a shorter Head instead of
    // throwing.
    const std::string_view Head = Rest.substr(0, Key.size());
    // If those bytes are all ASCII, UTF-8 decoding maps them one to one. An entry that failed the
    // byte test above therefore cannot match after decoding either, and the decode is skipped.
    if (!Detail::HasHighByte(Head.data(), Head.size())) return false;
    // Decodes up to the next "|", or to the end of the reply when no bar follows, since find then
    // returns npos and substr takes the rest.
    const std::u16string Entry = DecodeUtf8Bytes(Rest.substr(0, Rest.find('|')));
    // The ASCII chars of Key compare equal to the matching UTF-16 code units of Entry. The size
    // check keeps std::equal from reading past a shorter entry.
    return Entry.size() >= Key.size() && std::equal(Key.begin(), Key.end(), Entry.begin());
}

}  // namespace

std::u16string TKestrunTS3::PermissionListCommand(bool New) {
    // " -new" is appended only when New is set.
    return Line(u"permissionlist").Flag(New, u" -new").Text();
}

TPermissionListResponse TKestrunTS3::PermissionList(bool New) {
    TPermissionListResponse Response;
    PermissionList(New, Response);
    return Response;
}

void TKestrunTS3::PermissionList(bool New, TPermissionListResponse& Response) {
    // Data is a view obtained from Reply, so Reply stays named until both fills below are done.
    const TReply Reply = Query(PermissionListCommand(New));
    // Group entries are recognised only at the head of the reply; the line is cut after the
    // last of them, and each part is filled on its own, so that the two kinds of entry have
    // their own counts.
    const std::string_view Data = Reply.DataBytes();
    std::size_t Cut = 0;  // start of the first permission entry
    // The loop stops at the first entry that does not begin with "group_id_end". For
    // "group_id_end=A|group_id_end=B|permid=C|..." Cut ends at the "p" of "permid".
    while (Cut < Data.size() && EntryStartsWith(Data, Cut, "group_id_end")) {
        const std::size_t Bar = Data.find('|', Cut);
        // If no "|" follows a group entry, the whole reply counts as group entries and Cut becomes
        // Data.size().
        Cut = Bar == std::string_view::npos ? Data.size() : Bar + 1;
    }
    // Before the cut: the group entries and the "|" after them.
    TListFill(Data.substr(0, Cut)).Column(u"group_id_end", Response.group_id_end).Fill();
    // substr at Data.size() yields an empty view rather than throwing, so a reply made only of
    // group entries leaves the permission columns with nothing to read.
    TListFill(Data.substr(Cut))
        .Column(u"permid", Response.permid)
        .Column(u"permname", Response.permname)
        .Column(u"permdesc", Response.permdesc)
        .Fill();
}

// With an empty PermSIDs the line ends in the blank, as at the permission levels. All items are
// "permsid=" entries, since the array holds names.
std::u16string TKestrunTS3::PermIDGetByNameCommand(const StringArray& PermSIDs) {
    return Line(u"permidgetbyname")
        .Raw(u" ")
        .Raw(TPermissionLevel::IdItems(*this, PermSIDs))
        .Text();
}

TPermIDGetByNameResponse TKestrunTS3::PermIDGetByName(const StringArray& PermSIDs) {
    TPermIDGetByNameResponse Response;
    PermIDGetByName(PermSIDs, Response);
    return Response;
}

void TKestrunTS3::PermIDGetByName(const StringArray& PermSIDs, TPermIDGetByNameResponse& Response) {
    // The reply returned by Query is a temporary that lives to the end of this full expression, so
    // ListFill and Fill read it before it is destroyed.
    Query(PermIDGetByNameCommand(PermSIDs))
        .ListFill()
        .Column(u"permsid", Response.permsid)
        .Column(u"permid", Response.permid)
        .Fill();
}

TPermIDGetByNameResponse TKestrunTS3::PermIDGetByNameSingle(std::u16string_view PermSID) {
    // The name becomes a one-element array, and the response is filled from the same query as the
    // array form.
    return PermIDGetByName({std::u16string(PermSID)});
}

void TKestrunTS3::PermIDGetByNameSingle(std::u16string_view PermSID,
                                        TPermIDGetByNameResponse& Response) {
    // Same as above, but fills the caller's response.
    PermIDGetByName({std::u16string(PermSID)}, Response);
}

namespace {

// Takes the fill by forwarding reference so that it can be the temporary returned by ListFill.
// Each short reply key fills the response member of the same name, and Fill runs last, after all
// columns are registered.
template <typename TFill>
void FillOverview(TFill&& Fill, TPermOverviewResponse& R) {
    Fill.Column(u"t", R.t)
        .Column(u"id1", R.id1)
        .Column(u"id2", R.id2)
        .Column(u"p", R.p)
        .Column(u"v", R.v)
        .Column(u"n", R.n)
        .Column(u"s", R.s)
        .Fill();
}

template <typename TFill>
void FillFind(TFill&& Fill, TPermFindResponse& R) {
    // Same pattern as FillOverview, with the four columns t, id1, id2 and p.
    Fill.Column(u"t", R.t).Column(u"id1", R.id1).Column(u"id2", R.id2).Column(u"p", R.p).Fill();
}

}  // namespace

std::u16string TKestrunTS3::PermOverviewCommand(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                const Int64Array& PermIDs) {
    // The channel and client database ids come before the blank and the id items. For example, ids
    // {3, 4} give the items "permid=3|permid=4".
    return Line(u"permoverview")
        .Param(u"cid", ChannelID)
        .Param(u"cldbid", ClientDBID)
        .Raw(u" ")
        .Raw(TPermissionLevel::IdItems(*this, PermIDs))
        .Text();
}

std::u16string TKestrunTS3::PermOverviewBySidCommand(std::int64_t ChannelID,
                                                     std::int64_t ClientDBID,
                                                     const StringArray& PermSIDs) {
    // Differs from the command above only in the element type, which makes IdItems write permsid
    // items.
    return Line(u"permoverview")
        .Param(u"cid", ChannelID)
        .Param(u"cldbid", ClientDBID)
        .Raw(u" ")
        .Raw(TPermissionLevel::IdItems(*this, PermSIDs))
        .Text();
}

TPermOverviewResponse TKestrunTS3::PermOverview(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                const Int64Array& PermIDs) {
    TPermOverviewResponse Response;
    PermOverview(ChannelID, ClientDBID, PermIDs, Response);
    return Response;
}

void TKestrunTS3::PermOverview(std::int64_t ChannelID, std::int64_t ClientDBID,
                               const Int64Array& PermIDs, TPermOverviewResponse& Response) {
    // The Query temporary lives until FillOverview returns, because the whole call is one full
    // expression.
    FillOverview(Query(PermOverviewCommand(ChannelID, ClientDBID, PermIDs)).ListFill(), Response);
}

TPermOverviewResponse TKestrunTS3::PermOverviewBySid(std::int64_t ChannelID,
                                                     std::int64_t ClientDBID,
                                                     const StringArray& PermSIDs) {
    TPermOverviewResponse Response;
    PermOverviewBySid(ChannelID, ClientDBID, PermSIDs, Response);
    return Response;
}

void TKestrunTS3::PermOverviewBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                    const StringArray& PermSIDs, TPermOverviewResponse& Response) {
    // Same lifetime reasoning as the numeric-id overload above.
    FillOverview(Query(PermOverviewBySidCommand(ChannelID, ClientDBID, PermSIDs)).ListFill(),
                 Response);
}

TPermOverviewResponse TKestrunTS3::PermOverviewSingle(std::int64_t ChannelID,
                                                      std::int64_t ClientDBID,
                                                      std::int64_t PermID) {
    return PermOverview(ChannelID, ClientDBID, {PermID});
}

void TKestrunTS3::PermOverviewSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                     std::int64_t PermID, TPermOverviewResponse& Response) {
    // The single id is wrapped in a one-element array.
    PermOverview(ChannelID, ClientDBID, {PermID}, Response);
}

TPermOverviewResponse TKestrunTS3::PermOverviewBySidSingle(std::int64_t ChannelID,
                                                           std::int64_t ClientDBID,
                                                           std::u16string_view PermSID) {
    return PermOverviewBySid(ChannelID, ClientDBID, {std::u16string(PermSID)});
}

void TKestrunTS3::PermOverviewBySidSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                          std::u16string_view PermSID,
                                          TPermOverviewResponse& Response) {
    PermOverviewBySid(ChannelID, ClientDBID, {std::u16string(PermSID)}, Response);
}

TPermOverviewResponse TKestrunTS3::PermOverviewAll(std::int64_t ChannelID,
                                                   std::int64_t ClientDBID) {
    // Sends the single id 0, that is, the item "permid=0".
    return PermOverview(ChannelID, ClientDBID, {0});
}

void TKestrunTS3::PermOverviewAll(std::int64_t ChannelID, std::int64_t ClientDBID,
                                  TPermOverviewResponse& Response) {
    // Same request as above, filled into the caller's response.
    PermOverview(ChannelID, ClientDBID, {0}, Response);
}

TPermGetResponse TKestrunTS3::PermGet(std::int64_t PermID) {
    // The reply holds the session until the Read operations below have run.
    const TReply Reply = Query(Line(u"permget").Param(u"permid", PermID));
    // Braced initialisers are evaluated left to right, so the three reads run in the order written
    // while Reply is alive.
    return {ReadString(u"permsid"), ReadInt64(u"permid"), ReadInt64(u"permvalue")};
}

TPermGetResponse TKestrunTS3::PermGetBySid(std::u16string_view PermSID) {
    // The same reads as PermGet follow; only the key of the request differs.
    const TReply Reply = Query(Line(u"permget").Param(u"permsid", PermSID));
    return {ReadString(u"permsid"), ReadInt64(u"permid"), ReadInt64(u"permvalue")};
}

std::u16string TKestrunTS3::PermFindCommand(const Int64Array& PermIDs) {
    // Built like the overview commands but without the channel and client. An empty PermIDs yields
    // "permfind" followed by only a blank.
    return Line(u"permfind").Raw(u" ").Raw(TPermissionLevel::IdItems(*this, PermIDs)).Text();
}

std::u16string TKestrunTS3::PermFindBySidCommand(const StringArray& PermSIDs) {
    return Line(u"permfind").Raw(u" ").Raw(TPermissionLevel::IdItems(*this, PermSIDs)).Text();
}

TPermFindResponse TKestrunTS3::PermFind(const Int64Array& PermIDs) {
    TPermFindResponse Response;
    PermFind(PermIDs, Response);
    return Response;
}

void TKestrunTS3::PermFind(const Int64Array& PermIDs, TPermFindResponse& Response) {
    // As with the overviews, the Query temporary lasts until FillFind has run Fill.
    FillFind(Query(PermFindCommand(PermIDs)).ListFill(), Response);
}

TPermFindResponse TKestrunTS3::PermFindBySid(const StringArray& PermSIDs) {
    TPermFindResponse Response;
    PermFindBySid(PermSIDs, Response);
    return Response;
}

void TKestrunTS3::PermFindBySid(const StringArray& PermSIDs, TPermFindResponse& Response) {
    FillFind(Query(PermFindBySidCommand(PermSIDs)).ListFill(), Response);
}

TPermFindResponse TKestrunTS3::PermFindSingle(std::int64_t PermID) {
    // One-element wrapping, so the reply is filled exactly as for an array of one id.
    return PermFind({PermID});
}

void TKestrunTS3::PermFindSingle(std::int64_t PermID, TPermFindResponse& Response) {
    // Same as above, but fills the caller's response.
    PermFind({PermID}, Response);
}

TPermFindResponse TKestrunTS3::PermFindBySidSingle(std::u16string_view PermSID) {
    return PermFindBySid({std::u16string(PermSID)});
}

void TKestrunTS3::PermFindBySidSingle(std::u16string_view PermSID, TPermFindResponse& Response) {
    // The name becomes a single "permsid=" item.
    PermFindBySid({std::u16string(PermSID)}, Response);
}

std::u16string TKestrunTS3::PermReset() {
    // Reply stays named until ReadString has read the "token" value, as in PermGet.
    const TReply Reply = Query(Line(u"permreset"));
    return ReadString(u"token");
}

}  // namespace KestrunTS3A
