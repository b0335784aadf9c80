/*
 * Opens the byte stream a session speaks over: SSH when the options ask for it, otherwise a TCP
 * client inside a transport that hands every call straight to it. AwaitReadable waits on the bare
 * socket, leaving the transport free for other threads.
 */
#include "query/query_transport.h"

#include "query/platform.h"
#include "query/ssh_transport.h"
#include "query/transport.h"

namespace KestrunTS3A {
namespace {

class TTcpTransport final : public TTransport {
  public:
    bool Connected() override { return FClient.Connected(); }
    bool Open() const override { return FClient.Open(); }
    void Close() noexcept override { FClient.Close(); }
    void SetReadTimeout(int Milliseconds) override { FClient.SetReadTimeout(Milliseconds); }
    std::string_view Peek(std::optional<TClock::time_point> Deadline) override {
        return FClient.Peek(Deadline);
    }
    void Consume(std::size_t N) override { FClient.Consume(N); }
    bool TakeAvailable(std::string& Out, std::size_t Limit) override {
        return FClient.TakeAvailable(Out, Limit);
    }
    void WriteAll(std::string_view Bytes) override { FClient.WriteAll(Bytes); }
    std::intptr_t WaitHandle() const override { return FClient.Socket(); }

    // Public so that ConnectTransport can set the client up before connecting.
    TTcpClient FClient;
};

}  // namespace

void AwaitReadable(std::intptr_t Handle, TTransport::TClock::time_point Until) {
    if (Handle == Platform::KNoSocket) return;
    int Error = 0;
    (void)Platform::WaitReadable(Handle, Until, Error);
}

std::unique_ptr<TTransport> ConnectTransport(const std::string& Host, std::uint16_t Port,
                                             const TConnectOptions& Options) {
    if (Options.Protocol == TQueryProtocol::Ssh) return ConnectSsh(Host, Port, Options);
    auto Transport = std::make_unique<TTcpTransport>();
    TTcpClient& Client = Transport->FClient;
    Client.SetHost(Host);
    Client.SetPort(Port);
    // A bracketed host such as "[::1]" selects IPv6.
    Client.SetIPv6(Host.starts_with("["));
    Client.SetConnectTimeout(Options.ConnectTimeout);
    // Failures throw here, so a transport is returned only once it is connected.
    Client.Connect();
    return Transport;
}

}  // namespace KestrunTS3A
