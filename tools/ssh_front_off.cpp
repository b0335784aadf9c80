// Stands in for the SSH front in a build without libssh.
#include <stdexcept>

#include "ssh_front.h"

namespace ts3sim {

SshFront::SshFront(const std::string&, int, std::string, std::string, Backend) {
    throw std::runtime_error("this build has no SSH (libssh was not found)");
}

SshFront::~SshFront() = default;

}  // namespace ts3sim
