// Response records of the instance and virtual-server administration family.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

/// Reply of "version".
/// @ingroup servers
struct TVersionResponse {
    /// Key `version` of the reply, unescaped; empty when the reply lacks it.
    std::u16string version;
    /// Key `build` of the reply; -1 when the reply lacks it.
    std::int64_t build = 0;
    /// Key `platform` of the reply, unescaped; empty when the reply lacks it.
    std::u16string platform;
};

/// Reply of "hostinfo": figures of the whole host.
/// @ingroup servers
struct THostInfoResponse {
    /// Key `instance_uptime` of the reply; -1 when the reply lacks it.
    std::int64_t instance_uptime = 0;
    /// Key `host_timestamp_utc` of the reply; -1 when the reply lacks it.
    std::int64_t host_timestamp_utc = 0;
    /// Key `virtualservers_running_total` of the reply; -1 when the reply lacks it.
    std::int64_t virtualservers_running_total = 0;
    /// Key `virtualservers_total_maxclients` of the reply; -1 when the reply lacks it.
    std::int64_t virtualservers_total_maxclients = 0;
    /// Key `virtualservers_total_clients_online` of the reply; -1 when the reply lacks it.
    std::int64_t virtualservers_total_clients_online = 0;
    /// Key `virtualservers_total_channels_online` of the reply; -1 when the reply lacks it.
    std::int64_t virtualservers_total_channels_online = 0;
    /// Key `connection_filetransfer_bandwidth_sent` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    /// Key `connection_filetransfer_bandwidth_received` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    /// Key `connection_filetransfer_bytes_sent_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    /// Key `connection_filetransfer_bytes_received_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_received_total = 0;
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
};

/// Reply of "instanceinfo". The two bandwidth limits are read as signed numbers here.
/// @ingroup servers
struct TInstanceInfoResponse {
    /// Key `serverinstance_database_version` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_database_version = 0;
    /// Key `serverinstance_filetransfer_port` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_filetransfer_port = 0;
    /// Key `serverinstance_max_download_total_bandwidth` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_max_download_total_bandwidth = 0;
    /// Key `serverinstance_max_upload_total_bandwidth` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_max_upload_total_bandwidth = 0;
    /// Key `serverinstance_guest_serverquery_group` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_guest_serverquery_group = 0;
    /// Key `serverinstance_serverquery_flood_commands` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_serverquery_flood_commands = 0;
    /// Key `serverinstance_serverquery_flood_time` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_serverquery_flood_time = 0;
    /// Key `serverinstance_serverquery_ban_time` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_serverquery_ban_time = 0;
    /// Key `serverinstance_template_serveradmin_group` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_template_serveradmin_group = 0;
    /// Key `serverinstance_template_serverdefault_group` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_template_serverdefault_group = 0;
    /// Key `serverinstance_template_channeladmin_group` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_template_channeladmin_group = 0;
    /// Key `serverinstance_template_channeldefault_group` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_template_channeldefault_group = 0;
    /// Key `serverinstance_permissions_version` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_permissions_version = 0;
    /// Key `serverinstance_pending_connections_per_ip` of the reply; -1 when the reply lacks it.
    std::int64_t serverinstance_pending_connections_per_ip = 0;
};

/// Reply of "bindinglist": one element per address the instance is bound to.
/// @ingroup servers
struct TBindingListResponse {
    /// Key `ip` of each entry, unescaped; empty for an entry without it.
    StringArray ip;
};

/// Reply of "serverlist": one element per virtual server. The columns after the status are
/// filled only without the short form, the unique identifiers only when asked for; columns not
/// filled are left as the caller's record held them.
/// @ingroup servers
struct TServerListResponse {
    /// Key `virtualserver_id` of each entry; -1 for an entry without it.
    Int64Array virtualserver_id;
    /// Key `virtualserver_port` of each entry; -1 for an entry without it.
    Int64Array virtualserver_port;
    /// Key `virtualserver_status` of each entry, unescaped; empty for an entry without it.
    StringArray virtualserver_status;
    /// Key `virtualserver_clientsonline` of each entry; -1 for an entry without it.
    Int64Array virtualserver_clientsonline;
    /// Key `virtualserver_queryclientsonline` of each entry; -1 for an entry without it.
    Int64Array virtualserver_queryclientsonline;
    /// Key `virtualserver_maxclients` of each entry; -1 for an entry without it.
    Int64Array virtualserver_maxclients;
    /// Key `virtualserver_uptime` of each entry; -1 for an entry without it.
    Int64Array virtualserver_uptime;
    /// Key `virtualserver_name` of each entry, unescaped; empty for an entry without it.
    StringArray virtualserver_name;
    /// Key `virtualserver_autostart` of each entry, true where it is 1; false for an entry without
    /// it.
    BooleanArray virtualserver_autostart;
    /// Key `virtualserver_machine_id` of each entry, unescaped; empty for an entry without it.
    StringArray virtualserver_machine_id;
    /// Key `virtualserver_unique_identifier` of each entry, unescaped; empty for an entry without
    /// it.
    StringArray virtualserver_unique_identifier;
};

/// Reply of "serveridgetbyport": the ids as the server wrote them.
/// @ingroup servers
struct TServerIDGetByPortResponse {
    /// Key `server_id` of each entry, unescaped; empty for an entry without it.
    StringArray server_id;
};

/// Reply of "servercreate". The token is the new server's first admin key.
/// @ingroup servers
struct TServerCreateResponse {
    /// Key `sid` of the reply; -1 when the reply lacks it.
    std::int32_t sid = 0;
    /// Key `virtualserver_port` of the reply; -1 when the reply lacks it.
    std::int32_t virtualserver_port = 0;
    /// Key `token` of the reply, unescaped; empty when the reply lacks it.
    std::u16string token;
};

/// Reply of "serverinfo" with every key that any server version sends.
/// @ingroup servers
struct TServerInfoResponse {
    /// Key `virtualserver_unique_identifier` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_unique_identifier;
    /// Key `virtualserver_name` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_name;
    /// Key `virtualserver_welcomemessage` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_welcomemessage;
    /// Key `virtualserver_platform` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_platform;
    /// Key `virtualserver_version` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_version;
    /// Key `virtualserver_maxclients` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_maxclients = 0;
    /// Key `virtualserver_password` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_password;
    /// Key `virtualserver_clientsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_clientsonline = 0;
    /// Key `virtualserver_channelsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_channelsonline = 0;
    /// Key `virtualserver_created` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_created = 0;
    /// Key `virtualserver_uptime` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_uptime = 0;
    /// Key `virtualserver_codec_encryption_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_codec_encryption_mode = 0;
    /// Key `virtualserver_hostmessage` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostmessage;
    /// Key `virtualserver_hostmessage_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostmessage_mode = 0;
    /// Key `virtualserver_filebase` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_filebase;
    /// Key `virtualserver_default_server_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_server_group = 0;
    /// Key `virtualserver_default_channel_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_channel_group = 0;
    /// Key `virtualserver_flag_password` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_flag_password = 0;
    /// Key `virtualserver_default_channel_admin_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_channel_admin_group = 0;
    /// Key `virtualserver_max_download_total_bandwidth` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_max_download_total_bandwidth = 0;
    /// Key `virtualserver_max_upload_total_bandwidth` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_max_upload_total_bandwidth = 0;
    /// Key `virtualserver_hostbanner_url` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostbanner_url;
    /// Key `virtualserver_hostbanner_gfx_url` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbanner_gfx_url;
    /// Key `virtualserver_hostbanner_gfx_interval` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostbanner_gfx_interval = 0;
    /// Key `virtualserver_complain_autoban_count` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_autoban_count = 0;
    /// Key `virtualserver_complain_autoban_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_autoban_time = 0;
    /// Key `virtualserver_complain_remove_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_remove_time = 0;
    /// Key `virtualserver_min_clients_in_channel_before_forced_silence` of the reply; -1 when the
    /// reply lacks it.
    std::int64_t virtualserver_min_clients_in_channel_before_forced_silence = 0;
    /// Key `virtualserver_priority_speaker_dimm_modificator` of the reply; -1.0 when the reply
    /// lacks it.
    double virtualserver_priority_speaker_dimm_modificator = 0;
    /// Key `virtualserver_id` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_id = 0;
    /// Key `virtualserver_antiflood_points_tick_reduce` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_tick_reduce = 0;
    /// Key `virtualserver_antiflood_points_needed_warning` of the reply; -1 when the reply lacks
    /// it.
    std::int64_t virtualserver_antiflood_points_needed_warning = 0;
    /// Key `virtualserver_antiflood_points_needed_kick` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_needed_kick = 0;
    /// Key `virtualserver_antiflood_points_needed_ban` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_needed_ban = 0;
    /// Key `virtualserver_antiflood_ban_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_ban_time = 0;
    /// Key `virtualserver_antiflood_points_needed_command_stop` of the reply; -1 when the reply
    /// lacks it.
    std::int64_t virtualserver_antiflood_points_needed_command_stop = 0;
    /// Key `virtualserver_antiflood_points_needed_ip_ban` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_needed_ip_ban = 0;
    /// Key `virtualserver_antiflood_points_needed_command_block` of the reply; -1 when the reply
    /// lacks it.
    std::int64_t virtualserver_antiflood_points_needed_command_block = 0;
    /// Key `virtualserver_antiflood_points_needed_ip_block` of the reply; -1 when the reply lacks
    /// it.
    std::int64_t virtualserver_antiflood_points_needed_ip_block = 0;
    /// Key `virtualserver_client_connections` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_client_connections = 0;
    /// Key `virtualserver_query_client_connections` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_query_client_connections = 0;
    /// Key `virtualserver_hostbutton_tooltip` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbutton_tooltip;
    /// Key `virtualserver_hostbutton_url` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostbutton_url;
    /// Key `virtualserver_hostbutton_gfx_url` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbutton_gfx_url;
    /// Key `virtualserver_queryclientsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_queryclientsonline = 0;
    /// Key `virtualserver_download_quota` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_download_quota = 0;
    /// Key `virtualserver_upload_quota` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_upload_quota = 0;
    /// Key `virtualserver_month_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_month_bytes_downloaded = 0;
    /// Key `virtualserver_month_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_month_bytes_uploaded = 0;
    /// Key `virtualserver_total_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_total_bytes_downloaded = 0;
    /// Key `virtualserver_total_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_total_bytes_uploaded = 0;
    /// Key `virtualserver_port` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_port = 0;
    /// Key `virtualserver_autostart` of the reply, true when it is 1; false when the reply lacks
    /// it.
    bool virtualserver_autostart = false;
    /// Key `virtualserver_machine_id` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_machine_id;
    /// Key `virtualserver_needed_identity_security_level` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_needed_identity_security_level = 0;
    /// Key `virtualserver_log_client` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_client = 0;
    /// Key `virtualserver_log_query` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_query = 0;
    /// Key `virtualserver_log_channel` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_channel = 0;
    /// Key `virtualserver_log_permissions` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_permissions = 0;
    /// Key `virtualserver_log_server` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_server = 0;
    /// Key `virtualserver_log_filetransfer` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_filetransfer = 0;
    /// Key `virtualserver_min_client_version` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_min_client_version = 0;
    /// Key `virtualserver_name_phonetic` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_name_phonetic;
    /// Key `virtualserver_icon_id` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_icon_id = 0;
    /// Key `virtualserver_reserved_slots` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_reserved_slots = 0;
    /// Key `virtualserver_total_packetloss_speech` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_speech = 0;
    /// Key `virtualserver_total_packetloss_keepalive` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_keepalive = 0;
    /// Key `virtualserver_total_packetloss_control` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_control = 0;
    /// Key `virtualserver_total_packetloss_total` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_total = 0;
    /// Key `virtualserver_total_ping` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_ping = 0;
    /// Key `virtualserver_ip` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_ip;
    /// Key `virtualserver_weblist_enabled` of the reply, true when it is 1; false when the reply
    /// lacks it.
    bool virtualserver_weblist_enabled = false;
    /// Key `virtualserver_ask_for_privilegekey` of the reply, true when it is 1; false when the
    /// reply lacks it.
    bool virtualserver_ask_for_privilegekey = false;
    /// Key `virtualserver_hostbanner_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostbanner_mode = 0;
    /// Key `virtualserver_channel_temp_delete_delay_default` of the reply; -1 when the reply lacks
    /// it.
    std::int64_t virtualserver_channel_temp_delete_delay_default = 0;
    /// Key `virtualserver_status` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_status;
    /// Key `connection_filetransfer_bandwidth_sent` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    /// Key `connection_filetransfer_bandwidth_received` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    /// Key `connection_filetransfer_bytes_sent_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    /// Key `connection_filetransfer_bytes_received_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    /// Key `connection_packets_sent_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_speech = 0;
    /// Key `connection_bytes_sent_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_speech = 0;
    /// Key `connection_packets_received_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_speech = 0;
    /// Key `connection_bytes_received_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_speech = 0;
    /// Key `connection_packets_sent_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_keepalive = 0;
    /// Key `connection_bytes_sent_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_keepalive = 0;
    /// Key `connection_packets_received_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_keepalive = 0;
    /// Key `connection_bytes_received_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_keepalive = 0;
    /// Key `connection_packets_sent_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_control = 0;
    /// Key `connection_bytes_sent_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_control = 0;
    /// Key `connection_packets_received_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_control = 0;
    /// Key `connection_bytes_received_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_control = 0;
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
};

/// Reply of "serverinfo" for servers whose anti-flood thresholds are warning, kick and ban.
/// @ingroup servers
struct TServerInfoAntifloodKickResponse {
    /// Key `virtualserver_unique_identifier` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_unique_identifier;
    /// Key `virtualserver_name` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_name;
    /// Key `virtualserver_welcomemessage` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_welcomemessage;
    /// Key `virtualserver_platform` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_platform;
    /// Key `virtualserver_version` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_version;
    /// Key `virtualserver_maxclients` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_maxclients = 0;
    /// Key `virtualserver_password` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_password;
    /// Key `virtualserver_clientsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_clientsonline = 0;
    /// Key `virtualserver_channelsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_channelsonline = 0;
    /// Key `virtualserver_created` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_created = 0;
    /// Key `virtualserver_uptime` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_uptime = 0;
    /// Key `virtualserver_codec_encryption_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_codec_encryption_mode = 0;
    /// Key `virtualserver_hostmessage` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostmessage;
    /// Key `virtualserver_hostmessage_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostmessage_mode = 0;
    /// Key `virtualserver_filebase` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_filebase;
    /// Key `virtualserver_default_server_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_server_group = 0;
    /// Key `virtualserver_default_channel_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_channel_group = 0;
    /// Key `virtualserver_flag_password` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_flag_password = 0;
    /// Key `virtualserver_default_channel_admin_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_channel_admin_group = 0;
    /// Key `virtualserver_max_download_total_bandwidth` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_max_download_total_bandwidth = 0;
    /// Key `virtualserver_max_upload_total_bandwidth` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_max_upload_total_bandwidth = 0;
    /// Key `virtualserver_hostbanner_url` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostbanner_url;
    /// Key `virtualserver_hostbanner_gfx_url` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbanner_gfx_url;
    /// Key `virtualserver_hostbanner_gfx_interval` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostbanner_gfx_interval = 0;
    /// Key `virtualserver_complain_autoban_count` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_autoban_count = 0;
    /// Key `virtualserver_complain_autoban_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_autoban_time = 0;
    /// Key `virtualserver_complain_remove_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_remove_time = 0;
    /// Key `virtualserver_min_clients_in_channel_before_forced_silence` of the reply; -1 when the
    /// reply lacks it.
    std::int64_t virtualserver_min_clients_in_channel_before_forced_silence = 0;
    /// Key `virtualserver_priority_speaker_dimm_modificator` of the reply; -1.0 when the reply
    /// lacks it.
    double virtualserver_priority_speaker_dimm_modificator = 0;
    /// Key `virtualserver_id` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_id = 0;
    /// Key `virtualserver_antiflood_points_tick_reduce` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_tick_reduce = 0;
    /// Key `virtualserver_antiflood_points_needed_warning` of the reply; -1 when the reply lacks
    /// it.
    std::int64_t virtualserver_antiflood_points_needed_warning = 0;
    /// Key `virtualserver_antiflood_points_needed_kick` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_needed_kick = 0;
    /// Key `virtualserver_antiflood_points_needed_ban` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_needed_ban = 0;
    /// Key `virtualserver_antiflood_ban_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_ban_time = 0;
    /// Key `virtualserver_client_connections` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_client_connections = 0;
    /// Key `virtualserver_query_client_connections` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_query_client_connections = 0;
    /// Key `virtualserver_hostbutton_tooltip` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbutton_tooltip;
    /// Key `virtualserver_hostbutton_url` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostbutton_url;
    /// Key `virtualserver_hostbutton_gfx_url` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbutton_gfx_url;
    /// Key `virtualserver_queryclientsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_queryclientsonline = 0;
    /// Key `virtualserver_download_quota` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_download_quota = 0;
    /// Key `virtualserver_upload_quota` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_upload_quota = 0;
    /// Key `virtualserver_month_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_month_bytes_downloaded = 0;
    /// Key `virtualserver_month_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_month_bytes_uploaded = 0;
    /// Key `virtualserver_total_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_total_bytes_downloaded = 0;
    /// Key `virtualserver_total_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_total_bytes_uploaded = 0;
    /// Key `virtualserver_port` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_port = 0;
    /// Key `virtualserver_autostart` of the reply, true when it is 1; false when the reply lacks
    /// it.
    bool virtualserver_autostart = false;
    /// Key `virtualserver_machine_id` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_machine_id;
    /// Key `virtualserver_needed_identity_security_level` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_needed_identity_security_level = 0;
    /// Key `virtualserver_log_client` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_client = 0;
    /// Key `virtualserver_log_query` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_query = 0;
    /// Key `virtualserver_log_channel` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_channel = 0;
    /// Key `virtualserver_log_permissions` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_permissions = 0;
    /// Key `virtualserver_log_server` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_server = 0;
    /// Key `virtualserver_log_filetransfer` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_filetransfer = 0;
    /// Key `virtualserver_min_client_version` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_min_client_version = 0;
    /// Key `virtualserver_name_phonetic` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_name_phonetic;
    /// Key `virtualserver_icon_id` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_icon_id = 0;
    /// Key `virtualserver_reserved_slots` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_reserved_slots = 0;
    /// Key `virtualserver_total_packetloss_speech` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_speech = 0;
    /// Key `virtualserver_total_packetloss_keepalive` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_keepalive = 0;
    /// Key `virtualserver_total_packetloss_control` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_control = 0;
    /// Key `virtualserver_total_packetloss_total` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_total = 0;
    /// Key `virtualserver_total_ping` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_ping = 0;
    /// Key `virtualserver_ip` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_ip;
    /// Key `virtualserver_weblist_enabled` of the reply, true when it is 1; false when the reply
    /// lacks it.
    bool virtualserver_weblist_enabled = false;
    /// Key `virtualserver_ask_for_privilegekey` of the reply, true when it is 1; false when the
    /// reply lacks it.
    bool virtualserver_ask_for_privilegekey = false;
    /// Key `virtualserver_hostbanner_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostbanner_mode = 0;
    /// Key `virtualserver_status` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_status;
    /// Key `connection_filetransfer_bandwidth_sent` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    /// Key `connection_filetransfer_bandwidth_received` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    /// Key `connection_filetransfer_bytes_sent_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    /// Key `connection_filetransfer_bytes_received_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    /// Key `connection_packets_sent_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_speech = 0;
    /// Key `connection_bytes_sent_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_speech = 0;
    /// Key `connection_packets_received_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_speech = 0;
    /// Key `connection_bytes_received_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_speech = 0;
    /// Key `connection_packets_sent_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_keepalive = 0;
    /// Key `connection_bytes_sent_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_keepalive = 0;
    /// Key `connection_packets_received_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_keepalive = 0;
    /// Key `connection_bytes_received_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_keepalive = 0;
    /// Key `connection_packets_sent_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_control = 0;
    /// Key `connection_bytes_sent_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_control = 0;
    /// Key `connection_packets_received_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_control = 0;
    /// Key `connection_bytes_received_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_control = 0;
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
};

/// Reply of "serverinfo" for servers whose anti-flood thresholds are command stop and IP ban.
/// @ingroup servers
struct TServerInfoAntifloodStopResponse {
    /// Key `virtualserver_unique_identifier` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_unique_identifier;
    /// Key `virtualserver_name` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_name;
    /// Key `virtualserver_welcomemessage` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_welcomemessage;
    /// Key `virtualserver_platform` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_platform;
    /// Key `virtualserver_version` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_version;
    /// Key `virtualserver_maxclients` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_maxclients = 0;
    /// Key `virtualserver_password` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_password;
    /// Key `virtualserver_clientsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_clientsonline = 0;
    /// Key `virtualserver_channelsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_channelsonline = 0;
    /// Key `virtualserver_created` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_created = 0;
    /// Key `virtualserver_uptime` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_uptime = 0;
    /// Key `virtualserver_codec_encryption_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_codec_encryption_mode = 0;
    /// Key `virtualserver_hostmessage` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostmessage;
    /// Key `virtualserver_hostmessage_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostmessage_mode = 0;
    /// Key `virtualserver_filebase` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_filebase;
    /// Key `virtualserver_default_server_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_server_group = 0;
    /// Key `virtualserver_default_channel_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_channel_group = 0;
    /// Key `virtualserver_flag_password` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_flag_password = 0;
    /// Key `virtualserver_default_channel_admin_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_channel_admin_group = 0;
    /// Key `virtualserver_max_download_total_bandwidth` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_max_download_total_bandwidth = 0;
    /// Key `virtualserver_max_upload_total_bandwidth` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_max_upload_total_bandwidth = 0;
    /// Key `virtualserver_hostbanner_url` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostbanner_url;
    /// Key `virtualserver_hostbanner_gfx_url` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbanner_gfx_url;
    /// Key `virtualserver_hostbanner_gfx_interval` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostbanner_gfx_interval = 0;
    /// Key `virtualserver_complain_autoban_count` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_autoban_count = 0;
    /// Key `virtualserver_complain_autoban_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_autoban_time = 0;
    /// Key `virtualserver_complain_remove_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_remove_time = 0;
    /// Key `virtualserver_min_clients_in_channel_before_forced_silence` of the reply; -1 when the
    /// reply lacks it.
    std::int64_t virtualserver_min_clients_in_channel_before_forced_silence = 0;
    /// Key `virtualserver_priority_speaker_dimm_modificator` of the reply; -1.0 when the reply
    /// lacks it.
    double virtualserver_priority_speaker_dimm_modificator = 0;
    /// Key `virtualserver_id` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_id = 0;
    /// Key `virtualserver_antiflood_points_tick_reduce` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_tick_reduce = 0;
    /// Key `virtualserver_antiflood_points_needed_command_stop` of the reply; -1 when the reply
    /// lacks it.
    std::int64_t virtualserver_antiflood_points_needed_command_stop = 0;
    /// Key `virtualserver_antiflood_points_needed_ip_ban` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_needed_ip_ban = 0;
    /// Key `virtualserver_client_connections` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_client_connections = 0;
    /// Key `virtualserver_query_client_connections` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_query_client_connections = 0;
    /// Key `virtualserver_hostbutton_tooltip` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbutton_tooltip;
    /// Key `virtualserver_hostbutton_url` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostbutton_url;
    /// Key `virtualserver_hostbutton_gfx_url` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbutton_gfx_url;
    /// Key `virtualserver_queryclientsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_queryclientsonline = 0;
    /// Key `virtualserver_download_quota` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_download_quota = 0;
    /// Key `virtualserver_upload_quota` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_upload_quota = 0;
    /// Key `virtualserver_month_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_month_bytes_downloaded = 0;
    /// Key `virtualserver_month_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_month_bytes_uploaded = 0;
    /// Key `virtualserver_total_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_total_bytes_downloaded = 0;
    /// Key `virtualserver_total_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_total_bytes_uploaded = 0;
    /// Key `virtualserver_port` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_port = 0;
    /// Key `virtualserver_autostart` of the reply, true when it is 1; false when the reply lacks
    /// it.
    bool virtualserver_autostart = false;
    /// Key `virtualserver_machine_id` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_machine_id;
    /// Key `virtualserver_needed_identity_security_level` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_needed_identity_security_level = 0;
    /// Key `virtualserver_log_client` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_client = 0;
    /// Key `virtualserver_log_query` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_query = 0;
    /// Key `virtualserver_log_channel` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_channel = 0;
    /// Key `virtualserver_log_permissions` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_permissions = 0;
    /// Key `virtualserver_log_server` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_server = 0;
    /// Key `virtualserver_log_filetransfer` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_filetransfer = 0;
    /// Key `virtualserver_min_client_version` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_min_client_version = 0;
    /// Key `virtualserver_name_phonetic` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_name_phonetic;
    /// Key `virtualserver_icon_id` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_icon_id = 0;
    /// Key `virtualserver_reserved_slots` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_reserved_slots = 0;
    /// Key `virtualserver_total_packetloss_speech` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_speech = 0;
    /// Key `virtualserver_total_packetloss_keepalive` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_keepalive = 0;
    /// Key `virtualserver_total_packetloss_control` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_control = 0;
    /// Key `virtualserver_total_packetloss_total` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_total = 0;
    /// Key `virtualserver_total_ping` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_ping = 0;
    /// Key `virtualserver_ip` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_ip;
    /// Key `virtualserver_weblist_enabled` of the reply, true when it is 1; false when the reply
    /// lacks it.
    bool virtualserver_weblist_enabled = false;
    /// Key `virtualserver_ask_for_privilegekey` of the reply, true when it is 1; false when the
    /// reply lacks it.
    bool virtualserver_ask_for_privilegekey = false;
    /// Key `virtualserver_hostbanner_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostbanner_mode = 0;
    /// Key `virtualserver_status` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_status;
    /// Key `connection_filetransfer_bandwidth_sent` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    /// Key `connection_filetransfer_bandwidth_received` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    /// Key `connection_filetransfer_bytes_sent_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    /// Key `connection_filetransfer_bytes_received_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    /// Key `connection_packets_sent_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_speech = 0;
    /// Key `connection_bytes_sent_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_speech = 0;
    /// Key `connection_packets_received_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_speech = 0;
    /// Key `connection_bytes_received_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_speech = 0;
    /// Key `connection_packets_sent_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_keepalive = 0;
    /// Key `connection_bytes_sent_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_keepalive = 0;
    /// Key `connection_packets_received_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_keepalive = 0;
    /// Key `connection_bytes_received_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_keepalive = 0;
    /// Key `connection_packets_sent_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_control = 0;
    /// Key `connection_bytes_sent_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_control = 0;
    /// Key `connection_packets_received_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_control = 0;
    /// Key `connection_bytes_received_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_control = 0;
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
};

/// Reply of "serverinfo" for servers whose anti-flood thresholds are command block and IP block.
/// @ingroup servers
struct TServerInfoAntifloodBlockResponse {
    /// Key `virtualserver_unique_identifier` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_unique_identifier;
    /// Key `virtualserver_name` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_name;
    /// Key `virtualserver_welcomemessage` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_welcomemessage;
    /// Key `virtualserver_platform` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_platform;
    /// Key `virtualserver_version` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_version;
    /// Key `virtualserver_maxclients` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_maxclients = 0;
    /// Key `virtualserver_password` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_password;
    /// Key `virtualserver_clientsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_clientsonline = 0;
    /// Key `virtualserver_channelsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_channelsonline = 0;
    /// Key `virtualserver_created` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_created = 0;
    /// Key `virtualserver_uptime` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_uptime = 0;
    /// Key `virtualserver_codec_encryption_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_codec_encryption_mode = 0;
    /// Key `virtualserver_hostmessage` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostmessage;
    /// Key `virtualserver_hostmessage_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostmessage_mode = 0;
    /// Key `virtualserver_filebase` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_filebase;
    /// Key `virtualserver_default_server_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_server_group = 0;
    /// Key `virtualserver_default_channel_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_channel_group = 0;
    /// Key `virtualserver_flag_password` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_flag_password = 0;
    /// Key `virtualserver_default_channel_admin_group` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_default_channel_admin_group = 0;
    /// Key `virtualserver_max_download_total_bandwidth` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_max_download_total_bandwidth = 0;
    /// Key `virtualserver_max_upload_total_bandwidth` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_max_upload_total_bandwidth = 0;
    /// Key `virtualserver_hostbanner_url` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostbanner_url;
    /// Key `virtualserver_hostbanner_gfx_url` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbanner_gfx_url;
    /// Key `virtualserver_hostbanner_gfx_interval` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostbanner_gfx_interval = 0;
    /// Key `virtualserver_complain_autoban_count` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_autoban_count = 0;
    /// Key `virtualserver_complain_autoban_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_autoban_time = 0;
    /// Key `virtualserver_complain_remove_time` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_complain_remove_time = 0;
    /// Key `virtualserver_min_clients_in_channel_before_forced_silence` of the reply; -1 when the
    /// reply lacks it.
    std::int64_t virtualserver_min_clients_in_channel_before_forced_silence = 0;
    /// Key `virtualserver_priority_speaker_dimm_modificator` of the reply; -1.0 when the reply
    /// lacks it.
    double virtualserver_priority_speaker_dimm_modificator = 0;
    /// Key `virtualserver_id` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_id = 0;
    /// Key `virtualserver_antiflood_points_tick_reduce` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_antiflood_points_tick_reduce = 0;
    /// Key `virtualserver_antiflood_points_needed_command_block` of the reply; -1 when the reply
    /// lacks it.
    std::int64_t virtualserver_antiflood_points_needed_command_block = 0;
    /// Key `virtualserver_antiflood_points_needed_ip_block` of the reply; -1 when the reply lacks
    /// it.
    std::int64_t virtualserver_antiflood_points_needed_ip_block = 0;
    /// Key `virtualserver_client_connections` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_client_connections = 0;
    /// Key `virtualserver_query_client_connections` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_query_client_connections = 0;
    /// Key `virtualserver_hostbutton_tooltip` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbutton_tooltip;
    /// Key `virtualserver_hostbutton_url` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_hostbutton_url;
    /// Key `virtualserver_hostbutton_gfx_url` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_hostbutton_gfx_url;
    /// Key `virtualserver_queryclientsonline` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_queryclientsonline = 0;
    /// Key `virtualserver_download_quota` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_download_quota = 0;
    /// Key `virtualserver_upload_quota` of the reply; 0 when the reply lacks it.
    std::uint64_t virtualserver_upload_quota = 0;
    /// Key `virtualserver_month_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_month_bytes_downloaded = 0;
    /// Key `virtualserver_month_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_month_bytes_uploaded = 0;
    /// Key `virtualserver_total_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_total_bytes_downloaded = 0;
    /// Key `virtualserver_total_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_total_bytes_uploaded = 0;
    /// Key `virtualserver_port` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_port = 0;
    /// Key `virtualserver_autostart` of the reply, true when it is 1; false when the reply lacks
    /// it.
    bool virtualserver_autostart = false;
    /// Key `virtualserver_machine_id` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_machine_id;
    /// Key `virtualserver_needed_identity_security_level` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_needed_identity_security_level = 0;
    /// Key `virtualserver_log_client` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_client = 0;
    /// Key `virtualserver_log_query` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_query = 0;
    /// Key `virtualserver_log_channel` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_channel = 0;
    /// Key `virtualserver_log_permissions` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_permissions = 0;
    /// Key `virtualserver_log_server` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_server = 0;
    /// Key `virtualserver_log_filetransfer` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_log_filetransfer = 0;
    /// Key `virtualserver_min_client_version` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_min_client_version = 0;
    /// Key `virtualserver_name_phonetic` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_name_phonetic;
    /// Key `virtualserver_icon_id` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_icon_id = 0;
    /// Key `virtualserver_reserved_slots` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_reserved_slots = 0;
    /// Key `virtualserver_total_packetloss_speech` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_speech = 0;
    /// Key `virtualserver_total_packetloss_keepalive` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_keepalive = 0;
    /// Key `virtualserver_total_packetloss_control` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_control = 0;
    /// Key `virtualserver_total_packetloss_total` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_packetloss_total = 0;
    /// Key `virtualserver_total_ping` of the reply; -1.0 when the reply lacks it.
    double virtualserver_total_ping = 0;
    /// Key `virtualserver_ip` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_ip;
    /// Key `virtualserver_weblist_enabled` of the reply, true when it is 1; false when the reply
    /// lacks it.
    bool virtualserver_weblist_enabled = false;
    /// Key `virtualserver_ask_for_privilegekey` of the reply, true when it is 1; false when the
    /// reply lacks it.
    bool virtualserver_ask_for_privilegekey = false;
    /// Key `virtualserver_hostbanner_mode` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_hostbanner_mode = 0;
    /// Key `virtualserver_status` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_status;
    /// Key `connection_filetransfer_bandwidth_sent` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    /// Key `connection_filetransfer_bandwidth_received` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    /// Key `connection_filetransfer_bytes_sent_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    /// Key `connection_filetransfer_bytes_received_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_received_total = 0;
    /// Key `connection_packets_sent_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_speech = 0;
    /// Key `connection_bytes_sent_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_speech = 0;
    /// Key `connection_packets_received_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_speech = 0;
    /// Key `connection_bytes_received_speech` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_speech = 0;
    /// Key `connection_packets_sent_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_keepalive = 0;
    /// Key `connection_bytes_sent_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_keepalive = 0;
    /// Key `connection_packets_received_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_keepalive = 0;
    /// Key `connection_bytes_received_keepalive` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_keepalive = 0;
    /// Key `connection_packets_sent_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_sent_control = 0;
    /// Key `connection_bytes_sent_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_sent_control = 0;
    /// Key `connection_packets_received_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_packets_received_control = 0;
    /// Key `connection_bytes_received_control` of the reply; -1 when the reply lacks it.
    std::int64_t connection_bytes_received_control = 0;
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
};
/// Reply of "serverrequestconnectioninfo".
/// @ingroup servers
struct TServerRequestConnectionInfoResponse {
    /// Key `connection_filetransfer_bandwidth_sent` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_sent = 0;
    /// Key `connection_filetransfer_bandwidth_received` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bandwidth_received = 0;
    /// Key `connection_filetransfer_bytes_sent_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_sent_total = 0;
    /// Key `connection_filetransfer_bytes_received_total` of the reply; -1 when the reply lacks it.
    std::int64_t connection_filetransfer_bytes_received_total = 0;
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
    /// Key `connection_packetloss_total` of the reply; -1.0 when the reply lacks it.
    double connection_packetloss_total = 0;
    /// Key `connection_ping` of the reply; -1.0 when the reply lacks it.
    double connection_ping = 0;
};

/// Reply of "servertemppasswordlist": one element per temporary password.
/// @ingroup servers
struct TServerTempPasswordListResponse {
    /// Key `nickname` of each entry, unescaped; empty for an entry without it.
    StringArray nickname;
    /// Key `uid` of each entry, unescaped; empty for an entry without it.
    StringArray uid;
    /// Key `desc` of each entry, unescaped; empty for an entry without it.
    StringArray desc;
    /// Key `pw_clear` of each entry, unescaped; empty for an entry without it.
    StringArray pw_clear;
    /// Key `start` of each entry; -1 for an entry without it.
    Int64Array start;
    /// Key `end` of each entry; -1 for an entry without it.
    Int64Array end;
    /// Key `tcid` of each entry; -1 for an entry without it.
    Int64Array tcid;
};

/// Reply of "logview" with a limit count: one element per log entry.
/// @ingroup servers
struct TLogViewResponse {
    /// Key `timestamp` of each entry; -1 for an entry without it.
    Int64Array timestamp;
    /// Key `level` of each entry; 255 for an entry without it.
    ByteArray level;
    /// Key `channel` of each entry, unescaped; empty for an entry without it.
    StringArray channel;
    /// Key `msg` of each entry, unescaped; empty for an entry without it.
    StringArray msg;
};

/// Reply of "logview" with lines and a begin position: the position and size come from the
/// first entry that holds them; one element of l per entry.
/// @ingroup servers
struct TLogView301Response {
    /// Key `last_pos` of the reply; -1 when the reply lacks it.
    std::int64_t last_pos = 0;
    /// Key `file_size` of the reply; -1 when the reply lacks it.
    std::int64_t file_size = 0;
    /// Key `l` of each entry, unescaped; empty for an entry without it.
    StringArray l;
};

/// Reply of "whoami": the query connection's own client and virtual server.
/// @ingroup servers
struct TWhoAmIResponse {
    /// Key `virtualserver_status` of the reply, unescaped; empty when the reply lacks it.
    std::u16string virtualserver_status;
    /// Key `virtualserver_unique_identifier` of the reply, unescaped; empty when the reply lacks
    /// it.
    std::u16string virtualserver_unique_identifier;
    /// Key `virtualserver_port` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_port = 0;
    /// Key `virtualserver_id` of the reply; -1 when the reply lacks it.
    std::int64_t virtualserver_id = 0;
    /// Key `client_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_id = 0;
    /// Key `client_channel_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_channel_id = 0;
    /// Key `client_nickname` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_nickname;
    /// Key `client_database_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_database_id = 0;
    /// Key `client_login_name` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_login_name;
    /// Key `client_unique_identifier` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_unique_identifier;
    /// Key `client_origin_server_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_origin_server_id = 0;
};

}  // namespace KestrunTS3A
