// A scripted TCP server on the loopback interface for tests and benchmarks. It records every
// byte it receives and answers with bytes given literally by the test. It deliberately knows
// nothing of the library's escaping or parsing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "helper_system.h"

namespace KestrunTS3A::Testing {

class TLoopbackServer {
  public:
    // Listens on 127.0.0.1 (or ::1) on Port, or on a free port for 0; a thread serves one
    // connection at a time. Throws std::system_error when it cannot listen.
    explicit TLoopbackServer(bool IPv6 = false, std::uint16_t Port = 0);
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    std::uint16_t Port() const { return FPort; }
    // A loopback port on which nothing listens: bound for a moment to get a free number, then
    // released.
    static std::uint16_t ClosedPort();
    // A loopback listener with the given queue length that never accepts, so its connections
    // never read a byte. Returns the socket, which the caller closes (System::Close); Port
    // receives its port.
    static System::TSocket SilentListener(int Backlog, std::uint16_t& Port);

    // Script steps, run in order. A step that needs a connection waits for the next one to be
    // accepted; after Close() the following step waits for a new connection.
    TLoopbackServer& Send(std::string Bytes);                   // send at once
    TLoopbackServer& AwaitLine();                               // wait for one line ending in LF CR
    TLoopbackServer& Reply(std::string Bytes);                  // AwaitLine, then Send
    TLoopbackServer& Drip(std::string Bytes, int DelayMs = 1);  // one byte at a time
    TLoopbackServer& Sleep(int Milliseconds);
    TLoopbackServer& Close();  // close the current connection

    // When the script has run out, every further line is answered by this function (if set);
    // returning an empty string sends nothing. Lines are passed without their LF CR.
    void SetResponder(std::function<std::string(const std::string& Line)> Responder);

    // Every byte received so far, over all connections, in order.
    std::string Received() const;
    // Waits until Received() holds at least N bytes or the time runs out; returns the bytes.
    std::string WaitForReceived(std::size_t N,
                                std::chrono::milliseconds Limit = std::chrono::seconds(5)) const;
    // Waits until every script step has run (or the time runs out); true when done.
    bool WaitScriptDone(std::chrono::milliseconds Limit = std::chrono::seconds(5)) const;
    // Number of connections accepted so far.
    int Accepted() const;

  private:
    // Reply is kept as one step (await, then send) so that a disconnect between the two cannot
    // turn the answer into the greeting of the next connection.
    struct TStep {
        enum class TKind { Send, Sleep, Close };
        TKind Kind = TKind::Send;
        bool AwaitLine = false;
        bool Drip = false;  // one byte per send, DelayMs apart
        std::string Bytes;
        int DelayMs = 0;  // Drip: pause between bytes; Sleep: its length
    };
    // What the server thread knows of the current connection and step; only it touches this.
    struct TState;

    TLoopbackServer& AddStep(TStep Step);
    void Wake() const;
    void Run();
    void Advance(TState& S);
    bool ReadAvailable(System::TSocket Conn);
    bool TakeLine(std::string* Line);
    void DropConnection(TState& S);
    void FinishStep(TState& S);

    System::TSocket FListen = System::KNoSocket;
    std::unique_ptr<System::TWaker> FWake;
    std::uint16_t FPort = 0;
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    std::deque<TStep> FSteps;
    bool FStepActive = false;  // a step has left FSteps but has not finished yet
    std::function<std::string(const std::string&)> FResponder;
    std::string FReceived;
    // Server thread only: where the current connection's next line starts in FReceived, and
    // where the search for its LF CR goes on (so a long line is not scanned again per chunk).
    std::size_t FLineStart = 0;
    std::size_t FScanFrom = 0;
    int FAccepted = 0;
    bool FStop = false;
    std::thread FThread;
};

}  // namespace KestrunTS3A::Testing
