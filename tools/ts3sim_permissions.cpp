// Groups and permissions of the simulator: server groups and channel groups with their members,
// permissions granted on every level, looked up in the catalogue (ts3sim_catalogue.cpp). Each
// virtual server keeps its own groups and grants.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ts3sim_server.h"

namespace ts3sim {

namespace {

// Server group 8 is the group a client falls back to when it holds no other server group, and
// ServerGroupDel refuses to remove it even with force.
constexpr int kDefaultServerGroup = 8;
// Channel group 8 is what a client holds in any channel where it was given no other group;
// EnterChannel does not stash it when the client leaves a channel.
constexpr int kDefaultChannelGroup = 8;

// Permission group types of servergroupautoaddperm and the default group each one reaches.
struct AutoTarget {
    // The group type that servergroupautoaddperm and servergroupautodelperm name in sgtype; each
    // value appears in only one row of kAutoTargets.
    int sgtype;
    // true looks the id up in server_groups, false in channel_groups of the same virtual server.
    bool server_group;
    int id;
};
// Because every sgtype occurs once, an auto grant reaches at most one group: sgtype 30 reaches
// server group 7 only, and a type not in the table reaches none and is answered with invalid
// parameter.
constexpr std::array<AutoTarget, 9> kAutoTargets = {{
    {10, false, 8},  // channel guest
    {15, true, 8},   // server guest
    {20, true, 1},   // query guest
    {25, false, 7},  // channel voice
    {30, true, 7},   // server normal
    {35, false, 6},  // channel operator
    {40, false, 5},  // channel admin
    {45, true, 6},   // server admin
    {50, true, 2},   // query admin
}};

// Answered when a list would have no rows or a lookup finds nothing, as opposed to a refused
// parameter.
Reply EmptyResult() {
    return Fail(ErrorLine(1281, "database empty result set"));
}
Reply InvalidGroup() {
    return Fail(ErrorLine(2560, "invalid groupID"));
}
Reply InvalidPermission() {
    return Fail(ErrorLine(2562, "invalid permission ID"));
}
Reply Duplicate() {
    return Fail(ErrorLine(1282, "database duplicate entry"));
}
// Any list that ends with no entries becomes the empty-result error rather than an empty success,
// so the handlers need no emptiness check of their own.
Reply List(const std::string& data) {
    return data.empty() ? EmptyResult() : Ok(data + std::string(kLineEnd));
}
// Entries are joined by '|', with no separator before the first one.
void Append(std::string& data, const EntryWriter& w) {
    if (!data.empty()) data += '|';
    data += w.str();
}
EntryWriter Writer() {
    return EntryWriter();
}

// A non-negative id from the first entry, or nothing.
std::optional<int> Id(const Command& cmd, std::string_view key) {
    // A missing key and text that does not parse both give nothing, so callers answer invalid
    // parameter in either case.
    std::optional<std::string> text = cmd.Get(key);
    if (!text) return std::nullopt;
    // The bound passed is the largest int, which the cast below relies on.
    std::optional<std::int64_t> n = ParseNumber(*text, 0x7fffffff);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}
// The same reading for a parameter of one entry; a parameter that is missing or given without a
// value gives nothing.
std::optional<int> Id(const Param* p) {
    if (p == nullptr || !p->has_value) return std::nullopt;
    std::optional<std::int64_t> n = ParseNumber(p->value, 0x7fffffff);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}
// A signed permission value.
std::optional<std::int64_t> Value(const Param* p) {
    // The sign is taken off before parsing and put back afterwards, so "-25" parses 25 and returns
    // -25.
    if (p == nullptr || !p->has_value) return std::nullopt;
    std::string_view text = p->value;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    std::optional<std::int64_t> n = ParseNumber(text, 0x7fffffff);
    if (!n) return std::nullopt;
    return negative ? -*n : *n;
}
// An absent parameter counts as 0, the texts "1" and "0" are read, and any other text gives
// nothing, which Grant answers with invalid parameter.
std::optional<bool> Flag(const Param* p) {
    if (p == nullptr) return false;  // a level that does not take the flag leaves it out
    if (p->value == "1") return true;
    if (p->value == "0") return false;
    return std::nullopt;
}

// The permission an item names by permid or permsid.
const Permission* ItemPermission(const Entry& e) {
    // permid wins when an item carries both keys, and a permid that does not parse gives nullptr
    // without falling back to permsid.
    if (const Param* id = e.Find("permid")) {
        std::optional<int> n = Id(id);
        return n ? PermissionById(*n) : nullptr;
    }
    if (const Param* sid = e.Find("permsid")) return PermissionByName(sid->value);
    return nullptr;
}

// Splits a comma list into an ordered set without duplicates, dropping pieces that do not parse:
// "9,x,6,9" gives {6,9}, and an empty list gives an empty set.
std::set<int> GroupIds(std::string_view list) {
    std::set<int> ids;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        if (auto n = ParseNumber(list.substr(start, comma - start), 0x7fffffff)) {
            ids.insert(static_cast<int>(*n));
        }
        // After the last piece, start becomes size()+1 and the loop ends.
        start = comma + 1;
    }
    return ids;
}
// The inverse of GroupIds, in ascending order because the set is ordered: {9,6} is written as
// "6,9".
std::string GroupList(const std::set<int>& ids) {
    std::string list;
    for (int id : ids) {
        if (!list.empty()) list += ',';
        list += std::to_string(id);
    }
    return list;
}

// The permissions of a list reply, by id or by name id, as a server writes them.
std::string PermEntries(const Server::PermSet& set, bool by_sid, const EntryWriter& head) {
    std::string data;
    for (const auto& [id, v] : set) {
        // Only the first entry starts from head, so level keys appear once ahead of the first
        // permission: channelpermlist with cid=2 gives "cid=2 permid=...|permid=...".
        EntryWriter w = data.empty() ? head : Writer();
        const Permission* p = PermissionById(id);
        if (by_sid) {
            // An id that the catalogue does not know is written with an empty permsid.
            w.Add("permsid", p != nullptr ? p->name : std::string_view());
        } else {
            w.Add("permid", id);
        }
        w.Add("permvalue", v.value)
            .Add("permnegated", v.negated ? 1 : 0)
            .Add("permskip", v.skip ? 1 : 0);
        Append(data, w);
    }
    return data;
}

// Applies the items of a grant after checking all of them; an empty reply means done.
std::optional<Reply> Grant(Server::PermSet& set, const Command& cmd) {
    // Items are gathered first and applied only once every item has passed, so one bad item leaves
    // the set as it was.
    std::vector<std::pair<int, Server::PermValue>> items;
    for (const Entry& e : cmd.entries) {
        // Entries without any permission key, such as one carrying only the level's id, are
        // skipped rather than refused.
        if (e.Find("permid") == nullptr && e.Find("permsid") == nullptr) continue;
        const Permission* p = ItemPermission(e);
        if (p == nullptr) return InvalidPermission();
        std::optional<std::int64_t> value = Value(e.Find("permvalue"));
        std::optional<bool> negated = Flag(e.Find("permnegated"));
        std::optional<bool> skip = Flag(e.Find("permskip"));
        // permvalue must be present; permnegated and permskip count as 0 when left out.
        if (!value || !negated || !skip) return InvalidParam();
        items.push_back({p->id, {*value, *negated, *skip}});
    }
    // A command that names no permission at all is refused.
    if (items.empty()) return InvalidParam();
    // A later item for the same permission overwrites an earlier one; grants of permissions not
    // named stay.
    for (const auto& [id, v] : items) set[id] = v;
    return std::nullopt;
}

// Same two passes as Grant; revoking a permission the set does not hold is not an error, because
// erase then removes nothing.
std::optional<Reply> Revoke(Server::PermSet& set, const Command& cmd) {
    std::vector<int> ids;
    for (const Entry& e : cmd.entries) {
        if (e.Find("permid") == nullptr && e.Find("permsid") == nullptr) continue;
        const Permission* p = ItemPermission(e);
        if (p == nullptr) return InvalidPermission();
        ids.push_back(p->id);
    }
    if (ids.empty()) return InvalidParam();
    for (int id : ids) set.erase(id);
    return std::nullopt;
}

// Other fields keep the defaults of SimGroup; PermsOf sets savedb, iconid, sortid and namemode
// afterwards where it needs other values.
Server::SimGroup Group(int id, std::string name, int type) {
    Server::SimGroup g;
    g.id = id;
    g.name = std::move(name);
    g.type = type;
    return g;
}

}  // namespace

// The list, grant and revoke words of all five levels share PermLevelList, PermLevelAdd and
// PermLevelDel, which tell the level apart from the command word through LevelOf.
void Server::RegisterPermissionCommands() {
    const std::array<std::pair<std::string_view, CommandInfo>, 37> commands = {{
        {"servergrouplist", {&Server::ServerGroupList, true, true, "server groups"}},
        {"servergroupadd", {&Server::ServerGroupAdd, true, true, "add a server group"}},
        {"servergroupdel", {&Server::ServerGroupDel, true, true, "remove a server group"}},
        {"servergroupcopy",
         {&Server::ServerGroupCopy, true, true, "copy a server group, new or onto another"}},
        {"servergrouprename", {&Server::ServerGroupRename, true, true, "rename a server group"}},
        {"servergroupaddclient",
         {&Server::ServerGroupAddClient, true, true, "put an online client in a server group"}},
        {"servergroupdelclient",
         {&Server::ServerGroupDelClient, true, true, "take a client out of a server group"}},
        {"servergroupclientlist",
         {&Server::ServerGroupClientList, true, true, "members of a server group"}},
        {"servergroupsbyclientid",
         {&Server::ServerGroupsByClientId, true, true, "server groups of a client"}},
        {"servergrouppermlist",
         {&Server::PermLevelList, true, true, "permissions of a server group"}},
        {"servergroupaddperm",
         {&Server::PermLevelAdd, true, true, "grant permissions to a server group"}},
        {"servergroupdelperm",
         {&Server::PermLevelDel, true, true, "revoke permissions of a server group"}},
        {"servergroupautoaddperm",
         {&Server::ServerGroupAutoAddPerm, true, true, "grant to the groups of a group type"}},
        {"servergroupautodelperm",
         {&Server::ServerGroupAutoDelPerm, true, true, "revoke from the groups of a group type"}},
        {"channelgrouplist", {&Server::ChannelGroupList, true, true, "channel groups"}},
        {"channelgroupadd", {&Server::ChannelGroupAdd, true, true, "add a channel group"}},
        {"channelgroupdel", {&Server::ChannelGroupDel, true, true, "remove a channel group"}},
        {"channelgroupcopy",
         {&Server::ChannelGroupCopy, true, true, "copy a channel group, new or onto another"}},
        {"channelgrouprename", {&Server::ChannelGroupRename, true, true, "rename a channel group"}},
        {"channelgroupclientlist",
         {&Server::ChannelGroupClientList, true, true, "channel groups of clients in channels"}},
        {"setclientchannelgroup",
         {&Server::SetClientChannelGroup, true, true, "set a client's group in a channel"}},
        {"channelgrouppermlist",
         {&Server::PermLevelList, true, true, "permissions of a channel group"}},
        {"channelgroupaddperm",
         {&Server::PermLevelAdd, true, true, "grant permissions to a channel group"}},
        {"channelgroupdelperm",
         {&Server::PermLevelDel, true, true, "revoke permissions of a channel group"}},
        {"channelpermlist", {&Server::PermLevelList, true, true, "permissions of a channel"}},
        {"channeladdperm", {&Server::PermLevelAdd, true, true, "grant permissions to a channel"}},
        {"channeldelperm", {&Server::PermLevelDel, true, true, "revoke permissions of a channel"}},
        {"clientpermlist", {&Server::PermLevelList, true, true, "permissions of a client"}},
        {"clientaddperm", {&Server::PermLevelAdd, true, true, "grant permissions to a client"}},
        {"clientdelperm", {&Server::PermLevelDel, true, true, "revoke permissions of a client"}},
        {"channelclientpermlist",
         {&Server::PermLevelList, true, true, "permissions of a client in a channel"}},
        {"channelclientaddperm",
         {&Server::PermLevelAdd, true, true, "grant permissions to a client in a channel"}},
        {"channelclientdelperm",
         {&Server::PermLevelDel, true, true, "revoke permissions of a client in a channel"}},
        {"permissionlist",
         {&Server::PermissionList, true, false, "the permission catalogue with its groups"}},
        {"permidgetbyname",
         {&Server::PermIdGetByName, true, false, "numeric ids of permission names"}},
        {"permfind", {&Server::PermFind, true, true, "where permissions are granted"}},
        {"permoverview",
         {&Server::PermOverview, true, true, "permissions of a client in a channel, by source"}},
    }};
    // insert_or_assign lets these entries replace any earlier registration under the same word.
    for (const auto& [name, info] : commands) commands_.insert_or_assign(std::string(name), info);
}

// Creates the permission state of a virtual server on first use and seeds it, so every handler
// calls this first and needs no existence check; later calls return the same state.
Server::PermWorld& Server::PermsOf(int sid) {
    auto [it, fresh] = perm_worlds_.try_emplace(sid);
    PermWorld& w = it->second;
    // Only a freshly created entry is seeded; an existing one comes back with every change made
    // since.
    if (!fresh) return w;
    // The groups a fresh virtual server has, with a few grants each; the made-up clients hold
    // server groups 6 to 9 and channel groups 5, 7 and 8.
    w.server_groups[1] = Group(1, "Guest Server Query", 2);
    w.server_groups[2] = Group(2, "Admin Server Query", 2);
    w.server_groups[6] = Group(6, "Server Admin", 1);
    w.server_groups[7] = Group(7, "Normal", 1);
    w.server_groups[8] = Group(8, "Guest", 1);
    w.server_groups[9] = Group(9, "Moderator/in", 1);
    // Query groups 1 and 2 are reported with savedb 0 in the group list.
    w.server_groups[1].savedb = false;
    w.server_groups[2].savedb = false;
    w.server_groups[6].iconid = 300;
    w.server_groups[9].sortid = 20;
    w.server_groups[9].namemode = 1;
    // Turns permission names into ids through PermissionId; each PermValue reads as value, negated
    // and skip, in the order PermEntries writes them.
    auto grants = [](std::initializer_list<std::pair<std::string_view, PermValue>> list) {
        PermSet set;
        for (const auto& [name, value] : list) set[PermissionId(name)] = value;
        return set;
    };
    w.server_groups[1].perms = grants({{"b_serverinstance_help_view", {1, false, false}},
                                       {"b_serverinstance_version_view", {1, false, false}}});
    w.server_groups[2].perms = grants({{"b_serverinstance_help_view", {1, false, false}},
                                       {"b_virtualserver_create", {1, false, false}},
                                       {"i_group_modify_power", {100, false, false}},
                                       {"i_client_kick_from_server_power", {100, false, false}}});
    w.server_groups[6].perms = grants({{"i_group_modify_power", {75, false, false}},
                                       {"i_group_member_add_power", {75, false, false}},
                                       {"i_client_kick_from_server_power", {75, false, false}},
                                       {"i_client_talk_power", {75, false, true}}});
    w.server_groups[7].perms = grants({{"i_channel_join_power", {25, false, false}},
                                       {"i_client_talk_power", {25, false, false}}});
    w.server_groups[8].perms =
        grants({{"i_channel_join_power", {10, false, false}},
                {"i_client_needed_kick_from_server_power", {30, false, false}}});
    w.server_groups[9].perms =
        grants({{"i_client_kick_from_server_power", {50, false, false}},
                {"i_client_needed_kick_from_server_power", {50, true, false}}});
    w.channel_groups[5] = Group(5, "Channel Admin", 1);
    w.channel_groups[6] = Group(6, "Operator", 1);
    w.channel_groups[7] = Group(7, "Neuling | Gast", 1);
    w.channel_groups[8] = Group(8, "Guest", 1);
    w.channel_groups[5].perms = grants({{"i_group_modify_power", {50, false, false}},
                                        {"i_client_talk_power", {50, false, false}}});
    w.channel_groups[6].perms = grants({{"i_client_talk_power", {35, false, false}}});
    w.channel_groups[8].perms = grants({{"i_client_talk_power", {0, false, false}}});
    // Channel 2 starts with grants of its own, so channelpermlist for cid=2 lists two entries on a
    // fresh server, while any other channel answers the empty-result error.
    w.channel_perms[2] = grants({{"i_channel_needed_join_power", {10, false, false}},
                                 {"i_client_needed_talk_power", {20, false, false}}});
    return w;
}

// Returns the first connection met in clients_ with that database id on that server, or nullptr
// when the identity has none there.
Client* Server::ClientOfDbid(int sid, int dbid) {
    for (auto& [clid, c] : clients_) {
        if (c.sid == sid && c.dbid == dbid) return &c;
    }
    return nullptr;
}

// Keeps a client's channel group per channel: the non-default group it held is stashed under (old
// channel, dbid), and a group stashed for (new channel, dbid) is taken back.
void Server::EnterChannel(Client& c, int cid) {
    PermWorld& w = PermsOf(c.sid);
    // This must run before c.cid changes, since the key uses the channel being left: dbid 4
    // holding group 5 in channel 2 and moving to channel 3 stores {2,4} to 5, then gets group 8
    // unless {3,4} was stored.
    if (c.channel_group != kDefaultChannelGroup)
        w.channel_group_elsewhere[{c.cid, c.dbid}] = c.channel_group;
    c.cid = cid;
    c.channel_group = kDefaultChannelGroup;
    if (auto it = w.channel_group_elsewhere.find({cid, c.dbid});
        it != w.channel_group_elsewhere.end()) {
        c.channel_group = it->second;
        // Erased so that the group is kept in one place only: on the client while it is in that
        // channel, in the stash otherwise.
        w.channel_group_elsewhere.erase(it);
    }
}

// ---- Server groups ------------------------------------------------------------------------------

namespace {

// The rows of both group lists, under the name of their id.
std::string GroupListData(const std::map<int, Server::SimGroup>& groups, std::string_view id_key) {
    std::string data;
    // Rows come out in ascending id order because groups is a std::map.
    for (const auto& [id, g] : groups) {
        EntryWriter w = Writer();
        w.Add(id_key, g.id)
            .Add("name", g.name)
            .Add("type", g.type)
            .Add("iconid", g.iconid)
            .Add("savedb", g.savedb ? 1 : 0)
            .Add("sortid", g.sortid)
            .Add("namemode", g.namemode)
            .Add("n_modifyp", 75)
            .Add("n_member_addp", g.type == 2 ? 100 : 50)
            .Add("n_member_removep", g.type == 2 ? 100 : 50);
        Append(data, w);
    }
    return data;
}

// Names compare exactly, case included; the group with except_id is ignored, so renaming a group
// to its own name is allowed.
bool NameTaken(const std::map<int, Server::SimGroup>& groups, std::string_view name,
               int except_id) {
    return std::any_of(groups.begin(), groups.end(), [&](const auto& kv) {
        return kv.first != except_id && kv.second.name == name;
    });
}

// servergroupadd and channelgroupadd: a new group of a free name; returns the reply.
Reply AddGroup(std::map<int, Server::SimGroup>& groups, int& next_id, const Command& cmd,
               std::string_view id_key) {
    std::optional<std::string> name = cmd.Get("name");
    // A missing type counts as 1; a type that is given but does not parse, or is above 2, is
    // refused on the next line.
    std::optional<int> type = cmd.Get("type") ? Id(cmd, "type") : std::optional<int>(1);
    if (!name || name->empty() || !type || *type > 2) return InvalidParam();
    // Server and channel groups live in separate maps, so one name can exist once in each.
    if (NameTaken(groups, *name, 0)) return Duplicate();
    // next_id is only incremented here and in CopyGroup, so the id of a deleted group is not
    // handed out again by these two.
    const int id = next_id++;
    groups[id] = Group(id, *name, *type);
    EntryWriter w = Writer();
    w.Add(id_key, id);
    // The reply carries the new id alone, under sgid or cgid.
    return Ok(w.str() + std::string(kLineEnd));
}

// servergroupcopy and channelgroupcopy: onto a new group when the target is 0 (its id comes
// back), else the target takes the source's permissions and keeps its name.
Reply CopyGroup(std::map<int, Server::SimGroup>& groups, int& next_id, const Command& cmd,
                std::string_view source_key, std::string_view target_key, std::string_view id_key) {
    // Source, target, name and type are all required even when copying onto an existing group,
    // where name and type are then not used.
    std::optional<int> source = Id(cmd, source_key);
    std::optional<int> target = Id(cmd, target_key);
    std::optional<std::string> name = cmd.Get("name");
    std::optional<int> type = Id(cmd, "type");
    if (!source || !target || !name || !type || *type > 2) return InvalidParam();
    auto from = groups.find(*source);
    if (from == groups.end()) return InvalidGroup();
    // A nonzero target keeps its id, name, type and other fields and only has its permissions
    // replaced by a copy of the source's.
    if (*target != 0) {
        auto to = groups.find(*target);
        if (to == groups.end()) return InvalidGroup();
        to->second.perms = from->second.perms;
        return Ok();
    }
    // An empty name is refused only when a new group is made.
    if (name->empty()) return InvalidParam();
    if (NameTaken(groups, *name, 0)) return Duplicate();
    const int id = next_id++;
    // The new group starts as a full copy of the source, with iconid, sortid, savedb, namemode and
    // permissions, then gets its own id, name and type.
    Server::SimGroup copy = from->second;
    copy.id = id;
    copy.name = *name;
    copy.type = *type;
    groups[id] = std::move(copy);
    EntryWriter w = Writer();
    w.Add(id_key, id);
    return Ok(w.str() + std::string(kLineEnd));
}

Reply RenameGroup(std::map<int, Server::SimGroup>& groups, const Command& cmd,
                  std::string_view id_key) {
    // The group must exist before its new name is checked against every other group of the same
    // kind.
    std::optional<int> id = Id(cmd, id_key);
    std::optional<std::string> name = cmd.Get("name");
    if (!id || !name || name->empty()) return InvalidParam();
    auto it = groups.find(*id);
    if (it == groups.end()) return InvalidGroup();
    if (NameTaken(groups, *name, *id)) return Duplicate();
    it->second.name = *name;
    return Ok();
}

}  // namespace

Reply Server::ServerGroupList(Session& session, const Command&) {
    // On a fresh server this lists groups 1, 2, 6, 7, 8 and 9 in that order.
    return List(GroupListData(PermsOf(session.sid).server_groups, "sgid"));
}

Reply Server::ServerGroupAdd(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    return AddGroup(w.server_groups, w.next_sgid, cmd, "sgid");
}

Reply Server::ServerGroupDel(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    std::optional<int> id = Id(cmd, "sgid");
    std::optional<std::string> force = cmd.Get("force");
    // force may be left out, but when given it must be exactly "0" or "1".
    if (!id || (force && *force != "0" && *force != "1")) return InvalidParam();
    if (w.server_groups.count(*id) == 0) return InvalidGroup();
    // The default group is refused even with force, because members who lose their last group fall
    // back to it.
    if (*id == kDefaultServerGroup) {
        return Fail(ErrorLine(2564, "access to default group is forbidden"));
    }
    std::vector<Client*> members;
    for (auto& [clid, c] : clients_) {
        // Membership is read from each connection's comma list, so only connected clients of this
        // virtual server count.
        if (c.sid == session.sid && GroupIds(c.servergroups).count(*id) != 0) {
            members.push_back(&c);
        }
    }
    // A group with members needs force=1; an empty group is removed without it.
    if (!members.empty() && force.value_or("0") != "1") {
        return Fail(ErrorLine(2567, "group is not empty"));
    }
    // Members without any other group fall back to the default group.
    for (Client* c : members) {
        std::set<int> ids = GroupIds(c->servergroups);
        ids.erase(*id);
        // A member with "7,9" losing 9 keeps "7"; a member with "9" alone gets "8".
        if (ids.empty()) ids.insert(kDefaultServerGroup);
        c->servergroups = GroupList(ids);
    }
    // The group's grants are stored in the group and go with it.
    w.server_groups.erase(*id);
    return Ok();
}

Reply Server::ServerGroupCopy(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    // The source is named by ssgid and the target by tsgid; a new group's id comes back under
    // sgid.
    return CopyGroup(w.server_groups, w.next_sgid, cmd, "ssgid", "tsgid", "sgid");
}

Reply Server::ServerGroupRename(Session& session, const Command& cmd) {
    return RenameGroup(PermsOf(session.sid).server_groups, cmd, "sgid");
}

Reply Server::ServerGroupAddClient(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    std::optional<int> id = Id(cmd, "sgid");
    std::optional<int> dbid = Id(cmd, "cldbid");
    if (!id || !dbid) return InvalidParam();
    // The group is checked first, then the identity must have a connection on this server, or the
    // reply is invalid client.
    if (w.server_groups.count(*id) == 0) return InvalidGroup();
    Client* c = ClientOfDbid(session.sid, *dbid);
    if (c == nullptr) return InvalidClient();
    std::set<int> ids = GroupIds(c->servergroups);
    // Being a member already is a duplicate: adding 7 to "7" is refused.
    if (!ids.insert(*id).second) return Duplicate();
    // Another group replaces the default one.
    if (*id != kDefaultServerGroup) ids.erase(kDefaultServerGroup);
    // Every connection of the same identity (query clients share theirs) gets the group.
    for (auto& [clid, other] : clients_) {
        // The new list is built from the first connection found and written to all of them, so
        // every connection of the identity ends with the same list.
        if (other.sid == session.sid && other.dbid == *dbid) other.servergroups = GroupList(ids);
    }
    return Ok();
}

Reply Server::ServerGroupDelClient(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    std::optional<int> id = Id(cmd, "sgid");
    std::optional<int> dbid = Id(cmd, "cldbid");
    if (!id || !dbid) return InvalidParam();
    if (w.server_groups.count(*id) == 0) return InvalidGroup();
    Client* c = ClientOfDbid(session.sid, *dbid);
    if (c == nullptr) return InvalidClient();
    std::set<int> ids = GroupIds(c->servergroups);
    // Not being a member answers the empty-result error rather than invalid group.
    if (ids.erase(*id) == 0) return EmptyResult();
    // Taking away the last group gives the default back: "7" minus 7 becomes "8", and "8" minus 8
    // stays "8".
    if (ids.empty()) ids.insert(kDefaultServerGroup);
    for (auto& [clid, other] : clients_) {
        if (other.sid == session.sid && other.dbid == *dbid) other.servergroups = GroupList(ids);
    }
    return Ok();
}

Reply Server::ServerGroupClientList(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    std::optional<int> id = Id(cmd, "sgid");
    if (!id) return InvalidParam();
    if (w.server_groups.count(*id) == 0) return InvalidGroup();
    // With the names flag, a row also carries the nickname and unique identifier of the first
    // connection met for that identity.
    const bool names = cmd.HasFlag("names");
    std::set<int> seen;  // one entry per identity, however many connections it has
    std::string data;
    for (const auto& [clid, c] : clients_) {
        // A database id without a connection on this server never appears, whatever it held
        // before.
        if (c.sid != session.sid || GroupIds(c.servergroups).count(*id) == 0) continue;
        if (!seen.insert(c.dbid).second) continue;
        EntryWriter e = Writer();
        e.Add("cldbid", c.dbid);
        if (names) e.Add("client_nickname", c.nickname).Add("client_unique_identifier", c.uid);
        Append(data, e);
    }
    return List(data);
}

Reply Server::ServerGroupsByClientId(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    std::optional<int> dbid = Id(cmd, "cldbid");
    if (!dbid) return InvalidParam();
    const Client* c = ClientOfDbid(session.sid, *dbid);
    // An identity with no connection here answers the empty-result error, not invalid client.
    if (c == nullptr) return EmptyResult();
    std::string data;
    for (int id : GroupIds(c->servergroups)) {
        auto it = w.server_groups.find(id);
        // Ids in the client's list that name no existing group are skipped.
        if (it == w.server_groups.end()) continue;
        EntryWriter e = Writer();
        e.Add("name", it->second.name).Add("sgid", id).Add("cldbid", *dbid);
        Append(data, e);
    }
    return List(data);
}

// ---- Channel groups -----------------------------------------------------------------------------

Reply Server::ChannelGroupList(Session& session, const Command&) {
    return List(GroupListData(PermsOf(session.sid).channel_groups, "cgid"));
}

Reply Server::ChannelGroupAdd(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    return AddGroup(w.channel_groups, w.next_cgid, cmd, "cgid");
}

Reply Server::ChannelGroupDel(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    std::optional<int> id = Id(cmd, "cgid");
    std::optional<std::string> force = cmd.Get("force");
    // force follows the same rule as in ServerGroupDel.
    if (!id || (force && *force != "0" && *force != "1")) return InvalidParam();
    if (w.channel_groups.count(*id) == 0) return InvalidGroup();
    if (*id == kDefaultChannelGroup) {
        return Fail(ErrorLine(2564, "access to default group is forbidden"));
    }
    // A group is in use when a connection holds it in its current channel or a stash entry holds
    // it for some other channel.
    const bool in_use =
        std::any_of(clients_.begin(), clients_.end(),
                    [&](const auto& kv) {
                        return kv.second.sid == session.sid && kv.second.channel_group == *id;
                    }) ||
        std::any_of(w.channel_group_elsewhere.begin(), w.channel_group_elsewhere.end(),
                    [&](const auto& kv) { return kv.second == *id; });
    if (in_use && force.value_or("0") != "1") {
        return Fail(ErrorLine(2567, "group is not empty"));
    }
    // Its members fall back to the default channel group.
    for (auto& [clid, c] : clients_) {
        // With force, current holders get the default channel group and the group's stash entries
        // are dropped below, so no holder keeps a deleted id.
        if (c.sid == session.sid && c.channel_group == *id) c.channel_group = kDefaultChannelGroup;
    }
    // std::erase_if on a map is a C++20 library function.
    std::erase_if(w.channel_group_elsewhere, [&](const auto& kv) { return kv.second == *id; });
    w.channel_groups.erase(*id);
    return Ok();
}

Reply Server::ChannelGroupCopy(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    // The source is named by scgid and the target by tcgid; a new group's id comes back under
    // cgid.
    return CopyGroup(w.channel_groups, w.next_cgid, cmd, "scgid", "tcgid", "cgid");
}

Reply Server::ChannelGroupRename(Session& session, const Command& cmd) {
    return RenameGroup(PermsOf(session.sid).channel_groups, cmd, "cgid");
}

Reply Server::ChannelGroupClientList(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    // Each filter is optional; one that is given must be a number.
    std::optional<int> cid, dbid, cgid;
    // A filter given with a value that does not parse is refused rather than ignored: cid=x
    // answers invalid parameter.
    for (auto [key, slot] :
         {std::pair{"cid", &cid}, std::pair{"cldbid", &dbid}, std::pair{"cgid", &cgid}}) {
        if (!cmd.Get(key)) continue;
        *slot = Id(cmd, key);
        if (!*slot) return InvalidParam();
    }
    // Where the clients are now, then the groups they hold in other channels.
    std::map<std::pair<int, int>, int> rows = w.channel_group_elsewhere;
    for (const auto& [clid, c] : clients_) {
        // Every connection on this server gets a row, including one holding the default group.
        if (c.sid == session.sid) rows[{c.cid, c.dbid}] = c.channel_group;
    }
    std::string data;
    for (const auto& [where, group] : rows) {
        // Filters combine: cid=2 with cgid=5 keeps only rows of channel 2 whose group is 5.
        if ((cid && where.first != *cid) || (dbid && where.second != *dbid) ||
            (cgid && group != *cgid)) {
            continue;
        }
        EntryWriter e = Writer();
        e.Add("cid", where.first).Add("cldbid", where.second).Add("cgid", group);
        Append(data, e);
    }
    return List(data);
}

// When a connection of the identity is in the channel it takes the group at once; otherwise the
// group is stashed, and EnterChannel applies it when the client enters that channel.
Reply Server::SetClientChannelGroup(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    std::optional<int> cgid = Id(cmd, "cgid");
    std::optional<int> cid = Id(cmd, "cid");
    std::optional<int> dbid = Id(cmd, "cldbid");
    if (!cgid || !cid || !dbid) return InvalidParam();
    if (w.channel_groups.count(*cgid) == 0) return InvalidGroup();
    bool known = false;
    bool here = false;
    for (auto& [clid, c] : clients_) {
        // Every connection of the identity is checked, so all of them that are in the channel get
        // the group.
        if (c.sid != session.sid || c.dbid != *dbid) continue;
        known = true;
        if (c.cid == *cid) {
            // A server tells no query client: they see it in the next list.
            c.channel_group = *cgid;
            here = true;
        }
    }
    // The identity needs at least one connection on this server, even for a channel it is not in.
    if (!known) return InvalidClient();
    if (here) {
        // The stash entry is dropped so the group on the client is the only record; in the other
        // branch the stash entry is written or replaced.
        w.channel_group_elsewhere.erase({*cid, *dbid});
    } else {
        w.channel_group_elsewhere[{*cid, *dbid}] = *cgid;
    }
    return Ok();
}

// ---- Permissions on every level -----------------------------------------------------------------

namespace {

// Which level a command word addresses; the channel client level is tested before the channel
// level, whose words it begins with.
enum class Level { kServerGroup, kChannelGroup, kChannelClient, kChannel, kClient };
// "channelgroupaddperm" starts with "channel" too, so both longer prefixes come before it; any
// word matching none, such as "clientaddperm", addresses the client level.
Level LevelOf(std::string_view word) {
    if (word.starts_with("servergroup")) return Level::kServerGroup;
    if (word.starts_with("channelgroup")) return Level::kChannelGroup;
    if (word.starts_with("channelclient")) return Level::kChannelClient;
    if (word.starts_with("channel")) return Level::kChannel;
    return Level::kClient;
}

}  // namespace

Reply Server::PermLevelList(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    const bool by_sid = cmd.HasFlag("permsid");
    const PermSet* set = nullptr;
    // Group levels leave head empty; the other levels write their keys ahead of the first entry.
    EntryWriter head = Writer();
    switch (LevelOf(cmd.name)) {
        case Level::kServerGroup:
        case Level::kChannelGroup: {
            // LevelOf is asked again to tell the two group levels apart inside the shared case.
            const bool server = LevelOf(cmd.name) == Level::kServerGroup;
            std::optional<int> id = Id(cmd, server ? "sgid" : "cgid");
            if (!id) return InvalidParam();
            const auto& groups = server ? w.server_groups : w.channel_groups;
            auto it = groups.find(*id);
            if (it == groups.end()) return InvalidGroup();
            // The group must exist; channels and clients below are not checked for existence.
            set = &it->second.perms;
            break;
        }
        case Level::kChannel: {
            std::optional<int> cid = Id(cmd, "cid");
            if (!cid) return InvalidParam();
            head.Add("cid", *cid);  // a server names the channel ahead of the first entry
            // operator[] leaves an empty set behind for a channel without grants, which List then
            // answers with the empty-result error.
            set = &w.channel_perms[*cid];
            break;
        }
        case Level::kClient: {
            std::optional<int> dbid = Id(cmd, "cldbid");
            if (!dbid) return InvalidParam();
            head.Add("cldbid", *dbid);
            set = &w.client_perms[*dbid];
            break;
        }
        case Level::kChannelClient: {
            std::optional<int> cid = Id(cmd, "cid");
            std::optional<int> dbid = Id(cmd, "cldbid");
            if (!cid || !dbid) return InvalidParam();
            head.Add("cid", *cid).Add("cldbid", *dbid);
            set = &w.channel_client_perms[{*cid, *dbid}];
            break;
        }
    }
    // set is non-null here, since every case either assigns it or returns.
    return List(PermEntries(*set, by_sid, head));
}

namespace {

// The permission set of the level that a grant or revoke addresses, or the error to answer.
Server::PermSet* LevelSet(Server::PermWorld& w, const Command& cmd, Reply* error) {
    // Stores the error for the caller and returns nullptr, so every failure path ends the same
    // way.
    auto bad = [error](Reply r) -> Server::PermSet* {
        *error = std::move(r);
        return nullptr;
    };
    switch (LevelOf(cmd.name)) {
        case Level::kServerGroup:
        case Level::kChannelGroup: {
            const bool server = LevelOf(cmd.name) == Level::kServerGroup;
            std::optional<int> id = Id(cmd, server ? "sgid" : "cgid");
            if (!id) return bad(InvalidParam());
            auto& groups = server ? w.server_groups : w.channel_groups;
            auto it = groups.find(*id);
            if (it == groups.end()) return bad(InvalidGroup());
            return &it->second.perms;
        }
        case Level::kChannel: {
            std::optional<int> cid = Id(cmd, "cid");
            if (!cid) return bad(InvalidParam());
            // Granting on a channel or client with no set yet creates one; the channel or client
            // is not looked up.
            return &w.channel_perms[*cid];
        }
        case Level::kClient: {
            std::optional<int> dbid = Id(cmd, "cldbid");
            if (!dbid) return bad(InvalidParam());
            return &w.client_perms[*dbid];
        }
        case Level::kChannelClient: {
            std::optional<int> cid = Id(cmd, "cid");
            std::optional<int> dbid = Id(cmd, "cldbid");
            if (!cid || !dbid) return bad(InvalidParam());
            return &w.channel_client_perms[{*cid, *dbid}];
        }
    }
    // Not reached for any of the five levels, each of which returns above.
    return bad(InvalidParam());
}

}  // namespace

Reply Server::PermLevelAdd(Session& session, const Command& cmd) {
    // error is only read when LevelSet returns nullptr, which it pairs with filling error.
    Reply error;
    PermSet* set = LevelSet(PermsOf(session.sid), cmd, &error);
    if (set == nullptr) return error;
    // A refused grant leaves the set as it was, since Grant checks every item before applying any.
    if (std::optional<Reply> refused = Grant(*set, cmd)) return *refused;
    return Ok();
}

Reply Server::PermLevelDel(Session& session, const Command& cmd) {
    Reply error;
    PermSet* set = LevelSet(PermsOf(session.sid), cmd, &error);
    if (set == nullptr) return error;
    if (std::optional<Reply> refused = Revoke(*set, cmd)) return *refused;
    return Ok();
}

Reply Server::ServerGroupAutoAddPerm(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    // sgtype must parse; its value is then matched against kAutoTargets.
    std::optional<int> type = Id(cmd, "sgtype");
    if (!type) return InvalidParam();
    // Checked once on a scratch set, then applied to every group of the type.
    PermSet scratch;
    // Grant on the scratch set also turns names into ids with their values, so a bad item refuses
    // the command before any group changes.
    if (std::optional<Reply> refused = Grant(scratch, cmd)) return *refused;
    bool any = false;
    for (const AutoTarget& t : kAutoTargets) {
        if (t.sgtype != *type) continue;
        auto& groups = t.server_group ? w.server_groups : w.channel_groups;
        auto it = groups.find(t.id);
        // A target group deleted from this server is skipped; if no target of the type is left,
        // the reply is invalid parameter.
        if (it == groups.end()) continue;
        any = true;
        // Merged into the group's set: named permissions are overwritten, all others kept.
        for (const auto& [id, v] : scratch) it->second.perms[id] = v;
    }
    return any ? Ok() : InvalidParam();
}

Reply Server::ServerGroupAutoDelPerm(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    std::optional<int> type = Id(cmd, "sgtype");
    if (!type) return InvalidParam();
    bool any = false;
    for (const AutoTarget& t : kAutoTargets) {
        if (t.sgtype != *type) continue;
        auto& groups = t.server_group ? w.server_groups : w.channel_groups;
        auto it = groups.find(t.id);
        if (it == groups.end()) continue;
        any = true;
        // Revoke checks the items against each matching group's set before erasing from it.
        if (std::optional<Reply> refused = Revoke(it->second.perms, cmd)) return *refused;
    }
    return any ? Ok() : InvalidParam();
}

// ---- Catalogue and queries ----------------------------------------------------------------------

Reply Server::PermissionList(Session&, const Command& cmd) {
    std::string data;
    // With the new flag, the group_id_end rows of PermissionGroupEnds come first, ahead of the
    // catalogue rows.
    if (cmd.HasFlag("new")) {
        for (int end : PermissionGroupEnds()) {
            EntryWriter e = Writer();
            e.Add("group_id_end", end);
            Append(data, e);
        }
    }
    // Every catalogue permission is listed, in the order Permissions() gives them.
    for (const Permission& p : Permissions()) {
        EntryWriter e = Writer();
        e.Add("permid", p.id).Add("permname", p.name).Add("permdesc", p.desc);
        Append(data, e);
    }
    return List(data);
}

Reply Server::PermIdGetByName(Session&, const Command& cmd) {
    // All collects permsid from every entry, so "permsid=a|permsid=b" asks for two names.
    std::vector<std::string> names = cmd.All("permsid");
    if (names.empty()) return InvalidParam();
    std::string data;
    for (const std::string& name : names) {
        const Permission* p = PermissionByName(name);
        // One unknown name refuses the whole command; no partial list comes back.
        if (p == nullptr) return InvalidPermission();
        EntryWriter e = Writer();
        e.Add("permsid", p->name).Add("permid", p->id);
        Append(data, e);
    }
    return List(data);
}

namespace {

// The permissions a query names, in its order; permid=0 names them all when allowed.
std::optional<std::vector<int>> NamedPermissions(const Command& cmd, bool zero_is_all) {
    // nullopt means some item named an unknown permission; an empty vector means no item named
    // any.
    std::vector<int> ids;
    for (const Entry& e : cmd.entries) {
        if (e.Find("permid") == nullptr && e.Find("permsid") == nullptr) continue;
        // A missing permid gives nothing, which is not equal to 0, so permsid entries fall
        // through; permid=0 expands to every catalogue id, and naming a permission besides lists
        // it twice.
        if (zero_is_all && Id(e.Find("permid")) == 0) {
            for (const Permission& p : Permissions()) ids.push_back(p.id);
            continue;
        }
        const Permission* p = ItemPermission(e);
        if (p == nullptr) return std::nullopt;
        ids.push_back(p->id);
    }
    return ids;
}

}  // namespace

Reply Server::PermFind(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    // permfind does not expand permid=0 and looks it up as an ordinary id.
    std::optional<std::vector<int>> ids = NamedPermissions(cmd, false);
    if (!ids) return InvalidPermission();
    if (ids->empty()) return InvalidParam();
    std::string data;
    // t is the level where the grant lies, and id1 and id2 are that level's keys.
    auto row = [&data](int t, int id1, int id2, int p) {
        EntryWriter e = Writer();
        e.Add("t", t).Add("id1", id1).Add("id2", id2).Add("p", p);
        Append(data, e);
    };
    // Rows are grouped by permission in request order; for each, levels come as server group (t
    // 0), client (1), channel (2), channel group (3) and channel client (4).
    for (int p : *ids) {
        for (const auto& [id, g] : w.server_groups) {
            if (g.perms.count(p) != 0) row(0, id, 0, p);
        }
        for (const auto& [dbid, set] : w.client_perms) {
            if (set.count(p) != 0) row(1, dbid, 0, p);
        }
        for (const auto& [cid, set] : w.channel_perms) {
            if (set.count(p) != 0) row(2, cid, 0, p);
        }
        for (const auto& [id, g] : w.channel_groups) {
            if (g.perms.count(p) != 0) row(3, id, 0, p);
        }
        for (const auto& [where, set] : w.channel_client_perms) {
            // Channel client rows carry the channel in id1 and the database id in id2.
            if (set.count(p) != 0) row(4, where.first, where.second, p);
        }
    }
    return List(data);
}

Reply Server::PermOverview(Session& session, const Command& cmd) {
    PermWorld& w = PermsOf(session.sid);
    std::optional<int> cid = Id(cmd, "cid");
    std::optional<int> dbid = Id(cmd, "cldbid");
    if (!cid || !dbid) return InvalidParam();
    std::optional<std::vector<int>> ids = NamedPermissions(cmd, true);
    if (!ids) return InvalidPermission();
    if (ids->empty()) return InvalidParam();
    // The groups the client holds: its server groups, and its channel group in the channel.
    std::set<int> server_groups;
    int channel_group = kDefaultChannelGroup;
    // An identity with no connection here has no server groups, so only its client, channel and
    // channel client grants and a stashed channel group can show.
    if (const Client* c = ClientOfDbid(session.sid, *dbid)) {
        server_groups = GroupIds(c->servergroups);
        // The current channel group counts only if the connection found is in the asked channel;
        // otherwise group 8 stays unless a stash entry names another.
        if (c->cid == *cid) channel_group = c->channel_group;
    }
    // A group stashed for this channel and identity is used whether or not a connection was found.
    if (auto it = w.channel_group_elsewhere.find({*cid, *dbid});
        it != w.channel_group_elsewhere.end()) {
        channel_group = it->second;
    }
    std::string data;
    auto row = [&data](int t, int id1, int id2, int p, const PermValue& v) {
        EntryWriter e = Writer();
        e.Add("t", t)
            .Add("id1", id1)
            .Add("id2", id2)
            .Add("p", p)
            .Add("v", v.value)
            .Add("n", v.negated ? 1 : 0)
            .Add("s", v.skip ? 1 : 0);
        Append(data, e);
    };
    // Returns a pointer into the set or nullptr, so each level adds a row only when it holds the
    // permission.
    auto from = [](const PermSet& set, int p) {
        auto it = set.find(p);
        return it == set.end() ? nullptr : &it->second;
    };
    for (int p : *ids) {
        // Server group ids in the client's list that no longer exist are skipped.
        for (int g : server_groups) {
            auto it = w.server_groups.find(g);
            if (it == w.server_groups.end()) continue;
            if (const PermValue* v = from(it->second.perms, p)) row(0, g, 0, p, *v);
        }
        if (auto it = w.client_perms.find(*dbid); it != w.client_perms.end()) {
            if (const PermValue* v = from(it->second, p)) row(1, *dbid, 0, p, *v);
        }
        if (auto it = w.channel_perms.find(*cid); it != w.channel_perms.end()) {
            if (const PermValue* v = from(it->second, p)) row(2, *cid, 0, p, *v);
        }
        if (auto it = w.channel_groups.find(channel_group); it != w.channel_groups.end()) {
            // The channel group row carries the channel in id1 and the group in id2, unlike
            // permfind, where id1 is the group itself.
            if (const PermValue* v = from(it->second.perms, p)) row(3, *cid, channel_group, p, *v);
        }
        if (auto it = w.channel_client_perms.find({*cid, *dbid});
            it != w.channel_client_perms.end()) {
            if (const PermValue* v = from(it->second, p)) row(4, *cid, *dbid, p, *v);
        }
    }
    return List(data);
}

}  // namespace ts3sim
