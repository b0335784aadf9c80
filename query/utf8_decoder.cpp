// The lenient UTF-8 decoder of replies, for whole byte strings and for a stream that arrives in
// pieces: hostile bytes never turn into the ASCII delimiters that frame a reply.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "query/values.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "query/value_search.h"

namespace KestrunTS3A {
using namespace Detail;

namespace {

// Widens a run of ASCII bytes at S[i] into Out, 16 at a time; stops before the first block
// that holds a byte of 0x80 or more. With LineFeeds, notes the position (from Base) of each LF.
inline void WidenAscii(const unsigned char* S, std::size_t N, std::size_t& i, char16_t*& Out,
                       const char16_t* Base = nullptr,
                       std::vector<std::size_t>* LineFeeds = nullptr,
                       [[maybe_unused]] bool Streaming = false) {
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
    if (FRawSize > 0 || (Need > FText.capacity() && Need > FEagerUnits)) {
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
            FRaw.emplace_back().reserve(std::max(FRawBlock, Bytes.size()));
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

}  // namespace KestrunTS3A
