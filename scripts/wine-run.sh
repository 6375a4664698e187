#!/usr/bin/env bash
# Runs a Windows program under wine64 in the prefix of the current test run (WINEPREFIX, made by
# scripts/test-windows.sh); used by CTest as the cross-compiling emulator.
set -euo pipefail
: "${WINEPREFIX:?wine-run: WINEPREFIX is not set (run the Windows suite through scripts/test-windows.sh)}"
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || command -v /usr/lib/wine/wine64 || command -v wine)
exec "$wine" "$@"
