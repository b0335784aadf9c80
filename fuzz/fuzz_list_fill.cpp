// The one-pass look-ups of list fills and records (TKeySet, TReplyEntry) against the plain
// Extract...From functions, on a reply line cut into entries, and SplitEntries against a plain
// split. The keys come from the input and from the line itself: real keys, a unit shorter (a
// prefix of a real key), a unit longer, and bare items without "=".
//
// Input: one byte whose low four bits give n, n bytes of key lengths (low five bits, in units),
// then UTF-16 text (see UnitsOf in fuzz_support.h): the n keys one after another, then the line.
#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "query/errors.h"
#include "query/values.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

namespace {

using TView = std::u16string_view;
constexpr std::size_t npos = TView::npos;
constexpr std::size_t MaxItemKeys = 24;  // keys taken from the line

// At "|": every entry kept but an empty last one; an empty line has none.
std::vector<TView> NaiveSplit(TView Line) {
    std::vector<TView> Entries;
    if (Line.empty()) return Entries;
    std::size_t From = 0;
    for (std::size_t Bar; (Bar = Line.find(u'|', From)) != npos; From = Bar + 1)
        Entries.push_back(Line.substr(From, Bar - From));
    Entries.push_back(Line.substr(From));
    if (Entries.back().empty()) Entries.pop_back();
    return Entries;
}

// Keys worth looking up in Line: the key part of its first items, one unit shorter and longer.
void AddKeysOf(TView Line, std::deque<std::u16string>& Keys) {
    const std::size_t Limit = Keys.size() + MaxItemKeys;
    std::size_t From = 0;
    while (From <= Line.size() && Keys.size() + 3 <= Limit) {
        const std::size_t End = std::min(Line.find_first_of(u" |", From), Line.size());
        const TView Item = Line.substr(From, End - From);
        const TView Key = Item.substr(0, Item.find(u'='));
        Keys.emplace_back(Key);
        if (!Key.empty()) Keys.emplace_back(Key.substr(0, Key.size() - 1));
        Keys.push_back(std::u16string(Key) + u"d");
        From = End + 1;
    }
}

std::optional<double> FloatOr(auto F) {
    try {
        return F();
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

void CheckEntry(TView Entry, const std::vector<TView>& Keys, const TKeySet& Set,
                TReplyEntry& Record, std::vector<TKeySet::TValue>& Values) {
    Set.Scan(Entry, Values);
    Require(Values.size() == Keys.size(), "Scan gives one value per key");
    Record.Assign(Entry);
    Require(Record.Line().data() == Entry.data() && Record.Line() == Entry, "Line is the entry");

    const std::u16string Hay = u" " + std::u16string(Entry);
    for (std::size_t k = 0; k < Keys.size(); ++k) {
        const TView Key = Keys[k];
        const TKeySet::TValue& V = Values[k];

        // The first " Key=" of " " + Entry; Hay's extra unit in front makes At the key's place.
        const std::size_t At = Hay.find(u" " + std::u16string(Key) + u"=");
        Require(V.Found == (At != npos), "Scan finds exactly the keys that are there");
        if (V.Found) {
            const std::size_t Start = At + Key.size() + 1;
            const std::size_t End = std::min(Entry.find(u' ', Start), Entry.size());
            Require(V.Text.data() == Entry.data() + Start && V.Text.size() == End - Start,
                    "Scan gives the first item's value");
            Require(V.AtEnd == (End == Entry.size()), "Scan tells a value at the entry's end");
        }

        const std::u16string String = ExtractStringFrom(Key, Entry);
        const std::int64_t Int64 = ExtractInt64From(Key, Entry);
        const std::uint64_t UInt64 = ExtractUInt64From(Key, Entry);
        Require((V.Found ? UnescapeText(V.Text) : u"") == String, "key set: string column");
        Require((V.Found ? Int64FromValue(V.Text, V.AtEnd) : -1) == Int64, "key set: Int64 column");
        Require((V.Found ? ParseUInt64(V.Text, 0) : 0) == UInt64, "key set: UInt64 column");

        Require(Record.String(Key) == String, "TReplyEntry::String");
        Require(Record.Int64(Key) == Int64, "TReplyEntry::Int64");
        Require(Record.UInt64(Key) == UInt64, "TReplyEntry::UInt64");
        Require(Record.Boolean(Key) == (Int64 == 1), "TReplyEntry::Boolean");
        Require(Record.Byte(Key) == static_cast<std::uint8_t>(Int64), "TReplyEntry::Byte");
        Require(FloatOr([&] { return Record.Float(Key); }) ==
                    FloatOr([&] { return ExtractFloatFrom(Key, Entry); }),
                "TReplyEntry::Float");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    std::vector<std::size_t> Lengths(In.Byte() & 15);
    for (std::size_t& L : Lengths) L = In.Byte() & 31;
    const std::u16string Text = UnitsOf(In.Rest());

    // A deque does not move its strings, so the views that the key set keeps stay valid.
    std::deque<std::u16string> Keys;
    std::size_t Used = 0;
    for (const std::size_t L : Lengths) {
        Keys.push_back(Text.substr(Used, L));
        Used += Keys.back().size();
    }
    const TView Line = TView(Text).substr(Used);
    AddKeysOf(Line, Keys);

    const std::vector<TView> Entries = SplitEntries(Line);
    const std::vector<TView> Want = NaiveSplit(Line);
    Require(Entries == Want, "SplitEntries cuts at every bar");
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        Require(Entries[i].data() == Want[i].data(), "SplitEntries points into the line");
    }

    // A key added again gets the index of its first addition.
    TKeySet Set;
    std::vector<TView> Distinct;
    for (const std::u16string& Key : Keys) {
        const auto Known = std::find(Distinct.begin(), Distinct.end(), TView(Key));
        const std::size_t Index = static_cast<std::size_t>(Known - Distinct.begin());
        if (Known == Distinct.end()) Distinct.push_back(Key);
        Require(Set.Add(Key) == Index, "Add gives a key's first index");
    }
    Require(Set.Size() == Distinct.size(), "the set holds each key once");

    // The whole line as one record, then every entry in turn with the same set and record, as
    // a list fill walks them (the set remembers the previous entry's key order).
    TReplyEntry Record;
    std::vector<TKeySet::TValue> Values;
    CheckEntry(Line, Distinct, Set, Record, Values);
    for (const TView Entry : Entries) CheckEntry(Entry, Distinct, Set, Record, Values);

    // Walking the line entry by entry, as the list fill does, finds the same entries and values
    // as splitting it first and scanning each entry.
    TKeySet Walker;
    for (const std::u16string& Key : Keys) Walker.Add(Key);
    std::vector<TKeySet::TValue> Walked;
    std::size_t Start = 0;
    for (const TView Entry : Entries) {
        Require(Start < Line.size() && Line.data() + Start == Entry.data(), "ScanEntry: start");
        const std::size_t End = Walker.ScanEntry(Line, Start, Walked);
        Require(End == Start + Entry.size(), "ScanEntry ends where the entry ends");
        Set.Scan(Entry, Values);
        for (std::size_t k = 0; k < Values.size(); ++k) {
            Require(Walked[k].Found == Values[k].Found && Walked[k].AtEnd == Values[k].AtEnd &&
                        Walked[k].Text.data() == Values[k].Text.data() &&
                        Walked[k].Text.size() == Values[k].Text.size(),
                    "ScanEntry gives what Scan gives for the entry");
        }
        Start = End + 1;
    }
    Require(Start >= Line.size(), "ScanEntry walks every entry");
    return 0;
}
