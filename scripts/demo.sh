#!/usr/bin/env bash
# The system's main job on a loopback FTP server: the console publishes two versions of a
# small sample application, a new workstation takes the first, then the second, starting the
# application after each update; finally the server's report area is shown.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# The full build's programs when it is there; otherwise setup.sh --demo installs and builds
# only the two programs the demo runs (build-demo/), with the build's progress on screen.
bin=${QOR_BUILD_DIR:-$here/build}/bin
if [ -x "$bin/UpdateQOR-cli" ] && [ -x "$bin/QORUpdateC" ] && [ -z "${QOR_DEMO_BUILD_DIR:-}" ]; then
  echo "== Building what changed of the demo's programs"
  cmake --build "${QOR_BUILD_DIR:-$here/build}" --target UpdateQOR-cli QORUpdateC >/dev/null
else
  echo "== Installing what is missing and building the console's command line and the client"
  "$here/scripts/setup.sh" --demo
  bin=${QOR_DEMO_BUILD_DIR:-$here/build-demo}/bin
fi

work=$(mktemp -d /tmp/qor-demo.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/server" "$work/console" "$work/workstation" "$work/machine" "$work/backup"
export QOR_PLATFORM_ROOT="$work/machine"

echo "== Starting a loopback FTP server over $work/server"
/usr/bin/python3 "$here/tests/fixtures/ftp_server.py" --home "$work/server" --user demo \
  --password demo-secret --port-file "$work/ftp.port" >"$work/ftp.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/ftp.port" ] && break; sleep 0.1; done
port=$(awk '{print $2}' "$work/ftp.port")
echo "   listening on 127.0.0.1:$port"

cli() { "$bin/UpdateQOR-cli" --config "$work/console/UpdateConnectC.ini" --quiet "$@"; }
echo "== Console: application shortcut 'Sample' and its FTP area"
cli add Sample
cli set FTPAddress=127.0.0.1 FTPPort="$port" FTPUserName=demo FTPPassiveMode=1 \
  DontUseUrgentServer=1 tmpHDD="$work/backup"
printf 'demo-secret\n' | cli set --ftp-password-stdin

upload="$work/console/upload/Sample"
publish() {  # version number
  mkdir -p "$upload/data"
  cat >"$upload/sample-app" <<EOF
#!/bin/sh
echo "Sample application $1 started with arguments: \$*" >> "\$(dirname "\$0")/sample-app.out"
EOF
  printf 'settings of %s\n' "$1" >"$upload/data/settings.txt"
  cli generate --upload-dir "$upload" --run-file sample-app --run-always \
    --header "Sample application $1" --set-version "$1" --upload
  echo "   published version $(cli --upload-dir "$upload" latest)"
}

echo "== Console: connect file for a new installation"
cli init-file --run-file sample-app --run-always
cp "$work/console/_Initialization_/Sample/"* "$work/workstation/"
cp "$bin/QORUpdateC" "$work/workstation/"
echo "   workstation holds: $(ls "$work/workstation" | tr '\n' ' ')"

run_client() {
  echo "== Workstation: QORUpdateC $*"
  (cd "$work/workstation" && ./QORUpdateC "$@" | grep -E 'CRC check|Running updated|Report update|Rollback|FAILED|^Installed |^Up to date' | sed 's/^/   /' || true)
  for _ in $(seq 50); do [ -s "$work/workstation/sample-app.out" ] && break; sleep 0.1; done
  sed 's/^/   >> /' "$work/workstation/sample-app.out" 2>/dev/null || echo "   (the application did not start)"
  rm -f "$work/workstation/sample-app.out"
}

echo "== Console: generate and upload the first version"
publish 1.0.0
run_client --demo first
echo "   installed version: $(grep -E '^(Major|Minor|Sub)Version' "$work/workstation/QORversion.ver" | cut -d= -f2 | tr -d '\r' | paste -sd.)"

echo "== Console: generate and upload the next version"
publish 1.1.0
run_client --demo second
echo "   installed version: $(grep -E '^(Major|Minor|Sub)Version' "$work/workstation/QORversion.ver" | cut -d= -f2 | tr -d '\r' | paste -sd.)"

echo "== Server: what /updatedcomp/ holds now"
(cd "$work/server" && find updatedcomp -type f | sed 's/^/   \//')
