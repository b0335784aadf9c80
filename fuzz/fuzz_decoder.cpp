// The lenient UTF-8 decoder: the whole-string decoder, the decoder into a reused string and the
// one-char-per-byte decoder give one text; and ASCII passes through untouched.
//
// Input: the bytes.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "query/values.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    const std::string_view Bytes = In.Rest();

    const std::u16string Whole = DecodeUtf8Bytes(Bytes);
    // Into a string that still holds an earlier text, longer or shorter.
    static std::u16string Reused;
    DecodeUtf8Into(Bytes, Reused);
    Require(Reused == Whole, "DecodeUtf8Into gives the text of DecodeUtf8Bytes");

    std::u16string Widened;
    for (const char B : Bytes) Widened += static_cast<char16_t>(static_cast<unsigned char>(B));
    Require(DecodeUtf8Chars(Widened) == Whole, "DecodeUtf8Chars of the widened bytes agrees");

    // No ASCII byte is taken as part of a longer sequence, and no longer sequence comes out as
    // ASCII: the ASCII of the text is the ASCII of the bytes, in order.
    std::u16string AsciiIn, AsciiOut;
    for (const char B : Bytes) {
        if (static_cast<unsigned char>(B) < 0x80) AsciiIn += static_cast<char16_t>(B);
    }
    for (const char16_t C : Whole) {
        if (C < 0x80) AsciiOut += C;
    }
    Require(AsciiOut == AsciiIn, "ASCII passes through the decoder untouched");
    return 0;
}
