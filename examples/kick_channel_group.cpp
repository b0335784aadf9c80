// Kicks every client of one channel group out of its channel, once, and says for each client
// whether it worked: a client the server protects is reported and the others are still kicked.
//
// Usage: kick_channel_group <host> <query port> <user> <password> <channel group> [voice port]
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "query/session.h"

using namespace KestrunTS3A;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: kick_channel_group <host> <query port> <user> <password> <channel "
                     "group> [voice port]\n";
        return 2;
    }
    try {
        TKestrunTS3 Session(Utf8ToUtf16(argv[1]), static_cast<std::uint16_t>(std::atoi(argv[2])));
        Session.Login(Utf8ToUtf16(argv[3]), Utf8ToUtf16(argv[4]));
        Session.UseByPort(static_cast<std::uint16_t>(argc > 6 ? std::atoi(argv[6]) : 9987));
        // Stay within the server's flood limit however many clients there are.
        Session.PaceToServerLimit();

        const std::int64_t Group = std::atoll(argv[5]);
        TClientListResponse R;
        Session.ClientList({.Groups = true}, R);
        int Kicked = 0;
        for (std::size_t I = 0; I < R.clid.size(); ++I) {
            if (R.client_type[I] != 0 || R.client_channel_group_id[I] != Group) continue;
            std::cout << Utf16ToUtf8(R.client_nickname[I]) << ": ";
            try {
                Session.ClientKickSingle(R.clid[I], KickReason::Channel, u"Aufräumen");
                std::cout << "gekickt\n";
                ++Kicked;
            } catch (const TTS3Error& E) {
                std::cout << "nicht gekickt (" << Utf16ToUtf8(E.ErrorRecord.msg) << ")\n";
            }
        }
        std::cout << Kicked << " Client(s) gekickt\n";
        Session.Quit();
        return 0;
    } catch (const Exception& E) {
        std::cerr << E.ClassName() << ": " << E.what() << '\n';
        return 1;
    }
}
