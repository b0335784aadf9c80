// A list reply read where it lies: the entries of its data line, each field found through a key
// resolved once for the whole reply and read as a number, a Boolean or text straight from the
// reply's bytes. Nothing is copied or widened to UTF-16 unless a caller asks for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "values.h"

namespace KestrunTS3A {

/// The entries of one list reply (its data line, cut at "|"), held as the bytes that came. The
/// session hands a reply over without copying it (TKestrunTS3::ListView), and the view owns it
/// from then on: it stays valid after later commands, and several threads may read one view at
/// once, each through a TListReader of its own. The view holds the reply's bytes and nothing
/// per entry.
/// @ingroup listviews
class TListView {
  public:
    /// An empty view, to give to TKestrunTS3::ListView.
    TListView() = default;
    /// A view of a data line read elsewhere (a file, a test); the bytes are copied.
    explicit TListView(std::string_view DataLine);
    /// A copy of the view, with a copy of its bytes.
    TListView(const TListView& Other);
    /// Takes over the bytes of Other, which is then empty.
    TListView(TListView&& Other) noexcept;
    /// Copies the bytes of Other.
    TListView& operator=(const TListView& Other);
    /// Takes over the bytes of Other, which is then empty.
    TListView& operator=(TListView&& Other) noexcept;

    /// The number of entries, counted as the list records count them: an empty entry between two
    /// "|" counts, a trailing empty one does not, and an empty data line has none. Counted on the
    /// first call (a reader that walks the entries needs no count).
    std::size_t Size() const;
    /// Whether the view holds no entry.
    bool Empty() const { return !EntryAt(Data(), 0); }
    /// The data line as the reply holds it, escapes included.
    std::string_view Data() const { return std::string_view(FBytes).substr(FStart, FSize); }
    /// The memory the view holds: the reply's storage.
    std::size_t MemoryBytes() const { return FBytes.capacity(); }

  private:
    // The session hands its reply over: the bytes of the whole reply, and where the data line
    // lies in them.
    friend class TKestrunTS3;
    friend class TListReader;
    // Whether an entry begins at Start of Line: not at its end, and not at a lone last byte of
    // 0x80 or more, which decodes to nothing.
    static bool EntryAt(std::string_view Line, std::size_t Start) {
        if (Start >= Line.size()) return false;
        return Line.size() - Start != 1 || static_cast<unsigned char>(Line[Start]) < 0x80;
    }
    void Forget() { FRows.store(KUncounted, std::memory_order_relaxed); }

    static constexpr std::size_t KUncounted = static_cast<std::size_t>(-1);
    std::string FBytes;
    std::size_t FStart = 0;
    std::size_t FSize = 0;
    // Counted once, by whichever thread asks first; the count is the same for all.
    mutable std::atomic<std::size_t> FRows{KUncounted};
};

/// A key of a list view, resolved by a TListReader: the handle that reads its field in every entry.
/// @ingroup listviews
struct TListKey {
    /// The key's place in the reader that resolved it.
    std::uint32_t Index = 0;
};

/// Reads the entries of a view in order. Each entry is walked once, when the reader moves to it,
/// and every key the reader holds is found in that one walk; a field then costs a look at a slot.
/// A field reads as the list records read it, a missing key included (-1, 0, "", false, 255).
/// A reader belongs to one thread; the view it reads may be shared. It reads the view it was made
/// with, which must outlive it.
/// @ingroup listviews
class TListReader {
  public:
    /// A reader of View, standing before its first entry.
    explicit TListReader(const TListView& View);
    /// Not copyable: a reader belongs to one thread.
    TListReader(const TListReader&) = delete;
    /// Not copyable.
    TListReader& operator=(const TListReader&) = delete;
    /// Takes over the state of another reader.
    TListReader(TListReader&&) = default;
    /// Takes over the state of another reader.
    TListReader& operator=(TListReader&&) = default;

    /// The handle of the key Name, resolved once for the whole view; the same name gives the same
    /// handle. A key added while the reader stands on an entry is found in that entry at once.
    TListKey Key(std::u16string_view Name);

    /// Moves to the next entry (the first, on the first call); false once past the last.
    bool Next();
    /// Goes back to before the first entry.
    void Rewind();
    /// The number of the entry the reader stands on, counted from 0 (past the last: the count).
    std::size_t Row() const { return FRow; }
    /// The bytes of that entry, as the reply holds them.
    std::string_view Entry() const { return FView->Data().substr(FStart, FEnd - FStart); }

    /// Whether the entry holds an item "Name=..." for the key.
    bool Has(TListKey Key) const;
    /// The number (-1 when the entry lacks the key; -3 or 0 for a value that is no number, as
    /// the records read it).
    std::int64_t Int64(TListKey Key) const {
        // Nearly every field is a few plain digits.
        std::uint64_t Digits = 0;
        const TSpot* V = Spot(Key);
        if (V != nullptr && V->Gen == FGen && PlainDigits(V->Text, V->Size, Digits))
            return static_cast<std::int64_t>(Digits);
        return SlowInt64(Key);
    }
    /// Decimal digits (0 when the entry lacks the key).
    std::uint64_t UInt64(TListKey Key) const {
        std::uint64_t Digits = 0;
        const TSpot* V = Spot(Key);
        if (V != nullptr && V->Gen == FGen && PlainDigits(V->Text, V->Size, Digits)) return Digits;
        return SlowUInt64(Key);
    }
    /// Int64 == 1.
    bool Boolean(TListKey Key) const { return Int64(Key) == 1; }
    /// The low 8 bits of Int64 (255 when the entry lacks the key).
    std::uint8_t Byte(TListKey Key) const { return static_cast<std::uint8_t>(Int64(Key)); }
    /// A fraction as the server writes it (-1 when the entry lacks the key); throws EConvertError
    /// for one that does not parse.
    double Float(TListKey Key) const;
    /// The text as UTF-8: straight from the reply when it holds no escape, else unescaped into
    /// Buffer, the caller's scratch space (its storage is kept from call to call); valid UTF-8 in
    /// every case (what Utf16ToUtf8 makes of String). The view returned lives as long as the
    /// view's reply, or until Buffer is used again.
    std::string_view Utf8(TListKey Key, std::string& Buffer) const {
        const TSpot* V = Spot(Key);
        if (V != nullptr && V->Gen != FGen) return {};
        if (V != nullptr && PlainAscii(V->Text, V->Size)) return {V->Text, V->Size};
        return SlowUtf8(Key, Buffer);
    }
    /// The text as UTF-16, as the records hold it ("" when the entry lacks the key).
    std::u16string String(TListKey Key) const;
    /// The same into Out, whose storage is reused.
    void StringInto(TListKey Key, std::u16string& Out) const;

  private:
    // Where the value of a key that the byte walk finds lies in the entry: found in the entry
    // the reader stands on when Gen is the entry's.
    struct TSpot {
        const char* Text = nullptr;
        std::size_t Size = 0;
        std::uint32_t Gen = 0;
        bool AtEnd = false;  // the value runs to the end of the entry
    };
    // The spot of a key that the byte walk finds; null for a key read from the decoded entry
    // (or no key of this reader).
    const TSpot* Spot(TListKey Key) const {
        if (Key.Index >= FSlots.size() || FSlots[Key.Index] < 0) return nullptr;
        return &FSpots[static_cast<std::size_t>(FSlots[Key.Index])];
    }
    // Up to 18 plain digits, which cannot overflow.
    static bool PlainDigits(const char* Text, std::size_t Size, std::uint64_t& Value) {
        if (Size == 0 || Size > 18) return false;
        std::uint64_t Total = 0;
        for (std::size_t i = 0; i < Size; ++i) {
            const unsigned Digit = static_cast<unsigned char>(Text[i]) - unsigned{'0'};
            if (Digit > 9) return false;
            Total = Total * 10 + Digit;
        }
        Value = Total;
        return true;
    }
    // ASCII without a backslash: text that reads as it lies. A word at a time.
    static bool PlainAscii(const char* S, std::size_t N) {
        constexpr std::uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
        std::size_t i = 0;
        for (; i + 8 <= N; i += 8) {
            std::uint64_t W;
            std::memcpy(&W, S + i, sizeof W);
            const std::uint64_t Slash = W ^ (Ones * '\\');
            if ((((Slash - Ones) & ~Slash) | W) & Highs) return false;
        }
        for (; i < N; ++i) {
            if (static_cast<unsigned char>(S[i]) >= 0x80 || S[i] == '\\') return false;
        }
        return true;
    }
    // The spot of a key of this reader, null for one read from the decoded entry; throws
    // EListError for a handle of no key of this reader.
    const TSpot* Checked(TListKey Key) const;
    std::int64_t SlowInt64(TListKey Key) const;
    std::uint64_t SlowUInt64(TListKey Key) const;
    std::string_view SlowUtf8(TListKey Key, std::string& Buffer) const;
    // The value of a key read from the decoded entry; not found off an entry.
    TKeyIndex::TValue TextValue(TListKey Key) const;
    // Walks the entry the reader stands on for every key.
    void Index();
    // The slot of the byte key that an item's key of Len bytes at Key stands for, or -1.
    std::int32_t Lookup(const char* Key, std::size_t Len) const;
    void Rehash();
    // A new generation: no spot is found in it.
    void Forget();
    // The entry decoded, once per entry.
    std::u16string_view EntryText() const;

    const TListView* FView;
    std::deque<std::u16string> FNames;  // every key, in the order of its handle
    // Per key: its slot among the byte keys, or -1 for a key that only the text functions find
    // (a blank or "=" in it, or a character beyond ASCII: none of the records' keys), which is
    // read from the decoded entry, as the records read it.
    std::vector<std::int32_t> FSlots;
    std::vector<std::size_t> FTextSlots;  // per key: its index in FText, for the others
    std::vector<std::string> FByteKeys;   // per slot
    std::vector<TSpot> FSpots;            // per slot
    std::vector<std::int32_t> FTable;     // open addressing over the slots: slot + 1, 0 = empty
    // Per item place: the slot found there in the entry before (-1: none); entries nearly always
    // carry their keys in the same order, so the key there is tried first.
    std::vector<std::int32_t> FGuess;
    std::uint32_t FGen = 1;
    TKeyIndex FText;
    std::vector<TKeyIndex::TValue> FTextValues;
    std::size_t FRow = static_cast<std::size_t>(-1);  // before the first entry
    std::size_t FStart = 0;
    std::size_t FEnd = 0;
    bool FOnEntry = false;
    bool FDone = false;  // past the last entry
    mutable std::u16string FDecoded;
    mutable bool FHaveDecoded = false;
};

}  // namespace KestrunTS3A
