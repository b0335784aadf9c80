#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <aclapi.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>

#include "bot/platform.h"

namespace Wendmoor::Platform {

namespace {

// SYSTEM and the Administrators group may read every file of the machine whatever its access
// list says, so an entry for them gives no one a right they lack.
bool IsAlwaysAllowed(PSID Sid) {
    return IsWellKnownSid(Sid, WinLocalSystemSid) ||
           IsWellKnownSid(Sid, WinBuiltinAdministratorsSid);
}

}  // namespace

namespace {

std::wstring Wide(const std::string& Utf8) {
    return std::filesystem::path(std::u8string(Utf8.begin(), Utf8.end())).wstring();
}

}  // namespace

// While an editor replaces the file (writes a new one and renames it over the old), Windows
// refuses to open it for a moment (EACCES); taken at its word, the bot would fall back to the
// defaults for that one read. So a refusal is tried again for up to 100 ms.
std::FILE* OpenForReading(const std::string& Path) {
    const std::wstring Name = Wide(Path);
    for (int Try = 1;; ++Try) {
        std::FILE* const File = _wfopen(Name.c_str(), L"rb");
        if (File != nullptr || errno != EACCES || Try == 20) return File;
        Sleep(5);
    }
}

bool ReadableByOthers(const std::string& Path) {
    PSID Owner = nullptr;
    PACL Acl = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (GetNamedSecurityInfoW(Wide(Path).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &Owner,
                              nullptr, &Acl, nullptr, &Descriptor) != ERROR_SUCCESS)
        return false;
    // No access list at all lets everyone in.
    bool Others = Acl == nullptr;
    constexpr ACCESS_MASK Read = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD I = 0; !Others && Acl != nullptr && I < Acl->AceCount; ++I) {
        void* Entry = nullptr;
        if (!GetAce(Acl, I, &Entry)) continue;
        const auto* Header = static_cast<const ACE_HEADER*>(Entry);
        if (Header->AceType != ACCESS_ALLOWED_ACE_TYPE || (Header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* Allowed = static_cast<ACCESS_ALLOWED_ACE*>(Entry);
        PSID Sid = &Allowed->SidStart;
        if ((Allowed->Mask & Read) == 0) continue;
        if (Owner != nullptr && EqualSid(Sid, Owner)) continue;
        if (IsAlwaysAllowed(Sid)) continue;
        Others = true;
    }
    LocalFree(Descriptor);
    return Others;
}

// Drops the rights the file inherits from its folder and leaves its owner full control; rights
// granted to others on the file itself are rare and would show in icacls's listing.
std::string OwnerOnlyCommand(const std::string& Path) {
    return "icacls \"" + Path + "\" /inheritance:r /grant:r \"%USERNAME%:F\"";
}

// No service manager speaks systemd's protocol on Windows; a service wrapper has its own ways.
bool NotifyServiceManager(std::string_view) {
    return false;
}

std::chrono::microseconds WatchdogTimeout() {
    return {};
}

void PrepareConsole() {
    // The texts are UTF-8; without this the console would show umlauts in its own code page.
    SetConsoleOutputCP(CP_UTF8);
}

namespace {

// The console calls its handler on a thread of its own, so the handler may wait and lock. One
// listener per process, as there is one console.
std::mutex GLock;
std::function<void()>* GOnStop = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD Event) {
    switch (Event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            const std::lock_guard Lock(GLock);
            if (GOnStop == nullptr) return FALSE;
            (*GOnStop)();
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

struct TStopRequests::TImpl {
    std::function<void()> OnStop;
};

TStopRequests::TStopRequests(std::function<void()> OnStop) : FImpl(std::make_unique<TImpl>()) {
    FImpl->OnStop = std::move(OnStop);
    {
        const std::lock_guard Lock(GLock);
        GOnStop = &FImpl->OnStop;
    }
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

TStopRequests::~TStopRequests() {
    SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
    // Waits for a running OnStop to return.
    const std::lock_guard Lock(GLock);
    GOnStop = nullptr;
}

}  // namespace Wendmoor::Platform
