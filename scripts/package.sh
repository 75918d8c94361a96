#!/usr/bin/env bash
# Builds the Debian package lumivar_<version>_<architecture>.deb from a Release build (the two
# programs, the desktop entry and icon, the manual pages and the quick reference) and prints
# its path. Install it with: sudo apt install ./lumivar_*.deb
# LUMIVAR_RELEASE_BUILD names the Release build folder (default build-release, the one
# scripts/run-sample.sh uses); a folder already configured is only brought up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/release-build.sh
# A package of a debug or sanitizer build would be slow, or would need the sanitizers' libraries.
if ! grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=Release$' "$B/CMakeCache.txt" ||
   grep -q '^LUMIVAR_\(SANITIZE\|TSAN\):BOOL=ON$' "$B/CMakeCache.txt"; then
  echo "package.sh: $B is not a plain Release build" >&2
  exit 1
fi
# cpack (with Ninja) packs what is built and builds nothing itself: only what the package
# holds is built here, not the tests or benchmarks a folder may have too.
cmake --build "$B" -j "$(nproc)" --target lumivar lumivar-decode
rm -f "$B"/lumivar_*.deb
(cd "$B" && cpack -G DEB >/dev/null)
ls "$B"/lumivar_*.deb
