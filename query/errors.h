// Error records of failed commands and the exception classes that the library raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "messages.h"

namespace KestrunTS3A {

// Root of every error that the library or the bot raises. Carries the message as UTF-16 and
// gives it as UTF-8 through what().
class Exception : public std::exception {
  public:
    explicit Exception(std::u16string Message);
    const std::u16string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }
    // The name of the most derived class, as a caller prints it ("TTS3Error").
    virtual const char* ClassName() const noexcept { return "Exception"; }

  private:
    std::u16string FMessage;
    std::string FUtf8;
};

// Describes a command that the server refused.
struct TError {
    std::int64_t id = 0;
    std::u16string msg;
    std::u16string command_name;
    std::int64_t failed_permid = -1;
    std::u16string missing_permission;
    // What the server adds to its message ("please wait 2 seconds" for a flood refusal); empty
    // when the line has none. Not part of the message text.
    std::u16string extra_msg;
};

// Describes a file transfer that the server could not prepare.
struct TFtInitError {
    std::int64_t status = -1;
    std::u16string msg;
    std::int64_t size = -1;
};

// The server answered a command with an error line that reports a failure.
class TTS3Error : public Exception {
  public:
    explicit TTS3Error(const TError& Err);
    const char* ClassName() const noexcept override { return "TTS3Error"; }
    TError ErrorRecord;
};

// No complete reply arrived in time, or the connection failed while a reply was awaited.
class TTimeoutError : public Exception {
  public:
    TTimeoutError();
    const char* ClassName() const noexcept override { return "TTimeoutError"; }

  protected:
    explicit TTimeoutError(std::u16string Message) : Exception(std::move(Message)) {}
};

// A command was issued while the connection is closed (lost earlier, or closed after a
// time-out). Derived from TTimeoutError so that callers catching connection trouble catch it too.
class TNotConnectedError : public TTimeoutError {
  public:
    TNotConnectedError();
    const char* ClassName() const noexcept override { return "TNotConnectedError"; }
};

// A reply grew past the session's limit (FMaxReplyBytes); the session has closed the connection,
// since the rest of the reply would otherwise be taken for the next one. Derived from
// TTimeoutError like every other way of losing the reply.
class TReplyTooLargeError : public TTimeoutError {
  public:
    explicit TReplyTooLargeError(std::size_t Limit);
    const char* ClassName() const noexcept override { return "TReplyTooLargeError"; }
};

// The server refused to prepare a file transfer.
class TTS3FtInitError : public Exception {
  public:
    explicit TTS3FtInitError(const TFtInitError& Err);
    const char* ClassName() const noexcept override { return "TTS3FtInitError"; }
    TFtInitError ErrorRecord;
};

// A text that should hold a number does not.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EConvertError"; }
};

// A line of the reply list was asked for that does not exist.
class EListError : public Exception {
  public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EListError"; }
};

// A command text or parameter key that would change what the server sees (a line break in a
// command, a blank or "=" in a key) was refused before anything was sent.
class EInvalidCommand : public Exception {
  public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidCommand"; }
};

// Failures of the TCP client itself. Outside a reply wait they reach the caller as they are.
class ETcpError : public Exception {
  public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ETcpError"; }
};
class ETcpConnectTimeout : public ETcpError {
  public:
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ETcpConnectTimeout"; }
};
class ETcpReadTimeout : public ETcpError {
  public:
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ETcpReadTimeout"; }
};
class ETcpWriteTimeout : public ETcpError {
  public:
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ETcpWriteTimeout"; }
};
class ETcpClosed : public ETcpError {
  public:
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ETcpClosed"; }
};

// Failures of the SSH layer: the handshake, the channel, or SSH not built in.
class ESshError : public ETcpError {
  public:
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ESshError"; }
};
// The server's host key was not accepted; nothing was sent to it past the key exchange.
class ESshHostKeyError : public ESshError {
  public:
    ESshHostKeyError(std::u16string Message, std::u16string KeyFingerprint)
        : ESshError(std::move(Message)), Fingerprint(std::move(KeyFingerprint)) {}
    const char* ClassName() const noexcept override { return "ESshHostKeyError"; }
    // The key's fingerprint as "SHA256:..." (empty when the server showed no key).
    std::u16string Fingerprint;
};
// The server refused the user name and password.
class ESshAuthError : public ESshError {
  public:
    using ESshError::ESshError;
    const char* ClassName() const noexcept override { return "ESshAuthError"; }
};

}  // namespace KestrunTS3A
