// The input of the list fuzz targets: a reply framed as the session frames it, and the keys to
// look up in its data line. Shared by the targets that hold the list fill and the list view
// against the text path and each other.
//
// Input: a chunk plan (see fuzz_support.h), one byte whose low three bits give n, n bytes of key
// lengths (low four bits), then the n keys' bytes one after another, then the reply's bytes; the
// reply gets an error line so that it completes. More keys come from the decoded data line.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "query/framer.h"
#include "query/session.h"

namespace KestrunFuzz {

// The list fill is for the session's own methods; the fuzz targets reach it as one of them.
struct TAccess : KestrunTS3A::TKestrunTS3 {
    using KestrunTS3A::TKestrunTS3::TListFill;
};

struct TListInput {
    std::string Reply;    // the input's reply with its error line
    std::size_t Fed = 0;  // its bytes up to the end of the first complete reply
    KestrunTS3A::TReplyLines Lines;
    std::u16string DataText;  // the data line, decoded
    // A deque: the text index keeps views of them.
    std::deque<std::u16string> Keys;
};

// Keys of the first items of Line, and one unit shorter: keys that are there.
inline void AddKeysOf(std::u16string_view Line, std::deque<std::u16string>& Keys) {
    constexpr std::size_t MaxLineKeys = 12;
    std::size_t From = 0;
    for (std::size_t n = 0; n < MaxLineKeys / 2 && From <= Line.size(); ++n) {
        const std::size_t End = std::min(Line.find_first_of(u" |", From), Line.size());
        const std::u16string_view Key =
            Line.substr(From, End - From).substr(0, Line.substr(From).find(u'='));
        Keys.emplace_back(Key);
        if (!Key.empty()) Keys.emplace_back(Key.substr(0, Key.size() - 1));
        From = End + 1;
    }
}

// Reads the input, frames the reply in the plan's pieces (it may complete early, at its own
// error line; then just that reply counts) and collects the keys.
inline TListInput ReadListInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace KestrunTS3A;
    TInput In(Data, Size);
    TChunkPlan Plan(In);
    TListInput Out;
    std::vector<std::size_t> Lengths(In.Byte() & 7);
    for (std::size_t& L : Lengths) L = In.Byte() & 15;
    for (const std::size_t L : Lengths) Out.Keys.push_back(DecodeUtf8Bytes(In.Bytes(L)));
    Out.Reply = std::string(In.Rest()) + "\n\rerror id=0 msg=ok\n\r";
    TReplyFramer Framer;
    while (!Framer.Complete()) {
        const std::size_t Piece = Plan.Next(Out.Reply.size() - Out.Fed);
        Out.Fed += Framer.Feed(std::string_view(Out.Reply).substr(Out.Fed, Piece));
    }
    Framer.TakeLines(Out.Lines);
    const std::vector<std::u16string> Text =
        TextLines(std::string_view(Out.Reply).substr(0, Out.Fed));
    Out.DataText = Text.size() < 2 ? u"" : Text[Text.size() - 2];
    AddKeysOf(Out.DataText, Out.Keys);
    return Out;
}

}  // namespace KestrunFuzz
