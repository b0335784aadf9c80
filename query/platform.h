// What the library needs from the operating system: TCP sockets for the transport, the traffic
// log's file and the folder of the running executable. One implementation per system
// (platform_posix.cpp, platform_windows.cpp); the build picks one, nothing else includes system
// headers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace KestrunTS3A::Platform {

using TDeadline = std::optional<std::chrono::steady_clock::time_point>;

// A connected TCP socket; wide enough for the handles of every system.
using TSocket = std::intptr_t;
inline constexpr TSocket KNoSocket = -1;

// Why a connect gave no socket. Reason is the system's text for the last failure.
struct TConnectFailure {
    enum class TKind : std::uint8_t { Unresolved, TimedOut, Failed } Kind = TKind::Failed;
    std::u16string Reason;
};

// Resolves Host (UTF-8) with the numeric Port, IPv6 addresses only when IPv6 is set and IPv4 only
// otherwise, and tries each address until one connects, all within one Deadline. The socket is
// returned with Nagle switched off; every read and write on it through this seam returns at once,
// but for ReceiveWithin, which waits as it says.
// KNoSocket with Failure filled when none connected.
TSocket ConnectTcp(const std::string& Host, const std::string& Port, bool IPv6, TDeadline Deadline,
                   TConnectFailure& Failure);
void CloseSocket(TSocket Socket) noexcept;
void ShutdownSend(TSocket Socket) noexcept;

enum class TWaitResult : std::uint8_t { Ready, TimedOut, Failed };
// Waits until the socket can be read (or written) or has an error, at most until Deadline (none:
// no limit). Interruptions by signals neither cut the wait short nor stretch it. Failed sets Error
// to the system's number.
TWaitResult WaitReadable(TSocket Socket, TDeadline Deadline, int& Error);
TWaitResult WaitWritable(TSocket Socket, TDeadline Deadline, int& Error);

// The outcome of a receive or send: bytes moved (> 0), none yet (WouldBlock, from the calls that
// do not wait), none by the deadline (TimedOut, from ReceiveWithin), the peer's orderly close
// (Closed, receive only) or an error (Failed; PeerGone when it says the peer reset or left the
// connection).
struct TIoResult {
    enum class TKind : std::uint8_t {
        Done,
        WouldBlock,
        TimedOut,
        Closed,
        Failed
    } Kind = TKind::Failed;
    std::size_t Count = 0;
    bool PeerGone = false;
    int Error = 0;  // the system's number, for ErrorText
};
// Peek leaves the bytes in the socket.
TIoResult ReceiveNow(TSocket Socket, char* Buffer, std::size_t Size, bool Peek = false);
// Never raises a signal when the peer has gone.
TIoResult SendNow(TSocket Socket, const char* Bytes, std::size_t Size);

// The limit that the system itself holds for a blocking receive on one socket, kept by the
// socket's owner so that it is changed only when it must be. A new socket has none (0).
struct TReceiveLimit {
    int Milliseconds = 0;
};
// Receives what has arrived, waiting for the first byte at most until Deadline (none: no limit):
// TimedOut when none came by then. Where the system allows, bytes that come in time take one
// call to the system. Interruptions by signals neither cut the wait short nor stretch it.
TIoResult ReceiveWithin(TSocket Socket, char* Buffer, std::size_t Size, TDeadline Deadline,
                        TReceiveLimit& Limit);

// The system's text for a socket error number of this seam.
std::u16string ErrorText(int Error);
// The text for "socket not connected".
std::u16string NotConnectedText();

// A file that only its owner may read or write: created or replaced empty, and, when it existed,
// narrowed to its owner. Returns a handle, or KNoFile with Reason filled.
using TFile = std::intptr_t;
inline constexpr TFile KNoFile = -1;
TFile CreateOwnerOnlyFile(const std::string& Path, std::u16string& Reason);
// Writes every byte straight to the file, without a buffer of its own; false on failure.
bool WriteFileAll(TFile File, const char* Bytes, std::size_t Size) noexcept;
void CloseFile(TFile File) noexcept;

// The folder of the running executable in UTF-8, ending with its separator, so that a file name
// can be appended; empty when the system cannot tell.
std::string ExecutableDirUtf8();

}  // namespace KestrunTS3A::Platform
