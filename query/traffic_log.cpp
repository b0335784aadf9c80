// The raw traffic log and its secret masker.
#include "query/traffic_log.h"

#include <algorithm>
#include <array>

#include "query/errors.h"
#include "query/messages.h"
#include "query/platform.h"
#include "query/types.h"

namespace KestrunTS3A {

namespace {

constexpr std::array<std::string_view, 9> SecretKeys = {"client_login_password",
                                                        "virtualserver_password",
                                                        "channel_password",
                                                        "pw",
                                                        "pw_clear",
                                                        "cpw",
                                                        "tcpw",
                                                        "token",
                                                        "ftkey"};

constexpr std::size_t LongestSecretKey = [] {
    std::size_t Longest = 0;
    for (std::string_view Key : SecretKeys) Longest = std::max(Longest, Key.size());
    return Longest;
}();

// The bytes that end an item: the blank between items, the "|" between list entries and the
// two bytes of the line end. Escaped values never hold them raw.
constexpr std::string_view Separators{" |\n\r", 4};

constexpr bool IsSeparator(char C) {
    return C == ' ' || C == '|' || C == '\n' || C == '\r';
}

}  // namespace

bool TSecretMasker::IsSecretKey(std::string_view Key) {
    return std::find(SecretKeys.begin(), SecretKeys.end(), Key) != SecretKeys.end();
}

void TSecretMasker::Feed(std::string_view Bytes, std::string& Out) {
    std::size_t Pos = 0;
    while (Pos < Bytes.size()) {
        if (FState == TState::PassThrough || FState == TState::SecretValue) {
            // Runs to the next separator are handled in one go: this is most of the traffic.
            std::size_t End = Bytes.find_first_of(Separators, Pos);
            if (End == std::string_view::npos) End = Bytes.size();
            if (FState == TState::PassThrough) Out.append(Bytes.substr(Pos, End - Pos));
            Pos = End;
            if (Pos == Bytes.size()) break;
            FState = TState::ItemStart;
            continue;
        }
        const char C = Bytes[Pos++];
        // Key bytes go out at once: only the value can be secret, and holding them back would
        // let the other direction's bytes overtake them in the log.
        Out.push_back(C);
        if (IsSeparator(C)) {
            FState = TState::ItemStart;
            FKey.clear();
            continue;
        }
        if (C == '=') {
            // An empty key ("=x" at item start) is no secret key, so it passes.
            if (FState == TState::Key && IsSecretKey(FKey)) {
                Out.append(Mask);
                FState = TState::SecretValue;
            } else {
                FState = TState::PassThrough;
            }
            FKey.clear();
            continue;
        }
        if (FState == TState::ItemStart) {
            FState = TState::Key;
            FKey.clear();
        }
        if (FKey.size() == LongestSecretKey) {
            // Longer than every secret key: no need to remember more of it.
            FState = TState::PassThrough;
            FKey.clear();
        } else {
            FKey.push_back(C);
        }
    }
}

void TSecretMasker::Flush(std::string& /*Out*/) {
    FState = TState::ItemStart;
    FKey.clear();
}

TTrafficLog::TTrafficLog(const std::string& Path) {
    std::u16string Reason;
    FFile = Platform::CreateOwnerOnlyFile(Path, Reason);
    if (FFile == Platform::KNoFile)
        throw Exception(FormatMessage(TMessageId::LogOpenFailed, {Utf8ToUtf16(Path), Reason}));
}

TTrafficLog::~TTrafficLog() {
    // Both maskers hold nothing back, so closing loses no byte.
    if (FFile != Platform::KNoFile) Platform::CloseFile(FFile);
}

void TTrafficLog::Sent(std::string_view Bytes) {
    Log(FSentMask, Bytes);
}

void TTrafficLog::Received(std::string_view Bytes) {
    Log(FReceivedMask, Bytes);
}

void TTrafficLog::Log(TSecretMasker& Masker, std::string_view Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    FScratch.clear();
    Masker.Feed(Bytes, FScratch);
    Write(FScratch);
}

// Straight to the file, without a user-space buffer: a crash of the process loses nothing that
// was logged. Failures are dropped, since the log must never break the session.
void TTrafficLog::Write(const std::string& Bytes) {
    Platform::WriteFileAll(FFile, Bytes.data(), Bytes.size());
}

std::string TTrafficLog::DefaultPath() {
    // No folder known: the working directory it is.
    return Platform::ExecutableDirUtf8().append("KestrunTS3.log");
}

}  // namespace KestrunTS3A
