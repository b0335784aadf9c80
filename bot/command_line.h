// The bot's command line: -h or --help, --version, --config PATH (also --config=PATH).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Wendmoor {

struct TCommandLine {
    enum class TAction { Run, Help, Version, Refuse };
    TAction Action = TAction::Run;
    std::optional<std::string> ConfigPath;  // Run: the settings file chosen, if any
    std::string Complaint;                  // Refuse: one line saying what is wrong
};

// The arguments after the program's name. The first wrong argument refuses the whole line.
TCommandLine ParseCommandLine(const std::vector<std::string_view>& Arguments);

}  // namespace Wendmoor
