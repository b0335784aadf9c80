#include "bot/wendmoor.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace Wendmoor {

using KestrunTS3A::TKestrunTS3;

TWendmoor::TWendmoor(std::string SettingsPath, std::ostream& Out, TSleepFunction Sleep)
    : FSettings(std::move(SettingsPath)), FOut(Out), FSleep(std::move(Sleep)) {
    if (!FSleep)
        FSleep = [](std::chrono::milliseconds Length) { std::this_thread::sleep_for(Length); };
}

int TWendmoor::Run() {
    try {
        return Loop();
    } catch (const std::exception& Error) {
        // Not the library's: report it rather than end through terminate without a word.
        Write(std::string("Unerwarteter Fehler: ") + Error.what() + "\n");
        return 2;
    }
}

int TWendmoor::Loop() {
    bool First = true;
    std::chrono::milliseconds Retry = KFirstRetry;
    while (!FStop) {
        if (!First) {
            Pause(Retry);
            if (FStop) break;
        }
        TSessionPtr Session;
        try {
            Session = StartUp();
        } catch (const KestrunTS3A::Exception& Error) {
            Report(Error);
            // Settings that are wrong from the start will not heal: give up. Later the server
            // may just be restarting, so keep trying, ever more slowly.
            if (First) return 1;
            Retry = std::min(Retry * 2, KMaxRetry);
            continue;
        }
        First = false;
        Retry = KFirstRetry;
        Serve(*Session);
    }
    return 0;
}

TWendmoor::TSessionPtr TWendmoor::StartUp() {
    Write("Verbinden...");
    const std::uint16_t Port = FSettings.Port();
    const std::u16string Host = FSettings.Host();
    TSessionPtr Session(new TKestrunTS3(Host, Port, false));
    Session->FReplyTimeout = static_cast<std::int32_t>(KReplyTimeout.count());
    Write(" OK\n");

    Write("Einloggen...");
    const std::u16string Pass = FSettings.Pass();
    const std::u16string User = FSettings.User();
    Session->Login(User, Pass);
    Write(" OK\n");

    FChannelGroup = FSettings.ChannelGroup();
    Session->UseByPort(FSettings.VoicePort(), false);
    Session->ClientUpdateSingle(u"client_nickname", FSettings.Name());
    return Session;
}

void TWendmoor::Serve(TKestrunTS3& Session) {
    // A lost connection skips the usual pause: the reconnect pause that follows takes its place.
    while (!FStop && Cycle(Session)) {
        // Also after a failed cycle: retrying at once would flood the server and get us banned.
        Pause(std::chrono::milliseconds(FSettings.SleepMs()));
    }
}

bool TWendmoor::Cycle(TKestrunTS3& Session) {
    try {
        KestrunTS3A::TClientListResponse List;
        Session.ClientList(false, false, false, false, true, false, false, false, false, false,
                           List);
        const std::size_t Count = std::min(
            {List.clid.size(), List.client_nickname.size(), List.client_channel_group_id.size()});
        for (std::size_t I = 0; I < Count; ++I) {
            if (List.client_channel_group_id[I] != FChannelGroup) continue;
            Write("Kicke " + KestrunTS3A::Utf16ToUtf8(List.client_nickname[I]) + "... ");
            Session.ClientKickSingle(List.clid[I], 4, FSettings.Reason());
            Write(" OK\n");
        }
        return true;
    } catch (const KestrunTS3A::TTimeoutError&) {
        // Also TNotConnectedError: either way the session has closed its connection.
        return false;
    } catch (const KestrunTS3A::Exception&) {
        // A refused command leaves the rest of the cycle undone, and nothing more to say.
        return Session.Connected();
    }
}

void TWendmoor::Pause(std::chrono::milliseconds Length) {
    FSleep(Length);
}

void TWendmoor::Write(std::string_view Text) {
    FOut << Text << std::flush;
}

void TWendmoor::Report(const KestrunTS3A::Exception& Error) {
    Write(std::string(Error.ClassName()) + ": " + Error.what() + "\n");
}

}  // namespace Wendmoor
