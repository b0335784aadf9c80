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

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim_line.h"

namespace {

namespace fs = std::filesystem;
using namespace KestrunTS3A::Bench;

class World {
  public:
    // flood: the simulator's limit ("off" or N/S); the bot paces to its default limit unless
    // flood is off.
    explicit World(const std::string& bot_settings, const std::string& flood = "off") {
        dir_ = fs::temp_directory_path() / ("bench-bot-events-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        sim_ = std::make_unique<SimProcess>(std::vector<std::string>{
            "--join-ms", "0", "--quiet", "--pass", "secret", "--flood", flood, "--max-clients",
            "200", "--groups", "5,6,6,7", "--seed", "1"});
        port_ = sim_->Port();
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
        sim_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // One join of the kicked group; returns the time from its event to its kick's event. The
    // kicked client then leaves, so that a thousand joins fit into the server.
    Clock::duration JoinAndTime() {
        watcher_->Send("sim_join cgid=6");
        const std::string reply = watcher_->Reply();
        if (reply.rfind("clid=", 0) != 0) throw std::runtime_error("sim_join: " + reply);
        const std::string clid = reply.substr(5);
        if (watcher_->Reply() != "error id=0 msg=ok") throw std::runtime_error("sim_join failed");
        Clock::time_point entered{};
        while (true) {
            auto [line, at] = watcher_->Next();
            if (JoinedClient(line) == clid) {
                entered = at;
            } else if (KickedClient(line) == clid) {
                watcher_->Send("sim_leave clid=" + clid);
                if (watcher_->Reply() != "error id=0 msg=ok")
                    throw std::runtime_error("sim_leave failed");
                return at - entered;
            }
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
    std::unique_ptr<SimProcess> sim_;
    pid_t bot_ = -1;
    int port_ = 0;
    std::unique_ptr<Line> watcher_;
};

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
