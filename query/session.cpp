#include "query/session.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "query/query_transport.h"
#include "query/traffic_log.h"
#include "query/transport.h"

namespace KestrunTS3A {
namespace {

// Shows the configured wait cursor while a reply is awaited and restores the default cursor on
// every way out. A hook that throws while showing stops the command before anything is sent; one
// that throws while restoring is ignored, since the command itself went well or failed already.
class TWaitCursorScope {
  public:
    explicit TWaitCursorScope(std::int16_t Cursor) : FActive(Cursor != 0) {
        if (FActive) Show(Cursor);
    }
    ~TWaitCursorScope() {
        if (!FActive) return;
        try {
            Show(0);
        } catch (...) {
        }
    }
    TWaitCursorScope(const TWaitCursorScope&) = delete;
    TWaitCursorScope& operator=(const TWaitCursorScope&) = delete;

  private:
    static void Show(std::int16_t Cursor) {
        if (auto Hook = GetWaitCursorHook()) Hook(Cursor);
    }
    bool FActive;
};

bool IsPropertyName(std::u16string_view Key) {
    if (Key.empty()) return false;
    for (char16_t C : Key) {
        const bool Ok = (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') ||
                        (C >= u'0' && C <= u'9') || C == u'_';
        if (!Ok) return false;
    }
    return true;
}

// The line as it goes on the wire. Command lines are nearly always ASCII, which is copied as it
// is; the general conversion takes over from the first other character.
std::string WireBytes(std::u16string_view Command, bool AppendTerminator) {
    std::string Bytes;
    Bytes.reserve(Command.size() + 2);
    std::size_t Ascii = 0;
    for (; Ascii < Command.size() && Command[Ascii] < 0x80; ++Ascii)
        Bytes.push_back(static_cast<char>(Command[Ascii]));
    if (Ascii < Command.size()) Bytes += Utf16ToUtf8(Command.substr(Ascii));
    if (AppendTerminator) Bytes.append("\n\r", 2);
    return Bytes;
}

TConnectOptions RawOptions(bool Log, std::int32_t ConnectTimeout) {
    TConnectOptions Options;
    Options.Log = Log;
    Options.ConnectTimeout = ConnectTimeout;
    return Options;
}

}  // namespace

TKestrunTS3::TKestrunTS3(const std::u16string& Host, std::uint16_t Port, bool Log,
                         std::int32_t ConnectTimeout)
    : TKestrunTS3(Host, Port, RawOptions(Log, ConnectTimeout)) {}

TKestrunTS3::TKestrunTS3(const std::u16string& Host, std::uint16_t Port,
                         const TConnectOptions& Options)
    : FHost(Host), FPort(Port), FOptions(Options) {
    if (Options.Log) FLog = std::make_unique<TTrafficLog>(TTrafficLog::DefaultPath());
    OpenConnection();
    // A virtual call from a constructor reaches this class's own SetTimeout, which is what a
    // fresh session needs; overrides apply from the first call after construction.
    SetTimeout(5000);
}

TKestrunTS3::~TKestrunTS3() {
    FClient.reset();
    FReply.Clear();
    FLog.reset();
    // The kept secrets do not outlive the session in freed memory.
    std::fill(FOptions.Ssh.Password.begin(), FOptions.Ssh.Password.end(), u'\0');
    if (FLoginContext)
        std::fill(FLoginContext->Password.begin(), FLoginContext->Password.end(), u'\0');
}

void TKestrunTS3::OpenConnection() {
    FClient.reset();
    FFramer.Release();
    FFramer.SetEvents(false);
    FSentAny = false;
    FClient = ConnectTransport(Utf16ToUtf8(FHost), FPort, FOptions);
    FClient->SetReadTimeout(FReadTimeout > 0 ? FReadTimeout : 0);
    // The server counts the commands of each connection: a new one starts at none.
    FPacer.Forget();
    FConnectionUp = true;
    FClosedOnPurpose = false;
}

void TKestrunTS3::Release(TKestrunTS3* Session) noexcept {
    if (Session != nullptr) Session->Release();
}

void TKestrunTS3::Release() {
    delete this;
}

bool TKestrunTS3::Connected() const {
    return FClient && FClient->Connected();
}

std::u16string TKestrunTS3::GetLastDataLine() {
    // The data line alone is decoded: the reply's other lines may never be asked for.
    return FReply.Count() < 2 ? std::u16string() : FReply.LineText(FReply.Count() - 2);
}

void TKestrunTS3::Claim() {
    const std::thread::id Me = std::this_thread::get_id();
    // Only this thread ever stores its own id, so seeing it means this thread holds the session.
    if (FOwner.load(std::memory_order_relaxed) == Me) {
        ++FClaims;
        return;
    }
    // A free session is taken without the mutex; only a claim that must wait sleeps on it.
    const std::uint64_t Ticket = FNextTicket.fetch_add(1);
    if (FServing.load() != Ticket) {
        std::unique_lock Lock(FClaimMutex);
        FClaimTurn.wait(Lock, [&] { return FServing.load() == Ticket; });
    }
    FBusy.store(true, std::memory_order_relaxed);
    FOwner.store(Me, std::memory_order_relaxed);
    FClaims = 1;
}

void TKestrunTS3::Unclaim() noexcept {
    // The outermost claim delivers what arrived while it was held, before it lets go: the
    // handler's own commands then claim again on this thread, and no other thread's command
    // runs in between.
    if (FClaims == 1 && !FEvents.empty() && !FDelivering) DeliverEvents();
    if (--FClaims != 0) return;
    YieldClaim();
}

void TKestrunTS3::YieldClaim() noexcept {
    FClaims = 0;
    FOwner.store(std::thread::id(), std::memory_order_relaxed);
    FBusy.store(false, std::memory_order_relaxed);
    const std::uint64_t Next = FServing.fetch_add(1) + 1;
    // Both counters are sequentially consistent: a claim that drew its ticket before this saw
    // the old turn is seen here as waiting, and is woken. The mutex, taken once, makes sure that
    // it is either still to look at the turn or already asleep.
    if (FNextTicket.load() == Next) return;
    { const std::lock_guard Lock(FClaimMutex); }
    FClaimTurn.notify_all();
}

void TKestrunTS3::CloseConnection() noexcept {
    if (FClient) FClient->Close();
    // Events that arrived before the failure are still delivered.
    TakeFramedEvents();
    FFramer.Release();
    ReleaseSpareStorage();
}

void TKestrunTS3::ConnectionLost(std::u16string Reason) noexcept {
    CloseConnection();
    if (!std::exchange(FConnectionUp, false)) return;
    NotifyConnection({TConnectionEvent::TKind::Lost, 0, std::move(Reason)});
}

void TKestrunTS3::NotifyConnection(const TConnectionEvent& Event) noexcept {
    const std::shared_ptr<const TConnectionHandler> Handler = FConnectionHandler;
    if (!Handler) return;
    try {
        (*Handler)(Event);
    } catch (...) {
    }
}

void TKestrunTS3::SetConnectionHandler(TConnectionHandler Handler) {
    const TClaim Held(*this);
    FConnectionHandler =
        Handler ? std::make_shared<const TConnectionHandler>(std::move(Handler)) : nullptr;
}

namespace {
std::u16string ReasonOf(const std::exception& E) {
    if (const auto* Own = dynamic_cast<const Exception*>(&E)) return Own->Message();
    return Utf8ToUtf16(E.what());
}
}  // namespace

void TKestrunTS3::Reconnect() {
    auto Pause = std::chrono::milliseconds(std::max(FReconnectPause, 0));
    const auto Bound = std::max(std::chrono::milliseconds(std::max(FReconnectMaxPause, 0)), Pause);
    for (int Attempt = 1;; ++Attempt) {
        std::exception_ptr Failure;
        std::u16string Reason;
        try {
            OpenConnection();
            FConnectionUp = false;  // until its context is back: a failure now is this attempt's
            RestoreContext();
            FConnectionUp = true;
            NotifyConnection({TConnectionEvent::TKind::Restored, Attempt, {}});
            return;
        } catch (const std::exception& E) {
            Failure = std::current_exception();
            Reason = ReasonOf(E);
        }
        FRestoring = false;
        CloseConnection();
        NotifyConnection({TConnectionEvent::TKind::AttemptFailed, Attempt, Reason});
        if (FReconnectAttempts > 0 && Attempt >= FReconnectAttempts)
            std::rethrow_exception(Failure);
        std::this_thread::sleep_for(Pause);
        Pause = std::min(Pause * 2, Bound);
    }
}

void TKestrunTS3::RestoreContext() {
    // Each is recorded again as it succeeds, which changes nothing.
    const auto Registrations = FRegistrations;
    FRestoring = true;
    if (FLoginContext) {
        const TLoginContext Login = *FLoginContext;
        this->Login(Login.User, Login.Password);
    }
    if (FUseContext) {
        const TUseContext Use = *FUseContext;
        if (Use.ByPort)
            UseByPort(static_cast<std::uint16_t>(Use.Value), Use.Virtual);
        else
            UseByServerID(Use.Value, Use.Virtual);
    }
    if (FNickname) {
        const std::u16string Nickname = *FNickname;
        ClientUpdateSingle(u"client_nickname", Nickname);
    }
    for (const auto& [Event, ChannelID] : Registrations) ServerNotifyRegister(Event, ChannelID);
    FRestoring = false;
}

void TKestrunTS3::SendCommand(const std::u16string& Command, bool WaitForReply,
                              bool AppendTerminator) {
    // A line break would put a second command on the wire under the cover of this one; the
    // server would end the line at a NUL and take the rest for the next command.
    const auto Bad = std::find_if(Command.begin(), Command.end(), [](char16_t C) {
        return C <= u'\r' && (C == u'\n' || C == u'\r' || C == u'\0');
    });
    if (Bad != Command.end()) {
        throw EInvalidCommand(FormatMessage(
            *Bad == u'\0' ? TMessageId::CommandHasNul : TMessageId::CommandHasLineBreak,
            {std::u16string_view(Command).substr(0, Command.find_first_of(u" \n\r"))}));
    }
    const TClaim Held(*this);
    AwaitTurn();
    // Setting late bytes aside looks at the socket anyway, and so tells whether it is open.
    if (FClient && FSentAny) SetAsideLateBytes();
    if (!FClient || !(FSentAny ? FClient->Open() : FClient->Connected())) {
        ConnectionLost(FormatMessage(TMessageId::ConnectionClosedByPeer, {}));
        if (!MayReconnect()) throw TNotConnectedError();
        Reconnect();
        // The restored context's commands took their turns; this one waits for its own.
        AwaitTurn();
        if (FSentAny) SetAsideLateBytes();
        if (!FClient->Open()) throw TNotConnectedError();
    }
    // Shown before the line goes out, so that a hook that throws leaves nothing unanswered.
    const TWaitCursorScope Cursor(WaitForReply ? FWaitCursor : std::int16_t{0});
    try {
        FFramer.Reset();
        const std::u16string_view Word = std::u16string_view(Command).substr(0, Command.find(u' '));
        if (FLastCommand != Word) FLastCommand.assign(Word);
        // Events may come from the moment the server has the line, even before its reply.
        constexpr std::u16string_view Register = u"servernotifyregister";
        if (FLastCommand == Register) FFramer.SetEvents(true);
        const std::string Bytes = WireBytes(Command, AppendTerminator);
        if (FLog) FLog->Sent(Bytes);
        FSentAny = true;
        const auto Now = std::chrono::steady_clock::now();
        FPacer.Sent(Now);
        FLastSent = Now;
        FClient->WriteAll(Bytes);
    } catch (const ETcpWriteTimeout&) {
        const TTimeoutError Error;
        ConnectionLost(Error.Message());
        // The same error that ConnectionLost was told of.
        throw Error;  // NOLINT(misc-throw-by-value-catch-by-reference)
    } catch (const std::exception& E) {
        // Whether anything went out is unknown: the connection cannot be trusted any more.
        ConnectionLost(ReasonOf(E));
        throw;
    }
    if (!WaitForReply) return;
    ReadResponse();
    // Within the claim: the pause paces every thread that shares the session.
    if (FCommandDelay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(FCommandDelay));
    }
}

void TKestrunTS3::AwaitTurn() {
    FPacer.Configure(FPaceCommands, std::chrono::milliseconds(FPaceWindow));
    if (!FPacer.Enabled()) return;
    // Within the claim, so that every thread sharing the session counts against one limit.
    for (auto Wait = FPacer.Delay(TPacer::TClock::now()); Wait.count() > 0;
         Wait = FPacer.Delay(TPacer::TClock::now())) {
        std::this_thread::sleep_for(Wait);
    }
}

void TKestrunTS3::PaceToServerLimit() {
    TInstanceInfoResponse Info;
    InstanceInfo(Info);
    const std::int64_t Commands = Info.serverinstance_serverquery_flood_commands;
    const std::int64_t Seconds = Info.serverinstance_serverquery_flood_time;
    // A server without a limit (or one that does not say) leaves the pacing as it was.
    if (Commands <= 0 || Seconds <= 0) return;
    // One command fewer leaves room for a send that the server counts early (network jitter).
    constexpr std::int64_t Most = std::numeric_limits<std::int32_t>::max();
    FPaceCommands = static_cast<std::int32_t>(std::clamp<std::int64_t>(Commands - 1, 1, Most));
    FPaceWindow = static_cast<std::int32_t>(std::min(Seconds, Most / 1000) * 1000);
}

void TKestrunTS3::SetAsideLateBytes() {
    // Not before the first command: what came before it is the greeting, which stays part of
    // the first reply.
    FSetAside.clear();
    const std::size_t Limit = FMaxReplyBytes == 0 ? std::size_t(-1) : FMaxReplyBytes;
    const bool More = FClient->TakeAvailable(FSetAside, Limit);
    if (FLog && !FSetAside.empty()) FLog->Received(FSetAside);
    if (FFramer.Events()) {
        // Event lines among the late bytes are events; the rest, with what arrived while
        // WaitForEvents waited, is set aside.
        std::string Late;
        Late.swap(FSetAside);
        FFramer.FeedIdle(Late);
        FFramer.TakeStray(FSetAside);
        TakeFramedEvents();
    }
    if (More) {
        const TReplyTooLargeError Error(Limit);
        ConnectionLost(Error.Message());
        // The same error that ConnectionLost was told of.
        throw Error;  // NOLINT(misc-throw-by-value-catch-by-reference)
    }
}

void TKestrunTS3::TakeIdleBytes() {
    std::string Late;
    const std::size_t Limit = FMaxReplyBytes == 0 ? std::size_t(-1) : FMaxReplyBytes;
    const bool More = FClient->TakeAvailable(Late, Limit);
    if (FLog && !Late.empty()) FLog->Received(Late);
    FFramer.FeedIdle(Late);
    TakeFramedEvents();
    if (More || (FMaxReplyBytes != 0 && FFramer.Held() > FMaxReplyBytes)) {
        const TReplyTooLargeError Error(Limit);
        ConnectionLost(Error.Message());
        // The same error that ConnectionLost was told of.
        throw Error;  // NOLINT(misc-throw-by-value-catch-by-reference)
    }
}

void TKestrunTS3::ReadResponse() {
    const auto Deadline =
        FReplyTimeout > 0
            ? std::optional(TTcpClient::TClock::now() + std::chrono::milliseconds(FReplyTimeout))
            : std::nullopt;
    try {
        while (!FFramer.Complete()) {
            const std::string_view Chunk = FClient->Peek(Deadline);
            const std::size_t Taken = FFramer.Feed(Chunk);
            if (FLog) FLog->Received(Chunk.substr(0, Taken));
            FClient->Consume(Taken);
            if (FMaxReplyBytes != 0 &&
                (FFramer.Size() > FMaxReplyBytes || FFramer.Held() > FMaxReplyBytes)) {
                throw TReplyTooLargeError(FMaxReplyBytes);
            }
        }
        FFramer.TakeLines(FReply);
        if (FFramer.Events()) {
            // The rest of a stray line that began before the command was sent.
            FFramer.TakeStray(FSetAside);
            TakeFramedEvents();
        }
        ReleaseSpareStorage();
    } catch (const TReplyTooLargeError& E) {
        ConnectionLost(E.Message());
        throw;
    } catch (...) {
        // Late bytes of a failed reply could be framed as the reply of the next command: the
        // connection is of no further use.
        const TTimeoutError Error;
        ConnectionLost(Error.Message());
        // The same error that ConnectionLost was told of.
        throw Error;  // NOLINT(misc-throw-by-value-catch-by-reference)
    }
    // Events that came with the reply are delivered with it: a thread waiting in WaitForEvents
    // watches only the socket, and would not see them in the buffer until more bytes arrive.
    if (FFramer.Events()) TakeIdleBytes();
}

void TKestrunTS3::ReleaseSpareStorage() noexcept {
    // The reply buffers are kept from one reply to the next, which saves allocating and
    // faulting in megabytes per large reply; one huge reply must not pin its memory for ever.
    FReply.ReleaseSpare();
}

std::u16string TKestrunTS3::Unescape(std::u16string_view Value) {
    return UnescapeText(Value);
}

std::u16string TKestrunTS3::Escape(std::u16string_view Value) {
    return EscapeText(Value);
}

std::u16string TKestrunTS3::DecodeUtf8(std::u16string_view Raw) {
    return DecodeUtf8Chars(Raw);
}

std::u16string TKestrunTS3::FormatParam(std::u16string_view Key, std::u16string_view Value) {
    // Keys go out unescaped: a blank, "|" or "=" in one would change what the server parses.
    if (!IsPropertyName(Key)) {
        throw EInvalidCommand(FormatMessage(TMessageId::InvalidParamKey, {Key}));
    }
    // The escaping has no form for NUL, and the server would end the line there.
    if (Value.find(u'\0') != std::u16string_view::npos) {
        throw EInvalidCommand(FormatMessage(TMessageId::ParamHasNul, {Key}));
    }
    std::u16string Piece;
    const std::u16string Escaped = Escape(Value);
    Piece.reserve(Key.size() + Escaped.size() + 2);
    Piece += u' ';
    Piece += Key;
    Piece += u'=';
    Piece += Escaped;
    return Piece;
}

std::u16string TKestrunTS3::ExtractString(std::u16string_view Key, std::u16string_view Line) {
    return ExtractStringFrom(Key, Line);
}
std::int64_t TKestrunTS3::ExtractInt64(std::u16string_view Key, std::u16string_view Line) {
    return ExtractInt64From(Key, Line);
}
std::uint64_t TKestrunTS3::ExtractUInt64(std::u16string_view Key, std::u16string_view Line) {
    return ExtractUInt64From(Key, Line);
}
double TKestrunTS3::ExtractFloat(std::u16string_view Key, std::u16string_view Line) {
    return ExtractFloatFrom(Key, Line);
}
std::u16string TKestrunTS3::ReadString(std::u16string_view Key) {
    return ExtractString(Key, GetLastDataLine());
}
std::int64_t TKestrunTS3::ReadInt64(std::u16string_view Key) {
    return ExtractInt64(Key, GetLastDataLine());
}
std::uint64_t TKestrunTS3::ReadUInt64(std::u16string_view Key) {
    return ExtractUInt64(Key, GetLastDataLine());
}
double TKestrunTS3::ReadFloat(std::u16string_view Key) {
    return ExtractFloat(Key, GetLastDataLine());
}

std::u16string TKestrunTS3::FallbackPermissionName(std::int64_t PermID) {
    static constexpr const char16_t* Names[] = {
        u"b_serverinstance_help_view",       u"b_serverinstance_version_view",
        u"b_serverinstance_info_view",       u"b_serverinstance_virtualserver_list",
        u"b_serverinstance_binding_list",    u"b_serverinstance_permission_list",
        u"b_serverinstance_permission_find", u"b_virtualserver_create",
        u"b_virtualserver_delete",           u"b_virtualserver_start_any",
        u"b_virtualserver_stop_any",         u"b_virtualserver_change_machine_id",
        u"b_virtualserver_change_template"};
    // Ids 1 to 7 and 4353 to 4359 name the instance rights, 8 to 13 and 4616 to 4621 the
    // virtual server rights: the server numbers them both ways.
    std::int64_t Index = -1;
    if (PermID >= 1 && PermID <= 13)
        Index = PermID - 1;
    else if (PermID >= 4353 && PermID <= 4359)
        Index = PermID - 4353;
    else if (PermID >= 4616 && PermID <= 4621)
        Index = PermID - 4616 + 7;
    if (Index < 0) return {};
    return std::u16string(u" (") + Names[Index] + u"?)";
}

void TKestrunTS3::CheckError(TError& Err) {
    if (FReply.Count() == 0) {
        throw EListError(FormatMessage(TMessageId::ListIndexOutOfBounds, {u"-1"}));
    }
    // The error line alone is decoded: a large data line before it may be read as bytes only.
    const std::u16string ErrorLine = FReply.LineText(FReply.Count() - 1);
    Err.id = ExtractInt64(u"id", ErrorLine);
    Err.msg = ExtractString(u"msg", ErrorLine);
    Err.command_name = FLastCommand;
    Err.failed_permid = ExtractInt64(u"failed_permid", ErrorLine);
    Err.extra_msg = ExtractString(u"extra_msg", ErrorLine);
    const bool Failed = Err.id > 0 && !(Err.id == 1281 && FIgnoreEmptyResult);
    if (!Failed) return;
    if (FResolvePermNames && Err.failed_permid > 0) {
        const std::u16string Id = DecimalText(Err.failed_permid);
        // A failing permget must not ask permget again.
        bool Resolved = false;
        if (Err.command_name != u"permget") {
            try {
                const TPermGetResponse Perm = PermGet(Err.failed_permid);
                Err.missing_permission = u"#" + Id + u" (" + Perm.permsid + u")";
                Resolved = true;
            } catch (...) {
            }
        }
        if (!Resolved) {
            Err.missing_permission = u"#" + Id + FallbackPermissionName(Err.failed_permid);
        }
    }
    throw TTS3Error(Err);
}

void TKestrunTS3::CheckFtInitError(TFtInitError& Err) {
    Err.status = ReadInt64(u"status");
    Err.msg = ReadString(u"msg");
    Err.size = ReadInt64(u"size");
    if (Err.status >= 0) throw TTS3FtInitError(Err);
}

void TKestrunTS3::SetTimeout(std::int32_t Milliseconds) {
    // Kept for a new connection after a loss.
    FReadTimeout = Milliseconds;
    if (FClient) FClient->SetReadTimeout(Milliseconds > 0 ? Milliseconds : 0);
}

void TKestrunTS3::ParsePermList(bool BySid, TGenericPermListResponse& Response) {
    TListFill Fill(FReply.DataBytes());
    if (BySid)
        Fill.Column(u"permsid", Response.permsid);
    else
        Fill.Column(u"permid", Response.permid);
    Fill.Column(u"permvalue", Response.permvalue)
        .Column(u"permnegated", Response.permnegated)
        .Column(u"permskip", Response.permskip)
        .Fill();
}

void TKestrunTS3::ExecuteWith(std::u16string_view Command, std::u16string_view Key,
                              std::u16string_view Value) {
    Execute(Command, StringArray{std::u16string(Key)}, StringArray{std::u16string(Value)});
}

void TKestrunTS3::Execute(std::u16string_view Command, const StringArray& Keys,
                          const StringArray& Values) {
    Run(Line(Command).Pairs(Keys, Values));
}

TKestrunTS3::TLine& TKestrunTS3::TLine::Pairs(const StringArray& Keys, const StringArray& Values) {
    // Fewer values than keys is the caller's fault; refuse it before anything is sent rather
    // than read past the end of Values.
    if (Values.size() < Keys.size()) {
        throw EListError(FormatMessage(TMessageId::ListIndexOutOfBounds,
                                       {DecimalText(static_cast<std::int64_t>(Values.size()))}));
    }
    for (std::size_t i = 0; i < Keys.size(); ++i) Param(Keys[i], Values[i]);
    return *this;
}

void TKestrunTS3::KeepAlive() {
    SendCommand(u"", false, true);
}

void TKestrunTS3::Quit() {
    // The server ends the connection on "quit"; closing this side at once means that the next
    // command fails at once instead of taking the answer to "quit" for its own.
    const TClaim Held(*this);
    FClosedOnPurpose = true;
    try {
        if (Connected()) SendCommand(u"quit", false, true);
    } catch (...) {
    }
    FConnectionUp = false;
    FClosedOnPurpose = true;
    CloseConnection();
}

TKestrunTS3::TReply TKestrunTS3::Query(const std::u16string& Command) {
    TClaim Held(*this);
    for (std::int32_t Retried = 1;; ++Retried) {
        SendCommand(Command, true, true);
        TError Err;
        try {
            CheckError(Err);
        } catch (const TTS3Error& Refusal) {
            if (FloodRetryDue(Refusal, Retried)) continue;
            throw;
        }
        return TReply(std::move(Held), *this);
    }
}

bool TKestrunTS3::FloodRetryDue(const TTS3Error& Refusal, std::int32_t Retried) {
    // A refusal for flooding was not carried out, so sending it again cannot do it twice. A ban
    // (3329, 3331) is not waited out here: it lasts minutes, and the server closes the connection.
    if (Refusal.ErrorRecord.id != 524 || Retried > FFloodRetries || !Connected()) return false;
    // "please wait 2 seconds": the first number, in the extra message or else in the message.
    std::int64_t Seconds = 0;
    for (const std::u16string* Text : {&Refusal.ErrorRecord.extra_msg, &Refusal.ErrorRecord.msg}) {
        const std::size_t Digit = Text->find_first_of(u"0123456789");
        for (std::size_t I = Digit; I < Text->size() && (*Text)[I] >= u'0' && (*Text)[I] <= u'9';
             ++I)
            Seconds = std::min<std::int64_t>(Seconds * 10 + ((*Text)[I] - u'0'), 86400);
        if (Digit != std::u16string::npos) break;
    }
    // The server counts the retry when it arrives, and its window ends a little later than it
    // says: the margin of the pacing covers both.
    std::this_thread::sleep_for(std::chrono::seconds(Seconds > 0 ? Seconds : 1) +
                                TPacer::KDefaultMargin);
    return true;
}

// ---- List views ---------------------------------------------------------------------------------

void TKestrunTS3::ListView(const std::u16string& Command, TListView& View) {
    const TReply Reply = Query(Command);
    // The reply's bytes change hands with the view's former storage, which takes the next reply.
    FReply.HandOver(View.FBytes, View.FStart, View.FSize);
    View.Forget();
    // Storage that grew by doubling, or that a larger reply left behind, can hold up to twice
    // the reply: the data line then gets storage of its own size, and the roomy storage stays
    // with the session for the next reply.
    if (View.FBytes.capacity() - View.FSize > View.FSize / 10) {
        std::string Exact(View.Data());
        View.FBytes.swap(Exact);
        View.FStart = 0;
        FReply.KeepStorage(Exact);
    }
}

TListView TKestrunTS3::ListView(const std::u16string& Command) {
    TListView View;
    ListView(Command, View);
    return View;
}

// ---- Server events ------------------------------------------------------------------------------

void TKestrunTS3::ServerNotifyRegister(TNotifyEvent Event, std::int64_t ChannelID) {
    TLine Command = Line(u"servernotifyregister").Param(u"event", NotifyEventName(Event));
    if (Event == TNotifyEvent::Channel) Command.Param(u"id", ChannelID);
    Run(Command);
    const std::pair Registration(Event, Event == TNotifyEvent::Channel ? ChannelID : 0);
    if (std::find(FRegistrations.begin(), FRegistrations.end(), Registration) ==
        FRegistrations.end()) {
        FRegistrations.push_back(Registration);
    }
}

void TKestrunTS3::ServerNotifyUnregister() {
    // The framer keeps taking event lines out of the stream: one that the server sent before it
    // read this command may still be on its way, and no reply line starts with "notify".
    Run(Line(u"servernotifyunregister"));
    FRegistrations.clear();
}

void TKestrunTS3::SetEventHandler(TEventHandler Handler) {
    const TClaim Held(*this);
    FEventHandler = Handler ? std::make_shared<const TEventHandler>(std::move(Handler)) : nullptr;
}

std::exception_ptr TKestrunTS3::TakeEventError() {
    const TClaim Held(*this);
    return std::exchange(FEventError, nullptr);
}

void TKestrunTS3::TakeFramedEvents() {
    if (!FFramer.HasEvents()) return;
    std::vector<std::string> Lines;
    FFramer.TakeEvents(Lines, !FKeepDuplicateEvents);
    for (const std::string& Line : Lines) FEvents.push_back(ParseEvent(Line));
}

std::size_t TKestrunTS3::DeliverEvents() noexcept {
    FDelivering = true;
    std::size_t Delivered = 0;
    // The handler's commands must not change the reply that the caller's command left.
    TReplyLines CallerLines;
    std::u16string CallerCommand;
    bool Saved = false;
    while (!FEvents.empty()) {
        const TEvent Event = std::move(FEvents.front());
        FEvents.pop_front();
        const std::shared_ptr<const TEventHandler> Handler = FEventHandler;
        if (!Handler) continue;
        if (!Saved) {
            CallerLines.Swap(FReply);
            CallerCommand.swap(FLastCommand);
            Saved = true;
        }
        try {
            (*Handler)(Event);
        } catch (...) {
            FEventError = std::current_exception();
        }
        ++Delivered;
    }
    if (Saved) {
        FReply.Swap(CallerLines);
        FLastCommand.swap(CallerCommand);
    }
    FDelivering = false;
    return Delivered;
}

std::size_t TKestrunTS3::WaitForEvents(std::int32_t Milliseconds) {
    using TClock = TTcpClient::TClock;
    const auto Deadline = TClock::now() + std::chrono::milliseconds(std::max(0, Milliseconds));
    const TClaim Held(*this);
    if (FDelivering) return 0;
    while (FEvents.empty()) {
        if (!FClient || !FClient->Open()) {
            ConnectionLost(FormatMessage(TMessageId::ConnectionClosedByPeer, {}));
            if (!MayReconnect()) throw TNotConnectedError();
            Reconnect();
            continue;
        }
        const auto Now = TClock::now();
        const auto KeepAliveAt = FLastSent + std::chrono::milliseconds(FKeepAliveInterval);
        if (FKeepAliveInterval > 0 && Now >= KeepAliveAt) {
            // Its reply is framed as any reply; events around it are taken as always. A lost
            // keep-alive needs no second try: the connection is made again above.
            try {
                SendCommand(u"whoami", true, true);
            } catch (const TTimeoutError&) {
                if (!MayReconnect()) throw;
            }
            continue;
        }
        if (Now >= Deadline) break;
        TakeIdleBytes();
        if (!FEvents.empty() || !FClient->Open()) continue;
        const auto Until = FKeepAliveInterval > 0 ? std::min(Deadline, KeepAliveAt) : Deadline;
        // The session is let go while the socket is watched, so that another thread's command
        // goes first; its reply wakes this wait too, and the claim is then taken in turn.
        const std::intptr_t Handle = FClient->WaitHandle();
        if (FClaims != 1) {
            AwaitReadable(Handle, Until);  // held from further out: it cannot be let go here
            continue;
        }
        YieldClaim();
        AwaitReadable(Handle, Until);
        Claim();
    }
    return DeliverEvents();
}

std::u16string TKestrunTS3::DecimalText(std::int64_t Value) {
    const std::string Text = std::to_string(Value);
    return std::u16string(Text.begin(), Text.end());
}

std::u16string TKestrunTS3::DecimalText(std::uint64_t Value) {
    const std::string Text = std::to_string(Value);
    return std::u16string(Text.begin(), Text.end());
}

}  // namespace KestrunTS3A
