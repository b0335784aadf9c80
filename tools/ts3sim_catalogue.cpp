// The permission catalogue of the simulator: the permissions a server lists, under their names,
// in its groups and in its order. Ids are numbered as a server numbers them: the group's code in
// the high byte, the permission's place in the whole list in the low byte.
#include <algorithm>
#include <string_view>
#include <vector>

#include "ts3sim_server.h"

namespace ts3sim {

namespace {

// One entry of the table as written, before it has an id; the id is worked out later from its
// group's code and its position in the whole table, so an entry carries only its two texts.
struct CatalogueItem {
    // The name a server lists. Lookup by name compares it exactly, case included, and stops at the
    // first match, so if two entries shared a name the later one could never be found by name.
    std::string_view name;
    // Human-readable description. It is carried into the built Permission next to the name and is
    // never searched.
    std::string_view desc;
};
// A run of entries that share one code. When ids are built, that code becomes the high byte of
// every id made from this group's items.
struct CatalogueGroup {
    // The code is shifted left by 8 when ids are built, so a group with code 0x23 yields ids of
    // the form 0x23xx. A code must fit in one byte for ids to keep that layout.
    int code;  // 0xN0 heads a family, 0xNM is a group of family N
    // Entries in the order a server lists them. This order, together with the order of the groups,
    // fixes each id's low byte. Inserting or removing one entry therefore renumbers every entry
    // after it in the whole table, not only in this group.
    std::vector<CatalogueItem> items;
};

// clang-format off
const std::vector<CatalogueGroup>& Groups() {
    // A function-local static: it is initialised once, on the first call, and that initialisation
    // is thread-safe since C++11. It is never modified afterwards, so the reference returned stays
    // valid for the rest of the program. The string_views point at string literals, which have
    // static storage, so they never dangle.
    static const std::vector<CatalogueGroup> groups = {
        {0x10, {}},  // Global
        {0x11, {  // Global: information
            {"b_serverinstance_help_view", "Retrieve information about ServerQuery commands"},
            {"b_serverinstance_version_view", "Retrieve global server version (including platform and build number)"},
            {"b_serverinstance_info_view", "Retrieve global server information"},
            {"b_serverinstance_virtualserver_list", "List virtual servers stored in the database"},
            {"b_serverinstance_binding_list", "List active IP bindings on multi-homed machines"},
            {"b_serverinstance_permission_list", "List permissions available on the server instance"},
            {"b_serverinstance_permission_find", "Search permission assignments by name or ID"},
        }},
        {0x12, {  // Global: virtual server management
            {"b_virtualserver_create", "Create virtual servers"},
            {"b_virtualserver_delete", "Delete virtual servers"},
            {"b_virtualserver_start_any", "Start any virtual server in the server instance"},
            {"b_virtualserver_stop_any", "Stop any virtual server in the server instance"},
            {"b_virtualserver_change_machine_id", "Change a virtual servers machine ID"},
            {"b_virtualserver_change_template", "Edit virtual server default template values"},
        }},
        {0x13, {  // Global: administration
            {"b_serverquery_login", "Login to ServerQuery"},
            {"b_serverinstance_textmessage_send", "Send text messages to all virtual servers at once"},
            {"b_serverinstance_log_view", "Retrieve global server log"},
            {"b_serverinstance_log_add", "Write to global server log"},
            {"b_serverinstance_stop", "Shutdown the server process"},
        }},
        {0x14, {  // Global: settings
            {"b_serverinstance_modify_settings", "Edit global settings"},
            {"b_serverinstance_modify_querygroup", "Edit global ServerQuery groups"},
            {"b_serverinstance_modify_templates", "Edit global template groups"},
        }},
        {0x20, {}},  // Virtual server
        {0x21, {  // Virtual server: information
            {"b_virtualserver_select", "Select a virtual server"},
            {"b_virtualserver_info_view", "Retrieve virtual server information"},
            {"b_virtualserver_connectioninfo_view", "Retrieve virtual server connection information"},
            {"b_virtualserver_channel_list", "List channels on a virtual server"},
            {"b_virtualserver_channel_search", "Search for channels on a virtual server"},
            {"b_virtualserver_client_list", "List clients online on a virtual server"},
            {"b_virtualserver_client_search", "Search for clients online on a virtual server"},
            {"b_virtualserver_client_dblist", "List client identities known by the virtual server"},
            {"b_virtualserver_client_dbsearch", "Search for client identities known by the virtual server"},
            {"b_virtualserver_client_dbinfo", "Retrieve client information"},
            {"b_virtualserver_permission_find", "Find permissions"},
            {"b_virtualserver_custom_search", "Find custom fields"},
        }},
        {0x22, {  // Virtual server: administration
            {"b_virtualserver_start", "Start own virtual server"},
            {"b_virtualserver_stop", "Stop own virtual server"},
            {"b_virtualserver_token_list", "List privilege keys available"},
            {"b_virtualserver_token_add", "Create new privilege keys"},
            {"b_virtualserver_token_use", "Use a privilege keys to gain access to groups"},
            {"b_virtualserver_token_delete", "Delete a privilege key"},
            {"b_virtualserver_log_view", "Retrieve virtual server log"},
            {"b_virtualserver_log_add", "Write to virtual server log"},
            {"b_virtualserver_join_ignore_password", "Join virtual server ignoring its password"},
            {"b_virtualserver_notify_register", "Register for server notifications"},
            {"b_virtualserver_notify_unregister", "Unregister from server notifications"},
            {"b_virtualserver_snapshot_create", "Create server snapshots"},
            {"b_virtualserver_snapshot_deploy", "Deploy server snapshots"},
            {"b_virtualserver_permission_reset", "Reset the server permission settings to default values"},
        }},
        {0x23, {  // Virtual server: settings
            {"b_virtualserver_modify_name", "Modify server name"},
            {"b_virtualserver_modify_welcomemessage", "Modify welcome message"},
            {"b_virtualserver_modify_maxclients", "Modify servers max clients"},
            {"b_virtualserver_modify_reserved_slots", "Modify reserved slots"},
            {"b_virtualserver_modify_password", "Modify server password"},
            {"b_virtualserver_modify_default_servergroup", "Modify default Server Group"},
            {"b_virtualserver_modify_default_channelgroup", "Modify default Channel Group"},
            {"b_virtualserver_modify_default_channeladmingroup", "Modify default Channel Admin Group"},
            {"b_virtualserver_modify_channel_forced_silence", "Modify channel force silence value"},
            {"b_virtualserver_modify_complain", "Modify individual complain settings"},
            {"b_virtualserver_modify_antiflood", "Modify individual antiflood settings"},
            {"b_virtualserver_modify_ft_settings", "Modify file transfer settings"},
            {"b_virtualserver_modify_ft_quotas", "Modify file transfer quotas"},
            {"b_virtualserver_modify_hostmessage", "Modify individual hostmessage settings"},
            {"b_virtualserver_modify_hostbanner", "Modify individual hostbanner settings"},
            {"b_virtualserver_modify_hostbutton", "Modify individual hostbutton settings"},
            {"b_virtualserver_modify_port", "Modify server port"},
            {"b_virtualserver_modify_autostart", "Modify server autostart"},
            {"b_virtualserver_modify_needed_identity_security_level", "Modify required identity security level"},
            {"b_virtualserver_modify_priority_speaker_dimm_modificator", "Modify priority speaker dimm modificator"},
            {"b_virtualserver_modify_log_settings", "Modify log settings"},
            {"b_virtualserver_modify_min_client_version", "Modify min client version"},
            {"b_virtualserver_modify_icon_id", "Modify server icon"},
            {"b_virtualserver_modify_weblist", "Modify web server list reporting settings"},
            {"b_virtualserver_modify_codec_encryption_mode", "Modify codec encryption mode"},
            {"b_virtualserver_modify_temporary_passwords", "Modify temporary serverpasswords"},
            {"b_virtualserver_modify_temporary_passwords_own", "Modify own temporary serverpasswords"},
            {"b_virtualserver_modify_channel_temp_delete_delay_default", "Modify default temporary channel delete delay"},
        }},
        {0x30, {}},  // Channel
        {0x31, {  // Channel: information
            {"b_channel_info_view", "Retrieve channel information"},
        }},
        {0x32, {  // Channel: create
            {"b_channel_create_child", "Create sub-channels"},
            {"b_channel_create_permanent", "Create permanent channels"},
            {"b_channel_create_semi_permanent", "Create semi-permanent channels"},
            {"b_channel_create_temporary", "Create temporary channels"},
            {"b_channel_create_private", "Create private channel"},
            {"b_channel_create_with_topic", "Create channels with a topic"},
            {"b_channel_create_with_description", "Create channels with a description"},
            {"b_channel_create_with_password", "Create password protected channels"},
            {"b_channel_create_modify_with_codec_speex8", "Create channels using Speex Narrowband (8 kHz) codecs"},
            {"b_channel_create_modify_with_codec_speex16", "Create channels using Speex Wideband (16 kHz) codecs"},
            {"b_channel_create_modify_with_codec_speex32", "Create channels using Speex Ultra-Wideband (32 kHz) codecs"},
            {"b_channel_create_modify_with_codec_celtmono48", "Create channels using the CELT Mono (48 kHz) codec"},
            {"b_channel_create_modify_with_codec_opusvoice", "Create channels using OPUS (voice) codec"},
            {"b_channel_create_modify_with_codec_opusmusic", "Create channels using OPUS (music) codec"},
            {"i_channel_create_modify_with_codec_maxquality", "Create channels with custom codec quality"},
            {"i_channel_create_modify_with_codec_latency_factor_min", "Create channels with minimal custom codec latency factor"},
            {"b_channel_create_with_maxclients", "Create channels with custom max clients"},
            {"b_channel_create_with_maxfamilyclients", "Create channels with custom max family clients"},
            {"b_channel_create_with_sortorder", "Create channels with custom sort order"},
            {"b_channel_create_with_default", "Create default channels"},
            {"b_channel_create_with_needed_talk_power", "Create channels with needed talk power"},
            {"b_channel_create_modify_with_force_password", "Create new channels only with password"},
            {"i_channel_create_modify_with_temp_delete_delay", "Max delete delay for temporary channels"},
        }},
        {0x33, {  // Channel: modify
            {"b_channel_modify_parent", "Move channels"},
            {"b_channel_modify_make_default", "Make channel default"},
            {"b_channel_modify_make_permanent", "Make channel permanent"},
            {"b_channel_modify_make_semi_permanent", "Make channel semi-permanent"},
            {"b_channel_modify_make_temporary", "Make channel temporary"},
            {"b_channel_modify_name", "Modify channel name"},
            {"b_channel_modify_topic", "Modify channel topic"},
            {"b_channel_modify_description", "Modify channel description"},
            {"b_channel_modify_password", "Modify channel password"},
            {"b_channel_modify_codec", "Modify channel codec"},
            {"b_channel_modify_codec_quality", "Modify channel codec quality"},
            {"b_channel_modify_codec_latency_factor", "Modify channel codec latency factor"},
            {"b_channel_modify_maxclients", "Modify channels max clients"},
            {"b_channel_modify_maxfamilyclients", "Modify channels max family clients"},
            {"b_channel_modify_sortorder", "Modify channel sort order"},
            {"b_channel_modify_needed_talk_power", "Change needed channel talk power"},
            {"i_channel_modify_power", "Channel modify power"},
            {"i_channel_needed_modify_power", "Needed channel modify power"},
            {"b_channel_modify_make_codec_encrypted", "Make channel codec encrypted"},
            {"b_channel_modify_temp_delete_delay", "Modify temporary channel delete delay"},
        }},
        {0x34, {  // Channel: delete
            {"b_channel_delete_permanent", "Delete permanent channels"},
            {"b_channel_delete_semi_permanent", "Delete semi-permanent channels"},
            {"b_channel_delete_temporary", "Delete temporary channels"},
            {"b_channel_delete_flag_force", "Force channel delete"},
            {"i_channel_delete_power", "Delete channel power"},
            {"i_channel_needed_delete_power", "Needed delete channel power"},
        }},
        {0x35, {  // Channel: access
            {"b_channel_join_permanent", "Join permanent channels"},
            {"b_channel_join_semi_permanent", "Join semi-permanent channels"},
            {"b_channel_join_temporary", "Join temporary channels"},
            {"b_channel_join_ignore_password", "Join channel ignoring its password"},
            {"b_channel_join_ignore_maxclients", "Ignore channels max clients limit"},
            {"i_channel_join_power", "Channel join power"},
            {"i_channel_needed_join_power", "Needed channel join power"},
            {"i_channel_subscribe_power", "Channel subscribe power"},
            {"i_channel_needed_subscribe_power", "Needed channel subscribe power"},
            {"i_channel_description_view_power", "Channel description view power"},
            {"i_channel_needed_description_view_power", "Needed channel needed description view power"},
        }},
        {0x40, {}},  // Group
        {0x41, {  // Group: information
            {"i_icon_id", "Group icon identifier"},
            {"i_max_icon_filesize", "Max icon filesize in bytes"},
            {"b_icon_manage", "Enables icon management"},
            {"b_group_is_permanent", "Group is permanent"},
            {"i_group_auto_update_type", "Group auto-update type"},
            {"i_group_auto_update_max_value", "Group auto-update max value"},
            {"i_group_sort_id", "Group sort id"},
            {"i_group_show_name_in_tree", "Show group name in tree depending on selected mode"},
        }},
        {0x42, {  // Group: management
            {"b_virtualserver_servergroup_list", "List server groups"},
            {"b_virtualserver_servergroup_permission_list", "List server group permissions"},
            {"b_virtualserver_servergroup_client_list", "List clients from a server group"},
            {"b_virtualserver_channelgroup_list", "List channel groups"},
            {"b_virtualserver_channelgroup_permission_list", "List channel group permissions"},
            {"b_virtualserver_channelgroup_client_list", "List clients from a channel group"},
            {"b_virtualserver_client_permission_list", "List client permissions"},
            {"b_virtualserver_channel_permission_list", "List channel permissions"},
            {"b_virtualserver_channelclient_permission_list", "List channel client permissions"},
            {"b_virtualserver_servergroup_create", "Create server groups"},
            {"b_virtualserver_channelgroup_create", "Create channel groups"},
            {"i_group_modify_power", "Group modify power"},
            {"i_group_needed_modify_power", "Needed group modify power"},
            {"i_group_member_add_power", "Group member add power"},
            {"i_group_needed_member_add_power", "Needed group member add power"},
            {"i_group_member_remove_power", "Group member delete power"},
            {"i_group_needed_member_remove_power", "Needed group member delete power"},
            {"i_permission_modify_power", "Permission modify power"},
            {"b_permission_modify_power_ignore", "Ignore needed permission modify power"},
            {"b_virtualserver_servergroup_delete", "Delete server groups"},
            {"b_virtualserver_channelgroup_delete", "Delete channel groups"},
        }},
        {0x50, {  // Client
            {"i_client_max_clones_uid", "Max additional connections per client identity"},
            {"i_client_max_idletime", "Max idle time in seconds"},
            {"i_client_max_avatar_filesize", "Max avatar filesize in bytes"},
            {"i_client_max_channel_subscriptions", "Max channel subscriptions"},
            {"b_client_is_priority_speaker", "Client is priority speaker"},
            {"b_client_skip_channelgroup_permissions", "Ignore channel group permissions"},
            {"b_client_force_push_to_talk", "Force Push-To-Talk capture mode"},
            {"b_client_ignore_bans", "Ignore bans"},
            {"b_client_ignore_antiflood", "Ignore antiflood measurements"},
            {"b_client_issue_client_query_command", "Issue query commands from client"},
            {"b_client_use_reserved_slot", "Use an reserved slot"},
            {"b_client_use_channel_commander", "Use channel commander"},
            {"b_client_request_talker", "Allow to request talk power"},
            {"b_client_avatar_delete_other", "Allow deletion of avatars from other clients"},
            {"b_client_is_sticky", "Client will be sticked to current channel"},
            {"b_client_ignore_sticky", "Client ignores sticky flag"},
        }},
        {0x51, {  // Client: information
            {"b_client_info_view", "Retrieve client information"},
            {"b_client_permissionoverview_view", "Retrieve client permissions overview"},
            {"b_client_permissionoverview_own", "Retrieve clients own permissions overview"},
            {"b_client_remoteaddress_view", "View client IP address and port"},
            {"i_client_serverquery_view_power", "ServerQuery view power"},
            {"i_client_needed_serverquery_view_power", "Needed ServerQuery view power"},
            {"b_client_custom_info_view", "View custom fields"},
        }},
        {0x52, {  // Client: administration
            {"i_client_kick_from_server_power", "Client kick power from server"},
            {"i_client_needed_kick_from_server_power", "Needed client kick power from server"},
            {"i_client_kick_from_channel_power", "Client kick power from channel"},
            {"i_client_needed_kick_from_channel_power", "Needed client kick power from channel"},
            {"i_client_ban_power", "Client ban power"},
            {"i_client_needed_ban_power", "Needed client ban power"},
            {"i_client_move_power", "Client move power"},
            {"i_client_needed_move_power", "Needed client move power"},
            {"i_client_complain_power", "Complain power"},
            {"i_client_needed_complain_power", "Needed complain power"},
            {"b_client_complain_list", "Show complain list"},
            {"b_client_complain_delete_own", "Delete own complains"},
            {"b_client_complain_delete", "Delete complains"},
            {"b_client_ban_list", "Show banlist"},
            {"b_client_ban_create", "Add a ban"},
            {"b_client_ban_delete_own", "Delete own bans"},
            {"b_client_ban_delete", "Delete bans"},
            {"i_client_ban_max_bantime", "Max bantime"},
        }},
        {0x53, {  // Client: basics
            {"i_client_private_textmessage_power", "Client private message power"},
            {"i_client_needed_private_textmessage_power", "Needed client private message power"},
            {"b_client_server_textmessage_send", "Send text messages to virtual server"},
            {"b_client_channel_textmessage_send", "Send text messages to channel"},
            {"b_client_offline_textmessage_send", "Send offline messages to clients"},
            {"i_client_talk_power", "Client talk power"},
            {"i_client_needed_talk_power", "Needed client talk power"},
            {"i_client_poke_power", "Client poke power"},
            {"i_client_needed_poke_power", "Needed client poke power"},
            {"b_client_set_flag_talker", "Set the talker flag for clients and allow them to speak"},
            {"i_client_whisper_power", "Client whisper power"},
            {"i_client_needed_whisper_power", "Client needed whisper power"},
        }},
        {0x54, {  // Client: modify
            {"b_client_modify_description", "Edit a clients description"},
            {"b_client_modify_own_description", "Allow client to edit own description"},
            {"b_client_modify_dbproperties", "Edit a clients properties in the database"},
            {"b_client_delete_dbproperties", "Delete a clients properties in the database"},
            {"b_client_create_modify_serverquery_login", "Create or modify own ServerQuery account"},
        }},
        {0x60, {  // File transfer
            {"b_ft_ignore_password", "Browse files without channel password"},
            {"b_ft_transfer_list", "Retrieve list of running filetransfers"},
            {"i_ft_file_upload_power", "File upload power"},
            {"i_ft_needed_file_upload_power", "Needed file upload power"},
            {"i_ft_file_download_power", "File download power"},
            {"i_ft_needed_file_download_power", "Needed file download power"},
            {"i_ft_file_delete_power", "File delete power"},
            {"i_ft_needed_file_delete_power", "Needed file delete power"},
            {"i_ft_file_rename_power", "File rename power"},
            {"i_ft_needed_file_rename_power", "Needed file rename power"},
            {"i_ft_file_browse_power", "File browse power"},
            {"i_ft_needed_file_browse_power", "Needed file browse power"},
            {"i_ft_directory_create_power", "Create directory power"},
            {"i_ft_needed_directory_create_power", "Needed create directory power"},
            {"i_ft_quota_mb_download_per_client", "Download quota per client in MByte"},
            {"i_ft_quota_mb_upload_per_client", "Upload quota per client in MByte"},
        }},
    };
    // Callers walk this vector in declaration order, and that order is the order in which ids and
    // group ends are assigned. Codes rise from group to group here, which is what makes the built
    // ids rise strictly along the list.
    return groups;
}
// clang-format on

struct Built {
    // Every entry of every group, flattened in table order. The entry at index i is the one with
    // running place i+1, so its low id byte is i+1.
    std::vector<Permission> permissions;
    // One value per group in the table, family heads included, in table order. Each value is the
    // id of the last permission at or before that group's end, or 0 if no permission has been
    // built yet.
    std::vector<int> group_ends;
};

// Builds the flattened permission list and the group boundaries once, from Groups(). Permissions()
// and PermissionGroupEnds() both read this single object, so the list and the boundaries always
// describe the same table.
const Built& Catalogue() {
    // An immediately invoked lambda, so the whole build, including both loops, runs inside the
    // static's one-time initialisation and no caller can see a half-built result.
    static const Built built = [] {
        Built b;
        // Starts at 0 so that a group reached before any permission exists records 0 as its end.
        // The leading 0x10 head, which has no items, is such a group.
        int last_id = 0;
        // The running position across the whole table. It is not reset when a new group starts,
        // which is why the low byte keeps counting up across group boundaries.
        int place = 0;
        // Groups are visited in table order, so the entries of group_ends line up one for one with
        // the entries of Groups().
        for (const CatalogueGroup& g : Groups()) {
            // A group with no items skips this loop entirely and only records the end already
            // reached.
            for (const CatalogueItem& item : g.items) {
                // Incremented before it is used, so the first permission gets place 1 and never 0.
                ++place;
                // Worked example. b_serverinstance_help_view is the first entry of group 0x11 and
                // has place 1, giving 0x1101. b_virtualserver_create is the first entry of group
                // 0x12, but it has place 8 after the seven 0x11 entries, giving 0x1208. The mask
                // keeps place within the low byte so that it cannot spill into the group code.
                last_id = (g.code << 8) | (place & 0xFF);
                // Built from the id, the name and the description, in that order. Only the views
                // are stored; the text itself stays in the literals.
                b.permissions.push_back({last_id, item.name, item.desc});
            }
            // A family head without permissions of its own ends where the one before it ended.
            b.group_ends.push_back(last_id);
        }
        // Worked example of group_ends. The 0x10 head records 0. Group 0x11 records 0x1107 after
        // its seven entries. Group 0x14 ends at place 21, giving 0x1415, and the following 0x20
        // head, which has no items, repeats 0x1415.
        return b;
    }();
    // Every call returns this same object. It is never mutated, so references and element pointers
    // handed out earlier stay valid.
    return built;
}

}  // namespace

// Returns the whole catalogue in table order, ids strictly rising. The reference, and any pointer
// into the vector, stays valid for the lifetime of the program.
const std::vector<Permission>& Permissions() {
    return Catalogue().permissions;
}

// Has one entry per table group, running parallel to Groups(). Because ids rise strictly along the
// list and ends never fall, a permission with id x lies in the first group whose end is at least
// x. For example, 0x1208 first meets an end that large at group 0x12, whose end is 0x120D.
const std::vector<int>& PermissionGroupEnds() {
    return Catalogue().group_ends;
}

// Scans every permission in order on each call, so the cost grows with the table. Returns a
// pointer into the static list, or nullptr when no entry has that id. Id 0 always gives nullptr,
// because every built id carries a nonzero group code in its high byte.
const Permission* PermissionById(int id) {
    const std::vector<Permission>& all = Permissions();
    auto it =
        std::find_if(all.begin(), all.end(), [id](const Permission& p) { return p.id == id; });
    // &*it turns the iterator into a pointer to the stored element. That pointer stays valid
    // because the vector is never changed after it is built.
    return it == all.end() ? nullptr : &*it;
}

// Exact, case-sensitive match against the listed names, scanning in table order. Returns the first
// match, or nullptr when no entry has that name. An empty name matches nothing, since every listed
// name is non-empty.
const Permission* PermissionByName(std::string_view name) {
    const std::vector<Permission>& all = Permissions();
    // Comparing string_views compares their characters, not their addresses, so a name held in any
    // buffer matches the literal in the table. The lambda captures only the view, so the caller's
    // text must stay alive for the duration of this call.
    auto it = std::find_if(all.begin(), all.end(),
                           [name](const Permission& p) { return p.name == name; });
    return it == all.end() ? nullptr : &*it;
}

// Maps a name to its id, with 0 standing for an unknown name. 0 cannot be confused with a real id:
// the smallest one built here is 0x1101, from group 0x11 and place 1.
int PermissionId(std::string_view name) {
    const Permission* p = PermissionByName(name);
    // Reads the id straight from the stored entry, so a name and its id always agree with what
    // PermissionById and Permissions() report.
    return p != nullptr ? p->id : 0;
}

}  // namespace ts3sim
