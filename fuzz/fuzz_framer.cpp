// The reply framer against its rule written out naively. A stream of replies is fed in pieces,
// as a socket delivers it; each reply must end exactly where the rule ends it, and cut into the
// same lines.
//
// Input: a chunk plan (see fuzz_support.h; flag 1: the framer gives back its storage between
// replies instead of keeping it), then the stream.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "query/framer.h"
#include "query/values.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Length of the first reply of Stream, or npos: the shortest prefix that ends with LF CR and
// either starts with "error " or holds "\n\rerror".
std::size_t NaiveEnd(std::string_view Stream) {
    const std::size_t Marker = Stream.find("\n\rerror");
    for (std::size_t p = 2; p <= Stream.size(); ++p) {
        const std::string_view Head = Stream.substr(0, p);
        const bool HoldsMarker = Marker != npos && Marker + 7 <= p;
        if (Head.ends_with("\n\r") && (Head.starts_with("error ") || HoldsMarker)) return p;
    }
    return npos;
}

// The decoded reply without its last two characters, cut at LF CR pairs. A last line without a
// break counts; an empty rest after the last break does not.
std::vector<std::u16string> NaiveLines(std::string_view Reply) {
    std::u16string Text = DecodeUtf8Bytes(Reply);
    Text.resize(Text.size() - std::min<std::size_t>(2, Text.size()));
    std::vector<std::u16string> Lines;
    std::size_t From = 0;
    for (std::size_t Break; (Break = Text.find(u"\n\r", From)) != npos; From = Break + 2)
        Lines.push_back(Text.substr(From, Break - From));
    if (From < Text.size() || Lines.empty()) Lines.push_back(Text.substr(From));
    return Lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    TChunkPlan Plan(In);
    const std::string_view Stream = In.Rest();

    // One framer and one line list for every reply, as the session keeps them.
    TReplyFramer Framer;
    std::vector<std::u16string> Lines;
    for (std::size_t Pos = 0; Pos < Stream.size();) {
        if (Plan.Flags() & 1)
            Framer.Release();
        else
            Framer.Reset();
        const std::string_view Rest = Stream.substr(Pos);
        const std::size_t End = NaiveEnd(Rest);
        std::size_t Taken = 0;
        while (Taken < Rest.size() && !Framer.Complete()) {
            const std::string_view Piece = Rest.substr(Taken, Plan.Next(Rest.size() - Taken));
            const std::size_t Took = Framer.Feed(Piece);
            Require(Took <= Piece.size(), "Feed takes no more than it is given");
            Require(Framer.Complete() || Took == Piece.size(),
                    "an incomplete reply takes every byte fed to it");
            Taken += Took;
        }
        Require(Framer.Size() == Taken, "Size counts the bytes taken");
        if (End == npos) {
            Require(!Framer.Complete(), "a reply completes only where the rule ends one");
            break;
        }
        Require(Framer.Complete(), "the reply completes where the rule ends it");
        Require(Taken == End, "the reply takes exactly its bytes");
        Require(Framer.Feed("error id=0 msg=ok\n\r") == 0, "a complete reply takes nothing more");

        Framer.TakeLines(Lines);
        Require(Lines == NaiveLines(Rest.substr(0, End)), "the lines are the rule's lines");
        Pos += End;
    }
    return 0;
}
