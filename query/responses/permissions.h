// Response records of the groups and permissions family: server groups, channel groups, the
// permission lists of every level, the permission catalogue and the permission queries.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

// Common record of every permission list reply. A call fills either permid or permsid (as it
// was asked by id or by name id) and leaves the other as it was.
struct TGenericPermListResponse {
    Int64Array permid;
    StringArray permsid;
    Int64Array permvalue;
    BooleanArray permnegated;
    BooleanArray permskip;
};

// Reply of "permget".
struct TPermGetResponse {
    std::u16string permsid;
    std::int64_t permid = 0;
    std::int64_t permvalue = 0;
};

// ---- Server groups ----------------------------------------------------------------------------

// Reply of "servergrouplist": one element per group.
struct TServerGroupListResponse {
    Int64Array sgid;
    StringArray name;
    ByteArray type;
    Int64Array iconid;
    BooleanArray savedb;
    Int64Array sortid;
    Int64Array namemode;
    Int64Array n_modifyp;
    Int64Array n_member_addp;
    Int64Array n_member_removep;
};

// Reply of "servergroupclientlist": one element per member. The two text columns are filled
// only when the names were asked for, and are empty otherwise.
struct TServerGroupClientListResponse {
    Int64Array cldbid;
    StringArray client_nickname;
    StringArray client_unique_identifier;
};

// Reply of "servergroupsbyclientid": one element per group of the client; the name comes first.
struct TServerGroupsByClientIDResponse {
    StringArray name;
    Int64Array sgid;
    Int64Array cldbid;
};

// ---- Channel groups ---------------------------------------------------------------------------

// Reply of "channelgrouplist": one element per group.
struct TChannelGroupListResponse {
    Int64Array cgid;
    StringArray name;
    ByteArray type;
    Int64Array iconid;
    BooleanArray savedb;
    Int64Array sortid;
    Int64Array namemode;
    Int64Array n_modifyp;
    Int64Array n_member_addp;
    Int64Array n_member_removep;
};

// Reply of "channelgroupclientlist": one element per assignment of a channel group to a client
// in a channel.
struct TChannelGroupClientListResponse {
    Int64Array cid;
    Int64Array cldbid;
    Int64Array cgid;
};

// ---- Permission catalogue and queries ---------------------------------------------------------

// Reply of "permissionlist". The group entries at the head of the reply (with -new) and the
// permission entries that follow them are counted apart: group_id_end has one element per group
// entry, the other three columns one per permission entry.
struct TPermissionListResponse {
    Int64Array group_id_end;
    Int64Array permid;
    StringArray permname;
    StringArray permdesc;
};

// Reply of "permidgetbyname".
struct TPermIDGetByNameResponse {
    StringArray permsid;
    Int64Array permid;
};

// Reply of "permoverview", stored as the server sends it.
struct TPermOverviewResponse {
    Int64Array t;
    Int64Array id1;
    Int64Array id2;
    Int64Array p;
    Int64Array v;
    BooleanArray n;
    BooleanArray s;
};

// Reply of "permfind".
struct TPermFindResponse {
    Int64Array t;
    Int64Array id1;
    Int64Array id2;
    Int64Array p;
};

}  // namespace KestrunTS3A
