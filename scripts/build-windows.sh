#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-win/bin/*.exe (static: each .exe
# needs only Windows' own DLLs) and checks that no other DLL is imported.
#   QOR_WIN_BUILD_DIR  build tree (default: build-win)
#   QOR_THIRD_PARTY    directory holding the curl source archive and its SHA256SUMS
# Extra arguments go to the CMake configure step.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QOR_WIN_BUILD_DIR:-$here/build-win}

curl_prefix=$(bash "$here/scripts/build-curl-win.sh")
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCURL_DIR="$curl_prefix/lib/cmake/CURL" -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_GUI=OFF "$@"
cmake --build "$build" -j "${QOR_JOBS:-$(nproc)}"
bash "$here/scripts/check-windows-imports.sh" "$build"/bin/*.exe
