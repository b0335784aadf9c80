// The lenient UTF-8 decoder of reply bytes: hostile bytes never turn into the ASCII delimiters
// that frame a reply, so a reply can be cut at its delimiters before or after decoding alike.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "query/values.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "query/value_search.h"

namespace KestrunTS3A {
using namespace Detail;

namespace {

// Widens a run of ASCII bytes at S[i] into Out, 16 at a time; stops before the first block
// that holds a byte of 0x80 or more.
inline void WidenAscii(const unsigned char* S, std::size_t N, std::size_t& i, char16_t*& Out) {
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    for (; N - i >= 16; i += 16, Out += 16) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        if (_mm_movemask_epi8(V) != 0) return;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_unpacklo_epi8(V, Zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 8), _mm_unpackhi_epi8(V, Zero));
    }
#else
    constexpr std::size_t Block = 16;
    for (; N - i >= Block; i += Block, Out += Block) {
        unsigned char Any = 0;
        for (std::size_t k = 0; k < Block; ++k) Any |= S[i + k];
        if (Any & 0x80) return;
        for (std::size_t k = 0; k < Block; ++k) Out[k] = S[i + k];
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

std::u16string DecodeUtf8Bytes(std::string_view Raw) {
    std::u16string Result;
    DecodeUtf8Into(Raw, Result);
    return Result;
}

void DecodeUtf8Into(std::string_view Raw, std::u16string& Out) {
    const auto* S = reinterpret_cast<const unsigned char*>(Raw.data());
    const std::size_t N = Raw.size();
    // Every sequence yields at most as many UTF-16 units as it has bytes.
    Out.resize(N);
    char16_t* O = Out.data();
    std::size_t i = 0;
    while (i < N) {
        // Replies are mostly ASCII: widen whole blocks without looking at single bytes; a block
        // holding a multi-byte sequence is decoded byte-wise up to its end.
        WidenAscii(S, N, i, O);
        const std::size_t Stop = std::min(N, i + 16);
        while (i < Stop) DecodeStep(S, N, i, O);
    }
    Out.resize(static_cast<std::size_t>(O - Out.data()));
}

std::u16string DecodeUtf8Chars(TView Raw) {
    std::u16string Result(Raw.size(), u'\0');
    char16_t* Out = Result.data();
    std::size_t i = 0;
    while (i < Raw.size()) DecodeStep(Raw.data(), Raw.size(), i, Out);
    Result.resize(static_cast<std::size_t>(Out - Result.data()));
    return Result;
}

}  // namespace KestrunTS3A
