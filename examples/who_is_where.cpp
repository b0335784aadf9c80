// Who is where, live: keeps a live view of a virtual server and prints who is in which channel,
// then every join with the channel's name, every move from one channel to another, every leave
// with the client's last nickname and the reason, and what a resync finds that no event told
// (an away state, a nickname, a channel group).
//
// Usage: who_is_where <host> <query port> <user> <password> [seconds, default: for ever]
//                     [seconds between resyncs, default: 300]
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "live/live_view.h"
#include "query/session.h"

using namespace KestrunTS3A;

namespace {

std::string Text(std::u16string_view Value) {
    return Utf16ToUtf8(Value);
}

std::string Why(const TLiveChange& C) {
    std::string Reason;
    switch (C.Reason.reasonid) {
        case 3:
            Reason = "Zeitüberschreitung";
            break;
        case 5:
            Reason = "vom Server gekickt";
            break;
        case 6:
            Reason = "gebannt";
            break;
        case 8:
            Reason = "verlassen";
            break;
        case 11:
            Reason = "Server beendet";
            break;
        default:
            Reason = C.Source == TLiveSource::Event ? "Grund " + std::to_string(C.Reason.reasonid)
                                                    : "beim Abgleich nicht mehr da";
    }
    if (!C.Reason.invokername.empty()) Reason += " durch " + Text(C.Reason.invokername);
    if (!C.Reason.reasonmsg.empty()) Reason += ": " + Text(C.Reason.reasonmsg);
    return Reason;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: who_is_where <host> <query port> <user> <password> [seconds] "
                     "[resync seconds]\n";
        return 2;
    }
    const int Seconds = argc > 5 ? std::atoi(argv[5]) : -1;
    try {
        TKestrunTS3 Session(Utf8ToUtf16(argv[1]), static_cast<std::uint16_t>(std::atoi(argv[2])));
        Session.Login(Utf8ToUtf16(argv[3]), Utf8ToUtf16(argv[4]));
        Session.UseByPort(9987);
        Session.FReconnect = true;  // the view takes a new snapshot after a reconnect

        TLiveView View(Session);
        View.FResyncInterval = argc > 6 ? std::atoi(argv[6]) : 300;
        auto Channel = [&View](std::int64_t ChannelID) {
            const auto Found = View.Channel(ChannelID);
            return Found ? Text(Found->channel_name) : "Kanal " + std::to_string(ChannelID);
        };
        for (const TLiveChannel& C : View.Channels()) {
            std::cout << Text(C.channel_name) << ':';
            for (const TLiveClient& Client : View.ClientsIn(C.cid))
                std::cout << ' ' << Text(Client.client_nickname);
            std::cout << '\n';
        }
        int Joins = 0, Moves = 0, Leaves = 0, Found = 0;
        View.SetChangeHandler([&](const TLiveChange& C) {
            const std::string Who = Text(C.Client.client_nickname);
            switch (C.Kind) {
                case TLiveChangeKind::ClientEntered:
                    ++Joins;
                    std::cout << "+ " << Who << " kommt in " << Channel(C.To) << '\n';
                    break;
                case TLiveChangeKind::ClientMoved:
                    ++Moves;
                    std::cout << "> " << Who << ": " << Channel(C.From) << " → " << Channel(C.To)
                              << '\n';
                    break;
                case TLiveChangeKind::ClientLeft:
                    ++Leaves;
                    std::cout << "- " << Who << " geht (" << Why(C) << ")\n";
                    break;
                case TLiveChangeKind::ClientChanged:
                case TLiveChangeKind::ChannelChanged:
                case TLiveChangeKind::ServerChanged:
                    // Told by no event: found by the resync, or by a look at a client that moved.
                    if (C.Source == TLiveSource::Resync) ++Found;
                    std::cout << "* "
                              << (C.Kind == TLiveChangeKind::ClientChanged ? Who + ": " : "")
                              << Text(C.Property) << ' ' << Text(C.Old) << " → " << Text(C.New)
                              << (C.Source == TLiveSource::Resync ? " (Abgleich)" : "") << '\n';
                    break;
                default:
                    std::cout << "# Kanal " << Text(C.Channel.channel_name) << '\n';
            }
            std::cout << std::flush;
        });
        const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (Seconds < 0 || std::chrono::steady_clock::now() < Until) View.WaitForEvents(500);
        std::cout << "Gesehen: " << Joins << " Beitritte, " << Moves << " Wechsel, " << Leaves
                  << " Abgänge, " << Found << " Änderungen aus dem Abgleich\n";
        Session.Quit();
        return 0;
    } catch (const Exception& E) {
        std::cerr << E.ClassName() << ": " << E.what() << '\n';
        return 1;
    }
}
