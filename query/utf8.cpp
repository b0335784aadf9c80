// Strict-output, lenient-input UTF-8 conversion for the edges of the library (console, settings
// file, file paths, exception texts). Reply decoding on the socket path uses DecodeUtf8Bytes.
#include <cstdint>
#include <cstring>

#include "query/types.h"

namespace KestrunTS3A {
namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// What a lead byte of 0x80 or more asks of the bytes after it: Need continuation bytes, the
// first within [Low, High] (which keeps out overlong forms, encoded surrogates and values above
// U+10FFFF), the others within [0x80, 0xBF]. False for a byte that cannot lead.
bool LeadRule(unsigned Lead, int& Need, unsigned& Low, unsigned& High) {
    Low = 0x80, High = 0xBF;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Need = 1;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Need = 2;
        if (Lead == 0xE0) Low = 0xA0;   // overlong
        if (Lead == 0xED) High = 0x9F;  // surrogates
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Need = 3;
        if (Lead == 0xF0) Low = 0x90;   // overlong
        if (Lead == 0xF4) High = 0x8F;  // above U+10FFFF
    } else {
        return false;
    }
    return true;
}

bool IsHighSurrogate(char16_t C) {
    return C >= 0xD800 && C <= 0xDBFF;
}
bool IsLowSurrogate(char16_t C) {
    return C >= 0xDC00 && C <= 0xDFFF;
}

}  // namespace

// A surrogate without its partner becomes U+FFFD, so that the result is always valid UTF-8
// (a terminal or file reader may reject the encoded surrogate).
std::string Utf16ToUtf8(std::u16string_view Text) {
    std::string Out;
    Out.reserve(Text.size() + Text.size() / 2);
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char16_t C = Text[i];
        if (IsHighSurrogate(C) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) {
            AppendUtf8(Out, 0x10000 + ((char32_t(C) - 0xD800) << 10) + (Text[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(C) || IsLowSurrogate(C)) {
            AppendUtf8(Out, Replacement);
        } else {
            AppendUtf8(Out, C);
        }
    }
    return Out;
}

// Each ill-formed part (a stray continuation byte, a cut-off sequence, an overlong form, an
// encoded surrogate, anything above U+10FFFF) becomes one U+FFFD; the byte that broke a sequence
// is read again as the start of the next.
std::u16string Utf8ToUtf16(std::string_view Text) {
    const auto* S = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t N = Text.size();
    std::u16string Out;
    Out.reserve(N);
    std::size_t i = 0;
    while (i < N) {
        const unsigned Lead = S[i++];
        if (Lead < 0x80) {
            Out += static_cast<char16_t>(Lead);
            continue;
        }
        int Need = 0;
        unsigned Low = 0, High = 0;  // allowed range of the next byte
        if (!LeadRule(Lead, Need, Low, High)) {
            Out += static_cast<char16_t>(Replacement);
            continue;
        }
        char32_t C = Lead & (0x3Fu >> Need);
        bool Complete = true;
        for (int k = 0; k < Need; ++k) {
            if (i >= N || S[i] < Low || S[i] > High) {
                Complete = false;
                break;
            }
            C = (C << 6) | (S[i++] & 0x3F);
            Low = 0x80, High = 0xBF;
        }
        if (!Complete) {
            Out += static_cast<char16_t>(Replacement);
        } else if (C >= 0x10000) {
            Out += static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10));
            Out += static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF));
        } else {
            Out += static_cast<char16_t>(C);
        }
    }
    return Out;
}

bool IsUtf8(std::string_view Text) {
    const auto* S = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t N = Text.size();
    std::size_t i = 0;
    while (i < N) {
        // ASCII a word at a time: most text is.
        while (i + 8 <= N) {
            std::uint64_t Word;
            std::memcpy(&Word, S + i, sizeof Word);
            if ((Word & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        if (i == N) break;
        const unsigned Lead = S[i++];
        if (Lead < 0x80) continue;
        int Need = 0;
        unsigned Low = 0, High = 0;  // allowed range of the next byte
        if (!LeadRule(Lead, Need, Low, High)) return false;
        for (int k = 0; k < Need; ++k, ++i) {
            if (i >= N || S[i] < Low || S[i] > High) return false;
            Low = 0x80, High = 0xBF;
        }
    }
    return true;
}

}  // namespace KestrunTS3A
