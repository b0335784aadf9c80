// The session core against a raw-socket floor, measured in one run: a small command round trip,
// and receiving + framing + decoding replies of growing size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "query/framer.h"
#include "query/session.h"
#include "query/values.h"
#include "raw_client.h"

using namespace KestrunTS3A;
using KestrunTS3A::Testing::TLoopbackServer;
using KestrunTS3A::Testing::TRawClient;

namespace {

const std::string Ok = "error id=0 msg=ok\n\r";

std::string ReplyOfSize(std::size_t Bytes) {
    // List-like data: entries of items, as a real reply looks.
    std::string Data;
    int i = 0;
    while (Data.size() < Bytes) {
        Data += "clid=" + std::to_string(i) + " cid=4 client_nickname=Gast\\s" + std::to_string(i) +
                " client_type=0 client_unique_identifier=abcdefghij" +
                "klmnopqrstu\\/vwxyz12= client_version=3.6.1\\s[Build:\\s1690193193]|";
        ++i;
    }
    Data.back() = '\n';
    return Data + "\r" + Ok;
}

void BM_SmallRoundTrip_Session(benchmark::State& State) {
    TLoopbackServer Server;
    Server.SetResponder([](const std::string&) { return Ok; });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    for (auto _ : State) {
        S.SendCommand(u"whoami");
        TError Err;
        S.CheckError(Err);
    }
}
BENCHMARK(BM_SmallRoundTrip_Session)->UseRealTime();

void BM_SmallRoundTrip_RawSocket(benchmark::State& State) {
    TLoopbackServer Server;
    Server.SetResponder([](const std::string&) { return Ok; });
    TRawClient C(Server.Port());
    for (auto _ : State) benchmark::DoNotOptimize(C.RoundTrip("whoami\n\r", Ok));
}
BENCHMARK(BM_SmallRoundTrip_RawSocket)->UseRealTime();

void BM_LargeReply_Session(benchmark::State& State) {
    const std::string Reply = ReplyOfSize(static_cast<std::size_t>(State.range(0)));
    TLoopbackServer Server;
    Server.SetResponder([&Reply](const std::string&) { return Reply; });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    for (auto _ : State) {
        S.SendCommand(u"clientlist");
        benchmark::DoNotOptimize(S.Lines().size());
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Reply.size()));
}
BENCHMARK(BM_LargeReply_Session)->Arg(1 << 10)->Arg(100 << 10)->Arg(10 << 20)->UseRealTime();

void BM_LargeReply_RawSocket(benchmark::State& State) {
    const std::string Reply = ReplyOfSize(static_cast<std::size_t>(State.range(0)));
    TLoopbackServer Server;
    Server.SetResponder([&Reply](const std::string&) { return Reply; });
    TRawClient C(Server.Port());
    for (auto _ : State) benchmark::DoNotOptimize(C.RoundTrip("clientlist\n\r", Ok));
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Reply.size()));
}
BENCHMARK(BM_LargeReply_RawSocket)->Arg(1 << 10)->Arg(100 << 10)->Arg(10 << 20)->UseRealTime();

// Framing alone, without sockets, as the session frames a reply before anything reads it: the
// per-byte cost must not grow with the size.
// The bytes come from one 64 KiB buffer refilled for each piece, as recv refills the socket
// buffer, so that a large reply is not also a cold read of a large string.
void BM_FrameReply(benchmark::State& State) {
    const std::size_t Size = static_cast<std::size_t>(State.range(0));
    constexpr std::size_t Piece = 65536;
    const std::string Full = ReplyOfSize(std::min(Size, Piece) + 2 * Piece);
    const std::string Body = Full.substr(0, Piece);  // entries only, no line end
    const std::string Tail =
        Full.substr(Full.size() - 64);  // the end of the data line and the error line
    TReplyFramer F;
    TReplyLines Lines;
    std::string Buffer;
    for (auto _ : State) {
        F.Reset();
        for (std::size_t Left = Size; !F.Complete();) {
            if (Left > Piece) {
                Buffer.assign(Body);
                Left -= Piece;
            } else {  // the last piece: entries up to the end, then the tail
                Buffer.assign(Body, 0, Left > Tail.size() ? Left - Tail.size() : 0);
                Buffer += Tail;
                Left = 0;
            }
            F.Feed(Buffer);
        }
        F.TakeLines(Lines);
        benchmark::DoNotOptimize(Lines.DataBytes().data());
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Size));
}
BENCHMARK(BM_FrameReply)->Arg(1 << 10)->Arg(100 << 10)->Arg(10 << 20);

// Every field of a 100-key single-object reply.
void BM_ReadSingleObject100Keys(benchmark::State& State) {
    std::string Line;
    for (int k = 0; k < 100; ++k) {
        Line += (k ? " " : "") + std::string("virtualserver_key_") + std::to_string(k) + "=" +
                (k % 3 ? std::to_string(k * 1000) : "Text\\swith\\sblanks");
    }
    TLoopbackServer Server;
    Server.SetResponder([&Line](const std::string&) { return Line + "\n\r" + Ok; });
    TKestrunTS3 S(u"127.0.0.1", Server.Port());
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.SendCommand(u"serverinfo");
    std::vector<std::u16string> Keys;
    for (int k = 0; k < 100; ++k) {
        const std::string K = "virtualserver_key_" + std::to_string(k);
        Keys.emplace_back(K.begin(), K.end());
    }
    for (auto _ : State) {
        std::int64_t Sum = 0;
        for (std::size_t k = 0; k < Keys.size(); ++k) {
            if (k % 3)
                Sum += S.ReadInt64(Keys[k]);
            else
                Sum += static_cast<std::int64_t>(S.ReadString(Keys[k]).size());
        }
        benchmark::DoNotOptimize(Sum);
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Line.size()));
}
BENCHMARK(BM_ReadSingleObject100Keys);

}  // namespace

BENCHMARK_MAIN();
