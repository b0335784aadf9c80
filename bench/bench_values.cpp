// Throughput of the value layer on reply-sized inputs: list fills (plain search against the
// indexed entry), the reply decoder and escaping. Bytes are counted as UTF-16 units of the line,
// which for these ASCII-heavy replies is the byte count on the wire.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "query/values.h"

namespace KestrunTS3A {
namespace {

// How a key's value is read in the fill loops: Int values are extracted as 64-bit numbers and
// summed, Text values are extracted as strings and their lengths summed.
enum class TColumn { Int, Text };

struct TKey {
    // A view of a string literal, so the table owns no storage.
    std::u16string_view Name;
    TColumn Kind;
};

// A client-list reply with every option flag: 30 columns.
const TKey Keys[] = {
    {u"clid", TColumn::Int},
    {u"cid", TColumn::Int},
    {u"client_database_id", TColumn::Int},
    {u"client_nickname", TColumn::Text},
    {u"client_type", TColumn::Int},
    {u"client_away", TColumn::Int},
    {u"client_away_message", TColumn::Text},
    {u"client_flag_talking", TColumn::Int},
    {u"client_input_muted", TColumn::Int},
    {u"client_output_muted", TColumn::Int},
    {u"client_input_hardware", TColumn::Int},
    {u"client_output_hardware", TColumn::Int},
    {u"client_talk_power", TColumn::Int},
    {u"client_is_talker", TColumn::Int},
    {u"client_is_priority_speaker", TColumn::Int},
    {u"client_is_recording", TColumn::Int},
    {u"client_is_channel_commander", TColumn::Int},
    {u"client_unique_identifier", TColumn::Text},
    {u"client_servergroups", TColumn::Text},
    {u"client_channel_group_id", TColumn::Int},
    {u"client_channel_group_inherited_channel_id", TColumn::Int},
    {u"client_version", TColumn::Text},
    {u"client_platform", TColumn::Text},
    {u"client_idle_time", TColumn::Int},
    {u"client_created", TColumn::Int},
    {u"client_lastconnected", TColumn::Int},
    {u"client_icon_id", TColumn::Int},
    {u"client_country", TColumn::Text},
    {u"connection_client_ip", TColumn::Text},
    {u"client_badges", TColumn::Text},
};

// Widens each char to one UTF-16 unit; ClientEntry passes only ASCII text, for which this is
// exact.
std::u16string Ascii(const std::string& Text) {
    return std::u16string(Text.begin(), Text.end());
}

// Fields is indexed by the same k as Keys, so both must keep the same 30 entries in the same
// order. Braced initializers evaluate left to right, so the Rng draws follow a fixed order. For n
// = 0: clid "1", a nickname with the AFK suffix (0 % 4 == 0), an away message, country "US", IP
// ending ".0" and a badges value (0 % 5 == 0).
std::u16string ClientEntry(int n, std::mt19937& Rng) {
    // Rng() % Mod gives 0 to Mod - 1, so Num(2) yields "0" or "1".
    auto Num = [&](std::uint32_t Mod) { return std::to_string(Rng() % Mod); };
    const std::string Fields[] = {
        std::to_string(n + 1),
        Num(200),
        std::to_string(100000 + n),
        "Player\\s" + std::to_string(n) + (n % 4 ? "" : "\\s[AFK\\/away]"),
        Num(2),
        Num(2),
        n % 4 == 0 ? "brb\\sin\\s10\\sminutes,\\sgetting\\scoffee\\s\\p\\sback\\ssoon" : "",
        Num(2),
        Num(2),
        Num(2),
        "1",
        "1",
        Num(100),
        Num(2),
        "0",
        "0",
        Num(2),
        "rTmF" + std::to_string(n * 7919) + "Zq0xYbNw8kL3pJd5cVh2uA=",
        "6,8," + Num(40) + "," + Num(40),
        Num(30),
        Num(200),
        "3.6.2\\s[Build:\\s1695203293]",
        n % 2 ? "Windows" : "Linux",
        Num(9000000),
        std::to_string(1500000000 + n * 13),
        std::to_string(1700000000 + n * 17),
        Num(4000000000u),
        n % 4 ? "DE" : "US",
        "203.0.113." + std::to_string(n % 250),
        n % 5 ? "" : "overwolf=0:badges=c2368518-3728-4260-bcd1-8b85e9f8984c",
    };
    // Pairs are separated by one space with none at the end; an empty field still yields "key="
    // with an empty value.
    std::u16string Entry;
    for (std::size_t k = 0; k < std::size(Keys); ++k) {
        if (k) Entry += u' ';
        Entry += Keys[k].Name;
        Entry += u'=';
        Entry += Ascii(Fields[k]);
    }
    return Entry;
}

// Built on first use and kept for every later call; the fixed seed 42 makes the 1000 entries
// identical in each benchmark and each run.
const std::u16string& ListLine() {
    static const std::u16string Line = [] {
        std::mt19937 Rng(42);
        std::u16string L;
        for (int n = 0; n < 1000; ++n) {
            if (n) L += u'|';
            L += ClientEntry(n, Rng);
        }
        return L;
    }();
    return Line;
}

// For each entry, each of the 30 keys is searched for on its own through the entry text, 30
// separate lookups per entry.
void BM_FillNaive(benchmark::State& State) {
    const auto& Line = ListLine();
    for (auto _ : State) {
        std::int64_t Sum = 0;
        std::size_t Chars = 0;
        for (const auto Entry : SplitEntries(Line)) {
            for (const auto& Key : Keys) {
                if (Key.Kind == TColumn::Int) {
                    Sum += ExtractInt64From(Key.Name, Entry);
                } else {
                    Chars += ExtractStringFrom(Key.Name, Entry).size();
                }
            }
        }
        // Keeps both sums live so the extractions are not optimized away.
        benchmark::DoNotOptimize(Sum);
        benchmark::DoNotOptimize(Chars);
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Line.size()));
    // Line length divided by the 1000 entries ListLine builds.
    State.counters["chars_per_entry"] = static_cast<double>(Line.size()) / 1000;
}
BENCHMARK(BM_FillNaive)->Unit(benchmark::kMillisecond);

void BM_FillIndexed(benchmark::State& State) {
    const auto& Line = ListLine();
    // Declared outside the loop, so one row object is reassigned for every entry instead of built
    // anew.
    TReplyEntry Row;
    for (auto _ : State) {
        std::int64_t Sum = 0;
        std::size_t Chars = 0;
        for (const auto Entry : SplitEntries(Line)) {
            Row.Assign(Entry);
            for (const auto& Key : Keys) {
                if (Key.Kind == TColumn::Int) {
                    Sum += Row.Int64(Key.Name);
                } else {
                    Chars += Row.String(Key.Name).size();
                }
            }
        }
        benchmark::DoNotOptimize(Sum);
        benchmark::DoNotOptimize(Chars);
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Line.size()));
}
BENCHMARK(BM_FillIndexed)->Unit(benchmark::kMillisecond);

// What the list fills do: one key set for all entries, one pass over each entry.
void BM_FillKeySet(benchmark::State& State) {
    const auto& Line = ListLine();
    TKeySet Set;
    // Keys are added in table order; the loop below reads Values[k] as the value of Keys[k], so
    // the slots are taken in that same order.
    for (const auto& Key : Keys) Set.Add(Key.Name);
    std::vector<TKeySet::TValue> Values;
    for (auto _ : State) {
        std::int64_t Sum = 0;
        std::size_t Chars = 0;
        for (const auto Entry : SplitEntries(Line)) {
            Set.Scan(Entry, Values);
            for (std::size_t k = 0; k < std::size(Keys); ++k) {
                const TKeySet::TValue& V = Values[k];
                if (Keys[k].Kind == TColumn::Int) {
                    // A key not found counts as -1 and an empty text as 0, so missing keys still
                    // contribute a fixed amount to the sums.
                    Sum += V.Found ? Int64FromValue(V.Text, V.AtEnd) : -1;
                } else {
                    Chars += V.Found ? UnescapeText(V.Text).size() : 0;
                }
            }
        }
        benchmark::DoNotOptimize(Sum);
        benchmark::DoNotOptimize(Chars);
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Line.size()));
}
BENCHMARK(BM_FillKeySet)->Unit(benchmark::kMillisecond);

// The scan alone, for the share of finding items in the fill.
void BM_ScanKeySet(benchmark::State& State) {
    const auto& Line = ListLine();
    TKeySet Set;
    for (const auto& Key : Keys) Set.Add(Key.Name);
    std::vector<TKeySet::TValue> Values;
    // Split once outside the loop so that only Scan is timed, to set against BM_FillKeySet.
    const auto Entries = SplitEntries(Line);
    for (auto _ : State) {
        // Values is overwritten for each entry; only the last one's remains for DoNotOptimize.
        for (const auto Entry : Entries) Set.Scan(Entry, Values);
        benchmark::DoNotOptimize(Values.data());
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Line.size()));
}
BENCHMARK(BM_ScanKeySet)->Unit(benchmark::kMillisecond);

// 10 MB of reply text: mostly ASCII with names in other scripts mixed in.
const std::string& MixedUtf8() {
    static const std::string Data = [] {
        const std::string_view Pieces[] = {
            "client_nickname=Spieler\\s", "M\xC3\xBCller",
            " cid=12 client_type=0 ",     "\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA",
            "|clid=7 client_away=1 ",     "\xE6\x97\xA5\xE6\x9C\xAC",
            "\xF0\x9F\x8E\xAE",           " client_version=3.6.2\\s[Build] "};
        std::mt19937 Rng(7);
        std::string D;
        // The extra 64 bytes cover the last piece appended past the limit, since every piece is
        // shorter than that, so the string does not reallocate.
        D.reserve(10 * 1024 * 1024 + 64);
        // Stops once at least 10 MiB is reached, so the data ends slightly over that size.
        while (D.size() < 10 * 1024 * 1024) {
            // Pick runs 0 to 15. Below 8 any of the eight pieces is taken; from 8 up, (Pick % 4) *
            // 2 gives 0, 2, 4 or 6, the ASCII pieces. For example Pick 13 gives 13 % 4 = 1, so
            // index 2. ASCII pieces come up in 12 of 16 draws against 4.
            const std::size_t Pick = Rng() % 16;  // ASCII pieces three times as likely
            D += Pieces[Pick < 8 ? Pick : (Pick % 4) * 2];
        }
        return D;
    }();
    return Data;
}

void BM_DecodeUtf8Bytes(benchmark::State& State) {
    const auto& Data = MixedUtf8();
    for (auto _ : State) benchmark::DoNotOptimize(DecodeUtf8Bytes(Data));
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Data.size()));
}
BENCHMARK(BM_DecodeUtf8Bytes)->Unit(benchmark::kMillisecond);

void BM_DecodeUtf8BytesAscii(benchmark::State& State) {
    // The same size in pure ASCII, to compare with the mixed input.
    const std::string Data(10 * 1024 * 1024, 'a');
    for (auto _ : State) benchmark::DoNotOptimize(DecodeUtf8Bytes(Data));
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Data.size()));
}
BENCHMARK(BM_DecodeUtf8BytesAscii)->Unit(benchmark::kMillisecond);

// Parameter text as a user writes it: words, paths, a few control characters.
const std::u16string& PlainText() {
    static const std::u16string Text = [] {
        // Plain words mixed with spaces, a slash, a pipe, a backslash, a newline, a tab and
        // non-ASCII letters.
        const std::u16string_view Pieces[] = {
            u"Welcome to the server", u" ", u"/rules", u"|", u"C:\\Temp", u"\n",
            u"Gr\u00fc\u00dfe",       u"\t"};
        std::mt19937 Rng(3);
        std::u16string T;
        while (T.size() < 1024 * 1024) T += Pieces[Rng() % std::size(Pieces)];
        return T;
    }();
    return Text;
}

void BM_Escape(benchmark::State& State) {
    const auto& Text = PlainText();
    for (auto _ : State) benchmark::DoNotOptimize(EscapeText(Text));
    // Counts the input units, before escaping.
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Text.size()));
}
BENCHMARK(BM_Escape)->Unit(benchmark::kMillisecond);

void BM_Unescape(benchmark::State& State) {
    // Escaped once outside the loop so that only unescaping is timed; the byte count uses the
    // escaped length, which differs from BM_Escape's figure.
    const std::u16string Escaped = EscapeText(PlainText());
    for (auto _ : State) benchmark::DoNotOptimize(UnescapeText(Escaped));
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Escaped.size()));
}
BENCHMARK(BM_Unescape)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
