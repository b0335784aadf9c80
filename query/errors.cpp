/*
 * Builds the message texts of the library's exceptions from the message table and keeps each
 * server error record beside its text. TS3ErrorText picks the message by whether a permission was
 * missing, and Exception makes the UTF-8 copy once, at construction, so what() only hands out the
 * stored buffer.
 */
#include "query/errors.h"

#include "query/types.h"

namespace KestrunTS3A {
namespace {

// to_string yields only ASCII digits and '-', so copying each char widens it exactly: -1 becomes
// u"-1".
std::u16string Decimal(std::int64_t Value) {
    const std::string Text = std::to_string(Value);
    return std::u16string(Text.begin(), Text.end());
}

std::u16string TS3ErrorText(const TError& Err) {
    // failed_permid stays -1 unless the error line named a permission, so any value from 0 up
    // selects the four-argument message.
    if (Err.failed_permid >= 0) {
        return FormatMessage(TMessageId::CommandFailedNoRight,
                             {Err.command_name, Err.msg, Decimal(Err.id), Err.missing_permission});
    }
    return FormatMessage(TMessageId::CommandFailed, {Err.command_name, Err.msg, Decimal(Err.id)});
}

}  // namespace

// FMessage is declared before FUtf8, so it is already filled when it is converted, even though the
// argument was moved into it.
Exception::Exception(std::u16string Message)
    : FMessage(std::move(Message)), FUtf8(Utf16ToUtf8(FMessage)) {}

TTS3Error::TTS3Error(const TError& Err) : Exception(TS3ErrorText(Err)), ErrorRecord(Err) {}

TTimeoutError::TTimeoutError() : Exception(GetMessage(TMessageId::Timeout)) {}

// Goes through the protected TTimeoutError constructor so that it carries its own message rather
// than Timeout's.
TNotConnectedError::TNotConnectedError() : TTimeoutError(GetMessage(TMessageId::NotConnected)) {}

TReplyTooLargeError::TReplyTooLargeError(std::size_t Limit)
    : TTimeoutError(
          FormatMessage(TMessageId::ReplyTooLarge, {Decimal(static_cast<std::int64_t>(Limit))})) {}

TTS3FtInitError::TTS3FtInitError(const TFtInitError& Err)
    : Exception(FormatMessage(TMessageId::FtInitFailed,
                              {Decimal(Err.status), Err.msg, Decimal(Err.size)})),
      ErrorRecord(Err) {}

}  // namespace KestrunTS3A
