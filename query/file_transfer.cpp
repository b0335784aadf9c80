// The file transfer connection: the transfer key, then the file's bytes in one direction. The
// data path is a plain buffered copy between the stream and the TCP client's buffer.
#include "query/file_transfer.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "query/messages.h"
#include "query/transport.h"
#include "query/types.h"

namespace KestrunTS3A {
namespace {

// Bytes read from the upload source per write; the TCP client's buffer sizes the reads.
constexpr std::size_t KUploadChunk = std::size_t{256} * 1024;

// Renders a count or port in base ten for message arguments, so 262144 becomes u"262144".
std::u16string Decimal(std::int64_t Value) {
    return Utf8ToUtf16(std::to_string(Value));
}

// Takes the path's UTF-8 form, reads its bytes as char and converts them to UTF-16, so file errors
// can name the path.
std::u16string PathText(const std::filesystem::path& Path) {
    const std::u8string Text = Path.u8string();
    return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(Text.data()), Text.size()));
}

// These are the any-address forms, bare or bracketed, plus the empty string, which TransferHost
// cannot connect to and so passes over.
bool IsWildcard(std::u16string_view Address) {
    return Address.empty() || Address == u"0.0.0.0" || Address == u"::" || Address == u"[::]";
}

std::u16string_view Trimmed(std::u16string_view Text) {
    while (!Text.empty() && Text.front() == u' ') Text.remove_prefix(1);
    while (!Text.empty() && Text.back() == u' ') Text.remove_suffix(1);
    return Text;
}

// The key goes out once; the record keeps no copy that a second transfer could take.
std::string TakeKey(TFtInitResponse& Init) {
    // An empty key means an earlier Upload or Download on this record already took it, so this
    // throws before any connection is opened.
    if (Init.ftkey.empty()) throw EFileTransferError(GetMessage(TMessageId::FtKeyUsed));
    std::string Key = Utf16ToUtf8(Init.ftkey);
    Init.ftkey.clear();
    return Key;
}

// One transfer connection, with the TCP client's failures turned into transfer errors that say
// how far the transfer got.
class TConnection {
  public:
    // Connects at once; FDone starts at Done so a resumed transfer reports progress from its start
    // position, not from zero.
    TConnection(std::u16string_view Host, std::uint16_t Port, std::int32_t ConnectTimeout,
                std::int32_t ReadTimeout, std::int64_t Done, std::int64_t Total)
        : FDone(Done), FTotal(Total) {
        std::string Address = Utf16ToUtf8(Host);
        // An address with a colon is IPv6; the client takes such a literal in brackets.
        const bool IPv6 = Address.find(':') != std::string::npos;
        if (IPv6 && !Address.starts_with('[')) Address = "[" + Address + "]";
        FClient.SetHost(Address);
        FClient.SetPort(Port);
        FClient.SetIPv6(IPv6);
        FClient.SetConnectTimeout(ConnectTimeout);
        FClient.SetReadTimeout(ReadTimeout);
        try {
            FClient.Connect();
        } catch (const ETcpError& E) {
            // Nothing has moved yet, so the message carries the host, port and the client's own
            // text rather than progress counts.
            throw EFileTransferError(
                FormatMessage(TMessageId::FtConnectFailed,
                              {Host, Decimal(static_cast<std::int64_t>(Port)), E.Message()}));
        }
    }

    std::int64_t Done() const { return FDone; }

    void Write(std::string_view Bytes) {
        try {
            FClient.WriteAll(Bytes);
        } catch (const ETcpWriteTimeout&) {
            // A stalled write becomes a time-out; any other TCP failure means the peer went away
            // before the transfer ended.
            Fail<EFileTransferTimeout>(TMessageId::FtStalled);
        } catch (const ETcpError&) {
            Fail<EFileTransferIncomplete>(TMessageId::FtClosedEarly);
        }
    }

    // Bytes that have arrived, waiting at most the read time-out for some.
    std::string_view Peek() {
        try {
            // The view points into the client's buffer and stays valid only until Consume; every
            // handler below ends in Fail, which throws.
            return FClient.Peek();
        } catch (const ETcpReadTimeout&) {
            Fail<EFileTransferTimeout>(TMessageId::FtStalled);
        } catch (const ETcpError&) {
            Fail<EFileTransferIncomplete>(TMessageId::FtClosedEarly);
        }
    }
    void Consume(std::size_t N) { FClient.Consume(N); }

    // Counts the bytes that moved and asks the callback whether to go on.
    void Advance(std::int64_t N, const TFtProgress& Progress) {
        FDone += N;
        Report(Progress);
    }
    void Report(const TFtProgress& Progress) {
        // An empty callback never cancels; a callback that returns false closes the connection and
        // throws a cancel error.
        if (Progress && !Progress(FDone, FTotal))
            Fail<EFileTransferCancelled>(TMessageId::FtCancelled);
    }

    // After the last byte of an upload: the peer closes once it holds them all. Whatever it sends
    // meanwhile is passed over.
    void AwaitClose() {
        // Half-closing tells the peer no more bytes follow, which is what lets it close once it
        // has them all.
        FClient.ShutdownWrite();
        try {
            // The loop drains whatever arrives and ends only by exception; an orderly close is the
            // one outcome that returns normally.
            for (;;) FClient.Consume(FClient.Peek().size());
        } catch (const ETcpClosed&) {
            return;
        } catch (const ETcpReadTimeout&) {
            Fail<EFileTransferTimeout>(TMessageId::FtStalled);
        } catch (const ETcpError&) {
            // A reset instead of an orderly close: the peer dropped bytes it had not read.
            Fail<EFileTransferIncomplete>(TMessageId::FtClosedEarly);
        }
    }

    template <typename TError>
    [[noreturn]] void Fail(TMessageId Id) {
        // The connection is closed before throwing, and the message carries the bytes done and the
        // total, such as 4096 of 10000.
        FClient.Close();
        throw TError(FormatMessage(Id, {Decimal(FDone), Decimal(FTotal)}));
    }

  private:
    TTcpClient FClient;
    std::int64_t FDone;
    std::int64_t FTotal;
};

void CheckPosition(std::int64_t Position, std::int64_t Size) {
    // The start may equal the size, which sends the key and then no bytes; a start of 10 in a size
    // of 8 throws.
    if (Position < 0 || Size < 0 || Position > Size)
        throw EFileTransferError(
            FormatMessage(TMessageId::FtBadPosition, {Decimal(Position), Decimal(Size)}));
}

[[noreturn]] void FileFailed(const std::filesystem::path& Path, const std::u16string& Reason) {
    throw EFileTransferError(FormatMessage(TMessageId::FtFileFailed, {PathText(Path), Reason}));
}

std::u16string ErrorText(const std::error_code& Code) {
    return Utf8ToUtf16(Code.message());
}

// A name beside Target that no other download picks: Target's name, a random part, ".part".
std::filesystem::path TemporaryBeside(const std::filesystem::path& Target) {
    // Four draws, each giving its low 16 bits as four hex digits, make a 16-digit tag, so "a.txt"
    // becomes "a.txt.<16 hex digits>.part".
    static constexpr char Digits[] = "0123456789abcdef";
    std::random_device Random;
    std::string Tag;
    for (int i = 0; i < 4; ++i) {
        const unsigned Bits = Random();
        for (int j = 0; j < 4; ++j) Tag += Digits[(Bits >> (4 * j)) & 15];
    }
    std::filesystem::path Temp = Target;
    Temp += "." + Tag + ".part";
    return Temp;
}

}  // namespace

std::u16string TFileTransfer::TransferHost(std::u16string_view ReportedIP,
                                           std::u16string_view QueryHost) {
    std::size_t Start = 0;
    while (Start <= ReportedIP.size()) {
        std::size_t End = ReportedIP.find(u',', Start);
        if (End == std::u16string_view::npos) End = ReportedIP.size();
        const std::u16string_view Address = Trimmed(ReportedIP.substr(Start, End - Start));
        if (!IsWildcard(Address)) return std::u16string(Address);
        Start = End + 1;
    }
    return std::u16string(QueryHost);
}

void TFileTransfer::Upload(TFtInitResponse& Init, std::istream& Source, std::int64_t Size) {
    // For an upload this is where the server resumes; the bytes before it are skipped in Source
    // and already count as done.
    const std::int64_t From = Init.seekpos_or_size;
    CheckPosition(From, Size);
    const std::string Key = TakeKey(Init);
    if (From > 0) {
        Source.seekg(From, std::ios::beg);
        if (!Source)
            throw EFileTransferIncomplete(
                FormatMessage(TMessageId::FtSourceShort, {Decimal(0), Decimal(Size)}));
    }
    TConnection C(TransferHost(Init.ip, FQueryHost), Init.port, FConnectTimeout, FReadTimeout, From,
                  Size);
    C.Write(Key);
    // Reporting once after the key shows the callback the starting position and lets it cancel
    // before any data goes out.
    C.Report(FProgress);
    const std::unique_ptr<char[]> Buffer = std::make_unique_for_overwrite<char[]>(KUploadChunk);
    while (C.Done() < Size) {
        // Each pass sends at most one chunk, so 600 KiB from 0 goes as 256, 256 and 88 KiB; a
        // short read still sends what it got.
        const std::int64_t Want =
            std::min<std::int64_t>(static_cast<std::int64_t>(KUploadChunk), Size - C.Done());
        Source.read(Buffer.get(), static_cast<std::streamsize>(Want));
        const std::int64_t Got = static_cast<std::int64_t>(Source.gcount());
        // A read that yields nothing before Size is reached means the source is shorter than
        // claimed.
        if (Got <= 0)
            throw EFileTransferIncomplete(
                FormatMessage(TMessageId::FtSourceShort, {Decimal(C.Done()), Decimal(Size)}));
        C.Write(std::string_view(Buffer.get(), static_cast<std::size_t>(Got)));
        C.Advance(Got, FProgress);
    }
    // An upload counts as done only once the peer has closed after taking every byte.
    C.AwaitClose();
}

void TFileTransfer::Upload(TFtInitResponse& Init, const std::filesystem::path& Source) {
    std::error_code Code;
    // The size comes from the file system rather than the stream, so a file that shrinks while
    // open ends in the short-source error.
    const std::uintmax_t Size = std::filesystem::file_size(Source, Code);
    if (Code) FileFailed(Source, ErrorText(Code));
    std::ifstream File(Source, std::ios::binary);
    if (!File) FileFailed(Source, ErrorText(std::make_error_code(std::errc::io_error)));
    Upload(Init, File, static_cast<std::int64_t>(Size));
}

void TFileTransfer::Download(TFtInitResponse& Init, std::ostream& Target, std::int64_t SeekPos) {
    // For a download this field is the file's whole size; Done starts at SeekPos, so the loop
    // expects Size minus SeekPos bytes.
    const std::int64_t Size = Init.seekpos_or_size;
    CheckPosition(SeekPos, Size);
    const std::string Key = TakeKey(Init);
    TConnection C(TransferHost(Init.ip, FQueryHost), Init.port, FConnectTimeout, FReadTimeout,
                  SeekPos, Size);
    C.Write(Key);
    C.Report(FProgress);
    while (C.Done() < Size) {
        const std::string_view Bytes = C.Peek();
        // Bytes beyond Size are neither written nor consumed.
        const std::size_t N = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(Bytes.size()), Size - C.Done()));
        Target.write(Bytes.data(), static_cast<std::streamsize>(N));
        if (!Target) {
            // The stream has no path, so "-" takes the place of the file name in the message.
            throw EFileTransferError(
                FormatMessage(TMessageId::FtFileFailed,
                              {u"-", ErrorText(std::make_error_code(std::errc::io_error))}));
        }
        C.Consume(N);
        C.Advance(static_cast<std::int64_t>(N), FProgress);
    }
}

void TFileTransfer::Download(TFtInitResponse& Init, const std::filesystem::path& Target) {
    // Data goes to a temporary file beside Target, so Target appears only through the rename after
    // a complete transfer.
    const std::filesystem::path Temp = TemporaryBeside(Target);
    std::ofstream File(Temp, std::ios::binary | std::ios::trunc);
    if (!File) FileFailed(Temp, ErrorText(std::make_error_code(std::errc::io_error)));
    try {
        // The temporary file is new and empty, so the transfer always starts at 0.
        Download(Init, File, 0);
        File.close();
        // Closing flushes, so a write that fails late shows up only in this check.
        if (!File) FileFailed(Temp, ErrorText(std::make_error_code(std::errc::io_error)));
        std::error_code Code;
        std::filesystem::rename(Temp, Target, Code);
        if (Code) FileFailed(Target, ErrorText(Code));
    } catch (...) {
        File.close();
        std::error_code Ignored;
        std::filesystem::remove(Temp, Ignored);
        throw;
    }
}

}  // namespace KestrunTS3A
