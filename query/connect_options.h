// How a session reaches the server: plain TCP, or SSH with the query account as SSH login.
#pragma once

#include <cstdint>
#include <string>

namespace KestrunTS3A {

/// How a session talks to the server: the plain query protocol over TCP (Raw), or the query inside
/// an SSH channel (Ssh).
/// @ingroup session
enum class TQueryProtocol : std::uint8_t { Raw, Ssh };

/// The SSH login and the check of the server's host key, for TQueryProtocol::Ssh.
/// @ingroup session
struct TSshOptions {
    /// The query login name and password, sent as SSH user and password once the server's host
    /// key has been accepted; no "login" command follows.
    std::u16string User = u"serveradmin";
    /// The SSH password, the query account's password. Kept in memory for reconnecting, never
    /// logged.
    std::u16string Password;
    /// A pinned key fingerprint as "ssh-keygen -l" prints it ("SHA256:" and base64): only this key
    /// is accepted, and KnownHosts is not looked at. Empty: the key must be in known_hosts.
    std::u16string HostKey;
    /// The known_hosts file; empty: libssh's standard look-up (~/.ssh/known_hosts, then the
    /// system's file).
    std::u16string KnownHosts;
    /// Accept a key that known_hosts does not hold yet, and add it there. A key that differs from
    /// the one recorded is refused all the same.
    bool TrustOnFirstUse = false;
};

/// How TKestrunTS3's constructor connects: the protocol, the traffic log, the connect time-out and
/// the SSH options.
/// @ingroup session
struct TConnectOptions {
    /// Raw (the default) or Ssh.
    TQueryProtocol Protocol = TQueryProtocol::Raw;
    /// The raw traffic log ("KestrunTS3.log" beside the executable), secrets masked.
    bool Log = false;
    /// Bounds the TCP connect and, over SSH, the handshake, the authentication and the opening
    /// of the channel together; 0 or less: the system's own limit.
    std::int32_t ConnectTimeout = 5000;
    /// The SSH login and host key check; used with TQueryProtocol::Ssh only.
    TSshOptions Ssh;
};

}  // namespace KestrunTS3A
