#include "bot/settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "bot/ini_reader.h"
#include "bot/platform.h"
#include "bot/texts.h"
#include "query/types.h"

namespace Wendmoor {
namespace {

constexpr std::string_view KSection = "Settings";

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

char Lower(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

std::string Lowered(std::string_view Text) {
    std::string L(Text);
    std::transform(L.begin(), L.end(), L.begin(), Lower);
    return L;
}

bool SameText(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                              [](char X, char Y) { return Lower(X) == Lower(Y); });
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

std::optional<std::int64_t> ParseInteger(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
    if (Text.size() >= 3 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        return ParseHex(Text.substr(2));
    if (!Text.empty() && Text.front() == '$') return ParseHex(Text.substr(1));
    return ParseDecimal(Text);
}

std::string Unquoted(std::string Value) {
    if (Value.size() >= 2 && Value.front() == Value.back() &&
        (Value.front() == '"' || Value.front() == '\''))
        return Value.substr(1, Value.size() - 2);
    return Value;
}

// ---- The file ---------------------------------------------------------------------------

}  // namespace

struct TIniFile : TIniText {
    bool Read = false;
    bool Missing = false;
    std::string OpenError;
    // Where the first entry of each key of each section stands in Entries: by the section's id
    // (SectionId) and the key in lower case. Many sections read often, so no read walks them all.
    std::map<std::pair<std::string, std::string>, std::size_t> Index;
    // What is ignored or bent in it, worked out once (each section tells after each pass, and
    // the file rarely changes), by the line it concerns.
    struct TFindings {
        std::once_flag Once;
        std::vector<std::pair<int, std::string>> Lines;
    };
    std::unique_ptr<TFindings> Findings = std::make_unique<TFindings>();
};

namespace {

// Fills the index of a file parsed.
void IndexEntries(TIniFile& File);

TIniFile ParseFile(const std::string& Path) {
    TIniFile File;
    std::FILE* const F = Platform::OpenForReading(Path);
    if (F == nullptr) {
        File.Missing = errno == ENOENT;
        File.OpenError = std::generic_category().message(errno);
        return File;
    }
    std::string Text;
    char Chunk[4096];
    std::size_t N = 0;
    while ((N = std::fread(Chunk, 1, sizeof Chunk, F)) > 0) Text.append(Chunk, N);
    const bool Failed = std::ferror(F) != 0;
    const int ReadErrno = errno;
    std::fclose(F);
    if (Failed) {
        File.OpenError = std::generic_category().message(ReadErrno);
        return File;
    }
    static_cast<TIniText&>(File) = ReadIni(Text);
    File.Read = true;
    return File;
}

// The file as last parsed, kept while its size and time of change stay the same: every read
// of a setting would otherwise parse the whole file, and many sections read often. A file
// changed in the last two seconds is parsed anew all the same, since a change within the
// granularity of its time stamp would not show.
std::shared_ptr<const TIniFile> CachedFile(const std::string& Path) {
    namespace fs = std::filesystem;
    struct TEntry {
        fs::file_time_type Changed;
        std::uintmax_t Size = 0;
        std::shared_ptr<const TIniFile> File;
    };
    static std::mutex Mutex;
    static std::map<std::string, TEntry> Files;
    std::error_code Error;
    const fs::file_time_type Changed = fs::last_write_time(Path, Error);
    const std::uintmax_t Size = Error ? 0 : fs::file_size(Path, Error);
    const bool Settled =
        !Error && fs::file_time_type::clock::now() - Changed > std::chrono::seconds(2);
    {
        const std::lock_guard Lock(Mutex);
        const auto Found = Files.find(Path);
        if (Settled && Found != Files.end() && Found->second.Changed == Changed &&
            Found->second.Size == Size)
            return Found->second.File;
    }
    TIniFile Parsed = ParseFile(Path);
    IndexEntries(Parsed);
    auto File = std::make_shared<const TIniFile>(std::move(Parsed));
    const std::lock_guard Lock(Mutex);
    if (Settled)
        Files[Path] = TEntry{Changed, Size, File};
    else
        Files.erase(Path);
    return File;
}

// A section header as the bot reads it: [Settings], [Server NAME] (any case, NAME after blanks),
// or another one.
struct TSectionName {
    enum class TKind { Settings, Server, Other } Kind = TKind::Other;
    std::string Name;  // Server: NAME, as written
};

TSectionName SectionName(std::string_view Header) {
    if (SameText(Header, KSection)) return {TSectionName::TKind::Settings, {}};
    constexpr std::string_view Server = "Server";
    if (Header.size() >= Server.size() && SameText(Header.substr(0, Server.size()), Server) &&
        (Header.size() == Server.size() || IsBlank(Header[Server.size()])))
        return {TSectionName::TKind::Server, std::string(IniTrimmed(Header.substr(Server.size())))};
    return {};
}

// What the index knows a section by: "" for [Settings], "server " and the name in lower case for
// [Server NAME]; nothing for other sections and a server section without a name.
std::optional<std::string> SectionId(std::string_view Header) {
    const TSectionName N = SectionName(Header);
    if (N.Kind == TSectionName::TKind::Settings) return std::string();
    if (N.Kind == TSectionName::TKind::Server && !N.Name.empty())
        return "server " + Lowered(N.Name);
    return std::nullopt;
}

void IndexEntries(TIniFile& File) {
    for (std::size_t I = 0; I < File.Entries.size(); ++I) {
        const TIniEntry& E = File.Entries[I];
        if (E.Continuation) continue;
        if (const std::optional<std::string> Id = SectionId(E.Section))
            File.Index.try_emplace({*Id, Lowered(E.Name)}, I);  // the first one counts
    }
}

// A value and the header of the section it was found in.
struct TFound {
    std::string Value;
    std::string Header;
};

std::optional<TFound> Lookup(const std::string& Path, const std::string& Section,
                             std::string_view Key) {
    // A file that cannot be read, or a line that is not understood, just leaves what was found: the
    // bot carries on with defaults rather than refuse to start. Findings() tells about it.
    const std::shared_ptr<const TIniFile> File = CachedFile(Path);
    const std::string Name = Lowered(IniTrimmed(Key));
    // A server's own section first; what it leaves out comes from [Settings].
    for (const std::string& Id :
         {Section.empty() ? std::string() : "server " + Lowered(Section), std::string()}) {
        const auto Found = File->Index.find({Id, Name});
        if (Found != File->Index.end()) {
            const TIniEntry& E = File->Entries[Found->second];
            return TFound{Unquoted(E.Value), E.Section};
        }
        if (Section.empty()) break;
    }
    return std::nullopt;
}

const TSettingsKey* FindKey(std::string_view Name) {
    for (const TSettingsKey& K : KSettingsKeys)
        if (SameText(K.Name, Name)) return &K;
    return nullptr;
}

std::size_t Distance(std::string_view A, std::string_view B) {
    std::vector<std::size_t> Row(B.size() + 1);
    for (std::size_t J = 0; J <= B.size(); ++J) Row[J] = J;
    for (std::size_t I = 1; I <= A.size(); ++I) {
        std::size_t Diagonal = Row[0];
        Row[0] = I;
        for (std::size_t J = 1; J <= B.size(); ++J) {
            const std::size_t Above = Row[J];
            Row[J] = std::min({Row[J] + 1, Row[J - 1] + 1, Diagonal + (A[I - 1] != B[J - 1])});
            Diagonal = Above;
        }
    }
    return Row[B.size()];
}

// The known name a mistyped one most likely meant: one at most two edits away, else one that
// starts the other ("Passwort" for "Pass"). Empty when none is close.
template <typename TNames>
std::string_view Nearest(std::string_view Name, const TNames& Known) {
    const std::string L = Lowered(IniTrimmed(Name));
    std::string_view Best;
    std::size_t BestDistance = 3;
    for (const std::string_view K : Known) {
        const std::size_t D = Distance(L, Lowered(K));
        if (D < BestDistance && D < K.size()) {
            Best = K;
            BestDistance = D;
        }
    }
    if (!Best.empty()) return Best;
    for (const std::string_view K : Known) {
        const std::string LK = Lowered(K);
        if (L.starts_with(LK) || (L.size() >= 3 && LK.starts_with(L))) return K;
    }
    return {};
}

}  // namespace

std::int64_t ParseIniInteger(std::string_view Text, std::int64_t Default) {
    return ParseInteger(Text).value_or(Default);
}

std::vector<std::string> TSettings::ServerSections(const std::string& Path) {
    std::vector<std::string> Names;
    const std::shared_ptr<const TIniFile> File = CachedFile(Path);
    for (const auto& [Line, Header] : File->Sections) {
        const TSectionName N = SectionName(Header);
        if (N.Kind != TSectionName::TKind::Server || N.Name.empty()) continue;
        // A section given twice is one section, as its keys are.
        if (std::none_of(Names.begin(), Names.end(),
                         [&](const std::string& Known) { return SameText(Known, N.Name); }))
            Names.push_back(N.Name);
    }
    return Names;
}

std::string TSettings::Where(const std::string& Header) const {
    // A file of one server names no section, as before there were several.
    return FSection.empty() ? FPath : FPath + " [" + Header + "]";
}

std::string TSettings::ReadText(std::string_view Key, std::string_view Default) const {
    std::optional<TFound> Found = Lookup(FPath, FSection, Key);
    return Found ? std::move(Found->Value) : std::string(Default);
}

std::int64_t TSettings::ReadInteger(std::string_view Key, std::int64_t Default) const {
    const std::optional<TFound> Found = Lookup(FPath, FSection, Key);
    return Found ? ParseIniInteger(Found->Value, Default) : Default;
}

std::uint16_t TSettings::ReadPort(std::string_view Key, std::int64_t Default) const {
    const std::optional<TFound> Found = Lookup(FPath, FSection, Key);
    const std::int64_t Value = Found ? ParseIniInteger(Found->Value, Default) : Default;
    // Cutting to 16 bits would connect somewhere else without a word (99999 is 34463).
    if (Value < 1 || Value > 65535) {
        throw ESettingsError(KestrunTS3A::Utf8ToUtf16(
            Found ? Texts::PortOutOfRange(Where(Found->Header), Key, IniTrimmed(Found->Value))
                  : Texts::PortOutOfRange(FPath, Key, {})));
    }
    return static_cast<std::uint16_t>(Value);
}

std::u16string TSettings::Host() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("Host", SettingsKey("Host").Text));
}

std::uint16_t TSettings::Port() const {
    return ReadPort("Port", DefaultPort());
}

std::uint16_t TSettings::DefaultPort() const {
    constexpr auto Raw = static_cast<std::uint16_t>(SettingsKey("Port").Default);
    return Protocol() == KestrunTS3A::TQueryProtocol::Ssh ? 10022 : Raw;
}

KestrunTS3A::TQueryProtocol TSettings::Protocol() const {
    const std::optional<TFound> Found = Lookup(FPath, FSection, "Protocol");
    const std::string Text = Found ? Found->Value : std::string(SettingsKey("Protocol").Text);
    std::string Lowered;
    for (const char C : IniTrimmed(Text)) Lowered += Lower(C);
    if (Lowered == "raw") return KestrunTS3A::TQueryProtocol::Raw;
    if (Lowered == "ssh") return KestrunTS3A::TQueryProtocol::Ssh;
    // Falling back to raw would send the password in the clear to a server meant for SSH.
    throw ESettingsError(KestrunTS3A::Utf8ToUtf16(
        Texts::UnknownProtocol(Where(Found->Header), "Protocol", IniTrimmed(Text))));
}

std::u16string TSettings::HostKey() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("HostKey", ""));
}

std::u16string TSettings::KnownHosts() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("KnownHosts", ""));
}

std::u16string TSettings::User() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("User", SettingsKey("User").Text));
}

std::u16string TSettings::Pass() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("Pass", ""));
}

std::int64_t TSettings::ChannelGroup() const {
    const std::optional<TFound> Found = Lookup(FPath, FSection, "ChannelGroup");
    const std::int64_t Default = SettingsKey("ChannelGroup").Default;
    const std::int64_t Value = Found ? ParseIniInteger(Found->Value, Default) : Default;
    if (Value < 0) {
        throw ESettingsError(KestrunTS3A::Utf8ToUtf16(Texts::NegativeChannelGroup(
            Where(Found->Header), "ChannelGroup", IniTrimmed(Found->Value))));
    }
    return Value;
}

std::uint16_t TSettings::VoicePort() const {
    return ReadPort("VoicePort", SettingsKey("VoicePort").Default);
}

std::u16string TSettings::Name() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("Name", SettingsKey("Name").Text));
}

std::u16string TSettings::Reason() const {
    return KestrunTS3A::Utf8ToUtf16(ReadText("Reason", ""));
}

std::int64_t TSettings::SleepMs() const {
    return std::clamp(ReadInteger("Sleep", SettingsKey("Sleep").Default), KMinSleepMs, KMaxSleepMs);
}

std::int32_t TSettings::FloodCommands() const {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(ReadInteger("FloodCommands", KDefaultFloodCommands), 0, 100000));
}

std::int32_t TSettings::FloodTimeMs() const {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(ReadInteger("FloodTime", KDefaultFloodSeconds), 0, 86400) * 1000);
}

bool TSettings::Events() const {
    return ReadInteger("Events", SettingsKey("Events").Default) != 0;
}

std::int64_t TSettings::KeepAliveMs() const {
    return std::clamp<std::int64_t>(ReadInteger("KeepAlive", SettingsKey("KeepAlive").Default), 0,
                                    3600) *
           1000;
}

std::string TSettings::FileProblem() const {
    const TIniFile File = ParseFile(FPath);
    if (File.Read) return {};
    return File.Missing ? Texts::ConfigMissing(FPath)
                        : Texts::ConfigUnreadable(FPath, File.OpenError);
}

std::vector<std::string> TSettings::Findings() const {
    const std::shared_ptr<const TIniFile> Parsed = CachedFile(FPath);
    const TIniFile& File = *Parsed;
    if (!File.Read)
        return {File.Missing ? Texts::FileMissing(FPath)
                             : Texts::FileUnreadable(FPath, File.OpenError)};
    std::call_once(File.Findings->Once, [&] { File.Findings->Lines = FileFindings(File); });
    std::vector<std::string> Lines;
    if (Platform::ReadableByOthers(FPath))
        Lines.push_back(Texts::FileReadableByOthers(FPath, Platform::OwnerOnlyCommand(FPath)));
    for (const auto& [Line, Text] : File.Findings->Lines) Lines.push_back(Text);
    return Lines;
}

std::vector<std::pair<int, std::string>> TSettings::FileFindings(const TIniFile& File) const {

    // With server sections each finding names its section; a file of [Settings] alone reads as
    // it did before there were several.
    bool Servers = false;
    for (const auto& [Line, Header] : File.Sections) {
        const TSectionName N = SectionName(Header);
        Servers = Servers || (N.Kind == TSectionName::TKind::Server && !N.Name.empty());
    }
    std::vector<std::pair<int, std::string>> Found;
    const auto Where = [&](int Line, std::string_view Header = {}) {
        std::string At = FPath + ":" + std::to_string(Line);
        return Servers && !Header.empty() ? At + " [" + std::string(Header) + "]" : At;
    };
    for (const int Line : File.Cut)
        Found.emplace_back(Line, Texts::LineTooLong(Where(Line), KIniLineRoom));
    for (const auto& [Line, Text] : File.NotUnderstood)
        Found.emplace_back(Line, Texts::LineNotUnderstood(Where(Line), Text));

    std::vector<int> SectionsTold;
    // Each section's keys, by the section ("" for [Settings], else the lowered server name).
    std::vector<std::pair<std::pair<std::string, const TSettingsKey*>, int>> FirstLines;
    const std::string_view SectionNames[] = {KSection, "Server"};
    for (const TIniEntry& E : File.Entries) {
        const TSectionName Section = SectionName(E.Section);
        if (Section.Kind == TSectionName::TKind::Other ||
            (Section.Kind == TSectionName::TKind::Server && Section.Name.empty())) {
            if (E.Section.empty()) {
                if (!E.Continuation)
                    Found.emplace_back(E.Line,
                                       Texts::KeyBeforeSection(Where(E.Line), E.Name, KSection));
                continue;
            }
            // The header of this entry is the last one above it; say it once.
            int Header = 0;
            for (const auto& [Line, Name] : File.Sections)
                if (Line < E.Line) Header = Line;
            if (std::find(SectionsTold.begin(), SectionsTold.end(), Header) != SectionsTold.end())
                continue;
            SectionsTold.push_back(Header);
            Found.emplace_back(Header, Section.Kind == TSectionName::TKind::Server
                                           ? Texts::ServerWithoutName(Where(Header), E.Section)
                                           : Texts::UnknownSection(Where(Header), E.Section,
                                                                   Nearest(E.Section, SectionNames)));
            continue;
        }
        if (E.Continuation) {
            Found.emplace_back(E.Line, Texts::ContinuationLine(Where(E.Line, E.Section), E.Value,
                                                               E.Name));
            continue;
        }
        const TSettingsKey* Key = FindKey(E.Name);
        if (Key == nullptr) {
            std::vector<std::string_view> Names;
            for (const TSettingsKey& K : KSettingsKeys) Names.push_back(K.Name);
            Found.emplace_back(E.Line, Texts::UnknownKey(Where(E.Line, E.Section), E.Name,
                                                         Nearest(E.Name, Names)));
            continue;
        }
        const std::pair<std::string, const TSettingsKey*> Id(Lowered(Section.Name), Key);
        const auto First = std::find_if(FirstLines.begin(), FirstLines.end(),
                                        [&](const auto& F) { return F.first == Id; });
        if (First != FirstLines.end()) {
            Found.emplace_back(E.Line, Texts::RepeatedKey(Where(E.Line, E.Section), E.Name,
                                                          First->second));
            continue;
        }
        FirstLines.emplace_back(Id, E.Line);
        if (!Key->Integer) continue;
        const std::string Value = Unquoted(E.Value);
        const std::optional<std::int64_t> Number = ParseInteger(Value);
        if (!Number) {
            std::int64_t Default = Key->Default;
            // The port's default follows the section's protocol; an invalid protocol is refused
            // elsewhere.
            if (Key->Name == "Port") {
                try {
                    Default = TSettings(FPath, Section.Name).DefaultPort();
                } catch (const ESettingsError&) {
                }
            }
            Found.emplace_back(
                E.Line, Texts::NotANumber(Where(E.Line, E.Section), E.Name, Value, Default));
        } else if (Key->Name == "Sleep" && (*Number < KMinSleepMs || *Number > KMaxSleepMs)) {
            Found.emplace_back(
                E.Line, Texts::SleepClamped(Where(E.Line, E.Section), IniTrimmed(Value),
                                            KMinSleepMs, KMaxSleepMs,
                                            std::clamp(*Number, KMinSleepMs, KMaxSleepMs)));
        }
    }
    std::stable_sort(Found.begin(), Found.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    return Found;
}

}  // namespace Wendmoor
