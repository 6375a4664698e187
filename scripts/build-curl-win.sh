#!/usr/bin/env bash
# Builds a static libcurl for 64-bit Windows (Schannel TLS, FTP/FTPS and SMTP only) from the
# third-party source archive, once: the result is cached outside any build tree, keyed by the
# archive's checksum, and this script prints the cache directory (the CMake prefix to use).
#   QOR_THIRD_PARTY  directory holding the archive and SHA256SUMS (default: ../shared/third_party)
#   QOR_CACHE_DIR    cache root (default: ${XDG_CACHE_HOME:-~/.cache}/qor)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=build-curl-win
. "$here/scripts/curl-archive.sh"

prefix="$cache_root/curl-win-$expected"
cache_lock "$prefix"
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

curl_archive_check

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$(curl_archive_unpack "$work")

# Everything the system does not use is switched off, so the build stays short.
off=(ALTSVC AWS BEARER_AUTH COOKIES DICT DIGEST_AUTH DOH FILE GETOPTIONS GOPHER HEADERS_API HSTS
     HTTP HTTP_AUTH IMAP IPFS KERBEROS_AUTH LDAP LDAPS LIBCURL_OPTION MIME FORM_API MQTT
     NEGOTIATE_AUTH NETRC POP3 PROXY RTSP SHA512_256 TELNET TFTP WEBSOCKETS)
flags=()
for f in "${off[@]}"; do flags+=("-DCURL_DISABLE_$f=ON"); done

echo "build-curl-win: building libcurl from $archive_name into $prefix" >&2
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix.tmp" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
  -DUSE_WIN32_IDN=OFF -DCURL_ENABLE_SMB=OFF -DCURL_ENABLE_NTLM=OFF -DENABLE_UNICODE=ON \
  -DCURL_DISABLE_LDAP=ON -DCURL_USE_PKGCONFIG=OFF "${flags[@]}" >&2
cmake --build "$work/build" -j "${QOR_JOBS:-$(nproc)}" >&2
rm -rf "$prefix.tmp"
cmake --install "$work/build" >&2
touch "$prefix.tmp/.complete"
rm -rf "$prefix"
mv "$prefix.tmp" "$prefix"
echo "$prefix"
