#include "query/framer.h"

#include <cstring>

namespace KestrunTS3A {
namespace {

constexpr std::string_view Marker = "\n\rerror";
constexpr std::string_view ErrorFirst = "error ";

}  // namespace

void TReplyFramer::Reset() {
    FBuffer.clear();
    FComplete = false;
    FMarkerSeen = false;
    FLastWasLF = false;
    FMatched = 0;
}

std::size_t TReplyFramer::Feed(std::string_view Bytes) {
    if (FComplete) return 0;
    const char* const Data = Bytes.data();
    const std::size_t Size = Bytes.size();
    std::size_t i = 0;
    while (i < Size) {
        // Between line ends nothing can change the state: skip to the next LF at memchr speed.
        // The first bytes of a reply are looked at one by one for the "error " prefix.
        if (FMatched == 0 && !FLastWasLF && FBuffer.size() + i >= ErrorFirst.size()) {
            const void* Next = std::memchr(Data + i, '\n', Size - i);
            if (Next == nullptr) {
                i = Size;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const char*>(Next) - Data);
        }
        const char Byte = Data[i++];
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
        if (FBuffer.size() + i == ErrorFirst.size()) {
            std::string Start = FBuffer;
            Start.append(Data, i);
            if (Start == ErrorFirst) FMarkerSeen = true;
        }
    }
    FBuffer.append(Data, i);
    return i;
}

std::vector<std::u16string> TReplyFramer::SplitLines(std::u16string_view Reply) {
    if (Reply.size() >= 2 && Reply[Reply.size() - 2] == u'\n' && Reply.back() == u'\r') {
        Reply.remove_suffix(2);
    }
    std::vector<std::u16string> Lines;
    std::size_t Start = 0;
    for (;;) {
        std::size_t End = Reply.find(u"\n\r", Start);
        if (End == std::u16string_view::npos) {
            // A last line without a break is a line too; an empty remainder after a break is not.
            if (Start < Reply.size() || Lines.empty()) Lines.emplace_back(Reply.substr(Start));
            break;
        }
        Lines.emplace_back(Reply.substr(Start, End - Start));
        Start = End + 2;
    }
    return Lines;
}

}  // namespace KestrunTS3A
