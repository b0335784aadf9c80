// Response records of the channel family.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

/// Reply of "channellist": one element per channel. Columns of a flag that was not given are left
/// as the caller's record held them. The record keeps seconds_empty ahead of the limit columns,
/// although -limits comes before -secondsempty on the line.
/// @ingroup channels
struct TChannelListResponse {
    /// Key `cid` of each entry; -1 for an entry without it.
    Int64Array cid;
    /// Key `pid` of each entry; -1 for an entry without it.
    Int64Array pid;
    /// Key `channel_order` of each entry; -1 for an entry without it.
    Int64Array channel_order;
    /// Key `channel_name` of each entry, unescaped; empty for an entry without it.
    StringArray channel_name;
    /// Key `channel_topic` of each entry, unescaped; empty for an entry without it. Filled only
    /// with Topic (`-topic`); otherwise left as it was.
    StringArray channel_topic;                 // Topic
    /// Key `channel_flag_default` of each entry, true where it is 1; false for an entry without it.
    /// Filled only with Flags (`-flags`); otherwise left as it was.
    BooleanArray channel_flag_default;         // Flags
    /// Key `channel_flag_password` of each entry, true where it is 1; false for an entry without
    /// it. Filled only with Flags (`-flags`); otherwise left as it was.
    BooleanArray channel_flag_password;        // Flags
    /// Key `channel_flag_permanent` of each entry, true where it is 1; false for an entry without
    /// it. Filled only with Flags (`-flags`); otherwise left as it was.
    BooleanArray channel_flag_permanent;       // Flags
    /// Key `channel_flag_semi_permanent` of each entry, true where it is 1; false for an entry
    /// without it. Filled only with Flags (`-flags`); otherwise left as it was.
    BooleanArray channel_flag_semi_permanent;  // Flags
    /// Key `channel_codec` of each entry; 255 for an entry without it. Filled only with Voice
    /// (`-voice`); otherwise left as it was.
    ByteArray channel_codec;                   // Voice
    /// Key `channel_codec_quality` of each entry; 255 for an entry without it. Filled only with
    /// Voice (`-voice`); otherwise left as it was.
    ByteArray channel_codec_quality;           // Voice
    /// Key `channel_needed_talk_power` of each entry; -1 for an entry without it. Filled only with
    /// Voice (`-voice`); otherwise left as it was.
    Int64Array channel_needed_talk_power;      // Voice
    /// Key `channel_icon_id` of each entry; -1 for an entry without it. Filled only with Icon
    /// (`-icon`); otherwise left as it was.
    Int64Array channel_icon_id;                // Icon
    /// Key `seconds_empty` of each entry; -1 for an entry without it. Filled only with SecondsEmpty
    /// (`-secondsempty`); otherwise left as it was.
    Int64Array seconds_empty;                  // SecondsEmpty
    /// Key `total_clients_family` of each entry; -1 for an entry without it. Filled only with
    /// Limits (`-limits`); otherwise left as it was.
    Int64Array total_clients_family;           // Limits
    /// Key `channel_maxclients` of each entry; -1 for an entry without it. Filled only with Limits
    /// (`-limits`); otherwise left as it was.
    Int64Array channel_maxclients;             // Limits
    /// Key `channel_maxfamilyclients` of each entry; -1 for an entry without it. Filled only with
    /// Limits (`-limits`); otherwise left as it was.
    Int64Array channel_maxfamilyclients;       // Limits
    /// Key `total_clients` of each entry; -1 for an entry without it.
    Int64Array total_clients;
    /// Key `channel_needed_subscribe_power` of each entry; -1 for an entry without it.
    Int64Array channel_needed_subscribe_power;
};

/// Reply of "channelinfo". The channel's own id is not part of it.
/// @ingroup channels
struct TChannelInfoResponse {
    /// Key `pid` of the reply; -1 when the reply lacks it.
    std::int64_t pid = 0;
    /// Key `channel_name` of the reply, unescaped; empty when the reply lacks it.
    std::u16string channel_name;
    /// Key `channel_topic` of the reply, unescaped; empty when the reply lacks it.
    std::u16string channel_topic;
    /// Key `channel_description` of the reply, unescaped; empty when the reply lacks it.
    std::u16string channel_description;
    /// Key `channel_password` of the reply, unescaped; empty when the reply lacks it.
    std::u16string channel_password;
    /// Key `channel_codec` of the reply; 255 when the reply lacks it.
    std::uint8_t channel_codec = 0;
    /// Key `channel_codec_quality` of the reply; 255 when the reply lacks it.
    std::uint8_t channel_codec_quality = 0;
    /// Key `channel_maxclients` of the reply; -1 when the reply lacks it.
    std::int64_t channel_maxclients = 0;
    /// Key `channel_maxfamilyclients` of the reply; -1 when the reply lacks it.
    std::int64_t channel_maxfamilyclients = 0;
    /// Key `channel_order` of the reply; -1 when the reply lacks it.
    std::int64_t channel_order = 0;
    /// Key `channel_flag_permanent` of the reply, true when it is 1; false when the reply lacks it.
    bool channel_flag_permanent = false;
    /// Key `channel_flag_semi_permanent` of the reply, true when it is 1; false when the reply
    /// lacks it.
    bool channel_flag_semi_permanent = false;
    /// Key `channel_flag_default` of the reply, true when it is 1; false when the reply lacks it.
    bool channel_flag_default = false;
    /// Key `channel_flag_password` of the reply, true when it is 1; false when the reply lacks it.
    bool channel_flag_password = false;
    /// Key `channel_codec_latency_factor` of the reply; 255 when the reply lacks it.
    std::uint8_t channel_codec_latency_factor = 0;
    /// Key `channel_codec_is_unencrypted` of the reply, true when it is 1; false when the reply
    /// lacks it.
    bool channel_codec_is_unencrypted = false;
    /// Key `channel_security_salt` of the reply, unescaped; empty when the reply lacks it.
    std::u16string channel_security_salt;
    /// Key `channel_delete_delay` of the reply; -1 when the reply lacks it.
    std::int64_t channel_delete_delay = 0;
    /// Key `channel_flag_maxclients_unlimited` of the reply, true when it is 1; false when the
    /// reply lacks it.
    bool channel_flag_maxclients_unlimited = false;
    /// Key `channel_flag_maxfamilyclients_unlimited` of the reply, true when it is 1; false when
    /// the reply lacks it.
    bool channel_flag_maxfamilyclients_unlimited = false;
    /// Key `channel_flag_maxfamilyclients_inherited` of the reply, true when it is 1; false when
    /// the reply lacks it.
    bool channel_flag_maxfamilyclients_inherited = false;
    /// Key `channel_filepath` of the reply, unescaped; empty when the reply lacks it.
    std::u16string channel_filepath;
    /// Key `channel_needed_talk_power` of the reply; -1 when the reply lacks it.
    std::int64_t channel_needed_talk_power = 0;
    /// Key `channel_forced_silence` of the reply, true when it is 1; false when the reply lacks it.
    bool channel_forced_silence = false;
    /// Key `channel_name_phonetic` of the reply, unescaped; empty when the reply lacks it.
    std::u16string channel_name_phonetic;
    /// Key `channel_icon_id` of the reply; -1 when the reply lacks it.
    std::int64_t channel_icon_id = 0;
    /// Key `channel_flag_private` of the reply, true when it is 1; false when the reply lacks it.
    bool channel_flag_private = false;
    /// Key `seconds_empty` of the reply; -1 when the reply lacks it.
    std::int64_t seconds_empty = 0;
};

/// Reply of "channelfind": one element per matching channel.
/// @ingroup channels
struct TChannelFindResponse {
    /// Key `cid` of each entry; -1 for an entry without it.
    Int64Array cid;
    /// Key `channel_name` of each entry, unescaped; empty for an entry without it.
    StringArray channel_name;
};

}  // namespace KestrunTS3A
