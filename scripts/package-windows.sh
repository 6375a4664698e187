#!/usr/bin/env bash
# Writes build-win/QORUpdate-windows.zip: what an administrator deploys on Windows, built by
# scripts/build-windows.sh, with a short text on where each program goes.
#   QOR_WIN_BUILD_DIR  build tree (default: build-win)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QOR_WIN_BUILD_DIR:-$here/build-win}
[ "${QOR_PACKAGE_NO_BUILD:-0}" = 1 ] || bash "$here/scripts/build-windows.sh"

stage=$(mktemp -d "${TMPDIR:-/tmp}/qor-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/workstation" "$stage/console"
workstation=(QORUpdateC.exe)
# The listeners and the restart helper join as soon as the cross build makes them.
for optional in QORUpdateNsvr.exe QORUpdateN.exe quitbox.exe; do
  [ -f "$build/bin/$optional" ] && workstation+=("$optional")
done
for exe in "${workstation[@]}"; do cp "$build/bin/$exe" "$stage/workstation/"; done
cp "$build/bin/UpdateQOR-cli.exe" "$stage/console/"
# Without the debugging sections, which only the build tree needs.
x86_64-w64-mingw32-strip --strip-debug "$stage"/workstation/*.exe "$stage"/console/*.exe
bash "$here/scripts/check-windows-imports.sh" "$stage"/workstation/*.exe "$stage"/console/*.exe

cat >"$stage/README.txt" <<TEXT
QORUpdate for Windows

console\\UpdateQOR-cli.exe
  The administrator's command line. Put it in a directory of its own on the administrator's
  computer; it keeps its settings (UpdateConnectC.ini) and the upload\\NAME\\ and
  _Initialization_\\NAME\\ directories beside itself. "UpdateQOR-cli.exe --help" lists the
  commands.

workstation\\QORUpdateC.exe
  The workstation's updater. Copy it, with the UpdateConnect.ini and QORversion.ver that
  "UpdateQOR-cli.exe init-file" writes into _Initialization_\\NAME\\, into the application's
  directory on each workstation. Start the application through QORUpdateC.exe (a shortcut to
  it); it installs the latest version first and passes its arguments on.
TEXT
for exe in "${workstation[@]}"; do
  case "$exe" in
    QORUpdateNsvr.exe) printf '\nworkstation\\QORUpdateNsvr.exe, workstation\\QORUpdateN.exe\n  The urgent listeners; a version carries them into the application directory, and the\n  updater installs the service (QORUpdateNsvr.exe) or starts the background program\n  (QORUpdateN.exe) when the connect file has DontUseUrgentServer=0.\n' >>"$stage/README.txt" ;;
    quitbox.exe) printf '\nworkstation\\quitbox.exe\n  The restart helper; the updater writes it itself when a version asks for a restart.\n' >>"$stage/README.txt" ;;
  esac
done
sed -i 's/$/\r/' "$stage/README.txt"  # Notepad's line ends

out="$build/QORUpdate-windows.zip"
rm -f "$out"
(cd "$stage" && zip -q -r -X "$out" README.txt workstation console)
echo "$out"
