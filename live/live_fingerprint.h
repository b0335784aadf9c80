// A keyed 64-bit fingerprint of an entry's bytes (SipHash-1-3), so that a resync can pass over a
// client whose entry is byte for byte the one its record was read from. The key is drawn per
// picture, so that nobody who can choose a nickname can choose a collision.
#pragma once

#include <cstdint>
#include <string_view>

namespace KestrunTS3A {

class TLiveFingerprint {
  public:
    // With a key of its own.
    TLiveFingerprint();
    TLiveFingerprint(std::uint64_t Key0, std::uint64_t Key1) : FKey0(Key0), FKey1(Key1) {}
    // Never 0, which stands for none.
    std::uint64_t operator()(std::string_view Bytes) const;

  private:
    std::uint64_t FKey0;
    std::uint64_t FKey1;
};

}  // namespace KestrunTS3A
