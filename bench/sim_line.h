// The simulator and the bot as processes for the benchmarks that time the bot, and a query
// connection that takes the simulator's stream apart into lines, each with the time it came.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef TS3SIM_PATH
#error "TS3SIM_PATH must name the ts3sim binary"
#endif
#ifndef WENDMOOR_PATH
#error "WENDMOOR_PATH must name the wendmoor binary"
#endif

namespace KestrunTS3A::Bench {

using Clock = std::chrono::steady_clock;

// Runs argv with its standard output on out_fd and its errors dropped (or on err_fd).
inline pid_t Spawn(const std::vector<std::string>& argv, int out_fd, int err_fd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(err_fd >= 0 ? err_fd : null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

inline void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The simulator with these options, stopped when destroyed; its command log goes to log_path
// when one is given (and the options do not make it quiet).
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& options, const std::string& log_path = {}) {
        std::vector<std::string> argv = {TS3SIM_PATH};
        argv.insert(argv.end(), options.begin(), options.end());
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        const int log =
            log_path.empty() ? -1 : open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_ = Spawn(argv, fds[1], log);
        if (log >= 0) close(log);
        close(fds[1]);
        std::string first;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') first += c;
        close(fds[0]);
        const std::size_t at = first.rfind(" port ");
        if (at == std::string::npos) throw std::runtime_error("simulator did not start");
        port_ = std::stoi(first.substr(at + 6));
    }
    ~SimProcess() { Stop(pid_); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    int Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

class Line {
  public:
    explicit Line(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to the simulator");
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Next();  // the greeting's two lines
        Next();
    }
    ~Line() { close(fd_); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    void Send(const std::string& line) {
        const std::string bytes = line + "\n\r";
        if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send failed");
    }
    // The next line (without LF CR) and when it arrived.
    std::pair<std::string, Clock::time_point> Next() {
        while (true) {
            const std::size_t end = buf_.find("\n\r");
            if (end != std::string::npos) {
                std::string line = buf_.substr(0, end);
                buf_.erase(0, end + 2);
                return {line, at_};
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) throw std::runtime_error("no line from the simulator");
            Receive();
        }
    }
    void Expect(const std::string& line) {
        if (Next().first != line) throw std::runtime_error("unexpected reply to " + line);
    }
    // The next line if one comes before the deadline.
    std::optional<std::pair<std::string, Clock::time_point>> NextBefore(
        Clock::time_point deadline) {
        while (buf_.find("\n\r") == std::string::npos) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            Receive();
        }
        return Next();
    }
    // The next line that is not an event.
    std::string Reply() {
        while (true) {
            std::string line = Next().first;
            if (line.rfind("notify", 0) != 0) return line;
        }
    }

  private:
    // What the socket holds now, stamped with the time it came.
    void Receive() {
        char tmp[65536];
        const ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) throw std::runtime_error("the simulator closed the connection");
        at_ = Clock::now();
        buf_.append(tmp, static_cast<std::size_t>(n));
    }

    int fd_ = -1;
    std::string buf_;
    Clock::time_point at_;
};

// The client that a line's kick event names, or empty. A member kicked from its channel moves to
// the default channel (notifyclientmoved reasonid=4); a server that drops it sends
// notifyclientleftview.
inline std::string KickedClient(const std::string& line) {
    const bool moved =
        line.rfind("notifyclientmoved ", 0) == 0 && line.find(" reasonid=4 ") != std::string::npos;
    if (!moved && line.rfind("notifyclientleftview ", 0) != 0) return {};
    const std::size_t at = line.rfind(" clid=");
    return at == std::string::npos ? std::string() : line.substr(at + 6);
}

// The client that a join event names, or empty.
inline std::string JoinedClient(const std::string& line) {
    if (line.rfind("notifycliententerview ", 0) != 0) return {};
    const std::size_t at = line.find(" clid=");
    if (at == std::string::npos) return {};
    return line.substr(at + 6, line.find(' ', at + 6) - (at + 6));
}

// The median and 99th percentile of the times, in microseconds, as counters.
inline void Report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const std::size_t n = micros.size();
    state.counters["median_us"] = micros[n / 2];
    state.counters["p99_us"] = micros[std::min(n - 1, (n * 99 + 99) / 100 - 1)];
    state.counters["joins"] = static_cast<double>(n);
}

}  // namespace KestrunTS3A::Bench
