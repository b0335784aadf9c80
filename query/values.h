// Escaping of parameter text, value look-up in reply lines and the number parsers. The session's
// overridable operations of the same names call these; list fills and records read through the
// key index (TKeyIndex), which gives the same results from one pass over an entry.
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
// The same into a caller's string, whose storage is reused.
void UnescapeInto(std::u16string_view Value, std::u16string& Out);

// Turns a string holding one byte per character into UTF-16 text. Classifies lead bytes by
// their low 8 bits. A byte below 0x80 is never taken as a continuation: it ends the sequence
// before it. A sequence cut short (at the end or by such a byte) is decoded with the bytes that
// are there, a lead byte alone is dropped, and a form that would give a character needing fewer
// bytes (an overlong form) gives U+FFFD.
std::u16string DecodeUtf8Bytes(std::string_view Raw);

// Decodes a byte stream piece by piece, as it arrives, with exactly the result that
// DecodeUtf8Bytes gives for the whole stream: up to three bytes whose sequence may go on in the
// next piece are held back until it comes or the stream ends. Notes where LF characters land,
// so that the text can be cut into lines without another pass over it.
class TUtf8StreamDecoder {
  public:
    TUtf8StreamDecoder() = default;
    // Text decoded as it arrives grows in the usual way up to EagerUnits units; a stream larger
    // than the storage at hand is then kept undecoded in blocks of RawBlock bytes. The defaults
    // suit replies; small sizes reach the kept blocks with small streams.
    TUtf8StreamDecoder(std::size_t EagerUnits, std::size_t RawBlock)
        : FEagerUnits(EagerUnits), FRawBlock(RawBlock) {}
    // Starts a new stream; the storage of the text is kept.
    void Reset();
    // Starts a new stream and gives back the storage.
    void Release();
    void Feed(std::string_view Bytes);
    // Ends the stream: the bytes held back are decoded as its end.
    void Finish();
    std::u16string& Text() { return FText; }
    // Positions in Text() of every LF character, in order.
    const std::vector<std::size_t>& LineFeeds() const { return FLineFeeds; }

  private:
    // Decodes Bytes at once, as they come.
    void Decode(std::string_view Bytes);
    // Decodes the sequences of S that start before Limit, from i on.
    void Run(const unsigned char* S, std::size_t N, std::size_t Limit, std::size_t& i);
    void Hold(const unsigned char* S, std::size_t N);
    // Keeps Bytes undecoded until the stream ends.
    void Store(std::string_view Bytes);

    std::u16string FText;
    std::size_t FLength = 0;  // units of FText written
    std::vector<std::size_t> FLineFeeds;
    unsigned char FPending[8] = {};
    std::size_t FPendingLength = 0;
    // A large stream is kept as it came, in blocks, once the text would outgrow its storage:
    // growing the text would hold the old and the new copy at once, twice the size of the
    // text each time. Decoded in one go at the end into text of the right size.
    std::vector<std::string> FRaw;
    std::size_t FRawSize = 0;
    std::size_t FEagerUnits = std::size_t{1} << 20;
    std::size_t FRawBlock = std::size_t{1} << 20;
};
std::u16string DecodeUtf8Chars(std::u16string_view Raw);

// Decimal digits only; wraps modulo 2^64; the first non-digit gives Default; "" gives 0.
std::uint64_t ParseUInt64(std::u16string_view Text, std::uint64_t Default);
// Decimal fractions as the server writes them. Throws EConvertError when the digits after the
// point are not digits or more than nine.
double ParseDecimal(std::u16string_view Text);
// Signed 32-bit decimal (optional sign, digits only, in range), or hex after "$" or "0x" of up
// to 32 bits, wrapping into the signed range ("$FFFFFFFF" is -1); throws EConvertError.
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

// The rule of ExtractInt64From applied to a value already found: the number, or -3 when it does not
// parse and runs to the end of its line, 0 when it does not parse and a blank follows.
std::int64_t Int64FromValue(std::u16string_view Value, bool AtEnd);

// The one-pass key index of reply entries: one walk over an entry finds the first "key=value"
// item of every key, with exactly the results of the Extract...From functions. It serves both
// list fills and single records:
// - A list fill adds its keys once and scans every entry of the data line; the entries of a list
//   nearly always carry their keys in the same order, so an item whose key is the one its place
//   held in the entry before costs one comparison, and a scan ends once every key was seen.
// - A single record indexes its line with Index(), which learns every key the line holds, and
//   then looks keys up with Find().
class TKeyIndex {
  public:
    struct TValue {
        bool Found = false;
        bool AtEnd = false;  // the value runs to the end of the entry
        std::u16string_view Text;
    };
    // Adds a key (kept as a view: it must outlive the index) and returns its index; a key added
    // twice gets its first index.
    std::size_t Add(std::u16string_view Key);
    std::size_t Size() const { return FFixed; }
    // Values[k] receives what key k finds in Line.
    void Scan(std::u16string_view Line, std::vector<TValue>& Values) const;
    // The same for the entry of a list reply's data line that starts at Start (entries end at
    // "|"); returns where the entry ends: at its "|" or at the end of the line.
    std::size_t ScanEntry(std::u16string_view Line, std::size_t Start,
                          std::vector<TValue>& Values) const;

    // Indexes every key of Line (kept as a view), for Find; the storage is reused.
    void Index(std::u16string_view Line);
    std::u16string_view Line() const { return FLine; }
    // The first "Key=" item of the line last indexed.
    TValue Find(std::u16string_view Key) const;

  private:
    struct TKey {
        std::u16string_view Text;
        std::uint32_t Hash;
        bool Plain;  // holds a blank or "=", or is empty: found by the plain search only
    };
    // Scan, ScanEntry and Index in one: with Entries, a "|" ends the entry as the line's end
    // does; with Learning, every key of an item is added for this line.
    template <bool Entries, bool Learning>
    std::size_t ScanFrom(std::u16string_view Line, std::size_t First,
                         std::vector<TValue>& Values) const;
    // The keys that only the plain search finds.
    void ScanPlain(std::u16string_view Line, std::vector<TValue>& Values) const;
    // Index of the key Key[0, KeyLen) with hash Hash, or npos.
    std::size_t Lookup(const char16_t* Key, std::size_t KeyLen, std::uint32_t Hash) const;
    // The index of a key of the line being indexed, added when it is new; the keys added so are
    // dropped by the next Index.
    std::size_t Learn(const char16_t* Key, std::size_t KeyLen, std::uint32_t Hash) const;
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
    std::u16string_view FLine;
    std::vector<TValue> FValues;  // of the line last indexed
};
// The name the list fills know it by.
using TKeySet = TKeyIndex;

// One entry of a reply (a single record's line), indexed once so that each field costs a hash
// look-up instead of a search through the line. Gives exactly the results of the Extract...From
// functions.
class TReplyEntry {
  public:
    TReplyEntry() = default;
    explicit TReplyEntry(std::u16string_view Line) { Assign(Line); }
    // Re-indexes for another line; reuses the storage.
    void Assign(std::u16string_view Line) { FIndex.Index(Line); }

    std::u16string_view Line() const { return FIndex.Line(); }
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
    TKeyIndex FIndex;
};

}  // namespace KestrunTS3A
