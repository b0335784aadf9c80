// The ServerQuery session: one TCP connection to a ServerQuery port and one overridable method
// per query command.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "connect_options.h"
#include "constants.h"
#include "errors.h"
#include "events.h"
#include "framer.h"
#include "list_flags.h"
#include "list_view.h"
#include "pacer.h"
#include "responses/administration.h"
#include "responses/channels.h"
#include "responses/client_database.h"
#include "responses/clients.h"
#include "responses/file_transfer.h"
#include "responses/moderation.h"
#include "responses/permissions.h"
#include "types.h"
#include "values.h"
#include "version.h"

namespace KestrunTS3A {

class TTransport;
class TTrafficLog;

/// The character types, which are integral but stand for text.
/// @ingroup extending
template <typename T>
concept TCharacter = std::same_as<T, char> || std::same_as<T, wchar_t> ||
    std::same_as<T, char8_t> || std::same_as<T, char16_t> || std::same_as<T, char32_t>;

/// A ServerQuery session: one connection to a server's query port (over TCP, or over SSH), and
/// one overridable method per query command.
///
/// The session connects when it is created. Each command method builds its command line, sends
/// it, waits for the reply, raises TTS3Error when the server refuses the command, and fills or
/// returns the reply as a typed record. Several threads may share a session: each command holds
/// it from sending its line to reading its last value. See @ref first-program for a start and
/// the topics of the front page for the families of commands.
class TKestrunTS3 {
  public:
    /// @addtogroup session
    /// @{

    /// Connects at once, within ConnectTimeout ms (0 or less: the system's own limit); throws the
    /// TCP client's error when it cannot. With Log, the raw traffic goes to "KestrunTS3.log"
    /// beside the executable, secrets masked.
    /// @throws ETcpError (ETcpConnectTimeout after the limit) when the connection cannot be made.
    /// @throws Exception when Log is set and the traffic log cannot be created.
    TKestrunTS3(const std::u16string& Host, std::uint16_t Port, bool Log = false,
                std::int32_t ConnectTimeout = 5000);
    /// Connects as Options say: over TCP as above, or over SSH (the server's host key is checked
    /// before the password is sent, and the SSH login takes the place of Login). Throws
    /// ESshHostKeyError, ESshAuthError or ESshError beside the TCP client's errors.
    /// @throws ESshHostKeyError, ESshAuthError, ESshError and the TCP client's errors as above.
    TKestrunTS3(const std::u16string& Host, std::uint16_t Port, const TConnectOptions& Options);
    /// A number as the third argument would silently become the Boolean Log.
    /// Does not compile. It catches a number given as the third argument, where it would silently
    /// become the Boolean Log, and names the right form in its message.
    template <std::integral T>
    requires(!std::same_as<T, bool>)
        TKestrunTS3(const std::u16string& Host, std::uint16_t Port, T, std::int32_t = 0)
        : TKestrunTS3(Host, Port, TConnectOptions{}) {
        static_assert(std::same_as<T, bool>,
                      "The third argument is Log (a bool). A connect time-out goes fourth: "
                      "TKestrunTS3(Host, Port, false, 3000), or TConnectOptions::ConnectTimeout.");
    }
    /// Releases the connection, the line list and the log. Sends nothing.
    virtual ~TKestrunTS3();
    /// A session is not copyable: it owns its connection.
    TKestrunTS3(const TKestrunTS3&) = delete;
    /// A session is not copyable: it owns its connection.
    TKestrunTS3& operator=(const TKestrunTS3&) = delete;

    /// @}
    /// @addtogroup settings
    /// @{

    // Settings: plain values that a user may change between commands.
    /// Read time-out in ms of ServerSnapshotCreate and ServerSnapshotDeploy when they are asked to
    /// use it; 0 or less: no limit. Default 0.
    std::int32_t FSnapshotTimeout = 0;  // read time-out of the snapshot commands; <= 0: none
    /// When a command is refused for a missing permission, name the permission in the error
    /// (through one more command, `permget`). Default true.
    bool FResolvePermNames = true;      // name a missing permission through permget
    /// Treat error 1281 (an empty result) as success: the method then fills nothing. Default false.
    bool FIgnoreEmptyResult = false;    // treat error 1281 (empty result) as success
    /// Pause in ms after each awaited reply. Default 0 (none).
    std::int32_t FCommandDelay = 0;     // pause in ms after each awaited reply
    /// Cursor shown while a reply is awaited, on systems that have one; 0: none. Default 0.
    std::int16_t FWaitCursor = 0;       // cursor shown while a reply is awaited; 0: none
    /// Limit for the whole of one reply in ms, beside the read time-out that bounds each wait
    /// for the next byte; 0 or less: none. A reply not complete in time raises TTimeoutError.
    /// Default 0.
    std::int32_t FReplyTimeout = 0;
    /// Largest reply in bytes; 0: no limit. A reply that grows past it raises
    /// TReplyTooLargeError and closes the connection.
    /// Default 64 MiB.
    std::size_t FMaxReplyBytes = std::size_t{64} << 20;
    /// Flood pacing: at most FPaceCommands commands go out in any FPaceWindow ms, counting every
    /// command since the connection opened (login included), with a margin of 100 ms for jitter
    /// on the way. A command waits (sleeping, not spinning) only when the window is full. The
    /// default stays one command below a server's default limit of 10 in 3 s; either at 0: no
    /// pacing (an address on the server's query whitelist).
    /// See also PaceToServerLimit and the guide's page on flood pacing (@ref pacing).
    std::int32_t FPaceCommands = 9;
    /// The window of the flood pacing in ms, in which at most FPaceCommands commands go out.
    /// Default 3000; 0: no pacing.
    std::int32_t FPaceWindow = 3000;
    /// A command that the server refuses for flooding (error 524) was not carried out: the command
    /// methods wait the time the server names in extra_msg ("please wait 2 seconds"; 1 s when it
    /// names none), with the margin of the pacing, and send it again, at most this many times,
    /// then raise the last refusal. 0 or less: never. A ban (3329, 3331) is never retried.
    /// Default 3.
    std::int32_t FFloodRetries = 3;
    /// While WaitForEvents waits, a "whoami" goes out when nothing was sent for this many ms, so
    /// that the server does not close the idle connection; 0 or less: never.
    /// Default 180000 (three minutes).
    std::int32_t FKeepAliveInterval = 180000;
    /// A server sends each client event (enter view, left view, moved) twice, as identical lines
    /// back to back, to a connection registered for both server and channel events; the session
    /// delivers the second only with this set, for callers who want the raw stream.
    /// Default false.
    bool FKeepDuplicateEvents = false;
    /// Reads the instance's flood limit (instanceinfo, which needs the right to view the instance)
    /// and paces to one command fewer than it allows in its window. The commands sent before
    /// count against the new limit.
    /// Sends `instanceinfo`; needs no selected virtual server.
    /// @throws TTS3Error when the server refuses it (the right to view the instance is missing).
    void PaceToServerLimit();

    /// Reconnecting: off by default. When on, a command that finds the connection lost connects
    /// again to the same host, port and transport first, and restores what the session set up:
    /// the login (kept in memory only), the selected virtual server, the nickname it set through
    /// ClientUpdate, its event registrations, its pacing (of the new connection). Between failed
    /// attempts it pauses FReconnectPause ms, doubling up to FReconnectMaxPause; after
    /// FReconnectAttempts failed attempts (0 or less: no limit) the command raises the last
    /// attempt's error. A command whose reply was lost is never sent again (it may have taken
    /// effect): it raises as before, and the next command reconnects. WaitForEvents reconnects by
    /// itself.
    /// See @ref reconnecting.
    bool FReconnect = false;
    /// Pause in ms after the first failed attempt to reconnect; doubled after each further failed
    /// attempt, up to FReconnectMaxPause. Default 1000.
    std::int32_t FReconnectPause = 1000;
    /// The longest pause in ms between two attempts to reconnect. Default 60000.
    std::int32_t FReconnectMaxPause = 60000;
    /// Failed attempts to reconnect after which the command raises the last attempt's error; 0 or
    /// less: no limit. Default 0.
    std::int32_t FReconnectAttempts = 0;
    /// @}
    /// @addtogroup session
    /// @{

    /// What the connection handler is told: a loss, a failed attempt (with its error), or the
    /// connection restored (after Attempt attempts).
    struct TConnectionEvent {
        /// What happened: the connection was lost, an attempt to reconnect failed, or the
        /// connection is restored.
        enum class TKind : std::uint8_t { Lost, AttemptFailed, Restored } Kind;
        /// The number of the attempt (1 for the first); 0 for Lost.
        int Attempt = 0;
        /// The message of the error that ended the connection (Lost) or the attempt
        /// (AttemptFailed); empty for Restored.
        std::u16string Reason;  // the error's message, for Lost and AttemptFailed
        /// @var Kind
        /// Lost, AttemptFailed or Restored.
    };
    /// Called by the thread that holds the session, on every loss of the connection (also with
    /// reconnecting off) and, with reconnecting on, after each attempt. It must not send commands
    /// through the session; an exception that leaves it is dropped.
    using TConnectionHandler = std::function<void(const TConnectionEvent&)>;
    /// Sets the handler that hears of lost connections and of reconnect attempts (an empty
    /// function: none). Sends nothing.
    void SetConnectionHandler(TConnectionHandler Handler);

    /// Read access to the state of the last exchange.
    /// The lines of the last reply, decoded on the first call after it came.
    const std::vector<std::u16string>& Lines() const { return FReply.Text(); }
    /// The text of the last command sent, as it went out (secrets included).
    const std::u16string& LastCommand() const { return FLastCommand; }
    /// Bytes of the reply read so far (all of the last reply once it is complete).
    std::size_t ReplyBytes() const { return FFramer.Size(); }
    /// True while a command holds the session.
    bool Busy() const { return FBusy.load(); }
    /// Whether the connection is open, as far as the socket shows without waiting. With FReconnect
    /// on, a reconnect replaces the connection: ask from the thread that uses the session then.
    bool Connected() const;
    /// Bytes that arrived after the previous reply was complete and that the last command set
    /// aside when it was sent, so that they could not become the start of its reply.
    const std::string& SetAside() const { return FSetAside; }

    /// Destroys a session created with new; does nothing for a null pointer.
    static void Release(TKestrunTS3* Session) noexcept;

    // ---- Session core ---------------------------------------------------------------------------
    /// Closes the connection without sending anything; the session is unusable afterwards. The
    /// destructor does the same.
    virtual void Release();
    /// The last data line of the last reply (the line before its error line), decoded; empty when
    /// the reply has none. The Read operations look values up in it.
    virtual std::u16string GetLastDataLine();
    /// Sends one command line; with WaitForReply, returns when the reply is framed in Lines().
    /// Throws EInvalidCommand for a text holding LF, CR or NUL, TNotConnectedError when the
    /// connection is closed, TTimeoutError when the reply does not complete or the line cannot
    /// be written within the read time-out, TReplyTooLargeError past FMaxReplyBytes. It holds
    /// the session only while it runs: the command methods hold it until they have read the
    /// reply, so use them when several threads share a session.
    virtual void SendCommand(const std::u16string& Command, bool WaitForReply = true,
                             bool AppendTerminator = true);
    /// Undoes the ServerQuery escaping of a value (`\s` is a blank, `\p` a "|", `\/` a "/" and so
    /// on).
    virtual std::u16string Unescape(std::u16string_view Value);
    /// Decodes text whose UTF-16 units each hold one byte of UTF-8, as the bytes arrived, into
    /// UTF-16.
    virtual std::u16string DecodeUtf8(std::u16string_view Raw);
    /// " key=escaped value"; throws EInvalidCommand for a key that is not a property name or a
    /// value holding NUL (the server would end the line there).
    virtual std::u16string FormatParam(std::u16string_view Key, std::u16string_view Value);
    /// The unescaped value of Key in Line (a reply line or one entry of it); empty when Line lacks
    /// the key. Used by every command that reads single values.
    virtual std::u16string ExtractString(std::u16string_view Key, std::u16string_view Line);
    /// ExtractString on the last data line.
    virtual std::u16string ReadString(std::u16string_view Key);
    /// The value of Key in Line as a signed number; -1 when Line lacks the key.
    /// @throws EConvertError when the value is not a number.
    virtual std::int64_t ExtractInt64(std::u16string_view Key, std::u16string_view Line);
    /// ExtractInt64 on the last data line.
    /// @throws EConvertError when the value is not a number.
    virtual std::int64_t ReadInt64(std::u16string_view Key);
    /// The value of Key in Line as an unsigned number; 0 when Line lacks the key.
    /// @throws EConvertError when the value is not a number.
    virtual std::uint64_t ExtractUInt64(std::u16string_view Key, std::u16string_view Line);
    /// ExtractUInt64 on the last data line.
    /// @throws EConvertError when the value is not a number.
    virtual std::uint64_t ReadUInt64(std::u16string_view Key);
    /// The value of Key in Line as a fractional number; -1.0 when Line lacks the key.
    /// @throws EConvertError when the value is not a number.
    virtual double ExtractFloat(std::u16string_view Key, std::u16string_view Line);
    /// ExtractFloat on the last data line.
    /// @throws EConvertError when the value is not a number.
    virtual double ReadFloat(std::u16string_view Key);
    /// Reads the error line of the last reply into Err and raises when it reports a failure: error
    /// 0 and, with FIgnoreEmptyResult, error 1281 pass. With FResolvePermNames, a missing
    /// permission is named through one more command (`permget`).
    /// @throws TTS3Error when the reply's error line reports a failure.
    virtual void CheckError(TError& Err);
    /// Reads the status of a prepared file transfer from the last data line into Err.
    /// @throws TTS3FtInitError when the line names a status (the server refused the transfer).
    virtual void CheckFtInitError(TFtInitError& Err);
    /// Sets the read time-out in ms: the longest wait for the next byte of a reply (default 5000);
    /// 0 or less: no limit. The snapshot commands set it back to 5000 afterwards.
    virtual void SetTimeout(std::int32_t Milliseconds);
    /// Fills Response from the last reply's data line as a permission list: permsid (with BySid) or
    /// permid, and permvalue, permnegated and permskip. Sends nothing and checks no error line; the
    /// five permission-list methods call it after their command.
    virtual void ParsePermList(bool BySid, TGenericPermListResponse& Response);
    /// Sends Command with one parameter, " Key=Value", and checks the reply.
    /// @throws EInvalidCommand before anything is sent when Key is not a property name or Value
    /// holds NUL.
    /// @throws TTS3Error when the server refuses the command.
    virtual void ExecuteWith(std::u16string_view Command, std::u16string_view Key,
                             std::u16string_view Value);
    /// Sends Command followed by " key=value" for each key with the value at its place, and checks
    /// the reply; with no keys the command goes out bare.
    /// @throws EListError before anything is sent when Values has fewer elements than Keys.
    /// @throws EInvalidCommand before anything is sent for a key that is not a property name or a
    /// value holding NUL.
    /// @throws TTS3Error when the server refuses the command.
    virtual void Execute(std::u16string_view Command, const StringArray& Keys,
                         const StringArray& Values);
    /// Sends `whoami`, so that the server does not close an idle connection. Needs no selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void KeepAlive();
    /// The ServerQuery escaping of a parameter value (a blank becomes `\s`, "|" `\p`, "/" `\/`, and
    /// so on).
    virtual std::u16string Escape(std::u16string_view Value);
    /// Sends "quit" and closes the connection; never raises.
    virtual void Quit();

    // ---- Login ----------------------------------------------------------------------------------
    /// Logs in with a ServerQuery account: sends `login client_login_name=User
    /// client_login_password=Password`. Needs no selected virtual server. The password is masked in
    /// the traffic log and kept in memory only, for reconnecting.
    /// @throws TTS3Error when the server refuses the login (error 520 for a wrong name or
    /// password).
    virtual void Login(std::u16string_view User, std::u16string_view Password);
    /// Logs out and leaves the selected virtual server: sends `logout`.
    /// @throws TTS3Error when the server refuses it.
    virtual void Logout();

    // ---- Instance information -------------------------------------------------------------------
    /// @}
    /// @addtogroup servers
    /// @{

    /// Sends `version` and fills Response (version, build, platform). Needs no selected virtual
    /// server.
    /// @throws TTS3Error when the server refuses it.
    /// Reads the record before checking the error line: a refused "version" leaves in it what
    /// the reply held.
    virtual void Version(TVersionResponse& Response);
    /// Sends `hostinfo` and fills Response with the figures of the whole host. Needs no selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void HostInfo(THostInfoResponse& Response);
    /// Sends `instanceinfo` and fills Response with the instance's settings. Needs no selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void InstanceInfo(TInstanceInfoResponse& Response);
    /// Changes one property of the instance; calls InstanceEdit.
    /// @throws EInvalidCommand before anything is sent for a Key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void InstanceEditSingle(std::u16string_view Key, std::u16string_view Value);
    /// Changes properties of the instance: sends `instanceedit key=value ...` with the i-th value
    /// for the i-th key. Needs no selected virtual server.
    /// @throws EListError before anything is sent when Values has fewer elements than Keys.
    /// @throws EInvalidCommand before anything is sent for a key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void InstanceEdit(const StringArray& Keys, const StringArray& Values);
    /// Sends `bindinglist` and fills Response with the addresses the instance is bound to. Needs no
    /// selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void BindingList(TBindingListResponse& Response);

    // ---- Virtual server selection ---------------------------------------------------------------
    /// @}
    /// @addtogroup session
    /// @{

    /// Selects the virtual server with id ServerID for the commands that follow: sends `use
    /// sid=ServerID`, with ` -virtual` when Virtual is set (which selects a stopped server as
    /// well). The session restores the selection after a reconnect.
    /// @throws TTS3Error when the server refuses it (error 1024 for an unknown id).
    virtual void UseByServerID(std::int64_t ServerID, bool Virtual = false);
    /// Selects the virtual server whose voice port is Port: sends `use port=Port`, with ` -virtual`
    /// when Virtual is set (which selects a stopped server as well). The session restores the
    /// selection after a reconnect.
    /// @throws TTS3Error when the server refuses it (error 1024 when no server has the port).
    virtual void UseByPort(std::uint16_t Port, bool Virtual = false);

    // ---- Virtual servers ------------------------------------------------------------------------
    /// @}
    /// @addtogroup servers
    /// @{

    /// Lists the virtual servers of the instance: sends `serverlist` with ` -uid` (UID), ` -all`
    /// (All), ` -short` (Short, without the columns after the status) and ` -onlyoffline`
    /// (OnlyOffline), and fills Response. Needs no selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerList(bool UID, bool All, bool Short, bool OnlyOffline,
                            TServerListResponse& Response);
    /// The same with named flags; calls the form above.
    void ServerList(const TServerListFlags& F, TServerListResponse& Response) {
        ServerList(F.UID, F.All, F.Short, F.OnlyOffline, Response);
    }
    /// Sends `serveridgetbyport virtualserver_port=Port` and fills Response with the ids of the
    /// virtual servers on that voice port. Needs no selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerIDGetByPort(std::int32_t Port, TServerIDGetByPortResponse& Response);
    /// Deletes a stopped virtual server: sends `serverdelete sid=ServerID`. Needs no selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerDelete(std::int32_t ServerID);
    /// Creates a virtual server: sends `servercreate key=value ...` and fills Response with the new
    /// server's id, its voice port and the privilege key of its first administrator. Needs no
    /// selected virtual server.
    /// @throws EListError before anything is sent when Values has fewer elements than Keys.
    /// @throws EInvalidCommand before anything is sent for a key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    /// Keys and Values are parallel: the i-th value belongs to the i-th key.
    virtual void ServerCreate(const StringArray& Keys, const StringArray& Values,
                              TServerCreateResponse& Response);
    /// Starts a virtual server: sends `serverstart sid=ServerID`. Needs no selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerStart(std::int32_t ServerID);
    /// Stops a virtual server: sends `serverstop sid=ServerID`. Needs no selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerStop(std::int32_t ServerID);
    /// Ends the server process; the session then counts its connection as closed.
    /// Sends `serverprocessstop`; needs no selected virtual server. The session does not reconnect.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerProcessStop();
    /// Sends `serverinfo` and fills Response with every property of the selected virtual server.
    /// Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// The record's type chooses the shape: every key, or one set of anti-flood thresholds.
    virtual void ServerInfo(TServerInfoResponse& Response);
    /// Sends `serverinfo` and fills only the anti-flood thresholds of a kick. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerInfo(TServerInfoAntifloodKickResponse& Response);
    /// Sends `serverinfo` and fills only the anti-flood thresholds that stop a client's commands.
    /// Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerInfo(TServerInfoAntifloodStopResponse& Response);
    /// Sends `serverinfo` and fills only the anti-flood thresholds that block a client's IP
    /// address. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerInfo(TServerInfoAntifloodBlockResponse& Response);
    /// Sends `serverrequestconnectioninfo` and fills Response with the traffic figures of the
    /// selected virtual server. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerRequestConnectionInfo(TServerRequestConnectionInfoResponse& Response);

    // ---- Temporary server passwords -------------------------------------------------------------
    /// Adds a temporary server password: sends `servertemppasswordadd pw=Password desc=Description
    /// duration=Duration tcid=ChannelID tcpw=ChannelPassword`, Duration in seconds and ChannelID
    /// the channel that clients who use the password join. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// ChannelPassword is left out of the line when empty.
    virtual void ServerTempPasswordAdd(std::u16string_view Password,
                                       std::u16string_view Description, std::int64_t Duration,
                                       std::int64_t ChannelID,
                                       std::u16string_view ChannelPassword = {});
    /// Deletes a temporary server password: sends `servertemppassworddel pw=Password`. Needs a
    /// selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerTempPasswordDel(std::u16string_view Password);
    /// Sends `servertemppasswordlist` and fills Response with the temporary passwords of the
    /// selected virtual server. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerTempPasswordList(TServerTempPasswordListResponse& Response);

    // ---- Virtual server properties --------------------------------------------------------------
    /// Changes one property of the selected virtual server; calls ServerEdit.
    /// @throws EInvalidCommand before anything is sent for a Key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerEditSingle(std::u16string_view Key, std::u16string_view Value);
    /// Changes properties of the selected virtual server: sends `serveredit key=value ...` with the
    /// i-th value for the i-th key. Needs a selected virtual server.
    /// @throws EListError before anything is sent when Values has fewer elements than Keys.
    /// @throws EInvalidCommand before anything is sent for a key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerEdit(const StringArray& Keys, const StringArray& Values);

    // ---- Server groups --------------------------------------------------------------------------
    // The six permission levels share one implementation of list, grant and revoke.
    friend class TPermissionLevel;
    /// @}
    /// @addtogroup permissions
    /// @{

    // Each method that returns a list record has an in-place form beside it, which fills the
    // caller's record and keeps its storage from call to call; the returning form calls it.
    /// Lists the server groups of the selected virtual server: sends `servergrouplist` and returns
    /// the groups in a new record; calls the in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TServerGroupListResponse ServerGroupList();
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupList(TServerGroupListResponse& Response);
    /// Creates a server group: sends `servergroupadd name=Name type=GroupType` (see GroupType).
    /// Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// Returns the id of the new group.
    virtual std::int64_t ServerGroupAdd(std::u16string_view Name, std::uint8_t GroupType);
    /// Deletes a server group: sends `servergroupdel sgid=ServerGroupID force=0|1`; with Force the
    /// group goes even when it has members. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupDel(std::int64_t ServerGroupID, bool Force);
    /// Copies a server group with its permissions: sends `servergroupcopy ssgid=SourceGroupID
    /// tsgid=TargetGroupID name=Name type=GroupType`. A TargetGroupID of 0 makes a new group named
    /// Name; another id overwrites that group. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// Returns the id of the new group (-1 when the reply names none).
    virtual std::int64_t ServerGroupCopy(std::int64_t SourceGroupID, std::int64_t TargetGroupID,
                                         std::u16string_view Name, std::uint8_t GroupType);
    /// Renames a server group: sends `servergrouprename sgid=ServerGroupID name=Name`. Needs a
    /// selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupRename(std::int64_t ServerGroupID, std::u16string_view Name);
    // Grants read the value and flag arrays in step with the id array; an array shorter than
    // the ids is refused with EListError before anything is sent.
    /// Lists the permissions granted to the server group ServerGroupID: sends `servergrouppermlist
    /// sgid=ServerGroupID`, with ` -permsid` when BySid is set, and returns a new record; calls the
    /// in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TGenericPermListResponse ServerGroupPermList(std::int64_t ServerGroupID, bool BySid);
    /// The same into the caller's record, whose storage is kept from call to call. BySid decides
    /// which id column is filled; the other is emptied.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupPermList(std::int64_t ServerGroupID, bool BySid,
                                     TGenericPermListResponse& Response);
    /// Grants permissions to the server group ServerGroupID: sends `servergroupaddperm
    /// sgid=ServerGroupID permid=... permvalue=... permnegated=... permskip=...|permid=...`, one
    /// item per element of PermIDs with the value and flags at the same place. Needs a selected
    /// virtual server.
    /// @throws EListError before anything is sent when PermValues or PermNegated or PermSkip has
    /// fewer elements than PermIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAddPerm(std::int64_t ServerGroupID, const Int64Array& PermIDs,
                                    const Int64Array& PermValues, const BooleanArray& PermNegated,
                                    const BooleanArray& PermSkip);
    /// Grants permissions to the server group ServerGroupID: sends `servergroupaddperm
    /// sgid=ServerGroupID permsid=... permvalue=... permnegated=... permskip=...|permsid=...`, one
    /// item per element of PermSIDs with the value and flags at the same place. Needs a selected
    /// virtual server.
    /// @throws EListError before anything is sent when PermValues or PermNegated or PermSkip has
    /// fewer elements than PermSIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAddPermBySid(std::int64_t ServerGroupID, const StringArray& PermSIDs,
                                         const Int64Array& PermValues,
                                         const BooleanArray& PermNegated,
                                         const BooleanArray& PermSkip);
    /// Grants one permission by id; calls ServerGroupAddPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAddPermSingle(std::int64_t ServerGroupID, std::int64_t PermID,
                                          std::int64_t PermValue, bool PermNegated, bool PermSkip);
    /// Grants one permission by name id; calls ServerGroupAddPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAddPermBySidSingle(std::int64_t ServerGroupID,
                                               std::u16string_view PermSID, std::int64_t PermValue,
                                               bool PermNegated, bool PermSkip);
    /// Revokes permissions from the server group ServerGroupID: sends `servergroupdelperm
    /// sgid=ServerGroupID permid=...|permid=...`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupDelPerm(std::int64_t ServerGroupID, const Int64Array& PermIDs);
    /// Revokes permissions from the server group ServerGroupID: sends `servergroupdelperm
    /// sgid=ServerGroupID permsid=...|permsid=...`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupDelPermBySid(std::int64_t ServerGroupID, const StringArray& PermSIDs);
    /// Revokes one permission by id; calls ServerGroupDelPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupDelPermSingle(std::int64_t ServerGroupID, std::int64_t PermID);
    /// Revokes one permission by name id; calls ServerGroupDelPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupDelPermBySidSingle(std::int64_t ServerGroupID,
                                               std::u16string_view PermSID);
    /// Adds a client, by database id, to a server group: sends `servergroupaddclient
    /// sgid=ServerGroupID cldbid=ClientDBID`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAddClient(std::int64_t ServerGroupID, std::int64_t ClientDBID);
    /// Removes a client, by database id, from a server group: sends `servergroupdelclient
    /// sgid=ServerGroupID cldbid=ClientDBID`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupDelClient(std::int64_t ServerGroupID, std::int64_t ClientDBID);
    /// Lists the members of a server group: sends `servergroupclientlist sgid=ServerGroupID`, with
    /// ` -names` when WithNames is set, and returns a new record; calls the in-place form. Needs a
    /// selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// Without WithNames the two text columns come back empty.
    virtual TServerGroupClientListResponse ServerGroupClientList(std::int64_t ServerGroupID,
                                                                 bool WithNames);
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupClientList(std::int64_t ServerGroupID, bool WithNames,
                                       TServerGroupClientListResponse& Response);
    /// Lists the server groups of a client: sends `servergroupsbyclientid cldbid=ClientDBID` and
    /// returns a new record; calls the in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TServerGroupsByClientIDResponse ServerGroupsByClientID(std::int64_t ClientDBID);
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupsByClientID(std::int64_t ClientDBID,
                                        TServerGroupsByClientIDResponse& Response);
    /// Grants permissions to every server group whose auto-update type (i_group_auto_update_type)
    /// is ServerGroupType: sends `servergroupautoaddperm sgtype=ServerGroupType permid=...
    /// permvalue=... permnegated=... permskip=...|permid=...`, one item per element of PermIDs with
    /// the value and flags at the same place. Needs a selected virtual server.
    /// @throws EListError before anything is sent when PermValues or PermNegated or PermSkip has
    /// fewer elements than PermIDs.
    /// @throws TTS3Error when the server refuses it.
    /// ServerGroupType ("sgtype") is a group's auto-update type on the server (the value of its
    /// i_group_auto_update_type permission), not a GroupType.
    virtual void ServerGroupAutoAddPerm(std::uint8_t ServerGroupType, const Int64Array& PermIDs,
                                        const Int64Array& PermValues,
                                        const BooleanArray& PermNegated,
                                        const BooleanArray& PermSkip);
    /// Grants permissions to every server group whose auto-update type (i_group_auto_update_type)
    /// is ServerGroupType: sends `servergroupautoaddperm sgtype=ServerGroupType permsid=...
    /// permvalue=... permnegated=... permskip=...|permsid=...`, one item per element of PermSIDs
    /// with the value and flags at the same place. Needs a selected virtual server.
    /// @throws EListError before anything is sent when PermValues or PermNegated or PermSkip has
    /// fewer elements than PermSIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAutoAddPermBySid(std::uint8_t ServerGroupType,
                                             const StringArray& PermSIDs,
                                             const Int64Array& PermValues,
                                             const BooleanArray& PermNegated,
                                             const BooleanArray& PermSkip);
    /// Grants one permission by id; calls ServerGroupAutoAddPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAutoAddPermSingle(std::uint8_t ServerGroupType, std::int64_t PermID,
                                              std::int64_t PermValue, bool PermNegated,
                                              bool PermSkip);
    /// Grants one permission by name id; calls ServerGroupAutoAddPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAutoAddPermBySidSingle(std::uint8_t ServerGroupType,
                                                   std::u16string_view PermSID,
                                                   std::int64_t PermValue, bool PermNegated,
                                                   bool PermSkip);
    /// Revokes permissions from every server group whose auto-update type
    /// (i_group_auto_update_type) is ServerGroupType: sends `servergroupautodelperm
    /// sgtype=ServerGroupType permid=...|permid=...`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAutoDelPerm(std::uint8_t ServerGroupType, const Int64Array& PermIDs);
    /// Revokes permissions from every server group whose auto-update type
    /// (i_group_auto_update_type) is ServerGroupType: sends `servergroupautodelperm
    /// sgtype=ServerGroupType permsid=...|permsid=...`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAutoDelPermBySid(std::uint8_t ServerGroupType,
                                             const StringArray& PermSIDs);
    /// Revokes one permission by id; calls ServerGroupAutoDelPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAutoDelPermSingle(std::uint8_t ServerGroupType, std::int64_t PermID);
    /// Revokes one permission by name id; calls ServerGroupAutoDelPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerGroupAutoDelPermBySidSingle(std::uint8_t ServerGroupType,
                                                   std::u16string_view PermSID);

    // ---- Snapshots, text messages, the server log -----------------------------------------------
    /// @}
    /// @addtogroup servers
    /// @{

    /// Sends `serversnapshotcreate` and hands back the snapshot of the selected virtual server in
    /// Snapshot, as the server wrote it (escaped), for ServerSnapshotDeploy. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// With UseSnapshotTimeout the reply is awaited under FSnapshotTimeout; either way the read
    /// time-out is 5000 ms afterwards, also after an error.
    virtual void ServerSnapshotCreate(bool UseSnapshotTimeout, std::u16string& Snapshot);
    /// Restores a snapshot into the selected virtual server: sends `serversnapshotdeploy ` and the
    /// snapshot. Needs a selected virtual server.
    /// @throws EInvalidCommand before anything is sent when Snapshot holds a line break or NUL.
    /// @throws TTS3Error when the server refuses it.
    /// Sends Snapshot as it is, unescaped, as ServerSnapshotCreate gave it.
    virtual void ServerSnapshotDeploy(std::u16string_view Snapshot, bool UseSnapshotTimeout);
    /// @}
    /// @addtogroup messages
    /// @{

    /// Sends a text message: sends `sendtextmessage targetmode=TargetMode target=Target
    /// msg=Message` (see TextTarget: to a client, to the query client's channel, or to the whole
    /// virtual server). Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void SendTextMessage(std::uint8_t TargetMode, std::int64_t Target,
                                 std::u16string_view Message);
    /// @}
    /// @addtogroup servers
    /// @{

    /// Reads the newest LimitCount entries of the server log; calls the form with a comparator and
    /// no timestamp. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void LogView(std::uint16_t LimitCount, TLogViewResponse& Response);
    /// Reads entries of the server log: sends `logview limitcount=LimitCount`, with `
    /// comparator=Comparator timestamp=Timestamp` when Timestamp is 0 or more, and fills Response.
    /// Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// A negative Timestamp leaves the comparator and the timestamp out.
    virtual void LogView(std::uint16_t LimitCount, char16_t Comparator, std::int64_t Timestamp,
                         TLogViewResponse& Response);
    /// Reads lines of the server log in the newer syntax: sends `logview lines=Lines reverse=0|1
    /// instance=0|1 begin_pos=BeginPos` and fills Response with the lines, the position of the last
    /// one read and the log's size. With Instance set the instance's log is read. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void LogView(std::uint8_t Lines, bool Reverse, bool Instance, std::int64_t BeginPos,
                         TLogView301Response& Response);
    /// Writes an entry into the server log: sends `logadd loglevel=LogLevel logmsg=Message` (see
    /// LogLevel). Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void LogAdd(std::uint8_t LogLevel, std::u16string_view Message);
    /// @}
    /// @addtogroup messages
    /// @{

    /// Sends a text message to every virtual server of the instance: sends `gm msg=Message`. Needs
    /// no selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void GM(std::u16string_view Message);

    // ---- Channels -------------------------------------------------------------------------------
    /// @}
    /// @addtogroup channels
    /// @{

    /// Lists the channels of the selected virtual server: sends `channellist` with ` -topic`
    /// (Topic), ` -flags` (Flags), ` -voice` (Voice), ` -limits` (Limits), ` -icon` (Icon) and `
    /// -secondsempty` (SecondsEmpty), and fills Response; the columns of a flag not given are left
    /// as they were. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelList(bool Topic, bool Flags, bool Voice, bool Limits, bool Icon,
                             bool SecondsEmpty, TChannelListResponse& Response);
    /// The same with named flags; calls the form above.
    void ChannelList(const TChannelListFlags& F, TChannelListResponse& Response) {
        ChannelList(F.Topic, F.Flags, F.Voice, F.Limits, F.Icon, F.SecondsEmpty, Response);
    }
    /// Sends `channelinfo cid=ChannelID` and fills Response with every property of the channel.
    /// Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelInfo(std::int64_t ChannelID, TChannelInfoResponse& Response);
    /// Finds channels whose name holds Pattern: sends `channelfind pattern=Pattern` and fills
    /// Response. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelFind(std::u16string_view Pattern, TChannelFindResponse& Response);
    /// Moves a channel under another: sends `channelmove cid=ChannelID cpid=ParentChannelID` and `
    /// order=Order` (the channel to sort it after). Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// An Order of 0 or less leaves the order out.
    virtual void ChannelMove(std::int64_t ChannelID, std::int64_t ParentChannelID,
                             std::int64_t Order = 0);
    /// Creates a channel named Name with the server's defaults: sends `channelcreate
    /// channel_name=Name`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// The name-only and the single-property forms call the general form.
    virtual void ChannelCreate(std::u16string_view Name);
    /// Creates a channel named Name with one property set and hands back its id in NewChannelID.
    /// @throws EInvalidCommand before anything is sent for a Key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelCreateSingle(std::u16string_view Name, std::u16string_view Key,
                                     std::u16string_view Value, std::int64_t& NewChannelID);
    /// Creates a channel: sends `channelcreate channel_name=Name key=value ...` and hands back the
    /// new channel's id. Needs a selected virtual server.
    /// @throws EInvalidCommand before anything is sent for a key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    /// Keys and Values are parallel; fewer values than keys throws EListError before anything
    /// is sent, and NewChannelID is written only when the channel was created.
    virtual void ChannelCreate(std::u16string_view Name, const StringArray& Keys,
                               const StringArray& Values, std::int64_t& NewChannelID);
    /// Deletes a channel and its sub-channels: sends `channeldelete cid=ChannelID force=0|1`; with
    /// Force the channel goes even when clients are in it (they move to the default channel). Needs
    /// a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelDelete(std::int64_t ChannelID, bool Force);
    /// Changes one property of a channel; calls ChannelEdit.
    /// @throws EInvalidCommand before anything is sent for a Key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelEditSingle(std::int64_t ChannelID, std::u16string_view Key,
                                   std::u16string_view Value);
    /// Changes properties of a channel: sends `channeledit cid=ChannelID key=value ...` with the
    /// i-th value for the i-th key. Needs a selected virtual server.
    /// @throws EListError before anything is sent when Values has fewer elements than Keys.
    /// @throws EInvalidCommand before anything is sent for a key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelEdit(std::int64_t ChannelID, const StringArray& Keys,
                             const StringArray& Values);

    // ---- Channel groups and channel permissions -------------------------------------------------
    /// @}
    /// @addtogroup permissions
    /// @{

    /// Lists the channel groups of the selected virtual server: sends `channelgrouplist` and
    /// returns a new record; calls the in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TChannelGroupListResponse ChannelGroupList();
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupList(TChannelGroupListResponse& Response);
    /// Creates a channel group: sends `channelgroupadd name=Name type=GroupType` (see GroupType).
    /// Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// Returns the id of the new group.
    virtual std::int64_t ChannelGroupAdd(std::u16string_view Name, std::uint8_t GroupType);
    /// Deletes a channel group: sends `channelgroupdel cgid=ChannelGroupID force=0|1`; with Force
    /// the group goes even when clients hold it. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupDel(std::int64_t ChannelGroupID, bool Force);
    /// Copies a channel group with its permissions: sends `channelgroupcopy scgid=SourceGroupID
    /// tcgid=TargetGroupID name=Name type=GroupType`. A TargetGroupID of 0 makes a new group named
    /// Name; another id overwrites that group. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// Returns the id of the new group (-1 when the reply names none).
    virtual std::int64_t ChannelGroupCopy(std::int64_t SourceGroupID, std::int64_t TargetGroupID,
                                          std::u16string_view Name, std::uint8_t GroupType);
    /// Renames a channel group: sends `channelgrouprename cgid=ChannelGroupID name=Name`. Needs a
    /// selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupRename(std::int64_t ChannelGroupID, std::u16string_view Name);
    /// Grants permissions to the channel group ChannelGroupID: sends `channelgroupaddperm
    /// cgid=ChannelGroupID permid=... permvalue=...|permid=...`, one item per element of PermIDs
    /// with the value at the same place. Needs a selected virtual server.
    /// @throws EListError before anything is sent when PermValues has fewer elements than PermIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupAddPerm(std::int64_t ChannelGroupID, const Int64Array& PermIDs,
                                     const Int64Array& PermValues);
    /// Grants permissions to the channel group ChannelGroupID: sends `channelgroupaddperm
    /// cgid=ChannelGroupID permsid=... permvalue=...|permsid=...`, one item per element of PermSIDs
    /// with the value at the same place. Needs a selected virtual server.
    /// @throws EListError before anything is sent when PermValues has fewer elements than PermSIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupAddPermBySid(std::int64_t ChannelGroupID, const StringArray& PermSIDs,
                                          const Int64Array& PermValues);
    /// Grants one permission by id; calls ChannelGroupAddPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupAddPermSingle(std::int64_t ChannelGroupID, std::int64_t PermID,
                                           std::int64_t PermValue);
    /// Grants one permission by name id; calls ChannelGroupAddPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupAddPermBySidSingle(std::int64_t ChannelGroupID,
                                                std::u16string_view PermSID,
                                                std::int64_t PermValue);
    /// Lists the permissions granted to the channel group ChannelGroupID: sends
    /// `channelgrouppermlist cgid=ChannelGroupID`, with ` -permsid` when BySid is set, and returns
    /// a new record; calls the in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TGenericPermListResponse ChannelGroupPermList(std::int64_t ChannelGroupID, bool BySid);
    /// The same into the caller's record, whose storage is kept from call to call. BySid decides
    /// which id column is filled; the other is emptied.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupPermList(std::int64_t ChannelGroupID, bool BySid,
                                      TGenericPermListResponse& Response);
    /// Revokes permissions from the channel group ChannelGroupID: sends `channelgroupdelperm
    /// cgid=ChannelGroupID permid=...|permid=...`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupDelPerm(std::int64_t ChannelGroupID, const Int64Array& PermIDs);
    /// Revokes permissions from the channel group ChannelGroupID: sends `channelgroupdelperm
    /// cgid=ChannelGroupID permsid=...|permsid=...`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupDelPermBySid(std::int64_t ChannelGroupID, const StringArray& PermSIDs);
    /// Revokes one permission by id; calls ChannelGroupDelPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupDelPermSingle(std::int64_t ChannelGroupID, std::int64_t PermID);
    /// Revokes one permission by name id; calls ChannelGroupDelPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupDelPermBySidSingle(std::int64_t ChannelGroupID,
                                                std::u16string_view PermSID);
    /// Lists every assignment of a channel group to a client in a channel; calls
    /// ChannelGroupClientList with no filter. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TChannelGroupClientListResponse ChannelGroupClientListAll();
    /// The same into the caller's record.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupClientListAll(TChannelGroupClientListResponse& Response);
    /// Lists the clients that hold the channel group ChannelGroupID in the channel ChannelID; calls
    /// ChannelGroupClientList with those two filters. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TChannelGroupClientListResponse ChannelGroupClientListByChannel(
        std::int64_t ChannelID, std::int64_t ChannelGroupID);
    /// The same into the caller's record.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupClientListByChannel(std::int64_t ChannelID,
                                                 std::int64_t ChannelGroupID,
                                                 TChannelGroupClientListResponse& Response);
    /// Lists the channel groups that the client with database id ClientDBID holds, channel by
    /// channel; calls ChannelGroupClientList with that filter. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TChannelGroupClientListResponse ChannelGroupClientListByClient(std::int64_t ClientDBID);
    /// The same into the caller's record.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupClientListByClient(std::int64_t ClientDBID,
                                                TChannelGroupClientListResponse& Response);
    /// Lists assignments of channel groups to clients in channels: sends `channelgroupclientlist`
    /// with ` cid=ChannelID`, ` cldbid=ClientDBID` and ` cgid=ChannelGroupID` for the filters
    /// given, and returns a new record; calls the in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// Each id is a filter; a negative one leaves its key out.
    virtual TChannelGroupClientListResponse ChannelGroupClientList(std::int64_t ChannelID,
                                                                   std::int64_t ClientDBID,
                                                                   std::int64_t ChannelGroupID);
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelGroupClientList(std::int64_t ChannelID, std::int64_t ClientDBID,
                                        std::int64_t ChannelGroupID,
                                        TChannelGroupClientListResponse& Response);
    /// Gives a client, by database id, a channel group in a channel: sends `setclientchannelgroup
    /// cgid=ChannelGroupID cid=ChannelID cldbid=ClientDBID`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void SetClientChannelGroup(std::int64_t ChannelGroupID, std::int64_t ChannelID,
                                       std::int64_t ClientDBID);
    /// Lists the permissions granted to the channel ChannelID: sends `channelpermlist
    /// cid=ChannelID`, with ` -permsid` when BySid is set, and returns a new record; calls the
    /// in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TGenericPermListResponse ChannelPermList(std::int64_t ChannelID, bool BySid);
    /// The same into the caller's record, whose storage is kept from call to call. BySid decides
    /// which id column is filled; the other is emptied.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelPermList(std::int64_t ChannelID, bool BySid,
                                 TGenericPermListResponse& Response);
    /// Grants permissions to the channel ChannelID: sends `channeladdperm cid=ChannelID permid=...
    /// permvalue=...|permid=...`, one item per element of PermIDs with the value at the same place.
    /// Needs a selected virtual server.
    /// @throws EListError before anything is sent when PermValues has fewer elements than PermIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelAddPerm(std::int64_t ChannelID, const Int64Array& PermIDs,
                                const Int64Array& PermValues);
    /// Grants permissions to the channel ChannelID: sends `channeladdperm cid=ChannelID permsid=...
    /// permvalue=...|permsid=...`, one item per element of PermSIDs with the value at the same
    /// place. Needs a selected virtual server.
    /// @throws EListError before anything is sent when PermValues has fewer elements than PermSIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelAddPermBySid(std::int64_t ChannelID, const StringArray& PermSIDs,
                                     const Int64Array& PermValues);
    /// Grants one permission by id; calls ChannelAddPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelAddPermSingle(std::int64_t ChannelID, std::int64_t PermID,
                                      std::int64_t PermValue);
    /// Grants one permission by name id; calls ChannelAddPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelAddPermBySidSingle(std::int64_t ChannelID, std::u16string_view PermSID,
                                           std::int64_t PermValue);
    /// Revokes permissions from the channel ChannelID: sends `channeldelperm cid=ChannelID
    /// permid=...|permid=...`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelDelPerm(std::int64_t ChannelID, const Int64Array& PermIDs);
    /// Revokes permissions from the channel ChannelID: sends `channeldelperm cid=ChannelID
    /// permsid=...|permsid=...`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelDelPermBySid(std::int64_t ChannelID, const StringArray& PermSIDs);
    /// Revokes one permission by id; calls ChannelDelPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelDelPermSingle(std::int64_t ChannelID, std::int64_t PermID);
    /// Revokes one permission by name id; calls ChannelDelPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelDelPermBySidSingle(std::int64_t ChannelID, std::u16string_view PermSID);

    // ---- Clients --------------------------------------------------------------------------------
    /// @}
    /// @addtogroup clients
    /// @{

    /// Lists the clients online on the selected virtual server: sends `clientlist` with ` -uid`
    /// (UID), ` -away` (Away), ` -voice` (Voice), ` -times` (Times), ` -groups` (Groups), ` -info`
    /// (Info), ` -icon` (Icon), ` -country` (Country), ` -ip` (IP) and ` -badges` (Badges), and
    /// fills Response; the columns of a flag not given are left as they were. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// @throws EConvertError when a client's server groups are not a list of numbers.
    virtual void ClientList(bool UID, bool Away, bool Voice, bool Times, bool Groups, bool Info,
                            bool Icon, bool Country, bool IP, bool Badges,
                            TClientListResponse& Response);
    /// The same with named flags; calls the form above.
    void ClientList(const TClientListFlags& F, TClientListResponse& Response) {
        ClientList(F.UID, F.Away, F.Voice, F.Times, F.Groups, F.Info, F.Icon, F.Country, F.IP,
                   F.Badges, Response);
    }
    /// Sends `clientinfo clid=ClientID` and fills Response with every property of the online
    /// client. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it (error 512 for an unknown client id).
    virtual void ClientInfo(std::int64_t ClientID, TClientInfoResponse& Response);
    /// Finds an online client whose nickname holds Pattern: sends `clientfind pattern=Pattern` and
    /// fills Response with the first match. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientFind(std::u16string_view Pattern, TClientFindResponse& Response);
    /// Changes one property of an online client; calls ClientEdit.
    /// @throws EInvalidCommand before anything is sent for a Key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientEditSingle(std::int64_t ClientID, std::u16string_view Key,
                                  std::u16string_view Value);
    /// Changes properties of an online client: sends `clientedit clid=ClientID key=value ...` with
    /// the i-th value for the i-th key. Needs a selected virtual server.
    /// @throws EListError before anything is sent when Values has fewer elements than Keys.
    /// @throws EInvalidCommand before anything is sent for a key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientEdit(std::int64_t ClientID, const StringArray& Keys,
                            const StringArray& Values);
    /// Reads a page of the client database: sends `clientdblist start=Start duration=Duration`,
    /// with ` -count` when Count is set (which adds the total number of entries), and fills
    /// Response. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientDBList(std::int64_t Start, std::int64_t Duration, bool Count,
                              TClientDBListResponse& Response);
    /// Sends `clientdbinfo cldbid=ClientDBID` and fills Response with the client's database entry.
    /// Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientDBInfo(std::int64_t ClientDBID, TClientDBInfoResponse& Response);
    /// Finds database ids by nickname: sends `clientdbfind pattern=Pattern`, with ` -uid` when UID
    /// is set (Pattern is then a unique identifier), and fills Response. Needs a selected virtual
    /// server.
    /// @throws TTS3Error when the server refuses it.
    /// Fills only the database ids, with or without UID.
    virtual void ClientDBFind(std::u16string_view Pattern, bool UID,
                              TClientDBFindResponse& Response);
    /// Changes one property of a client's database entry; calls ClientDBEdit.
    /// @throws EInvalidCommand before anything is sent for a Key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientDBEditSingle(std::int64_t ClientDBID, std::u16string_view Key,
                                    std::u16string_view Value);
    /// Changes properties of a client's database entry: sends `clientdbedit cldbid=ClientDBID
    /// key=value ...` with the i-th value for the i-th key. Needs a selected virtual server.
    /// @throws EListError before anything is sent when Values has fewer elements than Keys.
    /// @throws EInvalidCommand before anything is sent for a key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientDBEdit(std::int64_t ClientDBID, const StringArray& Keys,
                              const StringArray& Values);
    /// Deletes a client's database entry: sends `clientdbdelete cldbid=ClientDBID`. Needs a
    /// selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientDBDelete(std::int64_t ClientDBID);
    /// Finds the online clients of a unique identifier: sends `clientgetids cluid=ClientUID` and
    /// fills Response. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientGetIDs(std::u16string_view ClientUID, TClientGetIDsResponse& Response);
    /// Finds the database id of a unique identifier: sends `clientgetdbidfromuid cluid=ClientUID`
    /// and fills Response. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientGetDBIDFromUID(std::u16string_view ClientUID,
                                      TClientGetDBIDFromUIDResponse& Response);
    /// Finds the last nickname of a unique identifier: sends `clientgetnamefromuid cluid=ClientUID`
    /// and fills Response. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientGetNameFromUID(std::u16string_view ClientUID,
                                      TClientGetNameResponse& Response);
    /// Finds the last nickname of a database id: sends `clientgetnamefromdbid cldbid=ClientDBID`
    /// and fills Response. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientGetNameFromDBID(std::int64_t ClientDBID, TClientGetNameResponse& Response);
    /// Creates a ServerQuery login for the session's own identity: sends `clientsetserverquerylogin
    /// client_login_name=LoginName` and hands back the password the server made in Password. Needs
    /// a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientSetServerQueryLogin(std::u16string_view LoginName, std::u16string& Password);
    /// Changes one property of the query client itself; calls ClientUpdate.
    /// @throws EInvalidCommand before anything is sent for a Key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientUpdateSingle(std::u16string_view Key, std::u16string_view Value);
    /// Changes properties of the query client itself: sends `clientupdate key=value ...` with the
    /// i-th value for the i-th key. A nickname set here (client_nickname) is set again after a
    /// reconnect. Needs a selected virtual server.
    /// @throws EListError before anything is sent when Values has fewer elements than Keys.
    /// @throws EInvalidCommand before anything is sent for a key that is not a property name.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientUpdate(const StringArray& Keys, const StringArray& Values);
    /// Moves online clients into a channel: sends `clientmove cid=ChannelID cpw=ChannelPassword
    /// clid=...|clid=...`, cpw left out when ChannelPassword is empty. Needs a selected virtual
    /// server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientMove(const Int64Array& ClientIDs, std::int64_t ChannelID,
                            std::u16string_view ChannelPassword = {});
    /// Moves one online client into a channel; calls ClientMove.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientMoveSingle(std::int64_t ClientID, std::int64_t ChannelID,
                                  std::u16string_view ChannelPassword = {});
    /// Kicks online clients: sends `clientkick reasonid=ReasonID reasonmsg=ReasonMsg
    /// clid=...|clid=...`, reasonmsg left out when ReasonMsg is empty. ReasonID (see KickReason)
    /// says from where: 4 out of the channel into the default channel, 5 off the server. Needs a
    /// selected virtual server.
    /// @throws TTS3Error when the server refuses it (a client the query may not kick, a client
    /// gone).
    virtual void ClientKick(const Int64Array& ClientIDs, std::uint8_t ReasonID,
                            std::u16string_view ReasonMsg = {});
    /// Kicks one online client; calls ClientKick.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientKickSingle(std::int64_t ClientID, std::uint8_t ReasonID,
                                  std::u16string_view ReasonMsg = {});
    /// Pokes an online client with a message that pops up: sends `clientpoke msg=Message
    /// clid=ClientID`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientPoke(std::int64_t ClientID, std::u16string_view Message);

    // ---- Client and channel-client permissions --------------------------------------------------
    /// @}
    /// @addtogroup permissions
    /// @{

    /// Lists the permissions granted to the client with database id ClientDBID, on the whole
    /// virtual server: sends `clientpermlist cldbid=ClientDBID`, with ` -permsid` when BySid is
    /// set, and returns a new record; calls the in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TGenericPermListResponse ClientPermList(std::int64_t ClientDBID, bool BySid);
    /// The same into the caller's record, whose storage is kept from call to call. BySid decides
    /// which id column is filled; the other is emptied.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientPermList(std::int64_t ClientDBID, bool BySid,
                                TGenericPermListResponse& Response);
    /// Grants permissions to the client with database id ClientDBID, on the whole virtual server:
    /// sends `clientaddperm cldbid=ClientDBID permid=... permvalue=... permskip=...|permid=...`,
    /// one item per element of PermIDs with the value and flags at the same place. Needs a selected
    /// virtual server.
    /// @throws EListError before anything is sent when PermValues or PermSkip has fewer elements
    /// than PermIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientAddPerm(std::int64_t ClientDBID, const Int64Array& PermIDs,
                               const Int64Array& PermValues, const BooleanArray& PermSkip);
    /// Grants permissions to the client with database id ClientDBID, on the whole virtual server:
    /// sends `clientaddperm cldbid=ClientDBID permsid=... permvalue=... permskip=...|permsid=...`,
    /// one item per element of PermSIDs with the value and flags at the same place. Needs a
    /// selected virtual server.
    /// @throws EListError before anything is sent when PermValues or PermSkip has fewer elements
    /// than PermSIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientAddPermBySid(std::int64_t ClientDBID, const StringArray& PermSIDs,
                                    const Int64Array& PermValues, const BooleanArray& PermSkip);
    /// Grants one permission by id; calls ClientAddPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientAddPermSingle(std::int64_t ClientDBID, std::int64_t PermID,
                                     std::int64_t PermValue, bool PermSkip);
    /// Grants one permission by name id; calls ClientAddPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientAddPermBySidSingle(std::int64_t ClientDBID, std::u16string_view PermSID,
                                          std::int64_t PermValue, bool PermSkip);
    /// Revokes permissions from the client with database id ClientDBID, on the whole virtual
    /// server: sends `clientdelperm cldbid=ClientDBID permid=...|permid=...`. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientDelPerm(std::int64_t ClientDBID, const Int64Array& PermIDs);
    /// Revokes permissions from the client with database id ClientDBID, on the whole virtual
    /// server: sends `clientdelperm cldbid=ClientDBID permsid=...|permsid=...`. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientDelPermBySid(std::int64_t ClientDBID, const StringArray& PermSIDs);
    /// Revokes one permission by id; calls ClientDelPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientDelPermSingle(std::int64_t ClientDBID, std::int64_t PermID);
    /// Revokes one permission by name id; calls ClientDelPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ClientDelPermBySidSingle(std::int64_t ClientDBID, std::u16string_view PermSID);
    /// Lists the permissions granted to the client with database id ClientDBID in the channel
    /// ChannelID: sends `channelclientpermlist cid=ChannelID cldbid=ClientDBID`, with ` -permsid`
    /// when BySid is set, and returns a new record; calls the in-place form. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TGenericPermListResponse ChannelClientPermList(std::int64_t ChannelID,
                                                           std::int64_t ClientDBID, bool BySid);
    /// The same into the caller's record, whose storage is kept from call to call. BySid decides
    /// which id column is filled; the other is emptied.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelClientPermList(std::int64_t ChannelID, std::int64_t ClientDBID, bool BySid,
                                       TGenericPermListResponse& Response);
    /// Grants permissions to the client with database id ClientDBID in the channel ChannelID: sends
    /// `channelclientaddperm cid=ChannelID cldbid=ClientDBID permid=... permvalue=...|permid=...`,
    /// one item per element of PermIDs with the value at the same place. Needs a selected virtual
    /// server.
    /// @throws EListError before anything is sent when PermValues has fewer elements than PermIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelClientAddPerm(std::int64_t ChannelID, std::int64_t ClientDBID,
                                      const Int64Array& PermIDs, const Int64Array& PermValues);
    /// Grants permissions to the client with database id ClientDBID in the channel ChannelID: sends
    /// `channelclientaddperm cid=ChannelID cldbid=ClientDBID permsid=...
    /// permvalue=...|permsid=...`, one item per element of PermSIDs with the value at the same
    /// place. Needs a selected virtual server.
    /// @throws EListError before anything is sent when PermValues has fewer elements than PermSIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelClientAddPermBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                           const StringArray& PermSIDs,
                                           const Int64Array& PermValues);
    /// Grants one permission by id; calls ChannelClientAddPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelClientAddPermSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                            std::int64_t PermID, std::int64_t PermValue);
    /// Grants one permission by name id; calls ChannelClientAddPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelClientAddPermBySidSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                 std::u16string_view PermSID,
                                                 std::int64_t PermValue);
    /// Revokes permissions from the client with database id ClientDBID in the channel ChannelID:
    /// sends `channelclientdelperm cid=ChannelID cldbid=ClientDBID permid=...|permid=...`. Needs a
    /// selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelClientDelPerm(std::int64_t ChannelID, std::int64_t ClientDBID,
                                      const Int64Array& PermIDs);
    /// Revokes permissions from the client with database id ClientDBID in the channel ChannelID:
    /// sends `channelclientdelperm cid=ChannelID cldbid=ClientDBID permsid=...|permsid=...`. Needs
    /// a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelClientDelPermBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                           const StringArray& PermSIDs);
    /// Revokes one permission by id; calls ChannelClientDelPerm.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelClientDelPermSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                            std::int64_t PermID);
    /// Revokes one permission by name id; calls ChannelClientDelPermBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual void ChannelClientDelPermBySidSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                 std::u16string_view PermSID);

    // ---- Permission queries ---------------------------------------------------------------------
    /// Reads the permission catalogue of the instance: sends `permissionlist`, with ` -new` when
    /// New is set (group entries then head the reply), and returns a new record; calls the in-place
    /// form. Needs no selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// With New, group entries may head the reply; they go to group_id_end.
    virtual TPermissionListResponse PermissionList(bool New);
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermissionList(bool New, TPermissionListResponse& Response);
    /// Looks up the numeric ids of permission name ids: sends `permidgetbyname
    /// permsid=...|permsid=...` and returns a new record; calls the in-place form. Needs no
    /// selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermIDGetByNameResponse PermIDGetByName(const StringArray& PermSIDs);
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermIDGetByName(const StringArray& PermSIDs, TPermIDGetByNameResponse& Response);
    /// Looks up the numeric id of one permission name id; calls PermIDGetByName.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermIDGetByNameResponse PermIDGetByNameSingle(std::u16string_view PermSID);
    /// The same into the caller's record.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermIDGetByNameSingle(std::u16string_view PermSID,
                                       TPermIDGetByNameResponse& Response);
    /// Shows where the permissions of a client in a channel come from: sends `permoverview
    /// cid=ChannelID cldbid=ClientDBID permid=...|permid=...` and returns a new record; calls the
    /// in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermOverviewResponse PermOverview(std::int64_t ChannelID, std::int64_t ClientDBID,
                                               const Int64Array& PermIDs);
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermOverview(std::int64_t ChannelID, std::int64_t ClientDBID,
                              const Int64Array& PermIDs, TPermOverviewResponse& Response);
    /// PermOverview by permission name ids: sends `permoverview cid=ChannelID cldbid=ClientDBID
    /// permsid=...|permsid=...` and returns a new record; calls the in-place form. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermOverviewResponse PermOverviewBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                    const StringArray& PermSIDs);
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermOverviewBySid(std::int64_t ChannelID, std::int64_t ClientDBID,
                                   const StringArray& PermSIDs, TPermOverviewResponse& Response);
    /// PermOverview of one permission by id; calls PermOverview.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermOverviewResponse PermOverviewSingle(std::int64_t ChannelID,
                                                     std::int64_t ClientDBID, std::int64_t PermID);
    /// The same into the caller's record.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermOverviewSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                    std::int64_t PermID, TPermOverviewResponse& Response);
    /// PermOverview of one permission by name id; calls PermOverviewBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermOverviewResponse PermOverviewBySidSingle(std::int64_t ChannelID,
                                                          std::int64_t ClientDBID,
                                                          std::u16string_view PermSID);
    /// The same into the caller's record.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermOverviewBySidSingle(std::int64_t ChannelID, std::int64_t ClientDBID,
                                         std::u16string_view PermSID,
                                         TPermOverviewResponse& Response);
    /// Every permission: asks with the one id 0.
    /// Calls PermOverview.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermOverviewResponse PermOverviewAll(std::int64_t ChannelID, std::int64_t ClientDBID);
    /// The same into the caller's record.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermOverviewAll(std::int64_t ChannelID, std::int64_t ClientDBID,
                                 TPermOverviewResponse& Response);
    /// Looks up a permission the query client holds, by id: sends `permget permid=PermID` and
    /// returns its name id, id and value. Needs no selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermGetResponse PermGet(std::int64_t PermID);
    /// Looks up a permission the query client holds, by name id: sends `permget permsid=PermSID`
    /// and returns its name id, id and value. Needs no selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermGetResponse PermGetBySid(std::u16string_view PermSID);
    /// Finds where permissions are granted: sends `permfind permid=...|permid=...` and returns a
    /// new record; calls the in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermFindResponse PermFind(const Int64Array& PermIDs);
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermFind(const Int64Array& PermIDs, TPermFindResponse& Response);
    /// PermFind by permission name ids: sends `permfind permsid=...|permsid=...` and returns a new
    /// record; calls the in-place form. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermFindResponse PermFindBySid(const StringArray& PermSIDs);
    /// The same into the caller's record, whose storage is kept from call to call.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermFindBySid(const StringArray& PermSIDs, TPermFindResponse& Response);
    /// PermFind of one permission by id; calls PermFind.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermFindResponse PermFindSingle(std::int64_t PermID);
    /// The same into the caller's record.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermFindSingle(std::int64_t PermID, TPermFindResponse& Response);
    /// PermFind of one permission by name id; calls PermFindBySid.
    /// @throws TTS3Error when the server refuses it.
    virtual TPermFindResponse PermFindBySidSingle(std::u16string_view PermSID);
    /// The same into the caller's record.
    /// @throws TTS3Error when the server refuses it.
    virtual void PermFindBySidSingle(std::u16string_view PermSID, TPermFindResponse& Response);
    /// Resets every permission of the selected virtual server to the defaults: sends `permreset`.
    /// Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// Returns the privilege key of the new server admin ("" when the reply names none).
    virtual std::u16string PermReset();

    // ---- Privilege keys, offline messages, complaints, bans -------------------------------------
    /// @}
    /// @addtogroup messages
    /// @{

    /// Sends `privilegekeylist` and fills Response with the privilege keys of the selected virtual
    /// server. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void PrivilegeKeyList(TPrivelegeKeyListResponse& Response);
    /// Creates a privilege key: sends `privilegekeyadd tokentype=0|1 tokenid1=TokenID1
    /// tokenid2=TokenID2 tokendescription=Description tokencustomset=CustomSet` and fills Response
    /// with the new key. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// TokenType true: a channel group key, TokenID1 the channel group and TokenID2 the channel.
    /// False: a server group key, TokenID1 the group; "tokenid2" then goes out as 0. Description
    /// and CustomSet are left out of the line when empty.
    virtual void PrivilegeKeyAdd(bool TokenType, std::int64_t TokenID1, std::int64_t TokenID2,
                                 std::u16string_view Description, std::u16string_view CustomSet,
                                 TPrivilegeKeyAddResponse& Response);
    /// A server group key.
    /// Calls the full form with TokenType false.
    /// @throws TTS3Error when the server refuses it.
    virtual void PrivilegeKeyAdd(std::int64_t ServerGroupID, std::u16string_view Description,
                                 std::u16string_view CustomSet, TPrivilegeKeyAddResponse& Response);
    /// Deletes a privilege key: sends `privilegekeydelete token=Token`. Needs a selected virtual
    /// server.
    /// @throws TTS3Error when the server refuses it.
    virtual void PrivilegeKeyDelete(std::u16string_view Token);
    /// Uses a privilege key for the query client, which joins the key's group: sends
    /// `privilegekeyuse token=Token`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void PrivilegeKeyUse(std::u16string_view Token);
    /// Sends `messagelist` and fills Response with the offline messages of the query client's
    /// identity. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void MessageList(TMessageListResponse& Response);
    /// Leaves an offline message for a client's identity: sends `messageadd cluid=ClientUID
    /// subject=Subject message=Message`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void MessageAdd(std::u16string_view ClientUID, std::u16string_view Subject,
                            std::u16string_view Message);
    /// Deletes an offline message: sends `messagedel msgid=MessageID`. Needs a selected virtual
    /// server.
    /// @throws TTS3Error when the server refuses it.
    virtual void MessageDel(std::int64_t MessageID);
    /// Sends `messageget msgid=MessageID` and fills Response with the message. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void MessageGet(std::int64_t MessageID, TMessageGetResponse& Response);
    /// Marks an offline message read (Flag set) or unread: sends `messageupdateflag msgid=MessageID
    /// flag=0|1`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void MessageUpdateFlag(std::int64_t MessageID, bool Flag);
    /// @}
    /// @addtogroup clients
    /// @{

    /// Lists every complaint; calls the form with a filter, giving it -1. Needs a selected virtual
    /// server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ComplainList(TComplainListResponse& Response);
    /// Lists complaints: sends `complainlist`, with ` tcldbid=TargetClientDBID` when it is 0 or
    /// more, and fills Response. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// A negative TargetClientDBID lists every complaint; 0 is sent as a filter.
    virtual void ComplainList(std::int64_t TargetClientDBID, TComplainListResponse& Response);
    /// Files a complaint about a client, by database id: sends `complainadd
    /// tcldbid=TargetClientDBID message=Message`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ComplainAdd(std::int64_t TargetClientDBID, std::u16string_view Message);
    /// Deletes every complaint about a client: sends `complaindelall tcldbid=TargetClientDBID`.
    /// Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ComplainDelAll(std::int64_t TargetClientDBID);
    /// Deletes the complaint of one client about another: sends `complaindel
    /// tcldbid=TargetClientDBID fcldbid=FromClientDBID`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ComplainDel(std::int64_t TargetClientDBID, std::int64_t FromClientDBID);
    /// Bans an online client and kicks it off the server: sends `banclient clid=ClientID time=Time
    /// banreason=BanReason` and fills Response with the ids of the ban rules made (banid1, and
    /// banid2 when the server made two). Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// Time in seconds, sent as given; 0 is the server's "for ever". The reason goes out even
    /// when empty.
    virtual void BanClient(std::int64_t ClientID, std::int64_t Time, std::u16string_view BanReason,
                           TBanClientResponse& Response);
    /// Sends `banlist` and fills Response with the ban rules of the selected virtual server. Needs
    /// a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void BanList(TBanListResponse& Response);
    /// Adds a ban rule: sends `banadd ip=IP name=Name uid=UID time=Time banreason=BanReason` and
    /// hands back the rule's id in NewBanID. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// IP, Name and UID are patterns, each left out when empty.
    virtual void BanAdd(std::u16string_view IP, std::u16string_view Name, std::u16string_view UID,
                        std::int64_t Time, std::u16string_view BanReason, std::int64_t& NewBanID);
    /// Deletes a ban rule: sends `bandel banid=BanID`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void BanDel(std::int64_t BanID);
    /// Deletes every ban rule of the selected virtual server: sends `bandelall`. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void BanDelAll();

    // ---- File transfer --------------------------------------------------------------------------
    /// @}
    /// @addtogroup files
    /// @{

    /// Prepares an upload into a channel's file area: sends `ftinitupload clientftfid=... name=Name
    /// cid=ChannelID cpw=ChannelPassword size=Size overwrite=0|1 resume=0|1` and fills Response
    /// with what TFileTransfer needs to send the bytes. Needs a selected virtual server.
    /// @throws TTS3FtInitError when the server refuses the transfer (its status and message in
    /// ErrorRecord).
    /// @throws TTS3Error when the server refuses the command.
    /// A refused transfer (the reply names a status) raises TTS3FtInitError and leaves Response
    /// as it was. The forms without a channel password send "cpw" with an empty value.
    virtual void FtInitUpload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                              std::int64_t ChannelID, std::u16string_view ChannelPassword,
                              std::int64_t Size, bool Overwrite, bool Resume,
                              TFtInitResponse& Response);
    /// The same without a channel password (`cpw` goes out empty).
    /// @throws TTS3FtInitError when the server refuses the transfer.
    /// @throws TTS3Error when the server refuses the command.
    virtual void FtInitUpload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                              std::int64_t ChannelID, std::int64_t Size, bool Overwrite,
                              bool Resume, TFtInitResponse& Response);
    /// Prepares a download from a channel's file area: sends `ftinitdownload clientftfid=...
    /// name=Name cid=ChannelID cpw=ChannelPassword seekpos=SeekPos` and fills Response with what
    /// TFileTransfer needs to receive the bytes (the file's size included). Needs a selected
    /// virtual server.
    /// @throws TTS3FtInitError when the server refuses the transfer (its status and message in
    /// ErrorRecord).
    /// @throws TTS3Error when the server refuses the command.
    virtual void FtInitDownload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                                std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                std::int64_t SeekPos, TFtInitResponse& Response);
    /// The same without a channel password (`cpw` goes out empty).
    /// @throws TTS3FtInitError when the server refuses the transfer.
    /// @throws TTS3Error when the server refuses the command.
    virtual void FtInitDownload(std::uint16_t ClientFileTransferID, std::u16string_view Name,
                                std::int64_t ChannelID, std::int64_t SeekPos,
                                TFtInitResponse& Response);
    /// Sends `ftlist` and fills Response with the transfers that run on the selected virtual
    /// server. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtList(TFtListResponse& Response);
    /// Lists a folder of a channel's file area: sends `ftgetfilelist cid=ChannelID
    /// cpw=ChannelPassword path=Path` (Path such as "/") and fills Response. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtGetFileList(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                               std::u16string_view Path, TFtGetFileListResponse& Response);
    /// The same without a channel password (`cpw` goes out empty).
    /// @throws TTS3Error when the server refuses it.
    virtual void FtGetFileList(std::int64_t ChannelID, std::u16string_view Path,
                               TFtGetFileListResponse& Response);
    /// Reads the information of files in several channels: sends `ftgetfileinfo cid=... cpw=...
    /// name=...|cid=...` and fills Response. Needs a selected virtual server.
    /// @throws EListError before anything is sent when ChannelPasswords or Names is shorter than
    /// ChannelIDs.
    /// @throws TTS3Error when the server refuses it.
    /// One entry per element of ChannelIDs, each with its own channel, password and name.
    /// ChannelPasswords or Names shorter than ChannelIDs is refused with EListError before
    /// anything is sent.
    virtual void FtGetFileInfo(const Int64Array& ChannelIDs, const StringArray& ChannelPasswords,
                               const StringArray& Names, TFtGetFileInfoResponse& Response);
    /// The same without channel passwords (each `cpw` goes out empty).
    /// @throws EListError before anything is sent when Names is shorter than ChannelIDs.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtGetFileInfo(const Int64Array& ChannelIDs, const StringArray& Names,
                               TFtGetFileInfoResponse& Response);
    /// Several names of one channel, in one entry.
    /// Sends `ftgetfileinfo cid=ChannelID cpw=ChannelPassword name=...|name=...` and fills
    /// Response. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtGetFileInfo(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                               const StringArray& Names, TFtGetFileInfoResponse& Response);
    /// The same without a channel password (`cpw` goes out empty).
    /// @throws TTS3Error when the server refuses it.
    virtual void FtGetFileInfo(std::int64_t ChannelID, const StringArray& Names,
                               TFtGetFileInfoResponse& Response);
    /// The information of one file; calls the form with arrays.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtGetFileInfoSingle(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                     std::u16string_view Name, TFtGetFileInfoResponse& Response);
    /// The same without a channel password.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtGetFileInfoSingle(std::int64_t ChannelID, std::u16string_view Name,
                                     TFtGetFileInfoResponse& Response);
    /// Stops a running transfer: sends `ftstop serverftfid=ServerFileTransferID delete=0|1`; with
    /// Delete the partial file is removed. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtStop(std::int64_t ServerFileTransferID, bool Delete);
    /// Deletes files of a channel's file area: sends `ftdeletefile cid=ChannelID
    /// cpw=ChannelPassword name=...|name=...`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtDeleteFile(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                              const StringArray& Names);
    /// Deletes one file; calls FtDeleteFile.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtDeleteFileSingle(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                    std::u16string_view Name);
    /// The same without a channel password (`cpw` goes out empty).
    /// @throws TTS3Error when the server refuses it.
    virtual void FtDeleteFile(std::int64_t ChannelID, const StringArray& Names);
    /// Deletes one file without a channel password; calls FtDeleteFile.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtDeleteFileSingle(std::int64_t ChannelID, std::u16string_view Name);
    /// Creates a folder in a channel's file area: sends `ftcreatedir cid=ChannelID
    /// cpw=ChannelPassword dirname=DirName`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtCreateDir(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                             std::u16string_view DirName);
    /// Renames a file in a channel's file area: sends `ftrenamefile cid=ChannelID
    /// cpw=ChannelPassword oldname=OldName newname=NewName`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtRenameFile(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                              std::u16string_view OldName, std::u16string_view NewName);
    /// Moves the file into another channel's file area.
    /// Sends `ftrenamefile cid=ChannelID cpw=ChannelPassword tcid=TargetChannelID
    /// tcpw=TargetChannelPassword oldname=OldName newname=NewName`. Needs a selected virtual
    /// server.
    /// @throws TTS3Error when the server refuses it.
    virtual void FtRenameFile(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                              std::int64_t TargetChannelID,
                              std::u16string_view TargetChannelPassword,
                              std::u16string_view OldName, std::u16string_view NewName);
    /// Renames a file without a channel password (`cpw` goes out empty).
    /// @throws TTS3Error when the server refuses it.
    virtual void FtRenameFile(std::int64_t ChannelID, std::u16string_view OldName,
                              std::u16string_view NewName);
    /// Moves a file into another channel's file area without channel passwords (`cpw` and `tcpw` go
    /// out empty).
    /// @throws TTS3Error when the server refuses it.
    virtual void FtRenameFile(std::int64_t ChannelID, std::int64_t TargetChannelID,
                              std::u16string_view OldName, std::u16string_view NewName);

    // ---- Custom client properties ---------------------------------------------------------------
    /// @}
    /// @addtogroup clients
    /// @{

    /// Finds clients by a custom property: sends `customsearch ident=Ident pattern=Pattern` and
    /// fills Response. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void CustomSearch(std::u16string_view Ident, std::u16string_view Pattern,
                              TCustomSearchResponse& Response);
    /// Sends `custominfo cldbid=ClientDBID` and fills Response with the custom properties of the
    /// client. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void CustomInfo(std::int64_t ClientDBID, TCustomInfoResponse& Response);

    // ---- Who am I -------------------------------------------------------------------------------
    /// @}
    /// @addtogroup session
    /// @{

    /// Sends `whoami` and fills Response with the query client's own ids, login and selected
    /// virtual server. Needs no selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void WhoAmI(TWhoAmIResponse& Response);

    // ---- Tokens ---------------------------------------------------------------------------------
    /// @}
    /// @addtogroup messages
    /// @{

    /// The privilege-key commands under their second name: each calls its PrivilegeKey
    /// counterpart, so an override of the PrivilegeKey method changes its Token twin as well; an
    /// override of a Token method changes only that method.
    /// @throws TTS3Error when the server refuses it.
    virtual void TokenList(TPrivelegeKeyListResponse& Response);
    /// PrivilegeKeyAdd under its second name; calls it.
    /// @throws TTS3Error when the server refuses it.
    virtual void TokenAdd(bool TokenType, std::int64_t TokenID1, std::int64_t TokenID2,
                          std::u16string_view Description, std::u16string_view CustomSet,
                          TPrivilegeKeyAddResponse& Response);
    /// PrivilegeKeyAdd of a server group key under its second name; calls TokenAdd with TokenType
    /// false.
    /// @throws TTS3Error when the server refuses it.
    virtual void TokenAdd(std::int64_t ServerGroupID, std::u16string_view Description,
                          std::u16string_view CustomSet, TPrivilegeKeyAddResponse& Response);
    /// PrivilegeKeyDelete under its second name; calls it.
    /// @throws TTS3Error when the server refuses it.
    virtual void TokenDelete(std::u16string_view Token);
    /// PrivilegeKeyUse under its second name; calls it.
    /// @throws TTS3Error when the server refuses it.
    virtual void TokenUse(std::u16string_view Token);

    // ---- Plugin and client-side commands --------------------------------------------------------
    /// @}
    /// @addtogroup servers
    /// @{

    /// Sends a plugin message to the clients' plugins: sends `plugincmd name=Name data=Data
    /// targetmode=TargetMode`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void PluginCmd(std::u16string_view Name, std::u16string_view Data,
                           std::uint8_t TargetMode);
    /// Sends `plugincmd name=Name data=Data targetmode=TargetMode target=Target`. Needs a selected
    /// virtual server.
    /// @throws TTS3Error when the server refuses it.
    /// Target comes before TargetMode here, but after it on the line.
    virtual void PluginCmd(std::u16string_view Name, std::u16string_view Data, std::int64_t Target,
                           std::uint8_t TargetMode);
    /// Sends `dummy_connectfailed`, a command of the TeamSpeak client's own query interface; a
    /// server answers it with an error.
    /// @throws TTS3Error when the server refuses it (as a server does).
    virtual void DummyConnectFailed();
    /// Sends `dummy_connectionlost`, a command of the TeamSpeak client's own query interface; a
    /// server answers it with an error.
    /// @throws TTS3Error when the server refuses it (as a server does).
    virtual void DummyConnectionLost();
    /// Sends `dummy_newip`, a command of the TeamSpeak client's own query interface; a server
    /// answers it with an error.
    /// @throws TTS3Error when the server refuses it (as a server does).
    virtual void DummyNewIp();
    /// Sends `connectioninfoautoupdate`, a command of the TeamSpeak client's own query interface; a
    /// server answers it with an error.
    /// @throws TTS3Error when the server refuses it (as a server does).
    virtual void ConnectionInfoAutoUpdate();
    /// Sends `setconnectioninfo`, a command of the TeamSpeak client's own query interface; a server
    /// answers it with an error.
    /// @throws TTS3Error when the server refuses it (as a server does).
    virtual void SetConnectionInfo();
    /// Sends `clientsitereport`, a command of the TeamSpeak client's own query interface; a server
    /// answers it with an error.
    /// @throws TTS3Error when the server refuses it (as a server does).
    virtual void ClientSiteReport();
    /// Sends `verifyserverpassword` with no parameter, as the client's query interface names it; a
    /// server answers it with an error.
    /// @throws TTS3Error when the server refuses it (as a server does).
    virtual void VerifyServerPassword();
    /// Sends `verifychannelpassword` with no parameter, as the client's query interface names it; a
    /// server answers it with an error.
    /// @throws TTS3Error when the server refuses it (as a server does).
    virtual void VerifyChannelPassword();

    // ---- List views -----------------------------------------------------------------------------
    /// @}
    /// @addtogroup listviews
    /// @{

    /// Sends Command, a list command, and hands its reply to View without copying it: the view
    /// reads the entries where they lie (TListReader), builds no string, and stays valid after
    /// later commands. Raises as the list's typed method does. Lines() is empty afterwards. The
    /// view's former storage is kept for the next reply, so a view given again costs no
    /// allocation.
    /// @throws TTS3Error when the server refuses the command, and the connection errors of every
    /// command.
    void ListView(const std::u16string& Command, TListView& View);
    /// The same into a new view.
    /// @throws TTS3Error when the server refuses the command.
    TListView ListView(const std::u16string& Command);
    // The command line of each list, exactly as its typed method sends it, for ListView:
    // Session.ListView(Session.ClientListCommand({.Groups = true}), View). Each refuses bad
    // arguments as its method does, before anything is sent.
    /// The line of BindingList (`bindinglist`), for ListView.
    std::u16string BindingListCommand();
    /// The line of ServerList with the same flags, for ListView.
    std::u16string ServerListCommand(bool UID, bool All, bool Short, bool OnlyOffline);
    /// The line of ServerList with named flags, for ListView.
    std::u16string ServerListCommand(const TServerListFlags& F) {
        return ServerListCommand(F.UID, F.All, F.Short, F.OnlyOffline);
    }
    /// The line of ServerTempPasswordList (`servertemppasswordlist`), for ListView.
    std::u16string ServerTempPasswordListCommand();
    /// The line of ServerGroupList (`servergrouplist`), for ListView.
    std::u16string ServerGroupListCommand();
    /// The line of ServerGroupPermList, for ListView.
    std::u16string ServerGroupPermListCommand(std::int64_t ServerGroupID, bool BySid);
    /// The line of ServerGroupClientList, for ListView.
    std::u16string ServerGroupClientListCommand(std::int64_t ServerGroupID, bool WithNames);
    /// The line of ServerGroupsByClientID, for ListView.
    std::u16string ServerGroupsByClientIDCommand(std::int64_t ClientDBID);
    /// The line of LogView with a count, for ListView.
    std::u16string LogViewCommand(std::uint16_t LimitCount);
    /// The line of LogView with a comparator and a timestamp, for ListView.
    std::u16string LogViewCommand(std::uint16_t LimitCount, char16_t Comparator,
                                  std::int64_t Timestamp);
    /// The line of LogView in the newer syntax, for ListView (the reply's `last_pos` and
    /// `file_size` stand in its first entry).
    std::u16string LogViewCommand(std::uint8_t Lines, bool Reverse, bool Instance,
                                  std::int64_t BeginPos);
    /// The line of ChannelList with the same flags, for ListView.
    std::u16string ChannelListCommand(bool Topic, bool Flags, bool Voice, bool Limits, bool Icon,
                                      bool SecondsEmpty);
    /// The line of ChannelList with named flags, for ListView.
    std::u16string ChannelListCommand(const TChannelListFlags& F) {
        return ChannelListCommand(F.Topic, F.Flags, F.Voice, F.Limits, F.Icon, F.SecondsEmpty);
    }
    /// The line of ChannelFind, for ListView.
    std::u16string ChannelFindCommand(std::u16string_view Pattern);
    /// The line of ChannelGroupList (`channelgrouplist`), for ListView.
    std::u16string ChannelGroupListCommand();
    /// The line of ChannelGroupPermList, for ListView.
    std::u16string ChannelGroupPermListCommand(std::int64_t ChannelGroupID, bool BySid);
    /// The line of ChannelGroupClientList (a negative id leaves its filter out), for ListView.
    std::u16string ChannelGroupClientListCommand(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                 std::int64_t ChannelGroupID);
    /// The line of ChannelPermList, for ListView.
    std::u16string ChannelPermListCommand(std::int64_t ChannelID, bool BySid);
    /// The line of ClientList with the same flags, for ListView.
    std::u16string ClientListCommand(bool UID, bool Away, bool Voice, bool Times, bool Groups,
                                     bool Info, bool Icon, bool Country, bool IP, bool Badges);
    /// The line of ClientList with named flags, for ListView.
    std::u16string ClientListCommand(const TClientListFlags& F) {
        return ClientListCommand(F.UID, F.Away, F.Voice, F.Times, F.Groups, F.Info, F.Icon,
                                 F.Country, F.IP, F.Badges);
    }
    /// The line of ClientFind, for ListView.
    std::u16string ClientFindCommand(std::u16string_view Pattern);
    /// The line of ClientDBList, for ListView.
    std::u16string ClientDBListCommand(std::int64_t Start, std::int64_t Duration, bool Count);
    /// The line of ClientDBFind, for ListView.
    std::u16string ClientDBFindCommand(std::u16string_view Pattern, bool UID);
    /// The line of ClientGetIDs, for ListView.
    std::u16string ClientGetIDsCommand(std::u16string_view ClientUID);
    /// The line of ClientPermList, for ListView.
    std::u16string ClientPermListCommand(std::int64_t ClientDBID, bool BySid);
    /// The line of ChannelClientPermList, for ListView.
    std::u16string ChannelClientPermListCommand(std::int64_t ChannelID, std::int64_t ClientDBID,
                                                bool BySid);
    /// The line of PermissionList, for ListView.
    std::u16string PermissionListCommand(bool New);
    /// The line of PermIDGetByName, for ListView.
    std::u16string PermIDGetByNameCommand(const StringArray& PermSIDs);
    /// The line of PermOverview, for ListView.
    std::u16string PermOverviewCommand(std::int64_t ChannelID, std::int64_t ClientDBID,
                                       const Int64Array& PermIDs);
    /// The line of PermOverviewBySid, for ListView.
    std::u16string PermOverviewBySidCommand(std::int64_t ChannelID, std::int64_t ClientDBID,
                                            const StringArray& PermSIDs);
    /// The line of PermFind, for ListView.
    std::u16string PermFindCommand(const Int64Array& PermIDs);
    /// The line of PermFindBySid, for ListView.
    std::u16string PermFindBySidCommand(const StringArray& PermSIDs);
    /// The line of PrivilegeKeyList (`privilegekeylist`), for ListView.
    std::u16string PrivilegeKeyListCommand();
    /// The line of MessageList (`messagelist`), for ListView.
    std::u16string MessageListCommand();
    /// The line of ComplainList, for ListView.
    /// A negative TargetClientDBID lists every complaint.
    std::u16string ComplainListCommand(std::int64_t TargetClientDBID = -1);
    /// The line of BanList (`banlist`), for ListView.
    std::u16string BanListCommand();
    /// The line of FtList (`ftlist`), for ListView.
    std::u16string FtListCommand();
    /// The line of FtGetFileList, for ListView.
    std::u16string FtGetFileListCommand(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                        std::u16string_view Path);
    /// The line of FtGetFileInfo for several channels, for ListView.
    /// @throws EListError when ChannelPasswords or Names is shorter than ChannelIDs.
    std::u16string FtGetFileInfoCommand(const Int64Array& ChannelIDs,
                                        const StringArray& ChannelPasswords,
                                        const StringArray& Names);
    /// The line of FtGetFileInfo for several names of one channel, for ListView.
    std::u16string FtGetFileInfoCommand(std::int64_t ChannelID, std::u16string_view ChannelPassword,
                                        const StringArray& Names);
    /// The line of CustomSearch, for ListView.
    std::u16string CustomSearchCommand(std::u16string_view Ident, std::u16string_view Pattern);
    /// The line of CustomInfo, for ListView (the reply's `cldbid` stands in its first entry).
    std::u16string CustomInfoCommand(std::int64_t ClientDBID);

    // ---- Server events --------------------------------------------------------------------------
    /// @}
    /// @addtogroup events
    /// @{

    /// Registers for one kind of event; ChannelID goes out for TNotifyEvent::Channel only (0: every
    /// channel). From the first registration on (also one sent with SendCommand), lines that start
    /// with "notify" are events on this connection and never part of a reply.
    /// Sends `servernotifyregister
    /// event=server|channel|textserver|textchannel|textprivate|tokenused`, with ` id=ChannelID` for
    /// channel events. The session registers again after a reconnect. Needs a selected virtual
    /// server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerNotifyRegister(TNotifyEvent Event, std::int64_t ChannelID = 0);
    /// Ends every registration. Events still on their way are delivered as before.
    /// Sends `servernotifyunregister`. Needs a selected virtual server.
    /// @throws TTS3Error when the server refuses it.
    virtual void ServerNotifyUnregister();
    /// Called once per event, in order of arrival, by the thread that holds the session, after
    /// the command during which the event arrived has released it (never from inside a reply);
    /// other threads' commands wait until it returns. It may send commands through the session;
    /// Lines() and LastCommand() are those of the caller's command again once it returns. An
    /// exception that leaves it is caught and kept for TakeEventError, and delivery goes on with
    /// the next event. Events that arrive while no handler is set are dropped.
    using TEventHandler = std::function<void(const TEvent&)>;
    /// Sets the handler that receives the events (an empty function: none, and events are dropped).
    /// Sends nothing.
    void SetEventHandler(TEventHandler Handler);
    /// Waits up to Milliseconds for events, delivers them and returns how many reached the handler
    /// (0 after the time-out). Lets go of the session while it watches the socket: other threads'
    /// commands go first (and deliver the events that come with their replies). Sends the
    /// keep-alive when due (its reply then stands in Lines()). Throws TNotConnectedError when the
    /// connection is closed or closes (with FReconnect: reconnects). From the handler: returns 0.
    /// @throws TNotConnectedError when the connection is closed or closes while it waits.
    std::size_t WaitForEvents(std::int32_t Milliseconds);
    /// The last exception that left the handler, and none from then on; null when none did.
    std::exception_ptr TakeEventError();

  protected:
    /// @}
    /// @addtogroup extending
    /// @{

    /// Builds one command line: the command word, " key=value" pieces through FormatParam, and
    /// literal flags.
    class TLine {
      public:
        /// Starts a line with the command word Word; the parameters go through Session's
        /// FormatParam.
        TLine(TKestrunTS3& Session, std::u16string_view Word) : FSession(Session), FText(Word) {}
        /// Appends " Key=Value", the value escaped through the session's FormatParam.
        /// @throws EInvalidCommand for a key that is not a property name or a value holding NUL.
        TLine& Param(std::u16string_view Key, std::u16string_view Value) {
            FText += FSession.FormatParam(Key, Value);
            return *this;
        }
        /// Appends " Key=Value" for a string.
        /// @throws EInvalidCommand for a key that is not a property name or a value holding NUL.
        TLine& Param(std::u16string_view Key, const std::u16string& Value) {
            return Param(Key, std::u16string_view(Value));
        }
        /// Appends " Key=Value" for a string literal.
        /// @throws EInvalidCommand for a key that is not a property name.
        TLine& Param(std::u16string_view Key, const char16_t* Value) {
            return Param(Key, std::u16string_view(Value));
        }
        /// Numbers in plain decimal; Booleans as "1" and "0".
        /// @throws EInvalidCommand for a key that is not a property name.
        template <std::integral T>
        requires(!TCharacter<T>) TLine& Param(std::u16string_view Key, T Value) {
            if constexpr (std::same_as<T, bool>)
                return Param(Key, Value ? u"1" : u"0");
            else
                return Param(Key, std::u16string_view(DecimalText(Value)));
        }
        /// A UTF-16 character goes out as text of one character. Other character types are
        /// refused at compile time: as numbers they would go out as their codes.
        /// @throws EInvalidCommand for a key that is not a property name.
        TLine& Param(std::u16string_view Key, char16_t Value) {
            return Param(Key, std::u16string_view(&Value, 1));
        }
        /// Refused at compile time: a character of another type would go out as its code.
        template <TCharacter T>
        requires(!std::same_as<T, char16_t>) TLine& Param(std::u16string_view Key,
                                                          T Value) = delete;
        /// Left out entirely when Value is empty.
        /// @throws EInvalidCommand for a key that is not a property name or a value holding NUL.
        TLine& Optional(std::u16string_view Key, std::u16string_view Value) {
            return Value.empty() ? *this : Param(Key, Value);
        }
        /// " key=value" for each key and the value at its place; throws EListError, before
        /// anything is sent, when there are fewer values than keys.
        TLine& Pairs(const StringArray& Keys, const StringArray& Values);
        /// Appends Literal (a flag such as " -uid", with its blank) when On is set.
        TLine& Flag(bool On, std::u16string_view Literal) {
            if (On) FText += Literal;
            return *this;
        }
        /// Appends Text as it is, unescaped (items joined with "|", for instance).
        TLine& Raw(std::u16string_view Text) {
            FText += Text;
            return *this;
        }
        /// The line built so far.
        const std::u16string& Text() const { return FText; }

      private:
        TKestrunTS3& FSession;
        std::u16string FText;
    };

    /// A line builder that starts with the command word Word.
    TLine Line(std::u16string_view Word) { return TLine(*this, Word); }
    /// A number in plain decimal, as a line carries it.
    static std::u16string DecimalText(std::int64_t Value);
    /// A number in plain decimal, as a line carries it.
    static std::u16string DecimalText(std::uint64_t Value);
    /// A number of any integral type in plain decimal, as a line carries it.
    template <std::integral T>
    static std::u16string DecimalText(T Value) {
        if constexpr (std::is_signed_v<T>)
            return DecimalText(static_cast<std::int64_t>(Value));
        else
            return DecimalText(static_cast<std::uint64_t>(Value));
    }

    /// Fills the columns of a list reply from the last data line in one pass over it: each entry
    /// is found and every bound key of it looked up in the same walk, and the columns end with
    /// one element per entry.
    class TListFill {
      public:
        /// Fills from the text of a data line.
        explicit TListFill(std::u16string_view DataLine) : FLine(DataLine) {}
        /// The same over the bytes of the data line, which is decoded only value by value.
        explicit TListFill(std::string_view DataBytes) : FBytes(DataBytes), FIsBytes(true) {}
        /// Binds Column to the numbers of Key: -1 for an entry without the key.
        TListFill& Column(std::u16string_view Key, Int64Array& Column);
        /// Binds Column to the unsigned numbers of Key: 0 for an entry without the key.
        TListFill& Column(std::u16string_view Key, UInt64Array& Column);
        /// Binds Column to the unescaped texts of Key: empty for an entry without the key.
        TListFill& Column(std::u16string_view Key, StringArray& Column);
        /// Binds Column to the Booleans of Key (true where the value is 1): false for an entry
        /// without it.
        TListFill& Column(std::u16string_view Key, BooleanArray& Column);
        /// Binds Column to the low 8 bits of the numbers of Key: 255 for an entry without the key.
        TListFill& Column(std::u16string_view Key, ByteArray& Column);
        /// Binds Column to the fractional numbers of Key: -1.0 for an entry without the key.
        TListFill& Column(std::u16string_view Key, DoubleArray& Column);
        /// A column with a rule of its own: Fill(i, text) with the unescaped value of Key in
        /// entry i (empty when the entry lacks the key), after Size(n) with some n > i; the last
        /// call of Size gives the number of entries.
        TListFill& Custom(std::u16string_view Key, std::function<void(std::size_t)> Size,
                          std::function<void(std::size_t, const std::u16string&)> Fill);
        /// Walks the entries once and fills every bound column with one element per entry.
        /// @throws EConvertError when a value of a numeric column is not a number.
        void Fill();

      private:
        enum class TKind { Int64, UInt64, String, Boolean, Byte, Double, Custom };
        template <typename TUnit>
        void FillFrom(std::basic_string_view<TUnit> Line, TBasicKeyIndex<TUnit>& Keys);
        struct TBinding {
            TKind Kind;
            std::u16string_view Key;
            std::size_t KeyIndex;
            void* Target;
            std::function<void(std::size_t)> Size;
            std::function<void(std::size_t, const std::u16string&)> Fill;
        };
        TListFill& Bind(TKind Kind, std::u16string_view Key, void* Target);
        // Gives every column at least Size elements, or, with Exact, exactly Size.
        void Resize(std::size_t Size, bool Exact);
        // The fewest elements that a bound column holds now.
        std::size_t Capacity() const;

        std::u16string_view FLine;
        std::string_view FBytes;
        bool FIsBytes = false;
        std::vector<TBinding> FBindings;
    };
    /// Holds the session for one command, so that another thread's command cannot run between
    /// sending a line and reading the last value of its reply. The thread that holds the session
    /// may claim it again (the permget of CheckError runs inside the failed command's claim).
    class TClaim {
      public:
        /// Claims Session for the calling thread, after the threads that asked before it.
        explicit TClaim(TKestrunTS3& Session) : FSession(&Session) { Session.Claim(); }
        /// Takes over the claim of Other, which then holds none.
        TClaim(TClaim&& Other) noexcept : FSession(std::exchange(Other.FSession, nullptr)) {}
        /// Not assignable.
        TClaim& operator=(TClaim&&) = delete;
        /// Lets go of the session.
        ~TClaim() {
            if (FSession != nullptr) FSession->Unclaim();
        }

      private:
        TKestrunTS3* FSession;
    };

    /// The checked reply of a command. The session stays claimed while it lives, so a method
    /// keeps it until it has read its last value (with it or with the Read operations).
    class TReply {
      public:
        /// The last data line; empty when the reply has none. As text it is decoded (with the
        /// reply's other lines) on the first call.
        std::u16string_view DataLine() const { return FSession.LastDataLine(); }
        /// The bytes of the last data line as they arrived (UTF-8, escaped); empty when the reply
        /// has none.
        std::string_view DataBytes() const { return FSession.FReply.DataBytes(); }
        /// A column fill over the bytes of the data line.
        TListFill ListFill() const { return TListFill(DataBytes()); }

      private:
        friend class TKestrunTS3;
        TReply(TClaim Claim, const TKestrunTS3& Session)
            : FClaim(std::move(Claim)), FSession(Session) {}
        TClaim FClaim;
        const TKestrunTS3& FSession;
    };

    /// The road of a command method: send the line, wait for the reply, check its error line.
    /// Run is for commands that return nothing; Query keeps the session until its reply is read.
    void Run(const TLine& Command) { (void)Query(Command.Text()); }
    /// Sends a command line given as text and checks the reply's error line.
    /// @throws TTS3Error when the server refuses the command.
    void Run(const std::u16string& Command) { (void)Query(Command); }
    /// Sends the line, waits for the reply and checks its error line; the returned reply holds the
    /// session until it goes.
    /// @throws TTS3Error when the server refuses the command.
    [[nodiscard]] TReply Query(const TLine& Command) { return Query(Command.Text()); }
    /// The same for a command line given as text.
    /// @throws TTS3Error when the server refuses the command.
    [[nodiscard]] TReply Query(const std::u16string& Command);

    /// @}
  private:
    std::u16string_view LastDataLine() const {
        const std::vector<std::u16string>& Lines = FReply.Text();
        return Lines.size() < 2 ? std::u16string_view()
                                : std::u16string_view(Lines[Lines.size() - 2]);
    }
    void Claim();
    void Unclaim() noexcept;
    // Lets go of the session (held once) and takes it again in turn, around a wait of
    // WaitForEvents on the socket, so that other threads' commands need not wait for it.
    void YieldClaim() noexcept;
    // Takes what has arrived without waiting: event lines become events, the rest stray bytes.
    void TakeIdleBytes();
    // Opens a new connection as the constructor did; nothing is sent on it yet.
    void OpenConnection();
    // Closes a connection that failed and tells the connection handler, once per connection.
    void ConnectionLost(std::u16string Reason) noexcept;
    bool MayReconnect() const { return FReconnect && !FClosedOnPurpose && !FRestoring; }
    // Connects again and restores the session's context, pausing between failed attempts;
    // raises the last attempt's error once FReconnectAttempts have failed.
    void Reconnect();
    void RestoreContext();
    void NotifyConnection(const TConnectionEvent& Event) noexcept;
    // Parses the event lines the framer has taken out of the stream into FEvents.
    void TakeFramedEvents();
    // Hands the queued events to the handler, under the claim of the calling thread.
    std::size_t DeliverEvents() noexcept;
    // Reads until one reply is complete; frames it into FReply.
    void ReadResponse();
    // Takes what arrived since the last reply was complete into FSetAside.
    void SetAsideLateBytes();
    // Closes the connection and gives back the storage of a reply in progress.
    void CloseConnection() noexcept;
    void ReleaseSpareStorage() noexcept;
    // Waits until the flood pacing lets the next command go.
    void AwaitTurn();
    // After a refusal: waits as the server asks and says true when the command is to be sent
    // again, as the Retried-th retry (from 1) of FFloodRetries.
    bool FloodRetryDue(const TTS3Error& Refusal, std::int32_t Retried);
    std::u16string FallbackPermissionName(std::int64_t PermID);

    std::unique_ptr<TTransport> FClient;
    TReplyFramer FFramer;
    TReplyLines FReply;
    std::u16string FLastCommand;
    std::atomic<bool> FBusy{false};
    // The claim is a ticket queue: threads get the session in the order they asked for it.
    std::mutex FClaimMutex;
    std::condition_variable FClaimTurn;
    std::atomic<std::uint64_t> FNextTicket{0};  // the ticket the next claim draws
    std::atomic<std::uint64_t> FServing{0};     // the ticket that may hold the session
    // The thread that holds the session (none while free), and how often it claimed it.
    std::atomic<std::thread::id> FOwner{};
    std::uint32_t FClaims = 0;
    bool FSentAny = false;  // a command went out on this connection
    std::string FSetAside;
    TPacer FPacer;
    std::unique_ptr<TTrafficLog> FLog;
    // Server events: parsed and waiting for delivery; the handler is shared so that replacing it
    // from inside itself is safe.
    std::deque<TEvent> FEvents;
    std::shared_ptr<const TEventHandler> FEventHandler;
    bool FDelivering = false;
    std::exception_ptr FEventError;
    std::chrono::steady_clock::time_point FLastSent = std::chrono::steady_clock::now();
    // What a reconnect needs: where and how to connect (the SSH password included), and the
    // context that commands set up on the connection. Secrets stay in memory only.
    std::u16string FHost;
    std::uint16_t FPort = 0;
    TConnectOptions FOptions;
    std::int32_t FReadTimeout = 5000;
    bool FConnectionUp = false;     // open, and not yet reported lost
    bool FClosedOnPurpose = false;  // Quit or serverprocessstop: no reconnect
    bool FRestoring = false;
    struct TLoginContext {
        std::u16string User;
        std::u16string Password;
    };
    std::optional<TLoginContext> FLoginContext;
    struct TUseContext {
        bool ByPort = false;
        std::int64_t Value = 0;
        bool Virtual = false;
    };
    std::optional<TUseContext> FUseContext;
    std::optional<std::u16string> FNickname;
    std::vector<std::pair<TNotifyEvent, std::int64_t>> FRegistrations;
    std::shared_ptr<const TConnectionHandler> FConnectionHandler;
};

}  // namespace KestrunTS3A
