// The records of the live picture of a virtual server (TLiveView): its clients, its channels, its
// properties, and the changes of them that the view reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../query/types.h"

namespace KestrunTS3A {

/// A client of the virtual server as the live view knows it: what the client list gives with
/// -uid -away -groups -country, under the list's keys.
///
/// Filled from the client list of each snapshot (`clientlist -uid -away -groups -country`), from
/// `notifycliententerview` when the client joins, and, after a move, from a look at the client
/// (`clientinfo`, see TLiveView::FRefreshMoves). A key that the list or clientinfo lacks reads as
/// the list records read it (-1, false, empty); a key that the join event lacks leaves the
/// member's default (0, false, empty) until the next resync. A query client (client_type) is in
/// the picture as the server lists it; a server announces no query client's coming and going, so
/// a resync finds it.
/// @ingroup live
struct TLiveClient {
    /// The client id, the key of the client in the picture: key `clid` of the client list and of
    /// the client events; -1 when the list entry or the join event lacks it.
    std::int64_t clid = 0;
    /// The channel the client is in: key `cid` of the client list, `ctid` of
    /// `notifycliententerview` and `notifyclientmoved`. -1 when the list entry or the move event
    /// lacks it, 0 when the join event does.
    std::int64_t cid = 0;
    /// Key `client_database_id` of the client list and of `notifycliententerview`; -1 when the
    /// list entry lacks it, 0 when the join event does. With client_unique_identifier and
    /// client_type it tells a newcomer that got a client id from the client that had it before.
    std::int64_t client_database_id = 0;
    /// Key `client_nickname` of the client list, of `notifycliententerview` and of `clientinfo`,
    /// unescaped; empty when the key is missing. No event tells a new nickname: a resync or a look
    /// after a move finds it.
    std::u16string client_nickname;
    /// True for a query client: key `client_type` (1) of the client list and of
    /// `notifycliententerview`; false when the key is missing.
    bool client_type = false;
    /// Key `client_unique_identifier` of the client list (-uid) and of `notifycliententerview`,
    /// unescaped; empty when the key is missing.
    std::u16string client_unique_identifier;
    /// True while the client is away: key `client_away` (1) of the client list (-away), of
    /// `notifycliententerview` and of `clientinfo`; false when the key is missing. No event tells
    /// a change.
    bool client_away = false;
    /// Key `client_away_message` of the client list (-away), of `notifycliententerview` and of
    /// `clientinfo`, unescaped; empty when the key is missing or bare. No event tells a change.
    std::u16string client_away_message;
    /// The server group ids: key `client_servergroups` ("6,8") of the client list (-groups), of
    /// `notifycliententerview` and of `clientinfo`; a piece that is no number gives -3, a missing
    /// or empty key an empty array. No event tells a change.
    Int64Array client_servergroups;
    /// The channel group the client holds in its channel: key `client_channel_group_id` of the
    /// client list (-groups), of `notifycliententerview` and of `clientinfo`; -1 when the list or
    /// clientinfo lacks it, 0 when the join event does. No event tells a change, a move's
    /// included: the look after a move (TLiveView::FRefreshMoves) or a resync finds it.
    std::int64_t client_channel_group_id = 0;
    /// The country code: key `client_country` of the client list (-country), of
    /// `notifycliententerview` and of `clientinfo`; empty when the key is missing or bare.
    std::u16string client_country;
};

/// A channel of the virtual server as the live view knows it: what the channel list gives with
/// -topic -flags -voice -limits -icon, under the list's keys.
///
/// Filled from the channel list of each snapshot (`channellist -topic -flags -voice -limits
/// -icon`) and from the channel events: `notifychannelcreated` and `notifychanneledited` carry
/// the properties under the same keys (an edit only those that changed), `notifychannelmoved` the
/// parent and the order. A key that the list lacks reads as the list records read it (-1, false,
/// empty); a key that the creation event lacks leaves the member's default (0, false, empty); an
/// edit leaves a property it does not name as it was. Counts of clients are not kept: they follow
/// from the clients (TLiveView::ClientsIn).
/// @ingroup live
struct TLiveChannel {
    /// The channel id, the key of the channel in the picture: key `cid` of the channel list and
    /// of the channel events; -1 when the list entry lacks it.
    std::int64_t cid = 0;
    /// The parent channel (0: none, at the top): key `pid` of the channel list, `cpid` of
    /// `notifychannelcreated` and `notifychannelmoved`. -1 when the list entry or the move event
    /// lacks it; 0 when the creation event does.
    std::int64_t pid = 0;
    /// The id of the sibling above it, as the server counts it (0: the first under its parent):
    /// key `channel_order` of the channel list, of `notifychannelcreated` and of
    /// `notifychanneledited`, and `order` of `notifychannelmoved`. -1 when the list entry lacks
    /// it; a creation or a move whose event names no order puts the channel last among its
    /// siblings. The view keeps the siblings' orders itself: no event tells those that a move,
    /// a creation or a deletion shifts.
    std::int64_t channel_order = 0;
    /// Key `channel_name` of the channel list and of the channel events, unescaped; empty when
    /// the key is missing.
    std::u16string channel_name;
    /// Key `channel_topic` of the channel list (-topic) and of the channel events, unescaped;
    /// empty when the key is missing or bare.
    std::u16string channel_topic;
    /// True for the default channel, where clients arrive: key `channel_flag_default` (1) of the
    /// channel list (-flags) and of the channel events; false when the key is missing. When
    /// another channel takes the flag, the view takes it from the one that had it (no event tells
    /// that).
    bool channel_flag_default = false;
    /// True when the channel has a password: key `channel_flag_password` (1) of the channel list
    /// (-flags) and of the channel events; false when the key is missing.
    bool channel_flag_password = false;
    /// Key `channel_flag_permanent` (1) of the channel list (-flags) and of the channel events;
    /// false when the key is missing.
    bool channel_flag_permanent = false;
    /// Key `channel_flag_semi_permanent` (1) of the channel list (-flags) and of the channel
    /// events; false when the key is missing.
    bool channel_flag_semi_permanent = false;
    /// Key `channel_codec` of the channel list (-voice) and of the channel events; -1 when the
    /// list lacks it, 0 when the creation event does.
    std::int64_t channel_codec = 0;
    /// Key `channel_codec_quality` of the channel list (-voice) and of the channel events; -1 when
    /// the list lacks it, 0 when the creation event does.
    std::int64_t channel_codec_quality = 0;
    /// Key `channel_needed_talk_power` of the channel list (-voice) and of the channel events; -1
    /// when the list lacks it, 0 when the creation event does.
    std::int64_t channel_needed_talk_power = 0;
    /// Key `channel_icon_id` of the channel list (-icon) and of the channel events; -1 when the
    /// list lacks it, 0 when the creation event does.
    std::int64_t channel_icon_id = 0;
    /// At most this many clients (-1: no limit, as the server writes it): key
    /// `channel_maxclients` of the channel list (-limits) and of the channel events; -1 also when
    /// the list lacks it, 0 when the creation event does.
    std::int64_t channel_maxclients = 0;
    /// At most this many clients in the channel and its sub-channels (-1: no limit): key
    /// `channel_maxfamilyclients` of the channel list (-limits) and of the channel events; -1
    /// also when the list lacks it, 0 when the creation event does.
    std::int64_t channel_maxfamilyclients = 0;
};

/// The virtual server's properties that an administrator edits; the ever-changing figures of
/// serverinfo (uptime, traffic, clients online) are left out.
///
/// Filled from `serverinfo` at each snapshot and from `notifyserveredited`, which names only what
/// changed, under the same keys; what no event tells, a resync finds. A key that serverinfo lacks
/// reads as the records read it (-1, false, empty).
/// @ingroup live
struct TLiveServer {
    /// Key `virtualserver_name`, unescaped; empty when serverinfo lacks it.
    std::u16string virtualserver_name;
    /// Key `virtualserver_welcomemessage`, unescaped; empty when serverinfo lacks it.
    std::u16string virtualserver_welcomemessage;
    /// Key `virtualserver_maxclients`: the slots; -1 when serverinfo lacks it.
    std::int64_t virtualserver_maxclients = 0;
    /// Key `virtualserver_reserved_slots`; -1 when serverinfo lacks it.
    std::int64_t virtualserver_reserved_slots = 0;
    /// Key `virtualserver_hostmessage`, unescaped; empty when serverinfo lacks it.
    std::u16string virtualserver_hostmessage;
    /// Key `virtualserver_hostmessage_mode`; -1 when serverinfo lacks it.
    std::int64_t virtualserver_hostmessage_mode = 0;
    /// True when the server has a password: key `virtualserver_flag_password` (1); false when
    /// serverinfo lacks it.
    bool virtualserver_flag_password = false;
    /// Key `virtualserver_default_server_group`; -1 when serverinfo lacks it.
    std::int64_t virtualserver_default_server_group = 0;
    /// Key `virtualserver_default_channel_group`, the group a client gets in a channel where it
    /// has none; -1 when serverinfo lacks it.
    std::int64_t virtualserver_default_channel_group = 0;
    /// Key `virtualserver_default_channel_admin_group`; -1 when serverinfo lacks it.
    std::int64_t virtualserver_default_channel_admin_group = 0;
    /// Key `virtualserver_codec_encryption_mode`; -1 when serverinfo lacks it.
    std::int64_t virtualserver_codec_encryption_mode = 0;
    /// Key `virtualserver_name_phonetic`, unescaped; empty when serverinfo lacks it.
    std::u16string virtualserver_name_phonetic;
    /// Key `virtualserver_icon_id`; -1 when serverinfo lacks it.
    std::int64_t virtualserver_icon_id = 0;
    /// Key `virtualserver_hostbanner_url`, unescaped; empty when serverinfo lacks it.
    std::u16string virtualserver_hostbanner_url;
    /// Key `virtualserver_hostbanner_gfx_url`, unescaped; empty when serverinfo lacks it.
    std::u16string virtualserver_hostbanner_gfx_url;
    /// Key `virtualserver_hostbanner_mode`; -1 when serverinfo lacks it.
    std::int64_t virtualserver_hostbanner_mode = 0;
    /// Key `virtualserver_hostbutton_tooltip`, unescaped; empty when serverinfo lacks it.
    std::u16string virtualserver_hostbutton_tooltip;
    /// Key `virtualserver_hostbutton_url`, unescaped; empty when serverinfo lacks it.
    std::u16string virtualserver_hostbutton_url;
    /// Key `virtualserver_hostbutton_gfx_url`, unescaped; empty when serverinfo lacks it.
    std::u16string virtualserver_hostbutton_gfx_url;
};

/// Why an event happened and who did it, as the event said it: the keys every client, channel and
/// server event may carry. Each member is -1 or empty where the event did not say, and in every
/// change that no event told (a resync's, a look's, a shifted sibling's, a lost default flag's).
/// @ingroup live
struct TLiveReason {
    /// Key `reasonid`: 0 the client's own doing (a join, a move), 1 moved by someone, 3 timed
    /// out, 4 kicked from its channel, 5 kicked from the server, 6 banned, 8 left, 10 edited,
    /// 11 the server shut down; -1 when the event lacks it.
    std::int64_t reasonid = -1;
    /// Key `invokerid`, the client id of the one who did it; -1 when the event lacks it.
    std::int64_t invokerid = -1;
    /// Key `invokername`, unescaped; empty when the event lacks it.
    std::u16string invokername;
    /// Key `invokeruid`, unescaped; empty when the event lacks it.
    std::u16string invokeruid;
    /// Key `reasonmsg`, the text a kick or a leave gave, unescaped; empty when the event lacks it.
    std::u16string reasonmsg;
};

/// What a TLiveChange tells, and which of its members say it.
/// @ingroup live
enum class TLiveChangeKind : std::uint8_t {
    ClientEntered,   ///< A client is there. Client: the newcomer; To: its channel.
    ClientLeft,      ///< A client is gone. Client: its last known record; From: its last channel.
    ClientMoved,     ///< A client changed channel. Client: the record after the move; From, To:
                     ///< the channels.
    ClientChanged,   ///< A property of a client. Client: the record after the change; Property,
                     ///< Old, New.
    ChannelCreated,  ///< A channel is there. Channel: the new channel; To: its parent.
    ChannelDeleted,  ///< A channel is gone. Channel: its last known record; From: its parent.
                     ///< The sub-channels that its deletion event takes along go first, each
                     ///< with a change of its own.
    ChannelMoved,    ///< A channel changed parent, or its place among its siblings by an event
                     ///< of its own. Channel: the record after the move; From, To: the parents.
    ChannelChanged,  ///< A property of a channel. Channel: the record after the change; Property,
                     ///< Old, New. A sibling that another channel's move, creation or deletion
                     ///< shifted, and a place among the same siblings that a resync found
                     ///< changed, are told as a change of channel_order.
    ServerChanged,   ///< A property of the virtual server. Property, Old, New.
};

/// Where the view learnt of a change.
/// @ingroup live
enum class TLiveSource : std::uint8_t {
    Event,      ///< An event of the server (also one held while a snapshot was taken).
    Refresh,    ///< The look at one client after it moved (`clientinfo`, TLiveView::FRefreshMoves).
    Resync,     ///< A fresh snapshot compared with the picture: a resync (TLiveView::Resync,
                ///< TLiveView::FResyncInterval).
    Reconnect,  ///< The snapshot after a reconnect: what happened while the connection was down.
};

/// One change of the picture, with what it changed from. A change that a resync found where an
/// event should have told it (a voice client the view lacked, held in another channel or held
/// although it had gone; a channel, its place or a property of it that differed) is a repair.
/// @ingroup live
struct TLiveChange {
    /// What changed; it says which of the other members are set.
    TLiveChangeKind Kind = TLiveChangeKind::ClientEntered;
    /// Where the view learnt it.
    TLiveSource Source = TLiveSource::Event;
    /// True for a repair: a change that a resync (Source Resync) found where an event should have
    /// told it; counted by TLiveView::Repairs. A client's changed property, a query client, the
    /// server's properties and what the snapshot after a reconnect finds are never repairs.
    bool Repair = false;
    /// The client kinds: the client's record (after the change; for ClientLeft the last one
    /// known). Default-constructed for the other kinds.
    TLiveClient Client;
    /// The channel kinds: the channel's record (after the change; for ChannelDeleted the last one
    /// known). Default-constructed for the other kinds.
    TLiveChannel Channel;
    /// ClientLeft and ClientMoved: the channel the client was in; ChannelDeleted and
    /// ChannelMoved: the channel's parent before. 0 for the other kinds.
    std::int64_t From = 0;
    /// ClientEntered and ClientMoved: the channel the client is in now; ChannelCreated and
    /// ChannelMoved: the channel's parent now. 0 for the other kinds.
    std::int64_t To = 0;
    /// The ...Changed kinds: the key of the property that changed (`client_nickname`,
    /// `channel_order`, `virtualserver_name`), a constant of the library that stays valid; empty
    /// for the other kinds.
    std::u16string_view Property;
    /// The ...Changed kinds: the value before, as text: numbers in decimal, Booleans 0 or 1,
    /// lists "6,8", text unescaped. Empty for the other kinds.
    std::u16string Old;
    /// The ...Changed kinds: the value after, written as Old is. Empty for the other kinds.
    std::u16string New;
    /// The reason and invoker of the event that told the change (a join, a leave, a move, a
    /// channel's or the server's change); -1 and empty for a ClientChanged and for every change
    /// that no event told.
    TLiveReason Reason;
};

/// The whole picture at one moment, copied in one piece (TLiveView::Picture).
/// @ingroup live
struct TLivePicture {
    /// The virtual server's properties.
    TLiveServer Server;
    /// Every channel, parents before their children and siblings in order.
    std::vector<TLiveChannel> Channels;
    /// Every client, query clients included, by client id.
    std::vector<TLiveClient> Clients;
    /// The client id of the view's own query client (`client_id` of whoami).
    std::int64_t OwnClientID = 0;
};

}  // namespace KestrunTS3A
