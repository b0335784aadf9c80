// The flood budget of one server address, shared by the sections of the bot that reach it.
// Whether a server counts its flood limit per connection or per address is not settled, so the
// bot keeps to the safe reading: the commands of every connection to the same host and port are
// paced together.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "query/pacer.h"

namespace Wendmoor {

class TFloodBudget {
  public:
    using TClock = KestrunTS3A::TPacer::TClock;
    // Waits (through Wait, which ends early when the bot stops, and then says false) until a
    // command may go within Commands per Window, counting every command taken from this budget
    // by any section. Commands or Window at 0 or below: no wait, and nothing is counted. Each
    // caller gets its turn in the order it asked, without waking the others.
    bool Take(int Commands, std::chrono::milliseconds Window,
              const std::function<bool(TClock::time_point Until)>& Wait);

    // Connections of the bot to this address that are open now.
    std::atomic<int> Connections{0};

  private:
    std::mutex FMutex;
    KestrunTS3A::TPacer FPacer;
    TClock::time_point FLast{};  // the latest turn handed out
};

}  // namespace Wendmoor
