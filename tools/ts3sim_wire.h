// Text-level pieces of the query protocol: value escaping, command parsing and
// reply formatting. Kept apart from the simulated server so both stay small.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ts3sim {

// Lines sent by the server end with LF then CR.
inline constexpr std::string_view kLineEnd = "\n\r";

std::string Escape(std::string_view raw);
// Unknown escape pairs keep the second character; a trailing lone backslash is kept.
std::string Unescape(std::string_view wire);

struct Param {
    std::string key;
    std::string value;  // unescaped
    bool has_value = false;
};

// One `|`-separated part of a command line.
struct Entry {
    std::vector<Param> params;       // key=value items and bare words, in order
    std::vector<std::string> flags;  // `-uid` stored as "uid"
    std::vector<std::string> raw;    // every token as sent, for positional forms

    const Param* Find(std::string_view key) const;
};

struct Command {
    std::string name;            // lower-cased command word
    std::vector<Entry> entries;  // never empty; entries[0] holds the shared params

    bool HasFlag(std::string_view flag) const;
    // Shared parameter: first occurrence, looking at the first entry before the others.
    std::optional<std::string> Get(std::string_view key) const;
    // Per-item parameter: one value per entry that carries it.
    std::vector<std::string> All(std::string_view key) const;
};

// Returns nullopt for a blank line (a keep-alive).
std::optional<Command> ParseCommand(std::string_view line);

// Strict unsigned decimal, no sign, no blanks.
std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t max);
// Same rules over the whole unsigned 64-bit range, for limits that default to its maximum.
std::optional<std::uint64_t> ParseUnsigned64(std::string_view text);

// Builds one reply entry: `key=value key=value`, values escaped. An empty value is written
// as the bare key, as a server does.
class EntryWriter {
  public:
    EntryWriter& Add(std::string_view key, std::string_view value);
    EntryWriter& Add(std::string_view key, std::int64_t value);
    const std::string& str() const { return text_; }

  private:
    std::string text_;
};

// SQL LIKE as the server's database applies it: "%" any run, "_" one byte, letters in any case.
bool Like(std::string_view text, std::string_view pattern);

std::string ErrorLine(int id, std::string_view msg, std::string_view extra = {});
inline std::string OkLine() {
    return ErrorLine(0, "ok");
}

}  // namespace ts3sim
