// The bot's ini reader against inih itself (the system's libinih, its default build): for any
// file, the same entries (section, name, value) in the same order, and the first line that is
// not understood is the line that inih reports.
//
// inih reads through a line reader that hands it the lines as the bot's reader takes them: up to
// "\n", one "\r" before it dropped, up to a NUL, at most the room inih gives a line.
#include <ini.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bot/ini_reader.h"
#include "fuzz_support.h"

using namespace KestrunFuzz;

namespace {

struct TInih {
    std::string_view Rest;
    std::vector<Wendmoor::TIniEntry> Entries;
};

char* ReadLine(char* Buffer, int Size, void* Stream) {
    auto& S = *static_cast<TInih*>(Stream);
    if (S.Rest.empty()) return nullptr;
    const std::size_t End = S.Rest.find('\n');
    std::string_view Line = S.Rest.substr(0, End);
    S.Rest = End == std::string_view::npos ? std::string_view() : S.Rest.substr(End + 1);
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    Line = Line.substr(0, Line.find('\0'));
    Require(static_cast<std::size_t>(Size) == Wendmoor::KIniLineRoom + 2,
            "inih gives a line the room the reader expects");
    Line = Line.substr(0, Wendmoor::KIniLineRoom);
    std::memcpy(Buffer, Line.data(), Line.size());
    Buffer[Line.size()] = '\n';
    Buffer[Line.size() + 1] = '\0';
    return Buffer;
}

int OnEntry(void* User, const char* Section, const char* Name, const char* Value) {
    static_cast<TInih*>(User)->Entries.push_back({0, Section, Name, Value, false});
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view File(reinterpret_cast<const char*>(Data), Size);
    TInih Inih{File, {}};
    const int InihError = ini_parse_stream(&ReadLine, &Inih, &OnEntry, &Inih);

    const Wendmoor::TIniText Ours = Wendmoor::ReadIni(File);
    Require(Ours.Entries.size() == Inih.Entries.size(), "as many entries as inih finds");
    for (std::size_t I = 0; I < Ours.Entries.size(); ++I) {
        const Wendmoor::TIniEntry& A = Ours.Entries[I];
        const Wendmoor::TIniEntry& B = Inih.Entries[I];
        Require(A.Section == B.Section, "each entry in inih's section");
        Require(A.Name == B.Name, "each entry with inih's name");
        Require(A.Value == B.Value, "each entry with inih's value");
        Require(I == 0 || A.Line >= Ours.Entries[I - 1].Line, "entries in the file's order");
    }
    const int FirstNotUnderstood = Ours.NotUnderstood.empty() ? 0 : Ours.NotUnderstood[0].first;
    Require(FirstNotUnderstood == InihError, "the first line not understood is inih's error");
    return 0;
}
