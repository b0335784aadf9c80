// The byte stream that a session speaks the query protocol over: a TCP connection, or the shell
// channel of an SSH connection. Both keep the TCP client's behaviour: buffered reads, a per-byte
// read time-out, a write limit, and the same exceptions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "connect_options.h"

namespace KestrunTS3A {

class TTransport {
  public:
    using TClock = std::chrono::steady_clock;

    virtual ~TTransport() = default;

    // See TTcpClient for the meaning of each.
    virtual bool Connected() = 0;
    virtual bool Open() const = 0;
    virtual void Close() noexcept = 0;
    virtual void SetReadTimeout(int Milliseconds) = 0;
    virtual std::string_view Peek(std::optional<TClock::time_point> Deadline = std::nullopt) = 0;
    virtual void Consume(std::size_t N) = 0;
    virtual bool TakeAvailable(std::string& Out, std::size_t Limit) = 0;
    virtual void WriteAll(std::string_view Bytes) = 0;
    // The socket underneath (-1 when closed), for a wait that must not hold the transport.
    virtual std::intptr_t WaitHandle() const = 0;
};

// Waits until Handle can be read or Until has come, touching nothing but the socket, so that
// another thread may use the transport meanwhile. Returns at once for a closed handle.
void AwaitReadable(std::intptr_t Handle, TTransport::TClock::time_point Until);

// Connects as Options say. Host is UTF-8; a bracketed host ("[::1]") is reached over IPv6.
// Throws the TCP client's errors, and over SSH ESshError and its kinds.
std::unique_ptr<TTransport> ConnectTransport(const std::string& Host, std::uint16_t Port,
                                             const TConnectOptions& Options);

}  // namespace KestrunTS3A
