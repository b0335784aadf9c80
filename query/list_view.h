// A list reply read where it lies: the entries of its data line, each field found through a key
// resolved once for the whole reply and read as a number, a Boolean or text straight from the
// reply's bytes. Nothing is copied or widened to UTF-16 unless a caller asks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "values.h"

namespace KestrunTS3A {

// The entries of one list reply (its data line, cut at "|"), held as the bytes that came. The
// session hands a reply over without copying it (TKestrunTS3::ListView), and the view owns it
// from then on: it stays valid after later commands, and several threads may read one view at
// once, each through a TListReader of its own. The view holds the reply's bytes and nothing
// per entry.
class TListView {
  public:
    TListView() = default;
    // A view of a data line read elsewhere (a file, a test); the bytes are copied.
    explicit TListView(std::string_view DataLine);

    // The number of entries, counted as the list records count them: an empty entry between two
    // "|" counts, a trailing empty one does not, and an empty data line has none.
    std::size_t Size() const { return FRows; }
    bool Empty() const { return FRows == 0; }
    // The data line as the reply holds it, escapes included.
    std::string_view Data() const { return std::string_view(FBytes).substr(FStart, FSize); }
    // The memory the view holds: the reply's storage.
    std::size_t MemoryBytes() const { return FBytes.capacity(); }

  private:
    // The session hands its reply over: the bytes of the whole reply, and where the data line
    // lies in them.
    friend class TKestrunTS3;
    void CountRows();

    std::string FBytes;
    std::size_t FStart = 0;
    std::size_t FSize = 0;
    std::size_t FRows = 0;
};

// A key of a list view, resolved by a TListReader: the handle that reads its field in every entry.
struct TListKey {
    std::uint32_t Index = 0;
};

// Reads the entries of a view in order. Each entry is walked once, when the reader moves to it,
// and every key the reader holds is found in that one walk; a field then costs a look at a slot.
// A field reads as the list records read it, a missing key included (-1, 0, "", false, 255).
// A reader belongs to one thread; the view it reads may be shared. It reads the view it was made
// with, which must outlive it.
class TListReader {
  public:
    explicit TListReader(const TListView& View);
    TListReader(const TListReader&) = delete;
    TListReader& operator=(const TListReader&) = delete;
    TListReader(TListReader&&) = default;
    TListReader& operator=(TListReader&&) = default;

    // The handle of the key Name, resolved once for the whole view; the same name gives the same
    // handle. A key added while the reader stands on an entry is found in that entry at once.
    TListKey Key(std::u16string_view Name);

    // Moves to the next entry (the first, on the first call); false once past the last.
    bool Next();
    // Goes back to before the first entry.
    void Rewind();
    // The number of the entry the reader stands on, counted from 0.
    std::size_t Row() const { return FRow; }
    // The bytes of that entry, as the reply holds them.
    std::string_view Entry() const { return FView->Data().substr(FStart, FEnd - FStart); }

    // Whether the entry holds an item "Name=..." for the key.
    bool Has(TListKey Key) const;
    // The number (-1 when the entry lacks the key; -3 or 0 for a value that is no number, as
    // the records read it).
    std::int64_t Int64(TListKey Key) const;
    // Decimal digits (0 when the entry lacks the key).
    std::uint64_t UInt64(TListKey Key) const;
    // Int64 == 1.
    bool Boolean(TListKey Key) const { return Int64(Key) == 1; }
    // The low 8 bits of Int64 (255 when the entry lacks the key).
    std::uint8_t Byte(TListKey Key) const { return static_cast<std::uint8_t>(Int64(Key)); }
    // A fraction as the server writes it (-1 when the entry lacks the key); throws EConvertError
    // for one that does not parse.
    double Float(TListKey Key) const;
    // The text as UTF-8: straight from the reply when it holds no escape, else unescaped into
    // Buffer; valid UTF-8 in every case (what Utf16ToUtf8 makes of String). The view returned
    // lives as long as the view's reply or until Buffer changes.
    std::string_view Utf8(TListKey Key, std::string& Buffer) const;
    // The text as UTF-16, as the records hold it ("" when the entry lacks the key).
    std::u16string String(TListKey Key) const;
    // The same into Out, whose storage is reused.
    void StringInto(TListKey Key, std::u16string& Out) const;

  private:
    struct TKeyInfo {
        std::size_t Slot;  // in FBytes, or, for a key read from the decoded entry, in FText
        bool Text;
    };
    // Walks the entry the reader stands on for every key.
    void Index();
    // The entry decoded, once per entry.
    std::u16string_view EntryText() const;
    const TByteKeyIndex::TValue* ByteValue(TListKey Key) const;

    const TListView* FView;
    std::deque<std::u16string> FNames;  // every key, in the order of its handle
    std::vector<TKeyInfo> FInfo;
    // Keys that the byte index cannot hold (none of the records' keys) are read from the decoded
    // entry, as the records read them.
    TByteKeyIndex FBytes;
    TKeyIndex FText;
    std::vector<TByteKeyIndex::TValue> FByteValues;
    std::vector<TKeyIndex::TValue> FTextValues;
    std::size_t FRow = static_cast<std::size_t>(-1);  // before the first entry
    std::size_t FStart = 0;
    std::size_t FEnd = 0;
    bool FOnEntry = false;
    mutable std::u16string FDecoded;
    mutable bool FHaveDecoded = false;
};

}  // namespace KestrunTS3A
