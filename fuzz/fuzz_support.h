// What the fuzz targets share: reading the input and stopping on a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "query/values.h"

namespace KestrunFuzz {

// Stops the run; libFuzzer then saves the input that broke the property.
[[noreturn]] inline void Fail(const char* What) {
    std::fprintf(stderr, "\nproperty failed: %s\n", What);
    std::abort();
}

inline void Require(bool Holds, const char* What) {
    if (!Holds) Fail(What);
}

// The input, read front to back; past its end a byte reads as 0.
class TInput {
  public:
    TInput(const std::uint8_t* Data, std::size_t Size)
        : FBytes(reinterpret_cast<const char*>(Data), Size) {}

    std::uint8_t Byte() {
        return FPos < FBytes.size() ? static_cast<std::uint8_t>(FBytes[FPos++]) : 0;
    }
    // Up to N bytes.
    std::string_view Bytes(std::size_t N) {
        const std::string_view Out = FBytes.substr(FPos, N);
        FPos += Out.size();
        return Out;
    }
    std::string_view Rest() { return Bytes(FBytes.size()); }
    // All of the input, wherever reading stands.
    std::string_view Whole() const { return FBytes; }
    std::uint64_t Word() {
        std::uint64_t W = 0;
        for (int i = 0; i < 8; ++i) W = (W << 8) | Byte();
        return W;
    }

  private:
    std::string_view FBytes;
    std::size_t FPos = 0;
};

// The sizes of the pieces a stream is fed in. One byte: its low three bits tell how many size
// bytes follow (none: the stream goes in whole), its high five bits are left to the target. The
// sizes repeat in turn; a size of 0 feeds an empty piece.
class TChunkPlan {
  public:
    explicit TChunkPlan(TInput& In) {
        const std::uint8_t Head = In.Byte();
        FFlags = Head >> 3;
        for (std::size_t i = 0; i < (Head & 7u); ++i) FSizes.push_back(In.Byte());
        for (const std::size_t S : FSizes) FAllEmpty = FAllEmpty && S == 0;
    }

    // The high five bits of the first byte.
    unsigned Flags() const { return FFlags; }

    // The length of the next piece when Left bytes remain; only empty pieces never finish a
    // stream, so after one of them a plan of nothing else feeds the rest.
    std::size_t Next(std::size_t Left) {
        if (FSizes.empty()) return Left;
        if (FAllEmpty) {
            if (FTurn++ == 0) return 0;
            return Left;
        }
        const std::size_t S = FSizes[FTurn++ % FSizes.size()];
        return S < Left ? S : Left;
    }

  private:
    std::vector<std::size_t> FSizes;
    std::size_t FTurn = 0;
    unsigned FFlags = 0;
    bool FAllEmpty = true;
};

// Bytes as UTF-16 text: 0xFF and the two bytes after it (high first) give one unit, any other
// byte the unit of its own value. Seeds stay readable, and every unit can still be reached.
inline std::u16string UnitsOf(std::string_view Bytes) {
    std::u16string Out;
    Out.reserve(Bytes.size());
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        const auto B = static_cast<unsigned char>(Bytes[i]);
        if (B != 0xFF) {
            Out += static_cast<char16_t>(B);
            continue;
        }
        unsigned Unit = 0;
        for (int k = 0; k < 2; ++k) {
            Unit <<= 8;
            if (i + 1 < Bytes.size()) Unit |= static_cast<unsigned char>(Bytes[++i]);
        }
        Out += static_cast<char16_t>(Unit);
    }
    return Out;
}

// A complete reply's lines as text, the way they were cut before replies were kept as bytes:
// decoded whole, the final two characters dropped, every other LF CR pair ending a line, a last
// line without a break a line too (an empty remainder after a break is not).
inline std::vector<std::u16string> TextLines(std::string_view Reply) {
    std::u16string Text = KestrunTS3A::DecodeUtf8Bytes(Reply);
    Text.resize(Text.size() - (Text.size() < 2 ? Text.size() : 2));
    std::vector<std::u16string> Lines;
    std::size_t Start = 0;
    for (std::size_t At = Text.find(u"\n\r"); At != std::u16string::npos;
         At = Text.find(u"\n\r", Start)) {
        Lines.push_back(Text.substr(Start, At - Start));
        Start = At + 2;
    }
    if (Start < Text.size() || Lines.empty()) Lines.push_back(Text.substr(Start));
    return Lines;
}

}  // namespace KestrunFuzz
