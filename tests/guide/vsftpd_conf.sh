#!/usr/bin/env bash
# The guide's /etc/vsftpd.conf lines, as an administrator copies them: vsftpd must start with
# them (a value it cannot read, such as a comment after it, makes it exit without a word).
# Only the certificate's paths and where to listen are this test's own.
# usage: vsftpd_conf.sh GUIDE
set -euo pipefail
guide=$1
[ -x /usr/sbin/vsftpd ] || { echo "vsftpd not installed (scripts/setup.sh installs it)"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "vsftpd starts only as root"; exit 77; }

work=$(mktemp -d /tmp/qor-vsftpd-conf.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Every fenced block whose first line names /etc/vsftpd.conf, in order.
awk '
  /^```/ { if (fence) { fence = 0; keep = 0 } else { fence = 1; first = 1 }; next }
  fence && first { keep = ($0 ~ /^# \/etc\/vsftpd\.conf/); first = 0 }
  fence && keep { print }
' "$guide" > "$work/guide.conf"
blocks=$(grep -c '^# /etc/vsftpd.conf' "$work/guide.conf" || true)
[ "$blocks" -ge 2 ] || { echo "FAILED: expected the guide's two vsftpd.conf blocks, found $blocks"; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout "$work/ftp.key" -out "$work/ftp.pem" 2>/dev/null
mkdir "$work/empty"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
  sed -e "s|^rsa_cert_file=.*|rsa_cert_file=$work/ftp.pem|" \
      -e "s|^rsa_private_key_file=.*|rsa_private_key_file=$work/ftp.key|" "$work/guide.conf"
  printf '%s\n' listen=YES listen_address=127.0.0.1 "listen_port=$port" background=NO \
    "secure_chroot_dir=$work/empty" seccomp_sandbox=NO "vsftpd_log_file=$work/vsftpd.log"
} > "$work/vsftpd.conf"

/usr/sbin/vsftpd "$work/vsftpd.conf" > "$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" && rc=0 || rc=$?
    pid=
    echo "FAILED: vsftpd exited (status $rc) with the guide's lines:"
    cat -n "$work/guide.conf"
    cat "$work/out.txt"
    exit 1
  fi
  if /usr/bin/python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).recv(64)' "$port" 2>/dev/null; then
    echo "ok: vsftpd serves with the guide's lines ($(grep -vc '^#' "$work/guide.conf") settings)"
    exit 0
  fi
  sleep 0.1
done
echo "FAILED: vsftpd did not answer on port $port within 10 s"
cat "$work/out.txt"
exit 1
