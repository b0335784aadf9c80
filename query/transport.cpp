// TCP client over the system seam's sockets. Every wait goes through the seam with a deadline,
// so that the read time-out holds whatever the system does.
#include "query/transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "query/messages.h"
#include "query/platform.h"
#include "query/types.h"

namespace KestrunTS3A {

namespace {

using TClock = TTcpClient::TClock;

// One recv fills at most this much; a reply line of the protocol is far smaller.
constexpr std::size_t KBufferSize = std::size_t{64} * 1024;

// Stored atomically so that the hook may be installed on one thread and read on another; null
// means no hook is installed.
std::atomic<TWaitCursorHook> GWaitCursorHook{nullptr};

std::u16string SocketErrorText(const std::u16string& Reason) {
    return FormatMessage(TMessageId::SocketError, {Reason});
}

// Zero or less means no limit, which is returned as nullopt. For example, 500 gives now plus 500
// ms on the steady clock, so a change to the wall clock cannot stretch or shorten the wait.
std::optional<TClock::time_point> DeadlineAfter(int Milliseconds) {
    if (Milliseconds <= 0) return std::nullopt;
    return TClock::now() + std::chrono::milliseconds(Milliseconds);
}

}  // namespace

// The buffer is allocated once and left uninitialised, since only bytes up to FEnd are ever read
// from it.
TTcpClient::TTcpClient() : FBuffer(std::make_unique_for_overwrite<char[]>(KBufferSize)) {}

TTcpClient::~TTcpClient() {
    Close();
}

// Closing first lets Connect serve as reconnect: the old socket and any unread bytes are dropped
// before the new attempt.
void TTcpClient::Connect() {
    Close();

    std::string Host = FHost;
    // The brackets come off only with IPv6 on and only when both are present, so "[::1]" resolves
    // as "::1". The size check keeps front() and back() off an empty host. Error texts still quote
    // FHost as given.
    if (FIPv6 && Host.size() >= 2 && Host.front() == '[' && Host.back() == ']')
        Host = Host.substr(1, Host.size() - 2);
    const std::string Port = std::to_string(FPort);

    // One budget for all addresses: the caller asked for a bound on Connect, not per address.
    Platform::TConnectFailure Failure;
    const Platform::TSocket Socket =
        Platform::ConnectTcp(Host, Port, FIPv6, DeadlineAfter(FConnectTimeout), Failure);
    // Each failure kind maps to its own exception: Unresolved and other failures raise ETcpError,
    // and only TimedOut raises ETcpConnectTimeout.
    if (Socket == Platform::KNoSocket) {
        using TKind = Platform::TConnectFailure::TKind;
        if (Failure.Kind == TKind::Unresolved)
            throw ETcpError(
                FormatMessage(TMessageId::ResolveFailed, {Utf8ToUtf16(FHost), Failure.Reason}));
        if (Failure.Kind == TKind::TimedOut)
            throw ETcpConnectTimeout(
                FormatMessage(TMessageId::ConnectTimeout, {Utf8ToUtf16(FHost), Utf8ToUtf16(Port)}));
        throw ETcpError(FormatMessage(TMessageId::ConnectFailed,
                                      {Utf8ToUtf16(FHost), Utf8ToUtf16(Port), Failure.Reason}));
    }
    // State is reset only once a socket exists. FReceiveLimit is cleared because it records a
    // setting of the previous socket.
    FSocket = Socket;
    FPeerClosed = false;
    FStart = FEnd = 0;
    FReceiveLimit = {};
}

bool TTcpClient::Connected() {
    if (FSocket == Platform::KNoSocket || FPeerClosed) return false;
    // Unread buffered bytes count as connected without the socket being touched.
    if (FStart < FEnd) return true;
    char Byte;
    // A one-byte look that takes nothing. Any result other than Done or WouldBlock sets
    // FPeerClosed, so Open() turns false as well.
    const auto R = Platform::ReceiveNow(FSocket, &Byte, 1, true);
    using TKind = Platform::TIoResult::TKind;
    if (R.Kind == TKind::Done || R.Kind == TKind::WouldBlock) return true;
    // An orderly close or a reset: either way nothing more will come.
    FPeerClosed = true;
    return false;
}

void TTcpClient::Close() noexcept {
    if (FSocket != Platform::KNoSocket) Platform::CloseSocket(FSocket);
    FSocket = Platform::KNoSocket;
    FPeerClosed = false;
    FStart = FEnd = 0;
}

void TTcpClient::ShutdownWrite() noexcept {
    if (FSocket != Platform::KNoSocket) Platform::ShutdownSend(FSocket);
}

std::string_view TTcpClient::Peek(std::optional<TClock::time_point> Deadline) {
    // Buffered bytes come back at once, with no time-out involved.
    if (FStart < FEnd) return {FBuffer.get() + FStart, FEnd - FStart};
    FStart = FEnd = 0;
    if (FSocket == Platform::KNoSocket)
        throw ETcpClosed(SocketErrorText(Platform::NotConnectedText()));
    if (FPeerClosed) throw ETcpClosed(FormatMessage(TMessageId::ConnectionClosedByPeer, {}));

    // The earlier deadline wins. With a read time-out of 2000 ms and a caller deadline 500 ms
    // away, the wait lasts at most 500 ms. With a read time-out of 0, only the caller's deadline
    // applies, and if there is none the wait is unbounded.
    if (const auto ByteDeadline = DeadlineAfter(FReadTimeout)) {
        Deadline = Deadline ? std::min(*Deadline, *ByteDeadline) : ByteDeadline;
    }
    const auto R =
        Platform::ReceiveWithin(FSocket, FBuffer.get(), KBufferSize, Deadline, FReceiveLimit);
    using TKind = Platform::TIoResult::TKind;
    if (R.Kind == TKind::Done) {
        FEnd = R.Count;
        return {FBuffer.get(), FEnd};
    }
    if (R.Kind == TKind::TimedOut)
        throw ETcpReadTimeout(FormatMessage(TMessageId::ReadTimeout, {}));
    if (R.Kind == TKind::Closed) {
        FPeerClosed = true;
        throw ETcpClosed(FormatMessage(TMessageId::ConnectionClosedByPeer, {}));
    }
    // A failed wait leaves the connection as it was; a failed receive says it is gone.
    if (R.PeerGone) FPeerClosed = true;
    throw ETcpError(SocketErrorText(Platform::ErrorText(R.Error)));
}

std::uint8_t TTcpClient::ReadByte() {
    // Indexing [0] is valid because Peek never returns an empty view.
    const std::uint8_t Byte = static_cast<std::uint8_t>(Peek()[0]);
    Consume(1);
    return Byte;
}

bool TTcpClient::TakeAvailable(std::string& Out, std::size_t Limit) {
    // Room is clamped at zero when Out already holds Limit bytes or more. For example, with Limit
    // 100, Out at 90 and 20 bytes buffered, 10 are appended, FStart advances by 10 and false is
    // returned, meaning bytes remain.
    const auto Take = [&](std::size_t N) {
        const std::size_t Room = Limit - std::min(Limit, Out.size());
        Out.append(FBuffer.get() + FStart, std::min(N, Room));
        FStart += std::min(N, Room);
        return N <= Room;
    };
    // Bytes beyond the limit stay buffered for the next Peek or TakeAvailable.
    if (FStart < FEnd && !Take(FEnd - FStart)) return true;
    FStart = FEnd = 0;
    // The socket is drained without waiting. WouldBlock ends the loop, and a close or an error
    // marks the peer closed.
    while (FSocket != Platform::KNoSocket && !FPeerClosed) {
        const auto R = Platform::ReceiveNow(FSocket, FBuffer.get(), KBufferSize);
        if (R.Kind == Platform::TIoResult::TKind::WouldBlock) break;
        if (R.Kind != Platform::TIoResult::TKind::Done) {
            FPeerClosed = true;
            break;
        }
        FEnd = R.Count;
        if (!Take(FEnd)) return true;
        FStart = FEnd = 0;
    }
    // Every byte available was taken within Limit.
    return false;
}

void TTcpClient::WriteAll(std::string_view Bytes) {
    if (FSocket == Platform::KNoSocket)
        throw ETcpClosed(SocketErrorText(Platform::NotConnectedText()));
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        // The send never waits: a peer that stops reading must not hold the write for ever.
        const auto R = Platform::SendNow(FSocket, Bytes.data() + Done, Bytes.size() - Done);
        if (R.Kind == Platform::TIoResult::TKind::Done) {
            // A partial send advances Done, and the loop sends the rest.
            Done += R.Count;
            continue;
        }
        if (R.Kind == Platform::TIoResult::TKind::WouldBlock) {
            // The limit counts from the last progress, as the read time-out does per byte.
            int Error = 0;
            const Platform::TWaitResult W =
                Platform::WaitWritable(FSocket, DeadlineAfter(FReadTimeout), Error);
            if (W == Platform::TWaitResult::TimedOut)
                throw ETcpWriteTimeout(FormatMessage(TMessageId::WriteTimeout, {}));
            if (W == Platform::TWaitResult::Ready) continue;
            // A failed wait raises an error without marking the peer closed, unlike a failed send
            // below.
            throw ETcpError(SocketErrorText(Platform::ErrorText(Error)));
        }
        if (R.PeerGone) FPeerClosed = true;
        throw ETcpError(SocketErrorText(Platform::ErrorText(R.Error)));
    }
}

void SetWaitCursorHook(TWaitCursorHook Hook) {
    // The release store pairs with the acquire load in GetWaitCursorHook.
    GWaitCursorHook.store(Hook, std::memory_order_release);
}

TWaitCursorHook GetWaitCursorHook() {
    return GWaitCursorHook.load(std::memory_order_acquire);
}

}  // namespace KestrunTS3A
