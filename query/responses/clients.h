// Response records of the client family.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../types.h"

namespace KestrunTS3A {

// Country codes are single-byte texts of at most two characters.
using CountryCodeArray = std::vector<std::string>;

// Reply of "clientlist": one element per online client. Columns of a flag group that was not
// asked for are left as the caller's record held them.
struct TClientListResponse {
    Int64Array clid;
    Int64Array cid;
    Int64Array client_database_id;
    StringArray client_nickname;
    BooleanArray client_type;
    BooleanArray client_away;                              // Away
    StringArray client_away_message;                       // Away
    BooleanArray client_flag_talking;                      // Voice
    BooleanArray client_input_muted;                       // Voice
    BooleanArray client_output_muted;                      // Voice
    BooleanArray client_input_hardware;                    // Voice
    BooleanArray client_output_hardware;                   // Voice
    Int64Array client_talk_power;                          // Voice
    BooleanArray client_is_talker;                         // Voice
    BooleanArray client_is_priority_speaker;               // Voice
    BooleanArray client_is_recording;                      // Voice
    BooleanArray client_is_channel_commander;              // Voice
    StringArray client_unique_identifier;                  // UID
    std::vector<Int64Array> client_servergroups;           // Groups
    Int64Array client_channel_group_id;                    // Groups
    Int64Array client_channel_group_inherited_channel_id;  // Groups
    StringArray client_version;                            // Info
    StringArray client_platform;                           // Info
    Int64Array client_idle_time;                           // Times
    Int64Array client_created;                             // Times
    Int64Array client_lastconnected;                       // Times
    Int64Array client_icon_id;                             // Icon
    CountryCodeArray client_country;                       // Country
    StringArray connection_client_ip;                      // IP
    BooleanArray overwolf;                                 // Badges
};

// Reply of "clientinfo".
struct TClientInfoResponse {
    std::int64_t cid = 0;
    std::int64_t client_idle_time = 0;
    std::u16string client_unique_identifier;
    std::u16string client_nickname;
    std::u16string client_version;
    std::u16string client_platform;
    bool client_input_muted = false;
    bool client_output_muted = false;
    bool client_outputonly_muted = false;
    bool client_input_hardware = false;
    bool client_output_hardware = false;
    std::int64_t client_default_channel = 0;
    std::u16string client_meta_data;
    bool client_is_recording = false;
    std::u16string client_version_sign;
    std::u16string client_security_hash;
    std::u16string client_login_name;
    std::int64_t client_database_id = 0;
    std::int64_t client_channel_group_id = 0;
    Int64Array client_servergroups;
    std::int64_t client_created = 0;
    std::int64_t client_lastconnected = 0;
    std::int64_t client_totalconnections = 0;
    bool client_away = false;
    std::u16string client_away_message;
    bool client_type = false;
    std::u16string client_flag_avatar;
    std::int64_t client_talk_power = 0;
    bool client_talk_request = false;
    std::u16string client_talk_request_msg;
    std::u16string client_description;
    bool client_is_talker = false;
    std::int64_t client_month_bytes_uploaded = 0;
    std::int64_t client_month_bytes_downloaded = 0;
    std::int64_t client_total_bytes_uploaded = 0;
    std::int64_t client_total_bytes_downloaded = 0;
    bool client_is_priority_speaker = false;
    std::int64_t client_unread_messages = 0;
    std::u16string client_nickname_phonetic;
    std::int64_t client_needed_serverquery_view_power = 0;
    std::u16string client_default_token;
    std::int64_t client_icon_id = 0;
    bool client_is_channel_commander = false;
    std::string client_country;  // at most 2 single-byte characters
    std::int64_t client_channel_group_inherited_channel_id = 0;
    bool overwolf = false;                   // from the value of client_badges
    std::string client_base64HashClientUID;  // at most 40 single-byte characters
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    std::int64_t connection_packets_sent_total = 0;
    std::int64_t connection_bytes_sent_total = 0;
    std::int64_t connection_packets_received_total = 0;
    std::int64_t connection_bytes_received_total = 0;
    std::int64_t connection_bandwidth_sent_last_second_total = 0;
    std::int64_t connection_bandwidth_sent_last_minute_total = 0;
    std::int64_t connection_bandwidth_received_last_second_total = 0;
    std::int64_t connection_bandwidth_received_last_minute_total = 0;
    std::int64_t connection_connected_time = 0;
    std::u16string connection_client_ip;
};

// Reply of "clientfind": the first match.
struct TClientFindResponse {
    std::int64_t clid = 0;
    std::u16string client_nickname;
};

}  // namespace KestrunTS3A
