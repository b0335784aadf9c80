// Shared value types of the library: exact-width numbers, UTF-16 text and the column arrays
// of list replies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KestrunTS3A {

using Int64Array = std::vector<std::int64_t>;
using UInt64Array = std::vector<std::uint64_t>;
using StringArray = std::vector<std::u16string>;
using BooleanArray = std::vector<bool>;
using ByteArray = std::vector<std::uint8_t>;
using DoubleArray = std::vector<double>;

// UTF-8 <-> UTF-16 at the edges (socket, console, settings file, file paths).
// Utf8ToUtf16 is lenient: malformed input never throws, it decodes what is there.
std::string Utf16ToUtf8(std::u16string_view Text);
std::u16string Utf8ToUtf16(std::string_view Text);
// Whether Text is well-formed UTF-8, as Utf16ToUtf8 writes it: no overlong form, no encoded
// surrogate, nothing above U+10FFFF, no sequence cut short.
bool IsUtf8(std::string_view Text);

}  // namespace KestrunTS3A
