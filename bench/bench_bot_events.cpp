// How fast the bot kicks a joiner: the simulator and the bot run as processes, and a watching
// connection makes clients of the kicked group join one at a time. The time measured per join
// runs from the join's notifycliententerview reaching the watcher to the kick's
// notifyclientleftview reaching it. The simulator sends the join's event to the bot and the
// watcher in the same pass and the kick's event as it handles the bot's clientkick, so this is
// the time from the event leaving the simulator to the kick arriving there.
//
// BM_EventBotKickLatency: Events=1, 1,000 joins. BM_PollingBotKickLatency: the polling bot with
// the default Sleep of 1000 ms, 20 joins at random moments of its cycle (expected: Sleep/2 on
// average). Both run without flood pacing (FloodCommands=0, a bot on the query whitelist):
// pacing would delay kicks only once the budget is spent, which one join at a time never does.
//
// BM_EventBotJoinStream and BM_PollingBotJoinStream: a steady stream of joins, 12 every 6 s
// (one each 500 ms, 36 in all), against the simulator's flood limit of 10 commands in 3 s, the
// bot pacing to its default limit. The simulator sends the bot every client event twice (it is
// registered for server and channel events) and keeps a member that is kicked from its channel
// online in the default channel, as a server does: whatever the bot spends on duplicates and
// look-ups comes out of the flood budget that its kicks need.
//
// Each reports median_us and p99_us. WENDMOOR_BINARY, when set, names another build of the bot
// to measure (an older one, to compare before and after a change).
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef TS3SIM_PATH
#error "TS3SIM_PATH must name the ts3sim binary"
#endif
#ifndef WENDMOOR_PATH
#error "WENDMOOR_PATH must name the wendmoor binary"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& argv, int out_fd) {
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// A query connection that takes the stream apart into lines, each with the time its bytes came.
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
            if (poll(&p, 1, 10000) <= 0) throw std::runtime_error("no line from the simulator");
            char tmp[65536];
            const ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0) throw std::runtime_error("the simulator closed the connection");
            at_ = Clock::now();
            buf_.append(tmp, static_cast<std::size_t>(n));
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
            char tmp[65536];
            const ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0) throw std::runtime_error("the simulator closed the connection");
            at_ = Clock::now();
            buf_.append(tmp, static_cast<std::size_t>(n));
        }
        return Next();
    }

  private:
    int fd_ = -1;
    std::string buf_;
    Clock::time_point at_;
};

// The client that a line's kick event names, or empty. A member kicked from its channel moves to
// the default channel (notifyclientmoved reasonid=4); a server that drops it sends
// notifyclientleftview.
std::string KickedClient(const std::string& line) {
    const bool moved =
        line.rfind("notifyclientmoved ", 0) == 0 && line.find(" reasonid=4 ") != std::string::npos;
    if (!moved && line.rfind("notifyclientleftview ", 0) != 0) return {};
    const std::size_t at = line.rfind(" clid=");
    return at == std::string::npos ? std::string() : line.substr(at + 6);
}

// The client that a join event names, or empty.
std::string JoinedClient(const std::string& line) {
    if (line.rfind("notifycliententerview ", 0) != 0) return {};
    const std::size_t at = line.find(" clid=");
    if (at == std::string::npos) return {};
    return line.substr(at + 6, line.find(' ', at + 6) - (at + 6));
}

class World {
  public:
    // flood: the simulator's limit ("off" or N/S); the bot paces to its default limit unless
    // flood is off.
    explicit World(const std::string& bot_settings, const std::string& flood = "off") {
        dir_ = fs::temp_directory_path() / ("bench-bot-events-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
        sim_ = Spawn({TS3SIM_PATH, "--join-ms", "0", "--quiet", "--pass", "secret", "--flood",
                      flood, "--max-clients", "200", "--groups", "5,6,6,7", "--seed", "1"},
                     pipe_fds[1]);
        close(pipe_fds[1]);
        std::string first;
        char c;
        while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') first += c;
        close(pipe_fds[0]);
        const std::size_t at = first.rfind(" port ");
        if (at == std::string::npos) throw std::runtime_error("simulator did not start");
        port_ = std::stoi(first.substr(at + 6));

        watcher_ = std::make_unique<Line>(port_);
        watcher_->Send("login serveradmin secret");
        watcher_->Expect("error id=0 msg=ok");
        watcher_->Send("use sid=1");
        watcher_->Expect("error id=0 msg=ok");
        watcher_->Send("servernotifyregister event=server");
        watcher_->Expect("error id=0 msg=ok");

        const fs::path exe = dir_ / "wendmoor";
        const char* other = std::getenv("WENDMOOR_BINARY");
        fs::copy_file(other != nullptr && *other != '\0' ? other : WENDMOOR_PATH, exe,
                      fs::copy_options::overwrite_existing);
        {
            std::ofstream ini(dir_ / "wendmoor.ini");
            ini << "[Settings]\nHost=127.0.0.1\nPort=" << port_ << "\nPass=secret\nChannelGroup=6\n"
                << (flood == "off" ? "FloodCommands=0\n" : "") << bot_settings;
        }
        fs::permissions(dir_ / "wendmoor.ini", fs::perms::owner_read | fs::perms::owner_write);
        const int null = open("/dev/null", O_WRONLY);
        bot_ = Spawn({exe.string()}, null);
        close(null);
        // The start-up pass kicks the two starting clients of group 6.
        for (int kicked = 0; kicked < 2;) {
            if (!KickedClient(watcher_->Next().first).empty()) ++kicked;
        }
    }
    ~World() {
        Stop(bot_);
        watcher_.reset();
        Stop(sim_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // One join of the kicked group; returns the time from its event to its kick's event. The
    // kicked client then leaves, so that a thousand joins fit into the server.
    Clock::duration JoinAndTime() {
        watcher_->Send("sim_join cgid=6");
        const std::string reply = Reply();
        if (reply.rfind("clid=", 0) != 0) throw std::runtime_error("sim_join: " + reply);
        const std::string clid = reply.substr(5);
        if (Reply() != "error id=0 msg=ok") throw std::runtime_error("sim_join failed");
        Clock::time_point entered{};
        while (true) {
            auto [line, at] = watcher_->Next();
            if (JoinedClient(line) == clid) {
                entered = at;
            } else if (KickedClient(line) == clid) {
                watcher_->Send("sim_leave clid=" + clid);
                if (Reply() != "error id=0 msg=ok") throw std::runtime_error("sim_leave failed");
                return at - entered;
            }
        }
    }

    // The next line that is not an event.
    std::string Reply() {
        while (true) {
            std::string line = watcher_->Next().first;
            if (line.rfind("notify", 0) != 0) return line;
        }
    }

    // Joins of the kicked group, one each gap, while the bot goes on kicking; returns the time
    // from each join's event to its kick's event, in microseconds. A join not kicked within a
    // minute of the last one counts as that minute.
    std::vector<double> JoinStream(int joins, Clock::duration gap) {
        std::map<std::string, Clock::time_point> entered;
        std::set<std::string> kicked;
        std::vector<double> micros;
        int sent = 0;
        auto next = Clock::now();
        auto give_up = Clock::time_point::max();
        while (static_cast<int>(micros.size()) < joins) {
            if (sent < joins && Clock::now() >= next) {
                watcher_->Send("sim_join cgid=6");
                next += gap;
                if (++sent == joins) give_up = Clock::now() + std::chrono::minutes(1);
            }
            if (Clock::now() >= give_up) break;
            const auto line = watcher_->NextBefore(sent < joins ? next : give_up);
            if (!line) continue;
            if (const std::string c = JoinedClient(line->first); !c.empty()) {
                entered.emplace(c, line->second);
            } else if (const std::string k = KickedClient(line->first);
                       !k.empty() && entered.contains(k) && kicked.insert(k).second) {
                micros.push_back(
                    std::chrono::duration<double, std::micro>(line->second - entered[k]).count());
            }
        }
        while (static_cast<int>(micros.size()) < joins) micros.push_back(60e6);
        return micros;
    }

  private:
    fs::path dir_;
    pid_t sim_ = -1;
    pid_t bot_ = -1;
    int port_ = 0;
    std::unique_ptr<Line> watcher_;
};

void Report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const std::size_t n = micros.size();
    state.counters["median_us"] = micros[n / 2];
    state.counters["p99_us"] = micros[std::min(n - 1, (n * 99 + 99) / 100 - 1)];
    state.counters["joins"] = static_cast<double>(n);
}

void BM_EventBotKickLatency(benchmark::State& state) {
    World world("Events=1\n");
    std::vector<double> micros;
    for (auto _ : state) {
        const auto latency = world.JoinAndTime();
        const double us = std::chrono::duration<double, std::micro>(latency).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    Report(state, micros);
}
BENCHMARK(BM_EventBotKickLatency)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PollingBotKickLatency(benchmark::State& state) {
    World world("");
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phase(0, 999);
    std::vector<double> micros;
    for (auto _ : state) {
        // A join at a random moment of the bot's cycle, as joins come on a real server.
        std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
        const auto latency = world.JoinAndTime();
        const double us = std::chrono::duration<double, std::micro>(latency).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    Report(state, micros);
    state.counters["expected_us"] = 500000;  // Sleep / 2
}
BENCHMARK(BM_PollingBotKickLatency)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void JoinStream(benchmark::State& state, const std::string& bot_settings) {
    World world(bot_settings, "10/3");
    std::vector<double> micros;
    for (auto _ : state) {
        micros = world.JoinStream(36, std::chrono::milliseconds(500));
        std::vector<double> sorted = micros;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted[sorted.size() / 2] / 1e6);
    }
    Report(state, micros);
}

void BM_EventBotJoinStream(benchmark::State& state) {
    JoinStream(state, "Events=1\n");
}
BENCHMARK(BM_EventBotJoinStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PollingBotJoinStream(benchmark::State& state) {
    JoinStream(state, "");
}
BENCHMARK(BM_PollingBotJoinStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
