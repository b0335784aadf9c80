// The simulator's SSH port as a client pinned to one host key algorithm sees it: an RSA key for
// rsa-sha2-512 and rsa-sha2-256, an Ed25519 key for ssh-ed25519, each with the fingerprint the
// simulator printed for it.
#ifdef TS3SIM_HAVE_SSH
#include <libssh/libssh.h>

#include <string>

#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;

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

// A libssh session to the port, offering one host key algorithm only, connected but not yet
// authenticated.
struct Client {
    explicit Client(int port, const char* algorithm) {
        session = ssh_new();
        const unsigned int p = static_cast<unsigned int>(port);
        long timeout = 10;
        ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(session, SSH_OPTIONS_USER, "serveradmin");
        ssh_options_set(session, SSH_OPTIONS_PORT, &p);
        ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
        ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, algorithm);
        connected = ssh_connect(session) == SSH_OK;
    }
    ~Client() {
        if (channel != nullptr) ssh_channel_free(channel);
        ssh_disconnect(session);
        ssh_free(session);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The key type and fingerprint of the host key the server showed.
    std::pair<std::string, std::string> HostKey() const {
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(session, &key) != SSH_OK) return {};
        std::pair<std::string, std::string> out{ssh_key_type_to_char(ssh_key_type(key)),
                                                Fingerprint(key)};
        ssh_key_free(key);
        return out;
    }

    // Logs in, opens the shell and returns what the query says to one command.
    std::string Query(const std::string& line) {
        if (ssh_userauth_password(session, nullptr, "secret") != SSH_AUTH_SUCCESS) return "auth";
        channel = ssh_channel_new(session);
        if (ssh_channel_open_session(channel) != SSH_OK ||
            ssh_channel_request_shell(channel) != SSH_OK)
            return "shell";
        const std::string command = line + "\n";
        ssh_channel_write(channel, command.data(), static_cast<uint32_t>(command.size()));
        std::string got;
        char buf[4096];
        while (got.find("error id=") == std::string::npos || got.rfind("\n\r") + 2 != got.size()) {
            const int n = ssh_channel_read_timeout(channel, buf, sizeof buf, 0, 5000);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    bool connected = false;
};

TEST(Ts3SimSsh, OffersAnRsaAndAnEd25519HostKeyWithTheirPrintedFingerprints) {
    std::vector<std::string> args = DeterministicArgs();
    args.insert(args.end(), {"--ssh-port", "0"});
    Sim sim(args);
    ASSERT_GT(sim.port(), 0);
    const std::string port_line = sim.next_line();
    const std::string ed25519_line = sim.next_line();
    const std::string rsa_line = sim.next_line();
    ASSERT_EQ(port_line.rfind("ssh port ", 0), 0u) << port_line;
    ASSERT_EQ(ed25519_line.rfind("ssh fingerprint SHA256:", 0), 0u) << ed25519_line;
    ASSERT_EQ(rsa_line.rfind("ssh rsa fingerprint SHA256:", 0), 0u) << rsa_line;
    const int ssh_port = std::stoi(port_line.substr(9));
    const std::string ed25519 = ed25519_line.substr(16);
    const std::string rsa = rsa_line.substr(20);
    EXPECT_NE(ed25519, rsa);

    const struct {
        const char* algorithm;
        const char* type;
        std::string fingerprint;
    } cases[] = {
        {"rsa-sha2-512", "ssh-rsa", rsa},
        {"rsa-sha2-256", "ssh-rsa", rsa},
        {"ssh-ed25519", "ssh-ed25519", ed25519},
    };
    for (const auto& c : cases) {
        Client client(ssh_port, c.algorithm);
        ASSERT_TRUE(client.connected) << c.algorithm << ": " << ssh_get_error(client.session);
        EXPECT_EQ(client.HostKey(), std::make_pair(std::string(c.type), c.fingerprint))
            << c.algorithm;
    }
    // A client that accepts nothing but rsa-sha2-512 uses the query over it.
    Client pinned(ssh_port, "rsa-sha2-512");
    ASSERT_TRUE(pinned.connected);
    const std::string reply = pinned.Query("whoami");
    EXPECT_NE(reply.find("client_login_name=serveradmin "), std::string::npos) << reply;
    EXPECT_TRUE(reply.size() >= 19 && reply.substr(reply.size() - 19) == kOk) << reply;
}

}  // namespace
#endif
