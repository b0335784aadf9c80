// The wendmoor bot: watches every server of its settings file, each on a connection of its own
// and each failing alone (bot/server_watch.h), and tells a service manager how it goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "bot/console_output.h"
#include "bot/flood_budget.h"
#include "bot/server_watch.h"
#include "bot/settings.h"

namespace Wendmoor {

using TSleepFunction = std::function<void(std::chrono::milliseconds)>;

class TWendmoor {
  public:
    // Settings are read from SettingsPath: its [Server NAME] sections, or [Settings] alone when
    // it has none (the list of sections is read here, once). Progress texts go to Out, what the
    // settings file holds that is ignored or bent goes to Err, both flushed at once. Sleep
    // defaults to a wait of the calling thread that Stop() cuts short.
    TWendmoor(std::string SettingsPath, std::ostream& Out, std::ostream& Err,
              TSleepFunction Sleep = {});
    ~TWendmoor();
    TWendmoor(const TWendmoor&) = delete;
    TWendmoor& operator=(const TWendmoor&) = delete;

    // Runs until Stop(). Returns the exit status: 1 when the first start-up of every server
    // failed (unless the server holds the bot back for flooding), 2 when an error that is not
    // the library's ends the run, 0 after Stop().
    int Run();

    // Asks Run to end, from any thread: a command in flight is finished, each session sends
    // "quit" (where the flood budget allows it at once), and Run returns 0. A pause in progress
    // ends at once.
    void Stop();

  private:
    friend class TServerWatch;

    // ---- For the watches ----
    bool Stopping() const { return FStop.load(); }
    void Pause(std::chrono::milliseconds Length);
    // Waits until Until or a stop; false on a stop.
    bool PauseUntil(TServerWatch::TClock::time_point Until);
    // Writes to Err the findings about the settings file that were not there at the last look.
    void ReportSettings(const TSettings& Settings);
    // The flood budget shared by the watches that reach Host and Port.
    std::shared_ptr<TFloodBudget> Budget(const std::u16string& Host, std::uint16_t Port);
    // The first start-up of a watch succeeded or failed; true when the bot gives up (every
    // watch failed its first start-up and none has run).
    bool FirstStart(bool Succeeded);
    // A watch has had its first start-up, however it ended (a flood ban included).
    void FirstTry();
    // A watch's connection came up or went; a client was kicked.
    void Changed();
    void Kicked();

    // ---- The run ----
    // Waits for the watches to end, telling the service manager how they do meanwhile: READY
    // once every watch has had its first start-up, STATUS (and while starting, more time), and
    // the watchdog while none is stuck.
    void Supervise();
    std::string StatusLine();

    std::string FSettingsPath;
    TConsole FConsole;
    std::ostream& FErr;
    TSleepFunction FSleep;
    std::atomic<bool> FStop{false};
    std::mutex FStopMutex;
    std::condition_variable FStopSignal;
    std::vector<std::unique_ptr<TServerWatch>> FWatches;

    std::mutex FFindingsMutex;
    std::vector<std::string> FFindings;
    std::mutex FBudgetsMutex;
    std::map<std::string, std::shared_ptr<TFloodBudget>> FBudgets;

    // What the supervisor tells; under FStateMutex, FStateChanged wakes it.
    std::mutex FStateMutex;
    std::condition_variable FStateChanged;
    bool FDirty = false;
    std::size_t FFirstTries = 0;     // watches that have had their first start-up
    std::size_t FFirstFailures = 0;  // watches whose first start-up failed for good
    bool FAnyStarted = false;
    bool FGaveUp = false;
    std::size_t FEnded = 0;
    int FUnexpected = 0;                               // 2 once a watch ended that way
    std::deque<std::chrono::steady_clock::time_point> FKicks;  // within the last hour
};

}  // namespace Wendmoor
