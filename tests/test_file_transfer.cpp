// File transfer against scripted loopback peers: the exact bytes of every command, how replies
// written as a server writes them land in the records, refused transfers, and the transfer
// connection moving bytes to and from a peer that follows a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command_test.h"
#include "helper_system.h"
#include "loopback_server.h"
#include "query/file_transfer.h"
#include "query/session.h"
#include "query/traffic_log.h"

namespace KestrunTS3A {
namespace {

// Every reply and command in this file ends with "\n\r", line feed first; Ok is the closing line
// of a command that succeeded.
const std::string Ok = "error id=0 msg=ok\n\r";
// FtList refuses a reply with this error line unless FIgnoreEmptyResult is set, as FtListColumns
// shows.
const std::string EmptyResult = "error id=1281 msg=database\\sempty\\sresult\\sset\n\r";
// An error line with a nonzero id. It follows a data line that carries a status, to show that the
// error line decides the exception.
const std::string Refused =
    "error id=2568 msg=insufficient\\sclient\\spermissions failed_permid=0\n\r";

// The tests use the fixture's session S, its scripted Server and Exchange. Exchange plays the
// given reply and returns the bytes the client wrote during the action.
class FileTransfer : public Testing::TCommandTest {};

// Each case calls one overload and compares the exact command line. The escaping seen throughout
// turns a blank into \s, a slash into \/ and a pipe into \p, so "geh eim|1" goes out as
// "geh\seim\p1". Text outside ASCII goes out as its UTF-8 bytes.
TEST_F(FileTransfer, SendsExactBytes) {
    struct TCase {
        const char* Name;
        std::function<void(TKestrunTS3&)> Call;
        std::string Bytes;
    };
    // All cases share these response records; only the bytes sent are checked, not what the
    // records hold.
    TFtInitResponse Init;
    TFtListResponse List;
    TFtGetFileListResponse Files;
    TFtGetFileInfoResponse Info;
    const std::vector<TCase> Cases = {
        {"ftinitupload, password, umlauts and blanks, both flags",
         [&](TKestrunTS3& S) {
             // Both flags true come out as overwrite=1 resume=1, and the size is written as a
             // plain decimal number.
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
             // Three channel ids give three entries joined by "|", each with its own cid, cpw and
             // name; an empty password still writes "cpw=".
             S.FtGetFileInfo({1, 2, 1}, {u"", u"geh eim", u""}, {u"/a", u"/b c", u"/Ü"}, Info);
         },
         "ftgetfileinfo cid=1 cpw= name=\\/a|cid=2 cpw=geh\\seim name=\\/b\\sc|cid=1 cpw= "
         "name=\\/\xc3\x9c\n\r"},
        {"ftgetfileinfo batched, no channel ids: the trailing blank alone",
         [&](TKestrunTS3& S) { S.FtGetFileInfo(Int64Array{}, StringArray{}, StringArray{}, Info); },
         "ftgetfileinfo \n\r"},
        {"ftgetfileinfo batched without passwords: cpw empty in every entry",
         [&](TKestrunTS3& S) {
             // The overload without passwords writes an empty cpw for each of the two channel ids.
             S.FtGetFileInfo(Int64Array{4, 5}, {u"/a", u"/b"}, Info);
         },
         "ftgetfileinfo cid=4 cpw= name=\\/a|cid=5 cpw= name=\\/b\n\r"},
        {"ftgetfileinfo for one channel and two names: one entry",
         [&](TKestrunTS3& S) {
             // One channel with several names makes a single entry, with the name= parameters
             // separated by blanks rather than "|".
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
             // Unlike ftgetfileinfo here, ftdeletefile puts each name into its own "|" entry, and
             // the pipe inside "/c|d" is escaped as \p.
             S.FtDeleteFile(2, u"pw", {u"/a b", u"/c|d"});
         },
         "ftdeletefile cid=2 cpw=pw name=\\/a\\sb|name=\\/c\\pd\n\r"},
        {"ftdeletefile, no names", [](TKestrunTS3& S) { S.FtDeleteFile(2, u"", StringArray{}); },
         "ftdeletefile cid=2 cpw= \n\r"},
        {"ftdeletefile single", [](TKestrunTS3& S) { S.FtDeleteFileSingle(2, u"pw", u"/x y"); },
         "ftdeletefile cid=2 cpw=pw name=\\/x\\sy\n\r"},
        {"ftdeletefile without password",
         [](TKestrunTS3& S) {
             // The same entry layout as with a password, only with cpw left empty.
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
    // Ok alone answers every case, so each call succeeds and only the bytes are checked; the case
    // name tags any mismatch.
    for (const TCase& C : Cases) {
        EXPECT_EQ(Exchange(Ok, [&] { C.Call(S); }), C.Bytes) << C.Name;
    }
}

// Every shorter form reaches the full form through the overridable operation.
TEST_F(FileTransfer, ShorterFormsCallTheFullFormThroughDispatch) {
    // Overrides each full form to count calls instead of sending. The using declarations are
    // needed because an override of one overload hides the base class's other overloads of that
    // name, and those are the shorter forms under test.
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
    // Connected to the fixture's scripted server, so any command that got past an override would
    // show up in Server.Received().
    TCounting C(u"127.0.0.1", Server.Port());
    C.FPaceCommands = 0;  // no flood limit to keep to here
    TFtInitResponse Init;
    TFtGetFileListResponse Files;
    TFtGetFileInfoResponse Info;
    // Each shorter call below must land in exactly one override; the expected counts follow from
    // grouping the calls by their full form.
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
    // Four calls end in a FtGetFileInfo override: the batched and one-channel forms directly, and
    // both FtGetFileInfoSingle variants.
    EXPECT_EQ(C.Infos, 4);
    // FtDeleteFile without a password and both FtDeleteFileSingle variants make three.
    EXPECT_EQ(C.Deletes, 3);
    EXPECT_EQ(C.Renames, 2);
    EXPECT_EQ(Server.Received(), "");  // nothing went past the overrides
}

// The batched form takes its count from the channel ids; shorter password or name lists are
// refused before a byte is sent, and the record stays as it was.
TEST_F(FileTransfer, BatchedInfoRefusesShortListsBeforeSending) {
    TFtGetFileInfoResponse Info;
    // A marker value that a refused call must leave untouched.
    Info.name = {u"alt"};
    try {
        // Two channel ids against one password: the count comes from the ids, so the password list
        // is one short and the call throws before sending.
        S.FtGetFileInfo({1, 2}, {u""}, {u"/a", u"/b"}, Info);
        FAIL() << "no exception";
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(),
                  u"„ChannelPasswords“ hat 1 Einträge, es sind aber 2 Kanäle angegeben; der "
                  u"Befehl „ftgetfileinfo“ wurde nicht gesendet.");
    }
    // Here the name list is the short one; the next line does the same through the overload
    // without passwords.
    EXPECT_THROW(S.FtGetFileInfo({1, 2}, {u"", u""}, {u"/a"}, Info), EListError);
    EXPECT_THROW(S.FtGetFileInfo(Int64Array{1, 2}, {u"/a"}, Info), EListError);
    // None of the three refused calls touched the record.
    EXPECT_EQ(Info.name, StringArray{u"alt"});
    // Longer lists are fine: the surplus is not sent.
    EXPECT_EQ(Exchange(Ok,
                       [&] {
                           // One channel id with two passwords and two names: only the first of
                           // each is used, so the command holds a single entry.
                           S.FtGetFileInfo(Int64Array{7}, {u"p", u"q"}, {u"/a", u"/b"}, Info);
                       }),
              "ftgetfileinfo cid=7 cpw=p name=\\/a\n\r");
    // The server saw only this one line, so the three refused calls sent nothing at all.
    EXPECT_EQ(Server.Received(), "ftgetfileinfo cid=7 cpw=p name=\\/a\n\r");
}

TEST_F(FileTransfer, InitRepliesFillTheRecord) {
    TFtInitResponse R;
    // The ftkey value arrives escaped and is stored with \/ turned back into /. ip is kept as the
    // whole comma-separated text.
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
    // The port is stored in 16 bits, so 70000 becomes 70000 − 65536 = 4464.
    EXPECT_EQ(R.port, 70000 - 65536);  // the low 16 bits
    // The size needs more than 32 bits, and seekpos_or_size holds it in full.
    EXPECT_EQ(R.seekpos_or_size, 123456789012);

    // Missing keys take the defaults; the port is the low 16 bits of -1.
    Exchange("ftkey=k\n\r" + Ok, [&] { S.FtInitUpload(3, u"/a", 1, 0, false, false, R); });
    // Only ftkey was present, so the ids and seekpos_or_size fall back to -1.
    EXPECT_EQ(R.clientftfid, -1);
    EXPECT_EQ(R.serverftfid, -1);
    // -1 cut to 16 bits is 0xFFFF, which is 65535.
    EXPECT_EQ(R.port, 65535);
    EXPECT_EQ(R.ip, u"");
    EXPECT_EQ(R.seekpos_or_size, -1);
}

// The server accepted the command but refused the transfer: a status in the data line.
TEST_F(FileTransfer, RefusedTransferRaisesFtInitErrorAndLeavesTheRecord) {
    // Both transfer directions must react the same way to a refusal carried in the data line.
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
        // Marker values that must survive the refused call.
        R.ftkey = u"alt";
        R.port = 1;
        try {
            // The data line carries status and msg instead of a key. The exception's record takes
            // the status, the unescaped msg and the size, and its message lists all three.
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
        // A refused transfer leaves the response record that was passed in as it was.
        EXPECT_EQ(R.ftkey, u"alt") << C.Name;
        EXPECT_EQ(R.port, 1) << C.Name;
    }
    // A status of 0 is a refusal too; an error line wins before the status is looked at.
    TFtInitResponse R;
    // "msg" and "size" appear as keys without values; a status of 0 still counts as a refusal and
    // raises TTS3FtInitError.
    EXPECT_THROW(
        Exchange("status=0 msg size\n\r" + Ok, [&] { S.FtInitDownload(1, u"/a", 1, 0, R); }),
        TTS3FtInitError);
    // The nonzero error line after the status line is raised as TTS3Error, so the status in the
    // data line does not decide here.
    EXPECT_THROW(
        Exchange("status=2051\n\r" + Refused, [&] { S.FtInitDownload(1, u"/a", 1, 0, R); }),
        TTS3Error);
}

TEST_F(FileTransfer, FtListColumns) {
    TFtListResponse R;
    // The reply splits into three rows at "|". The second row has "path" without a value. The
    // third has only clid, an unknown speedlimit key and current_speed without a value, which
    // exercises every default.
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
    // A missing integer entry reads -1.
    EXPECT_EQ(R.cldbid, (Int64Array{17, 18, -1}));
    // A key without a value and a missing key both give an empty string.
    EXPECT_EQ(R.path, (StringArray{u"files/virtualserver_1/channel_2", u"", u""}));
    EXPECT_EQ(R.name, (StringArray{u"Grüße 1.png", u"b", u""}));
    EXPECT_EQ(R.size, (Int64Array{4096, 10, -1}));
    EXPECT_EQ(R.sizedone, (Int64Array{1024, 0, -1}));
    EXPECT_EQ(R.clientftfid, (Int64Array{1, 2, -1}));
    EXPECT_EQ(R.serverftfid, (Int64Array{7, 8, -1}));
    // A missing sender reads false.
    EXPECT_EQ(R.sender, (BooleanArray{true, false, false}));
    // The status column holds bytes, so a missing status, -1, shows up as 255.
    EXPECT_EQ(R.status, (ByteArray{1, 0, 255}));
    // A missing speed is -1.0; the key alone without a value is -2.0.
    EXPECT_EQ(R.current_speed, (DoubleArray{2048.5, 0.0, -2.0}));
    EXPECT_EQ(R.average_speed, (DoubleArray{0.25, -1.0, -1.0}));
    // runtime=0 stays 0; only the missing third entry is -1.
    EXPECT_EQ(R.runtime, (Int64Array{3, 0, -1}));

    // An empty list passes only with the setting, and then empties every column.
    EXPECT_THROW(Exchange(EmptyResult, [&] { S.FtList(R); }), TTS3Error);
    EXPECT_EQ(R.clid.size(), 3u);
    // With the flag set, the same reply is accepted, and every column is cleared rather than
    // keeping the old rows.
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
    // cid and path appear in the first row and again, with other values, in the second. Only the
    // first occurrence is kept, so cid stays 2 and path stays "/Mein Ordner/". The third row lacks
    // datetime, type and incompletesize.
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
    // type=0 reads false, type=1 reads true, and a missing type reads false.
    EXPECT_EQ(R.type, (BooleanArray{false, true, false}));
    EXPECT_EQ(R.incompletesize, (Int64Array{-1, 1024, -1}));

    // A refusal writes nothing.
    EXPECT_THROW(
        Exchange("error id=781 msg=invalid\\spassword\n\r", [&] { S.FtGetFileList(2, u"/", R); }),
        TTS3Error);
    // The refused call leaves cid and all three rows from the previous reply in place.
    EXPECT_EQ(R.cid, 2);
    EXPECT_EQ(R.name.size(), 3u);
}

TEST_F(FileTransfer, FtGetFileInfoColumns) {
    TFtGetFileInfoResponse R;
    // The third row has no size or datetime, so both read -1; names come back unescaped, including
    // the UTF-8 "Ü".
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
    // Traffic is built as a log would see it: Exchange returns what the client wrote, and the init
    // reply is added by hand so the masker also sees the ftkey coming back from the server.
    Traffic += Exchange(InitReply,
                        [&] { S.FtInitUpload(1, u"/a", 1, u"geh eim", 5, true, false, Init); }) +
               InitReply;
    // Two batched entries, each with its own cpw; the second must be masked as well as the first.
    Traffic += Exchange(Ok, [&] { S.FtGetFileInfo({1, 2}, {u"x", u"y z"}, {u"/a", u"/b"}, Info); });
    // Both cpw and tcpw of the cross-channel rename must be masked.
    Traffic += Exchange(Ok, [&] { S.FtRenameFile(1, u"p", 2, u"q", u"/a", u"/b"); });
    TSecretMasker Masker;
    std::string Logged;
    // Feed takes all the traffic in one piece, and Flush follows so that the comparison covers the
    // whole masked text.
    Masker.Feed(Traffic, Logged);
    Masker.Flush(Logged);
    // Each secret value becomes "***" while keys, ids and names stay readable. Only one Ok appears
    // because the other replies were not added to Traffic.
    EXPECT_EQ(Logged,
              "ftinitupload clientftfid=1 name=\\/a cid=1 cpw=*** size=5 overwrite=1 resume=0\n\r"
              "clientftfid=1 serverftfid=7 ftkey=*** port=30033 seekpos=0 ip=::1\n\r"
              "error id=0 msg=ok\n\r"
              "ftgetfileinfo cid=1 cpw=*** name=\\/a|cid=2 cpw=*** name=\\/b\n\r"
              "ftrenamefile cid=1 cpw=*** tcid=2 tcpw=*** oldname=\\/a newname=\\/b\n\r");
}

// ---- The transfer connection ----------------------------------------------------------------

// A transfer peer on loopback: accepts one connection and runs a script on it, with helpers that
// read and write raw bytes. It knows nothing of the library.
class TTransferPeer {
  public:
    using TSocket = Testing::System::TSocket;

    // Binds a loopback listener on port 0, so the system picks a free port and writes it to FPort.
    // The thread waits up to 5 s for a connection or the stop waker. It runs the script only when
    // the listener became readable.
    explicit TTransferPeer(std::function<void(TSocket Conn)> Script, bool IPv6 = false) {
        namespace System = Testing::System;
        FListen = System::BindLoopback(IPv6, 0, 4, false, FPort);
        FThread = std::thread([this, Script = std::move(Script)] {
            System::TPollItem P[2]{};
            P[0].Socket = FListen;
            P[0].WantRead = true;
            P[1].Socket = FStop.Handle();
            P[1].WantRead = true;
            if (!System::Poll(P, 2, 5000) || !P[0].Readable) return;
            const TSocket Conn = System::Accept(FListen);
            if (Conn == System::KNoSocket) return;
            // Counted before the script runs, so Accepted() reports the connection even while the
            // script is still going.
            ++FAccepted;
            Script(Conn);
            // Closing after the script is what a client that is reading sees as the end of the
            // transfer.
            System::Close(Conn);
        });
    }
    // Wakes the waiting thread first, so a peer that never got a connection ends its wait early.
    // It then joins before closing the listener the thread may still be polling.
    ~TTransferPeer() {
        FStop.Wake();
        Join();
        Testing::System::Close(FListen);
    }
    std::uint16_t Port() const { return FPort; }
    int Accepted() const { return FAccepted; }
    // Waits for the script to end.
    void Join() {
        if (FThread.joinable()) FThread.join();
    }

    // Exactly N bytes, or fewer when the connection ends or 5 s pass.
    static std::string Read(TSocket Conn, std::size_t N) {
        namespace System = Testing::System;
        // Each round waits at most 5 s for data and receives no more than the remaining count,
        // capped at the buffer size, so it never reads past N. A timeout, an error or the other
        // side closing (Got of 0 or less) ends the loop with what arrived so far.
        std::string Out;
        char Buffer[65536];
        while (Out.size() < N) {
            System::TPollItem P{Conn, true};
            if (!System::Poll(&P, 1, 5000) || !P.Readable) break;
            const long Got = System::Receive(Conn, Buffer, std::min(sizeof Buffer, N - Out.size()));
            if (Got <= 0) break;
            Out.append(Buffer, static_cast<std::size_t>(Got));
        }
        return Out;
    }
    // Everything until the other side stops writing.
    static std::string ReadToEnd(TSocket Conn) { return Read(Conn, std::string::npos); }
    // Keeps sending the unsent rest, since one send may take only part of the bytes; on an error
    // it stops quietly and lets the script end.
    static void Send(TSocket Conn, std::string_view Bytes) {
        while (!Bytes.empty()) {
            const long N = Testing::System::Send(Conn, Bytes.data(), Bytes.size());
            if (N <= 0) return;
            Bytes.remove_prefix(static_cast<std::size_t>(N));
        }
    }

  private:
    // Owned by the peer and closed in the destructor after the thread has joined.
    TSocket FListen = Testing::System::KNoSocket;
    std::uint16_t FPort = 0;
    // The peer thread writes it and the test thread reads it, hence atomic.
    std::atomic<int> FAccepted{0};
    // Woken by the destructor so that the wait for a connection ends early.
    Testing::System::TWaker FStop;
    std::thread FThread;
};

// The transfer key every prepared record carries; the peers expect exactly these bytes first on
// the connection.
const std::string Key = "Ab9xYz+12/QrSt";

// Bytes that show where they came from: every position holds a different run.
std::string Content(std::size_t Size) {
    // Byte i is (i*131 + i/251) & 0xFF: i=0 gives 0, i=1 gives 131, i=2 gives 262&255 = 6, and
    // i=251 gives (32881+1)&255 = 114. The i/251 term shifts the pattern every 251 bytes, so the
    // 256-byte cycle of i*131 never repeats exactly and a misplaced block shows as a mismatch.
    std::string S(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i) S[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return S;
}

// Builds the record an ftinit reply would have filled, pointing at a local peer. For an upload
// SeekPosOrSize is where sending starts; for a download it is the full size. The default wildcard
// ip makes the transfer use the host given to TFileTransfer.
TFtInitResponse Prepared(std::uint16_t Port, std::int64_t SeekPosOrSize,
                         std::u16string IP = u"0.0.0.0") {
    TFtInitResponse R;
    R.clientftfid = 1;
    R.serverftfid = 7;
    R.ftkey = Utf8ToUtf16(Key);
    R.port = Port;
    R.ip = std::move(IP);
    R.seekpos_or_size = SeekPosOrSize;
    return R;
}

// A scratch folder of the test's own, removed with everything in it.
class TScratch {
  public:
    // Names the folder after the process's Run number and a counter within the process, so two
    // scratch folders in one run differ too.
    TScratch() {
        FPath = std::filesystem::temp_directory_path() /
                ("kts3-ft-" + std::to_string(Run) + "-" + std::to_string(++Count));
        std::filesystem::create_directories(FPath);
    }
    // Removes the folder with whatever the transfer left in it.
    ~TScratch() { std::filesystem::remove_all(FPath); }
    const std::filesystem::path& Path() const { return FPath; }
    // Sorted, so comparisons with expected name lists do not depend on directory order.
    std::vector<std::string> Names() const {
        std::vector<std::string> N;
        for (const auto& E : std::filesystem::directory_iterator(FPath))
            N.push_back(E.path().filename().string());
        std::sort(N.begin(), N.end());
        return N;
    }

  private:
    // A number of this process's own, so that suites run side by side never share a folder.
    static inline const unsigned Run = std::random_device{}();
    // Incremented for each new folder in this process.
    static inline int Count = 0;
    std::filesystem::path FPath;
};

std::string ReadFile(const std::filesystem::path& Path) {
    // Opened in binary mode, so the bytes compare exactly with what was sent.
    std::ifstream F(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
}

TEST(FileTransferConnection, WholeUploadAndDownload) {
    const std::string File = Content(700'000);  // several chunks and buffer fills
    std::vector<std::pair<std::int64_t, std::int64_t>> Calls;
    TFileTransfer T(u"127.0.0.1");
    // Records every (Done, Total) pair; returning true lets the transfer go on.
    T.FProgress = [&](std::int64_t Done, std::int64_t Total) {
        Calls.emplace_back(Done, Total);
        return true;
    };

    // Upload: the key, then every byte; the peer closes once it has them.
    std::string Got;
    {
        // The peer reads until the client closes, so Got holds everything the upload wrote.
        TTransferPeer Peer(
            [&](Testing::System::TSocket Conn) { Got = TTransferPeer::ReadToEnd(Conn); });
        // The upload starts at position 0, so every byte is sent.
        TFtInitResponse Init = Prepared(Peer.Port(), 0);
        std::istringstream Source(File);
        T.Upload(Init, Source, static_cast<std::int64_t>(File.size()));
        EXPECT_EQ(Init.ftkey, u"");  // used up
        // Waits for the peer thread, which writes Got, before Got is read.
        Peer.Join();
    }
    // The key comes first on the connection, followed directly by the file bytes.
    EXPECT_EQ(Got.size(), Key.size() + File.size());
    EXPECT_TRUE(Got == Key + File);
    // 700000 bytes take several steps, so at least a start call, a middle call and an end call are
    // expected.
    ASSERT_GE(Calls.size(), 3u);
    EXPECT_EQ(Calls.front(), (std::pair<std::int64_t, std::int64_t>{0, 700'000}));
    EXPECT_EQ(Calls.back(), (std::pair<std::int64_t, std::int64_t>{700'000, 700'000}));
    // Pairs compare by Done first and Total stays the same, so this checks that Done never goes
    // down.
    EXPECT_TRUE(std::is_sorted(Calls.begin(), Calls.end()));

    // Download into a stream and into a file: the peer reads the key, sends the bytes, closes.
    for (const bool ToFile : {false, true}) {
        TScratch Dir;
        std::string Sent;
        // A new peer for each round; it captures the first Key.size() bytes to check what comes
        // before the data.
        TTransferPeer Peer([&](Testing::System::TSocket Conn) {
            Sent = TTransferPeer::Read(Conn, Key.size());
            TTransferPeer::Send(Conn, File);
        });
        // For a download the prepared value is the full size the client expects.
        TFtInitResponse Init = Prepared(Peer.Port(), static_cast<std::int64_t>(File.size()));
        Calls.clear();
        std::string Received;
        if (ToFile) {
            T.Download(Init, Dir.Path() / "bild.png");
            // Only the target exists afterwards; no temporary file is left beside it.
            EXPECT_EQ(Dir.Names(), std::vector<std::string>{"bild.png"});
            Received = ReadFile(Dir.Path() / "bild.png");
        } else {
            std::ostringstream Target;
            T.Download(Init, Target);
            Received = Target.str();
        }
        // Waits for the peer thread before reading Sent, which that thread writes.
        Peer.Join();
        EXPECT_EQ(Sent, Key) << ToFile;
        EXPECT_TRUE(Received == File) << ToFile;
        // In both forms, the last progress call reports the whole size.
        EXPECT_EQ(Calls.back(), (std::pair<std::int64_t, std::int64_t>{700'000, 700'000}));
    }
}

// A resumed upload sends only what the server lacks; a download prepared with a position reads
// only the rest.
TEST(FileTransferConnection, ResumedUploadAndDownloadFromAPosition) {
    const std::string File = Content(10'000);
    TFileTransfer T(u"127.0.0.1");
    std::int64_t FirstDone = -1;
    // Keeps only the Done value of the first progress call.
    T.FProgress = [&](std::int64_t Done, std::int64_t) {
        if (FirstDone < 0) FirstDone = Done;
        return true;
    };
    std::string Got;
    {
        TTransferPeer Peer(
            [&](Testing::System::TSocket Conn) { Got = TTransferPeer::ReadToEnd(Conn); });
        // 4096 is the position the server already has, so the upload starts there.
        TFtInitResponse Init = Prepared(Peer.Port(), 4096);
        std::istringstream Source(File);
        T.Upload(Init, Source, 10'000);
        Peer.Join();
    }
    // After the key, only bytes 4096 to 9999 arrive: 5904 bytes.
    EXPECT_TRUE(Got == Key + File.substr(4096));
    // Progress starts counting at the resume position, not at 0.
    EXPECT_EQ(FirstDone, 4096);

    TTransferPeer Peer([&](Testing::System::TSocket Conn) {
        TTransferPeer::Read(Conn, Key.size());
        // The peer sends only the 4000 bytes after position 6000.
        TTransferPeer::Send(Conn, File.substr(6000));
    });
    // The size is the whole 10000; the position 6000 is passed to Download.
    TFtInitResponse Init = Prepared(Peer.Port(), 10'000);
    std::ostringstream Target;
    // The third argument is the starting position; Target receives only the 4000 remaining bytes.
    T.Download(Init, Target, 6000);
    EXPECT_TRUE(Target.str() == File.substr(6000));
}

// A peer that closes early: the download fails with how far it got, and no file looks complete,
// neither the target nor a temporary one; a target that was there before stays as it was.
TEST(FileTransferConnection, EarlyCloseLeavesNoCompleteLookingFile) {
    const std::string File = Content(1000);
    TFileTransfer T(u"127.0.0.1");
    for (const bool TargetExisted : {false, true}) {
        TScratch Dir;
        const auto Target = Dir.Path() / "notiz.txt";
        // The existing target holds "alt" and must survive the failed download unchanged.
        if (TargetExisted) std::ofstream(Target) << "alt";
        TTransferPeer Peer([&](Testing::System::TSocket Conn) {
            TTransferPeer::Read(Conn, Key.size());
            // Only half of the announced 1000 bytes arrive, then the script ends and the
            // connection closes.
            TTransferPeer::Send(Conn, File.substr(0, 500));
        });
        TFtInitResponse Init = Prepared(Peer.Port(), 1000);
        try {
            T.Download(Init, Target);
            ADD_FAILURE() << "no exception";
        } catch (const EFileTransferIncomplete& E) {
            // The message reports the bytes received, 500, against the prepared size, 1000.
            EXPECT_EQ(E.Message(),
                      u"Die Gegenstelle hat die Dateiübertragung nach 500 von 1000 Bytes beendet.");
        }
        if (TargetExisted) {
            EXPECT_EQ(Dir.Names(), std::vector<std::string>{"notiz.txt"});
            EXPECT_EQ(ReadFile(Target), "alt");
        } else {
            // When there was no target before, neither a partial file nor a temporary one remains.
            EXPECT_TRUE(Dir.Names().empty());
        }
    }
    // An upload whose peer goes away before taking every byte fails too.
    TTransferPeer Peer(
        [&](Testing::System::TSocket Conn) { TTransferPeer::Read(Conn, Key.size() + 10); });
    // The peer takes the key and 10 bytes, then closes.
    TFtInitResponse Init = Prepared(Peer.Port(), 0);
    // 8 << 20 is 8388608 bytes, far more than the 10 the peer reads, so the client is still
    // sending when the connection ends.
    std::istringstream Source(Content(8 << 20));
    EXPECT_THROW(T.Upload(Init, Source, 8 << 20), EFileTransferIncomplete);
}

// No byte within the read time-out: the transfer ends with a time-out, not a hang. An upload
// whose peer takes every byte but never confirms by closing counts as stalled too.
TEST(FileTransferConnection, StallEndsWithATimeout) {
    TFileTransfer T(u"127.0.0.1");
    // A short read time-out; the elapsed-time check below allows up to 3 s.
    T.FReadTimeout = 200;
    std::atomic<bool> Done{false};
    // Keeps the peer's connection open without sending until Done is set. Done must be set before
    // a peer goes out of scope, or its destructor would wait on this loop forever.
    auto Hold = [&] {
        while (!Done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    {
        TScratch Dir;
        TTransferPeer Peer([&](Testing::System::TSocket Conn) {
            TTransferPeer::Read(Conn, Key.size());
            // Ten bytes, then silence: the message reports 10 of 1000.
            TTransferPeer::Send(Conn, "0123456789");
            Hold();
        });
        TFtInitResponse Init = Prepared(Peer.Port(), 1000);
        const auto Start = std::chrono::steady_clock::now();
        try {
            T.Download(Init, Dir.Path() / "x");
            ADD_FAILURE() << "no exception";
        } catch (const EFileTransferTimeout& E) {
            EXPECT_EQ(E.Message(),
                      u"Die Dateiübertragung ist nach 10 von 1000 Bytes stehen geblieben: "
                      u"innerhalb der Wartezeit ging kein Byte über die Leitung.");
        }
        // The download ended on its own time-out rather than waiting on the peer, which never
        // closes.
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
        // The partly written file is removed.
        EXPECT_TRUE(Dir.Names().empty());
        // Releases the peer thread before the block ends and the destructor joins it.
        Done = true;
    }
    // Reset so that the second peer holds as well.
    Done = false;
    TTransferPeer Peer([&](Testing::System::TSocket Conn) {
        // Reads the key and all 100 bytes, then holds without closing, which the upload treats as
        // a stall.
        TTransferPeer::Read(Conn, Key.size() + 100);
        Hold();
    });
    TFtInitResponse Init = Prepared(Peer.Port(), 0);
    std::istringstream Source(Content(100));
    EXPECT_THROW(T.Upload(Init, Source, 100), EFileTransferTimeout);
    // Releases the second peer before it is destroyed at the end of the test.
    Done = true;
}

TEST(FileTransferConnection, ProgressCallbackCancels) {
    const std::string File = Content(600'000);
    TFileTransfer T(u"127.0.0.1");
    // Returns false once Done reaches 100000; the first call, with Done of 0, lets the transfer
    // start.
    T.FProgress = [](std::int64_t Done, std::int64_t) { return Done < 100'000; };
    {
        TScratch Dir;
        TTransferPeer Peer([&](Testing::System::TSocket Conn) {
            TTransferPeer::Read(Conn, Key.size());
            TTransferPeer::Send(Conn, File);
        });
        TFtInitResponse Init = Prepared(Peer.Port(), 600'000);
        // Cancelling a download into a file throws and leaves the folder empty.
        EXPECT_THROW(T.Download(Init, Dir.Path() / "x"), EFileTransferCancelled);
        EXPECT_TRUE(Dir.Names().empty());
    }
    std::string Got;
    TTransferPeer Peer(
        [&](Testing::System::TSocket Conn) { Got = TTransferPeer::ReadToEnd(Conn); });
    // An upload from position 0 to a peer that reads until the connection closes.
    TFtInitResponse Init = Prepared(Peer.Port(), 0);
    std::istringstream Source(File);
    try {
        T.Upload(Init, Source, 600'000);
        ADD_FAILURE() << "no exception";
    } catch (const EFileTransferCancelled& E) {
        // The message gives 262144, not 100000, so the cancel takes effect at a progress step.
        EXPECT_EQ(E.Message(),
                  u"Die Dateiübertragung wurde nach 262144 von 600000 Bytes abgebrochen.");
    }
    // The join returns only once the client has closed the connection after cancelling, which ends
    // the peer's ReadToEnd.
    Peer.Join();
    EXPECT_LT(Got.size(), Key.size() + File.size());  // the peer saw the connection end early
}

// A prepared transfer is used once: the second use is refused before connecting, as are a missing
// key, positions out of range and a source shorter than announced.
TEST(FileTransferConnection, RefusedBeforeConnecting) {
    TFileTransfer T(u"127.0.0.1");
    TTransferPeer Peer([](int Conn) { TTransferPeer::ReadToEnd(Conn); });
    TFtInitResponse Init = Prepared(Peer.Port(), 0);
    std::istringstream Empty;
    // An empty source with size 0 still connects and sends the key, which uses the key up.
    T.Upload(Init, Empty, 0);
    Peer.Join();
    // The first upload really connected, so the refusals below are not caused by a missing peer.
    EXPECT_EQ(Peer.Accepted(), 1);
    try {
        T.Upload(Init, Empty, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EFileTransferError& E) {
        // ClassName matches the base type's name exactly, so the refusal is EFileTransferError
        // itself.
        EXPECT_STREQ(E.ClassName(), "EFileTransferError");
        EXPECT_EQ(E.Message(),
                  u"Der Dateiübertragungs-Schlüssel fehlt oder wurde schon verwendet; bereite die "
                  u"Übertragung neu vor.");
    }
    std::ostringstream Sink;
    // The spent key refuses a download as well.
    EXPECT_THROW(T.Download(Init, Sink), EFileTransferError);

    // Aimed at a port with nothing listening, so any call that gets as far as connecting fails
    // there.
    TFtInitResponse Bad = Prepared(Testing::TLoopbackServer::ClosedPort(), 50);
    try {
        std::istringstream Source("abc");
        T.Upload(Bad, Source, 3);  // resume beyond the end
        ADD_FAILURE() << "no exception";
    } catch (const EFileTransferError& E) {
        // The message names the position and the source size.
        EXPECT_EQ(E.Message(),
                  u"Ungültige Angaben für die Dateiübertragung: Position 50 bei einer "
                  u"Dateigröße von 3 Bytes.");
    }
    EXPECT_EQ(Bad.ftkey, Utf8ToUtf16(Key));  // not used: nothing was sent
    Bad.seekpos_or_size = -1;                // a reply without "size"
    // For a download, -1 means no size is known, and the call is refused before connecting.
    EXPECT_THROW(T.Download(Bad, Sink), EFileTransferError);
    Bad.seekpos_or_size = 0;
    // The source has 2 bytes against 3 announced, yet this call gets as far as connecting to the
    // closed port.
    std::istringstream Short("ab");
    EXPECT_THROW(T.Upload(Bad, Short, 3), EFileTransferError);  // connection refused
    // The key is spent even though the connection failed.
    EXPECT_EQ(Bad.ftkey, u"");

    // A real peer, so that the short source is reached once the connection stands.
    TTransferPeer Second([](int Conn) { TTransferPeer::ReadToEnd(Conn); });
    TFtInitResponse ShortSource = Prepared(Second.Port(), 0);
    std::istringstream Two("ab");
    try {
        T.Upload(ShortSource, Two, 3);
        ADD_FAILURE() << "no exception";
    } catch (const EFileTransferIncomplete& E) {
        // The message compares what the source gave, 2, with the announced size, 3.
        EXPECT_EQ(E.Message(), u"Die Quelle der Dateiübertragung lieferte nur 2 von 3 Bytes.");
    }
}

TEST(FileTransferConnection, ConnectFailureNamesTheAddress) {
    TFileTransfer T(u"127.0.0.1");
    // A port with nothing listening, so connecting fails.
    const std::uint16_t Port = Testing::TLoopbackServer::ClosedPort();
    TFtInitResponse Init = Prepared(Port, 10, u"127.0.0.1");
    std::ostringstream Sink;
    try {
        T.Download(Init, Sink);
        ADD_FAILURE() << "no exception";
    } catch (const EFileTransferError& E) {
        const std::u16string Start = u"Die Verbindung für die Dateiübertragung zu 127.0.0.1:" +
                                     Utf8ToUtf16(std::to_string(Port)) +
                                     u" konnte nicht aufgebaut werden: ";
        // Only the start, which names host and port, is compared; the text after the colon is not
        // checked.
        EXPECT_EQ(E.Message().substr(0, Start.size()), Start);
    }
}

// The server's address unless it is a wildcard; then the query host.
TEST(FileTransferConnection, TransferHost) {
    // Each pair is the reported ip text and the host expected back. Wildcards and empty text fall
    // back to the query host. A comma-separated list yields its first entry that is not a
    // wildcard, with surrounding blanks dropped. A bracketed "[::]" also counts as a wildcard.
    const std::vector<std::pair<std::u16string, std::u16string>> Cases = {
        {u"0.0.0.0", u"query.host"},
        {u"::", u"query.host"},
        {u"0.0.0.0,::", u"query.host"},
        {u"", u"query.host"},
        {u"127.0.0.2", u"127.0.0.2"},
        {u"0.0.0.0, 127.0.0.3,::1", u"127.0.0.3"},
        {u"::1", u"::1"},
        {u"[::],127.0.0.4", u"127.0.0.4"},
    };
    for (const auto& [Reported, Host] : Cases) {
        EXPECT_EQ(TFileTransfer::TransferHost(Reported, u"query.host"), Host)
            << Utf16ToUtf8(Reported);
    }
    // An IPv6 address from the server is reached as one.
    const std::string File = Content(100);
    // The true argument makes the peer listen on IPv6 loopback.
    TTransferPeer Peer(
        [&](Testing::System::TSocket Conn) {
            TTransferPeer::Read(Conn, Key.size());
            TTransferPeer::Send(Conn, File);
        },
        true);
    // The reported list starts with a wildcard, so ::1 is chosen; the client must connect over
    // IPv6 even though its query host is 127.0.0.1.
    TFtInitResponse Init = Prepared(Peer.Port(), 100, u"0.0.0.0,::1");
    std::ostringstream Target;
    TFileTransfer(u"127.0.0.1").Download(Init, Target);
    EXPECT_TRUE(Target.str() == File);
}

}  // namespace
}  // namespace KestrunTS3A
