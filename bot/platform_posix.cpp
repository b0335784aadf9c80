#include <pthread.h>
// sigwait, pthread_sigmask and pthread_kill are POSIX: <csignal> does not declare them.
#include <signal.h>  // NOLINT(modernize-deprecated-headers)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// systemd's notification protocol: one datagram on a Unix socket, whose path NOTIFY_SOCKET holds
// ("@" at its start stands for the abstract namespace). Simple enough to speak without libsystemd.
bool NotifyServiceManager(std::string_view Message) {
    const char* const Path = std::getenv("NOTIFY_SOCKET");
    if (Path == nullptr || (Path[0] != '/' && Path[0] != '@')) return false;
    sockaddr_un Address{};
    const std::size_t Length = std::strlen(Path);
    if (Length >= sizeof Address.sun_path) return false;
    Address.sun_family = AF_UNIX;
    std::memcpy(Address.sun_path, Path, Length);
    if (Path[0] == '@') Address.sun_path[0] = '\0';
    const int Socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) return false;
    const auto Size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Length);
    const ssize_t Sent = sendto(Socket, Message.data(), Message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&Address), Size);
    close(Socket);
    return Sent == static_cast<ssize_t>(Message.size());
}

std::chrono::microseconds WatchdogTimeout() {
    const auto Number = [](const char* Name) -> long long {
        const char* const Text = std::getenv(Name);
        long long Value = 0;
        if (Text == nullptr) return -1;
        const char* const End = Text + std::strlen(Text);
        const auto [Ptr, Ec] = std::from_chars(Text, End, Value);
        return Ec == std::errc() && Ptr == End ? Value : -1;
    };
    // Meant for this process only: a child that inherited the variables is not watched.
    const long long Pid = Number("WATCHDOG_PID");
    if (std::getenv("WATCHDOG_PID") != nullptr && Pid != getpid()) return {};
    const long long Usec = Number("WATCHDOG_USEC");
    return std::chrono::microseconds(Usec > 0 ? Usec : 0);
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
