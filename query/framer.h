// Reply framing: decides, from the bytes fed to it, where one ServerQuery reply ends, and keeps
// the reply's bytes and where its lines end. Once server events are switched on, it also takes the
// event lines out of the stream, wherever they arrive. It does no I/O; the session feeds it what
// the socket delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reply_lines.h"

namespace KestrunTS3A {

// A reply is complete when its bytes end with LF CR and either the reply begins with "error "
// or "error" follows an LF CR pair somewhere in it. Each line end is looked at once, and the
// bytes between them are only copied, so a reply of any size is framed in time linear in its
// length, without a second pass over it.
//
// With events on, a line that starts with "notify" is an event and never part of a reply: it is
// set aside whenever it arrives (before a reply, between its lines, split across pieces), and
// the reply is framed exactly as if it had not been there. Events are recognised at line starts
// only, so a reply line that merely holds the word is never taken for one. With events off, the
// bytes go straight to the reply rule, as if this class knew nothing of events.
class TReplyFramer {
  public:
    TReplyFramer() = default;
    // A reply is kept in one buffer as it arrives up to EagerBytes; a reply larger than the
    // storage at hand is then kept in blocks of Block bytes, and joined once it is complete. The
    // defaults suit replies; small sizes reach the blocks with small replies.
    TReplyFramer(std::size_t EagerBytes, std::size_t Block)
        : FEagerBytes(EagerBytes), FBlock(Block) {}
    // Starts a new reply. An event line (or a stray line) that began before goes on.
    void Reset();
    // Starts a new reply and gives back all storage (after a failure or a close); forgets any
    // line in progress and the events not yet taken.
    void Release();
    // Takes bytes up to the end of the reply and returns how many it took: all of them unless
    // the reply completed before their end (the rest belongs to what comes next).
    std::size_t Feed(std::string_view Bytes);
    bool Complete() const { return FComplete; }
    // Bytes of the reply taken so far; event lines among them do not count.
    std::size_t Size() const { return FSize; }

    // Switched on once the connection registered for events. Switching on assumes that the
    // stream is at a line start (between two replies).
    void SetEvents(bool On);
    bool Events() const { return FEvents; }
    // Bytes that arrived while no reply was awaited. Event lines become events; every other
    // byte is stray (the rest of an unawaited reply, a line the server sent by itself) and is
    // kept for TakeStray, also when its line goes on after the next reply began.
    void FeedIdle(std::string_view Bytes);
    // The event lines complete so far, in order of arrival, without their LF CR, in place of
    // what Lines held (its strings' storage is reused); forgotten here. With DropRepeats, a
    // notifycliententerview, notifyclientleftview or notifyclientmoved line identical to the
    // event line just before it on the connection (also when a reply or an earlier take came
    // between them) is left out: a server sends those twice to a connection registered for both
    // server and channel events. Other kinds are always kept; they can repeat for real.
    bool HasEvents() const { return FEventCount > 0; }
    void TakeEvents(std::vector<std::string>& Lines, bool DropRepeats = true);
    // The stray bytes so far, appended to Out and forgotten here.
    void TakeStray(std::string& Out);
    // Bytes held for an event line not yet complete and for stray lines not yet taken.
    std::size_t Held() const { return FEventHeld + FEventBytes.size() + FStray.size(); }

    // Once complete: the reply as lines. The reply loses its last two bytes (the final LF CR),
    // and every other LF CR pair ends a line (also one with a lone byte of 0x80 or more between
    // LF and CR, which decodes to nothing: the lines are those of the decoded text); a last line
    // without a break is a line too, an empty remainder after a break is not. The bytes are handed
    // over, not copied: Lines gives its storage of the reply before in exchange.
    void TakeLines(TReplyLines& Lines);
    // The same, decoded.
    void TakeLines(std::vector<std::u16string>& Lines);

  private:
    // What the current line of the stream is, as far as it is known.
    enum class TLine : std::uint8_t {
        Start,  // nothing of it seen yet
        Probe,  // FProbe bytes seen, all matching the start of "notify"
        Reply,  // a line of the reply
        Event,  // an event line, collected in FEventBytes
        Stray,  // a line that began while no reply was awaited, collected in FStray
    };
    // The reply rule alone, fed only the reply's bytes.
    template <bool Events>
    std::size_t FeedReply(std::string_view Bytes);
    // Sorts Bytes into reply, event and stray lines; Idle: no reply is awaited.
    std::size_t FeedLines(std::string_view Bytes, bool Idle);
    // Where the current line ends: the position just past its LF CR, or npos when it goes on past
    // Size (FLastLF then tells whether its last byte was LF).
    std::size_t LineEnd(const char* Data, std::size_t Size, std::size_t From);
    // The string for the next complete event line, of Bytes bytes.
    std::string& NewEventLine(std::size_t Bytes);

    // Keeps reply bytes: in FBytes while it has room, else in blocks.
    void Keep(std::string_view Bytes);

    // The reply's bytes. A reply that outgrows the storage at hand is kept in FBlocks as it came:
    // growing one buffer would hold the old and the new copy at once, twice its size each time.
    // Joined into FBytes, sized once, when the reply is complete.
    std::string FBytes;
    std::vector<std::string> FBlocks;
    std::size_t FBlockBytes = 0;
    std::size_t FEagerBytes = std::size_t{256} << 10;
    std::size_t FBlock = std::size_t{256} << 10;
    std::vector<std::size_t> FLineEnds;  // the position of the LF of each LF CR pair so far
    std::size_t FSize = 0;
    char FHead[6] = {};  // the first bytes, for the "error " test
    bool FComplete = false;
    bool FMarkerSeen = false;   // the error line has begun
    bool FLastWasLF = false;    // the last byte was LF
    bool FLFHigh = false;       // the last two bytes were LF and one of 0x80 or more
    std::uint8_t FMatched = 0;  // length of the prefix of "\n\rerror" that the bytes end with

    bool FEvents = false;
    TLine FLine = TLine::Start;
    std::uint8_t FProbe = 0;
    bool FProbeIdle = false;       // the line being probed began while no reply was awaited
    bool FLastLF = false;          // the last byte of the current event or stray line was LF
    bool FReplyLineEnded = false;  // FeedReply<true> stopped at a line end
    // The event lines complete and not yet taken: the first FEventCount of FEventLines (the
    // strings after them are storage for later lines), FEventHeld bytes in all; and the bytes of
    // the one in progress.
    std::vector<std::string> FEventLines;
    std::size_t FEventCount = 0;
    std::size_t FEventHeld = 0;
    std::string FEventBytes;
    std::string
        FLastEvent;  // the last event line taken, for DropRepeats; empty on a new connection
    std::string FStray;
};

}  // namespace KestrunTS3A
