// Server events: the lines that a connection registered for them receives beside the replies,
// parsed with the escaping and value rules of replies, and typed records for the common ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "types.h"

namespace KestrunTS3A {

/// What a registration asks for (servernotifyregister event=...).
/// Server: clients joining, leaving and moving on the virtual server, and server edits. Channel:
/// the same within one channel (id 0: every channel), and channel changes. TextServer, TextChannel,
/// TextPrivate: text messages to the virtual server, to the query client's channel, to the query
/// client. TokenUsed: a privilege key was used.
/// @ingroup events
enum class TNotifyEvent : std::uint8_t {
    Server,       // clients joining, leaving and moving on the virtual server, server edits
    Channel,      // the same within one channel (id 0: every channel), channel changes
    TextServer,   // text messages to the virtual server
    TextChannel,  // text messages to the query client's channel
    TextPrivate,  // private text messages to the query client
    TokenUsed,    // a privilege key was used
};
/// The word the server takes for Event ("server", "textchannel", ...).
/// @ingroup events
std::u16string_view NotifyEventName(TNotifyEvent Event);

/// The events that have a record of their own; any other event is Other.
/// @ingroup events
enum class TEventKind : std::uint8_t {
    Other,
    ClientEnterView,
    ClientLeftView,
    ClientMoved,
    TextMessage,
    TokenUsed,
    ServerEdited,
    ChannelCreated,
    ChannelDeleted,
    ChannelEdited,
    ChannelMoved,
};

/// One event as it arrived: "notifyclientmoved ctid=5 reasonid=0 clid=12|clid=13" has the Name
/// "clientmoved" and two entries. The server writes the keys that all entries share in the first
/// one only, so a key that a later entry lacks is looked up in the first entry.
/// @ingroup events
struct TEvent {
    /// The event word without "notify" ("clientmoved").
    std::u16string Name;  // the event word without "notify"
    /// The kind, for the events that have a record of their own; Other for the rest.
    TEventKind Kind = TEventKind::Other;
    /// The items of each entry, escaped as they arrived.
    StringArray Entries;  // the items of each entry, escaped as they arrived

    /// The value of Key in entry Index, read as the Extract operations read a reply line
    /// (missing: empty, -1, 0); an entry past the end reads as empty.
    std::u16string String(std::u16string_view Key, std::size_t Index = 0) const;
    /// The value of Key in entry Index as a signed number; -1 when it is missing.
    std::int64_t Int64(std::u16string_view Key, std::size_t Index = 0) const;
    /// The value of Key in entry Index as an unsigned number; 0 when it is missing.
    std::uint64_t UInt64(std::u16string_view Key, std::size_t Index = 0) const;
    /// Whether the value of Key in entry Index is 1.
    bool Boolean(std::u16string_view Key, std::size_t Index = 0) const {
        return Int64(Key, Index) == 1;
    }
    /// The line of items that Key is looked up in for entry Index: the entry itself when it
    /// holds "Key=", otherwise the first entry.
    std::u16string_view LineFor(std::u16string_view Key, std::size_t Index) const;
};

/// Parses one event line as it came off the wire (UTF-8, without its LF CR).
/// @ingroup events
TEvent ParseEvent(std::string_view Line);
/// The kind of the event named Name ("clientmoved"); Other for a name without a record.
/// @ingroup events
TEventKind EventKindOf(std::u16string_view Name);

// Records of the common events, fields named after their keys. ReadEvent fills one from entry
// Entry of an event of its kind and returns true; for another kind, or an entry past the end,
// it returns false and leaves the record alone. A key the event lacks gives -1, "" or false.

/// A client came into view (`notifycliententerview`): it joined the virtual server, or a channel the query watches.
/// ReadEvent fills it from the entry of an event of its kind.
/// @ingroup events
struct TClientEnterViewEvent {
    /// Key `cfid`; -1 when the event lacks it.
    std::int64_t cfid = 0;
    /// Key `ctid`; -1 when the event lacks it.
    std::int64_t ctid = 0;
    /// Key `reasonid`; -1 when the event lacks it.
    std::int64_t reasonid = 0;
    /// Key `clid`; -1 when the event lacks it.
    std::int64_t clid = 0;
    /// Key `client_unique_identifier`, unescaped; empty when the event lacks it.
    std::u16string client_unique_identifier;
    /// Key `client_nickname`, unescaped; empty when the event lacks it.
    std::u16string client_nickname;
    /// Key `client_input_muted`, true when it is 1; false when the event lacks it.
    bool client_input_muted = false;
    /// Key `client_output_muted`, true when it is 1; false when the event lacks it.
    bool client_output_muted = false;
    /// Key `client_outputonly_muted`, true when it is 1; false when the event lacks it.
    bool client_outputonly_muted = false;
    /// Key `client_input_hardware`, true when it is 1; false when the event lacks it.
    bool client_input_hardware = false;
    /// Key `client_output_hardware`, true when it is 1; false when the event lacks it.
    bool client_output_hardware = false;
    /// Key `client_meta_data`, unescaped; empty when the event lacks it.
    std::u16string client_meta_data;
    /// Key `client_is_recording`, true when it is 1; false when the event lacks it.
    bool client_is_recording = false;
    /// Key `client_database_id`; -1 when the event lacks it.
    std::int64_t client_database_id = 0;
    /// Key `client_channel_group_id`; -1 when the event lacks it.
    std::int64_t client_channel_group_id = 0;
    /// Key `client_servergroups`, the comma-separated ids as an array; a piece that is no number
    /// gives -3, and an event without the key gives an empty array.
    Int64Array client_servergroups;  // from "6,8"; a piece that is no number gives -3
    /// Key `client_away`, true when it is 1; false when the event lacks it.
    bool client_away = false;
    /// Key `client_away_message`, unescaped; empty when the event lacks it.
    std::u16string client_away_message;
    /// Key `client_type`, true when it is 1 (a query client); false when the event lacks it.
    bool client_type = false;  // true for a query client
    /// Key `client_flag_avatar`, unescaped; empty when the event lacks it.
    std::u16string client_flag_avatar;
    /// Key `client_talk_power`; -1 when the event lacks it.
    std::int64_t client_talk_power = 0;
    /// Key `client_talk_request`, true when it is 1; false when the event lacks it.
    bool client_talk_request = false;
    /// Key `client_talk_request_msg`, unescaped; empty when the event lacks it.
    std::u16string client_talk_request_msg;
    /// Key `client_description`, unescaped; empty when the event lacks it.
    std::u16string client_description;
    /// Key `client_is_talker`, true when it is 1; false when the event lacks it.
    bool client_is_talker = false;
    /// Key `client_is_priority_speaker`, true when it is 1; false when the event lacks it.
    bool client_is_priority_speaker = false;
    /// Key `client_unread_messages`; -1 when the event lacks it.
    std::int64_t client_unread_messages = 0;
    /// Key `client_nickname_phonetic`, unescaped; empty when the event lacks it.
    std::u16string client_nickname_phonetic;
    /// Key `client_needed_serverquery_view_power`; -1 when the event lacks it.
    std::int64_t client_needed_serverquery_view_power = 0;
    /// Key `client_icon_id`; -1 when the event lacks it.
    std::int64_t client_icon_id = 0;
    /// Key `client_is_channel_commander`, true when it is 1; false when the event lacks it.
    bool client_is_channel_commander = false;
    /// Key `client_country`, unescaped; empty when the event lacks it.
    std::u16string client_country;
    /// Key `client_channel_group_inherited_channel_id`; -1 when the event lacks it.
    std::int64_t client_channel_group_inherited_channel_id = 0;
    /// Key `client_badges`, unescaped; empty when the event lacks it.
    std::u16string client_badges;
};

/// A client left view (`notifyclientleftview`): it left, was kicked off or banned, or left a channel the query watches.
/// @ingroup events
struct TClientLeftViewEvent {
    /// Key `cfid`; -1 when the event lacks it.
    std::int64_t cfid = 0;
    /// Key `ctid`; -1 when the event lacks it.
    std::int64_t ctid = 0;
    /// Key `reasonid`; -1 when the event lacks it.
    std::int64_t reasonid = 0;
    /// Key `invokerid`; -1 when the event lacks it.
    std::int64_t invokerid = 0;
    /// Key `invokername`, unescaped; empty when the event lacks it.
    std::u16string invokername;
    /// Key `invokeruid`, unescaped; empty when the event lacks it.
    std::u16string invokeruid;
    /// Key `reasonmsg`, unescaped; empty when the event lacks it.
    std::u16string reasonmsg;
    /// Key `bantime`; -1 when the event lacks it.
    std::int64_t bantime = 0;
    /// Key `clid`; -1 when the event lacks it.
    std::int64_t clid = 0;
};

/// One record per entry: "clid=12|clid=13" moves two clients into the same channel.
/// @ingroup events
struct TClientMovedEvent {
    /// Key `ctid`; -1 when the event lacks it.
    std::int64_t ctid = 0;
    /// Key `reasonid`; -1 when the event lacks it.
    std::int64_t reasonid = 0;
    /// Key `invokerid`; -1 when the event lacks it.
    std::int64_t invokerid = 0;
    /// Key `invokername`, unescaped; empty when the event lacks it.
    std::u16string invokername;
    /// Key `invokeruid`, unescaped; empty when the event lacks it.
    std::u16string invokeruid;
    /// Key `clid`; -1 when the event lacks it.
    std::int64_t clid = 0;
};

/// A text message (`notifytextmessage`).
/// @ingroup events
struct TTextMessageEvent {
    /// Key `targetmode`: 1 private, 2 channel, 3 server; -1 when the event lacks it.
    std::int64_t targetmode = 0;  // 1 private, 2 channel, 3 server
    /// Key `msg`, unescaped; empty when the event lacks it.
    std::u16string msg;
    /// Key `target`; -1 when the event lacks it.
    std::int64_t target = 0;
    /// Key `invokerid`; -1 when the event lacks it.
    std::int64_t invokerid = 0;
    /// Key `invokername`, unescaped; empty when the event lacks it.
    std::u16string invokername;
    /// Key `invokeruid`, unescaped; empty when the event lacks it.
    std::u16string invokeruid;
};

/// A privilege key was used (`notifytokenused`).
/// @ingroup events
struct TTokenUsedEvent {
    /// Key `clid`; -1 when the event lacks it.
    std::int64_t clid = 0;
    /// Key `cldbid`; -1 when the event lacks it.
    std::int64_t cldbid = 0;
    /// Key `cluid`, unescaped; empty when the event lacks it.
    std::u16string cluid;
    /// Key `token`, unescaped; empty when the event lacks it.
    std::u16string token;
    /// Key `tokencustomset`, unescaped; empty when the event lacks it.
    std::u16string tokencustomset;
    /// Key `token1`, unescaped; empty when the event lacks it.
    std::u16string token1;
    /// Key `token2`, unescaped; empty when the event lacks it.
    std::u16string token2;
};

/// The changed properties come beside these keys; read them from the event by their names.
/// The virtual server was edited (`notifyserveredited`).
/// @ingroup events
struct TServerEditedEvent {
    /// Key `reasonid`; -1 when the event lacks it.
    std::int64_t reasonid = 0;
    /// Key `invokerid`; -1 when the event lacks it.
    std::int64_t invokerid = 0;
    /// Key `invokername`, unescaped; empty when the event lacks it.
    std::u16string invokername;
    /// Key `invokeruid`, unescaped; empty when the event lacks it.
    std::u16string invokeruid;
};

/// A channel was created (`notifychannelcreated`).
/// @ingroup events
struct TChannelCreatedEvent {
    /// Key `cid`; -1 when the event lacks it.
    std::int64_t cid = 0;
    /// Key `cpid`; -1 when the event lacks it.
    std::int64_t cpid = 0;
    /// Key `channel_name`, unescaped; empty when the event lacks it.
    std::u16string channel_name;
    /// Key `channel_order`; -1 when the event lacks it.
    std::int64_t channel_order = 0;
    /// Key `invokerid`; -1 when the event lacks it.
    std::int64_t invokerid = 0;
    /// Key `invokername`, unescaped; empty when the event lacks it.
    std::u16string invokername;
    /// Key `invokeruid`, unescaped; empty when the event lacks it.
    std::u16string invokeruid;
};

/// A channel was deleted (`notifychanneldeleted`).
/// @ingroup events
struct TChannelDeletedEvent {
    /// Key `invokerid`; -1 when the event lacks it.
    std::int64_t invokerid = 0;
    /// Key `invokername`, unescaped; empty when the event lacks it.
    std::u16string invokername;
    /// Key `invokeruid`, unescaped; empty when the event lacks it.
    std::u16string invokeruid;
    /// Key `cid`; -1 when the event lacks it.
    std::int64_t cid = 0;
};

/// A channel was edited (`notifychanneledited`); the changed properties come beside these keys.
/// @ingroup events
struct TChannelEditedEvent {
    /// Key `cid`; -1 when the event lacks it.
    std::int64_t cid = 0;
    /// Key `reasonid`; -1 when the event lacks it.
    std::int64_t reasonid = 0;
    /// Key `invokerid`; -1 when the event lacks it.
    std::int64_t invokerid = 0;
    /// Key `invokername`, unescaped; empty when the event lacks it.
    std::u16string invokername;
    /// Key `invokeruid`, unescaped; empty when the event lacks it.
    std::u16string invokeruid;
};

/// A channel was moved (`notifychannelmoved`).
/// @ingroup events
struct TChannelMovedEvent {
    /// Key `cid`; -1 when the event lacks it.
    std::int64_t cid = 0;
    /// Key `cpid`; -1 when the event lacks it.
    std::int64_t cpid = 0;
    /// Key `order`; -1 when the event lacks it.
    std::int64_t order = 0;
    /// Key `reasonid`; -1 when the event lacks it.
    std::int64_t reasonid = 0;
    /// Key `invokerid`; -1 when the event lacks it.
    std::int64_t invokerid = 0;
    /// Key `invokername`, unescaped; empty when the event lacks it.
    std::u16string invokername;
    /// Key `invokeruid`, unescaped; empty when the event lacks it.
    std::u16string invokeruid;
};

/// Fills Record from entry Entry of Event and returns true, when Event is of the record's kind and
/// has that entry; otherwise returns false and leaves Record alone. A key the event lacks gives -1,
/// "" or false.
/// @ingroup events
bool ReadEvent(const TEvent& Event, TClientEnterViewEvent& Record, std::size_t Entry = 0);
/// The same for a client that left view.
/// @ingroup events
bool ReadEvent(const TEvent& Event, TClientLeftViewEvent& Record, std::size_t Entry = 0);
/// The same for a client that moved (one record per entry).
/// @ingroup events
bool ReadEvent(const TEvent& Event, TClientMovedEvent& Record, std::size_t Entry = 0);
/// The same for a text message.
/// @ingroup events
bool ReadEvent(const TEvent& Event, TTextMessageEvent& Record, std::size_t Entry = 0);
/// The same for a used privilege key.
/// @ingroup events
bool ReadEvent(const TEvent& Event, TTokenUsedEvent& Record, std::size_t Entry = 0);
/// The same for an edit of the virtual server.
/// @ingroup events
bool ReadEvent(const TEvent& Event, TServerEditedEvent& Record, std::size_t Entry = 0);
/// The same for a created channel.
/// @ingroup events
bool ReadEvent(const TEvent& Event, TChannelCreatedEvent& Record, std::size_t Entry = 0);
/// The same for a deleted channel.
/// @ingroup events
bool ReadEvent(const TEvent& Event, TChannelDeletedEvent& Record, std::size_t Entry = 0);
/// The same for an edited channel.
/// @ingroup events
bool ReadEvent(const TEvent& Event, TChannelEditedEvent& Record, std::size_t Entry = 0);
/// The same for a moved channel.
/// @ingroup events
bool ReadEvent(const TEvent& Event, TChannelMovedEvent& Record, std::size_t Entry = 0);

}  // namespace KestrunTS3A
