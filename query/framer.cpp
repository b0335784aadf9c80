#include "query/framer.h"

#include <algorithm>
#include <cstring>

namespace KestrunTS3A {
namespace {

constexpr std::string_view Marker = "\n\rerror";
constexpr std::string_view ErrorFirst = "error ";

// Cuts Text (already without its final two characters) at the LF CR pairs; LineFeeds holds
// the position of every LF in it, perhaps a few past its end. The first line swaps its storage
// with Text.
void CutLines(std::u16string& Text, const std::vector<std::size_t>& LineFeeds,
              std::vector<std::u16string>& Lines) {
    thread_local std::vector<std::size_t> Ends;
    Ends.clear();
    for (const std::size_t At : LineFeeds) {
        if (At + 1 < Text.size() && Text[At + 1] == u'\r') Ends.push_back(At);
    }
    // A last line without a break is a line too; an empty remainder after a break is not.
    const std::size_t Start = Ends.empty() ? 0 : Ends.back() + 2;
    if (Start < Text.size() || Ends.empty()) Ends.push_back(Text.size());

    Lines.resize(Ends.size());
    for (std::size_t i = 1; i < Ends.size(); ++i) {
        const std::size_t From = Ends[i - 1] + 2;
        Lines[i].assign(Text, From, Ends[i] - From);
    }
    Text.resize(Ends[0]);
    Lines[0].swap(Text);
}

void DropLastTwo(std::u16string& Text) {
    Text.resize(Text.size() - std::min<std::size_t>(2, Text.size()));
}

}  // namespace

void TReplyFramer::Reset() {
    FDecoder.Reset();
    FSize = 0;
    FComplete = false;
    FMarkerSeen = false;
    FLastWasLF = false;
    FMatched = 0;
}

void TReplyFramer::Release() {
    Reset();
    FDecoder.Release();
}

std::size_t TReplyFramer::Feed(std::string_view Bytes) {
    if (FComplete) return 0;
    const char* const Data = Bytes.data();
    const std::size_t Size = Bytes.size();
    std::size_t i = 0;
    while (i < Size) {
        // Between line ends nothing can change the state: skip to the next LF at memchr speed.
        // The first bytes of a reply are looked at one by one for the "error " prefix.
        if (FMatched == 0 && !FLastWasLF && FSize + i >= ErrorFirst.size()) {
            const void* Next = std::memchr(Data + i, '\n', Size - i);
            if (Next == nullptr) {
                i = Size;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const char*>(Next) - Data);
        }
        const char Byte = Data[i];
        if (FSize + i < ErrorFirst.size()) {
            FHead[FSize + i] = Byte;
            if (FSize + i + 1 == ErrorFirst.size() &&
                std::string_view(FHead, ErrorFirst.size()) == ErrorFirst) {
                FMarkerSeen = true;
            }
        }
        ++i;
        if (Byte == '\r' && FLastWasLF && FMarkerSeen) {
            FComplete = true;
            break;
        }
        FLastWasLF = Byte == '\n';
        if (FMatched < Marker.size() && Byte == Marker[FMatched]) {
            if (++FMatched == Marker.size()) {
                FMarkerSeen = true;
                FMatched = 0;
            }
        } else {
            FMatched = FLastWasLF ? 1 : 0;
        }
    }
    FSize += i;
    FDecoder.Feed(Bytes.substr(0, i));
    if (FComplete) FDecoder.Finish();
    return i;
}

void TReplyFramer::TakeLines(std::vector<std::u16string>& Lines) {
    std::u16string& Text = FDecoder.Text();
    DropLastTwo(Text);
    CutLines(Text, FDecoder.LineFeeds(), Lines);
}

}  // namespace KestrunTS3A
