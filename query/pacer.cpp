// Sliding window of send times.
#include "query/pacer.h"

namespace KestrunTS3A {

void TPacer::Configure(int Commands, std::chrono::milliseconds Window) {
    FWindow = Window;
    const std::size_t Size = Commands > 0 && Window.count() > 0 ? std::size_t(Commands) : 0;
    if (Size == FSends.size()) return;
    FSends.assign(Size, TClock::time_point{});
    FNext = FCount = 0;
}

TPacer::TClock::duration TPacer::Delay(TClock::time_point Now) const {
    // A send may go once the oldest of the last N sends has left the window that would hold it.
    if (FSends.empty() || FCount < FSends.size()) return TClock::duration::zero();
    const TClock::time_point Turn = FSends[FNext] + FWindow;
    return Turn > Now ? Turn - Now : TClock::duration::zero();
}

void TPacer::Sent(TClock::time_point Now) {
    if (FSends.empty()) return;
    FSends[FNext] = Now;
    FNext = (FNext + 1) % FSends.size();
    if (FCount < FSends.size()) ++FCount;
}

}  // namespace KestrunTS3A
