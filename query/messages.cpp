/*
 * Keeps one table of user-facing texts, indexed by TMessageId, and fills placeholders in them.
 * BuiltIn builds the default table, Table holds the live copy in a function-local static made on
 * first use, and Guard is taken around every read, write or reset of it. GetMessage hands out a
 * copy, SetMessage and ResetMessages change the table in place, and FormatMessage formats from
 * such a copy without holding the lock.
 */
#include "query/messages.h"

#include <array>
#include <mutex>

namespace KestrunTS3A {
namespace {

// Joins the parts with CR LF between them and none at either end, so {"a", "b"} gives "a\r\nb".
// The test is on the text built so far, so an empty first part swallows the separator before the
// second: {"", "b"} gives "b", not "\r\nb".
std::u16string Lines(std::initializer_list<std::u16string_view> Parts) {
    std::u16string Text;
    for (auto Part : Parts) {
        if (!Text.empty()) Text += u"\r\n";
        Text += Part;
    }
    return Text;
}

// The array has one slot per id below Count_; a slot that no Set call fills stays an empty string.
std::array<std::u16string, static_cast<std::size_t>(TMessageId::Count_)> BuiltIn() {
    std::array<std::u16string, static_cast<std::size_t>(TMessageId::Count_)> T;
    auto Set = [&T](TMessageId Id, std::u16string Text) {
        T[static_cast<std::size_t>(Id)] = std::move(Text);
    };
    Set(TMessageId::CommandFailed,
        Lines({u"Die Abfrage konnte nicht ausgeführt werden.", u"Befehlsname: %s",
               u"Fehlertext: %s", u"Fehlercode: %d"}));
    Set(TMessageId::CommandFailedNoRight,
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line of the text, split for width
        Lines({u"Die Abfrage konnte nicht ausgeführt werden, da du nicht die nötigen Rechte "
               u"besitzt.",
               u"Befehlsname: %s", u"Fehlertext: %s", u"Fehlercode: %d", u"Fehlendes Recht: %s"}));
    Set(TMessageId::Timeout,
        Lines({u"Die Abfrage wurde nicht innerhalb von 5 Sekunden erfüllt.",
               u"Entweder hast du die Verbindung verloren, wurdest für Flooden gekickt oder der "
               u"Server war zu langsam.",
               u"Tritt der Fehler beim Einloggen auf, warte einige Minuten und erhöhe die "
               u"„Befehle bis Flood“."}));
    Set(TMessageId::FtInitFailed,
        Lines({u"Es konnte kein Dateiübertragungs-Schlüssel angefordert werden.", u"Status: %d",
               u"Fehlertext: %s", u"Dateigröße: %d Bytes"}));
    Set(TMessageId::NotConnected,
        Lines({u"Die Verbindung zum Server ist geschlossen; der Befehl wurde nicht gesendet.",
               u"Verbinde dich neu, um weitere Befehle zu senden."}));
    Set(TMessageId::CommandHasLineBreak,
        u"Der Befehl „%s“ enthält einen Zeilenumbruch und wurde nicht gesendet.");
    Set(TMessageId::InvalidParamKey,
        u"Ungültiger Parametername „%s“: erlaubt sind nur Buchstaben, Ziffern und _.");
    Set(TMessageId::InvalidInteger, u"'%s' ist kein gültiger Integerwert");
    Set(TMessageId::ListIndexOutOfBounds, u"Listenindex überschreitet das Maximum (%d)");
    Set(TMessageId::ConnectFailed, u"Verbindung zu %s:%d fehlgeschlagen: %s");
    Set(TMessageId::ConnectTimeout, u"Zeitüberschreitung beim Verbinden mit %s:%d");
    Set(TMessageId::ResolveFailed, u"Der Host „%s“ wurde nicht gefunden: %s");
    Set(TMessageId::SocketError, u"Socket-Fehler: %s");
    Set(TMessageId::ConnectionClosedByPeer, u"Die Verbindung wurde vom Server geschlossen.");
    Set(TMessageId::ReadTimeout, u"Zeitüberschreitung beim Lesen.");
    Set(TMessageId::LogOpenFailed, u"Die Protokolldatei „%s“ konnte nicht angelegt werden: %s");
    Set(TMessageId::CommandHasNul,
        u"Der Befehl „%s“ enthält ein Nullzeichen und wurde nicht gesendet.");
    Set(TMessageId::ParamHasNul,
        u"Der Wert des Parameters „%s“ enthält ein Nullzeichen; der Befehl wurde nicht gesendet.");
    Set(TMessageId::ReplyTooLarge,
        Lines({u"Die Antwort des Servers ist größer als %d Bytes und wurde verworfen.",
               u"Die Verbindung wurde geschlossen; verbinde dich neu, um weitere Befehle zu "
               u"senden."}));
    Set(TMessageId::WriteTimeout, u"Zeitüberschreitung beim Schreiben.");
    Set(TMessageId::PermArrayTooShort,
        u"„%s“ hat %d Einträge, es sind aber %d Rechte angegeben; der Befehl „%s“ wurde nicht "
        u"gesendet.");
    Set(TMessageId::FtArrayTooShort,
        u"„%s“ hat %d Einträge, es sind aber %d Kanäle angegeben; der Befehl „ftgetfileinfo“ "
        u"wurde nicht gesendet.");
    Set(TMessageId::FtConnectFailed,
        u"Die Verbindung für die Dateiübertragung zu %s:%d konnte nicht aufgebaut werden: %s");
    Set(TMessageId::FtClosedEarly,
        u"Die Gegenstelle hat die Dateiübertragung nach %d von %d Bytes beendet.");
    Set(TMessageId::FtStalled,
        u"Die Dateiübertragung ist nach %d von %d Bytes stehen geblieben: innerhalb der "
        u"Wartezeit ging kein Byte über die Leitung.");
    Set(TMessageId::FtCancelled, u"Die Dateiübertragung wurde nach %d von %d Bytes abgebrochen.");
    Set(TMessageId::FtKeyUsed,
        u"Der Dateiübertragungs-Schlüssel fehlt oder wurde schon verwendet; bereite die "
        u"Übertragung neu vor.");
    Set(TMessageId::FtBadPosition,
        u"Ungültige Angaben für die Dateiübertragung: Position %d bei einer Dateigröße von %d "
        u"Bytes.");
    Set(TMessageId::FtSourceShort,
        u"Die Quelle der Dateiübertragung lieferte nur %d von %d Bytes.");
    Set(TMessageId::FtFileFailed, u"Die Datei „%s“ konnte nicht verwendet werden: %s");
    Set(TMessageId::SshNotBuiltIn,
        u"Diese Ausgabe der Bibliothek wurde ohne SSH gebaut; verbinde dich über TCP.");
    Set(TMessageId::SshFailed, u"SSH-Verbindung zu %s:%d fehlgeschlagen: %s");
    Set(TMessageId::SshHostKeyUnknown,
        Lines({u"Der Schlüssel des Servers %s:%d ist unbekannt; die Verbindung wurde abgelehnt.",
               u"Fingerabdruck: %s",
               u"Prüfe ihn beim Administrator des Servers und trage ihn als HostKey ein."}));
    Set(TMessageId::SshHostKeyChanged,
        Lines({u"WARNUNG: Der Schlüssel des Servers %s:%d hat sich geändert; die Verbindung "
               u"wurde abgelehnt.",
               u"Fingerabdruck: %s",
               u"Jemand könnte die Verbindung abhören. Frage den Administrator des Servers."}));
    Set(TMessageId::SshHostKeyMismatch,
        Lines({u"Der Schlüssel des Servers %s:%d stimmt nicht mit dem eingetragenen überein; die "
               u"Verbindung wurde abgelehnt.",
               u"Fingerabdruck: %s", u"Erwartet: %s"}));
    Set(TMessageId::SshHostKeyCheckFailed,
        Lines({u"Der Schlüssel des Servers %s:%d konnte nicht geprüft werden; die Verbindung "
               u"wurde abgelehnt.",
               u"Fingerabdruck: %s", u"Grund: %s"}));
    Set(TMessageId::SshBadPin,
        u"Der Fingerabdruck „%s“ ist ungültig; erwartet wird die Form „SHA256:…“.");
    Set(TMessageId::SshAuthFailed,
        u"Der Server %s:%d hat den Benutzer „%s“ oder sein Passwort abgelehnt.");
    return T;
}

// One mutex for the whole table. The three functions below take it, and all other code here
// reaches the table only through them.
std::mutex Guard;
// Hands out a reference to the single live array, not a copy, so the caller must hold Guard while
// using it.
auto& Table() {
    static auto T = BuiltIn();
    return T;
}

}  // namespace

std::u16string GetMessage(TMessageId Id) {
    std::lock_guard Lock(Guard);
    // at() throws std::out_of_range for an id outside the table, Count_ included. The result is
    // returned by value, so it stays valid after the lock is released.
    return Table().at(static_cast<std::size_t>(Id));
}

void SetMessage(TMessageId Id, std::u16string Text) {
    std::lock_guard Lock(Guard);
    // The new text takes effect for every later GetMessage and FormatMessage call. A formatting
    // that has already taken its copy keeps the old text.
    Table().at(static_cast<std::size_t>(Id)) = std::move(Text);
}

void ResetMessages() {
    std::lock_guard Lock(Guard);
    // Swaps in a freshly built table, which drops every text set through SetMessage.
    Table() = BuiltIn();
}

std::u16string FormatMessage(TMessageId Id, std::initializer_list<std::u16string_view> Args) {
    // Works on a copy, so the lock is held only while copying, and a concurrent SetMessage cannot
    // change the pattern halfway through the loop.
    const std::u16string Pattern = GetMessage(Id);
    std::u16string Out;
    // The 64 extra characters are only room for the arguments ahead of time; longer output still
    // grows the string as needed.
    Out.reserve(Pattern.size() + 64);
    auto Arg = Args.begin();
    for (std::size_t i = 0; i < Pattern.size(); ++i) {
        // A '%' as the last character, or one followed by anything but '%', 's' or 'd', falls
        // through and is copied as it stands. For example, "50%" and "%x" come out unchanged.
        if (Pattern[i] == u'%' && i + 1 < Pattern.size()) {
            const char16_t Next = Pattern[i + 1];
            if (Next == u'%') {
                Out += u'%';
                ++i;
                continue;
            }
            // Each %s or %d takes the next argument, whatever its letter. Arguments left over are
            // dropped, and a placeholder with no argument left turns into nothing. For example,
            // "%s:%d" with {"host"} gives "host:".
            if (Next == u's' || Next == u'd') {
                if (Arg != Args.end()) Out += *Arg++;
                ++i;
                continue;
            }
        }
        Out += Pattern[i];
    }
    return Out;
}

}  // namespace KestrunTS3A
