// Prints every text of the library's message table as the library holds it, each followed by a
// NUL, in the order of TMessageId; docs/site.py makes the errors page's table of them.
#include <cstddef>
#include <iostream>

#include "query/messages.h"
#include "query/types.h"

int main() {
    using namespace KestrunTS3A;
    for (std::size_t Id = 0; Id < static_cast<std::size_t>(TMessageId::Count_); ++Id) {
        std::cout << Utf16ToUtf8(GetMessage(static_cast<TMessageId>(Id))) << '\0';
    }
    return std::cout ? 0 : 1;
}
