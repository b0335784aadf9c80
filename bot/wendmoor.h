// The wendmoor bot: logs in to a ServerQuery port, selects a virtual server and, until it is told
// to stop, kicks every client whose channel group is the configured one, except its own query
// client, and each client at most once per stay where the kick leaves it in that group.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// In event mode, a full pass over the client list still runs this often, in case an event was
// missed; and a wait for events lasts at most this long, so that Stop() is seen soon.
inline constexpr std::chrono::milliseconds KEventSafetyCycle{300000};
inline constexpr std::chrono::milliseconds KEventWaitSlice{200};
// Added to the time a ban has left: the server rounds it down to whole seconds, and the way to
// the server takes time too.
inline constexpr std::chrono::milliseconds KBanMargin{2000};

class TWendmoor {
  public:
    // Settings are read from SettingsPath; progress texts go to Out, what the settings file
    // holds that is ignored or bent goes to Err, both flushed at once. Sleep defaults to a wait
    // of the calling thread that Stop() cuts short.
    TWendmoor(std::string SettingsPath, std::ostream& Out, std::ostream& Err,
              TSleepFunction Sleep = {});

    // Runs until Stop(). Returns the exit status: 1 when the very first start-up fails (unless
    // the server holds the bot back for flooding), 2 when an error that is not the library's
    // ends the run, 0 after Stop().
    int Run();

    // Asks Run to end, from any thread: a command in flight is finished, the session sends
    // "quit", and Run returns 0. A pause in progress ends at once.
    void Stop();

  private:
    struct TSessionRelease {
        void operator()(KestrunTS3A::TKestrunTS3* Session) const noexcept {
            KestrunTS3A::TKestrunTS3::Release(Session);
        }
    };
    using TSessionPtr = std::unique_ptr<KestrunTS3A::TKestrunTS3, TSessionRelease>;
    // A client known by its client id and database id, so that a newcomer who gets the id of a
    // client that left is not taken for it.
    using TClientKey = std::pair<std::int64_t, std::int64_t>;
    using TClock = std::chrono::steady_clock;

    int Loop();
    TSessionPtr StartUp();
    // Kicks until the connection is lost, the server bans the bot or Stop() is called.
    void Serve(KestrunTS3A::TKestrunTS3& Session);
    // Kicks as the events of the server say, with a full pass now and then, until the connection
    // is lost or Stop() is called; false at once when the server refuses the registration.
    bool ServeEvents(KestrunTS3A::TKestrunTS3& Session);
    // One pass over the client list; false when the connection is gone or the bot is banned.
    bool Cycle(KestrunTS3A::TKestrunTS3& Session);
    // Done: kicked. Gone: the client had left. Refused: the server protects it (remembered).
    // Stopped: Stop() came during a flood wait. Away: the connection is gone or the bot banned.
    enum class TKickOutcome { Done, Gone, Refused, Stopped, Away };
    // Writes the kick texts and kicks.
    TKickOutcome Kick(KestrunTS3A::TKestrunTS3& Session, const TClientKey& Key,
                      const std::u16string& Nickname);
    // Whether a client seen in Channel with Group is to be kicked now. A client the bot kicked
    // that still has the group where the kick left it is remembered as refused: kicking it
    // again would only move it in a loop.
    bool Wanted(const TClientKey& Key, std::int64_t Channel, std::int64_t Group);
    // Forgets what was remembered of the clients that left.
    void Forget(const std::function<bool(const TClientKey&)>& Left);
    // Acts on one event; false when the connection is gone or the bot is banned.
    bool OnEvent(KestrunTS3A::TKestrunTS3& Session, const KestrunTS3A::TEvent& Event);
    // Looks the client up and kicks it when it is in the configured group now.
    bool CheckClient(KestrunTS3A::TKestrunTS3& Session, std::int64_t ClientID);
    // Runs Command (one server command); a flood refusal (524) on a connection that stays open
    // is reported, waited out as the server asks and sent again. False when Stop() came during
    // such a wait; other errors reach the caller.
    bool Send(KestrunTS3A::TKestrunTS3& Session, const std::function<void()>& Command);
    // After an error of the library: true when it cost the connection, whose loss is then told
    // once the bot has stopped using it. Started is when the failed command began.
    bool Lost(const KestrunTS3A::TKestrunTS3& Session, const KestrunTS3A::Exception& Error,
              TClock::time_point Started);
    void Pause(std::chrono::milliseconds Length);
    // Paces the session's commands to the flood limit of the settings; once the server has told
    // the bot that it floods, to the default limit also where the settings switch pacing off.
    void Pace(KestrunTS3A::TKestrunTS3& Session);
    // True for the server's flood refusal (524) and its bans (3329, 3331); notes in FHoldOff how
    // long the server asks the bot to stay away (the reconnect pause when it names no time).
    bool IsFlood(const KestrunTS3A::TTS3Error& Error);
    void Write(std::string_view Text);
    void Report(const KestrunTS3A::Exception& Error);
    // Writes to Err the findings about the settings file that were not there at the last look.
    void ReportSettings();

    TSettings FSettings;
    std::ostream& FOut;
    std::ostream& FErr;
    TSleepFunction FSleep;
    std::atomic<bool> FStop{false};
    std::mutex FStopMutex;
    std::condition_variable FStopSignal;
    std::int64_t FChannelGroup = 1;
    std::int64_t FOwnID = -1;  // the bot's own query client on this connection
    std::u16string FServer;    // the unique identifier of the virtual server selected
    // What the server asked for at its last flood refusal or ban: the wait, and for a ban the
    // time it named.
    std::chrono::milliseconds FHoldOff{0};
    std::int64_t FBanSeconds = 0;
    bool FToldFlooding = false;
    std::string FLostReason;  // why the connection was lost; told before connecting again
    std::set<TClientKey> FRefused;
    // Clients kicked during their stay, with the channel the kick left them in once known.
    std::map<TClientKey, std::optional<std::int64_t>> FKicked;
    std::set<std::int64_t> FCycleKicks;  // clients kicked by the last pass over the list
    std::vector<std::string> FFindings;
};

}  // namespace Wendmoor
