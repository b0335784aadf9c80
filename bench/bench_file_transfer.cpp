// The transfer connection moving 100 MB each way, beside the raw floor: a plain socket client
// that sends the same key and copies the same file with send and recv. Each iteration runs both,
// one after the other, against the same peer, so the ratio comes from one run. The peer is a
// bare transfer peer in a child process, or the simulator's transfer port; either way its memory
// and its copies do not count here. A last benchmark gives the peak resident memory of an upload
// and a download for two file sizes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "query/file_transfer.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using TClock = std::chrono::steady_clock;
constexpr std::int64_t KMB = 1'000'000;
constexpr std::size_t KKeyLength = 16;

// A transfer peer in a child process. The key says what to do: "U" and an upload is read to its
// end; "D" and 15 digits, and that many bytes are sent. Either way the peer closes afterwards.
class TPeerProcess {
  public:
    TPeerProcess() {
        int Pipe[2];
        if (pipe(Pipe) != 0) return;
        FChild = fork();
        if (FChild == 0) {
            close(Pipe[0]);
            Serve(Pipe[1]);
            _exit(0);
        }
        close(Pipe[1]);
        if (FChild > 0 && read(Pipe[0], &FPort, sizeof FPort) != sizeof FPort) FPort = 0;
        close(Pipe[0]);
    }
    ~TPeerProcess() {
        if (FChild > 0) {
            kill(FChild, SIGKILL);
            waitpid(FChild, nullptr, 0);
        }
    }
    std::uint16_t Port() const { return FPort; }

  private:
    static void Serve(int Report) {
        const int Listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof A;
        if (bind(Listen, reinterpret_cast<sockaddr*>(&A), Len) != 0 || listen(Listen, 8) != 0)
            _exit(1);
        getsockname(Listen, reinterpret_cast<sockaddr*>(&A), &Len);
        const std::uint16_t Port = ntohs(A.sin_port);
        if (write(Report, &Port, sizeof Port) != sizeof Port) _exit(1);
        close(Report);
        std::vector<char> Buffer(256 * 1024, 'x');
        for (;;) {
            const int Conn = accept(Listen, nullptr, nullptr);
            if (Conn < 0) continue;
            std::string Key;
            while (Key.size() < KKeyLength) {
                const ssize_t N = recv(Conn, Buffer.data(), KKeyLength - Key.size(), 0);
                if (N <= 0) break;
                Key.append(Buffer.data(), static_cast<std::size_t>(N));
            }
            if (Key.size() == KKeyLength && Key[0] == 'U') {
                while (recv(Conn, Buffer.data(), Buffer.size(), 0) > 0) {
                }
            } else if (Key.size() == KKeyLength && Key[0] == 'D') {
                std::int64_t Left = std::stoll(Key.substr(1));
                while (Left > 0) {
                    const ssize_t N = send(Conn, Buffer.data(),
                                           static_cast<std::size_t>(std::min<std::int64_t>(
                                               Left, static_cast<std::int64_t>(Buffer.size()))),
                                           MSG_NOSIGNAL);
                    if (N <= 0) break;
                    Left -= N;
                }
            }
            close(Conn);
        }
    }

    pid_t FChild = -1;
    std::uint16_t FPort = 0;
};

TPeerProcess& Peer() {
    static TPeerProcess P;
    return P;
}

std::string DownloadKey(std::int64_t Size) {
    const std::string Digits = std::to_string(Size);
    // Appended piece by piece: "D" + std::string(...) makes GCC 12 at -O3 warn of an overlap
    // that cannot happen (-Wrestrict).
    std::string Key = "D";
    Key.append(KKeyLength - 1 - Digits.size(), '0');
    Key += Digits;
    return Key;
}
const std::string UploadKey = "U" + std::string(KKeyLength - 1, '0');

TFtInitResponse Prepared(const std::string& Key, std::int64_t SeekPosOrSize) {
    TFtInitResponse R;
    R.ftkey = Utf8ToUtf16(Key);
    R.port = Peer().Port();
    R.ip = u"0.0.0.0";
    R.seekpos_or_size = SeekPosOrSize;
    return R;
}

// A scratch file of Size bytes, made once per size and removed at exit.
const std::filesystem::path& SourceFile(std::int64_t Size) {
    static std::map<std::int64_t, std::filesystem::path> Files;
    static struct TCleanup {
        ~TCleanup() {
            for (const auto& [Size, Path] : Files) std::filesystem::remove(Path);
        }
    } Cleanup;
    auto& Path = Files[Size];
    if (Path.empty()) {
        Path = std::filesystem::temp_directory_path() /
               ("kts3-bench-ft-" + std::to_string(getpid()) + "-" + std::to_string(Size));
        std::ofstream F(Path, std::ios::binary);
        std::vector<char> Block(1 << 20);
        for (std::size_t i = 0; i < Block.size(); ++i) Block[i] = static_cast<char>(i * 31);
        for (std::int64_t Left = Size; Left > 0;) {
            const auto N = std::min<std::int64_t>(Left, static_cast<std::int64_t>(Block.size()));
            F.write(Block.data(), N);
            Left -= N;
        }
    }
    return Path;
}

std::filesystem::path TargetFile() {
    return std::filesystem::temp_directory_path() /
           ("kts3-bench-ft-" + std::to_string(getpid()) + "-target");
}

int RawConnect(std::uint16_t Port) {
    const int S = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (S < 0 || connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0)
        throw std::runtime_error("raw client: cannot connect");
    return S;
}

void RawSend(int S, const char* Data, std::size_t Size) {
    while (Size > 0) {
        const ssize_t N = send(S, Data, Size, MSG_NOSIGNAL);
        if (N <= 0) throw std::runtime_error("raw client: send failed");
        Data += N;
        Size -= static_cast<std::size_t>(N);
    }
}

// The floor of an upload: the key, the file in blocks as read, then wait for the peer's close.
void RawUpload(std::uint16_t Port, const std::string& Key, const std::filesystem::path& Source) {
    const int S = RawConnect(Port);
    RawSend(S, Key.data(), Key.size());
    std::ifstream F(Source, std::ios::binary);
    std::vector<char> Buffer(256 * 1024);
    while (F.read(Buffer.data(), static_cast<std::streamsize>(Buffer.size())) || F.gcount() > 0)
        RawSend(S, Buffer.data(), static_cast<std::size_t>(F.gcount()));
    shutdown(S, SHUT_WR);
    char Byte;
    while (recv(S, &Byte, 1, 0) > 0) {
    }
    close(S);
}

// The floor of a download: the key, then recv into a buffer and write it to the file.
void RawDownload(std::uint16_t Port, const std::string& Key, std::int64_t Size,
                 const std::filesystem::path& Target) {
    const int S = RawConnect(Port);
    RawSend(S, Key.data(), Key.size());
    std::ofstream F(Target, std::ios::binary | std::ios::trunc);
    std::vector<char> Buffer(64 * 1024);
    std::int64_t Got = 0;
    while (Got < Size) {
        const ssize_t N = recv(S, Buffer.data(), Buffer.size(), 0);
        if (N <= 0) throw std::runtime_error("raw client: connection lost");
        F.write(Buffer.data(), N);
        Got += N;
    }
    close(S);
}

double Seconds(TClock::duration D) {
    return std::chrono::duration<double>(D).count();
}

// Manual time is the library's; the counters give both throughputs and the ratio.
void Report(benchmark::State& State, std::int64_t Size, double Library, double Raw) {
    const double Iterations = static_cast<double>(State.iterations());
    State.counters["library_MB_per_s"] = static_cast<double>(Size) * Iterations / KMB / Library;
    State.counters["raw_MB_per_s"] = static_cast<double>(Size) * Iterations / KMB / Raw;
    State.counters["ratio_to_raw"] = Raw / Library;
    State.SetBytesProcessed(State.iterations() * Size);
}

void BM_Upload(benchmark::State& State) {
    const std::int64_t Size = State.range(0) * KMB;
    const std::filesystem::path& Source = SourceFile(Size);
    TFileTransfer Transfer(u"127.0.0.1");
    double Library = 0, Raw = 0;
    for (auto _ : State) {
        auto Start = TClock::now();
        RawUpload(Peer().Port(), UploadKey, Source);
        Raw += Seconds(TClock::now() - Start);
        TFtInitResponse Init = Prepared(UploadKey, 0);
        Start = TClock::now();
        Transfer.Upload(Init, Source);
        const double Took = Seconds(TClock::now() - Start);
        Library += Took;
        State.SetIterationTime(Took);
    }
    Report(State, Size, Library, Raw);
}
BENCHMARK(BM_Upload)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// Download into a file stream that the caller opened, as the raw floor does; with the second
// argument 1, into a path instead: a temporary file beside the target, renamed over it once
// complete. That rename makes the file system write the new file out before it replaces the
// old one (ext4 does so for any rename over a file), which the stream form does not pay.
void BM_Download(benchmark::State& State) {
    const std::int64_t Size = State.range(0) * KMB;
    const bool ToPath = State.range(1) != 0;
    const std::filesystem::path Target = TargetFile();
    TFileTransfer Transfer(u"127.0.0.1");
    double Library = 0, Raw = 0;
    for (auto _ : State) {
        auto Start = TClock::now();
        RawDownload(Peer().Port(), DownloadKey(Size), Size, Target);
        Raw += Seconds(TClock::now() - Start);
        TFtInitResponse Init = Prepared(DownloadKey(Size), Size);
        Start = TClock::now();
        if (ToPath) {
            Transfer.Download(Init, Target);
        } else {
            std::ofstream F(Target, std::ios::binary | std::ios::trunc);
            Transfer.Download(Init, F);
        }
        const double Took = Seconds(TClock::now() - Start);
        Library += Took;
        State.SetIterationTime(Took);
    }
    std::filesystem::remove(Target);
    Report(State, Size, Library, Raw);
}
BENCHMARK(BM_Download)
    ->Args({100, 0})
    ->Args({100, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The simulator of the build tree (tools/ts3sim beside bench/), started once with its transfer
// port; a session logged in to prepare the transfers. Its absence skips these benchmarks.
class TSimulator {
  public:
    TSimulator() {
        std::error_code Code;
        const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Code);
        const std::filesystem::path Sim = Self.parent_path().parent_path() / "tools" / "ts3sim";
        if (Code || !std::filesystem::exists(Sim)) return;
        int Out[2];
        if (pipe(Out) != 0) return;
        FChild = fork();
        if (FChild == 0) {
            dup2(Out[1], STDOUT_FILENO);
            close(Out[0]);
            close(Out[1]);
            execl(Sim.c_str(), "ts3sim", "--quiet", "--flood", "off", "--join-ms", "0", "--pass", "bench",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(Out[1]);
        std::string Line;
        char C;
        while (read(Out[0], &C, 1) == 1 && C != '\n') Line += C;
        close(Out[0]);
        const std::size_t At = Line.rfind(" port ");
        if (At == std::string::npos) return;
        FSession = std::make_unique<TKestrunTS3>(
            u"127.0.0.1", static_cast<std::uint16_t>(std::stoi(Line.substr(At + 6))));
        FSession->FPaceCommands = 0;  // the simulator runs without a flood limit
        FSession->Login(u"serveradmin", u"bench");
        FSession->UseByServerID(1);
    }
    ~TSimulator() {
        FSession.reset();
        if (FChild > 0) {
            kill(FChild, SIGTERM);
            waitpid(FChild, nullptr, 0);
        }
    }
    TKestrunTS3* Session() { return FSession.get(); }

  private:
    pid_t FChild = -1;
    std::unique_ptr<TKestrunTS3> FSession;
};

TSimulator& Simulator() {
    static TSimulator S;
    return S;
}

// Upload to the simulator's transfer port; each side prepares its own transfer, outside the
// time taken.
void BM_UploadSimulator(benchmark::State& State) {
    TKestrunTS3* S = Simulator().Session();
    if (S == nullptr) return State.SkipWithError("no simulator beside the benchmarks");
    const std::int64_t Size = State.range(0) * KMB;
    const std::filesystem::path& Source = SourceFile(Size);
    TFileTransfer Transfer(u"127.0.0.1");
    double Library = 0, Raw = 0;
    for (auto _ : State) {
        TFtInitResponse Init;
        S->FtInitUpload(1, u"/bench.bin", 1, Size, true, false, Init);
        auto Start = TClock::now();
        RawUpload(Init.port, Utf16ToUtf8(Init.ftkey), Source);
        Raw += Seconds(TClock::now() - Start);
        S->FtInitUpload(2, u"/bench.bin", 1, Size, true, false, Init);
        Start = TClock::now();
        Transfer.Upload(Init, Source);
        const double Took = Seconds(TClock::now() - Start);
        Library += Took;
        State.SetIterationTime(Took);
    }
    Report(State, Size, Library, Raw);
}
BENCHMARK(BM_UploadSimulator)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DownloadSimulator(benchmark::State& State) {
    TKestrunTS3* S = Simulator().Session();
    if (S == nullptr) return State.SkipWithError("no simulator beside the benchmarks");
    const std::int64_t Size = State.range(0) * KMB;
    const std::filesystem::path Target = TargetFile();
    TFileTransfer Transfer(u"127.0.0.1");
    TFtInitResponse Init;
    S->FtInitUpload(1, u"/bench.bin", 1, Size, true, false, Init);
    Transfer.Upload(Init, SourceFile(Size));
    double Library = 0, Raw = 0;
    for (auto _ : State) {
        S->FtInitDownload(1, u"/bench.bin", 1, 0, Init);
        auto Start = TClock::now();
        RawDownload(Init.port, Utf16ToUtf8(Init.ftkey), Size, Target);
        Raw += Seconds(TClock::now() - Start);
        S->FtInitDownload(2, u"/bench.bin", 1, 0, Init);
        Start = TClock::now();
        {
            std::ofstream F(Target, std::ios::binary | std::ios::trunc);
            Transfer.Download(Init, F);
        }
        const double Took = Seconds(TClock::now() - Start);
        Library += Took;
        State.SetIterationTime(Took);
    }
    std::filesystem::remove(Target);
    Report(State, Size, Library, Raw);
}
BENCHMARK(BM_DownloadSimulator)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

std::int64_t StatusKiB(const std::string& Field) {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line)) {
        if (Line.starts_with(Field + ":")) return std::stoll(Line.substr(Field.size() + 1));
    }
    return -1;
}

// Peak resident memory above the baseline during one upload and one download of the file, in
// KiB and as a share of the file's size: flat when the data path holds no whole file.
void BM_PeakMemory(benchmark::State& State) {
    const std::int64_t Size = State.range(0) * KMB;
    const std::filesystem::path& Source = SourceFile(Size);
    const std::filesystem::path Target = TargetFile();
    TFileTransfer Transfer(u"127.0.0.1");
    std::int64_t Growth = 0;
    for (auto _ : State) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::int64_t Base = StatusKiB("VmRSS");
        TFtInitResponse Up = Prepared(UploadKey, 0);
        Transfer.Upload(Up, Source);
        TFtInitResponse Down = Prepared(DownloadKey(Size), Size);
        Transfer.Download(Down, Target);
        Growth = std::max(Growth, StatusKiB("VmHWM") - Base);
    }
    std::filesystem::remove(Target);
    State.counters["peak_growth_KiB"] = static_cast<double>(Growth);
    State.counters["peak_growth_per_file_size"] = static_cast<double>(Growth) * 1024 / Size;
}
BENCHMARK(BM_PeakMemory)->Arg(10)->Arg(100)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace KestrunTS3A

BENCHMARK_MAIN();
