// The library's version. CMake reads its project version from the line of `Version`, so this is
// the one place to change it.
#pragma once

namespace KestrunTS3A {

/// The library's version, "major.minor.patch".
/// @ingroup values
inline constexpr char Version[] = "0.1.0";
/// The first number of Version.
/// @ingroup values
inline constexpr int VersionMajor = 0;
/// The second number of Version; before 1.0 a new minor version may change the interface.
/// @ingroup values
inline constexpr int VersionMinor = 1;
/// The third number of Version.
/// @ingroup values
inline constexpr int VersionPatch = 0;

}  // namespace KestrunTS3A
