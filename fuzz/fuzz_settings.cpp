// The bot's settings: ParseIniInteger against its rule written out with wide integers, and
// TSettings over a file written from the input. Reading throws only ESettingsError, and only for
// a port outside 1 to 65535 or a negative channel group; a key that the file does not hold gives
// its default; values written in the forms the settings header promises come back as written.
//
// Input: one byte. Even: ParseIniInteger reads the rest, and the rest is the file as it stands.
// Odd: the rest chooses which keys a well-formed file holds, their values and how each is written.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "bot/settings.h"
#include "fuzz_support.h"
#include "query/types.h"

using namespace KestrunFuzz;
using Wendmoor::TSettings;

namespace {

__extension__ typedef __int128 TWide;
constexpr TWide Cap = TWide(1) << 80;  // digits are read capped: no overflow, far out of range

// At least one digit of Base and nothing else.
std::optional<TWide> Unsigned(std::string_view T, int Base) {
    if (T.empty()) return std::nullopt;
    TWide V = 0;
    for (const char C : T) {
        int D = -1;
        if (C >= '0' && C <= '9') D = C - '0';
        if (C >= 'a' && C <= 'f') D = C - 'a' + 10;
        if (C >= 'A' && C <= 'F') D = C - 'A' + 10;
        if (D < 0 || D >= Base) return std::nullopt;
        V = std::min(V * Base + D, Cap);
    }
    return V;
}

// Blanks and tabs around are dropped; then "0x"/"0X" with at least one more character, or "$",
// and hex digits, or decimal with an optional sign; the value within int64, else Default.
std::int64_t RefParseIniInteger(std::string_view T, std::int64_t Default) {
    while (!T.empty() && (T.front() == ' ' || T.front() == '\t')) T.remove_prefix(1);
    while (!T.empty() && (T.back() == ' ' || T.back() == '\t')) T.remove_suffix(1);
    constexpr TWide Min = std::numeric_limits<std::int64_t>::min();
    constexpr TWide Max = std::numeric_limits<std::int64_t>::max();
    std::optional<TWide> V;
    if (T.size() >= 3 && T[0] == '0' && (T[1] == 'x' || T[1] == 'X')) {
        V = Unsigned(T.substr(2), 16);
    } else if (T.starts_with('$')) {
        V = Unsigned(T.substr(1), 16);
    } else {
        const bool Negative = T.starts_with('-');
        if (Negative || T.starts_with('+')) T.remove_prefix(1);
        V = Unsigned(T, 10);
        if (V && Negative) V = -*V;
    }
    return V && *V >= Min && *V <= Max ? static_cast<std::int64_t>(*V) : Default;
}

// A refused value (ESettingsError) is empty.
struct TValues {
    std::u16string Host, User, Pass, Name, Reason;
    std::optional<std::uint16_t> Port, VoicePort;
    std::optional<std::int64_t> ChannelGroup;
    std::int64_t SleepMs = 0;
};

const TValues Defaults{u"localhost", u"serveradmin", u"", u"Wendmoor", u"", 10011, 9987, 1, 1000};

template <typename TRead>
auto Refusable(TRead Read) -> std::optional<decltype(Read())> {
    try {
        return Read();
    } catch (const Wendmoor::ESettingsError&) {
        return std::nullopt;
    }
}

TValues ReadAll(const TSettings& S) {
    try {
        return {S.Host(),
                S.User(),
                S.Pass(),
                S.Name(),
                S.Reason(),
                Refusable([&] { return S.Port(); }),
                Refusable([&] { return S.VoicePort(); }),
                Refusable([&] { return S.ChannelGroup(); }),
                S.SleepMs()};
    } catch (...) {
        Fail("reading the settings throws other than for a value that cannot be right");
    }
}

// One file per process, so that parallel runs do not meet.
const std::string& FilePath() {
    static const std::string Path = "/tmp/wendmoor-fuzz-" + std::to_string(::getpid()) + ".ini";
    return Path;
}

// Writes the settings file and reads every value from it; the file goes again afterwards
// (libFuzzer ends a process without running exit handlers).
TValues WriteAndRead(std::string_view Bytes) {
    std::FILE* F = std::fopen(FilePath().c_str(), "wb");
    Require(F != nullptr, "the settings file can be written");
    Require(std::fwrite(Bytes.data(), 1, Bytes.size(), F) == Bytes.size() && std::fclose(F) == 0,
            "the settings file is written whole");
    const TValues Values = ReadAll(TSettings(FilePath()));
    std::remove(FilePath().c_str());
    return Values;
}

std::string Lower(std::string_view T) {
    std::string Out(T);
    for (char& C : Out) C = C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
    return Out;
}

// Any bytes: a key whose name is nowhere in the file, or a file without a [Settings] line, gives
// the default. (inih passes on only names and sections that stand in the file.)
void CheckAnyFile(std::string_view File) {
    const TValues Got = WriteAndRead(File);
    Require(Got.SleepMs >= Wendmoor::KMinSleepMs && Got.SleepMs <= Wendmoor::KMaxSleepMs,
            "SleepMs stays in its range");
    const std::string Text = Lower(File);
    const bool Section = Text.find("[settings]") != std::string::npos;
    const auto Missing = [&](std::string_view Key) {
        return !Section || Text.find(Key) == std::string::npos;
    };
    Require(!Missing("host") || Got.Host == Defaults.Host, "missing Host gives its default");
    Require(!Missing("user") || Got.User == Defaults.User, "missing User gives its default");
    Require(!Missing("pass") || Got.Pass == Defaults.Pass, "missing Pass gives its default");
    Require(!Missing("name") || Got.Name == Defaults.Name, "missing Name gives its default");
    Require(!Missing("reason") || Got.Reason == Defaults.Reason, "missing Reason: default");
    Require(!Missing("port") || Got.Port == Defaults.Port, "missing Port gives its default");
    Require(!Missing("voiceport") || Got.VoicePort == Defaults.VoicePort,
            "missing VoicePort gives its default");
    Require(!Missing("channelgroup") || Got.ChannelGroup == Defaults.ChannelGroup,
            "missing ChannelGroup gives its default");
    Require(!Missing("sleep") || Got.SleepMs == Defaults.SleepMs, "missing Sleep: default");
}

// What becomes of a value written after "=": a blank and ";" start a comment, blanks around it
// go, and then one pair of matching quotes around it.
std::string AsRead(std::string_view V) {
    const auto Blank = [](char C) { return std::isspace(static_cast<unsigned char>(C)) != 0; };
    for (std::size_t i = 1; i < V.size(); ++i) {
        if (V[i] == ';' && Blank(V[i - 1])) {
            V = V.substr(0, i);
            break;
        }
    }
    while (!V.empty() && Blank(V.front())) V.remove_prefix(1);
    while (!V.empty() && Blank(V.back())) V.remove_suffix(1);
    if (V.size() >= 2 && V.front() == V.back() && (V.front() == '"' || V.front() == '\''))
        V = V.substr(1, V.size() - 2);
    return std::string(V);
}

// A lower-case name with each letter raised or not as the input says; names match in any case.
std::string AnyCase(std::string_view Name, TInput& In) {
    std::string Out(Name);
    const std::uint64_t Raise = In.Word();
    for (std::size_t i = 0; i < Out.size() && i < 64; ++i) {
        if ((Raise >> i) & 1 && Out[i] >= 'a' && Out[i] <= 'z')
            Out[i] = static_cast<char>(Out[i] - 32);
    }
    return Out;
}

// A number in one of the written forms that ParseIniInteger reads, chosen by the low four bits
// of Form: decimal, "+" decimal, "0x" hex or "$" hex; hex digits upper-case; leading zeros.
std::string NumberText(std::int64_t N, unsigned Form) {
    char Hex[32];
    std::snprintf(Hex, sizeof Hex, (Form & 4) ? "%llX" : "%llx",
                  static_cast<unsigned long long>(N));
    const std::string Zeros = (Form & 8) ? "000" : "";
    switch (Form & 3) {
        case 1:
            if (N >= 0) return "+" + Zeros + std::to_string(N);
            break;
        case 2:
            if (N >= 0) return ((Form & 4) ? "0X" : "0x") + Zeros + Hex;
            break;
        case 3:
            if (N >= 0) return "$" + Zeros + Hex;
            break;
    }
    return N < 0 ? "-" + Zeros + std::to_string(N).substr(1) : Zeros + std::to_string(N);
}

// A file of known form: a [Settings] section in any case, perhaps other sections before and
// after it holding the same keys, each chosen key once (or again later, where the first counts).
void CheckWrittenFile(TInput& In) {
    const unsigned Layout = In.Byte();
    TValues Want = Defaults;
    std::string File, Again;
    if (Layout & 1) File += "[Other]\nPort=1\nSleep=2000\nHost=other\n";
    File += "[" + AnyCase("settings", In) + "]\n";

    const auto Number = [&](std::string_view Key, auto Apply) {
        const unsigned Form = In.Byte();
        auto N = static_cast<std::int64_t>(In.Word());
        if (Form & 0x40) N %= 4'000'000;  // the ranges that the bot clamps to, and ports
        if (!(Form & 0x80)) return;
        std::string Value = NumberText(N, Form);
        if (Form & 0x20)
            Value = "\" " + Value + "\t\"";  // quotes keep blanks; the parser drops them
        File += AnyCase(Key, In) + ((Form & 0x10) ? " = " : "=") + Value + "\n";
        Again += std::string(Key) + "=77\n";
        Apply(N);
    };
    const auto Port = [](std::int64_t N) -> std::optional<std::uint16_t> {
        if (N < 1 || N > 65535) return std::nullopt;
        return static_cast<std::uint16_t>(N);
    };
    Number("port", [&](std::int64_t N) { Want.Port = Port(N); });
    Number("voiceport", [&](std::int64_t N) { Want.VoicePort = Port(N); });
    Number("channelgroup", [&](std::int64_t N) {
        Want.ChannelGroup = N < 0 ? std::nullopt : std::optional<std::int64_t>(N);
    });
    Number("sleep", [&](std::int64_t N) {
        Want.SleepMs = std::clamp(N, Wendmoor::KMinSleepMs, Wendmoor::KMaxSleepMs);
    });

    const auto Text = [&](std::string_view Key, std::u16string& Field) {
        const unsigned Form = In.Byte();
        std::string Value;
        for (const char C : In.Bytes(In.Byte() % 120)) {
            if (C != '\n' && C != '\r' && C != '\0') Value += C;  // one line, one C string
        }
        if (!(Form & 1)) return;
        if (Form & 2) {
            const char Quote = (Form & 4) ? '\'' : '"';
            Value = Quote + Value + Quote;
        }
        File += AnyCase(Key, In) + "=" + Value + "\n";
        Again += std::string(Key) + "=again\n";
        Field = KestrunTS3A::Utf8ToUtf16(AsRead(Value));
    };
    Text("host", Want.Host);
    Text("user", Want.User);
    Text("pass", Want.Pass);
    Text("name", Want.Name);
    Text("reason", Want.Reason);

    if (Layout & 2) File += Again;
    if (Layout & 4) File += "[Later]\nPort=3\nName=later\n";
    const TValues Got = WriteAndRead(File);
    Require(Got.Host == Want.Host, "Host as written");
    Require(Got.User == Want.User, "User as written");
    Require(Got.Pass == Want.Pass, "Pass as written");
    Require(Got.Name == Want.Name, "Name as written");
    Require(Got.Reason == Want.Reason, "Reason as written");
    Require(Got.Port == Want.Port, "Port as written, refused outside 1 to 65535");
    Require(Got.VoicePort == Want.VoicePort, "VoicePort as written, refused outside 1 to 65535");
    Require(Got.ChannelGroup == Want.ChannelGroup, "ChannelGroup as written, refused below 0");
    Require(Got.SleepMs == Want.SleepMs, "SleepMs is the number written, clamped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    if (In.Byte() & 1) {
        CheckWrittenFile(In);
        return 0;
    }
    const std::string_view Rest = In.Rest();
    for (const std::int64_t Default : {std::int64_t{-1}, std::int64_t{0x5EED}}) {
        Require(Wendmoor::ParseIniInteger(Rest, Default) == RefParseIniInteger(Rest, Default),
                "ParseIniInteger follows its rule");
    }
    CheckAnyFile(Rest);
    return 0;
}
