// Fills on the reply's bytes against the text path they replaced: a reply is framed as bytes,
// and its lines, its data line's list fill (every kind of column) and its record reads must be
// exactly what decoding the whole reply first, cutting the text into lines and filling from the
// text give. The bytes are arbitrary: hostile UTF-8 (lone lead bytes that the decoder drops,
// overlong forms, cut-short sequences) next to the delimiters, escapes and digits. The input is
// read as fuzz_list_input.h says.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_list_input.h"
#include "query/errors.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

namespace {

using TView = std::u16string_view;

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
    const TListInput In = ReadListInput(Data, Size);
    const TReplyLines& Lines = In.Lines;
    const std::deque<std::u16string>& Keys = In.Keys;
    const std::u16string& DataText = In.DataText;

    const std::vector<std::u16string> Want =
        TextLines(std::string_view(In.Reply).substr(0, In.Fed));
    Require(Lines.Text() == Want, "the lines are those of the decoded reply");
    Require(Lines.Count() == Want.size(), "one line of bytes per line of text");
    for (std::size_t i = 0; i < Want.size(); ++i) {
        Require(DecodeUtf8Bytes(Lines.Bytes(i)) == Want[i], "each line's bytes decode to it");
        Require(Lines.LineText(i) == Want[i], "LineText decodes one line");
    }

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
