/*
 * Converts text between its raw form and the query protocol's wire form. ParseCommand splits an
 * incoming line at '|' into entries, and ParseEntry splits each entry at spaces. The first token
 * of the first entry becomes the lower-cased command name, and every other token is stored as a
 * flag, a bare word or a key=value param with an unescaped value. Command's lookups then scan
 * those entries in order. Replies are built by EntryWriter and ErrorLine, which escape values
 * through Escape, while ParseNumber, ParseUnsigned64 and Like are standalone checks for arguments.
 */
#include "ts3sim_wire.h"

#include <cctype>

namespace ts3sim {

// Spaces and '|' must be escaped because ParseEntry splits tokens at spaces and ParseCommand
// splits entries at '|'; for example "a b|c" becomes "a\sb\pc".
std::string Escape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case ' ':
                out += "\\s";
                break;
            case '|':
                out += "\\p";
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string Unescape(std::string_view wire) {
    std::string out;
    out.reserve(wire.size());
    for (std::size_t i = 0; i < wire.size(); ++i) {
        char c = wire[i];
        // The i + 1 test keeps the wire[++i] read below inside the view.
        if (c != '\\' || i + 1 == wire.size()) {
            out += c;
            continue;
        }
        // Consumes the second character of the pair, so the loop's ++i moves past both.
        char n = wire[++i];
        switch (n) {
            case 's':
                out += ' ';
                break;
            case 'p':
                out += '|';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += n;
                break;  // covers `\\` and `\/`
        }
    }
    return out;
}

// Returns the first match, so a repeated key in one entry resolves to its earliest occurrence;
// bare words match too, with has_value false.
const Param* Entry::Find(std::string_view key) const {
    for (const Param& p : params) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

bool Command::HasFlag(std::string_view flag) const {
    for (const Entry& e : entries) {
        for (const std::string& f : e.flags) {
            if (f == flag) return true;
        }
    }
    return false;
}

// A bare word with the key is skipped and the search goes on, so "cmd a|a=1" yields "1".
std::optional<std::string> Command::Get(std::string_view key) const {
    for (const Entry& e : entries) {
        if (const Param* p = e.Find(key); p != nullptr && p->has_value) return p->value;
    }
    return std::nullopt;
}

// Yields at most one value per entry: the first matching param in that entry, if it has a value.
std::vector<std::string> Command::All(std::string_view key) const {
    std::vector<std::string> out;
    for (const Entry& e : entries) {
        if (const Param* p = e.Find(key); p != nullptr && p->has_value) out.push_back(p->value);
    }
    return out;
}

namespace {

// command_word is filled by the first token while it is still empty; ParseCommand passes it only
// for the first part.
Entry ParseEntry(std::string_view text, std::string* command_word) {
    Entry entry;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        // Runs of spaces are skipped above, so no token is ever empty.
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view token = text.substr(pos, end - pos);
        pos = end;
        if (command_word != nullptr && command_word->empty()) {
            for (char c : token) {
                *command_word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            continue;
        }
        entry.raw.emplace_back(token);
        std::size_t eq = token.find('=');
        // A lone "-" falls through to the bare-word branch, and flag names are stored without
        // unescaping; in key=value tokens the key also stays as sent.
        if (eq == std::string_view::npos && token.size() > 1 && token[0] == '-') {
            entry.flags.emplace_back(token.substr(1));
        } else if (eq == std::string_view::npos) {
            entry.params.push_back({Unescape(token), {}, false});
        } else {
            // Values may hold '=' themselves (badges do), so split at the first one only.
            entry.params.push_back(
                {std::string(token.substr(0, eq)), Unescape(token.substr(eq + 1)), true});
        }
    }
    return entry;
}

}  // namespace

std::optional<Command> ParseCommand(std::string_view line) {
    // An empty or all-space line gives nullopt; any other line yields at least one entry, and a
    // trailing '|' adds an empty final entry.
    if (line.find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
    Command cmd;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = line.find('|', start);
        std::string_view part =
            line.substr(start, bar == std::string_view::npos ? line.size() - start : bar - start);
        // "clientkick clid=1|clid=2" gives name "clientkick" and the entries {clid=1} and
        // {clid=2}.
        cmd.entries.push_back(ParseEntry(part, cmd.entries.empty() ? &cmd.name : nullptr));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return cmd;
}

std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t max) {
    // Eighteen digits stay below the int64 maximum, so the loop cannot overflow; 19-digit input is
    // rejected even when it would fit under max.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> ParseUnsigned64(std::string_view text) {
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit fits exactly when value <= (kMax - digit) / 10;
        // "18446744073709551615" passes, while "...616" fails at the last digit because
        // 1844674407370955161 > 1844674407370955160.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

EntryWriter& EntryWriter::Add(std::string_view key, std::string_view value) {
    if (!text_.empty()) text_ += ' ';
    text_ += key;
    // With no '=', ParseEntry reads this back as a param with has_value false.
    if (value.empty()) return *this;
    text_ += '=';
    text_ += Escape(value);
    return *this;
}

EntryWriter& EntryWriter::Add(std::string_view key, std::int64_t value) {
    return Add(key, std::to_string(value));
}

std::string ErrorLine(int id, std::string_view msg, std::string_view extra) {
    // Only msg is escaped, so extra must already be in wire form; ErrorLine(0, "ok") gives "error
    // id=0 msg=ok\n\r".
    std::string line = "error id=" + std::to_string(id) + " msg=" + Escape(msg);
    if (!extra.empty()) {
        line += ' ';
        line += extra;
    }
    line += kLineEnd;
    return line;
}

namespace {

// Goes through unsigned char because std::tolower is undefined for negative values other than EOF.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

// SQL LIKE as the server's database applies it: "%" any run, "_" one byte, letters in any case.
bool Like(std::string_view text, std::string_view pattern) {
    // star_p holds the last '%' and star_t the text position it has absorbed up to; on a mismatch
    // the '%' takes one more byte and matching resumes after it, so for "abc" and "%c", 'c' fails
    // at t=0 and t=1, then matches at t=2.
    std::size_t t = 0, p = 0, star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            star_p = p++;
            star_t = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '_' || Lower(pattern[p]) == Lower(text[t]))) {
            ++p;
            ++t;
        } else if (star_p != std::string_view::npos) {
            p = star_p + 1;
            t = ++star_t;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    // Leftover pattern fails, so "ab" does not match "ab_".
    return p == pattern.size();
}

}  // namespace ts3sim
