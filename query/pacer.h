// Keeps the commands of a session within a server's flood limit: no window of the configured
// length ever sees more than the configured number of sends. It only computes; the session
// sleeps for what it says, so that tests can drive it with time points of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace KestrunTS3A {

class TPacer {
  public:
    using TClock = std::chrono::steady_clock;

    // Commands sends in any window of Window; either at 0 or below switches pacing off. Changing
    // the limit forgets the sends so far only when the number of commands changes.
    void Configure(int Commands, std::chrono::milliseconds Window);
    bool Enabled() const { return !FSends.empty(); }
    // How long a send at Now must wait for its turn; zero when it may go at once.
    TClock::duration Delay(TClock::time_point Now) const;
    // Notes a send at Now (no earlier than the sends noted before).
    void Sent(TClock::time_point Now);

  private:
    // The times of the last sends, as a ring: FNext is the oldest once the ring is full.
    std::vector<TClock::time_point> FSends;
    std::size_t FNext = 0;
    std::size_t FCount = 0;
    TClock::duration FWindow{};
};

}  // namespace KestrunTS3A
