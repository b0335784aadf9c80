/*
 * Implements, for the three property tables of live_properties.h, each operation a property needs:
 * finding its place by key, comparing and copying it between two records, writing it as text, and
 * reading it from an escaped event value or from a list reader. Each operation switches on the
 * property's Type and reaches the record's member through the one member pointer that LiveProperty
 * set for that type. The list-reader comparison works on the raw UTF-8 of an entry, so that an
 * unchanged value is recognised without decoding or building one.
 */
#include "live/live_properties.h"

#include <algorithm>

#include "query/values.h"

namespace KestrunTS3A {
namespace {

template <typename TTable>
int IndexIn(const TTable& Table, std::u16string_view Key) {
    // A linear scan in table order; the first entry whose key matches wins, and a key missing from
    // the table gives -1.
    for (std::size_t i = 0; i < Table.size(); ++i) {
        if (Table[i].Key == Key) return static_cast<int>(i);
    }
    return -1;
}

// Calls Take(number) for each piece of "6,8", the server groups as the server writes them, until
// it returns false; a piece that is no number gives -3, as a value that does not parse at the end
// of its line does. False when Take stopped it.
template <typename TChar, typename TTake>
bool ForEachNumber(std::basic_string_view<TChar> Text, TTake&& Take) {
    // An empty text calls Take never, so an empty key gives an empty list rather than one piece.
    if (Text.empty()) return true;
    constexpr std::size_t None = std::basic_string_view<TChar>::npos;
    for (std::size_t Start = 0;;) {
        // Example "6,8": the comma is at 1, so "6" is taken and Start becomes 2; no comma follows,
        // so substr(2, npos) takes "8" and the loop returns true.
        const std::size_t Comma = Text.find(TChar(','), Start);
        // Every piece is read with AtEnd true, so each behaves like a value that ends its line.
        if (!Take(Int64FromValue(Text.substr(Start, Comma == None ? None : Comma - Start), true)))
            return false;
        if (Comma == None) return true;
        Start = Comma + 1;
    }
}

template <typename TChar>
void ParseNumberList(std::basic_string_view<TChar> Text, Int64Array& Out) {
    // Cleared first so that nothing of the earlier list survives, even when Text is empty.
    Out.clear();
    ForEachNumber(Text, [&Out](std::int64_t N) {
        Out.push_back(N);
        return true;
    });
}

// The same compared with a list, without building one.
bool SameNumberList(std::string_view Text, const Int64Array& List) {
    // Index counts matched entries; Take stops the walk when the list runs short or an entry
    // differs, and the final check rejects a list with entries left over. Example: "6,8" against
    // {6,8,9} matches twice, leaving Index 2 against size 3, so false.
    std::size_t Index = 0;
    return ForEachNumber(
               Text, [&](std::int64_t N) { return Index < List.size() && List[Index++] == N; }) &&
           Index == List.size();
}

// Whether the UTF-8 of a value equals the stored text. ASCII, nearly every value, is compared
// unit by unit in one pass: up to the first byte of 0x80 or more each byte is one unit of the
// text, so the first difference there decides; anything else is decoded.
bool SameText(std::string_view Utf8, const std::u16string& Stored, const TListReader& Reader,
              TListKey Key, TLiveScratch& Scratch) {
    // Only the common length is scanned, so neither string is read past its end; an ASCII byte
    // equals its UTF-16 unit, so a mismatch there settles the answer.
    const std::size_t Common = std::min(Utf8.size(), Stored.size());
    std::size_t i = 0;
    for (; i < Common; ++i) {
        const auto Byte = static_cast<unsigned char>(Utf8[i]);
        if (Byte >= 0x80) break;
        if (Byte != Stored[i]) return false;
    }
    // The whole value was ASCII and matched: equal only if Stored has no more units. Example: "ab"
    // against u"abc" stops at 2, which is not 3, so false.
    if (i == Utf8.size()) return i == Stored.size();
    // A longer value that is ASCII to its end differs; one with more to decode is decoded.
    for (std::size_t k = i; k < Utf8.size(); ++k) {
        if (static_cast<unsigned char>(Utf8[k]) >= 0x80) {
            Reader.StringInto(Key, Scratch.Text);
            return Scratch.Text == Stored;
        }
    }
    // The rest was ASCII, so the value has more units than Stored and cannot equal it.
    return false;
}

}  // namespace

std::u16string LiveDecimal(std::int64_t Value) {
    // std::to_string writes only ASCII digits and a minus sign, so widening each char to char16_t
    // keeps the text; -1 gives u"-1".
    const std::string Text = std::to_string(Value);
    return std::u16string(Text.begin(), Text.end());
}

int LiveClientPropertyIndex(std::u16string_view Key) {
    return IndexIn(KLiveClientProperties, Key);
}
int LiveChannelPropertyIndex(std::u16string_view Key) {
    return IndexIn(KLiveChannelProperties, Key);
}
int LiveServerPropertyIndex(std::u16string_view Key) {
    return IndexIn(KLiveServerProperties, Key);
}

template <typename TRecord>
bool SameLiveValue(const TRecord& A, const TRecord& B, const TLiveProperty<TRecord>& P) {
    switch (P.Type) {
        case TLiveType::Number:
            return A.*P.Number == B.*P.Number;
        case TLiveType::Flag:
            return A.*P.Flag == B.*P.Flag;
        case TLiveType::Text:
            return A.*P.Text == B.*P.Text;
        case TLiveType::NumberList:
            return A.*P.List == B.*P.List;
    }
    // A Type outside the four counts as unchanged.
    return true;
}

template <typename TRecord>
void CopyLiveValue(TRecord& To, const TRecord& From, const TLiveProperty<TRecord>& P) {
    switch (P.Type) {
        case TLiveType::Number:
            To.*P.Number = From.*P.Number;
            break;
        case TLiveType::Flag:
            To.*P.Flag = From.*P.Flag;
            break;
        case TLiveType::Text:
            To.*P.Text = From.*P.Text;
            break;
        case TLiveType::NumberList:
            To.*P.List = From.*P.List;
            break;
    }
}

template <typename TRecord>
std::u16string LiveValueText(const TRecord& R, const TLiveProperty<TRecord>& P) {
    switch (P.Type) {
        case TLiveType::Number:
            return LiveDecimal(R.*P.Number);
        case TLiveType::Flag:
            return R.*P.Flag ? u"1" : u"0";
        case TLiveType::Text:
            return R.*P.Text;
        // Pieces are joined by commas with no spaces; {6,8} gives u"6,8", and an empty list gives
        // empty text, which ForEachNumber reads back as an empty list.
        case TLiveType::NumberList: {
            std::u16string Out;
            for (const std::int64_t N : R.*P.List) {
                if (!Out.empty()) Out += u',';
                Out += LiveDecimal(N);
            }
            return Out;
        }
    }
    // A Type outside the four gives empty text.
    return {};
}

template <typename TRecord>
void SetLiveValue(TRecord& R, const TLiveProperty<TRecord>& P, std::u16string_view Escaped,
                  bool AtEnd) {
    switch (P.Type) {
        case TLiveType::Number:
            R.*P.Number = Int64FromValue(Escaped, AtEnd);
            break;
        case TLiveType::Flag:
            // True only for exactly 1: a value of 2 or -1 reads as false.
            R.*P.Flag = Int64FromValue(Escaped, AtEnd) == 1;
            break;
        case TLiveType::Text:
            UnescapeInto(Escaped, R.*P.Text);
            break;
        case TLiveType::NumberList:
            // The list is unescaped first and then split, so each piece is parsed from plain
            // digits.
            ParseNumberList(std::u16string_view(UnescapeText(Escaped)), R.*P.List);
            break;
    }
}

// The list-reader form reads typed values through the reader; only a number list goes through the
// entry's UTF-8, which is kept in Scratch.Bytes and split as narrow characters.
template <typename TRecord>
void SetLiveValue(TRecord& R, const TLiveProperty<TRecord>& P, const TListReader& Reader,
                  TListKey Key, TLiveScratch& Scratch) {
    switch (P.Type) {
        case TLiveType::Number:
            R.*P.Number = Reader.Int64(Key);
            break;
        case TLiveType::Flag:
            R.*P.Flag = Reader.Boolean(Key);
            break;
        case TLiveType::Text:
            Reader.StringInto(Key, R.*P.Text);
            break;
        case TLiveType::NumberList:
            ParseNumberList(Reader.Utf8(Key, Scratch.Bytes), R.*P.List);
            break;
    }
}

// Compares without writing to R: text goes through SameText's ASCII pass, and a list is matched
// piece by piece with no array built.
template <typename TRecord>
bool SameLiveValue(const TRecord& R, const TLiveProperty<TRecord>& P, const TListReader& Reader,
                   TListKey Key, TLiveScratch& Scratch) {
    switch (P.Type) {
        case TLiveType::Number:
            return R.*P.Number == Reader.Int64(Key);
        case TLiveType::Flag:
            return R.*P.Flag == Reader.Boolean(Key);
        case TLiveType::Text:
            return SameText(Reader.Utf8(Key, Scratch.Bytes), R.*P.Text, Reader, Key, Scratch);
        case TLiveType::NumberList:
            return SameNumberList(Reader.Utf8(Key, Scratch.Bytes), R.*P.List);
    }
    return true;
}

// The three records, instantiated here once.
template bool SameLiveValue(const TLiveClient&, const TLiveClient&,
                            const TLiveProperty<TLiveClient>&);
// The header declares these templates but does not define them, so a call with another record type
// or signature needs its own line in this list to link.
template void CopyLiveValue(TLiveClient&, const TLiveClient&, const TLiveProperty<TLiveClient>&);
template std::u16string LiveValueText(const TLiveClient&, const TLiveProperty<TLiveClient>&);
template void SetLiveValue(TLiveClient&, const TLiveProperty<TLiveClient>&, std::u16string_view,
                           bool);
template void SetLiveValue(TLiveClient&, const TLiveProperty<TLiveClient>&, const TListReader&,
                           TListKey, TLiveScratch&);
template bool SameLiveValue(const TLiveClient&, const TLiveProperty<TLiveClient>&,
                            const TListReader&, TListKey, TLiveScratch&);
template bool SameLiveValue(const TLiveChannel&, const TLiveChannel&,
                            const TLiveProperty<TLiveChannel>&);
template void CopyLiveValue(TLiveChannel&, const TLiveChannel&, const TLiveProperty<TLiveChannel>&);
template std::u16string LiveValueText(const TLiveChannel&, const TLiveProperty<TLiveChannel>&);
template void SetLiveValue(TLiveChannel&, const TLiveProperty<TLiveChannel>&, std::u16string_view,
                           bool);
template void SetLiveValue(TLiveChannel&, const TLiveProperty<TLiveChannel>&, const TListReader&,
                           TListKey, TLiveScratch&);
template bool SameLiveValue(const TLiveChannel&, const TLiveProperty<TLiveChannel>&,
                            const TListReader&, TListKey, TLiveScratch&);
template bool SameLiveValue(const TLiveServer&, const TLiveServer&,
                            const TLiveProperty<TLiveServer>&);
template void CopyLiveValue(TLiveServer&, const TLiveServer&, const TLiveProperty<TLiveServer>&);
template std::u16string LiveValueText(const TLiveServer&, const TLiveProperty<TLiveServer>&);
template void SetLiveValue(TLiveServer&, const TLiveProperty<TLiveServer>&, std::u16string_view,
                           bool);
template void SetLiveValue(TLiveServer&, const TLiveProperty<TLiveServer>&, const TListReader&,
                           TListKey, TLiveScratch&);
template bool SameLiveValue(const TLiveServer&, const TLiveProperty<TLiveServer>&,
                            const TListReader&, TListKey, TLiveScratch&);

}  // namespace KestrunTS3A
