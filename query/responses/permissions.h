// Response records of the groups and permissions family: server groups, channel groups, the
// permission lists of every level, the permission catalogue and the permission queries.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

/// Common record of every permission list reply. A call fills either permid or permsid (as it
/// was asked by id or by name id) and leaves the other as it was.
/// @ingroup permissions
struct TGenericPermListResponse {
    /// Key `permid` of each entry; -1 for an entry without it.
    Int64Array permid;
    /// Key `permsid` of each entry, unescaped; empty for an entry without it.
    StringArray permsid;
    /// Key `permvalue` of each entry; -1 for an entry without it.
    Int64Array permvalue;
    /// Key `permnegated` of each entry, true where it is 1; false for an entry without it.
    BooleanArray permnegated;
    /// Key `permskip` of each entry, true where it is 1; false for an entry without it.
    BooleanArray permskip;
};

/// Reply of "permget".
/// @ingroup permissions
struct TPermGetResponse {
    /// Key `permsid` of the reply, unescaped; empty when the reply lacks it.
    std::u16string permsid;
    /// Key `permid` of the reply; -1 when the reply lacks it.
    std::int64_t permid = 0;
    /// Key `permvalue` of the reply; -1 when the reply lacks it.
    std::int64_t permvalue = 0;
};

// ---- Server groups ----------------------------------------------------------------------------

/// Reply of "servergrouplist": one element per group.
/// @ingroup permissions
struct TServerGroupListResponse {
    /// Key `sgid` of each entry; -1 for an entry without it.
    Int64Array sgid;
    /// Key `name` of each entry, unescaped; empty for an entry without it.
    StringArray name;
    /// Key `type` of each entry; 255 for an entry without it.
    ByteArray type;
    /// Key `iconid` of each entry; -1 for an entry without it.
    Int64Array iconid;
    /// Key `savedb` of each entry, true where it is 1; false for an entry without it.
    BooleanArray savedb;
    /// Key `sortid` of each entry; -1 for an entry without it.
    Int64Array sortid;
    /// Key `namemode` of each entry; -1 for an entry without it.
    Int64Array namemode;
    /// Key `n_modifyp` of each entry; -1 for an entry without it.
    Int64Array n_modifyp;
    /// Key `n_member_addp` of each entry; -1 for an entry without it.
    Int64Array n_member_addp;
    /// Key `n_member_removep` of each entry; -1 for an entry without it.
    Int64Array n_member_removep;
};

/// Reply of "servergroupclientlist": one element per member. The two text columns are filled
/// only when the names were asked for, and are empty otherwise.
/// @ingroup permissions
struct TServerGroupClientListResponse {
    /// Key `cldbid` of each entry; -1 for an entry without it.
    Int64Array cldbid;
    /// Key `client_nickname` of each entry, unescaped; empty for an entry without it.
    StringArray client_nickname;
    /// Key `client_unique_identifier` of each entry, unescaped; empty for an entry without it.
    StringArray client_unique_identifier;
};

/// Reply of "servergroupsbyclientid": one element per group of the client; the name comes first.
/// @ingroup permissions
struct TServerGroupsByClientIDResponse {
    /// Key `name` of each entry, unescaped; empty for an entry without it.
    StringArray name;
    /// Key `sgid` of each entry; -1 for an entry without it.
    Int64Array sgid;
    /// Key `cldbid` of each entry; -1 for an entry without it.
    Int64Array cldbid;
};

// ---- Channel groups ---------------------------------------------------------------------------

/// Reply of "channelgrouplist": one element per group.
/// @ingroup permissions
struct TChannelGroupListResponse {
    /// Key `cgid` of each entry; -1 for an entry without it.
    Int64Array cgid;
    /// Key `name` of each entry, unescaped; empty for an entry without it.
    StringArray name;
    /// Key `type` of each entry; 255 for an entry without it.
    ByteArray type;
    /// Key `iconid` of each entry; -1 for an entry without it.
    Int64Array iconid;
    /// Key `savedb` of each entry, true where it is 1; false for an entry without it.
    BooleanArray savedb;
    /// Key `sortid` of each entry; -1 for an entry without it.
    Int64Array sortid;
    /// Key `namemode` of each entry; -1 for an entry without it.
    Int64Array namemode;
    /// Key `n_modifyp` of each entry; -1 for an entry without it.
    Int64Array n_modifyp;
    /// Key `n_member_addp` of each entry; -1 for an entry without it.
    Int64Array n_member_addp;
    /// Key `n_member_removep` of each entry; -1 for an entry without it.
    Int64Array n_member_removep;
};

/// Reply of "channelgroupclientlist": one element per assignment of a channel group to a client
/// in a channel.
/// @ingroup permissions
struct TChannelGroupClientListResponse {
    /// Key `cid` of each entry; -1 for an entry without it.
    Int64Array cid;
    /// Key `cldbid` of each entry; -1 for an entry without it.
    Int64Array cldbid;
    /// Key `cgid` of each entry; -1 for an entry without it.
    Int64Array cgid;
};

// ---- Permission catalogue and queries ---------------------------------------------------------

/// Reply of "permissionlist". The group entries at the head of the reply (with -new) and the
/// permission entries that follow them are counted apart: group_id_end has one element per group
/// entry, the other three columns one per permission entry.
/// @ingroup permissions
struct TPermissionListResponse {
    /// Key `group_id_end` of each entry; -1 for an entry without it.
    Int64Array group_id_end;
    /// Key `permid` of each entry; -1 for an entry without it.
    Int64Array permid;
    /// Key `permname` of each entry, unescaped; empty for an entry without it.
    StringArray permname;
    /// Key `permdesc` of each entry, unescaped; empty for an entry without it.
    StringArray permdesc;
};

/// Reply of "permidgetbyname".
/// @ingroup permissions
struct TPermIDGetByNameResponse {
    /// Key `permsid` of each entry, unescaped; empty for an entry without it.
    StringArray permsid;
    /// Key `permid` of each entry; -1 for an entry without it.
    Int64Array permid;
};

/// Reply of "permoverview", stored as the server sends it.
/// @ingroup permissions
struct TPermOverviewResponse {
    /// Key `t` of each entry; -1 for an entry without it.
    Int64Array t;
    /// Key `id1` of each entry; -1 for an entry without it.
    Int64Array id1;
    /// Key `id2` of each entry; -1 for an entry without it.
    Int64Array id2;
    /// Key `p` of each entry; -1 for an entry without it.
    Int64Array p;
    /// Key `v` of each entry; -1 for an entry without it.
    Int64Array v;
    /// Key `n` of each entry, true where it is 1; false for an entry without it.
    BooleanArray n;
    /// Key `s` of each entry, true where it is 1; false for an entry without it.
    BooleanArray s;
};

/// Reply of "permfind".
/// @ingroup permissions
struct TPermFindResponse {
    /// Key `t` of each entry; -1 for an entry without it.
    Int64Array t;
    /// Key `id1` of each entry; -1 for an entry without it.
    Int64Array id1;
    /// Key `id2` of each entry; -1 for an entry without it.
    Int64Array id2;
    /// Key `p` of each entry; -1 for an entry without it.
    Int64Array p;
};

}  // namespace KestrunTS3A
