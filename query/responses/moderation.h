// Response records of the moderation family: bans, privilege keys, offline messages,
// complaints and custom client properties.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

// Reply of "banclient": the ids of the rules it created, one line each. A line the reply lacks
// gives -1.
struct TBanClientResponse {
    std::int64_t banid1 = 0;
    std::int64_t banid2 = 0;
};

// Reply of "banlist": one element per ban rule, values as the server gives them.
struct TBanListResponse {
    Int64Array banid;
    StringArray ip;
    StringArray name;
    StringArray uid;
    Int64Array created;
    Int64Array duration;
    StringArray invokername;
    Int64Array invokercldbid;
    StringArray invokeruid;
    StringArray reason;
    Int64Array enforcements;
};

// Reply of "privilegekeylist": one element per key. The name is spelled so on purpose: callers
// know it by this name. token_type is true for a channel group key.
struct TPrivelegeKeyListResponse {
    StringArray token;
    BooleanArray token_type;
    Int64Array token_id1;
    Int64Array token_id2;
    Int64Array token_created;
    StringArray token_description;
};

// Reply of "privilegekeyadd": the new key.
struct TPrivilegeKeyAddResponse {
    std::u16string token;
};

// Reply of "messagelist": one element per offline message of the logged-in query client.
struct TMessageListResponse {
    Int64Array msgid;
    StringArray cluid;
    StringArray subject;
    Int64Array timestamp;
    BooleanArray flag_read;
};

// Reply of "messageget": one message with its text.
struct TMessageGetResponse {
    std::int64_t msgid = 0;
    std::u16string cluid;
    std::u16string subject;
    std::u16string message;
    std::int64_t timestamp = 0;
};

// Reply of "complainlist": one element per complaint; the t columns name the client complained
// about, the f columns the one who complained.
struct TComplainListResponse {
    Int64Array tcldbid;
    StringArray tname;
    Int64Array fcldbid;
    StringArray fname;
    StringArray message;
    Int64Array timestamp;
};

// Reply of "customsearch": one element per matching property.
struct TCustomSearchResponse {
    Int64Array cldbid;
    StringArray ident;
    StringArray value;
};

// Reply of "custominfo": the database entry once, then one element per property.
struct TCustomInfoResponse {
    std::int64_t cldbid = 0;
    StringArray ident;
    StringArray value;
};

}  // namespace KestrunTS3A
