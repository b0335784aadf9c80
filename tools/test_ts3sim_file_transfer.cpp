// The simulator's file transfer: channel file areas over the wire, refused transfers, the
// transfer port moving real bytes, and the whole round through the library.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "query/errors.h"
#include "query/file_transfer.h"
#include "query/session.h"
#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;
using KestrunTS3A::TFileTransfer;
using KestrunTS3A::TFtGetFileInfoResponse;
using KestrunTS3A::TFtGetFileListResponse;
using KestrunTS3A::TFtInitResponse;
using KestrunTS3A::TFtListResponse;
using KestrunTS3A::TKestrunTS3;

// A raw connection to the transfer port: the key, then bytes one way.
class TransferConn {
  public:
    // Connects over TCP to the loopback address only. If connect fails, the socket is closed and
    // fd_ is set to -1, so ok() reports false and the destructor skips the close.
    explicit TransferConn(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    // Closes only a descriptor that is still open. Close() sets fd_ to -1, so a connection closed
    // early is not closed a second time here.
    ~TransferConn() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // MSG_NOSIGNAL keeps a write to a connection the simulator already closed from raising SIGPIPE
    // and ending the test run. A short or failed send is a fatal assertion, which returns from
    // Send only, not from the calling test.
    void Send(const std::string& bytes) {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void Close() {
        close(fd_);
        fd_ = -1;
    }
    // Everything until the simulator closes (or 3 s pass); nullopt when it did not close.
    std::optional<std::string> ReadToClose() {
        // Waits in 50 ms poll slices so the 3 s deadline is checked often. A recv of 0 (orderly
        // close) or an error ends the read with what was collected, so "" means the peer closed
        // without sending anything. std::nullopt means it was still open when time ran out.
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char tmp[65536];
            ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0) return out;
            out.append(tmp, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

  private:
    int fd_ = -1;
};

// Builds a deterministic binary pattern that includes zero bytes. The i / 253 term shifts the
// 256-byte cycle of i * 7: byte 1 is 7, but byte 253 is (1771 + 1) & 0xFF = 236. A slice taken at
// the wrong offset is therefore unlikely to match.
std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 253) & 0xFF);
    return s;
}

// Without login, help still lists each transfer command with the marker shown, while running that
// command answers error 518.
TEST_F(Ts3SimTest, HelpListsTheFileTransferCommandsForLoggedInUsers) {
    QueryConn q(sim_.port());
    const std::string help = q.Cmd("help");
    for (const char* name : {"ftinitupload", "ftinitdownload", "ftlist", "ftstop", "ftgetfilelist",
                             "ftgetfileinfo", "ftdeletefile", "ftcreatedir", "ftrenamefile"}) {
        EXPECT_NE(help.find("\n\r  " + std::string(name) + " ** "), std::string::npos) << name;
        EXPECT_EQ(q.Cmd(name), "error id=518 msg=not\\slogged\\sin\n\r") << name;
    }
}

// Keys and their order as a server writes them; the transfer port moves the bytes and closes
// once an upload is complete; listings and information show the file.
TEST_F(Ts3SimTest, UploadAndDownloadOverTheTransferPort) {
    auto q = Admin();
    EXPECT_EQ(q->Cmd("ftgetfilelist cid=1 cpw= path=\\/"), kEmpty);
    EXPECT_EQ(q->Cmd("ftcreatedir cid=1 cpw= dirname=\\/Bilder"), kOk);
    // The literal is split after \x9f because a hex escape continues through the following "e" and
    // would swallow it. \/ and \s are the query escapes for slash and space, so the name is
    // /Bilder/grüße 1.png.
    const Entry init =
        SingleEntry(q->Cmd("ftinitupload clientftfid=4 name=\\/Bilder\\/gr\xc3\xbc\xc3\x9f"
                           "e\\s1.png cid=1 cpw= size=5000 overwrite=0 resume=0"));
    EXPECT_EQ(Keys(init), (std::vector<std::string>{"clientftfid", "serverftfid", "ftkey", "port",
                                                    "seekpos", "ip"}));
    EXPECT_EQ(Value(init, "clientftfid"), "4");
    EXPECT_EQ(Value(init, "seekpos"), "0");
    EXPECT_EQ(Value(init, "ip"), "127.0.0.1");
    const std::string key = Value(init, "ftkey");
    // The ftkey must be exactly 16 characters, because the transfer connection sends it first and
    // the file bytes follow it directly.
    ASSERT_EQ(key.size(), 16u);
    const int port = std::stoi(Value(init, "port"));
    ASSERT_GT(port, 0);

    // Running transfers, in the server's key order.
    std::vector<Entry> running = ParseData(q->Cmd("ftlist"));
    // The upload counts as running from ftinitupload on, before any byte has reached the transfer
    // port.
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(Keys(running[0]),
              (std::vector<std::string>{"clid", "cldbid", "path", "name", "size", "sizedone",
                                        "clientftfid", "serverftfid", "sender", "status",
                                        "current_speed", "average_speed", "runtime"}));
    EXPECT_EQ(Value(running[0], "path"), "\\/Bilder");
    EXPECT_EQ(Value(running[0], "name"),
              "gr\xc3\xbc\xc3\x9f"
              "e\\s1.png");
    EXPECT_EQ(Value(running[0], "sender"), "1");

    const std::string file = Bytes(5000);
    {
        TransferConn t(port);
        ASSERT_TRUE(t.ok());
        // The key and all 5000 bytes go out in one send. The simulator closes once it holds the
        // announced size, so ReadToClose yields "" rather than nullopt.
        t.Send(key + file);
        EXPECT_EQ(t.ReadToClose(), std::optional<std::string>(""));  // closed: complete
    }
    // A completed upload leaves the list of running transfers.
    EXPECT_EQ(q->Cmd("ftlist"), kEmpty);
    std::vector<Entry> listed = ParseData(q->Cmd("ftgetfilelist cid=1 cpw= path=\\/Bilder"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(Keys(listed[0]),
              (std::vector<std::string>{"cid", "path", "name", "size", "datetime", "type"}));
    // Listings give the directory path with a trailing slash. Type is 1 for the file here and 0
    // for the directory Bilder in the root listing below.
    EXPECT_EQ(Value(listed[0], "path"), "\\/Bilder\\/");
    EXPECT_EQ(Value(listed[0], "size"), "5000");
    EXPECT_EQ(Value(listed[0], "type"), "1");
    listed = ParseData(q->Cmd("ftgetfilelist cid=1 cpw= path=\\/"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(Value(listed[0], "name"), "Bilder");
    EXPECT_EQ(Value(listed[0], "type"), "0");

    // A download from a position: the rest of the file, then the close.
    const Entry down =
        SingleEntry(q->Cmd("ftinitdownload clientftfid=5 name=\\/Bilder\\/gr\xc3\xbc\xc3\x9f"
                           "e\\s1.png cid=1 cpw= seekpos=1000"));
    // A download reply carries size where an upload reply carries seekpos.
    EXPECT_EQ(Keys(down), (std::vector<std::string>{"clientftfid", "serverftfid", "ftkey", "port",
                                                    "size", "ip"}));
    EXPECT_EQ(Value(down, "size"), "5000");
    // Downloads use the same port as uploads. Starting at seekpos 1000, the simulator sends bytes
    // 1000 to 4999 (4000 bytes) and then closes.
    TransferConn d(port);
    d.Send(Value(down, "ftkey"));
    EXPECT_EQ(d.ReadToClose(), std::optional<std::string>(file.substr(1000)));

    // A key is good once; an unknown one gets the connection closed and nothing else.
    TransferConn again(port);
    // The download's key was used once above, so this reconnect gets the connection closed with
    // nothing sent.
    again.Send(Value(down, "ftkey"));
    EXPECT_EQ(again.ReadToClose(), std::optional<std::string>(""));
}

TEST_F(Ts3SimTest, RefusedTransfersCarryAStatus) {
    auto q = Admin();
    struct Case {
        const char* line;
        const char* reply;
    };
    // Each refused transfer answers with a data line holding its own clientftfid and a status,
    // followed by error id=0. Only the "already exists" case reports a nonzero size: the 3 bytes
    // of the existing /a.
    const std::vector<Case> cases = {
        {"ftinitupload clientftfid=2 name=\\/a cid=99 cpw= size=3 overwrite=0 resume=0",
         "clientftfid=2 status=768 msg=invalid\\schannelID size=0\n\r"},
        {"ftinitupload clientftfid=3 name=\\/a cid=2 cpw=falsch size=3 overwrite=0 resume=0",
         "clientftfid=3 status=781 msg=invalid\\spassword size=0\n\r"},
        {"ftinitdownload clientftfid=4 name=\\/fehlt cid=1 cpw= seekpos=0",
         "clientftfid=4 status=2051 msg=file\\snot\\sfound size=0\n\r"},
        {"ftinitdownload clientftfid=5 name=\\/..\\/..\\/etc\\/passwd cid=1 cpw= seekpos=0",
         "clientftfid=5 status=2054 msg=invalid\\sfile\\spath size=0\n\r"},
        {"ftinitupload clientftfid=6 name=\\/a cid=1 cpw= size=3 overwrite=0 resume=0",
         "clientftfid=6 status=2050 msg=file\\salready\\sexists size=3\n\r"},
        {"ftinitupload clientftfid=7 name=\\/a cid=1 cpw= size=3 overwrite=1 resume=1",
         "clientftfid=7 status=2056 msg=overwrite\\sexcludes\\sresume size=0\n\r"},
        {"ftinitupload clientftfid=8 name=\\/kein\\/ordner cid=1 cpw= size=3 overwrite=0 resume=0",
         "clientftfid=8 status=2054 msg=invalid\\sfile\\spath size=0\n\r"},
    };
    // "/a" exists once its bytes are there.
    const Entry first = SingleEntry(
        q->Cmd("ftinitupload clientftfid=9 name=\\/a cid=1 cpw= size=3 overwrite=1 resume=0"));
    TransferConn t(std::stoi(Value(first, "port")));
    t.Send(Value(first, "ftkey") + "abc");
    ASSERT_TRUE(t.ReadToClose());
    for (const Case& c : cases) EXPECT_EQ(q->Cmd(c.line), c.reply + std::string(kOk)) << c.line;
    // The password channel takes its password.
    EXPECT_EQ(SingleEntry(q->Cmd("ftinitupload clientftfid=1 name=\\/a cid=2 cpw=talk size=3 "
                                 "overwrite=0 resume=0"))
                  .size(),
              6u);

    // Through the library: TTS3FtInitError with the reply's status, message and size.
    TKestrunTS3 S(u"127.0.0.1", static_cast<std::uint16_t>(sim_.port()));
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Login(u"serveradmin", u"secret");
    S.UseByServerID(1);
    TFtInitResponse r;
    // Uploading /a again without overwrite must throw TTS3FtInitError. Its record mirrors the wire
    // reply: status 2050 and the existing size 3.
    try {
        S.FtInitUpload(1, u"/a", 1, 3, false, false, r);
        ADD_FAILURE() << "no exception";
    } catch (const KestrunTS3A::TTS3FtInitError& e) {
        EXPECT_EQ(e.ErrorRecord.status, 2050);
        EXPECT_EQ(e.ErrorRecord.msg, u"file already exists");
        EXPECT_EQ(e.ErrorRecord.size, 3);
    }
    // A wrong channel password on a download throws the same exception type.
    EXPECT_THROW(S.FtInitDownload(1, u"/a", 2, u"falsch", 0, r), KestrunTS3A::TTS3FtInitError);
}

// An upload that ends early stays as an incomplete file, and a resumed upload completes it.
// ftstop ends a transfer and closes its connection.
TEST_F(Ts3SimTest, EarlyEndResumeAndStop) {
    auto q = Admin();
    const std::string file = Bytes(100);
    Entry init = SingleEntry(
        q->Cmd("ftinitupload clientftfid=1 name=\\/teil cid=3 cpw= size=100 overwrite=0 resume=0"));
    const int port = std::stoi(Value(init, "port"));
    {
        TransferConn t(port);
        // Leaving the scope closes the socket after 40 of the 100 bytes, which ends the upload
        // early.
        t.Send(Value(init, "ftkey") + file.substr(0, 40));
    }
    // The close reaches the simulator in its own time.
    std::string listing;
    // The simulator notices the close asynchronously, so the listing is polled for up to 100 × 20
    // ms = 2 s until the file appears.
    for (int i = 0; i < 100; ++i) {
        listing = q->Cmd("ftgetfilelist cid=3 cpw= path=\\/");
        if (listing != kEmpty) break;
        std::this_thread::sleep_for(20ms);
    }
    const std::vector<Entry> listed = ParseData(listing);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(Value(listed[0], "incompletesize"), "40");
    // A file whose upload did not complete shows incompletesize and cannot be downloaded.
    EXPECT_EQ(q->Cmd("ftinitdownload clientftfid=2 name=\\/teil cid=3 cpw= seekpos=0"),
              "clientftfid=2 status=2051 msg=file\\snot\\sfound size=0\n\r" + std::string(kOk));

    init = SingleEntry(
        q->Cmd("ftinitupload clientftfid=3 name=\\/teil cid=3 cpw= size=100 overwrite=0 resume=1"));
    // The resumed upload starts at the 40 bytes already stored, so only the remaining 60 are sent.
    EXPECT_EQ(Value(init, "seekpos"), "40");
    {
        TransferConn t(port);
        t.Send(Value(init, "ftkey") + file.substr(40));
        ASSERT_TRUE(t.ReadToClose());
    }
    Entry down =
        SingleEntry(q->Cmd("ftinitdownload clientftfid=4 name=\\/teil cid=3 cpw= seekpos=0"));
    TransferConn d(port);
    d.Send(Value(down, "ftkey"));
    // The full 100 bytes come back, proving both parts were joined in order.
    EXPECT_EQ(d.ReadToClose(), std::optional<std::string>(file));

    // ftstop: the transfer leaves the list and its connection is closed.
    init = SingleEntry(
        q->Cmd("ftinitupload clientftfid=5 name=\\/neu cid=3 cpw= size=100 overwrite=0 resume=0"));
    TransferConn t(port);
    // One byte keeps the transfer running, so ftstop has something to end.
    t.Send(Value(init, "ftkey") + "x");
    EXPECT_EQ(ParseData(q->Cmd("ftlist")).size(), 1u);
    EXPECT_EQ(q->Cmd("ftstop serverftfid=" + Value(init, "serverftfid") + " delete=1"), kOk);
    EXPECT_EQ(q->Cmd("ftlist"), kEmpty);
    // ftstop closes the transfer connection from the simulator's side.
    EXPECT_TRUE(t.ReadToClose());
    // The serverftfid is gone after the stop, so stopping it again fails with 2053. With delete=1,
    // the partial file /neu does not remain either.
    EXPECT_EQ(q->Cmd("ftstop serverftfid=" + Value(init, "serverftfid") + " delete=0"),
              "error id=2053 msg=invalid\\sfile\\stransfer\\sID\n\r");
    EXPECT_EQ(q->Cmd("ftgetfileinfo cid=3 cpw= name=\\/neu"),
              "error id=2051 msg=file\\snot\\sfound\n\r");
}

TEST_F(Ts3SimTest, FileManagementCommands) {
    auto q = Admin();
    // Always uses overwrite=1 and clientftfid 1, and waits for the simulator's close so the file
    // exists when the lambda returns.
    const auto upload = [&](const std::string& name, int cid, const std::string& cpw,
                            const std::string& bytes) {
        const Entry init = SingleEntry(q->Cmd(
            "ftinitupload clientftfid=1 name=" + name + " cid=" + std::to_string(cid) +
            " cpw=" + cpw + " size=" + std::to_string(bytes.size()) + " overwrite=1 resume=0"));
        TransferConn t(std::stoi(Value(init, "port")));
        t.Send(Value(init, "ftkey") + bytes);
        EXPECT_TRUE(t.ReadToClose());
    };
    EXPECT_EQ(q->Cmd("ftcreatedir cid=1 cpw= dirname=\\/Ordner"), kOk);
    // Creating a directory checks, in order of these cases: duplicate (2050), a path escaping the
    // channel root (2054), the channel password (781) and the channel id (768).
    EXPECT_EQ(q->Cmd("ftcreatedir cid=1 cpw= dirname=\\/Ordner"),
              "error id=2050 msg=file\\salready\\sexists\n\r");
    EXPECT_EQ(q->Cmd("ftcreatedir cid=1 cpw= dirname=\\/..\\/x"),
              "error id=2054 msg=invalid\\sfile\\spath\n\r");
    EXPECT_EQ(q->Cmd("ftcreatedir cid=2 cpw= dirname=\\/x"),
              "error id=781 msg=invalid\\spassword\n\r");
    EXPECT_EQ(q->Cmd("ftcreatedir cid=99 cpw= dirname=\\/x"),
              "error id=768 msg=invalid\\schannelID\n\r");
    upload("\\/Ordner\\/a", 1, "", "12345");
    upload("\\/b", 1, "", "xy");

    // Batched information: one entry per file, each with its own channel.
    std::vector<Entry> info =
        ParseData(q->Cmd("ftgetfileinfo cid=1 cpw= name=\\/Ordner\\/a|cid=1 cpw= name=\\/b"));
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(Keys(info[0]), (std::vector<std::string>{"cid", "name", "size", "datetime"}));
    EXPECT_EQ(Value(info[0], "name"), "\\/Ordner\\/a");
    EXPECT_EQ(Value(info[0], "size"), "5");
    EXPECT_EQ(Value(info[1], "size"), "2");
    // One entry with several names.
    EXPECT_EQ(ParseData(q->Cmd("ftgetfileinfo cid=1 cpw= name=\\/Ordner\\/a name=\\/b")).size(),
              2u);

    // Rename within the channel and move into the password channel.
    EXPECT_EQ(q->Cmd("ftrenamefile cid=1 cpw= oldname=\\/b newname=\\/Ordner\\/c"), kOk);
    // A directory cannot be moved into itself.
    EXPECT_EQ(q->Cmd("ftrenamefile cid=1 cpw= oldname=\\/Ordner newname=\\/Ordner\\/d"),
              "error id=2054 msg=invalid\\sfile\\spath\n\r");
    // tcid moves to another channel and needs that channel's password in tcpw.
    EXPECT_EQ(q->Cmd("ftrenamefile cid=1 cpw= tcid=2 tcpw= oldname=\\/Ordner newname=\\/O"),
              "error id=781 msg=invalid\\spassword\n\r");
    EXPECT_EQ(q->Cmd("ftrenamefile cid=1 cpw= tcid=2 tcpw=talk oldname=\\/Ordner newname=\\/O"),
              kOk);
    // Moving /Ordner took its contents along, so channel 1's root is empty and channel 2 holds a
    // and c under /O.
    EXPECT_EQ(q->Cmd("ftgetfilelist cid=1 cpw= path=\\/"), kEmpty);
    std::vector<Entry> moved = ParseData(q->Cmd("ftgetfilelist cid=2 cpw=talk path=\\/O\\/"));
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(Value(moved[0], "name"), "a");
    EXPECT_EQ(Value(moved[1], "name"), "c");

    // Delete: missing names refuse the whole command; a directory goes with its contents.
    EXPECT_EQ(q->Cmd("ftdeletefile cid=2 cpw=talk name=\\/O\\/a|name=\\/fehlt"),
              "error id=2051 msg=file\\snot\\sfound\n\r");
    EXPECT_EQ(q->Cmd("ftdeletefile cid=2 cpw=talk name=\\/O\\/a|name=\\/O\\/c"), kOk);
    EXPECT_EQ(q->Cmd("ftgetfilelist cid=2 cpw=talk path=\\/O"), kEmpty);
    // Deleting the directory itself makes its path invalid afterwards.
    EXPECT_EQ(q->Cmd("ftdeletefile cid=2 cpw=talk name=\\/O"), kOk);
    EXPECT_EQ(q->Cmd("ftgetfilelist cid=2 cpw=talk path=\\/O"),
              "error id=2054 msg=invalid\\sfile\\spath\n\r");
}

// The library's commands and its transfer connection against the simulator, end to end.
TEST_F(Ts3SimTest, FileTransferThroughTheLibrary) {
    TKestrunTS3 S(u"127.0.0.1", static_cast<std::uint16_t>(sim_.port()));
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Login(u"serveradmin", u"secret");
    S.UseByServerID(1);
    const std::string file = Bytes(1'500'000);
    // TFileTransfer gets only the host; the port and key come from each TFtInitResponse passed to
    // Upload and Download.
    TFileTransfer T(u"127.0.0.1");

    S.FtCreateDir(2, u"talk", u"/Mein Ordner");
    TFtInitResponse up;
    S.FtInitUpload(7, u"/Mein Ordner/Grüße.bin", 2, u"talk", static_cast<std::int64_t>(file.size()),
                   false, false, up);
    EXPECT_EQ(up.clientftfid, 7);
    // seekpos_or_size holds seekpos for an upload (0 here) and the file size for a download
    // (1,500,000 below).
    EXPECT_EQ(up.seekpos_or_size, 0);
    std::istringstream source(file);
    T.Upload(up, source, static_cast<std::int64_t>(file.size()));

    TFtGetFileListResponse list;
    S.FtGetFileList(2, u"talk", u"/Mein Ordner/", list);
    EXPECT_EQ(list.cid, 2);
    EXPECT_EQ(list.path, u"/Mein Ordner/");
    // The list holds names without the path; type true stands for a file, type 1 on the wire.
    EXPECT_EQ(list.name, std::vector<std::u16string>{u"Grüße.bin"});
    EXPECT_EQ(list.size, std::vector<std::int64_t>{1'500'000});
    EXPECT_EQ(list.type, std::vector<bool>{true});

    TFtGetFileInfoResponse info;
    S.FtGetFileInfoSingle(2, u"talk", u"/Mein Ordner/Grüße.bin", info);
    EXPECT_EQ(info.size, std::vector<std::int64_t>{1'500'000});

    TFtInitResponse down;
    S.FtInitDownload(8, u"/Mein Ordner/Grüße.bin", 2, u"talk", 0, down);
    EXPECT_EQ(down.seekpos_or_size, 1'500'000);
    std::ostringstream target;
    T.Download(down, target);
    // Comparing the strings with == keeps a mismatch from printing 1.5 MB of binary data.
    EXPECT_TRUE(target.str() == file);

    // Moves the file from password channel 2 to the root of channel 1, whose password is empty, so
    // it can then be deleted there.
    S.FtRenameFile(2, u"talk", 1, u"", u"/Mein Ordner/Grüße.bin", u"/g.bin");
    S.FtDeleteFileSingle(1, u"/g.bin");
    // With this set, FtList is expected to return without throwing when no transfer runs, leaving
    // clid empty.
    S.FIgnoreEmptyResult = true;
    TFtListResponse running;
    S.FtList(running);
    EXPECT_TRUE(running.clid.empty());
    // The file was deleted, so asking for its information raises TTS3Error.
    EXPECT_THROW(S.FtGetFileInfoSingle(1, u"/g.bin", info), KestrunTS3A::TTS3Error);
}

}  // namespace
