// File transfer against scripted loopback peers: the exact bytes of every command, how replies
// written as a server writes them land in the records, refused transfers, and the transfer
// connection moving bytes to and from a peer that follows a script.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_test.h"
#include "loopback_server.h"
#include "query/session.h"
#include "query/traffic_log.h"

namespace KestrunTS3A {
namespace {

const std::string Ok = "error id=0 msg=ok\n\r";
const std::string EmptyResult = "error id=1281 msg=database\\sempty\\sresult\\sset\n\r";
const std::string Refused =
    "error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=0\n\r";

class FileTransfer : public Testing::TCommandTest {};

TEST_F(FileTransfer, SendsExactBytes) {
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&)> Call;
        std::string Bytes;
    };
    TFtInitResponse Init;
    TFtListResponse List;
    TFtGetFileListResponse Files;
    TFtGetFileInfoResponse Info;
    const std::vector<TCase> Cases = {
        {"ftinitupload, password, umlauts and blanks, both flags",
         [&](TKestrunTS3& S) {
             S.FtInitUpload(65535, u"/Bilder/Grüße an alle.png", 2, u"geh eim|1", 1048576, true,
                            true, Init);
         },
         "ftinitupload clientftfid=65535 name=\\/Bilder\\/Gr\xc3\xbc\xc3\x9f"
         "e\\san\\salle.png cid=2 cpw=geh\\seim\\p1 size=1048576 overwrite=1 resume=1\n\r"},
        {"ftinitupload without password sends cpw empty, flags as 0",
         [&](TKestrunTS3& S) { S.FtInitUpload(0, u"/a.txt", 1, 0, false, false, Init); },
         "ftinitupload clientftfid=0 name=\\/a.txt cid=1 cpw= size=0 overwrite=0 resume=0\n\r"},
        {"ftinitupload, overwrite only",
         [&](TKestrunTS3& S) { S.FtInitUpload(7, u"/a", 1, u"", 5, true, false, Init); },
         "ftinitupload clientftfid=7 name=\\/a cid=1 cpw= size=5 overwrite=1 resume=0\n\r"},
        {"ftinitdownload with password and seek position",
         [&](TKestrunTS3& S) { S.FtInitDownload(1, u"/Ordner 1/ä.txt", 3, u"pw", 4096, Init); },
         "ftinitdownload clientftfid=1 name=\\/Ordner\\s1\\/\xc3\xa4.txt cid=3 cpw=pw "
         "seekpos=4096\n\r"},
        {"ftinitdownload without password",
         [&](TKestrunTS3& S) { S.FtInitDownload(65535, u"/x", 9, 0, Init); },
         "ftinitdownload clientftfid=65535 name=\\/x cid=9 cpw= seekpos=0\n\r"},
        {"ftlist", [&](TKestrunTS3& S) { S.FtList(List); }, "ftlist\n\r"},
        {"ftgetfilelist with password",
         [&](TKestrunTS3& S) { S.FtGetFileList(2, u"a b", u"/Mein Ordner/", Files); },
         "ftgetfilelist cid=2 cpw=a\\sb path=\\/Mein\\sOrdner\\/\n\r"},
        {"ftgetfilelist without password", [&](TKestrunTS3& S) { S.FtGetFileList(1, u"/", Files); },
         "ftgetfilelist cid=1 cpw= path=\\/\n\r"},
        {"ftgetfileinfo batched: three files in two channels",
         [&](TKestrunTS3& S) {
             S.FtGetFileInfo({1, 2, 1}, {u"", u"geh eim", u""}, {u"/a", u"/b c", u"/Ü"}, Info);
         },
         "ftgetfileinfo cid=1 cpw= name=\\/a|cid=2 cpw=geh\\seim name=\\/b\\sc|cid=1 cpw= "
         "name=\\/\xc3\x9c\n\r"},
        {"ftgetfileinfo batched, no channel ids: the trailing blank alone",
         [&](TKestrunTS3& S) { S.FtGetFileInfo(Int64Array{}, StringArray{}, StringArray{}, Info); },
         "ftgetfileinfo \n\r"},
        {"ftgetfileinfo batched without passwords: cpw empty in every entry",
         [&](TKestrunTS3& S) {
             S.FtGetFileInfo(Int64Array{4, 5}, {u"/a", u"/b"}, Info);
         },
         "ftgetfileinfo cid=4 cpw= name=\\/a|cid=5 cpw= name=\\/b\n\r"},
        {"ftgetfileinfo for one channel and two names: one entry",
         [&](TKestrunTS3& S) {
             S.FtGetFileInfo(3, u"pw", {u"/a b", u"/c"}, Info);
         },
         "ftgetfileinfo cid=3 cpw=pw name=\\/a\\sb name=\\/c\n\r"},
        {"ftgetfileinfo for one channel without password",
         [&](TKestrunTS3& S) { S.FtGetFileInfo(3, StringArray{u"/a"}, Info); },
         "ftgetfileinfo cid=3 cpw= name=\\/a\n\r"},
        {"ftgetfileinfo for one channel, no names",
         [&](TKestrunTS3& S) { S.FtGetFileInfo(3, u"", StringArray{}, Info); },
         "ftgetfileinfo cid=3 cpw= \n\r"},
        {"ftgetfileinfo single with a blank in the name",
         [&](TKestrunTS3& S) { S.FtGetFileInfoSingle(2, u"x", u"/mein bild.png", Info); },
         "ftgetfileinfo cid=2 cpw=x name=\\/mein\\sbild.png\n\r"},
        {"ftgetfileinfo single without password",
         [&](TKestrunTS3& S) { S.FtGetFileInfoSingle(2, u"/a", Info); },
         "ftgetfileinfo cid=2 cpw= name=\\/a\n\r"},
        {"ftstop, delete false", [](TKestrunTS3& S) { S.FtStop(5, false); },
         "ftstop serverftfid=5 delete=0\n\r"},
        {"ftstop, delete true", [](TKestrunTS3& S) { S.FtStop(-1, true); },
         "ftstop serverftfid=-1 delete=1\n\r"},
        {"ftdeletefile, two names as entries",
         [](TKestrunTS3& S) {
             S.FtDeleteFile(2, u"pw", {u"/a b", u"/c|d"});
         },
         "ftdeletefile cid=2 cpw=pw name=\\/a\\sb|name=\\/c\\pd\n\r"},
        {"ftdeletefile, no names", [](TKestrunTS3& S) { S.FtDeleteFile(2, u"", StringArray{}); },
         "ftdeletefile cid=2 cpw= \n\r"},
        {"ftdeletefile single", [](TKestrunTS3& S) { S.FtDeleteFileSingle(2, u"pw", u"/x y"); },
         "ftdeletefile cid=2 cpw=pw name=\\/x\\sy\n\r"},
        {"ftdeletefile without password",
         [](TKestrunTS3& S) {
             S.FtDeleteFile(2, StringArray{u"/a", u"/b"});
         },
         "ftdeletefile cid=2 cpw= name=\\/a|name=\\/b\n\r"},
        {"ftdeletefile single without password",
         [](TKestrunTS3& S) { S.FtDeleteFileSingle(2, u"/a"); },
         "ftdeletefile cid=2 cpw= name=\\/a\n\r"},
        {"ftcreatedir", [](TKestrunTS3& S) { S.FtCreateDir(1, u"p w", u"/Neuer Ordner"); },
         "ftcreatedir cid=1 cpw=p\\sw dirname=\\/Neuer\\sOrdner\n\r"},
        {"ftrenamefile within a channel",
         [](TKestrunTS3& S) { S.FtRenameFile(1, u"pw", u"/alt.txt", u"/Neu/ö.txt"); },
         "ftrenamefile cid=1 cpw=pw oldname=\\/alt.txt newname=\\/Neu\\/\xc3\xb6.txt\n\r"},
        {"ftrenamefile into another channel",
         [](TKestrunTS3& S) { S.FtRenameFile(1, u"a", 2, u"b c", u"/x", u"/y"); },
         "ftrenamefile cid=1 cpw=a tcid=2 tcpw=b\\sc oldname=\\/x newname=\\/y\n\r"},
        {"ftrenamefile within a channel without password",
         [](TKestrunTS3& S) { S.FtRenameFile(1, u"/x", u"/y"); },
         "ftrenamefile cid=1 cpw= oldname=\\/x newname=\\/y\n\r"},
        {"ftrenamefile into another channel without passwords",
         [](TKestrunTS3& S) { S.FtRenameFile(1, 2, u"/x", u"/y"); },
         "ftrenamefile cid=1 cpw= tcid=2 tcpw= oldname=\\/x newname=\\/y\n\r"},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(Exchange(Ok, [&] { C.Call(S); }), C.Bytes) << C.Name;
    }
}

// Every shorter form reaches the full form through the overridable operation.
TEST_F(FileTransfer, ShorterFormsCallTheFullFormThroughDispatch) {
    struct TCounting : TKestrunTS3 {
        using TKestrunTS3::FtDeleteFile;
        using TKestrunTS3::FtGetFileInfo;
        using TKestrunTS3::FtGetFileList;
        using TKestrunTS3::FtInitDownload;
        using TKestrunTS3::FtInitUpload;
        using TKestrunTS3::FtRenameFile;
        using TKestrunTS3::TKestrunTS3;
        int Uploads = 0, Downloads = 0, Lists = 0, Infos = 0, Deletes = 0, Renames = 0;
        void FtInitUpload(std::uint16_t, std::u16string_view, std::int64_t, std::u16string_view,
                          std::int64_t, bool, bool, TFtInitResponse&) override {
            ++Uploads;
        }
        void FtInitDownload(std::uint16_t, std::u16string_view, std::int64_t, std::u16string_view,
                            std::int64_t, TFtInitResponse&) override {
            ++Downloads;
        }
        void FtGetFileList(std::int64_t, std::u16string_view, std::u16string_view,
                           TFtGetFileListResponse&) override {
            ++Lists;
        }
        void FtGetFileInfo(const Int64Array&, const StringArray&, const StringArray&,
                           TFtGetFileInfoResponse&) override {
            ++Infos;
        }
        void FtGetFileInfo(std::int64_t, std::u16string_view, const StringArray&,
                           TFtGetFileInfoResponse&) override {
            ++Infos;
        }
        void FtDeleteFile(std::int64_t, std::u16string_view, const StringArray&) override {
            ++Deletes;
        }
        void FtRenameFile(std::int64_t, std::u16string_view, std::u16string_view,
                          std::u16string_view) override {
            ++Renames;
        }
        void FtRenameFile(std::int64_t, std::u16string_view, std::int64_t, std::u16string_view,
                          std::u16string_view, std::u16string_view) override {
            ++Renames;
        }
    };
    TCounting C(u"127.0.0.1", Server.Port());
    TFtInitResponse Init;
    TFtGetFileListResponse Files;
    TFtGetFileInfoResponse Info;
    C.FtInitUpload(1, u"/a", 1, 0, false, false, Init);
    C.FtInitDownload(1, u"/a", 1, 0, Init);
    C.FtGetFileList(1, u"/", Files);
    C.FtGetFileInfo(Int64Array{1}, StringArray{u"/a"}, Info);
    C.FtGetFileInfo(1, StringArray{u"/a"}, Info);
    C.FtGetFileInfoSingle(1, u"pw", u"/a", Info);
    C.FtGetFileInfoSingle(1, u"/a", Info);
    C.FtDeleteFile(1, StringArray{u"/a"});
    C.FtDeleteFileSingle(1, u"pw", u"/a");
    C.FtDeleteFileSingle(1, u"/a");
    C.FtRenameFile(1, u"/a", u"/b");
    C.FtRenameFile(1, 2, u"/a", u"/b");
    EXPECT_EQ(C.Uploads, 1);
    EXPECT_EQ(C.Downloads, 1);
    EXPECT_EQ(C.Lists, 1);
    EXPECT_EQ(C.Infos, 4);
    EXPECT_EQ(C.Deletes, 3);
    EXPECT_EQ(C.Renames, 2);
    EXPECT_EQ(Server.Received(), "");  // nothing went past the overrides
}

// The batched form takes its count from the channel ids; shorter password or name lists are
// refused before a byte is sent, and the record stays as it was.
TEST_F(FileTransfer, BatchedInfoRefusesShortListsBeforeSending) {
    TFtGetFileInfoResponse Info;
    Info.name = {u"alt"};
    try {
        S.FtGetFileInfo({1, 2}, {u""}, {u"/a", u"/b"}, Info);
        FAIL() << "no exception";
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(),
                  u"„ChannelPasswords“ hat 1 Einträge, es sind aber 2 Kanäle angegeben; der "
                  u"Befehl „ftgetfileinfo“ wurde nicht gesendet.");
    }
    EXPECT_THROW(S.FtGetFileInfo({1, 2}, {u"", u""}, {u"/a"}, Info), EListError);
    EXPECT_THROW(S.FtGetFileInfo(Int64Array{1, 2}, {u"/a"}, Info), EListError);
    EXPECT_EQ(Info.name, StringArray{u"alt"});
    // Longer lists are fine: the surplus is not sent.
    EXPECT_EQ(Exchange(Ok,
                       [&] {
                           S.FtGetFileInfo(Int64Array{7}, {u"p", u"q"}, {u"/a", u"/b"}, Info);
                       }),
              "ftgetfileinfo cid=7 cpw=p name=\\/a\n\r");
    EXPECT_EQ(Server.Received(), "ftgetfileinfo cid=7 cpw=p name=\\/a\n\r");
}

TEST_F(FileTransfer, InitRepliesFillTheRecord) {
    TFtInitResponse R;
    Exchange(
        "clientftfid=1 serverftfid=7 ftkey=Ab\\/9xYz+12 port=30033 seekpos=512 ip=0.0.0.0,::\n\r" +
            Ok,
        [&] { S.FtInitUpload(1, u"/a", 1, 1024, false, true, R); });
    EXPECT_EQ(R.clientftfid, 1);
    EXPECT_EQ(R.serverftfid, 7);
    EXPECT_EQ(R.ftkey, u"Ab/9xYz+12");
    EXPECT_EQ(R.port, 30033);
    EXPECT_EQ(R.ip, u"0.0.0.0,::");
    EXPECT_EQ(R.seekpos_or_size, 512);  // an upload takes seekpos

    // A download takes size, and not seekpos even when the reply holds one.
    Exchange(
        "clientftfid=2 serverftfid=8 ftkey=k port=70000 ip=127.0.0.1 seekpos=3 "
        "size=123456789012\n\r" +
            Ok,
        [&] { S.FtInitDownload(2, u"/a", 1, 0, R); });
    EXPECT_EQ(R.clientftfid, 2);
    EXPECT_EQ(R.port, 70000 - 65536);  // the low 16 bits
    EXPECT_EQ(R.seekpos_or_size, 123456789012);

    // Missing keys take the defaults; the port is the low 16 bits of -1.
    Exchange("ftkey=k\n\r" + Ok, [&] { S.FtInitUpload(3, u"/a", 1, 0, false, false, R); });
    EXPECT_EQ(R.clientftfid, -1);
    EXPECT_EQ(R.serverftfid, -1);
    EXPECT_EQ(R.port, 65535);
    EXPECT_EQ(R.ip, u"");
    EXPECT_EQ(R.seekpos_or_size, -1);
}

// The server accepted the command but refused the transfer: a status in the data line.
TEST_F(FileTransfer, RefusedTransferRaisesFtInitErrorAndLeavesTheRecord) {
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&, TFtInitResponse&)> Call;
    };
    const std::vector<TCase> Cases = {
        {"upload", [](TKestrunTS3& S,
                      TFtInitResponse& R) { S.FtInitUpload(1, u"/a", 1, 10, false, false, R); }},
        {"download",
         [](TKestrunTS3& S, TFtInitResponse& R) { S.FtInitDownload(1, u"/a", 1, 0, R); }},
    };
    for (const TCase& C : Cases) {
        TFtInitResponse R;
        R.ftkey = u"alt";
        R.port = 1;
        try {
            Exchange("clientftfid=1 status=2051 msg=file\\snot\\sfound size=4096\n\r" + Ok,
                     [&] { C.Call(S, R); });
            ADD_FAILURE() << C.Name << ": no exception";
        } catch (const TTS3FtInitError& E) {
            EXPECT_EQ(E.ErrorRecord.status, 2051) << C.Name;
            EXPECT_EQ(E.ErrorRecord.msg, u"file not found") << C.Name;
            EXPECT_EQ(E.ErrorRecord.size, 4096) << C.Name;
            EXPECT_EQ(E.Message(),
                      u"Es konnte kein Dateiübertragungs-Schlüssel angefordert werden.\r\n"
                      u"Status: 2051\r\nFehlertext: file not found\r\nDateigröße: 4096 Bytes")
                << C.Name;
        }
        EXPECT_EQ(R.ftkey, u"alt") << C.Name;
        EXPECT_EQ(R.port, 1) << C.Name;
    }
    // A status of 0 is a refusal too; an error line wins before the status is looked at.
    TFtInitResponse R;
    EXPECT_THROW(
        Exchange("status=0 msg size\n\r" + Ok, [&] { S.FtInitDownload(1, u"/a", 1, 0, R); }),
        TTS3FtInitError);
    EXPECT_THROW(
        Exchange("status=2051\n\r" + Refused, [&] { S.FtInitDownload(1, u"/a", 1, 0, R); }),
        TTS3Error);
}

TEST_F(FileTransfer, FtListColumns) {
    TFtListResponse R;
    Exchange(
        "clid=5 cldbid=17 path=files\\/virtualserver_1\\/channel_2 name=Gr\xc3\xbc\xc3\x9f"
        "e\\s1.png size=4096 sizedone=1024 clientftfid=1 serverftfid=7 sender=1 status=1 "
        "current_speed=2048.5 average_speed=0.25 runtime=3|"
        "clid=6 cldbid=18 path name=b size=10 sizedone=0 clientftfid=2 serverftfid=8 sender=0 "
        "status=0 current_speed=0 runtime=0|"
        "clid=7 speedlimit=3 current_speed\n\r" +
            Ok,
        [&] { S.FtList(R); });
    EXPECT_EQ(R.clid, (Int64Array{5, 6, 7}));
    EXPECT_EQ(R.cldbid, (Int64Array{17, 18, -1}));
    EXPECT_EQ(R.path, (StringArray{u"files/virtualserver_1/channel_2", u"", u""}));
    EXPECT_EQ(R.name, (StringArray{u"Grüße 1.png", u"b", u""}));
    EXPECT_EQ(R.size, (Int64Array{4096, 10, -1}));
    EXPECT_EQ(R.sizedone, (Int64Array{1024, 0, -1}));
    EXPECT_EQ(R.clientftfid, (Int64Array{1, 2, -1}));
    EXPECT_EQ(R.serverftfid, (Int64Array{7, 8, -1}));
    EXPECT_EQ(R.sender, (BooleanArray{true, false, false}));
    EXPECT_EQ(R.status, (ByteArray{1, 0, 255}));
    // A missing speed is -1.0; the key alone without a value is -2.0.
    EXPECT_EQ(R.current_speed, (DoubleArray{2048.5, 0.0, -2.0}));
    EXPECT_EQ(R.average_speed, (DoubleArray{0.25, -1.0, -1.0}));
    EXPECT_EQ(R.runtime, (Int64Array{3, 0, -1}));

    // An empty list passes only with the setting, and then empties every column.
    EXPECT_THROW(Exchange(EmptyResult, [&] { S.FtList(R); }), TTS3Error);
    EXPECT_EQ(R.clid.size(), 3u);
    S.FIgnoreEmptyResult = true;
    Exchange(EmptyResult, [&] { S.FtList(R); });
    EXPECT_TRUE(R.clid.empty());
    EXPECT_TRUE(R.path.empty());
    EXPECT_TRUE(R.sender.empty());
    EXPECT_TRUE(R.status.empty());
    EXPECT_TRUE(R.current_speed.empty());
    EXPECT_TRUE(R.runtime.empty());
}

TEST_F(FileTransfer, FtGetFileListTakesChannelAndPathFromTheirFirstOccurrence) {
    TFtGetFileListResponse R;
    Exchange(
        "cid=2 path=\\/Mein\\sOrdner\\/ name=Bilder size=0 datetime=1700000000 type=0|"
        "name=a\\sb.png size=563783 datetime=1700000001 type=1 incompletesize=1024 cid=3 "
        "path=\\/anders|name=ohne size=1\n\r" +
            Ok,
        [&] { S.FtGetFileList(2, u"/Mein Ordner/", R); });
    EXPECT_EQ(R.cid, 2);
    EXPECT_EQ(R.path, u"/Mein Ordner/");
    EXPECT_EQ(R.name, (StringArray{u"Bilder", u"a b.png", u"ohne"}));
    EXPECT_EQ(R.size, (Int64Array{0, 563783, 1}));
    EXPECT_EQ(R.datetime, (Int64Array{1700000000, 1700000001, -1}));
    EXPECT_EQ(R.type, (BooleanArray{false, true, false}));
    EXPECT_EQ(R.incompletesize, (Int64Array{-1, 1024, -1}));

    // A refusal writes nothing.
    EXPECT_THROW(
        Exchange("error id=781 msg=invalid\\spassword\n\r", [&] { S.FtGetFileList(2, u"/", R); }),
        TTS3Error);
    EXPECT_EQ(R.cid, 2);
    EXPECT_EQ(R.name.size(), 3u);
}

TEST_F(FileTransfer, FtGetFileInfoColumns) {
    TFtGetFileInfoResponse R;
    Exchange(
        "cid=1 name=\\/a\\sb size=10 datetime=1700000000|cid=2 name=\\/\xc3\x9c size=0 "
        "datetime=1700000001|cid=1 name=\\/c\n\r" +
            Ok,
        [&] {
            S.FtGetFileInfo({1, 2, 1}, {u"", u"", u""}, {u"/a b", u"/Ü", u"/c"}, R);
        });
    EXPECT_EQ(R.cid, (Int64Array{1, 2, 1}));
    EXPECT_EQ(R.name, (StringArray{u"/a b", u"/Ü", u"/c"}));
    EXPECT_EQ(R.size, (Int64Array{10, 0, -1}));
    EXPECT_EQ(R.datetime, (Int64Array{1700000000, 1700000001, -1}));
}

// Channel passwords and transfer keys are secrets in both directions, also in the later entries
// of a batched line.
TEST_F(FileTransfer, PasswordsAndKeysNeverReachTheLogInClear) {
    TFtInitResponse Init;
    TFtGetFileInfoResponse Info;
    std::string Traffic;
    const std::string InitReply =
        "clientftfid=1 serverftfid=7 ftkey=Ab\\/9xYz+12 port=30033 seekpos=0 ip=::1\n\r" + Ok;
    Traffic += Exchange(InitReply,
                        [&] { S.FtInitUpload(1, u"/a", 1, u"geh eim", 5, true, false, Init); }) +
               InitReply;
    Traffic += Exchange(Ok, [&] { S.FtGetFileInfo({1, 2}, {u"x", u"y z"}, {u"/a", u"/b"}, Info); });
    Traffic += Exchange(Ok, [&] { S.FtRenameFile(1, u"p", 2, u"q", u"/a", u"/b"); });
    TSecretMasker Masker;
    std::string Logged;
    Masker.Feed(Traffic, Logged);
    Masker.Flush(Logged);
    EXPECT_EQ(Logged,
              "ftinitupload clientftfid=1 name=\\/a cid=1 cpw=*** size=5 overwrite=1 resume=0\n\r"
              "clientftfid=1 serverftfid=7 ftkey=*** port=30033 seekpos=0 ip=::1\n\r"
              "error id=0 msg=ok\n\r"
              "ftgetfileinfo cid=1 cpw=*** name=\\/a|cid=2 cpw=*** name=\\/b\n\r"
              "ftrenamefile cid=1 cpw=*** tcid=2 tcpw=*** oldname=\\/a newname=\\/b\n\r");
}

}  // namespace
}  // namespace KestrunTS3A
