// Fills on the reply's bytes against the text path they replaced: a reply is framed as bytes,
// and its lines, its data line's list fill (every kind of column) and its record reads must be
// exactly what decoding the whole reply first, cutting the text into lines and filling from the
// text give. The bytes are arbitrary: hostile UTF-8 (lone lead bytes that the decoder drops,
// overlong forms, cut-short sequences) next to the delimiters, escapes and digits.
//
// Input: a chunk plan (see fuzz_support.h), one byte whose low three bits give n, n bytes of key
// lengths (low four bits), then the n keys' bytes one after another, then the reply's bytes; the
// reply gets an error line so that it completes. More keys come from the decoded data line.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "query/errors.h"
#include "query/framer.h"
#include "query/session.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

namespace {

using TView = std::u16string_view;
constexpr std::size_t MaxLineKeys = 12;

// The list fill is for the session's own methods; the fuzz target reaches it as one of them.
struct TAccess : TKestrunTS3 {
    using TKestrunTS3::TListFill;
};

// Keys of the first items of Line, and one unit shorter: keys that are there.
void AddKeysOf(TView Line, std::deque<std::u16string>& Keys) {
    std::size_t From = 0;
    for (std::size_t n = 0; n < MaxLineKeys / 2 && From <= Line.size(); ++n) {
        const std::size_t End = std::min(Line.find_first_of(u" |", From), Line.size());
        const TView Key = Line.substr(From, End - From).substr(0, Line.substr(From).find(u'='));
        Keys.emplace_back(Key);
        if (!Key.empty()) Keys.emplace_back(Key.substr(0, Key.size() - 1));
        From = End + 1;
    }
}

// Every column a list fill offers, bound to every key.
struct TColumns {
    std::vector<Int64Array> Int64;
    std::vector<UInt64Array> UInt64;
    std::vector<StringArray> String;
    std::vector<BooleanArray> Boolean;
    std::vector<ByteArray> Byte;
    std::vector<std::optional<DoubleArray>> Double;  // none: the fill threw on a fraction
    std::vector<std::vector<std::pair<std::size_t, std::u16string>>> Custom;
    std::vector<std::size_t> CustomSize;
    bool operator==(const TColumns&) const = default;
};

template <typename TLine>
TColumns FillAll(TLine Line, const std::deque<std::u16string>& Keys) {
    const std::size_t N = Keys.size();
    TColumns C;
    C.Int64.resize(N);
    C.UInt64.resize(N);
    C.String.resize(N);
    C.Boolean.resize(N);
    C.Byte.resize(N);
    C.Double.resize(N);
    C.Custom.resize(N);
    C.CustomSize.resize(N);
    TAccess::TListFill Fill(Line);
    for (std::size_t k = 0; k < N; ++k) {
        Fill.Column(Keys[k], C.Int64[k])
            .Column(Keys[k], C.UInt64[k])
            .Column(Keys[k], C.String[k])
            .Column(Keys[k], C.Boolean[k])
            .Column(Keys[k], C.Byte[k])
            .Custom(
                Keys[k], [&C, k](std::size_t Size) { C.CustomSize[k] = Size; },
                [&C, k](std::size_t i, const std::u16string& Text) {
                    C.Custom[k].emplace_back(i, Text);
                });
    }
    Fill.Fill();
    // Fractions throw on a bad one; each key is filled on its own so that the others still count.
    for (std::size_t k = 0; k < N; ++k) {
        DoubleArray D;
        try {
            TAccess::TListFill(Line).Column(Keys[k], D).Fill();
            C.Double[k] = D;
        } catch (const EConvertError&) {
        }
    }
    return C;
}

std::optional<double> FloatOr(const TReplyEntry& E, TView Key) {
    try {
        return E.Float(Key);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput In(Data, Size);
    TChunkPlan Plan(In);
    std::vector<std::size_t> Lengths(In.Byte() & 7);
    for (std::size_t& L : Lengths) L = In.Byte() & 15;
    std::deque<std::u16string> Keys;  // a deque: the text index keeps views of them
    for (const std::size_t L : Lengths) Keys.push_back(DecodeUtf8Bytes(In.Bytes(L)));
    const std::string Reply = std::string(In.Rest()) + "\n\rerror id=0 msg=ok\n\r";

    // The bytes path, fed in the plan's pieces; the reply may complete early (its own error
    // line), and then both paths see just that reply.
    TReplyFramer Framer;
    std::size_t Fed = 0;
    while (!Framer.Complete()) {
        const std::size_t Piece = Plan.Next(Reply.size() - Fed);
        Fed += Framer.Feed(std::string_view(Reply).substr(Fed, Piece));
    }
    TReplyLines Lines;
    Framer.TakeLines(Lines);

    const std::vector<std::u16string> Want = TextLines(std::string_view(Reply).substr(0, Fed));
    Require(Lines.Text() == Want, "the lines are those of the decoded reply");
    Require(Lines.Count() == Want.size(), "one line of bytes per line of text");
    for (std::size_t i = 0; i < Want.size(); ++i) {
        Require(DecodeUtf8Bytes(Lines.Bytes(i)) == Want[i], "each line's bytes decode to it");
        Require(Lines.LineText(i) == Want[i], "LineText decodes one line");
    }
    const std::u16string DataText = Want.size() < 2 ? u"" : Want[Want.size() - 2];
    AddKeysOf(DataText, Keys);

    Require(FillAll(Lines.DataBytes(), Keys) == FillAll(TView(DataText), Keys),
            "a list fill of the bytes gives the columns of the text");

    const TReplyEntry Bytes(Lines.DataBytes());
    const TReplyEntry Text(DataText);
    Require(Bytes.Line() == DataText, "a record of bytes shows its decoded line");
    for (const std::u16string& Key : Keys) {
        Require(Bytes.String(Key) == ExtractStringFrom(Key, DataText), "record: String");
        Require(Bytes.Int64(Key) == ExtractInt64From(Key, DataText), "record: Int64");
        Require(ExtractInt64From(Key, Lines.DataBytes()) == ExtractInt64From(Key, DataText),
                "one key read from the bytes");
        Require(Bytes.UInt64(Key) == ExtractUInt64From(Key, DataText), "record: UInt64");
        Require(Bytes.Byte(Key) == Text.Byte(Key), "record: Byte");
        Require(FloatOr(Bytes, Key) == FloatOr(Text, Key), "record: Float");
    }
    return 0;
}
