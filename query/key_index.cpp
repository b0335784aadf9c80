// The one-pass key index of reply entries: each entry is walked once, item by item, and every
// key's first value is noted, with exactly the results of the extractors. List fills scan many
// entries for a fixed set of keys; single records index every key of their line.
#include <algorithm>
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

// A key holding a blank or "=" can match across items or inside a value, which only the plain
// search finds; an empty key is left to it as well.
bool IsPlainKey(TView Key) {
    return Key.empty() || Key.find_first_of(u" =") != npos;
}

TKeyIndex::TValue PlainValue(TView Key, TView Line) {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindPlainValue(Key, Line, Len, AtEnd);
    if (Start == npos) return {};
    return {true, AtEnd, Line.substr(Start, Len)};
}

}  // namespace

void TKeyIndex::Rehash(std::size_t Size) const {
    FTable.assign(Size, 0);
    FLearned.clear();
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (!FKeys[k].Plain) Insert(k);
    }
}

void TKeyIndex::Insert(std::size_t k) const {
    const std::size_t Mask = FTable.size() - 1;
    std::size_t Slot = FKeys[k].Hash & Mask;
    while (FTable[Slot] != 0) Slot = (Slot + 1) & Mask;
    FTable[Slot] = static_cast<std::int32_t>(k + 1);
    if (k >= FFixed) FLearned.push_back(static_cast<std::uint32_t>(Slot));
}

std::size_t TKeyIndex::Add(TView Key) {
    // Learned keys belong to the line last indexed; they go first.
    FKeys.resize(FFixed);
    FValues.clear();
    FLine = {};
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (FKeys[k].Text == Key) return k;
    }
    const bool Plain = IsPlainKey(Key);
    FKeys.push_back({Key, KeyHash(Key.data(), Key.size()), Plain});
    ++FFixed;
    if (!Plain) ++FIndexed;
    // Rebuilt on each Add: a set holds a few dozen keys and is built once per list reply.
    std::size_t Size = 16;
    while (Size < 4 * FIndexed) Size *= 2;
    Rehash(Size);
    return FFixed - 1;
}

std::size_t TKeyIndex::Lookup(const char16_t* Key, std::size_t KeyLen, std::uint32_t Hash) const {
    if (FTable.empty()) return npos;
    const std::size_t Mask = FTable.size() - 1;
    for (std::size_t Slot = Hash & Mask; FTable[Slot] != 0; Slot = (Slot + 1) & Mask) {
        const std::size_t k = static_cast<std::size_t>(FTable[Slot] - 1);
        if (FKeys[k].Hash == Hash &&
            SameKey(FKeys[k].Text.data(), FKeys[k].Text.size(), Key, KeyLen))
            return k;
    }
    return npos;
}

std::size_t TKeyIndex::Learn(const char16_t* Key, std::size_t KeyLen, std::uint32_t Hash) const {
    // At most half full, so that probing stays short.
    if (2 * (FIndexed + FLearned.size() + 1) > FTable.size()) {
        Rehash(std::max<std::size_t>(16, 2 * FTable.size()));
    }
    // One probe finds the key or the slot where it goes.
    const std::size_t Mask = FTable.size() - 1;
    std::size_t Slot = Hash & Mask;
    for (; FTable[Slot] != 0; Slot = (Slot + 1) & Mask) {
        const std::size_t k = static_cast<std::size_t>(FTable[Slot] - 1);
        if (FKeys[k].Hash == Hash &&
            SameKey(FKeys[k].Text.data(), FKeys[k].Text.size(), Key, KeyLen))
            return k;
    }
    FKeys.push_back({TView(Key, KeyLen), Hash, false});
    FTable[Slot] = static_cast<std::int32_t>(FKeys.size());
    FLearned.push_back(static_cast<std::uint32_t>(Slot));
    return FKeys.size() - 1;
}

void TKeyIndex::Remember(std::size_t Item, std::int32_t Key) const {
    if (Item >= FLastMatch.size()) FLastMatch.resize(Item + 1, -1);
    FLastMatch[Item] = Key;
}

void TKeyIndex::Scan(TView Line, std::vector<TValue>& Values) const {
    ScanFrom<false, false>(Line, 0, Values);
}

std::size_t TKeyIndex::ScanEntry(TView Line, std::size_t Start, std::vector<TValue>& Values) const {
    return ScanFrom<true, false>(Line, Start, Values);
}

void TKeyIndex::Index(TView Line) {
    // The keys of the line before are dropped, their slots cleared one by one: they were
    // inserted after the added keys, so no added key's probe runs through them.
    for (const std::uint32_t Slot : FLearned) FTable[Slot] = 0;
    FLearned.clear();
    FKeys.resize(FFixed);
    FLine = Line;
    ScanFrom<false, true>(Line, 0, FValues);
}

TKeyIndex::TValue TKeyIndex::Find(TView Key) const {
    // A key found in the index holds no blank and no "="; an empty one gives what the plain
    // search gives.
    const std::size_t k = Lookup(Key.data(), Key.size(), KeyHash(Key.data(), Key.size()));
    if (k < FValues.size()) return FValues[k];
    return IsPlainKey(Key) ? PlainValue(Key, FLine) : TValue{};
}

template <bool Entries, bool Learning>
std::size_t TKeyIndex::ScanFrom(TView Line, std::size_t First, std::vector<TValue>& Values) const {
    Values.assign(FFixed, TValue{});
    const char16_t* S = Line.data();
    const std::size_t N = Line.size();
    // Where items end: at a blank, and, walking the entries of a data line, at the "|" that ends
    // the entry.
    constexpr char16_t Bar = Entries ? u'|' : Blank;
    const auto EndsEntry = [S, N](std::size_t At) { return At == N || (Entries && S[At] == u'|'); };
    // A learning pass reads every item.
    std::size_t Missing = Learning ? npos : FIndexed;
    std::size_t Start = First;
    bool Ended = false;  // the last item seen ended the entry
    for (std::size_t Item = 0; Start < N && Missing > 0; ++Item) {
        std::size_t k = npos;
        std::size_t Equal = N;
        // The entries of a list reply nearly always carry their keys in the same order: when the
        // key that this item place held in the entry before is here again, followed by "=", the
        // item's key is known without looking for its end (an indexed key holds no blank or "="
        // or "|").
        if (!Learning && Item < FLastMatch.size() && FLastMatch[Item] >= 0) {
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
                if (!Learning) Remember(Item, -1);
                Start = Equal;
                if (EndsEntry(Equal)) {
                    Ended = true;
                    break;
                }
                ++Start;
                continue;
            }
            const std::uint32_t Hash = KeyHash(S + Start, Equal - Start);
            if constexpr (Learning) {
                k = Learn(S + Start, Equal - Start, Hash);
                if (k == Values.size()) Values.emplace_back();
            } else {
                k = Lookup(S + Start, Equal - Start, Hash);
                Remember(Item, k == npos ? -1 : static_cast<std::int32_t>(k));
            }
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
    if (FIndexed != FFixed) ScanPlain(Line.substr(First, Start - First), Values);
    return Start;
}

void TKeyIndex::ScanPlain(TView Line, std::vector<TValue>& Values) const {
    for (std::size_t k = 0; k < FFixed; ++k) {
        if (!FKeys[k].Plain) continue;
        Values[k] = PlainValue(FKeys[k].Text, Line);
    }
}

// ---- TReplyEntry --------------------------------------------------------------------------------

std::u16string TReplyEntry::String(TView Key) const {
    const TKeyIndex::TValue V = FIndex.Find(Key);
    return V.Found ? UnescapeText(V.Text) : std::u16string();
}

std::int64_t TReplyEntry::Int64(TView Key) const {
    const TKeyIndex::TValue V = FIndex.Find(Key);
    return V.Found ? Int64FromValue(V.Text, V.AtEnd) : -1;
}

std::uint64_t TReplyEntry::UInt64(TView Key) const {
    const TKeyIndex::TValue V = FIndex.Find(Key);
    return V.Found ? ParseUInt64(V.Text, 0) : 0;
}

double TReplyEntry::Float(TView Key) const {
    return ExtractFloatFrom(Key, FIndex.Line());
}

}  // namespace KestrunTS3A
