// Stays with a server that restarts: the session reconnects by itself and restores what the
// program set up (login, virtual server, nickname, event registration), and the program only
// reports what happened. run_restarts.sh restarts the simulator again and again, so that a day
// of hourly restarts passes in a few seconds.
//
// Usage: watch_restarts <host> <query port> <user> <password> <restarts to wait for>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "query/session.h"

using namespace KestrunTS3A;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: watch_restarts <host> <query port> <user> <password> <restarts>\n";
        return 2;
    }
    const int Wanted = std::atoi(argv[5]);
    try {
        TKestrunTS3 Session(Utf8ToUtf16(argv[1]), static_cast<std::uint16_t>(std::atoi(argv[2])));
        Session.FReconnect = true;
        // The simulator is back within milliseconds; a real server takes longer, and the
        // defaults (1 s, doubling up to 60 s) suit it better.
        Session.FReconnectPause = 20;
        Session.FReconnectMaxPause = 200;
        int Restored = 0;
        int Joins = 0;
        Session.SetConnectionHandler([&](const TKestrunTS3::TConnectionEvent& E) {
            if (E.Kind == TKestrunTS3::TConnectionEvent::TKind::Lost) {
                std::cout << "Verbindung verloren: " << Utf16ToUtf8(E.Reason) << '\n';
            } else if (E.Kind == TKestrunTS3::TConnectionEvent::TKind::Restored) {
                std::cout << "Verbindung wiederhergestellt (" << ++Restored << ", Versuch "
                          << E.Attempt << ")\n";
            }
            std::cout.flush();
        });
        Session.SetEventHandler([&](const TEvent& E) {
            TClientEnterViewEvent Joined;
            if (ReadEvent(E, Joined)) ++Joins;
        });
        Session.Login(Utf8ToUtf16(argv[3]), Utf8ToUtf16(argv[4]));
        Session.UseByPort(9987);
        Session.ClientUpdateSingle(u"client_nickname", u"Wächter");
        Session.ServerNotifyRegister(TNotifyEvent::Server);
        std::cout << "bereit" << std::endl;
        while (Restored < Wanted) Session.WaitForEvents(1000);
        TWhoAmIResponse Me;
        Session.WhoAmI(Me);
        std::cout << Restored << " Neustarts überstanden als " << Utf16ToUtf8(Me.client_nickname)
                  << " auf Server " << Me.virtualserver_id << ", " << Joins
                  << " Beitritte gesehen\n";
        Session.Quit();
        return 0;
    } catch (const Exception& E) {
        std::cerr << E.ClassName() << ": " << E.what() << '\n';
        return 1;
    }
}
