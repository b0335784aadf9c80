// Named option flags of the list commands that take more than three of them, so that a call
// names only what it asks for: Session.ClientList({.Away = true, .Groups = true}, R). As with
// every designated initializer, the names follow the order in which they are declared here,
// which is the order of the command's own parameters.
#pragma once

namespace KestrunTS3A {

/// Flags of TKestrunTS3::ClientList and ClientListCommand; each adds a group of columns.
/// @ingroup clients
struct TClientListFlags {
    bool UID = false;      ///< ` -uid`: the unique identifiers.
    bool Away = false;     ///< ` -away`: away state and message.
    bool Voice = false;    ///< ` -voice`: talking, muting, talk power and the other voice columns.
    bool Times = false;    ///< ` -times`: idle time, creation and last connection.
    bool Groups = false;   ///< ` -groups`: server groups and channel group.
    bool Info = false;     ///< ` -info`: client version and platform.
    bool Icon = false;     ///< ` -icon`: the icon id.
    bool Country = false;  ///< ` -country`: the country code.
    bool IP = false;       ///< ` -ip`: the client's IP address.
    bool Badges = false;   ///< ` -badges`: the badges (the overwolf column).
};

/// Flags of TKestrunTS3::ServerList and ServerListCommand.
/// @ingroup servers
struct TServerListFlags {
    bool UID = false;          ///< ` -uid`: the unique identifiers.
    bool All = false;          ///< ` -all`: every virtual server of the database.
    bool Short = false;        ///< ` -short`: without the columns after the status.
    bool OnlyOffline = false;  ///< ` -onlyoffline`: only the servers that are not running.
};

/// Flags of TKestrunTS3::ChannelList and ChannelListCommand; each adds a group of columns.
/// @ingroup channels
struct TChannelListFlags {
    bool Topic = false;         ///< ` -topic`: the topic.
    bool Flags = false;         ///< ` -flags`: default, password, permanent, semi-permanent.
    bool Voice = false;         ///< ` -voice`: codec, quality and needed talk power.
    bool Limits = false;        ///< ` -limits`: clients in the family and the client limits.
    bool Icon = false;          ///< ` -icon`: the icon id.
    bool SecondsEmpty = false;  ///< ` -secondsempty`: seconds since the channel was last used.
};

}  // namespace KestrunTS3A
