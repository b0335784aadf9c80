// Named option flags of the list commands that take more than three of them, so that a call
// names only what it asks for: Session.ClientList({.Away = true, .Groups = true}, R). As with
// every designated initializer, the names follow the order in which they are declared here,
// which is the order of the command's own parameters.
#pragma once

namespace KestrunTS3A {

struct TClientListFlags {
    bool UID = false, Away = false, Voice = false, Times = false, Groups = false, Info = false,
         Icon = false, Country = false, IP = false, Badges = false;
};

struct TServerListFlags {
    bool UID = false, All = false, Short = false, OnlyOffline = false;
};

struct TChannelListFlags {
    bool Topic = false, Flags = false, Voice = false, Limits = false, Icon = false,
         SecondsEmpty = false;
};

}  // namespace KestrunTS3A
