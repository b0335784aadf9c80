// Response records of the file transfer family: prepared transfers, the list of running
// transfers, and the listings and file information of channel file areas.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

// Reply of "ftinitupload" and "ftinitdownload": what the transfer connection needs. The key is
// good for one connection only. seekpos_or_size is where an upload goes on ("seekpos") or the
// size of the file to download ("size").
struct TFtInitResponse {
    std::int64_t clientftfid = 0;
    std::int64_t serverftfid = 0;
    std::u16string ftkey;
    std::uint16_t port = 0;
    std::u16string ip;
    std::int64_t seekpos_or_size = 0;
};

// Reply of "ftlist": one element per running transfer of the virtual server. sender is true for
// an upload to the server; the speeds are in bytes per second.
struct TFtListResponse {
    Int64Array clid;
    Int64Array cldbid;
    StringArray path;
    StringArray name;
    Int64Array size;
    Int64Array sizedone;
    Int64Array clientftfid;
    Int64Array serverftfid;
    BooleanArray sender;
    ByteArray status;
    DoubleArray current_speed;
    DoubleArray average_speed;
    Int64Array runtime;
};

// Reply of "ftgetfilelist": the channel and directory (from the first entry that names them),
// then one element per file or directory. type is true for a file.
struct TFtGetFileListResponse {
    std::int64_t cid = 0;
    std::u16string path;
    StringArray name;
    Int64Array size;
    Int64Array datetime;
    BooleanArray type;
    Int64Array incompletesize;
};

// Reply of "ftgetfileinfo": one element per file asked for.
struct TFtGetFileInfoResponse {
    Int64Array cid;
    StringArray name;
    Int64Array size;
    Int64Array datetime;
};

}  // namespace KestrunTS3A
