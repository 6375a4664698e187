#!/usr/bin/env bash
# Builds the Windows programs and runs their tests under wine64 against the Linux loopback
# servers. One Wine prefix per run, created once (its first start takes about 20 s).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QOR_WIN_BUILD_DIR:-$here/build-win}
python=/usr/bin/python3

bash "$here/scripts/build-windows.sh"

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/qor-wine-run.XXXXXX")
export WINEPREFIX="$run_dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
server_pid=
broker_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

echo "test-windows: creating the Wine prefix"
wineboot -i >/dev/null 2>&1 || true
# Windows without a display: the null graphics driver gives real (invisible) windows.
bash "$here/scripts/wine-run.sh" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w

# The toolchain check: a static program reaches the Linux-side FTP fixture through libcurl.
mkdir -p "$run_dir/ftp-home"
echo "hello from the loopback server" >"$run_dir/ftp-home/hello.txt"
"$python" "$here/tests/fixtures/ftp_server.py" --home "$run_dir/ftp-home" --user qor \
  --password qor-secret --port 0 --port-file "$run_dir/ftp-port" >/dev/null &
server_pid=$!
for _ in $(seq 200); do grep -q '^PORT ' "$run_dir/ftp-port" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/^PORT //p' "$run_dir/ftp-port")
got=$(bash "$here/scripts/wine-run.sh" "$build/bin/wine_smoke.exe" "ftp://qor:qor-secret@127.0.0.1:$port/hello.txt")
if [ "$got" != "hello from the loopback server" ]; then
  echo "test-windows: wine_smoke.exe did not fetch the file over FTP (got: $got)" >&2
  exit 1
fi
kill "$server_pid"; server_pid=
echo "test-windows: wine_smoke.exe fetched a file from the loopback FTP server"

# The tests under Wine cannot start Linux programs: the broker starts the FTP and SMTP
# fixtures for them (tests/fixtures/fixture_broker.py).
"$python" "$here/tests/fixtures/fixture_broker.py" --port-file "$run_dir/broker-port" >/dev/null &
broker_pid=$!
for _ in $(seq 200); do grep -q '^PORT ' "$run_dir/broker-port" 2>/dev/null && break; sleep 0.05; done
export QOR_FIXTURE_BROKER="127.0.0.1:$(sed -n 's/^PORT //p' "$run_dir/broker-port")"

# The Windows suite; tests that cannot run under Wine are listed in tests/CMakeLists.txt with
# the reason.
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600 ${QOR_WINE_CTEST_ARGS:-})

# Versions across the platforms: needs the Linux build too (scripts/setup.sh makes it).
linux_build=${QOR_BUILD_DIR:-$here/build}
if [ -x "$linux_build/bin/UpdateQOR-cli" ] && [ -x "$linux_build/bin/QORUpdateC" ]; then
  mkdir -p "$run_dir/roundtrip"
  bash "$here/tests/wine/roundtrip.sh" "$linux_build/bin" "$build/bin" "$run_dir/roundtrip"
else
  echo "test-windows: no Linux build in $linux_build: the round trip between the platforms is left out" >&2
fi

# The deployable zip holds the programs and the text on where each goes.
zip=$(QOR_PACKAGE_NO_BUILD=1 QOR_WIN_BUILD_DIR="$build" bash "$here/scripts/package-windows.sh")
listing=$(/usr/bin/python3 -m zipfile -l "$zip")
for entry in README.txt workstation/QORUpdateC.exe console/UpdateQOR-cli.exe; do
  grep -q "^$entry " <<<"$listing" || { echo "test-windows: $entry missing from $zip" >&2; exit 1; }
done
echo "test-windows: $zip"
