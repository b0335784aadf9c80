// A plain blocking socket client: the floor that the library is measured against in the
// benchmarks. It sends bytes and reads until the reply's last bytes arrive, parsing nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "helper_system.h"

namespace KestrunTS3A::Testing {

class TRawClient {
  public:
    explicit TRawClient(std::uint16_t Port) {
        FSocket = System::ConnectLoopback(Port);
        if (FSocket == System::KNoSocket) throw std::runtime_error("raw client: cannot connect");
    }
    ~TRawClient() { System::Close(FSocket); }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    // Sends Bytes and reads until the bytes received end with Tail; returns how many arrived.
    std::size_t RoundTrip(std::string_view Bytes, std::string_view Tail) {
        if (System::Send(FSocket, Bytes.data(), Bytes.size()) != static_cast<long>(Bytes.size())) {
            throw std::runtime_error("raw client: send failed");
        }
        std::size_t Total = 0;
        // The tail may arrive split over two reads: keep as many of the latest bytes.
        std::string Last;
        for (;;) {
            const long N = System::Receive(FSocket, FBuffer, sizeof FBuffer);
            if (N <= 0) throw std::runtime_error("raw client: connection lost");
            const std::size_t Got = static_cast<std::size_t>(N);
            Total += Got;
            const std::size_t Keep = std::min(Got, Tail.size());
            Last.append(FBuffer + Got - Keep, Keep);
            if (Last.size() > Tail.size()) Last.erase(0, Last.size() - Tail.size());
            if (Last == Tail) return Total;
        }
    }

  private:
    System::TSocket FSocket = System::KNoSocket;
    char FBuffer[64 * 1024];
};

}  // namespace KestrunTS3A::Testing
