// The lenient UTF-8 decoder: the stream decoder fed in pieces, the whole-string decoder and the
// one-char-per-byte decoder give one text; the line feeds noted are exactly the LFs of that text;
// and ASCII passes through untouched.
//
// Input: a chunk plan (see fuzz_support.h; flag 1: the second run follows Release rather than
// Reset), then the bytes. Streams past a mebibyte, which the decoder keeps undecoded until their
// end, are fuzz_decoder_large's.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "query/values.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

namespace {

void DecodeInPieces(TUtf8StreamDecoder& Decoder, std::string_view Bytes, TChunkPlan& Plan) {
    for (std::size_t Pos = 0; Pos < Bytes.size();) {
        const std::size_t Piece = Plan.Next(Bytes.size() - Pos);
        Decoder.Feed(Bytes.substr(Pos, Piece));
        Pos += Piece;
    }
    Decoder.Finish();
}

std::vector<std::size_t> LineFeedsOf(const std::u16string& Text) {
    std::vector<std::size_t> At;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'\n') At.push_back(i);
    }
    return At;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    TChunkPlan Plan(In);
    const std::string_view Bytes = In.Rest();

    const std::u16string Whole = DecodeUtf8Bytes(Bytes);
    const std::vector<std::size_t> LineFeeds = LineFeedsOf(Whole);

    TUtf8StreamDecoder Decoder;
    DecodeInPieces(Decoder, Bytes, Plan);
    Require(Decoder.Text() == Whole, "the stream decoder gives the text of the whole");
    Require(Decoder.LineFeeds() == LineFeeds, "LineFeeds are the LFs of the text");
    // Again in the same decoder, whose text still holds the first run (unless released); the
    // plan goes on where it stopped, so the pieces fall differently.
    if (Plan.Flags() & 1)
        Decoder.Release();
    else
        Decoder.Reset();
    DecodeInPieces(Decoder, Bytes, Plan);
    Require(Decoder.Text() == Whole, "a reset decoder gives the same text");
    Require(Decoder.LineFeeds() == LineFeeds, "a reset decoder notes the same LFs");

    std::u16string Widened;
    for (const char B : Bytes) Widened += static_cast<char16_t>(static_cast<unsigned char>(B));
    Require(DecodeUtf8Chars(Widened) == Whole, "DecodeUtf8Chars of the widened bytes agrees");

    // No ASCII byte is taken as part of a longer sequence, and no longer sequence comes out as
    // ASCII: the ASCII of the text is the ASCII of the bytes, in order.
    std::u16string AsciiIn, AsciiOut;
    for (const char B : Bytes) {
        if (static_cast<unsigned char>(B) < 0x80) AsciiIn += static_cast<char16_t>(B);
    }
    for (const char16_t C : Whole) {
        if (C < 0x80) AsciiOut += C;
    }
    Require(AsciiOut == AsciiIn, "ASCII passes through the decoder untouched");
    return 0;
}
