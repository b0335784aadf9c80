/*
 * Builds every text the bot writes, in German, by plain string concatenation, with no output of
 * its own. Lines meant for the console end in "\n", and the command-line errors start with
 * "wendmoor: ". Findings, ESettingsError messages, reasons and the status line carry no line
 * break, since whoever writes them adds it. Usage lays out its key table from KSettingsKeys, so
 * --help follows that table. The helpers Quoted and Nearest are shared by several messages.
 */
#include "bot/texts.h"

#include <algorithm>

#include "bot/settings_keys.h"

namespace Wendmoor::Texts {
namespace {

std::string Quoted(std::string_view Text) {
    return "\u00BB" + std::string(Text) + "\u00AB";
}

// Gives an empty suffix for an empty Name, so a message without a near match gets no hint. For
// example, "Port" gives " (gemeint ist wohl Port)".
std::string Nearest(std::string_view Name) {
    return Name.empty() ? std::string() : " (gemeint ist wohl " + std::string(Name) + ")";
}

}  // namespace

// Ends in "... " with no line break, so the kick's outcome, such as KGone, completes the same
// line.
std::string Kicking(std::string_view Nickname) {
    return "Kicke " + std::string(Nickname) + "... ";
}

std::string FloodWait(std::int64_t Seconds) {
    return "Der Server bremst wegen Flooding: neuer Versuch in " + std::to_string(Seconds) +
           " s.\n";
}

// Seconds is how long the server still bans the address, and Wait is how long the bot pauses. The
// two are given separately and may differ.
std::string BanWait(std::int64_t Seconds, std::int64_t Wait) {
    return "Der Server sperrt diese Adresse noch " + std::to_string(Seconds) +
           " s: neuer Versuch in " + std::to_string(Wait) + " s.\n";
}

std::string TurnedAway(int Open, std::int64_t Wait) {
    return "Der Server hat die Verbindung abgewiesen und geschlossen, vielleicht weil er von "
           "dieser Adresse keine weitere annimmt (der Bot hat " +
           std::to_string(Open) + " andere dorthin offen): neuer Versuch in " +
           std::to_string(Wait) + " s.\n";
}

std::string ConnectionLost(std::string_view Reason) {
    return "Verbindung verloren: " + std::string(Reason) + "\n";
}

// Lower case and without a line break, like KClosedByServer, so that it reads as the Reason of
// ConnectionLost.
std::string NoReplyWithin(std::int64_t Seconds) {
    return "keine Antwort innerhalb von " + std::to_string(Seconds) + " s";
}

// Only the kick count is inflected: 1 gives "Client", and 0 or 2 give "Clients". So (3, 2, 1)
// gives "3 Server überwacht, 2 verbunden, 1 Client in der letzten Stunde gekickt".
std::string ServiceStatus(std::size_t Servers, std::size_t Connected, std::size_t Kicks) {
    return std::to_string(Servers) + " Server überwacht, " +
           std::to_string(Connected) + " verbunden, " + std::to_string(Kicks) +
           (Kicks == 1 ? " Client" : " Clients") + " in der letzten Stunde gekickt";
}

// A console line with the program's prefix and a line break, unlike FileMissing, which is a
// finding and has neither.
std::string ConfigMissing(std::string_view Path) {
    return "wendmoor: Einstellungsdatei " + std::string(Path) + " nicht gefunden\n";
}

std::string ConfigUnreadable(std::string_view Path, std::string_view Reason) {
    return "wendmoor: Einstellungsdatei " + std::string(Path) + " nicht lesbar (" +
           std::string(Reason) + ")\n";
}

std::string Unexpected(std::string_view What) {
    return "Unerwarteter Fehler: " + std::string(What) + "\n";
}

// Key and Value go into the message as given, so the user sees the setting as written in the file.
std::string PortOutOfRange(std::string_view Path, std::string_view Key, std::string_view Value) {
    return "Einstellung " + std::string(Key) + "=" + std::string(Value) + " in " +
           std::string(Path) + " ist ungültig: erlaubt sind 1 bis 65535.";
}

std::string UnknownProtocol(std::string_view Path, std::string_view Key, std::string_view Value) {
    return "Einstellung " + std::string(Key) + "=" + std::string(Value) + " in " +
           std::string(Path) + " ist ungültig: erlaubt sind raw und ssh.";
}

std::string NegativeChannelGroup(std::string_view Path, std::string_view Key,
                                 std::string_view Value) {
    return "Einstellung " + std::string(Key) + "=" + std::string(Value) + " in " +
           std::string(Path) + " ist ungültig: erlaubt sind Zahlen ab 0.";
}

// Findings start with Where or Path and have no line break, because ReportSettings appends one
// after each line.
std::string FileMissing(std::string_view Path) {
    return std::string(Path) + ": Datei nicht gefunden, es gelten die Voreinstellungen";
}

std::string FileUnreadable(std::string_view Path, std::string_view Reason) {
    return std::string(Path) + ": Datei nicht lesbar (" + std::string(Reason) +
           "), es gelten die Voreinstellungen";
}

std::string FileReadableByOthers(std::string_view Path, std::string_view Command) {
    return std::string(Path) +
           ": andere als der Eigentümer dürfen die Datei lesen, die das Query-Passwort enthält (" +
           std::string(Command) + ")";
}

// Kept is the number of bytes that were read of the line; the rest was dropped.
std::string LineTooLong(std::string_view Where, std::size_t Kept) {
    return std::string(Where) + ": Zeile länger als " + std::to_string(Kept) +
           " Bytes, der Rest wird ignoriert";
}

std::string LineNotUnderstood(std::string_view Where, std::string_view Line) {
    return std::string(Where) + ": Zeile " + Quoted(Line) +
           " ist weder Abschnitt noch Schlüssel=Wert und wird ignoriert";
}

std::string ContinuationLine(std::string_view Where, std::string_view Line, std::string_view Key) {
    return std::string(Where) + ": eingerückte Zeile " + Quoted(Line) +
           " gilt als Fortsetzung von " + std::string(Key) +
           " und wird ignoriert (Einrückung entfernen)";
}

std::string KeyBeforeSection(std::string_view Where, std::string_view Key,
                             std::string_view Section) {
    return std::string(Where) + ": " + std::string(Key) + " steht vor [" + std::string(Section) +
           "] und wird ignoriert";
}

// Builds its own hint instead of using Nearest, so that the suggested name appears in brackets
// like a section header.
std::string UnknownSection(std::string_view Where, std::string_view Section,
                           std::string_view Nearest) {
    return std::string(Where) + ": unbekannter Abschnitt [" + std::string(Section) +
           "], seine Schlüssel werden ignoriert" +
           (Nearest.empty() ? std::string() : " (gemeint ist wohl [" + std::string(Nearest) + "])");
}

std::string ServerWithoutName(std::string_view Where, std::string_view Section) {
    return std::string(Where) + ": Abschnitt [" + std::string(Section) +
           "] nennt keinen Server (Server NAME), seine Schlüssel werden ignoriert";
}

// Texts:: is needed because the parameter Nearest hides the helper function of the same name.
std::string UnknownKey(std::string_view Where, std::string_view Key, std::string_view Nearest) {
    return std::string(Where) + ": unbekannter Schlüssel " + std::string(Key) + " wird ignoriert" +
           Texts::Nearest(Nearest);
}

// FirstLine is the line whose value counts, since the first occurrence of a key wins.
std::string RepeatedKey(std::string_view Where, std::string_view Key, int FirstLine) {
    return std::string(Where) + ": " + std::string(Key) + " steht schon in Zeile " +
           std::to_string(FirstLine) + ", dieser Wert wird ignoriert";
}

// Default is the value that applies instead, so the message names what the bot will use.
std::string NotANumber(std::string_view Where, std::string_view Key, std::string_view Value,
                       std::int64_t Default) {
    return std::string(Where) + ": " + std::string(Key) + "=" + Quoted(Value) +
           " ist keine Zahl, es gilt " + std::to_string(Default);
}

std::string SleepClamped(std::string_view Where, std::string_view Value, std::int64_t Min,
                         std::int64_t Max, std::int64_t Used) {
    return std::string(Where) + ": Sleep=" + std::string(Value) + " liegt außerhalb von " +
           std::to_string(Min) + " bis " + std::to_string(Max) + " ms, es gilt " +
           std::to_string(Used);
}

std::string Usage() {
    std::string Text =
        "Aufruf: wendmoor [--config DATEI]\n"
        "        wendmoor -h | --help | --version\n"
        "\n"
        "Meldet sich am ServerQuery-Port eines TeamSpeak-3-Servers an, wählt den virtuellen\n"
        "Server über seinen Sprachport und kickt dann immer wieder jeden Client, dessen\n"
        "Kanalgruppe die eingestellte ist.\n"
        "\n"
        "  --config DATEI  Einstellungen aus DATEI lesen, die es geben muss\n"
        "                  (sonst aus wendmoor.ini neben dem Programm, wenn es sie gibt)\n"
        "  -h, --help      diese Hilfe zeigen\n"
        "  --version       die Version zeigen\n"
        "\n"
        "Einstellungen im Abschnitt [Settings], mit ihrer Voreinstellung:\n";
    // Width is the longest "Name=Text" in bytes. With the current table that is "User=serveradmin"
    // at 16 bytes, so every meaning starts at column 20. All names and defaults are ASCII, so
    // bytes equal columns.
    std::size_t Width = 0;
    for (const TSettingsKey& K : KSettingsKeys)
        Width = std::max(Width, K.Name.size() + 1 + K.Text.size());
    for (const TSettingsKey& K : KSettingsKeys) {
        const std::string Entry = std::string(K.Name) + "=" + std::string(K.Text);
        // Width - Entry.size() + 2 is at least 2 and cannot wrap, because Width is the maximum
        // over the same entries. For example, "Host=localhost" (14 bytes) gets 4 blanks.
        Text += "  " + Entry + std::string(Width - Entry.size() + 2, ' ') + std::string(K.Meaning) +
                "\n";
    }
    return Text +
           "\n"
           "Mehrere Server: jeder Abschnitt [Server NAME] ist ein Server mit eigener\n"
           "Verbindung. Er nimmt jeden Schlüssel von [Settings]; was er nicht nennt, gilt\n"
           "aus [Settings], das dann nur die Vorgaben hält. Jede Zeile der Ausgabe beginnt\n"
           "dann mit dem Namen, und Server mit gleichem Host und Port teilen sich die\n"
           "Flood-Bremse. Die Liste der Abschnitte gilt ab dem Start.\n"
           "\n"
           "SIGTERM oder SIGINT (Strg+C) beenden den Bot: er sendet \"quit\" und endet mit 0.\n"
           "Was an den Einstellungen nicht stimmt, steht auf der Standardfehlerausgabe.\n"
           "\n"
           "Exit-Status: 0 nach dem Beenden, 1 wenn der erste Start jedes Servers scheitert,\n"
           "eine Einstellung ungültig ist oder die mit --config genannte Datei fehlt,\n"
           "2 bei falschem Aufruf oder unerwartetem Fehler.\n";
}

std::string Version(std::string_view Number) {
    return "wendmoor " + std::string(Number) + "\n";
}

// The argument is quoted so that an empty argument, or one with blanks, stays visible.
std::string UnknownArgument(std::string_view Argument) {
    return "wendmoor: unbekanntes Argument " + Quoted(Argument) + "\n";
}

std::string MissingValue(std::string_view Option) {
    return "wendmoor: " + std::string(Option) + " braucht einen Dateinamen\n";
}

std::string RepeatedOption(std::string_view Option) {
    return "wendmoor: " + std::string(Option) + " ist mehrfach angegeben\n";
}

}  // namespace Wendmoor::Texts
