// Response records of the client database and the identity look-ups.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

// Reply of "clientdblist": the total (-1 when the reply carries none), then one element per
// database entry.
struct TClientDBListResponse {
    std::int64_t count = 0;
    Int64Array cldbid;
    StringArray client_unique_identifier;
    StringArray client_nickname;
    Int64Array client_created;
    Int64Array client_lastconnected;
    Int64Array client_totalconnections;
    StringArray client_description;
    StringArray client_lastip;
};

// Reply of "clientdbinfo".
struct TClientDBInfoResponse {
    std::u16string client_unique_identifier;
    std::u16string client_nickname;
    std::int64_t client_database_id = 0;
    std::int64_t client_created = 0;
    std::int64_t client_lastconnected = 0;
    std::int64_t client_totalconnections = 0;
    std::u16string client_description;
    std::int64_t client_month_bytes_uploaded = 0;
    std::int64_t client_month_bytes_downloaded = 0;
    std::int64_t client_total_bytes_uploaded = 0;
    std::int64_t client_total_bytes_downloaded = 0;
    std::int64_t client_icon_id = 0;
    std::u16string client_base64HashClientUID;
    std::u16string client_lastip;
};

// Reply of "clientdbfind": the database ids of the matches.
struct TClientDBFindResponse {
    Int64Array cldbid;
};

// Reply of "clientgetids": one element per online client of the identity.
struct TClientGetIDsResponse {
    StringArray cluid;
    Int64Array cldbid;
    StringArray name;
};

// Reply of "clientgetdbidfromuid".
struct TClientGetDBIDFromUIDResponse {
    std::u16string cluid;
    std::int64_t cldbid = 0;
};

// Reply of "clientgetnamefromuid" and "clientgetnamefromdbid".
struct TClientGetNameResponse {
    std::u16string cluid;
    std::int64_t cldbid = 0;
    std::u16string name;
};

}  // namespace KestrunTS3A
