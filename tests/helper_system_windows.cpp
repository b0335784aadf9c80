/*
 * Implements the same test system layer on Windows with Winsock: loopback TCP sockets whose
 * non-blocking behaviour comes from the socket mode, a self-connected UDP socket as waker, and
 * WSAPoll. Process facts come from the Win32 API, file rights are read and written as access
 * lists, and error texts come from FormatMessageW. TChildProcess starts a program with
 * CreateProcessW in its own process group; two reader threads move its stdout and stderr, with
 * CRLF turned into LF, into pending buffers under a mutex that Read empties. TInterrupter does
 * nothing here.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "helper_system.h"

namespace KestrunTS3A::Testing::System {

namespace {

// Winsock must be started before any socket call; call_once makes the first caller do it, and its
// result is not checked.
void StartSockets() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        WSADATA Data{};
        WSAStartup(MAKEWORD(2, 2), &Data);
    });
}

// The error code is read first because closesocket may replace it; an INVALID_SOCKET is not
// closed.
[[noreturn]] void Fail(SOCKET S, const char* What) {
    const int Err = WSAGetLastError();
    if (S != INVALID_SOCKET) closesocket(S);
    throw std::system_error(Err, std::system_category(), What);
}

// Winsock lengths are int, so sizes above 1 << 30 are cut to that: a 3 GiB buffer goes out as at
// most 1 GiB per call and the caller sees a partial count.
int Clamp(std::size_t Size) {
    return static_cast<int>(std::min<std::size_t>(Size, 1 << 30));
}

// A failure to turn Nagle off is ignored.
void NoDelay(SOCKET S) {
    const BOOL On = TRUE;
    setsockopt(S, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&On), sizeof On);
}

}  // namespace

// Same contract as the POSIX version: Port 0 picks a free port, a negative Backlog skips listen,
// the bound port goes to Bound, and any failure closes the socket and throws.
TSocket BindLoopback(bool IPv6, std::uint16_t Port, int Backlog, bool NonBlocking,
                     std::uint16_t& Bound) {
    StartSockets();
    const SOCKET S = socket(IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) Fail(S, "loopback socket");
    sockaddr_in A4{};
    sockaddr_in6 A6{};
    sockaddr* Addr;
    int Len;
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
    // FIONBIO is set either way, 1 for non-blocking and 0 for blocking.
    u_long On = NonBlocking ? 1 : 0;
    // getsockname rewrites the address struct in place, which is how Bound learns the port chosen
    // for Port 0.
    if (ioctlsocket(S, FIONBIO, &On) != 0 || bind(S, Addr, Len) != 0 ||
        (Backlog >= 0 && listen(S, Backlog) != 0) || getsockname(S, Addr, &Len) != 0)
        Fail(S, "loopback socket");
    Bound = ntohs(IPv6 ? A6.sin6_port : A4.sin_port);
    return static_cast<TSocket>(S);
}

TSocket Accept(TSocket Listener) {
    // An accepted socket keeps the listener's non-blocking mode.
    const SOCKET S = accept(static_cast<SOCKET>(Listener), nullptr, nullptr);
    // Any failure, WSAEWOULDBLOCK on an empty non-blocking queue included, gives KNoSocket.
    if (S == INVALID_SOCKET) return KNoSocket;
    NoDelay(S);
    return static_cast<TSocket>(S);
}

TSocket ConnectLoopback(std::uint16_t Port) {
    StartSockets();
    const SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) return KNoSocket;
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    NoDelay(S);
    if (connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
        closesocket(S);
        return KNoSocket;
    }
    return static_cast<TSocket>(S);
}

void Close(TSocket Socket) {
    closesocket(static_cast<SOCKET>(Socket));
}

void ShutdownSend(TSocket Socket) {
    shutdown(static_cast<SOCKET>(Socket), SD_SEND);
}

namespace {

// A non-negative count passes through; WSAEWOULDBLOCK becomes KBlocked and any other error
// KFailed.
long Result(int N) {
    if (N >= 0) return N;
    return WSAGetLastError() == WSAEWOULDBLOCK ? KBlocked : KFailed;
}

}  // namespace

// No per-call flag is passed: only a socket in non-blocking mode returns KBlocked, and a blocking
// one waits.
long SendNow(TSocket Socket, const char* Bytes, std::size_t Size) {
    return Result(send(static_cast<SOCKET>(Socket), Bytes, Clamp(Size), 0));
}

// Like SendNow; 0 means the peer has closed.
long ReceiveNow(TSocket Socket, char* Buffer, std::size_t Size) {
    return Result(recv(static_cast<SOCKET>(Socket), Buffer, Clamp(Size), 0));
}

// Any error gives KFailed, WSAEWOULDBLOCK included.
long Send(TSocket Socket, const char* Bytes, std::size_t Size) {
    const int N = send(static_cast<SOCKET>(Socket), Bytes, Clamp(Size), 0);
    return N < 0 ? KFailed : N;
}

long Receive(TSocket Socket, char* Buffer, std::size_t Size) {
    const int N = recv(static_cast<SOCKET>(Socket), Buffer, Clamp(Size), 0);
    return N < 0 ? KFailed : N;
}

// Windows has no pipe that a socket poll can watch: a UDP socket connected to itself stands in.
TWaker::TWaker() {
    // Bound to loopback port 0, the socket reads back its port and connects to it, so each send
    // lands in its own receive queue. Non-blocking mode lets Drain stop when the queue is empty.
    StartSockets();
    const SOCKET S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (S == INVALID_SOCKET) Fail(S, "waker");
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int Len = sizeof A;
    u_long On = 1;
    if (bind(S, reinterpret_cast<sockaddr*>(&A), Len) != 0 ||
        getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len) != 0 ||
        connect(S, reinterpret_cast<sockaddr*>(&A), Len) != 0 || ioctlsocket(S, FIONBIO, &On) != 0)
        Fail(S, "waker");
    FRead = FWrite = static_cast<TSocket>(S);
}

// FRead and FWrite are one socket, so it is closed once.
TWaker::~TWaker() {
    closesocket(static_cast<SOCKET>(FRead));
}

void TWaker::Wake() const {
    // A full queue already holds a wake-up, so a failed send loses nothing.
    const char Byte = 0;
    send(static_cast<SOCKET>(FWrite), &Byte, 1, 0);
}

// Receives datagrams until none are left, so several Wake calls collapse into one wake-up.
void TWaker::Drain() const {
    char Drain[64];
    while (recv(static_cast<SOCKET>(FRead), Drain, sizeof Drain, 0) > 0) {
    }
}

// Works like the POSIX Poll with WSAPoll's normal-data flags: hang-up and error count as readable,
// and a timeout or failure clears every flag. Only a failure returns false.
bool Poll(TPollItem* Items, std::size_t Count, int TimeoutMs) {
    std::vector<WSAPOLLFD> P(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        P[I].fd = static_cast<SOCKET>(Items[I].Socket);
        P[I].events = static_cast<short>((Items[I].WantRead ? POLLRDNORM : 0) |
                                         (Items[I].WantWrite ? POLLWRNORM : 0));
    }
    const int R = WSAPoll(P.data(), static_cast<ULONG>(P.size()), TimeoutMs);
    for (std::size_t I = 0; I < Count; ++I) {
        Items[I].Readable = R > 0 && (P[I].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
        Items[I].Writable = R > 0 && (P[I].revents & POLLWRNORM) != 0;
    }
    return R >= 0;
}

// Counts every kernel handle the process holds, not only sockets and files; a failed call leaves
// 0.
int OpenHandleCount() {
    DWORD Count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &Count);
    return static_cast<int>(Count);
}

std::filesystem::path ExecutablePath() {
    // The buffer is cut to the length returned; a failure returns 0 and so yields an empty path.
    std::wstring Exe(32768, L'\0');
    Exe.resize(GetModuleFileNameW(nullptr, Exe.data(), static_cast<DWORD>(Exe.size())));
    return Exe;
}

namespace {

// Wine's ntdll names its version; Windows' does not.
bool UnderWine() {
    const HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
    return Ntdll != nullptr && GetProcAddress(Ntdll, "wine_get_version") != nullptr;
}

}  // namespace

std::string FileRightsUnkept() {
    // A non-empty reason means checks on access lists do not hold here; empty means they do.
    if (UnderWine()) return "Wine does not keep files' access lists as Windows does";
    return {};
}

// Owner-only: a protected access list whose every entry that allows reading names the owner.
bool OwnerOnly(const std::filesystem::path& Path) {
    PSID Owner = nullptr;
    PACL Acl = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (GetNamedSecurityInfoW(Path.wstring().c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &Owner,
                              nullptr, &Acl, nullptr, &Descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL Control = 0;
    DWORD Revision = 0;
    // A missing access list, or one not protected from the parent's inherited entries, fails at
    // once.
    bool Only = Acl != nullptr && GetSecurityDescriptorControl(Descriptor, &Control, &Revision) &&
                (Control & SE_DACL_PROTECTED) != 0;
    for (DWORD I = 0; Only && I < Acl->AceCount; ++I) {
        void* Entry = nullptr;
        if (!GetAce(Acl, I, &Entry)) return false;
        const auto* Header = static_cast<const ACE_HEADER*>(Entry);
        // Deny entries and other types are skipped: only allowing entries must name the owner.
        if (Header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* Allowed = static_cast<ACCESS_ALLOWED_ACE*>(Entry);
        if (!EqualSid(&Allowed->SidStart, Owner)) Only = false;
    }
    // Owner and Acl point into Descriptor, so it is freed only after the loop has used them.
    LocalFree(Descriptor);
    return Only;
}

void OpenToEveryone(const std::filesystem::path& Path, int Round) {
    // Round 0: everyone may read; round 1: everyone may do everything.
    const wchar_t* Sddl = Round == 0 ? L"D:(A;;FR;;;WD)" : L"D:(A;;FA;;;WD)";
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl, SDDL_REVISION_1, &Descriptor,
                                                              nullptr))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "sddl");
    BOOL Present = FALSE;
    BOOL Defaulted = FALSE;
    PACL Acl = nullptr;
    // Acl points inside Descriptor, which stays alive until SetNamedSecurityInfoW has run.
    GetSecurityDescriptorDacl(Descriptor, &Present, &Acl, &Defaulted);
    std::wstring Name = Path.wstring();
    // UNPROTECTED lets entries inheritable from the parent folder apply and clears the protection
    // OwnerOnly requires, so after either round OwnerOnly gives false.
    const DWORD Error =
        SetNamedSecurityInfoW(Name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, Acl, nullptr);
    LocalFree(Descriptor);
    if (Error != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(Error), std::system_category(), "access list");
}

// Windows has no umask: a new file takes its folder's inherited rights.
TOpenDefaults::TOpenDefaults() = default;

TOpenDefaults::~TOpenDefaults() = default;

namespace {

// The system's text for Error in UTF-8, as the library gives it, without the line break and full
// stop it ends with.
std::string SystemReason(DWORD Error) {
    wchar_t* Text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text and takes the address of the
    // pointer, hence the cast. N counts characters without the terminator, and language 0 lets the
    // system choose.
    const DWORD N = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, Error, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
    std::string Reason;
    if (N > 0 && Text != nullptr) {
        // The first call measures the UTF-8 size and the second converts; N covers no terminator,
        // so none is copied into Reason.
        const int Size = WideCharToMultiByte(CP_UTF8, 0, Text, static_cast<int>(N), nullptr, 0,
                                             nullptr, nullptr);
        Reason.resize(static_cast<std::size_t>(Size));
        WideCharToMultiByte(CP_UTF8, 0, Text, static_cast<int>(N), Reason.data(), Size, nullptr,
                            nullptr);
    }
    if (Text != nullptr) LocalFree(Text);
    // A text ending in a full stop, CR and LF loses all three.
    while (!Reason.empty() && (Reason.back() == '\r' || Reason.back() == '\n' ||
                               Reason.back() == ' ' || Reason.back() == '.'))
        Reason.pop_back();
    return Reason;
}

}  // namespace

std::string MissingFolderReason() {
    return SystemReason(ERROR_PATH_NOT_FOUND);
}

std::string ConnectionRefusedReason() {
    return SystemReason(WSAECONNREFUSED);
}

// Windows delivers no signal to a thread that waits in a socket call.
struct TInterrupter::TImpl {};

// False because Interrupt below does nothing, so no blocked call can be woken this way.
bool TInterrupter::Supported() {
    return false;
}

TInterrupter::TInterrupter() = default;

TInterrupter::~TInterrupter() = default;

void TInterrupter::Interrupt() const {}

namespace {

// Converts UTF-8 to UTF-16 in two passes, first measuring and then converting; an empty string
// returns before any conversion call.
std::wstring WideOf(const std::string& Utf8) {
    if (Utf8.empty()) return {};
    const int N =
        MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
    std::wstring Wide(static_cast<std::size_t>(N), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Wide.data(), N);
    return Wide;
}

// One argument as the C runtime splits a command line: in quotes, a quote escaped with a
// backslash, and backslashes before a quote doubled.
void AppendQuoted(std::wstring& Line, const std::wstring& Argument) {
    Line += L'"';
    std::size_t Backslashes = 0;
    for (const wchar_t C : Argument) {
        if (C == L'\\') {
            ++Backslashes;
            continue;
        }
        Line.append(C == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
        Backslashes = 0;
        Line += C;
    }
    Line.append(2 * Backslashes, L'\\');
    Line += L'"';
}

}  // namespace

// Pipes holds the parent's read ends, each drained by one of Readers; Lock guards Pending and
// Ended, and Arrived signals their changes.
struct TChildProcess::TImpl {
    HANDLE Process = nullptr;
    DWORD Id = 0;
    HANDLE Pipes[2] = {nullptr, nullptr};
    std::thread Readers[2];
    std::mutex Lock;
    std::condition_variable Arrived;
    std::string Pending[2];  // read and not yet handed out, line ends already "\n"
    bool Ended[2] = {false, false};
    std::optional<int> Status;

    // Anonymous pipes cannot be waited on with a time limit, so a thread per stream reads.
    void ReadAll(int I) {
        bool Cr = false;  // a "\r" that ended the last piece, waiting for what follows
        char Buffer[4096];
        DWORD N = 0;
        // ReadFile fails or reads 0 once every write end is closed, which ends the loop.
        while (ReadFile(Pipes[I], Buffer, sizeof Buffer, &N, nullptr) && N > 0) {
            const std::lock_guard Guard(Lock);
            // CRLF becomes LF even when split across reads, and a lone CR is kept: "a\r" then
            // "\nb" give "a\nb", while "a\rb" stays "a\rb".
            for (DWORD K = 0; K < N; ++K) {
                if (Cr && Buffer[K] != '\n') Pending[I] += '\r';
                Cr = Buffer[K] == '\r';
                if (!Cr) Pending[I] += Buffer[K];
            }
            Arrived.notify_all();
        }
        const std::lock_guard Guard(Lock);
        // A CR that was the stream's last byte is not lost.
        if (Cr) Pending[I] += '\r';
        Ended[I] = true;
        Arrived.notify_all();
    }
};

TChildProcess::TChildProcess(const std::filesystem::path& Program,
                             const std::vector<std::string>& Arguments)
    : FImpl(std::make_unique<TImpl>()) {
    SECURITY_ATTRIBUTES Inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE Writers[2] = {nullptr, nullptr};
    for (int I = 0; I < 2; ++I) {
        if (!CreatePipe(&FImpl->Pipes[I], &Writers[I], &Inherited, 0))
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "CreatePipe");
        // The read ends are made non-inheritable, so the child receives only the write ends.
        SetHandleInformation(FImpl->Pipes[I], HANDLE_FLAG_INHERIT, 0);
    }
    // The child's stdin is the NUL device, opened as inheritable.
    HANDLE Null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherited,
                              OPEN_EXISTING, 0, nullptr);
    std::wstring Line;
    // The program path is written as argument 0, quoted like the rest.
    AppendQuoted(Line, Program.wstring());
    for (const std::string& A : Arguments) {
        Line += L' ';
        AppendQuoted(Line, WideOf(A));
    }
    STARTUPINFOW Start{};
    Start.cb = sizeof Start;
    Start.dwFlags = STARTF_USESTDHANDLES;
    Start.hStdInput = Null;
    Start.hStdOutput = Writers[0];
    Start.hStdError = Writers[1];
    PROCESS_INFORMATION Info{};
    // A group of its own, so that Ctrl+Break reaches the child alone.
    const BOOL Started =
        CreateProcessW(Program.wstring().c_str(), Line.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &Start, &Info);
    // The error is captured before CloseHandle can change it.
    const DWORD Error = GetLastError();
    // The parent's copies of the write ends are closed, so ReadFile reports the end once the
    // child's copies close.
    for (HANDLE W : Writers) CloseHandle(W);
    if (Null != INVALID_HANDLE_VALUE) CloseHandle(Null);
    if (!Started) {
        for (HANDLE P : FImpl->Pipes) CloseHandle(P);
        throw std::system_error(static_cast<int>(Error), std::system_category(), "CreateProcess");
    }
    // The thread handle is not needed; the process handle is kept for waiting and termination.
    CloseHandle(Info.hThread);
    FImpl->Process = Info.hProcess;
    FImpl->Id = Info.dwProcessId;
    // The readers start only after the child has started, and they reach the pipes through FImpl.
    for (int I = 0; I < 2; ++I) FImpl->Readers[I] = std::thread([this, I] { FImpl->ReadAll(I); });
}

TChildProcess::~TChildProcess() {
    Kill();
    // The child's end of each pipe is gone with it, so the readers see the end.
    for (std::thread& R : FImpl->Readers) R.join();
    // The pipe handles are closed only after the readers that use them have returned.
    for (HANDLE P : FImpl->Pipes) CloseHandle(P);
    CloseHandle(FImpl->Process);
}

// Waits up to TimeoutMs until a stream has pending text or an end state that differs from the
// caller's Ended. It then moves all pending text into Text and copies the end states, so an end
// already reported does not cut the wait short.
void TChildProcess::Read(std::string (&Text)[2], bool (&Ended)[2], int TimeoutMs) {
    std::unique_lock Guard(FImpl->Lock);
    const auto Ready = [&] {
        for (int I = 0; I < 2; ++I)
            if (!FImpl->Pending[I].empty() || FImpl->Ended[I] != Ended[I]) return true;
        return false;
    };
    FImpl->Arrived.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), Ready);
    for (int I = 0; I < 2; ++I) {
        Text[I] += FImpl->Pending[I];
        FImpl->Pending[I].clear();
        Ended[I] = FImpl->Ended[I];
    }
}

std::string TChildProcess::StopRequestsUnsupported() {
    // GenerateConsoleCtrlEvent fails there (ERROR_INVALID_ACCESS).
    if (UnderWine()) return "Wine passes no console control events (Ctrl+Break) to other processes";
    // The events travel only between processes that share a console: a run without one makes
    // one, which the children then share. (With a console already, this fails and changes
    // nothing.)
    static const bool Made = AllocConsole() != 0;
    (void)Made;
    // Empty means stop requests can be delivered.
    return {};
}

// Ctrl+C cannot be sent to one process group alone; Ctrl+Break, which the bot takes the same
// way, stands for both.
void TChildProcess::RequestStop(bool) {
    // The child leads its own process group, so its id names that group; nothing is sent once an
    // exit status is known.
    if (!FImpl->Status) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, FImpl->Id);
}

std::optional<int> TChildProcess::Exited() {
    // A zero wait only tests whether the process has ended; the code is then cached, and an exit
    // code of 0xFFFFFFFF reads back as -1.
    if (!FImpl->Status && WaitForSingleObject(FImpl->Process, 0) == WAIT_OBJECT_0) {
        DWORD Code = 0;
        GetExitCodeProcess(FImpl->Process, &Code);
        FImpl->Status = static_cast<int>(Code);
    }
    return FImpl->Status;
}

void TChildProcess::Kill() {
    // A child that has already exited keeps its real code.
    if (Exited()) return;
    // Exits with code (UINT)-1 and is waited for without limit; Status then records -1.
    TerminateProcess(FImpl->Process, static_cast<UINT>(-1));
    WaitForSingleObject(FImpl->Process, INFINITE);
    FImpl->Status = -1;
}

}  // namespace KestrunTS3A::Testing::System
