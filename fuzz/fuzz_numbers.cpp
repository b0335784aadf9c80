// The number parsers and the single-value look-ups against plain reference versions: a value is
// found as the first " key=" of " " + line, and each parser's rule is written out here with
// wide integers, so that no overflow trick is shared with the library.
//
// Input: one byte k, then UTF-16 text (see UnitsOf in fuzz_support.h). The parsers read the
// whole text; the look-ups take its first k units as the key and the rest as the line.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "query/errors.h"
#include "query/values.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

namespace {

__extension__ typedef __int128 TWide;
// Values are capped here while digits are read: far outside every range checked, and no overflow.
constexpr TWide Cap = TWide(1) << 80;
constexpr std::size_t npos = std::u16string_view::npos;

int DigitValue(char16_t C, int Base) {
    int D = -1;
    if (C >= u'0' && C <= u'9') D = C - u'0';
    if (C >= u'a' && C <= u'f') D = C - u'a' + 10;
    if (C >= u'A' && C <= u'F') D = C - u'A' + 10;
    return D < Base ? D : -1;
}

// At least one digit and nothing else.
std::optional<TWide> Unsigned(std::u16string_view T, int Base) {
    if (T.empty()) return std::nullopt;
    TWide V = 0;
    for (const char16_t C : T) {
        const int D = DigitValue(C, Base);
        if (D < 0) return std::nullopt;
        V = std::min(V * Base + D, Cap);
    }
    return V;
}

// An optional sign, then decimal digits, the value within [Min, Max].
std::optional<TWide> Signed(std::u16string_view T, TWide Min, TWide Max) {
    bool Negative = false;
    if (!T.empty() && (T[0] == u'+' || T[0] == u'-')) {
        Negative = T[0] == u'-';
        T.remove_prefix(1);
    }
    std::optional<TWide> V = Unsigned(T, 10);
    if (!V) return std::nullopt;
    const TWide Value = Negative ? -*V : *V;
    if (Value < Min || Value > Max) return std::nullopt;
    return Value;
}

std::optional<TWide> Int64Value(std::u16string_view T) {
    return Signed(T, std::numeric_limits<std::int64_t>::min(),
                  std::numeric_limits<std::int64_t>::max());
}

std::uint64_t RefParseUInt64(std::u16string_view T, std::uint64_t Default) {
    TWide V = 0;
    for (const char16_t C : T) {
        if (C < u'0' || C > u'9') return Default;
        V = (V * 10 + (C - u'0')) % (TWide(1) << 64);
    }
    return static_cast<std::uint64_t>(V);
}

// Decimal with an optional sign in the int32 range, or "$" / "0x" / "0X" and hex digits up to
// 32 bits, which wrap into the signed range.
std::optional<std::int32_t> RefStrToInt(std::u16string_view T) {
    std::optional<std::u16string_view> Hex;
    if (T.starts_with(u"$")) Hex = T.substr(1);
    if (T.starts_with(u"0x") || T.starts_with(u"0X")) Hex = T.substr(2);
    if (Hex) {
        const std::optional<TWide> V = Unsigned(*Hex, 16);
        if (!V || *V > 0xFFFFFFFF) return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*V));
    }
    const std::optional<TWide> V = Signed(T, std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max());
    if (!V) return std::nullopt;
    return static_cast<std::int32_t>(*V);
}

struct TDecimal {
    bool Throws = false;
    double Value = 0;
    double Tolerance = 0;
};

// Without a point: the StrToInt value, or -1. With one: the part before it as StrToInt reads it
// (0 when it does not parse), plus or minus (by a leading "-") the fraction after it, which must
// be at most nine digits.
TDecimal RefParseDecimal(std::u16string_view T) {
    const std::size_t Point = T.find(u'.');
    if (Point == npos) return {false, static_cast<double>(RefStrToInt(T).value_or(-1)), 0};
    const double Whole = RefStrToInt(T.substr(0, Point)).value_or(0);
    const std::u16string_view Digits = T.substr(Point + 1);
    if (Digits.size() > 9) return {true};
    long double Fraction = 0, Scale = 1;
    for (const char16_t C : Digits) {
        if (C < u'0' || C > u'9') return {true};
        Fraction = Fraction * 10 + (C - u'0');
        Scale *= 10;
    }
    Fraction /= Scale;
    const long double Value = T[0] == u'-' ? Whole - Fraction : Whole + Fraction;
    return {false, static_cast<double>(Value), 4 * DBL_EPSILON * (std::fabs(Whole) + 2)};
}

// Runs F; true when it throws EConvertError. With Quoted, its message must quote that text.
template <typename TFunction>
bool ThrowsConvertError(TFunction F, std::optional<std::u16string_view> Quoted = std::nullopt) {
    try {
        F();
    } catch (const EConvertError& E) {
        Require(!Quoted || E.Message().find(u"'" + std::u16string(*Quoted) + u"'") != npos,
                "the conversion error quotes the text");
        return true;
    }
    return false;
}

// Messages name the function: the stack of a failed property shows only where it was checked.
void CheckDecimal(const TDecimal& Want, double Got, bool Threw, const char* ThrowsRight,
                  const char* ValueRight) {
    Require(Threw == Want.Throws, ThrowsRight);
    Require(Threw || std::fabs(Got - Want.Value) <= Want.Tolerance, ValueRight);
}

struct TFound {
    std::size_t Start = npos;  // of the value in the line
    std::size_t Length = 0;
    bool AtEnd = false;
};

// The value after the first " Key" + After of " " + Line.
TFound NaiveFind(std::u16string_view Key, std::u16string_view Line, std::u16string_view After) {
    const std::u16string Hay = u" " + std::u16string(Line);
    const std::size_t At = Hay.find(u" " + std::u16string(Key) + std::u16string(After));
    if (At == npos) return {};
    // Hay has one unit more than Line in front: At is where the key starts in Line.
    const std::size_t Start = At + Key.size() + After.size();
    const std::size_t End = std::min(Line.find(u' ', Start), Line.size());
    return {Start, End - Start, End == Line.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    const std::size_t KeyLength = In.Byte();
    const std::u16string Text = UnitsOf(In.Rest());

    // The parsers on the whole text.
    constexpr std::uint64_t Default = 0x5EED5EED5EED5EEDull;
    Require(ParseUInt64(Text, Default) == RefParseUInt64(Text, Default), "ParseUInt64");
    Require(ParseUInt64(Text, 0) == RefParseUInt64(Text, 0), "ParseUInt64 with default 0");

    const std::optional<std::int32_t> Want = RefStrToInt(Text);
    std::int32_t Got = 0;
    const bool Threw = ThrowsConvertError([&] { Got = StrToInt(Text); }, Text);
    Require(Threw == !Want.has_value(), "StrToInt throws exactly for text outside its rule");
    Require(Threw || Got == *Want, "StrToInt gives the value");

    double Decimal = 0;
    const bool DecimalThrew = ThrowsConvertError([&] { Decimal = ParseDecimal(Text); });
    CheckDecimal(RefParseDecimal(Text), Decimal, DecimalThrew,
                 "ParseDecimal throws exactly for a bad fraction", "ParseDecimal gives the value");

    const std::optional<TWide> Int64 = Int64Value(Text);
    for (const bool AtEnd : {false, true}) {
        const std::int64_t WantInt64 = Int64 ? static_cast<std::int64_t>(*Int64) : AtEnd ? -3 : 0;
        Require(Int64FromValue(Text, AtEnd) == WantInt64, "Int64FromValue");
    }

    // The look-ups.
    const std::u16string_view All = Text;
    const std::u16string_view Key = All.substr(0, KeyLength);
    const std::u16string_view Line = All.substr(Key.size());

    const TFound Item = NaiveFind(Key, Line, u"=");
    const std::u16string_view Value =
        Item.Start == npos ? std::u16string_view() : Line.substr(Item.Start, Item.Length);
    const bool Found = Item.Start != npos;
    Require(ExtractStringFrom(Key, Line) == (Found ? UnescapeText(Value) : u""),
            "ExtractStringFrom");
    const std::optional<TWide> ValueInt64 = Int64Value(Value);
    const std::int64_t WantInt64 = !Found       ? -1
                                   : ValueInt64 ? static_cast<std::int64_t>(*ValueInt64)
                                   : Item.AtEnd ? -3
                                                : 0;
    Require(ExtractInt64From(Key, Line) == WantInt64, "ExtractInt64From");
    Require(ExtractUInt64From(Key, Line) == (Found ? RefParseUInt64(Value, 0) : 0),
            "ExtractUInt64From");

    // Only the first " Key" counts for a fraction, whatever follows it.
    const TFound Bare = NaiveFind(Key, Line, u"");
    TDecimal WantFloat{false, -1, 0};
    if (Bare.Start != npos) {
        const bool Equals = Bare.Start < Line.size() && Line[Bare.Start] == u'=';
        WantFloat = {false, -2, 0};
        if (Equals) {
            const std::size_t Start = Bare.Start + 1;
            const std::size_t End = std::min(Line.find(u' ', Start), Line.size());
            WantFloat = RefParseDecimal(Line.substr(Start, End - Start));
        }
    }
    double Float = 0;
    const bool FloatThrew = ThrowsConvertError([&] { Float = ExtractFloatFrom(Key, Line); });
    CheckDecimal(WantFloat, Float, FloatThrew, "ExtractFloatFrom throws exactly for a bad fraction",
                 "ExtractFloatFrom gives -1, -2 or the value");
    return 0;
}
