// The wendmoor bot: logs in to a ServerQuery port, selects a virtual server and, for ever, kicks
// every client whose channel group is the configured one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "bot/settings.h"
#include "query/session.h"

namespace Wendmoor {

using TSleepFunction = std::function<void(std::chrono::milliseconds)>;

// Pause before a reconnect attempt: starts here after a connection is lost, doubles with each
// failed attempt up to the maximum, and starts over after a successful start-up.
inline constexpr std::chrono::milliseconds KFirstRetry{1000};
inline constexpr std::chrono::milliseconds KMaxRetry{60000};
// Longest a whole reply may take, however steadily its bytes trickle in: a server that keeps
// the bot waiting longer is treated as lost, and the bot connects anew.
inline constexpr std::chrono::milliseconds KReplyTimeout{30000};

class TWendmoor {
  public:
    // Settings are read from SettingsPath; console texts go to Out, flushed at once. Sleep
    // defaults to a real sleep of the calling thread.
    TWendmoor(std::string SettingsPath, std::ostream& Out, TSleepFunction Sleep = {});

    // Runs until Stop(). Returns the exit status: 1 when the very first start-up fails, 2 when
    // an error that is not the library's ends the run, 0 after Stop().
    int Run();

    // Makes Run return at its next pause. Meant for tests (called from the sleep function or
    // another thread); the bot itself never stops.
    void Stop() { FStop = true; }

  private:
    struct TSessionRelease {
        void operator()(KestrunTS3A::TKestrunTS3* Session) const noexcept {
            KestrunTS3A::TKestrunTS3::Release(Session);
        }
    };
    using TSessionPtr = std::unique_ptr<KestrunTS3A::TKestrunTS3, TSessionRelease>;

    int Loop();
    TSessionPtr StartUp();
    // Kicks until the connection is lost or Stop() is called.
    void Serve(KestrunTS3A::TKestrunTS3& Session);
    // One pass over the client list; false when the connection is gone.
    bool Cycle(KestrunTS3A::TKestrunTS3& Session);
    void Pause(std::chrono::milliseconds Length);
    void Write(std::string_view Text);
    void Report(const KestrunTS3A::Exception& Error);

    TSettings FSettings;
    std::ostream& FOut;
    TSleepFunction FSleep;
    std::atomic<bool> FStop{false};
    std::int64_t FChannelGroup = 1;
};

}  // namespace Wendmoor
