// Response records of the client database and the identity look-ups.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

/// Reply of "clientdblist": the total (-1 when the reply carries none), then one element per
/// database entry.
/// @ingroup clients
struct TClientDBListResponse {
    /// Key `count` of the reply; -1 when the reply lacks it.
    std::int64_t count = 0;
    /// Key `cldbid` of each entry; -1 for an entry without it.
    Int64Array cldbid;
    /// Key `client_unique_identifier` of each entry, unescaped; empty for an entry without it.
    StringArray client_unique_identifier;
    /// Key `client_nickname` of each entry, unescaped; empty for an entry without it.
    StringArray client_nickname;
    /// Key `client_created` of each entry; -1 for an entry without it.
    Int64Array client_created;
    /// Key `client_lastconnected` of each entry; -1 for an entry without it.
    Int64Array client_lastconnected;
    /// Key `client_totalconnections` of each entry; -1 for an entry without it.
    Int64Array client_totalconnections;
    /// Key `client_description` of each entry, unescaped; empty for an entry without it.
    StringArray client_description;
    /// Key `client_lastip` of each entry, unescaped; empty for an entry without it.
    StringArray client_lastip;
};

/// Reply of "clientdbinfo".
/// @ingroup clients
struct TClientDBInfoResponse {
    /// Key `client_unique_identifier` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_unique_identifier;
    /// Key `client_nickname` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_nickname;
    /// Key `client_database_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_database_id = 0;
    /// Key `client_created` of the reply; -1 when the reply lacks it.
    std::int64_t client_created = 0;
    /// Key `client_lastconnected` of the reply; -1 when the reply lacks it.
    std::int64_t client_lastconnected = 0;
    /// Key `client_totalconnections` of the reply; -1 when the reply lacks it.
    std::int64_t client_totalconnections = 0;
    /// Key `client_description` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_description;
    /// Key `client_month_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t client_month_bytes_uploaded = 0;
    /// Key `client_month_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t client_month_bytes_downloaded = 0;
    /// Key `client_total_bytes_uploaded` of the reply; -1 when the reply lacks it.
    std::int64_t client_total_bytes_uploaded = 0;
    /// Key `client_total_bytes_downloaded` of the reply; -1 when the reply lacks it.
    std::int64_t client_total_bytes_downloaded = 0;
    /// Key `client_icon_id` of the reply; -1 when the reply lacks it.
    std::int64_t client_icon_id = 0;
    /// Key `client_base64HashClientUID` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_base64HashClientUID;
    /// Key `client_lastip` of the reply, unescaped; empty when the reply lacks it.
    std::u16string client_lastip;
};

/// Reply of "clientdbfind": the database ids of the matches.
/// @ingroup clients
struct TClientDBFindResponse {
    /// Key `cldbid` of each entry; -1 for an entry without it.
    Int64Array cldbid;
};

/// Reply of "clientgetids": one element per online client of the identity.
/// @ingroup clients
struct TClientGetIDsResponse {
    /// Key `cluid` of each entry, unescaped; empty for an entry without it.
    StringArray cluid;
    /// Key `cldbid` of each entry; -1 for an entry without it.
    Int64Array cldbid;
    /// Key `name` of each entry, unescaped; empty for an entry without it.
    StringArray name;
};

/// Reply of "clientgetdbidfromuid".
/// @ingroup clients
struct TClientGetDBIDFromUIDResponse {
    /// Key `cluid` of the reply, unescaped; empty when the reply lacks it.
    std::u16string cluid;
    /// Key `cldbid` of the reply; -1 when the reply lacks it.
    std::int64_t cldbid = 0;
};

/// Reply of "clientgetnamefromuid" and "clientgetnamefromdbid".
/// @ingroup clients
struct TClientGetNameResponse {
    /// Key `cluid` of the reply, unescaped; empty when the reply lacks it.
    std::u16string cluid;
    /// Key `cldbid` of the reply; -1 when the reply lacks it.
    std::int64_t cldbid = 0;
    /// Key `name` of the reply, unescaped; empty when the reply lacks it.
    std::u16string name;
};

}  // namespace KestrunTS3A
