// Harness of the simulator suites: starts the real binary as a child process and talks to it
// over loopback, with helpers that take replies apart.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "query/errors.h"
#include "query/session.h"
#include <memory>

#ifndef TS3SIM_PATH
#error "TS3SIM_PATH must name the ts3sim binary"
#endif

namespace ts3sim_test {

using namespace std::chrono_literals;

constexpr const char* kGreeting =
    "TS3\n\r"
    "Welcome to the TeamSpeak 3 ServerQuery interface, type \"help\" for a list of commands "
    "and \"help <command>\" for information on a specific command.\n\r";
constexpr const char* kOk = "error id=0 msg=ok\n\r";

// The simulator as a child process; stopped with SIGTERM when the test ends.
class Sim {
  public:
    // With a log path, what the simulator writes on stderr (its command log) goes there.
    explicit Sim(std::vector<std::string> args, const std::string& log_path = {}) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (!log_path.empty()) {
                const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (log >= 0) dup2(log, STDERR_FILENO);
            }
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            std::string path = TS3SIM_PATH;
            argv.push_back(path.data());
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        stdout_fd_ = out[0];
        first_line_ = ReadLine(stdout_fd_, 5s);
        auto pos = first_line_.rfind(" port ");
        if (first_line_.rfind("listening on ", 0) == 0 && pos != std::string::npos) {
            port_ = std::stoi(first_line_.substr(pos + 6));
        }
    }
    ~Sim() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_fd_ >= 0) close(stdout_fd_);
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    int port() const { return port_; }
    const std::string& first_line() const { return first_line_; }
    std::string next_line() const { return ReadLine(stdout_fd_, 5s); }
    void Signal(int signo) const { kill(pid_, signo); }

    // Exit status, or nullopt if the process did not end in time or died from a signal.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    static std::string ReadLine(int fd, std::chrono::milliseconds limit) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            if (read(fd, &c, 1) != 1) break;
            if (c == '\n') break;
            line += c;
        }
        return line;
    }

  private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    bool reaped_ = false;
    int port_ = 0;
    std::string first_line_;
};

class QueryConn {
  public:
    explicit QueryConn(int port, bool read_greeting = true) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        sockaddr_in local{};
        socklen_t len = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
        local_port_ = ntohs(local.sin_port);
        if (read_greeting) greeting_ = ReadBytes(std::string(kGreeting).size(), 3s);
    }
    ~QueryConn() {
        if (fd_ >= 0) close(fd_);
    }
    QueryConn(const QueryConn&) = delete;
    QueryConn& operator=(const QueryConn&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& greeting() const { return greeting_; }
    // Our own query client's nickname as the server escapes it.
    std::string SelfNick() const {
        return "serveradmin\\sfrom\\s127.0.0.1:" + std::to_string(local_port_);
    }

    void SendRaw(const std::string& bytes) {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Sends one command line (LF CR, as the library does) and returns the whole reply.
    std::string Cmd(const std::string& line) {
        SendRaw(line + "\n\r");
        return ReadReply();
    }

    // Everything up to and including the next error line.
    std::string ReadReply(std::chrono::milliseconds limit = 3s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            std::size_t start = 0;
            while (true) {
                std::size_t end = buf_.find("\n\r", start);
                if (end == std::string::npos) break;
                if (buf_.compare(start, 9, "error id=") == 0) {
                    std::string reply = buf_.substr(0, end + 2);
                    buf_.erase(0, end + 2);
                    return reply;
                }
                start = end + 2;
            }
            if (std::chrono::steady_clock::now() >= deadline || !Fill(50ms)) {
                return "<no reply> " + buf_;
            }
        }
    }

    std::string ReadBytes(std::size_t n, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (buf_.size() < n && std::chrono::steady_clock::now() < deadline && Fill(50ms)) {
        }
        std::string out = buf_.substr(0, std::min(n, buf_.size()));
        buf_.erase(0, out.size());
        return out;
    }

    // True when the server closed the connection within the limit, with no stray data.
    bool ClosedByServer(std::chrono::milliseconds limit = 3s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char tmp[4096];
            ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return buf_.empty();
            if (n > 0) buf_.append(tmp, static_cast<std::size_t>(n));
        }
        return false;
    }

    // Whatever arrives within the window, without waiting for an error line.
    std::string Pending(std::chrono::milliseconds window) {
        auto deadline = std::chrono::steady_clock::now() + window;
        while (std::chrono::steady_clock::now() < deadline) Fill(20ms);
        std::string out;
        out.swap(buf_);
        return out;
    }

  private:
    // Reads what is available; false once the peer has closed.
    bool Fill(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
        char tmp[65536];
        ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf_.append(tmp, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    int local_port_ = 0;
    std::string buf_;
    std::string greeting_;
};

// Scripted checks send commands faster than a server's flood limit allows: it is off here, and
// the flood suite turns it on.
inline std::vector<std::string> DeterministicArgs() {
    return {"--join-ms", "0", "--seed", "1", "--quiet", "--pass", "secret", "--flood", "off"};
}

// Splits `k=v k=v|k=v` data into entries of ordered (key, value) pairs.
using Entry = std::vector<std::pair<std::string, std::string>>;
inline std::vector<Entry> ParseData(const std::string& reply) {
    std::string data = reply.substr(0, reply.find("\n\r"));
    std::vector<Entry> entries(1);
    std::size_t pos = 0;
    while (pos <= data.size()) {
        std::size_t end = data.find_first_of(" |", pos);
        if (end == std::string::npos) end = data.size();
        std::string token = data.substr(pos, end - pos);
        std::size_t eq = token.find('=');
        if (!token.empty()) {
            entries.back().emplace_back(token.substr(0, eq),
                                        eq == std::string::npos ? "" : token.substr(eq + 1));
        }
        if (end < data.size() && data[end] == '|') entries.emplace_back();
        pos = end + 1;
    }
    return entries;
}

inline std::vector<std::string> Keys(const Entry& e) {
    std::vector<std::string> keys;
    for (const auto& kv : e) keys.push_back(kv.first);
    return keys;
}

inline std::string Value(const Entry& e, const std::string& key) {
    for (const auto& kv : e) {
        if (kv.first == key) return kv.second;
    }
    return "<missing " + key + ">";
}

class Ts3SimTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GT(sim_.port(), 0) << "first line: " << sim_.first_line(); }

    // A connection that is logged in and has server 1 selected.
    std::unique_ptr<QueryConn> Admin() {
        auto q = std::make_unique<QueryConn>(sim_.port());
        EXPECT_EQ(q->Cmd("login serveradmin secret"), kOk);
        EXPECT_EQ(q->Cmd("use sid=1"), kOk);
        return q;
    }

    Sim sim_{DeterministicArgs()};
};

const std::string kBadParam = "error id=1538 msg=invalid\\sparameter\n\r";
const std::string kEmpty = "error id=1281 msg=database\\sempty\\sresult\\sset\n\r";

// The one entry of a single-entry reply that must end in ok.
inline Entry SingleEntry(const std::string& reply) {
    EXPECT_TRUE(reply.size() >= 19 && reply.substr(reply.size() - 19) == kOk) << reply;
    std::vector<Entry> entries = ParseData(reply);
    EXPECT_EQ(entries.size(), 1u) << reply;
    return entries[0];
}

inline std::string UnescapeValue(const std::string& wire) {
    std::string out;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] != '\\' || i + 1 == wire.size()) {
            out += wire[i];
            continue;
        }
        const char c = wire[++i];
        out += c == 's' ? ' ' : c == 'p' ? '|' : c == 'n' ? '\n' : c;
    }
    return out;
}

}  // namespace ts3sim_test
