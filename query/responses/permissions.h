// Response records of the permission family.
#pragma once

#include <cstdint>
#include <string>

#include "query/types.h"

namespace KestrunTS3A {

// Common record of every permission list reply.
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

}  // namespace KestrunTS3A
