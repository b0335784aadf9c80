/*
 * Accepts SSH connections on a loopback socket and relays the bytes of each authenticated shell
 * channel to a stream socket that the Backend callback returns. The constructor binds and listens,
 * makes an Ed25519 and an RSA host key, hands both to an ssh_bind, and starts AcceptLoop on its
 * own thread. AcceptLoop wraps each accepted socket in a session and starts a Serve thread for it.
 * Serve runs the key exchange, the password check and the channel requests, then pumps bytes both
 * ways until one side ends. live_fds_, guarded by mutex_, holds the sockets the destructor shuts
 * down after setting stop_ and waking the acceptor through the wake_ pipe.
 */
#include "ssh_front.h"

#include <arpa/inet.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace ts3sim {
namespace {

// Returns the SHA-256 fingerprint text of the key, or an empty string when the hash cannot be
// taken. The raw hash is released as soon as the text is made, and the text libssh returns is
// copied into the result before it is freed.
std::string Fingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    std::string result = text != nullptr ? text : "";
    ssh_string_free_char(text);
    return result;
}

// Size in bits of the RSA host key generated in the constructor.
constexpr int kRsaBits = 2048;

// Builds the known_hosts form of a public key: the key type name, one space, then the base64 blob.
// Returns an empty string when the export fails.
std::string PublicKeyText(ssh_key key) {
    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK) return {};
    std::string text = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + b64;
    ssh_string_free_char(b64);
    return text;
}

// Loops over partial sends until the whole buffer is out. MSG_NOSIGNAL stops a vanished peer from
// raising SIGPIPE, and an interrupted send is retried. A return of 0 or any other error gives
// false, and part of the data may already have been sent by then.
bool WriteAllFd(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string PeerText(int fd, int* port) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    char ip[INET6_ADDRSTRLEN] = "";
    *port = 0;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "127.0.0.1";
    if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        inet_ntop(AF_INET6, &a->sin6_addr, ip, sizeof ip);
        *port = ntohs(a->sin6_port);
    } else {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, ip, sizeof ip);
        *port = ntohs(a->sin_port);
    }
    return ip;
}

}  // namespace

// On any failure the constructor throws before the acceptor thread exists, closing whatever it had
// opened so far.
SshFront::SshFront(const std::string& host, int port, std::string user, std::string pass,
                   Backend backend)
    : user_(std::move(user)), pass_(std::move(pass)), backend_(std::move(backend)) {
    addrinfo hints{};
    // AI_NUMERICHOST makes a name such as localhost fail here instead of being resolved.
    // AI_PASSIVE together with the numeric service gives an address to bind to. Only the first
    // result is used.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr)
        throw std::runtime_error("ssh: not a numeric address: " + host);
    listen_fd_ = socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // SO_REUSEADDR lets a new front bind the same port while earlier connections linger in
    // TIME_WAIT.
    if (listen_fd_ >= 0) setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool listening = listen_fd_ >= 0 &&
                           bind(listen_fd_, list->ai_addr, list->ai_addrlen) == 0 &&
                           listen(listen_fd_, 16) == 0;
    freeaddrinfo(list);
    if (!listening) {
        if (listen_fd_ >= 0) close(listen_fd_);
        throw std::runtime_error("ssh: cannot listen on " + host + " port " + service);
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // Reads back the bound port. It differs from the argument only when port was 0 and the kernel
    // chose one.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    // Real servers keep an RSA key, and some clients accept nothing else; Ed25519 beside it.
    ssh_key key = nullptr;
    ssh_key rsa = nullptr;
    // The || short-circuits, so RSA is only generated after Ed25519 succeeded; when RSA fails, rsa
    // is still null and only key needs freeing.
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK ||
        ssh_pki_generate(SSH_KEYTYPE_RSA, kRsaBits, &rsa) != SSH_OK) {
        ssh_key_free(key);
        close(listen_fd_);
        throw std::runtime_error("ssh: cannot make a host key");
    }
    // The fingerprints and the public key text are taken while this code still holds both keys,
    // before they are imported.
    fingerprint_ = Fingerprint(key);
    rsa_fingerprint_ = Fingerprint(rsa);
    public_key_ = PublicKeyText(key);
    ssh_bind bind = ssh_bind_new();
    // The bind takes the keys over, one for each type.
    if (bind == nullptr || ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        ssh_key_free(key);
        ssh_key_free(rsa);
        if (bind != nullptr) ssh_bind_free(bind);
        close(listen_fd_);
        throw std::runtime_error("ssh: cannot use the host key");
    }
    // Once the Ed25519 key is in the bind, only rsa is still this code's to free on failure;
    // freeing the bind covers the first key.
    if (ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, rsa) != SSH_OK) {
        ssh_key_free(rsa);
        ssh_bind_free(bind);
        close(listen_fd_);
        throw std::runtime_error("ssh: cannot use the RSA host key");
    }
    bind_ = bind;
    // AcceptLoop polls wake_[0] beside the listening socket. One byte written to wake_[1] ends a
    // poll that otherwise has no timeout.
    if (pipe(wake_) != 0) {
        ssh_bind_free(bind);
        close(listen_fd_);
        throw std::runtime_error("ssh: pipe");
    }
    // Started last, so the thread only ever sees a fully built object.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// stop_ is set before the wake byte, so the woken acceptor sees it. The acceptor is joined before
// workers_ is read, because only that thread appends to it. Shutting down the tracked sockets
// makes each worker's poll or libssh read return, so the worker joins can finish. The bind and the
// descriptors are released last.
SshFront::~SshFront() {
    stop_ = true;
    [[maybe_unused]] const ssize_t n = write(wake_[1], "x", 1);
    acceptor_.join();
    {
        const std::lock_guard lock(mutex_);
        for (const int fd : live_fds_) shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_) worker.join();
    ssh_bind_free(static_cast<ssh_bind>(bind_));
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
}

// Adds or removes a socket under mutex_. A socket added after stop_ is set is shut down at once,
// which covers a backend socket registered after the destructor's sweep.
void SshFront::Track(int fd, bool add) {
    const std::lock_guard lock(mutex_);
    if (add) {
        live_fds_.push_back(fd);
        if (stop_) shutdown(fd, SHUT_RDWR);
    } else {
        std::erase(live_fds_, fd);
    }
}

// Waits on the listening socket and the wake pipe with no timeout. A poll error other than EINTR
// ends the loop, and so does stop_. A socket that gets no session or fails ssh_bind_accept_fd is
// closed, and the loop goes on.
void SshFront::AcceptLoop() {
    while (!stop_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (stop_) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Replies are small and each is awaited: Nagle would only add delay.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ssh_session session = ssh_new();
        if (session == nullptr) {
            close(fd);
            continue;
        }
        // A client that stops half-way through the handshake must not hold its thread for ever.
        long timeout = 10;
        // SSH_OPTIONS_TIMEOUT takes seconds, so blocking libssh calls on this session give up
        // after 10 seconds.
        ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
        if (ssh_bind_accept_fd(static_cast<ssh_bind>(bind_), session, fd) != SSH_OK) {
            ssh_free(session);
            close(fd);
            continue;
        }
        // Tracked before the worker starts, so the destructor's sweep can reach this connection.
        Track(fd, true);
        // The worker owns session and fd from here. Its thread stays in workers_ until the
        // destructor joins it.
        workers_.emplace_back([this, session, fd] { Serve(session, fd); });
    }
}

// Runs on a worker thread for one connection. The message loop ends when a shell request is
// granted, or when ssh_message_get returns null because the client left or timed out. While authed
// is false, every auth request is refused with password offered as the only method. Once a
// password has matched, any later auth request is answered with success.
void SshFront::Serve(void* handle, int fd) {
    const auto session = static_cast<ssh_session>(handle);
    ssh_channel channel = nullptr;
    int back = -1;
    bool shell = false;
    if (ssh_handle_key_exchange(session) == SSH_OK) {
        bool authed = false;
        while (!shell) {
            ssh_message message = ssh_message_get(session);
            if (message == nullptr) break;
            const int type = ssh_message_type(message);
            const int subtype = ssh_message_subtype(message);
            if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PASSWORD) {
                // Counted before the check, so wrong passwords count too.
                ++password_attempts_;
                const char* user = ssh_message_auth_user(message);
// The message API reads the password directly; its callback replacement would spread the
// authentication over callbacks for no gain in a simulator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                const char* pass = ssh_message_auth_password(message);
#pragma GCC diagnostic pop
                // A later failed attempt sets authed back to false. Both pointers are checked
                // before comparing them with user_ and pass_.
                authed = user != nullptr && pass != nullptr && user == user_ && pass == pass_;
            }
            if (type == SSH_REQUEST_AUTH && authed) {
                ssh_message_auth_reply_success(message, 0);
            } else if (type == SSH_REQUEST_AUTH) {
                ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD);
                ssh_message_reply_default(message);
            } else if (authed && channel == nullptr && type == SSH_REQUEST_CHANNEL_OPEN &&
                       subtype == SSH_CHANNEL_SESSION) {
                // Only one session channel per connection, and only after authentication. Any
                // other open request gets the default refusal.
                channel = ssh_message_channel_request_open_reply_accept(message);
            } else if (channel != nullptr && type == SSH_REQUEST_CHANNEL &&
                       (subtype == SSH_CHANNEL_REQUEST_SHELL ||
                        subtype == SSH_CHANNEL_REQUEST_PTY || subtype == SSH_CHANNEL_REQUEST_ENV)) {
                // A terminal is granted and ignored: the stream stays the query stream.
                ssh_message_channel_request_reply_success(message);
                // Granting pty and env leaves the loop running; only a granted shell ends it.
                shell = subtype == SSH_CHANNEL_REQUEST_SHELL;
            } else {
                ssh_message_reply_default(message);
            }
            ssh_message_free(message);
        }
    }
    // Without a granted shell, or while stopping, the backend is never called. back then stays -1
    // and the connection just closes.
    if (shell && !stop_) {
        int peer_port = 0;
        const std::string peer_ip = PeerText(fd, &peer_port);
        back = backend_(peer_ip, peer_port);
    }
    if (back >= 0) {
        // Tracked so that a stopping front can shut it down and wake the poll below.
        Track(back, true);
        char buffer[65536];
        bool eof_passed = false;
        for (;;) {
            // Everything libssh has already taken from the socket first: poll would not see it.
            int n = 0;
            // Drains data libssh has already buffered. If a write to the backend fails, the inner
            // loop stops with n still positive, so the check below ends the pump. A negative n
            // ends it as well; 0 means nothing is buffered.
            while ((n = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 0)) > 0) {
                if (!WriteAllFd(back, buffer, static_cast<std::size_t>(n))) break;
            }
            if (n != 0 || ssh_channel_is_closed(channel)) break;
            // The client's EOF is passed on once, as a half-close, so the backend can still send
            // its last replies.
            if (!eof_passed && ssh_channel_is_eof(channel)) {
                shutdown(back, SHUT_WR);
                eof_passed = true;
            }
            // Waits with no timeout. The backend is read on hangup or error as well as on POLLIN,
            // so that recv reports the end.
            pollfd fds[2] = {{ssh_get_fd(session), POLLIN, 0}, {back, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = recv(back, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    // The query side ended the connection: so does the channel.
                    ssh_channel_send_eof(channel);
                    ssh_channel_close(channel);
                    break;
                }
                // A short or failed channel write ends the pump.
                if (ssh_channel_write(channel, buffer, static_cast<std::uint32_t>(got)) != got)
                    break;
            }
            // A hangup on the SSH socket ends the pump only when nothing is left to read. With
            // POLLIN set, the next pass reads that data first.
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
                (fds[0].revents & POLLIN) == 0)
                break;
        }
        // Untracked before it is closed, so the destructor cannot shut down a descriptor number
        // the system has already handed out again.
        Track(back, false);
        close(back);
    }
    // The client socket is untracked for the same reason before the channel and session are
    // released.
    Track(fd, false);
    if (channel != nullptr) ssh_channel_free(channel);
    ssh_disconnect(session);
    ssh_free(session);
}

}  // namespace ts3sim
