#!/usr/bin/env bash
# Runs the guide's section "Trying it on one machine" as a newcomer would: every ```sh block in
# order (and the blocks marked for this server), in one shell, from an empty directory; then
# checks where that left the workstation.
# usage: walkthrough.sh GUIDE vsftpd|pyftpdlib BIN_DIR
set -euo pipefail
guide=$1 server=$2 bin=$3

if [ "$server" = vsftpd ]; then
  [ -x /usr/sbin/vsftpd ] || { echo "vsftpd not installed (scripts/setup.sh installs it)"; exit 77; }
  [ "$(id -u)" -eq 0 ] || { echo "vsftpd's sessions change user: run as root"; exit 77; }
  unshare --mount true 2>/dev/null || { echo "no mount namespace here (a container without CAP_SYS_ADMIN)"; exit 77; }
  id ftp >/dev/null 2>&1 || { echo "no user ftp (the vsftpd package makes it)"; exit 77; }
fi

work=$(mktemp -d /tmp/qor-walkthrough.XXXXXX)
cleanup() {
  [ -f "$work/try/server.pid" ] && kill "$(cat "$work/try/server.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The commands, in order: plain "sh" blocks and this server's blocks of the one section.
awk -v server="$server" '
  /^## / { inside = ($0 == "## Trying it on one machine") }
  inside && /^```sh/ { block = ($0 == "```sh" || $0 == "```sh " server); fence = 1; next }
  inside && fence && /^```$/ { fence = 0; block = 0; print ""; next }
  inside && fence && block { print }
' "$guide" > "$work/commands.sh"
[ "$(grep -c 'QORUpdateC' "$work/commands.sh")" -ge 2 ] || { echo "no walk-through found in $guide"; exit 1; }

# A free port below the kernel's ephemeral range: a port the kernel handed out could be taken by
# another program's outgoing connection before the guide's server binds it.
port=$(/usr/bin/python3 -c '
import random, socket
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
for _ in range(200):
    p = random.randrange(max(1024, low - 12000), low)
    try:
        socket.socket().bind(("127.0.0.1", p))
    except OSError:
        continue
    print(p)
    break
')
mkdir "$work/try" "$work/machine"
chmod 755 "$work"  # the FTP account must reach its area from outside (see the guide)
cd "$work/try"
echo "== the guide's commands ($server, port $port)"
if ! QOR=$bin PORT=$port QOR_PLATFORM_ROOT=$work/machine bash -euo pipefail -x "$work/commands.sh" \
     > "$work/out.txt" 2>&1; then
  cat "$work/out.txt"
  for f in server.log vsftpd.log run1.txt run2.txt workstation/QORErrorC.log console/QORError.log; do
    [ -f "$f" ] && { echo "--- $f"; cat "$f"; }
  done
  echo "FAILED: a command of the guide failed"
  exit 1
fi
cat "$work/out.txt"

fail=0
check() {  # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
version=$(grep -E '^(MajorVersion|MinorVersion|SubVersion)=' workstation/QORversion.ver | cut -d= -f2 | tr -d '\r' | paste -sd.)
check "the workstation is on 1.1.0 (it is on $version)" test "$version" = 1.1.0
check "the first start installed 1.0.0" grep -q '^Installed 1.0.0 (was 0.0.0), ' run1.txt
check "the second start's last line says 1.1.0 came" \
  sh -c 'tail -n 1 run2.txt | grep -q "^Installed 1.1.0 (was 1.0.0), [0-9]* files\?, "'
# The application is started without waiting for it: give it a moment to write.
for _ in $(seq 50); do grep -q ': third$' workstation/sample-app.out 2>/dev/null && break; sleep 0.1; done
check "the application ran after each update, with its arguments" \
  sh -c 'grep -q "^sample-app 1.0.0 started with: first$" workstation/sample-app.out &&
         grep -q "^sample-app 1.1.0 started with: second$" workstation/sample-app.out &&
         grep -q "^sample-app 1.1.0 started with: third$" workstation/sample-app.out'
check "with the server gone, the last line says why (it is: $(tail -n 1 run3.txt))" \
  sh -c "tail -n 1 run3.txt | grep -q '^Update failed, 1.1.0 kept: Connect: Cannot connect to 127.0.0.1:$port (.*) \[FAILED\]\$'"
check "the server holds the version and its report" \
  sh -c 'ls area/1.1.0/update/sample-app area/updatedcomp/1.1.0/* area/computers/* >/dev/null' 
# Error log blocks: a header, the session line, the entry. The guide's workstation holds no
# key, so each unsigned version it installs is noted as unverified (an expected note).
check "only the dead server was logged as an error on the workstation" \
  sh -c 'tr -d "\r" < workstation/QORErrorC.log | grep -v -e "^$" -e "^;" -e "^---------- Session" \
           -e "Cannot connect to" -e "^ERROR: Connect to ftp server fail.$" \
           -e "^TUpdate.PerformUpdate - Version 1\.[01]\.0 was installed unverified: this installation holds no key\." \
           -e "^ERROR: UpdateIPListForUrgentServer - cannot connect to frp server...$" | grep -q . && exit 1 || exit 0'

if [ "$server" = vsftpd ]; then
  ws_uid=$(awk -F: '$1 == "sample-ws" { print $3 }' passwd)
  check "the workstation's connect file names its own account" \
    sh -c 'tr -d "\r" < workstation/UpdateConnect.ini | grep -qx "FTPUserName=sample-ws"'
  # vsftpd refuses a login without TLS here (force_local_logins_ssl), so the updates above
  # went over FTPS, the server's certificate checked against the trial authority.
  check "the workstation's connect file asks for TLS with the trial authority" \
    sh -c 'tr -d "\r" < workstation/UpdateConnect.ini | grep -qx "FTPSSLMode=1" &&
           tr -d "\r" < workstation/UpdateConnect.ini | grep -qx "FTPSSLCAFile=ca.pem"'
  check "the console published with its own account" \
    test "$(stat -c %u area/1.1.0/update/sample-app)" = "$(id -u ftp)"
  check "the workstation's record and report went up with its account" \
    sh -c "test -n \"\$(ls area/computers)\" && ! find area/computers area/updatedcomp -mindepth 1 ! -uid $ws_uid | grep -q ."
  check "its uploads into a version directory and over latest were refused (553)" \
    sh -c 'test "$(grep -c "^refused (curl: 25)$" "$0")" = 2 && grep -q "553" "$0" &&
           test ! -e area/1.1.0/update/stray && ! grep -q "not from the console" area/latest' "$work/out.txt"
fi
check "the signed version verifies on the server" grep -q "Version 1.2.0 is signed and whole" "$work/out.txt"

exit $fail
