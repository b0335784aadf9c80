// The named-flag forms of the list commands: each name reaches its own parameter of the
// overridable form, which an override therefore sees.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using Testing::TLoopbackServer;

// Records the flags each full form was called with, as a string of 0 and 1.
struct TFlagRecorder : TKestrunTS3 {
    using TKestrunTS3::ChannelList;
    using TKestrunTS3::ClientList;
    using TKestrunTS3::ServerList;
    using TKestrunTS3::TKestrunTS3;
    // The flags of the last full form called, as Bits wrote them; each override only sets this and
    // never calls the base form, so nothing reaches the server.
    std::string Seen;
    // Writes one character per flag in argument order, e.g. {true, false, true} gives "101".
    static std::string Bits(std::initializer_list<bool> Flags) {
        std::string B;
        for (bool F : Flags) B += F ? '1' : '0';
        return B;
    }
    // Replaces the ten-flag form that the named-flag ClientList reaches; character i of Seen is
    // the i-th bool parameter.
    void ClientList(bool A, bool B, bool C, bool D, bool E, bool F, bool G, bool H, bool I, bool J,
                    TClientListResponse&) override {
        Seen = Bits({A, B, C, D, E, F, G, H, I, J});
    }
    void ServerList(bool A, bool B, bool C, bool D, TServerListResponse&) override {
        Seen = Bits({A, B, C, D});
    }
    void ChannelList(bool A, bool B, bool C, bool D, bool E, bool F,
                     TChannelListResponse&) override {
        Seen = Bits({A, B, C, D, E, F});
    }
};

TEST(ListFlags, EachNameReachesItsOwnParameter) {
    TLoopbackServer Server;
    TFlagRecorder S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    TClientListResponse Clients;
    TServerListResponse Servers;
    TChannelListResponse Channels;
    struct TCase {
        std::function<void()> Call;
        std::string Expected;
    };
    // Each case turns on a set of names, and the expected bits show which parameter each one
    // reaches, e.g. Away and Groups land on the second and fifth of the ten.
    const std::vector<TCase> Cases = {
        {[&] { S.ClientList({}, Clients); }, "0000000000"},
        {[&] { S.ClientList({.UID = true}, Clients); }, "1000000000"},
        {[&] { S.ClientList({.Away = true, .Groups = true}, Clients); }, "0100100000"},
        {[&] { S.ClientList({.Voice = true, .Times = true, .Info = true}, Clients); },
         "0011010000"},
        {[&] {
             S.ClientList({.Icon = true, .Country = true, .IP = true, .Badges = true}, Clients);
         },
         "0000001111"},
        {[&] { S.ServerList({.UID = true, .OnlyOffline = true}, Servers); }, "1001"},
        {[&] { S.ServerList({.All = true, .Short = true}, Servers); }, "0110"},
        {[&] { S.ChannelList({.Topic = true, .Limits = true, .SecondsEmpty = true}, Channels); },
         "100101"},
        {[&] { S.ChannelList({.Flags = true, .Voice = true, .Icon = true}, Channels); }, "011010"},
    };
    for (const TCase& C : Cases) {
        // Cleared first so that a call which never reaches an override fails with an empty string
        // instead of passing on the previous case's bits.
        S.Seen.clear();
        C.Call();
        EXPECT_EQ(S.Seen, C.Expected);
    }
    // The overrides replace the real forms, so the server must have received nothing at all.
    EXPECT_EQ(Server.Received(), "");
}

}  // namespace
}  // namespace KestrunTS3A
