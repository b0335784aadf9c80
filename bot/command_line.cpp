/*
 * Parses the arguments in one pass and refuses at the first unknown, empty or repeated one, with a
 * fresh result that keeps nothing parsed before it. Help and version are only noted while
 * scanning, so a wrong argument still refuses a line that also asks for help, and help wins over
 * version.
 */
#include "bot/command_line.h"

#include "bot/texts.h"

namespace Wendmoor {

TCommandLine ParseCommandLine(const std::vector<std::string_view>& Arguments) {
    constexpr std::string_view KConfig = "--config";
    TCommandLine Line;
    bool Help = false;
    bool Version = false;
    const auto Refuse = [&](std::string Complaint) {
        TCommandLine Refused;
        Refused.Action = TCommandLine::TAction::Refuse;
        Refused.Complaint = std::move(Complaint);
        return Refused;
    };
    for (std::size_t I = 0; I < Arguments.size(); ++I) {
        const std::string_view A = Arguments[I];
        if (A == "--help" || A == "-h") {
            Help = true;
        } else if (A == "--version") {
            Version = true;
        } else if (A == KConfig || A.starts_with("--config=")) {
            std::string_view Path;
            if (A == KConfig) {
                if (I + 1 == Arguments.size()) return Refuse(Texts::MissingValue(KConfig));
                // The next argument is taken as the path whatever it looks like, so "--config
                // --help" names a file called "--help".
                Path = Arguments[++I];
            } else {
                // Skips "--config=", the option plus one byte. "--config=" alone leaves an empty
                // path, which is refused below.
                Path = A.substr(KConfig.size() + 1);
            }
            if (Path.empty()) return Refuse(Texts::MissingValue(KConfig));
            if (Line.ConfigPath) return Refuse(Texts::RepeatedOption(KConfig));
            Line.ConfigPath = std::string(Path);
        } else {
            return Refuse(Texts::UnknownArgument(A));
        }
    }
    if (Help)
        Line.Action = TCommandLine::TAction::Help;
    else if (Version)
        Line.Action = TCommandLine::TAction::Version;
    return Line;
}

}  // namespace Wendmoor
