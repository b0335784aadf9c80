// Moderation commands of the simulator: bans, privilege keys (also under their old token names),
// offline messages, complaints and custom client properties, each kept per virtual server.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ts3sim_server.h"

namespace ts3sim {

namespace {

// The made-up starting state lives on the server that holds the voice clients.
constexpr int kHomeSid = 1;
// banclient refuses any client whose nickname starts with this text.
constexpr std::string_view kProtectedPrefix = "Geschützt";
// Length of every token that NewPrivilegeKeyToken makes.
constexpr std::size_t kTokenChars = 40;

// What a server answers when the rows a command reads or removes do not exist.
Reply EmptyResult() {
    // Used by list commands, deletions and lookups in this file whenever nothing matches.
    return Fail(ErrorLine(1281, "database empty result set"));
}
// An empty list gives the error reply, not an empty success.
Reply List(const std::string& data) {
    return data.empty() ? EmptyResult() : Ok(data + std::string(kLineEnd));
}
// Separates list entries with '|', with none before the first.
void Append(std::string& data, const EntryWriter& w) {
    if (!data.empty()) data += '|';
    data += w.str();
}

// Reads an id that ParseNumber caps at 0x7fffffff. A missing key and a rejected number both give
// nullopt.
std::optional<int> Id(const Command& cmd, std::string_view key) {
    std::optional<std::string> text = cmd.Get(key);
    if (!text) return std::nullopt;
    std::optional<std::int64_t> n = ParseNumber(*text, 0x7fffffff);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

EntryWriter Writer() {
    return EntryWriter();
}

}  // namespace

void Server::RegisterModerationCommands() {
    // The token generator is seeded from config_.seed with a fixed constant mixed in, kept apart
    // from the file transfer key generator.
    key_rng_ = SplitMix(config_.seed ^ 0x6B657973ULL);
    const std::array<std::pair<std::string, CommandInfo>, 24> commands = {{
        {"banclient", {&Server::BanClient, true, true, "ban a client: rules by ip and uid"}},
        {"banlist", {&Server::BanList, true, true, "ban rules of the selected server"}},
        {"banadd", {&Server::BanAdd, true, true, "add a ban rule by ip, name or uid"}},
        {"bandel", {&Server::BanDel, true, true, "remove a ban rule"}},
        {"bandelall", {&Server::BanDelAll, true, true, "remove every ban rule"}},
        {"privilegekeylist",
         {&Server::PrivilegeKeyList, true, true, "privilege keys of the selected server"}},
        {"privilegekeyadd", {&Server::PrivilegeKeyAdd, true, true, "make a privilege key"}},
        {"privilegekeydelete", {&Server::PrivilegeKeyDelete, true, true, "remove a privilege key"}},
        {"privilegekeyuse",
         {&Server::PrivilegeKeyUse, true, true, "use a privilege key: join its group"}},
        {"tokenlist", {&Server::PrivilegeKeyList, true, true, "old name of privilegekeylist"}},
        {"tokenadd", {&Server::PrivilegeKeyAdd, true, true, "old name of privilegekeyadd"}},
        {"tokendelete",
         {&Server::PrivilegeKeyDelete, true, true, "old name of privilegekeydelete"}},
        {"tokenuse", {&Server::PrivilegeKeyUse, true, true, "old name of privilegekeyuse"}},
        {"messagelist", {&Server::MessageList, true, true, "offline messages to this login"}},
        {"messageadd", {&Server::MessageAdd, true, true, "leave an offline message"}},
        {"messagedel", {&Server::MessageDel, true, true, "remove an offline message"}},
        {"messageget", {&Server::MessageGet, true, true, "read an offline message"}},
        {"messageupdateflag",
         {&Server::MessageUpdateFlag, true, true, "mark an offline message read or unread"}},
        {"complainlist", {&Server::ComplainList, true, true, "complaints, all or about one"}},
        {"complainadd", {&Server::ComplainAdd, true, true, "complain about a client"}},
        {"complaindel", {&Server::ComplainDel, true, true, "remove one complaint"}},
        {"complaindelall",
         {&Server::ComplainDelAll, true, true, "remove every complaint about a client"}},
        {"customsearch",
         {&Server::CustomSearch, true, true, "custom properties matching a LIKE pattern"}},
        {"custominfo", {&Server::CustomInfo, true, true, "custom properties of a client"}},
    }};
    // The token* names map to the same handlers as the privilegekey* names, so both spellings work
    // on one list of keys.
    for (const auto& [name, info] : commands) commands_.insert_or_assign(name, info);

    // Made-up starting state about the voice clients that exist now.
    auto dbid_of = [this](std::string_view nick) {
        for (const auto& [clid, c] : clients_) {
            if (c.nickname == nick) return c.dbid;
        }
        return 0;
    };
    const int juergen = dbid_of("Jürgen");
    const int guest = dbid_of("Gast 1");
    const std::int64_t now = Now();
    // Starting ban rule by name pattern, created three days ago (3 * 86400 = 259200 seconds before
    // now).
    bans_.push_back({kHomeSid, next_banid_++, "", "Troll.*", "", "", now - std::int64_t{3} * 86400, 0,
                     "serveradmin", 1, "serveradmin", "Spam | Beleidigungen"});
    // One server group key on the home server (channel_key false, id2 0), with no custom set.
    privilege_keys_.push_back({kHomeSid, NewPrivilegeKeyToken(), false, 6, 0, now,
                               "default serveradmin privilege key", ""});
    std::string guest_uid;
    // If several clients share the dbid, the last one seen wins. If none does, guest_uid stays
    // empty and the message has no sender uid.
    for (const auto& [clid, c] : clients_) {
        if (c.dbid == guest) guest_uid = c.uid;
    }
    // Addressed to config_.user and dated one hour back. MessageList shows it only to a login
    // whose uid equals that text.
    offline_messages_.push_back(
        {kHomeSid, next_msgid_++, config_.user, guest_uid, "Frage zum Server",
         "Hallo!\nGibt es einen Channel für Gäste? | Danke", now - 3600, false});
    // The complaint and the custom properties need both clients to be found. The complaint is
    // dated two hours back.
    if (juergen != 0 && guest != 0) {
        complaints_.push_back(
            {kHomeSid, juergen, "Jürgen", guest, "Gast 1", "zu laut im Channel", now - 7200});
        custom_properties_.push_back({kHomeSid, juergen, "forum_id", "4711"});
        custom_properties_.push_back({kHomeSid, juergen, "team", "Rot | Blau"});
        custom_properties_.push_back({kHomeSid, guest, "forum_id", "815"});
    }
}

// Each of the 40 symbols is drawn from 64 choices: letters, digits, '+' and '/'.
std::string Server::NewPrivilegeKeyToken() {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string token;
    while (token.size() < kTokenChars) token += kAlphabet[key_rng_.Below(kAlphabet.size())];
    return token;
}

// Returns the first client on that virtual server with that dbid, or nullptr.
const Client* Server::ClientByDbid(int sid, int dbid) const {
    for (const auto& [clid, c] : clients_) {
        if (c.sid == sid && c.dbid == dbid) return &c;
    }
    return nullptr;
}

// ---- Bans -------------------------------------------------------------------------------------

Reply Server::BanClient(Session& session, const Command& cmd) {
    std::optional<int> clid = Id(cmd, "clid");
    std::optional<std::string> time_text = cmd.Get("time");
    // A missing time parameter means 0, while a given one must parse.
    std::optional<std::int64_t> time =
        time_text ? ParseNumber(*time_text, 0x7fffffffffffffff) : std::optional<std::int64_t>(0);
    if (!clid || !time) return InvalidParam();
    // FindClient resolves the clid for this session; if it fails, nothing is banned.
    Client* target = FindClient(session, *clid);
    if (target == nullptr) return Fail(ErrorLine(512, "invalid clientID"));
    // Only clients of type 0 can be banned, and not those with the protected prefix. The error
    // names the permission id of i_client_ban_power.
    if (target->type != 0 || target->nickname.rfind(kProtectedPrefix, 0) == 0) {
        return Fail(
            ErrorLine(2568, "insufficient client permissions",
                      "failed_permid=" + std::to_string(PermissionId("i_client_ban_power"))));
    }
    // The banning query client is recorded as invoker; clients_.at expects the session's own
    // client to exist.
    const Client& self = clients_.at(session.clid);
    const std::string reason = cmd.Get("banreason").value_or("");
    // A server bans the address and the identity, one rule each, and removes the client.
    std::string data;
    // Rule 0 holds the ip and rule 1 the uid. Both get the target's nickname as last nickname and
    // consecutive ban ids.
    for (int rule = 0; rule < 2; ++rule) {
        Ban b{session.sid,
              next_banid_++,
              rule == 0 ? target->ip : "",
              "",
              rule == 1 ? target->uid : "",
              target->nickname,
              Now(),
              *time,
              self.nickname,
              self.dbid,
              self.uid,
              reason};
        EntryWriter w = Writer();
        w.Add("banid", b.banid);
        // Each ban id goes on its own line ending in kLineEnd, instead of being joined with '|'
        // like list entries.
        data += w.str() + std::string(kLineEnd);
        bans_.push_back(std::move(b));
    }
    // The target is removed from clients_ right after its rules are stored.
    clients_.erase(*clid);
    return Ok(data);
}

Reply Server::BanList(Session& session, const Command&) {
    std::string data;
    for (const Ban& b : bans_) {
        if (b.sid != session.sid) continue;
        EntryWriter w = Writer();
        // mytsid is always empty and enforcements always 0; neither is tracked.
        w.Add("banid", b.banid)
            .Add("ip", b.ip)
            .Add("name", b.name)
            .Add("uid", b.uid)
            .Add("mytsid", "")
            .Add("lastnickname", b.lastnickname)
            .Add("created", b.created)
            .Add("duration", b.duration)
            .Add("invokername", b.invokername)
            .Add("invokercldbid", b.invokercldbid)
            .Add("invokeruid", b.invokeruid)
            .Add("reason", b.reason)
            .Add("enforcements", 0);
        Append(data, w);
    }
    return List(data);
}

Reply Server::BanAdd(Session& session, const Command& cmd) {
    const std::string ip = cmd.Get("ip").value_or("");
    const std::string name = cmd.Get("name").value_or("");
    const std::string uid = cmd.Get("uid").value_or("");
    std::optional<std::string> time_text = cmd.Get("time");
    std::optional<std::int64_t> time =
        time_text ? ParseNumber(*time_text, 0x7fffffffffffffff) : std::optional<std::int64_t>(0);
    // A rule must match something.
    if ((ip.empty() && name.empty() && uid.empty()) || !time) return InvalidParam();
    const Client& self = clients_.at(session.clid);
    // The last nickname stays empty, because no connected client is involved.
    bans_.push_back({session.sid, next_banid_++, ip, name, uid, "", Now(), *time, self.nickname,
                     self.dbid, self.uid, cmd.Get("banreason").value_or("")});
    EntryWriter w = Writer();
    w.Add("banid", bans_.back().banid);
    return Ok(w.str() + std::string(kLineEnd));
}

Reply Server::BanDel(Session& session, const Command& cmd) {
    std::optional<int> banid = Id(cmd, "banid");
    if (!banid) return InvalidParam();
    // Ids are matched only on the session's server, so another server's ban id gives the
    // empty-result error.
    auto it = std::find_if(bans_.begin(), bans_.end(),
                           [&](const Ban& b) { return b.sid == session.sid && b.banid == *banid; });
    if (it == bans_.end()) return EmptyResult();
    bans_.erase(it);
    return Ok();
}

Reply Server::BanDelAll(Session& session, const Command&) {
    // Succeeds even when there is nothing to remove.
    std::erase_if(bans_, [&](const Ban& b) { return b.sid == session.sid; });
    return Ok();
}

// ---- Privilege keys ---------------------------------------------------------------------------

Reply Server::PrivilegeKeyList(Session& session, const Command&) {
    std::string data;
    for (const PrivilegeKey& k : privilege_keys_) {
        if (k.sid != session.sid) continue;
        EntryWriter w = Writer();
        w.Add("token", k.token)
            .Add("token_type", k.channel_key ? 1 : 0)
            .Add("token_id1", k.id1)
            .Add("token_id2", k.id2)
            .Add("token_created", k.created)
            .Add("token_description", k.description)
            .Add("token_customset", k.customset);
        Append(data, w);
    }
    return List(data);
}

Reply Server::PrivilegeKeyAdd(Session& session, const Command& cmd) {
    std::optional<std::string> type = cmd.Get("tokentype");
    std::optional<int> id1 = Id(cmd, "tokenid1");
    std::optional<int> id2 = Id(cmd, "tokenid2");
    // tokentype must be exactly "0" or "1", and tokenid1 must be nonzero. tokenid2 must parse even
    // for a server group key.
    if (!type || (*type != "0" && *type != "1") || !id1 || !id2 || *id1 == 0) {
        return InvalidParam();
    }
    const bool channel_key = *type == "1";
    // A channel group key needs the channel it is for.
    if (channel_key && *id2 == 0) return InvalidParam();
    // A key with tokentype "0" stores id2 as 0, whatever tokenid2 said.
    PrivilegeKey k{session.sid,
                   NewPrivilegeKeyToken(),
                   channel_key,
                   *id1,
                   channel_key ? *id2 : 0,
                   Now(),
                   cmd.Get("tokendescription").value_or(""),
                   cmd.Get("tokencustomset").value_or("")};
    EntryWriter w = Writer();
    // The reply carries only the new token.
    w.Add("token", k.token);
    privilege_keys_.push_back(std::move(k));
    return Ok(w.str() + std::string(kLineEnd));
}

Reply Server::PrivilegeKeyDelete(Session& session, const Command& cmd) {
    std::optional<std::string> token = cmd.Get("token");
    if (!token) return InvalidParam();
    auto it = std::find_if(
        privilege_keys_.begin(), privilege_keys_.end(),
        [&](const PrivilegeKey& k) { return k.sid == session.sid && k.token == *token; });
    if (it == privilege_keys_.end()) return EmptyResult();
    privilege_keys_.erase(it);
    return Ok();
}

Reply Server::PrivilegeKeyUse(Session& session, const Command& cmd) {
    std::optional<std::string> token = cmd.Get("token");
    if (!token) return InvalidParam();
    auto it = std::find_if(
        privilege_keys_.begin(), privilege_keys_.end(),
        [&](const PrivilegeKey& k) { return k.sid == session.sid && k.token == *token; });
    if (it == privilege_keys_.end()) return EmptyResult();
    // The key is used up; its group goes to the query client that used it. A channel group
    // key takes effect in its channel: the client's group changes when it is there.
    Client& self = clients_.at(session.clid);
    // Group ids are compared as decimal text against the comma-separated servergroups list.
    const std::string group = std::to_string(it->id1);
    if (!it->channel_key) {
        bool member = false;
        std::size_t start = 0;
        // Walks each comma-separated item: for "6,8" it compares "6" and then "8". An empty list
        // yields one empty item, which never equals the group.
        while (start <= self.servergroups.size()) {
            std::size_t comma = self.servergroups.find(',', start);
            if (comma == std::string::npos) comma = self.servergroups.size();
            member = member || self.servergroups.compare(start, comma - start, group) == 0;
            start = comma + 1;
        }
        // Adds the group only once, with a comma unless the list was empty: "8" becomes "8,6".
        if (!member) self.servergroups += (self.servergroups.empty() ? "" : ",") + group;
    } else if (self.cid == it->id2) {
        self.channel_group = it->id1;
    }
    // NotifyTokenUsed reads the key's fields through it, so it must run before erase invalidates
    // it.
    NotifyTokenUsed(self, it->token, it->customset, it->id1, it->channel_key ? it->id2 : 0);
    privilege_keys_.erase(it);
    return Ok();
}

// ---- Offline messages -------------------------------------------------------------------------

Reply Server::MessageList(Session& session, const Command&) {
    // The inbox is the messages on this server whose to_uid equals the query client's own uid.
    const std::string& own = clients_.at(session.clid).uid;
    std::string data;
    for (const OfflineMessage& m : offline_messages_) {
        if (m.sid != session.sid || m.to_uid != own) continue;
        EntryWriter w = Writer();
        w.Add("msgid", m.msgid)
            .Add("cluid", m.from_uid)
            .Add("subject", m.subject)
            .Add("timestamp", m.timestamp)
            .Add("flag_read", m.read ? 1 : 0);
        Append(data, w);
    }
    return List(data);
}

Reply Server::MessageAdd(Session& session, const Command& cmd) {
    std::optional<std::string> to = cmd.Get("cluid");
    std::optional<std::string> subject = cmd.Get("subject");
    std::optional<std::string> message = cmd.Get("message");
    // The recipient uid must not be empty, while subject and message only have to be present.
    if (!to || to->empty() || !subject || !message) return InvalidParam();
    // The sender is the query client's uid, and the message starts unread.
    offline_messages_.push_back({session.sid, next_msgid_++, *to, clients_.at(session.clid).uid,
                                 *subject, *message, Now(), false});
    return Ok();
}

namespace {

template <typename T>
auto FindOwnMessage(T& messages, int sid, const std::string& own, std::optional<int> msgid) {
    return std::find_if(messages.begin(), messages.end(), [&](const auto& m) {
        return m.sid == sid && m.to_uid == own && m.msgid == *msgid;
    });
}

}  // namespace

Reply Server::MessageDel(Session& session, const Command& cmd) {
    std::optional<int> msgid = Id(cmd, "msgid");
    if (!msgid) return InvalidParam();
    // Only messages addressed to this login can be deleted; any other id gives the empty-result
    // error.
    auto it = FindOwnMessage(offline_messages_, session.sid, clients_.at(session.clid).uid, msgid);
    if (it == offline_messages_.end()) return EmptyResult();
    offline_messages_.erase(it);
    return Ok();
}

Reply Server::MessageGet(Session& session, const Command& cmd) {
    std::optional<int> msgid = Id(cmd, "msgid");
    if (!msgid) return InvalidParam();
    auto it = FindOwnMessage(offline_messages_, session.sid, clients_.at(session.clid).uid, msgid);
    if (it == offline_messages_.end()) return EmptyResult();
    // Reading a message marks it read, as a client shows it.
    it->read = true;
    EntryWriter w = Writer();
    w.Add("msgid", it->msgid)
        .Add("cluid", it->from_uid)
        .Add("subject", it->subject)
        .Add("message", it->message)
        .Add("timestamp", it->timestamp);
    return Ok(w.str() + std::string(kLineEnd));
}

Reply Server::MessageUpdateFlag(Session& session, const Command& cmd) {
    std::optional<int> msgid = Id(cmd, "msgid");
    std::optional<std::string> flag = cmd.Get("flag");
    // flag must be exactly "0" or "1".
    if (!msgid || !flag || (*flag != "0" && *flag != "1")) return InvalidParam();
    auto it = FindOwnMessage(offline_messages_, session.sid, clients_.at(session.clid).uid, msgid);
    if (it == offline_messages_.end()) return EmptyResult();
    it->read = *flag == "1";
    return Ok();
}

// ---- Complaints -------------------------------------------------------------------------------

Reply Server::ComplainList(Session& session, const Command& cmd) {
    std::optional<int> target;
    // Without tcldbid, every complaint on the server is listed; an unparsable tcldbid fails the
    // command.
    if (cmd.Get("tcldbid")) {
        target = Id(cmd, "tcldbid");
        if (!target) return InvalidParam();
    }
    std::string data;
    for (const Complaint& c : complaints_) {
        if (c.sid != session.sid || (target && c.tcldbid != *target)) continue;
        EntryWriter w = Writer();
        w.Add("tcldbid", c.tcldbid)
            .Add("tname", c.tname)
            .Add("fcldbid", c.fcldbid)
            .Add("fname", c.fname)
            .Add("message", c.message)
            .Add("timestamp", c.timestamp);
        Append(data, w);
    }
    return List(data);
}

Reply Server::ComplainAdd(Session& session, const Command& cmd) {
    std::optional<int> target = Id(cmd, "tcldbid");
    std::optional<std::string> message = cmd.Get("message");
    if (!target || !message) return InvalidParam();
    // Complaints are about clients the server knows: here, those online on this server.
    const Client* t = ClientByDbid(session.sid, *target);
    // An unknown or offline target gives the empty-result error, and nothing is stored.
    if (t == nullptr) return EmptyResult();
    const Client& self = clients_.at(session.clid);
    // Stores the target's current nickname and the query client as author.
    complaints_.push_back(
        {session.sid, *target, t->nickname, self.dbid, self.nickname, *message, Now()});
    return Ok();
}

Reply Server::ComplainDel(Session& session, const Command& cmd) {
    std::optional<int> target = Id(cmd, "tcldbid");
    std::optional<int> from = Id(cmd, "fcldbid");
    if (!target || !from) return InvalidParam();
    // Removes every complaint from that author about that target, if there are several.
    const std::size_t removed = std::erase_if(complaints_, [&](const Complaint& c) {
        return c.sid == session.sid && c.tcldbid == *target && c.fcldbid == *from;
    });
    return removed == 0 ? EmptyResult() : Ok();
}

Reply Server::ComplainDelAll(Session& session, const Command& cmd) {
    std::optional<int> target = Id(cmd, "tcldbid");
    if (!target) return InvalidParam();
    const std::size_t removed = std::erase_if(complaints_, [&](const Complaint& c) {
        return c.sid == session.sid && c.tcldbid == *target;
    });
    return removed == 0 ? EmptyResult() : Ok();
}

// ---- Custom client properties -----------------------------------------------------------------

Reply Server::CustomSearch(Session& session, const Command& cmd) {
    std::optional<std::string> ident = cmd.Get("ident");
    std::optional<std::string> pattern = cmd.Get("pattern");
    if (!ident || !pattern) return InvalidParam();
    std::string data;
    for (const CustomProperty& p : custom_properties_) {
        // ident must match exactly; only the value is checked against the pattern, by Like.
        if (p.sid != session.sid || p.ident != *ident || !Like(p.value, *pattern)) continue;
        EntryWriter w = Writer();
        w.Add("cldbid", p.cldbid).Add("ident", p.ident).Add("value", p.value);
        Append(data, w);
    }
    return List(data);
}

Reply Server::CustomInfo(Session& session, const Command& cmd) {
    std::optional<int> cldbid = Id(cmd, "cldbid");
    if (!cldbid) return InvalidParam();
    // The id once, in the first entry, then one entry per property.
    std::string data;
    // Entries follow the order of custom_properties_.
    for (const CustomProperty& p : custom_properties_) {
        if (p.sid != session.sid || p.cldbid != *cldbid) continue;
        EntryWriter w = Writer();
        if (data.empty()) w.Add("cldbid", p.cldbid);
        w.Add("ident", p.ident).Add("value", p.value);
        Append(data, w);
    }
    return List(data);
}

}  // namespace ts3sim
