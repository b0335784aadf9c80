// Column filling of list replies.
#include <algorithm>
#include <type_traits>

#include "query/session.h"
#include "query/value_search.h"

namespace KestrunTS3A {

TKestrunTS3::TListFill& TKestrunTS3::TListFill::Bind(TKind Kind, std::u16string_view Key,
                                                     void* Target) {
    // The key's index is given when the line is filled, by the index that reads it.
    FBindings.push_back({Kind, Key, 0, Target, {}, {}});
    return *this;
}

TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, Int64Array& C) {
    return Bind(TKind::Int64, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, UInt64Array& C) {
    return Bind(TKind::UInt64, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, StringArray& C) {
    return Bind(TKind::String, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, BooleanArray& C) {
    return Bind(TKind::Boolean, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, ByteArray& C) {
    return Bind(TKind::Byte, Key, &C);
}
TKestrunTS3::TListFill& TKestrunTS3::TListFill::Column(std::u16string_view Key, DoubleArray& C) {
    return Bind(TKind::Double, Key, &C);
}

TKestrunTS3::TListFill& TKestrunTS3::TListFill::Custom(
    std::u16string_view Key, std::function<void(std::size_t)> Size,
    std::function<void(std::size_t, const std::u16string&)> Fill) {
    Bind(TKind::Custom, Key, nullptr);
    FBindings.back().Size = std::move(Size);
    FBindings.back().Fill = std::move(Fill);
    return *this;
}

namespace {

// Calls Do with the bound column as its own type; a column with a rule of its own has none.
template <typename TKind, typename TDo>
void WithColumn(TKind Kind, void* Target, TDo&& Do) {
    switch (Kind) {
        case TKind::Int64:
            Do(*static_cast<Int64Array*>(Target));
            break;
        case TKind::UInt64:
            Do(*static_cast<UInt64Array*>(Target));
            break;
        case TKind::String:
            Do(*static_cast<StringArray*>(Target));
            break;
        case TKind::Boolean:
            Do(*static_cast<BooleanArray*>(Target));
            break;
        case TKind::Byte:
            Do(*static_cast<ByteArray*>(Target));
            break;
        case TKind::Double:
            Do(*static_cast<DoubleArray*>(Target));
            break;
        case TKind::Custom:
            break;
    }
}

}  // namespace

void TKestrunTS3::TListFill::Resize(std::size_t Size, bool Exact) {
    for (TBinding& B : FBindings) {
        if (B.Kind == TKind::Custom) B.Size(Size);
        WithColumn(B.Kind, B.Target, [&](auto& Column) {
            if (Exact || Column.size() < Size) Column.resize(Size);
        });
    }
}

std::size_t TKestrunTS3::TListFill::Capacity() const {
    std::size_t Least = static_cast<std::size_t>(-1);
    for (const TBinding& B : FBindings) {
        // A column with a rule of its own counts as empty, so that it is sized before its first
        // use.
        std::size_t Size = 0;
        WithColumn(B.Kind, B.Target, [&](const auto& Column) { Size = Column.size(); });
        Least = std::min(Least, Size);
    }
    return Least;
}

void TKestrunTS3::TListFill::Fill() {
    if (FIsBytes) {
        // Our own keys are plain ASCII words; a key that the byte index cannot hold has the line
        // decoded for it and read as text, which gives the same results.
        const bool Bytewise =
            std::all_of(FBindings.begin(), FBindings.end(), [](const TBinding& B) {
                return B.Kind == TKind::Double || TByteKeyIndex::CanHold(B.Key);
            });
        if (Bytewise) {
            TByteKeyIndex Keys;
            FillFrom(FBytes, Keys);
            return;
        }
        const std::u16string Text = DecodeUtf8Bytes(FBytes);
        TKeyIndex Keys;
        FillFrom(std::u16string_view(Text), Keys);
        return;
    }
    TKeyIndex Keys;
    FillFrom(FLine, Keys);
}

template <typename TUnit>
void TKestrunTS3::TListFill::FillFrom(std::basic_string_view<TUnit> Line,
                                      TBasicKeyIndex<TUnit>& Keys) {
    // Fractional values are found by key prefix, not by item; they are looked up on their own
    // and have no place in the key index.
    for (TBinding& B : FBindings) {
        if (B.Kind != TKind::Double) B.KeyIndex = Keys.Add(B.Key);
    }
    // The columns are sized once for at most as many entries as the line has "|" and one more
    // (growing them would hold the old and the new storage at once), and end at the number of
    // entries. Each element is written, so the strings a caller's record already held keep their
    // storage for the new values.
    std::size_t Room = Capacity();  // every column holds at least this many elements
    if (!Line.empty()) {
        const std::size_t Most = Detail::CountUnit(Line.data(), Line.size(), TUnit('|')) + 1;
        if (Room < Most) {
            Room = Most;
            Resize(Room, false);
        }
    }
    std::vector<typename TBasicKeyIndex<TUnit>::TValue> Values;
    std::u16string Text;
    std::u16string EntryText;  // over bytes: the entry decoded, for fractions
    // An entry begins at Start unless the line ends there; over bytes, a lone last byte of 0x80 or
    // more decodes to nothing and so is no entry either (the text would end before it).
    const auto EntryAt = [&Line](std::size_t Start) {
        if constexpr (std::is_same_v<TUnit, char>) {
            if (Line.size() - Start == 1 && static_cast<unsigned char>(Line[Start]) >= 0x80)
                return false;
        }
        return Start < Line.size();
    };
    std::size_t i = 0;
    for (std::size_t Start = 0; EntryAt(Start); ++i) {
        if (i == Room) {
            Room = std::max<std::size_t>(16, 2 * Room);
            Resize(Room, false);
        }
        const std::size_t End = Keys.ScanEntry(Line, Start, Values);
        const std::basic_string_view<TUnit> Entry = Line.substr(Start, End - Start);
        Start = End + 1;
        bool Decoded = false;
        for (const TBinding& B : FBindings) {
            if (B.Kind == TKind::Double) {
                double& Element = (*static_cast<DoubleArray*>(B.Target))[i];
                if constexpr (std::is_same_v<TUnit, char16_t>) {
                    Element = ExtractFloatFrom(B.Key, Entry);
                } else {
                    // Decoded once per entry, however many fractions it gives.
                    if (!Decoded) DecodeUtf8Into(Entry, EntryText);
                    Decoded = true;
                    Element = ExtractFloatFrom(B.Key, EntryText);
                }
                continue;
            }
            const auto& V = Values[B.KeyIndex];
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
    Resize(i, true);
}

}  // namespace KestrunTS3A
