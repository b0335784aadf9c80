// Response records of the instance and virtual-server administration family.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

// Reply of "version".
struct TVersionResponse {
    std::u16string version;
    std::int64_t build = 0;
    std::u16string platform;
};

// Reply of "hostinfo": figures of the whole host.
struct THostInfoResponse {
    std::int64_t instance_uptime = 0;
    std::int64_t host_timestamp_utc = 0;
    std::int64_t virtualservers_running_total = 0;
    std::int64_t virtualservers_total_maxclients = 0;
    std::int64_t virtualservers_total_clients_online = 0;
    std::int64_t virtualservers_total_channels_online = 0;
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    std::int64_t connection_packets_sent_total = 0;
    std::int64_t connection_bytes_sent_total = 0;
    std::int64_t connection_packets_received_total = 0;
    std::int64_t connection_bytes_received_total = 0;
    std::int64_t connection_bandwidth_sent_last_second_total = 0;
    std::int64_t connection_bandwidth_sent_last_minute_total = 0;
    std::int64_t connection_bandwidth_received_last_second_total = 0;
    std::int64_t connection_bandwidth_received_last_minute_total = 0;
};

// Reply of "instanceinfo". The two bandwidth limits are read as signed numbers here.
struct TInstanceInfoResponse {
    std::int64_t serverinstance_database_version = 0;
    std::int64_t serverinstance_filetransfer_port = 0;
    std::int64_t serverinstance_max_download_total_bandwidth = 0;
    std::int64_t serverinstance_max_upload_total_bandwidth = 0;
    std::int64_t serverinstance_guest_serverquery_group = 0;
    std::int64_t serverinstance_serverquery_flood_commands = 0;
    std::int64_t serverinstance_serverquery_flood_time = 0;
    std::int64_t serverinstance_serverquery_ban_time = 0;
    std::int64_t serverinstance_template_serveradmin_group = 0;
    std::int64_t serverinstance_template_serverdefault_group = 0;
    std::int64_t serverinstance_template_channeladmin_group = 0;
    std::int64_t serverinstance_template_channeldefault_group = 0;
    std::int64_t serverinstance_permissions_version = 0;
    std::int64_t serverinstance_pending_connections_per_ip = 0;
};

// Reply of "bindinglist": one element per address the instance is bound to.
struct TBindingListResponse {
    StringArray ip;
};

// Reply of "serverlist": one element per virtual server. The columns after the status are
// filled only without the short form, the unique identifiers only when asked for; columns not
// filled are left as the caller's record held them.
struct TServerListResponse {
    Int64Array virtualserver_id;
    Int64Array virtualserver_port;
    StringArray virtualserver_status;
    Int64Array virtualserver_clientsonline;
    Int64Array virtualserver_queryclientsonline;
    Int64Array virtualserver_maxclients;
    Int64Array virtualserver_uptime;
    StringArray virtualserver_name;
    BooleanArray virtualserver_autostart;
    StringArray virtualserver_machine_id;
    StringArray virtualserver_unique_identifier;
};

// Reply of "serveridgetbyport": the ids as the server wrote them.
struct TServerIDGetByPortResponse {
    StringArray server_id;
};

// Reply of "servercreate". The token is the new server's first admin key.
struct TServerCreateResponse {
    std::int32_t sid = 0;
    std::int32_t virtualserver_port = 0;
    std::u16string token;
};

// Reply of "serverinfo" with every key that any server version sends.
struct TServerInfoResponse {
    std::u16string virtualserver_unique_identifier;
    std::u16string virtualserver_name;
    std::u16string virtualserver_welcomemessage;
    std::u16string virtualserver_platform;
    std::u16string virtualserver_version;
    std::int64_t virtualserver_maxclients = 0;
    std::u16string virtualserver_password;
    std::int64_t virtualserver_clientsonline = 0;
    std::int64_t virtualserver_channelsonline = 0;
    std::int64_t virtualserver_created = 0;
    std::int64_t virtualserver_uptime = 0;
    std::int64_t virtualserver_codec_encryption_mode = 0;
    std::u16string virtualserver_hostmessage;
    std::int64_t virtualserver_hostmessage_mode = 0;
    std::u16string virtualserver_filebase;
    std::int64_t virtualserver_default_server_group = 0;
    std::int64_t virtualserver_default_channel_group = 0;
    std::int64_t virtualserver_flag_password = 0;
    std::int64_t virtualserver_default_channel_admin_group = 0;
    std::uint64_t virtualserver_max_download_total_bandwidth = 0;
    std::uint64_t virtualserver_max_upload_total_bandwidth = 0;
    std::u16string virtualserver_hostbanner_url;
    std::u16string virtualserver_hostbanner_gfx_url;
    std::int64_t virtualserver_hostbanner_gfx_interval = 0;
    std::int64_t virtualserver_complain_autoban_count = 0;
    std::int64_t virtualserver_complain_autoban_time = 0;
    std::int64_t virtualserver_complain_remove_time = 0;
    std::int64_t virtualserver_min_clients_in_channel_before_forced_silence = 0;
    double virtualserver_priority_speaker_dimm_modificator = 0;
    std::int64_t virtualserver_id = 0;
    std::int64_t virtualserver_antiflood_points_tick_reduce = 0;
    std::int64_t virtualserver_antiflood_points_needed_warning = 0;
    std::int64_t virtualserver_antiflood_points_needed_kick = 0;
    std::int64_t virtualserver_antiflood_points_needed_ban = 0;
    std::int64_t virtualserver_antiflood_ban_time = 0;
    std::int64_t virtualserver_antiflood_points_needed_command_stop = 0;
    std::int64_t virtualserver_antiflood_points_needed_ip_ban = 0;
    std::int64_t virtualserver_antiflood_points_needed_command_block = 0;
    std::int64_t virtualserver_antiflood_points_needed_ip_block = 0;
    std::int64_t virtualserver_client_connections = 0;
    std::int64_t virtualserver_query_client_connections = 0;
    std::u16string virtualserver_hostbutton_tooltip;
    std::u16string virtualserver_hostbutton_url;
    std::u16string virtualserver_hostbutton_gfx_url;
    std::int64_t virtualserver_queryclientsonline = 0;
    std::uint64_t virtualserver_download_quota = 0;
    std::uint64_t virtualserver_upload_quota = 0;
    std::int64_t virtualserver_month_bytes_downloaded = 0;
    std::int64_t virtualserver_month_bytes_uploaded = 0;
    std::int64_t virtualserver_total_bytes_downloaded = 0;
    std::int64_t virtualserver_total_bytes_uploaded = 0;
    std::int64_t virtualserver_port = 0;
    bool virtualserver_autostart = false;
    std::u16string virtualserver_machine_id;
    std::int64_t virtualserver_needed_identity_security_level = 0;
    std::int64_t virtualserver_log_client = 0;
    std::int64_t virtualserver_log_query = 0;
    std::int64_t virtualserver_log_channel = 0;
    std::int64_t virtualserver_log_permissions = 0;
    std::int64_t virtualserver_log_server = 0;
    std::int64_t virtualserver_log_filetransfer = 0;
    std::int64_t virtualserver_min_client_version = 0;
    std::u16string virtualserver_name_phonetic;
    std::int64_t virtualserver_icon_id = 0;
    std::int64_t virtualserver_reserved_slots = 0;
    double virtualserver_total_packetloss_speech = 0;
    double virtualserver_total_packetloss_keepalive = 0;
    double virtualserver_total_packetloss_control = 0;
    double virtualserver_total_packetloss_total = 0;
    double virtualserver_total_ping = 0;
    std::u16string virtualserver_ip;
    bool virtualserver_weblist_enabled = false;
    bool virtualserver_ask_for_privilegekey = false;
    std::int64_t virtualserver_hostbanner_mode = 0;
    std::int64_t virtualserver_channel_temp_delete_delay_default = 0;
    std::u16string virtualserver_status;
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    std::int64_t connection_packets_sent_speech = 0;
    std::int64_t connection_bytes_sent_speech = 0;
    std::int64_t connection_packets_received_speech = 0;
    std::int64_t connection_bytes_received_speech = 0;
    std::int64_t connection_packets_sent_keepalive = 0;
    std::int64_t connection_bytes_sent_keepalive = 0;
    std::int64_t connection_packets_received_keepalive = 0;
    std::int64_t connection_bytes_received_keepalive = 0;
    std::int64_t connection_packets_sent_control = 0;
    std::int64_t connection_bytes_sent_control = 0;
    std::int64_t connection_packets_received_control = 0;
    std::int64_t connection_bytes_received_control = 0;
    std::int64_t connection_packets_sent_total = 0;
    std::int64_t connection_bytes_sent_total = 0;
    std::int64_t connection_packets_received_total = 0;
    std::int64_t connection_bytes_received_total = 0;
    std::int64_t connection_bandwidth_sent_last_second_total = 0;
    std::int64_t connection_bandwidth_sent_last_minute_total = 0;
    std::int64_t connection_bandwidth_received_last_second_total = 0;
    std::int64_t connection_bandwidth_received_last_minute_total = 0;
};

// Reply of "serverinfo" for servers whose anti-flood thresholds are warning, kick and ban.
struct TServerInfoAntifloodKickResponse {
    std::u16string virtualserver_unique_identifier;
    std::u16string virtualserver_name;
    std::u16string virtualserver_welcomemessage;
    std::u16string virtualserver_platform;
    std::u16string virtualserver_version;
    std::int64_t virtualserver_maxclients = 0;
    std::u16string virtualserver_password;
    std::int64_t virtualserver_clientsonline = 0;
    std::int64_t virtualserver_channelsonline = 0;
    std::int64_t virtualserver_created = 0;
    std::int64_t virtualserver_uptime = 0;
    std::int64_t virtualserver_codec_encryption_mode = 0;
    std::u16string virtualserver_hostmessage;
    std::int64_t virtualserver_hostmessage_mode = 0;
    std::u16string virtualserver_filebase;
    std::int64_t virtualserver_default_server_group = 0;
    std::int64_t virtualserver_default_channel_group = 0;
    std::int64_t virtualserver_flag_password = 0;
    std::int64_t virtualserver_default_channel_admin_group = 0;
    std::uint64_t virtualserver_max_download_total_bandwidth = 0;
    std::uint64_t virtualserver_max_upload_total_bandwidth = 0;
    std::u16string virtualserver_hostbanner_url;
    std::u16string virtualserver_hostbanner_gfx_url;
    std::int64_t virtualserver_hostbanner_gfx_interval = 0;
    std::int64_t virtualserver_complain_autoban_count = 0;
    std::int64_t virtualserver_complain_autoban_time = 0;
    std::int64_t virtualserver_complain_remove_time = 0;
    std::int64_t virtualserver_min_clients_in_channel_before_forced_silence = 0;
    double virtualserver_priority_speaker_dimm_modificator = 0;
    std::int64_t virtualserver_id = 0;
    std::int64_t virtualserver_antiflood_points_tick_reduce = 0;
    std::int64_t virtualserver_antiflood_points_needed_warning = 0;
    std::int64_t virtualserver_antiflood_points_needed_kick = 0;
    std::int64_t virtualserver_antiflood_points_needed_ban = 0;
    std::int64_t virtualserver_antiflood_ban_time = 0;
    std::int64_t virtualserver_client_connections = 0;
    std::int64_t virtualserver_query_client_connections = 0;
    std::u16string virtualserver_hostbutton_tooltip;
    std::u16string virtualserver_hostbutton_url;
    std::u16string virtualserver_hostbutton_gfx_url;
    std::int64_t virtualserver_queryclientsonline = 0;
    std::uint64_t virtualserver_download_quota = 0;
    std::uint64_t virtualserver_upload_quota = 0;
    std::int64_t virtualserver_month_bytes_downloaded = 0;
    std::int64_t virtualserver_month_bytes_uploaded = 0;
    std::int64_t virtualserver_total_bytes_downloaded = 0;
    std::int64_t virtualserver_total_bytes_uploaded = 0;
    std::int64_t virtualserver_port = 0;
    bool virtualserver_autostart = false;
    std::u16string virtualserver_machine_id;
    std::int64_t virtualserver_needed_identity_security_level = 0;
    std::int64_t virtualserver_log_client = 0;
    std::int64_t virtualserver_log_query = 0;
    std::int64_t virtualserver_log_channel = 0;
    std::int64_t virtualserver_log_permissions = 0;
    std::int64_t virtualserver_log_server = 0;
    std::int64_t virtualserver_log_filetransfer = 0;
    std::int64_t virtualserver_min_client_version = 0;
    std::u16string virtualserver_name_phonetic;
    std::int64_t virtualserver_icon_id = 0;
    std::int64_t virtualserver_reserved_slots = 0;
    double virtualserver_total_packetloss_speech = 0;
    double virtualserver_total_packetloss_keepalive = 0;
    double virtualserver_total_packetloss_control = 0;
    double virtualserver_total_packetloss_total = 0;
    double virtualserver_total_ping = 0;
    std::u16string virtualserver_ip;
    bool virtualserver_weblist_enabled = false;
    bool virtualserver_ask_for_privilegekey = false;
    std::int64_t virtualserver_hostbanner_mode = 0;
    std::u16string virtualserver_status;
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    std::int64_t connection_packets_sent_speech = 0;
    std::int64_t connection_bytes_sent_speech = 0;
    std::int64_t connection_packets_received_speech = 0;
    std::int64_t connection_bytes_received_speech = 0;
    std::int64_t connection_packets_sent_keepalive = 0;
    std::int64_t connection_bytes_sent_keepalive = 0;
    std::int64_t connection_packets_received_keepalive = 0;
    std::int64_t connection_bytes_received_keepalive = 0;
    std::int64_t connection_packets_sent_control = 0;
    std::int64_t connection_bytes_sent_control = 0;
    std::int64_t connection_packets_received_control = 0;
    std::int64_t connection_bytes_received_control = 0;
    std::int64_t connection_packets_sent_total = 0;
    std::int64_t connection_bytes_sent_total = 0;
    std::int64_t connection_packets_received_total = 0;
    std::int64_t connection_bytes_received_total = 0;
    std::int64_t connection_bandwidth_sent_last_second_total = 0;
    std::int64_t connection_bandwidth_sent_last_minute_total = 0;
    std::int64_t connection_bandwidth_received_last_second_total = 0;
    std::int64_t connection_bandwidth_received_last_minute_total = 0;
};

// Reply of "serverinfo" for servers whose anti-flood thresholds are command stop and IP ban.
struct TServerInfoAntifloodStopResponse {
    std::u16string virtualserver_unique_identifier;
    std::u16string virtualserver_name;
    std::u16string virtualserver_welcomemessage;
    std::u16string virtualserver_platform;
    std::u16string virtualserver_version;
    std::int64_t virtualserver_maxclients = 0;
    std::u16string virtualserver_password;
    std::int64_t virtualserver_clientsonline = 0;
    std::int64_t virtualserver_channelsonline = 0;
    std::int64_t virtualserver_created = 0;
    std::int64_t virtualserver_uptime = 0;
    std::int64_t virtualserver_codec_encryption_mode = 0;
    std::u16string virtualserver_hostmessage;
    std::int64_t virtualserver_hostmessage_mode = 0;
    std::u16string virtualserver_filebase;
    std::int64_t virtualserver_default_server_group = 0;
    std::int64_t virtualserver_default_channel_group = 0;
    std::int64_t virtualserver_flag_password = 0;
    std::int64_t virtualserver_default_channel_admin_group = 0;
    std::uint64_t virtualserver_max_download_total_bandwidth = 0;
    std::uint64_t virtualserver_max_upload_total_bandwidth = 0;
    std::u16string virtualserver_hostbanner_url;
    std::u16string virtualserver_hostbanner_gfx_url;
    std::int64_t virtualserver_hostbanner_gfx_interval = 0;
    std::int64_t virtualserver_complain_autoban_count = 0;
    std::int64_t virtualserver_complain_autoban_time = 0;
    std::int64_t virtualserver_complain_remove_time = 0;
    std::int64_t virtualserver_min_clients_in_channel_before_forced_silence = 0;
    double virtualserver_priority_speaker_dimm_modificator = 0;
    std::int64_t virtualserver_id = 0;
    std::int64_t virtualserver_antiflood_points_tick_reduce = 0;
    std::int64_t virtualserver_antiflood_points_needed_command_stop = 0;
    std::int64_t virtualserver_antiflood_points_needed_ip_ban = 0;
    std::int64_t virtualserver_client_connections = 0;
    std::int64_t virtualserver_query_client_connections = 0;
    std::u16string virtualserver_hostbutton_tooltip;
    std::u16string virtualserver_hostbutton_url;
    std::u16string virtualserver_hostbutton_gfx_url;
    std::int64_t virtualserver_queryclientsonline = 0;
    std::uint64_t virtualserver_download_quota = 0;
    std::uint64_t virtualserver_upload_quota = 0;
    std::int64_t virtualserver_month_bytes_downloaded = 0;
    std::int64_t virtualserver_month_bytes_uploaded = 0;
    std::int64_t virtualserver_total_bytes_downloaded = 0;
    std::int64_t virtualserver_total_bytes_uploaded = 0;
    std::int64_t virtualserver_port = 0;
    bool virtualserver_autostart = false;
    std::u16string virtualserver_machine_id;
    std::int64_t virtualserver_needed_identity_security_level = 0;
    std::int64_t virtualserver_log_client = 0;
    std::int64_t virtualserver_log_query = 0;
    std::int64_t virtualserver_log_channel = 0;
    std::int64_t virtualserver_log_permissions = 0;
    std::int64_t virtualserver_log_server = 0;
    std::int64_t virtualserver_log_filetransfer = 0;
    std::int64_t virtualserver_min_client_version = 0;
    std::u16string virtualserver_name_phonetic;
    std::int64_t virtualserver_icon_id = 0;
    std::int64_t virtualserver_reserved_slots = 0;
    double virtualserver_total_packetloss_speech = 0;
    double virtualserver_total_packetloss_keepalive = 0;
    double virtualserver_total_packetloss_control = 0;
    double virtualserver_total_packetloss_total = 0;
    double virtualserver_total_ping = 0;
    std::u16string virtualserver_ip;
    bool virtualserver_weblist_enabled = false;
    bool virtualserver_ask_for_privilegekey = false;
    std::int64_t virtualserver_hostbanner_mode = 0;
    std::u16string virtualserver_status;
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    std::int64_t connection_packets_sent_speech = 0;
    std::int64_t connection_bytes_sent_speech = 0;
    std::int64_t connection_packets_received_speech = 0;
    std::int64_t connection_bytes_received_speech = 0;
    std::int64_t connection_packets_sent_keepalive = 0;
    std::int64_t connection_bytes_sent_keepalive = 0;
    std::int64_t connection_packets_received_keepalive = 0;
    std::int64_t connection_bytes_received_keepalive = 0;
    std::int64_t connection_packets_sent_control = 0;
    std::int64_t connection_bytes_sent_control = 0;
    std::int64_t connection_packets_received_control = 0;
    std::int64_t connection_bytes_received_control = 0;
    std::int64_t connection_packets_sent_total = 0;
    std::int64_t connection_bytes_sent_total = 0;
    std::int64_t connection_packets_received_total = 0;
    std::int64_t connection_bytes_received_total = 0;
    std::int64_t connection_bandwidth_sent_last_second_total = 0;
    std::int64_t connection_bandwidth_sent_last_minute_total = 0;
    std::int64_t connection_bandwidth_received_last_second_total = 0;
    std::int64_t connection_bandwidth_received_last_minute_total = 0;
};

// Reply of "serverinfo" for servers whose anti-flood thresholds are command block and IP block.
struct TServerInfoAntifloodBlockResponse {
    std::u16string virtualserver_unique_identifier;
    std::u16string virtualserver_name;
    std::u16string virtualserver_welcomemessage;
    std::u16string virtualserver_platform;
    std::u16string virtualserver_version;
    std::int64_t virtualserver_maxclients = 0;
    std::u16string virtualserver_password;
    std::int64_t virtualserver_clientsonline = 0;
    std::int64_t virtualserver_channelsonline = 0;
    std::int64_t virtualserver_created = 0;
    std::int64_t virtualserver_uptime = 0;
    std::int64_t virtualserver_codec_encryption_mode = 0;
    std::u16string virtualserver_hostmessage;
    std::int64_t virtualserver_hostmessage_mode = 0;
    std::u16string virtualserver_filebase;
    std::int64_t virtualserver_default_server_group = 0;
    std::int64_t virtualserver_default_channel_group = 0;
    std::int64_t virtualserver_flag_password = 0;
    std::int64_t virtualserver_default_channel_admin_group = 0;
    std::uint64_t virtualserver_max_download_total_bandwidth = 0;
    std::uint64_t virtualserver_max_upload_total_bandwidth = 0;
    std::u16string virtualserver_hostbanner_url;
    std::u16string virtualserver_hostbanner_gfx_url;
    std::int64_t virtualserver_hostbanner_gfx_interval = 0;
    std::int64_t virtualserver_complain_autoban_count = 0;
    std::int64_t virtualserver_complain_autoban_time = 0;
    std::int64_t virtualserver_complain_remove_time = 0;
    std::int64_t virtualserver_min_clients_in_channel_before_forced_silence = 0;
    double virtualserver_priority_speaker_dimm_modificator = 0;
    std::int64_t virtualserver_id = 0;
    std::int64_t virtualserver_antiflood_points_tick_reduce = 0;
    std::int64_t virtualserver_antiflood_points_needed_command_block = 0;
    std::int64_t virtualserver_antiflood_points_needed_ip_block = 0;
    std::int64_t virtualserver_client_connections = 0;
    std::int64_t virtualserver_query_client_connections = 0;
    std::u16string virtualserver_hostbutton_tooltip;
    std::u16string virtualserver_hostbutton_url;
    std::u16string virtualserver_hostbutton_gfx_url;
    std::int64_t virtualserver_queryclientsonline = 0;
    std::uint64_t virtualserver_download_quota = 0;
    std::uint64_t virtualserver_upload_quota = 0;
    std::int64_t virtualserver_month_bytes_downloaded = 0;
    std::int64_t virtualserver_month_bytes_uploaded = 0;
    std::int64_t virtualserver_total_bytes_downloaded = 0;
    std::int64_t virtualserver_total_bytes_uploaded = 0;
    std::int64_t virtualserver_port = 0;
    bool virtualserver_autostart = false;
    std::u16string virtualserver_machine_id;
    std::int64_t virtualserver_needed_identity_security_level = 0;
    std::int64_t virtualserver_log_client = 0;
    std::int64_t virtualserver_log_query = 0;
    std::int64_t virtualserver_log_channel = 0;
    std::int64_t virtualserver_log_permissions = 0;
    std::int64_t virtualserver_log_server = 0;
    std::int64_t virtualserver_log_filetransfer = 0;
    std::int64_t virtualserver_min_client_version = 0;
    std::u16string virtualserver_name_phonetic;
    std::int64_t virtualserver_icon_id = 0;
    std::int64_t virtualserver_reserved_slots = 0;
    double virtualserver_total_packetloss_speech = 0;
    double virtualserver_total_packetloss_keepalive = 0;
    double virtualserver_total_packetloss_control = 0;
    double virtualserver_total_packetloss_total = 0;
    double virtualserver_total_ping = 0;
    std::u16string virtualserver_ip;
    bool virtualserver_weblist_enabled = false;
    bool virtualserver_ask_for_privilegekey = false;
    std::int64_t virtualserver_hostbanner_mode = 0;
    std::u16string virtualserver_status;
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    std::int64_t connection_packets_sent_speech = 0;
    std::int64_t connection_bytes_sent_speech = 0;
    std::int64_t connection_packets_received_speech = 0;
    std::int64_t connection_bytes_received_speech = 0;
    std::int64_t connection_packets_sent_keepalive = 0;
    std::int64_t connection_bytes_sent_keepalive = 0;
    std::int64_t connection_packets_received_keepalive = 0;
    std::int64_t connection_bytes_received_keepalive = 0;
    std::int64_t connection_packets_sent_control = 0;
    std::int64_t connection_bytes_sent_control = 0;
    std::int64_t connection_packets_received_control = 0;
    std::int64_t connection_bytes_received_control = 0;
    std::int64_t connection_packets_sent_total = 0;
    std::int64_t connection_bytes_sent_total = 0;
    std::int64_t connection_packets_received_total = 0;
    std::int64_t connection_bytes_received_total = 0;
    std::int64_t connection_bandwidth_sent_last_second_total = 0;
    std::int64_t connection_bandwidth_sent_last_minute_total = 0;
    std::int64_t connection_bandwidth_received_last_second_total = 0;
    std::int64_t connection_bandwidth_received_last_minute_total = 0;
};
// Reply of "serverrequestconnectioninfo".
struct TServerRequestConnectionInfoResponse {
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    std::int64_t connection_packets_sent_total = 0;
    std::int64_t connection_bytes_sent_total = 0;
    std::int64_t connection_packets_received_total = 0;
    std::int64_t connection_bytes_received_total = 0;
    std::int64_t connection_bandwidth_sent_last_second_total = 0;
    std::int64_t connection_bandwidth_sent_last_minute_total = 0;
    std::int64_t connection_bandwidth_received_last_second_total = 0;
    std::int64_t connection_bandwidth_received_last_minute_total = 0;
    std::int64_t connection_connected_time = 0;
    double connection_packetloss_total = 0;
    double connection_ping = 0;
};

// Reply of "servertemppasswordlist": one element per temporary password.
struct TServerTempPasswordListResponse {
    StringArray nickname;
    StringArray uid;
    StringArray desc;
    StringArray pw_clear;
    Int64Array start;
    Int64Array end;
    Int64Array tcid;
};

// Reply of "logview" with a limit count: one element per log entry.
struct TLogViewResponse {
    Int64Array timestamp;
    ByteArray level;
    StringArray channel;
    StringArray msg;
};

// Reply of "logview" with lines and a begin position: the position and size come from the
// first entry that holds them; one element of l per entry.
struct TLogView301Response {
    std::int64_t last_pos = 0;
    std::int64_t file_size = 0;
    StringArray l;
};

// Reply of "whoami": the query connection's own client and virtual server.
struct TWhoAmIResponse {
    std::u16string virtualserver_status;
    std::u16string virtualserver_unique_identifier;
    std::int64_t virtualserver_port = 0;
    std::int64_t virtualserver_id = 0;
    std::int64_t client_id = 0;
    std::int64_t client_channel_id = 0;
    std::u16string client_nickname;
    std::int64_t client_database_id = 0;
    std::u16string client_login_name;
    std::u16string client_unique_identifier;
    std::int64_t client_origin_server_id = 0;
};

}  // namespace KestrunTS3A
