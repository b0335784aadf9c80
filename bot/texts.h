// Every text the bot writes, in one place, so that a translation touches this file only. Texts
// are UTF-8; "\n" is written by the output stream as the platform's line break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Wendmoor::Texts {

// Progress on standard output.
inline constexpr std::string_view KConnecting = "Verbinden...";
inline constexpr std::string_view KLoggingIn = "Einloggen...";
inline constexpr std::string_view KOk = " OK\n";
std::string Kicking(std::string_view Nickname);
std::string Unexpected(std::string_view What);  // an error that is not the library's
// The server holds the bot back for flooding: it waits this long before it goes on.
std::string FloodWait(std::int64_t Seconds);
// The server bans the bot's address for Seconds more; it tries again after Wait seconds.
std::string BanWait(std::int64_t Seconds, std::int64_t Wait);
// The server closed the connection at once after refusing the start-up, not for a ban: it may
// take no more connections from this address, where the bot holds Open others now.
std::string TurnedAway(int Open, std::int64_t Wait);
// Ends a kick's line when the client had already left.
inline constexpr std::string_view KGone = "bereits weg\n";
// The connection was lost (Reason says how); the bot connects again.
std::string ConnectionLost(std::string_view Reason);
inline constexpr std::string_view KClosedByServer = "vom Server getrennt";
std::string NoReplyWithin(std::int64_t Seconds);
inline constexpr std::string_view KUnexpectedUnknown = "Unerwarteter Fehler\n";  // nor a std one

// The status line a service manager shows: servers watched, connected, clients kicked in the
// last hour.
std::string ServiceStatus(std::size_t Servers, std::size_t Connected, std::size_t Kicks);

// Settings that cannot be right, as messages of ESettingsError.
std::string PortOutOfRange(std::string_view Path, std::string_view Key, std::string_view Value);
std::string NegativeChannelGroup(std::string_view Path, std::string_view Key,
                                 std::string_view Value);
std::string UnknownProtocol(std::string_view Path, std::string_view Key, std::string_view Value);

// What the settings file holds that the bot ignores or bends: one line each on standard error.
// Where is "path" or "path:line".
std::string FileMissing(std::string_view Path);
std::string FileUnreadable(std::string_view Path, std::string_view Reason);
std::string FileReadableByOthers(std::string_view Path, std::string_view Command);
std::string LineTooLong(std::string_view Where, std::size_t Kept);
std::string LineNotUnderstood(std::string_view Where, std::string_view Line);
std::string ContinuationLine(std::string_view Where, std::string_view Line, std::string_view Key);
std::string KeyBeforeSection(std::string_view Where, std::string_view Key,
                             std::string_view Section);
std::string UnknownSection(std::string_view Where, std::string_view Section,
                           std::string_view Nearest);
std::string ServerWithoutName(std::string_view Where, std::string_view Section);
std::string UnknownKey(std::string_view Where, std::string_view Key, std::string_view Nearest);
std::string RepeatedKey(std::string_view Where, std::string_view Key, int FirstLine);
std::string NotANumber(std::string_view Where, std::string_view Key, std::string_view Value,
                       std::int64_t Default);
std::string SleepClamped(std::string_view Where, std::string_view Value, std::int64_t Min,
                         std::int64_t Max, std::int64_t Used);

// A settings file named on the command line that cannot be read.
std::string ConfigMissing(std::string_view Path);
std::string ConfigUnreadable(std::string_view Path, std::string_view Reason);

// The command line.
std::string Usage();
std::string Version(std::string_view Number);
std::string UnknownArgument(std::string_view Argument);
std::string MissingValue(std::string_view Option);
std::string RepeatedOption(std::string_view Option);

}  // namespace Wendmoor::Texts
