// Escapes its argument with the installed library, so the test sees it linked and ran.
#include <iostream>

#include "query/session.h"

int main(int argc, char** argv) {
    const std::u16string Text = KestrunTS3A::Utf8ToUtf16(argc > 1 ? argv[1] : "");
    std::cout << KestrunTS3A::Utf16ToUtf8(KestrunTS3A::EscapeText(Text)) << "\n";
    return 0;
}
