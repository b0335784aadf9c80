// List views against the record fill: a reply is framed as the session frames it, and every field
// of every entry read through a view must be what the list fill puts in its columns (every kind of
// column), the UTF-8 of a text the UTF-8 of its column's string, and the view's count the columns'
// length. The bytes are arbitrary: hostile UTF-8 next to the delimiters, escapes and digits, and
// keys that the byte index cannot hold (a blank, "=", non-ASCII), which the fill reads from the
// decoded line. The input is read as fuzz_list_input.h says (that of fuzz_byte_fill, whose corpus
// seeds this one).
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_list_input.h"
#include "query/errors.h"
#include "query/list_view.h"

using namespace KestrunTS3A;
using namespace KestrunFuzz;

namespace {

struct TColumns {
    Int64Array Int64;
    UInt64Array UInt64;
    StringArray String;
    BooleanArray Boolean;
    ByteArray Byte;
    std::optional<DoubleArray> Double;  // none: the fill threw on a fraction
};

TColumns FillColumns(std::string_view Line, const std::u16string& Key) {
    TColumns C;
    TAccess::TListFill(Line)
        .Column(Key, C.Int64)
        .Column(Key, C.UInt64)
        .Column(Key, C.String)
        .Column(Key, C.Boolean)
        .Column(Key, C.Byte)
        .Fill();
    try {
        DoubleArray D;
        TAccess::TListFill(Line).Column(Key, D).Fill();
        C.Double = D;
    } catch (const EConvertError&) {
    }
    return C;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const TListInput In = ReadListInput(Data, Size);
    const std::deque<std::u16string>& Keys = In.Keys;
    const std::string_view Line = In.Lines.DataBytes();

    const TListView View(Line);
    Require(View.Data() == Line, "the view holds the data line");
    // Each key once, in a reader of its own and all in one, so that both scans are checked.
    TListReader All(View);
    std::vector<TListKey> Handles;
    for (const std::u16string& Key : Keys) Handles.push_back(All.Key(Key));
    std::vector<TColumns> Columns;
    for (const std::u16string& Key : Keys) Columns.push_back(FillColumns(Line, Key));

    std::string Buffer;
    std::size_t Row = 0;
    for (; All.Next(); ++Row) {
        Require(All.Row() == Row, "rows in order");
        for (std::size_t k = 0; k < Keys.size(); ++k) {
            const TColumns& C = Columns[k];
            const TListKey K = Handles[k];
            Require(Row < C.Int64.size(), "no more entries than the fill has");
            Require(All.Int64(K) == C.Int64[Row], "Int64");
            Require(All.UInt64(K) == C.UInt64[Row], "UInt64");
            Require(All.String(K) == C.String[Row], "String");
            Require(All.Utf8(K, Buffer) == Utf16ToUtf8(C.String[Row]), "Utf8 is the string's");
            Require(All.Boolean(K) == C.Boolean[Row], "Boolean");
            Require(All.Byte(K) == C.Byte[Row], "Byte");
            std::optional<double> F;
            try {
                F = All.Float(K);
            } catch (const EConvertError&) {
            }
            if (C.Double) Require(F && *F == (*C.Double)[Row], "Float");
        }
    }
    Require(Row == View.Size(), "Size counts the entries read");
    for (const TColumns& C : Columns) Require(C.Int64.size() == Row, "as many entries as the fill");

    // One key per reader: the scan of a single key ends early.
    for (std::size_t k = 0; k < Keys.size(); ++k) {
        TListReader One(View);
        const TListKey K = One.Key(Keys[k]);
        for (std::size_t i = 0; One.Next(); ++i) {
            Require(One.Int64(K) == Columns[k].Int64[i], "Int64, key alone");
            Require(One.String(K) == Columns[k].String[i], "String, key alone");
        }
    }
    return 0;
}
