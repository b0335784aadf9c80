// The one-pass key index of reply entries: each entry is walked once, item by item, and every
// key's first value is noted, with exactly the results of the extractors. List fills scan many
// entries for a fixed set of keys; single records index every key of their line. One template
// serves decoded text and the bytes of a reply.
#include <algorithm>
#include <cstdint>

#include "query/value_search.h"
#include "query/values.h"

namespace KestrunTS3A {
using Detail::Blank;
using Detail::FindAnyOf3;
using Detail::FindEither;
using Detail::FindUnit;
using Detail::npos;
using Detail::SameKey;

namespace {

// Hash of a key from its length and a few of its units. Reply keys share long prefixes but
// differ in length or ending; a rare collision only costs one comparison.
template <typename TUnit>
inline std::uint32_t KeyHash(const TUnit* Key, std::size_t Len) {
    const auto U = [Key](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<TUnit>>(Key[i]));
    };
    std::uint64_t Head = Len, Tail = Len;
    if (Len >= 2) {
        Head = U(0) | (U(1) << 16) | (U(Len / 2) << 32);
        Tail = U(Len - 2) | (U(Len - 1) << 16) | (std::uint64_t(Len) << 32);
    } else if (Len == 1) {
        Head = U(0);
    }
    const std::uint64_t H = Head * 0x9E3779B97F4A7C15ull ^ Tail * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::uint32_t>(H >> 32) ^ static_cast<std::uint32_t>(H);
}

// A key holding a blank or "=" can match across items or inside a value, which only the plain
// search finds; an empty key is left to it as well.
bool IsPlainKey(std::u16string_view Key) {
    return Key.empty() || Key.find_first_of(u" =") != npos;
}

TKeyIndex::TValue PlainValue(std::u16string_view Key, std::u16string_view Line) {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = Detail::FindPlainValue(Key, Line, Len, AtEnd);
    if (Start == npos) return {};
    return {true, AtEnd, Line.substr(Start, Len)};
}

}  // namespace

template <typename TUnit>
bool TBasicKeyIndex<TUnit>::CanHold(std::u16string_view Key) {
    if constexpr (std::is_same_v<TUnit, char16_t>) {
        return true;
    } else {
        return !IsPlainKey(Key) &&
               std::all_of(Key.begin(), Key.end(), [](char16_t C) { return C < 0x80; });
    }
}

template <typename TUnit>
void TBasicKeyIndex<TUnit>::Rehash(std::size_t Size) const {
    FTable.assign(Size, 0);
    FLearned.clear();
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (!FKeys[k].Plain) Insert(k);
    }
}

template <typename TUnit>
void TBasicKeyIndex<TUnit>::Insert(std::size_t k) const {
    const std::size_t Mask = FTable.size() - 1;
    std::size_t Slot = FKeys[k].Hash & Mask;
    while (FTable[Slot] != 0) Slot = (Slot + 1) & Mask;
    FTable[Slot] = static_cast<std::int32_t>(k + 1);
    if (k >= FFixed) FLearned.push_back(static_cast<std::uint32_t>(Slot));
}

template <typename TUnit>
std::size_t TBasicKeyIndex<TUnit>::Add(std::u16string_view Key) {
    // Learned keys belong to the line last indexed; they go first.
    FKeys.resize(FFixed);
    FOwned.resize(FOwnedFixed);
    FValues.clear();
    FLine = {};
    TView Text;
    if constexpr (std::is_same_v<TUnit, char16_t>) {
        Text = Key;
    } else {
        Text = FOwned.emplace_back(Key.begin(), Key.end());  // ASCII: see CanHold
        ++FOwnedFixed;
    }
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (FKeys[k].Text == Text) {
            if constexpr (!std::is_same_v<TUnit, char16_t>) {
                FOwned.pop_back();
                --FOwnedFixed;
            }
            return k;
        }
    }
    const bool Plain = IsPlainKey(Key);
    FKeys.push_back({Text, KeyHash(Text.data(), Text.size()), Plain});
    ++FFixed;
    if (!Plain) ++FIndexed;
    // Rebuilt on each Add: a set holds a few dozen keys and is built once per list reply.
    std::size_t Size = 16;
    while (Size < 4 * FIndexed) Size *= 2;
    Rehash(Size);
    return FFixed - 1;
}

template <typename TUnit>
std::size_t TBasicKeyIndex<TUnit>::Lookup(const TUnit* Key, std::size_t KeyLen,
                                          std::uint32_t Hash) const {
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

template <typename TUnit>
std::size_t TBasicKeyIndex<TUnit>::Learn(const TUnit* Key, std::size_t KeyLen,
                                         std::uint32_t Hash) const {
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
    TView Text(Key, KeyLen);
    // A decoded key lives in scratch storage: the index keeps a copy of its own.
    if (!FDecodedKey.empty() && Key == FDecodedKey.data()) Text = FOwned.emplace_back(Text);
    FKeys.push_back({Text, Hash, false});
    FTable[Slot] = static_cast<std::int32_t>(FKeys.size());
    FLearned.push_back(static_cast<std::uint32_t>(Slot));
    return FKeys.size() - 1;
}

template <typename TUnit>
void TBasicKeyIndex<TUnit>::Remember(std::size_t Item, std::int32_t Key) const {
    if (Item >= FLastMatch.size()) FLastMatch.resize(Item + 1, -1);
    FLastMatch[Item] = Key;
}

template <typename TUnit>
bool TBasicKeyIndex<TUnit>::ItemKey(const TUnit*& Key, std::size_t& Len) const {
    if constexpr (std::is_same_v<TUnit, char16_t>) {
        return true;
    } else {
        if (!Detail::HasHighByte(Key, Len)) return true;
        // The text functions see the decoded key: a byte that the decoder drops can make it one
        // that the index holds.
        const std::u16string Decoded = DecodeUtf8Bytes(TView(Key, Len));
        if (!std::all_of(Decoded.begin(), Decoded.end(), [](char16_t C) { return C < 0x80; }))
            return false;
        FDecodedKey.assign(Decoded.begin(), Decoded.end());
        // Never empty here: a key decoding to nothing matches no key that the index holds.
        Key = FDecodedKey.data();
        Len = FDecodedKey.size();
        return Len > 0;
    }
}

template <typename TUnit>
void TBasicKeyIndex<TUnit>::Scan(TView Line, std::vector<TValue>& Values) const {
    ScanFrom<false, false>(Line, 0, Values);
}

template <typename TUnit>
std::size_t TBasicKeyIndex<TUnit>::ScanEntry(TView Line, std::size_t Start,
                                             std::vector<TValue>& Values) const {
    return ScanFrom<true, false>(Line, Start, Values);
}

template <typename TUnit>
void TBasicKeyIndex<TUnit>::Index(TView Line) {
    // The keys of the line before are dropped, their slots cleared one by one: they were
    // inserted after the added keys, so no added key's probe runs through them.
    for (const std::uint32_t Slot : FLearned) FTable[Slot] = 0;
    FLearned.clear();
    FKeys.resize(FFixed);
    FOwned.resize(FOwnedFixed);
    FLine = Line;
    ScanFrom<false, true>(Line, 0, FValues);
}

template <typename TUnit>
typename TBasicKeyIndex<TUnit>::TValue TBasicKeyIndex<TUnit>::Find(std::u16string_view Key) const {
    if constexpr (std::is_same_v<TUnit, char16_t>) {
        // A key found in the index holds no blank and no "="; an empty one gives what the plain
        // search gives.
        const std::size_t k = Lookup(Key.data(), Key.size(), KeyHash(Key.data(), Key.size()));
        if (k < FValues.size()) return FValues[k];
        return IsPlainKey(Key) ? PlainValue(Key, FLine) : TValue{};
    } else {
        FDecodedKey.assign(Key.begin(), Key.end());  // ASCII: see CanHold
        const std::size_t k = Lookup(FDecodedKey.data(), FDecodedKey.size(),
                                     KeyHash(FDecodedKey.data(), FDecodedKey.size()));
        FDecodedKey.clear();
        return k < FValues.size() ? FValues[k] : TValue{};
    }
}

template <typename TUnit>
template <bool Entries, bool Learning>
std::size_t TBasicKeyIndex<TUnit>::ScanFrom(TView Line, std::size_t First,
                                            std::vector<TValue>& Values) const {
    // A vector given again is reset only where the last scan wrote into it.
    if (Learning || Values.size() != FFixed || Values.data() != FLastValues) {
        Values.assign(FFixed, TValue{});
    } else {
        for (const std::uint32_t k : FTouched) Values[k] = TValue{};
    }
    FTouched.clear();
    const TUnit* S = Line.data();
    const std::size_t N = Line.size();
    constexpr TUnit Space = static_cast<TUnit>(Blank);
    constexpr TUnit Equals = static_cast<TUnit>('=');
    // Where items end: at a blank, and, walking the entries of a data line, at the "|" that ends
    // the entry.
    constexpr TUnit Bar = Entries ? static_cast<TUnit>('|') : Space;
    const auto EndsEntry = [S, N](std::size_t At) {
        return At == N || (Entries && S[At] == static_cast<TUnit>('|'));
    };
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
            if (N - Start > Len && S[Start + Len] == Equals &&
                SameKey(S + Start, Len, FKeys[Guess].Text.data(), Len)) {
                k = Guess;
                Equal = Start + Len;
            }
        }
        if (Equal == N) {
            Equal = FindAnyOf3(S, Start, N, Space, Equals, Bar);
            if (Equal == N || S[Equal] != Equals) {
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
            const TUnit* Key = S + Start;
            std::size_t KeyLen = Equal - Start;
            if (ItemKey(Key, KeyLen)) {
                const std::uint32_t Hash = KeyHash(Key, KeyLen);
                if constexpr (Learning) {
                    k = Learn(Key, KeyLen, Hash);
                    if (k == Values.size()) Values.emplace_back();
                } else {
                    k = Lookup(Key, KeyLen, Hash);
                }
            }
            FDecodedKey.clear();
            if constexpr (!Learning) Remember(Item, k == npos ? -1 : static_cast<std::int32_t>(k));
        }
        const std::size_t End = FindEither(S, Equal + 1, N, Space, Bar);
        const bool Last = EndsEntry(End);
        // The first item with a key wins, as with the plain search.
        if (k != npos && !Values[k].Found) {
            Values[k] = {true, Last, TView(S + Equal + 1, End - Equal - 1)};
            if constexpr (!Learning) FTouched.push_back(static_cast<std::uint32_t>(k));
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
    if constexpr (std::is_same_v<TUnit, char16_t>) {
        if (FIndexed != FFixed) ScanPlain(Line.substr(First, Start - First), Values);
    }
    FLastValues = Learning ? nullptr : Values.data();
    return Start;
}

template <typename TUnit>
void TBasicKeyIndex<TUnit>::ScanPlain(TView Line, std::vector<TValue>& Values) const {
    if constexpr (std::is_same_v<TUnit, char16_t>) {
        for (std::size_t k = 0; k < FFixed; ++k) {
            if (!FKeys[k].Plain) continue;
            Values[k] = PlainValue(FKeys[k].Text, Line);
            FTouched.push_back(static_cast<std::uint32_t>(k));
        }
    }
}

template class TBasicKeyIndex<char16_t>;
template class TBasicKeyIndex<char>;

// ---- TReplyEntry --------------------------------------------------------------------------------

void TReplyEntry::Assign(std::u16string_view Line) {
    FIsBytes = false;
    FHaveDecoded = false;
    FText.Index(Line);
}

void TReplyEntry::AssignBytes(std::string_view Bytes) {
    FIsBytes = true;
    FHaveDecoded = false;
    FBytes.Index(Bytes);
}

std::u16string_view TReplyEntry::Line() const {
    if (!FIsBytes) return FText.Line();
    if (!FHaveDecoded) {
        DecodeUtf8Into(FBytes.Line(), FDecoded);
        FHaveDecoded = true;
    }
    return FDecoded;
}

bool TReplyEntry::FindBytes(std::u16string_view Key, TByteKeyIndex::TValue& Value) const {
    if (!FIsBytes || !TByteKeyIndex::CanHold(Key)) return false;
    Value = FBytes.Find(Key);
    return true;
}

// A key that the byte index cannot hold (never one of the records' own) is looked up in the
// decoded line by the plain search, which is what the index stands in for.
std::u16string TReplyEntry::String(std::u16string_view Key) const {
    TByteKeyIndex::TValue B;
    if (FindBytes(Key, B)) {
        std::u16string Out;
        if (B.Found) UnescapeInto(B.Text, Out);
        return Out;
    }
    if (FIsBytes) return ExtractStringFrom(Key, Line());
    const TKeyIndex::TValue V = FText.Find(Key);
    return V.Found ? UnescapeText(V.Text) : std::u16string();
}

std::int64_t TReplyEntry::Int64(std::u16string_view Key) const {
    TByteKeyIndex::TValue B;
    if (FindBytes(Key, B)) return B.Found ? Int64FromValue(B.Text, B.AtEnd) : -1;
    if (FIsBytes) return ExtractInt64From(Key, Line());
    const TKeyIndex::TValue V = FText.Find(Key);
    return V.Found ? Int64FromValue(V.Text, V.AtEnd) : -1;
}

std::uint64_t TReplyEntry::UInt64(std::u16string_view Key) const {
    TByteKeyIndex::TValue B;
    if (FindBytes(Key, B)) return B.Found ? ParseUInt64(B.Text, 0) : 0;
    if (FIsBytes) return ExtractUInt64From(Key, Line());
    const TKeyIndex::TValue V = FText.Find(Key);
    return V.Found ? ParseUInt64(V.Text, 0) : 0;
}

double TReplyEntry::Float(std::u16string_view Key) const {
    // Fractions are looked for by key prefix, not by item: the plain search on the text.
    return ExtractFloatFrom(Key, Line());
}

}  // namespace KestrunTS3A
