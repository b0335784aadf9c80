#include "bot/server_watch.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <limits>
#include <thread>

#include "bot/console_text.h"
#include "bot/texts.h"
#include "bot/wendmoor.h"

namespace Wendmoor {

using KestrunTS3A::TKestrunTS3;

namespace {

// A command given up because the bot stops while it waits for the flood budget. Never shown:
// every place that reports errors looks at the stop first.
class EStopped : public KestrunTS3A::Exception {
  public:
    EStopped() : Exception(u"stopped") {}
    const char* ClassName() const noexcept override { return "EStopped"; }
};

}  // namespace

// The session as the bot uses it: each command waits for the flood budget of its address, and
// each flood refusal is told before the library waits and sends the command again.
class TBotSession final : public TKestrunTS3 {
  public:
    TBotSession(TServerWatch& Watch, const std::u16string& Host, std::uint16_t Port,
                const KestrunTS3A::TConnectOptions& Options)
        : TKestrunTS3(Host, Port, Options), FWatch(Watch), FBudget(Watch.FBudget) {
        ++FBudget->Connections;
    }
    ~TBotSession() override { --FBudget->Connections; }
    TBotSession(const TBotSession&) = delete;
    TBotSession& operator=(const TBotSession&) = delete;

    void SendCommand(const std::u16string& Command, bool WaitForReply,
                     bool AppendTerminator) override {
        FWatch.BeforeCommand();
        TKestrunTS3::SendCommand(Command, WaitForReply, AppendTerminator);
    }

    void CheckError(KestrunTS3A::TError& Err) override {
        try {
            TKestrunTS3::CheckError(Err);
        } catch (const KestrunTS3A::TTS3Error& Error) {
            if (Error.ErrorRecord.id == 524 && Connected()) FWatch.FloodRefused(Error);
            throw;
        }
    }

  private:
    TServerWatch& FWatch;
    // Counts this connection among the bot's to the address: the server limits them.
    std::shared_ptr<TFloodBudget> FBudget;
};

TServerWatch::TServerWatch(TWendmoor& Bot, std::string SettingsPath, std::string Section,
                           std::string Label)
    : FBot(Bot),
      FSettings(std::move(SettingsPath), std::move(Section)),
      FOut(Bot.FConsole, std::move(Label)) {}

bool TServerWatch::Stopping() const {
    return FBot.Stopping();
}

int TServerWatch::Run() {
    int Status = 2;
    try {
        Status = Loop();
    } catch (const std::exception& Error) {
        // Not the library's: report it rather than end through terminate without a word.
        Write(Texts::Unexpected(ConsoleText(KestrunTS3A::Utf8ToUtf16(Error.what()))));
    }
    Idle();
    FConnected = false;
    FOut.Finish();
    return Status;
}

bool TServerWatch::Stuck(TClock::time_point Now) const {
    return Now.time_since_epoch().count() > FDeadline.load();
}

void TServerWatch::Busy() {
    FDeadline = (TClock::now() + KStuckLimit).time_since_epoch().count();
}

void TServerWatch::Idle() {
    FDeadline = TClock::time_point::max().time_since_epoch().count();
}

int TServerWatch::Loop() {
    bool Attempted = false;
    bool FirstTold = false;  // the bot knows how the first start-up went
    std::chrono::milliseconds Retry = KFirstRetry;
    while (!Stopping()) {
        if (Attempted) {
            // After a flood refusal or ban the server's own wait, if it is the longer one.
            const std::chrono::milliseconds Wait =
                std::max(Retry, std::exchange(FHoldOff, std::chrono::milliseconds(0)));
            const std::int64_t Seconds = std::chrono::ceil<std::chrono::seconds>(Wait).count();
            if (FBanSeconds > 0)
                Write(Texts::BanWait(std::exchange(FBanSeconds, 0), Seconds));
            else if (Wait > Retry)
                Write(Texts::FloodWait(Seconds));
            else if (std::exchange(FTurnedAway, false))
                Write(Texts::TurnedAway(FBudget ? FBudget->Connections.load() : 0, Seconds));
            Pause(Wait);
            if (Stopping()) break;
        }
        FTurnedAway = false;
        TSessionPtr Session;
        try {
            Session = StartUp();
        } catch (const KestrunTS3A::Exception& Error) {
            if (!std::exchange(Attempted, true)) FBot.FirstTry();
            // A stop during a flood wait of the start has nothing to report.
            if (!Stopping()) Report(Error);
            // Settings that are wrong from the start will not heal: when every server fails so,
            // the bot gives up. Later the server may just be restarting, so keep trying, ever more
            // slowly. A flood ban heals.
            if (!FirstTold && !Stopping() && FHoldOff.count() == 0) {
                FirstTold = true;
                if (FBot.FirstStart(false)) return 1;
            }
            Retry = std::min(Retry * 2, KMaxRetry);
            continue;
        }
        if (!std::exchange(Attempted, true)) FBot.FirstTry();
        if (!FirstTold) {
            FirstTold = true;
            FBot.FirstStart(true);
        }
        Retry = KFirstRetry;
        // For the status line, while the connection serves.
        struct TOpen {
            TServerWatch& Watch;
            explicit TOpen(TServerWatch& W) : Watch(W) {
                Watch.FConnected = true;
                Watch.FBot.Changed();
            }
            ~TOpen() {
                Watch.FConnected = false;
                Watch.FBot.Changed();
            }
            TOpen(const TOpen&) = delete;
            TOpen& operator=(const TOpen&) = delete;
        } Open(*this);
        Serve(*Session);
        // Says goodbye so that the server drops the query client at once; does nothing when the
        // connection is already gone.
        if (Stopping()) {
            Session->Quit();
        } else if (!FLostReason.empty()) {
            Write(Texts::ConnectionLost(FLostReason));
        }
        FLostReason.clear();
    }
    return 0;
}

TServerWatch::TSessionPtr TServerWatch::StartUp() {
    Busy();
    FBot.ReportSettings(FSettings);
    // Checked before connecting: a port or group that cannot be right stops the bot before it
    // sends anything.
    const std::uint16_t Port = FSettings.Port();
    const bool OverSsh = FSettings.Protocol() == KestrunTS3A::TQueryProtocol::Ssh;
    const std::uint16_t VoicePort = FSettings.VoicePort();
    const std::int64_t ChannelGroup = FSettings.ChannelGroup();

    Write(Texts::KConnecting);
    const std::u16string Host = FSettings.Host();
    FBudget = FBot.Budget(Host, Port);
    KestrunTS3A::TConnectOptions Options;
    if (OverSsh) {
        // The SSH login takes the place of the login command.
        Options.Protocol = KestrunTS3A::TQueryProtocol::Ssh;
        Options.Ssh.Password = FSettings.Pass();
        Options.Ssh.User = FSettings.User();
        Options.Ssh.HostKey = FSettings.HostKey();
        Options.Ssh.KnownHosts = FSettings.KnownHosts();
    }
    TSessionPtr Session(new TBotSession(*this, Host, Port, Options));
    Session->FReplyTimeout = static_cast<std::int32_t>(KReplyTimeout.count());
    // Paced by the budget of the address instead (BeforeCommand).
    Session->FPaceCommands = 0;
    Pace();
    Write(Texts::KOk);

    // A stop during a flood wait leaves the start unfinished; the caller sees the stop.
    bool First = true;  // no step has been answered yet
    const auto Step = [&](const std::function<void()>& Command) {
        if (!Send(*Session, Command)) throw KestrunTS3A::TNotConnectedError();
        First = false;
    };
    try {
        if (!OverSsh) {
            Write(Texts::KLoggingIn);
            const std::u16string Pass = FSettings.Pass();
            const std::u16string User = FSettings.User();
            Step([&] { Session->Login(User, Pass); });
            Write(Texts::KOk);
        }

        FChannelGroup = ChannelGroup;
        Step([&] { Session->UseByPort(VoicePort, false); });
        Step([&] { Session->ClientUpdateSingle(u"client_nickname", FSettings.Name()); });
        // The bot's own query client may well be in the configured group: never kick it.
        KestrunTS3A::TWhoAmIResponse Me;
        Step([&] { Session->WhoAmI(Me); });
        FOwnID = Me.client_id;
        // Client ids belong to the server that gave them. On the same server a stay goes on
        // while the bot reconnects: what it knows of the clients still holds.
        if (Me.virtualserver_unique_identifier != FServer) {
            FServer = Me.virtualserver_unique_identifier;
            FRefused.clear();
            FKicked.clear();
        }
    } catch (const KestrunTS3A::TTS3Error& Error) {
        // A server that answers the first command with a refusal and closes, not for a ban, may
        // have too many connections from this address: said with the wait before the next
        // attempt. Its close may come just after the refusal.
        if (!IsFlood(Error) && First) {
            const TClock::time_point Until = TClock::now() + std::chrono::milliseconds(200);
            while (Session->Connected() && TClock::now() < Until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            FTurnedAway = !Session->Connected();
        }
        throw;
    }
    return Session;
}

void TServerWatch::Serve(TKestrunTS3& Session) {
    Session.FKeepAliveInterval = static_cast<std::int32_t>(FSettings.KeepAliveMs());
    // A server that refuses the registration leaves polling.
    if (FSettings.Events() && ServeEvents(Session)) return;
    // A lost connection skips the usual pause: the reconnect pause that follows takes its place.
    while (!Stopping() && Cycle(Session)) {
        FBot.ReportSettings(FSettings);
        // Also after a failed cycle: retrying at once would flood the server and get us banned.
        if (Stopping() || !Rest(Session, std::chrono::milliseconds(FSettings.SleepMs()))) break;
    }
}

bool TServerWatch::Rest(TKestrunTS3& Session, std::chrono::milliseconds Length) {
    // Read anew at each pause, like Sleep.
    const std::chrono::milliseconds KeepAlive(FSettings.KeepAliveMs());
    // The pause in pieces of KeepAlive counted from the last command, so that a server that
    // closes a connection idle for some minutes keeps this one; events do not count as use.
    auto Piece = std::chrono::ceil<std::chrono::milliseconds>(FLastSent + KeepAlive - TClock::now());
    while (KeepAlive.count() > 0 && Length > Piece && !Stopping()) {
        Piece = std::max(Piece, std::chrono::milliseconds(0));
        Pause(Piece);
        Length -= Piece;
        Piece = KeepAlive;
        if (Stopping()) return true;
        const TClock::time_point Started = TClock::now();
        try {
            KestrunTS3A::TWhoAmIResponse Me;
            if (!Send(Session, [&] { Session.WhoAmI(Me); })) return true;
        } catch (const KestrunTS3A::TTS3Error& Error) {
            if (IsFlood(Error)) {
                Report(Error);
                return false;
            }
        } catch (const KestrunTS3A::Exception& Error) {
            if (Lost(Session, Error, Started)) return false;
        }
    }
    if (!Stopping()) Pause(Length);
    return true;
}

bool TServerWatch::Cycle(TKestrunTS3& Session) {
    Busy();
    KestrunTS3A::TClientListResponse List;
    const TClock::time_point Started = TClock::now();
    try {
        if (!Send(Session, [&] { Session.ClientList({.Groups = true}, List); })) return true;
    } catch (const KestrunTS3A::TTS3Error& Error) {
        // A ban ends the cycle with its reason; other refusals leave nothing to do or say.
        if (!IsFlood(Error)) return Session.Connected();
        Report(Error);
        return false;
    } catch (const KestrunTS3A::Exception& Error) {
        // A refused list leaves nothing to do this cycle, and nothing to say.
        return !Lost(Session, Error, Started);
    }
    const std::size_t Count =
        std::min({List.clid.size(), List.cid.size(), List.client_database_id.size(),
                  List.client_nickname.size(), List.client_channel_group_id.size()});

    // What is remembered of a client holds until it has left.
    std::set<TClientKey> Online;
    for (std::size_t I = 0; I < Count; ++I)
        Online.emplace(List.clid[I], List.client_database_id[I]);
    Forget([&](const TClientKey& Key) { return !Online.contains(Key); });

    for (std::size_t I = 0; I < Count && !Stopping(); ++I) {
        const TClientKey Key(List.clid[I], List.client_database_id[I]);
        if (!Wanted(Key, List.cid[I], List.client_channel_group_id[I])) continue;
        if (Kick(Session, Key, List.client_nickname[I]) == TKickOutcome::Away) return false;
    }
    return true;
}

bool TServerWatch::Wanted(const TClientKey& Key, std::int64_t Channel, std::int64_t Group) {
    if (Key.first == FOwnID || FRefused.contains(Key)) return false;
    const auto Kicked = FKicked.find(Key);
    if (Group != FChannelGroup) {
        // The first look after a kick shows where it left the client.
        if (Kicked != FKicked.end() && !Kicked->second) Kicked->second = Channel;
        return false;
    }
    if (Kicked != FKicked.end() && (!Kicked->second || *Kicked->second == Channel)) {
        FKicked.erase(Kicked);
        FRefused.insert(Key);
        return false;
    }
    return true;
}

void TServerWatch::Forget(const std::function<bool(const TClientKey&)>& Left) {
    std::erase_if(FRefused, Left);
    std::erase_if(FKicked, [&](const auto& Entry) { return Left(Entry.first); });
}

TServerWatch::TKickOutcome TServerWatch::Kick(TKestrunTS3& Session, const TClientKey& Key,
                                              const std::u16string& Nickname) {
    const TClock::time_point Started = TClock::now();
    try {
        Write(Texts::Kicking(ConsoleText(Nickname)));
        if (!Send(Session,
                  [&] { Session.ClientKickSingle(Key.first, 4, FSettings.Reason()); })) {
            return TKickOutcome::Stopped;
        }
        Write(Texts::KOk);
        FBot.Kicked();
        // Where the kick left the client is known from its move, or from the next look at it.
        FKicked[Key] = std::nullopt;
        return TKickOutcome::Done;
    } catch (const KestrunTS3A::TTS3Error& Error) {
        // The client left between the look and the kick: nothing went wrong.
        if (Error.ErrorRecord.id == 512) {
            Write(Texts::KGone);
            return TKickOutcome::Gone;
        }
        Report(Error);
        // A ban is no fault of the client: stop sending and start over after the wait.
        if (IsFlood(Error)) return TKickOutcome::Away;
        // A client the server protects (more kick power) would otherwise be tried every cycle
        // and hold up everyone after it.
        FRefused.insert(Key);
        return TKickOutcome::Refused;
    } catch (const KestrunTS3A::Exception& Error) {
        // The connection failed: the line that tells the loss ends the kick's line.
        if (Lost(Session, Error, Started)) return TKickOutcome::Away;
        if (Stopping()) return TKickOutcome::Stopped;
        Report(Error);
        return TKickOutcome::Refused;
    }
}

bool TServerWatch::ServeEvents(TKestrunTS3& Session) {
    // The live view registers for the events, takes its first picture and keeps it current;
    // each change waits here until the bot acts on it, outside the view's delivery.
    std::deque<KestrunTS3A::TLiveChange> Changes;
    std::unique_ptr<KestrunTS3A::TLiveView> View;
    TClock::time_point Started = TClock::now();
    try {
        if (!Send(Session, [&] {
                View = std::make_unique<KestrunTS3A::TLiveView>(
                    Session, [&Changes](const KestrunTS3A::TLiveChange& Change) {
                        Changes.push_back(Change);
                    });
            })) {
            return true;
        }
    } catch (const KestrunTS3A::TTS3Error& Error) {
        // A server that refuses the registration or the picture leaves polling.
        Report(Error);
        return IsFlood(Error) || !Session.Connected();
    } catch (const KestrunTS3A::Exception& Error) {
        Lost(Session, Error, Started);
        return true;
    }
    // Moves of the bot's own kicks need no look: where they leave the client is all there is.
    View->FRefreshMoves = KestrunTS3A::TMoveRefresh::NotOwn;
    FBot.ReportSettings(FSettings);
    // The first picture: everyone in the group now. What is remembered of clients that left
    // while the bot was away is forgotten.
    const std::vector<KestrunTS3A::TLiveClient> Clients = View->Clients();
    std::set<TClientKey> Online;
    for (const KestrunTS3A::TLiveClient& Client : Clients)
        Online.emplace(Client.clid, Client.client_database_id);
    Forget([&](const TClientKey& Key) { return !Online.contains(Key); });
    // The changes that the picture already shows come first: a join of a client that the first
    // pass kicked is no new stay.
    std::set<std::int64_t> PassKicks;
    for (const KestrunTS3A::TLiveClient& Client : Clients) {
        if (Stopping()) return true;
        const TKickOutcome Outcome = Consider(Session, *View, Client);
        if (Outcome == TKickOutcome::Away) return true;
        if (Outcome == TKickOutcome::Done) PassKicks.insert(Client.clid);
    }
    while (!Stopping()) {
        Busy();
        // The first changes handed over are those the picture showed already.
        const bool First = !Changes.empty();
        while (!Changes.empty() && !Stopping()) {
            const KestrunTS3A::TLiveChange Change = std::move(Changes.front());
            Changes.pop_front();
            if (Change.Kind == KestrunTS3A::TLiveChangeKind::ClientEntered &&
                PassKicks.contains(Change.Client.clid))
                continue;
            if (!OnChange(Session, *View, Change, Changes)) return true;
        }
        if (First) PassKicks.clear();
        if (Stopping()) break;
        // Read anew, like the other settings: the resync finds what no event tells.
        View->FResyncInterval = FSettings.ResyncSeconds();
        Started = TClock::now();
        try {
            // The wait sends a keep-alive now and then, and takes the resync when it is due;
            // the server may refuse either.
            if (!Send(Session, [&] {
                    View->WaitForEvents(static_cast<std::int32_t>(KEventWaitSlice.count()));
                }))
                break;
        } catch (const KestrunTS3A::TTS3Error& Error) {
            if (IsFlood(Error)) {
                Report(Error);
                return true;
            }
        } catch (const KestrunTS3A::Exception& Error) {
            Lost(Session, Error, Started);
            return true;
        }
        if (!Session.Connected()) {
            FLostReason = Texts::KClosedByServer;
            return true;
        }
    }
    return true;
}

namespace {

bool IsClientChange(KestrunTS3A::TLiveChangeKind Kind) {
    using KestrunTS3A::TLiveChangeKind;
    return Kind == TLiveChangeKind::ClientEntered || Kind == TLiveChangeKind::ClientLeft ||
           Kind == TLiveChangeKind::ClientMoved || Kind == TLiveChangeKind::ClientChanged;
}

bool IsGroupChange(const KestrunTS3A::TLiveChange& Change) {
    return Change.Kind == KestrunTS3A::TLiveChangeKind::ClientChanged &&
           Change.Property == u"client_channel_group_id";
}

}  // namespace

bool TServerWatch::OnChange(TKestrunTS3& Session, const KestrunTS3A::TLiveView& View,
                            const KestrunTS3A::TLiveChange& Change,
                            const std::deque<KestrunTS3A::TLiveChange>& Later) {
    using KestrunTS3A::TLiveChangeKind;
    const KestrunTS3A::TLiveClient& Client = Change.Client;
    switch (Change.Kind) {
        case TLiveChangeKind::ClientLeft: {
            // What is remembered of a client holds until it has left.
            const TClientKey Gone(Client.clid, Client.client_database_id);
            Forget([&Gone](const TClientKey& Key) { return Key == Gone; });
            return true;
        }
        case TLiveChangeKind::ClientMoved: {
            if (Change.Source == KestrunTS3A::TLiveSource::Event && FOwnID > 0 &&
                Change.Reason.invokerid == FOwnID) {
                // The bot's own kick: the client is where the kick left it.
                for (auto& [Key, Landed] : FKicked)
                    if (Key.first == Client.clid) Landed = Change.To;
                return true;
            }
            // A move carries the group the client had before; the view's look at the client in
            // its new channel follows as a change of its group when it has another there. The
            // last of the client's changes at hand decides.
            if (std::any_of(Later.begin(), Later.end(), [&](const KestrunTS3A::TLiveChange& C) {
                    return IsClientChange(C.Kind) && C.Client.clid == Client.clid;
                }))
                return true;
            break;
        }
        case TLiveChangeKind::ClientEntered:
            break;
        case TLiveChangeKind::ClientChanged:
            if (!IsGroupChange(Change)) return true;
            break;
        default:
            return true;
    }
    return Consider(Session, View, Client) != TKickOutcome::Away;
}

TServerWatch::TKickOutcome TServerWatch::Consider(TKestrunTS3& Session,
                                                  const KestrunTS3A::TLiveView& View,
                                                  const KestrunTS3A::TLiveClient& Client) {
    const TClientKey Key(Client.clid, Client.client_database_id);
    if (!Wanted(Key, Client.cid, Client.client_channel_group_id)) return TKickOutcome::Skipped;
    const TKickOutcome Outcome = Kick(Session, Key, Client.client_nickname);
    if (Outcome == TKickOutcome::Done) {
        // A kick from the channel takes the client to the default channel: where it landed is
        // known without a look, also when it was there already (then no move is told).
        const std::int64_t Default = View.Look(
            [](const KestrunTS3A::TLiveModel& Model) { return Model.DefaultChannelID(); });
        if (Default != 0) FKicked[Key] = Default;
    }
    return Outcome;
}

bool TServerWatch::Send(TKestrunTS3& Session, const std::function<void()>& Command) {
    while (true) {
        try {
            Command();
            return true;
        } catch (const KestrunTS3A::TTS3Error& Error) {
            // Told already (FloodRefused), with the wait that follows here.
            if (Error.ErrorRecord.id != 524 || !Session.Connected() || Stopping()) throw;
            IsFlood(Error);
            Pause(std::exchange(FHoldOff, std::chrono::milliseconds(0)));
            if (Stopping()) return false;
        }
    }
}

bool TServerWatch::Lost(const TKestrunTS3& Session, const KestrunTS3A::Exception& Error,
                        TClock::time_point Started) {
    if (Session.Connected()) return false;
    // The session turns every loss during a reply into TTimeoutError; it took the whole reply
    // limit only when the server stayed silent. Anything else is the server closing or
    // resetting the connection. A reply too large is a TTimeoutError as well: it has a branch of
    // its own, alike the last one, so that it does not fall into the two between.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    if (dynamic_cast<const KestrunTS3A::TReplyTooLargeError*>(&Error) != nullptr) {
        FLostReason = ConsoleMessage(Error.Message());
    } else if (dynamic_cast<const KestrunTS3A::TNotConnectedError*>(&Error) == nullptr &&
               dynamic_cast<const KestrunTS3A::TTimeoutError*>(&Error) != nullptr &&
               TClock::now() - Started >= KReplyTimeout) {
        FLostReason = Texts::NoReplyWithin(
            std::chrono::duration_cast<std::chrono::seconds>(KReplyTimeout).count());
    } else if (dynamic_cast<const KestrunTS3A::TTimeoutError*>(&Error) != nullptr) {
        FLostReason = Texts::KClosedByServer;
    } else {
        FLostReason = ConsoleMessage(Error.Message());
    }
    return true;
}

void TServerWatch::Pace() {
    std::int32_t Commands = FSettings.FloodCommands();
    std::int32_t Window = FSettings.FloodTimeMs();
    if (FToldFlooding && (Commands <= 0 || Window <= 0)) {
        Commands = static_cast<std::int32_t>(KDefaultFloodCommands);
        Window = static_cast<std::int32_t>(KDefaultFloodSeconds * 1000);
    }
    FPaceCommands = Commands;
    FPaceWindow = std::chrono::milliseconds(Window);
}

void TServerWatch::BeforeCommand() {
    // The session's own pacing counts one connection; the bot paces every connection to the
    // address together (the budget), so the session's is off. The limit is read anew for each
    // command, like the other settings.
    Pace();
    Idle();
    const bool Turn = !FBudget || FBudget->Take(FPaceCommands, FPaceWindow,
                                                [this](TClock::time_point Until) {
                                                    return FBot.PauseUntil(Until);
                                                });
    Busy();
    if (!Turn) throw EStopped();
    FLastSent = TClock::now();
}

void TServerWatch::FloodRefused(const KestrunTS3A::TTS3Error& Error) {
    if (!FLineBroken) FLineStart = FOut.OpenLine();
    Report(Error);
    IsFlood(Error);
    Pace();
    // The library waits this long; only a refusal that outlasts its retries leaves it to Send.
    const std::chrono::milliseconds Wait = std::exchange(FHoldOff, std::chrono::milliseconds(0));
    Write(Texts::FloodWait(std::chrono::ceil<std::chrono::seconds>(Wait).count()));
    FLineBroken = true;
}

bool TServerWatch::IsFlood(const KestrunTS3A::TTS3Error& Error) {
    // 524: too many commands; 3329 and 3331: the address is banned (for flooding).
    const std::int64_t Id = Error.ErrorRecord.id;
    if (Id != 524 && Id != 3329 && Id != 3331) return false;
    FToldFlooding = true;
    // The server names its wait in the extra message ("please wait 2 seconds", "you may retry
    // in 600 seconds"), some in the message itself.
    const std::u16string Text = Error.ErrorRecord.extra_msg + u' ' + Error.ErrorRecord.msg;
    std::int64_t Seconds = 0;
    const std::size_t Digit = Text.find_first_of(u"0123456789");
    for (std::size_t I = Digit; I < Text.size() && Text[I] >= u'0' && Text[I] <= u'9'; ++I)
        Seconds = std::min<std::int64_t>(Seconds * 10 + (Text[I] - u'0'), 86400);
    const std::chrono::milliseconds Named(Seconds * 1000);
    if (Id == 524) {
        // Without a named wait the reconnect pause stands in.
        FHoldOff = Seconds > 0 ? Named : KFirstRetry;
    } else {
        // A ban is waited out in full: a try before its end would only be refused again.
        FBanSeconds = Seconds;
        FHoldOff = Named + KBanMargin;
    }
    return true;
}

void TServerWatch::Pause(std::chrono::milliseconds Length) {
    Idle();
    FBot.Pause(Length);
    Busy();
}

void TServerWatch::Write(std::string_view Text) {
    if (std::exchange(FLineBroken, false)) FOut.Write(FLineStart);
    FOut.Write(Text);
}

void TServerWatch::Report(const KestrunTS3A::Exception& Error) {
    Write(std::string(Error.ClassName()) + ": " + ConsoleMessage(Error.Message()) + "\n");
}

}  // namespace Wendmoor
