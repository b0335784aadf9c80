// The lines of one reply as the bytes that came, and as text once something asks for it: list
// fills and records read the bytes, and a reply is decoded to UTF-16 only for the callers that
// want its lines as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace KestrunTS3A {

class TReplyLines {
  public:
    // Number of lines: the error line included, the final LF CR not a line of its own.
    std::size_t Count() const { return FEnds.size(); }
    // The bytes of line i, without its LF CR.
    std::string_view Bytes(std::size_t Line) const {
        const std::size_t Start = Line == 0 ? 0 : NextStart(FBytes, FEnds[Line - 1]);
        return std::string_view(FBytes).substr(Start, FEnds[Line] - Start);
    }
    // Where the line after the line end at End starts: past LF CR, or past LF, a byte that the
    // decoder drops, and CR.
    static std::size_t NextStart(std::string_view Bytes, std::size_t End) {
        return End + (Bytes[End + 1] == '\r' ? 2 : 3);
    }
    // The last data line (the one before the error line); empty when there is none.
    std::string_view DataBytes() const {
        return Count() < 2 ? std::string_view() : Bytes(Count() - 2);
    }
    // Every line decoded, on the first call for this reply; later calls give the same strings.
    const std::vector<std::u16string>& Text() const;
    // Line i decoded (without decoding the others).
    std::u16string LineText(std::size_t Line) const;

    // Takes the bytes of a complete reply (its final LF CR already cut off) and where its lines
    // end (the position of the LF of every LF CR pair); Bytes and Ends get the storage of the
    // reply before.
    void Assign(std::string& Bytes, std::vector<std::size_t>& Ends);
    // No lines; the storage is kept.
    void Clear();
    // Hands the reply's bytes to Bytes, which gives its storage in exchange, and tells where the
    // last data line lies in them; no lines are left.
    void HandOver(std::string& Bytes, std::size_t& DataStart, std::size_t& DataSize);
    // Keeps Storage's room for the next reply when it is larger than the room at hand (no lines:
    // after HandOver).
    void KeepStorage(std::string& Storage) {
        if (Storage.capacity() > FBytes.capacity()) FBytes.swap(Storage);
        FBytes.clear();
    }
    // Gives back the storage of a reply far smaller than the one before it held.
    void ReleaseSpare() noexcept;
    // Whether storage of Capacity holding Used is worth giving back: more than a mebibyte, and
    // four times what it holds or more. Below that it is kept from one reply to the next.
    static bool Spare(std::size_t Capacity, std::size_t Used) {
        return Capacity > (std::size_t{1} << 20) && Capacity > 4 * Used;
    }
    void Swap(TReplyLines& Other) noexcept;

  private:
    std::string FBytes;
    std::vector<std::size_t> FEnds;  // where each line ends in FBytes: at the LF of its break
    mutable std::vector<std::u16string> FText;
    mutable bool FDecoded = false;
};

}  // namespace KestrunTS3A
