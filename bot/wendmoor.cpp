#include "bot/wendmoor.h"

#include <algorithm>
#include <deque>
#include <exception>

#include "bot/console_text.h"
#include "bot/texts.h"

namespace Wendmoor {

using KestrunTS3A::TKestrunTS3;

TWendmoor::TWendmoor(std::string SettingsPath, std::ostream& Out, std::ostream& Err,
                     TSleepFunction Sleep)
    : FSettings(std::move(SettingsPath)), FOut(Out), FErr(Err), FSleep(std::move(Sleep)) {
    if (!FSleep) {
        FSleep = [this](std::chrono::milliseconds Length) {
            std::unique_lock Lock(FStopMutex);
            FStopSignal.wait_for(Lock, Length, [this] { return FStop.load(); });
        };
    }
}

void TWendmoor::Stop() {
    {
        // Under the lock, so that a pause cannot miss it between its test and its wait.
        const std::lock_guard Lock(FStopMutex);
        FStop = true;
    }
    FStopSignal.notify_all();
}

int TWendmoor::Run() {
    try {
        return Loop();
    } catch (const std::exception& Error) {
        // Not the library's: report it rather than end through terminate without a word.
        Write(Texts::Unexpected(ConsoleText(KestrunTS3A::Utf8ToUtf16(Error.what()))));
        return 2;
    }
}

int TWendmoor::Loop() {
    bool First = true;
    std::chrono::milliseconds Retry = KFirstRetry;
    while (!FStop) {
        if (!First || FFloodWait.count() > 0) {
            // After a flood refusal the server's own wait, if it is the longer one.
            const std::chrono::milliseconds Wait =
                std::max(Retry, std::exchange(FFloodWait, std::chrono::milliseconds(0)));
            if (Wait > Retry)
                Write(Texts::FloodWait(std::chrono::ceil<std::chrono::seconds>(Wait).count()));
            Pause(Wait);
            if (FStop) break;
        }
        TSessionPtr Session;
        try {
            Session = StartUp();
        } catch (const KestrunTS3A::Exception& Error) {
            Report(Error);
            // Settings that are wrong from the start will not heal: give up. Later the server
            // may just be restarting, so keep trying, ever more slowly. A flood ban heals.
            if (First && !FStop && FFloodWait.count() == 0) return 1;
            Retry = std::min(Retry * 2, KMaxRetry);
            continue;
        }
        First = false;
        Retry = KFirstRetry;
        Serve(*Session);
        // Says goodbye so that the server drops the query client at once; does nothing when the
        // connection is already gone.
        if (FStop) Session->Quit();
    }
    return 0;
}

TWendmoor::TSessionPtr TWendmoor::StartUp() {
    ReportSettings();
    // Checked before connecting: a port or group that cannot be right stops the bot before it
    // sends anything.
    const std::uint16_t Port = FSettings.Port();
    const bool OverSsh = FSettings.Protocol() == KestrunTS3A::TQueryProtocol::Ssh;
    const std::uint16_t VoicePort = FSettings.VoicePort();
    const std::int64_t ChannelGroup = FSettings.ChannelGroup();

    Write(Texts::KConnecting);
    const std::u16string Host = FSettings.Host();
    KestrunTS3A::TConnectOptions Options;
    if (OverSsh) {
        // The SSH login takes the place of the login command.
        Options.Protocol = KestrunTS3A::TQueryProtocol::Ssh;
        Options.Ssh.Password = FSettings.Pass();
        Options.Ssh.User = FSettings.User();
        Options.Ssh.HostKey = FSettings.HostKey();
        Options.Ssh.KnownHosts = FSettings.KnownHosts();
    }
    TSessionPtr Session(new TKestrunTS3(Host, Port, Options));
    Session->FReplyTimeout = static_cast<std::int32_t>(KReplyTimeout.count());
    Pace(*Session);
    Write(Texts::KOk);

    try {
        if (!OverSsh) {
            Write(Texts::KLoggingIn);
            const std::u16string Pass = FSettings.Pass();
            const std::u16string User = FSettings.User();
            Session->Login(User, Pass);
            Write(Texts::KOk);
        }

        FChannelGroup = ChannelGroup;
        Session->UseByPort(VoicePort, false);
        Session->ClientUpdateSingle(u"client_nickname", FSettings.Name());
    } catch (const KestrunTS3A::TTS3Error& Error) {
        IsFlood(Error, *Session);
        throw;
    }
    // Client ids belong to the server that gave them.
    FRefused.clear();
    return Session;
}

void TWendmoor::Serve(TKestrunTS3& Session) {
    // A server that refuses the registration leaves polling.
    if (FSettings.Events() && ServeEvents(Session)) return;
    // A lost connection skips the usual pause: the reconnect pause that follows takes its place.
    while (!FStop && Cycle(Session)) {
        ReportSettings();
        // Also after a failed cycle: retrying at once would flood the server and get us banned.
        if (!FStop) Pause(std::chrono::milliseconds(FSettings.SleepMs()));
    }
}

bool TWendmoor::Cycle(TKestrunTS3& Session) {
    // Read anew each cycle, like the other settings.
    Pace(Session);
    KestrunTS3A::TClientListResponse List;
    try {
        Session.ClientList({.Groups = true}, List);
    } catch (const KestrunTS3A::TTimeoutError&) {
        // Also TNotConnectedError: either way the session has closed its connection.
        return false;
    } catch (const KestrunTS3A::TTS3Error& Error) {
        // Flooding ends the cycle with its reason; other refusals leave nothing to do or say.
        if (!IsFlood(Error, Session)) return Session.Connected();
        Report(Error);
        return false;
    } catch (const KestrunTS3A::Exception&) {
        // A refused list leaves nothing to do this cycle, and nothing to say.
        return Session.Connected();
    }
    const std::size_t Count =
        std::min({List.clid.size(), List.client_database_id.size(), List.client_nickname.size(),
                  List.client_channel_group_id.size()});

    // A refused client is tried again only once it has left.
    std::set<TClientKey> Online;
    for (std::size_t I = 0; I < Count; ++I)
        Online.emplace(List.clid[I], List.client_database_id[I]);
    std::erase_if(FRefused, [&](const TClientKey& Key) { return !Online.contains(Key); });

    FCycleKicks.clear();
    for (std::size_t I = 0; I < Count && !FStop; ++I) {
        if (List.client_channel_group_id[I] != FChannelGroup) continue;
        const TClientKey Key(List.clid[I], List.client_database_id[I]);
        if (FRefused.contains(Key)) continue;
        switch (Kick(Session, Key, List.client_nickname[I])) {
            case TKickOutcome::Done:
                FCycleKicks.insert(Key.first);
                break;
            case TKickOutcome::Refused:
                break;
            case TKickOutcome::Flood:
                return false;
            case TKickOutcome::Failed:
                return Session.Connected();
        }
    }
    return true;
}

TWendmoor::TKickOutcome TWendmoor::Kick(TKestrunTS3& Session, const TClientKey& Key,
                                        const std::u16string& Nickname) {
    Write(Texts::Kicking(ConsoleText(Nickname)));
    try {
        Session.ClientKickSingle(Key.first, 4, FSettings.Reason());
        Write(Texts::KOk);
        return TKickOutcome::Done;
    } catch (const KestrunTS3A::TTS3Error& Error) {
        Report(Error);
        // Flooding is no fault of the client: stop sending and start over after the wait.
        if (IsFlood(Error, Session)) return TKickOutcome::Flood;
        // A client the server protects (more kick power, our own query client) would
        // otherwise be tried every cycle and hold up everyone after it.
        FRefused.insert(Key);
        return TKickOutcome::Refused;
    } catch (const KestrunTS3A::Exception& Error) {
        // The connection failed: the line says why, and the cycle ends.
        Report(Error);
        return TKickOutcome::Failed;
    }
}

bool TWendmoor::ServeEvents(TKestrunTS3& Session) {
    std::deque<KestrunTS3A::TEvent> Events;
    Session.SetEventHandler(
        [&Events](const KestrunTS3A::TEvent& Event) { Events.push_back(Event); });
    struct TDetach {
        TKestrunTS3& Session;
        ~TDetach() { Session.SetEventHandler({}); }
    } Detach{Session};
    // Registered before the first pass, so that nobody slips in between the list and the events.
    try {
        Session.ServerNotifyRegister(KestrunTS3A::TNotifyEvent::Server);
        Session.ServerNotifyRegister(KestrunTS3A::TNotifyEvent::Channel, 0);
    } catch (const KestrunTS3A::TTS3Error& Error) {
        Report(Error);
        return IsFlood(Error, Session) || !Session.Connected();
    } catch (const KestrunTS3A::Exception&) {
        return true;
    }
    using TClock = std::chrono::steady_clock;
    auto NextCycle = TClock::now();
    while (!FStop) {
        if (TClock::now() >= NextCycle) {
            ReportSettings();
            if (!Cycle(Session)) return true;
            NextCycle = TClock::now() + KEventSafetyCycle;
            // Joins that the pass has already dealt with.
            std::erase_if(Events, [this](const KestrunTS3A::TEvent& Event) {
                return Event.Kind == KestrunTS3A::TEventKind::ClientEnterView &&
                       FCycleKicks.contains(Event.Int64(u"clid"));
            });
        }
        while (!Events.empty() && !FStop) {
            const KestrunTS3A::TEvent Event = std::move(Events.front());
            Events.pop_front();
            if (!OnEvent(Session, Event)) return true;
        }
        if (FStop) break;
        try {
            Pace(Session);
            const auto Left =
                std::chrono::ceil<std::chrono::milliseconds>(NextCycle - TClock::now());
            Session.WaitForEvents(static_cast<std::int32_t>(
                std::clamp(Left, std::chrono::milliseconds(0), KEventWaitSlice).count()));
        } catch (const KestrunTS3A::TTS3Error& Error) {
            // The keep-alive was refused.
            if (IsFlood(Error, Session)) {
                Report(Error);
                return true;
            }
        } catch (const KestrunTS3A::Exception&) {
            return true;
        }
        if (!Session.Connected()) return true;
    }
    return true;
}

bool TWendmoor::OnEvent(TKestrunTS3& Session, const KestrunTS3A::TEvent& Event) {
    using KestrunTS3A::TEventKind;
    for (std::size_t I = 0; I < Event.Entries.size() && !FStop; ++I) {
        if (Event.Kind == TEventKind::ClientEnterView) {
            KestrunTS3A::TClientEnterViewEvent Enter;
            KestrunTS3A::ReadEvent(Event, Enter, I);
            const TClientKey Key(Enter.clid, Enter.client_database_id);
            if (Enter.client_channel_group_id != FChannelGroup || FRefused.contains(Key)) continue;
            const TKickOutcome Outcome = Kick(Session, Key, Enter.client_nickname);
            if (Outcome == TKickOutcome::Flood) return false;
            if (Outcome == TKickOutcome::Failed && !Session.Connected()) return false;
        } else if (Event.Kind == TEventKind::ClientLeftView) {
            // A refused client is tried again only once it has left.
            const std::int64_t ClientID = Event.Int64(u"clid", I);
            std::erase_if(FRefused,
                          [ClientID](const TClientKey& Key) { return Key.first == ClientID; });
        } else if (Event.Kind == TEventKind::ClientMoved ||
                   (Event.Name == u"clientupdated" &&
                    Event.Int64(u"client_channel_group_id", I) == FChannelGroup)) {
            // A move says nothing of the group the client has in its new channel.
            if (!CheckClient(Session, Event.Int64(u"clid", I))) return false;
        }
    }
    return true;
}

bool TWendmoor::CheckClient(TKestrunTS3& Session, std::int64_t ClientID) {
    KestrunTS3A::TClientInfoResponse Info;
    try {
        Session.ClientInfo(ClientID, Info);
    } catch (const KestrunTS3A::TTS3Error& Error) {
        // A client that has gone meanwhile leaves nothing to do.
        if (!IsFlood(Error, Session)) return Session.Connected();
        Report(Error);
        return false;
    } catch (const KestrunTS3A::Exception&) {
        return Session.Connected();
    }
    const TClientKey Key(ClientID, Info.client_database_id);
    if (Info.client_channel_group_id != FChannelGroup || FRefused.contains(Key)) return true;
    const TKickOutcome Outcome = Kick(Session, Key, Info.client_nickname);
    return Outcome != TKickOutcome::Flood &&
           (Outcome != TKickOutcome::Failed || Session.Connected());
}

void TWendmoor::Pace(TKestrunTS3& Session) {
    Session.FPaceCommands = FSettings.FloodCommands();
    Session.FPaceWindow = FSettings.FloodTimeMs();
}

bool TWendmoor::IsFlood(const KestrunTS3A::TTS3Error& Error, const TKestrunTS3& Session) {
    // 524: too many commands; 3329 and 3331: the address is banned (for flooding).
    const std::int64_t Id = Error.ErrorRecord.id;
    if (Id != 524 && Id != 3329 && Id != 3331) return false;
    // The server names its wait in the message or the extra message of the error line
    // ("you may retry in 600 seconds").
    std::u16string Text = Error.ErrorRecord.msg;
    if (!Session.Lines().empty()) {
        Text += u' ';
        Text += KestrunTS3A::ExtractStringFrom(u"extra_msg", Session.Lines().back());
    }
    std::int64_t Seconds = 0;
    const std::size_t Digit = Text.find_first_of(u"0123456789");
    for (std::size_t I = Digit; I < Text.size() && Text[I] >= u'0' && Text[I] <= u'9'; ++I)
        Seconds = std::min<std::int64_t>(Seconds * 10 + (Text[I] - u'0'), 86400);
    // Without a named wait the reconnect pause stands in.
    FFloodWait = Seconds > 0 ? std::chrono::milliseconds(Seconds * 1000) : KFirstRetry;
    return true;
}

void TWendmoor::Pause(std::chrono::milliseconds Length) {
    FSleep(Length);
}

void TWendmoor::Write(std::string_view Text) {
    FOut << Text << std::flush;
}

void TWendmoor::Report(const KestrunTS3A::Exception& Error) {
    Write(std::string(Error.ClassName()) + ": " + ConsoleMessage(Error.Message()) + "\n");
}

void TWendmoor::ReportSettings() {
    std::vector<std::string> Findings = FSettings.Findings();
    for (const std::string& Line : Findings) {
        if (std::find(FFindings.begin(), FFindings.end(), Line) == FFindings.end())
            FErr << ConsoleText(KestrunTS3A::Utf8ToUtf16(Line)) << '\n' << std::flush;
    }
    FFindings = std::move(Findings);
}

}  // namespace Wendmoor
