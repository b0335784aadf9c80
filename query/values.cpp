#include "query/values.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "query/errors.h"
#include "query/messages.h"

namespace KestrunTS3A {
namespace {

using TView = std::u16string_view;
constexpr auto npos = TView::npos;
constexpr char16_t Blank = u' ';

// The letter written after a backslash for each character that must be escaped; 0 = kept as is.
constexpr std::array<char16_t, 128> MakeEscapeTable() {
    std::array<char16_t, 128> T{};
    T[u'\\'] = u'\\';
    T[u'/'] = u'/';
    T[u' '] = u's';
    T[u'|'] = u'p';
    T[7] = u'a';
    T[8] = u'b';
    T[12] = u'f';
    T[10] = u'n';
    T[13] = u'r';
    T[9] = u't';
    T[11] = u'v';
    return T;
}
constexpr auto EscapeTable = MakeEscapeTable();
char16_t EscapeLetter(char16_t C) {
    return C < 128 ? EscapeTable[C] : char16_t(0);
}

// What a backslash followed by C stands for; 0 when the pair is not an escape.
constexpr std::array<char16_t, 128> MakeUnescapeTable() {
    std::array<char16_t, 128> T{};
    T[u'\\'] = u'\\';
    T[u'/'] = u'/';
    T[u's'] = u' ';
    T[u'p'] = u'|';
    T[u'a'] = 7;
    T[u'b'] = 8;
    T[u'f'] = 12;
    T[u'n'] = 10;
    T[u'r'] = 13;
    T[u't'] = 9;
    T[u'v'] = 11;
    return T;
}
constexpr auto UnescapeTable = MakeUnescapeTable();

bool IsDigit(char16_t C) {
    return C >= u'0' && C <= u'9';
}

int HexDigit(char16_t C) {
    if (C >= u'0' && C <= u'9') return C - u'0';
    if (C >= u'a' && C <= u'f') return C - u'a' + 10;
    if (C >= u'A' && C <= u'F') return C - u'A' + 10;
    return -1;
}

[[noreturn]] void ThrowInvalidInteger(TView Text) {
    throw EConvertError(FormatMessage(TMessageId::InvalidInteger, {Text}));
}

// Optional sign, at least one digit, digits only, in range of int64.
bool TryParseInt64(TView Text, std::int64_t& Value) {
    std::size_t i = 0;
    bool Negative = false;
    if (!Text.empty() && (Text[0] == u'+' || Text[0] == u'-')) {
        Negative = Text[0] == u'-';
        i = 1;
    }
    if (i == Text.size()) return false;
    // 2^63 - 1 = 922337203685477580 * 10 + 7; the negative side reaches one further.
    constexpr std::uint64_t Cutoff = 922337203685477580ull;
    const unsigned LastDigit = Negative ? 8 : 7;
    std::uint64_t Total = 0;
    for (; i < Text.size(); ++i) {
        if (!IsDigit(Text[i])) return false;
        const unsigned Digit = Text[i] - u'0';
        if (Total >= Cutoff && (Total > Cutoff || Digit > LastDigit)) return false;
        Total = Total * 10 + Digit;
    }
    // Two's complement conversion; -2^63 comes out right because Total == 2^63 there.
    Value = Negative ? static_cast<std::int64_t>(0 - Total) : static_cast<std::int64_t>(Total);
    return true;
}

// StrToInt without the throw. Hex ("$" or "0x") takes up to 32 bits and wraps into the signed
// range, as the platform's conversion does ("$FFFFFFFF" is -1).
bool TryStrToInt(TView Text, std::int32_t& Value) {
    std::size_t HexStart = 0;
    if (!Text.empty() && Text[0] == u'$') {
        HexStart = 1;
    } else if (Text.size() >= 2 && Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
        HexStart = 2;
    }
    if (HexStart != 0) {
        if (HexStart == Text.size()) return false;
        std::uint64_t Total = 0;
        for (std::size_t i = HexStart; i < Text.size(); ++i) {
            const int Digit = HexDigit(Text[i]);
            if (Digit < 0) return false;
            Total = Total * 16 + static_cast<unsigned>(Digit);
            if (Total > 0xFFFFFFFFu) return false;
        }
        Value = static_cast<std::int32_t>(static_cast<std::uint32_t>(Total));
        return true;
    }
    std::int64_t Wide = 0;
    if (!TryParseInt64(Text, Wide)) return false;
    if (Wide < std::numeric_limits<std::int32_t>::min() ||
        Wide > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    Value = static_cast<std::int32_t>(Wide);
    return true;
}

// A value that does not parse gives -3 at the end of the line and 0 before a blank; callers
// rely on the difference to tell a cut-off reply from a malformed column.
std::int64_t Int64Of(TView Value, bool AtEnd) {
    std::int64_t Result = 0;
    if (TryParseInt64(Value, Result)) return Result;
    return AtEnd ? -3 : 0;
}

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

// memcmp wants valid pointers even for no bytes; an empty view may carry none.
inline bool SameKey(const char16_t* A, std::size_t ALen, const char16_t* B, std::size_t BLen) {
    if (ALen != BLen) return false;
    // Keys are a few dozen units: compared inline a block at a time, which beats a call to memcmp.
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= ALen; i += 8) {
        const __m128i X = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + i));
        const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(X, Y)) != 0xFFFF) return false;
    }
#endif
    for (; i + 4 <= ALen; i += 4) {
        std::uint64_t X, Y;
        std::memcpy(&X, A + i, sizeof X);
        std::memcpy(&Y, B + i, sizeof Y);
        if (X != Y) return false;
    }
    for (; i < ALen; ++i) {
        if (A[i] != B[i]) return false;
    }
    return true;
}

// Searches over UTF-16 units: eight at a time with SSE2 where the machine has it, else four at a
// time in a 64-bit word. Replies run to megabytes, so these loops carry the list fill.
#if defined(__SSE2__)
// First index at or after i holding A or B, or N.
inline std::size_t FindEither(const char16_t* S, std::size_t i, std::size_t N, char16_t A,
                              char16_t B) {
    const __m128i WantA = _mm_set1_epi16(static_cast<short>(A));
    const __m128i WantB = _mm_set1_epi16(static_cast<short>(B));
    for (; i + 8 <= N; i += 8) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        const int Mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(V, WantA), _mm_cmpeq_epi16(V, WantB)));
        if (Mask != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(Mask))) / 2;
    }
    while (i < N && S[i] != A && S[i] != B) ++i;
    return i;
}
#else
// The lowest lane equal to the wanted unit is exact (the borrow of the zero test only runs
// upwards).
constexpr std::uint64_t LaneOnes = 0x0001000100010001ull;
constexpr std::uint64_t LaneHighs = 0x8000800080008000ull;
inline std::uint64_t LanesEqual(std::uint64_t Word, char16_t C) {
    const std::uint64_t X = Word ^ (LaneOnes * C);
    return (X - LaneOnes) & ~X & LaneHighs;
}

inline std::size_t FindEither(const char16_t* S, std::size_t i, std::size_t N, char16_t A,
                              char16_t B) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= N; i += 4) {
            std::uint64_t Word;
            std::memcpy(&Word, S + i, sizeof Word);
            if (const std::uint64_t Hit = LanesEqual(Word, A) | LanesEqual(Word, B)) {
                return i + static_cast<std::size_t>(std::countr_zero(Hit)) / 16;
            }
        }
    }
    while (i < N && S[i] != A && S[i] != B) ++i;
    return i;
}
#endif

// First index at or after i holding C, or N.
inline std::size_t FindUnit(const char16_t* S, std::size_t i, std::size_t N, char16_t C) {
#if defined(__SSE2__)
    const __m128i Want = _mm_set1_epi16(static_cast<short>(C));
    for (; i + 8 <= N; i += 8) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        const int Mask = _mm_movemask_epi8(_mm_cmpeq_epi16(V, Want));
        if (Mask != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(Mask))) / 2;
    }
    while (i < N && S[i] != C) ++i;
    return i;
#else
    return FindEither(S, i, N, C, C);
#endif
}

// First index at or after i holding A, B or C, or N.
inline std::size_t FindAnyOf3(const char16_t* S, std::size_t i, std::size_t N, char16_t A,
                              char16_t B, char16_t C) {
#if defined(__SSE2__)
    const __m128i WantA = _mm_set1_epi16(static_cast<short>(A));
    const __m128i WantB = _mm_set1_epi16(static_cast<short>(B));
    const __m128i WantC = _mm_set1_epi16(static_cast<short>(C));
    for (; i + 8 <= N; i += 8) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        const int Mask = _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(V, WantA), _mm_cmpeq_epi16(V, WantB)),
            _mm_cmpeq_epi16(V, WantC)));
        if (Mask != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(Mask))) / 2;
    }
#endif
    while (i < N && S[i] != A && S[i] != B && S[i] != C) ++i;
    return i;
}

// Position of Key in Line where Key starts the line or follows a blank (and, WithEquals, is
// followed by "="): the first occurrence of " " + Key (+ "=") in " " + Line.
std::size_t FindKey(TView Key, TView Line, bool WithEquals) {
    // Every occurrence that counts starts an item, so only item starts are tried: the start of
    // the line and each place after a blank, found a block of units at a time.
    const char16_t* S = Line.data();
    const std::size_t N = Line.size();
    const std::size_t Need = Key.size() + (WithEquals ? 1 : 0);
    for (std::size_t Start = 0;;) {
        if (N - Start >= Need && SameKey(S + Start, Key.size(), Key.data(), Key.size()) &&
            (!WithEquals || S[Start + Key.size()] == u'=')) {
            return Start;
        }
        const std::size_t Next = FindUnit(S, Start, N, Blank);
        if (Next == N) return npos;
        Start = Next + 1;
    }
}

// The value of the first "Key=" item: its start, length and whether it runs to the line end.
std::size_t FindPlainValue(TView Key, TView Line, std::size_t& ValueLen, bool& AtEnd) {
    const std::size_t KeyPos = FindKey(Key, Line, true);
    if (KeyPos == npos) return npos;
    const std::size_t Start = KeyPos + Key.size() + 1;
    const std::size_t End = Line.find(Blank, Start);
    AtEnd = End == npos;
    ValueLen = (AtEnd ? Line.size() : End) - Start;
    return Start;
}

// Widens a run of ASCII bytes at S[i] into Out, 16 at a time; stops before the first block
// that holds a byte of 0x80 or more. With LineFeeds, notes the position (from Base) of each LF.
inline void WidenAscii(const unsigned char* S, std::size_t N, std::size_t& i, char16_t*& Out,
                       const char16_t* Base = nullptr,
                       std::vector<std::size_t>* LineFeeds = nullptr, bool Streaming = false) {
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Feed = _mm_set1_epi8('\n');
    if (Streaming) {
        // Text far larger than the cache is written past it (no read for ownership of lines
        // that will be overwritten whole), which needs 16-byte aligned stores.
        while ((reinterpret_cast<std::uintptr_t>(Out) & 15) != 0 && i < N && S[i] < 0x80) {
            if (S[i] == '\n' && LineFeeds != nullptr) {
                LineFeeds->push_back(static_cast<std::size_t>(Out - Base));
            }
            *Out++ = S[i++];
        }
        if ((reinterpret_cast<std::uintptr_t>(Out) & 15) != 0) return;
    }
    for (; N - i >= 16; i += 16, Out += 16) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        if (_mm_movemask_epi8(V) != 0) return;
        if (LineFeeds != nullptr) {
            for (unsigned M = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(V, Feed)));
                 M != 0; M &= M - 1) {
                LineFeeds->push_back(static_cast<std::size_t>(Out - Base) +
                                     static_cast<std::size_t>(std::countr_zero(M)));
            }
        }
        if (Streaming) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(Out), _mm_unpacklo_epi8(V, Zero));
            _mm_stream_si128(reinterpret_cast<__m128i*>(Out + 8), _mm_unpackhi_epi8(V, Zero));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_unpacklo_epi8(V, Zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 8), _mm_unpackhi_epi8(V, Zero));
        }
    }
#else
    constexpr std::size_t Block = 16;
    for (; N - i >= Block; i += Block, Out += Block) {
        unsigned char Any = 0;
        for (std::size_t k = 0; k < Block; ++k) Any |= S[i + k];
        if (Any & 0x80) return;
        for (std::size_t k = 0; k < Block; ++k) {
            Out[k] = S[i + k];
            if (LineFeeds != nullptr && S[i + k] == '\n') {
                LineFeeds->push_back(static_cast<std::size_t>(Out - Base) + k);
            }
        }
    }
#endif
}

// One step of the lenient decoder: decodes the sequence at S[i] into Out and advances i. Units
// are classified by their low 8 bits. A sequence ends early at the end of the input or before a
// unit below 0x80, which always stands for itself: a stray lead byte must not swallow the LF CR
// that ends a reply, or a blank or "|" that separates items. A sequence cut short is decoded
// with the bytes that are there; a lead byte alone is dropped. A form too long for its value
// (an overlong one, or one cut short to a value that needs fewer bytes) gives U+FFFD rather
// than the character it aliases, so no multi-byte sequence ever yields an ASCII character.
template <typename TUnit>
inline void DecodeStep(const TUnit* S, std::size_t N, std::size_t& i, char16_t*& Out) {
    const unsigned Unit = static_cast<unsigned>(S[i]);
    const unsigned Lead = Unit & 0xFF;
    if (Lead < 0x80) {
        *Out++ = static_cast<char16_t>(Unit);
        ++i;
        return;
    }
    const std::size_t Want = Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
    std::size_t Have = 1;
    while (Have < Want && i + Have < N && (static_cast<unsigned>(S[i + Have]) & 0xFF) >= 0x80) {
        ++Have;
    }
    const auto Low6 = [&](std::size_t k) { return static_cast<unsigned>(S[i + k]) & 0x3F; };
    // The smallest value that needs this many bytes; a cut-short form only has to stay above
    // ASCII, so that it decodes as it always has.
    const std::uint32_t Least = Have < Want || Have == 2 ? 0x80 : Have == 3 ? 0x800 : 0x10000;
    std::uint32_t C = 0;
    switch (Have) {
        case 1:
            ++i;  // a lead byte alone
            return;
        case 2:
            C = ((Lead & 0x1F) << 6) | Low6(1);
            break;
        case 3:
            C = ((Lead & 0x0F) << 12) | (Low6(1) << 6) | Low6(2);
            break;
        default:
            C = ((Lead & 7u) << 18) | (Low6(1) << 12) | (Low6(2) << 6) | Low6(3);
    }
    if (C < Least) {
        *Out++ = 0xFFFD;
    } else if (Have < 4) {
        *Out++ = static_cast<char16_t>(C);
    } else {
        *Out++ = static_cast<char16_t>((((C - 0x10000u) >> 10) & 0x3FF) | 0xD800);
        *Out++ = static_cast<char16_t>((C & 0x3FF) | 0xDC00);
    }
    i += Have;
}

}  // namespace

std::u16string EscapeText(TView Value) {
    // Sized exactly first, so that the copy loop writes through a plain pointer.
    std::size_t Extra = 0;
    for (const char16_t C : Value) Extra += EscapeLetter(C) != 0;
    if (Extra == 0) return std::u16string(Value);
    std::u16string Out(Value.size() + Extra, u'\0');
    // Blanks come every few chars in user text, too irregular for a branch: write both slots
    // and advance by one or two. A plain last char puts its 0 on the terminator, which is
    // allowed because it is the terminator's own value.
    char16_t* O = Out.data();
    for (const char16_t C : Value) {
        const char16_t Letter = EscapeLetter(C);
        O[0] = Letter != 0 ? u'\\' : C;
        O[1] = Letter;
        O += 1 + (Letter != 0);
    }
    return Out;
}

std::u16string UnescapeText(TView Value) {
    std::u16string Out;
    UnescapeInto(Value, Out);
    return Out;
}

void UnescapeInto(TView Value, std::u16string& Out) {
    const std::size_t N = Value.size();
    const char16_t* S = Value.data();
    std::size_t i = FindUnit(S, 0, N, u'\\');
    if (i == N) {
        Out.assign(Value);
        return;
    }
    Out.resize(N);  // never grows: each pair becomes one char
    char16_t* O = Out.data();
    std::size_t Copied = 0;  // S[Copied, i) is plain text still to copy
    while (i < N) {
        std::memcpy(O, S + Copied, (i - Copied) * sizeof(char16_t));
        O += i - Copied;
        const char16_t Next = i + 1 < N ? S[i + 1] : char16_t(0);
        const char16_t Meaning = Next != 0 && Next < 128 ? UnescapeTable[Next] : char16_t(0);
        if (Meaning != 0) {
            *O++ = Meaning;
            Copied = i + 2;
        } else {
            // Not an escape: the backslash stays and the next char is looked at on its own.
            *O++ = u'\\';
            Copied = i + 1;
        }
        i = FindUnit(S, Copied, N, u'\\');
    }
    std::memcpy(O, S + Copied, (N - Copied) * sizeof(char16_t));
    O += N - Copied;
    Out.resize(static_cast<std::size_t>(O - Out.data()));
}

std::u16string DecodeUtf8Bytes(std::string_view Raw) {
    std::u16string Result;
    const auto* S = reinterpret_cast<const unsigned char*>(Raw.data());
    const std::size_t N = Raw.size();
    // Every sequence yields at most as many UTF-16 units as it has bytes.
    Result.resize(N);
    char16_t* Out = Result.data();
    std::size_t i = 0;
    while (i < N) {
        // Replies are mostly ASCII: widen whole blocks without looking at single bytes; a block
        // holding a multi-byte sequence is decoded byte-wise up to its end.
        WidenAscii(S, N, i, Out);
        const std::size_t Stop = std::min(N, i + 16);
        while (i < Stop) DecodeStep(S, N, i, Out);
    }
    Result.resize(static_cast<std::size_t>(Out - Result.data()));
    return Result;
}

// ---- TUtf8StreamDecoder -------------------------------------------------------------------------

namespace {

// Text decoded as it arrives grows in the usual way up to this many units; a stream larger
// than the storage at hand is kept undecoded in blocks of KRawBlock bytes.
constexpr std::size_t KEagerUnits = std::size_t{1} << 20;
constexpr std::size_t KRawBlock = std::size_t{1} << 20;

}  // namespace

void TUtf8StreamDecoder::Reset() {
    // The storage is kept for the next stream, unless the last one used little of it.
    if (FText.capacity() > (1u << 20) && FText.capacity() > 4 * FText.size()) {
        FText = std::u16string();
    }
    // The text keeps its size: what it holds is overwritten, and growing it again would
    // zero-fill megabytes for nothing.
    FLength = 0;
    FLineFeeds.clear();
    FPendingLength = 0;
    std::vector<std::string>().swap(FRaw);
    FRawSize = 0;
}

void TUtf8StreamDecoder::Release() {
    Reset();
    std::u16string().swap(FText);
    std::vector<std::size_t>().swap(FLineFeeds);
}

void TUtf8StreamDecoder::Run(const unsigned char* S, std::size_t N, std::size_t Limit,
                             std::size_t& i) {
    // Every sequence yields at most as many UTF-16 units as it has bytes.
    const std::size_t Need = FLength + (N - i);
    if (FText.size() < Need) FText.resize(Need);
    char16_t* const Base = FText.data();
    char16_t* Out = Base + FLength;
    // Past a few megabytes the text no longer fits the cache: stream it out.
    const bool Streaming = FLength > (std::size_t{1} << 21);
    while (i < Limit) {
        WidenAscii(S, Limit, i, Out, Base, &FLineFeeds, Streaming);
        const std::size_t Stop = std::min(Limit, i + 16);
        while (i < Stop) {
            // A sequence never yields an LF: only the ASCII bytes need a look.
            if (S[i] == '\n') FLineFeeds.push_back(static_cast<std::size_t>(Out - Base));
            DecodeStep(S, N, i, Out);
        }
    }
#if defined(__SSE2__)
    if (Streaming) _mm_sfence();  // streamed stores are seen before anything that follows
#endif
    FLength = static_cast<std::size_t>(Out - Base);
}

void TUtf8StreamDecoder::Hold(const unsigned char* S, std::size_t N) {
    std::memcpy(FPending, S, N);
    FPendingLength = N;
}

void TUtf8StreamDecoder::Feed(std::string_view Bytes) {
    // Every sequence yields at most as many UTF-16 units as it has bytes.
    const std::size_t Need = FLength + FPendingLength + Bytes.size();
    if (FRawSize > 0 || (Need > FText.capacity() && Need > KEagerUnits)) {
        Store(Bytes);
    } else {
        Decode(Bytes);
    }
}

void TUtf8StreamDecoder::Store(std::string_view Bytes) {
    if (FRawSize == 0 && FPendingLength > 0) {
        // The bytes held back come first.
        const std::string_view Held(reinterpret_cast<const char*>(FPending), FPendingLength);
        FPendingLength = 0;
        Store(Held);
    }
    FRawSize += Bytes.size();
    while (!Bytes.empty()) {
        if (FRaw.empty() || FRaw.back().size() == FRaw.back().capacity()) {
            FRaw.emplace_back().reserve(std::max(KRawBlock, Bytes.size()));
        }
        std::string& Block = FRaw.back();
        const std::size_t Piece = std::min(Bytes.size(), Block.capacity() - Block.size());
        Block.append(Bytes.substr(0, Piece));
        Bytes.remove_prefix(Piece);
    }
}

void TUtf8StreamDecoder::Decode(std::string_view Bytes) {
    const auto* S = reinterpret_cast<const unsigned char*>(Bytes.data());
    const std::size_t N = Bytes.size();
    // A sequence starting at i is decoded only when its four possible bytes are there, so that
    // it ends exactly where it would in the whole stream.
    std::size_t i = 0;
    if (FPendingLength > 0) {
        unsigned char Joint[8];
        const std::size_t Held = FPendingLength;
        const std::size_t Taken = std::min<std::size_t>(N, 4);
        std::memcpy(Joint, FPending, Held);
        std::memcpy(Joint + Held, S, Taken);
        const std::size_t JointLength = Held + Taken;
        std::size_t j = 0;
        if (N <= 4) {  // the whole piece is in Joint
            Run(Joint, JointLength, JointLength >= 3 ? JointLength - 3 : 0, j);
            Hold(Joint + j, JointLength - j);
            return;
        }
        // Joint holds four bytes past the held ones: each sequence starting there is whole.
        Run(Joint, JointLength, Held, j);
        i = j - Held;
    }
    Run(S, N, N >= 3 ? N - 3 : 0, i);
    Hold(S + i, N - i);
}

void TUtf8StreamDecoder::Finish() {
    if (FRawSize > 0) {
        // Sized once, so that the text is never held twice; each block is given back as soon
        // as it is decoded.
        FText.resize(FLength);
        FText.reserve(FLength + FRawSize);
        std::vector<std::string> Raw;
        Raw.swap(FRaw);
        FRawSize = 0;
        for (std::string& Block : Raw) {
            Decode(Block);
            std::string().swap(Block);
        }
    }
    std::size_t j = 0;
    unsigned char Tail[8];
    const std::size_t Length = FPendingLength;
    std::memcpy(Tail, FPending, Length);
    FPendingLength = 0;
    Run(Tail, Length, Length, j);
    FText.resize(FLength);
}

std::u16string DecodeUtf8Chars(TView Raw) {
    std::u16string Result(Raw.size(), u'\0');
    char16_t* Out = Result.data();
    std::size_t i = 0;
    while (i < Raw.size()) DecodeStep(Raw.data(), Raw.size(), i, Out);
    Result.resize(static_cast<std::size_t>(Out - Result.data()));
    return Result;
}

std::uint64_t ParseUInt64(TView Text, std::uint64_t Default) {
    std::uint64_t Total = 0;
    for (const char16_t C : Text) {
        if (!IsDigit(C)) return Default;
        Total = Total * 10 + static_cast<std::uint64_t>(C - u'0');  // wraps by design
    }
    return Total;
}

std::int32_t StrToInt(TView Text) {
    std::int32_t Value = 0;
    if (!TryStrToInt(Text, Value)) ThrowInvalidInteger(Text);
    return Value;
}

double ParseDecimal(TView Text) {
    const std::size_t Point = Text.find(u'.');
    if (Point == npos) {
        std::int32_t Whole = 0;
        return TryStrToInt(Text, Whole) ? static_cast<double>(Whole) : -1.0;
    }
    std::int32_t Whole = 0;
    if (!TryStrToInt(Text.substr(0, Point), Whole)) Whole = 0;

    // The fraction is read as the integer "1" + digits, so leading zeros survive; the scale v
    // is the power of ten just at or below it, making d / v fall in [1, 2).
    std::u16string Digits = u"1";
    Digits += Text.substr(Point + 1, 1337);
    const std::int64_t D = StrToInt(Digits);
    std::int64_t V = 2;
    while (D > V) V *= 10;
    V /= 2;
    const double Fraction = static_cast<double>(D) / static_cast<double>(V);
    const double I = static_cast<double>(Whole);
    if (Text[0] == u'-') return I - Fraction + 1;
    return Fraction + I - 1;
}

std::u16string ExtractStringFrom(TView Key, TView Line) {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindPlainValue(Key, Line, Len, AtEnd);
    if (Start == npos) return {};
    return UnescapeText(Line.substr(Start, Len));
}

std::int64_t ExtractInt64From(TView Key, TView Line) {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindPlainValue(Key, Line, Len, AtEnd);
    if (Start == npos) return -1;
    return Int64Of(Line.substr(Start, Len), AtEnd);
}

std::uint64_t ExtractUInt64From(TView Key, TView Line) {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindPlainValue(Key, Line, Len, AtEnd);
    if (Start == npos) return 0;
    return ParseUInt64(Line.substr(Start, Len), 0);
}

double ExtractFloatFrom(TView Key, TView Line) {
    // Only the first " Key" counts: a longer key or a bare key there gives -2 even when the exact
    // key follows later.
    const std::size_t KeyPos = FindKey(Key, Line, false);
    if (KeyPos == npos) return -1.0;
    const std::size_t After = KeyPos + Key.size();
    if (After >= Line.size() || Line[After] != u'=') return -2.0;
    const std::size_t Start = After + 1;
    const std::size_t End = Line.find(Blank, Start);
    return ParseDecimal(Line.substr(Start, (End == npos ? Line.size() : End) - Start));
}

std::vector<TView> SplitEntries(TView Line) {
    std::vector<TView> Entries;
    std::size_t Start = 0;
    while (Start < Line.size()) {
        const std::size_t Bar = FindUnit(Line.data(), Start, Line.size(), u'|');
        Entries.push_back(Line.substr(Start, Bar - Start));
        Start = Bar + 1;
    }
    return Entries;
}

// ---- TReplyEntry --------------------------------------------------------------------------------

void TReplyEntry::Assign(TView Line) {
    FLine = Line;
    FItems.clear();
    const char16_t* S = Line.data();
    const std::size_t N = Line.size();
    std::size_t i = 0;
    while (i < N) {
        // One item: the key runs to the first "=", the value from there to the next blank.
        const std::size_t KeyPos = i;
        i = FindEither(S, i, N, Blank, u'=');
        if (i < N && S[i] == u'=') {
            const std::size_t KeyLen = i - KeyPos;
            const std::size_t ValuePos = ++i;
            i = FindUnit(S, i, N, Blank);
            FItems.push_back(
                {static_cast<std::uint32_t>(KeyPos), static_cast<std::uint32_t>(KeyLen),
                 static_cast<std::uint32_t>(i - ValuePos), KeyHash(S + KeyPos, KeyLen)});
        }
        ++i;  // past the blank; an item without "=" can never be looked up
    }

    std::size_t Size = 8;
    while (Size < 2 * FItems.size()) Size *= 2;
    FTable.assign(Size, 0);  // keeps the capacity of earlier entries
    const std::size_t Mask = Size - 1;
    for (std::size_t Index = 0; Index < FItems.size(); ++Index) {
        const TItem& Item = FItems[Index];
        std::size_t Slot = Item.Hash & Mask;
        bool Known = false;
        while (FTable[Slot] != 0) {
            const TItem& Other = FItems[static_cast<std::size_t>(FTable[Slot] - 1)];
            if (Other.Hash == Item.Hash &&
                SameKey(S + Other.KeyPos, Other.KeyLen, S + Item.KeyPos, Item.KeyLen)) {
                Known = true;  // the first item with a key wins, as with the plain search
                break;
            }
            Slot = (Slot + 1) & Mask;
        }
        if (!Known) FTable[Slot] = static_cast<std::int32_t>(Index + 1);
    }
}

std::size_t TReplyEntry::FindValue(TView Key, std::size_t& ValueLen, bool& AtEnd) const {
    if (!FTable.empty()) {
        const std::uint32_t H = KeyHash(Key.data(), Key.size());
        const std::size_t Mask = FTable.size() - 1;
        for (std::size_t Slot = H & Mask; FTable[Slot] != 0; Slot = (Slot + 1) & Mask) {
            const TItem& Item = FItems[static_cast<std::size_t>(FTable[Slot] - 1)];
            if (Item.Hash == H &&
                SameKey(FLine.data() + Item.KeyPos, Item.KeyLen, Key.data(), Key.size())) {
                const std::size_t Start = Item.KeyPos + Item.KeyLen + 1;
                ValueLen = Item.ValueLen;
                AtEnd = Start + Item.ValueLen == FLine.size();
                return Start;
            }
        }
    }
    // Indexed keys hold neither blank nor "="; a key with one can still match across items or
    // inside a value, which only the plain search finds.
    if (Key.find_first_of(u" =") != npos) return FindPlainValue(Key, FLine, ValueLen, AtEnd);
    return npos;
}

std::u16string TReplyEntry::String(TView Key) const {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindValue(Key, Len, AtEnd);
    if (Start == npos) return {};
    return UnescapeText(FLine.substr(Start, Len));
}

std::int64_t TReplyEntry::Int64(TView Key) const {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindValue(Key, Len, AtEnd);
    if (Start == npos) return -1;
    return Int64Of(FLine.substr(Start, Len), AtEnd);
}

std::uint64_t TReplyEntry::UInt64(TView Key) const {
    std::size_t Len = 0;
    bool AtEnd = false;
    const std::size_t Start = FindValue(Key, Len, AtEnd);
    if (Start == npos) return 0;
    return ParseUInt64(FLine.substr(Start, Len), 0);
}

std::int64_t Int64FromValue(TView Value, bool AtEnd) {
    // Nearly every value is a few plain digits, and up to 18 of them cannot overflow.
    if (!Value.empty() && Value.size() <= 18) {
        std::uint64_t Total = 0;
        std::size_t i = 0;
        for (; i < Value.size(); ++i) {
            const unsigned Digit = static_cast<unsigned>(Value[i]) - u'0';
            if (Digit > 9) break;
            Total = Total * 10 + Digit;
        }
        if (i == Value.size()) return static_cast<std::int64_t>(Total);
    }
    return Int64Of(Value, AtEnd);
}

// ---- TKeySet ------------------------------------------------------------------------------------

std::size_t TKeySet::Add(TView Key) {
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (FKeys[k].Text == Key) return k;
    }
    const bool Plain = Key.empty() || Key.find_first_of(u" =") != npos;
    FKeys.push_back({Key, KeyHash(Key.data(), Key.size()), Plain});
    if (Plain) return FKeys.size() - 1;
    ++FIndexed;
    // Rebuilt on each Add: a set holds a few dozen keys and is built once per list reply.
    std::size_t Size = 16;
    while (Size < 4 * FIndexed) Size *= 2;
    FTable.assign(Size, 0);
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (FKeys[k].Plain) continue;
        std::size_t Slot = FKeys[k].Hash & (Size - 1);
        while (FTable[Slot] != 0) Slot = (Slot + 1) & (Size - 1);
        FTable[Slot] = static_cast<std::int32_t>(k + 1);
    }
    return FKeys.size() - 1;
}

std::size_t TKeySet::Lookup(const char16_t* Key, std::size_t KeyLen) const {
    const std::uint32_t H = KeyHash(Key, KeyLen);
    const std::size_t Mask = FTable.size() - 1;
    for (std::size_t Slot = H & Mask; FTable[Slot] != 0; Slot = (Slot + 1) & Mask) {
        const std::size_t k = static_cast<std::size_t>(FTable[Slot] - 1);
        if (FKeys[k].Hash == H && SameKey(FKeys[k].Text.data(), FKeys[k].Text.size(), Key, KeyLen))
            return k;
    }
    return npos;
}

void TKeySet::Remember(std::size_t Item, std::int32_t Key) const {
    if (Item >= FLastMatch.size()) FLastMatch.resize(Item + 1, -1);
    FLastMatch[Item] = Key;
}

void TKeySet::Scan(TView Line, std::vector<TValue>& Values) const {
    ScanFrom<false>(Line, 0, Values);
}

std::size_t TKeySet::ScanEntry(TView Line, std::size_t Start, std::vector<TValue>& Values) const {
    return ScanFrom<true>(Line, Start, Values);
}

template <bool Entries>
std::size_t TKeySet::ScanFrom(TView Line, std::size_t First, std::vector<TValue>& Values) const {
    Values.assign(FKeys.size(), TValue{});
    const char16_t* S = Line.data();
    const std::size_t N = Line.size();
    // Where items end: at a blank, and, walking the entries of a data line, at the "|" that ends
    // the entry.
    constexpr char16_t Bar = Entries ? u'|' : Blank;
    const auto EndsEntry = [S, N](std::size_t At) { return At == N || (Entries && S[At] == u'|'); };
    std::size_t Missing = FIndexed;
    std::size_t Start = First;
    bool Ended = false;  // the last item seen ended the entry
    for (std::size_t Item = 0; Start < N && Missing > 0; ++Item) {
        std::size_t k = npos;
        std::size_t Equal = N;
        // The entries of a list reply nearly always carry their keys in the same order: when the
        // key that this item place held in the entry before is here again, followed by "=", the
        // item's key is known without looking for its end (an indexed key holds no blank or "="
        // or "|").
        if (Item < FLastMatch.size() && FLastMatch[Item] >= 0) {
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
                Remember(Item, -1);
                Start = Equal;
                if (EndsEntry(Equal)) {
                    Ended = true;
                    break;
                }
                ++Start;
                continue;
            }
            k = Lookup(S + Start, Equal - Start);
            Remember(Item, k == npos ? -1 : static_cast<std::int32_t>(k));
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
    if (FIndexed != FKeys.size()) ScanPlain(Line.substr(First, Start - First), Values);
    return Start;
}

void TKeySet::ScanPlain(TView Line, std::vector<TValue>& Values) const {
    if (FIndexed == FKeys.size()) return;
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        if (!FKeys[k].Plain) continue;
        std::size_t Len = 0;
        bool AtEnd = false;
        const std::size_t Start = FindPlainValue(FKeys[k].Text, Line, Len, AtEnd);
        if (Start != npos) Values[k] = {true, AtEnd, Line.substr(Start, Len)};
    }
}

double TReplyEntry::Float(TView Key) const {
    return ExtractFloatFrom(Key, FLine);
}

}  // namespace KestrunTS3A
