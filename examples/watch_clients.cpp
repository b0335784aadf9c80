// Watches how many voice clients are online on a virtual server and prints a line whenever the
// number changes.
//
// Usage: watch_clients <host> <query port> <user> <password> [seconds, default: for ever]
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "query/session.h"

using namespace KestrunTS3A;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: watch_clients <host> <query port> <user> <password> [seconds]\n";
        return 2;
    }
    const int Seconds = argc > 5 ? std::atoi(argv[5]) : -1;
    try {
        TKestrunTS3 Session(Utf8ToUtf16(argv[1]), static_cast<std::uint16_t>(std::atoi(argv[2])));
        Session.Login(Utf8ToUtf16(argv[3]), Utf8ToUtf16(argv[4]));
        Session.UseByPort(9987);
        std::int64_t Shown = -1;
        for (int Tick = 0; Seconds < 0 || Tick <= Seconds; ++Tick) {
            TServerInfoResponse Info;
            Session.ServerInfo(Info);
            // Query clients (this one included) count as online too.
            const std::int64_t Voice =
                Info.virtualserver_clientsonline - Info.virtualserver_queryclientsonline;
            if (Voice != Shown) {
                std::cout << Utf16ToUtf8(Info.virtualserver_name) << ": " << Voice << " von "
                          << Info.virtualserver_maxclients << " Plätzen belegt\n"
                          << std::flush;
                Shown = Voice;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        Session.Quit();
        return 0;
    } catch (const Exception& E) {
        std::cerr << E.ClassName() << ": " << E.what() << '\n';
        return 1;
    }
}
