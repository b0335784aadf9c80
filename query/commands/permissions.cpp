// Permission queries.
#include "query/session.h"

namespace KestrunTS3A {

TPermGetResponse TKestrunTS3::PermGet(std::int64_t PermID) {
    // The reply holds the session until the Read operations below have run.
    const TReply Reply = Query(Line(u"permget").Param(u"permid", PermID));
    return {ReadString(u"permsid"), ReadInt64(u"permid"), ReadInt64(u"permvalue")};
}

TPermGetResponse TKestrunTS3::PermGetBySid(std::u16string_view PermSID) {
    const TReply Reply = Query(Line(u"permget").Param(u"permsid", PermSID));
    return {ReadString(u"permsid"), ReadInt64(u"permid"), ReadInt64(u"permvalue")};
}

}  // namespace KestrunTS3A
