#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), configures and builds.
# Idempotent: a second run only rebuilds what changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QOR_BUILD_DIR:-$here/build}

# --demo: only what scripts/demo.sh runs (the console's command line and the client, a
# loopback FTP server), in a build directory of its own, so that a fresh machine is ready in
# minutes: no Qt, test suites, benchmarks or Windows cross tools.
demo=
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
  build=${QOR_DEMO_BUILD_DIR:-$here/build-demo}
fi

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev libcurl4-openssl-dev libasio-dev qt6-base-dev fonts-dejavu-core zlib1g-dev nlohmann-json3-dev
  # A fast CRC-32 (the checksums of every file a workstation installs).
  libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pyftpdlib python3-openssl python3-aiosmtpd
  curl
  # Manual pages (docs/man/*.scd to roff) and the newcomer walk-through against a real vsftpd.
  scdoc vsftpd openssl
  # A second, independent reader of the shortcut files the client writes (tests).
  liblnk-utils
  # The Windows build (scripts/build-windows.sh) and its tests under Wine.
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 zip
  # LazyFS for the power-cut test (scripts/build-lazyfs.sh builds it from the third-party
  # archive) and the FUSE tools that mount it.
  libfuse3-dev fuse3 libtoml11-dev libspdlog-dev
)
if [ -n "$demo" ]; then
  packages=(
    build-essential cmake ninja-build pkg-config ccache
    libssl-dev libcurl4-openssl-dev libasio-dev zlib1g-dev nlohmann-json3-dev libdeflate-dev
    python3 python3-pyftpdlib
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -n "$demo" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_GUI=OFF "$@" >/dev/null
  # Ninja's own progress line ([12/60] ...) shows that the build moves.
  cmake --build "$build" -j "$(nproc)" --target UpdateQOR-cli QORUpdateC
  exit 0
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$(nproc)"
