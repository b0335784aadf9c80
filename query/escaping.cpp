// The ServerQuery escaping of parameter text and its inverse for reply values.
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "query/value_search.h"
#include "query/values.h"

namespace KestrunTS3A {
using namespace Detail;

namespace {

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

std::size_t UnescapeBytes(std::string_view Value, char* Out) {
    const std::size_t N = Value.size();
    const char* S = Value.data();
    char* O = Out;
    std::size_t i = 0;
    // Eight bytes at a time up to the next backslash: the output never passes the input, so a
    // whole word may be written ahead of where the escape lands.
    constexpr std::uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
    while (i < N) {
        while (i + 8 <= N) {
            std::uint64_t W;
            std::memcpy(&W, S + i, sizeof W);
            std::memcpy(O, &W, sizeof W);
            const std::uint64_t X = W ^ (Ones * '\\');
            const std::uint64_t Found = (X - Ones) & ~X & Highs;
            if (Found == 0) {
                i += 8;
                O += 8;
                continue;
            }
            // The lowest marked byte is exact (a borrow only runs upwards).
            const std::size_t Plain = static_cast<std::size_t>(std::countr_zero(Found)) / 8;
            i += Plain;
            O += Plain;
            break;
        }
        while (i < N && S[i] != '\\') *O++ = S[i++];
        if (i == N) break;
        const auto Next = static_cast<unsigned char>(i + 1 < N ? S[i + 1] : 0);
        const char16_t Meaning = Next != 0 && Next < 128 ? UnescapeTable[Next] : char16_t(0);
        // Not an escape: the backslash stays and the next byte is looked at on its own.
        *O++ = Meaning != 0 ? static_cast<char>(Meaning) : '\\';
        i += Meaning != 0 ? 2 : 1;
    }
    return static_cast<std::size_t>(O - Out);
}

void UnescapeBytesInto(std::string_view Value, std::string& Out) {
    Out.resize(Value.size());  // never grows: each pair becomes one byte
    Out.resize(UnescapeBytes(Value, Out.data()));
}

void UnescapeInto(std::string_view Value, std::u16string& Out) {
    // Most values are ASCII: widened and unescaped in one pass, sixteen plain bytes at a time. A
    // byte of 0x80 or more sends the value to the paths below, which decode it first.
    const auto* Bytes = reinterpret_cast<const unsigned char*>(Value.data());
    const std::size_t Size = Value.size();
    Out.resize(Size);  // never grows: each pair becomes one char
    char16_t* Wide = Out.data();
    std::size_t In = 0, Written = 0;
    bool Ascii = true;
    while (In < Size) {
#if defined(__SSE2__)
        // Sixteen at a time; all sixteen are widened, and the plain ones before a special byte
        // count (Written never passes In, so the stores stay inside Out).
        const __m128i Backslash = _mm_set1_epi8('\\');
        const __m128i Zero = _mm_setzero_si128();
        while (Size - In >= 16) {
            const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + In));
            const auto Special = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(V, _mm_cmpeq_epi8(V, Backslash))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Wide + Written),
                             _mm_unpacklo_epi8(V, Zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Wide + Written + 8),
                             _mm_unpackhi_epi8(V, Zero));
            const std::size_t Plain = Special != 0 ? std::countr_zero(Special) : 16;
            In += Plain;
            Written += Plain;
            if (Special != 0) break;
        }
#endif
        while (In < Size && Bytes[In] < 0x80 && Bytes[In] != '\\') Wide[Written++] = Bytes[In++];
        if (In == Size) break;
        // A backslash before an ASCII char: an escape, or (not one) the backslash stays and the
        // next char is looked at on its own.
        const unsigned char Next = In + 1 < Size ? Bytes[In + 1] : 0;
        if (Bytes[In] >= 0x80 || Next >= 0x80) {
            Ascii = false;
            break;
        }
        const char16_t Meaning = UnescapeTable[Next];
        Wide[Written++] = Meaning != 0 ? Meaning : u'\\';
        In += Meaning != 0 ? 2 : 1;
    }
    if (Ascii) {
        Out.resize(Written);
        return;
    }

    // A dropped byte can join a backslash to the letter after it: the decoded text is
    // unescaped, in place (a pair becomes one char, so writing never overtakes reading).
    DecodeUtf8Into(Value, Out);
    char16_t* S = Out.data();
    const std::size_t N = Out.size();
    std::size_t To = FindUnit(S, 0, N, u'\\');
    for (std::size_t From = To; From < N;) {
        const char16_t C = S[From++];
        const char16_t Next = From < N ? S[From] : char16_t(0);
        const char16_t Meaning =
            C == u'\\' && Next != 0 && Next < 128 ? UnescapeTable[Next] : char16_t(0);
        if (Meaning != 0) {
            S[To++] = Meaning;
            ++From;
        } else {
            S[To++] = C;
        }
    }
    Out.resize(To);
}

}  // namespace KestrunTS3A
