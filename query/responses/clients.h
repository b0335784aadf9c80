// Response records of the client family.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../types.h"

namespace KestrunTS3A {

/// Country codes are single-byte texts of at most two characters.
/// @ingroup clients
using CountryCodeArray = std::vector<std::string>;

/// Reply of "clientlist": one element per online client. Columns of a flag group that was not
/// asked for are left as the caller's record held them.
/// @ingroup clients
struct TClientListResponse {
    /// Key `clid` of each entry; -1 for an entry without it.
    Int64Array clid;
    /// Key `cid` of each entry; -1 for an entry without it.
    Int64Array cid;
    /// Key `client_database_id` of each entry; -1 for an entry without it.
    Int64Array client_database_id;
    /// Key `client_nickname` of each entry, unescaped; empty for an entry without it.
    StringArray client_nickname;
    /// Key `client_type` of each entry, true where it is 1; false for an entry without it.
    BooleanArray client_type;
    /// Key `client_away` of each entry, true where it is 1; false for an entry without it. Filled
    /// only with Away (`-away`); otherwise left as it was.
    BooleanArray client_away;                              // Away
    /// Key `client_away_message` of each entry, unescaped; empty for an entry without it. Filled
    /// only with Away (`-away`); otherwise left as it was.
    StringArray client_away_message;                       // Away
    /// Key `client_flag_talking` of each entry, true where it is 1; false for an entry without it.
    /// Filled only with Voice (`-voice`); otherwise left as it was.
    BooleanArray client_flag_talking;                      // Voice
    /// Key `client_input_muted` of each entry, true where it is 1; false for an entry without it.
    /// Filled only with Voice (`-voice`); otherwise left as it was.
    BooleanArray client_input_muted;                       // Voice
    /// Key `client_output_muted` of each entry, true where it is 1; false for an entry without it.
    /// Filled only with Voice (`-voice`); otherwise left as it was.
    BooleanArray client_output_muted;                      // Voice
    /// Key `client_input_hardware` of each entry, true where it is 1; false for an entry without
    /// it. Filled only with Voice (`-voice`); otherwise left as it was.
    BooleanArray client_input_hardware;                    // Voice
    /// Key `client_output_hardware` of each entry, true where it is 1; false for an entry without
    /// it. Filled only with Voice (`-voice`); otherwise left as it was.
    BooleanArray client_output_hardware;                   // Voice
    /// Key `client_talk_power` of each entry; -1 for an entry without it. Filled only with Voice
    /// (`-voice`); otherwise left as it was.
    Int64Array client_talk_power;                          // Voice
    /// Key `client_is_talker` of each entry, true where it is 1; false for an entry without it.
    /// Filled only with Voice (`-voice`); otherwise left as it was.
    BooleanArray client_is_talker;                         // Voice
    /// Key `client_is_priority_speaker` of each entry, true where it is 1; false for an entry
    /// without it. Filled only with Voice (`-voice`); otherwise left as it was.
    BooleanArray client_is_priority_speaker;               // Voice
    /// Key `client_is_recording` of each entry, true where it is 1; false for an entry without it.
    /// Filled only with Voice (`-voice`); otherwise left as it was.
    BooleanArray client_is_recording;                      // Voice
    /// Key `client_is_channel_commander` of each entry, true where it is 1; false for an entry
    /// without it. Filled only with Voice (`-voice`); otherwise left as it was.
    BooleanArray client_is_channel_commander;              // Voice
    /// Key `client_unique_identifier` of each entry, unescaped; empty for an entry without it.
    /// Filled only with UID (`-uid`); otherwise left as it was.
    StringArray client_unique_identifier;                  // UID
    /// Key `client_servergroups` of each entry, the comma-separated ids as one array per client;
    /// an empty array for an entry without it. Filled only with Groups (`-groups`); otherwise left
    /// as it was. A piece that is not a number raises EConvertError.
    std::vector<Int64Array> client_servergroups;           // Groups
    /// Key `client_channel_group_id` of each entry; -1 for an entry without it. Filled only with
    /// Groups (`-groups`); otherwise left as it was.
    Int64Array client_channel_group_id;                    // Groups
    /// Key `client_channel_group_inherited_channel_id` of each entry; -1 for an entry without it.
    /// Filled only with Groups (`-groups`); otherwise left as it was.
    Int64Array client_channel_group_inherited_channel_id;  // Groups
    /// Key `client_version` of each entry, unescaped; empty for an entry without it. Filled only
    /// with Info (`-info`); otherwise left as it was.
    StringArray client_version;                            // Info
    /// Key `client_platform` of each entry, unescaped; empty for an entry without it. Filled only
    /// with Info (`-info`); otherwise left as it was.
    StringArray client_platform;                           // Info
    /// Key `client_idle_time` of each entry; -1 for an entry without it. Filled only with Times
    /// (`-times`); otherwise left as it was.
    Int64Array client_idle_time;                           // Times
    /// Key `client_created` of each entry; -1 for an entry without it. Filled only with Times
    /// (`-times`); otherwise left as it was.
    Int64Array client_created;                             // Times
    /// Key `client_lastconnected` of each entry; -1 for an entry without it. Filled only with Times
    /// (`-times`); otherwise left as it was.
    Int64Array client_lastconnected;                       // Times
    /// Key `client_icon_id` of each entry; -1 for an entry without it. Filled only with Icon
    /// (`-icon`); otherwise left as it was.
    Int64Array client_icon_id;                             // Icon
    /// Key `client_country` of each entry, its first two characters as single bytes; empty for an
    /// entry without it. Filled only with Country (`-country`); otherwise left as it was.
    CountryCodeArray client_country;                       // Country
    /// Key `connection_client_ip` of each entry, unescaped; empty for an entry without it. Filled
    /// only with IP (`-ip`); otherwise left as it was.
    StringArray connection_client_ip;                      // IP
    /// True where the value of key `client_badges` holds the item `overwolf=1`; false where it
    /// does not or the entry lacks the key. Filled only with Badges (`-badges`); otherwise left as
    /// it was.
    BooleanArray overwolf;                                 // Badges
};

/// Reply of "clientinfo".
/// @ingroup clients
struct TClientInfoResponse {
    /// Key `cid` of the reply; -1 when the reply lacks it.
    std::int64_t cid = 0;
    /// Key `client_idle_time` of the reply; -1 when the reply lacks it.
    std::int64_t client_idle_time = 0;
    /// Key `client_unique_identifier` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_unique_identifier;
    /// Key `client_nickname` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_nickname;
    /// Key `client_version` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_version;
    /// Key `client_platform` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_platform;
    /// Key `client_input_muted` of the reply, true when it is 1; false when the reply lacks it.
    bool client_input_muted = false;
    /// Key `client_output_muted` of the reply, true when it is 1; false when the reply lacks it.
    bool client_output_muted = false;
    /// Key `client_outputonly_muted` of the reply, true when it is 1; false when the reply lacks
    /// it.
    bool client_outputonly_muted = false;
    /// Key `client_input_hardware` of the reply, true when it is 1; false when the reply lacks it.
    bool client_input_hardware = false;
    /// Key `client_output_hardware` of the reply, true when it is 1; false when the reply lacks it.
    bool client_output_hardware = false;
    /// Key `client_default_channel` of the reply; -1 when the reply lacks it.
    std::int64_t client_default_channel = 0;
    /// Key `client_meta_data` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_meta_data;
    /// Key `client_is_recording` of the reply, true when it is 1; false when the reply lacks it.
    bool client_is_recording = false;
    /// Key `client_version_sign` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_version_sign;
    /// Key `client_security_hash` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_security_hash;
    /// Key `client_login_name` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_login_name;
    /// Key `client_database_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_database_id = 0;
    /// Key `client_channel_group_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_channel_group_id = 0;
    /// Key `client_servergroups` of the reply, the comma-separated ids of the client's server
    /// groups; empty when the reply lacks it. A piece that is not a number raises EConvertError.
    Int64Array client_servergroups;
    /// Key `client_created` of the reply; -1 when the reply lacks it.
    std::int64_t client_created = 0;
    /// Key `client_lastconnected` of the reply; -1 when the reply lacks it.
    std::int64_t client_lastconnected = 0;
    /// Key `client_totalconnections` of the reply; -1 when the reply lacks it.
    std::int64_t client_totalconnections = 0;
    /// Key `client_away` of the reply, true when it is 1; false when the reply lacks it.
    bool client_away = false;
    /// Key `client_away_message` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_away_message;
    /// Key `client_type` of the reply, true when it is 1; false when the reply lacks it.
    bool client_type = false;
    /// Key `client_flag_avatar` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_flag_avatar;
    /// Key `client_talk_power` of the reply; -1 when the reply lacks it.
    std::int64_t client_talk_power = 0;
    /// Key `client_talk_request` of the reply, true when it is 1; false when the reply lacks it.
    bool client_talk_request = false;
    /// Key `client_talk_request_msg` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_talk_request_msg;
    /// Key `client_description` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_description;
    /// Key `client_is_talker` of the reply, true when it is 1; false when the reply lacks it.
    bool client_is_talker = false;
    /// Key `client_month_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t client_month_bytes_uploaded = 0;
    /// Key `client_month_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t client_month_bytes_downloaded = 0;
    /// Key `client_total_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t client_total_bytes_uploaded = 0;
    /// Key `client_total_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t client_total_bytes_downloaded = 0;
    /// Key `client_is_priority_speaker` of the reply, true when it is 1; false when the reply lacks
    /// it.
    bool client_is_priority_speaker = false;
    /// Key `client_unread_messages` of the reply; -1 when the reply lacks it.
    std::int64_t client_unread_messages = 0;
    /// Key `client_nickname_phonetic` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_nickname_phonetic;
    /// Key `client_needed_serverquery_view_power` of the reply; -1 when the reply lacks it.
    std::int64_t client_needed_serverquery_view_power = 0;
    /// Key `client_default_token` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_default_token;
    /// Key `client_icon_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_icon_id = 0;
    /// Key `client_is_channel_commander` of the reply, true when it is 1; false when the reply
    /// lacks it.
    bool client_is_channel_commander = false;
    /// Key `client_country` of the reply, its first two characters as single bytes; empty when
    /// the reply lacks it.
    std::string client_country;  // at most 2 single-byte characters
    /// Key `client_channel_group_inherited_channel_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_channel_group_inherited_channel_id = 0;
    /// True when the value of key `client_badges` holds the item `overwolf=1`; false when it does
    /// not or the reply lacks the key.
    bool overwolf = false;                   // from the value of client_badges
    /// Key `client_base64HashClientUID` of the reply, its first 40 characters as single bytes;
    /// empty when the reply lacks it.
    std::string client_base64HashClientUID;  // at most 40 single-byte characters
    /// Key `connection_filetransfer_bandwidth_sent` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    /// Key `connection_filetransfer_bandwidth_received` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    /// Key `connection_packets_sent_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_total = 0;
    /// Key `connection_bytes_sent_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_total = 0;
    /// Key `connection_packets_received_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_total = 0;
    /// Key `connection_bytes_received_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_total = 0;
    /// Key `connection_bandwidth_sent_last_second_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bandwidth_sent_last_second_total = 0;
    /// Key `connection_bandwidth_sent_last_minute_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bandwidth_sent_last_minute_total = 0;
    /// Key `connection_bandwidth_received_last_second_total` of the reply; -1 when the reply lacks
    /// it.
    std::int64_t connection_bandwidth_received_last_second_total = 0;
    /// Key `connection_bandwidth_received_last_minute_total` of the reply; -1 when the reply lacks
    /// it.
    std::int64_t connection_bandwidth_received_last_minute_total = 0;
    /// Key `connection_connected_time` of the reply; -1 when the reply lacks it.
    std::int64_t connection_connected_time = 0;
    /// Key `connection_client_ip` of the reply, unescaped; empty when the reply lacks it.
    std::u16string connection_client_ip;
};

/// Reply of "clientfind": the first match.
/// @ingroup clients
struct TClientFindResponse {
    /// Key `clid` of the reply; -1 when the reply lacks it.
    std::int64_t clid = 0;
    /// Key `client_nickname` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_nickname;
};

}  // namespace KestrunTS3A
