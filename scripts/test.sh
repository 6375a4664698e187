#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite; non-zero exit on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QOR_BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
# The same programs built for Windows, tested under Wine (QOR_SKIP_WINDOWS=1 leaves them out).
if [ "${QOR_SKIP_WINDOWS:-0}" != 1 ]; then
  "$here/scripts/test-windows.sh"
fi
