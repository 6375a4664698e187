#!/usr/bin/env bash
# Renews the pictures of the console's windows (tests/console/gui/screenshots/) after a
# window changed on purpose; look at them before committing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QOR_BUILD_DIR:-$here/build}
cmake --build "$build" --target test_gui
QOR_UPDATE_SCREENSHOTS=1 QT_QPA_PLATFORM=offscreen "$build/bin/test_gui" \
  --gtest_filter='GuiScreensTest.EveryWindow*'
echo "pictures written to tests/console/gui/screenshots/"
