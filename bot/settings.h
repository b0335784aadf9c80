// The settings of the wendmoor bot: an ini file, read by inih's rules (bot/ini_reader.h), with
// section "Settings" and any number of sections "Server NAME" after it. A file without server
// sections watches one server with the keys of [Settings]. With them, each server section is a
// server of its own, which takes any key of [Settings] and gets what it leaves out from there.
//
// Every read parses the file anew, so a value edited while the bot runs is seen at its next
// read. A missing file, a missing key or a value that does not parse gives the default; a port
// or channel group that cannot be right is refused with ESettingsError. Findings() says, one line
// each, what the file holds that is ignored or bent.
//
// How values are taken:
// - blanks around keys and values are dropped; keys and the section name match in any case.
// - a value wrapped in one pair of matching quotes ("..." or '...') loses them, so a text
//   may keep blanks at its ends (Reason=" bye ").
// - a line starting with ";" or "#" is a comment, and so is the rest of a line after a blank
//   and ";", even inside quotes.
// - an indented line after a key continues that key's value; the bot ignores it.
// - a line is read up to 198 bytes; the rest of a longer line is dropped.
// - when a key is given twice, the first one counts.
// - texts are UTF-8 in the file and handed on as UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/settings_keys.h"
#include "query/connect_options.h"
#include "query/errors.h"

namespace Wendmoor {

struct TIniFile;

// A setting that cannot be right (a port outside 1 to 65535, a negative channel group).
class ESettingsError : public KestrunTS3A::Exception {
  public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ESettingsError"; }
};

// An integer in ini notation: decimal with an optional sign; "0x"/"0X" and at least one more
// character, or "$", followed by hex digits. Blanks around the value are ignored. Anything
// else, or a value outside the signed 64-bit range, gives Default.
std::int64_t ParseIniInteger(std::string_view Text, std::int64_t Default);

// Pauses shorter than this would hammer the server (flood ban); longer ones would look like a
// hung bot. A "Sleep" outside the range is clamped to it.
inline constexpr std::int64_t KMinSleepMs = 100;
inline constexpr std::int64_t KMaxSleepMs = 3'600'000;

class TSettings {
  public:
    // Section: empty for [Settings]; otherwise the NAME of a section [Server NAME] (in any case),
    // whose keys come before those of [Settings].
    explicit TSettings(std::string Path, std::string Section = {})
        : FPath(std::move(Path)), FSection(std::move(Section)) {}

    const std::string& Path() const { return FPath; }
    const std::string& Section() const { return FSection; }
    // The names of the sections [Server NAME] of the file, in its order, each once (a section
    // given twice is one). Empty for a file without them, or one that cannot be read.
    static std::vector<std::string> ServerSections(const std::string& Path);

    // The raw value of a key (UTF-8, quotes removed): from the server's section, else from
    // [Settings], else Default.
    std::string ReadText(std::string_view Key, std::string_view Default) const;
    std::int64_t ReadInteger(std::string_view Key, std::int64_t Default) const;

    std::u16string Host() const;
    std::uint16_t Port() const;  // ESettingsError outside 1 to 65535; 10022 by default over SSH
    // "raw" (the default) or "ssh", in any case; ESettingsError for anything else.
    KestrunTS3A::TQueryProtocol Protocol() const;
    // Over SSH: a pinned host key fingerprint ("SHA256:..."), and the known_hosts file used
    // when none is pinned; empty: libssh's standard file.
    std::u16string HostKey() const;
    std::u16string KnownHosts() const;
    std::u16string User() const;
    std::u16string Pass() const;
    std::int64_t ChannelGroup() const;  // ESettingsError below 0
    std::uint16_t VoicePort() const;    // ESettingsError outside 1 to 65535
    std::u16string Name() const;
    std::u16string Reason() const;
    std::int64_t SleepMs() const;  // clamped to [KMinSleepMs, KMaxSleepMs]
    // Flood pacing: at most FloodCommands commands in any FloodTime seconds; 0 in either (or
    // below) switches it off, for a bot on the server's query whitelist.
    std::int32_t FloodCommands() const;
    std::int32_t FloodTimeMs() const;
    // Kicks on the server's events instead of a client list every Sleep; any number but 0 is on.
    bool Events() const;
    // After this many ms without a command the bot sends one (whoami), so that a server that
    // closes idle query connections keeps this one: in the pauses of polling and while it waits
    // for events. From KeepAlive in seconds, at most an hour; 0 (or below): never.
    std::int64_t KeepAliveMs() const;

    // What is ignored or bent in the whole file, one line each (UTF-8, no line break), in the
    // order of the file: a missing or unreadable file, lines that are cut, not understood or
    // taken as a continuation, keys outside a section or unknown (with the nearest known key) or
    // given twice, sections unknown or without a name, numbers that do not parse, a clamped
    // Sleep, and a file that others may read. With server sections, each names its section.
    std::vector<std::string> Findings() const;
    // Why the file cannot be read (missing, no right, a folder), as a line for the console;
    // empty when it can.
    std::string FileProblem() const;

  private:
    std::uint16_t ReadPort(std::string_view Key, std::int64_t Default) const;
    std::uint16_t DefaultPort() const;  // by the protocol; ESettingsError for an unknown one
    // The findings of the file's text, by line (Findings adds the file's rights).
    std::vector<std::pair<int, std::string>> FileFindings(const TIniFile& File) const;
    // Where a value found under the section header Header stands, for a message: the file, and
    // for a server's settings the section as well.
    std::string Where(const std::string& Header) const;

    std::string FPath;
    std::string FSection;
};

}  // namespace Wendmoor
