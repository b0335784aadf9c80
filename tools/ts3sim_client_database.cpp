// The client database of the simulator: every identity that has been on a virtual server, kept
// after it leaves, with the look-ups between unique ids, database ids and nicknames.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ts3sim_server.h"

namespace ts3sim {

namespace {

// Keeps, for each virtual server, a map from client database id to a stored identity, and answers
// the client database commands from that map. Every command here except ClientGetIds goes through
// ClientDbOf. On first use ClientDbOf creates the server's map, seeding a query admin entry, plus
// three invented past visitors on the home server. On every call it then copies each online voice
// client into the map, so readers and editors always see current data. List, info and find only
// read the map. Edit and delete change it: edit pushes the new description to online clients, and
// delete refuses identities that are online.
constexpr int kHomeSid = 1;  // the made-up former visitors live on the voice clients' server
constexpr int kQueryAdminDbid = 1;
constexpr std::int64_t kDefaultPage = 25;

// Error 1281 is the answer for every look-up here that matches nothing, and for any list that ends
// up with no entries.
Reply EmptyResult() {
    return Fail(ErrorLine(1281, "database empty result set"));
}
Reply Data(const std::string& data) {
    // An empty body means nothing matched, so it becomes the 1281 error instead of an empty
    // success.
    return data.empty() ? EmptyResult() : Ok(data + std::string(kLineEnd));
}
void Append(std::string& data, const EntryWriter& w) {
    // Entries of one reply are joined with '|', so the separator goes only between entries, never
    // before the first.
    if (!data.empty()) data += '|';
    data += w.str();
}
EntryWriter Writer() {
    return EntryWriter();
}

std::optional<std::int64_t> Number(const Command& cmd, std::string_view key) {
    // An absent key gives nullopt. Otherwise the text goes to ParseNumber with an upper bound of
    // 0x7fffffff, so a value that passes fits the int casts callers make.
    std::optional<std::string> text = cmd.Get(key);
    if (!text) return std::nullopt;
    return ParseNumber(*text, 0x7fffffff);
}

// Counters of an entry, derived from its salt so they stay stable.
std::int64_t Derived(std::uint64_t salt, std::uint64_t key, std::int64_t modulo) {
    // Mixing the key into the seed gives each counter its own stream from one salt. Keys 2 and 3
    // therefore give separate upload and download totals, which repeat on every call for the same
    // entry.
    SplitMix mix(salt ^ (key * 0x9E3779B97F4A7C15ULL));
    // The result lies in 0 to modulo-1. With modulo 500 and the +1 in ClientDbOf, total
    // connections fall between 1 and 500.
    return static_cast<std::int64_t>(mix.Below(static_cast<std::uint64_t>(modulo)));
}

std::string MadeUpUid(SplitMix& mix) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Takes 27 characters from the 64-character alphabet and appends '=', giving a 28-character
    // uid in base64 form.
    std::string out;
    while (out.size() < 27) out += kAlphabet[mix.Below(kAlphabet.size())];
    return out + "=";
}

}  // namespace

std::map<int, Server::DbClient>& Server::ClientDbOf(int sid) {
    // try_emplace reports whether the map was just created. Only then are the seed entries
    // written, so later calls keep any edits or deletions made to them.
    auto [it, fresh] = client_db_.try_emplace(sid);
    std::map<int, DbClient>& db = it->second;
    const std::int64_t now = Now();
    if (fresh) {
        // Dbid 1 belongs to the query admin, with dates of 400 days ago and now.
        db[kQueryAdminDbid] = {
            kQueryAdminDbid, config_.user, "ServerAdmin", now - std::int64_t{400} * 86400, now, 0, "", 0, "", 0};
        // Only the home server gets the invented visitors; every other server starts with the
        // admin alone.
        if (sid == kHomeSid) {
            // Visitors of the past, apart from rng_ so they do not change the made-up clients.
            SplitMix mix(config_.seed ^ 0x636C6462ULL);
            const std::array<std::pair<std::string_view, std::string_view>, 3> past = {{
                {"Alte Bekannte", "war mal Admin"},
                {"Max | Mustermann", ""},
                {"Zoë", "Gast/Freundin"},
            }};
            // The visitors take dbids 2, 3 and 4, directly after the admin.
            int dbid = 2;
            for (const auto& [nick, description] : past) {
                DbClient e;
                e.cldbid = dbid++;
                e.uid = MadeUpUid(mix);
                e.nickname = nick;
                // Created 300 to 599 days ago and last connected 1 to 60 days ago, so creation
                // always comes before the last connection.
                e.created = now - 86400 * static_cast<std::int64_t>(300 + mix.Below(300));
                e.lastconnected = now - 86400 * static_cast<std::int64_t>(1 + mix.Below(60));
                e.totalconnections = 1 + static_cast<std::int64_t>(mix.Below(200));
                e.description = description;
                e.lastip = "127.0.0." + std::to_string(2 + mix.Below(250));
                // The salt later feeds Derived for this entry's byte counters in ClientDbInfo.
                e.salt = mix.Next();
                db[e.cldbid] = e;
            }
        }
    }
    // Every voice client online now has its entry; the entry keeps its last nickname.
    for (const auto& [clid, c] : clients_) {
        // Clients of other servers, and clients whose type is not 0, never get entries.
        if (c.sid != sid || c.type != 0) continue;
        // An existing entry keeps its dbid, uid, creation time, connection count and salt. Only
        // the four fields below are refreshed on each call.
        auto [entry, added] = db.try_emplace(c.dbid);
        DbClient& e = entry->second;
        if (added) {
            e.cldbid = c.dbid;
            e.uid = c.uid;
            e.created = c.created;
            // Gives 1 to 500, fixed for as long as the client's salt stays the same.
            e.totalconnections = 1 + Derived(c.salt, 6, 500);
            e.salt = c.salt;
        }
        e.nickname = c.nickname;
        e.lastconnected = c.lastconnected;
        e.description = c.description;
        e.lastip = c.ip;
    }
    return db;
}

Reply Server::ClientDbList(Session& session, const Command& cmd) {
    // A start or duration that is present but does not parse becomes nullopt and is rejected. An
    // absent one takes 0 or 25.
    std::optional<std::int64_t> start = cmd.Get("start") ? Number(cmd, "start") : 0;
    std::optional<std::int64_t> duration =
        cmd.Get("duration") ? Number(cmd, "duration") : kDefaultPage;
    if (!start || !duration) return InvalidParam();
    const std::map<int, DbClient>& db = ClientDbOf(session.sid);
    std::string data;
    std::int64_t index = 0;
    for (const auto& [dbid, e] : db) {
        // Entries are counted in dbid order. With start 2 and duration 25, the first two are
        // skipped and the 3rd to 27th are written; the loop breaks when index reaches 28.
        if (index++ < *start) continue;
        if (index > *start + *duration) break;
        EntryWriter w = Writer();
        // The total goes ahead of the first entry's items.
        if (data.empty() && cmd.HasFlag("count")) {
            // count is the size of the whole map, not of the page.
            w.Add("count", static_cast<std::int64_t>(db.size()));
        }
        w.Add("cldbid", e.cldbid)
            .Add("client_unique_identifier", e.uid)
            .Add("client_nickname", e.nickname)
            .Add("client_created", e.created)
            .Add("client_lastconnected", e.lastconnected)
            .Add("client_totalconnections", e.totalconnections)
            .Add("client_description", e.description)
            .Add("client_lastip", e.lastip);
        Append(data, w);
    }
    return Data(data);
}

Reply Server::ClientDbInfo(Session& session, const Command& cmd) {
    // A missing or unparsable cldbid gives invalid parameter; an unknown one gives invalid client.
    std::optional<std::int64_t> dbid = Number(cmd, "cldbid");
    if (!dbid) return InvalidParam();
    const std::map<int, DbClient>& db = ClientDbOf(session.sid);
    auto it = db.find(static_cast<int>(*dbid));
    if (it == db.end()) return InvalidClient();
    const DbClient& e = it->second;
    // Byte totals come from the salt: upload below 50,000,000 and download below 200,000,000. The
    // month figures are a quarter of these, so 40,000,000 uploaded gives 10,000,000 for the month.
    const std::int64_t up = Derived(e.salt, 2, 50'000'000);
    const std::int64_t down = Derived(e.salt, 3, 200'000'000);
    EntryWriter w = Writer();
    // Salt 0 gives an empty hash field; any other salt gives the same fixed string.
    w.Add("client_unique_identifier", e.uid)
        .Add("client_nickname", e.nickname)
        .Add("client_database_id", e.cldbid)
        .Add("client_created", e.created)
        .Add("client_lastconnected", e.lastconnected)
        .Add("client_totalconnections", e.totalconnections)
        .Add("client_description", e.description)
        .Add("client_month_bytes_uploaded", up / 4)
        .Add("client_month_bytes_downloaded", down / 4)
        .Add("client_total_bytes_uploaded", up)
        .Add("client_total_bytes_downloaded", down)
        .Add("client_icon_id", e.icon_id)
        .Add("client_base64HashClientUID", e.salt == 0 ? "" : "bfbjaihgknkgbnlplijcmeplmbilkpng")
        .Add("client_lastip", e.lastip);
    return Ok(w.str() + std::string(kLineEnd));
}

Reply Server::ClientDbFind(Session& session, const Command& cmd) {
    std::optional<std::string> pattern = cmd.Get("pattern");
    if (!pattern) return InvalidParam();
    // With the uid flag the pattern is matched against unique ids, otherwise against nicknames.
    // Matches come in dbid order, and only their cldbid is returned.
    const bool by_uid = cmd.HasFlag("uid");
    std::string data;
    for (const auto& [dbid, e] : ClientDbOf(session.sid)) {
        if (!Like(by_uid ? e.uid : e.nickname, *pattern)) continue;
        EntryWriter w = Writer();
        w.Add("cldbid", e.cldbid);
        Append(data, w);
    }
    return Data(data);
}

Reply Server::ClientDbEdit(Session& session, const Command& cmd) {
    std::optional<std::int64_t> dbid = Number(cmd, "cldbid");
    if (!dbid) return InvalidParam();
    std::map<int, DbClient>& db = ClientDbOf(session.sid);
    auto it = db.find(static_cast<int>(*dbid));
    if (it == db.end()) return InvalidClient();
    // Edits go to a copy, so a parameter rejected later in the list leaves the stored entry
    // untouched.
    DbClient edited = it->second;
    bool any = false;
    // Only the parameters of the first entry are read.
    for (const Param& p : cmd.entries[0].params) {
        if (p.key == "cldbid") continue;
        // A key given without a value is rejected, even a known one.
        if (!p.has_value) return InvalidParam();
        any = true;
        if (p.key == "client_description") {
            edited.description = p.value;
        } else if (p.key == "client_icon_id") {
            // Icon ids may go up to 0xffffffff, beyond the int range used for database ids.
            std::optional<std::int64_t> icon = ParseNumber(p.value, 0xffffffffLL);
            if (!icon) return InvalidParam();
            edited.icon_id = *icon;
        } else {
            return InvalidParam();
        }
    }
    // A command carrying only cldbid would change nothing, so it is rejected.
    if (!any) return InvalidParam();
    // The entry is replaced only after every parameter has been accepted.
    it->second = std::move(edited);
    // An online client of the identity shows the new description at once.
    for (auto& [clid, c] : clients_) {
        if (c.sid == session.sid && c.dbid == it->first) c.description = it->second.description;
    }
    return Ok();
}

Reply Server::ClientDbDelete(Session& session, const Command& cmd) {
    std::optional<std::int64_t> dbid = Number(cmd, "cldbid");
    if (!dbid) return InvalidParam();
    std::map<int, DbClient>& db = ClientDbOf(session.sid);
    auto it = db.find(static_cast<int>(*dbid));
    if (it == db.end()) return InvalidClient();
    // An identity that is online right now keeps its entry, which it would write again at once.
    for (const auto& [clid, c] : clients_) {
        if (c.sid == session.sid && c.dbid == it->first) return InvalidParam();
    }
    db.erase(it);
    return Ok();
}

Reply Server::ClientGetIds(Session& session, const Command& cmd) {
    // Reads clients_ directly instead of the database. This gives one entry per connected client
    // with that uid, each with its clid; an identity that is offline gives the empty result.
    std::optional<std::string> uid = cmd.Get("cluid");
    if (!uid) return InvalidParam();
    std::string data;
    for (const auto& [clid, c] : clients_) {
        if (c.sid != session.sid || c.uid != *uid) continue;
        EntryWriter w = Writer();
        w.Add("cluid", c.uid).Add("clid", c.clid).Add("name", c.nickname);
        Append(data, w);
    }
    return Data(data);
}

Reply Server::ClientGetDbidFromUid(Session& session, const Command& cmd) {
    std::optional<std::string> uid = cmd.Get("cluid");
    if (!uid) return InvalidParam();
    // Returns the lowest dbid whose uid matches; further matches are not reported.
    for (const auto& [dbid, e] : ClientDbOf(session.sid)) {
        if (e.uid != *uid) continue;
        EntryWriter w = Writer();
        w.Add("cluid", e.uid).Add("cldbid", e.cldbid);
        return Ok(w.str() + std::string(kLineEnd));
    }
    return EmptyResult();
}

Reply Server::ClientGetNameFromUid(Session& session, const Command& cmd) {
    std::optional<std::string> uid = cmd.Get("cluid");
    if (!uid) return InvalidParam();
    // Same search as ClientGetDbidFromUid, with the stored nickname added.
    for (const auto& [dbid, e] : ClientDbOf(session.sid)) {
        if (e.uid != *uid) continue;
        EntryWriter w = Writer();
        w.Add("cluid", e.uid).Add("cldbid", e.cldbid).Add("name", e.nickname);
        return Ok(w.str() + std::string(kLineEnd));
    }
    return EmptyResult();
}

Reply Server::ClientGetNameFromDbid(Session& session, const Command& cmd) {
    std::optional<std::int64_t> dbid = Number(cmd, "cldbid");
    if (!dbid) return InvalidParam();
    const std::map<int, DbClient>& db = ClientDbOf(session.sid);
    auto it = db.find(static_cast<int>(*dbid));
    // Unlike ClientDbInfo, an unknown dbid here gives the empty result, not invalid client.
    if (it == db.end()) return EmptyResult();
    EntryWriter w = Writer();
    w.Add("cluid", it->second.uid)
        .Add("cldbid", it->second.cldbid)
        .Add("name", it->second.nickname);
    return Ok(w.str() + std::string(kLineEnd));
}

}  // namespace ts3sim
