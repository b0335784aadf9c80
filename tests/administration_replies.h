// Replies of the administration commands written as a server writes them, shared by the tests
// and the benchmarks.
#pragma once

#include <string>

namespace KestrunTS3A::Testing {

// The status line that closes a successful reply, with error id 0 and message "ok".
// ServerInfoReply ends its data line with the same "\n\r" (line feed before carriage return) and
// then appends Ok, so a reply here is its data lines followed by this line. As an inline variable,
// Ok is one object shared by every file that includes the header. Because it is defined above
// ServerInfoReply in every such file, C++ initializes it first, and that initializer can read it.
// Moving Ok below ServerInfoReply would let ServerInfoReply be built from a string that does not
// yet exist.
inline const std::string Ok = "error id=0 msg=ok\n\r";

// A serverinfo reply as a server writes it that has only the command-block anti-flood keys and
// no temporary-channel delay.
inline const std::string ServerInfoReply =
    "virtualserver_unique_identifier=Wert\\s1\\p\\/x virtualserver_name=Wert\\s2\\p\\/x "
    "virtualserver_welcomemessage=Wert\\s3\\p\\/x virtualserver_platform=Wert\\s4\\p\\/x "
    "virtualserver_version=Wert\\s5\\p\\/x virtualserver_maxclients=6007 "
    "virtualserver_password=Wert\\s7\\p\\/x virtualserver_clientsonline=8007 "
    "virtualserver_channelsonline=9007 virtualserver_created=10007 "
    "virtualserver_uptime=11007 virtualserver_codec_encryption_mode=12007 "
    "virtualserver_hostmessage=Wert\\s13\\p\\/x virtualserver_hostmessage_mode=14007 "
    "virtualserver_filebase=Wert\\s15\\p\\/x virtualserver_default_server_group=16007 "
    "virtualserver_default_channel_group=17007 virtualserver_flag_password=1 "
    "virtualserver_default_channel_admin_group=19007 "
    "virtualserver_max_download_total_bandwidth=18446744073709551615 "
    "virtualserver_max_upload_total_bandwidth=21 "
    "virtualserver_hostbanner_url=Wert\\s22\\p\\/x "
    "virtualserver_hostbanner_gfx_url=Wert\\s23\\p\\/x "
    "virtualserver_hostbanner_gfx_interval=24007 virtualserver_complain_autoban_count=25007 "
    "virtualserver_complain_autoban_time=26007 virtualserver_complain_remove_time=27007 "
    "virtualserver_min_clients_in_channel_before_forced_silence=28007 "
    "virtualserver_priority_speaker_dimm_modificator=-18.0000 virtualserver_id=30007 "
    "virtualserver_antiflood_points_tick_reduce=31007 "
    "virtualserver_antiflood_points_needed_command_block=38007 "
    "virtualserver_antiflood_points_needed_ip_block=39007 "
    "virtualserver_client_connections=40007 virtualserver_query_client_connections=41007 "
    "virtualserver_hostbutton_tooltip=Wert\\s42\\p\\/x "
    "virtualserver_hostbutton_url=Wert\\s43\\p\\/x "
    "virtualserver_hostbutton_gfx_url=Wert\\s44\\p\\/x "
    "virtualserver_queryclientsonline=45007 "
    "virtualserver_download_quota=18446744073709551615 virtualserver_upload_quota=47 "
    "virtualserver_month_bytes_downloaded=48007 virtualserver_month_bytes_uploaded=49007 "
    "virtualserver_total_bytes_downloaded=50007 virtualserver_total_bytes_uploaded=51007 "
    "virtualserver_port=52007 virtualserver_autostart=1 virtualserver_machine_id "
    "virtualserver_needed_identity_security_level=55007 virtualserver_log_client=56007 "
    "virtualserver_log_query=57007 virtualserver_log_channel=58007 "
    "virtualserver_log_permissions=59007 virtualserver_log_server=60007 "
    "virtualserver_log_filetransfer=61007 virtualserver_min_client_version=62007 "
    "virtualserver_name_phonetic=Wert\\s63\\p\\/x virtualserver_icon_id=64007 "
    "virtualserver_reserved_slots=65007 virtualserver_total_packetloss_speech=0.0012 "
    "virtualserver_total_packetloss_keepalive=0.5 "
    "virtualserver_total_packetloss_control=1.05 virtualserver_total_packetloss_total=3. "
    "virtualserver_total_ping=12.3456 virtualserver_ip=Wert\\s71\\p\\/x "
    "virtualserver_weblist_enabled=1 virtualserver_ask_for_privilegekey=0 "
    "virtualserver_hostbanner_mode=74007 virtualserver_status=Wert\\s76\\p\\/x "
    "connection_filetransfer_bandwidth_sent=77007 "
    "connection_filetransfer_bandwidth_received=78007 "
    "connection_filetransfer_bytes_sent_total=79007 "
    "connection_filetransfer_bytes_received_total=80007 connection_packets_sent_speech=81007 "
    "connection_bytes_sent_speech=82007 connection_packets_received_speech=83007 "
    "connection_bytes_received_speech=84007 connection_packets_sent_keepalive=85007 "
    "connection_bytes_sent_keepalive=86007 connection_packets_received_keepalive=87007 "
    "connection_bytes_received_keepalive=88007 connection_packets_sent_control=89007 "
    "connection_bytes_sent_control=90007 connection_packets_received_control=91007 "
    "connection_bytes_received_control=92007 connection_packets_sent_total=93007 "
    "connection_bytes_sent_total=94007 connection_packets_received_total=95007 "
    "connection_bytes_received_total=96007 connection_bandwidth_sent_last_second_total=97007 "
    "connection_bandwidth_sent_last_minute_total=98007 "
    "connection_bandwidth_received_last_second_total=99007 "
    "connection_bandwidth_received_last_minute_total=100007"
    "\n\r" +
    Ok;

}  // namespace KestrunTS3A::Testing
