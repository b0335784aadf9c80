// The library's version. CMake reads its project version from the line of `Version`, so this is
// the one place to change it.
#pragma once

namespace KestrunTS3A {

inline constexpr char Version[] = "0.1.0";
inline constexpr int VersionMajor = 0;
inline constexpr int VersionMinor = 1;
inline constexpr int VersionPatch = 0;

}  // namespace KestrunTS3A
