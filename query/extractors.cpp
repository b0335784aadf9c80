// Value look-up by key in one reply line, item by item: the plain form that the key index must
// match, and the split of a data line into its entries.
#include "query/value_search.h"
#include "query/values.h"

namespace KestrunTS3A {
using namespace Detail;

// Position of Key in Line where Key starts the line or follows a blank (and, WithEquals, is
// followed by "="): the first occurrence of " " + Key (+ "=") in " " + Line.
std::size_t Detail::FindKey(TView Key, TView Line, bool WithEquals) {
    // Every occurrence that counts starts an item, so only item starts are tried: the start of
    // the line and each place after a blank, found a block of units at a time.
    const char16_t* S = Line.data();
    const std::size_t N = Line.size();
    const std::size_t Need = Key.size() + (WithEquals ? 1 : 0);
    for (std::size_t Start = 0;;) {
        if (N - Start >= Need && SameKey(S + Start, Key.size(), Key.data(), Key.size()) &&
            (!WithEquals || S[Start + Key.size()] == u'=')) {
            return Start;
        }
        const std::size_t Next = FindUnit(S, Start, N, Blank);
        if (Next == N) return npos;
        Start = Next + 1;
    }
}

// The value of the first "Key=" item: its start, length and whether it runs to the line end.
std::size_t Detail::FindPlainValue(TView Key, TView Line, std::size_t& ValueLen, bool& AtEnd) {
    const std::size_t KeyPos = FindKey(Key, Line, true);
    if (KeyPos == npos) return npos;
    const std::size_t Start = KeyPos + Key.size() + 1;
    const std::size_t End = Line.find(Blank, Start);
    AtEnd = End == npos;
    ValueLen = (AtEnd ? Line.size() : End) - Start;
    return Start;
}

std::u16string ExtractStringFrom(TView Key, TView Line) {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindPlainValue(Key, Line, Len, AtEnd);
    if (Start == npos) return {};
    return UnescapeText(Line.substr(Start, Len));
}

std::int64_t ExtractInt64From(TView Key, TView Line) {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindPlainValue(Key, Line, Len, AtEnd);
    if (Start == npos) return -1;
    return Int64Of(Line.substr(Start, Len), AtEnd);
}

std::int64_t ExtractInt64From(TView Key, std::string_view Line) {
    if (!TByteKeyIndex::CanHold(Key)) return ExtractInt64From(Key, TView(DecodeUtf8Bytes(Line)));
    // A key index of one key stops at the first item that holds it.
    TByteKeyIndex Index;
    Index.Add(Key);
    std::vector<TByteKeyIndex::TValue> Values;
    Index.Scan(Line, Values);
    return Values[0].Found ? Int64FromValue(Values[0].Text, Values[0].AtEnd) : -1;
}

std::uint64_t ExtractUInt64From(TView Key, TView Line) {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindPlainValue(Key, Line, Len, AtEnd);
    if (Start == npos) return 0;
    return ParseUInt64(Line.substr(Start, Len), 0);
}

double ExtractFloatFrom(TView Key, TView Line) {
    // Only the first " Key" counts: a longer key or a bare key there gives -2 even when the exact
    // key follows later.
    const std::size_t KeyPos = FindKey(Key, Line, false);
    if (KeyPos == npos) return -1.0;
    const std::size_t After = KeyPos + Key.size();
    if (After >= Line.size() || Line[After] != u'=') return -2.0;
    const std::size_t Start = After + 1;
    const std::size_t End = Line.find(Blank, Start);
    return ParseDecimal(Line.substr(Start, (End == npos ? Line.size() : End) - Start));
}

std::vector<TView> SplitEntries(TView Line) {
    std::vector<TView> Entries;
    std::size_t Start = 0;
    while (Start < Line.size()) {
        const std::size_t Bar = FindUnit(Line.data(), Start, Line.size(), u'|');
        Entries.push_back(Line.substr(Start, Bar - Start));
        Start = Bar + 1;
    }
    return Entries;
}

}  // namespace KestrunTS3A
