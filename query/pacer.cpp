// Sliding window of send times.
#include "query/pacer.h"

#include <algorithm>

namespace KestrunTS3A {
namespace {
// Sends kept while pacing is off or its limit is small: a server's limit is rarely larger.
constexpr std::size_t KMinHistory = 64;
}  // namespace

void TPacer::Configure(int Commands, std::chrono::milliseconds Window,
                       std::chrono::milliseconds Margin) {
    const bool On = Commands > 0 && Window.count() > 0;
    FCommands = On ? static_cast<std::size_t>(Commands) : 0;
    FWindow = On ? TClock::duration(Window) : TClock::duration::zero();
    FMargin = std::max(Margin, std::chrono::milliseconds::zero());
}

TPacer::TClock::duration TPacer::Delay(TClock::time_point Now) const {
    // A send may go once the oldest of the last N sends has left the window that would hold it.
    if (FCommands == 0 || FSends.size() < FCommands) return TClock::duration::zero();
    const TClock::time_point Turn = FSends[FSends.size() - FCommands] + FWindow + FMargin;
    return Turn > Now ? Turn - Now : TClock::duration::zero();
}

void TPacer::Sent(TClock::time_point Now) {
    FSends.push_back(Now);
    while (FSends.size() > std::max(FCommands, KMinHistory)) FSends.pop_front();
}

}  // namespace KestrunTS3A
