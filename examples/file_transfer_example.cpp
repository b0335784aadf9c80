// Uploads a file into the file area of channel 1 on virtual server 1, lists the channel's files,
// and downloads the file again beside the original, with a progress line each way.
//
// Usage: file_transfer_example <host> <query port> <user> <password> <file>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "query/file_transfer.h"
#include "query/session.h"

using namespace KestrunTS3A;

namespace {

constexpr std::int64_t KChannel = 1;

// "\r<what>: 42 % (1260000 von 3000000 Bytes)", written again in place whenever the percentage
// changes, with a line break at the end.
TFtProgress ProgressLine(std::string What) {
    return [What = std::move(What), Shown = std::int64_t{-1}](std::int64_t Done,
                                                              std::int64_t Total) mutable {
        const std::int64_t Percent = Total > 0 ? Done * 100 / Total : 100;
        if (Percent != Shown || Done == Total) {
            Shown = Percent;
            std::cout << '\r' << What << ": " << Percent << " % (" << Done << " von " << Total
                      << " Bytes)" << (Done == Total ? "\n" : "") << std::flush;
        }
        return true;  // false would cancel the transfer
    };
}

bool SameContent(const std::filesystem::path& A, const std::filesystem::path& B) {
    std::ifstream FA(A, std::ios::binary), FB(B, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(FA), {}, std::istreambuf_iterator<char>(FB),
                      {});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: file_transfer_example <host> <query port> <user> <password> <file>\n";
        return 2;
    }
    const std::u16string Host = Utf8ToUtf16(argv[1]);
    const std::filesystem::path Source = argv[5];
    const std::u16string Name = u"/" + Utf8ToUtf16(Source.filename().string());
    const std::filesystem::path Copy = Source.string() + ".heruntergeladen";
    try {
        TKestrunTS3 Session(Host, static_cast<std::uint16_t>(std::stoi(argv[2])));
        Session.Login(Utf8ToUtf16(argv[3]), Utf8ToUtf16(argv[4]));
        Session.UseByServerID(1);

        // The session prepares each transfer; the transfer connection moves the bytes.
        TFileTransfer Transfer(Host);

        TFtInitResponse Upload;
        Session.FtInitUpload(1, Name, KChannel,
                             static_cast<std::int64_t>(std::filesystem::file_size(Source)), true,
                             false, Upload);
        Transfer.FProgress = ProgressLine("Hochladen");
        Transfer.Upload(Upload, Source);

        TFtGetFileListResponse Files;
        Session.FtGetFileList(KChannel, u"/", Files);
        std::cout << "Dateien in Channel " << Files.cid << ", Ordner " << Utf16ToUtf8(Files.path)
                  << ":\n";
        for (std::size_t i = 0; i < Files.name.size(); ++i) {
            std::cout << "  " << Utf16ToUtf8(Files.name[i]) << "  " << Files.size[i] << " Bytes"
                      << (Files.type[i] ? "" : "  (Ordner)") << '\n';
        }

        TFtInitResponse Download;
        Session.FtInitDownload(2, Name, KChannel, 0, Download);
        Transfer.FProgress = ProgressLine("Herunterladen");
        Transfer.Download(Download, Copy);

        const bool Same = SameContent(Source, Copy);
        std::cout << "Heruntergeladen nach " << Copy.string() << ", "
                  << (Same ? "gleicher Inhalt" : "ANDERER Inhalt") << '\n';
        return Same ? 0 : 1;
    } catch (const Exception& E) {
        std::cerr << '\n' << E.ClassName() << ": " << E.what() << '\n';
        return 1;
    } catch (const std::exception& E) {
        std::cerr << '\n' << E.what() << '\n';
        return 1;
    }
}
