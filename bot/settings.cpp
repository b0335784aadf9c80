#include "bot/settings.h"

#include <ini.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "query/types.h"

namespace Wendmoor {
namespace {

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

bool SameText(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               const auto Lower = [](char C) {
                   return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
               };
               return Lower(X) == Lower(Y);
           });
}

std::optional<std::int64_t> ParseHex(std::string_view Digits) {
    std::uint64_t Value = 0;
    const char* const End = Digits.data() + Digits.size();
    const auto [Ptr, Ec] = std::from_chars(Digits.data(), End, Value, 16);
    if (Digits.empty() || Ec != std::errc() || Ptr != End) return std::nullopt;
    if (Value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(Value);
}

std::optional<std::int64_t> ParseDecimal(std::string_view Text) {
    // from_chars takes a "-" but not a "+"; a "+" must be followed by a digit so that "+-5"
    // is not read as -5.
    if (!Text.empty() && Text.front() == '+') {
        Text.remove_prefix(1);
        if (Text.empty() || Text.front() < '0' || Text.front() > '9') return std::nullopt;
    }
    std::int64_t Value = 0;
    const char* const End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value, 10);
    if (Text.empty() || Ec != std::errc() || Ptr != End) return std::nullopt;
    return Value;
}

struct TLookup {
    std::string_view Key;
    std::optional<std::string> Value;
};

int OnEntry(void* User, const char* Section, const char* Name, const char* Value) {
    auto& L = *static_cast<TLookup*>(User);
    // inih hands continuation lines of a multi-line value over as the same key again; the
    // first entry wins, as with a repeated key.
    if (!L.Value && SameText(Section, "Settings") && SameText(Name, L.Key)) L.Value = Value;
    return 1;
}

std::optional<std::string> Lookup(const std::string& Path, std::string_view Key) {
    TLookup L{Key, std::nullopt};
    // A missing file (-1) or a malformed line (> 0, parsing goes on past it) just leaves what
    // was found; the bot carries on with defaults rather than refuse to start.
    ini_parse(Path.c_str(), &OnEntry, &L);
    if (L.Value) {
        std::string& V = *L.Value;
        if (V.size() >= 2 && V.front() == V.back() && (V.front() == '"' || V.front() == '\''))
            V = V.substr(1, V.size() - 2);
    }
    return L.Value;
}

}  // namespace

std::int64_t ParseIniInteger(std::string_view Text, std::int64_t Default) {
    while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
    std::optional<std::int64_t> Value;
    if (Text.size() >= 3 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        Value = ParseHex(Text.substr(2));
    else if (!Text.empty() && Text.front() == '$')
        Value = ParseHex(Text.substr(1));
    else
        Value = ParseDecimal(Text);
    return Value.value_or(Default);
}

std::string TSettings::ReadText(std::string_view Key, std::string_view Default) const {
    std::optional<std::string> Value = Lookup(FPath, Key);
    return Value ? std::move(*Value) : std::string(Default);
}

std::int64_t TSettings::ReadInteger(std::string_view Key, std::int64_t Default) const {
    const std::optional<std::string> Value = Lookup(FPath, Key);
    return Value ? ParseIniInteger(*Value, Default) : Default;
}

std::u16string TSettings::Host() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("Host", "localhost"));
}

std::uint16_t TSettings::Port() const {
    return static_cast<std::uint16_t>(ReadInteger("Port", 10011));
}

std::u16string TSettings::User() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("User", "serveradmin"));
}

std::u16string TSettings::Pass() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("Pass", ""));
}

std::int64_t TSettings::ChannelGroup() const {
    return ReadInteger("ChannelGroup", 1);
}

std::uint16_t TSettings::VoicePort() const {
    return static_cast<std::uint16_t>(ReadInteger("VoicePort", 9987));
}

std::u16string TSettings::Name() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("Name", "Wendmoor"));
}

std::u16string TSettings::Reason() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("Reason", ""));
}

std::int64_t TSettings::SleepMs() const {
    return std::clamp(ReadInteger("Sleep", 1000), KMinSleepMs, KMaxSleepMs);
}

}  // namespace Wendmoor
