// One thread runs a poll loop over the listening socket, the current connection and a wake-up.
// Steps never block: they advance whenever the loop comes round, so the server keeps reading (and
// recording) while a step sleeps, drips or waits for a line.
#include "loopback_server.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace KestrunTS3A::Testing {

namespace {

using TClock = std::chrono::steady_clock;

// Everything that matters wakes the loop through the waker; this only bounds a lost wake-up.
constexpr int KMaxPollMs = 100;
constexpr std::size_t KChunk = 64 * 1024;
// Reads per round, so that a client sending without pause cannot starve the script.
constexpr int KReadsPerRound = 16;

enum class TSendResult { Done, Blocked, Failed };

// Sends Bytes[Sent, Limit) without blocking; advances Sent by what went out.
TSendResult SendSome(System::TSocket Conn, const std::string& Bytes, std::size_t& Sent,
                     std::size_t Limit) {
    while (Sent < Limit) {
        const long N = System::SendNow(Conn, Bytes.data() + Sent, Limit - Sent);
        if (N >= 0) {
            Sent += static_cast<std::size_t>(N);
            continue;
        }
        if (N == System::KBlocked) return TSendResult::Blocked;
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
    System::TSocket Conn = System::KNoSocket;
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
    FListen = System::BindLoopback(IPv6, Port, 16, true, FPort);
    try {
        FWake = std::make_unique<System::TWaker>();
    } catch (...) {
        System::Close(FListen);
        throw;
    }
    FThread = std::thread(&TLoopbackServer::Run, this);
}

TLoopbackServer::~TLoopbackServer() {
    {
        std::lock_guard Lock(FMutex);
        FStop = true;
    }
    Wake();
    if (FThread.joinable()) FThread.join();
    System::Close(FListen);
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
    FWake->Wake();
}

void TLoopbackServer::Run() {
    TState S;
    for (;;) {
        {
            std::lock_guard Lock(FMutex);
            if (FStop) break;
        }
        Advance(S);

        System::TPollItem P[2]{};
        P[0].Socket = FWake->Handle();
        P[0].WantRead = true;
        P[1].Socket = S.Conn == System::KNoSocket ? FListen : S.Conn;
        P[1].WantRead = true;
        P[1].WantWrite = S.Conn != System::KNoSocket && S.WantWrite;
        if (!System::Poll(P, 2, S.TimeoutMs)) continue;

        if (P[0].Readable) FWake->Drain();
        if (S.Conn == System::KNoSocket) {
            if (!P[1].Readable) continue;
            // Non-blocking, with Nagle off: a dripped byte must not wait for the client's
            // delayed ACK.
            const System::TSocket Conn = System::Accept(FListen);
            if (Conn == System::KNoSocket) continue;
            S.Conn = Conn;
            std::lock_guard Lock(FMutex);
            ++FAccepted;
            // Lines belong to their connection: nothing left over from the last one counts.
            FLineStart = FScanFrom = FReceived.size();
            FChanged.notify_all();
        } else if (P[1].Readable) {
            if (!ReadAvailable(S.Conn)) DropConnection(S);
        }
    }
    if (S.Conn != System::KNoSocket) System::Close(S.Conn);
}

void TLoopbackServer::Advance(TState& S) {
    S.WantWrite = false;
    S.TimeoutMs = KMaxPollMs;
    for (;;) {
        // Responder answers go out before any later step so that bytes keep their order.
        if (S.Conn != System::KNoSocket && S.OutSent < S.Out.size()) {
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
                if (S.Conn == System::KNoSocket || !Responder) return;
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
                if (S.Conn == System::KNoSocket) return;
                // FIN after everything sent; reading what is still queued before close() keeps
                // the kernel from answering with a reset that could discard our last bytes at
                // the client.
                System::ShutdownSend(S.Conn);
                ReadAvailable(S.Conn);
                System::Close(S.Conn);
                S.Conn = System::KNoSocket;
                FinishStep(S);
                continue;

            case TStep::TKind::Send: {
                if (S.Conn == System::KNoSocket) return;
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

bool TLoopbackServer::ReadAvailable(System::TSocket Conn) {
    char Buffer[KChunk];
    for (int I = 0; I < KReadsPerRound; ++I) {
        const long N = System::ReceiveNow(Conn, Buffer, sizeof Buffer);
        if (N > 0) {
            std::lock_guard Lock(FMutex);
            FReceived.append(Buffer, static_cast<std::size_t>(N));
            FChanged.notify_all();
            continue;
        }
        return N == System::KBlocked;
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
    System::Close(S.Conn);
    S.Conn = System::KNoSocket;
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

std::uint16_t TLoopbackServer::ClosedPort() {
    std::uint16_t Port = 0;
    System::Close(System::BindLoopback(false, 0, -1, false, Port));
    return Port;
}

System::TSocket TLoopbackServer::SilentListener(int Backlog, std::uint16_t& Port) {
    return System::BindLoopback(false, 0, Backlog, false, Port);
}

}  // namespace KestrunTS3A::Testing
