// Every key of the bot's settings file with its default and meaning: the one table that the
// reader, the findings, --help and the manual page take them from.
#pragma once

#include <cstdint>
#include <string_view>

namespace Wendmoor {

// The server's default flood limit is 10 commands in 3 seconds: one fewer leaves room for a
// command that the server counts early.
inline constexpr std::int64_t KDefaultFloodCommands = 9;
inline constexpr std::int64_t KDefaultFloodSeconds = 3;

struct TSettingsKey {
    std::string_view Name;
    bool Integer;
    std::int64_t Default;      // integers
    std::string_view Text;     // texts: the default; integers: the default as --help shows it
    std::string_view Meaning;  // one line of German, for --help and the manual page
};

// In the order --help lists them.
inline constexpr TSettingsKey KSettingsKeys[] = {
    {"Host", false, 0, "localhost", "Name oder Adresse des Servers"},
    {"Protocol", false, 0, "raw", "raw oder ssh"},
    {"Port", true, 10011, "10011", "ServerQuery-Port (ohne Angabe 10022 bei Protocol=ssh)"},
    {"HostKey", false, 0, "", "SSH: Fingerabdruck des Serverschlüssels (SHA256:...)"},
    {"KnownHosts", false, 0, "", "SSH: known_hosts-Datei, wenn kein HostKey angegeben ist"},
    {"User", false, 0, "serveradmin", "Query-Benutzer"},
    {"Pass", false, 0, "", "Query-Passwort"},
    {"VoicePort", true, 9987, "9987", "Sprachport des virtuellen Servers"},
    {"Name", false, 0, "Wendmoor", "Nickname des Bots"},
    {"ChannelGroup", true, 1, "1", "Kanalgruppe, deren Mitglieder gekickt werden"},
    {"Reason", false, 0, "", "Kick-Grund (leer: keiner)"},
    {"Events", true, 0, "0", "1: auf Ereignisse hin kicken statt die Liste abzufragen"},
    {"Sleep", true, 1000, "1000", "Pause zwischen zwei Durchläufen in ms (100 bis 3600000)"},
    {"FloodCommands", true, KDefaultFloodCommands, "9",
     "höchstens so viele Befehle je FloodTime (0: keine Bremse)"},
    {"FloodTime", true, KDefaultFloodSeconds, "3", "Zeitfenster der Flood-Bremse in Sekunden"},
    {"KeepAlive", true, 180, "180",
     "nach so vielen Sekunden ohne Befehl ein whoami senden (0: nie)"},
};

consteval const TSettingsKey& SettingsKey(std::string_view Name) {
    for (const TSettingsKey& K : KSettingsKeys)
        if (K.Name == Name) return K;
    throw "unknown settings key";  // never at run time: a typo does not build
}

}  // namespace Wendmoor
