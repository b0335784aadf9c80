// The wendmoor bot's settings: the ini reader on its own (which keeps inih's rules; fuzz_ini holds
// it against inih itself), and the settings read from files, with what the bot tells about them.
// In-process only, so that the suite runs on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bot/ini_reader.h"
#include "bot/platform.h"
#include "bot/settings.h"
#include "helper_system.h"
#include "query/types.h"
#include "rights_warning.h"
#include "temp_dir.h"

namespace Wendmoor {
namespace {

namespace fs = std::filesystem;
using KestrunTS3A::Testing::TTempDir;
using KestrunTS3A::Testing::WriteFile;
using namespace std::string_literals;

// What the bot tells about the file.
std::vector<std::string> Told(const TSettings& S) {
    // Drops the findings that IsUnkeptRightsWarning picks out, so the expected lists below hold
    // whatever file rights the temporary file ends up with on the system running the suite.
    std::vector<std::string> Lines = S.Findings();
    std::erase_if(Lines, KestrunTS3A::Testing::IsUnkeptRightsWarning);
    return Lines;
}

// ---- The ini reader -----------------------------------------------------------------------

// One line per finding, in the file's order: "2 [S]" a header, "3 [S] k=v" an entry,
// "4 [S] k+=v" a continuation, "5 ? text" a line not understood, "6 cut" a line cut short.
std::vector<std::string> Render(const TIniText& Ini) {
    std::vector<std::pair<int, std::string>> Found;
    for (const auto& [Line, Name] : Ini.Sections) Found.emplace_back(Line, "[" + Name + "]");
    for (const TIniEntry& E : Ini.Entries)
        Found.emplace_back(
            E.Line, "[" + E.Section + "] " + E.Name + (E.Continuation ? "+=" : "=") + E.Value);
    for (const auto& [Line, Text] : Ini.NotUnderstood) Found.emplace_back(Line, "? " + Text);
    for (const int Line : Ini.Cut) Found.emplace_back(Line, "cut");
    // stable_sort, not sort: a plain sort could swap two findings that share a line and make the
    // expected vectors flaky.
    std::stable_sort(Found.begin(), Found.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    std::vector<std::string> Out;
    for (const auto& [Line, Text] : Found) Out.push_back(std::to_string(Line) + " " + Text);
    return Out;
}

// Each case's text goes through ReadIni and Render, and the rendered lines must equal Want
// exactly, so both a missing finding and an extra one fail.
TEST(IniReader, KeepsInihsRules) {
    // Names longer than inih keeps, and lines that fill the room of a line.
    const std::string Long(60, 'n');
    const std::string Kept(49, 'n');
    // "[ a b ]x" keeps the inner blanks and drops the text after ']'. "[c ;]" fails because " ;"
    // starts a comment before the ']', while "[d;]" has no blank before ';'. "key ;= 1" fails for
    // the same reason. "  c" continues the long-named entry.
    const std::string Headers =
        "[ a b ]x\n[open\n[c ;]\n[d;]\nkey ;= 1\n[" + Long + "]\n" + Long + "=1\n  c\n";
    // "r=" plus 196 bytes fills the 198-byte room of a line exactly. So "w=1", which follows on
    // the same line, is cut rather than read as an entry. "s=" plus 196 then ends at its newline
    // and draws no cut finding.
    const std::string Full(196, 'v');
    // The s suffix makes this a std::string literal, so the embedded NUL stays in the text. As a
    // const char* it would end the string at "n=x". The expected results show three things. A lone
    // '\r' inside a value is kept ("b\rc") while the trailing "\r\r" goes. "y=z" after the NUL is
    // dropped. A byte order mark that is not at the start of the file stays part of the name.
    const std::string LineEnds =
        "a=b\rc\r\r\nn=x\0y=z\n\xEF\xBB\xBFm=1\n"s + "r=" + Full + "w=1\n" + "s=" + Full + "\n\r\n";
    const struct {
        const char* What;
        std::string Text;
        std::vector<std::string> Want;
    } Cases[] = {
        {"names, values, separators and comments",
         "\xEF\xBB\xBF[S]\r\n"
         "  Host =  a b  \r\n"
         "Port:10011\n"
         "x=b;c\n"
         "y=b #c\n"
         "z=b ;c\n"
         "w=b\t;c ;d\n"
         "v= ;c\n"
         "u=\n"
         "=no name\n"
         "; comment\n"
         "\t# indented comment\n"
         "q=\"a=b:c\"\n"
         "last=no newline",
         {"1 [S]", "2 [S] Host=a b", "3 [S] Port=10011", "4 [S] x=b;c", "5 [S] y=b #c", "6 [S] z=b",
          "7 [S] w=b", "8 [S] v=", "9 [S] u=", "10 [S] =no name", "13 [S] q=\"a=b:c\"",
          "14 [S] last=no newline"}},
        {"continuation lines",
         "k=1\n"
         "  more ;kept\n"
         "\x0b[T]\n"  // a vertical tab indents as well
         "\n"
         "  after blank\n"
         "[T]\n"
         "  j=2\n"  // after a header: an entry of its own
         "words\n"
         "\tafter error\n"  // an error line does not end what it continues
         "=3\n"
         "  after empty name\n",
         {"1 [] k=1", "2 [] k+=more ;kept", "3 [] k+=[T]", "5 [] k+=after blank", "6 [T]",
          "7 [T] j=2", "8 ? words", "9 [T] j+=after error", "10 [T] =3", "11 ? after empty name"}},
        {"headers and lines not understood",
         Headers,
         {"1 [ a b ]", "2 ? [open", "3 ? [c ;]", "4 [d;]", "5 ? key ;= 1", "6 [" + Kept + "]",
          "7 [" + Kept + "] " + Long + "=1", "8 [" + Kept + "] " + Kept + "+=c"}},
        {"line ends, NUL bytes, long lines and a late byte order mark",
         LineEnds,
         {"1 [] a=b\rc", "2 [] n=x", "3 [] \xEF\xBB\xBFm=1", "4 [] r=" + Full, "4 cut",
          "5 [] s=" + Full}},
    };
    // Prints C.What with a failing comparison, so the message names the case.
    for (const auto& C : Cases) EXPECT_EQ(Render(ReadIni(C.Text)), C.Want) << C.What;
}

TEST(WendmoorSettings, ParsesIniIntegerNotation) {
    // The fallback 77 differs from every value that parses here, so a case expecting D can only
    // pass if parsing failed.
    constexpr std::int64_t D = 77;
    const struct {
        const char* Text;
        std::int64_t Want;
    } Cases[] = {
        {"10011", 10011},
        {"0", 0},
        {"010", 10},  // decimal, not octal
        {"-5", -5},
        {"+7", 7},
        {"+-5", D},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1F", 31},
        {"$ff", 255},
        {"0x", D},  // two characters only: taken as decimal, which fails
        {"$", D},
        {"0x1G", D},
        {"0x-1", D},
        {"-0x10", D},
        {"$+1", D},
        {"abc", D},
        {"12abc", D},
        {"1.5", D},
        {"", D},
        {"  42\t", 42},
        {" 0x10 ", 16},
        {"   ", D},
        {"4 2", D},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", D},
        {"0x7FFFFFFFFFFFFFFF", INT64_MAX},
        {"0x8000000000000000", D},
        {"$100000005", 4294967301},
    };
    // Taken together, the cases show these rules. Blanks around the number are trimmed, but a
    // blank inside it fails. A sign is allowed only on decimals, and "+-5" fails. Hex needs a
    // digit after "0x" or "$". Any value past the int64 range, decimal or hex, gives the default
    // rather than wrapping. "$100000005" is 2^32 + 5, beyond 32 bits.
    for (const auto& C : Cases)
        EXPECT_EQ(ParseIniInteger(C.Text, D), C.Want) << '"' << C.Text << '"';
}

TEST(WendmoorSettings, MissingFileGivesDefaults) {
    // The file is never written, so the reads below run against a path that does not exist.
    TTempDir Dir;
    // Constructing from a missing file does not throw, and every accessor returns its default.
    const TSettings S((Dir.Path() / "wendmoor.ini").string());
    EXPECT_EQ(S.Host(), u"localhost");
    EXPECT_EQ(S.Port(), 10011);
    EXPECT_EQ(S.User(), u"serveradmin");
    EXPECT_EQ(S.Pass(), u"");
    EXPECT_EQ(S.ChannelGroup(), 1);
    EXPECT_EQ(S.VoicePort(), 9987);
    EXPECT_EQ(S.Name(), u"Wendmoor");
    EXPECT_EQ(S.Reason(), u"");
    EXPECT_EQ(S.SleepMs(), 1000);
}

// --help and the manual page show the defaults of the key table as text: the reader must use
// the same values, and every key it knows must be in the table.
TEST(WendmoorSettings, TheKeyTableShowsTheDefaultsTheReaderUses) {
    // An empty [Settings] section leaves every key at its default, which is what the table's text
    // must match.
    TTempDir Dir;
    const std::string Path = (Dir.Path() / "wendmoor.ini").string();
    WriteFile(Path, "[Settings]\n");
    const TSettings S(Path);
    // Looks up a key by exact name. An absent key is reported and yields an empty string, so the
    // comparison that follows fails as well.
    const auto Shown = [](std::string_view Key) {
        for (const TSettingsKey& K : KSettingsKeys)
            if (K.Name == Key) return std::string(K.Text);
        ADD_FAILURE() << Key << " is not in the table";
        return std::string();
    };
    EXPECT_EQ(Shown("Host"), KestrunTS3A::Utf16ToUtf8(S.Host()));
    // Compared with a literal because Protocol() returns an enum, not text.
    EXPECT_EQ(Shown("Protocol"), "raw");
    EXPECT_EQ(Shown("Port"), std::to_string(S.Port()));
    EXPECT_EQ(Shown("HostKey"), KestrunTS3A::Utf16ToUtf8(S.HostKey()));
    EXPECT_EQ(Shown("KnownHosts"), KestrunTS3A::Utf16ToUtf8(S.KnownHosts()));
    EXPECT_EQ(Shown("User"), KestrunTS3A::Utf16ToUtf8(S.User()));
    EXPECT_EQ(Shown("Pass"), KestrunTS3A::Utf16ToUtf8(S.Pass()));
    EXPECT_EQ(Shown("VoicePort"), std::to_string(S.VoicePort()));
    EXPECT_EQ(Shown("Name"), KestrunTS3A::Utf16ToUtf8(S.Name()));
    EXPECT_EQ(Shown("ChannelGroup"), std::to_string(S.ChannelGroup()));
    EXPECT_EQ(Shown("Reason"), KestrunTS3A::Utf16ToUtf8(S.Reason()));
    // The table shows the boolean as "1" or "0".
    EXPECT_EQ(Shown("Events"), S.Events() ? "1" : "0");
    EXPECT_EQ(Shown("Sleep"), std::to_string(S.SleepMs()));
    EXPECT_EQ(Shown("FloodCommands"), std::to_string(S.FloodCommands()));
    // The table shows FloodTime and KeepAlive in seconds, while the reader returns milliseconds,
    // so these two are divided by 1000.
    EXPECT_EQ(Shown("FloodTime"), std::to_string(S.FloodTimeMs() / 1000));
    EXPECT_EQ(Shown("KeepAlive"), std::to_string(S.KeepAliveMs() / 1000));
    // Sixteen is the number of keys checked above, so together with this size check every table
    // entry has been compared.
    EXPECT_EQ(std::size(KSettingsKeys), 16u);
    // No key of the table draws a finding.
    std::string Every = "[Settings]\n";
    // Writes each key with the very text the table shows, so a shown default that the reader would
    // refuse or bend shows up as a finding.
    for (const TSettingsKey& K : KSettingsKeys)
        Every += std::string(K.Name) + "=" + std::string(K.Text) + "\n";
    // The file is rewritten after S was built, which works because the settings are read from the
    // file anew on each call.
    WriteFile(Path, Every);
    std::vector<std::string> Findings = S.Findings();
    // Same filter as Told: only the findings about the keys themselves are checked.
    std::erase_if(Findings, KestrunTS3A::Testing::IsUnkeptRightsWarning);
    EXPECT_EQ(Findings, std::vector<std::string>{});
}

TEST(WendmoorSettings, ReadsSectionKeysQuotesAndUtf8) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    // The file shows several rules. Keys before any section and in [Other] or [Later] are ignored.
    // Section and key names match in any case. Quotes, single or double, are stripped, keeping the
    // blanks inside them. The first of two values counts. A comment after " ;" is cut from a
    // value. Hex and '$' numbers work, even past 32 bits.
    WriteFile(Path,
              "; the bot\n"
              "Host=top.example\n"
              "[Other]\n"
              "User=other\n"
              "[settings]\n"
              "  HOST =  ts.example.org  \n"
              "port=10012\n"
              "User=\"  wächter  \"\n"  // quotes keep the blanks
              "Pass='p w'\n"
              "Name=Erster\n"
              "Name=Zweiter\n"  // the first one counts
              "Reason=Tschüss ; a comment\n"
              "VoicePort=0xFFFF\n"
              "ChannelGroup=$100000005\n"
              "Sleep=\"250\"\n"
              "[Later]\n"
              "Pass=later\n");
    // Nothing is read here: each accessor below opens the file itself.
    const TSettings S(Path.string());
    EXPECT_EQ(S.Host(), u"ts.example.org");
    EXPECT_EQ(S.Port(), 10012);
    EXPECT_EQ(S.User(), u"  w\u00e4chter  ");
    EXPECT_EQ(S.Pass(), u"p w");
    EXPECT_EQ(S.Name(), u"Erster");
    EXPECT_EQ(S.Reason(), u"Tsch\u00fcss");
    EXPECT_EQ(S.VoicePort(), 65535);
    EXPECT_EQ(S.ChannelGroup(), 4294967301);
    EXPECT_EQ(S.SleepMs(), 250);

    // Read anew on every call.
    WriteFile(Path, "[Settings]\nReason=\"half\nPort=abc\n");
    // An unbalanced quote is not stripped and stays in the value. The unparsable Port falls back
    // to 10011, and Host, now absent, falls back to localhost.
    EXPECT_EQ(S.Reason(), u"\"half");
    EXPECT_EQ(S.Port(), 10011);
    EXPECT_EQ(S.Host(), u"localhost");
}

// Server sections: each is listed once, in the file's order, under the name as first written;
// each takes its own keys first and the rest from [Settings], read anew like every setting. What
// is ignored or bent names its section, and so does a value that cannot be right.
TEST(WendmoorSettings, ServerSectionsInheritFromSettingsAndFindingsNameThem) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const std::string P = Path.string();
    // The numbers after each line match the line numbers that the findings below cite.
    WriteFile(Path,
              "[Settings]\n"             // 1
              "Host=ts.example.org\n"    // 2
              "Pass=geheim\n"            // 3
              "Sleep=50\n"               // 4
              "[Server Haupt]\n"         // 5
              "VoicePort=9988\n"         // 6
              "Pas=falsch\n"             // 7
              "[server  Turnier]\n"      // 8: any case, any blanks
              "Host=ts2.example.org\n"   // 9
              "Pass=\"\"\n"              // 10: empty, not inherited
              "Port=99999\n"             // 11
              "[Server]\n"               // 12: no name
              "Host=x\n"                 // 13
              "[SERVER haupt]\n"         // 14: the same section again
              "VoicePort=9989\n"         // 15
              "Name=Zweiter\n");         // 16
    // "[SERVER haupt]" adds no second entry, the name keeps its first spelling "Haupt", "[server
    // Turnier]" yields "Turnier" despite the double blank, and the bare "[Server]" is not listed.
    EXPECT_EQ(TSettings::ServerSections(P), (std::vector<std::string>{"Haupt", "Turnier"}));
    const TSettings Haupt(P, "Haupt");
    // The lowercase "turnier" still selects the section, so server names match in any case.
    const TSettings Turnier(P, "turnier");
    EXPECT_EQ(Haupt.Host(), u"ts.example.org");
    EXPECT_EQ(Haupt.Pass(), u"geheim");
    EXPECT_EQ(Haupt.VoicePort(), 9988);
    EXPECT_EQ(Haupt.Name(), u"Zweiter");
    EXPECT_EQ(Haupt.SleepMs(), 100);
    // An empty quoted Pass counts as set and is not replaced by [Settings]. VoicePort is in
    // neither section, so it is the default 9987.
    EXPECT_EQ(Turnier.Host(), u"ts2.example.org");
    EXPECT_EQ(Turnier.Pass(), u"");
    EXPECT_EQ(Turnier.VoicePort(), 9987);
    // An out-of-range port is not bent but refused when read. The message names the section
    // exactly as written, double blank included.
    try {
        (void)Turnier.Port();
        ADD_FAILURE() << "Port=99999 was taken";
    } catch (const ESettingsError& Error) {
        EXPECT_EQ(std::string(Error.what()), "Einstellung Port=99999 in " + P +
                                                 " [server  Turnier] ist ungültig: erlaubt sind 1 "
                                                 "bis 65535.");
    }
    EXPECT_EQ(Told(Haupt),
              (std::vector<std::string>{
                  P + ":4 [Settings]: Sleep=50 liegt außerhalb von 100 bis 3600000 ms, es gilt 100",
                  P + ":7 [Server Haupt]: unbekannter Schlüssel Pas wird ignoriert (gemeint ist "
                      "wohl Pass)",
                  P + ":12: Abschnitt [Server] nennt keinen Server (Server NAME), seine Schlüssel "
                      "werden ignoriert",
                  P + ":15 [SERVER haupt]: VoicePort steht schon in Zeile 6, dieser Wert wird "
                      "ignoriert",
              }));
    // Read anew: an edit is seen at the next read.
    WriteFile(Path, "[Settings]\nVoicePort=9990\n[Server Haupt]\n");
    // Haupt now sets nothing itself, so VoicePort comes from [Settings]. The same TSettings object
    // sees the edit.
    EXPECT_EQ(Haupt.VoicePort(), 9990);
    EXPECT_EQ(Told(Haupt), std::vector<std::string>{});
}

// Ports must be 1 to 65535 and ChannelGroup at least 0. A value that does not parse still gives
// the default; only a parsed value outside the range throws.
TEST(WendmoorSettings, RefusesPortsAndGroupsThatCannotBeRight) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    const std::string Where = " in " + Path.string() + " ist ungültig: ";
    const struct {
        const char* Line;
        // Want -1 marks a refusal, which is why the check below is >= 0: ChannelGroup=0 is a valid
        // case with Want 0.
        std::int64_t Want;  // -1: refused with Message
        // The message shows the value with quotes and blanks stripped ("$1869F") and the key in
        // its canonical spelling ("VoicePort" for "voiceport").
        std::string Message;
    } Cases[] = {
        {"Port=1", 1, ""},
        {"Port=65535", 65535, ""},
        {"Port=0xFFFF", 65535, ""},
        {"Port=abc", 10011, ""},  // does not parse: the default, as before
        {"Port=0", -1, "Einstellung Port=0" + Where + "erlaubt sind 1 bis 65535."},
        {"Port=99999", -1, "Einstellung Port=99999" + Where + "erlaubt sind 1 bis 65535."},
        {"Port=\" $1869F \"", -1, "Einstellung Port=$1869F" + Where + "erlaubt sind 1 bis 65535."},
        {"Port=-1", -1, "Einstellung Port=-1" + Where + "erlaubt sind 1 bis 65535."},
        {"voiceport=65536", -1,
         "Einstellung VoicePort=65536" + Where + "erlaubt sind 1 bis 65535."},
        {"VoicePort=9988", 9988, ""},
        {"ChannelGroup=0", 0, ""},
        {"ChannelGroup=-1", -1,
         "Einstellung ChannelGroup=-1" + Where + "erlaubt sind Zahlen ab 0."},
        {"ChannelGroup=-0x1", 1, ""},  // does not parse
    };
    for (const auto& C : Cases) {
        WriteFile(Path, std::string("[Settings]\n") + C.Line + "\n");
        const std::string_view Line = C.Line;
        // Picks the accessor by the line's prefix. "voiceport" matches neither "Port" nor
        // "ChannelGroup", so it falls through to VoicePort.
        const auto Read = [&]() -> std::int64_t {
            if (Line.starts_with("Port")) return S.Port();
            if (Line.starts_with("ChannelGroup")) return S.ChannelGroup();
            return S.VoicePort();
        };
        if (C.Want >= 0) {
            EXPECT_EQ(Read(), C.Want) << C.Line;
            continue;
        }
        try {
            // Read is called only for its possible throw. Returning normally means the bad value
            // was accepted.
            Read();
            ADD_FAILURE() << C.Line << " was taken";
        } catch (const ESettingsError& Error) {
            EXPECT_EQ(Error.what(), C.Message);
            // The error class reports its own name as well as its message.
            EXPECT_STREQ(Error.ClassName(), "ESettingsError");
        }
    }
}

// Everything the bot ignores or bends, one line each, in the order of the file.
TEST(WendmoorSettings, FindingsSayWhatIsIgnoredOrBent) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const std::string P = Path.string();
    WriteFile(Path,
              "Host=early\n"           // 1
              "[Settings]\n"           // 2
              "Host=ts.example.org\n"  // 3
              "  Port=10012\n"         // 4 continuation of Host
              "Passwort=geheim\n"      // 5
              "Port=abc\n"             // 6
              "Sleep=50 ; zu kurz\n"   // 7
              "host=second\n"          // 8
              "just some words\n"      // 9
              "Reason=" +
                  std::string(250, 'x') +
                  "\n"                     // 10: cut
                  "; a comment\n"          // 11
                  "Nickname=Bot\n"         // 12: nothing close
                  "ChannelGroup=\"0x\"\n"  // 13
                  "[Setting]\n"            // 14
                  "User=x\n"               // 15
                  "Pass=y\n"               // 16
                  "[Settings]\n"           // 17
                  "  VoicePort=9988\n"     // 18: after a header, a key of its own
                  "Slep=100\n");           // 19
    const TSettings S(P);
    EXPECT_EQ(Told(S),
              (std::vector<std::string>{
                  P + ":1: Host steht vor [Settings] und wird ignoriert",
                  P + ":4: eingerückte Zeile \u00BBPort=10012\u00AB gilt als Fortsetzung von Host "
                      "und wird ignoriert (Einrückung entfernen)",
                  P + ":5: unbekannter Schlüssel Passwort wird ignoriert (gemeint ist wohl Pass)",
                  P + ":6: Port=\u00BBabc\u00AB ist keine Zahl, es gilt 10011",
                  P + ":7: Sleep=50 liegt außerhalb von 100 bis 3600000 ms, es gilt 100",
                  P + ":8: host steht schon in Zeile 3, dieser Wert wird ignoriert",
                  P + ":9: Zeile \u00BBjust some words\u00AB ist weder Abschnitt noch "
                      "Schlüssel=Wert und wird ignoriert",
                  P + ":10: Zeile länger als 198 Bytes, der Rest wird ignoriert",
                  P + ":12: unbekannter Schlüssel Nickname wird ignoriert",
                  P + ":13: ChannelGroup=\u00BB0x\u00AB ist keine Zahl, es gilt 1",
                  P + ":14: unbekannter Abschnitt [Setting], seine Schlüssel werden ignoriert "
                      "(gemeint ist wohl [Settings])",
                  P + ":19: unbekannter Schlüssel Slep wird ignoriert (gemeint ist wohl Sleep)",
              }));
    // The reads agree with what was said.
    EXPECT_EQ(S.Host(), u"ts.example.org");
    EXPECT_EQ(S.Port(), 10011);
    EXPECT_EQ(S.SleepMs(), 100);
    // User=x sits under the unknown [Setting], so the default stays.
    EXPECT_EQ(S.User(), u"serveradmin");
    // The second [Settings] block still counts. Its indented VoicePort directly follows the
    // header, so it is a key of its own.
    EXPECT_EQ(S.VoicePort(), 9988);
    // "Reason=" takes 7 of the 198 bytes, leaving 191 'x' in the value.
    EXPECT_EQ(S.Reason(), u"" + std::u16string(198 - 7, u'x'));

    // A cut line ends where it is cut: the rest is not a line of its own.
    WriteFile(Path, "[Settings]\nReason=" + std::string(191, 'y') + "Port=1\n");
    EXPECT_EQ(
        Told(S),
        (std::vector<std::string>{P + ":2: Zeile länger als 198 Bytes, der Rest wird ignoriert"}));
    EXPECT_EQ(S.Port(), 10011);

    // Where the system keeps no rights to look at (Wine), there is nothing to tell.
    WriteFile(Path, "[Settings]\nHost=a\n");
    // Runs only where the system keeps file rights. S.Findings is used unfiltered here, because
    // Told would remove the very warning under test.
    if (KestrunTS3A::Testing::System::FileRightsUnkept().empty()) {
        KestrunTS3A::Testing::System::OpenToEveryone(Path, 0);
        EXPECT_EQ(
            S.Findings(),
            (std::vector<std::string>{P +
                                      ": andere als der Eigentümer dürfen die Datei lesen, die das "
                                      "Query-Passwort enthält (" +
                                      Platform::OwnerOnlyCommand(P) + ")"}));
    }
    // The rewrite and Told's filter make this check hold whatever rights the file was left with.
    WriteFile(Path, "[Settings]\nHost=a\n");
    EXPECT_EQ(Told(S), std::vector<std::string>{});

    // With the file gone, the only finding left is the one about the missing file.
    fs::remove(Path);
    EXPECT_EQ(
        Told(S),
        (std::vector<std::string>{P + ": Datei nicht gefunden, es gelten die Voreinstellungen"}));
}

TEST(WendmoorSettings, SleepIsClampedAndFallsBackToDefault) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    const struct {
        const char* Value;
        std::int64_t Want;
    } Cases[] = {
        {"250", 250},  {"100", 100},         {"99", 100},          {"0", 100},
        {"-5", 100},   {"3600000", 3600000}, {"3600001", 3600000}, {"$7FFFFFFFFFFFFFFF", 3600000},
        {"abc", 1000}, {"", 1000},           {"0x3E8", 1000},
    };
    for (const auto& C : Cases) {
        WriteFile(Path, std::string("[Settings]\nSleep=") + C.Value + "\n");
        EXPECT_EQ(S.SleepMs(), C.Want) << C.Value;
    }
}

TEST(WendmoorSettings, FloodLimitDefaultsToOneBelowTheServersAndZeroSwitchesItOff) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    const struct {
        const char* Lines;
        std::int32_t Commands, WindowMs;
    } Cases[] = {
        {"", 9, 3000},
        {"FloodCommands=20\nFloodTime=10\n", 20, 10000},
        {"FloodCommands=0\n", 0, 3000},
        {"FloodTime=0\n", 9, 0},
        {"FloodCommands=-4\nFloodTime=-1\n", 0, 0},
        {"FloodCommands=viele\nFloodTime=$5\n", 9, 5000},
    };
    for (const auto& C : Cases) {
        WriteFile(Path, std::string("[Settings]\n") + C.Lines);
        EXPECT_EQ(S.FloodCommands(), C.Commands) << C.Lines;
        EXPECT_EQ(S.FloodTimeMs(), C.WindowMs) << C.Lines;
    }
}

TEST(WendmoorSettings, EventsAreOffUnlessANumberOtherThanZero) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    const struct {
        const char* Lines;
        bool On;
    } Cases[] = {
        {"", false},          {"Events=0\n", false}, {"Events=1\n", true}, {"Events=ja\n", false},
        {"Event=1\n", false},
    };
    for (const auto& C : Cases) {
        WriteFile(Path, std::string("[Settings]\n") + C.Lines);
        EXPECT_EQ(S.Events(), C.On) << C.Lines;
    }
    // The warning about a misspelt key knows the new one.
    const std::vector<std::string> Findings = Told(S);
    ASSERT_EQ(Findings.size(), 1u);
    EXPECT_NE(Findings[0].find("(gemeint ist wohl Events)"), std::string::npos) << Findings[0];
}

TEST(WendmoorSettings, ProtocolSelectsSshAndItsDefaultPort) {
    TTempDir Dir;
    const fs::path Path = Dir.Path() / "wendmoor.ini";
    const TSettings S(Path.string());
    EXPECT_EQ(S.Protocol(), KestrunTS3A::TQueryProtocol::Raw);
    EXPECT_EQ(S.HostKey(), u"");
    EXPECT_EQ(S.KnownHosts(), u"");
    // " SSH " is trimmed and matched in any case. Choosing ssh changes Port's default from 10011
    // to 10022.
    WriteFile(Path, "[Settings]\nProtocol= SSH \nHostKey=SHA256:abc\nKnownHosts=/k h\n");
    EXPECT_EQ(S.Protocol(), KestrunTS3A::TQueryProtocol::Ssh);
    EXPECT_EQ(S.Port(), 10022);
    EXPECT_EQ(S.HostKey(), u"SHA256:abc");
    EXPECT_EQ(S.KnownHosts(), u"/k h");
    EXPECT_TRUE(Told(S).empty());
    WriteFile(Path, "[Settings]\nProtocol=ssh\nPort=zehn\n");
    // An unparsable port under ssh falls back to 10022, and the finding names that value.
    EXPECT_EQ(S.Port(), 10022);
    EXPECT_EQ(Told(S),
              std::vector<std::string>{Path.string() + ":3: Port=\u00BBzehn\u00AB ist keine Zahl, "
                                                       "es gilt 10022"});
    // A typo must not fall back to the protocol that sends the password in the clear.
    WriteFile(Path, "[Settings]\nProtocol=shh\n");
    // An unknown protocol throws instead of falling back to raw.
    try {
        S.Protocol();
        ADD_FAILURE() << "accepted";
    } catch (const ESettingsError& E) {
        EXPECT_EQ(std::string(E.what()), "Einstellung Protocol=shh in " + Path.string() +
                                             " ist ungültig: erlaubt sind raw und ssh.");
    }
    // Port throws too, since its default depends on the protocol.
    EXPECT_THROW(S.Port(), ESettingsError);
}

}  // namespace
}  // namespace Wendmoor
