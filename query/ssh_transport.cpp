// The SSH transport on libssh's client API. The TCP part is the raw transport's own client, so
// the connect limit and the IPv6 rule are the same; libssh speaks over its socket.
#include "query/ssh_transport.h"

#include <libssh/libssh.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

#include "query/errors.h"
#include "query/messages.h"
#include "query/transport.h"
#include "query/types.h"

namespace KestrunTS3A {
namespace {

using TClock = TTransport::TClock;

// Size of the single receive buffer: one read from the channel fills at most 64 KiB, and Peek
// hands out slices of it.
constexpr std::size_t KBufferSize = std::size_t{64} * 1024;
// libssh counts its time-out in int milliseconds: "no limit" is the longest it can hold.
constexpr long KNoLimitSeconds = 2'000'000;

std::optional<TClock::time_point> DeadlineAfter(int Milliseconds) {
    if (Milliseconds <= 0) return std::nullopt;
    return TClock::now() + std::chrono::milliseconds(Milliseconds);
}

// Milliseconds left until Deadline, at least 1; -1 without a deadline.
int LeftMs(std::optional<TClock::time_point> Deadline) {
    // The result is never 0 or below while a deadline exists: a deadline 0.3 ms away ceils to 1,
    // and one already past is clamped to 1, so callers check Passed first to detect expiry.
    if (!Deadline) return -1;
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(*Deadline - TClock::now());
    return static_cast<int>(std::max<std::int64_t>(Left.count(), 1));
}

// Without a deadline nothing ever passes.
bool Passed(std::optional<TClock::time_point> Deadline) {
    return Deadline && TClock::now() >= *Deadline;
}

// Copies into a std::string because Utf8ToUtf16 takes one.
std::u16string U16(std::string_view Text) {
    return Utf8ToUtf16(std::string(Text));
}

// "SHA256:" and the base64 digits without padding, as ssh-keygen prints a fingerprint; the prefix
// in any case, blanks around the whole and "=" padding ignored. Empty when it is not that form.
std::string NormalisePin(std::string_view Pin) {
    // Example: "  sha256:<43 digits>==  " is trimmed, matched against the prefix letter by letter
    // in lower case, stripped of "=", and comes back as "SHA256:<43 digits>".
    while (!Pin.empty() && std::isspace(static_cast<unsigned char>(Pin.front())))
        Pin.remove_prefix(1);
    while (!Pin.empty() && std::isspace(static_cast<unsigned char>(Pin.back())))
        Pin.remove_suffix(1);
    constexpr std::string_view Prefix = "sha256:";
    // A bare prefix, or anything no longer than it, can hold no digits and is rejected.
    if (Pin.size() <= Prefix.size()) return {};
    for (std::size_t i = 0; i < Prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(Pin[i])) != Prefix[i]) return {};
    }
    std::string_view Digits = Pin.substr(Prefix.size());
    while (!Digits.empty() && Digits.back() == '=') Digits.remove_suffix(1);
    // A SHA-256 hash is 32 bytes: 43 base64 digits.
    if (Digits.size() != 43) return {};
    for (const char C : Digits) {
        // Only the standard base64 alphabet is accepted; "-" and "_" are rejected.
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '+' && C != '/') return {};
    }
    return "SHA256:" + std::string(Digits);
}

// Owns one libssh session with one shell channel over a socket held by FTcp. Received bytes sit in
// FBuffer between FStart and FEnd until Consume or TakeAvailable moves past them.
class TSshTransport final : public TTransport {
  public:
    TSshTransport() : FBuffer(std::make_unique_for_overwrite<char[]>(KBufferSize)) {}
    // Closing in the destructor also frees the session when Connect throws partway through.
    ~TSshTransport() override { Close(); }
    TSshTransport(const TSshTransport&) = delete;
    TSshTransport& operator=(const TSshTransport&) = delete;

    void Connect(const std::string& Host, std::uint16_t Port, const TConnectOptions& Options);

    bool Connected() override;
    // FPeerClosed is cleared only by Close, so once set the transport stays not open.
    bool Open() const override { return FChannel != nullptr && !FPeerClosed; }
    void Close() noexcept override;
    void SetReadTimeout(int Milliseconds) override {
        const std::lock_guard Lock(FLock);
        FReadTimeout = Milliseconds;
        if (FSession != nullptr) SetSshTimeout(Milliseconds);
    }
    std::string_view Peek(std::optional<TClock::time_point> Deadline) override;
    // Moves the start of the unread window; once FStart reaches FEnd, the next Peek or
    // TakeAvailable reads from the channel again.
    void Consume(std::size_t N) override { FStart += N; }
    bool TakeAvailable(std::string& Out, std::size_t Limit) override;
    void WriteAll(std::string_view Bytes) override;
    // Exposes the TCP socket that libssh reads and writes.
    std::intptr_t WaitHandle() const override { return FTcp.Socket(); }

  private:
    // Bounds each blocking step of libssh (handshake, authentication, waiting for the peer's
    // window while writing).
    void SetSshTimeout(int Milliseconds);
    void CheckHostKey(const std::string& Pin, const TSshOptions& Options);
    [[noreturn]] void Fail(std::optional<TClock::time_point> Deadline);
    std::string Fingerprint() const;
    std::u16string LibError() const;

    // libssh must not be entered from two threads at once; Connected() may be asked by any
    // thread while a command reads.
    std::mutex FLock;
    TTcpClient FTcp;
    // Both handles are null before Connect and after Close; FChannel is freed before FSession.
    ssh_session FSession = nullptr;
    ssh_channel FChannel = nullptr;
    std::string FHost;
    std::uint16_t FPort = 0;
    // Zero means no read limit; it also bounds each write, counted from the last write progress.
    int FReadTimeout = 0;
    bool FPeerClosed = false;
    // Allocated uninitialised: only the bytes in [FStart, FEnd) are ever read.
    std::unique_ptr<char[]> FBuffer;
    std::size_t FStart = 0;
    std::size_t FEnd = 0;
};

// Example: 2500 ms sets 2 seconds and 500000 microseconds. Zero or negative sets the no-limit
// value of KNoLimitSeconds.
void TSshTransport::SetSshTimeout(int Milliseconds) {
    long Seconds = KNoLimitSeconds;
    long Micro = 0;
    if (Milliseconds > 0) {
        Seconds = Milliseconds / 1000;
        Micro = static_cast<long>(Milliseconds % 1000) * 1000;
    }
    ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &Seconds);
    ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT_USEC, &Micro);
}

std::u16string TSshTransport::LibError() const {
    return U16(ssh_get_error(FSession));
}

// A failure after the deadline is reported as a connect time-out rather than as the libssh error,
// since the time-out is the likelier cause.
void TSshTransport::Fail(std::optional<TClock::time_point> Deadline) {
    const std::u16string PortText = U16(std::to_string(FPort));
    if (Passed(Deadline)) {
        throw ETcpConnectTimeout(FormatMessage(TMessageId::ConnectTimeout, {U16(FHost), PortText}));
    }
    throw ESshError(FormatMessage(TMessageId::SshFailed, {U16(FHost), PortText, LibError()}));
}

std::string TSshTransport::Fingerprint() const {
    ssh_key Key = nullptr;
    // Any failure gives an empty string, which CheckHostKey turns into a refusal.
    if (ssh_get_server_publickey(FSession, &Key) != SSH_OK) return {};
    unsigned char* Hash = nullptr;
    std::size_t Length = 0;
    const int Rc = ssh_get_publickey_hash(Key, SSH_PUBLICKEY_HASH_SHA256, &Hash, &Length);
    // The key is freed once hashed, and the hash once formatted, so neither leaks on the early
    // returns.
    ssh_key_free(Key);
    if (Rc != 0) return {};
    char* Text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, Hash, Length);
    ssh_clean_pubkey_hash(&Hash);
    if (Text == nullptr) return {};
    // ssh_get_fingerprint_hash gives the "SHA256:" form, which NormalisePin accepts for comparison
    // with a pin.
    std::string Result = Text;
    ssh_string_free_char(Text);
    return Result;
}

void TSshTransport::CheckHostKey(const std::string& Pin, const TSshOptions& Options) {
    const std::string Found = Fingerprint();
    const std::u16string Host = U16(FHost);
    const std::u16string PortText = U16(std::to_string(FPort));
    const std::u16string Print = U16(Found);
    const auto Refusal = [&](TMessageId Id, std::u16string_view Extra = {}) {
        // Every refusal carries the fingerprint found, so the caller can show it or pin it.
        return ESshHostKeyError(FormatMessage(Id, {Host, PortText, Print, Extra}), Print);
    };
    if (Found.empty()) throw Refusal(TMessageId::SshHostKeyCheckFailed, LibError());
    // A pin replaces the known_hosts lookup entirely: a match returns without consulting or
    // updating the file.
    if (!Pin.empty()) {
        if (NormalisePin(Found) != Pin) throw Refusal(TMessageId::SshHostKeyMismatch, U16(Pin));
        return;
    }
    switch (ssh_session_is_known_server(FSession)) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            // A key of another type than the one recorded is no less suspicious.
            throw Refusal(TMessageId::SshHostKeyChanged);
        case SSH_KNOWN_HOSTS_NOT_FOUND:
        case SSH_KNOWN_HOSTS_UNKNOWN:
            // Trust on first use records the new key in known_hosts; if writing fails, the
            // connection is refused.
            if (!Options.TrustOnFirstUse) throw Refusal(TMessageId::SshHostKeyUnknown);
            if (ssh_session_update_known_hosts(FSession) != SSH_OK)
                throw Refusal(TMessageId::SshHostKeyCheckFailed, LibError());
            return;
        default:
            throw Refusal(TMessageId::SshHostKeyCheckFailed, LibError());
    }
}

void TSshTransport::Connect(const std::string& Host, std::uint16_t Port,
                            const TConnectOptions& Options) {
    FHost = Host;
    FPort = Port;
    // A pin that cannot match is the caller's mistake: refused before anything goes out.
    std::string Pin;
    // The pin is checked before any connection is made.
    if (!Options.Ssh.HostKey.empty()) {
        Pin = NormalisePin(Utf16ToUtf8(Options.Ssh.HostKey));
        if (Pin.empty()) {
            throw ESshError(FormatMessage(TMessageId::SshBadPin, {Options.Ssh.HostKey}));
        }
    }
    // The same deadline covers the TCP connect, the handshake and the authentication.
    const auto Deadline = DeadlineAfter(Options.ConnectTimeout);
    FTcp.SetHost(Host);
    FTcp.SetPort(Port);
    // A bracketed host is taken as IPv6; Bare below strips the brackets for libssh, so "[::1]"
    // becomes "::1".
    FTcp.SetIPv6(Host.starts_with("["));
    FTcp.SetConnectTimeout(Options.ConnectTimeout);
    FTcp.Connect();

    FSession = ssh_new();
    if (FSession == nullptr)
        throw ESshError(FormatMessage(TMessageId::SshFailed,
                                      {U16(Host), U16(std::to_string(Port)), u"ssh_new"}));
    // libssh leaves a socket that it was given open: the TCP client keeps it and closes it.
    socket_t Socket = static_cast<socket_t>(FTcp.Socket());
    const std::string Bare = Host.size() >= 2 && Host.front() == '[' && Host.back() == ']'
                                 ? Host.substr(1, Host.size() - 2)
                                 : Host;
    // SSH_OPTIONS_PORT reads an unsigned int through the pointer, hence the widened copy.
    const unsigned int PortNumber = Port;
    const std::string User = Utf16ToUtf8(Options.Ssh.User);
    // The user's ssh configuration must not redirect or weaken this connection.
    const bool No = false;
    ssh_options_set(FSession, SSH_OPTIONS_PROCESS_CONFIG, &No);
    // The host and port name the server in known_hosts; the connection itself is the socket's.
    if (ssh_options_set(FSession, SSH_OPTIONS_HOST, Bare.c_str()) != SSH_OK ||
        ssh_options_set(FSession, SSH_OPTIONS_PORT, &PortNumber) != SSH_OK ||
        ssh_options_set(FSession, SSH_OPTIONS_USER, User.c_str()) != SSH_OK ||
        (!Options.Ssh.KnownHosts.empty() &&
         ssh_options_set(FSession, SSH_OPTIONS_KNOWNHOSTS,
                         Utf16ToUtf8(Options.Ssh.KnownHosts).c_str()) != SSH_OK)) {
        // Option errors happen before any waiting, so they are reported as libssh errors, never as
        // time-outs.
        Fail(std::nullopt);
    }
    // With the socket set, ssh_connect speaks over the already-connected socket rather than
    // opening its own.
    ssh_options_set(FSession, SSH_OPTIONS_FD, &Socket);
    // The handshake gets what the TCP connect left over. For example, with a 5000 ms limit and a
    // connect that took 1200 ms, about 3800 ms remain. Without a limit, LeftMs gives -1 and libssh
    // waits without limit.
    SetSshTimeout(LeftMs(Deadline));
    if (ssh_connect(FSession) != SSH_OK) Fail(Deadline);

    // The host key is checked before authenticating, so the password is sent only to a server that
    // passed the check.
    CheckHostKey(Pin, Options.Ssh);

    SetSshTimeout(LeftMs(Deadline));
    const int Auth =
        ssh_userauth_password(FSession, nullptr, Utf16ToUtf8(Options.Ssh.Password).c_str());
    // A partial success still needs another method this transport does not offer, so it counts as
    // a denial.
    if (Auth == SSH_AUTH_DENIED || Auth == SSH_AUTH_PARTIAL) {
        throw ESshAuthError(FormatMessage(
            TMessageId::SshAuthFailed, {U16(Host), U16(std::to_string(Port)), Options.Ssh.User}));
    }
    // Any other result, for example an error or a time-out, goes through Fail.
    if (Auth != SSH_AUTH_SUCCESS) Fail(Deadline);

    FChannel = ssh_channel_new(FSession);
    if (FChannel == nullptr || ssh_channel_open_session(FChannel) != SSH_OK ||
        ssh_channel_request_shell(FChannel) != SSH_OK) {
        Fail(Deadline);
    }
    // From here on, the read time-out replaces the connect budget for libssh's blocking steps.
    SetSshTimeout(FReadTimeout);
}

bool TSshTransport::Connected() {
    // Never blocks: if another thread holds the lock, the last known state is reported.
    const std::unique_lock Lock(FLock, std::try_to_lock);
    // A command holds the channel: it is open as far as anything has been seen.
    if (!Lock.owns_lock()) return Open();
    if (!Open()) return false;
    if (FStart < FEnd) return true;
    // A zero time-out only checks what is already there; a negative result or a closed channel
    // means the peer is gone.
    const int Ready = ssh_channel_poll(FChannel, 0);
    if (Ready > 0) return true;
    if (Ready == 0 && !ssh_channel_is_closed(FChannel)) return true;
    FPeerClosed = true;
    return false;
}

void TSshTransport::Close() noexcept {
    const std::lock_guard Lock(FLock);
    if (FSession != nullptr) {
        // Closing must not wait for a peer that has stopped reading.
        ssh_set_blocking(FSession, 0);
        if (FChannel != nullptr) ssh_channel_free(FChannel);
        ssh_disconnect(FSession);
        ssh_free(FSession);
    }
    FChannel = nullptr;
    FSession = nullptr;
    FTcp.Close();
    // Resetting here lets the same object be connected again.
    FPeerClosed = false;
    FStart = FEnd = 0;
}

std::string_view TSshTransport::Peek(std::optional<TClock::time_point> Deadline) {
    // Buffered bytes are returned without the lock, since reading them does not enter libssh.
    if (FStart < FEnd) return {FBuffer.get() + FStart, FEnd - FStart};
    const std::lock_guard Lock(FLock);
    FStart = FEnd = 0;
    if (FChannel == nullptr) throw ETcpClosed(FormatMessage(TMessageId::NotConnected, {}));
    if (FPeerClosed) throw ETcpClosed(FormatMessage(TMessageId::ConnectionClosedByPeer, {}));
    if (const auto ByteDeadline = DeadlineAfter(FReadTimeout)) {
        // The tighter of the caller's deadline and the read time-out wins.
        Deadline = Deadline ? std::min(*Deadline, *ByteDeadline) : ByteDeadline;
    }
    for (;;) {
        if (Passed(Deadline)) throw ETcpReadTimeout(FormatMessage(TMessageId::ReadTimeout, {}));
        // A read that times out returns 0 and loops back, where Passed throws the read time-out.
        const int N =
            ssh_channel_read_timeout(FChannel, FBuffer.get(), KBufferSize, 0, LeftMs(Deadline));
        if (N > 0) {
            FEnd = static_cast<std::size_t>(N);
            return {FBuffer.get(), FEnd};
        }
        if (N == SSH_ERROR) {
            FPeerClosed = true;
            throw ETcpError(FormatMessage(TMessageId::SocketError, {LibError()}));
        }
        if (ssh_channel_is_eof(FChannel) || ssh_channel_is_closed(FChannel)) {
            FPeerClosed = true;
            throw ETcpClosed(FormatMessage(TMessageId::ConnectionClosedByPeer, {}));
        }
    }
}

bool TSshTransport::TakeAvailable(std::string& Out, std::size_t Limit) {
    const auto Take = [&](std::size_t N) {
        // Room is what Out may still grow by. For example, with Limit 100, Out at 90 and N 30, 10
        // bytes are taken and false is returned, so TakeAvailable reports that more remains.
        const std::size_t Room = Limit - std::min(Limit, Out.size());
        Out.append(FBuffer.get() + FStart, std::min(N, Room));
        FStart += std::min(N, Room);
        return N <= Room;
    };
    // Buffered bytes are drained first; if they alone reach the limit, the channel is not touched.
    if (FStart < FEnd && !Take(FEnd - FStart)) return true;
    const std::lock_guard Lock(FLock);
    FStart = FEnd = 0;
    while (Open()) {
        // Reads only what has already arrived, until nothing is left or Limit is reached.
        const int N = ssh_channel_read_nonblocking(FChannel, FBuffer.get(), KBufferSize, 0);
        if (N > 0) {
            FEnd = static_cast<std::size_t>(N);
            if (!Take(FEnd)) return true;
            FStart = FEnd = 0;
            continue;
        }
        // A zero read on an open channel simply ends the loop; a negative read, EOF or a closed
        // channel also marks the peer closed.
        if (N < 0 || ssh_channel_is_eof(FChannel) || ssh_channel_is_closed(FChannel))
            FPeerClosed = true;
        break;
    }
    // False means everything available was taken within the limit.
    return false;
}

void TSshTransport::WriteAll(std::string_view Bytes) {
    const std::lock_guard Lock(FLock);
    if (FChannel == nullptr) throw ETcpClosed(FormatMessage(TMessageId::NotConnected, {}));
    std::size_t Done = 0;
    // The limit counts from the last progress, as over TCP.
    auto Limit = DeadlineAfter(FReadTimeout);
    while (Done < Bytes.size()) {
        // Chunks are capped at 1 MiB so the length fits the 32-bit count ssh_channel_write takes.
        const std::size_t Chunk = std::min<std::size_t>(Bytes.size() - Done, 1 << 20);
        const int N =
            ssh_channel_write(FChannel, Bytes.data() + Done, static_cast<std::uint32_t>(Chunk));
        if (N > 0) {
            Done += static_cast<std::size_t>(N);
            Limit = DeadlineAfter(FReadTimeout);
            continue;
        }
        // A stall past the limit counts as a time-out even when an error came with it; without a
        // read time-out, only libssh's own time-out bounds the wait.
        if (Passed(Limit)) throw ETcpWriteTimeout(FormatMessage(TMessageId::WriteTimeout, {}));
        if (N == SSH_ERROR) {
            FPeerClosed = true;
            throw ETcpError(FormatMessage(TMessageId::SocketError, {LibError()}));
        }
    }
}

}  // namespace

// This build links libssh; the other build's version returns false.
bool SshAvailable() {
    return true;
}

std::unique_ptr<TTransport> ConnectSsh(const std::string& Host, std::uint16_t Port,
                                       const TConnectOptions& Options) {
    auto Transport = std::make_unique<TSshTransport>();
    // If Connect throws, the unique_ptr destroys the transport and its destructor closes whatever
    // was opened.
    Transport->Connect(Host, Port, Options);
    return Transport;
}

}  // namespace KestrunTS3A
