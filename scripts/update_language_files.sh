#!/usr/bin/env bash
# Rewrites console/gui/Lang/English.lng from the windows' design texts (after a window
# changed). Other languages are translated by hand from it; test_gui tells which keys they lack.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QOR_BUILD_DIR:-$here/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QOR_PLATFORM_ROOT="$work/machine" QT_QPA_PLATFORM=offscreen \
  "$build/bin/UpdateQOR" --home "$work/home" --dump-lang "$work/English.lng"
cp "$work/English.lng" "$here/console/gui/Lang/English.lng"
echo "console/gui/Lang/English.lng rewritten"
