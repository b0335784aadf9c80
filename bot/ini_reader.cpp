#include "bot/ini_reader.h"

#include <algorithm>

namespace Wendmoor {
namespace {

// inih's white space: isspace() of the C locale, whatever locale the process runs in.
bool IsSpace(char C) {
    return C == ' ' || (C >= '\t' && C <= '\r');
}

// The position of the first byte of Stops, or of a ";" after white space (an inline comment),
// or Text.size() when neither stands in Text.
std::size_t FindOrComment(std::string_view Text, std::string_view Stops) {
    bool WasSpace = false;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Stops.find(Text[I]) != std::string_view::npos || (WasSpace && Text[I] == ';')) return I;
        WasSpace = IsSpace(Text[I]);
    }
    return Text.size();
}

// A value ends at an inline comment.
std::string_view WithoutComment(std::string_view Text) {
    return IniTrimmed(Text.substr(0, FindOrComment(Text, {})));
}

constexpr std::size_t KNameRoom = 49;  // inih keeps section and key names in 50-byte arrays

}  // namespace

std::string_view IniTrimmed(std::string_view Text) {
    while (!Text.empty() && IsSpace(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && IsSpace(Text.back())) Text.remove_suffix(1);
    return Text;
}

TIniText ReadIni(std::string_view Text) {
    TIniText Out;
    std::string Section;
    std::string Previous;  // the name of the last entry in this section, for continuation lines
    int Number = 0;
    while (!Text.empty()) {
        const std::size_t End = Text.find('\n');
        std::string_view Line = Text.substr(0, End);
        Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 1);
        ++Number;
        if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
        Line = Line.substr(0, Line.find('\0'));
        if (Line.size() > KIniLineRoom) {
            Out.Cut.push_back(Number);
            Line = Line.substr(0, KIniLineRoom);
        }
        if (Number == 1 && Line.starts_with("\xEF\xBB\xBF")) Line.remove_prefix(3);

        const std::string_view T = IniTrimmed(Line);
        if (T.empty() || T.front() == ';' || T.front() == '#') continue;
        // Checked before headers: an indented "[x]" after an entry continues it as well. inih
        // keeps an inline comment in a continuation line.
        if (!Previous.empty() && IsSpace(Line.front())) {
            Out.Entries.push_back({Number, Section, Previous, std::string(T), true});
            continue;
        }
        if (T.front() == '[') {
            const std::size_t Close = FindOrComment(T.substr(1), "]") + 1;
            if (Close < T.size() && T[Close] == ']') {
                Section.assign(T.substr(1, std::min(Close - 1, KNameRoom)));
                Previous.clear();
                Out.Sections.emplace_back(Number, Section);
                continue;
            }
        } else {
            const std::size_t Split = FindOrComment(T, "=:");
            if (Split < T.size() && (T[Split] == '=' || T[Split] == ':')) {
                const std::string_view Name = IniTrimmed(T.substr(0, Split));
                Previous.assign(Name.substr(0, KNameRoom));
                Out.Entries.push_back({Number, Section, std::string(Name),
                                       std::string(WithoutComment(T.substr(Split + 1))), false});
                continue;
            }
        }
        Out.NotUnderstood.emplace_back(Number, std::string(T));
    }
    return Out;
}

}  // namespace Wendmoor
