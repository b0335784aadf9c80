// The library's system seam on Windows: Winsock 2, started once for the process. Sockets stay
// non-blocking for their whole life (Windows has no per-call "do not wait" flag), and every wait
// goes through select, which also reports a refused connect, so that the time-outs hold.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <aclapi.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "query/platform.h"
#include "query/types.h"

namespace KestrunTS3A::Platform {

namespace {

using TClock = std::chrono::steady_clock;

// Winsock needs WSAStartup before any call; once for the process, never undone, so that sockets
// of objects that outlive main's locals stay usable.
void StartSockets() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        WSADATA Data{};
        WSAStartup(MAKEWORD(2, 2), &Data);
    });
}

std::u16string SystemText(DWORD Error) {
    wchar_t* Text = nullptr;
    const DWORD N = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, Error, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
    std::u16string Result;
    if (N > 0 && Text != nullptr) Result.assign(reinterpret_cast<const char16_t*>(Text), N);
    if (Text != nullptr) LocalFree(Text);
    // The system ends its texts with a line break (and often a full stop) that a message
    // built around them must not carry.
    while (!Result.empty() && (Result.back() == u'\r' || Result.back() == u'\n' ||
                               Result.back() == u' ' || Result.back() == u'.'))
        Result.pop_back();
    if (Result.empty()) Result = Utf8ToUtf16("error " + std::to_string(Error));
    return Result;
}

std::wstring Wide(const std::string& Utf8) {
    const std::u16string Text = Utf8ToUtf16(Utf8);
    return std::wstring(Text.begin(), Text.end());
}

// Waits for the socket to become readable or writable, or to report an error, until Deadline.
TWaitResult Wait(TSocket Socket, bool Write, TDeadline Deadline, int& Error) {
    const SOCKET S = static_cast<SOCKET>(Socket);
    for (;;) {
        timeval Limit{};
        timeval* LimitPtr = nullptr;
        if (Deadline) {
            const auto Left =
                std::chrono::ceil<std::chrono::microseconds>(*Deadline - TClock::now());
            if (Left.count() <= 0) return TWaitResult::TimedOut;
            Limit.tv_sec = static_cast<long>(Left.count() / 1000000);
            Limit.tv_usec = static_cast<long>(Left.count() % 1000000);
            LimitPtr = &Limit;
        }
        fd_set Ready;
        fd_set Failed;
        FD_ZERO(&Ready);
        FD_ZERO(&Failed);
        FD_SET(S, &Ready);
        FD_SET(S, &Failed);
        const int R =
            select(0, Write ? nullptr : &Ready, Write ? &Ready : nullptr, &Failed, LimitPtr);
        if (R > 0) return TWaitResult::Ready;
        if (R < 0 && WSAGetLastError() != WSAEINTR) {
            Error = WSAGetLastError();
            return TWaitResult::Failed;
        }
        // R == 0 or interrupted: loop; the deadline decides whether the time is really up.
    }
}

}  // namespace

TSocket ConnectTcp(const std::string& Host, const std::string& Port, bool IPv6, TDeadline Deadline,
                   TConnectFailure& Failure) {
    StartSockets();
    addrinfo Hints{};
    Hints.ai_family = IPv6 ? AF_INET6 : AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_protocol = IPPROTO_TCP;
    Hints.ai_flags = AI_NUMERICSERV;
    addrinfo* List = nullptr;
    const int Rc = getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &List);
    if (Rc != 0) {
        Failure.Kind = TConnectFailure::TKind::Unresolved;
        Failure.Reason = SystemText(static_cast<DWORD>(Rc));
        return KNoSocket;
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> Guard(List, &freeaddrinfo);

    int LastError = WSAECONNREFUSED;
    for (const addrinfo* A = List; A != nullptr; A = A->ai_next) {
        const SOCKET S = WSASocketW(A->ai_family, A->ai_socktype, A->ai_protocol, nullptr, 0,
                                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (S == INVALID_SOCKET) {
            LastError = WSAGetLastError();
            continue;
        }
        int Err = 0;
        u_long NonBlocking = 1;
        if (ioctlsocket(S, FIONBIO, &NonBlocking) != 0) {
            Err = WSAGetLastError();
        } else if (connect(S, A->ai_addr, static_cast<int>(A->ai_addrlen)) != 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
                const TWaitResult R = Wait(static_cast<TSocket>(S), true, Deadline, Err);
                if (R == TWaitResult::TimedOut) {
                    closesocket(S);
                    Failure.Kind = TConnectFailure::TKind::TimedOut;
                    Failure.Reason.clear();
                    return KNoSocket;
                }
                if (R == TWaitResult::Ready) {
                    int Len = sizeof Err;
                    if (getsockopt(S, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Err), &Len) !=
                        0)
                        Err = WSAGetLastError();
                }
            } else {
                Err = WSAGetLastError();
            }
        }
        // Commands are small and each waits for its answer: Nagle would only add delay.
        const BOOL On = TRUE;
        if (Err == 0 && setsockopt(S, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&On),
                                   sizeof On) != 0)
            Err = WSAGetLastError();
        if (Err != 0) {
            closesocket(S);
            LastError = Err;
            continue;
        }
        return static_cast<TSocket>(S);
    }
    Failure.Kind = TConnectFailure::TKind::Failed;
    Failure.Reason = SystemText(static_cast<DWORD>(LastError));
    return KNoSocket;
}

void CloseSocket(TSocket Socket) noexcept {
    closesocket(static_cast<SOCKET>(Socket));
}

void ShutdownSend(TSocket Socket) noexcept {
    shutdown(static_cast<SOCKET>(Socket), SD_SEND);
}

TWaitResult WaitReadable(TSocket Socket, TDeadline Deadline, int& Error) {
    return Wait(Socket, false, Deadline, Error);
}

TWaitResult WaitWritable(TSocket Socket, TDeadline Deadline, int& Error) {
    return Wait(Socket, true, Deadline, Error);
}

TIoResult ReceiveNow(TSocket Socket, char* Buffer, std::size_t Size, bool Peek) {
    const int Want = static_cast<int>(std::min<std::size_t>(Size, 1 << 30));
    for (;;) {
        const int N = recv(static_cast<SOCKET>(Socket), Buffer, Want, Peek ? MSG_PEEK : 0);
        if (N > 0) return {TIoResult::TKind::Done, static_cast<std::size_t>(N)};
        if (N == 0) return {TIoResult::TKind::Closed};
        const int Err = WSAGetLastError();
        if (Err == WSAEINTR) continue;
        if (Err == WSAEWOULDBLOCK) return {TIoResult::TKind::WouldBlock};
        return {TIoResult::TKind::Failed, 0, true, Err};
    }
}

// The sockets here never block, so the wait is always select's.
TIoResult ReceiveWithin(TSocket Socket, char* Buffer, std::size_t Size, TDeadline Deadline,
                        TReceiveLimit&) {
    for (;;) {
        int Error = 0;
        const TWaitResult W = Wait(Socket, false, Deadline, Error);
        if (W == TWaitResult::TimedOut) return {TIoResult::TKind::TimedOut};
        if (W == TWaitResult::Failed) return {TIoResult::TKind::Failed, 0, false, Error};
        // A spurious wake-up must not hang here past the deadline.
        const TIoResult Got = ReceiveNow(Socket, Buffer, Size);
        if (Got.Kind != TIoResult::TKind::WouldBlock) return Got;
    }
}

TIoResult SendNow(TSocket Socket, const char* Bytes, std::size_t Size) {
    const int Want = static_cast<int>(std::min<std::size_t>(Size, 1 << 30));
    for (;;) {
        const int N = send(static_cast<SOCKET>(Socket), Bytes, Want, 0);
        if (N >= 0) return {TIoResult::TKind::Done, static_cast<std::size_t>(N)};
        const int Err = WSAGetLastError();
        if (Err == WSAEINTR) continue;
        if (Err == WSAEWOULDBLOCK) return {TIoResult::TKind::WouldBlock};
        const bool Gone = Err == WSAECONNRESET || Err == WSAECONNABORTED || Err == WSAESHUTDOWN;
        return {TIoResult::TKind::Failed, 0, Gone, Err};
    }
}

std::u16string ErrorText(int Error) {
    return SystemText(static_cast<DWORD>(Error));
}

std::u16string NotConnectedText() {
    return SystemText(WSAENOTCONN);
}

// The file gets a protected access list with one entry: full access for the user who runs the
// process. Nothing is inherited from the folder, so no other user or group may read it.
TFile CreateOwnerOnlyFile(const std::string& Path, std::u16string& Reason) {
    HANDLE Token = nullptr;
    std::vector<unsigned char> UserBuffer;
    DWORD Error = ERROR_SUCCESS;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) {
        Error = GetLastError();
    } else {
        DWORD Size = 0;
        GetTokenInformation(Token, TokenUser, nullptr, 0, &Size);
        UserBuffer.resize(Size);
        if (Size == 0 || !GetTokenInformation(Token, TokenUser, UserBuffer.data(), Size, &Size))
            Error = GetLastError();
        CloseHandle(Token);
    }
    PACL Acl = nullptr;
    PSID Owner = nullptr;
    if (Error == ERROR_SUCCESS) {
        Owner = reinterpret_cast<TOKEN_USER*>(UserBuffer.data())->User.Sid;
        EXPLICIT_ACCESSW Access{};
        Access.grfAccessPermissions = GENERIC_ALL;
        Access.grfAccessMode = SET_ACCESS;
        Access.grfInheritance = NO_INHERITANCE;
        Access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        Access.Trustee.TrusteeType = TRUSTEE_IS_USER;
        Access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(Owner);
        Error = SetEntriesInAclW(1, &Access, nullptr, &Acl);
    }
    HANDLE File = INVALID_HANDLE_VALUE;
    if (Error == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR Descriptor{};
        InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&Descriptor, TRUE, Acl, FALSE);
        SetSecurityDescriptorControl(&Descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        SECURITY_ATTRIBUTES Attributes{sizeof Attributes, &Descriptor, FALSE};
        File = CreateFileW(Wide(Path).c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ,
                           &Attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (File == INVALID_HANDLE_VALUE) Error = GetLastError();
    }
    // A file left from an earlier run keeps its old access list through CREATE_ALWAYS, so set
    // it. If that fails others could read it, so the file is not used.
    if (File != INVALID_HANDLE_VALUE) {
        Error = SetSecurityInfo(File, SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, Acl, nullptr);
        if (Error != ERROR_SUCCESS) {
            CloseHandle(File);
            File = INVALID_HANDLE_VALUE;
        }
    }
    if (Acl != nullptr) LocalFree(Acl);
    if (File == INVALID_HANDLE_VALUE) {
        Reason = SystemText(Error);
        return KNoFile;
    }
    return reinterpret_cast<TFile>(File);
}

bool WriteFileAll(TFile File, const char* Bytes, std::size_t Size) noexcept {
    std::size_t Done = 0;
    while (Done < Size) {
        const DWORD Want = static_cast<DWORD>(std::min<std::size_t>(Size - Done, 1 << 30));
        DWORD Written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(File), Bytes + Done, Want, &Written, nullptr) ||
            Written == 0)
            return false;
        Done += Written;
    }
    return true;
}

void CloseFile(TFile File) noexcept {
    CloseHandle(reinterpret_cast<HANDLE>(File));
}

std::string ExecutableDirUtf8() {
    std::wstring Exe(260, L'\0');
    for (;;) {
        const DWORD N = GetModuleFileNameW(nullptr, Exe.data(), static_cast<DWORD>(Exe.size()));
        if (N == 0) return {};
        if (N < Exe.size()) {
            Exe.resize(N);
            break;
        }
        Exe.resize(Exe.size() * 2);  // the name was cut: try again with more room
    }
    const std::size_t Slash = Exe.find_last_of(L"\\/");
    if (Slash == std::wstring::npos) return {};
    return Utf16ToUtf8(
        std::u16string(Exe.begin(), Exe.begin() + static_cast<std::ptrdiff_t>(Slash + 1)));
}

}  // namespace KestrunTS3A::Platform
