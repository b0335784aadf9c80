// An ini file as the bot reads it. The rules are those of inih (r55, its default build, as
// Linux distributions ship it), so that a settings file written for any inih-based tool means
// the same here, on every system:
// - lines end at "\n"; one "\r" before it goes; a line is read up to its first NUL byte, and
//   only its first KIniLineRoom bytes count (the rest is dropped and the line marked Cut);
// - a UTF-8 byte order mark at the start of the file is skipped;
// - white space (" \t\n\v\f\r") around a line, a name and a value is dropped;
// - a line whose first non-blank byte is ";" or "#" is a comment, and so is the rest of a line
//   from a ";" that follows white space (in a section header and in a value as well, but not
//   in a continuation line);
// - "[name]" starts a section; names and values are split at the first "=" or ":";
// - an indented line after an entry of the same section continues that entry's value;
// - section names and the names that continuation lines continue are cut to 49 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Wendmoor {

inline constexpr std::size_t KIniLineRoom = 198;

struct TIniEntry {
    int Line;  // counted from 1
    std::string Section;
    std::string Name;
    std::string Value;
    bool Continuation;  // an indented line that adds to the entry named Name before it
};

struct TIniText {
    std::vector<TIniEntry> Entries;                     // in the file's order
    std::vector<std::pair<int, std::string>> Sections;  // header line, section name
    // Lines that are neither entries, headers nor comments, trimmed: a "[" without "]", a line
    // without "=" or ":" (or with a comment before it).
    std::vector<std::pair<int, std::string>> NotUnderstood;
    std::vector<int> Cut;  // lines longer than KIniLineRoom bytes
};

TIniText ReadIni(std::string_view Text);

// Text without the white space around it, as the reader drops it.
std::string_view IniTrimmed(std::string_view Text);

}  // namespace Wendmoor
