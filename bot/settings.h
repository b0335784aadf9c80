// The settings of the wendmoor bot: section "Settings" of an ini file, read with inih.
//
// Every read parses the file anew, so a value edited while the bot runs is seen at its next
// read. A missing file, a missing key or a value that does not parse gives the default.
//
// How values are taken:
// - inih trims blanks around keys and values; keys and the section name match in any case.
// - a value wrapped in one pair of matching quotes ("..." or '...') loses them, so a text
//   may keep blanks at its ends (Reason=" bye ").
// - a line starting with ";" or "#" is a comment, and so is the rest of a line after a blank
//   and ";", even inside quotes (inih's rules).
// - inih reads at most 199 bytes of a line; a longer value is cut there.
// - when a key is given twice, the first one counts.
// - texts are UTF-8 in the file and handed on as UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Wendmoor {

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
    explicit TSettings(std::string Path) : FPath(std::move(Path)) {}

    const std::string& Path() const { return FPath; }

    // The raw value of a key of section "Settings" (UTF-8, quotes removed), or Default.
    std::string ReadText(std::string_view Key, std::string_view Default) const;
    std::int64_t ReadInteger(std::string_view Key, std::int64_t Default) const;

    std::u16string Host() const;
    std::uint16_t Port() const;  // low 16 bits of the value
    std::u16string User() const;
    std::u16string Pass() const;
    std::int64_t ChannelGroup() const;
    std::uint16_t VoicePort() const;  // low 16 bits of the value
    std::u16string Name() const;
    std::u16string Reason() const;
    std::int64_t SleepMs() const;  // clamped to [KMinSleepMs, KMaxSleepMs]

  private:
    std::string FPath;
};

}  // namespace Wendmoor
