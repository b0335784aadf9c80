// Instance and virtual-server administration: version, host and instance figures, bindings,
// the virtual servers' list, life cycle and properties, stopping the server process, temporary
// server passwords, snapshots, text messages, the server log, whoami, plugin and client-side
// commands.
#include "query/record_fill.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using THost = THostInfoResponse;
// Each row pairs a key of the `hostinfo` record with the member of THostInfoResponse that it
// fills. HostInfo hands the table to FillRecord together with the reply's data, so a new figure
// needs both a member and a row here.
constexpr TRecordField<THost> HostInfoFields[] = {
    {u"instance_uptime", &THost::instance_uptime},
    {u"host_timestamp_utc", &THost::host_timestamp_utc},
    {u"virtualservers_running_total", &THost::virtualservers_running_total},
    {u"virtualservers_total_maxclients", &THost::virtualservers_total_maxclients},
    {u"virtualservers_total_clients_online", &THost::virtualservers_total_clients_online},
    {u"virtualservers_total_channels_online", &THost::virtualservers_total_channels_online},
    {u"connection_filetransfer_bandwidth_sent", &THost::connection_filetransfer_bandwidth_sent},
    {u"connection_filetransfer_bandwidth_received",
     &THost::connection_filetransfer_bandwidth_received},
    {u"connection_filetransfer_bytes_sent_total", &THost::connection_filetransfer_bytes_sent_total},
    {u"connection_filetransfer_bytes_received_total",
     &THost::connection_filetransfer_bytes_received_total},
    {u"connection_packets_sent_total", &THost::connection_packets_sent_total},
    {u"connection_bytes_sent_total", &THost::connection_bytes_sent_total},
    {u"connection_packets_received_total", &THost::connection_packets_received_total},
    {u"connection_bytes_received_total", &THost::connection_bytes_received_total},
    {u"connection_bandwidth_sent_last_second_total",
     &THost::connection_bandwidth_sent_last_second_total},
    {u"connection_bandwidth_sent_last_minute_total",
     &THost::connection_bandwidth_sent_last_minute_total},
    {u"connection_bandwidth_received_last_second_total",
     &THost::connection_bandwidth_received_last_second_total},
    {u"connection_bandwidth_received_last_minute_total",
     &THost::connection_bandwidth_received_last_minute_total},
};

using TInstance = TInstanceInfoResponse;
// Rows for the `instanceinfo` record, read by InstanceInfo through FillRecord in the same way as
// HostInfoFields. A member without a row here is not filled by InstanceInfo.
constexpr TRecordField<TInstance> InstanceInfoFields[] = {
    {u"serverinstance_database_version", &TInstance::serverinstance_database_version},
    {u"serverinstance_filetransfer_port", &TInstance::serverinstance_filetransfer_port},
    {u"serverinstance_max_download_total_bandwidth",
     &TInstance::serverinstance_max_download_total_bandwidth},
    {u"serverinstance_max_upload_total_bandwidth",
     &TInstance::serverinstance_max_upload_total_bandwidth},
    {u"serverinstance_guest_serverquery_group", &TInstance::serverinstance_guest_serverquery_group},
    {u"serverinstance_serverquery_flood_commands",
     &TInstance::serverinstance_serverquery_flood_commands},
    {u"serverinstance_serverquery_flood_time", &TInstance::serverinstance_serverquery_flood_time},
    {u"serverinstance_serverquery_ban_time", &TInstance::serverinstance_serverquery_ban_time},
    {u"serverinstance_template_serveradmin_group",
     &TInstance::serverinstance_template_serveradmin_group},
    {u"serverinstance_template_serverdefault_group",
     &TInstance::serverinstance_template_serverdefault_group},
    {u"serverinstance_template_channeladmin_group",
     &TInstance::serverinstance_template_channeladmin_group},
    {u"serverinstance_template_channeldefault_group",
     &TInstance::serverinstance_template_channeldefault_group},
    {u"serverinstance_permissions_version", &TInstance::serverinstance_permissions_version},
    {u"serverinstance_pending_connections_per_ip",
     &TInstance::serverinstance_pending_connections_per_ip},
};

// The rows of the four shapes of the "serverinfo" record, in record order. A block of rows that
// some shapes lack is a table of its own, walked only for the shapes that have it.
template <typename T>
constexpr TRecordField<T> ServerInfoHead[] = {
    {u"virtualserver_unique_identifier", &T::virtualserver_unique_identifier},
    {u"virtualserver_name", &T::virtualserver_name},
    {u"virtualserver_welcomemessage", &T::virtualserver_welcomemessage},
    {u"virtualserver_platform", &T::virtualserver_platform},
    {u"virtualserver_version", &T::virtualserver_version},
    {u"virtualserver_maxclients", &T::virtualserver_maxclients},
    {u"virtualserver_password", &T::virtualserver_password},
    {u"virtualserver_clientsonline", &T::virtualserver_clientsonline},
    {u"virtualserver_channelsonline", &T::virtualserver_channelsonline},
    {u"virtualserver_created", &T::virtualserver_created},
    {u"virtualserver_uptime", &T::virtualserver_uptime},
    {u"virtualserver_codec_encryption_mode", &T::virtualserver_codec_encryption_mode},
    {u"virtualserver_hostmessage", &T::virtualserver_hostmessage},
    {u"virtualserver_hostmessage_mode", &T::virtualserver_hostmessage_mode},
    {u"virtualserver_filebase", &T::virtualserver_filebase},
    {u"virtualserver_default_server_group", &T::virtualserver_default_server_group},
    {u"virtualserver_default_channel_group", &T::virtualserver_default_channel_group},
    {u"virtualserver_flag_password", &T::virtualserver_flag_password},
    {u"virtualserver_default_channel_admin_group", &T::virtualserver_default_channel_admin_group},
    {u"virtualserver_max_download_total_bandwidth", &T::virtualserver_max_download_total_bandwidth},
    {u"virtualserver_max_upload_total_bandwidth", &T::virtualserver_max_upload_total_bandwidth},
    {u"virtualserver_hostbanner_url", &T::virtualserver_hostbanner_url},
    {u"virtualserver_hostbanner_gfx_url", &T::virtualserver_hostbanner_gfx_url},
    {u"virtualserver_hostbanner_gfx_interval", &T::virtualserver_hostbanner_gfx_interval},
    {u"virtualserver_complain_autoban_count", &T::virtualserver_complain_autoban_count},
    {u"virtualserver_complain_autoban_time", &T::virtualserver_complain_autoban_time},
    {u"virtualserver_complain_remove_time", &T::virtualserver_complain_remove_time},
    {u"virtualserver_min_clients_in_channel_before_forced_silence",
     &T::virtualserver_min_clients_in_channel_before_forced_silence},
    {u"virtualserver_priority_speaker_dimm_modificator",
     &T::virtualserver_priority_speaker_dimm_modificator},
    {u"virtualserver_id", &T::virtualserver_id},
    {u"virtualserver_antiflood_points_tick_reduce", &T::virtualserver_antiflood_points_tick_reduce},
};

// Filled only for the serverinfo shapes whose type has virtualserver_antiflood_points_needed_kick.
// FillServerInfo names this table only inside an `if constexpr` branch that checks that member.
// For any other shape the branch is discarded and the table is never instantiated, so its member
// pointers, which would not compile for that type, are never formed.
template <typename T>
constexpr TRecordField<T> AntifloodKickFields[] = {
    {u"virtualserver_antiflood_points_needed_warning",
     &T::virtualserver_antiflood_points_needed_warning},
    {u"virtualserver_antiflood_points_needed_kick", &T::virtualserver_antiflood_points_needed_kick},
    {u"virtualserver_antiflood_points_needed_ban", &T::virtualserver_antiflood_points_needed_ban},
    {u"virtualserver_antiflood_ban_time", &T::virtualserver_antiflood_ban_time},
};

// Guarded in FillServerInfo by virtualserver_antiflood_points_needed_command_stop, in the same way
// as AntifloodKickFields. It is walked after the kick block and before the block rows, keeping
// record order.
template <typename T>
constexpr TRecordField<T> AntifloodStopFields[] = {
    {u"virtualserver_antiflood_points_needed_command_stop",
     &T::virtualserver_antiflood_points_needed_command_stop},
    {u"virtualserver_antiflood_points_needed_ip_ban",
     &T::virtualserver_antiflood_points_needed_ip_ban},
};

// Guarded in FillServerInfo by virtualserver_antiflood_points_needed_command_block. A shape may
// have any combination of the three antiflood blocks, because each has its own check.
template <typename T>
constexpr TRecordField<T> AntifloodBlockFields[] = {
    {u"virtualserver_antiflood_points_needed_command_block",
     &T::virtualserver_antiflood_points_needed_command_block},
    {u"virtualserver_antiflood_points_needed_ip_block",
     &T::virtualserver_antiflood_points_needed_ip_block},
};

// Walked for every shape, after whichever antiflood blocks that shape has. Every serverinfo type
// must therefore have each member named here, or FillServerInfo does not compile for it.
template <typename T>
constexpr TRecordField<T> ServerInfoMiddle[] = {
    {u"virtualserver_client_connections", &T::virtualserver_client_connections},
    {u"virtualserver_query_client_connections", &T::virtualserver_query_client_connections},
    {u"virtualserver_hostbutton_tooltip", &T::virtualserver_hostbutton_tooltip},
    {u"virtualserver_hostbutton_url", &T::virtualserver_hostbutton_url},
    {u"virtualserver_hostbutton_gfx_url", &T::virtualserver_hostbutton_gfx_url},
    {u"virtualserver_queryclientsonline", &T::virtualserver_queryclientsonline},
    {u"virtualserver_download_quota", &T::virtualserver_download_quota},
    {u"virtualserver_upload_quota", &T::virtualserver_upload_quota},
    {u"virtualserver_month_bytes_downloaded", &T::virtualserver_month_bytes_downloaded},
    {u"virtualserver_month_bytes_uploaded", &T::virtualserver_month_bytes_uploaded},
    {u"virtualserver_total_bytes_downloaded", &T::virtualserver_total_bytes_downloaded},
    {u"virtualserver_total_bytes_uploaded", &T::virtualserver_total_bytes_uploaded},
    {u"virtualserver_port", &T::virtualserver_port},
    {u"virtualserver_autostart", &T::virtualserver_autostart},
    {u"virtualserver_machine_id", &T::virtualserver_machine_id},
    {u"virtualserver_needed_identity_security_level",
     &T::virtualserver_needed_identity_security_level},
    {u"virtualserver_log_client", &T::virtualserver_log_client},
    {u"virtualserver_log_query", &T::virtualserver_log_query},
    {u"virtualserver_log_channel", &T::virtualserver_log_channel},
    {u"virtualserver_log_permissions", &T::virtualserver_log_permissions},
    {u"virtualserver_log_server", &T::virtualserver_log_server},
    {u"virtualserver_log_filetransfer", &T::virtualserver_log_filetransfer},
    {u"virtualserver_min_client_version", &T::virtualserver_min_client_version},
    {u"virtualserver_name_phonetic", &T::virtualserver_name_phonetic},
    {u"virtualserver_icon_id", &T::virtualserver_icon_id},
    {u"virtualserver_reserved_slots", &T::virtualserver_reserved_slots},
    {u"virtualserver_total_packetloss_speech", &T::virtualserver_total_packetloss_speech},
    {u"virtualserver_total_packetloss_keepalive", &T::virtualserver_total_packetloss_keepalive},
    {u"virtualserver_total_packetloss_control", &T::virtualserver_total_packetloss_control},
    {u"virtualserver_total_packetloss_total", &T::virtualserver_total_packetloss_total},
    {u"virtualserver_total_ping", &T::virtualserver_total_ping},
    {u"virtualserver_ip", &T::virtualserver_ip},
    {u"virtualserver_weblist_enabled", &T::virtualserver_weblist_enabled},
    {u"virtualserver_ask_for_privilegekey", &T::virtualserver_ask_for_privilegekey},
    {u"virtualserver_hostbanner_mode", &T::virtualserver_hostbanner_mode},
};

// A one-row table, so that the temp-delete delay can be skipped on its own. It is walked only when
// the type has virtualserver_channel_temp_delete_delay_default, between the middle rows and the
// tail.
template <typename T>
constexpr TRecordField<T> TempDeleteDelayFields[] = {
    {u"virtualserver_channel_temp_delete_delay_default",
     &T::virtualserver_channel_temp_delete_delay_default},
};

// The last rows of every shape, walked unconditionally after the optional temp-delete row. It
// holds the status and the connection figures.
template <typename T>
constexpr TRecordField<T> ServerInfoTail[] = {
    {u"virtualserver_status", &T::virtualserver_status},
    {u"connection_filetransfer_bandwidth_sent", &T::connection_filetransfer_bandwidth_sent},
    {u"connection_filetransfer_bandwidth_received", &T::connection_filetransfer_bandwidth_received},
    {u"connection_filetransfer_bytes_sent_total", &T::connection_filetransfer_bytes_sent_total},
    {u"connection_filetransfer_bytes_received_total",
     &T::connection_filetransfer_bytes_received_total},
    {u"connection_packets_sent_speech", &T::connection_packets_sent_speech},
    {u"connection_bytes_sent_speech", &T::connection_bytes_sent_speech},
    {u"connection_packets_received_speech", &T::connection_packets_received_speech},
    {u"connection_bytes_received_speech", &T::connection_bytes_received_speech},
    {u"connection_packets_sent_keepalive", &T::connection_packets_sent_keepalive},
    {u"connection_bytes_sent_keepalive", &T::connection_bytes_sent_keepalive},
    {u"connection_packets_received_keepalive", &T::connection_packets_received_keepalive},
    {u"connection_bytes_received_keepalive", &T::connection_bytes_received_keepalive},
    {u"connection_packets_sent_control", &T::connection_packets_sent_control},
    {u"connection_bytes_sent_control", &T::connection_bytes_sent_control},
    {u"connection_packets_received_control", &T::connection_packets_received_control},
    {u"connection_bytes_received_control", &T::connection_bytes_received_control},
    {u"connection_packets_sent_total", &T::connection_packets_sent_total},
    {u"connection_bytes_sent_total", &T::connection_bytes_sent_total},
    {u"connection_packets_received_total", &T::connection_packets_received_total},
    {u"connection_bytes_received_total", &T::connection_bytes_received_total},
    {u"connection_bandwidth_sent_last_second_total",
     &T::connection_bandwidth_sent_last_second_total},
    {u"connection_bandwidth_sent_last_minute_total",
     &T::connection_bandwidth_sent_last_minute_total},
    {u"connection_bandwidth_received_last_second_total",
     &T::connection_bandwidth_received_last_second_total},
    {u"connection_bandwidth_received_last_minute_total",
     &T::connection_bandwidth_received_last_minute_total},
};

// Fills any serverinfo shape from one reply line. It walks the tables in record order: head, then
// the antiflood blocks the type has, then middle, then temp delete delay if present, then tail.
// The same template serves all four ServerInfo overloads, and the type of R alone decides which
// optional tables are walked.
template <typename T>
void FillServerInfo(std::string_view Line, T& R) {
    // The line is parsed once into E, and every FillRecord call below reads from that same entry
    // instead of parsing the line again.
    const TReplyEntry E(Line);
    FillRecord(E, ServerInfoHead<T>, R);
    // The requires-expression is true only when T has that member, so each optional block costs
    // nothing for shapes without it. For example, a shape with the stop rows but not the kick rows
    // skips this call and takes the next one.
    if constexpr (requires { &T::virtualserver_antiflood_points_needed_kick; })
        FillRecord(E, AntifloodKickFields<T>, R);
    if constexpr (requires { &T::virtualserver_antiflood_points_needed_command_stop; })
        FillRecord(E, AntifloodStopFields<T>, R);
    if constexpr (requires { &T::virtualserver_antiflood_points_needed_command_block; })
        FillRecord(E, AntifloodBlockFields<T>, R);
    // Unconditional: every shape has the middle rows.
    FillRecord(E, ServerInfoMiddle<T>, R);
    // Checked last among the optional tables, so a shape with this row gets it after the middle
    // rows and before the tail, as in the record.
    if constexpr (requires { &T::virtualserver_channel_temp_delete_delay_default; })
        FillRecord(E, TempDeleteDelayFields<T>, R);
    FillRecord(E, ServerInfoTail<T>, R);
}

using TConnection = TServerRequestConnectionInfoResponse;
// Rows of the `serverrequestconnectioninfo` record, filled by ServerRequestConnectionInfo through
// FillRecord.
constexpr TRecordField<TConnection> ConnectionInfoFields[] = {
    {u"connection_filetransfer_bandwidth_sent",
     &TConnection::connection_filetransfer_bandwidth_sent},
    {u"connection_filetransfer_bandwidth_received",
     &TConnection::connection_filetransfer_bandwidth_received},
    {u"connection_filetransfer_bytes_sent_total",
     &TConnection::connection_filetransfer_bytes_sent_total},
    {u"connection_filetransfer_bytes_received_total",
     &TConnection::connection_filetransfer_bytes_received_total},
    {u"connection_packets_sent_total", &TConnection::connection_packets_sent_total},
    {u"connection_bytes_sent_total", &TConnection::connection_bytes_sent_total},
    {u"connection_packets_received_total", &TConnection::connection_packets_received_total},
    {u"connection_bytes_received_total", &TConnection::connection_bytes_received_total},
    {u"connection_bandwidth_sent_last_second_total",
     &TConnection::connection_bandwidth_sent_last_second_total},
    {u"connection_bandwidth_sent_last_minute_total",
     &TConnection::connection_bandwidth_sent_last_minute_total},
    {u"connection_bandwidth_received_last_second_total",
     &TConnection::connection_bandwidth_received_last_second_total},
    {u"connection_bandwidth_received_last_minute_total",
     &TConnection::connection_bandwidth_received_last_minute_total},
    {u"connection_connected_time", &TConnection::connection_connected_time},
    {u"connection_packetloss_total", &TConnection::connection_packetloss_total},
    {u"connection_ping", &TConnection::connection_ping},
};

using TWho = TWhoAmIResponse;
// Rows of the `whoami` record, filled by WhoAmI. client_id here is the value that TLiveView
// reports as its own query client's id.
constexpr TRecordField<TWho> WhoAmIFields[] = {
    {u"virtualserver_status", &TWho::virtualserver_status},
    {u"virtualserver_unique_identifier", &TWho::virtualserver_unique_identifier},
    {u"virtualserver_port", &TWho::virtualserver_port},
    {u"virtualserver_id", &TWho::virtualserver_id},
    {u"client_id", &TWho::client_id},
    {u"client_channel_id", &TWho::client_channel_id},
    {u"client_nickname", &TWho::client_nickname},
    {u"client_database_id", &TWho::client_database_id},
    {u"client_login_name", &TWho::client_login_name},
    {u"client_unique_identifier", &TWho::client_unique_identifier},
    {u"client_origin_server_id", &TWho::client_origin_server_id},
};

}  // namespace

// Sends `version` and reads the three fields before checking the error line. On a refusal it asks
// FloodRetryDue whether to send again, with Retried counting attempts from 1. Any refusal it does
// not retry leaves the call unchanged. Response is overwritten on each attempt, so the last
// attempt's reads are what remain.
void TKestrunTS3::Version(TVersionResponse& Response) {
    // The claim spans the whole loop, so a retry's send, reads and error check cannot be
    // interleaved with another thread's command on the same session.
    const TClaim Held(*this);
    // Retried is 1 on the first attempt and grows by one per resend. FloodRetryDue therefore sees
    // how many attempts have already been made.
    for (std::int32_t Retried = 1;; ++Retried) {
        SendCommand(u"version", true, true);
        // The data is read before CheckError. The reads therefore happen on a refused attempt too,
        // and only the error check decides whether the call returns.
        Response.version = ReadString(u"version");
        Response.build = ReadInt64(u"build");
        Response.platform = ReadString(u"platform");
        TError Err;
        try {
            // Returns only when CheckError raises nothing; a refusal reaches the catch below.
            CheckError(Err);
            return;
        } catch (const TTS3Error& Refusal) {
            // When no retry is due, the same TTS3Error is rethrown unchanged. Otherwise the loop
            // goes round and sends `version` again.
            if (!FloodRetryDue(Refusal, Retried)) throw;
        }
    }
}

// Query returns the reply. Its data is mapped onto Response row by row through HostInfoFields.
void TKestrunTS3::HostInfo(THostInfoResponse& Response) {
    const TReply Reply = Query(Line(u"hostinfo"));
    FillRecord(Reply.DataBytes(), HostInfoFields, Response);
}

// Same pattern as HostInfo, with the instanceinfo table.
void TKestrunTS3::InstanceInfo(TInstanceInfoResponse& Response) {
    const TReply Reply = Query(Line(u"instanceinfo"));
    FillRecord(Reply.DataBytes(), InstanceInfoFields, Response);
}

// Wraps one key and one value into one-element arrays and goes through InstanceEdit, so both paths
// send the same command.
void TKestrunTS3::InstanceEditSingle(std::u16string_view Key, std::u16string_view Value) {
    InstanceEdit({std::u16string(Key)}, {std::u16string(Value)});
}

// Execute receives the command name with the parallel Keys and Values arrays; the pairs are
// matched by index.
void TKestrunTS3::InstanceEdit(const StringArray& Keys, const StringArray& Values) {
    Execute(u"instanceedit", Keys, Values);
}

// The bare command text that BindingList sends, with no parameters.
std::u16string TKestrunTS3::BindingListCommand() {
    return u"bindinglist";
}

// One column, ip, is filled from every row of the reply.
void TKestrunTS3::BindingList(TBindingListResponse& Response) {
    Query(BindingListCommand()).ListFill().Column(u"ip", Response.ip).Fill();
}

// Each switch appends its flag only when true, always in this order. For example, UID and Short
// give `serverlist -uid -short`, and all false gives the bare `serverlist`.
std::u16string TKestrunTS3::ServerListCommand(bool UID, bool All, bool Short, bool OnlyOffline) {
    return Line(u"serverlist")
        .Flag(UID, u" -uid")
        .Flag(All, u" -all")
        .Flag(Short, u" -short")
        .Flag(OnlyOffline, u" -onlyoffline")
        .Text();
}

// Which columns are filled follows the same switches that built the command, so the reply's rows
// are read to match what was asked for.
void TKestrunTS3::ServerList(bool UID, bool All, bool Short, bool OnlyOffline,
                             TServerListResponse& Response) {
    const TReply Reply = Query(ServerListCommand(UID, All, Short, OnlyOffline));
    TServerListResponse& R = Response;
    TListFill Fill = Reply.ListFill();
    // These three columns are filled in every case, Short included.
    Fill.Column(u"virtualserver_id", R.virtualserver_id)
        .Column(u"virtualserver_port", R.virtualserver_port)
        .Column(u"virtualserver_status", R.virtualserver_status);
    // With Short, only id, port and status are filled; the other vectors of Response are not
    // touched by this call.
    if (!Short) {
        Fill.Column(u"virtualserver_clientsonline", R.virtualserver_clientsonline)
            .Column(u"virtualserver_queryclientsonline", R.virtualserver_queryclientsonline)
            .Column(u"virtualserver_maxclients", R.virtualserver_maxclients)
            .Column(u"virtualserver_uptime", R.virtualserver_uptime)
            .Column(u"virtualserver_name", R.virtualserver_name)
            .Column(u"virtualserver_autostart", R.virtualserver_autostart)
            .Column(u"virtualserver_machine_id", R.virtualserver_machine_id);
        // The uid column is read only when UID is set and Short is not. With both set, the command
        // still carries -uid, but the column is left unread.
        if (UID) Fill.Column(u"virtualserver_unique_identifier", R.virtualserver_unique_identifier);
    }
    // Fill runs once, after every column has been registered, and walks the reply's rows.
    Fill.Fill();
}

// The port goes out as virtualserver_port; the reply's server_id column is filled into Response.
void TKestrunTS3::ServerIDGetByPort(std::int32_t Port, TServerIDGetByPortResponse& Response) {
    Query(Line(u"serveridgetbyport").Param(u"virtualserver_port", Port))
        .ListFill()
        .Column(u"server_id", Response.server_id)
        .Fill();
}

// Deletes by sid; Run gives no data back, only a refusal as an exception.
void TKestrunTS3::ServerDelete(std::int32_t ServerID) {
    Run(Line(u"serverdelete").Param(u"sid", ServerID));
}

// The keys and values become the command's pairs, matched by index as in Execute.
void TKestrunTS3::ServerCreate(const StringArray& Keys, const StringArray& Values,
                               TServerCreateResponse& Response) {
    // The reply holds the session until the Read operations below have run.
    const TReply Reply = Query(Line(u"servercreate").Pairs(Keys, Values));
    // Only the low 32 bits are kept, as a signed number.
    Response.sid = static_cast<std::int32_t>(ReadInt64(u"sid"));
    // The port is narrowed the same way as sid.
    Response.virtualserver_port = static_cast<std::int32_t>(ReadInt64(u"virtualserver_port"));
    // Read from the same reply while it is still held.
    Response.token = ReadString(u"token");
}

// Starts the virtual server with this sid; nothing is returned.
void TKestrunTS3::ServerStart(std::int32_t ServerID) {
    Run(Line(u"serverstart").Param(u"sid", ServerID));
}

// Stops the virtual server with this sid, in the same way as ServerStart.
void TKestrunTS3::ServerStop(std::int32_t ServerID) {
    Run(Line(u"serverstop").Param(u"sid", ServerID));
}

void TKestrunTS3::ServerProcessStop() {
    // The server goes away: closing this side at once makes the next command fail at once
    // instead of waiting for a reply that will not come.
    const TClaim Held(*this);
    // Run raises on a refusal before the flags below are touched. In that case the connection
    // stays open and stays marked as up.
    Run(Line(u"serverprocessstop"));
    // Both flags change under the claim, before CloseConnection. No other thread's command can run
    // between the stop and the close.
    FClosedOnPurpose = true;
    FConnectionUp = false;
    CloseConnection();
}

// All four overloads send the same `serverinfo`. The type of Response alone picks which antiflood
// and temp-delete tables FillServerInfo walks.
void TKestrunTS3::ServerInfo(TServerInfoResponse& Response) {
    FillServerInfo(Query(Line(u"serverinfo")).DataBytes(), Response);
}
void TKestrunTS3::ServerInfo(TServerInfoAntifloodKickResponse& Response) {
    FillServerInfo(Query(Line(u"serverinfo")).DataBytes(), Response);
}
void TKestrunTS3::ServerInfo(TServerInfoAntifloodStopResponse& Response) {
    FillServerInfo(Query(Line(u"serverinfo")).DataBytes(), Response);
}
void TKestrunTS3::ServerInfo(TServerInfoAntifloodBlockResponse& Response) {
    FillServerInfo(Query(Line(u"serverinfo")).DataBytes(), Response);
}

// Rows are mapped through ConnectionInfoFields from the reply's data.
void TKestrunTS3::ServerRequestConnectionInfo(TServerRequestConnectionInfoResponse& Response) {
    FillRecord(Query(Line(u"serverrequestconnectioninfo")).DataBytes(), ConnectionInfoFields,
               Response);
}

// pw, desc, duration and tcid always go out with Param. tcpw goes through Optional instead.
void TKestrunTS3::ServerTempPasswordAdd(std::u16string_view Password,
                                        std::u16string_view Description, std::int64_t Duration,
                                        std::int64_t ChannelID,
                                        std::u16string_view ChannelPassword) {
    Run(Line(u"servertemppasswordadd")
            .Param(u"pw", Password)
            .Param(u"desc", Description)
            .Param(u"duration", Duration)
            .Param(u"tcid", ChannelID)
            .Optional(u"tcpw", ChannelPassword));
}

// Removes the temporary password given as pw.
void TKestrunTS3::ServerTempPasswordDel(std::u16string_view Password) {
    Run(Line(u"servertemppassworddel").Param(u"pw", Password));
}

// The bare command text that ServerTempPasswordList sends.
std::u16string TKestrunTS3::ServerTempPasswordListCommand() {
    return u"servertemppasswordlist";
}

// Seven columns are filled per row, one vector each in Response, in the order registered.
void TKestrunTS3::ServerTempPasswordList(TServerTempPasswordListResponse& Response) {
    TServerTempPasswordListResponse& R = Response;
    Query(ServerTempPasswordListCommand())
        .ListFill()
        .Column(u"nickname", R.nickname)
        .Column(u"uid", R.uid)
        .Column(u"desc", R.desc)
        .Column(u"pw_clear", R.pw_clear)
        .Column(u"start", R.start)
        .Column(u"end", R.end)
        .Column(u"tcid", R.tcid)
        .Fill();
}

// Wraps one pair into one-element arrays and goes through ServerEdit.
void TKestrunTS3::ServerEditSingle(std::u16string_view Key, std::u16string_view Value) {
    ServerEdit({std::u16string(Key)}, {std::u16string(Value)});
}

// Sends `serveredit` with the pairs through Execute, as InstanceEdit does for `instanceedit`.
void TKestrunTS3::ServerEdit(const StringArray& Keys, const StringArray& Values) {
    Execute(u"serveredit", Keys, Values);
}

namespace {

// Leaves the read time-out at 5000 ms on every way out of a snapshot command, as callers expect
// whatever it was before.
class TSnapshotTimeout {
  public:
    // Sets the given time-out only when Use is true. Without it, the session keeps its current
    // time-out for the command.
    TSnapshotTimeout(TKestrunTS3& Session, bool Use, std::int32_t Milliseconds)
        : FSession(Session) {
        if (Use) FSession.SetTimeout(Milliseconds);
    }
    // Sets 5000 on destruction whether or not Use was true. The catch keeps the destructor from
    // throwing, which during unwinding from a failed command would end the program.
    ~TSnapshotTimeout() {
        try {
            FSession.SetTimeout(5000);
        } catch (...) {
        }
    }
    // The guard acts in its destructor through a reference, so a copy would reset the time-out a
    // second time.
    TSnapshotTimeout(const TSnapshotTimeout&) = delete;
    TSnapshotTimeout& operator=(const TSnapshotTimeout&) = delete;

  private:
    // A reference: the session must outlive the guard. Both are locals of the snapshot commands
    // below.
    TKestrunTS3& FSession;
};

}  // namespace

// Timeout is declared after Held, so it is destroyed first. The time-out goes back to 5000 while
// the session is still claimed. Snapshot receives the reply's last data line as text.
void TKestrunTS3::ServerSnapshotCreate(bool UseSnapshotTimeout, std::u16string& Snapshot) {
    // The time-out is the session's: held for the whole command, so no other thread's command
    // runs under the snapshot's.
    const TClaim Held(*this);
    const TSnapshotTimeout Timeout(*this, UseSnapshotTimeout, FSnapshotTimeout);
    // Reply stays alive, holding the session, until GetLastDataLine has read the line.
    const TReply Reply = Query(Line(u"serversnapshotcreate"));
    Snapshot = GetLastDataLine();
}

// Same claim and guard order as ServerSnapshotCreate. The snapshot text is appended with Raw after
// the command name and its trailing space, not as a key=value parameter.
void TKestrunTS3::ServerSnapshotDeploy(std::u16string_view Snapshot, bool UseSnapshotTimeout) {
    const TClaim Held(*this);
    const TSnapshotTimeout Timeout(*this, UseSnapshotTimeout, FSnapshotTimeout);
    Run(Line(u"serversnapshotdeploy ").Raw(Snapshot));
}

// TargetMode and Target go out as numbers, and the message as msg.
void TKestrunTS3::SendTextMessage(std::uint8_t TargetMode, std::int64_t Target,
                                  std::u16string_view Message) {
    Run(Line(u"sendtextmessage")
            .Param(u"targetmode", TargetMode)
            .Param(u"target", Target)
            .Param(u"msg", Message));
}

// Delegates with Timestamp -1. The negative value keeps comparator and timestamp out of the
// command.
std::u16string TKestrunTS3::LogViewCommand(std::uint16_t LimitCount) {
    return LogViewCommand(LimitCount, u'\0', -1);
}

// limitcount always goes out. Comparator and timestamp are added together, only when Timestamp is
// 0 or more. For example, Timestamp -1 gives just limitcount, while Timestamp 0 adds both, so 0 is
// a real timestamp and not "none".
std::u16string TKestrunTS3::LogViewCommand(std::uint16_t LimitCount, char16_t Comparator,
                                           std::int64_t Timestamp) {
    TLine Command = Line(u"logview");
    Command.Param(u"limitcount", LimitCount);
    if (Timestamp >= 0) Command.Param(u"comparator", Comparator).Param(u"timestamp", Timestamp);
    return Command.Text();
}

// The line-based form: all four parameters always go out, with Reverse and Instance passed as
// bools.
std::u16string TKestrunTS3::LogViewCommand(std::uint8_t Lines, bool Reverse, bool Instance,
                                           std::int64_t BeginPos) {
    return Line(u"logview")
        .Param(u"lines", Lines)
        .Param(u"reverse", Reverse)
        .Param(u"instance", Instance)
        .Param(u"begin_pos", BeginPos)
        .Text();
}

// Delegates with Timestamp -1, so only limitcount is sent.
void TKestrunTS3::LogView(std::uint16_t LimitCount, TLogViewResponse& Response) {
    LogView(LimitCount, u'\0', -1, Response);
}

// Four columns per log row: timestamp, level, channel and msg.
void TKestrunTS3::LogView(std::uint16_t LimitCount, char16_t Comparator, std::int64_t Timestamp,
                          TLogViewResponse& Response) {
    Query(LogViewCommand(LimitCount, Comparator, Timestamp))
        .ListFill()
        .Column(u"timestamp", Response.timestamp)
        .Column(u"level", Response.level)
        .Column(u"channel", Response.channel)
        .Column(u"msg", Response.msg)
        .Fill();
}

// Two single values first, then the l column over all rows of the same reply.
void TKestrunTS3::LogView(std::uint8_t Lines, bool Reverse, bool Instance, std::int64_t BeginPos,
                          TLogView301Response& Response) {
    const TReply Reply = Query(LogViewCommand(Lines, Reverse, Instance, BeginPos));
    // From the whole line: the first entry that holds the key gives the value.
    Response.last_pos = ReadInt64(u"last_pos");
    Response.file_size = ReadInt64(u"file_size");
    // The rows are read after the two keys, from the same Reply that still holds the session.
    Reply.ListFill().Column(u"l", Response.l).Fill();
}

// Adds a line to the server log with the given level and message.
void TKestrunTS3::LogAdd(std::uint8_t LogLevel, std::u16string_view Message) {
    Run(Line(u"logadd").Param(u"loglevel", LogLevel).Param(u"logmsg", Message));
}

// Sends msg with `gm`; nothing is read back.
void TKestrunTS3::GM(std::u16string_view Message) {
    Run(Line(u"gm").Param(u"msg", Message));
}

// Fills Response from the whoami record through WhoAmIFields.
void TKestrunTS3::WhoAmI(TWhoAmIResponse& Response) {
    const TReply Reply = Query(Line(u"whoami"));
    FillRecord(Reply.DataBytes(), WhoAmIFields, Response);
}

}  // namespace KestrunTS3A

namespace KestrunTS3A {

// The form without a target: name, data and targetmode only.
void TKestrunTS3::PluginCmd(std::u16string_view Name, std::u16string_view Data,
                            std::uint8_t TargetMode) {
    Run(Line(u"plugincmd")
            .Param(u"name", Name)
            .Param(u"data", Data)
            .Param(u"targetmode", TargetMode));
}

// Same as the form above, with target appended last.
void TKestrunTS3::PluginCmd(std::u16string_view Name, std::u16string_view Data, std::int64_t Target,
                            std::uint8_t TargetMode) {
    Run(Line(u"plugincmd")
            .Param(u"name", Name)
            .Param(u"data", Data)
            .Param(u"targetmode", TargetMode)
            .Param(u"target", Target));
}

// Sends the bare command with no parameters. A refusal arrives as an exception from Run.
void TKestrunTS3::DummyConnectFailed() {
    Run(Line(u"dummy_connectfailed"));
}
void TKestrunTS3::DummyConnectionLost() {
    Run(Line(u"dummy_connectionlost"));
}
void TKestrunTS3::DummyNewIp() {
    Run(Line(u"dummy_newip"));
}
// A bare command with no parameters, sent through Run.
void TKestrunTS3::ConnectionInfoAutoUpdate() {
    Run(Line(u"connectioninfoautoupdate"));
}
void TKestrunTS3::SetConnectionInfo() {
    Run(Line(u"setconnectioninfo"));
}
// A bare command with no parameters, like the others in this group.
void TKestrunTS3::ClientSiteReport() {
    Run(Line(u"clientsitereport"));
}
void TKestrunTS3::VerifyServerPassword() {
    Run(Line(u"verifyserverpassword"));
}
// The last of the parameterless commands; it behaves like VerifyServerPassword.
void TKestrunTS3::VerifyChannelPassword() {
    Run(Line(u"verifychannelpassword"));
}

}  // namespace KestrunTS3A
