// Response records of the moderation family: bans, privilege keys, offline messages,
// complaints and custom client properties.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

/// Reply of "banclient": the ids of the rules it created, one line each. A line the reply lacks
/// gives -1.
/// @ingroup clients
struct TBanClientResponse {
    /// Key `banid` of the reply; -1 when the reply lacks it.
    std::int64_t banid1 = 0;
    /// Key `banid` of the reply; -1 when the reply lacks it.
    std::int64_t banid2 = 0;
};

/// Reply of "banlist": one element per ban rule, values as the server gives them.
/// @ingroup clients
struct TBanListResponse {
    /// Key `banid` of each entry; -1 for an entry without it.
    Int64Array banid;
    /// Key `ip` of each entry, unescaped; empty for an entry without it.
    StringArray ip;
    /// Key `name` of each entry, unescaped; empty for an entry without it.
    StringArray name;
    /// Key `uid` of each entry, unescaped; empty for an entry without it.
    StringArray uid;
    /// Key `created` of each entry; -1 for an entry without it.
    Int64Array created;
    /// Key `duration` of each entry; -1 for an entry without it.
    Int64Array duration;
    /// Key `invokername` of each entry, unescaped; empty for an entry without it.
    StringArray invokername;
    /// Key `invokercldbid` of each entry; -1 for an entry without it.
    Int64Array invokercldbid;
    /// Key `invokeruid` of each entry, unescaped; empty for an entry without it.
    StringArray invokeruid;
    /// Key `reason` of each entry, unescaped; empty for an entry without it.
    StringArray reason;
    /// Key `enforcements` of each entry; -1 for an entry without it.
    Int64Array enforcements;
};

/// Reply of "privilegekeylist": one element per key. The name is spelled so on purpose: callers
/// know it by this name. token_type is true for a channel group key.
/// @ingroup messages
struct TPrivelegeKeyListResponse {
    /// Key `token` of each entry, unescaped; empty for an entry without it.
    StringArray token;
    /// Key `token_type` of each entry, true where it is 1; false for an entry without it.
    BooleanArray token_type;
    /// Key `token_id1` of each entry; -1 for an entry without it.
    Int64Array token_id1;
    /// Key `token_id2` of each entry; -1 for an entry without it.
    Int64Array token_id2;
    /// Key `token_created` of each entry; -1 for an entry without it.
    Int64Array token_created;
    /// Key `token_description` of each entry, unescaped; empty for an entry without it.
    StringArray token_description;
};

/// Reply of "privilegekeyadd": the new key.
/// @ingroup messages
struct TPrivilegeKeyAddResponse {
    /// Key `token` of the reply, unescaped; empty when the reply lacks it.
    std::u16string token;
};

/// Reply of "messagelist": one element per offline message of the logged-in query client.
/// @ingroup messages
struct TMessageListResponse {
    /// Key `msgid` of each entry; -1 for an entry without it.
    Int64Array msgid;
    /// Key `cluid` of each entry, unescaped; empty for an entry without it.
    StringArray cluid;
    /// Key `subject` of each entry, unescaped; empty for an entry without it.
    StringArray subject;
    /// Key `timestamp` of each entry; -1 for an entry without it.
    Int64Array timestamp;
    /// Key `flag_read` of each entry, true where it is 1; false for an entry without it.
    BooleanArray flag_read;
};

/// Reply of "messageget": one message with its text.
/// @ingroup messages
struct TMessageGetResponse {
    /// Key `msgid` of the reply; -1 when the reply lacks it.
    std::int64_t msgid = 0;
    /// Key `cluid` of the reply, unescaped; empty when the reply lacks it.
    std::u16string cluid;
    /// Key `subject` of the reply, unescaped; empty when the reply lacks it.
    std::u16string subject;
    /// Key `message` of the reply, unescaped; empty when the reply lacks it.
    std::u16string message;
    /// Key `timestamp` of the reply; -1 when the reply lacks it.
    std::int64_t timestamp = 0;
};

/// Reply of "complainlist": one element per complaint; the t columns name the client complained
/// about, the f columns the one who complained.
/// @ingroup clients
struct TComplainListResponse {
    /// Key `tcldbid` of each entry; -1 for an entry without it.
    Int64Array tcldbid;
    /// Key `tname` of each entry, unescaped; empty for an entry without it.
    StringArray tname;
    /// Key `fcldbid` of each entry; -1 for an entry without it.
    Int64Array fcldbid;
    /// Key `fname` of each entry, unescaped; empty for an entry without it.
    StringArray fname;
    /// Key `message` of each entry, unescaped; empty for an entry without it.
    StringArray message;
    /// Key `timestamp` of each entry; -1 for an entry without it.
    Int64Array timestamp;
};

/// Reply of "customsearch": one element per matching property.
/// @ingroup clients
struct TCustomSearchResponse {
    /// Key `cldbid` of each entry; -1 for an entry without it.
    Int64Array cldbid;
    /// Key `ident` of each entry, unescaped; empty for an entry without it.
    StringArray ident;
    /// Key `value` of each entry, unescaped; empty for an entry without it.
    StringArray value;
};

/// Reply of "custominfo": the database entry once, then one element per property.
/// @ingroup clients
struct TCustomInfoResponse {
    /// Key `cldbid` of the reply; -1 when the reply lacks it.
    std::int64_t cldbid = 0;
    /// Key `ident` of each entry, unescaped; empty for an entry without it.
    StringArray ident;
    /// Key `value` of each entry, unescaped; empty for an entry without it.
    StringArray value;
};

}  // namespace KestrunTS3A
