// Column filling of list replies.
#include "query/session.h"

namespace KestrunTS3A {

TKestrunTS3::TListFill& TKestrunTS3::TListFill::Bind(TKind Kind, std::u16string_view Key,
                                                     void* Target) {
    FBindings.push_back({Kind, Key, Target, {}});
    return *this;
}

TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, Int64Array& C) {
    C.assign(Count(), 0);
    return Bind(TKind::Int64, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, UInt64Array& C) {
    C.assign(Count(), 0);
    return Bind(TKind::UInt64, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, StringArray& C) {
    C.assign(Count(), {});
    return Bind(TKind::String, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, BooleanArray& C) {
    C.assign(Count(), false);
    return Bind(TKind::Boolean, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, ByteArray& C) {
    C.assign(Count(), 0);
    return Bind(TKind::Byte, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, DoubleArray& C) {
    C.assign(Count(), 0.0);
    return Bind(TKind::Double, Key, &C);
}

TKestrunTS3::TListFill& TKestrunTS3::TListFill::Custom(
    std::function<void(std::size_t)> Size,
    std::function<void(std::size_t, const TReplyEntry&)> Fill) {
    Size(Count());
    FBindings.push_back({TKind::Custom, {}, nullptr, std::move(Fill)});
    return *this;
}

void TKestrunTS3::TListFill::Fill() {
    TReplyEntry Entry;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        Entry.Assign(FEntries[i]);
        for (const TBinding& B : FBindings) {
            switch (B.Kind) {
                case TKind::Int64:
                    (*static_cast<Int64Array*>(B.Target))[i] = Entry.Int64(B.Key);
                    break;
                case TKind::UInt64:
                    (*static_cast<UInt64Array*>(B.Target))[i] = Entry.UInt64(B.Key);
                    break;
                case TKind::String:
                    (*static_cast<StringArray*>(B.Target))[i] = Entry.String(B.Key);
                    break;
                case TKind::Boolean:
                    (*static_cast<BooleanArray*>(B.Target))[i] = Entry.Boolean(B.Key);
                    break;
                case TKind::Byte:
                    (*static_cast<ByteArray*>(B.Target))[i] = Entry.Byte(B.Key);
                    break;
                case TKind::Double:
                    (*static_cast<DoubleArray*>(B.Target))[i] = Entry.Float(B.Key);
                    break;
                case TKind::Custom:
                    B.Fill(i, Entry);
                    break;
            }
        }
    }
}

}  // namespace KestrunTS3A
