// Reply framing: decides, from the bytes fed to it, where one ServerQuery reply ends, and decodes
// the reply while it arrives. It does no I/O; the session feeds it what the socket delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query/values.h"

namespace KestrunTS3A {

// A reply is complete when its bytes end with LF CR and either the reply begins with "error "
// or "error" follows an LF CR pair somewhere in it. Each byte is looked at once, and decoded
// while it is still in the cache, so a reply of any size is framed in time linear in its
// length, without a second pass over it.
class TReplyFramer {
  public:
    // Starts a new reply.
    void Reset();
    // Starts a new reply and gives back all storage (after a failure or a close).
    void Release();
    // Takes bytes up to the end of the reply and returns how many it took: all of them unless
    // the reply completed before their end (the rest belongs to what comes next).
    std::size_t Feed(std::string_view Bytes);
    bool Complete() const { return FComplete; }
    // Bytes of the reply taken so far.
    std::size_t Size() const { return FSize; }

    // Once complete: the reply as lines. The decoded text loses its last two characters (the
    // final LF CR), and every other LF CR pair ends a line. Lines keeps its storage; its first
    // line takes over the decoded text's (usually the one large data line, so it is never
    // copied).
    void TakeLines(std::vector<std::u16string>& Lines);

  private:
    TUtf8StreamDecoder FDecoder;
    std::size_t FSize = 0;
    char FHead[6] = {};  // the first bytes, for the "error " test
    bool FComplete = false;
    bool FMarkerSeen = false;   // the error line has begun
    bool FLastWasLF = false;    // the last byte was LF
    std::uint8_t FMatched = 0;  // length of the prefix of "\n\rerror" that the bytes end with
};

}  // namespace KestrunTS3A
