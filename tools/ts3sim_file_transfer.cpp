// File transfer of the simulator: a file area per channel, held in memory, and the keys for the
// transfer port that the event loop serves. Paths in an area are "/name" or "/dir/name"; a path
// that could step out of its area ("..", ".", empty parts) is refused.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ts3sim_server.h"

namespace ts3sim {

namespace {

// Largest file an upload may announce; the simulator keeps every file in memory.
constexpr std::int64_t kMaxFileSize = std::int64_t{1} << 30;

EntryWriter Writer() {
    return EntryWriter();
}
// Joins the entries of a list reply with '|': nothing goes before the first entry, and one '|'
// goes before each later one.
void Append(std::string& data, const EntryWriter& w) {
    if (!data.empty()) data += '|';
    data += w.str();
}

// A missing parameter and text that ParseNumber rejects both give nullopt, which the handlers
// answer with InvalidParam. max is passed on as the upper bound, e.g. 65535 for clientftfid.
std::optional<std::int64_t> Number(const std::optional<std::string>& text, std::int64_t max) {
    if (!text) return std::nullopt;
    return ParseNumber(*text, max);
}

// "/a/b" for a path of plain parts, nullopt for anything else. With allow_root, "/" (and a
// trailing "/") names the area's top or a directory.
std::optional<std::string> CleanPath(std::string_view text, bool allow_root) {
    // Only absolute paths are accepted, so "a/b" is refused before any part is looked at.
    if (text.empty() || text.front() != '/') return std::nullopt;
    // Only one trailing slash is dropped, and only with allow_root. "/dir/" becomes "/dir", while
    // "/dir//" still ends in an empty part and is refused below.
    if (allow_root && text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    if (text == "/") return allow_root ? std::optional<std::string>("/") : std::nullopt;
    std::string out;
    std::size_t pos = 1;
    // The <= lets a final pass read the part after the last slash. For "/a/" without allow_root
    // that part is empty and the path is refused. Tracing "/a/b" gives the parts "a" and then "b";
    // pos ends at 5, past the size of 4, and out is "/a/b".
    while (pos <= text.size()) {
        std::size_t end = text.find('/', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(pos, end - pos);
        // Empty, "." and ".." parts make the whole path invalid rather than being skipped, so no
        // accepted path can name the area's top or step above it.
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        // Bytes below 32 and backslashes are refused in any part, so stored names hold no control
        // bytes and no backslash.
        if (std::any_of(part.begin(), part.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 32 || c == '\\'; })) {
            return std::nullopt;
        }
        out += '/';
        out += part;
        pos = end + 1;
    }
    // The result is rebuilt from the checked parts, so it equals the input without a trailing
    // slash. It is used as the key into the file area.
    return out;
}

// Parent of a path that CleanPath produced: "/a/b" gives "/a", and "/a" gives "/" because its only
// slash is at index 0.
std::string ParentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}
// Last part of the path: "/a/b" gives "b", and "/a" gives "a".
std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}
// True when path lies strictly below dir. Every path except "/" is below the top. "/a" contains
// "/a/b" but neither "/a" itself nor "/ab", because the byte right after the prefix must be a
// slash.
bool Inside(const std::string& path, const std::string& dir) {
    return dir == "/" ? path.size() > 1
                      : path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                            path[dir.size()] == '/';
}

// Error lines shared by the path-based commands. 2051, 2054 and 2050 are also the status values
// that the transfer commands give through Refusal for the same cases.
std::string FileNotFound() {
    return ErrorLine(2051, "file not found");
}
std::string InvalidPath() {
    return ErrorLine(2054, "invalid file path");
}
std::string AlreadyExists() {
    return ErrorLine(2050, "file already exists");
}

// A key of the fixed length that the transfer port reads before anything else.
std::string NewKey(SplitMix& rng) {
    // Draws kFtKeyLength symbols from 62 letters and digits, using the generator seeded in
    // RegisterFileTransferCommands. The key is stored in the Transfer and matched later in
    // TransferBegin.
    static constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string key;
    for (std::size_t i = 0; i < Server::kFtKeyLength; ++i)
        key += kDigits[rng.Below(kDigits.size())];
    return key;
}

// Prints with four decimals, e.g. 1536 bytes per second gives "1536.0000". snprintf cuts the text
// to the 64-byte buffer if it would be longer.
std::string Speed(double bytes_per_second) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", bytes_per_second);
    return text;
}

// A refused transfer: the command succeeds, its data line says why there is no key.
Reply Refusal(int clientftfid, int status, std::string_view msg, std::int64_t size = 0) {
    // Built as a success reply holding one entry, so the client reads status and msg from the data
    // line instead of an error line. size carries the announced or existing size where a caller
    // passes one, and is 0 otherwise.
    return Ok(Writer()
                  .Add("clientftfid", clientftfid)
                  .Add("status", status)
                  .Add("msg", msg)
                  .Add("size", size)
                  .str() +
              std::string(kLineEnd));
}

}  // namespace

void Server::RegisterFileTransferCommands() {
    // Keys come from their own generator, seeded from config_.seed with a fixed constant mixed in.
    // It is set up again each time these commands are registered.
    ft_key_rng_ = SplitMix(config_.seed ^ 0x66746b657973ULL);
    const std::array<std::pair<std::string, CommandInfo>, 9> commands = {{
        {"ftinitupload",
         {&Server::FtInitUpload, true, true, "key for an upload into a channel's files"}},
        {"ftinitdownload",
         {&Server::FtInitDownload, true, true, "key for a download from a channel's files"}},
        {"ftlist", {&Server::FtList, true, true, "running file transfers"}},
        {"ftstop", {&Server::FtStop, true, true, "stop a file transfer"}},
        {"ftgetfilelist", {&Server::FtGetFileList, true, true, "files of a channel directory"}},
        {"ftgetfileinfo", {&Server::FtGetFileInfo, true, true, "size and time of files"}},
        {"ftdeletefile", {&Server::FtDeleteFile, true, true, "delete files or directories"}},
        {"ftcreatedir", {&Server::FtCreateDir, true, true, "create a directory"}},
        {"ftrenamefile", {&Server::FtRenameFile, true, true, "rename or move a file"}},
    }};
    // insert_or_assign lets this registration replace an earlier command of the same name.
    for (const auto& [name, info] : commands) commands_.insert_or_assign(name, info);
}

// Stores where clients should connect. Every upload and download reply copies ft_ip_ and ft_port_
// into the key data it hands out.
void Server::SetTransferEndpoint(std::string ip, int port) {
    ft_ip_ = std::move(ip);
    ft_port_ = port;
    // instanceinfo tells the port that is really listening.
    for (InstanceProperty& p : instance_) {
        // Matched by key, so only the file transfer port property changes. If instance_ holds no
        // such entry, nothing is updated.
        if (p.key == kFileTransferPortKey) p.value = static_cast<std::uint64_t>(port);
    }
}

// The order of checks decides which answer a client sees first. Missing or unparsable parameters
// fail the command outright. Channel, password, path, flags, size, parent directory and existing
// entry each give a Refusal, which has success status.
Reply Server::FtInitUpload(Session& session, const Command& cmd) {
    auto clientftfid = Number(cmd.Get("clientftfid"), 65535);
    auto cid = Number(cmd.Get("cid"), 0x7fffffff);
    auto size = Number(cmd.Get("size"), INT64_MAX);
    std::optional<std::string> name = cmd.Get("name");
    if (!clientftfid || !cid || !size || !name) return InvalidParam();
    // Only the exact text "1" turns a flag on; an absent flag or any other value means off.
    const bool overwrite = cmd.Get("overwrite").value_or("0") == "1";
    const bool resume = cmd.Get("resume").value_or("0") == "1";
    // clientftfid is capped at 65535 when parsed, so this cast keeps its value.
    const int id = static_cast<int>(*clientftfid);

    const SimChannel* channel = FindChannel(session.sid, static_cast<int>(*cid));
    if (channel == nullptr) return Refusal(id, 768, "invalid channelID");
    // A channel without a password accepts any cpw. A channel with one treats a missing cpw as
    // empty text and refuses it.
    if (!channel->password.empty() && cmd.Get("cpw").value_or("") != channel->password) {
        return Refusal(id, 781, "invalid password");
    }
    std::optional<std::string> path = CleanPath(*name, false);
    if (!path) return Refusal(id, 2054, "invalid file path");
    if (overwrite && resume) return Refusal(id, 2056, "overwrite excludes resume");
    // Announced sizes above 1073741824 bytes (1 << 30) are refused, and the announced size is
    // echoed back.
    if (*size > kMaxFileSize) return Refusal(id, 2057, "invalid file size", *size);
    FileArea& area = AreaOf(session.sid, static_cast<int>(*cid));
    const std::string parent = ParentOf(*path);
    // No directory is created on the way: "/d/f" needs an entry "/d" marked dir, while files
    // directly in the top need nothing.
    if (parent != "/" && (!area.count(parent) || !area.at(parent).dir)) {
        return Refusal(id, 2054, "invalid file path");
    }
    std::int64_t seekpos = 0;
    std::string received;
    // An existing entry decides between resume, overwrite and refusal. With no entry at the path,
    // the upload starts at offset 0.
    if (auto it = area.find(*path); it != area.end()) {
        if (it->second.dir) return Refusal(id, 2050, "file already exists");
        // Resume needs an entry that is not Complete() and has the same announced size. Its bytes
        // are copied, so the transfer appends after them, and seekpos tells the client where to
        // continue: 40 bytes held of 100 gives seekpos 40. A resume that does not match falls
        // through to the overwrite check.
        if (resume && !it->second.Complete() && it->second.size == *size) {
            received = *it->second.data;
            seekpos = static_cast<std::int64_t>(received.size());
        } else if (!overwrite) {
            return Refusal(id, 2050, "file already exists", it->second.size);
        }
    }

    Transfer t;
    t.sid = session.sid;
    t.cid = static_cast<int>(*cid);
    t.path = *path;
    t.key = NewKey(ft_key_rng_);
    t.upload = true;
    t.clientftfid = id;
    t.clid = session.clid;
    t.cldbid = 1;
    t.size = *size;
    t.offset = seekpos;
    t.received = std::move(received);
    // created is where the runtime and the speed that FtList shows start counting.
    t.created = Clock::now();
    // Ids count up on this server object and are not reused here. The id is the key of transfers_
    // and the id the transfer port gets back in TransferPlan.
    const int serverftfid = next_serverftfid_++;
    EntryWriter w = Writer();
    w.Add("clientftfid", id)
        .Add("serverftfid", serverftfid)
        .Add("ftkey", t.key)
        .Add("port", ft_port_)
        .Add("seekpos", seekpos)
        .Add("ip", ft_ip_);
    // The transfer waits here with its key until the transfer port presents that key to
    // TransferBegin.
    transfers_.emplace(serverftfid, std::move(t));
    return Ok(w.str() + std::string(kLineEnd));
}

// Follows the same checks as FtInitUpload, but needs a stored file and answers with its size
// instead of a seekpos.
Reply Server::FtInitDownload(Session& session, const Command& cmd) {
    auto clientftfid = Number(cmd.Get("clientftfid"), 65535);
    auto cid = Number(cmd.Get("cid"), 0x7fffffff);
    auto seekpos = Number(cmd.Get("seekpos"), INT64_MAX);
    std::optional<std::string> name = cmd.Get("name");
    if (!clientftfid || !cid || !seekpos || !name) return InvalidParam();
    const int id = static_cast<int>(*clientftfid);

    const SimChannel* channel = FindChannel(session.sid, static_cast<int>(*cid));
    if (channel == nullptr) return Refusal(id, 768, "invalid channelID");
    if (!channel->password.empty() && cmd.Get("cpw").value_or("") != channel->password) {
        return Refusal(id, 781, "invalid password");
    }
    std::optional<std::string> path = CleanPath(*name, false);
    if (!path) return Refusal(id, 2054, "invalid file path");
    FileArea& area = AreaOf(session.sid, static_cast<int>(*cid));
    auto it = area.find(*path);
    // Directories and entries that are not Complete() count as not found, so only finished files
    // can be downloaded.
    if (it == area.end() || it->second.dir || !it->second.Complete()) {
        return Refusal(id, 2051, "file not found");
    }
    const std::int64_t size = it->second.size;
    // seekpos equal to the size is allowed and leaves nothing to send; anything larger is refused
    // with the file's size.
    if (*seekpos > size) return Refusal(id, 2057, "invalid file size", size);

    Transfer t;
    t.sid = session.sid;
    t.cid = static_cast<int>(*cid);
    t.path = *path;
    t.key = NewKey(ft_key_rng_);
    t.clientftfid = id;
    t.clid = session.clid;
    t.cldbid = 1;
    t.size = size;
    t.offset = *seekpos;
    // The bytes to send are taken from the file's entry as it is at this moment.
    t.data = it->second.data;
    t.created = Clock::now();
    const int serverftfid = next_serverftfid_++;
    EntryWriter w = Writer();
    w.Add("clientftfid", id)
        .Add("serverftfid", serverftfid)
        .Add("ftkey", t.key)
        .Add("port", ft_port_)
        .Add("size", size)
        .Add("ip", ft_ip_);
    transfers_.emplace(serverftfid, std::move(t));
    return Ok(w.str() + std::string(kLineEnd));
}

// Called by the transfer port with the key a client sent. A linear scan over transfers_ finds the
// transfer it belongs to.
std::optional<Server::TransferPlan> Server::TransferBegin(std::string_view key) {
    for (auto& [id, t] : transfers_) {
        // Empty keys never match. A transfer that has already started cannot be claimed again, and
        // an empty key sent by a client finds nothing.
        if (t.key.empty() || t.key != key) continue;
        // Clearing the key makes it single use. connected marks the transfer as running for FtList
        // and FtStop.
        t.key.clear();
        t.connected = true;
        TransferPlan plan;
        plan.id = id;
        plan.upload = t.upload;
        plan.offset = t.offset;
        // Bytes still to move: size 100 with offset 40 gives a length of 60.
        plan.length = t.size - t.offset;
        plan.data = t.data;
        // For an upload, received already holds any resumed bytes. Reserving the full size keeps
        // it from regrowing while the rest arrives.
        if (t.upload) t.received.reserve(static_cast<std::size_t>(t.size));
        return plan;
    }
    return std::nullopt;
}

// Returns true once the upload is whole, stored and removed. Returns false while more bytes are
// expected, or when the id is gone because the transfer was stopped or ended.
bool Server::TransferReceived(int id, std::string_view bytes) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return false;
    Transfer& t = it->second;
    // room caps the bytes taken, so data past the announced size is dropped. With size 100, offset
    // 40 and done 50, room is 10, so a 25-byte chunk adds 10 bytes and completes the file.
    const std::int64_t room = t.size - t.offset - t.done;
    const std::size_t take = static_cast<std::size_t>(
        std::min<std::int64_t>(room, static_cast<std::int64_t>(bytes.size())));
    t.received.append(bytes.data(), take);
    t.done += static_cast<std::int64_t>(take);
    if (t.offset + t.done < t.size) return false;
    // Storing must happen before erase, because StoreUpload reads the transfer and moves its bytes
    // out.
    StoreUpload(t);
    transfers_.erase(it);
    return true;
}

// Only adds n to done, which FtList shows as progress and speed. The transfer stays in transfers_
// until TransferEnd removes it.
void Server::TransferSent(int id, std::int64_t n) {
    if (auto it = transfers_.find(id); it != transfers_.end()) it->second.done += n;
}

// An upload that ends early is still stored with whatever arrived, under its announced size, which
// a later resume can pick up. A download is just removed.
void Server::TransferEnd(int id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    if (it->second.upload) StoreUpload(it->second);
    transfers_.erase(it);
}

// Moves the received bytes out of t, so it may run only once per transfer, right before the
// transfer is erased.
void Server::StoreUpload(Transfer& t) {
    SimFile file;
    file.size = t.size;
    file.datetime = Now();
    // size is the announced size, not the number of bytes held, so a partial upload leaves an
    // entry whose data is shorter than its size.
    file.data = std::make_shared<const std::string>(std::move(t.received));
    // A parent directory removed meanwhile takes the upload with it.
    FileArea& area = AreaOf(t.sid, t.cid);
    const std::string parent = ParentOf(t.path);
    if (parent != "/" && (!area.count(parent) || !area.at(parent).dir)) return;
    // operator[] replaces any entry already at the path; this is where overwrite takes effect.
    area[t.path] = std::move(file);
}

// Lists only transfers on the session's virtual server, both those still waiting for their key and
// those running.
Reply Server::FtList(Session& session, const Command&) {
    std::string data;
    const auto now = Clock::now();
    for (const auto& [id, t] : transfers_) {
        if (t.sid != session.sid) continue;
        const double seconds = std::chrono::duration<double>(now - t.created).count();
        // Speed is the bytes moved divided by the seconds since ftinit, so time spent waiting
        // lowers it: 3000 bytes after 2 s gives 1500.0000. Current and average speed are always
        // the same number.
        const double speed = seconds > 0 ? static_cast<double>(t.done) / seconds : 0.0;
        Append(data, Writer()
                         .Add("clid", t.clid)
                         .Add("cldbid", t.cldbid)
                         .Add("path", ParentOf(t.path))
                         .Add("name", NameOf(t.path))
                         .Add("size", t.size)
                         .Add("sizedone", t.offset + t.done)
                         .Add("clientftfid", t.clientftfid)
                         .Add("serverftfid", id)
                         .Add("sender", t.upload ? 1 : 0)
                         .Add("status", t.connected ? 1 : 0)
                         .Add("current_speed", Speed(speed))
                         .Add("average_speed", Speed(speed))
                         .Add("runtime", static_cast<std::int64_t>(seconds)));
    }
    // Having no transfers gives an error reply, not an empty list.
    if (data.empty()) return Fail(ErrorLine(1281, "database empty result set"));
    return Ok(data + std::string(kLineEnd));
}

Reply Server::FtStop(Session& session, const Command& cmd) {
    auto id = Number(cmd.Get("serverftfid"), 0x7fffffff);
    if (!id) return InvalidParam();
    auto it = transfers_.find(static_cast<int>(*id));
    // A transfer on another virtual server is reported the same way as an unknown id.
    if (it == transfers_.end() || it->second.sid != session.sid) {
        return Fail(ErrorLine(2053, "invalid file transfer ID"));
    }
    Transfer& t = it->second;
    // Without delete an upload keeps what arrived, as a file to resume later.
    if (t.upload) {
        // With delete=1 the area's entry at the transfer's path is erased, and nothing is stored.
        if (cmd.Get("delete").value_or("0") == "1") {
            AreaOf(t.sid, t.cid).erase(t.path);
        } else if (t.connected) {
            StoreUpload(t);
        }
    }
    transfers_.erase(it);
    return Ok();
}

Reply Server::FtGetFileList(Session& session, const Command& cmd) {
    auto cid = Number(cmd.Get("cid"), 0x7fffffff);
    std::optional<std::string> path_text = cmd.Get("path");
    if (!cid || !path_text) return InvalidParam();
    std::string entry_error =
        ChannelEntryCheck(session.sid, static_cast<int>(*cid), cmd.Get("cpw"));
    if (!entry_error.empty()) return Fail(std::move(entry_error));
    // Here "/" and a trailing slash are accepted, because the path names a directory rather than a
    // file.
    std::optional<std::string> dir = CleanPath(*path_text, true);
    if (!dir) return Fail(InvalidPath());
    const FileArea& area = AreaOf(session.sid, static_cast<int>(*cid));
    // A named directory must exist as a dir entry; the top always exists.
    if (*dir != "/" && (!area.count(*dir) || !area.at(*dir).dir)) return Fail(InvalidPath());
    std::string data;
    // Entries report their directory with a trailing slash, so "/d" is shown as "/d/".
    const std::string shown = *dir == "/" ? "/" : *dir + "/";
    for (const auto& [path, file] : area) {
        // Only direct children are listed: "/d/e/f" is skipped when listing "/d".
        if (ParentOf(path) != *dir) continue;
        EntryWriter w = Writer();
        w.Add("cid", *cid).Add("path", shown).Add("name", NameOf(path));
        if (file.dir) {
            w.Add("size", 0).Add("datetime", file.datetime).Add("type", 0);
        } else {
            w.Add("size", file.size).Add("datetime", file.datetime).Add("type", 1);
            // A file that is not Complete() also reports how many bytes it holds, next to its
            // announced size.
            if (!file.Complete())
                w.Add("incompletesize", static_cast<std::int64_t>(file.data->size()));
        }
        Append(data, w);
    }
    // An existing directory with nothing in it also gives the empty-result error.
    if (data.empty()) return Fail(ErrorLine(1281, "database empty result set"));
    return Ok(data + std::string(kLineEnd));
}

Reply Server::FtGetFileInfo(Session& session, const Command& cmd) {
    // Each entry may name its own channel and password; names without them take the first
    // entry's. One entry may hold several names.
    std::string data;
    // The fallbacks for cid and cpw always come from the first entry.
    const Entry& first = cmd.entries[0];
    for (const Entry& e : cmd.entries) {
        // For example, "cid=1 name=/a|name=/b|cid=2 name=/c" looks up /a and /b in channel 1 and
        // /c in channel 2.
        const Param* cid_param = e.Find("cid") ? e.Find("cid") : first.Find("cid");
        const Param* cpw_param = e.Find("cpw") ? e.Find("cpw") : first.Find("cpw");
        if (cid_param == nullptr) return InvalidParam();
        auto cid = ParseNumber(cid_param->value, 0x7fffffff);
        if (!cid) return InvalidParam();
        std::optional<std::string> cpw;
        if (cpw_param != nullptr) cpw = cpw_param->value;
        std::string entry_error = ChannelEntryCheck(session.sid, static_cast<int>(*cid), cpw);
        if (!entry_error.empty()) return Fail(std::move(entry_error));
        const FileArea& area = AreaOf(session.sid, static_cast<int>(*cid));
        // Every name parameter of the entry is looked up in turn, so one entry may list several
        // files.
        for (const Param& p : e.params) {
            if (p.key != "name") continue;
            std::optional<std::string> path = CleanPath(p.value, false);
            // Any bad or unknown name fails the whole command, and no partial list is returned.
            if (!path) return Fail(InvalidPath());
            auto it = area.find(*path);
            if (it == area.end()) return Fail(FileNotFound());
            Append(data, Writer()
                             .Add("cid", *cid)
                             .Add("name", *path)
                             .Add("size", it->second.dir ? 0 : it->second.size)
                             .Add("datetime", it->second.datetime));
        }
    }
    // Entries without any name leave data empty, and the command then fails.
    if (data.empty()) return InvalidParam();
    return Ok(data + std::string(kLineEnd));
}

// Channel and password are checked first. Then every name is checked before anything is erased, so
// one bad name leaves the area untouched.
Reply Server::FtDeleteFile(Session& session, const Command& cmd) {
    auto cid = Number(cmd.Get("cid"), 0x7fffffff);
    if (!cid) return InvalidParam();
    std::string entry_error =
        ChannelEntryCheck(session.sid, static_cast<int>(*cid), cmd.Get("cpw"));
    if (!entry_error.empty()) return Fail(std::move(entry_error));
    FileArea& area = AreaOf(session.sid, static_cast<int>(*cid));
    std::vector<std::string> paths;
    // All name parameters of the command are taken, so one call can delete several entries.
    for (const std::string& name : cmd.All("name")) {
        std::optional<std::string> path = CleanPath(name, false);
        if (!path) return Fail(InvalidPath());
        if (!area.count(*path)) return Fail(FileNotFound());
        paths.push_back(*path);
    }
    if (paths.empty()) return InvalidParam();
    // Deleting a directory also removes everything below it. A name that already went with its
    // parent simply matches nothing here.
    for (const std::string& path : paths) {
        std::erase_if(area,
                      [&](const auto& kv) { return kv.first == path || Inside(kv.first, path); });
    }
    return Ok();
}

Reply Server::FtCreateDir(Session& session, const Command& cmd) {
    auto cid = Number(cmd.Get("cid"), 0x7fffffff);
    std::optional<std::string> dirname = cmd.Get("dirname");
    if (!cid || !dirname) return InvalidParam();
    std::string entry_error =
        ChannelEntryCheck(session.sid, static_cast<int>(*cid), cmd.Get("cpw"));
    if (!entry_error.empty()) return Fail(std::move(entry_error));
    std::optional<std::string> path = CleanPath(*dirname, false);
    if (!path) return Fail(InvalidPath());
    FileArea& area = AreaOf(session.sid, static_cast<int>(*cid));
    const std::string parent = ParentOf(*path);
    // Only one level is created per call: "/a/b" needs "/a" to exist already as a directory.
    if (parent != "/" && (!area.count(parent) || !area.at(parent).dir)) return Fail(InvalidPath());
    // Any existing entry, file or directory, blocks the name.
    if (area.count(*path)) return Fail(AlreadyExists());
    SimFile dir;
    dir.dir = true;
    dir.datetime = Now();
    // A directory is a SimFile with dir set and its creation time.
    area.emplace(*path, std::move(dir));
    return Ok();
}

Reply Server::FtRenameFile(Session& session, const Command& cmd) {
    auto cid = Number(cmd.Get("cid"), 0x7fffffff);
    std::optional<std::string> old_name = cmd.Get("oldname");
    std::optional<std::string> new_name = cmd.Get("newname");
    if (!cid || !old_name || !new_name) return InvalidParam();
    std::string entry_error =
        ChannelEntryCheck(session.sid, static_cast<int>(*cid), cmd.Get("cpw"));
    if (!entry_error.empty()) return Fail(std::move(entry_error));
    // Without tcid the move stays in the same channel, and the channel check is not repeated.
    auto tcid = cid;
    if (cmd.Get("tcid")) {
        tcid = Number(cmd.Get("tcid"), 0x7fffffff);
        if (!tcid) return InvalidParam();
        // Moving into another channel also needs that channel's entry check, with tcpw as its
        // password.
        entry_error = ChannelEntryCheck(session.sid, static_cast<int>(*tcid), cmd.Get("tcpw"));
        if (!entry_error.empty()) return Fail(std::move(entry_error));
    }
    std::optional<std::string> from = CleanPath(*old_name, false);
    std::optional<std::string> to = CleanPath(*new_name, false);
    if (!from || !to) return Fail(InvalidPath());
    FileArea& source = AreaOf(session.sid, static_cast<int>(*cid));
    FileArea& target = AreaOf(session.sid, static_cast<int>(*tcid));
    // The source may be a file or a directory.
    if (!source.count(*from)) return Fail(FileNotFound());
    const std::string parent = ParentOf(*to);
    if (parent != "/" && (!target.count(parent) || !target.at(parent).dir)) {
        return Fail(InvalidPath());
    }
    // A directory cannot go into itself.
    if (&source == &target && (*to == *from || Inside(*to, *from))) return Fail(InvalidPath());
    // An existing entry at the target is never replaced.
    if (target.count(*to)) return Fail(AlreadyExists());
    // The entry and, for a directory, everything below it.
    std::vector<std::pair<std::string, SimFile>> moved;
    // Entries are collected first and inserted afterwards. Source and target may be the same map,
    // and inserting while walking it would disturb the walk.
    for (auto it = source.begin(); it != source.end();) {
        if (it->first == *from || Inside(it->first, *from)) {
            // The old prefix is swapped for the new one: moving "/a" to "/b/c" turns "/a/x" into
            // "/b/c/x".
            moved.emplace_back(*to + it->first.substr(from->size()), std::move(it->second));
            it = source.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [path, file] : moved) target[path] = std::move(file);
    return Ok();
}

}  // namespace ts3sim
