// Escaping of parameter text, value look-up in reply lines and the number parsers. The session's
// overridable operations of the same names call these; list fills use TReplyEntry, which gives
// the same results from one pass over an entry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KestrunTS3A {

// The ServerQuery escaping of a value, and its inverse.
std::u16string EscapeText(std::u16string_view Value);
std::u16string UnescapeText(std::u16string_view Value);

// Turns a string holding one byte per character into UTF-16 text. Classifies lead bytes by
// their low 8 bits; continuation bytes are not checked; a lone lead byte at the very end is
// dropped, a sequence cut short at the end is decoded with the bytes that are there.
std::u16string DecodeUtf8Bytes(std::string_view Raw);
std::u16string DecodeUtf8Chars(std::u16string_view Raw);

// Decimal digits only; wraps modulo 2^64; the first non-digit gives Default; "" gives 0.
std::uint64_t ParseUInt64(std::u16string_view Text, std::uint64_t Default);
// Decimal fractions as the server writes them. Throws EConvertError when the digits after the
// point are not digits or more than nine.
double ParseDecimal(std::u16string_view Text);
// Signed 32-bit decimal as written (optional sign, digits only, in range); throws EConvertError.
std::int32_t StrToInt(std::u16string_view Text);

// Value look-up in one line of items "key=value" separated by blanks. The key is found at the
// start of the line or after a blank, first occurrence wins; the value runs to the next blank.
std::u16string ExtractStringFrom(std::u16string_view Key, std::u16string_view Line);
std::int64_t ExtractInt64From(std::u16string_view Key, std::u16string_view Line);
std::uint64_t ExtractUInt64From(std::u16string_view Key, std::u16string_view Line);
double ExtractFloatFrom(std::u16string_view Key, std::u16string_view Line);

// Splits a data line at "|" into entries: empty entries in the middle kept, a trailing empty
// entry dropped, an empty line giving none. The views point into Line.
std::vector<std::u16string_view> SplitEntries(std::u16string_view Line);

// One entry of a list reply, indexed once so that each column costs a hash look-up instead of a
// search through the entry. Gives exactly the results of the Extract...From functions.
class TReplyEntry {
  public:
    TReplyEntry() = default;
    explicit TReplyEntry(std::u16string_view Line) { Assign(Line); }
    // Re-indexes for another line; reuses the storage.
    void Assign(std::u16string_view Line);

    std::u16string_view Line() const { return FLine; }
    std::u16string String(std::u16string_view Key) const;
    std::int64_t Int64(std::u16string_view Key) const;
    std::uint64_t UInt64(std::u16string_view Key) const;
    double Float(std::u16string_view Key) const;
    bool Boolean(std::u16string_view Key) const { return Int64(Key) == 1; }
    // Low 8 bits of Int64, so a missing key gives 255.
    std::uint8_t Byte(std::u16string_view Key) const {
        return static_cast<std::uint8_t>(Int64(Key));
    }

  private:
    struct TItem {
        std::uint32_t KeyPos, KeyLen, ValueLen;
        std::uint32_t Hash;  // of the key, so that probing rarely compares text
    };
    // Position of the first "key=" item for Key, or npos.
    std::size_t FindValue(std::u16string_view Key, std::size_t& ValueLen, bool& AtEnd) const;

    std::u16string_view FLine;
    std::vector<TItem> FItems;
    std::vector<std::int32_t> FTable;  // open addressing: item index + 1, 0 = empty
};

}  // namespace KestrunTS3A
