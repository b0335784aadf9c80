// An SSH front for a query stream: accepts SSH connections on a loopback port, authenticates
// one account by password, and pumps the bytes of each shell channel to and from a stream socket
// that the owner hands over. The simulator puts it before its own connection handling; tests put
// it before a scripted server.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ts3sim {

class SshFront {
  public:
    // Called for each shell channel once the password has been accepted, with the SSH peer's
    // address; returns a connected stream socket, which the front then owns, or -1 to end the
    // connection.
    using Backend = std::function<int(const std::string& peer_ip, int peer_port)>;

    // Listens on a numeric loopback address ("127.0.0.1", "::1") and Port (0: a free one), with
    // an Ed25519 and an RSA host key made here; a client takes the one its algorithms prefer
    // (rsa-sha2-512 and rsa-sha2-256 for RSA). Throws std::runtime_error when it cannot.
    SshFront(const std::string& host, int port, std::string user, std::string pass,
             Backend backend);
    ~SshFront();
    SshFront(const SshFront&) = delete;
    SshFront& operator=(const SshFront&) = delete;

    int port() const { return port_; }
    // The Ed25519 host key's fingerprint as "ssh-keygen -l" prints it ("SHA256:...").
    const std::string& fingerprint() const { return fingerprint_; }
    // The public key as known_hosts writes it ("ssh-ed25519 AAAA...").
    const std::string& public_key() const { return public_key_; }
    // The RSA host key's fingerprint, in the same form.
    const std::string& rsa_fingerprint() const { return rsa_fingerprint_; }
    // Password authentications tried so far, right or wrong.
    int password_attempts() const { return password_attempts_.load(); }

  private:
    void AcceptLoop();
    void Serve(void* handle, int fd);
    void Track(int fd, bool add);

    std::string user_;
    std::string pass_;
    Backend backend_;
    void* bind_ = nullptr;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::string fingerprint_;
    std::string public_key_;
    std::string rsa_fingerprint_;
    std::atomic<int> password_attempts_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> live_fds_;  // sockets of running connections, shut down on stop
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace ts3sim
