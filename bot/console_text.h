// Text from outside (nicknames, server messages, settings values) made safe for the console.
#pragma once

#include <string>
#include <string_view>

namespace Wendmoor {

// UTF-8 for the console with every control character (C0, DEL, C1) replaced by U+FFFD, so that
// no text can start a line of its own, move the cursor or change colours.
std::string ConsoleText(std::u16string_view Text);

// As ConsoleText, but the CR LF between the lines of a message becomes "\n", which an output
// stream writes as the platform's line break.
std::string ConsoleMessage(std::u16string_view Text);

}  // namespace Wendmoor
