// A plain blocking socket client: the floor that the library is measured against in the
// benchmarks. It sends bytes and reads until the reply's last bytes arrive, parsing nothing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace KestrunTS3A::Testing {

class TRawClient {
  public:
    explicit TRawClient(std::uint16_t Port) {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_port = htons(Port);
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int On = 1;
        if (FSocket < 0 || setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On) != 0 ||
            connect(FSocket, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
            throw std::runtime_error("raw client: cannot connect");
        }
    }
    ~TRawClient() { close(FSocket); }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    // Sends Bytes and reads until the bytes received end with Tail; returns how many arrived.
    std::size_t RoundTrip(std::string_view Bytes, std::string_view Tail) {
        if (send(FSocket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(Bytes.size())) {
            throw std::runtime_error("raw client: send failed");
        }
        std::size_t Total = 0;
        // The tail may arrive split over two reads: keep as many of the latest bytes.
        std::string Last;
        for (;;) {
            const ssize_t N = recv(FSocket, FBuffer, sizeof FBuffer, 0);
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
    int FSocket = -1;
    char FBuffer[64 * 1024];
};

}  // namespace KestrunTS3A::Testing
