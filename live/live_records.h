// The records of the live picture of a virtual server (TLiveView): its clients, its channels, its
// properties, and the changes of them that the view reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../query/types.h"

namespace KestrunTS3A {

// A client as the view knows it: the properties that the client list gives with -uid -away
// -groups -country, under their keys. A query client (client_type) is in the picture as the
// server lists it; its coming and going is not announced to query clients, so a resync finds it.
struct TLiveClient {
    std::int64_t clid = 0;
    std::int64_t cid = 0;
    std::int64_t client_database_id = 0;
    std::u16string client_nickname;
    bool client_type = false;  // true for a query client
    std::u16string client_unique_identifier;
    bool client_away = false;
    std::u16string client_away_message;
    Int64Array client_servergroups;
    std::int64_t client_channel_group_id = 0;
    std::u16string client_country;
};

// A channel as the channel list gives it with -topic -flags -voice -limits -icon; channel_order
// is the id of the sibling above it (0: the first under its parent), as the server counts it.
// Counts of clients are not kept: they follow from the clients.
struct TLiveChannel {
    std::int64_t cid = 0;
    std::int64_t pid = 0;
    std::int64_t channel_order = 0;
    std::u16string channel_name;
    std::u16string channel_topic;
    bool channel_flag_default = false;
    bool channel_flag_password = false;
    bool channel_flag_permanent = false;
    bool channel_flag_semi_permanent = false;
    std::int64_t channel_codec = 0;
    std::int64_t channel_codec_quality = 0;
    std::int64_t channel_needed_talk_power = 0;
    std::int64_t channel_icon_id = 0;
    std::int64_t channel_maxclients = 0;
    std::int64_t channel_maxfamilyclients = 0;
};

// The virtual server's properties that an administrator edits; the ever-changing figures of
// serverinfo (uptime, traffic, clients online) are left out.
struct TLiveServer {
    std::u16string virtualserver_name;
    std::u16string virtualserver_welcomemessage;
    std::int64_t virtualserver_maxclients = 0;
    std::int64_t virtualserver_reserved_slots = 0;
    std::u16string virtualserver_hostmessage;
    std::int64_t virtualserver_hostmessage_mode = 0;
    bool virtualserver_flag_password = false;
    std::int64_t virtualserver_default_server_group = 0;
    std::int64_t virtualserver_default_channel_group = 0;
    std::int64_t virtualserver_default_channel_admin_group = 0;
    std::int64_t virtualserver_codec_encryption_mode = 0;
    std::u16string virtualserver_name_phonetic;
    std::int64_t virtualserver_icon_id = 0;
    std::u16string virtualserver_hostbanner_url;
    std::u16string virtualserver_hostbanner_gfx_url;
    std::int64_t virtualserver_hostbanner_mode = 0;
    std::u16string virtualserver_hostbutton_tooltip;
    std::u16string virtualserver_hostbutton_url;
    std::u16string virtualserver_hostbutton_gfx_url;
};

// Why an event happened, as the event said it (-1 and empty where it did not say).
struct TLiveReason {
    std::int64_t reasonid = -1;
    std::int64_t invokerid = -1;
    std::u16string invokername;
    std::u16string invokeruid;
    std::u16string reasonmsg;
};

enum class TLiveChangeKind : std::uint8_t {
    ClientEntered,   // Client: the newcomer; To: its channel
    ClientLeft,      // Client: its last known record; From: its last channel
    ClientMoved,     // Client: the record after the move; From, To: the channels
    ClientChanged,   // Client: the record after the change; Property, Old, New
    ChannelCreated,  // Channel: the new channel
    ChannelDeleted,  // Channel: its last known record
    ChannelMoved,    // Channel: the record after the move; From, To: the parents
    ChannelChanged,  // Channel: the record after the change; Property, Old, New
    ServerChanged,   // Property, Old, New
};

// Where the view learnt of a change.
enum class TLiveSource : std::uint8_t {
    Event,      // an event of the server
    Refresh,    // a look at one client after it moved (clientinfo)
    Resync,     // a fresh snapshot compared with the picture
    Reconnect,  // the snapshot after a reconnect: what happened while the connection was down
};

// One change of the picture. A change that a resync found where an event should have told it (a
// voice client the view lacked or held in another channel, a channel or a channel property that
// differed) is a repair.
struct TLiveChange {
    TLiveChangeKind Kind = TLiveChangeKind::ClientEntered;
    TLiveSource Source = TLiveSource::Event;
    bool Repair = false;
    TLiveClient Client;    // the client kinds
    TLiveChannel Channel;  // the channel kinds
    std::int64_t From = 0;
    std::int64_t To = 0;
    std::u16string_view Property;  // the ...Changed kinds: the property's key
    std::u16string Old;            // its value before and after, as the server writes it
    std::u16string New;            // (numbers in decimal, Booleans 0 or 1, lists "6,8")
    TLiveReason Reason;            // changes from events that carry a reason or an invoker
};

// The whole picture at one moment.
struct TLivePicture {
    TLiveServer Server;
    std::vector<TLiveChannel> Channels;  // parents before their children, siblings in order
    std::vector<TLiveClient> Clients;    // by client id
    std::int64_t OwnClientID = 0;        // the view's own query client
};

}  // namespace KestrunTS3A
