// Column filling of list replies.
#include "query/session.h"

namespace KestrunTS3A {

TKestrunTS3::TListFill& TKestrunTS3::TListFill::Bind(TKind Kind, std::u16string_view Key,
                                                     void* Target) {
    // Fractional values are found by key prefix, not by item; they are looked up on their own
    // and have no place in the key set.
    const std::size_t Index = Kind == TKind::Double ? std::size_t{0} : FKeys.Add(Key);
    FBindings.push_back({Kind, Key, Index, Target, {}});
    return *this;
}

TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, Int64Array& C) {
    C.resize(Count());
    return Bind(TKind::Int64, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, UInt64Array& C) {
    C.resize(Count());
    return Bind(TKind::UInt64, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, StringArray& C) {
    C.resize(Count());
    return Bind(TKind::String, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, BooleanArray& C) {
    C.resize(Count());
    return Bind(TKind::Boolean, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, ByteArray& C) {
    C.resize(Count());
    return Bind(TKind::Byte, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, DoubleArray& C) {
    C.resize(Count());
    return Bind(TKind::Double, Key, &C);
}

TKestrunTS3::TListFill& TKestrunTS3::TListFill::Custom(
    std::u16string_view Key, std::function<void(std::size_t)> Size,
    std::function<void(std::size_t, const std::u16string&)> Fill) {
    Size(Count());
    Bind(TKind::Custom, Key, nullptr);
    FBindings.back().Fill = std::move(Fill);
    return *this;
}

void TKestrunTS3::TListFill::Fill() {
    // Each element of a bound column is written below, so the columns were only resized: the
    // strings a caller's record already held keep their storage for the new values.
    std::vector<TKeySet::TValue> Values;
    std::u16string Text;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        const std::u16string_view Entry = FEntries[i];
        FKeys.Scan(Entry, Values);
        for (const TBinding& B : FBindings) {
            if (B.Kind == TKind::Double) {
                (*static_cast<DoubleArray*>(B.Target))[i] = ExtractFloatFrom(B.Key, Entry);
                continue;
            }
            const TKeySet::TValue& V = Values[B.KeyIndex];
            // The defaults of a missing key: -1, 0, "", false, 255 (the low byte of -1).
            const auto Int64 = [&V] { return V.Found ? Int64FromValue(V.Text, V.AtEnd) : -1; };
            switch (B.Kind) {
                case TKind::Int64:
                    (*static_cast<Int64Array*>(B.Target))[i] = Int64();
                    break;
                case TKind::UInt64:
                    (*static_cast<UInt64Array*>(B.Target))[i] =
                        V.Found ? ParseUInt64(V.Text, 0) : 0;
                    break;
                case TKind::String: {
                    std::u16string& Element = (*static_cast<StringArray*>(B.Target))[i];
                    if (V.Found)
                        UnescapeInto(V.Text, Element);
                    else
                        Element.clear();
                    break;
                }
                case TKind::Boolean:
                    (*static_cast<BooleanArray*>(B.Target))[i] = Int64() == 1;
                    break;
                case TKind::Byte:
                    (*static_cast<ByteArray*>(B.Target))[i] = static_cast<std::uint8_t>(Int64());
                    break;
                case TKind::Double:  // handled above
                    break;
                case TKind::Custom:
                    if (V.Found)
                        UnescapeInto(V.Text, Text);
                    else
                        Text.clear();
                    B.Fill(i, Text);
                    break;
            }
        }
    }
}

}  // namespace KestrunTS3A
