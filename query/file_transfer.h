// The file transfer connection: moves the bytes of a transfer that a session prepared with
// FtInitUpload or FtInitDownload. A class of its own beside the session; it talks only to the
// transfer port, never to the query port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "errors.h"
#include "responses/file_transfer.h"

namespace KestrunTS3A {

/// The transfer connection could not be made, a local file could not be used, or the prepared
/// transfer cannot be used (its key is gone, its position is out of range).
/// @ingroup files
class EFileTransferError : public Exception {
  public:
    /// Carries Message, the text of the error.
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EFileTransferError"; }
};
/// The peer closed the connection before every byte had crossed it, or the upload source ended
/// before the size it was announced with.
/// @ingroup files
class EFileTransferIncomplete : public EFileTransferError {
  public:
    /// Carries Message, the text of the error.
    using EFileTransferError::EFileTransferError;
    const char* ClassName() const noexcept override { return "EFileTransferIncomplete"; }
};
/// No byte moved within the read time-out.
/// @ingroup files
class EFileTransferTimeout : public EFileTransferError {
  public:
    /// Carries Message, the text of the error.
    using EFileTransferError::EFileTransferError;
    const char* ClassName() const noexcept override { return "EFileTransferTimeout"; }
};
/// The progress callback asked to stop.
/// @ingroup files
class EFileTransferCancelled : public EFileTransferError {
  public:
    /// Carries Message, the text of the error.
    using EFileTransferError::EFileTransferError;
    const char* ClassName() const noexcept override { return "EFileTransferCancelled"; }
};

/// Called as bytes move: the position reached in the file and the file's size. Returning false
/// cancels the transfer.
/// @ingroup files
using TFtProgress = std::function<bool(std::int64_t Done, std::int64_t Total)>;

/// Moves the bytes of one prepared transfer over the server's file transfer port: prepare it with
/// TKestrunTS3::FtInitUpload or FtInitDownload, then call Upload or Download with the record they
/// filled. See @ref file-transfer.
/// @ingroup files
class TFileTransfer {
  public:
    /// QueryHost: the host the session was created with; the transfer goes there when the server
    /// reports a wildcard address.
    explicit TFileTransfer(std::u16string QueryHost) : FQueryHost(std::move(QueryHost)) {}

    /// Settings, as plain values.
    std::int32_t FConnectTimeout = 5000;  // ms; 0 or less: none
    /// The longest time in ms in which no byte moves; 0 or less: none. Default 5000.
    /// @throws EFileTransferTimeout (from Upload and Download) when it passes.
    std::int32_t FReadTimeout = 5000;     // ms without any byte moving; 0 or less: none
    /// Called as bytes move (optional); returning false cancels the transfer with
    /// EFileTransferCancelled.
    TFtProgress FProgress;                // optional

    // Each call uses the prepared transfer's key and clears it in Init: a key is good for one
    // connection, so a second call with the same record raises EFileTransferError before
    // connecting.

    /// Sends the bytes of a file of Size bytes from Init.seekpos_or_size on (0, or where a
    /// resumed upload goes on). Source holds the whole file; it is read from that position. Returns
    /// when the server has closed the connection after the last byte.
    /// @throws EFileTransferError when the connection cannot be made or the key was used already;
    /// EFileTransferIncomplete when the source or the peer ends early, EFileTransferTimeout when no
    /// byte moves in time, EFileTransferCancelled when the progress callback says stop.
    void Upload(TFtInitResponse& Init, std::istream& Source, std::int64_t Size);
    /// Sends the file at the path Source, its size taken from the file.
    /// @throws EFileTransferError when the file cannot be read, the connection cannot be made or
    /// the key was used already; EFileTransferIncomplete, EFileTransferTimeout and
    /// EFileTransferCancelled as named.
    void Upload(TFtInitResponse& Init, const std::filesystem::path& Source);
    /// Reads the file's bytes into Target: Init.seekpos_or_size bytes in all, less SeekPos when
    /// the download was prepared with one.
    /// @throws EFileTransferError when the connection cannot be made or the key was used already;
    /// EFileTransferIncomplete when the peer closes early, EFileTransferTimeout when no byte moves
    /// in time, EFileTransferCancelled when the progress callback says stop.
    void Download(TFtInitResponse& Init, std::ostream& Target, std::int64_t SeekPos = 0);
    /// Writes to a temporary file beside Target and puts it in Target's place only once every byte
    /// has arrived; on any failure the temporary file is removed and Target is left as it was.
    /// @throws EFileTransferError when the file cannot be written, and the errors of the stream
    /// form.
    void Download(TFtInitResponse& Init, const std::filesystem::path& Target);

    /// Where the transfer connection goes: the first address the server reported that is not a
    /// wildcard ("0.0.0.0", "::"), or else QueryHost. The server may report a comma-separated list.
    static std::u16string TransferHost(std::u16string_view ReportedIP,
                                       std::u16string_view QueryHost);

  private:
    std::u16string FQueryHost;
};

}  // namespace KestrunTS3A
