// Response records of the file transfer family: prepared transfers, the list of running
// transfers, and the listings and file information of channel file areas.
#pragma once

#include <cstdint>
#include <string>

#include "../types.h"

namespace KestrunTS3A {

/// Reply of "ftinitupload" and "ftinitdownload": what the transfer connection needs. The key is
/// good for one connection only. seekpos_or_size is where an upload goes on ("seekpos") or the
/// size of the file to download ("size").
/// @ingroup files
struct TFtInitResponse {
    /// Key `clientftfid` of the reply; -1 when the reply lacks it.
    std::int64_t clientftfid = 0;
    /// Key `serverftfid` of the reply; -1 when the reply lacks it.
    std::int64_t serverftfid = 0;
    /// Key `ftkey` of the reply, unescaped; empty when the reply lacks it.
    std::u16string ftkey;
    /// Key `port` of the reply, the transfer port; 65535 when the reply lacks it.
    std::uint16_t port = 0;
    /// Key `ip` of the reply, unescaped; empty when the reply lacks it.
    std::u16string ip;
    /// Key `seekpos` of an upload's reply or `size` of a download's; -1 when the reply lacks it.
    std::int64_t seekpos_or_size = 0;
};

/// Reply of "ftlist": one element per running transfer of the virtual server. sender is true for
/// an upload to the server; the speeds are in bytes per second.
/// @ingroup files
struct TFtListResponse {
    /// Key `clid` of each entry; -1 for an entry without it.
    Int64Array clid;
    /// Key `cldbid` of each entry; -1 for an entry without it.
    Int64Array cldbid;
    /// Key `path` of each entry, unescaped; empty for an entry without it.
    StringArray path;
    /// Key `name` of each entry, unescaped; empty for an entry without it.
    StringArray name;
    /// Key `size` of each entry; -1 for an entry without it.
    Int64Array size;
    /// Key `sizedone` of each entry; -1 for an entry without it.
    Int64Array sizedone;
    /// Key `clientftfid` of each entry; -1 for an entry without it.
    Int64Array clientftfid;
    /// Key `serverftfid` of each entry; -1 for an entry without it.
    Int64Array serverftfid;
    /// Key `sender` of each entry, true where it is 1; false for an entry without it.
    BooleanArray sender;
    /// Key `status` of each entry; 255 for an entry without it.
    ByteArray status;
    /// Key `current_speed` of each entry; -1.0 for an entry without it.
    DoubleArray current_speed;
    /// Key `average_speed` of each entry; -1.0 for an entry without it.
    DoubleArray average_speed;
    /// Key `runtime` of each entry; -1 for an entry without it.
    Int64Array runtime;
};

/// Reply of "ftgetfilelist": the channel and directory (from the first entry that names them),
/// then one element per file or directory. type is true for a file.
/// @ingroup files
struct TFtGetFileListResponse {
    /// Key `cid` of the reply; -1 when the reply lacks it.
    std::int64_t cid = 0;
    /// Key `path` of the reply, unescaped; empty when the reply lacks it.
    std::u16string path;
    /// Key `name` of each entry, unescaped; empty for an entry without it.
    StringArray name;
    /// Key `size` of each entry; -1 for an entry without it.
    Int64Array size;
    /// Key `datetime` of each entry; -1 for an entry without it.
    Int64Array datetime;
    /// Key `type` of each entry, true where it is 1; false for an entry without it.
    BooleanArray type;
    /// Key `incompletesize` of each entry; -1 for an entry without it.
    Int64Array incompletesize;
};

/// Reply of "ftgetfileinfo": one element per file asked for.
/// @ingroup files
struct TFtGetFileInfoResponse {
    /// Key `cid` of each entry; -1 for an entry without it.
    Int64Array cid;
    /// Key `name` of each entry, unescaped; empty for an entry without it.
    StringArray name;
    /// Key `size` of each entry; -1 for an entry without it.
    Int64Array size;
    /// Key `datetime` of each entry; -1 for an entry without it.
    Int64Array datetime;
};

}  // namespace KestrunTS3A
