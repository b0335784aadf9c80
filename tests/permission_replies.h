// Replies of the permission commands written as a server writes them, shared by the tests and
// the benchmarks: a permission catalogue and a group's permission list of any length.
#pragma once

#include <string>

namespace KestrunTS3A::Testing {

// "permissionlist -new": the group entries first, then Count permissions; every name and
// description holds escaped blanks, and every tenth description a "\/".
inline std::string PermissionListReply(int Count, int Groups = 0) {
    std::string R;
    for (int g = 1; g <= Groups; ++g) {
        if (!R.empty()) R += '|';
        R += "group_id_end=" + std::to_string(g * (Count / (Groups + 1)));
    }
    for (int i = 1; i <= Count; ++i) {
        const std::string N = std::to_string(i);
        if (!R.empty()) R += '|';
        R += "permid=" + N + " permname=i_permission_number_" + N +
             " permdesc=Erlaubt\\sdie\\sAktion\\s" + N + (i % 10 == 0 ? "\\s(a\\/b)" : "");
    }
    return R;
}

// "servergrouppermlist": Count permissions by numeric id, with the flags a server writes.
inline std::string GroupPermListReply(int Count, bool BySid = false) {
    std::string R;
    for (int i = 1; i <= Count; ++i) {
        const std::string N = std::to_string(i);
        if (!R.empty()) R += '|';
        R += (BySid ? "permsid=i_permission_number_" : "permid=") + N +
             " permvalue=" + std::to_string(i % 3 == 0 ? -i : i * 5) +
             " permnegated=" + (i % 7 == 0 ? "1" : "0") + " permskip=" + (i % 5 == 0 ? "1" : "0");
    }
    return R;
}

}  // namespace KestrunTS3A::Testing
