// Memory that one large reply costs the process: resident set above the baseline at its peak and
// after the command, as multiples of the reply's size. The server runs in a child process so
// that its copy of the reply is not counted.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "client_list_reply.h"
#include "loopback_server.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

// About 10 MB: 13,400 entries of about 750 bytes.
constexpr int KClients = 13'400;
const std::string FullCommand =
    "clientlist -uid -away -voice -times -groups -info -icon -country -ip -badges";
constexpr std::size_t KEndlessBytes = 200u << 20;

std::int64_t StatusKiB(const std::string& Field) {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line)) {
        if (Line.starts_with(Field + ":")) return std::stoll(Line.substr(Field.size() + 1));
    }
    return -1;
}

// Gives free heap memory back first, so that an earlier benchmark's leftovers neither count nor
// hide what this one allocates.
bool ResetPeak() {
    malloc_trim(0);
    std::ofstream ClearRefs("/proc/self/clear_refs");
    ClearRefs << "5";
    return static_cast<bool>(ClearRefs.flush());
}

// A loopback server in a child process: answers the full client list and, for "endless", 200 MB
// without a line end. Killed when it goes out of scope.
class TServerProcess {
  public:
    TServerProcess() {
        int Pipe[2];
        if (pipe(Pipe) != 0) return;
        FChild = fork();
        if (FChild == 0) {
            close(Pipe[0]);
            const std::string List = Testing::ListReply(Testing::FullEntry, KClients);
            Testing::TLoopbackServer Server;
            Server.SetResponder([&List](const std::string& Line) -> std::string {
                if (Line == FullCommand) return List;
                if (Line == "endless") return std::string(KEndlessBytes, 'x');
                return std::string(Testing::KOkLine);
            });
            const std::uint16_t Port = Server.Port();
            if (write(Pipe[1], &Port, sizeof Port) != sizeof Port) _exit(1);
            for (;;) pause();
        }
        close(Pipe[1]);
        if (FChild > 0 && read(Pipe[0], &FPort, sizeof FPort) != sizeof FPort) FPort = 0;
        close(Pipe[0]);
    }
    ~TServerProcess() {
        if (FChild > 0) {
            kill(FChild, SIGKILL);
            waitpid(FChild, nullptr, 0);
        }
    }
    std::uint16_t Port() const { return FPort; }

  private:
    pid_t FChild = -1;
    std::uint16_t FPort = 0;
};

// Fill: the whole command with every column of the record filled; without it, only receiving,
// framing and decoding the reply into lines.
void BM_ListReplyMemory(benchmark::State& State) {
    const bool Fill = State.range(0) != 0;
    TServerProcess Server;
    if (Server.Port() == 0) return State.SkipWithError("the server did not start");
    const double ReplyBytes =
        static_cast<double>(Testing::ListReply(Testing::FullEntry, KClients).size());
    for (auto _ : State) {
        TKestrunTS3 S(u"127.0.0.1", Server.Port());
        S.FPaceCommands = 0;  // no flood limit to keep to here
        S.SendCommand(u"version");
        if (!ResetPeak()) return State.SkipWithError("the peak cannot be reset here");
        const std::int64_t Baseline = StatusKiB("VmRSS");
        TClientListResponse R;
        if (Fill) {
            S.ClientList(true, true, true, true, true, true, true, true, true, true, R);
            if (R.clid.size() != KClients) return State.SkipWithError("the list did not parse");
        } else {
            S.SendCommand(Utf8ToUtf16(FullCommand));
        }
        State.counters["peak_over_reply"] =
            static_cast<double>(StatusKiB("VmHWM") - Baseline) * 1024 / ReplyBytes;
        State.counters["after_over_reply"] =
            static_cast<double>(StatusKiB("VmRSS") - Baseline) * 1024 / ReplyBytes;
    }
    State.counters["reply_mb"] = ReplyBytes / 1e6;
}

// A peer that sends 200 MB without ever ending a line.
void BM_EndlessReplyMemory(benchmark::State& State) {
    TServerProcess Server;
    if (Server.Port() == 0) return State.SkipWithError("the server did not start");
    for (auto _ : State) {
        TKestrunTS3 S(u"127.0.0.1", Server.Port());
        S.FPaceCommands = 0;  // no flood limit to keep to here
        S.SendCommand(u"version");
        if (!ResetPeak()) return State.SkipWithError("the peak cannot be reset here");
        const std::int64_t Baseline = StatusKiB("VmRSS");
        try {
            S.SendCommand(u"endless");
        } catch (const Exception& E) {
            State.SetLabel(E.ClassName());
        }
        State.counters["peak_mb"] = static_cast<double>(StatusKiB("VmHWM") - Baseline) / 1024;
        State.counters["after_close_mb"] =
            static_cast<double>(StatusKiB("VmRSS") - Baseline) / 1024;
    }
}

BENCHMARK(BM_ListReplyMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndlessReplyMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
