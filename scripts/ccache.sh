# Sourced by the scripts that build, from the tree's root: a compiler cache where one is
# installed (ccache; scripts/install-deps installs it, but no build needs it). Sets
# ccache_launcher to the CMake option that puts it before every compiler (empty without ccache)
# and exports the same launcher as the default of the configures that a script does not run
# itself (the Debian package's, a user program's in the package checks).
# Paths under the tree's root are hashed relative to it and the build folder is left out of the
# hash, so that a clone at another path (CI's) hits what the last one compiled; the debug
# information of such a hit names the folder it was first compiled in.
ccache_launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
  # Named outright: the package's build runs with a home folder of its own.
  CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
  export CCACHE_DIR
  # Every build of CI at once: the plain, sanitizer, ThreadSanitizer, clang, fuzz, package,
  # library-alone and two Windows builds.
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
