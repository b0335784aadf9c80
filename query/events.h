// Server events: the lines that a connection registered for them receives beside the replies,
// parsed with the escaping and value rules of replies, and typed records for the common ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "types.h"

namespace KestrunTS3A {

// What a registration asks for (servernotifyregister event=...).
enum class TNotifyEvent : std::uint8_t {
    Server,       // clients joining, leaving and moving on the virtual server, server edits
    Channel,      // the same within one channel (id 0: every channel), channel changes
    TextServer,   // text messages to the virtual server
    TextChannel,  // text messages to the query client's channel
    TextPrivate,  // private text messages to the query client
    TokenUsed,    // a privilege key was used
};
// The word the server takes for Event ("server", "textchannel", ...).
std::u16string_view NotifyEventName(TNotifyEvent Event);

// The events that have a record of their own; any other event is Other.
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

// One event as it arrived: "notifyclientmoved ctid=5 reasonid=0 clid=12|clid=13" has the Name
// "clientmoved" and two entries. The server writes the keys that all entries share in the first
// one only, so a key that a later entry lacks is looked up in the first entry.
struct TEvent {
    std::u16string Name;  // the event word without "notify"
    TEventKind Kind = TEventKind::Other;
    StringArray Entries;  // the items of each entry, escaped as they arrived

    // The value of Key in entry Index, read as the Extract operations read a reply line
    // (missing: empty, -1, 0); an entry past the end reads as empty.
    std::u16string String(std::u16string_view Key, std::size_t Index = 0) const;
    std::int64_t Int64(std::u16string_view Key, std::size_t Index = 0) const;
    std::uint64_t UInt64(std::u16string_view Key, std::size_t Index = 0) const;
    bool Boolean(std::u16string_view Key, std::size_t Index = 0) const {
        return Int64(Key, Index) == 1;
    }
    // The line of items that Key is looked up in for entry Index: the entry itself when it
    // holds "Key=", otherwise the first entry.
    std::u16string_view LineFor(std::u16string_view Key, std::size_t Index) const;
};

// Parses one event line as it came off the wire (UTF-8, without its LF CR).
TEvent ParseEvent(std::string_view Line);
TEventKind EventKindOf(std::u16string_view Name);

// Records of the common events, fields named after their keys. ReadEvent fills one from entry
// Entry of an event of its kind and returns true; for another kind, or an entry past the end,
// it returns false and leaves the record alone. A key the event lacks gives -1, "" or false.

struct TClientEnterViewEvent {
    std::int64_t cfid = 0;
    std::int64_t ctid = 0;
    std::int64_t reasonid = 0;
    std::int64_t clid = 0;
    std::u16string client_unique_identifier;
    std::u16string client_nickname;
    bool client_input_muted = false;
    bool client_output_muted = false;
    bool client_outputonly_muted = false;
    bool client_input_hardware = false;
    bool client_output_hardware = false;
    std::u16string client_meta_data;
    bool client_is_recording = false;
    std::int64_t client_database_id = 0;
    std::int64_t client_channel_group_id = 0;
    Int64Array client_servergroups;  // from "6,8"; a piece that is no number gives -3
    bool client_away = false;
    std::u16string client_away_message;
    bool client_type = false;  // true for a query client
    std::u16string client_flag_avatar;
    std::int64_t client_talk_power = 0;
    bool client_talk_request = false;
    std::u16string client_talk_request_msg;
    std::u16string client_description;
    bool client_is_talker = false;
    bool client_is_priority_speaker = false;
    std::int64_t client_unread_messages = 0;
    std::u16string client_nickname_phonetic;
    std::int64_t client_needed_serverquery_view_power = 0;
    std::int64_t client_icon_id = 0;
    bool client_is_channel_commander = false;
    std::u16string client_country;
    std::int64_t client_channel_group_inherited_channel_id = 0;
    std::u16string client_badges;
};

struct TClientLeftViewEvent {
    std::int64_t cfid = 0;
    std::int64_t ctid = 0;
    std::int64_t reasonid = 0;
    std::int64_t invokerid = 0;
    std::u16string invokername;
    std::u16string invokeruid;
    std::u16string reasonmsg;
    std::int64_t bantime = 0;
    std::int64_t clid = 0;
};

// One record per entry: "clid=12|clid=13" moves two clients into the same channel.
struct TClientMovedEvent {
    std::int64_t ctid = 0;
    std::int64_t reasonid = 0;
    std::int64_t invokerid = 0;
    std::u16string invokername;
    std::u16string invokeruid;
    std::int64_t clid = 0;
};

struct TTextMessageEvent {
    std::int64_t targetmode = 0;  // 1 private, 2 channel, 3 server
    std::u16string msg;
    std::int64_t target = 0;
    std::int64_t invokerid = 0;
    std::u16string invokername;
    std::u16string invokeruid;
};

struct TTokenUsedEvent {
    std::int64_t clid = 0;
    std::int64_t cldbid = 0;
    std::u16string cluid;
    std::u16string token;
    std::u16string tokencustomset;
    std::u16string token1;
    std::u16string token2;
};

// The changed properties come beside these keys; read them from the event by their names.
struct TServerEditedEvent {
    std::int64_t reasonid = 0;
    std::int64_t invokerid = 0;
    std::u16string invokername;
    std::u16string invokeruid;
};

struct TChannelCreatedEvent {
    std::int64_t cid = 0;
    std::int64_t cpid = 0;
    std::u16string channel_name;
    std::int64_t channel_order = 0;
    std::int64_t invokerid = 0;
    std::u16string invokername;
    std::u16string invokeruid;
};

struct TChannelDeletedEvent {
    std::int64_t invokerid = 0;
    std::u16string invokername;
    std::u16string invokeruid;
    std::int64_t cid = 0;
};

struct TChannelEditedEvent {
    std::int64_t cid = 0;
    std::int64_t reasonid = 0;
    std::int64_t invokerid = 0;
    std::u16string invokername;
    std::u16string invokeruid;
};

struct TChannelMovedEvent {
    std::int64_t cid = 0;
    std::int64_t cpid = 0;
    std::int64_t order = 0;
    std::int64_t reasonid = 0;
    std::int64_t invokerid = 0;
    std::u16string invokername;
    std::u16string invokeruid;
};

bool ReadEvent(const TEvent& Event, TClientEnterViewEvent& Record, std::size_t Entry = 0);
bool ReadEvent(const TEvent& Event, TClientLeftViewEvent& Record, std::size_t Entry = 0);
bool ReadEvent(const TEvent& Event, TClientMovedEvent& Record, std::size_t Entry = 0);
bool ReadEvent(const TEvent& Event, TTextMessageEvent& Record, std::size_t Entry = 0);
bool ReadEvent(const TEvent& Event, TTokenUsedEvent& Record, std::size_t Entry = 0);
bool ReadEvent(const TEvent& Event, TServerEditedEvent& Record, std::size_t Entry = 0);
bool ReadEvent(const TEvent& Event, TChannelCreatedEvent& Record, std::size_t Entry = 0);
bool ReadEvent(const TEvent& Event, TChannelDeletedEvent& Record, std::size_t Entry = 0);
bool ReadEvent(const TEvent& Event, TChannelEditedEvent& Record, std::size_t Entry = 0);
bool ReadEvent(const TEvent& Event, TChannelMovedEvent& Record, std::size_t Entry = 0);

}  // namespace KestrunTS3A
