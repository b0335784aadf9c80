// Events: what a connection registered for them is sent when clients join, leave, move or change
// their channel group, when channels or the server change, when a text message or a privilege key
// is used, and the simulator's own commands (sim_join, sim_leave, sim_move, sim_update) that make
// its voice clients do what only voice clients do, on request.
#include <algorithm>
#include <array>

#include "ts3sim_server.h"

namespace ts3sim {

namespace {

constexpr int kQueryViewPower = 75;

Reply InvalidChannel() {
    return Fail(ErrorLine(768, "invalid channelID"));
}

std::optional<int> Id(const Command& cmd, std::string_view key) {
    std::optional<std::string> text = cmd.Get(key);
    if (!text) return std::nullopt;
    auto n = ParseNumber(*text, 0x7fffffff);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

std::string EventLine(std::string_view word, const std::string& items) {
    return std::string(word) + " " + items + std::string(kLineEnd);
}

}  // namespace

void Server::RegisterEventCommands() {
    const std::array<std::pair<std::string, CommandInfo>, 6> commands = {{
        {"servernotifyregister",
         {&Server::ServerNotifyRegister, true, true, "receive events of the selected server"}},
        {"servernotifyunregister",
         {&Server::ServerNotifyUnregister, true, true, "end every event registration"}},
        {"sim_join",
         {&Server::SimJoin, true, true, "simulator only: a voice client joins the selected server"}},
        {"sim_leave", {&Server::SimLeave, true, true, "simulator only: a voice client leaves"}},
        {"sim_move",
         {&Server::SimMove, true, true, "simulator only: a voice client changes channel"}},
        {"sim_update",
         {&Server::SimUpdate, true, true,
          "simulator only: a voice client changes its nickname, away state and the like"}},
    }};
    for (const auto& [name, info] : commands) commands_.insert_or_assign(name, info);
}

int Server::Copies(const Session& session, const Notice& notice) const {
    if (!session.logged_in || session.sid != notice.sid) return 0;
    const Session::Notify& r = session.notify;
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
        case Notice::Kind::kText: {
            if (notice.origin == &session) return 0;
            if (notice.text_mode == 3) return r.textserver ? 1 : 0;
            if (notice.text_mode == 1) {
                return r.textprivate && session.clid == notice.target_clid ? 1 : 0;
            }
            auto self = clients_.find(session.clid);
            return r.textchannel && self != clients_.end() &&
                           std::find(notice.channels.begin(), notice.channels.end(),
                                     self->second.cid) != notice.channels.end()
                       ? 1
                       : 0;
        }
        case Notice::Kind::kTokenUsed:
            return r.tokenused ? 1 : 0;
        case Notice::Kind::kChannel:
            return channel ? 1 : 0;
        case Notice::Kind::kServer:
            return r.server ? 1 : 0;
    }
    return 0;
}

void Server::NotifyEnterView(const Client& c) {
    EntryWriter w;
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
    w.Add("cfid", c.cid).Add("ctid", 0).Add("reasonid", reasonid);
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
    if (moves.empty()) return;
    EntryWriter w;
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
        items += (i == 0 ? " clid=" : "|clid=") + std::to_string(moves[i].first);
        channels.push_back(moves[i].second);
    }
    notices_.push_back({Notice::Kind::kMoved, clients_.at(moves[0].first).sid, std::move(channels),
                        0, 0, nullptr, EventLine("notifyclientmoved", items)});
}

void Server::NotifyKickedFromChannel(const Client& c, int from, const Client& invoker,
                                     const std::string& reasonmsg) {
    EntryWriter w;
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

void Server::NotifyText(const Session& origin, int mode, int target, int channel,
                        const std::string& msg) {
    const Client& sender = clients_.at(origin.clid);
    EntryWriter w;
    w.Add("targetmode", mode).Add("msg", msg);
    if (mode == 1) w.Add("target", target);
    w.Add("invokerid", sender.clid)
        .Add("invokername", sender.nickname)
        .Add("invokeruid", sender.uid);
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
    if (voice == nullptr || !voice->online) return 0;
    if (VoiceCount(sid) >= voice->max_clients) return 0;
    Client c = MakeVoice(nick, sid, cid ? *cid : JoinChannel(sid));
    if (cgid) c.channel_group = *cgid;
    const int clid = c.clid;
    NotifyEnterView(c);
    clients_.emplace(clid, std::move(c));
    return clid;
}

Reply Server::ServerNotifyRegister(Session& session, const Command& cmd) {
    const std::optional<std::string> event = cmd.Get("event");
    if (!event) return InvalidParam();
    Session::Notify& r = session.notify;
    if (*event == "server") {
        r.server = true;
    } else if (*event == "channel") {
        const std::optional<int> id = Id(cmd, "id");
        if (!id) return InvalidParam();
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
    // A server gives a newcomer the id of a client that left; clid=N asks for a free one.
    const std::optional<int> reuse = Id(cmd, "clid");
    if ((cmd.Get("clid") && (!reuse || *reuse == 0 || clients_.count(*reuse) != 0)) ||
        (cid_text && !cid) || (cgid_text && (!cgid || *cgid == 0)) ||
        (nick && (nick->empty() || NicknameTaken(*nick, 0, session.sid)))) {
        return InvalidParam();
    }
    if (cid && FindChannel(session.sid, *cid) == nullptr) return InvalidChannel();
    std::string name;
    if (nick) {
        name = *nick;
    } else {
        do {
            name = "Neuling " + std::to_string(next_name_number_++);
        } while (NicknameTaken(name, 0, session.sid));
    }
    const int next = next_clid_;
    if (reuse) next_clid_ = *reuse;
    const int clid = JoinVoice(session.sid, name, cid, cgid);
    next_clid_ = std::max(next, clid + 1);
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
    NotifyLeftView(*c, 8, nullptr, cmd.Get("reasonmsg").value_or(""));
    clients_.erase(*clid);
    return Ok();
}

Reply Server::SimMove(Session& session, const Command& cmd) {
    const std::optional<int> clid = Id(cmd, "clid");
    const std::optional<int> cid = Id(cmd, "cid");
    const std::optional<std::string> cgid_text = cmd.Get("cgid");
    const std::optional<int> cgid = Id(cmd, "cgid");
    if (!clid || !cid || (cgid_text && (!cgid || *cgid == 0))) return InvalidParam();
    Client* c = FindClient(session, *clid);
    if (c == nullptr || c->type != 0) return InvalidClient();
    if (FindChannel(session.sid, *cid) == nullptr) return InvalidChannel();
    // A client cannot switch to the channel it is in: no move, and no event.
    if (c->cid == *cid) return Fail(ErrorLine(770, "already member of channel"));
    const int from = c->cid;
    EnterChannel(*c, *cid);
    if (cgid) c->channel_group = *cgid;
    NotifyMoved({{*clid, from}}, *cid, nullptr);
    return Ok();
}

// ---- Channel and server events, and what only voice clients can do ----------------------------

namespace {

void AddInvoker(EntryWriter& w, const Client& invoker) {
    w.Add("invokerid", invoker.clid)
        .Add("invokername", invoker.nickname)
        .Add("invokeruid", invoker.uid);
}

}  // namespace

void Server::NotifyChannelCreated(int sid, const SimChannel& c, const Client& invoker) {
    EntryWriter w;
    w.Add("cid", c.cid)
        .Add("cpid", c.pid)
        .Add("channel_name", c.name)
        .Add("channel_topic", c.topic)
        .Add("channel_codec", c.codec)
        .Add("channel_codec_quality", c.codec_quality)
        .Add("channel_maxclients", c.maxclients)
        .Add("channel_maxfamilyclients", c.maxfamilyclients)
        .Add("channel_order", ChannelAbove(sid, c.cid))
        .Add("channel_flag_permanent", c.permanent)
        .Add("channel_flag_semi_permanent", c.semi_permanent)
        .Add("channel_flag_default", c.is_default)
        .Add("channel_flag_password", !c.password.empty())
        .Add("channel_codec_latency_factor", 1)
        .Add("channel_codec_is_unencrypted", 1)
        .Add("channel_delete_delay", c.delete_delay)
        .Add("channel_flag_maxclients_unlimited", c.maxclients < 0)
        .Add("channel_flag_maxfamilyclients_unlimited", c.maxfamilyclients < 0)
        .Add("channel_flag_maxfamilyclients_inherited", 0)
        .Add("channel_needed_talk_power", c.needed_talk_power)
        .Add("channel_name_phonetic", c.name_phonetic)
        .Add("channel_icon_id", c.icon_id)
        .Add("channel_flag_private", 0);
    AddInvoker(w, invoker);
    notices_.push_back({Notice::Kind::kChannel,
                        sid,
                        {c.cid, c.pid},
                        0,
                        0,
                        nullptr,
                        EventLine("notifychannelcreated", w.str())});
}

void Server::NotifyChannelEdited(int sid, const SimChannel& before, int above_before,
                                 const SimChannel& after, const Client& invoker) {
    // Only what changed, in the order channelinfo lists it; the description is told apart, and
    // a password only as the flag that clients see.
    EntryWriter w;
    w.Add("cid", after.cid).Add("reasonid", 10);
    AddInvoker(w, invoker);
    const std::string head = w.str();
    auto changed = [&](std::string_view key, auto old_value, auto new_value) {
        if (old_value != new_value) w.Add(key, new_value);
    };
    changed("channel_name", before.name, after.name);
    changed("channel_topic", before.topic, after.topic);
    changed("channel_codec", std::int64_t{before.codec}, std::int64_t{after.codec});
    changed("channel_codec_quality", std::int64_t{before.codec_quality},
            std::int64_t{after.codec_quality});
    changed("channel_maxclients", before.maxclients, after.maxclients);
    changed("channel_maxfamilyclients", before.maxfamilyclients, after.maxfamilyclients);
    changed("channel_order", std::int64_t{above_before},
            std::int64_t{ChannelAbove(sid, after.cid)});
    changed("channel_flag_permanent", std::int64_t{before.permanent},
            std::int64_t{after.permanent});
    changed("channel_flag_semi_permanent", std::int64_t{before.semi_permanent},
            std::int64_t{after.semi_permanent});
    changed("channel_flag_default", std::int64_t{before.is_default},
            std::int64_t{after.is_default});
    changed("channel_flag_password", std::int64_t{!before.password.empty()},
            std::int64_t{!after.password.empty()});
    changed("channel_delete_delay", before.delete_delay, after.delete_delay);
    changed("channel_flag_maxclients_unlimited", std::int64_t{before.maxclients < 0},
            std::int64_t{after.maxclients < 0});
    changed("channel_flag_maxfamilyclients_unlimited", std::int64_t{before.maxfamilyclients < 0},
            std::int64_t{after.maxfamilyclients < 0});
    changed("channel_needed_talk_power", before.needed_talk_power, after.needed_talk_power);
    changed("channel_name_phonetic", before.name_phonetic, after.name_phonetic);
    changed("channel_icon_id", before.icon_id, after.icon_id);
    if (w.str() != head) {
        notices_.push_back({Notice::Kind::kChannel,
                            sid,
                            {after.cid, after.pid},
                            0,
                            0,
                            nullptr,
                            EventLine("notifychanneledited", w.str())});
    }
    if (before.description != after.description) {
        EntryWriter d;
        d.Add("cid", after.cid);
        notices_.push_back({Notice::Kind::kChannel,
                            sid,
                            {after.cid, after.pid},
                            0,
                            0,
                            nullptr,
                            EventLine("notifychanneldescriptionchanged", d.str())});
    }
}

void Server::NotifyChannelMoved(int sid, const SimChannel& c, int from_pid, const Client& invoker) {
    EntryWriter w;
    w.Add("cid", c.cid)
        .Add("cpid", c.pid)
        .Add("order", ChannelAbove(sid, c.cid))
        .Add("reasonid", 1);
    AddInvoker(w, invoker);
    notices_.push_back({Notice::Kind::kChannel,
                        sid,
                        {c.cid, c.pid, from_pid},
                        0,
                        0,
                        nullptr,
                        EventLine("notifychannelmoved", w.str())});
}

void Server::NotifyChannelDeleted(int sid, int cid, int pid, const Client& invoker) {
    EntryWriter w;
    AddInvoker(w, invoker);
    w.Add("cid", cid);
    notices_.push_back({Notice::Kind::kChannel,
                        sid,
                        {cid, pid},
                        0,
                        0,
                        nullptr,
                        EventLine("notifychanneldeleted", w.str())});
}

void Server::NotifyServerEdited(int sid, const VirtualServer& before, const VirtualServer& after,
                                const Client& invoker) {
    // What voice clients show of the server; the welcome message, the host message, the password
    // and the slots reach nobody until a new serverinfo.
    EntryWriter w;
    w.Add("reasonid", 10);
    AddInvoker(w, invoker);
    const std::string head = w.str();
    if (before.name != after.name) w.Add("virtualserver_name", after.name);
    if (before.hostbanner_url != after.hostbanner_url)
        w.Add("virtualserver_hostbanner_url", after.hostbanner_url);
    if (before.hostbutton_tooltip != after.hostbutton_tooltip)
        w.Add("virtualserver_hostbutton_tooltip", after.hostbutton_tooltip);
    if (before.name_phonetic != after.name_phonetic)
        w.Add("virtualserver_name_phonetic", after.name_phonetic);
    if (w.str() == head) return;
    notices_.push_back(
        {Notice::Kind::kServer, sid, {}, 0, 0, nullptr, EventLine("notifyserveredited", w.str())});
}

void Server::StirGuests(int sid) {
    // Guests do what people on a server do: on every third beat the newest one goes away or
    // comes back, which reaches query clients through no event, and on every fifth the one
    // online longest moves on to the next channel.
    Client* newest = nullptr;
    Client* oldest = nullptr;
    for (auto& [clid, c] : clients_) {
        if (clid < first_guest_clid_ || c.type != 0 || c.sid != sid) continue;
        if (oldest == nullptr) oldest = &c;
        newest = &c;
    }
    if (newest != nullptr && ticks_ % 3 == 0) {
        newest->away = !newest->away;
        newest->away_message = newest->away ? "bin gleich zurück" : "";
    }
    if (oldest != nullptr && ticks_ % 5 == 0) {
        const std::vector<SimChannel>& channels = ChannelsOf(sid);
        auto here = std::find_if(channels.begin(), channels.end(),
                                 [&](const SimChannel& ch) { return ch.cid == oldest->cid; });
        const int to = here == channels.end() || here + 1 == channels.end() ? channels.front().cid
                                                                            : (here + 1)->cid;
        const int from = oldest->cid;
        if (to == from) return;
        EnterChannel(*oldest, to);
        NotifyMoved({{oldest->clid, from}}, to, nullptr);
    }
}

Reply Server::SimUpdate(Session& session, const Command& cmd) {
    const std::optional<int> clid = Id(cmd, "clid");
    if (!clid) return InvalidParam();
    Client* c = FindClient(session, *clid);
    if (c == nullptr || c->type != 0) return InvalidClient();
    // What a client changes of itself reaches query clients through no event, only through a
    // new list.
    std::string error = ApplyEdits(*c, cmd, "clid");
    return error.empty() ? Ok() : Fail(std::move(error));
}

}  // namespace ts3sim
