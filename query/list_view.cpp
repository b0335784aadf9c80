// Views of list replies and their readers: the reply's bytes stay where they came, and each entry
// is walked once, item by item, by the rules the list records are filled by (first item of a key
// wins, a key is compared as the text it decodes to), so a field reads exactly as its record
// column does.
#include "query/list_view.h"

#include <algorithm>

#include "query/errors.h"
#include "query/messages.h"
#include "query/types.h"
#include "query/value_search.h"

namespace KestrunTS3A {

namespace {
constexpr std::size_t npos = std::string_view::npos;
}  // namespace

// ---- TListView ----------------------------------------------------------------------------------

TListView::TListView(std::string_view DataLine) : FBytes(DataLine), FSize(DataLine.size()) {}

TListView::TListView(const TListView& Other)
    : FBytes(Other.Data()), FSize(Other.FSize), FRows(Other.FRows.load()) {}

TListView::TListView(TListView&& Other) noexcept
    : FBytes(std::move(Other.FBytes)),
      FStart(Other.FStart),
      FSize(Other.FSize),
      FRows(Other.FRows.load()) {
    Other.FStart = Other.FSize = 0;
    Other.Forget();
}

TListView& TListView::operator=(const TListView& Other) {
    if (this != &Other) *this = TListView(Other);
    return *this;
}

TListView& TListView::operator=(TListView&& Other) noexcept {
    FBytes.swap(Other.FBytes);
    std::swap(FStart, Other.FStart);
    std::swap(FSize, Other.FSize);
    FRows.store(Other.FRows.load());
    Other.Forget();
    return *this;
}

std::size_t TListView::Size() const {
    std::size_t Rows = FRows.load(std::memory_order_relaxed);
    if (Rows != KUncounted) return Rows;
    // Every "|" ends an entry: values hold it only escaped. The last entry does not count when it
    // is empty, or a lone byte that decodes to nothing.
    const std::string_view Line = Data();
    Rows = 0;
    if (!Line.empty()) {
        Rows = Detail::CountUnit(Line.data(), Line.size(), '|') + 1;
        const std::size_t LastBar = Line.rfind('|');
        if (!EntryAt(Line, LastBar == npos ? 0 : LastBar + 1)) --Rows;
    }
    FRows.store(Rows, std::memory_order_relaxed);
    return Rows;
}

// ---- TListReader --------------------------------------------------------------------------------

namespace {

// A few bytes of a key and its length: reply keys share long prefixes but differ in length or
// ending; a rare collision only costs one comparison.
std::uint32_t KeyHash(const char* Key, std::size_t Len) {
    const auto B = [Key](std::size_t i) { return static_cast<std::uint32_t>(Key[i]) & 0xFF; };
    return static_cast<std::uint32_t>(Len) * 0x9E3779B1u ^ B(0) << 16 ^ B(Len / 2) << 8 ^
           B(Len - 1);
}

[[noreturn]] void UnknownKey(TListKey Key) {
    throw EListError(
        FormatMessage(TMessageId::ListIndexOutOfBounds, {Utf8ToUtf16(std::to_string(Key.Index))}));
}

}  // namespace

TListReader::TListReader(const TListView& View) : FView(&View) {}

TListKey TListReader::Key(std::u16string_view Name) {
    for (std::size_t k = 0; k < FNames.size(); ++k) {
        if (FNames[k] == Name) return {static_cast<std::uint32_t>(k)};
    }
    // Kept in a deque: the text index holds views of the names.
    const std::u16string_view Stored = FNames.emplace_back(Name);
    if (TByteKeyIndex::CanHold(Stored)) {
        FSlots.push_back(static_cast<std::int32_t>(FByteKeys.size()));
        FTextSlots.push_back(0);
        FByteKeys.emplace_back(Stored.begin(), Stored.end());  // ASCII: see CanHold
        FSpots.emplace_back();
        Rehash();
    } else {
        FSlots.push_back(-1);
        FTextSlots.push_back(FText.Add(Stored));
    }
    if (FOnEntry) Index();
    return {static_cast<std::uint32_t>(FNames.size() - 1)};
}

void TListReader::Rehash() {
    std::size_t Size = 16;
    while (Size < 2 * FByteKeys.size()) Size *= 2;
    FTable.assign(Size, 0);
    for (std::size_t k = 0; k < FByteKeys.size(); ++k) {
        std::size_t Place = KeyHash(FByteKeys[k].data(), FByteKeys[k].size()) & (Size - 1);
        while (FTable[Place] != 0) Place = (Place + 1) & (Size - 1);
        FTable[Place] = static_cast<std::int32_t>(k + 1);
    }
}

std::int32_t TListReader::Lookup(const char* Key, std::size_t Len) const {
    std::u16string Decoded;
    std::string Ascii;
    if (Detail::HasHighByte(Key, Len)) {
        // The records see the decoded key: a byte that the decoder drops can make it one of ours.
        Decoded = DecodeUtf8Bytes(std::string_view(Key, Len));
        for (const char16_t C : Decoded) {
            if (C >= 0x80) return -1;
            Ascii += static_cast<char>(C);
        }
        Key = Ascii.data();
        Len = Ascii.size();
    }
    if (Len == 0) return -1;  // no key of ours is empty
    const std::size_t Mask = FTable.size() - 1;
    for (std::size_t Place = KeyHash(Key, Len) & Mask; FTable[Place] != 0;
         Place = (Place + 1) & Mask) {
        const std::string& Candidate = FByteKeys[static_cast<std::size_t>(FTable[Place] - 1)];
        if (Detail::SameKey(Candidate.data(), Candidate.size(), Key, Len)) return FTable[Place] - 1;
    }
    return -1;
}

void TListReader::Forget() {
    if (++FGen == 0) {
        // After four billion entries the generations start again: no spot may look found.
        for (TSpot& Spot : FSpots) Spot.Gen = 0;
        FGen = 1;
    }
}

bool TListReader::Next() {
    if (FDone) return false;
    const std::size_t Row = FRow + 1;  // from before the first entry (all ones) to 0
    const std::size_t Start = Row == 0 ? 0 : FEnd + 1;
    FRow = Row;
    if (!TListView::EntryAt(FView->Data(), Start)) {
        FOnEntry = false;
        FDone = true;
        Forget();
        return false;
    }
    FStart = Start;
    FOnEntry = true;
    Index();
    return true;
}

void TListReader::Rewind() {
    FRow = static_cast<std::size_t>(-1);
    FOnEntry = false;
    FDone = false;
    Forget();
}

void TListReader::Index() {
    Forget();
    FHaveDecoded = false;
    const std::string_view Line = FView->Data();
    const char* const S = Line.data();
    const std::size_t N = Line.size();
    // Items end at a blank, the entry at "|" or at the line's end. The first item of a key wins,
    // and the walk ends once every key was seen.
    std::size_t Missing = FSpots.size();
    std::size_t At = FStart;
    bool Ended = false;
    for (std::size_t Item = 0; At < N && Missing > 0; ++Item) {
        if (Item == FGuess.size()) FGuess.resize(2 * Item + 32, -1);
        std::int32_t Slot = FGuess[Item];
        std::size_t Equal = N;
        if (Slot >= 0) {
            const std::string& Key = FByteKeys[static_cast<std::size_t>(Slot)];
            const std::size_t Len = Key.size();
            if (N - At > Len && S[At + Len] == '=' && Detail::SameKey(S + At, Len, Key.data(), Len))
                Equal = At + Len;
        }
        if (Equal == N) {
            Equal = Detail::FindAnyOf3(S, At, N, ' ', '=', '|');
            if (Equal == N || S[Equal] != '=') {
                // An item without "=" holds no value.
                FGuess[Item] = -1;
                At = Equal;
                if (Equal == N || S[Equal] == '|') {
                    Ended = true;
                    break;
                }
                ++At;
                continue;
            }
            Slot = Lookup(S + At, Equal - At);
            FGuess[Item] = Slot;
        }
        const std::size_t End = Detail::FindEither(S, Equal + 1, N, ' ', '|');
        const bool Last = End == N || S[End] == '|';
        if (Slot >= 0) {
            TSpot& Spot = FSpots[static_cast<std::size_t>(Slot)];
            if (Spot.Gen != FGen) {
                Spot = {S + Equal + 1, End - Equal - 1, FGen, Last};
                --Missing;
            }
        }
        At = End;
        if (Last) {
            Ended = true;
            break;
        }
        ++At;
    }
    FEnd = Ended ? At : Detail::FindUnit(S, std::min(At, N), N, '|');
    if (FText.Size() > 0) FText.Scan(EntryText(), FTextValues);
}

std::u16string_view TListReader::EntryText() const {
    if (!FHaveDecoded) {
        DecodeUtf8Into(Entry(), FDecoded);
        FHaveDecoded = true;
    }
    return FDecoded;
}

const TListReader::TSpot* TListReader::Checked(TListKey Key) const {
    if (Key.Index >= FSlots.size()) UnknownKey(Key);
    return Spot(Key);
}

TKeyIndex::TValue TListReader::TextValue(TListKey Key) const {
    if (!FOnEntry) return {};
    return FTextValues[FTextSlots[Key.Index]];
}

bool TListReader::Has(TListKey Key) const {
    if (const TSpot* V = Checked(Key)) return V->Gen == FGen;
    return TextValue(Key).Found;
}

std::int64_t TListReader::SlowInt64(TListKey Key) const {
    if (const TSpot* V = Checked(Key))
        return V->Gen == FGen ? Int64FromValue(std::string_view(V->Text, V->Size), V->AtEnd) : -1;
    const TKeyIndex::TValue V = TextValue(Key);
    return V.Found ? Int64FromValue(V.Text, V.AtEnd) : -1;
}

std::uint64_t TListReader::SlowUInt64(TListKey Key) const {
    if (const TSpot* V = Checked(Key))
        return V->Gen == FGen ? ParseUInt64(std::string_view(V->Text, V->Size), 0) : 0;
    const TKeyIndex::TValue V = TextValue(Key);
    return V.Found ? ParseUInt64(V.Text, 0) : 0;
}

double TListReader::Float(TListKey Key) const {
    if (Key.Index >= FSlots.size()) UnknownKey(Key);
    if (!FOnEntry) return -1.0;
    // Fractions are looked for by key prefix, not by item, as the records look for them.
    return ExtractFloatFrom(FNames[Key.Index], EntryText());
}

std::string_view TListReader::SlowUtf8(TListKey Key, std::string& Buffer) const {
    const TSpot* V = Checked(Key);
    const std::string_view Text = V != nullptr ? std::string_view(V->Text, V->Size) : "";
    if (V != nullptr && !Detail::HasHighByte(Text.data(), Text.size())) {
        // ASCII with escapes, the usual case: unescaped in one pass, into a buffer that keeps
        // its size from call to call.
        if (Buffer.size() < Text.size()) Buffer.resize(std::max(Text.size(), 2 * Buffer.size()));
        return {Buffer.data(), UnescapeBytes(Text, Buffer.data())};
    }
    if (V == nullptr || !IsUtf8(Text)) {
        // Bytes that are not UTF-8 read as the decoder reads them.
        Buffer = Utf16ToUtf8(String(Key));
        return Buffer;
    }
    if (Text.find('\\') == npos) return Text;
    // Escapes are ASCII: unescaping the bytes of UTF-8 text gives the UTF-8 of its unescaping.
    UnescapeBytesInto(Text, Buffer);
    return Buffer;
}

std::u16string TListReader::String(TListKey Key) const {
    std::u16string Out;
    StringInto(Key, Out);
    return Out;
}

void TListReader::StringInto(TListKey Key, std::u16string& Out) const {
    Out.clear();
    if (const TSpot* V = Checked(Key)) {
        if (V->Gen == FGen) UnescapeInto(std::string_view(V->Text, V->Size), Out);
        return;
    }
    const TKeyIndex::TValue V = TextValue(Key);
    if (V.Found) UnescapeInto(V.Text, Out);
}

}  // namespace KestrunTS3A
