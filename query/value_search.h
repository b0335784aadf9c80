// Helpers shared by the value sources of the library (escaping, numbers, extractors, the key
// index): the vectorised searches over UTF-16 units and the few rules that more than one of them
// applies. Not part of the public interface.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KestrunTS3A::Detail {

using TView = std::u16string_view;
constexpr auto npos = TView::npos;
constexpr char16_t Blank = u' ';

// The number of an item value, or -3 when it does not parse and runs to the end of its line, 0
// when it does not parse and a blank follows.
std::int64_t Int64Of(TView Value, bool AtEnd);

// Position of Key in Line where Key starts the line or follows a blank (and, WithEquals, is
// followed by "="): the first occurrence of " " + Key (+ "=") in " " + Line.
std::size_t FindKey(TView Key, TView Line, bool WithEquals);
// The value of the first "Key=" item: its start, length and whether it runs to the line end.
std::size_t FindPlainValue(TView Key, TView Line, std::size_t& ValueLen, bool& AtEnd);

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
        const int Mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(V, WantA), _mm_cmpeq_epi16(V, WantB)),
                         _mm_cmpeq_epi16(V, WantC)));
        if (Mask != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(Mask))) / 2;
    }
#endif
    while (i < N && S[i] != A && S[i] != B && S[i] != C) ++i;
    return i;
}

// ---- The same over the bytes of a reply: sixteen at a time with SSE2 ----------------------------

inline bool SameKey(const char* A, std::size_t ALen, const char* B, std::size_t BLen) {
    if (ALen != BLen) return false;
    // Inline, a word at a time: a call to memcmp costs more than a key of a few dozen bytes. The
    // last word overlaps the one before it rather than ending in single bytes.
    const auto Word = [](const char* P) {
        std::uint64_t W;
        std::memcpy(&W, P, sizeof W);
        return W;
    };
    if (ALen >= 8) {
        for (std::size_t i = 0; i + 8 < ALen; i += 8) {
            if (Word(A + i) != Word(B + i)) return false;
        }
        return Word(A + ALen - 8) == Word(B + ALen - 8);
    }
    for (std::size_t i = 0; i < ALen; ++i) {
        if (A[i] != B[i]) return false;
    }
    return true;
}

#if defined(__SSE2__)
// The mask of the bytes of the 16 at S that equal any of the wanted ones.
inline unsigned BytesEqual(const char* S, __m128i A, __m128i B, __m128i C) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(V, A), _mm_cmpeq_epi8(V, B)), _mm_cmpeq_epi8(V, C))));
}
#endif

// First index at or after i holding A, B or C, or N.
inline std::size_t FindAnyOf3(const char* S, std::size_t i, std::size_t N, char A, char B, char C) {
#if defined(__SSE2__)
    const __m128i WantA = _mm_set1_epi8(A), WantB = _mm_set1_epi8(B), WantC = _mm_set1_epi8(C);
    for (; i + 16 <= N; i += 16) {
        if (const unsigned Mask = BytesEqual(S + i, WantA, WantB, WantC))
            return i + static_cast<std::size_t>(std::countr_zero(Mask));
    }
#endif
    while (i < N && S[i] != A && S[i] != B && S[i] != C) ++i;
    return i;
}

inline std::size_t FindEither(const char* S, std::size_t i, std::size_t N, char A, char B) {
    return FindAnyOf3(S, i, N, A, B, B);
}

inline std::size_t FindUnit(const char* S, std::size_t i, std::size_t N, char C) {
    if (i >= N) return i;
    const void* At = std::memchr(S + i, C, N - i);
    return At == nullptr ? N : static_cast<std::size_t>(static_cast<const char*>(At) - S);
}

// How many of the N units at S are C.
inline std::size_t CountUnit(const char* S, std::size_t N, char C) {
    std::size_t Count = 0, i = 0;
#if defined(__SSE2__)
    const __m128i Want = _mm_set1_epi8(C);
    for (; i + 16 <= N; i += 16) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        // The units counted are sparse: a bit at a time beats a popcount that the baseline
        // instruction set only has as a library call.
        for (auto M = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(V, Want))); M != 0;
             M &= M - 1)
            ++Count;
    }
#endif
    for (; i < N; ++i) Count += S[i] == C;
    return Count;
}
inline std::size_t CountUnit(const char16_t* S, std::size_t N, char16_t C) {
    std::size_t Count = 0;
    for (std::size_t i = 0; i < N; ++i) Count += S[i] == C;
    return Count;
}

// Whether any of the N bytes at S is 0x80 or more (part of a multi-byte sequence).
inline bool HasHighByte(const char* S, std::size_t N) {
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        std::uint64_t Word;
        std::memcpy(&Word, S + i, sizeof Word);
        if ((Word & 0x8080808080808080ull) != 0) return true;
    }
    for (; i < N; ++i) {
        if (static_cast<unsigned char>(S[i]) >= 0x80) return true;
    }
    return false;
}

}  // namespace KestrunTS3A::Detail
