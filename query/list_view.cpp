// Views of list replies and their readers: the reply's bytes stay where they came, and each entry
// is walked once by the byte key index that the list records are filled through, so a field reads
// exactly as its record column does.
#include "query/list_view.h"

#include <algorithm>

#include "query/errors.h"
#include "query/messages.h"
#include "query/types.h"
#include "query/value_search.h"

namespace KestrunTS3A {

namespace {
constexpr std::size_t npos = std::string_view::npos;
const TByteKeyIndex::TValue Missing{};
}  // namespace

// ---- TListView ----------------------------------------------------------------------------------

TListView::TListView(std::string_view DataLine) : FBytes(DataLine), FSize(DataLine.size()) {
    CountRows();
}

void TListView::CountRows() {
    const std::string_view Line = Data();
    if (Line.empty()) {
        FRows = 0;
        return;
    }
    // Every "|" ends an entry: values hold it only escaped. The last entry does not count when it
    // is empty, or when it is a lone byte of 0x80 or more, which decodes to nothing.
    FRows = Detail::CountUnit(Line.data(), Line.size(), '|') + 1;
    const std::size_t LastBar = Line.rfind('|');
    const std::size_t Last = LastBar == npos ? 0 : LastBar + 1;
    if (Last == Line.size() ||
        (Line.size() - Last == 1 && static_cast<unsigned char>(Line[Last]) >= 0x80))
        --FRows;
}

// ---- TListReader --------------------------------------------------------------------------------

TListReader::TListReader(const TListView& View) : FView(&View) {}

TListKey TListReader::Key(std::u16string_view Name) {
    for (std::size_t k = 0; k < FNames.size(); ++k) {
        if (FNames[k] == Name) return {static_cast<std::uint32_t>(k)};
    }
    // Kept in a deque: the indexes hold views of the names.
    const std::u16string_view Stored = FNames.emplace_back(Name);
    const bool Text = !TByteKeyIndex::CanHold(Stored);
    FInfo.push_back({Text ? FText.Add(Stored) : FBytes.Add(Stored), Text});
    if (FOnEntry) Index();
    return {static_cast<std::uint32_t>(FNames.size() - 1)};
}

bool TListReader::Next() {
    const std::size_t Row = FRow + 1;  // from before the first entry (all ones) to 0
    if (Row >= FView->Size()) {
        FRow = FView->Size();
        FOnEntry = false;
        return false;
    }
    FStart = Row == 0 ? 0 : FEnd + 1;
    FRow = Row;
    FOnEntry = true;
    Index();
    return true;
}

void TListReader::Rewind() {
    FRow = static_cast<std::size_t>(-1);
    FOnEntry = false;
}

void TListReader::Index() {
    FEnd = FBytes.ScanEntry(FView->Data(), FStart, FByteValues);
    FHaveDecoded = false;
    if (FText.Size() > 0) FText.Scan(EntryText(), FTextValues);
}

std::u16string_view TListReader::EntryText() const {
    if (!FHaveDecoded) {
        DecodeUtf8Into(Entry(), FDecoded);
        FHaveDecoded = true;
    }
    return FDecoded;
}

namespace {

[[noreturn]] void UnknownKey(TListKey Key) {
    throw EListError(
        FormatMessage(TMessageId::ListIndexOutOfBounds, {Utf8ToUtf16(std::to_string(Key.Index))}));
}

}  // namespace

const TByteKeyIndex::TValue* TListReader::ByteValue(TListKey Key) const {
    if (Key.Index >= FInfo.size()) UnknownKey(Key);
    const TKeyInfo& Info = FInfo[Key.Index];
    if (Info.Text) return nullptr;
    return FOnEntry ? &FByteValues[Info.Slot] : &Missing;
}

bool TListReader::Has(TListKey Key) const {
    if (const TByteKeyIndex::TValue* V = ByteValue(Key)) return V->Found;
    return FOnEntry && FTextValues[FInfo[Key.Index].Slot].Found;
}

std::int64_t TListReader::Int64(TListKey Key) const {
    if (const TByteKeyIndex::TValue* V = ByteValue(Key))
        return V->Found ? Int64FromValue(V->Text, V->AtEnd) : -1;
    if (!FOnEntry) return -1;
    const TKeyIndex::TValue& V = FTextValues[FInfo[Key.Index].Slot];
    return V.Found ? Int64FromValue(V.Text, V.AtEnd) : -1;
}

std::uint64_t TListReader::UInt64(TListKey Key) const {
    if (const TByteKeyIndex::TValue* V = ByteValue(Key))
        return V->Found ? ParseUInt64(V->Text, 0) : 0;
    if (!FOnEntry) return 0;
    const TKeyIndex::TValue& V = FTextValues[FInfo[Key.Index].Slot];
    return V.Found ? ParseUInt64(V.Text, 0) : 0;
}

double TListReader::Float(TListKey Key) const {
    if (Key.Index >= FInfo.size()) UnknownKey(Key);
    if (!FOnEntry) return -1.0;
    // Fractions are looked for by key prefix, not by item, as the records look for them.
    return ExtractFloatFrom(FNames[Key.Index], EntryText());
}

std::string_view TListReader::Utf8(TListKey Key, std::string& Buffer) const {
    const TByteKeyIndex::TValue* V = ByteValue(Key);
    if (V == nullptr || (V->Found && !IsUtf8(V->Text))) {
        // Bytes that are not UTF-8 read as the decoder reads them.
        Buffer = Utf16ToUtf8(String(Key));
        return Buffer;
    }
    if (!V->Found) return {};
    if (V->Text.find('\\') == npos) return V->Text;
    // Escapes are ASCII: unescaping the bytes of UTF-8 text gives the UTF-8 of its unescaping.
    UnescapeBytesInto(V->Text, Buffer);
    return Buffer;
}

std::u16string TListReader::String(TListKey Key) const {
    std::u16string Out;
    StringInto(Key, Out);
    return Out;
}

void TListReader::StringInto(TListKey Key, std::u16string& Out) const {
    Out.clear();
    if (const TByteKeyIndex::TValue* V = ByteValue(Key)) {
        if (V->Found) UnescapeInto(V->Text, Out);
        return;
    }
    if (!FOnEntry) return;
    const TKeyIndex::TValue& V = FTextValues[FInfo[Key.Index].Slot];
    if (V.Found) UnescapeInto(V.Text, Out);
}

}  // namespace KestrunTS3A
