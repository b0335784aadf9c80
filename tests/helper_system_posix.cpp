/*
 * Implements the test system layer on POSIX: loopback TCP sockets with blocking and non-blocking
 * send and receive, a pipe-based waker, and a poll wrapper that together let a server loop sleep
 * until a socket or a wake-up is ready. It also reports process facts (open descriptors,
 * executable path, file modes) and swaps the umask for the life of a TOpenDefaults. TInterrupter
 * wakes a blocked call in one thread with SIGUSR1. TChildProcess forks and execs a program with
 * stdin from /dev/null and stdout and stderr on pipes; Read collects their output, Exited reaps
 * without waiting, and Kill or the destructor reaps after SIGKILL.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "helper_system.h"

namespace KestrunTS3A::Testing::System {

// Binds a TCP socket to the loopback address and Port (0 lets the kernel choose) and listens
// unless Backlog is negative. It writes the port actually bound to Bound; any failure closes the
// socket and throws with the errno of the failing call.
TSocket BindLoopback(bool IPv6, std::uint16_t Port, int Backlog, bool NonBlocking,
                     std::uint16_t& Bound) {
    const int Fd = socket(IPv6 ? AF_INET6 : AF_INET,
                          SOCK_STREAM | SOCK_CLOEXEC | (NonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in A4{};
    sockaddr_in6 A6{};
    sockaddr* Addr;
    socklen_t Len;
    if (IPv6) {
        A6.sin6_family = AF_INET6;
        A6.sin6_addr = in6addr_loopback;
        A6.sin6_port = htons(Port);
        Addr = reinterpret_cast<sockaddr*>(&A6);
        Len = sizeof A6;
    } else {
        A4.sin_family = AF_INET;
        A4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        A4.sin_port = htons(Port);
        Addr = reinterpret_cast<sockaddr*>(&A4);
        Len = sizeof A4;
    }
    // A fixed port may still have connections of an earlier test in TIME_WAIT.
    const int On = 1;
    // Set only for a fixed port; with Port 0 the kernel picks an unused one anyway.
    if (Fd >= 0 && Port != 0) setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    // Short-circuiting stops at the first failing call, so errno below belongs to it; getsockname
    // writes back into the same address struct, which is how Port 0 becomes the real port.
    const bool Ok = Fd >= 0 && bind(Fd, Addr, Len) == 0 &&
                    (Backlog < 0 || listen(Fd, Backlog) == 0) && getsockname(Fd, Addr, &Len) == 0;
    if (!Ok) {
        // errno is saved before close, which may overwrite it.
        const int Err = errno;
        if (Fd >= 0) close(Fd);
        throw std::system_error(Err, std::generic_category(), "loopback socket");
    }
    Bound = ntohs(IPv6 ? A6.sin6_port : A4.sin_port);
    return Fd;
}

// accept4 does not carry the listener's O_NONBLOCK over, so the flag is read from the listener and
// passed on. Any failure, EAGAIN on an empty non-blocking queue included, gives KNoSocket.
TSocket Accept(TSocket Listener) {
    const int Flags = fcntl(static_cast<int>(Listener), F_GETFL);
    const int Conn = accept4(static_cast<int>(Listener), nullptr, nullptr,
                             SOCK_CLOEXEC | ((Flags & O_NONBLOCK) != 0 ? SOCK_NONBLOCK : 0));
    if (Conn < 0) return KNoSocket;
    const int On = 1;
    // A failure to turn Nagle off is ignored.
    setsockopt(Conn, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    return Conn;
}

TSocket ConnectLoopback(std::uint16_t Port) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int On = 1;
    if (Fd < 0 || setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On) != 0 ||
        connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
        if (Fd >= 0) close(Fd);
        return KNoSocket;
    }
    return Fd;
}

void Close(TSocket Socket) {
    close(static_cast<int>(Socket));
}

void ShutdownSend(TSocket Socket) {
    shutdown(static_cast<int>(Socket), SHUT_WR);
}

namespace {

// A byte count passes through (0 from recv means the peer closed); would-block becomes KBlocked
// and any other error KFailed.
long Result(ssize_t N) {
    if (N >= 0) return static_cast<long>(N);
    return errno == EAGAIN || errno == EWOULDBLOCK ? KBlocked : KFailed;
}

}  // namespace

// Never blocks, whatever the socket's mode. MSG_DONTWAIT makes a full buffer return KBlocked,
// MSG_NOSIGNAL turns a send to a closed peer into KFailed instead of SIGPIPE, and EINTR is
// retried.
long SendNow(TSocket Socket, const char* Bytes, std::size_t Size) {
    for (;;) {
        const ssize_t N = send(static_cast<int>(Socket), Bytes, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (N < 0 && errno == EINTR) continue;
        return Result(N);
    }
}

long ReceiveNow(TSocket Socket, char* Buffer, std::size_t Size) {
    for (;;) {
        const ssize_t N = recv(static_cast<int>(Socket), Buffer, Size, MSG_DONTWAIT);
        if (N < 0 && errno == EINTR) continue;
        return Result(N);
    }
}

// Blocks on a blocking socket and does not retry EINTR, so a send woken by TInterrupter's signal
// returns KFailed.
long Send(TSocket Socket, const char* Bytes, std::size_t Size) {
    const ssize_t N = send(static_cast<int>(Socket), Bytes, Size, MSG_NOSIGNAL);
    return N < 0 ? KFailed : static_cast<long>(N);
}

// Blocks like Send; an interrupted or failed recv gives KFailed, and 0 means the peer closed.
long Receive(TSocket Socket, char* Buffer, std::size_t Size) {
    const ssize_t N = recv(static_cast<int>(Socket), Buffer, Size, 0);
    return N < 0 ? KFailed : static_cast<long>(N);
}

// Both pipe ends are non-blocking, so Wake never stalls on a full pipe and Drain stops once the
// pipe is empty.
TWaker::TWaker() {
    int Fds[2];
    if (pipe2(Fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    FRead = Fds[0];
    FWrite = Fds[1];
}

TWaker::~TWaker() {
    close(static_cast<int>(FRead));
    close(static_cast<int>(FWrite));
}

void TWaker::Wake() const {
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    const char Byte = 0;
    if (write(static_cast<int>(FWrite), &Byte, 1) < 0) {
    }
}

// Reads until read returns 0 or fails with EAGAIN, so several Wake calls collapse into one
// wake-up.
void TWaker::Drain() const {
    char Drain[64];
    while (read(static_cast<int>(FRead), Drain, sizeof Drain) > 0) {
    }
}

// Hang-up and error count as readable, so the caller's next read sees the end or the error. On a
// timeout or a failed poll every flag is false; only a failure, EINTR included, returns false.
bool Poll(TPollItem* Items, std::size_t Count, int TimeoutMs) {
    std::vector<pollfd> P(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        P[I].fd = static_cast<int>(Items[I].Socket);
        P[I].events = static_cast<short>((Items[I].WantRead ? POLLIN : 0) |
                                         (Items[I].WantWrite ? POLLOUT : 0));
    }
    const int R = poll(P.data(), P.size(), TimeoutMs);
    for (std::size_t I = 0; I < Count; ++I) {
        Items[I].Readable = R > 0 && (P[I].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        Items[I].Writable = R > 0 && (P[I].revents & POLLOUT) != 0;
    }
    return R >= 0;
}

// The entries include . and .. and the descriptor opendir itself holds, so the count exceeds the
// open descriptors by a constant; 0 if the directory cannot be opened.
int OpenHandleCount() {
    int Count = 0;
    if (DIR* D = opendir("/proc/self/fd")) {
        while (readdir(D) != nullptr) ++Count;
        closedir(D);
    }
    return Count;
}

// Throws filesystem_error if the link cannot be read.
std::filesystem::path ExecutablePath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

// An empty reason: file modes are kept here, so checks on them apply.
std::string FileRightsUnkept() {
    return {};
}

// True only for mode bits exactly 0600, with setuid, setgid and sticky bits compared too: 0640 or
// 04600 give false, as does a failed stat.
bool OwnerOnly(const std::filesystem::path& Path) {
    struct stat St {};
    return ::stat(Path.c_str(), &St) == 0 && (St.st_mode & 07777) == 0600;
}

// Round 0 gives 0644, any other round 0666; chmod is not affected by the umask.
void OpenToEveryone(const std::filesystem::path& Path, int Round) {
    if (::chmod(Path.c_str(), Round == 0 ? 0644 : 0666) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod");
}

// umask(0) returns the previous mask, kept in FOld, so files created meanwhile get exactly the
// mode asked for; the mask is process-wide and affects every thread until the destructor restores
// it.
TOpenDefaults::TOpenDefaults() : FOld(::umask(0)) {}

TOpenDefaults::~TOpenDefaults() {
    ::umask(static_cast<mode_t>(FOld));
}

// The C library's message for ENOENT.
std::string MissingFolderReason() {
    return "No such file or directory";
}

// The C library's message for ECONNREFUSED.
std::string ConnectionRefusedReason() {
    return "Connection refused";
}

namespace {

// Exists only so that SIGUSR1 interrupts a blocked call instead of ending the process.
void NoOpHandler(int) {}

}  // namespace

struct TInterrupter::TImpl {
    struct sigaction Old {};
    pthread_t Thread{};
};

bool TInterrupter::Supported() {
    return true;
}

// Installs the handler process-wide and records the calling thread as the one Interrupt targets;
// on failure FImpl is freed here because the destructor will not run.
TInterrupter::TInterrupter() : FImpl(new TImpl) {
    // Without SA_RESTART every signal makes a wait fail with EINTR.
    struct sigaction Action {};
    Action.sa_handler = NoOpHandler;
    sigemptyset(&Action.sa_mask);
    if (sigaction(SIGUSR1, &Action, &FImpl->Old) != 0) {
        delete FImpl;
        throw std::system_error(errno, std::generic_category(), "sigaction");
    }
    FImpl->Thread = pthread_self();
}

TInterrupter::~TInterrupter() {
    sigaction(SIGUSR1, &FImpl->Old, nullptr);
    delete FImpl;
}

// Sends SIGUSR1 to the constructing thread, so a blocking call there fails with EINTR.
void TInterrupter::Interrupt() const {
    pthread_kill(FImpl->Thread, SIGUSR1);
}

// Pid becomes -1 once the child is reaped; Fd holds the read ends of stdout and stderr; Status
// caches the exit code, -1 after a signal.
struct TChildProcess::TImpl {
    pid_t Pid = -1;
    int Fd[2] = {-1, -1};
    std::optional<int> Status;
};

TChildProcess::TChildProcess(const std::filesystem::path& Program,
                             const std::vector<std::string>& Arguments)
    : FImpl(std::make_unique<TImpl>()) {
    // Argv is built before fork so the child needs no allocation; its pointers stay valid until
    // execv, and argv[0] is the program path.
    const std::string Path = Program.string();
    std::vector<char*> Argv{const_cast<char*>(Path.c_str())};
    for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    int Out[2];
    int Err[2];
    // O_CLOEXEC keeps the original pipe ends out of the exec'd program, while the dup2 copies on 1
    // and 2 survive exec.
    if (pipe2(Out, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category());
    if (pipe2(Err, O_CLOEXEC) != 0) {
        close(Out[0]);
        close(Out[1]);
        throw std::system_error(errno, std::system_category());
    }
    // If /dev/null cannot be opened, the child keeps the parent's stdin.
    const int In = open("/dev/null", O_RDONLY | O_CLOEXEC);
    FImpl->Pid = fork();
    if (FImpl->Pid == 0) {
        // Only async-signal-safe calls between fork and exec: the test has threads.
        if (In >= 0) dup2(In, STDIN_FILENO);
        dup2(Out[1], STDOUT_FILENO);
        dup2(Err[1], STDERR_FILENO);
        execv(Path.c_str(), Argv.data());
        // Reached only if execv fails; 127 is then the code Exited reports.
        _exit(127);
    }
    const int ForkError = errno;
    if (In >= 0) close(In);
    // The parent drops the write ends so a read returns end-of-file once the child's copies are
    // closed.
    close(Out[1]);
    close(Err[1]);
    FImpl->Fd[0] = Out[0];
    FImpl->Fd[1] = Err[0];
    if (FImpl->Pid < 0) {
        close(Out[0]);
        close(Err[0]);
        throw std::system_error(ForkError, std::system_category(), "fork");
    }
}

TChildProcess::~TChildProcess() {
    Kill();
    for (const int Fd : FImpl->Fd) close(Fd);
}

// Waits up to TimeoutMs for a stream not yet Ended, then reads at most 4096 bytes from each ready
// one into Text. A read of 0, or a failure other than EINTR, marks the stream Ended; poll skips an
// ended stream's negative descriptor.
void TChildProcess::Read(std::string (&Text)[2], bool (&Ended)[2], int TimeoutMs) {
    pollfd P[2] = {{Ended[0] ? -1 : FImpl->Fd[0], POLLIN, 0},
                   {Ended[1] ? -1 : FImpl->Fd[1], POLLIN, 0}};
    if (poll(P, 2, TimeoutMs) <= 0) return;
    for (int I = 0; I < 2; ++I) {
        if (P[I].revents == 0) continue;
        char Buffer[4096];
        const ssize_t N = read(FImpl->Fd[I], Buffer, sizeof Buffer);
        if (N > 0)
            Text[I].append(Buffer, static_cast<std::size_t>(N));
        else if (N == 0 || errno != EINTR)
            Ended[I] = true;
    }
}

std::string TChildProcess::StopRequestsUnsupported() {
    return {};
}

// Sent only while the child has not been reaped.
void TChildProcess::RequestStop(bool Interrupt) {
    if (FImpl->Pid > 0) kill(FImpl->Pid, Interrupt ? SIGINT : SIGTERM);
}

// nullopt while the child runs; once reaped, the cached status on every later call.
std::optional<int> TChildProcess::Exited() {
    if (FImpl->Pid > 0) {
        int Status = 0;
        if (waitpid(FImpl->Pid, &Status, WNOHANG) != FImpl->Pid) return std::nullopt;
        FImpl->Pid = -1;
        FImpl->Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }
    return FImpl->Status;
}

// A child that already exited but was not reaped keeps its own exit code; otherwise the status is
// -1.
void TChildProcess::Kill() {
    if (FImpl->Pid <= 0) return;
    kill(FImpl->Pid, SIGKILL);
    int Status = 0;
    waitpid(FImpl->Pid, &Status, 0);
    FImpl->Pid = -1;
    FImpl->Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace KestrunTS3A::Testing::System
