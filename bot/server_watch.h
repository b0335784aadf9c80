// One server that the bot watches: a section of the settings on a connection of its own. It logs
// in, selects the virtual server and, until the bot stops, kicks every client whose channel group
// is the configured one, except its own query client, and each client at most once per stay
// where the kick leaves it in that group. It fails alone: a lost connection, a refused login or
// a ban stops and retries this server only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bot/console_output.h"
#include "bot/flood_budget.h"
#include "bot/settings.h"
#include "query/session.h"

namespace Wendmoor {

class TWendmoor;

// Pause before a reconnect attempt: starts here after a connection is lost, doubles with each
// failed attempt up to the maximum, and starts over after a successful start-up.
inline constexpr std::chrono::milliseconds KFirstRetry{1000};
inline constexpr std::chrono::milliseconds KMaxRetry{60000};
// Longest a whole reply may take, however steadily its bytes trickle in: a server that keeps
// the bot waiting longer is treated as lost, and the bot connects anew.
inline constexpr std::chrono::milliseconds KReplyTimeout{30000};
// In event mode, a full pass over the client list still runs this often, in case an event was
// missed; and a wait for events lasts at most this long, so that a stop is seen within the grace
// that main gives it, while 200 idle servers wake the bot only 400 times a second.
inline constexpr std::chrono::milliseconds KEventSafetyCycle{300000};
inline constexpr std::chrono::milliseconds KEventWaitSlice{500};
// Added to the time a ban has left: the server rounds it down to whole seconds, and the way to
// the server takes time too.
inline constexpr std::chrono::milliseconds KBanMargin{2000};
// A server that is working has made progress within this time: longer than a connect, a whole
// reply and the server's flood waits together. Waits of the bot's own (pauses, the flood budget)
// do not count.
inline constexpr std::chrono::milliseconds KStuckLimit{180000};

class TServerWatch {
  public:
    using TClock = std::chrono::steady_clock;

    // Section: the NAME of [Server NAME], or empty for [Settings] alone. Label: what starts each
    // of its console lines (empty: nothing, as with one server).
    TServerWatch(TWendmoor& Bot, std::string SettingsPath, std::string Section, std::string Label);
    TServerWatch(const TServerWatch&) = delete;
    TServerWatch& operator=(const TServerWatch&) = delete;

    // Runs until the bot stops. Returns 1 when the bot gives up after the first start-up failed,
    // 2 when an error that is not the library's ends the run, 0 otherwise.
    int Run();

    // Whether it has been busy with one step for longer than KStuckLimit (from any thread).
    bool Stuck(TClock::time_point Now) const;
    bool Connected() const { return FConnected.load(); }

  private:
    friend class TBotSession;
    struct TSessionRelease {
        void operator()(KestrunTS3A::TKestrunTS3* Session) const noexcept {
            KestrunTS3A::TKestrunTS3::Release(Session);
        }
    };
    using TSessionPtr = std::unique_ptr<KestrunTS3A::TKestrunTS3, TSessionRelease>;
    // A client known by its client id and database id, so that a newcomer who gets the id of a
    // client that left is not taken for it.
    using TClientKey = std::pair<std::int64_t, std::int64_t>;

    int Loop();
    TSessionPtr StartUp();
    // Kicks until the connection is lost, the server bans the bot or the bot stops.
    void Serve(KestrunTS3A::TKestrunTS3& Session);
    // Kicks as the events of the server say, with a full pass now and then, until the connection
    // is lost or the bot stops; false at once when the server refuses the registration.
    bool ServeEvents(KestrunTS3A::TKestrunTS3& Session);
    // One pass over the client list; false when the connection is gone or the bot is banned.
    bool Cycle(KestrunTS3A::TKestrunTS3& Session);
    // The pause between two passes, with a keep-alive whenever the connection would otherwise
    // stay without a command for KeepAlive; false when the connection is gone.
    bool Rest(KestrunTS3A::TKestrunTS3& Session, std::chrono::milliseconds Length);
    // Done: kicked. Gone: the client had left. Refused: the server protects it (remembered).
    // Stopped: the bot stopped during a flood wait. Away: the connection is gone or the bot banned.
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
    // Runs Command (one server command). The library sends a command again that the server
    // refused for flooding; should the refusals outlast its retries on a connection that stays
    // open, the wait the server asks for is kept here and the command sent once more. False
    // when the bot stopped during such a wait; other errors reach the caller.
    bool Send(KestrunTS3A::TKestrunTS3& Session, const std::function<void()>& Command);
    // After an error of the library: true when it cost the connection, whose loss is then told
    // once the bot has stopped using it. Started is when the failed command began.
    bool Lost(const KestrunTS3A::TKestrunTS3& Session, const KestrunTS3A::Exception& Error,
              TClock::time_point Started);
    void Pause(std::chrono::milliseconds Length);
    // Reads the flood limit of the settings; once the server has told the bot that it floods,
    // the default limit also where the settings switch pacing off.
    void Pace();
    // True for the server's flood refusal (524) and its bans (3329, 3331); notes in FHoldOff how
    // long the server asks the bot to stay away (the reconnect pause when it names no time).
    bool IsFlood(const KestrunTS3A::TTS3Error& Error);
    // From the session, before each command goes out: waits for the address's flood budget
    // (EStopped when the bot stops meanwhile) and notes the command as progress.
    void BeforeCommand();
    // From the session, at each refusal for flooding, before the library waits and sends the
    // command again: tells it, and paces from now on.
    void FloodRefused(const KestrunTS3A::TTS3Error& Error);
    // Progress: a step has begun now (Busy) or a wait of the bot's own begins (Idle).
    void Busy();
    void Idle();
    // Writes Text; a line that a flood refusal broke is begun again first.
    void Write(std::string_view Text);
    void Report(const KestrunTS3A::Exception& Error);
    bool Stopping() const;

    TWendmoor& FBot;
    TSettings FSettings;
    TSectionOutput FOut;
    std::int64_t FChannelGroup = 1;
    std::int64_t FOwnID = -1;  // the bot's own query client on this connection
    std::u16string FServer;    // the unique identifier of the virtual server selected
    // What the server asked for at its last flood refusal or ban: the wait, and for a ban the
    // time it named.
    std::chrono::milliseconds FHoldOff{0};
    std::int64_t FBanSeconds = 0;
    bool FToldFlooding = false;
    // The last start-up was refused by a server that closed the connection at once.
    bool FTurnedAway = false;
    std::string FLostReason;  // why the connection was lost; told before connecting again
    // A flood refusal ended the line of the command it refused; the command's texts so far,
    // which begin the line again when the command goes on.
    std::string FLineStart;
    bool FLineBroken = false;
    // The flood budget of the address connected to, and the limit this server paces to.
    std::shared_ptr<TFloodBudget> FBudget;
    int FPaceCommands = 0;
    std::chrono::milliseconds FPaceWindow{0};
    TClock::time_point FLastSent = TClock::now();
    std::atomic<TClock::rep> FDeadline{TClock::time_point::max().time_since_epoch().count()};
    std::atomic<bool> FConnected{false};
    std::set<TClientKey> FRefused;
    // Clients kicked during their stay, with the channel the kick left them in once known.
    std::map<TClientKey, std::optional<std::int64_t>> FKicked;
    std::set<std::int64_t> FCycleKicks;  // clients kicked by the last pass over the list
};

}  // namespace Wendmoor
