// Stands in for the SSH transport in a build without libssh.
#include "query/errors.h"
#include "query/messages.h"
#include "query/ssh_transport.h"

namespace KestrunTS3A {

bool SshAvailable() {
    return false;
}

std::unique_ptr<TTransport> ConnectSsh(const std::string&, std::uint16_t, const TConnectOptions&) {
    throw ESshError(FormatMessage(TMessageId::SshNotBuiltIn, {}));
}

}  // namespace KestrunTS3A
