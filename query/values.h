// Escaping of parameter text, value look-up in reply lines and the number parsers. The session's
// overridable operations of the same names call these on text; list fills and records read the
// reply's bytes through the key index (TByteKeyIndex), which gives the same results from one pass
// over an entry as the text functions give on the decoded line.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace KestrunTS3A {

/// The ServerQuery escaping of a value, and its inverse.
/// @ingroup values
std::u16string EscapeText(std::u16string_view Value);
/// The inverse of EscapeText: `\s` gives a blank, `\p` "|", `\/` "/", and so on.
/// @ingroup values
std::u16string UnescapeText(std::u16string_view Value);
/// The same into a caller's string, whose storage is reused.
/// @ingroup values
void UnescapeInto(std::u16string_view Value, std::u16string& Out);
/// A value as the bytes of a reply hold it, decoded and unescaped into Out: the result of
/// UnescapeInto(DecodeUtf8Bytes(Value)).
/// @ingroup values
void UnescapeInto(std::string_view Value, std::u16string& Out);
/// The unescaping of a value's bytes into bytes: the escapes are ASCII, so the UTF-8 of a value
/// that is well-formed UTF-8 stays as it is (the UTF-8 of UnescapeInto's result).
/// @ingroup values
void UnescapeBytesInto(std::string_view Value, std::string& Out);
/// The same into Out, which has room for Value.size() bytes; returns how many it wrote.
/// @ingroup values
std::size_t UnescapeBytes(std::string_view Value, char* Out);

/// Turns a string holding one byte per character into UTF-16 text. Classifies lead bytes by
/// their low 8 bits. A byte below 0x80 is never taken as a continuation: it ends the sequence
/// before it. A sequence cut short (at the end or by such a byte) is decoded with the bytes that
/// are there, a lead byte alone is dropped, and a form that would give a character needing fewer
/// bytes (an overlong form) gives U+FFFD.
/// @ingroup values
std::u16string DecodeUtf8Bytes(std::string_view Raw);

/// The same into a caller's string, whose storage is reused.
/// @ingroup values
void DecodeUtf8Into(std::string_view Raw, std::u16string& Out);
/// The same for text whose UTF-16 units each hold one byte.
/// @ingroup values
std::u16string DecodeUtf8Chars(std::u16string_view Raw);

/// Decimal digits only; wraps modulo 2^64; the first non-digit gives Default; "" gives 0.
/// @ingroup values
std::uint64_t ParseUInt64(std::u16string_view Text, std::uint64_t Default);
/// The same for the bytes of a reply: the result for the text they decode to.
/// @ingroup values
std::uint64_t ParseUInt64(std::string_view Bytes, std::uint64_t Default);
/// Decimal fractions as the server writes them. Throws EConvertError when the digits after the
/// point are not digits or more than nine.
/// @ingroup values
double ParseDecimal(std::u16string_view Text);
/// Signed 32-bit decimal (optional sign, digits only, in range), or hex after "$" or "0x" of up
/// to 32 bits, wrapping into the signed range ("$FFFFFFFF" is -1); throws EConvertError.
/// @ingroup values
std::int32_t StrToInt(std::u16string_view Text);

/// Value look-up in one line of items "key=value" separated by blanks. The key is found at the
/// start of the line or after a blank, first occurrence wins; the value runs to the next blank.
/// @ingroup values
std::u16string ExtractStringFrom(std::u16string_view Key, std::u16string_view Line);
/// The value of Key as a signed number; -1 when Line lacks the key.
/// @ingroup values
std::int64_t ExtractInt64From(std::u16string_view Key, std::u16string_view Line);
/// The value of Key as an unsigned number; 0 when Line lacks the key.
/// @ingroup values
std::uint64_t ExtractUInt64From(std::u16string_view Key, std::u16string_view Line);
/// The value of Key as a fraction; -1.0 when Line lacks the key.
/// @throws EConvertError when the value is not a number.
/// @ingroup values
double ExtractFloatFrom(std::u16string_view Key, std::u16string_view Line);
/// ExtractInt64From for the bytes of a reply line: the result for the text they decode to, found
/// without decoding the line, which may be a whole list.
/// @ingroup values
std::int64_t ExtractInt64From(std::u16string_view Key, std::string_view Line);

/// Splits a data line at "|" into entries: empty entries in the middle kept, a trailing empty
/// entry dropped, an empty line giving none. The views point into Line.
/// @ingroup values
std::vector<std::u16string_view> SplitEntries(std::u16string_view Line);

/// The rule of ExtractInt64From applied to a value already found: the number, or -3 when it does not
/// parse and runs to the end of its line, 0 when it does not parse and a blank follows.
/// @ingroup values
std::int64_t Int64FromValue(std::u16string_view Value, bool AtEnd);
/// The same for the bytes of a reply: the result for the text they decode to.
/// @ingroup values
std::int64_t Int64FromValue(std::string_view Value, bool AtEnd);

// The one-pass key index of reply entries: one walk over an entry finds the first "key=value"
// item of every key, with exactly the results of the Extract...From functions. It serves both
// list fills and single records:
// - A list fill adds its keys once and scans every entry of the data line; the entries of a list
//   nearly always carry their keys in the same order, so an item whose key is the one its place
//   held in the entry before costs one comparison, and a scan ends once every key was seen.
// - A single record indexes its line with Index(), which learns every key the line holds, and
//   then looks keys up with Find().
// TUnit is char16_t for decoded text and char for the bytes of a reply. Over bytes, the results
// are those of the Extract...From functions on the decoded line: the delimiters are ASCII, and
// no multi-byte sequence decodes to ASCII, so items and values end at the same places; a key
// written with bytes of 0x80 or more is decoded before it is compared. The byte index holds only
// keys that CanHold accepts; the others are for the text index.
template <typename TUnit>
class TBasicKeyIndex {
  public:
    using TView = std::basic_string_view<TUnit>;
    struct TValue {
        bool Found = false;
        bool AtEnd = false;  // the value runs to the end of the entry
        TView Text;
    };
    // Whether the index can hold Key: every key for text; over bytes, an ASCII key without a
    // blank and "=" (the key of an item can hold neither).
    static bool CanHold(std::u16string_view Key);
    // Adds a key and returns its index; a key added twice gets its first index. A text key is
    // kept as a view: it must outlive the index.
    std::size_t Add(std::u16string_view Key);
    std::size_t Size() const { return FFixed; }
    // Values[k] receives what key k finds in Line. Values is written whole; the vector of the
    // last scan, given again unchanged, is reset only where that scan wrote.
    void Scan(TView Line, std::vector<TValue>& Values) const;
    // The same for the entry of a list reply's data line that starts at Start (entries end at
    // "|"); returns where the entry ends: at its "|" or at the end of the line.
    std::size_t ScanEntry(TView Line, std::size_t Start, std::vector<TValue>& Values) const;

    // Indexes every key of Line (kept as a view), for Find; the storage is reused.
    void Index(TView Line);
    TView Line() const { return FLine; }
    // The first "Key=" item of the line last indexed, for a key that CanHold accepts.
    TValue Find(std::u16string_view Key) const;

  private:
    struct TKey {
        TView Text;
        std::uint32_t Hash;
        bool Plain;  // holds a blank or "=", or is empty: found by the plain search only
    };
    // Scan, ScanEntry and Index in one: with Entries, a "|" ends the entry as the line's end
    // does; with Learning, every key of an item is added for this line.
    template <bool Entries, bool Learning>
    std::size_t ScanFrom(TView Line, std::size_t First, std::vector<TValue>& Values) const;
    // The key that an item's key of Len units at Key stands for: itself, or, over bytes with a
    // byte of 0x80 or more in it, what it decodes to, when that is ASCII (else nothing: such a
    // key is never one of this index). False for nothing.
    bool ItemKey(const TUnit*& Key, std::size_t& Len) const;
    // The keys that only the plain search finds.
    void ScanPlain(TView Line, std::vector<TValue>& Values) const;
    // Index of the key Key[0, KeyLen) with hash Hash, or npos.
    std::size_t Lookup(const TUnit* Key, std::size_t KeyLen, std::uint32_t Hash) const;
    // The index of a key of the line being indexed, added when it is new; the keys added so are
    // dropped by the next Index.
    std::size_t Learn(const TUnit* Key, std::size_t KeyLen, std::uint32_t Hash) const;
    void Insert(std::size_t k) const;
    void Rehash(std::size_t Size) const;
    // Notes the key (-1: none) found at item place Item, the guess for the next entry.
    void Remember(std::size_t Item, std::int32_t Key) const;

    std::size_t FFixed = 0;    // keys added; the keys after them were learned from FLine
    std::size_t FIndexed = 0;  // added keys in the table
    mutable std::vector<TKey> FKeys;
    mutable std::vector<std::int32_t> FTable;     // open addressing: key index + 1, 0 = empty
    mutable std::vector<std::uint32_t> FLearned;  // the slots of learned keys
    // The key that each item place matched in the last entry (-1: none); only a hint.
    mutable std::vector<std::int32_t> FLastMatch;
    // Keys that the index holds in a form of its own (byte keys made from text, decoded keys);
    // a deque, so that the views into it stay valid. The ones past FOwnedFixed were learned.
    // The keys that the last scan found, and the vector it wrote them to.
    mutable std::vector<std::uint32_t> FTouched;
    mutable const TValue* FLastValues = nullptr;
    mutable std::deque<std::basic_string<TUnit>> FOwned;
    std::size_t FOwnedFixed = 0;
    mutable std::basic_string<TUnit> FDecodedKey;  // scratch for an item's decoded key
    TView FLine;
    std::vector<TValue> FValues;  // of the line last indexed
};
extern template class TBasicKeyIndex<char16_t>;
extern template class TBasicKeyIndex<char>;
using TKeyIndex = TBasicKeyIndex<char16_t>;
using TByteKeyIndex = TBasicKeyIndex<char>;
// The name the list fills know it by.
using TKeySet = TKeyIndex;

/// One entry of a reply (a single record's line, as text or as the reply's bytes), indexed once so
/// that each field costs a hash look-up instead of a search through the line. Gives exactly the
/// results of the Extract...From functions on the (decoded) line.
/// @ingroup values
class TReplyEntry {
  public:
    /// An entry of no line; Assign or AssignBytes gives it one.
    TReplyEntry() = default;
    /// Indexes the text of a reply line.
    explicit TReplyEntry(std::u16string_view Line) { Assign(Line); }
    /// Indexes a reply line given as the bytes that came.
    explicit TReplyEntry(std::string_view Bytes) { AssignBytes(Bytes); }
    /// Re-indexes for another line; reuses the storage.
    void Assign(std::u16string_view Line);
    /// Re-indexes for another line given as bytes; reuses the storage.
    void AssignBytes(std::string_view Bytes);

    /// The line as text (decoded once when it was given as bytes).
    std::u16string_view Line() const;
    /// The unescaped text of Key; empty when the line lacks it.
    std::u16string String(std::u16string_view Key) const;
    /// The signed number of Key; -1 when the line lacks it.
    std::int64_t Int64(std::u16string_view Key) const;
    /// The unsigned number of Key; 0 when the line lacks it.
    std::uint64_t UInt64(std::u16string_view Key) const;
    /// The fraction of Key; -1.0 when the line lacks it.
    /// @throws EConvertError when the value is not a number.
    double Float(std::u16string_view Key) const;
    /// Whether the number of Key is 1.
    bool Boolean(std::u16string_view Key) const { return Int64(Key) == 1; }
    /// Low 8 bits of Int64, so a missing key gives 255.
    std::uint8_t Byte(std::u16string_view Key) const {
        return static_cast<std::uint8_t>(Int64(Key));
    }

  private:
    // The value of Key found through the index of the bytes, when it can hold the key.
    bool FindBytes(std::u16string_view Key, TByteKeyIndex::TValue& Value) const;

    bool FIsBytes = false;
    TKeyIndex FText;
    TByteKeyIndex FBytes;
    mutable std::u16string FDecoded;  // the bytes' line as text, once asked for
    mutable bool FHaveDecoded = false;
};

}  // namespace KestrunTS3A
