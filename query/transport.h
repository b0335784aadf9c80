// A small TCP client on the system's sockets: the only part of the library that talks to sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "errors.h"
#include "platform.h"

namespace KestrunTS3A {

class TTcpClient {
  public:
    using TClock = std::chrono::steady_clock;

    TTcpClient();
    ~TTcpClient();
    TTcpClient(const TTcpClient&) = delete;
    TTcpClient& operator=(const TTcpClient&) = delete;

    // Host name or address, UTF-8. With IPv6 switched on, a bracketed literal ("[::1]") has its
    // brackets removed before it is resolved.
    void SetHost(std::string Host) { FHost = std::move(Host); }
    void SetPort(std::uint16_t Port) { FPort = Port; }
    void SetIPv6(bool On) { FIPv6 = On; }
    void SetConnectTimeout(int Milliseconds) { FConnectTimeout = Milliseconds; }
    // Bounds each wait for the next byte, and each wait of a write for room to go on; 0 or less
    // removes the limit.
    void SetReadTimeout(int Milliseconds) { FReadTimeout = Milliseconds; }
    int ReadTimeout() const { return FReadTimeout; }

    // Throws ETcpConnectTimeout after the connect time-out, ETcpError when refused or unresolved.
    void Connect();
    // True while the socket is open and the peer has not been seen to close it. Looks at the
    // socket without blocking and without taking any byte.
    bool Connected();
    // The same without looking at the socket: open, and no close seen so far.
    bool Open() const { return FSocket != -1 && !FPeerClosed; }
    // The connected socket (-1 when closed), for a layer that speaks its own protocol over it.
    std::intptr_t Socket() const { return FSocket; }
    void Close() noexcept;
    // Tells the peer that nothing more will be written; reading goes on.
    void ShutdownWrite() noexcept;

    // The bytes received and not yet taken. When none are buffered, waits (at most the read
    // time-out, and not past Deadline when one is given) for one recv to fill the buffer.
    // Throws ETcpReadTimeout, ETcpClosed or ETcpError. Never returns an empty view.
    std::string_view Peek(std::optional<TClock::time_point> Deadline = std::nullopt);
    // Takes N bytes of what Peek returned.
    void Consume(std::size_t N) { FStart += N; }
    // One byte, waiting as Peek does.
    std::uint8_t ReadByte();

    // Appends to Out the bytes buffered and those that have arrived, without waiting, up to
    // Limit bytes; true when more are waiting past Limit. A close seen here makes Connected()
    // false.
    bool TakeAvailable(std::string& Out, std::size_t Limit);

    // Writes every byte. Throws ETcpWriteTimeout when the peer takes no byte within the read
    // time-out, ETcpError on other failures.
    void WriteAll(std::string_view Bytes);

  private:
    std::string FHost;
    std::uint16_t FPort = 0;
    bool FIPv6 = false;
    int FConnectTimeout = 5000;
    int FReadTimeout = 0;
    std::intptr_t FSocket = -1;  // the system seam's socket; -1: none
    bool FPeerClosed = false;
    Platform::TReceiveLimit FReceiveLimit;  // what the socket's own receive limit is set to
    std::unique_ptr<char[]> FBuffer;
    std::size_t FStart = 0;
    std::size_t FEnd = 0;
};

// Hook for a host program that shows a busy cursor while a reply is awaited. A console host
// installs none; the id 0 always means the default cursor.
using TWaitCursorHook = void (*)(std::int16_t CursorId);
void SetWaitCursorHook(TWaitCursorHook Hook);
TWaitCursorHook GetWaitCursorHook();

}  // namespace KestrunTS3A
