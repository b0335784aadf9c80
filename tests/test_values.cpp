// Escaping, the UTF-8 decoders, the number parsers and value look-up in reply lines.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "query/errors.h"
#include "query/framer.h"
#include "query/messages.h"
#include "query/types.h"
#include "query/values.h"

// Counts heap allocations so that the re-use of TReplyEntry's storage can be checked.
namespace {
std::atomic<long> GAllocations{0};
}
// Kept out of line: inlined into a new-expression, GCC takes the free() for a mismatched pair.
[[gnu::noinline]] void* operator new(std::size_t Size) {
    GAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* P = std::malloc(Size == 0 ? 1 : Size)) return P;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* P) noexcept {
    std::free(P);
}
[[gnu::noinline]] void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}

namespace KestrunTS3A {
namespace {

using std::u16string;
using std::u16string_view;

// ---- Reference versions written the slow, literal way ----------------------------------------

u16string ReplaceAll(u16string Text, u16string_view From, u16string_view To) {
    u16string Out;
    std::size_t Pos = 0;
    for (std::size_t Hit; (Hit = Text.find(From, Pos)) != u16string::npos;
         Pos = Hit + From.size()) {
        Out.append(Text, Pos, Hit - Pos);
        Out += To;
    }
    Out.append(Text, Pos);
    return Out;
}

u16string EscapeByPasses(u16string Text) {
    const std::pair<u16string_view, u16string_view> Table[] = {
        {u"\\", u"\\\\"}, {u"/", u"\\/"},  {u" ", u"\\s"},  {u"|", u"\\p"},
        {u"\a", u"\\a"},  {u"\b", u"\\b"}, {u"\f", u"\\f"}, {u"\n", u"\\n"},
        {u"\r", u"\\r"},  {u"\t", u"\\t"}, {u"\v", u"\\v"}};
    for (auto [From, To] : Table) Text = ReplaceAll(Text, From, To);
    return Text;
}

struct TRefValue {
    bool Found = false;
    u16string Value;
    bool AtEnd = false;
};

// " " + Key + "=" searched in " " + Line, the value running to the next blank.
TRefValue RefLookup(u16string_view Key, u16string_view Line) {
    const u16string Hay = u" " + u16string(Line);
    const u16string Needle = u" " + u16string(Key) + u"=";
    const std::size_t Hit = Hay.find(Needle);
    if (Hit == u16string::npos) return {};
    const std::size_t Start = Hit + Needle.size();
    const std::size_t End = Hay.find(u' ', Start);
    return {true, Hay.substr(Start, End == u16string::npos ? u16string::npos : End - Start),
            End == u16string::npos};
}

std::int64_t RefInt64(u16string_view Key, u16string_view Line) {
    const TRefValue Ref = RefLookup(Key, Line);
    if (!Ref.Found) return -1;
    std::string Narrow(Ref.Value.begin(), Ref.Value.end());
    bool Ascii = true;
    for (char16_t C : Ref.Value) Ascii = Ascii && C < 128;
    // from_chars takes "-" but not "+"; a "+" must be followed by a digit.
    std::size_t Skip = 0;
    if (!Narrow.empty() && Narrow[0] == '+') {
        Skip = 1;
        if (Narrow.size() < 2 || Narrow[1] < '0' || Narrow[1] > '9') Ascii = false;
    }
    std::int64_t Value = 0;
    const char* First = Narrow.data() + Skip;
    const char* Last = Narrow.data() + Narrow.size();
    const auto [Ptr, Ec] = std::from_chars(First, Last, Value);
    if (Ascii && Ec == std::errc() && Ptr == Last && First != Last) return Value;
    return Ref.AtEnd ? -3 : 0;
}

std::optional<double> RefFloat(u16string_view Key, u16string_view Line) {
    const u16string Hay = u" " + u16string(Line);
    const std::size_t Hit = Hay.find(u" " + u16string(Key));
    if (Hit == u16string::npos) return -1.0;
    const std::size_t After = Hit + 1 + Key.size();
    if (After >= Hay.size() || Hay[After] != u'=') return -2.0;
    const std::size_t End = Hay.find(u' ', After + 1);
    try {
        return ParseDecimal(
            Hay.substr(After + 1, End == u16string::npos ? u16string::npos : End - After - 1));
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

std::optional<double> TryFloat(u16string_view Key, u16string_view Line) {
    try {
        return ExtractFloatFrom(Key, Line);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

// One char per byte, as the socket layer hands bytes to DecodeUtf8Chars.
u16string Widen(std::string_view Bytes) {
    u16string Wide;
    for (const char B : Bytes) Wide += static_cast<char16_t>(static_cast<unsigned char>(B));
    return Wide;
}

// Random texts over a small alphabet that holds every escaped character.
u16string RandomText(std::mt19937& Rng, std::size_t MaxLen) {
    static const u16string Alphabet = u"\\/ |\a\b\f\n\r\t\vaspnx\u00e4\u0173";
    u16string Text(Rng() % (MaxLen + 1), u'\0');
    for (auto& C : Text) C = Alphabet[Rng() % Alphabet.size()];
    return Text;
}

// Reply-like lines built so that the tricky shapes come up often: repeated keys, keys that
// prefix others, bare keys, "==", "|", escapes, empty values, doubled blanks.
u16string RandomReplyLine(std::mt19937& Rng) {
    static const u16string_view Keys[] = {u"a", u"ab", u"b", u"abc", u"cid", u"", u"x"};
    static const u16string_view Values[] = {u"",
                                            u"1",
                                            u"-1",
                                            u"+2",
                                            u"12a",
                                            u"0",
                                            u"007",
                                            u"=",
                                            u"x=y",
                                            u"|",
                                            u"1|2",
                                            u"a\\sb",
                                            u"\\p",
                                            u"\\",
                                            u"2.5",
                                            u"-0.25",
                                            u"-",
                                            u"+",
                                            u"1.0000000001",
                                            u"9223372036854775807",
                                            u"9223372036854775808",
                                            u"-9223372036854775808",
                                            u"18446744073709551615",
                                            u"18446744073709551616"};
    auto Key = [&] { return u16string(Keys[Rng() % std::size(Keys)]); };
    auto Value = [&] { return u16string(Values[Rng() % std::size(Values)]); };
    u16string Line;
    if (Rng() % 8 == 0) Line += u' ';
    const int Items = static_cast<int>(Rng() % 7);
    for (int i = 0; i < Items; ++i) {
        if (i > 0) {
            const unsigned Sep = Rng() % 10;
            Line += Sep == 0 ? u"  " : Sep == 1 ? u"|" : u" ";
        }
        const unsigned Shape = Rng() % 10;
        if (Shape == 0) {
            Line += Key();  // bare key
        } else if (Shape == 1) {
            Line += Key() + u"==" + Value();
        } else if (Shape == 2) {
            Line += u"=" + Value();
        } else if (Shape == 3) {
            Line += Key() + Value() + u"=" + Value();  // key glued to a value
        } else {
            Line += Key() + u"=" + Value();
        }
    }
    if (Rng() % 8 == 0) Line += u' ';
    return Line;
}

const u16string_view LookupKeys[] = {u"",   u"a",    u"ab", u"b", u"abc", u"cid", u"x",
                                     u"c",  u"abcd", u"a=", u"=", u"==",  u"a=1", u" a",
                                     u"a ", u"a b",  u" ",  u"|", u"1|2", u"x=y", u"\\sb"};

// ---- Escaping ------------------------------------------------------------------------------

TEST(Escape, WritesEveryEscapedCharacterAsItsPair) {
    EXPECT_EQ(EscapeText(u"\\/ |\a\b\f\n\r\t\v"), u"\\\\\\/\\s\\p\\a\\b\\f\\n\\r\\t\\v");
    EXPECT_EQ(EscapeText(u"Lobby A|x\\s"), u"Lobby\\sA\\px\\\\s");
    EXPECT_EQ(EscapeText(u"plain_text-1.\u00e4\u4e2d\u0173\u017c"),
              u"plain_text-1.\u00e4\u4e2d\u0173\u017c");
    EXPECT_EQ(EscapeText(u""), u"");
}

TEST(Escape, EqualsTheReplaceAllPassesAndUnescapeUndoesIt) {
    std::mt19937 Rng(1234);
    for (int n = 0; n < 2000; ++n) {
        const u16string Text = RandomText(Rng, 24);
        const u16string Escaped = EscapeText(Text);
        ASSERT_EQ(Escaped, EscapeByPasses(Text));
        ASSERT_EQ(UnescapeText(Escaped), Text);
    }
}

TEST(Unescape, DecodesPairsLeftToRightAndKeepsAnythingElse) {
    const std::pair<u16string_view, u16string_view> Cases[] = {
        {u"\\\\\\/\\s\\p\\a\\b\\f\\n\\r\\t\\v", u"\\/ |\a\b\f\n\r\t\v"},
        {u"Lobby\\sA", u"Lobby A"},
        {u"\\\\n", u"\\n"},    // the produced backslash is not read again
        {u"\\\\\\", u"\\\\"},  // pair, then a lone backslash at the end
        {u"a\\", u"a\\"},
        {u"\\x\\q\\S\\\u00e4", u"\\x\\q\\S\\\u00e4"},
        {u"\\\u0173\\\u0170", u"\\\u0173\\\u0170"},  // 's' and 'p' plus 0x100 are no escapes
        {u"\\x\\s", u"\\x "},
        {u"\\\\\\\\", u"\\\\"},
        {u"", u""},
        {u"no escapes", u"no escapes"},
    };
    for (auto [In, Out] : Cases)
        EXPECT_EQ(UnescapeText(In), Out) << std::string(In.begin(), In.end());
}

// ---- The reply decoder ----------------------------------------------------------------------

TEST(DecodeUtf8, Bytes) {
    const std::pair<std::string_view, u16string_view> Cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA4", u"\u00e4"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"x\xC3", u"x"},              // lone lead at the end dropped
        {"\xE2\x82", u"\u0082"},      // cut short: two-byte formula
        {"\xF0\x9F\x98", u"\u07D8"},  // cut short: three-byte formula
        {"\xE0\xA0", u"\uFFFD"},      // ... but never to an ASCII character
        // A byte below 0x80 is never a continuation: it ends the sequence before it.
        {"\xC3\x41z", u"Az"},
        {"\x80\x41", u"A"},
        {"x\xF0\n\r", u"x\n\r"},
        {"\xE1\xBC\x20", u"\uFFFD "},  // would be "|" read as a two-byte form
        {"\xE2\x82\xAC\xE2\x82|", u"\u20ac\u0082|"},
        // Overlong forms do not alias the characters they encode.
        {"\xC1\xBC", u"\uFFFD"},
        {"\xC0\xA0", u"\uFFFD"},
        {"\xE0\x80\xAF", u"\uFFFD"},
        {"\xE0\x9F\xBF", u"\uFFFD"},
        {"\xF0\x80\x80\x80", u"\uFFFD"},
        {"\xF0\x8F\xBF\xBF", u"\uFFFD"},
        {"\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", u"\u0080\u0800\xD800\xDC00"},
        {"\xFF\xBF\xBF\xBF", u"\xDBBF\xDFFF"},
        {"", u""},
    };
    for (auto [In, Out] : Cases) {
        EXPECT_EQ(DecodeUtf8Bytes(In), Out);
        EXPECT_EQ(DecodeUtf8Chars(Widen(In)), Out);
    }
    // A sequence right at the end of a long ASCII run, and a cut one across it.
    const std::string Run(37, 'a');
    EXPECT_EQ(DecodeUtf8Bytes(Run + "\xC3\xA4"), u16string(37, u'a') + u"\u00e4");
    EXPECT_EQ(DecodeUtf8Bytes(Run + "\xC3"), u16string(37, u'a'));
}

TEST(DecodeUtf8, CharsClassifyByTheLowByteAndCopyWholeUnits) {
    EXPECT_EQ(DecodeUtf8Chars(u"\u0141\u4e2d"), u"\u0141\u4e2d");  // low bytes 0x41, 0x2D
    EXPECT_EQ(DecodeUtf8Chars(u"\u01C3\u00A4"), u"\u00e4");
    EXPECT_EQ(DecodeUtf8Chars(u"\u00C3\u01A4"), u"\u00e4");
    EXPECT_EQ(DecodeUtf8Chars(u"\u01F0\u009F\u0098\u0080"), u"\xD83D\xDE00");
    EXPECT_EQ(DecodeUtf8Chars(u"a\u01C3"), u"a");
}

TEST(DecodeUtf8, BulkPathAgreesWithTheCharForm) {
    std::mt19937 Rng(77);
    const std::string_view Pieces[] = {"a",
                                       "bcdefghijklmnop",
                                       "0123, 4567;89=",
                                       "\xC3\xA4",
                                       "\xE2\x82\xAC",
                                       "\xF0\x9F\x98\x80",
                                       "\xC3",
                                       "\xE2",
                                       "\xF0\x9F",
                                       "\x80",
                                       "\xBF"};
    for (int n = 0; n < 3000; ++n) {
        std::string Raw;
        const int Count = static_cast<int>(Rng() % 12);
        for (int k = 0; k < Count; ++k) Raw += Pieces[Rng() % std::size(Pieces)];
        ASSERT_EQ(DecodeUtf8Bytes(Raw), DecodeUtf8Chars(Widen(Raw)));
    }
}

// ---- Edge conversion ------------------------------------------------------------------------

TEST(Utf8Edge, EncodesAndDecodesProperly) {
    const u16string Text = u"A\u00e4\u20ac\xD83D\xDE00";
    const std::string Bytes = "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(Utf16ToUtf8(Text), Bytes);
    EXPECT_EQ(Utf8ToUtf16(Bytes), Text);
    // Lone surrogates become U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(u"\xD83Dx\xDE00"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

TEST(Utf8Edge, MalformedInputGivesReplacementCharacters) {
    const std::pair<std::string_view, u16string_view> Cases[] = {
        {"a\xC3", u"a\uFFFD"},
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\x80\xFF", u"\uFFFD\uFFFD"},
    };
    for (auto [In, Out] : Cases) EXPECT_EQ(Utf8ToUtf16(In), Out);
}

// Well-formed is what the strict decoder gives back unchanged: the malformed cases above, cut
// sequences, and the edges of each range.
TEST(Utf8Edge, IsUtf8AcceptsExactlyWhatRoundTrips) {
    const std::string_view Cases[] = {
        "",
        "plain ascii text",
        "\xC3\xA4",
        "\xE2\x98\x85",
        "\xF0\x9F\x8E\xAE",
        "\xEF\xBF\xBF",
        "\xF4\x8F\xBF\xBF",
        "\xC2\x80",
        "a\xC3",
        "\xE2\x82x",
        "\xC0\xAF",
        "\xC1\xBF",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xED\x9F\xBF",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\x80",
        "\xFF",
        "12345678\xC3\xA4",
        "1234567\xC3\xA4",
    };
    for (const std::string_view In : Cases) {
        EXPECT_EQ(IsUtf8(In), Utf16ToUtf8(Utf8ToUtf16(In)) == In) << In;
    }
}

// Over bytes, escapes are undone in place of their pair and anything else is kept; on UTF-8 it
// gives the UTF-8 of the text's unescaping.
TEST(Unescape, BytesGiveTheUtf8OfTheText) {
    const std::string_view Cases[] = {
        "\\\\\\/\\s\\p\\a\\b\\f\\n\\r\\t\\v",
        "Lobby\\sA",
        "\\\\n",
        "\\\\\\",
        "a\\",
        "\\x\\q\\S\\\xC3\xA4",
        "long\\splain\\stext\\swith\\sblanks\\sand\\/slashes\\",
        "",
        "J\xC3\xBCrgen\\s\xE2\x98\x85\\p12345678",
    };
    for (const std::string_view In : Cases) {
        std::string Out = "old content";
        UnescapeBytesInto(In, Out);
        EXPECT_EQ(Out, Utf16ToUtf8(UnescapeText(Utf8ToUtf16(In)))) << In;
    }
}

TEST(Utf8Edge, RoundTripsEveryPlane) {
    std::mt19937 Rng(5);
    for (int n = 0; n < 500; ++n) {
        std::u32string Points;
        for (int k = 0; k < 8; ++k) {
            const std::uint32_t Ranges[] = {0x80, 0x800, 0x10000, 0x110000};
            std::uint32_t C = Rng() % Ranges[Rng() % 4];
            if (C >= 0xD800 && C <= 0xDFFF) C = 0xE000;
            Points += static_cast<char32_t>(C);
        }
        u16string Text;
        for (char32_t C : Points) {
            if (C >= 0x10000) {
                Text += static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10));
                Text += static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF));
            } else {
                Text += static_cast<char16_t>(C);
            }
        }
        ASSERT_EQ(Utf8ToUtf16(Utf16ToUtf8(Text)), Text);
        // The reply decoder reads well-formed UTF-8 the same way.
        ASSERT_EQ(DecodeUtf8Bytes(Utf16ToUtf8(Text)), Text);
    }
}

// ---- Numbers --------------------------------------------------------------------------------

class ConvertMessage : public ::testing::Test {
  protected:
    void SetUp() override { SetMessage(TMessageId::InvalidInteger, u"bad:%s"); }
    void TearDown() override { ResetMessages(); }
    template <typename F>
    u16string Thrown(F&& Call) {
        try {
            Call();
        } catch (const EConvertError& E) {
            return E.Message();
        }
        return u"<no throw>";
    }
};

TEST(ParseUInt64, DigitsWrapOthersGiveDefault) {
    const std::tuple<u16string_view, std::uint64_t> Cases[] = {
        {u"", 0},
        {u"0", 0},
        {u"42", 42},
        {u"18446744073709551615", UINT64_MAX},
        {u"18446744073709551616", 0},
        {u"18446744073709551617", 1},
        {u"12a", 7},
        {u"-1", 7},
        {u"+1", 7},
        {u" 1", 7},
        {u"\u0661", 7},  // a digit of another script
    };
    for (auto [Text, Want] : Cases) EXPECT_EQ(ParseUInt64(Text, 7), Want);
}

TEST_F(ConvertMessage, StrToInt) {
    const std::tuple<u16string_view, std::int32_t> Good[] = {
        {u"0", 0},
        {u"-0", 0},
        {u"+7", 7},
        {u"007", 7},
        {u"2147483647", INT32_MAX},
        {u"-2147483648", INT32_MIN},
        {u"$1F", 31},
        {u"0x1f", 31},
        {u"0XFF", 255},
        {u"$7FFFFFFF", INT32_MAX},
        {u"$FFFFFFFF", -1},
        {u"0x80000000", INT32_MIN},
        {u"000000000000000000000012", 12},
    };
    for (auto [Text, Want] : Good) EXPECT_EQ(StrToInt(Text), Want);
    const u16string_view Bad[] = {
        u"",      u"+",  u"-", u"2147483648", u"-2147483649", u" 1",  u"1 ",
        u"1.0",   u"0x", u"$", u"$G",         u"$100000000",  u"+-1", u"99999999999999999999999",
        u"\u0661"};
    for (auto Text : Bad) EXPECT_EQ(Thrown([&] { StrToInt(Text); }), u"bad:" + u16string(Text));
}

TEST_F(ConvertMessage, ParseDecimal) {
    const std::tuple<u16string_view, double> Cases[] = {
        {u"2.5", 2.5}, {u"-0.25", -0.25},   {u"7", 7.0},
        {u"-7", -7.0}, {u"x", -1.0},        {u"", -1.0},
        {u"-", -1.0},  {u"$10", 16.0},      {u"3.", 3.0},
        {u".5", 0.5},  {u"-.5", -0.5},      {u"-3.5", -3.5},
        {u"x.5", 0.5}, {u"12.125", 12.125}, {u"1.999999999", 1.999999999},
    };
    for (auto [Text, Want] : Cases) EXPECT_DOUBLE_EQ(ParseDecimal(Text), Want);
    // The fraction passes through 1 + f, so tiny fractions keep only absolute precision.
    EXPECT_NEAR(ParseDecimal(u"1.05"), 1.05, 1e-12);
    EXPECT_NEAR(ParseDecimal(u"0.000000001"), 1e-9, 1e-15);
    // The digits after the point go through StrToInt behind a "1".
    EXPECT_EQ(Thrown([] { ParseDecimal(u"1.0000000001"); }), u"bad:10000000001");
    EXPECT_EQ(Thrown([] { ParseDecimal(u"1.5x"); }), u"bad:15x");
    EXPECT_EQ(Thrown([] { ParseDecimal(u"1.2.3"); }), u"bad:12.3");
    EXPECT_EQ(Thrown([] { ParseDecimal(u"1.-5"); }), u"bad:1-5");
    EXPECT_EQ(Thrown([] { ParseDecimal(u"1. 5"); }), u"bad:1 5");
    EXPECT_EQ(Thrown([] { ParseDecimal(u"0." + u16string(2000, u'1')); }),
              u"bad:" + u16string(1338, u'1'));
}

// ---- Look-up in reply lines -----------------------------------------------------------------

TEST(Extract, StringAndNumbers) {
    const u16string_view Channel = u"cid=1 name=Lobby\\sA channel_order=0";
    EXPECT_EQ(ExtractStringFrom(u"name", Channel), u"Lobby A");
    EXPECT_EQ(ExtractStringFrom(u"id", u"cid=1"), u"");
    EXPECT_EQ(ExtractStringFrom(u"a", u"a=b=c|d=e f=g"), u"b=c|d=e");
    EXPECT_EQ(ExtractInt64From(u"cid", u"xcid=5 cid=7"), 7);
    EXPECT_EQ(ExtractInt64From(u"cid", Channel), 1);

    const std::tuple<u16string_view, std::int64_t> Int64Cases[] = {
        {u"count=abc", -3},
        {u"count=abc x=1", 0},
        {u"x=1", -1},
        {u"count=", -3},
        {u"count= x=1", 0},
        {u"count=-12", -12},
        {u"count=+5", 5},
        {u"count=1|count=2", -3},
        {u"count=9223372036854775807", INT64_MAX},
        {u"count=-9223372036854775808", INT64_MIN},
        {u"count=9223372036854775808", -3},
        {u"count=5 count=6", 5},
        {u"count=0x10", -3},
    };
    for (auto [Line, Want] : Int64Cases) {
        EXPECT_EQ(ExtractInt64From(u"count", Line), Want) << std::string(Line.begin(), Line.end());
        EXPECT_EQ(ExtractInt64From(u"count", Utf16ToUtf8(Line)), Want)
            << std::string(Line.begin(), Line.end());
    }
    // Bytes that the decoder drops or replaces count as they do in the decoded text (in octal
    // where a digit follows: a hex escape would swallow it).
    const std::tuple<std::string_view, std::int64_t> ByteCases[] = {
        {"cou\x80nt=5", 5}, {"count=\303\2517", -3}, {"x=\xFF count=7", 7},
        {"\303count=8", 8}, {"count=4\x80 x=1", 4},
    };
    for (auto [Line, Want] : ByteCases) {
        EXPECT_EQ(ExtractInt64From(u"count", Line), Want) << Line;
        EXPECT_EQ(ExtractInt64From(u"count", u16string_view(DecodeUtf8Bytes(Line))), Want) << Line;
    }
    // A key that the byte index cannot hold is looked up in the decoded line.
    EXPECT_EQ(ExtractInt64From(u"z\u00e4hl", std::string_view("z\xC3\xA4hl=3")), 3);

    const std::tuple<u16string_view, std::uint64_t> UInt64Cases[] = {
        {u"v=18446744073709551615", UINT64_MAX},
        {u"v=12a", 0},
        {u"v=", 0},
        {u"w=3", 0},
        {u"v=3 w=4", 3},
    };
    for (auto [Line, Want] : UInt64Cases) EXPECT_EQ(ExtractUInt64From(u"v", Line), Want);
}

TEST(Extract, FloatLooksOnlyAtTheFirstKeyPrefix) {
    const std::tuple<u16string_view, double> Cases[] = {
        {u"speedlimit=5 speed=2", -2.0},
        {u"speed x=1 speed=3", -2.0},
        {u"a=1 speed", -2.0},
        {u"a=1", -1.0},
        {u"xspeed=3", -1.0},
        {u"speed=2.5", 2.5},
        {u"a=1 speed=-0.25 b", -0.25},
        {u"speed=", -1.0},
        {u"speed=4", 4.0},
    };
    for (auto [Line, Want] : Cases) EXPECT_DOUBLE_EQ(ExtractFloatFrom(u"speed", Line), Want);
    EXPECT_THROW(ExtractFloatFrom(u"speed", u"speed=1.0000000001"), EConvertError);
}

TEST(Extract, AgreesWithTheLiteralSearch) {
    std::mt19937 Rng(2024);
    for (int n = 0; n < 3000; ++n) {
        const u16string Line = RandomReplyLine(Rng);
        for (auto Key : LookupKeys) {
            const TRefValue Ref = RefLookup(Key, Line);
            SCOPED_TRACE("key '" + std::string(Key.begin(), Key.end()) + "' line '" +
                         std::string(Line.begin(), Line.end()) + "'");
            ASSERT_EQ(ExtractStringFrom(Key, Line), Ref.Found ? UnescapeText(Ref.Value) : u"");
            ASSERT_EQ(ExtractInt64From(Key, Line), RefInt64(Key, Line));
            ASSERT_EQ(ExtractUInt64From(Key, Line), Ref.Found ? ParseUInt64(Ref.Value, 0) : 0);
            ASSERT_EQ(TryFloat(Key, Line), RefFloat(Key, Line));
        }
    }
}

TEST(SplitEntries, KeepsInnerEmptiesDropsTheTrailingOne) {
    using TList = std::vector<u16string_view>;
    const std::pair<u16string_view, TList> Cases[] = {
        {u"", {}},
        {u"a", {u"a"}},
        {u"a|b", {u"a", u"b"}},
        {u"a||b", {u"a", u"", u"b"}},
        {u"a|", {u"a"}},
        {u"|", {u""}},
        {u"a|b|", {u"a", u"b"}},
        {u"||", {u"", u""}},
        {u"|a", {u"", u"a"}},
    };
    for (const auto& [Line, Want] : Cases) EXPECT_EQ(SplitEntries(Line), Want);
}

// ---- The indexed entry ------------------------------------------------------------------------

TEST(ReplyEntry, GivesTheResultsOfTheExtractFunctions) {
    std::mt19937 Rng(99);
    TReplyEntry Entry;  // one object for all lines, so stale index data would show
    for (int n = 0; n < 5000; ++n) {
        const u16string Line = RandomReplyLine(Rng);
        Entry.Assign(Line);
        ASSERT_EQ(Entry.Line(), Line);
        for (auto Key : LookupKeys) {
            SCOPED_TRACE("key '" + std::string(Key.begin(), Key.end()) + "' line '" +
                         std::string(Line.begin(), Line.end()) + "'");
            ASSERT_EQ(Entry.String(Key), ExtractStringFrom(Key, Line));
            ASSERT_EQ(Entry.Int64(Key), ExtractInt64From(Key, Line));
            ASSERT_EQ(Entry.UInt64(Key), ExtractUInt64From(Key, Line));
        }
    }
}

TEST(ReplyEntry, ColumnsOfAnEntryAndOfAnEmptyOne) {
    const u16string Line = u"clid=5 client_nickname=Max\\sM\u00fcller client_away=1 flag=2 cid=";
    TReplyEntry Entry(Line);
    EXPECT_EQ(Entry.Int64(u"clid"), 5);
    EXPECT_EQ(Entry.String(u"client_nickname"), u"Max M\u00fcller");
    EXPECT_TRUE(Entry.Boolean(u"client_away"));
    EXPECT_FALSE(Entry.Boolean(u"flag"));
    EXPECT_EQ(Entry.Byte(u"missing"), 255);
    EXPECT_EQ(Entry.Int64(u"cid"), -3);
    EXPECT_DOUBLE_EQ(Entry.Float(u"flag"), 2.0);

    const TReplyEntry Empty;
    EXPECT_EQ(Empty.Int64(u"clid"), -1);
    EXPECT_EQ(Empty.String(u"clid"), u"");
    EXPECT_EQ(Empty.UInt64(u"clid"), 0u);
    EXPECT_EQ(Empty.Int64(u""), -1);
    EXPECT_EQ(Empty.Int64({}), -1);

    TReplyEntry EmptyKey(u"=4 a=5");
    EXPECT_EQ(EmptyKey.Int64({}), 4);
    EXPECT_EQ(EmptyKey.Int64(u"a"), 5);
    EmptyKey.Assign({});
    EXPECT_EQ(EmptyKey.Int64({}), -1);
}

// Keys learned from one line must not answer for the next; a line of a hundred keys makes the
// index grow while it reads.
TEST(ReplyEntry, ForgetsTheKeysOfTheLineBefore) {
    u16string Long;
    for (int k = 0; k < 100; ++k) {
        const std::string Item = "field_" + std::to_string(k) + "=" + std::to_string(k) + " ";
        Long.append(Item.begin(), Item.end());
    }
    Long += u"field_7=duplicate";
    TReplyEntry Entry(Long);
    for (int k = 0; k < 100; ++k) {
        const std::string Key = "field_" + std::to_string(k);
        ASSERT_EQ(Entry.Int64(u16string(Key.begin(), Key.end())), k) << Key;
    }
    const u16string Short = u"field_3=x field_99 other=5";
    Entry.Assign(Short);
    EXPECT_EQ(Entry.Int64(u"field_0"), -1);
    EXPECT_EQ(Entry.String(u"field_3"), u"x");
    EXPECT_EQ(Entry.Int64(u"field_99"), -1);  // a bare item has no value
    EXPECT_EQ(Entry.Int64(u"other"), 5);
    EXPECT_EQ(Entry.Int64(u"field_7"), -1);
}

TEST(ReplyEntry, ReusesItsStorageOnceWarm) {
    std::vector<u16string> Lines;
    for (int n = 0; n < 50; ++n) {
        u16string Line;
        for (int k = 0; k < 30; ++k) {
            const std::string Item = "key_" + std::to_string(k) + "=" + std::to_string(n * k) + " ";
            Line.append(Item.begin(), Item.end());
        }
        Lines.push_back(Line);
    }
    TReplyEntry Entry;
    Entry.Assign(Lines[0]);
    std::int64_t Sum = 0;
    const long Before = GAllocations.load();
    for (const auto& Line : Lines) {
        Entry.Assign(Line);
        Sum += Entry.Int64(u"key_7");
    }
    EXPECT_EQ(GAllocations.load() - Before, 0);
    EXPECT_EQ(Sum, 7 * (49 * 50 / 2));
}

}  // namespace
// ---- Streams and key sets, as the session and the list fills use them --------------------------

namespace {

// Random bytes rich in what the decoder and the framer care about: lead bytes of every length,
// stray continuation bytes, LF and CR.
std::string RandomBytes(std::mt19937& Rng, std::size_t Length) {
    static const unsigned char Pool[] = {'a',  'b',  ' ',  '\n', '\r', 0x80, 0xBF, 0xC3,
                                         0xA4, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0xFF,
                                         '|',  '=',  0xC0, 0xC1, 0xE0, 0x90, 0xA0};
    std::string Bytes(Length, '\0');
    for (auto& B : Bytes) B = static_cast<char>(Pool[Rng() % sizeof Pool]);
    // Long ASCII runs take the block path of the decoder.
    if (Length > 40 && Rng() % 2) Bytes.replace(Rng() % (Length - 34), 34, std::string(34, 'k'));
    return Bytes;
}

// The lines that a reply's text is cut into: the final LF CR dropped, every other LF CR pair
// ending a line, a last line without a break a line too, an empty remainder after a break not.
std::vector<u16string> CutText(u16string Text) {
    Text.resize(Text.size() - 2);
    std::vector<u16string> Lines;
    std::size_t Start = 0;
    for (std::size_t At = Text.find(u"\n\r"); At != u16string::npos;
         At = Text.find(u"\n\r", Start)) {
        Lines.push_back(Text.substr(Start, At - Start));
        Start = At + 2;
    }
    if (Start < Text.size() || Lines.empty()) Lines.push_back(Text.substr(Start));
    return Lines;
}

// Feeds a reply to the framer in random pieces and returns its lines as text.
std::vector<u16string> FramedLines(TReplyFramer& F, const std::string& Reply, std::mt19937& Rng,
                                   std::size_t MaxPiece) {
    F.Reset();
    for (std::size_t At = 0; At < Reply.size();) {
        const std::size_t Piece = std::min<std::size_t>(Reply.size() - At, 1 + Rng() % MaxPiece);
        const std::size_t Taken = F.Feed(std::string_view(Reply).substr(At, Piece));
        EXPECT_EQ(Taken, Piece);
        At += Piece;
    }
    EXPECT_TRUE(F.Complete());
    TReplyLines Lines;
    F.TakeLines(Lines);
    return Lines.Text();
}

}  // namespace

// A reply is cut into lines as bytes and decoded line by line: the lines must be those of the
// whole reply decoded and then cut, wherever the pieces fell and whatever the bytes hold.
TEST(ReplyFramer, LinesAreTheCutTextOfTheWholeReply) {
    std::mt19937 Rng(7);
    TReplyFramer F;
    // A lone byte of 0x80 or more decodes to nothing: between LF and CR it leaves a line break
    // in the text, and alone after the last break it leaves no line.
    const std::pair<std::string, std::vector<u16string>> Cases[] = {
        {"a=1\n\xC3\rb=2\n\rerror id=0 msg=ok\n\r", {u"a=1", u"b=2", u"error id=0 msg=ok"}},
        {"a\n\xC3\xA4\rb\n\rerror id=0\n\r", {u"a\n\u00E4\rb", u"error id=0"}},
        {"error id=0 \n\xC3\r\xFF\n\r", {u"error id=0 "}},
        {"error id=0 \n\xC3\r\xFF\xFF\n\r", {u"error id=0 ", u"\u07FF"}},
    };
    for (const auto& [Reply, Want] : Cases) {
        EXPECT_EQ(CutText(DecodeUtf8Bytes(Reply)), Want);
        EXPECT_EQ(FramedLines(F, Reply, Rng, 9), Want);
    }
    for (int n = 0; n < 3000; ++n) {
        const std::string Reply = RandomBytes(Rng, Rng() % 90) + "\n\rerror id=0 msg=ok\n\r";
        ASSERT_EQ(FramedLines(F, Reply, Rng, 9), CutText(DecodeUtf8Bytes(Reply))) << "reply " << n;
    }
}

// Megabytes of reply are kept in blocks past the framer's first buffer and joined at the end; the
// lines must not change, also when the storage of the reply before is reused.
TEST(ReplyFramer, LargeRepliesGiveTheLinesOfTheWhole) {
    std::mt19937 Rng(3);
    std::string Reply;
    while (Reply.size() < (std::size_t{5} << 20)) {
        Reply += std::string(Rng() % 300, 'x');
        Reply += RandomBytes(Rng, Rng() % 12);
    }
    Reply += "\n\rerror id=0 msg=ok\n\r";
    const std::vector<u16string> Want = CutText(DecodeUtf8Bytes(Reply));
    TReplyFramer F;
    for (int Round = 0; Round < 2; ++Round) ASSERT_EQ(FramedLines(F, Reply, Rng, 70000), Want);
    // Small buffer and blocks: the switch to blocks falls inside small replies.
    TReplyFramer Small(64, 32);
    for (int n = 0; n < 300; ++n) {
        const std::string Short = RandomBytes(Rng, Rng() % 300) + "\n\rerror id=0 msg=ok\n\r";
        ASSERT_EQ(FramedLines(Small, Short, Rng, 40), CutText(DecodeUtf8Bytes(Short))) << n;
    }
}

// Hostile bytes cannot forge structure: the ASCII characters of the text are exactly the ASCII
// bytes of the input, in order (none swallowed by a sequence, none made up by one).
TEST(DecodeUtf8, AsciiOfTheTextIsTheAsciiOfTheBytes) {
    std::mt19937 Rng(11);
    for (int n = 0; n < 3000; ++n) {
        const std::string Bytes = RandomBytes(Rng, Rng() % 60);
        std::u16string WantAscii, GotAscii;
        for (const char B : Bytes) {
            if (static_cast<unsigned char>(B) < 0x80) WantAscii += static_cast<char16_t>(B);
        }
        for (const char16_t C : DecodeUtf8Bytes(Bytes)) {
            if (C < 0x80) GotAscii += C;
        }
        ASSERT_EQ(GotAscii, WantAscii) << "input " << n;
    }
}

TEST(KeySet, GivesTheResultsOfTheExtractFunctions) {
    std::mt19937 Rng(11);
    TKeySet Keys;
    for (auto Key : LookupKeys) Keys.Add(Key);
    EXPECT_EQ(Keys.Add(LookupKeys[1]), 1u);  // a key added twice keeps its index
    std::vector<TKeySet::TValue> Values;
    u16string Previous;
    for (int n = 0; n < 4000; ++n) {
        // Runs of lines of one shape, as in a list reply, and shapes that change between lines,
        // so that both the guessed and the looked-up keys are checked.
        const u16string Line = (n % 3 != 0 && !Previous.empty()) ? Previous : RandomReplyLine(Rng);
        Previous = Line;
        Keys.Scan(Line, Values);
        for (std::size_t k = 0; k < std::size(LookupKeys); ++k) {
            const u16string_view Key = LookupKeys[k];
            SCOPED_TRACE("key '" + std::string(Key.begin(), Key.end()) + "' line '" +
                         std::string(Line.begin(), Line.end()) + "'");
            const TKeySet::TValue& V = Values[k];
            ASSERT_EQ(V.Found ? UnescapeText(V.Text) : u"", ExtractStringFrom(Key, Line));
            ASSERT_EQ(V.Found ? Int64FromValue(V.Text, V.AtEnd) : -1, ExtractInt64From(Key, Line));
            ASSERT_EQ(V.Found ? ParseUInt64(V.Text, 0) : 0, ExtractUInt64From(Key, Line));
        }
    }
}

}  // namespace KestrunTS3A
