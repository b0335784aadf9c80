// Number parsing of reply values and parameters: the decimal and hex forms the server writes
// and the defaults of a value that does not parse.
#include <cstdint>
#include <limits>

#include "query/errors.h"
#include "query/messages.h"
#include "query/value_search.h"
#include "query/values.h"

namespace KestrunTS3A {
using namespace Detail;

namespace {

bool IsDigit(char16_t C) {
    return C >= u'0' && C <= u'9';
}

int HexDigit(char16_t C) {
    if (C >= u'0' && C <= u'9') return C - u'0';
    if (C >= u'a' && C <= u'f') return C - u'a' + 10;
    if (C >= u'A' && C <= u'F') return C - u'A' + 10;
    return -1;
}

[[noreturn]] void ThrowInvalidInteger(TView Text) {
    throw EConvertError(FormatMessage(TMessageId::InvalidInteger, {Text}));
}

// Optional sign, at least one digit, digits only, in range of int64.
bool TryParseInt64(TView Text, std::int64_t& Value) {
    std::size_t i = 0;
    bool Negative = false;
    if (!Text.empty() && (Text[0] == u'+' || Text[0] == u'-')) {
        Negative = Text[0] == u'-';
        i = 1;
    }
    if (i == Text.size()) return false;
    // 2^63 - 1 = 922337203685477580 * 10 + 7; the negative side reaches one further.
    constexpr std::uint64_t Cutoff = 922337203685477580ull;
    const unsigned LastDigit = Negative ? 8 : 7;
    std::uint64_t Total = 0;
    for (; i < Text.size(); ++i) {
        if (!IsDigit(Text[i])) return false;
        const unsigned Digit = Text[i] - u'0';
        if (Total >= Cutoff && (Total > Cutoff || Digit > LastDigit)) return false;
        Total = Total * 10 + Digit;
    }
    // Two's complement conversion; -2^63 comes out right because Total == 2^63 there.
    Value = Negative ? static_cast<std::int64_t>(0 - Total) : static_cast<std::int64_t>(Total);
    return true;
}

// StrToInt without the throw. Hex ("$" or "0x") takes up to 32 bits and wraps into the signed
// range, as the platform's conversion does ("$FFFFFFFF" is -1).
bool TryStrToInt(TView Text, std::int32_t& Value) {
    std::size_t HexStart = 0;
    if (!Text.empty() && Text[0] == u'$') {
        HexStart = 1;
    } else if (Text.size() >= 2 && Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
        HexStart = 2;
    }
    if (HexStart != 0) {
        if (HexStart == Text.size()) return false;
        std::uint64_t Total = 0;
        for (std::size_t i = HexStart; i < Text.size(); ++i) {
            const int Digit = HexDigit(Text[i]);
            if (Digit < 0) return false;
            Total = Total * 16 + static_cast<unsigned>(Digit);
            if (Total > 0xFFFFFFFFu) return false;
        }
        Value = static_cast<std::int32_t>(static_cast<std::uint32_t>(Total));
        return true;
    }
    std::int64_t Wide = 0;
    if (!TryParseInt64(Text, Wide)) return false;
    if (Wide < std::numeric_limits<std::int32_t>::min() ||
        Wide > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    Value = static_cast<std::int32_t>(Wide);
    return true;
}

}  // namespace

// A value that does not parse gives -3 at the end of the line and 0 before a blank; callers
// rely on the difference to tell a cut-off reply from a malformed column.
std::int64_t Detail::Int64Of(TView Value, bool AtEnd) {
    std::int64_t Result = 0;
    if (TryParseInt64(Value, Result)) return Result;
    return AtEnd ? -3 : 0;
}

std::uint64_t ParseUInt64(TView Text, std::uint64_t Default) {
    std::uint64_t Total = 0;
    for (const char16_t C : Text) {
        if (!IsDigit(C)) return Default;
        Total = Total * 10 + static_cast<std::uint64_t>(C - u'0');  // wraps by design
    }
    return Total;
}

std::int32_t StrToInt(TView Text) {
    std::int32_t Value = 0;
    if (!TryStrToInt(Text, Value)) ThrowInvalidInteger(Text);
    return Value;
}

double ParseDecimal(TView Text) {
    const std::size_t Point = Text.find(u'.');
    if (Point == npos) {
        std::int32_t Whole = 0;
        return TryStrToInt(Text, Whole) ? static_cast<double>(Whole) : -1.0;
    }
    std::int32_t Whole = 0;
    if (!TryStrToInt(Text.substr(0, Point), Whole)) Whole = 0;

    // The fraction is read as the integer "1" + digits, so leading zeros survive; the scale v
    // is the power of ten just at or below it, making d / v fall in [1, 2).
    std::u16string Digits = u"1";
    Digits += Text.substr(Point + 1, 1337);
    const std::int64_t D = StrToInt(Digits);
    std::int64_t V = 2;
    while (D > V) V *= 10;
    V /= 2;
    const double Fraction = static_cast<double>(D) / static_cast<double>(V);
    const double I = static_cast<double>(Whole);
    if (Text[0] == u'-') return I - Fraction + 1;
    return Fraction + I - 1;
}

std::int64_t Int64FromValue(TView Value, bool AtEnd) {
    // Nearly every value is a few plain digits, and up to 18 of them cannot overflow.
    if (!Value.empty() && Value.size() <= 18) {
        std::uint64_t Total = 0;
        std::size_t i = 0;
        for (; i < Value.size(); ++i) {
            const unsigned Digit = static_cast<unsigned>(Value[i]) - u'0';
            if (Digit > 9) break;
            Total = Total * 10 + Digit;
        }
        if (i == Value.size()) return static_cast<std::int64_t>(Total);
    }
    return Int64Of(Value, AtEnd);
}

// Over bytes: plain digits are read in place; anything else is read from the text the bytes
// decode to, so that a byte the decoder drops or replaces counts as it does there.
std::uint64_t ParseUInt64(std::string_view Bytes, std::uint64_t Default) {
    std::uint64_t Total = 0;
    for (const char C : Bytes) {
        const unsigned Digit = static_cast<unsigned char>(C) - unsigned{'0'};
        if (Digit > 9) {
            if (!HasHighByte(Bytes.data(), Bytes.size())) return Default;
            return ParseUInt64(DecodeUtf8Bytes(Bytes), Default);
        }
        Total = Total * 10 + Digit;  // wraps by design
    }
    return Total;
}

std::int64_t Int64FromValue(std::string_view Value, bool AtEnd) {
    if (!Value.empty() && Value.size() <= 18) {
        std::uint64_t Total = 0;
        std::size_t i = 0;
        for (; i < Value.size(); ++i) {
            const unsigned Digit = static_cast<unsigned char>(Value[i]) - unsigned{'0'};
            if (Digit > 9) break;
            Total = Total * 10 + Digit;
        }
        if (i == Value.size()) return static_cast<std::int64_t>(Total);
    }
    return Int64FromValue(DecodeUtf8Bytes(Value), AtEnd);
}

}  // namespace KestrunTS3A
