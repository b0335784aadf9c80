// Lists the clients online on a virtual server with their channel group and server groups.
//
// Usage: list_clients <host> <query port> <user> <password> [voice port, default 9987]
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "query/session.h"

using namespace KestrunTS3A;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: list_clients <host> <query port> <user> <password> [voice port]\n";
        return 2;
    }
    try {
        TKestrunTS3 Session(Utf8ToUtf16(argv[1]), static_cast<std::uint16_t>(std::atoi(argv[2])));
        Session.Login(Utf8ToUtf16(argv[3]), Utf8ToUtf16(argv[4]));
        Session.UseByPort(static_cast<std::uint16_t>(argc > 5 ? std::atoi(argv[5]) : 9987));

        TClientListResponse R;
        Session.ClientList({.Groups = true}, R);
        for (std::size_t I = 0; I < R.clid.size(); ++I) {
            if (R.client_type[I] != 0) continue;  // query clients such as this one
            std::cout << R.clid[I] << '\t' << Utf16ToUtf8(R.client_nickname[I]) << "\tKanalgruppe "
                      << R.client_channel_group_id[I] << "\tServergruppen";
            for (const std::int64_t Group : R.client_servergroups[I]) std::cout << ' ' << Group;
            std::cout << '\n';
        }
        Session.Quit();
        return 0;
    } catch (const Exception& E) {
        std::cerr << E.ClassName() << ": " << E.what() << '\n';
        return 1;
    }
}
