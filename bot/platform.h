// What the bot needs from the operating system, kept in one place so that a port replaces this
// header's implementation and nothing else (the executable's folder comes from the library's
// seam): the console's text encoding, whether a file may be read by others than its owner (and
// how to change that), requests to stop the process, and telling a service manager how the bot
// does.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Wendmoor::Platform {

// Makes the console show the UTF-8 that the bot writes. Call once, before any output.
void PrepareConsole();

// Paths in UTF-8, as the bot keeps and shows them. The file opened for reading in binary mode,
// or null with errno set.
std::FILE* OpenForReading(const std::string& Path);

// True when someone other than the file's owner may read it. False when it cannot be told.
bool ReadableByOthers(const std::string& Path);
// The command that leaves the file to its owner alone, for the warning that tells it.
std::string OwnerOnlyCommand(const std::string& Path);

// A service manager that asks to be told how the bot does (systemd with Type=notify, through the
// datagram socket that NOTIFY_SOCKET names) gets Message: lines of "KEY=value" ("READY=1",
// "STATUS=...", "WATCHDOG=1"). False when there is none to tell (always on Windows).
bool NotifyServiceManager(std::string_view Message);
// The time within which the service manager wants to hear "WATCHDOG=1" (WatchdogSec=), or zero
// when it watches none.
std::chrono::microseconds WatchdogTimeout();

// Calls OnStop, on a thread of its own, for each request to stop the process (SIGTERM or SIGINT;
// on Windows the console's Ctrl+C, Ctrl+Break, close, log-off and shut-down events).
// Create it before any other thread exists, so that no other thread takes those signals.
class TStopRequests {
  public:
    explicit TStopRequests(std::function<void()> OnStop);
    // Stops listening; waits for a running OnStop to return.
    ~TStopRequests();
    TStopRequests(const TStopRequests&) = delete;
    TStopRequests& operator=(const TStopRequests&) = delete;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace Wendmoor::Platform
