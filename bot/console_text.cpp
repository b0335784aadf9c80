/*
 * Both entry points replace control characters in UTF-16 text and then convert it to UTF-8; the
 * message form first folds each CR LF into one LF.
 */
#include "bot/console_text.h"

#include "query/types.h"

namespace Wendmoor {
namespace {

bool IsControl(char16_t C) {
    return C < 0x20 || (C >= 0x7F && C <= 0x9F);
}

std::u16string Replaced(std::u16string_view Text, bool KeepLineBreaks) {
    std::u16string Safe;
    Safe.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const char16_t C = Text[I];
        // Only a CR directly followed by LF is folded: "a\r\nb" becomes "a\nb", while a lone CR or
        // LF becomes U+FFFD.
        if (KeepLineBreaks && C == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n') {
            Safe += u'\n';
            ++I;
        } else {
            Safe += IsControl(C) ? u'\uFFFD' : C;
        }
    }
    return Safe;
}

}  // namespace

std::string ConsoleText(std::u16string_view Text) {
    return KestrunTS3A::Utf16ToUtf8(Replaced(Text, false));
}

std::string ConsoleMessage(std::u16string_view Text) {
    return KestrunTS3A::Utf16ToUtf8(Replaced(Text, true));
}

}  // namespace Wendmoor
