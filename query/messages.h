// The user-facing texts of the library, held in one table that a host program may change at run
// time (for example to translate them). Texts are stored UTF-16, lines joined by CR LF.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace KestrunTS3A {

/// The user-facing texts of the library, one per kind of failure (their German texts: see
/// @ref errors).
/// @ingroup values
enum class TMessageId {
    CommandFailed,           // TTS3Error without a missing permission: %s command, %s msg, %d id
    CommandFailedNoRight,    // TTS3Error with a missing permission: ... %s missing permission
    Timeout,                 // TTimeoutError
    FtInitFailed,            // TTS3FtInitError: %d status, %s msg, %d size
    NotConnected,            // command sent while the connection is closed
    CommandHasLineBreak,     // command text holding LF or CR: %s command word
    InvalidParamKey,         // FormatParam key that is not a property name: %s key
    InvalidInteger,          // conversion error: %s text
    ListIndexOutOfBounds,    // line list access out of range: %d index
    ConnectFailed,           // TCP connect refused or unreachable: %s host, %d port, %s reason
    ConnectTimeout,          // TCP connect time-out: %s host, %d port
    ResolveFailed,           // host name not found: %s host, %s reason
    SocketError,             // read/write failure: %s reason
    ConnectionClosedByPeer,  // the server closed the connection
    ReadTimeout,             // no byte within the read time-out
    LogOpenFailed,           // traffic log could not be created: %s path, %s reason
    CommandHasNul,           // command text holding NUL: %s command word
    ParamHasNul,             // FormatParam value holding NUL: %s key
    ReplyTooLarge,           // TReplyTooLargeError: %d limit in bytes
    WriteTimeout,            // no byte could be written within the time-out
    PermArrayTooShort,       // grant array too short: %s array, %d its length, %d ids, %s word
    FtArrayTooShort,         // batched file list too short: %s list, %d its length, %d channel ids
    FtConnectFailed,         // transfer connection not made: %s host, %d port, %s reason
    FtClosedEarly,           // transfer peer closed: %d bytes done, %d bytes total
    FtStalled,               // no progress within the read time-out: %d done, %d total
    FtCancelled,             // cancelled by the progress callback: %d done, %d total
    FtKeyUsed,               // the prepared transfer's key is missing or was used already
    FtBadPosition,           // seekpos or size out of range: %d position, %d size
    FtSourceShort,           // the upload source ended early: %d bytes read, %d bytes expected
    FtFileFailed,        // a local file could not be opened, written or renamed: %s path, %s reason
    SshNotBuiltIn,       // the library was built without SSH
    SshFailed,           // SSH handshake or channel failure: %s host, %d port, %s reason
    SshHostKeyUnknown,   // key not in known_hosts: %s host, %d port, %s fingerprint
    SshHostKeyChanged,   // key differs from known_hosts: %s host, %d port, %s fingerprint
    SshHostKeyMismatch,  // key differs from the pin: %s host, %d port, %s fingerprint, %s pin
    SshHostKeyCheckFailed,  // known_hosts unreadable: %s host, %d port, %s fingerprint, %s reason
    SshBadPin,              // a pin not in the "SHA256:..." form: %s pin
    SshAuthFailed,          // user and password refused: %s host, %d port, %s user
    Count_
};

/// The current text of a message (a copy, so that a concurrent SetMessage cannot pull it away).
/// @ingroup values
std::u16string GetMessage(TMessageId Id);
/// Replaces a message text for the rest of the process.
/// @ingroup values
void SetMessage(TMessageId Id, std::u16string Text);
/// Restores every built-in text.
/// @ingroup values
void ResetMessages();

/// Fills the placeholders %s and %d of a message in order with the given texts (numbers already
/// in decimal); "%%" stands for a percent sign. Missing arguments leave the placeholder empty.
/// @ingroup values
std::u16string FormatMessage(TMessageId Id, std::initializer_list<std::u16string_view> Args);

}  // namespace KestrunTS3A
