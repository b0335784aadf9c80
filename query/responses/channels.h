// Response records of the channel family.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

// Reply of "channellist": one element per channel. Columns of a flag that was not given are left
// as the caller's record held them. The record keeps seconds_empty ahead of the limit columns,
// although -limits comes before -secondsempty on the line.
struct TChannelListResponse {
    Int64Array cid;
    Int64Array pid;
    Int64Array channel_order;
    StringArray channel_name;
    StringArray channel_topic;                 // Topic
    BooleanArray channel_flag_default;         // Flags
    BooleanArray channel_flag_password;        // Flags
    BooleanArray channel_flag_permanent;       // Flags
    BooleanArray channel_flag_semi_permanent;  // Flags
    ByteArray channel_codec;                   // Voice
    ByteArray channel_codec_quality;           // Voice
    Int64Array channel_needed_talk_power;      // Voice
    Int64Array channel_icon_id;                // Icon
    Int64Array seconds_empty;                  // SecondsEmpty
    Int64Array total_clients_family;           // Limits
    Int64Array channel_maxclients;             // Limits
    Int64Array channel_maxfamilyclients;       // Limits
    Int64Array total_clients;
    Int64Array channel_needed_subscribe_power;
};

// Reply of "channelinfo". The channel's own id is not part of it.
struct TChannelInfoResponse {
    std::int64_t pid = 0;
    std::u16string channel_name;
    std::u16string channel_topic;
    std::u16string channel_description;
    std::u16string channel_password;
    std::uint8_t channel_codec = 0;
    std::uint8_t channel_codec_quality = 0;
    std::int64_t channel_maxclients = 0;
    std::int64_t channel_maxfamilyclients = 0;
    std::int64_t channel_order = 0;
    bool channel_flag_permanent = false;
    bool channel_flag_semi_permanent = false;
    bool channel_flag_default = false;
    bool channel_flag_password = false;
    std::uint8_t channel_codec_latency_factor = 0;
    bool channel_codec_is_unencrypted = false;
    std::u16string channel_security_salt;
    std::int64_t channel_delete_delay = 0;
    bool channel_flag_maxclients_unlimited = false;
    bool channel_flag_maxfamilyclients_unlimited = false;
    bool channel_flag_maxfamilyclients_inherited = false;
    std::u16string channel_filepath;
    std::int64_t channel_needed_talk_power = 0;
    bool channel_forced_silence = false;
    std::u16string channel_name_phonetic;
    std::int64_t channel_icon_id = 0;
    bool channel_flag_private = false;
    std::int64_t seconds_empty = 0;
};

// Reply of "channelfind": one element per matching channel.
struct TChannelFindResponse {
    Int64Array cid;
    StringArray channel_name;
};

}  // namespace KestrunTS3A
