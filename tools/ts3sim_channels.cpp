// Channels of the simulator: each virtual server keeps its own tree, which channellist shows and
// channelcreate, channeledit, channelmove and channeldelete change. Clients entering a channel
// (clientmove, joins, use) go through the same table.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ts3sim_server.h"

namespace ts3sim {

namespace {

// Limit on channel_name in characters as Utf8Length counts them, not in bytes, so a 40-character
// name with accented letters may take more than 40 bytes.
constexpr std::size_t kMaxChannelNameChars = 40;

// Error lines shared by the channel commands; callers wrap them in Fail or return them from
// ApplyChannelProperties, where an empty string means success.
std::string InvalidParamLine() {
    return ErrorLine(1538, "invalid parameter");
}
std::string InvalidChannel() {
    return ErrorLine(768, "invalid channelID");
}

// A missing key and a value that ParseNumber rejects against the bound 0x7fffffff both give
// nullopt, so callers treat absent and malformed ids alike as an invalid parameter.
std::optional<int> Id(const Command& cmd, std::string_view key) {
    std::optional<std::string> text = cmd.Get(key);
    if (!text) return std::nullopt;
    std::optional<std::int64_t> n = ParseNumber(*text, 0x7fffffff);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

// A signed decimal number, as the property values -1 ("unlimited") need.
std::optional<std::int64_t> Signed(std::string_view text) {
    // Only one leading minus is stripped; the rest goes to ParseNumber and the sign is put back
    // afterwards, so "-1" parses as 1 and returns -1.
    const bool negative = !text.empty() && text[0] == '-';
    std::optional<std::int64_t> n =
        ParseNumber(negative ? text.substr(1) : text, std::numeric_limits<std::int64_t>::max());
    if (!n) return std::nullopt;
    return negative ? -*n : *n;
}

// Folds case byte by byte on unsigned char values, which makes name comparisons and channelfind
// case-insensitive for single-byte letters.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Counts code points by skipping continuation bytes, whose top bits are 10; for example "Café" is
// 5 bytes, but the second byte of é has those bits, so the result is 4.
std::size_t Utf8Length(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A made-up password hash in base64, so channelinfo shows something a server would, but never
// the password itself.
std::string PasswordHash(std::string_view password) {
    // Deterministic: the same password always yields the same 28-character string, 27 alphabet
    // characters and a trailing '='.
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Folds each byte into a 64-bit value by xor then multiply, then seeds SplitMix with it, whose
    // Below draws give each index into the 64-character alphabet.
    std::uint64_t fnv = 1469598103934665603ULL;
    for (char c : password) fnv = (fnv ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    SplitMix mix(fnv);
    std::string out;
    while (out.size() < 27) out += kAlphabet[mix.Below(kAlphabet.size())];
    return out + "=";
}

}  // namespace

void Server::RegisterChannelCommands() {
    // Each entry maps a command name to its handler, two flags and a help text.
    const std::array<std::pair<std::string, CommandInfo>, 16> commands = {{
        {"channellist", {&Server::ChannelList, true, true, "channels of the selected server"}},
        {"channelinfo", {&Server::ChannelInfo, true, true, "properties of a channel"}},
        {"channelfind", {&Server::ChannelFind, true, true, "channels by part of their name"}},
        {"channelmove", {&Server::ChannelMove, true, true, "move a channel under another"}},
        {"channelcreate", {&Server::ChannelCreate, true, true, "add a channel"}},
        {"channeldelete",
         {&Server::ChannelDelete, true, true, "remove a channel and its sub-channels"}},
        {"channeledit", {&Server::ChannelEdit, true, true, "change a channel's properties"}},
        {"clientdblist", {&Server::ClientDbList, true, true, "client database, page by page"}},
        {"clientdbinfo", {&Server::ClientDbInfo, true, true, "one client database entry"}},
        {"clientdbfind",
         {&Server::ClientDbFind, true, true, "database ids by nickname or uid (LIKE pattern)"}},
        {"clientdbedit", {&Server::ClientDbEdit, true, true, "change a client database entry"}},
        {"clientdbdelete", {&Server::ClientDbDelete, true, true, "remove a client database entry"}},
        {"clientgetids", {&Server::ClientGetIds, true, true, "online clients of a unique id"}},
        {"clientgetdbidfromuid",
         {&Server::ClientGetDbidFromUid, true, true, "database id of a unique id"}},
        {"clientgetnamefromuid",
         {&Server::ClientGetNameFromUid, true, true, "last nickname of a unique id"}},
        {"clientgetnamefromdbid",
         {&Server::ClientGetNameFromDbid, true, true, "last nickname of a database id"}},
    }};
    // insert_or_assign replaces any entry already registered under the same name, so these
    // handlers win over earlier registrations.
    for (const auto& [name, info] : commands) commands_.insert_or_assign(name, info);
    // The voice clients there now are in the database from the start, also once they leave.
    (void)ClientDbOf(1);
}

// ---- The channel table ------------------------------------------------------------------------

std::vector<Server::SimChannel>& Server::ChannelsOf(int sid) {
    // Every channel lookup goes through here, so the first touch of a server id creates its three
    // permanent channels with cids 1 to 3; every server starts with the same cids.
    auto it = channels_.find(sid);
    if (it != channels_.end()) return it->second;
    std::vector<SimChannel> defaults(3);
    const std::array<std::string_view, 3> names = {"Lobby", "Talk", "AFK"};
    for (int i = 0; i < 3; ++i) {
        SimChannel& c = defaults[static_cast<std::size_t>(i)];
        c.cid = i + 1;
        c.name = names[static_cast<std::size_t>(i)];
        c.permanent = true;
        // Counted as empty since creation, which seconds_empty reports until channellist or
        // channelinfo sees clients inside.
        c.empty_since = Now();
    }
    // Lobby is the default channel, where ChannelDelete puts clients out; Talk needs the password
    // "talk", checked by ChannelEntryCheck.
    defaults[0].is_default = true;
    defaults[0].topic = "Willkommen | bitte warten";
    defaults[1].password = "talk";
    defaults[1].needed_talk_power = 25;
    defaults[2].codec_quality = 1;
    // emplace runs only when the key is missing, which the find above proved, so the returned
    // reference is the freshly stored vector.
    return channels_.emplace(sid, std::move(defaults)).first->second;
}

// Returns a pointer into the server's vector; an insert or erase on that vector can invalidate it,
// which is why the commands look a channel up again by cid after PlaceChannel or erase.
Server::SimChannel* Server::FindChannel(int sid, int cid) {
    for (SimChannel& c : ChannelsOf(sid)) {
        if (c.cid == cid) return &c;
    }
    return nullptr;
}

// Returns 0 when no channel carries the default flag.
int Server::DefaultChannel(int sid) {
    for (const SimChannel& c : ChannelsOf(sid)) {
        if (c.is_default) return c.cid;
    }
    return 0;
}

// An empty return means the client may enter. A channel without password admits anyone; one with a
// password needs an exact match, and a missing password counts as an empty string, so it fails
// with 781.
std::string Server::ChannelEntryCheck(int sid, int cid,
                                      const std::optional<std::string>& password) {
    const SimChannel* c = FindChannel(sid, cid);
    if (c == nullptr) return InvalidChannel();
    if (!c->password.empty() && password.value_or("") != c->password) {
        return ErrorLine(781, "invalid password");
    }
    return {};
}

// Picks uniformly among all channels of the server, sub-channels included, using the server's
// rng_.
int Server::JoinChannel(int sid) {
    const std::vector<SimChannel>& channels = ChannelsOf(sid);
    return channels[static_cast<std::size_t>(rng_.Below(channels.size()))].cid;
}

std::int64_t Server::ChannelCount(int sid) {
    return static_cast<std::int64_t>(ChannelsOf(sid).size());
}

// The sibling above is the last channel with the same pid that comes before cid in the vector;
// with vector order 1, 2, 4, 3, where 4 is under 2 and the rest are top level, channel 3 gets 2.
// Returns 0 for the first sibling or an unknown cid.
int Server::ChannelAbove(int sid, int cid) {
    const SimChannel* c = FindChannel(sid, cid);
    if (c == nullptr) return 0;
    int above = 0;
    for (const SimChannel& s : ChannelsOf(sid)) {
        if (s.cid == cid) break;
        if (s.pid == c->pid) above = s.cid;
    }
    return above;
}

// Sibling order is the order in the vector: a channel goes right after the sibling named by
// `after`, first among its siblings for 0 or none.
void Server::PlaceChannel(std::vector<SimChannel>& channels, SimChannel channel,
                          std::optional<int> after) {
    // The lambda reads channel.pid, so it must run before channel is moved into the vector.
    auto sibling = [&](const SimChannel& c) { return c.pid == channel.pid; };
    auto pos = channels.end();
    // With a nonzero after, the channel is inserted right behind that cid in the vector; an after
    // that names no channel leaves pos at end, appending it, which makes it last among its
    // siblings.
    if (after && *after != 0) {
        pos = std::find_if(channels.begin(), channels.end(),
                           [&](const SimChannel& c) { return c.cid == *after; });
        if (pos != channels.end()) ++pos;
    } else {
        // For 0 or none it goes in front of the first existing sibling, or at the end when there
        // is none yet, so it becomes the first sibling either way.
        pos = std::find_if(channels.begin(), channels.end(), sibling);
    }
    channels.insert(pos, std::move(channel));
}

// Checks every property before anything changes; the caller applies `channel` only when this
// returns no error line. `order` receives channel_order when given.
std::string Server::ApplyChannelProperties(int sid, SimChannel& channel,
                                           const std::vector<Param>& params, bool creating,
                                           std::optional<int>* order) {
    // channel is changed while the params are read and may be left half-changed on an error, so
    // callers pass a copy and store it only on an empty return.
    bool make_default = false;
    for (const Param& p : params) {
        // cid names the channel on edit and is skipped; on create it, like cpid on edit, reaches
        // the numeric branch below and is rejected as an unknown key.
        if (p.key == "cid" && !creating) continue;
        if (!p.has_value) return InvalidParamLine();
        const std::string& v = p.value;
        if (p.key == "channel_name") {
            // Empty names and names over 40 code points are rejected; uniqueness is checked after
            // the loop.
            if (v.empty() || Utf8Length(v) > kMaxChannelNameChars) return InvalidParamLine();
            channel.name = v;
        } else if (p.key == "channel_topic") {
            channel.topic = v;
        } else if (p.key == "channel_description") {
            channel.description = v;
        } else if (p.key == "channel_password") {
            channel.password = v;
        } else if (p.key == "channel_name_phonetic") {
            channel.name_phonetic = v;
        } else if (p.key == "channel_flag_permanent" || p.key == "channel_flag_semi_permanent" ||
                   p.key == "channel_flag_default") {
            // Flags take only "0" or "1". Switching permanent or semi-permanent on clears the
            // other; switching one off leaves the other as it was.
            if (v != "0" && v != "1") return InvalidParamLine();
            const bool on = v == "1";
            if (p.key == "channel_flag_permanent") {
                channel.permanent = on;
                if (on) channel.semi_permanent = false;
            } else if (p.key == "channel_flag_semi_permanent") {
                channel.semi_permanent = on;
                if (on) channel.permanent = false;
            } else if (on) {
                make_default = true;
            } else if (channel.is_default) {
                return InvalidParamLine();  // another channel must take the default over
            }
        } else if (p.key == "cpid" && creating) {
            // cpid 0 means top level; any other value must name an existing channel of this
            // server.
            std::optional<std::int64_t> pid = ParseNumber(v, 0x7fffffff);
            if (!pid) return InvalidParamLine();
            if (*pid != 0 && FindChannel(sid, static_cast<int>(*pid)) == nullptr) {
                return InvalidChannel();
            }
            channel.pid = static_cast<int>(*pid);
        } else if (p.key == "channel_order") {
            // Only recorded here and checked after the loop against the final pid, so
            // channel_order and cpid may come in either order.
            std::optional<std::int64_t> n = ParseNumber(v, 0x7fffffff);
            if (!n) return InvalidParamLine();
            *order = static_cast<int>(*n);
        } else {
            // Every remaining key needs a signed number in its range; out-of-range values and
            // unknown keys both fail. For example channel_codec=7 and channel_maxclients=-2 are
            // rejected, while channel_maxclients=-1 is accepted.
            std::optional<std::int64_t> n = Signed(v);
            if (!n) return InvalidParamLine();
            if (p.key == "channel_codec" && *n >= 0 && *n <= 5) {
                channel.codec = static_cast<int>(*n);
            } else if (p.key == "channel_codec_quality" && *n >= 0 && *n <= 10) {
                channel.codec_quality = static_cast<int>(*n);
            } else if (p.key == "channel_maxclients" && *n >= -1) {
                channel.maxclients = *n;
            } else if (p.key == "channel_maxfamilyclients" && *n >= -1) {
                channel.maxfamilyclients = *n;
            } else if (p.key == "channel_needed_talk_power") {
                channel.needed_talk_power = *n;
            } else if (p.key == "channel_icon_id") {
                channel.icon_id = *n;
            } else if (p.key == "channel_delete_delay" && *n >= 0) {
                channel.delete_delay = *n;
            } else {
                return InvalidParamLine();
            }
        }
    }
    // The permanence check below sees the final flags, so channel_flag_default=1 passes with
    // channel_flag_permanent=1 before or after it.
    if (make_default) channel.is_default = true;
    if (channel.is_default && !channel.permanent) {
        return ErrorLine(774, "default channel requires permanent");
    }
    // Names are unique among siblings, in any case.
    for (const SimChannel& c : ChannelsOf(sid)) {
        // The channel's own stored entry is skipped by cid, so an edit may keep its name or change
        // only its case; pid is the final one, so a move checks names under the new parent.
        if (c.cid != channel.cid && c.pid == channel.pid && Lower(c.name) == Lower(channel.name)) {
            return ErrorLine(771, "channel name is already in use");
        }
    }
    // order must not be null, as it is dereferenced here. A nonzero order must name a sibling
    // under the final pid other than the channel itself; 0 means first.
    if (order->has_value() && **order != 0) {
        const SimChannel* above = FindChannel(sid, **order);
        if (above == nullptr || above->pid != channel.pid || above->cid == channel.cid) {
            return ErrorLine(779, "invalid channel order");
        }
    }
    return {};
}

// ---- Channel commands -------------------------------------------------------------------------

Reply Server::ChannelList(Session& session, const Command& cmd) {
    // The whole tree of the session's server goes into one reply, entries separated by '|'.
    const int sid = session.sid;
    std::vector<SimChannel>& channels = ChannelsOf(sid);
    auto clients_in = [&](int cid) {
        return static_cast<std::int64_t>(std::count_if(
            clients_.begin(), clients_.end(),
            [&](const auto& kv) { return kv.second.sid == sid && kv.second.cid == cid; }));
    };
    // Clients in the channel plus all its descendants, by recursion over pids; Lobby with 2
    // clients and one sub-channel with 1 gives total_clients_family 3 and total_clients 2.
    std::function<std::int64_t(int)> family = [&](int cid) {
        std::int64_t n = clients_in(cid);
        for (const SimChannel& c : channels) {
            if (c.pid == cid) n += family(c.cid);
        }
        return n;
    };
    std::string data;
    // Parents before their children, siblings in their order.
    std::function<void(int)> walk = [&](int pid) {
        // above restarts at 0 for each parent, so the first child shows channel_order 0 and each
        // later one the cid of the sibling listed before it, the same value ChannelAbove gives.
        int above = 0;
        for (SimChannel& c : channels) {
            if (c.pid != pid) continue;
            const std::int64_t total = clients_in(c.cid);
            // Listing refreshes empty_since for occupied channels, so seconds_empty for an empty
            // channel counts from the last time channellist or channelinfo saw clients in it, or
            // from creation.
            if (total > 0) c.empty_since = Now();
            EntryWriter w;
            w.Add("cid", c.cid)
                .Add("pid", c.pid)
                .Add("channel_order", above)
                .Add("channel_name", c.name);
            if (cmd.HasFlag("topic")) w.Add("channel_topic", c.topic);
            if (cmd.HasFlag("flags")) {
                w.Add("channel_flag_default", c.is_default)
                    .Add("channel_flag_password", !c.password.empty())
                    .Add("channel_flag_permanent", c.permanent)
                    .Add("channel_flag_semi_permanent", c.semi_permanent);
            }
            if (cmd.HasFlag("voice")) {
                w.Add("channel_codec", c.codec)
                    .Add("channel_codec_quality", c.codec_quality)
                    .Add("channel_needed_talk_power", c.needed_talk_power);
            }
            if (cmd.HasFlag("icon")) w.Add("channel_icon_id", c.icon_id);
            if (cmd.HasFlag("secondsempty")) {
                w.Add("seconds_empty", total > 0 ? -1 : Now() - c.empty_since);
            }
            if (cmd.HasFlag("limits")) {
                w.Add("total_clients_family", family(c.cid))
                    .Add("channel_maxclients", c.maxclients)
                    .Add("channel_maxfamilyclients", c.maxfamilyclients);
            }
            // These two fields are written for every entry whatever flags are given.
            w.Add("total_clients", total).Add("channel_needed_subscribe_power", 0);
            if (!data.empty()) data += '|';
            data += w.str();
            above = c.cid;
            // Recursing right after the entry puts each channel's whole subtree between it and its
            // next sibling.
            walk(c.cid);
        }
    };
    walk(0);
    return Ok(data + std::string(kLineEnd));
}

Reply Server::ChannelInfo(Session& session, const Command& cmd) {
    // A missing or malformed cid fails before the lookup; an unknown one then fails with 768.
    std::optional<int> cid = Id(cmd, "cid");
    if (!cid) return InvalidParam();
    SimChannel* c = FindChannel(session.sid, *cid);
    if (c == nullptr) return Fail(InvalidChannel());
    // Same sibling-above rule as ChannelAbove, computed inline.
    int above = 0;
    for (const SimChannel& s : ChannelsOf(session.sid)) {
        if (s.cid == c->cid) break;
        if (s.pid == c->pid) above = s.cid;
    }
    const bool occupied = std::any_of(clients_.begin(), clients_.end(), [&](const auto& kv) {
        return kv.second.sid == session.sid && kv.second.cid == c->cid;
    });
    // As in channellist, an occupied channel has its empty_since moved to now, which later
    // seconds_empty values count from.
    if (occupied) c->empty_since = Now();
    EntryWriter w;
    // A stored password is never sent: a channel with one shows the made-up hash, one without an
    // empty value. Several fields are fixed values for every channel.
    w.Add("pid", c->pid)
        .Add("channel_name", c->name)
        .Add("channel_topic", c->topic)
        .Add("channel_description", c->description)
        .Add("channel_password", c->password.empty() ? "" : PasswordHash(c->password))
        .Add("channel_codec", c->codec)
        .Add("channel_codec_quality", c->codec_quality)
        .Add("channel_maxclients", c->maxclients)
        .Add("channel_maxfamilyclients", c->maxfamilyclients)
        .Add("channel_order", above)
        .Add("channel_flag_permanent", c->permanent)
        .Add("channel_flag_semi_permanent", c->semi_permanent)
        .Add("channel_flag_default", c->is_default)
        .Add("channel_flag_password", !c->password.empty())
        .Add("channel_codec_latency_factor", 1)
        .Add("channel_codec_is_unencrypted", 1)
        .Add("channel_security_salt", "")
        .Add("channel_delete_delay", c->delete_delay)
        .Add("channel_flag_maxclients_unlimited", c->maxclients < 0)
        .Add("channel_flag_maxfamilyclients_unlimited", c->maxfamilyclients < 0)
        .Add("channel_flag_maxfamilyclients_inherited", 0)
        .Add("channel_filepath", "files/virtualserver_" + std::to_string(session.sid) +
                                     "/channel_" + std::to_string(c->cid))
        .Add("channel_needed_talk_power", c->needed_talk_power)
        .Add("channel_forced_silence", 0)
        .Add("channel_name_phonetic", c->name_phonetic)
        .Add("channel_icon_id", c->icon_id)
        .Add("channel_flag_private", 0)
        .Add("seconds_empty", occupied ? -1 : Now() - c->empty_since);
    return Ok(w.str() + std::string(kLineEnd));
}

Reply Server::ChannelFind(Session& session, const Command& cmd) {
    std::optional<std::string> pattern = cmd.Get("pattern");
    if (!pattern) return InvalidParam();
    // Case-insensitive substring match; an empty pattern is found in every name, so it lists all
    // channels.
    const std::string needle = Lower(*pattern);
    std::string data;
    // In the order of the tree, as channellist shows it.
    const std::vector<SimChannel>& channels = ChannelsOf(session.sid);
    // Collected first in tree order so matches come out as channellist would show them.
    std::vector<const SimChannel*> tree;
    std::function<void(int)> walk = [&](int pid) {
        for (const SimChannel& c : channels) {
            if (c.pid != pid) continue;
            tree.push_back(&c);
            walk(c.cid);
        }
    };
    walk(0);
    for (const SimChannel* found : tree) {
        const SimChannel& c = *found;
        if (Lower(c.name).find(needle) == std::string::npos) continue;
        EntryWriter w;
        w.Add("cid", c.cid).Add("channel_name", c.name);
        if (!data.empty()) data += '|';
        data += w.str();
    }
    // No match is reported as the invalid-channel error rather than an empty success.
    if (data.empty()) return Fail(InvalidChannel());
    return Ok(data + std::string(kLineEnd));
}

Reply Server::ChannelCreate(Session& session, const Command& cmd) {
    // Only the presence of channel_name is checked here; its value is checked with the rest in
    // ApplyChannelProperties.
    if (!cmd.Get("channel_name")) return InvalidParam();
    SimChannel channel;
    // next_cid_ is advanced only after validation, so a rejected create does not use up an id.
    channel.cid = next_cid_;
    channel.empty_since = Now();
    std::optional<int> order;
    std::string error =
        ApplyChannelProperties(session.sid, channel, cmd.entries[0].params, true, &order);
    // cmd.entries[0] must exist; only the first entry's params are used.
    if (!error.empty()) return Fail(std::move(error));
    std::vector<SimChannel>& channels = ChannelsOf(session.sid);
    // Done before insertion so the new channel ends up the only default.
    if (channel.is_default) {
        for (SimChannel& c : channels) c.is_default = false;
    }
    ++next_cid_;
    const int cid = channel.cid;
    // Without an order a new channel comes last among its siblings.
    if (!order) {
        // With siblings 1, 2 and 3 under the new parent, order becomes 3 and the channel goes
        // after 3; with no siblings it stays 0 and the channel is the first child.
        int last = 0;
        for (const SimChannel& c : channels) {
            if (c.pid == channel.pid) last = c.cid;
        }
        order = last;
    }
    PlaceChannel(channels, std::move(channel), order);
    // Looked up again by cid because PlaceChannel's insert may move the vector's elements;
    // clients_.at requires the session's own client to be present.
    NotifyChannelCreated(session.sid, *FindChannel(session.sid, cid), clients_.at(session.clid));
    EntryWriter w;
    w.Add("cid", cid);
    return Ok(w.str() + std::string(kLineEnd));
}

Reply Server::ChannelEdit(Session& session, const Command& cmd) {
    std::optional<int> cid = Id(cmd, "cid");
    if (!cid) return InvalidParam();
    SimChannel* current = FindChannel(session.sid, *cid);
    if (current == nullptr) return Fail(InvalidChannel());
    // At least cid and one more parameter must be given.
    if (cmd.entries[0].params.size() < 2) return InvalidParam();
    // All checks run on a copy, so a rejected edit leaves the stored channel untouched.
    SimChannel edited = *current;
    std::optional<int> order;
    std::string error =
        ApplyChannelProperties(session.sid, edited, cmd.entries[0].params, false, &order);
    if (!error.empty()) return Fail(std::move(error));
    std::vector<SimChannel>& channels = ChannelsOf(session.sid);
    // Kept for the notice, together with the sibling above as it was before the edit.
    const SimChannel before = *current;
    const int above_before = ChannelAbove(session.sid, *cid);
    // Clearing every flag also clears current's, but current is then overwritten by edited, which
    // carries is_default.
    if (edited.is_default && !current->is_default) {
        for (SimChannel& c : channels) c.is_default = false;
    }
    // Without channel_order the channel keeps its place in the vector.
    if (!order) {
        *FindChannel(session.sid, *cid) = std::move(edited);
    } else {
        // Erase and reinsert moves it among its siblings; current is invalid from here, and the
        // order check already refused the channel's own cid, which could not be found once erased.
        channels.erase(std::find_if(channels.begin(), channels.end(),
                                    [&](const SimChannel& c) { return c.cid == *cid; }));
        PlaceChannel(channels, std::move(edited), order);
    }
    NotifyChannelEdited(session.sid, before, above_before, *FindChannel(session.sid, *cid),
                        clients_.at(session.clid));
    return Ok();
}

Reply Server::ChannelMove(Session& session, const Command& cmd) {
    std::optional<int> cid = Id(cmd, "cid");
    std::optional<int> cpid = Id(cmd, "cpid");
    if (!cid || !cpid) return InvalidParam();
    std::optional<int> order;
    // The position comes from "order", not channel_order; when given it must parse like an id.
    if (cmd.Get("order")) {
        order = Id(cmd, "order");
        if (!order) return InvalidParam();
    }
    SimChannel* current = FindChannel(session.sid, *cid);
    // cpid 0 moves the channel to top level; any other cpid must exist on the same server.
    if (current == nullptr || (*cpid != 0 && FindChannel(session.sid, *cpid) == nullptr)) {
        return Fail(InvalidChannel());
    }
    // Not under itself or one of its own sub-channels.
    for (int p = *cpid; p != 0; p = FindChannel(session.sid, p)->pid) {
        // Climbs from the new parent to the top; reaching cid would make the channel its own
        // ancestor. With 1 > 4 > 5, moving 1 under 5 visits 5, 4, then 1 and is refused.
        if (p == *cid) return Fail(ErrorLine(1538, "invalid parameter"));
    }
    SimChannel moved = *current;
    moved.pid = *cpid;
    std::optional<int> checked_order = order;
    // With no params this only runs the final checks: name unique under the new parent, order
    // valid there, default still permanent. checked_order is passed because the function needs a
    // pointer.
    std::string error = ApplyChannelProperties(session.sid, moved, {}, false, &checked_order);
    if (!error.empty()) return Fail(std::move(error));
    std::vector<SimChannel>& channels = ChannelsOf(session.sid);
    const int from_pid = current->pid;
    const int above_before = ChannelAbove(session.sid, *cid);
    channels.erase(std::find_if(channels.begin(), channels.end(),
                                [&](const SimChannel& c) { return c.cid == *cid; }));
    // Without order the channel becomes the first among its new siblings, unlike channelcreate,
    // which appends it last.
    PlaceChannel(channels, std::move(moved), order);
    // Only a change of parent or of the sibling above sends a notice; moving to the same place
    // still replies OK.
    if (from_pid != *cpid || above_before != ChannelAbove(session.sid, *cid)) {
        NotifyChannelMoved(session.sid, *FindChannel(session.sid, *cid), from_pid,
                           clients_.at(session.clid));
    }
    return Ok();
}

Reply Server::ChannelDelete(Session& session, const Command& cmd) {
    std::optional<int> cid = Id(cmd, "cid");
    std::optional<std::string> force = cmd.Get("force");
    // force, when present, must be exactly "0" or "1"; omitted counts as "0".
    if (!cid || (force && *force != "0" && *force != "1")) return InvalidParam();
    const SimChannel* target = FindChannel(session.sid, *cid);
    if (target == nullptr) return Fail(InvalidChannel());
    if (target->is_default) return Fail(ErrorLine(773, "cannot delete default channel"));
    std::vector<SimChannel>& channels = ChannelsOf(session.sid);
    // The channel and everything below it.
    std::vector<int> doomed = {*cid};
    // Breadth-first and indexed by position, since push_back may reallocate and invalidate an
    // iterator; 2 with children 4 and 5, and 6 under 4, gives 2, 4, 5, 6.
    for (std::size_t i = 0; i < doomed.size(); ++i) {
        for (const SimChannel& c : channels) {
            if (c.pid == doomed[i]) doomed.push_back(c.cid);
        }
    }
    auto in_doomed = [&](int c) {
        return std::find(doomed.begin(), doomed.end(), c) != doomed.end();
    };
    std::vector<Client*> inside;
    for (auto& [clid, c] : clients_) {
        if (c.sid == session.sid && in_doomed(c.cid)) inside.push_back(&c);
    }
    // Any client in the channel or its descendants blocks the delete unless force=1.
    if (!inside.empty() && force.value_or("0") != "1") {
        return Fail(ErrorLine(772, "channel not empty"));
    }
    // Whoever is inside is put out into the default channel first, with the channel group held
    // there, as a kick from the channel; then the channels go, the deepest first.
    const int fallback = DefaultChannel(session.sid);
    const Client& invoker = clients_.at(session.clid);
    for (Client* c : inside) {
        const int from = c->cid;
        EnterChannel(*c, fallback);
        NotifyKickedFromChannel(*c, from, invoker, "");
    }
    // Reverse of the breadth-first list, so children are announced before their parents, e.g. 6,
    // 5, 4, 2; each pid is read while the channel still exists.
    for (std::size_t i = doomed.size(); i-- > 0;) {
        NotifyChannelDeleted(session.sid, doomed[i], FindChannel(session.sid, doomed[i])->pid,
                             invoker);
    }
    // All collected channels leave in one pass, only after the notices that needed their pids.
    std::erase_if(channels, [&](const SimChannel& c) { return in_doomed(c.cid); });
    return Ok();
}

}  // namespace ts3sim
