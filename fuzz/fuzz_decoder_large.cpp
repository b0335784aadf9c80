// The stream decoder past its limit for decoding bytes as they arrive, where it keeps them in
// blocks until the stream ends: the text must still be that of the whole, with the same line
// feeds, wherever the pieces fall around the switch. The decoder is made with a small limit and
// small blocks (the sizes of a reply are a mebibyte each), so that a run stays cheap and still
// takes the same path; fuzz_decoder covers the decoding itself.
//
// Input: one byte k, a chunk plan (see fuzz_support.h), then the bytes. The stream is the first
// half of the bytes, a block less k of ASCII, then the second half. The halves go in the plan's
// pieces, the padding in one piece: it takes the decoder past its limit at a stroke (a block is
// more than the text that the first half can have made room for), with whatever the first half
// left held back, and k moves the end of the first kept block among the bytes of the second half.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "query/values.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    const std::size_t Short = In.Byte();
    TChunkPlan Plan(In);
    const std::string_view Bytes = In.Rest();
    const std::string_view First = Bytes.substr(0, Bytes.size() / 2);
    // Inputs are at most a few KiB: the text of their first half never has room for a block.
    constexpr std::size_t EagerUnits = 1024, Block = 8192;
    static const std::string Ascii(Block, 'a');
    static std::string Stream;
    const std::string_view Padding = std::string_view(Ascii).substr(Short);

    TUtf8StreamDecoder Decoder(EagerUnits, Block);
    const auto FeedInPieces = [&](std::string_view Part) {
        for (std::size_t Pos = 0; Pos < Part.size();) {
            const std::size_t Piece = Plan.Next(Part.size() - Pos);
            Decoder.Feed(Part.substr(Pos, Piece));
            Pos += Piece;
        }
    };
    FeedInPieces(First);
    Decoder.Feed(Padding);
    FeedInPieces(Bytes.substr(First.size()));
    Decoder.Finish();

    Stream.assign(First);
    Stream += Padding;
    Stream += Bytes.substr(First.size());
    const std::u16string Text = DecodeUtf8Bytes(Stream);
    Require(Decoder.Text() == Text, "a large stream decodes to the text of the whole");
    std::vector<std::size_t> LineFeeds;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'\n') LineFeeds.push_back(i);
    }
    Require(Decoder.LineFeeds() == LineFeeds, "a large stream notes the LFs of its text");
    return 0;
}
