// Events: what a connection registered for them is sent when clients join, leave, move or change
// their channel group, when a text message or a privilege key is used, and the simulator's own
// commands (sim_join, sim_leave, sim_move) that make its voice clients do so on request.
#include <algorithm>
#include <array>

#include "ts3sim_server.h"

namespace ts3sim {

namespace {

// Builds event lines as Notice records queued in notices_, and decides for each session how many
// copies of a record it gets. The Notify functions format the line and record its server, the
// channels it concerns, text mode, target and sending session. Copies compares these against the
// session's registrations, which ServerNotifyRegister adds and ServerNotifyUnregister clears. The
// sim commands change clients_ and queue the matching notice. RegisterEventCommands puts these
// commands into commands_, where they can be found by name.
constexpr int kQueryViewPower = 75;

// Error 768 answers a channel id that does not exist on the session's server.
Reply InvalidChannel() {
    return Fail(ErrorLine(768, "invalid channelID"));
}

std::optional<int> Id(const Command& cmd, std::string_view key) {
    // Absent and unparsable values both give nullopt. The 0x7fffffff bound keeps the cast to int
    // in range.
    std::optional<std::string> text = cmd.Get(key);
    if (!text) return std::nullopt;
    auto n = ParseNumber(*text, 0x7fffffff);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

std::string EventLine(std::string_view word, const std::string& items) {
    // The event word, one space, the items and the line end form a single event line.
    return std::string(word) + " " + items + std::string(kLineEnd);
}

}  // namespace

void Server::RegisterEventCommands() {
    // Each entry binds a command word to its handler, two flags and a help text.
    const std::array<std::pair<std::string, CommandInfo>, 5> commands = {{
        {"servernotifyregister",
         {&Server::ServerNotifyRegister, true, true, "receive events of the selected server"}},
        {"servernotifyunregister",
         {&Server::ServerNotifyUnregister, true, true, "end every event registration"}},
        {"sim_join",
         {&Server::SimJoin, true, true, "simulator only: a voice client joins the selected server"}},
        {"sim_leave", {&Server::SimLeave, true, true, "simulator only: a voice client leaves"}},
        {"sim_move",
         {&Server::SimMove, true, true, "simulator only: a voice client changes channel"}},
    }};
    // insert_or_assign replaces any earlier entry of the same name.
    for (const auto& [name, info] : commands) commands_.insert_or_assign(name, info);
}

int Server::Copies(const Session& session, const Notice& notice) const {
    // Sessions that are not logged in, or whose selected server differs from the notice's, get
    // nothing.
    if (!session.logged_in || session.sid != notice.sid) return 0;
    const Session::Notify& r = session.notify;
    // A channel registration for id 0 covers every channel. Otherwise one of the notice's channels
    // must be registered. For moves the channels are the target plus every source, so watching
    // either end is enough.
    const bool channel = std::any_of(notice.channels.begin(), notice.channels.end(), [&](int cid) {
        return r.channels.count(0) != 0 || r.channels.count(cid) != 0;
    });
    switch (notice.kind) {
        case Notice::Kind::kEnterView:
        case Notice::Kind::kLeftView:
        case Notice::Kind::kMoved:
            // A server sends these once per registration that covers them: a connection
            // registered for the server and for the channels gets each line twice in a row.
            return (r.server ? 1 : 0) + (channel ? 1 : 0);
        case Notice::Kind::kUpdated:
            // Client updates come once, even when both the server and a channel registration cover
            // them.
            return r.server || channel ? 1 : 0;
        case Notice::Kind::kText: {
            // The sending session never gets its own message back.
            if (notice.origin == &session) return 0;
            // Mode 3 goes to every server-text registration, mode 1 only to the addressed client,
            // and any other mode to channel-text sessions whose client sits in the notice's
            // channel.
            if (notice.text_mode == 3) return r.textserver ? 1 : 0;
            if (notice.text_mode == 1) {
                return r.textprivate && session.clid == notice.target_clid ? 1 : 0;
            }
            // A session whose clid has no client gets no channel text.
            auto self = clients_.find(session.clid);
            return r.textchannel && self != clients_.end() &&
                           std::find(notice.channels.begin(), notice.channels.end(),
                                     self->second.cid) != notice.channels.end()
                       ? 1
                       : 0;
        }
        case Notice::Kind::kTokenUsed:
            return r.tokenused ? 1 : 0;
    }
    // Reached only for a kind outside the listed cases.
    return 0;
}

void Server::NotifyEnterView(const Client& c) {
    EntryWriter w;
    // cfid is 0, and the joined channel serves both as ctid and as the inherited channel of the
    // group.
    w.Add("cfid", 0)
        .Add("ctid", c.cid)
        .Add("reasonid", 0)
        .Add("clid", c.clid)
        .Add("client_unique_identifier", c.uid)
        .Add("client_nickname", c.nickname)
        .Add("client_input_muted", c.input_muted)
        .Add("client_output_muted", c.output_muted)
        .Add("client_outputonly_muted", 0)
        .Add("client_input_hardware", c.input_hardware)
        .Add("client_output_hardware", c.output_hardware)
        .Add("client_meta_data", "")
        .Add("client_is_recording", c.recording)
        .Add("client_database_id", c.dbid)
        .Add("client_channel_group_id", c.channel_group)
        .Add("client_servergroups", c.servergroups)
        .Add("client_away", c.away)
        .Add("client_away_message", c.away_message)
        .Add("client_type", c.type)
        .Add("client_flag_avatar", "")
        .Add("client_talk_power", c.talk_power)
        .Add("client_talk_request", 0)
        .Add("client_talk_request_msg", "")
        .Add("client_description", c.description)
        .Add("client_is_talker", c.is_talker)
        .Add("client_is_priority_speaker", c.priority_speaker)
        .Add("client_unread_messages", 0)
        .Add("client_nickname_phonetic", "")
        .Add("client_needed_serverquery_view_power", kQueryViewPower)
        .Add("client_icon_id", 0)
        .Add("client_is_channel_commander", c.channel_commander)
        .Add("client_country", c.country)
        .Add("client_channel_group_inherited_channel_id", c.cid)
        .Add("client_badges", c.badges);
    // The fields in order are kind, server, channels, text mode, target clid, origin session and
    // the finished line; only text notices fill the middle three.
    notices_.push_back({Notice::Kind::kEnterView,
                        c.sid,
                        {c.cid},
                        0,
                        0,
                        nullptr,
                        EventLine("notifycliententerview", w.str())});
}

void Server::NotifyLeftView(const Client& c, int reasonid, const Client* invoker,
                            const std::string& reasonmsg) {
    EntryWriter w;
    // The client goes from its channel to 0, with the reason chosen by the caller; SimLeave passes
    // 8.
    w.Add("cfid", c.cid).Add("ctid", 0).Add("reasonid", reasonid);
    // Invoker keys appear only when someone caused the leave.
    if (invoker != nullptr) {
        w.Add("invokerid", invoker->clid)
            .Add("invokername", invoker->nickname)
            .Add("invokeruid", invoker->uid);
    }
    w.Add("reasonmsg", reasonmsg).Add("clid", c.clid);
    notices_.push_back({Notice::Kind::kLeftView,
                        c.sid,
                        {c.cid},
                        0,
                        0,
                        nullptr,
                        EventLine("notifyclientleftview", w.str())});
}

void Server::NotifyMoved(const std::vector<std::pair<int, int>>& moves, int ctid,
                         const Client* invoker) {
    // With no moves nothing is queued, which also keeps moves[0] below from being read on an empty
    // list.
    if (moves.empty()) return;
    EntryWriter w;
    // reasonid is 1 when an invoker caused the move and 0 otherwise.
    w.Add("ctid", ctid).Add("reasonid", invoker != nullptr ? 1 : 0);
    if (invoker != nullptr) {
        w.Add("invokerid", invoker->clid)
            .Add("invokername", invoker->nickname)
            .Add("invokeruid", invoker->uid);
    }
    // One event for all of them: the shared keys once, then one clid per entry.
    std::string items = w.str();
    std::vector<int> channels = {ctid};
    for (std::size_t i = 0; i < moves.size(); ++i) {
        // For moves {(5,2),(7,3)} into channel 4, the items end with " clid=5|clid=7" and the
        // channels become {4, 2, 3}.
        items += (i == 0 ? " clid=" : "|clid=") + std::to_string(moves[i].first);
        channels.push_back(moves[i].second);
    }
    // The server is taken from the first moved client, which must already be in clients_, since
    // at() throws otherwise.
    notices_.push_back({Notice::Kind::kMoved, clients_.at(moves[0].first).sid, std::move(channels),
                        0, 0, nullptr, EventLine("notifyclientmoved", items)});
}

void Server::NotifyKickedFromChannel(const Client& c, int from, const Client& invoker,
                                     const std::string& reasonmsg) {
    EntryWriter w;
    // c.cid must already be the new channel. Listing both it and from lets watchers of the old
    // channel see the kick too.
    w.Add("ctid", c.cid)
        .Add("reasonid", 4)
        .Add("invokerid", invoker.clid)
        .Add("invokername", invoker.nickname)
        .Add("invokeruid", invoker.uid)
        .Add("reasonmsg", reasonmsg)
        .Add("clid", c.clid);
    notices_.push_back({Notice::Kind::kMoved,
                        c.sid,
                        {c.cid, from},
                        0,
                        0,
                        nullptr,
                        EventLine("notifyclientmoved", w.str())});
}

void Server::NotifyChannelGroup(const Client& c) {
    EntryWriter w;
    // Only the group and the inherited channel are sent, as an update that Copies counts once per
    // session.
    w.Add("clid", c.clid)
        .Add("client_channel_group_id", c.channel_group)
        .Add("client_channel_group_inherited_channel_id", c.cid);
    notices_.push_back({Notice::Kind::kUpdated,
                        c.sid,
                        {c.cid},
                        0,
                        0,
                        nullptr,
                        EventLine("notifyclientupdated", w.str())});
}

void Server::NotifyText(const Session& origin, int mode, int target, int channel,
                        const std::string& msg) {
    // The origin session must have a client in clients_, since at() throws otherwise.
    const Client& sender = clients_.at(origin.clid);
    EntryWriter w;
    w.Add("targetmode", mode).Add("msg", msg);
    // Only private messages carry a target.
    if (mode == 1) w.Add("target", target);
    w.Add("invokerid", sender.clid)
        .Add("invokername", sender.nickname)
        .Add("invokeruid", sender.uid);
    // Keeping the origin pointer is what lets Copies skip the sender.
    notices_.push_back({Notice::Kind::kText,
                        origin.sid,
                        {channel},
                        mode,
                        target,
                        &origin,
                        EventLine("notifytextmessage", w.str())});
}

void Server::NotifyTokenUsed(const Client& c, const std::string& token,
                             const std::string& customset, int token1, int token2) {
    EntryWriter w;
    w.Add("clid", c.clid)
        .Add("cldbid", c.dbid)
        .Add("cluid", c.uid)
        .Add("token", token)
        .Add("tokencustomset", customset)
        .Add("token1", token1)
        .Add("token2", token2);
    notices_.push_back({Notice::Kind::kTokenUsed,
                        c.sid,
                        {c.cid},
                        0,
                        0,
                        nullptr,
                        EventLine("notifytokenused", w.str())});
}

int Server::JoinVoice(int sid, const std::string& nick, std::optional<int> cid,
                      std::optional<int> cgid) {
    // Nobody joins a stopped or deleted server.
    const VirtualServer* voice = FindServer(sid);
    // Returns 0 for an unknown or offline server, or when the voice clients have reached
    // max_clients; callers treat 0 as failure.
    if (voice == nullptr || !voice->online) return 0;
    if (VoiceCount(sid) >= voice->max_clients) return 0;
    // Without a cid the channel comes from JoinChannel; a given cgid overrides the group that
    // MakeVoice set.
    Client c = MakeVoice(nick, sid, cid ? *cid : JoinChannel(sid));
    if (cgid) c.channel_group = *cgid;
    const int clid = c.clid;
    // The notice is built from the local copy before c is moved into clients_.
    NotifyEnterView(c);
    clients_.emplace(clid, std::move(c));
    return clid;
}

Reply Server::ServerNotifyRegister(Session& session, const Command& cmd) {
    const std::optional<std::string> event = cmd.Get("event");
    if (!event) return InvalidParam();
    Session::Notify& r = session.notify;
    // Each call adds one registration, and registrations accumulate until servernotifyunregister.
    if (*event == "server") {
        r.server = true;
    } else if (*event == "channel") {
        const std::optional<int> id = Id(cmd, "id");
        if (!id) return InvalidParam();
        // Channel id 0 needs no existing channel; Copies treats it as every channel.
        if (*id != 0 && FindChannel(session.sid, *id) == nullptr) return InvalidChannel();
        r.channels.insert(*id);
    } else if (*event == "textserver") {
        r.textserver = true;
    } else if (*event == "textchannel") {
        r.textchannel = true;
    } else if (*event == "textprivate") {
        r.textprivate = true;
    } else if (*event == "tokenused") {
        r.tokenused = true;
    } else {
        return InvalidParam();
    }
    return Ok();
}

Reply Server::ServerNotifyUnregister(Session& session, const Command&) {
    // Clears every registration at once; nothing removes a single one.
    session.notify = {};
    return Ok();
}

Reply Server::SimJoin(Session& session, const Command& cmd) {
    if (!VoiceServer(session.sid)) return Fail(ErrorLine(1024, "invalid serverID"));
    const std::optional<std::string> nick = cmd.Get("client_nickname");
    const std::optional<std::string> cid_text = cmd.Get("cid");
    const std::optional<std::string> cgid_text = cmd.Get("cgid");
    const std::optional<int> cid = Id(cmd, "cid");
    const std::optional<int> cgid = Id(cmd, "cgid");
    // A cid or cgid that is given but unparsable, a cgid of 0, or an empty or taken nickname is
    // rejected before anything changes.
    if ((cid_text && !cid) || (cgid_text && (!cgid || *cgid == 0)) ||
        (nick && (nick->empty() || NicknameTaken(*nick, 0, session.sid)))) {
        return InvalidParam();
    }
    if (cid && FindChannel(session.sid, *cid) == nullptr) return InvalidChannel();
    std::string name;
    if (nick) {
        name = *nick;
    } else {
        // Default names count up from next_name_number_ and skip names in use. For example, if
        // "Neuling 3" is taken, the next try is "Neuling 4".
        do {
            name = "Neuling " + std::to_string(next_name_number_++);
        } while (NicknameTaken(name, 0, session.sid));
    }
    const int clid = JoinVoice(session.sid, name, cid, cgid);
    if (clid == 0) return InvalidParam();  // full
    EntryWriter w;
    w.Add("clid", clid);
    return Ok(w.str() + std::string(kLineEnd));
}

Reply Server::SimLeave(Session& session, const Command& cmd) {
    const std::optional<int> clid = Id(cmd, "clid");
    if (!clid) return InvalidParam();
    Client* c = FindClient(session, *clid);
    if (c == nullptr || c->type != 0) return InvalidClient();
    // The notice is queued before the erase because it reads the client. Reason 8 has no invoker,
    // and reasonmsg defaults to empty.
    NotifyLeftView(*c, 8, nullptr, cmd.Get("reasonmsg").value_or(""));
    clients_.erase(*clid);
    return Ok();
}

Reply Server::SimMove(Session& session, const Command& cmd) {
    const std::optional<int> clid = Id(cmd, "clid");
    const std::optional<int> cid = Id(cmd, "cid");
    const std::optional<std::string> cgid_text = cmd.Get("cgid");
    const std::optional<int> cgid = Id(cmd, "cgid");
    // clid and cid are required; cgid is optional but may not be 0.
    if (!clid || !cid || (cgid_text && (!cgid || *cgid == 0))) return InvalidParam();
    Client* c = FindClient(session, *clid);
    if (c == nullptr || c->type != 0) return InvalidClient();
    if (FindChannel(session.sid, *cid) == nullptr) return InvalidChannel();
    // The old channel is kept so that the move notice lists it as well.
    const int from = c->cid;
    c->cid = *cid;
    if (cgid) c->channel_group = *cgid;
    // A single move with no invoker, so reasonid is 0.
    NotifyMoved({{*clid, from}}, *cid, nullptr);
    return Ok();
}

}  // namespace ts3sim
