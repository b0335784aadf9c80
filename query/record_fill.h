// Filling a single-object record from one indexed pass over its reply line, driven by a table of
// reply keys and the members they fill, so that a record of a hundred fields is one table rather
// than a hundred near-identical lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "values.h"

namespace KestrunTS3A {

// One field of TRecord: the reply key and the member that takes its value. The member's type
// decides how the value is read.
template <typename TRecord>
struct TRecordField {
    std::u16string_view Key;
    std::variant<std::int64_t TRecord::*, std::uint64_t TRecord::*, std::u16string TRecord::*,
                 bool TRecord::*, double TRecord::*>
        Member;
};

namespace RecordFill {
inline void Assign(std::int64_t& To, const TReplyEntry& E, std::u16string_view Key) {
    To = E.Int64(Key);
}
inline void Assign(std::uint64_t& To, const TReplyEntry& E, std::u16string_view Key) {
    To = E.UInt64(Key);
}
inline void Assign(std::u16string& To, const TReplyEntry& E, std::u16string_view Key) {
    To = E.String(Key);
}
inline void Assign(bool& To, const TReplyEntry& E, std::u16string_view Key) {
    To = E.Boolean(Key);
}
inline void Assign(double& To, const TReplyEntry& E, std::u16string_view Key) {
    To = E.Float(Key);
}
}  // namespace RecordFill

// Gives every member of Fields the value of its key in the entry, exactly as the Read operations
// would on the same line (a missing key gives the reader's default). Members not in Fields are
// left as they were.
template <typename TRecord, std::size_t N>
void FillRecord(const TReplyEntry& Entry, const TRecordField<TRecord> (&Fields)[N],
                TRecord& Record) {
    for (const TRecordField<TRecord>& Field : Fields) {
        std::visit([&](auto Member) { RecordFill::Assign(Record.*Member, Entry, Field.Key); },
                   Field.Member);
    }
}
template <typename TRecord, std::size_t N>
void FillRecord(std::u16string_view Line, const TRecordField<TRecord> (&Fields)[N],
                TRecord& Record) {
    FillRecord(TReplyEntry(Line), Fields, Record);
}
// The same from the bytes of a reply line, with the results of the text of its decoded line.
template <typename TRecord, std::size_t N>
void FillRecord(std::string_view Bytes, const TRecordField<TRecord> (&Fields)[N], TRecord& Record) {
    FillRecord(TReplyEntry(Bytes), Fields, Record);
}

}  // namespace KestrunTS3A
