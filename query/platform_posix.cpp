// The library's system seam on POSIX. Sockets stay blocking once connected; every call here asks
// not to wait (MSG_DONTWAIT) and every wait that must end on time goes through poll, so that the
// time-outs hold whatever the kernel does. The one exception is the first part of a receive's
// wait, bounded by the socket's own receive limit well before the deadline (ReceiveWithin).
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <memory>
#include <system_error>

#include "query/platform.h"
#include "query/types.h"

namespace KestrunTS3A::Platform {

namespace {

using TClock = std::chrono::steady_clock;

// strerror is not thread-safe; the system category gives the same text without shared state.
std::u16string ErrnoText(int Err) {
    return Utf8ToUtf16(std::system_category().message(Err));
}

// Waits for Events on Fd until Deadline (none = no limit). A signal restarts the wait with the
// time that is left. Returns the revents, 0 when the time ran out, -1 on error (errno set).
int WaitFor(int Fd, short Events, TDeadline Deadline) {
    for (;;) {
        int Limit = -1;
        if (Deadline) {
            const auto Left =
                std::chrono::ceil<std::chrono::milliseconds>(*Deadline - TClock::now());
            if (Left.count() <= 0) return 0;
            Limit = static_cast<int>(Left.count());
        }
        pollfd P{};
        P.fd = Fd;
        P.events = Events;
        const int R = poll(&P, 1, Limit);
        if (R > 0) return P.revents;
        if (R < 0 && errno != EINTR) return -1;
        // R == 0 or EINTR: loop; the deadline decides whether the time is really up.
    }
}

TWaitResult Wait(TSocket Socket, short Events, TDeadline Deadline, int& Error) {
    const int R = WaitFor(static_cast<int>(Socket), Events, Deadline);
    if (R > 0) return TWaitResult::Ready;
    if (R == 0) return TWaitResult::TimedOut;
    Error = errno;
    return TWaitResult::Failed;
}

// The socket's own receive limit ends a blocking recv late by up to an eighth of its length (the
// kernel's timer wheel rounds long times up) plus a tick or two, and may end it up to a tick
// early. So it is set short of the time left, in powers of two, which change seldom as a deadline
// draws near; poll waits the rest to the millisecond. Returns the limit in milliseconds, or -1
// when the time left is too short to be worth a limit of its own.
int KernelLimitFor(std::chrono::milliseconds Left) {
    const long long Bound = Left.count() - Left.count() / 8 - 20;
    if (Bound < 32) return -1;
    return static_cast<int>(std::bit_floor(static_cast<std::uint64_t>(std::min(Bound, 1LL << 30))));
}

bool SetKernelLimit(int Fd, int Milliseconds, TReceiveLimit& Limit) {
    timeval Time{};
    Time.tv_sec = Milliseconds / 1000;
    Time.tv_usec = static_cast<suseconds_t>(Milliseconds % 1000) * 1000;
    if (setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Time, sizeof Time) != 0) return false;
    Limit.Milliseconds = Milliseconds;
    return true;
}

bool SetBlocking(int Fd) {
    const int Flags = fcntl(Fd, F_GETFL);
    return Flags >= 0 && fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) == 0;
}

}  // namespace

TSocket ConnectTcp(const std::string& Host, const std::string& Port, bool IPv6, TDeadline Deadline,
                   TConnectFailure& Failure) {
    addrinfo Hints{};
    Hints.ai_family = IPv6 ? AF_INET6 : AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_protocol = IPPROTO_TCP;
    Hints.ai_flags = AI_NUMERICSERV;
    addrinfo* List = nullptr;
    const int Rc = getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &List);
    if (Rc != 0) {
        Failure.Kind = TConnectFailure::TKind::Unresolved;
        Failure.Reason = Rc == EAI_SYSTEM ? ErrnoText(errno) : Utf8ToUtf16(gai_strerror(Rc));
        return KNoSocket;
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> Guard(List, &freeaddrinfo);

    int LastError = ECONNREFUSED;
    for (const addrinfo* A = List; A != nullptr; A = A->ai_next) {
        const int Fd =
            socket(A->ai_family, A->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, A->ai_protocol);
        if (Fd < 0) {
            LastError = errno;
            continue;
        }
        int Err = 0;
        if (connect(Fd, A->ai_addr, A->ai_addrlen) != 0) {
            // EINTR leaves the connect running in the background, as EINPROGRESS does.
            if (errno == EINPROGRESS || errno == EINTR) {
                const int R = WaitFor(Fd, POLLOUT, Deadline);
                if (R == 0) {
                    close(Fd);
                    Failure.Kind = TConnectFailure::TKind::TimedOut;
                    Failure.Reason.clear();
                    return KNoSocket;
                }
                if (R < 0) {
                    Err = errno;
                } else {
                    socklen_t Len = sizeof Err;
                    if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Err, &Len) != 0) Err = errno;
                }
            } else {
                Err = errno;
            }
        }
        // Commands are small and each waits for its answer: Nagle would only add delay.
        const int On = 1;
        if (Err == 0 &&
            (!SetBlocking(Fd) || setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On) != 0))
            Err = errno;
        if (Err != 0) {
            close(Fd);
            LastError = Err;
            continue;
        }
        return Fd;
    }
    Failure.Kind = TConnectFailure::TKind::Failed;
    Failure.Reason = ErrnoText(LastError);
    return KNoSocket;
}

void CloseSocket(TSocket Socket) noexcept {
    close(static_cast<int>(Socket));
}

void ShutdownSend(TSocket Socket) noexcept {
    shutdown(static_cast<int>(Socket), SHUT_WR);
}

TWaitResult WaitReadable(TSocket Socket, TDeadline Deadline, int& Error) {
    return Wait(Socket, POLLIN, Deadline, Error);
}

TWaitResult WaitWritable(TSocket Socket, TDeadline Deadline, int& Error) {
    return Wait(Socket, POLLOUT, Deadline, Error);
}

TIoResult ReceiveNow(TSocket Socket, char* Buffer, std::size_t Size, bool Peek) {
    for (;;) {
        const ssize_t N =
            recv(static_cast<int>(Socket), Buffer, Size, MSG_DONTWAIT | (Peek ? MSG_PEEK : 0));
        if (N > 0) return {TIoResult::TKind::Done, static_cast<std::size_t>(N)};
        if (N == 0) return {TIoResult::TKind::Closed};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {TIoResult::TKind::WouldBlock};
        return {TIoResult::TKind::Failed, 0, true, errno};
    }
}

TIoResult ReceiveWithin(TSocket Socket, char* Buffer, std::size_t Size, TDeadline Deadline,
                        TReceiveLimit& Limit) {
    const int Fd = static_cast<int>(Socket);
    int Kernel = 0;  // no limit
    if (Deadline) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(*Deadline - TClock::now());
        if (Left.count() <= 0) return {TIoResult::TKind::TimedOut};
        Kernel = KernelLimitFor(Left);
    }
    // A reply is usually on its way: one blocking recv waits for it and takes it, where poll and
    // a recv would be two calls.
    if (Kernel >= 0 && (Limit.Milliseconds == Kernel || SetKernelLimit(Fd, Kernel, Limit))) {
        const ssize_t N = recv(Fd, Buffer, Size, 0);
        if (N > 0) return {TIoResult::TKind::Done, static_cast<std::size_t>(N)};
        if (N == 0) return {TIoResult::TKind::Closed};
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return {TIoResult::TKind::Failed, 0, true, errno};
        // The socket's limit ran out, or a signal came: poll waits what is left.
    }
    for (;;) {
        const int R = WaitFor(Fd, POLLIN, Deadline);
        if (R == 0) return {TIoResult::TKind::TimedOut};
        if (R < 0) return {TIoResult::TKind::Failed, 0, false, errno};
        // The receive does not wait although the socket was said readable: a spurious wake-up
        // must not hang here past the deadline.
        const TIoResult Got = ReceiveNow(Socket, Buffer, Size);
        if (Got.Kind != TIoResult::TKind::WouldBlock) return Got;
    }
}

TIoResult SendNow(TSocket Socket, const char* Bytes, std::size_t Size) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone must give EPIPE, not kill the process.
        const ssize_t N = send(static_cast<int>(Socket), Bytes, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (N >= 0) return {TIoResult::TKind::Done, static_cast<std::size_t>(N)};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {TIoResult::TKind::WouldBlock};
        return {TIoResult::TKind::Failed, 0, errno == EPIPE || errno == ECONNRESET, errno};
    }
}

std::u16string ErrorText(int Error) {
    return ErrnoText(Error);
}

std::u16string NotConnectedText() {
    return ErrnoText(ENOTCONN);
}

TFile CreateOwnerOnlyFile(const std::string& Path, std::u16string& Reason) {
    int File = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int Error = File < 0 ? errno : 0;
    // A file left from an earlier run keeps its old rights through O_CREAT, so narrow them. If
    // that fails others could read it, so the file is not used.
    if (File >= 0 && ::fchmod(File, 0600) != 0) {
        Error = errno;
        ::close(File);
        File = -1;
    }
    if (File < 0) {
        Reason = Utf8ToUtf16(std::error_code(Error, std::generic_category()).message());
        return KNoFile;
    }
    return File;
}

bool WriteFileAll(TFile File, const char* Bytes, std::size_t Size) noexcept {
    std::size_t Done = 0;
    while (Done < Size) {
        const ssize_t N = ::write(static_cast<int>(File), Bytes + Done, Size - Done);
        if (N < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (N == 0) return false;
        Done += static_cast<std::size_t>(N);
    }
    return true;
}

void CloseFile(TFile File) noexcept {
    ::close(static_cast<int>(File));
}

std::string ExecutableDirUtf8() {
    std::string Exe(256, '\0');
    for (;;) {
        const ssize_t N = ::readlink("/proc/self/exe", Exe.data(), Exe.size());
        if (N < 0) return {};
        if (static_cast<std::size_t>(N) < Exe.size()) {
            Exe.resize(static_cast<std::size_t>(N));
            break;
        }
        Exe.resize(Exe.size() * 2);  // the name may have been cut: try again with more room
    }
    const std::size_t Slash = Exe.rfind('/');
    if (Slash == std::string::npos) return {};
    return Exe.substr(0, Slash + 1);
}

}  // namespace KestrunTS3A::Platform
