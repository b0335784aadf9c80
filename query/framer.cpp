#include "query/framer.h"

#include <algorithm>
#include <cstring>

namespace KestrunTS3A {
namespace {

constexpr std::string_view Marker = "\n\rerror";
constexpr std::string_view ErrorFirst = "error ";
constexpr std::string_view EventWord = "notify";
constexpr std::size_t npos = std::string_view::npos;

// The client events that a server duplicates for overlapping registrations.
bool IsClientViewEvent(std::string_view Line) {
    const std::string_view Word = Line.substr(0, Line.find(' '));
    return Word == "notifycliententerview" || Word == "notifyclientleftview" ||
           Word == "notifyclientmoved";
}

// The position just past the first LF CR at or after From, or npos when there is none yet.
std::size_t PastLineBreak(const char* Data, std::size_t Size, std::size_t From) {
    for (std::size_t i = From;;) {
        const void* Next = std::memchr(Data + i, '\n', Size - i);
        if (Next == nullptr) return npos;
        i = static_cast<std::size_t>(static_cast<const char*>(Next) - Data) + 1;
        if (i == Size) return npos;
        if (Data[i] == '\r') return i + 1;
    }
}

// The length of the event line that starts Data, LF CR included, when all of it is there; else
// 0 (not an event, or not complete yet).
std::size_t WholeEvent(const char* Data, std::size_t Size) {
    if (Size < EventWord.size() || std::memcmp(Data, EventWord.data(), EventWord.size()) != 0)
        return 0;
    const std::size_t End = PastLineBreak(Data, Size, EventWord.size());
    return End == npos ? 0 : End;
}

}  // namespace

void TReplyFramer::Reset() {
    FBytes.clear();
    FBlocks.clear();
    FBlockBytes = 0;
    FLineEnds.clear();
    FLFHigh = false;
    FSize = 0;
    FComplete = false;
    FMarkerSeen = false;
    FLastWasLF = false;
    FMatched = 0;
}

void TReplyFramer::Release() {
    Reset();
    std::string().swap(FBytes);
    std::vector<std::string>().swap(FBlocks);
    std::vector<std::size_t>().swap(FLineEnds);
    FLine = TLine::Start;
    FLastLF = false;
    std::string().swap(FEventBytes);
    std::vector<std::string>().swap(FEventLines);
    FEventCount = 0;
    FEventHeld = 0;
    std::string().swap(FLastEvent);
    std::string().swap(FStray);
}

void TReplyFramer::SetEvents(bool On) {
    if (On && !FEvents) {
        FLine = TLine::Start;
        FLastLF = false;
    }
    FEvents = On;
}

std::size_t TReplyFramer::Feed(std::string_view Bytes) {
    if (FComplete) return 0;
    // Without events the reply rule sees every byte at once: not one test more per byte.
    return FEvents ? FeedLines(Bytes, false) : FeedReply<false>(Bytes);
}

void TReplyFramer::FeedIdle(std::string_view Bytes) {
    if (!FEvents) {
        FStray.append(Bytes);
        return;
    }
    FeedLines(Bytes, true);
}

void TReplyFramer::TakeEvents(std::vector<std::string>& Lines, bool DropRepeats) {
    // The lines change places with Lines' strings, which keep the next events: no line is
    // copied but the last one, for the next take.
    Lines.resize(FEventCount);
    std::size_t Kept = 0;
    const std::string* Last = &FLastEvent;
    // Each line is compared once with the one before it: linear in the bytes of the events.
    for (std::size_t k = 0; k < FEventCount; ++k) {
        std::string& Line = FEventLines[k];
        if (DropRepeats && Line == *Last && IsClientViewEvent(Line)) continue;
        Lines[Kept].swap(Line);
        Last = &Lines[Kept++];
    }
    Lines.resize(Kept);
    if (Last != &FLastEvent) FLastEvent = *Last;
    FEventCount = 0;
    FEventHeld = 0;
}

std::string& TReplyFramer::NewEventLine(std::size_t Bytes) {
    if (FEventCount == FEventLines.size()) FEventLines.emplace_back();
    FEventHeld += Bytes;
    return FEventLines[FEventCount++];
}

void TReplyFramer::TakeStray(std::string& Out) {
    Out += FStray;
    FStray.clear();
}

std::size_t TReplyFramer::LineEnd(const char* Data, std::size_t Size, std::size_t From) {
    if (From >= Size) return npos;
    if (FLastLF && Data[From] == '\r') {
        FLastLF = false;
        return From + 1;
    }
    const std::size_t End = PastLineBreak(Data, Size, From);
    FLastLF = End == npos && Data[Size - 1] == '\n';
    return End;
}

// Each line is sorted once, by its first bytes; its remaining bytes are only searched for the
// line end (at memchr speed) and handed on in one piece, so the cost stays linear and close to
// that of the reply rule alone.
std::size_t TReplyFramer::FeedLines(std::string_view Bytes, bool Idle) {
    const char* const Data = Bytes.data();
    const std::size_t Size = Bytes.size();
    std::size_t i = 0;
    while (i < Size) {
        switch (FLine) {
            case TLine::Start:
                FLine = TLine::Probe;
                FProbe = 0;
                FProbeIdle = Idle;
                [[fallthrough]];
            case TLine::Probe: {
                while (i < Size && FProbe < EventWord.size() && Data[i] == EventWord[FProbe]) {
                    ++FProbe;
                    ++i;
                }
                if (FProbe == EventWord.size()) {
                    FLine = TLine::Event;
                    FEventBytes.append(EventWord);
                    FLastLF = false;
                } else if (i < Size) {
                    // Not an event: the bytes held while it was undecided belong to the line.
                    const std::string_view Held = EventWord.substr(0, FProbe);
                    FLastLF = false;
                    if (Idle || FProbeIdle) {
                        FLine = TLine::Stray;
                        FStray += Held;
                    } else {
                        FLine = TLine::Reply;
                        FeedReply<true>(Held);  // letters: no line end, no completion
                    }
                }
                break;
            }
            case TLine::Reply: {
                if (Idle) {
                    // Only after a reply that failed; its rest is of no use to anyone.
                    FLine = TLine::Stray;
                    break;
                }
                i += FeedReply<true>(std::string_view(Data + i, Size - i));
                if (FComplete) {
                    FLine = TLine::Start;  // the reply ends with its line
                    return i;
                }
                if (FReplyLineEnded) FLine = TLine::Start;
                break;
            }
            case TLine::Event: {
                const std::size_t End = LineEnd(Data, Size, i);
                const std::size_t Stop = End == npos ? Size : End;
                FEventBytes.append(Data + i, Stop - i);
                i = Stop;
                if (End != npos) {
                    FEventBytes.resize(FEventBytes.size() - 2);
                    NewEventLine(FEventBytes.size()).swap(FEventBytes);
                    FEventBytes.clear();
                    FLine = TLine::Start;
                }
                break;
            }
            case TLine::Stray: {
                const std::size_t End = LineEnd(Data, Size, i);
                const std::size_t Stop = End == npos ? Size : End;
                FStray.append(Data + i, Stop - i);
                i = Stop;
                if (End != npos) FLine = TLine::Start;
                break;
            }
        }
    }
    return i;
}

// With Events, an event line that lies whole in Bytes after a line end is set aside right here,
// and the reply framed on as if it had not been there; at a line end where one may begin but is
// not whole yet (the next byte is "n" and its rest is cut off, or there is no next byte yet), it
// stops, so that the caller sorts the next line. One pass over the bytes either way.
template <bool Events>
std::size_t TReplyFramer::FeedReply(std::string_view Bytes) {
    const char* const Data = Bytes.data();
    const std::size_t Size = Bytes.size();
    std::size_t i = 0;
    // Where the reply's bytes of this piece begin since the last event set aside, and the
    // reply's position of Data[0], which counts no event line (unsigned: Base can wrap below
    // zero once events are set aside; Base + i never does).
    std::size_t Piece = 0;
    std::size_t Base = FSize;
    if constexpr (Events) FReplyLineEnded = false;
    while (i < Size) {
        // Between line ends nothing can change the state: skip to the next LF at memchr speed.
        // The first bytes of a reply are looked at one by one for the "error " prefix.
        if (FMatched == 0 && !FLastWasLF && !FLFHigh && Base + i >= ErrorFirst.size()) {
            const void* Next = std::memchr(Data + i, '\n', Size - i);
            if (Next == nullptr) {
                i = Size;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const char*>(Next) - Data);
        }
        const char Byte = Data[i];
        if (Base + i < ErrorFirst.size()) {
            FHead[Base + i] = Byte;
            if (Base + i + 1 == ErrorFirst.size() &&
                std::string_view(FHead, ErrorFirst.size()) == ErrorFirst) {
                FMarkerSeen = true;
            }
        }
        ++i;
        if (Byte == '\r' && FLastWasLF && FMarkerSeen) {
            FComplete = true;
            break;
        }
        const bool LineEnd = Byte == '\r' && FLastWasLF;
        if (LineEnd) {
            FLineEnds.push_back(Base + i - 2);
        } else if (Byte == '\r' && FLFHigh) {
            // LF, one byte of 0x80 or more, CR: the decoder drops a lone such byte, so the text
            // holds an LF CR pair there, and the reply's lines have always been cut at it.
            FLineEnds.push_back(Base + i - 3);
        }
        FLFHigh = FLastWasLF && static_cast<unsigned char>(Byte) >= 0x80;
        FLastWasLF = Byte == '\n';
        if (FMatched < Marker.size() && Byte == Marker[FMatched]) {
            if (++FMatched == Marker.size()) {
                FMarkerSeen = true;
                FMatched = 0;
            }
        } else {
            FMatched = FLastWasLF ? 1 : 0;
        }
        if constexpr (Events) {
            // Most lines are followed by one that cannot be an event: two tests.
            if (LineEnd && (i == Size || Data[i] == 'n')) {
                std::size_t Length = 0;
                while (i < Size && (Length = WholeEvent(Data + i, Size - i)) != 0) {
                    // Nothing of the reply's state changes: its next line follows this LF CR.
                    Keep(std::string_view(Data + Piece, i - Piece));
                    NewEventLine(Length - 2).assign(Data + i, Length - 2);
                    Base -= Length;
                    i += Length;
                    Piece = i;
                }
                if (i == Size || Data[i] == 'n') {
                    FReplyLineEnded = true;
                    break;
                }
            }
        }
    }
    FSize = Base + i;
    Keep(std::string_view(Data + Piece, i - Piece));
    if (FComplete && FBlockBytes > 0) {
        // Sized once, so that the reply is never held twice; each block is given back as soon
        // as it is copied.
        FBytes.reserve(FBytes.size() + FBlockBytes);
        for (std::string& Block : FBlocks) {
            FBytes += Block;
            std::string().swap(Block);
        }
        FBlocks.clear();
        FBlockBytes = 0;
    }
    return i;
}

void TReplyFramer::Keep(std::string_view Bytes) {
    if (FBlockBytes == 0) {
        const std::size_t Need = FBytes.size() + Bytes.size();
        if (Need <= FBytes.capacity() || Need <= FEagerBytes) {
            FBytes.append(Bytes);
            return;
        }
    }
    FBlockBytes += Bytes.size();
    while (!Bytes.empty()) {
        if (FBlocks.empty() || FBlocks.back().size() == FBlocks.back().capacity()) {
            FBlocks.emplace_back().reserve(std::max(FBlock, Bytes.size()));
        }
        std::string& Block = FBlocks.back();
        const std::size_t Piece = std::min(Bytes.size(), Block.capacity() - Block.size());
        Block.append(Bytes.substr(0, Piece));
        Bytes.remove_prefix(Piece);
    }
}

void TReplyFramer::TakeLines(TReplyLines& Lines) {
    FBytes.resize(FBytes.size() - std::min<std::size_t>(2, FBytes.size()));
    // A last line without a break is a line too; a remainder after a break that decodes to
    // nothing is not: no bytes, or a lone byte of 0x80 or more, which the decoder drops.
    const std::size_t Start =
        FLineEnds.empty() ? 0 : TReplyLines::NextStart(FBytes, FLineEnds.back());
    const std::size_t Rest = FBytes.size() - Start;
    const bool Empty =
        Rest == 0 || (Rest == 1 && static_cast<unsigned char>(FBytes[Start]) >= 0x80);
    if (!Empty || FLineEnds.empty()) FLineEnds.push_back(FBytes.size());
    const std::size_t Taken = FBytes.size();
    Lines.Assign(FBytes, FLineEnds);
    // What came back is the storage of the reply before: kept for the next one, unless it is
    // far larger than replies are now.
    FBytes.clear();
    FLineEnds.clear();
    if (TReplyLines::Spare(FBytes.capacity(), Taken)) std::string().swap(FBytes);
}

void TReplyFramer::TakeLines(std::vector<std::u16string>& Lines) {
    TReplyLines Taken;
    TakeLines(Taken);
    Lines = Taken.Text();
}

}  // namespace KestrunTS3A
