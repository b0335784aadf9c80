// The lines of one reply, decoded when first asked for.
#include "query/reply_lines.h"

#include <utility>

#include "query/values.h"

namespace KestrunTS3A {
const std::vector<std::u16string>& TReplyLines::Text() const {
    if (!FDecoded) {
        FText.resize(Count());
        for (std::size_t i = 0; i < Count(); ++i) DecodeUtf8Into(Bytes(i), FText[i]);
        FDecoded = true;
    }
    return FText;
}

std::u16string TReplyLines::LineText(std::size_t Line) const {
    return FDecoded ? FText[Line] : DecodeUtf8Bytes(Bytes(Line));
}

void TReplyLines::Assign(std::string& Bytes, std::vector<std::size_t>& Ends) {
    FBytes.swap(Bytes);
    FEnds.swap(Ends);
    FDecoded = false;
}

void TReplyLines::Clear() {
    FBytes.clear();
    FEnds.clear();
    FDecoded = false;
}

void TReplyLines::HandOver(std::string& Bytes, std::size_t& DataStart, std::size_t& DataSize) {
    const std::string_view Data = DataBytes();
    DataStart = Data.empty() ? 0 : static_cast<std::size_t>(Data.data() - FBytes.data());
    DataSize = Data.size();
    FBytes.swap(Bytes);
    Clear();
}

void TReplyLines::ReleaseSpare() noexcept {
    // The storage is kept from one reply to the next, which saves allocating and faulting in
    // megabytes per large reply; one huge reply must not pin its memory for ever.
    if (Spare(FBytes.capacity(), FBytes.size())) FBytes.shrink_to_fit();
    // Text of an earlier reply, no longer asked for.
    if (!FDecoded) {
        for (std::u16string& Line : FText) {
            if (Spare(Line.capacity() * sizeof(char16_t), 0)) std::u16string().swap(Line);
        }
    }
}

void TReplyLines::Swap(TReplyLines& Other) noexcept {
    FBytes.swap(Other.FBytes);
    FEnds.swap(Other.FEnds);
    FText.swap(Other.FText);
    std::swap(FDecoded, Other.FDecoded);
}

}  // namespace KestrunTS3A
