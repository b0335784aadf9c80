#include "bot/texts.h"

namespace Wendmoor::Texts {
namespace {

std::string Quoted(std::string_view Text) {
    return "\u00BB" + std::string(Text) + "\u00AB";
}

std::string Nearest(std::string_view Name) {
    return Name.empty() ? std::string() : " (gemeint ist wohl " + std::string(Name) + ")";
}

}  // namespace

std::string Kicking(std::string_view Nickname) {
    return "Kicke " + std::string(Nickname) + "... ";
}

std::string FloodWait(std::int64_t Seconds) {
    return "Der Server bremst wegen Flooding: neuer Versuch in " + std::to_string(Seconds) +
           " s.\n";
}

std::string Unexpected(std::string_view What) {
    return "Unerwarteter Fehler: " + std::string(What) + "\n";
}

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

std::string UnknownSection(std::string_view Where, std::string_view Section,
                           std::string_view Nearest) {
    return std::string(Where) + ": unbekannter Abschnitt [" + std::string(Section) +
           "], seine Schlüssel werden ignoriert" +
           (Nearest.empty() ? std::string() : " (gemeint ist wohl [" + std::string(Nearest) + "])");
}

std::string UnknownKey(std::string_view Where, std::string_view Key, std::string_view Nearest) {
    return std::string(Where) + ": unbekannter Schlüssel " + std::string(Key) + " wird ignoriert" +
           Texts::Nearest(Nearest);
}

std::string RepeatedKey(std::string_view Where, std::string_view Key, int FirstLine) {
    return std::string(Where) + ": " + std::string(Key) + " steht schon in Zeile " +
           std::to_string(FirstLine) + ", dieser Wert wird ignoriert";
}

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
    return "Aufruf: wendmoor [--config DATEI]\n"
           "        wendmoor --help | --version\n"
           "\n"
           "Meldet sich am ServerQuery-Port eines TeamSpeak-3-Servers an, wählt den virtuellen\n"
           "Server über seinen Sprachport und kickt dann immer wieder jeden Client, dessen\n"
           "Kanalgruppe die eingestellte ist.\n"
           "\n"
           "  --config DATEI  Einstellungen aus DATEI lesen\n"
           "                  (sonst aus wendmoor.ini neben dem Programm)\n"
           "  --help          diese Hilfe zeigen\n"
           "  --version       die Version zeigen\n"
           "\n"
           "SIGTERM oder SIGINT (Strg+C) beenden den Bot: er sendet \"quit\" und endet mit 0.\n"
           "Was an den Einstellungen nicht stimmt, steht auf der Standardfehlerausgabe.\n"
           "\n"
           "Exit-Status: 0 nach dem Beenden, 1 wenn der erste Start scheitert oder eine\n"
           "Einstellung ungültig ist, 2 bei falschem Aufruf oder unerwartetem Fehler.\n";
}

std::string Version(std::string_view Number) {
    return "wendmoor " + std::string(Number) + "\n";
}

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
