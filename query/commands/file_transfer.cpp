// File transfer: preparing uploads and downloads, the list of running transfers, stopping one,
// and the channel file areas: listings, file information, deleting, directories, renaming.
#include <string>

#include "query/messages.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

// Throws EListError when Length is smaller than ChannelIDs, which here is the required minimum
// count rather than a list of ids. Equal or longer passes, so extra trailing entries are accepted.
// Example: 2 passwords for 3 ids throws, with Name, "2" and "3" filled into the FtArrayTooShort
// message.
void RequireLength(std::u16string_view Name, std::size_t Length, std::size_t ChannelIDs) {
    if (Length >= ChannelIDs) return;
    throw EListError(FormatMessage(
        TMessageId::FtArrayTooShort,
        {Name, Utf8ToUtf16(std::to_string(Length)), Utf8ToUtf16(std::to_string(ChannelIDs))}));
}

// The reply of ftinitupload and ftinitdownload, once the status line said the transfer may go:
// the two differ only in the key of the last field (where an upload resumes, what a download
// brings). A refused transfer raises before the record is touched.
void FillFtInit(TKestrunTS3& S, std::u16string_view PositionKey, TFtInitResponse& Response) {
    // Err is local and is not passed back. The caller only sees the raise from CheckFtInitError or
    // a filled Response.
    TFtInitError Err;
    S.CheckFtInitError(Err);
    // Each read takes its key from the reply currently held by S, so the caller must still hold
    // its TReply when this runs.
    Response.clientftfid = S.ReadInt64(u"clientftfid");
    Response.serverftfid = S.ReadInt64(u"serverftfid");
    Response.ftkey = S.ReadString(u"ftkey");
    // The protocol value is read as 64 bits and narrowed to 16. A value outside 0..65535 wraps
    // modulo 65536, so 65536 would become port 0.
    Response.port = static_cast<std::uint16_t>(S.ReadInt64(u"port"));
    Response.ip = S.ReadString(u"ip");
    // This is the one field that differs between the two commands: "seekpos" for an upload, "size"
    // for a download.
    Response.seekpos_or_size = S.ReadInt64(PositionKey);
}

}  // namespace

void TKestrunTS3::FtInitUpload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                               std::int64_t ChannelID, std::u16string_view ChannelPassword,
                               std::int64_t Size, bool Overwrite, bool Resume,
                               TFtInitResponse& Response) {
    // The reply is bound to a named local so it stays alive while FillFtInit reads from it. A
    // discarded temporary would end at the semicolon, before those reads.
    const TReply Reply = Query(Line(u"ftinitupload")
                                   .Param(u"clientftfid", ClientFileTransferID)
                                   .Param(u"name", Name)
                                   .Param(u"cid", ChannelID)
                                   .Param(u"cpw", ChannelPassword)
                                   .Param(u"size", Size)
                                   .Param(u"overwrite", Overwrite)
                                   .Param(u"resume", Resume));
    // The upload reply reports where the server resumes, under "seekpos".
    FillFtInit(*this, u"seekpos", Response);
}

void TKestrunTS3::FtInitUpload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                               std::int64_t ChannelID, std::int64_t Size, bool Overwrite,
                               bool Resume, TFtInitResponse& Response) {
    // This overload has no password. It sends an empty cpw through the full overload, so the
    // command line keeps the same shape.
    FtInitUpload(ClientFileTransferID, Name, ChannelID, u"", Size, Overwrite, Resume, Response);
}

void TKestrunTS3::FtInitDownload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                                 std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                 std::int64_t SeekPos, TFtInitResponse& Response) {
    // The reply is held by name for the same reason as in the upload, because FillFtInit reads
    // after this statement.
    const TReply Reply = Query(Line(u"ftinitdownload")
                                   .Param(u"clientftfid", ClientFileTransferID)
                                   .Param(u"name", Name)
                                   .Param(u"cid", ChannelID)
                                   .Param(u"cpw", ChannelPassword)
                                   .Param(u"seekpos", SeekPos));
    // The download reply reports the file size, so "size" fills seekpos_or_size.
    FillFtInit(*this, u"size", Response);
}

void TKestrunTS3::FtInitDownload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                                 std::int64_t ChannelID, std::int64_t SeekPos,
                                 TFtInitResponse& Response) {
    // This is the passwordless download and forwards an empty cpw.
    FtInitDownload(ClientFileTransferID, Name, ChannelID, u"", SeekPos, Response);
}

// Returns the bare command text, which FtList sends as is.
std::u16string TKestrunTS3::FtListCommand() {
    return u"ftlist";
}

void TKestrunTS3::FtList(TFtListResponse& Response) {
    TFtListResponse& R = Response;
    // The reply is a temporary, but it lives to the end of this full expression, so the whole
    // Column chain and Fill run while it exists. Each Column pairs a reply key with the member
    // that receives that key from every entry.
    Query(FtListCommand())
        .ListFill()
        .Column(u"clid", R.clid)
        .Column(u"cldbid", R.cldbid)
        .Column(u"path", R.path)
        .Column(u"name", R.name)
        .Column(u"size", R.size)
        .Column(u"sizedone", R.sizedone)
        .Column(u"clientftfid", R.clientftfid)
        .Column(u"serverftfid", R.serverftfid)
        .Column(u"sender", R.sender)
        .Column(u"status", R.status)
        .Column(u"current_speed", R.current_speed)
        .Column(u"average_speed", R.average_speed)
        .Column(u"runtime", R.runtime)
        .Fill();
}

std::u16string TKestrunTS3::FtGetFileListCommand(std::int64_t ChannelID,
                                                 std::u16string_view ChannelPassword,
                                                 std::u16string_view Path) {
    // Builds the text only and sends nothing. FtGetFileList queries this exact text.
    return Line(u"ftgetfilelist")
        .Param(u"cid", ChannelID)
        .Param(u"cpw", ChannelPassword)
        .Param(u"path", Path)
        .Text();
}

void TKestrunTS3::FtGetFileList(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                std::u16string_view Path, TFtGetFileListResponse& Response) {
    // The reply is named because the single-key reads below and the per-entry ListFill both use it
    // after this statement.
    const TReply Reply = Query(FtGetFileListCommand(ChannelID, ChannelPassword, Path));
    TFtGetFileListResponse& R = Response;
    // From the whole data line: the first occurrence of each key wins.
    R.cid = ReadInt64(u"cid");
    R.path = ReadString(u"path");
    // Only the per-file fields are spread over the entries. cid and path were taken once above.
    Reply.ListFill()
        .Column(u"name", R.name)
        .Column(u"size", R.size)
        .Column(u"datetime", R.datetime)
        .Column(u"type", R.type)
        .Column(u"incompletesize", R.incompletesize)
        .Fill();
}

void TKestrunTS3::FtGetFileList(std::int64_t ChannelID, std::u16string_view Path,
                                TFtGetFileListResponse& Response) {
    // This is the passwordless listing and forwards an empty cpw.
    FtGetFileList(ChannelID, u"", Path, Response);
}

std::u16string TKestrunTS3::FtGetFileInfoCommand(const Int64Array& ChannelIDs,
                                                 const StringArray& ChannelPasswords,
                                                 const StringArray& Names) {
    // The passwords and names must be at least as many as the ids. The loop below counts only ids,
    // so any extra passwords or names are silently not sent.
    RequireLength(u"ChannelPasswords", ChannelPasswords.size(), ChannelIDs.size());
    RequireLength(u"Names", Names.size(), ChannelIDs.size());
    // Each file is an entry of its own, with its own channel and password.
    std::u16string Entries;
    // Example: ids {5, 7}, passwords {"", "x"} and names {"a", "b"} build "|cid=5 cpw=
    // name=a|cid=7 cpw=x name=b".
    for (std::size_t i = 0; i < ChannelIDs.size(); ++i) {
        Entries += u"|cid=";
        Entries += DecimalText(ChannelIDs[i]);
        Entries += u" cpw=";
        Entries += Escape(ChannelPasswords[i]);
        Entries += u" name=";
        Entries += Escape(Names[i]);
    }
    // Drops the leading "|" so entries are separated, not prefixed. With no ids, Entries stays
    // empty and the line is just "ftgetfileinfo " with its trailing space.
    if (!Entries.empty()) Entries.erase(0, 1);
    // The trailing space in the command word is the separator before the raw entries, which bypass
    // Param.
    return Line(u"ftgetfileinfo ").Raw(Entries).Text();
}

void TKestrunTS3::FtGetFileInfo(const Int64Array& ChannelIDs, const StringArray& ChannelPasswords,
                                const StringArray& Names, TFtGetFileInfoResponse& Response) {
    TFtGetFileInfoResponse& R = Response;
    // The reply columns are the same four as in the single-channel overload. Entries come back in
    // the server's order.
    Query(FtGetFileInfoCommand(ChannelIDs, ChannelPasswords, Names))
        .ListFill()
        .Column(u"cid", R.cid)
        .Column(u"name", R.name)
        .Column(u"size", R.size)
        .Column(u"datetime", R.datetime)
        .Fill();
}

void TKestrunTS3::FtGetFileInfo(const Int64Array& ChannelIDs, const StringArray& Names,
                                TFtGetFileInfoResponse& Response) {
    // StringArray(n) holds n empty strings, so the password length check passes and every entry
    // carries an empty cpw.
    FtGetFileInfo(ChannelIDs, StringArray(ChannelIDs.size()), Names, Response);
}

std::u16string TKestrunTS3::FtGetFileInfoCommand(std::int64_t ChannelID,
                                                 std::u16string_view ChannelPassword,
                                                 const StringArray& Names) {
    // All names in the one entry of the channel.
    std::u16string Items;
    // Names are joined with spaces inside one entry instead of "|"-separated entries. Example:
    // {"a", "b"} gives " name=a name=b" before trimming.
    for (const std::u16string& Name : Names) {
        Items += u" name=";
        Items += Escape(Name);
    }
    // Removes the leading space. Raw(u" ") below puts exactly one separator back after cpw. With
    // no names, the line ends in that lone space.
    if (!Items.empty()) Items.erase(0, 1);
    return Line(u"ftgetfileinfo")
        .Param(u"cid", ChannelID)
        .Param(u"cpw", ChannelPassword)
        .Raw(u" ")
        .Raw(Items)
        .Text();
}

void TKestrunTS3::FtGetFileInfo(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                const StringArray& Names, TFtGetFileInfoResponse& Response) {
    TFtGetFileInfoResponse& R = Response;
    // Only the command text differs from the multi-channel overload. The reply is filled the same
    // way.
    Query(FtGetFileInfoCommand(ChannelID, ChannelPassword, Names))
        .ListFill()
        .Column(u"cid", R.cid)
        .Column(u"name", R.name)
        .Column(u"size", R.size)
        .Column(u"datetime", R.datetime)
        .Fill();
}

void TKestrunTS3::FtGetFileInfo(std::int64_t ChannelID, const StringArray& Names,
                                TFtGetFileInfoResponse& Response) {
    // This is the passwordless single-channel form and forwards an empty cpw.
    FtGetFileInfo(ChannelID, u"", Names, Response);
}

void TKestrunTS3::FtGetFileInfoSingle(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                      std::u16string_view Name, TFtGetFileInfoResponse& Response) {
    // Wraps one file into one-element arrays and goes through the multi-channel builder. The line
    // becomes "ftgetfileinfo cid=… cpw=… name=…".
    FtGetFileInfo(Int64Array{ChannelID}, StringArray{std::u16string(ChannelPassword)},
                  StringArray{std::u16string(Name)}, Response);
}

void TKestrunTS3::FtGetFileInfoSingle(std::int64_t ChannelID, std::u16string_view Name,
                                      TFtGetFileInfoResponse& Response) {
    // An empty std::u16string stands for no password. The line keeps its cpw key with nothing
    // after it.
    FtGetFileInfo(Int64Array{ChannelID}, StringArray{std::u16string()},
                  StringArray{std::u16string(Name)}, Response);
}

void TKestrunTS3::FtStop(std::int64_t ServerFileTransferID, bool Delete) {
    // Run is used instead of Query because nothing is read back. Delete travels as the delete
    // parameter.
    Run(Line(u"ftstop").Param(u"serverftfid", ServerFileTransferID).Param(u"delete", Delete));
}

void TKestrunTS3::FtDeleteFile(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                               const StringArray& Names) {
    // One entry per name, each carrying only its name.
    std::u16string Entries;
    // Example: names {"a", "b"} build "|name=a|name=b", and after trimming the line is
    // "ftdeletefile cid=… cpw=… name=a|name=b".
    for (const std::u16string& Name : Names) {
        Entries += u"|name=";
        Entries += Escape(Name);
    }
    // With no names, only the space from Raw(u" ") follows cpw.
    if (!Entries.empty()) Entries.erase(0, 1);
    Run(Line(u"ftdeletefile")
            .Param(u"cid", ChannelID)
            .Param(u"cpw", ChannelPassword)
            .Raw(u" ")
            .Raw(Entries));
}

void TKestrunTS3::FtDeleteFileSingle(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                     std::u16string_view Name) {
    // Deletes one file by wrapping its name in a one-element array.
    FtDeleteFile(ChannelID, ChannelPassword, StringArray{std::u16string(Name)});
}

void TKestrunTS3::FtDeleteFile(std::int64_t ChannelID, const StringArray& Names) {
    // This is the passwordless delete and forwards an empty cpw.
    FtDeleteFile(ChannelID, u"", Names);
}

void TKestrunTS3::FtDeleteFileSingle(std::int64_t ChannelID, std::u16string_view Name) {
    // This single-file form skips FtDeleteFileSingle and calls the array form directly with an
    // empty password.
    FtDeleteFile(ChannelID, u"", StringArray{std::u16string(Name)});
}

void TKestrunTS3::FtCreateDir(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                              std::u16string_view DirName) {
    // Run sends the command without reading reply fields. A refusal surfaces through Run.
    Run(Line(u"ftcreatedir")
            .Param(u"cid", ChannelID)
            .Param(u"cpw", ChannelPassword)
            .Param(u"dirname", DirName));
}

void TKestrunTS3::FtRenameFile(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                               std::u16string_view OldName, std::u16string_view NewName) {
    // Renames within one channel, so no target channel keys are sent.
    Run(Line(u"ftrenamefile")
            .Param(u"cid", ChannelID)
            .Param(u"cpw", ChannelPassword)
            .Param(u"oldname", OldName)
            .Param(u"newname", NewName));
}

void TKestrunTS3::FtRenameFile(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                               std::int64_t TargetChannelID,
                               std::u16string_view TargetChannelPassword,
                               std::u16string_view OldName, std::u16string_view NewName) {
    // Moves a file between channels. tcid and tcpw name the target channel, while cid and cpw name
    // the source.
    Run(Line(u"ftrenamefile")
            .Param(u"cid", ChannelID)
            .Param(u"cpw", ChannelPassword)
            .Param(u"tcid", TargetChannelID)
            .Param(u"tcpw", TargetChannelPassword)
            .Param(u"oldname", OldName)
            .Param(u"newname", NewName));
}

void TKestrunTS3::FtRenameFile(std::int64_t ChannelID, std::u16string_view OldName,
                               std::u16string_view NewName) {
    // This is the passwordless in-channel rename.
    FtRenameFile(ChannelID, u"", OldName, NewName);
}

void TKestrunTS3::FtRenameFile(std::int64_t ChannelID, std::int64_t TargetChannelID,
                               std::u16string_view OldName, std::u16string_view NewName) {
    // This cross-channel rename sends empty passwords for both source and target.
    FtRenameFile(ChannelID, u"", TargetChannelID, u"", OldName, NewName);
}

}  // namespace KestrunTS3A
