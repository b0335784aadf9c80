#include "live/live_fingerprint.h"

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <random>

namespace KestrunTS3A {
namespace {

struct TState {
    std::uint64_t V0, V1, V2, V3;
    void Round() {
        V0 += V1;
        V1 = std::rotl(V1, 13);
        V1 ^= V0;
        V0 = std::rotl(V0, 32);
        V2 += V3;
        V3 = std::rotl(V3, 16);
        V3 ^= V2;
        V0 += V3;
        V3 = std::rotl(V3, 21);
        V3 ^= V0;
        V2 += V1;
        V1 = std::rotl(V1, 17);
        V1 ^= V2;
        V2 = std::rotl(V2, 32);
    }
};

// Up to eight bytes as a number in the machine's order: the fingerprints of one picture are only
// ever compared with each other.
std::uint64_t Word(const char* P, std::size_t N) {
    std::uint64_t W = 0;
    std::memcpy(&W, P, N);
    return W;
}

}  // namespace

TLiveFingerprint::TLiveFingerprint() {
    std::random_device Device;
    // A random device may be a fixed sequence on some systems: the clock and the address mixed in.
    const auto Now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    FKey0 = (std::uint64_t{Device()} << 32 | Device()) ^ Now;
    FKey1 = (std::uint64_t{Device()} << 32 | Device()) ^ reinterpret_cast<std::uintptr_t>(this);
}

std::uint64_t TLiveFingerprint::operator()(std::string_view Bytes) const {
    TState S{FKey0 ^ 0x736f6d6570736575ull, FKey1 ^ 0x646f72616e646f6dull,
             FKey0 ^ 0x6c7967656e657261ull, FKey1 ^ 0x7465646279746573ull};
    const char* P = Bytes.data();
    const std::size_t N = Bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        const std::uint64_t M = Word(P + i, 8);
        S.V3 ^= M;
        S.Round();
        S.V0 ^= M;
    }
    const std::uint64_t Last = Word(P + i, N - i) | std::uint64_t{N & 0xff} << 56;
    S.V3 ^= Last;
    S.Round();
    S.V0 ^= Last;
    S.V2 ^= 0xff;
    S.Round();
    S.Round();
    S.Round();
    const std::uint64_t H = S.V0 ^ S.V1 ^ S.V2 ^ S.V3;
    return H == 0 ? 1 : H;
}

}  // namespace KestrunTS3A
