// One thread runs a poll loop over the listening socket, the current connection and a wake-up
// pipe. Steps never block: they advance whenever the loop comes round, so the server keeps
// reading (and recording) while a step sleeps, drips or waits for a line.
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace KestrunTS3A::Testing {

namespace {

using TClock = std::chrono::steady_clock;

// Everything that matters wakes the loop through the pipe; this only bounds a lost wake-up.
constexpr int KMaxPollMs = 100;
constexpr std::size_t KChunk = 64 * 1024;
// Reads per round, so that a client sending without pause cannot starve the script.
constexpr int KReadsPerRound = 16;

enum class TSendResult { Done, Blocked, Failed };

// Sends Bytes[Sent, Limit) without blocking; advances Sent by what went out.
TSendResult SendSome(int Fd, const std::string& Bytes, std::size_t& Sent, std::size_t Limit) {
    while (Sent < Limit) {
        const ssize_t N = send(Fd, Bytes.data() + Sent, Limit - Sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (N >= 0) {
            Sent += static_cast<std::size_t>(N);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return TSendResult::Blocked;
        return TSendResult::Failed;
    }
    return TSendResult::Done;
}

int MillisecondsUntil(TClock::time_point Due) {
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Due - TClock::now()).count();
    return static_cast<int>(std::clamp<long long>(Left, 0, KMaxPollMs));
}

}  // namespace

struct TLoopbackServer::TState {
    int Conn = -1;
    std::optional<TStep> Step;
    // The step has acted: took its line, sent a byte, or started its sleep. A connection
    // step that has acted is abandoned when its connection goes away.
    bool Begun = false;
    std::size_t Sent = 0;
    TClock::time_point Due{};
    std::string Out;  // responder answers not yet sent
    std::size_t OutSent = 0;
    bool WantWrite = false;
    int TimeoutMs = KMaxPollMs;
};

TLoopbackServer::TLoopbackServer(bool IPv6, std::uint16_t Port) {
    auto Fail = [this](const char* What) {
        const int Err = errno;
        if (FListen >= 0) close(FListen);
        throw std::system_error(Err, std::system_category(), What);
    };
    FListen = socket(IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FListen < 0) Fail("loopback server: socket");
    sockaddr_in A4{};
    sockaddr_in6 A6{};
    sockaddr* Addr;
    socklen_t Len;
    if (IPv6) {
        A6.sin6_family = AF_INET6;
        A6.sin6_addr = in6addr_loopback;
        A6.sin6_port = htons(Port);
        Addr = reinterpret_cast<sockaddr*>(&A6);
        Len = sizeof A6;
    } else {
        A4.sin_family = AF_INET;
        A4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        A4.sin_port = htons(Port);
        Addr = reinterpret_cast<sockaddr*>(&A4);
        Len = sizeof A4;
    }
    // A fixed port may still have connections of an earlier test in TIME_WAIT.
    const int On = 1;
    setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    if (bind(FListen, Addr, Len) != 0) Fail("loopback server: bind");
    if (listen(FListen, 16) != 0) Fail("loopback server: listen");
    if (getsockname(FListen, Addr, &Len) != 0) Fail("loopback server: getsockname");
    FPort = ntohs(IPv6 ? A6.sin6_port : A4.sin_port);
    if (pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) Fail("loopback server: pipe");
    FThread = std::thread(&TLoopbackServer::Run, this);
}

TLoopbackServer::~TLoopbackServer() {
    {
        std::lock_guard Lock(FMutex);
        FStop = true;
    }
    Wake();
    if (FThread.joinable()) FThread.join();
    close(FListen);
    close(FWake[0]);
    close(FWake[1]);
}

TLoopbackServer& TLoopbackServer::AddStep(TStep Step) {
    {
        std::lock_guard Lock(FMutex);
        FSteps.push_back(std::move(Step));
    }
    Wake();
    return *this;
}

TLoopbackServer& TLoopbackServer::Send(std::string Bytes) {
    return AddStep({TStep::TKind::Send, false, false, std::move(Bytes), 0});
}
TLoopbackServer& TLoopbackServer::AwaitLine() {
    return AddStep({TStep::TKind::Send, true, false, {}, 0});
}
TLoopbackServer& TLoopbackServer::Reply(std::string Bytes) {
    return AddStep({TStep::TKind::Send, true, false, std::move(Bytes), 0});
}
TLoopbackServer& TLoopbackServer::Drip(std::string Bytes, int DelayMs) {
    return AddStep({TStep::TKind::Send, false, true, std::move(Bytes), std::max(DelayMs, 0)});
}
TLoopbackServer& TLoopbackServer::Sleep(int Milliseconds) {
    return AddStep({TStep::TKind::Sleep, false, false, {}, std::max(Milliseconds, 0)});
}
TLoopbackServer& TLoopbackServer::Close() {
    return AddStep({TStep::TKind::Close, false, false, {}, 0});
}

void TLoopbackServer::SetResponder(std::function<std::string(const std::string& Line)> Responder) {
    {
        std::lock_guard Lock(FMutex);
        FResponder = std::move(Responder);
    }
    Wake();
}

std::string TLoopbackServer::Received() const {
    std::lock_guard Lock(FMutex);
    return FReceived;
}

std::string TLoopbackServer::WaitForReceived(std::size_t N, std::chrono::milliseconds Limit) const {
    std::unique_lock Lock(FMutex);
    FChanged.wait_for(Lock, Limit, [&] { return FReceived.size() >= N; });
    return FReceived;
}

bool TLoopbackServer::WaitScriptDone(std::chrono::milliseconds Limit) const {
    std::unique_lock Lock(FMutex);
    return FChanged.wait_for(Lock, Limit, [&] { return FSteps.empty() && !FStepActive; });
}

int TLoopbackServer::Accepted() const {
    std::lock_guard Lock(FMutex);
    return FAccepted;
}

void TLoopbackServer::Wake() const {
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    const char Byte = 0;
    if (write(FWake[1], &Byte, 1) < 0) {
    }
}

void TLoopbackServer::Run() {
    TState S;
    for (;;) {
        {
            std::lock_guard Lock(FMutex);
            if (FStop) break;
        }
        Advance(S);

        pollfd P[2]{};
        P[0].fd = FWake[0];
        P[0].events = POLLIN;
        if (S.Conn < 0) {
            P[1].fd = FListen;
            P[1].events = POLLIN;
        } else {
            P[1].fd = S.Conn;
            P[1].events = static_cast<short>(POLLIN | (S.WantWrite ? POLLOUT : 0));
        }
        if (poll(P, 2, S.TimeoutMs) < 0) continue;

        if (P[0].revents != 0) {
            char Drain[64];
            while (read(FWake[0], Drain, sizeof Drain) > 0) {
            }
        }
        if (S.Conn < 0) {
            if ((P[1].revents & POLLIN) == 0) continue;
            const int Conn = accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (Conn < 0) continue;
            // Without it a dripped byte could sit waiting for the client's delayed ACK.
            const int On = 1;
            setsockopt(Conn, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
            S.Conn = Conn;
            std::lock_guard Lock(FMutex);
            ++FAccepted;
            // Lines belong to their connection: nothing left over from the last one counts.
            FLineStart = FScanFrom = FReceived.size();
            FChanged.notify_all();
        } else if ((P[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (!ReadAvailable(S.Conn)) DropConnection(S);
        }
    }
    if (S.Conn >= 0) close(S.Conn);
}

void TLoopbackServer::Advance(TState& S) {
    S.WantWrite = false;
    S.TimeoutMs = KMaxPollMs;
    for (;;) {
        // Responder answers go out before any later step so that bytes keep their order.
        if (S.Conn >= 0 && S.OutSent < S.Out.size()) {
            const TSendResult R = SendSome(S.Conn, S.Out, S.OutSent, S.Out.size());
            if (R == TSendResult::Blocked) {
                S.WantWrite = true;
                return;
            }
            if (R == TSendResult::Failed) {
                DropConnection(S);
                continue;
            }
        }
        S.Out.clear();
        S.OutSent = 0;

        if (!S.Step) {
            std::function<std::string(const std::string&)> Responder;
            {
                std::lock_guard Lock(FMutex);
                if (!FSteps.empty()) {
                    S.Step = std::move(FSteps.front());
                    FSteps.pop_front();
                    FStepActive = true;
                    S.Begun = false;
                    S.Sent = 0;
                    S.Due = {};
                } else {
                    Responder = FResponder;
                }
            }
            if (!S.Step) {
                if (S.Conn < 0 || !Responder) return;
                // Called without the lock, so that a responder may look at Received().
                std::string Line;
                while (TakeLine(&Line)) S.Out += Responder(Line);
                if (S.Out.empty()) return;
                continue;
            }
        }

        const TStep& T = *S.Step;
        const auto Now = TClock::now();
        switch (T.Kind) {
            case TStep::TKind::Sleep:
                if (!S.Begun) {
                    S.Begun = true;
                    S.Due = Now + std::chrono::milliseconds(T.DelayMs);
                }
                if (Now < S.Due) {
                    S.TimeoutMs = MillisecondsUntil(S.Due);
                    return;
                }
                FinishStep(S);
                continue;

            case TStep::TKind::Close:
                if (S.Conn < 0) return;
                // FIN after everything sent; reading what is still queued before close() keeps
                // the kernel from answering with a reset that could discard our last bytes at
                // the client.
                shutdown(S.Conn, SHUT_WR);
                ReadAvailable(S.Conn);
                close(S.Conn);
                S.Conn = -1;
                FinishStep(S);
                continue;

            case TStep::TKind::Send: {
                if (S.Conn < 0) return;
                if (T.AwaitLine && !S.Begun && !TakeLine(nullptr)) return;
                S.Begun = true;
                TSendResult R = TSendResult::Done;
                if (!T.Drip) {
                    R = SendSome(S.Conn, T.Bytes, S.Sent, T.Bytes.size());
                } else if (S.Sent < T.Bytes.size()) {
                    if (Now < S.Due) {
                        S.TimeoutMs = MillisecondsUntil(S.Due);
                        return;
                    }
                    R = SendSome(S.Conn, T.Bytes, S.Sent, S.Sent + 1);
                    if (R == TSendResult::Done && S.Sent < T.Bytes.size()) {
                        S.Due = Now + std::chrono::milliseconds(T.DelayMs);
                        continue;
                    }
                }
                if (R == TSendResult::Blocked) {
                    S.WantWrite = true;
                    return;
                }
                if (R == TSendResult::Failed) {
                    DropConnection(S);
                    continue;
                }
                FinishStep(S);
                continue;
            }
        }
    }
}

bool TLoopbackServer::ReadAvailable(int Conn) {
    char Buffer[KChunk];
    for (int I = 0; I < KReadsPerRound; ++I) {
        const ssize_t N = recv(Conn, Buffer, sizeof Buffer, MSG_DONTWAIT);
        if (N > 0) {
            std::lock_guard Lock(FMutex);
            FReceived.append(Buffer, static_cast<std::size_t>(N));
            FChanged.notify_all();
            continue;
        }
        if (N == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

bool TLoopbackServer::TakeLine(std::string* Line) {
    // Only this thread appends to FReceived, so reading it here needs no lock.
    const std::size_t Pos = FReceived.find("\n\r", FScanFrom);
    if (Pos == std::string::npos) {
        // A trailing LF may yet be followed by its CR: look at it again next time.
        FScanFrom = std::max(FLineStart, FReceived.empty() ? 0 : FReceived.size() - 1);
        return false;
    }
    if (Line != nullptr) *Line = FReceived.substr(FLineStart, Pos - FLineStart);
    FLineStart = FScanFrom = Pos + 2;
    return true;
}

void TLoopbackServer::DropConnection(TState& S) {
    close(S.Conn);
    S.Conn = -1;
    S.Out.clear();
    S.OutSent = 0;
    // A half-done exchange is not replayed to the next client.
    if (S.Step && S.Begun && S.Step->Kind != TStep::TKind::Sleep) FinishStep(S);
}

void TLoopbackServer::FinishStep(TState& S) {
    S.Step.reset();
    std::lock_guard Lock(FMutex);
    FStepActive = false;
    FChanged.notify_all();
}

namespace {

// A TCP socket bound to a free loopback port, with Listen its queue length when it should
// listen (negative: it does not). Returns the socket and sets Port.
int BoundLoopbackSocket(int Listen, std::uint16_t& Port) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    const bool Ok = Fd >= 0 && bind(Fd, reinterpret_cast<sockaddr*>(&A), Len) == 0 &&
                    (Listen < 0 || listen(Fd, Listen) == 0) &&
                    getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len) == 0;
    if (!Ok) {
        const int Err = errno;
        if (Fd >= 0) close(Fd);
        throw std::system_error(Err, std::generic_category(), "no free loopback port");
    }
    Port = ntohs(A.sin_port);
    return Fd;
}

}  // namespace

std::uint16_t TLoopbackServer::ClosedPort() {
    std::uint16_t Port = 0;
    close(BoundLoopbackSocket(-1, Port));
    return Port;
}

int TLoopbackServer::SilentListener(int Backlog, std::uint16_t& Port) {
    return BoundLoopbackSocket(Backlog, Port);
}

}  // namespace KestrunTS3A::Testing
