// The ServerQuery escaping of parameter text and its inverse for reply values.
#include <array>
#include <cstring>
#include <type_traits>

#include "query/value_search.h"
#include "query/values.h"

namespace KestrunTS3A {
using namespace Detail;

namespace {

// The letter written after a backslash for each character that must be escaped; 0 = kept as is.
constexpr std::array<char16_t, 128> MakeEscapeTable() {
    std::array<char16_t, 128> T{};
    T[u'\\'] = u'\\';
    T[u'/'] = u'/';
    T[u' '] = u's';
    T[u'|'] = u'p';
    T[7] = u'a';
    T[8] = u'b';
    T[12] = u'f';
    T[10] = u'n';
    T[13] = u'r';
    T[9] = u't';
    T[11] = u'v';
    return T;
}
constexpr auto EscapeTable = MakeEscapeTable();
char16_t EscapeLetter(char16_t C) {
    return C < 128 ? EscapeTable[C] : char16_t(0);
}

// What a backslash followed by C stands for; 0 when the pair is not an escape.
constexpr std::array<char16_t, 128> MakeUnescapeTable() {
    std::array<char16_t, 128> T{};
    T[u'\\'] = u'\\';
    T[u'/'] = u'/';
    T[u's'] = u' ';
    T[u'p'] = u'|';
    T[u'a'] = 7;
    T[u'b'] = 8;
    T[u'f'] = 12;
    T[u'n'] = 10;
    T[u'r'] = 13;
    T[u't'] = 9;
    T[u'v'] = 11;
    return T;
}
constexpr auto UnescapeTable = MakeUnescapeTable();

}  // namespace

std::u16string EscapeText(TView Value) {
    // Sized exactly first, so that the copy loop writes through a plain pointer.
    std::size_t Extra = 0;
    for (const char16_t C : Value) Extra += EscapeLetter(C) != 0;
    if (Extra == 0) return std::u16string(Value);
    std::u16string Out(Value.size() + Extra, u'\0');
    // Blanks come every few chars in user text, too irregular for a branch: write both slots
    // and advance by one or two. A plain last char puts its 0 on the terminator, which is
    // allowed because it is the terminator's own value.
    char16_t* O = Out.data();
    for (const char16_t C : Value) {
        const char16_t Letter = EscapeLetter(C);
        O[0] = Letter != 0 ? u'\\' : C;
        O[1] = Letter;
        O += 1 + (Letter != 0);
    }
    return Out;
}

std::u16string UnescapeText(TView Value) {
    std::u16string Out;
    UnescapeInto(Value, Out);
    return Out;
}

namespace {

// The unescaping loop over UTF-16 units or over ASCII bytes, which it widens as it copies.
template <typename TUnit>
void UnescapeUnits(const TUnit* S, std::size_t N, std::size_t i, std::u16string& Out) {
    constexpr TUnit Backslash = static_cast<TUnit>('\\');
    Out.resize(N);  // never grows: each pair becomes one char
    char16_t* O = Out.data();
    const auto CopyPlain = [&](std::size_t From, std::size_t To) {
        if constexpr (std::is_same_v<TUnit, char16_t>) {
            std::memcpy(O, S + From, (To - From) * sizeof(char16_t));
            O += To - From;
        } else {
            for (std::size_t k = From; k < To; ++k) *O++ = static_cast<unsigned char>(S[k]);
        }
    };
    std::size_t Copied = 0;  // S[Copied, i) is plain text still to copy
    while (i < N) {
        CopyPlain(Copied, i);
        const auto Next = i + 1 < N ? static_cast<std::make_unsigned_t<TUnit>>(S[i + 1]) : 0u;
        const char16_t Meaning = Next != 0 && Next < 128 ? UnescapeTable[Next] : char16_t(0);
        if (Meaning != 0) {
            *O++ = Meaning;
            Copied = i + 2;
        } else {
            // Not an escape: the backslash stays and the next char is looked at on its own.
            *O++ = u'\\';
            Copied = i + 1;
        }
        i = FindUnit(S, Copied, N, Backslash);
    }
    CopyPlain(Copied, N);
    Out.resize(static_cast<std::size_t>(O - Out.data()));
}

}  // namespace

void UnescapeInto(TView Value, std::u16string& Out) {
    const std::size_t i = FindUnit(Value.data(), 0, Value.size(), u'\\');
    if (i == Value.size()) {
        Out.assign(Value);
        return;
    }
    UnescapeUnits(Value.data(), Value.size(), i, Out);
}

void UnescapeInto(std::string_view Value, std::u16string& Out) {
    const std::size_t i = FindUnit(Value.data(), 0, Value.size(), '\\');
    // No multi-byte sequence decodes to a backslash: without one among the bytes, the decoded
    // text is the value.
    if (i == Value.size()) {
        DecodeUtf8Into(Value, Out);
        return;
    }
    if (!HasHighByte(Value.data(), Value.size())) {
        UnescapeUnits(Value.data(), Value.size(), i, Out);
        return;
    }
    // A dropped byte can join a backslash to the letter after it: the decoded text is
    // unescaped, in place (a pair becomes one char, so writing never overtakes reading).
    DecodeUtf8Into(Value, Out);
    char16_t* S = Out.data();
    const std::size_t N = Out.size();
    std::size_t To = FindUnit(S, 0, N, u'\\');
    for (std::size_t From = To; From < N;) {
        const char16_t C = S[From++];
        const char16_t Next = From < N ? S[From] : char16_t(0);
        const char16_t Meaning =
            C == u'\\' && Next != 0 && Next < 128 ? UnescapeTable[Next] : char16_t(0);
        if (Meaning != 0) {
            S[To++] = Meaning;
            ++From;
        } else {
            S[To++] = C;
        }
    }
    Out.resize(To);
}

}  // namespace KestrunTS3A
