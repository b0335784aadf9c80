// wendmoor: reads its settings (wendmoor.ini beside the executable, or the file that --config
// names, which must exist) and kicks until it is asked to stop.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>

#include "bot/command_line.h"
#include "bot/platform.h"
#include "bot/settings.h"
#include "bot/texts.h"
#include "bot/wendmoor.h"
#include "query/platform.h"
#include "query/version.h"

namespace {

// How long a stop waits for the command in flight. A service manager expects a stop within a
// second, so a command that takes longer is abandoned: the process ends without its reply.
constexpr std::chrono::milliseconds KStopGrace{700};

std::string DefaultSettingsPath() {
    // The folder ends with its separator. When the system cannot tell, it is empty, and the
    // working directory is the best guess left. The bot keeps paths in UTF-8.
    return KestrunTS3A::Platform::ExecutableDirUtf8() + "wendmoor.ini";
}

// Turns requests to stop the process into Bot.Stop() and, should the bot not end within the
// grace, ends the process with status 0 all the same.
class TStopGuard {
  public:
    explicit TStopGuard(Wendmoor::TWendmoor& Bot) : FRequests([this, &Bot] { OnStop(Bot); }) {}
    ~TStopGuard() {
        {
            const std::lock_guard Lock(FMutex);
            FEnded = true;
        }
        FChanged.notify_all();
    }
    TStopGuard(const TStopGuard&) = delete;
    TStopGuard& operator=(const TStopGuard&) = delete;

  private:
    void OnStop(Wendmoor::TWendmoor& Bot) {
        Bot.Stop();
        std::unique_lock Lock(FMutex);
        if (!FChanged.wait_for(Lock, KStopGrace, [this] { return FEnded; })) std::_Exit(0);
    }

    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FEnded = false;
    // Last, so that it is gone (its thread joined) before the members it uses.
    Wendmoor::Platform::TStopRequests FRequests;
};

}  // namespace

int main(int Argc, char** Argv) {
    using Wendmoor::TCommandLine;
    namespace Texts = Wendmoor::Texts;
    Wendmoor::Platform::PrepareConsole();
    const TCommandLine Line = Wendmoor::ParseCommandLine({Argv + 1, Argv + Argc});
    switch (Line.Action) {
        case TCommandLine::TAction::Help:
            std::cout << Texts::Usage() << std::flush;
            return 0;
        case TCommandLine::TAction::Version:
            std::cout << Texts::Version(KestrunTS3A::Version) << std::flush;
            return 0;
        case TCommandLine::TAction::Refuse:
            std::cerr << Line.Complaint << Texts::Usage() << std::flush;
            return 2;
        case TCommandLine::TAction::Run:
            break;
    }
    // A file named on purpose must be there: running on defaults would connect somewhere else.
    if (Line.ConfigPath) {
        const std::string Problem = Wendmoor::TSettings(*Line.ConfigPath).FileProblem();
        if (!Problem.empty()) {
            std::cerr << Problem << std::flush;
            return 1;
        }
    }
    try {
        Wendmoor::TWendmoor Bot(Line.ConfigPath.value_or(DefaultSettingsPath()), std::cout,
                                std::cerr);
        const TStopGuard Guard(Bot);
        return Bot.Run();
    } catch (const std::exception& Error) {
        std::cout << Texts::Unexpected(Error.what()) << std::flush;
    } catch (...) {
        std::cout << Texts::KUnexpectedUnknown << std::flush;
    }
    return 2;
}
