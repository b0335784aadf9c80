// The query stream inside the shell channel of an SSH connection (libssh). Built only when libssh
// is present; otherwise ConnectSsh raises ESshError saying that SSH is not built in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "query_transport.h"

namespace KestrunTS3A {

// True when this build of the library can speak SSH.
bool SshAvailable();

// Connects over TCP as the raw transport does (the same connect limit and IPv6 rule), checks the
// server's host key, and only then authenticates with the password and opens the shell channel.
std::unique_ptr<TTransport> ConnectSsh(const std::string& Host, std::uint16_t Port,
                                       const TConnectOptions& Options);

}  // namespace KestrunTS3A
