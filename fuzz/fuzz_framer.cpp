// The reply framer against its rule written out naively. A stream of replies is fed in pieces,
// as a socket delivers it; each reply must end exactly where the rule ends it, and cut into the
// same lines.
//
// With flag 2, events are on: event lines are spliced into the stream at line starts (where
// the bits of a seed byte say, of kinds and numbers that a second byte picks, so that lines
// repeat), and the framer must frame exactly what the rule frames for the stream with every
// event line taken out, and give each event line once, in order, except a client event
// identical to the event line just before it, which it drops once, whether a reply or a take
// came between them.
//
// Input: a chunk plan (see fuzz_support.h; flag 1: the framer gives back its storage between
// replies instead of keeping it; flag 2: events), with flag 2 two seed bytes, then the stream.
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

// Splices an event line in at line starts of Stream (its start and after each LF CR) while the
// bits of Seed, used in turn, say so. Two bits of Mix each pick the kind of the next line, and
// its number changes every other line, so that some lines repeat the one before them.
std::string Splice(std::string_view Stream, std::uint8_t Seed, std::uint8_t Mix) {
    static constexpr const char* Kinds[] = {"notifycliententerview", "notifyclientleftview",
                                            "notifyclientmoved", "notifyspliced"};
    std::string Out;
    int Turn = 0, Count = 0;
    const auto MaybeEvent = [&] {
        if ((Seed >> (Turn++ % 8)) & 1) {
            const char* Kind = Kinds[(Mix >> (Count % 4 * 2)) & 3];
            Out += std::string(Kind) + " n=" + std::to_string(Count++ / 2) + "|m=\\s\n\r";
        }
    };
    MaybeEvent();
    for (std::size_t i = 0; i < Stream.size(); ++i) {
        Out += Stream[i];
        if (Stream[i] == '\r' && i > 0 && Stream[i - 1] == '\n') MaybeEvent();
    }
    return Out;
}

// The rule for events: the stream is cut into lines at LF CR; a complete line that starts with
// "notify" is an event, all other bytes stay as they are. A client event identical to the event
// before it is a server's duplicate.
std::string TakeEventsOut(std::string_view Stream, std::vector<std::string>& Events) {
    std::string Rest;
    for (std::size_t From = 0; From < Stream.size();) {
        const std::size_t Break = Stream.find("\n\r", From);
        const std::size_t End = Break == npos ? Stream.size() : Break + 2;
        const std::string_view Line = Stream.substr(From, End - From);
        if (Break != npos && Line.starts_with("notify")) {
            const std::string_view Event = Line.substr(0, Line.size() - 2);
            const std::string_view Kind = Event.substr(0, Event.find(' '));
            const bool Client = Kind == "notifycliententerview" || Kind == "notifyclientleftview" ||
                                Kind == "notifyclientmoved";
            if (!(Client && !Events.empty() && Events.back() == Event)) Events.emplace_back(Event);
        } else
            Rest += Line;
        From = End;
    }
    return Rest;
}

// The framer with events on, fed Stream in pieces, replies one after another.
void CheckEvents(TChunkPlan& Plan, std::string_view Stream) {
    std::vector<std::string> WantEvents;
    const std::string Replies = TakeEventsOut(Stream, WantEvents);
    std::vector<std::vector<std::u16string>> Want;
    std::vector<std::size_t> WantSizes;
    for (std::size_t Pos = 0;;) {
        const std::size_t End = NaiveEnd(std::string_view(Replies).substr(Pos));
        if (End == npos) break;
        Want.push_back(NaiveLines(std::string_view(Replies).substr(Pos, End)));
        WantSizes.push_back(End);
        Pos += End;
    }

    TReplyFramer Framer;
    Framer.SetEvents(true);
    std::vector<std::vector<std::u16string>> Got;
    std::vector<std::size_t> Sizes;
    std::vector<std::string> Events, Taken;
    const auto Take = [&] {
        Framer.TakeEvents(Taken);
        Events.insert(Events.end(), Taken.begin(), Taken.end());
    };
    for (std::size_t Taken = 0; Taken < Stream.size();) {
        const std::string_view Piece = Stream.substr(Taken, Plan.Next(Stream.size() - Taken));
        const std::size_t Took = Framer.Feed(Piece);
        Require(Took <= Piece.size(), "Feed takes no more than it is given");
        Taken += Took;
        if (Framer.Complete()) {
            Got.emplace_back();
            Framer.TakeLines(Got.back());
            Sizes.push_back(Framer.Size());
            Framer.Reset();
            // As the session takes them: after each reply, so that repeats span takes.
            Take();
        } else {
            Require(Took == Piece.size(), "an incomplete reply takes every byte fed to it");
        }
    }
    Require(Got == Want, "the replies are those of the stream without its events");
    Require(Sizes == WantSizes, "a reply's size leaves its events out");
    Take();
    Require(Events == WantEvents, "every event once, in order, a client event's repeat dropped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    TChunkPlan Plan(In);
    if (Plan.Flags() & 2) {
        const std::uint8_t Seed = In.Byte();
        const std::uint8_t Mix = In.Byte();
        CheckEvents(Plan, Splice(In.Rest(), Seed, Mix));
        return 0;
    }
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
