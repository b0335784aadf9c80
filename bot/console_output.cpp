/*
 * TConsole makes each write one flushed piece under its lock. A named TSectionOutput gathers bytes
 * until a line break and sends every line completed by one Write as a single console write; Finish
 * ends a leftover partial line.
 */
#include "bot/console_output.h"

namespace Wendmoor {

void TConsole::Write(std::string_view Text) {
    const std::lock_guard Lock(FMutex);
    FOut << Text << std::flush;
}

TSectionOutput::TSectionOutput(TConsole& Console, std::string Name)
    : FConsole(Console), FPrefix(Name.empty() ? std::string() : std::move(Name) + ": ") {}

void TSectionOutput::Write(std::string_view Text) {
    if (FPrefix.empty()) {
        FConsole.Write(Text);
    } else {
        std::string Lines;
        for (const char C : Text) {
            FOpen += C;
            if (C != '\n') continue;
            Lines += FPrefix + FOpen;
            FOpen.clear();
        }
        if (!Lines.empty()) FConsole.Write(Lines);
        return;
    }
    // Without a prefix the text has already gone out, so FOpen only follows the text after the
    // last break, for OpenLine.
    const std::size_t Break = Text.rfind('\n');
    if (Break == std::string_view::npos)
        FOpen += Text;
    else
        FOpen.assign(Text.substr(Break + 1));
}

void TSectionOutput::Finish() {
    if (FPrefix.empty() || FOpen.empty()) return;
    FConsole.Write(FPrefix + FOpen + "\n");
    FOpen.clear();
}

}  // namespace Wendmoor
