// The properties of the live records, one table per record: the key the server writes, the type
// and the member. Events, list views, comparisons and the texts of reported changes all go
// through these tables, so that a property is read, compared and shown by one rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../query/list_view.h"
#include "live_records.h"

namespace KestrunTS3A {

enum class TLiveType : std::uint8_t { Number, Flag, Text, NumberList };

template <typename TRecord>
struct TLiveProperty {
    std::u16string_view Key;
    TLiveType Type = TLiveType::Number;
    std::int64_t TRecord::*Number = nullptr;
    bool TRecord::*Flag = nullptr;
    std::u16string TRecord::*Text = nullptr;
    Int64Array TRecord::*List = nullptr;
};

template <typename TRecord>
constexpr TLiveProperty<TRecord> LiveProperty(std::u16string_view Key, std::int64_t TRecord::*M) {
    TLiveProperty<TRecord> P{Key, TLiveType::Number};
    P.Number = M;
    return P;
}
template <typename TRecord>
constexpr TLiveProperty<TRecord> LiveProperty(std::u16string_view Key, bool TRecord::*M) {
    TLiveProperty<TRecord> P{Key, TLiveType::Flag};
    P.Flag = M;
    return P;
}
template <typename TRecord>
constexpr TLiveProperty<TRecord> LiveProperty(std::u16string_view Key, std::u16string TRecord::*M) {
    TLiveProperty<TRecord> P{Key, TLiveType::Text};
    P.Text = M;
    return P;
}
template <typename TRecord>
constexpr TLiveProperty<TRecord> LiveProperty(std::u16string_view Key, Int64Array TRecord::*M) {
    TLiveProperty<TRecord> P{Key, TLiveType::NumberList};
    P.List = M;
    return P;
}

// A set of properties of one table, one bit per place in it.
using TLiveMask = std::uint32_t;
constexpr TLiveMask LiveBit(std::size_t Index) {
    return TLiveMask{1} << Index;
}

// The client's properties; its id is the key of the picture, not a property. The first two
// (its channel and its database id) and the unique id are told by events; the others change
// without an event.
inline constexpr std::array<TLiveProperty<TLiveClient>, 10> KLiveClientProperties = {{
    LiveProperty(u"cid", &TLiveClient::cid),
    LiveProperty(u"client_database_id", &TLiveClient::client_database_id),
    LiveProperty(u"client_nickname", &TLiveClient::client_nickname),
    LiveProperty(u"client_type", &TLiveClient::client_type),
    LiveProperty(u"client_unique_identifier", &TLiveClient::client_unique_identifier),
    LiveProperty(u"client_away", &TLiveClient::client_away),
    LiveProperty(u"client_away_message", &TLiveClient::client_away_message),
    LiveProperty(u"client_servergroups", &TLiveClient::client_servergroups),
    LiveProperty(u"client_channel_group_id", &TLiveClient::client_channel_group_id),
    LiveProperty(u"client_country", &TLiveClient::client_country),
}};
inline constexpr std::size_t KLiveClientChannel = 0;
inline constexpr TLiveMask KLiveClientIdentity = LiveBit(1) | LiveBit(3) | LiveBit(4);
// What a client changes without any event telling it.
inline constexpr TLiveMask KLiveClientSilent =
    LiveBit(2) | LiveBit(5) | LiveBit(6) | LiveBit(7) | LiveBit(8) | LiveBit(9);

inline constexpr std::array<TLiveProperty<TLiveChannel>, 14> KLiveChannelProperties = {{
    LiveProperty(u"pid", &TLiveChannel::pid),
    LiveProperty(u"channel_order", &TLiveChannel::channel_order),
    LiveProperty(u"channel_name", &TLiveChannel::channel_name),
    LiveProperty(u"channel_topic", &TLiveChannel::channel_topic),
    LiveProperty(u"channel_flag_default", &TLiveChannel::channel_flag_default),
    LiveProperty(u"channel_flag_password", &TLiveChannel::channel_flag_password),
    LiveProperty(u"channel_flag_permanent", &TLiveChannel::channel_flag_permanent),
    LiveProperty(u"channel_flag_semi_permanent", &TLiveChannel::channel_flag_semi_permanent),
    LiveProperty(u"channel_codec", &TLiveChannel::channel_codec),
    LiveProperty(u"channel_codec_quality", &TLiveChannel::channel_codec_quality),
    LiveProperty(u"channel_needed_talk_power", &TLiveChannel::channel_needed_talk_power),
    LiveProperty(u"channel_icon_id", &TLiveChannel::channel_icon_id),
    LiveProperty(u"channel_maxclients", &TLiveChannel::channel_maxclients),
    LiveProperty(u"channel_maxfamilyclients", &TLiveChannel::channel_maxfamilyclients),
}};
inline constexpr std::size_t KLiveChannelParent = 0;
inline constexpr std::size_t KLiveChannelOrder = 1;
inline constexpr std::size_t KLiveChannelDefault = 4;
inline constexpr TLiveMask KLiveChannelPlace = LiveBit(0) | LiveBit(1);

inline constexpr std::array<TLiveProperty<TLiveServer>, 19> KLiveServerProperties = {{
    LiveProperty(u"virtualserver_name", &TLiveServer::virtualserver_name),
    LiveProperty(u"virtualserver_welcomemessage", &TLiveServer::virtualserver_welcomemessage),
    LiveProperty(u"virtualserver_maxclients", &TLiveServer::virtualserver_maxclients),
    LiveProperty(u"virtualserver_reserved_slots", &TLiveServer::virtualserver_reserved_slots),
    LiveProperty(u"virtualserver_hostmessage", &TLiveServer::virtualserver_hostmessage),
    LiveProperty(u"virtualserver_hostmessage_mode", &TLiveServer::virtualserver_hostmessage_mode),
    LiveProperty(u"virtualserver_flag_password", &TLiveServer::virtualserver_flag_password),
    LiveProperty(u"virtualserver_default_server_group",
                 &TLiveServer::virtualserver_default_server_group),
    LiveProperty(u"virtualserver_default_channel_group",
                 &TLiveServer::virtualserver_default_channel_group),
    LiveProperty(u"virtualserver_default_channel_admin_group",
                 &TLiveServer::virtualserver_default_channel_admin_group),
    LiveProperty(u"virtualserver_codec_encryption_mode",
                 &TLiveServer::virtualserver_codec_encryption_mode),
    LiveProperty(u"virtualserver_name_phonetic", &TLiveServer::virtualserver_name_phonetic),
    LiveProperty(u"virtualserver_icon_id", &TLiveServer::virtualserver_icon_id),
    LiveProperty(u"virtualserver_hostbanner_url", &TLiveServer::virtualserver_hostbanner_url),
    LiveProperty(u"virtualserver_hostbanner_gfx_url",
                 &TLiveServer::virtualserver_hostbanner_gfx_url),
    LiveProperty(u"virtualserver_hostbanner_mode", &TLiveServer::virtualserver_hostbanner_mode),
    LiveProperty(u"virtualserver_hostbutton_tooltip",
                 &TLiveServer::virtualserver_hostbutton_tooltip),
    LiveProperty(u"virtualserver_hostbutton_url", &TLiveServer::virtualserver_hostbutton_url),
    LiveProperty(u"virtualserver_hostbutton_gfx_url",
                 &TLiveServer::virtualserver_hostbutton_gfx_url),
}};

// A number as the server writes it.
std::u16string LiveDecimal(std::int64_t Value);

// The place of Key in a table, or -1.
int LiveClientPropertyIndex(std::u16string_view Key);
int LiveChannelPropertyIndex(std::u16string_view Key);
int LiveServerPropertyIndex(std::u16string_view Key);

template <typename TRecord>
bool SameLiveValue(const TRecord& A, const TRecord& B, const TLiveProperty<TRecord>& P);
template <typename TRecord>
void CopyLiveValue(TRecord& To, const TRecord& From, const TLiveProperty<TRecord>& P);
// The value as the server writes it: numbers in decimal, Booleans 0 or 1, lists "6,8".
template <typename TRecord>
std::u16string LiveValueText(const TRecord& R, const TLiveProperty<TRecord>& P);
// Sets the value from an item's value as it arrived (escaped; AtEnd: it ran to the end of its
// line), read as the list records read it.
template <typename TRecord>
void SetLiveValue(TRecord& R, const TLiveProperty<TRecord>& P, std::u16string_view Escaped,
                  bool AtEnd);

// Reading and comparing through a list reader; the scratch strings keep their storage.
struct TLiveScratch {
    std::string Bytes;
    std::u16string Text;
};
template <typename TRecord>
void SetLiveValue(TRecord& R, const TLiveProperty<TRecord>& P, const TListReader& Reader,
                  TListKey Key, TLiveScratch& Scratch);
template <typename TRecord>
bool SameLiveValue(const TRecord& R, const TLiveProperty<TRecord>& P, const TListReader& Reader,
                   TListKey Key, TLiveScratch& Scratch);

}  // namespace KestrunTS3A
