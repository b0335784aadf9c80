// One bot watching many virtual servers of one instance: the simulator with N virtual servers and
// the bot with N sections, one per server, as processes. Args: the number of sections (1 or 200)
// and the mode: 0 polls (the default Sleep of 1000 ms) from a whitelisted address (the bot with
// FloodCommands=0, the simulator with no flood limit); 1 kicks on events with the default flood
// budget (9 commands in 3 s for all sections together, against the simulator's limit of 10 in
// 3 s per connection), so that the start-up of 200 sections takes minutes.
//
// Once every section has made its first pass over the client list (startup_s) and five seconds
// have passed, it reports the bot's resident memory (rss_kib), its CPU time over 30 s without
// joins scaled to a minute (cpu_ms_per_min),
// and the time from a join's notifycliententerview to its kick's event (median_us, p99_us), for
// joins at random moments on four servers spread over the N (20 joins when polling, 100 on
// events), seen by watching connections of their own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim_line.h"

namespace {

namespace fs = std::filesystem;
using namespace KestrunTS3A::Bench;

std::size_t CountOf(const std::string& Text, const std::string& Needle) {
    std::size_t N = 0;
    for (std::size_t At = Text.find(Needle); At != std::string::npos;
         At = Text.find(Needle, At + Needle.size()))
        ++N;
    return N;
}

std::string ReadAll(const fs::path& Path) {
    std::ifstream In(Path);
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// A number from /proc/PID/status ("VmRSS:  1234 kB") or the CPU ticks of /proc/PID/stat.
long StatusKib(pid_t Pid, const std::string& Key) {
    std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind(Key + ":", 0) == 0) return std::stol(Line.substr(Key.size() + 1));
    return -1;
}

double CpuSeconds(pid_t Pid) {
    std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
    std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::istringstream Fields(Text.substr(Text.rfind(')') + 2));
    std::string Field;
    long Ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int I = 3; I <= 15 && Fields >> Field; ++I)
        if (I >= 14) Ticks += std::stol(Field);
    return static_cast<double>(Ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Fleet {
  public:
    Fleet(int Sections, bool Events) {
        FDir = fs::temp_directory_path() / ("bench-bot-fleet-" + std::to_string(getpid()));
        fs::create_directories(FDir);
        // Not quiet: its log shows when every section has made its first pass.
        FSim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--servers", std::to_string(Sections), "--join-ms", "0",
                                     "--pass", "secret", "--max-clients", "200", "--groups",
                                     "5,8,8,7", "--seed", "1", "--max-query-conns", "0", "--flood",
                                     Events ? "10/3" : "off"},
            (FDir / "sim.log").string());
        std::ostringstream Ini;
        Ini << "[Settings]\nHost=127.0.0.1\nPort=" << FSim->Port()
            << "\nPass=secret\nChannelGroup=6\n"
            << (Events ? "Events=1\n" : "FloodCommands=0\n");
        // One section alone is the file of one server.
        if (Sections > 1) {
            for (int K = 1; K <= Sections; ++K)
                Ini << "[Server s" << K << "]\nVoicePort=" << 9986 + K << "\n";
        }
        std::ofstream(FDir / "wendmoor.ini") << Ini.str();
        fs::permissions(FDir / "wendmoor.ini", fs::perms::owner_read | fs::perms::owner_write);
        const fs::path Exe = FDir / "wendmoor";
        fs::copy_file(WENDMOOR_PATH, Exe, fs::copy_options::overwrite_existing);
        const int Out = open((FDir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const Clock::time_point Started = Clock::now();
        FBot = Spawn({Exe.string()}, Out);
        close(Out);
        // Every section started and made its first pass over the client list (in event mode
        // the live view's first picture): on the default budget, 200 of them take minutes.
        const std::string FirstList =
            Events ? " clientlist -uid -away -groups -country\n" : " clientlist -groups\n";
        const auto Deadline = Clock::now() + std::chrono::minutes(20);
        while (CountOf(ReadAll(FDir / "sim.log"), FirstList) < static_cast<std::size_t>(Sections)) {
            if (Clock::now() > Deadline) throw std::runtime_error("the sections did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        FStartUp = Clock::now() - Started;
        std::this_thread::sleep_for(std::chrono::seconds(5));
        for (int Server : {1, Sections / 3, 2 * Sections / 3, Sections}) {
            if (Server < 1 || (!FWatchers.empty() && FServers.back() == Server)) continue;
            auto W = std::make_unique<Line>(FSim->Port());
            W->Send("login serveradmin secret");
            W->Expect("error id=0 msg=ok");
            W->Send("use sid=" + std::to_string(Server));
            W->Expect("error id=0 msg=ok");
            W->Send("servernotifyregister event=server");
            W->Expect("error id=0 msg=ok");
            FWatchers.push_back(std::move(W));
            FServers.push_back(Server);
        }
    }
    ~Fleet() {
        Stop(FBot);
        FWatchers.clear();
        FSim.reset();
        std::error_code Ignored;
        fs::remove_all(FDir, Ignored);
    }

    pid_t Bot() const { return FBot; }
    // From starting the bot to the first pass of its last section.
    Clock::duration StartUp() const { return FStartUp; }

    // A guest of the kicked group joins the I-th watched server; the time from its join's event
    // to its kick's event. The kicked guest then leaves.
    Clock::duration JoinAndTime(std::size_t I) {
        Line& W = *FWatchers[I % FWatchers.size()];
        W.Send("sim_join cgid=6");
        const std::string Reply = W.Reply();
        if (Reply.rfind("clid=", 0) != 0) throw std::runtime_error("sim_join: " + Reply);
        const std::string Clid = Reply.substr(5);
        if (W.Reply() != "error id=0 msg=ok") throw std::runtime_error("sim_join failed");
        Clock::time_point Entered{};
        while (true) {
            auto [Text, At] = W.Next();
            if (JoinedClient(Text) == Clid) {
                Entered = At;
            } else if (KickedClient(Text) == Clid) {
                W.Send("sim_leave clid=" + Clid);
                if (W.Reply() != "error id=0 msg=ok") throw std::runtime_error("sim_leave");
                return At - Entered;
            }
        }
    }

  private:
    fs::path FDir;
    std::unique_ptr<SimProcess> FSim;
    pid_t FBot = -1;
    Clock::duration FStartUp{};
    std::vector<std::unique_ptr<Line>> FWatchers;
    std::vector<int> FServers;
};

void BM_Fleet(benchmark::State& State) {
    const int Sections = static_cast<int>(State.range(0));
    const bool Events = State.range(1) != 0;
    Fleet F(Sections, Events);
    const double CpuBefore = CpuSeconds(F.Bot());
    std::this_thread::sleep_for(std::chrono::seconds(30));
    const double CpuPerMinute = (CpuSeconds(F.Bot()) - CpuBefore) * 2;
    State.counters["rss_kib"] = static_cast<double>(StatusKib(F.Bot(), "VmRSS"));
    State.counters["threads"] = static_cast<double>(StatusKib(F.Bot(), "Threads"));
    State.counters["cpu_ms_per_min"] = CpuPerMinute * 1000;
    State.counters["startup_s"] = std::chrono::duration<double>(F.StartUp()).count();
    std::mt19937 Random(7);
    std::uniform_int_distribution<int> Phase(0, 999);
    std::vector<double> Micros;
    const std::size_t Joins = Events ? 100 : 20;
    for (auto _ : State) {
        for (std::size_t I = 0; I < Joins; ++I) {
            // On events, a watcher keeps its own two commands per join within the simulator's
            // flood limit.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(Phase(Random) + (Events ? 700 : 0)));
            Micros.push_back(std::chrono::duration<double, std::micro>(F.JoinAndTime(I)).count());
        }
        State.SetIterationTime(1);
    }
    Report(State, Micros);
}
BENCHMARK(BM_Fleet)
    ->ArgNames({"sections", "events"})
    ->Args({1, 0})
    ->Args({200, 0})
    ->Args({1, 1})
    ->Args({200, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
