// Shared value types of the library: exact-width numbers, UTF-16 text and the column arrays
// of list replies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KestrunTS3A {

/// A column of signed numbers in a list record.
/// @ingroup values
using Int64Array = std::vector<std::int64_t>;
/// A column of unsigned numbers in a list record.
/// @ingroup values
using UInt64Array = std::vector<std::uint64_t>;
/// A column of texts in a list record, and a list of texts given to a command.
/// @ingroup values
using StringArray = std::vector<std::u16string>;
/// A column of Booleans in a list record.
/// @ingroup values
using BooleanArray = std::vector<bool>;
/// A column of small numbers (the low 8 bits) in a list record.
/// @ingroup values
using ByteArray = std::vector<std::uint8_t>;
/// A column of fractional numbers in a list record.
/// @ingroup values
using DoubleArray = std::vector<double>;

// UTF-8 <-> UTF-16 at the edges (socket, console, settings file, file paths).
// Utf8ToUtf16 is lenient: malformed input never throws, it decodes what is there.
/// Converts UTF-16 text to UTF-8, as the library writes it at its edges (socket, console,
/// settings file, file paths); a surrogate without its partner gives U+FFFD.
/// @ingroup values
std::string Utf16ToUtf8(std::u16string_view Text);
/// Converts UTF-8 to UTF-16. Lenient: malformed input never throws, it decodes what is there (a
/// broken sequence gives U+FFFD).
/// @ingroup values
std::u16string Utf8ToUtf16(std::string_view Text);
/// Whether Text is well-formed UTF-8, as Utf16ToUtf8 writes it: no overlong form, no encoded
/// surrogate, nothing above U+10FFFF, no sequence cut short.
/// @ingroup values
bool IsUtf8(std::string_view Text);

}  // namespace KestrunTS3A
