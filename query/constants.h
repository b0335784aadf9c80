// Names for the small numbers that commands take: pass them where a method takes the bare
// number (ClientKickSingle(Id, KickReason::Server)). They are plain constants of the parameter's
// own type, so every method keeps its signature.
#pragma once

#include <cstdint>

namespace KestrunTS3A {

/// ReasonID of ClientKick and ClientKickSingle.
/// @ingroup values
namespace KickReason {
/// Out of the channel, into the default channel.
inline constexpr std::uint8_t Channel = 4;
/// Off the virtual server.
inline constexpr std::uint8_t Server = 5;
}  // namespace KickReason

/// TargetMode of SendTextMessage and PluginCmd.
/// @ingroup values
namespace TextTarget {
/// Target: a client id.
inline constexpr std::uint8_t Client = 1;
/// The query client's current channel.
inline constexpr std::uint8_t Channel = 2;
/// Target: the virtual server id.
inline constexpr std::uint8_t Server = 3;
}  // namespace TextTarget

/// LogLevel of LogAdd, and the level of log entries.
/// @ingroup values
namespace LogLevel {
/// An error.
inline constexpr std::uint8_t Error = 1;
/// A warning.
inline constexpr std::uint8_t Warning = 2;
/// Debugging information.
inline constexpr std::uint8_t Debug = 3;
/// Information.
inline constexpr std::uint8_t Info = 4;
}  // namespace LogLevel

/// GroupType of ServerGroupAdd, ServerGroupCopy, ChannelGroupAdd and ChannelGroupCopy, and the
/// "type" column of the group lists. Not the ServerGroupType ("sgtype") of the ServerGroupAuto...
/// permission methods: that is another number, the auto-update type that the server keeps for
/// each group (the value of its i_group_auto_update_type permission), and a grant for it reaches
/// the groups that hold that value.
/// @ingroup values
namespace GroupType {
/// A template group, from which the groups of new virtual servers are made.
inline constexpr std::uint8_t Template = 0;
/// A regular group, for clients.
inline constexpr std::uint8_t Regular = 1;
/// A group for ServerQuery clients.
inline constexpr std::uint8_t Query = 2;
}  // namespace GroupType

/// TokenType of PrivilegeKeyAdd and TokenAdd.
/// @ingroup values
namespace TokenType {
/// TokenID1: the server group.
inline constexpr bool ServerGroup = false;
/// TokenID1: the channel group, TokenID2: the channel.
inline constexpr bool ChannelGroup = true;
}  // namespace TokenType

}  // namespace KestrunTS3A
