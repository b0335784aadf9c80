// Reply framing: decides, from the bytes fed to it, where one ServerQuery reply ends. It does no
// I/O; the session feeds it what the socket delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KestrunTS3A {

// A reply is complete when the bytes end with LF CR and either the reply begins with "error "
// or "error" follows an LF CR pair somewhere in it. The test is incremental: each byte is looked
// at once, so a reply of any size is framed in time linear in its length.
class TReplyFramer {
public:
    // Starts a new reply; the buffer is emptied.
    void Reset();
    // Takes bytes up to the end of the reply and returns how many it took: all of them unless
    // the reply completed before their end (the rest belongs to what comes next).
    std::size_t Feed(std::string_view Bytes);
    bool Complete() const { return FComplete; }
    // The raw bytes of the reply read so far (kept after completion until Reset).
    std::string_view Buffer() const { return FBuffer; }

    // Cuts a complete, decoded reply into lines: the final LF CR is dropped, every other LF CR
    // pair ends a line.
    static std::vector<std::u16string> SplitLines(std::u16string_view Reply);

private:
    std::string FBuffer;
    bool FComplete = false;
    bool FMarkerSeen = false;     // the error line has begun
    bool FLastWasLF = false;      // the last byte was LF
    std::uint8_t FMatched = 0;    // length of the prefix of "\n\rerror" that the bytes end with
};

}  // namespace KestrunTS3A
