// The raw traffic log: every byte that crosses the connection, in order, with the values of
// secret-bearing keys masked in both directions.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace KestrunTS3A {

// Rewrites a byte stream so that the value of every item whose key is a secret
// ("client_login_password", "pw", "token", ...) reads "***". Items are found as the protocol
// writes them: a key at the start of a line, after a blank or after "|", followed by "=". The
// stream may be cut anywhere: state carries over between calls. A secret value is masked even when
// it is empty ("pw=" reads "pw=***"), so the log does not tell that a password was blank.
class TSecretMasker {
  public:
    // Appends the masked form of Bytes to Out.
    void Feed(std::string_view Bytes, std::string& Out);
    // Ends the stream: a key that was still being collected is written as it stands. Key bytes
    // are never secret and leave Feed at once, so nothing is held back and this only resets.
    void Flush(std::string& Out);
    static bool IsSecretKey(std::string_view Key);
    static constexpr std::string_view Mask = "***";

  private:
    // Key: reading an item's key (copied to FKey only as far as a secret key could reach).
    // SecretValue: dropping a secret's value. PassThrough: any other value, or a key too long
    // to be a secret; both run to the next separator untouched.
    enum class TState : std::uint8_t { ItemStart, Key, SecretValue, PassThrough };
    TState FState = TState::ItemStart;
    std::string FKey;
};

// The log file. Created (replaced) with owner-only permissions; what is sent and what is
// received go through separate maskers, since the two streams interleave.
class TTrafficLog {
  public:
    // Throws Exception (LogOpenFailed text) when the file cannot be created.
    explicit TTrafficLog(const std::string& Path);
    ~TTrafficLog();
    TTrafficLog(const TTrafficLog&) = delete;
    TTrafficLog& operator=(const TTrafficLog&) = delete;

    void Sent(std::string_view Bytes);
    void Received(std::string_view Bytes);
    // "KestrunTS3.log" in the directory of the running executable.
    static std::string DefaultPath();

  private:
    void Log(TSecretMasker& Masker, std::string_view Bytes);
    void Write(const std::string& Bytes);
    std::intptr_t FFile = -1;  // the system seam's file; -1: none
    // Sending and receiving may run on different threads; one lock keeps their bytes whole.
    std::mutex FLock;
    TSecretMasker FSentMask;
    TSecretMasker FReceivedMask;
    std::string FScratch;
};

}  // namespace KestrunTS3A
