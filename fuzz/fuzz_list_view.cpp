// List views against the record fill: a reply is framed as the session frames it, and every field
// of every entry read through a view must be what the list fill puts in its columns (every kind of
// column), the UTF-8 of a text the UTF-8 of its column's string, and the view's count the columns'
// length. The bytes are arbitrary: hostile UTF-8 next to the delimiters, escapes and digits, and
// keys that the byte index cannot hold (a blank, "=", non-ASCII), which the fill reads from the
// decoded line.
//
// Input: a chunk plan (see fuzz_support.h), one byte whose low three bits give n, n bytes of key
// lengths (low four bits), then the n keys' bytes one after another, then the reply's bytes; the
// reply gets an error line so that it completes. More keys come from the decoded data line. (The
// input of fuzz_byte_fill, whose corpus seeds this one.)
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "query/errors.h"
#include "query/framer.h"
#include "query/list_view.h"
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
    TInput In(Data, Size);
    TChunkPlan Plan(In);
    std::vector<std::size_t> Lengths(In.Byte() & 7);
    for (std::size_t& L : Lengths) L = In.Byte() & 15;
    std::deque<std::u16string> Keys;
    for (const std::size_t L : Lengths) Keys.push_back(DecodeUtf8Bytes(In.Bytes(L)));
    const std::string Reply = std::string(In.Rest()) + "\n\rerror id=0 msg=ok\n\r";

    TReplyFramer Framer;
    std::size_t Fed = 0;
    while (!Framer.Complete()) {
        const std::size_t Piece = Plan.Next(Reply.size() - Fed);
        Fed += Framer.Feed(std::string_view(Reply).substr(Fed, Piece));
    }
    TReplyLines Lines;
    Framer.TakeLines(Lines);
    const std::string_view Line = Lines.DataBytes();
    AddKeysOf(DecodeUtf8Bytes(Line), Keys);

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
