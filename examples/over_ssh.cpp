// Reaches a server's query over SSH, with its host key pinned, and lists the online clients.
//
// Usage: over_ssh <host> <ssh port> <user> <password> <host key fingerprint "SHA256:...">
//        [voice port, default 9987]
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "query/session.h"

using namespace KestrunTS3A;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: over_ssh <host> <ssh port> <user> <password> <SHA256:...> "
                     "[voice port]\n";
        return 2;
    }
    try {
        TConnectOptions Options;
        Options.Protocol = TQueryProtocol::Ssh;
        Options.Ssh.User = Utf8ToUtf16(argv[3]);
        Options.Ssh.Password = Utf8ToUtf16(argv[4]);
        Options.Ssh.HostKey = Utf8ToUtf16(argv[5]);
        // The SSH login takes the place of Login.
        TKestrunTS3 Session(Utf8ToUtf16(argv[1]), static_cast<std::uint16_t>(std::atoi(argv[2])),
                            Options);
        Session.UseByPort(static_cast<std::uint16_t>(argc > 6 ? std::atoi(argv[6]) : 9987));

        TWhoAmIResponse Me;
        Session.WhoAmI(Me);
        std::cout << "Angemeldet als " << Utf16ToUtf8(Me.client_login_name) << " über SSH\n";
        TClientListResponse R;
        Session.ClientList({.Groups = true}, R);
        for (std::size_t I = 0; I < R.clid.size(); ++I) {
            if (R.client_type[I] != 0) continue;  // query clients such as this one
            std::cout << R.clid[I] << '\t' << Utf16ToUtf8(R.client_nickname[I]) << '\n';
        }
        Session.Quit();
        return 0;
    } catch (const Exception& E) {
        std::cerr << E.ClassName() << ": " << E.what() << '\n';
        return 1;
    }
}
