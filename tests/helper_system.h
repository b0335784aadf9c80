// What the test helpers (the scripted loopback server, the raw-socket floor) need from the
// operating system: loopback TCP sockets, a wake-up for a poll loop, and waiting on both; files'
// rights; interrupting a wait; and a child process on pipes, for the bot's own suite. One
// implementation per system (helper_system_posix.cpp, helper_system_windows.cpp), so that the suite
// is the same suite everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestrunTS3A::Testing::System {

using TSocket = std::intptr_t;
inline constexpr TSocket KNoSocket = -1;

// A TCP socket on the loopback address (::1 with IPv6) bound to Port (0: a free one), listening
// with Backlog when it is not negative, its port in Bound. NonBlocking also makes the sockets
// that Accept takes from it non-blocking. Throws std::system_error.
TSocket BindLoopback(bool IPv6, std::uint16_t Port, int Backlog, bool NonBlocking,
                     std::uint16_t& Bound);
// The next waiting connection with Nagle off (a dripped byte must not wait for a delayed ACK),
// or KNoSocket when none waits.
TSocket Accept(TSocket Listener);
// A blocking connection to 127.0.0.1:Port with Nagle off; KNoSocket on failure.
TSocket ConnectLoopback(std::uint16_t Port);
void Close(TSocket Socket);
void ShutdownSend(TSocket Socket);

// Sends or receives what can go without waiting (on a non-blocking socket): the count moved,
// KBlocked when nothing could, KFailed on an error; a receive gives 0 on the peer's close.
// Never raises a signal when the peer has gone.
inline constexpr long KBlocked = -1;
inline constexpr long KFailed = -2;
long SendNow(TSocket Socket, const char* Bytes, std::size_t Size);
long ReceiveNow(TSocket Socket, char* Buffer, std::size_t Size);
// The same, waiting as the socket does (blocking sockets): a send gives the count or KFailed.
long Send(TSocket Socket, const char* Bytes, std::size_t Size);
long Receive(TSocket Socket, char* Buffer, std::size_t Size);

// Wakes a poll loop from another thread.
class TWaker {
  public:
    TWaker();
    ~TWaker();
    TWaker(const TWaker&) = delete;
    TWaker& operator=(const TWaker&) = delete;
    // The socket (or descriptor) that Poll sees readable after Wake.
    TSocket Handle() const { return FRead; }
    void Wake() const;
    void Drain() const;

  private:
    TSocket FRead = KNoSocket;
    TSocket FWrite = KNoSocket;
};

struct TPollItem {
    TSocket Socket = KNoSocket;
    bool WantRead = false;
    bool WantWrite = false;
    // Set by Poll.
    bool Readable = false;  // also on the peer's close or an error, as a receive then tells
    bool Writable = false;
};
// Waits up to TimeoutMs for any item; false on an error of the wait itself.
bool Poll(TPollItem* Items, std::size_t Count, int TimeoutMs);

// The number of files and sockets the process holds open, so that a test can tell a leak.
int OpenHandleCount();

// The running executable, as the system names it.
std::filesystem::path ExecutablePath();

// Empty when files keep the rights that OwnerOnly looks at; otherwise why they do not (under
// Wine, access lists are not kept as Windows keeps them).
std::string FileRightsUnkept();
// Files' rights, for the traffic log's tests. OwnerOnly: no one but the owner may read the file
// (and, where the system has such, the owner's rights come from the file alone, none inherited).
bool OwnerOnly(const std::filesystem::path& Path);
// Lets everyone read the file; Round picks one of the ways (0, 1) a file can be open to others.
void OpenToEveryone(const std::filesystem::path& Path, int Round);
// Makes files that are created from now on as open as the system allows by default (umask 0 on
// POSIX), until destroyed.
class TOpenDefaults {
  public:
    TOpenDefaults();
    ~TOpenDefaults();
    TOpenDefaults(const TOpenDefaults&) = delete;
    TOpenDefaults& operator=(const TOpenDefaults&) = delete;

  private:
    unsigned FOld = 0;
};
// The system's reason for a path whose folder does not exist.
std::string MissingFolderReason();
// The system's reason for a connect that the peer refused.
std::string ConnectionRefusedReason();

// Interrupts the waits of the thread that created it, as a signal with a handler does (one that
// does nothing and restarts nothing). Systems without such signals say so through Supported.
class TInterrupter {
  public:
    static bool Supported();
    TInterrupter();
    ~TInterrupter();
    TInterrupter(const TInterrupter&) = delete;
    TInterrupter& operator=(const TInterrupter&) = delete;
    // Callable from any thread.
    void Interrupt() const;

  private:
    struct TImpl;
    TImpl* FImpl = nullptr;
};

// A program started with its standard output and error on pipes (its standard input empty).
// Killed and waited for when destroyed.
class TChildProcess {
  public:
    TChildProcess(const std::filesystem::path& Program, const std::vector<std::string>& Arguments);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Waits up to TimeoutMs for either stream and appends what it has to Text[0] (standard
    // output) or Text[1] (standard error); Ended[i] once stream i has ended. Lines end in "\n" on
    // every system: the "\r\n" that Windows programs write comes as "\n".
    void Read(std::string (&Text)[2], bool (&Ended)[2], int TimeoutMs);

    // Empty when RequestStop can reach the program here; otherwise why not.
    static std::string StopRequestsUnsupported();
    // Asks the program to stop as a service manager (Interrupt false: SIGTERM; on Windows
    // Ctrl+Break) or a user at the console (true: SIGINT; Ctrl+C) does.
    void RequestStop(bool Interrupt);

    // The exit status once the program has ended (-1 when a signal ended it); nothing while it
    // runs.
    std::optional<int> Exited();
    void Kill();

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace KestrunTS3A::Testing::System
