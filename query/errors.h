// Error records of failed commands and the exception classes that the library raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "messages.h"

namespace KestrunTS3A {

/// Root of every error that the library or the bot raises. Carries the message as UTF-16 and
/// gives it as UTF-8 through what().
/// @ingroup errors_ref
class Exception : public std::exception {
  public:
    /// An error with the text Message.
    explicit Exception(std::u16string Message);
    /// The message as UTF-16, as the message table made it (German; several lines joined by CR LF).
    const std::u16string& Message() const noexcept { return FMessage; }
    /// The message as UTF-8.
    const char* what() const noexcept override { return FUtf8.c_str(); }
    /// The name of the most derived class, as a caller prints it ("TTS3Error").
    virtual const char* ClassName() const noexcept { return "Exception"; }

  private:
    std::u16string FMessage;
    std::string FUtf8;
};

/// Describes a command that the server refused.
/// @ingroup errors_ref
struct TError {
    /// Key `id` of the error line: the server's error number (0 for success).
    std::int64_t id = 0;
    /// Key `msg` of the error line, unescaped: the server's English text.
    std::u16string msg;
    /// The first word of the command that was refused ("clientkick").
    std::u16string command_name;
    /// Key `failed_permid` of the error line: the permission that was missing; -1 when the line has
    /// none.
    std::int64_t failed_permid = -1;
    /// The missing permission as the message shows it: "#id (name)", the name looked up through
    /// `permget` when FResolvePermNames is on ("?" after it when the look-up failed); empty when no
    /// permission was missing.
    std::u16string missing_permission;
    /// What the server adds to its message ("please wait 2 seconds" for a flood refusal); empty
    /// when the line has none. Not part of the message text.
    std::u16string extra_msg;
};

/// Describes a file transfer that the server could not prepare.
/// @ingroup errors_ref
struct TFtInitError {
    /// Key `status` of the data line: the reason the server gives; -1 when the line has none.
    std::int64_t status = -1;
    /// Key `msg` of the data line, unescaped.
    std::u16string msg;
    /// Key `size` of the data line; -1 when the line has none.
    std::int64_t size = -1;
};

/// The server answered a command with an error line that reports a failure.
/// @ingroup errors_ref
class TTS3Error : public Exception {
  public:
    /// An error for the refused command Err, with the message of the message table (CommandFailed,
    /// or CommandFailedNoRight when a permission was missing).
    explicit TTS3Error(const TError& Err);
    const char* ClassName() const noexcept override { return "TTS3Error"; }
    /// What the error line said, with the command's name and the missing permission.
    TError ErrorRecord;
};

/// No complete reply arrived in time, or the connection failed while a reply was awaited.
/// @ingroup errors_ref
class TTimeoutError : public Exception {
  public:
    /// An error with the message Timeout of the message table.
    TTimeoutError();
    const char* ClassName() const noexcept override { return "TTimeoutError"; }

  protected:
    /// For the derived classes: an error with their own message.
    explicit TTimeoutError(std::u16string Message) : Exception(std::move(Message)) {}
};

/// A command was issued while the connection is closed (lost earlier, or closed after a
/// time-out). Derived from TTimeoutError so that callers catching connection trouble catch it too.
/// @ingroup errors_ref
class TNotConnectedError : public TTimeoutError {
  public:
    /// An error with the message NotConnected of the message table.
    TNotConnectedError();
    const char* ClassName() const noexcept override { return "TNotConnectedError"; }
};

/// A reply grew past the session's limit (FMaxReplyBytes); the session has closed the connection,
/// since the rest of the reply would otherwise be taken for the next one. Derived from
/// TTimeoutError like every other way of losing the reply.
/// @ingroup errors_ref
class TReplyTooLargeError : public TTimeoutError {
  public:
    /// An error with the message ReplyTooLarge of the message table, naming Limit.
    explicit TReplyTooLargeError(std::size_t Limit);
    const char* ClassName() const noexcept override { return "TReplyTooLargeError"; }
};

/// The server refused to prepare a file transfer.
/// @ingroup errors_ref
class TTS3FtInitError : public Exception {
  public:
    /// An error for the refused transfer Err, with the message FtInitFailed of the message table.
    explicit TTS3FtInitError(const TFtInitError& Err);
    const char* ClassName() const noexcept override { return "TTS3FtInitError"; }
    /// The status, message and size the server gave.
    TFtInitError ErrorRecord;
};

/// A text that should hold a number does not.
/// @ingroup errors_ref
class EConvertError : public Exception {
  public:
    /// Carries Message, the text of the error.
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EConvertError"; }
};

/// A line of the reply list was asked for that does not exist.
/// @ingroup errors_ref
class EListError : public Exception {
  public:
    /// Carries Message, the text of the error.
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EListError"; }
};

/// A command text or parameter key that would change what the server sees (a line break in a
/// command, a blank or "=" in a key) was refused before anything was sent.
/// @ingroup errors_ref
class EInvalidCommand : public Exception {
  public:
    /// Carries Message, the text of the error.
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidCommand"; }
};

/// Failures of the TCP client itself. Outside a reply wait they reach the caller as they are.
/// @ingroup errors_ref
class ETcpError : public Exception {
  public:
    /// Carries Message, the text of the error.
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ETcpError"; }
};
/// The connection was not made within the connect time-out.
/// @ingroup errors_ref
class ETcpConnectTimeout : public ETcpError {
  public:
    /// Carries Message, the text of the error.
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ETcpConnectTimeout"; }
};
/// No byte arrived within the read time-out (outside a reply wait).
/// @ingroup errors_ref
class ETcpReadTimeout : public ETcpError {
  public:
    /// Carries Message, the text of the error.
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ETcpReadTimeout"; }
};
/// The bytes could not be written within the time-out (outside a reply wait).
/// @ingroup errors_ref
class ETcpWriteTimeout : public ETcpError {
  public:
    /// Carries Message, the text of the error.
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ETcpWriteTimeout"; }
};
/// The server closed the connection (outside a reply wait).
/// @ingroup errors_ref
class ETcpClosed : public ETcpError {
  public:
    /// Carries Message, the text of the error.
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ETcpClosed"; }
};

/// Failures of the SSH layer: the handshake, the channel, or SSH not built in.
/// @ingroup errors_ref
class ESshError : public ETcpError {
  public:
    /// Carries Message, the text of the error.
    using ETcpError::ETcpError;
    const char* ClassName() const noexcept override { return "ESshError"; }
};
/// The server's host key was not accepted; nothing was sent to it past the key exchange.
/// @ingroup errors_ref
class ESshHostKeyError : public ESshError {
  public:
    /// An error with the text Message about the key with the fingerprint KeyFingerprint.
    ESshHostKeyError(std::u16string Message, std::u16string KeyFingerprint)
        : ESshError(std::move(Message)), Fingerprint(std::move(KeyFingerprint)) {}
    const char* ClassName() const noexcept override { return "ESshHostKeyError"; }
    /// The key's fingerprint as "SHA256:..." (empty when the server showed no key).
    std::u16string Fingerprint;
};
/// The server refused the user name and password.
/// @ingroup errors_ref
class ESshAuthError : public ESshError {
  public:
    /// Carries Message, the text of the error.
    using ESshError::ESshError;
    const char* ClassName() const noexcept override { return "ESshAuthError"; }
};

}  // namespace KestrunTS3A
