// The one-pass key index of reply entries: each entry is walked once and its values are found
// by hash instead of by a search through the entry, with exactly the results of the extractors.
#include <cstdint>

#include "query/value_search.h"
#include "query/values.h"

namespace KestrunTS3A {
using namespace Detail;

namespace {

// Hash of a key from its length and a few of its units. Reply keys share long prefixes but
// differ in length or ending; a rare collision only costs one comparison.
inline std::uint32_t KeyHash(const char16_t* Key, std::size_t Len) {
    std::uint64_t Head = Len, Tail = Len;
    if (Len >= 2) {
        Head = Key[0] | (std::uint64_t(Key[1]) << 16) | (std::uint64_t(Key[Len / 2]) << 32);
        Tail = Key[Len - 2] | (std::uint64_t(Key[Len - 1]) << 16) | (std::uint64_t(Len) << 32);
    } else if (Len == 1) {
        Head = Key[0];
    }
    const std::uint64_t H = Head * 0x9E3779B97F4A7C15ull ^ Tail * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::uint32_t>(H >> 32) ^ static_cast<std::uint32_t>(H);
}

}  // namespace

// ---- TReplyEntry --------------------------------------------------------------------------------

void TReplyEntry::Assign(TView Line) {
    FLine = Line;
    FItems.clear();
    const char16_t* S = Line.data();
    const std::size_t N = Line.size();
    std::size_t i = 0;
    while (i < N) {
        // One item: the key runs to the first "=", the value from there to the next blank.
        const std::size_t KeyPos = i;
        i = FindEither(S, i, N, Blank, u'=');
        if (i < N && S[i] == u'=') {
            const std::size_t KeyLen = i - KeyPos;
            const std::size_t ValuePos = ++i;
            i = FindUnit(S, i, N, Blank);
            FItems.push_back(
                {static_cast<std::uint32_t>(KeyPos), static_cast<std::uint32_t>(KeyLen),
                 static_cast<std::uint32_t>(i - ValuePos), KeyHash(S + KeyPos, KeyLen)});
        }
        ++i;  // past the blank; an item without "=" can never be looked up
    }

    std::size_t Size = 8;
    while (Size < 2 * FItems.size()) Size *= 2;
    FTable.assign(Size, 0);  // keeps the capacity of earlier entries
    const std::size_t Mask = Size - 1;
    for (std::size_t Index = 0; Index < FItems.size(); ++Index) {
        const TItem& Item = FItems[Index];
        std::size_t Slot = Item.Hash & Mask;
        bool Known = false;
        while (FTable[Slot] != 0) {
            const TItem& Other = FItems[static_cast<std::size_t>(FTable[Slot] - 1)];
            if (Other.Hash == Item.Hash &&
                SameKey(S + Other.KeyPos, Other.KeyLen, S + Item.KeyPos, Item.KeyLen)) {
                Known = true;  // the first item with a key wins, as with the plain search
                break;
            }
            Slot = (Slot + 1) & Mask;
        }
        if (!Known) FTable[Slot] = static_cast<std::int32_t>(Index + 1);
    }
}

std::size_t TReplyEntry::FindValue(TView Key, std::size_t& ValueLen, bool& AtEnd) const {
    if (!FTable.empty()) {
        const std::uint32_t H = KeyHash(Key.data(), Key.size());
        const std::size_t Mask = FTable.size() - 1;
        for (std::size_t Slot = H & Mask; FTable[Slot] != 0; Slot = (Slot + 1) & Mask) {
            const TItem& Item = FItems[static_cast<std::size_t>(FTable[Slot] - 1)];
            if (Item.Hash == H &&
                SameKey(FLine.data() + Item.KeyPos, Item.KeyLen, Key.data(), Key.size())) {
                const std::size_t Start = Item.KeyPos + Item.KeyLen + 1;
                ValueLen = Item.ValueLen;
                AtEnd = Start + Item.ValueLen == FLine.size();
                return Start;
            }
        }
    }
    // Indexed keys hold neither blank nor "="; a key with one can still match across items or
    // inside a value, which only the plain search finds.
    if (Key.find_first_of(u" =") != npos) return FindPlainValue(Key, FLine, ValueLen, AtEnd);
    return npos;
}

std::u16string TReplyEntry::String(TView Key) const {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindValue(Key, Len, AtEnd);
    if (Start == npos) return {};
    return UnescapeText(FLine.substr(Start, Len));
}

std::int64_t TReplyEntry::Int64(TView Key) const {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindValue(Key, Len, AtEnd);
    if (Start == npos) return -1;
    return Int64Of(FLine.substr(Start, Len), AtEnd);
}

std::uint64_t TReplyEntry::UInt64(TView Key) const {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindValue(Key, Len, AtEnd);
    if (Start == npos) return 0;
    return ParseUInt64(FLine.substr(Start, Len), 0);
}

// ---- TKeySet ------------------------------------------------------------------------------------

std::size_t TKeySet::Add(TView Key) {
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (FKeys[k].Text == Key) return k;
    }
    const bool Plain = Key.empty() || Key.find_first_of(u" =") != npos;
    FKeys.push_back({Key, KeyHash(Key.data(), Key.size()), Plain});
    if (Plain) return FKeys.size() - 1;
    ++FIndexed;
    // Rebuilt on each Add: a set holds a few dozen keys and is built once per list reply.
    std::size_t Size = 16;
    while (Size < 4 * FIndexed) Size *= 2;
    FTable.assign(Size, 0);
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (FKeys[k].Plain) continue;
        std::size_t Slot = FKeys[k].Hash & (Size - 1);
        while (FTable[Slot] != 0) Slot = (Slot + 1) & (Size - 1);
        FTable[Slot] = static_cast<std::int32_t>(k + 1);
    }
    return FKeys.size() - 1;
}

std::size_t TKeySet::Lookup(const char16_t* Key, std::size_t KeyLen) const {
    const std::uint32_t H = KeyHash(Key, KeyLen);
    const std::size_t Mask = FTable.size() - 1;
    for (std::size_t Slot = H & Mask; FTable[Slot] != 0; Slot = (Slot + 1) & Mask) {
        const std::size_t k = static_cast<std::size_t>(FTable[Slot] - 1);
        if (FKeys[k].Hash == H && SameKey(FKeys[k].Text.data(), FKeys[k].Text.size(), Key, KeyLen))
            return k;
    }
    return npos;
}

void TKeySet::Remember(std::size_t Item, std::int32_t Key) const {
    if (Item >= FLastMatch.size()) FLastMatch.resize(Item + 1, -1);
    FLastMatch[Item] = Key;
}

void TKeySet::Scan(TView Line, std::vector<TValue>& Values) const {
    ScanFrom<false>(Line, 0, Values);
}

std::size_t TKeySet::ScanEntry(TView Line, std::size_t Start, std::vector<TValue>& Values) const {
    return ScanFrom<true>(Line, Start, Values);
}

template <bool Entries>
std::size_t TKeySet::ScanFrom(TView Line, std::size_t First, std::vector<TValue>& Values) const {
    Values.assign(FKeys.size(), TValue{});
    const char16_t* S = Line.data();
    const std::size_t N = Line.size();
    // Where items end: at a blank, and, walking the entries of a data line, at the "|" that ends
    // the entry.
    constexpr char16_t Bar = Entries ? u'|' : Blank;
    const auto EndsEntry = [S, N](std::size_t At) { return At == N || (Entries && S[At] == u'|'); };
    std::size_t Missing = FIndexed;
    std::size_t Start = First;
    bool Ended = false;  // the last item seen ended the entry
    for (std::size_t Item = 0; Start < N && Missing > 0; ++Item) {
        std::size_t k = npos;
        std::size_t Equal = N;
        // The entries of a list reply nearly always carry their keys in the same order: when the
        // key that this item place held in the entry before is here again, followed by "=", the
        // item's key is known without looking for its end (an indexed key holds no blank or "="
        // or "|").
        if (Item < FLastMatch.size() && FLastMatch[Item] >= 0) {
            const std::size_t Guess = static_cast<std::size_t>(FLastMatch[Item]);
            const std::size_t Len = FKeys[Guess].Text.size();
            if (N - Start > Len && S[Start + Len] == u'=' &&
                SameKey(S + Start, Len, FKeys[Guess].Text.data(), Len)) {
                k = Guess;
                Equal = Start + Len;
            }
        }
        if (Equal == N) {
            Equal = FindAnyOf3(S, Start, N, Blank, u'=', Bar);
            if (Equal == N || S[Equal] != u'=') {
                // An item without "=" can never be looked up.
                Remember(Item, -1);
                Start = Equal;
                if (EndsEntry(Equal)) {
                    Ended = true;
                    break;
                }
                ++Start;
                continue;
            }
            k = Lookup(S + Start, Equal - Start);
            Remember(Item, k == npos ? -1 : static_cast<std::int32_t>(k));
        }
        const std::size_t End = FindEither(S, Equal + 1, N, Blank, Bar);
        const bool Last = EndsEntry(End);
        // The first item with a key wins, as with the plain search.
        if (k != npos && !Values[k].Found) {
            Values[k] = {true, Last, TView(S + Equal + 1, End - Equal - 1)};
            --Missing;
        }
        Start = End;
        if (Last) {
            Ended = true;
            break;
        }
        ++Start;
    }
    // Every key was found before the entry's end, or the entry is empty.
    if (!Ended) Start = Entries ? FindUnit(S, std::min(Start, N), N, Bar) : N;
    if (FIndexed != FKeys.size()) ScanPlain(Line.substr(First, Start - First), Values);
    return Start;
}

void TKeySet::ScanPlain(TView Line, std::vector<TValue>& Values) const {
    if (FIndexed == FKeys.size()) return;
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (!FKeys[k].Plain) continue;
        std::size_t Len = 0;
        bool AtEnd = false;
        const std::size_t Start = FindPlainValue(FKeys[k].Text, Line, Len, AtEnd);
        if (Start != npos) Values[k] = {true, AtEnd, Line.substr(Start, Len)};
    }
}

double TReplyEntry::Float(TView Key) const {
    return ExtractFloatFrom(Key, FLine);
}

}  // namespace KestrunTS3A
