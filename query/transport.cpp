// TCP client on POSIX sockets. The socket is blocking once connected; every wait goes through
// poll so that the read time-out holds whatever the kernel does.
#include "query/transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "query/messages.h"
#include "query/types.h"

namespace KestrunTS3A {

namespace {

using TClock = TTcpClient::TClock;

// One recv fills at most this much; a reply line of the protocol is far smaller.
constexpr std::size_t KBufferSize = 64 * 1024;

std::atomic<TWaitCursorHook> GWaitCursorHook{nullptr};

// strerror is not thread-safe; the system category gives the same text without shared state.
std::u16string ErrnoText(int Err) {
    return Utf8ToUtf16(std::system_category().message(Err));
}

std::u16string SocketErrorText(int Err) {
    return FormatMessage(TMessageId::SocketError, {ErrnoText(Err)});
}

std::optional<TClock::time_point> DeadlineAfter(int Milliseconds) {
    if (Milliseconds <= 0) return std::nullopt;
    return TClock::now() + std::chrono::milliseconds(Milliseconds);
}

// Waits for Events on Fd until Deadline (none = no limit). A signal restarts the wait with the
// time that is left, so a busy signal handler can neither cut the wait short nor stretch it.
// Returns the revents, 0 when the time ran out, -1 on error (errno set).
int WaitFor(int Fd, short Events, std::optional<TClock::time_point> Deadline) {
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

bool SetBlocking(int Fd) {
    const int Flags = fcntl(Fd, F_GETFL);
    return Flags >= 0 && fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) == 0;
}

}  // namespace

TTcpClient::TTcpClient() : FBuffer(std::make_unique_for_overwrite<char[]>(KBufferSize)) {}

TTcpClient::~TTcpClient() {
    Close();
}

void TTcpClient::Connect() {
    Close();

    std::string Host = FHost;
    if (FIPv6 && Host.size() >= 2 && Host.front() == '[' && Host.back() == ']')
        Host = Host.substr(1, Host.size() - 2);
    const std::string Port = std::to_string(FPort);

    addrinfo Hints{};
    Hints.ai_family = FIPv6 ? AF_INET6 : AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_protocol = IPPROTO_TCP;
    Hints.ai_flags = AI_NUMERICSERV;
    addrinfo* List = nullptr;
    const int Rc = getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &List);
    if (Rc != 0) {
        const std::u16string Reason =
            Rc == EAI_SYSTEM ? ErrnoText(errno) : Utf8ToUtf16(gai_strerror(Rc));
        throw ETcpError(FormatMessage(TMessageId::ResolveFailed, {Utf8ToUtf16(FHost), Reason}));
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> Guard(List, &freeaddrinfo);

    // One budget for all addresses: the caller asked for a bound on Connect, not per address.
    const auto Deadline = DeadlineAfter(FConnectTimeout);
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
                    throw ETcpConnectTimeout(FormatMessage(
                        TMessageId::ConnectTimeout, {Utf8ToUtf16(FHost), Utf8ToUtf16(Port)}));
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
        FSocket = Fd;
        FPeerClosed = false;
        FStart = FEnd = 0;
        return;
    }
    throw ETcpError(FormatMessage(TMessageId::ConnectFailed,
                                  {Utf8ToUtf16(FHost), Utf8ToUtf16(Port), ErrnoText(LastError)}));
}

bool TTcpClient::Connected() {
    if (FSocket < 0 || FPeerClosed) return false;
    if (FStart < FEnd) return true;
    char Byte;
    const ssize_t N = recv(FSocket, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (N > 0) return true;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    // An orderly close or a reset: either way nothing more will come.
    FPeerClosed = true;
    return false;
}

void TTcpClient::Close() noexcept {
    if (FSocket >= 0) close(FSocket);
    FSocket = -1;
    FPeerClosed = false;
    FStart = FEnd = 0;
}

void TTcpClient::ShutdownWrite() noexcept {
    if (FSocket >= 0) shutdown(FSocket, SHUT_WR);
}

std::string_view TTcpClient::Peek(std::optional<TClock::time_point> Deadline) {
    if (FStart < FEnd) return {FBuffer.get() + FStart, FEnd - FStart};
    FStart = FEnd = 0;
    if (FSocket < 0) throw ETcpClosed(SocketErrorText(ENOTCONN));
    if (FPeerClosed) throw ETcpClosed(FormatMessage(TMessageId::ConnectionClosedByPeer, {}));

    if (const auto ByteDeadline = DeadlineAfter(FReadTimeout)) {
        Deadline = Deadline ? std::min(*Deadline, *ByteDeadline) : ByteDeadline;
    }
    for (;;) {
        const int R = WaitFor(FSocket, POLLIN, Deadline);
        if (R == 0) throw ETcpReadTimeout(FormatMessage(TMessageId::ReadTimeout, {}));
        if (R < 0) throw ETcpError(SocketErrorText(errno));
        // Non-blocking although poll said readable: a spurious wake-up must not hang here past
        // the time-out.
        const ssize_t N = recv(FSocket, FBuffer.get(), KBufferSize, MSG_DONTWAIT);
        if (N > 0) {
            FEnd = static_cast<std::size_t>(N);
            return {FBuffer.get(), FEnd};
        }
        if (N == 0) {
            FPeerClosed = true;
            throw ETcpClosed(FormatMessage(TMessageId::ConnectionClosedByPeer, {}));
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        const int Err = errno;
        FPeerClosed = true;
        throw ETcpError(SocketErrorText(Err));
    }
}

std::uint8_t TTcpClient::ReadByte() {
    const std::uint8_t Byte = static_cast<std::uint8_t>(Peek()[0]);
    Consume(1);
    return Byte;
}

bool TTcpClient::TakeAvailable(std::string& Out, std::size_t Limit) {
    const auto Take = [&](std::size_t N) {
        const std::size_t Room = Limit - std::min(Limit, Out.size());
        Out.append(FBuffer.get() + FStart, std::min(N, Room));
        FStart += std::min(N, Room);
        return N <= Room;
    };
    if (FStart < FEnd && !Take(FEnd - FStart)) return true;
    FStart = FEnd = 0;
    while (FSocket >= 0 && !FPeerClosed) {
        const ssize_t N = recv(FSocket, FBuffer.get(), KBufferSize, MSG_DONTWAIT);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (N <= 0) {
            FPeerClosed = true;
            break;
        }
        FEnd = static_cast<std::size_t>(N);
        if (!Take(FEnd)) return true;
        FStart = FEnd = 0;
    }
    return false;
}

void TTcpClient::WriteAll(std::string_view Bytes) {
    if (FSocket < 0) throw ETcpClosed(SocketErrorText(ENOTCONN));
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        // MSG_NOSIGNAL: a peer that has gone must give EPIPE, not kill the process.
        // MSG_DONTWAIT: a peer that stops reading must not hold the write for ever.
        const ssize_t N =
            send(FSocket, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (N >= 0) {
            Done += static_cast<std::size_t>(N);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The limit counts from the last progress, as the read time-out does per byte.
            const int R = WaitFor(FSocket, POLLOUT, DeadlineAfter(FReadTimeout));
            if (R == 0) throw ETcpWriteTimeout(FormatMessage(TMessageId::WriteTimeout, {}));
            if (R > 0) continue;
        }
        const int Err = errno;
        if (Err == EPIPE || Err == ECONNRESET) FPeerClosed = true;
        throw ETcpError(SocketErrorText(Err));
    }
}

void SetWaitCursorHook(TWaitCursorHook Hook) {
    GWaitCursorHook.store(Hook, std::memory_order_release);
}

TWaitCursorHook GetWaitCursorHook() {
    return GWaitCursorHook.load(std::memory_order_acquire);
}

}  // namespace KestrunTS3A
