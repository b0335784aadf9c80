// Keeps the commands of a session within a server's flood limit: no window of the configured
// length ever sees more than the configured number of sends, with a margin for jitter on the
// way. It only computes; the session sleeps for what it says, so that tests can drive it with
// time points of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace KestrunTS3A {

class TPacer {
  public:
    using TClock = std::chrono::steady_clock;
    // A server counts a command when it arrives: a first command that travels a little longer
    // than a later one would otherwise let one command too many into the server's window.
    static constexpr std::chrono::milliseconds KDefaultMargin{100};

    // Commands sends in any window of Window; either at 0 or below switches pacing off. Every
    // send is counted whether pacing is on or not, so a new limit applies to what was already
    // sent. Each send waits Margin longer than the window strictly needs.
    void Configure(int Commands, std::chrono::milliseconds Window,
                   std::chrono::milliseconds Margin = KDefaultMargin);
    bool Enabled() const { return FCommands > 0; }
    // How long a send at Now must wait for its turn; zero when the window has room.
    TClock::duration Delay(TClock::time_point Now) const;
    // Notes a send at Now (no earlier than the sends noted before).
    void Sent(TClock::time_point Now);
    // Forgets every send (a connection that the server never saw sending).
    void Forget() { FSends.clear(); }

  private:
    // The times of the last sends, oldest first; never more than the limit needs (and a few
    // dozen while pacing is off, for a limit set later).
    std::deque<TClock::time_point> FSends;
    std::size_t FCommands = 0;
    TClock::duration FWindow{};
    TClock::duration FMargin{};
};

}  // namespace KestrunTS3A
