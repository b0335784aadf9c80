// Response records of the instance and virtual-server administration family.
#pragma once

#include <cstdint>
#include <string>

#include "query/types.h"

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
