#include <pthread.h>
// sigwait, pthread_sigmask and pthread_kill are POSIX: <csignal> does not declare them.
#include <signal.h>  // NOLINT(modernize-deprecated-headers)
#include <sys/stat.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "bot/platform.h"

namespace Wendmoor::Platform {

std::FILE* OpenForReading(const std::string& Path) {
    return std::fopen(Path.c_str(), "rb");
}

bool ReadableByOthers(const std::string& Path) {
    struct stat Info {};
    if (stat(Path.c_str(), &Info) != 0) return false;
    return (Info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::string OwnerOnlyCommand(const std::string& Path) {
    return "chmod 600 " + Path;
}

void PrepareConsole() {
    // The terminal takes UTF-8 as the bot writes it.
}

struct TStopRequests::TImpl {
    sigset_t Signals{};
    std::atomic<bool> Closing{false};
    std::thread Listener;
};

// The signals are blocked in every thread and taken by sigwait on one thread of their own: there
// the callback may lock, wait and write as any code does, which a signal handler may not.
TStopRequests::TStopRequests(std::function<void()> OnStop) : FImpl(std::make_unique<TImpl>()) {
    sigemptyset(&FImpl->Signals);
    sigaddset(&FImpl->Signals, SIGTERM);
    sigaddset(&FImpl->Signals, SIGINT);
    const int Error = pthread_sigmask(SIG_BLOCK, &FImpl->Signals, nullptr);
    if (Error != 0) throw std::system_error(Error, std::system_category(), "pthread_sigmask");
    FImpl->Listener = std::thread([Impl = FImpl.get(), OnStop = std::move(OnStop)] {
        for (;;) {
            int Signal = 0;
            if (sigwait(&Impl->Signals, &Signal) != 0) continue;
            if (Impl->Closing) return;
            OnStop();
        }
    });
}

TStopRequests::~TStopRequests() {
    FImpl->Closing = true;
    // Wakes the listener in sigwait; a signal that arrives meanwhile ends it just as well. The
    // listener has SIGTERM blocked and waits for it, so the signal ends no thread.
    // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread)
    pthread_kill(FImpl->Listener.native_handle(), SIGTERM);
    FImpl->Listener.join();
}

}  // namespace Wendmoor::Platform
