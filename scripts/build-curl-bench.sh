#!/usr/bin/env bash
# Builds the curl command line (plain FTP only) for this machine from the third-party source
# archive, once, for the benchmarks' baseline: Debian's curl 7.88 stalls about a second after
# many passive-mode transfers, which makes every small-file ratio against it meaningless.
# The result is cached outside any build tree, keyed by the archive's checksum; the script
# prints the path of the curl binary.
#   QOR_THIRD_PARTY  directory holding the archive and SHA256SUMS (default: ../shared/third_party)
#   QOR_CACHE_DIR    cache root (default: ${XDG_CACHE_HOME:-~/.cache}/qor)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=build-curl-bench
. "$here/scripts/curl-archive.sh"

prefix="$cache_root/curl-bench-$expected"
cache_lock "$prefix"
if [ -f "$prefix/.complete" ]; then echo "$prefix/bin/curl"; exit 0; fi

curl_archive_check

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$(curl_archive_unpack "$work")

# A baseline for plain FTP on loopback: no TLS, no compression, no other protocol.
echo "build-curl-bench: building curl from $archive_name into $prefix" >&2
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix.tmp" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CURL_EXE=ON -DBUILD_TESTING=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF \
  -DCURL_ENABLE_SSL=OFF -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_USE_PKGCONFIG=OFF -DCURL_USE_GSSAPI=OFF >&2
cmake --build "$work/build" -j "${QOR_JOBS:-$(nproc)}" >&2
rm -rf "$prefix.tmp"
cmake --install "$work/build" >&2
"$prefix.tmp/bin/curl" --version >&2
touch "$prefix.tmp/.complete"
rm -rf "$prefix"
mv "$prefix.tmp" "$prefix"
echo "$prefix/bin/curl"
