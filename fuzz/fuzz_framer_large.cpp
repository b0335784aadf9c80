// The framer past its first buffer, where it keeps a reply in blocks and joins them once the
// reply is complete: the lines must still be those of the whole reply, wherever the pieces fall
// around the switch and the block ends, also for a second reply that reuses the storage of the
// first. The framer is made with a small buffer and small blocks (a reply's are a mebibyte each),
// so that a run stays cheap and still takes the same path; fuzz_framer covers the framing itself.
//
// Input: one byte (low six bits: the first buffer's size), one byte (low six bits: the block
// size less one), a chunk plan (see fuzz_support.h), then the reply's bytes; the reply gets an
// error line so that it completes.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "query/framer.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    const std::size_t Eager = In.Byte() & 63u;
    const std::size_t Block = 1 + (In.Byte() & 63u);
    TChunkPlan Plan(In);
    const std::string Reply = std::string(In.Rest()) + "\n\rerror id=0 msg=ok\n\r";

    TReplyFramer Framer(Eager, Block);
    TReplyLines Lines;
    for (int Round = 0; Round < 2; ++Round) {
        Framer.Reset();
        std::size_t Fed = 0;
        while (!Framer.Complete()) {
            const std::size_t Piece = Plan.Next(Reply.size() - Fed);
            Fed += Framer.Feed(std::string_view(Reply).substr(Fed, Piece));
        }
        Require(Framer.Size() == Fed, "the framer counts the reply's bytes");
        Framer.TakeLines(Lines);
        Require(Lines.Text() == TextLines(std::string_view(Reply).substr(0, Fed)),
                "a reply kept in blocks gives the lines of the whole");
    }
    return 0;
}
