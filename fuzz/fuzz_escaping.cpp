// Escaping of parameter text: escaping is undone exactly, its output carries no character that
// would break a command line apart, and both directions agree with the escape table written
// out here.
//
// Input: UTF-16 text (see UnitsOf in fuzz_support.h); the same bytes are also read as a reply
// value, UTF-8.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "query/values.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

namespace {

// The letter that follows the backslash for a character that is escaped, else 0.
char16_t LetterFor(char16_t C) {
    switch (C) {
        case u'\\':
            return u'\\';
        case u'/':
            return u'/';
        case u' ':
            return u's';
        case u'|':
            return u'p';
        case u'\a':
            return u'a';
        case u'\b':
            return u'b';
        case u'\f':
            return u'f';
        case u'\n':
            return u'n';
        case u'\r':
            return u'r';
        case u'\t':
            return u't';
        case u'\v':
            return u'v';
        default:
            return 0;
    }
}

// The character that a backslash and Letter stand for, else 0.
char16_t MeaningOf(char16_t Letter) {
    for (char16_t C = 0; C < 128; ++C) {
        if (LetterFor(C) == Letter && Letter != 0) return C;
    }
    return 0;
}

std::u16string NaiveEscape(std::u16string_view Text) {
    std::u16string Out;
    for (const char16_t C : Text) {
        if (const char16_t Letter = LetterFor(C)) {
            Out += u'\\';
            Out += Letter;
        } else {
            Out += C;
        }
    }
    return Out;
}

// Left to right: a backslash and a known letter make one character; any other backslash stays,
// and the character after it is read on its own.
std::u16string NaiveUnescape(std::u16string_view Text) {
    std::u16string Out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'\\' && i + 1 < Text.size()) {
            if (const char16_t C = MeaningOf(Text[i + 1])) {
                Out += C;
                ++i;
                continue;
            }
        }
        Out += Text[i];
    }
    return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    const std::u16string Text = UnitsOf(In.Rest());

    const std::u16string Escaped = EscapeText(Text);
    Require(Escaped == NaiveEscape(Text), "EscapeText follows the table");
    Require(UnescapeText(Escaped) == Text, "UnescapeText undoes EscapeText");
    for (std::size_t i = 0; i < Escaped.size(); ++i) {
        if (Escaped[i] == u'\\') {
            Require(i + 1 < Escaped.size() && MeaningOf(Escaped[i + 1]) != 0,
                    "every backslash of escaped text starts an escape pair");
            ++i;
        } else {
            Require(LetterFor(Escaped[i]) == 0,
                    "escaped text holds no raw character that must be escaped");
        }
    }

    // Any text read as escaped text; the string that receives it holds something already.
    const std::u16string Want = NaiveUnescape(Text);
    Require(UnescapeText(Text) == Want, "UnescapeText reads any text as the table says");
    std::u16string Reused = Escaped + u"stale";
    UnescapeInto(Text, Reused);
    Require(Reused == Want, "UnescapeInto replaces what the string held");
    UnescapeInto(Escaped, Reused);
    Require(Reused == Text, "UnescapeInto undoes EscapeText");

    // The input's bytes as a reply value: decoded and unescaped in one, as the text path does in
    // two steps.
    const std::string_view Bytes = In.Whole();
    UnescapeInto(Bytes, Reused);
    Require(Reused == UnescapeText(DecodeUtf8Bytes(Bytes)), "UnescapeInto of bytes decodes first");
    return 0;
}
