// Wine keeps no access lists, so there the bot finds every settings file open to others and says
// so. Where that is so, these leave that line out, so that the rest of what the bot says is
// compared as everywhere; the warning itself is tested where files keep their rights.
#pragma once

#include <string>
#include <string_view>

#include "helper_system.h"

namespace KestrunTS3A::Testing {

inline bool IsUnkeptRightsWarning(std::string_view Line) {
    return !System::FileRightsUnkept().empty() &&
           Line.find(
               ": andere als der Eigentümer dürfen die Datei lesen, die das "
               "Query-Passwort enthält (") != std::string_view::npos;
}

// Text: whole lines, each ending in "\n".
inline std::string WithoutUnkeptRightsWarning(std::string_view Text) {
    std::string Kept;
    while (!Text.empty()) {
        const std::size_t End = Text.find('\n');
        const std::string_view Line = Text.substr(0, End == Text.npos ? Text.size() : End + 1);
        if (!IsUnkeptRightsWarning(Line)) Kept += Line;
        Text.remove_prefix(Line.size());
    }
    return Kept;
}

}  // namespace KestrunTS3A::Testing
