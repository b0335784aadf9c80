// Instance and virtual-server administration: version, host and instance figures, bindings,
// the virtual servers' list and life cycle, stopping the server process, temporary server
// passwords, whoami.
#include "query/record_fill.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using THost = THostInfoResponse;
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

using TWho = TWhoAmIResponse;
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

void TKestrunTS3::Version(TVersionResponse& Response) {
    const TClaim Held(*this);
    SendCommand(u"version", true, true);
    Response.version = ReadString(u"version");
    Response.build = ReadInt64(u"build");
    Response.platform = ReadString(u"platform");
    TError Err;
    CheckError(Err);
}

void TKestrunTS3::HostInfo(THostInfoResponse& Response) {
    const TReply Reply = Query(Line(u"hostinfo"));
    FillRecord(Reply.DataLine(), HostInfoFields, Response);
}

void TKestrunTS3::InstanceInfo(TInstanceInfoResponse& Response) {
    const TReply Reply = Query(Line(u"instanceinfo"));
    FillRecord(Reply.DataLine(), InstanceInfoFields, Response);
}

void TKestrunTS3::InstanceEditSingle(std::u16string_view Key, std::u16string_view Value) {
    ExecuteWith(u"instanceedit", Key, Value);
}

void TKestrunTS3::InstanceEdit(const StringArray& Keys, const StringArray& Values) {
    Execute(u"instanceedit", Keys, Values);
}

void TKestrunTS3::BindingList(TBindingListResponse& Response) {
    Query(Line(u"bindinglist")).ListFill().Column(u"ip", Response.ip).Fill();
}

void TKestrunTS3::ServerList(bool UID, bool All, bool Short, bool OnlyOffline,
                             TServerListResponse& Response) {
    const TReply Reply = Query(Line(u"serverlist")
                                   .Flag(UID, u" -uid")
                                   .Flag(All, u" -all")
                                   .Flag(Short, u" -short")
                                   .Flag(OnlyOffline, u" -onlyoffline"));
    TServerListResponse& R = Response;
    TListFill Fill = Reply.ListFill();
    Fill.Column(u"virtualserver_id", R.virtualserver_id)
        .Column(u"virtualserver_port", R.virtualserver_port)
        .Column(u"virtualserver_status", R.virtualserver_status);
    if (!Short) {
        Fill.Column(u"virtualserver_clientsonline", R.virtualserver_clientsonline)
            .Column(u"virtualserver_queryclientsonline", R.virtualserver_queryclientsonline)
            .Column(u"virtualserver_maxclients", R.virtualserver_maxclients)
            .Column(u"virtualserver_uptime", R.virtualserver_uptime)
            .Column(u"virtualserver_name", R.virtualserver_name)
            .Column(u"virtualserver_autostart", R.virtualserver_autostart)
            .Column(u"virtualserver_machine_id", R.virtualserver_machine_id);
        if (UID) Fill.Column(u"virtualserver_unique_identifier", R.virtualserver_unique_identifier);
    }
    Fill.Fill();
}

void TKestrunTS3::ServerIDGetByPort(std::int32_t Port, TServerIDGetByPortResponse& Response) {
    Query(Line(u"serveridgetbyport").Param(u"virtualserver_port", Port))
        .ListFill()
        .Column(u"server_id", Response.server_id)
        .Fill();
}

void TKestrunTS3::ServerDelete(std::int32_t ServerID) {
    Run(Line(u"serverdelete").Param(u"sid", ServerID));
}

void TKestrunTS3::ServerCreate(const StringArray& Keys, const StringArray& Values,
                               TServerCreateResponse& Response) {
    // The reply holds the session until the Read operations below have run.
    const TReply Reply = Query(Line(u"servercreate").Pairs(Keys, Values));
    // Only the low 32 bits are kept, as a signed number.
    Response.sid = static_cast<std::int32_t>(ReadInt64(u"sid"));
    Response.virtualserver_port = static_cast<std::int32_t>(ReadInt64(u"virtualserver_port"));
    Response.token = ReadString(u"token");
}

void TKestrunTS3::ServerStart(std::int32_t ServerID) {
    Run(Line(u"serverstart").Param(u"sid", ServerID));
}

void TKestrunTS3::ServerStop(std::int32_t ServerID) {
    Run(Line(u"serverstop").Param(u"sid", ServerID));
}

void TKestrunTS3::ServerProcessStop() {
    // The server goes away: closing this side at once makes the next command fail at once
    // instead of waiting for a reply that will not come.
    const TClaim Held(*this);
    Run(Line(u"serverprocessstop"));
    CloseConnection();
}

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

void TKestrunTS3::ServerTempPasswordDel(std::u16string_view Password) {
    Run(Line(u"servertemppassworddel").Param(u"pw", Password));
}

void TKestrunTS3::ServerTempPasswordList(TServerTempPasswordListResponse& Response) {
    TServerTempPasswordListResponse& R = Response;
    Query(Line(u"servertemppasswordlist"))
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

void TKestrunTS3::WhoAmI(TWhoAmIResponse& Response) {
    const TReply Reply = Query(Line(u"whoami"));
    FillRecord(Reply.DataLine(), WhoAmIFields, Response);
}

}  // namespace KestrunTS3A
