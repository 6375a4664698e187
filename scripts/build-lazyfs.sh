#!/usr/bin/env bash
# Builds LazyFS (the FUSE file system the power-cut test mounts; a test tool, never part of the
# programs) from the third-party source archive with Debian's libfuse3-dev, libtoml11-dev and
# libspdlog-dev (scripts/setup.sh installs them), once: the program is cached outside any
# build tree, keyed by the archive's checksum. Prints the path of the lazyfs program.
#   QOR_THIRD_PARTY  directory holding the archive, SHA256SUMS and build-lazyfs.sh
#                    (default: ../shared/third_party)
#   QOR_CACHE_DIR    cache root (default: ${XDG_CACHE_HOME:-~/.cache}/qor)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=build-lazyfs
archive_prefix=lazyfs
. "$here/scripts/curl-archive.sh"

out="$cache_root/lazyfs-$expected"
cache_lock "$out"
if [ -x "$out/lazyfs" ] && [ -f "$out/.complete" ]; then echo "$out/lazyfs"; exit 0; fi

# The script beside the archive checks the checksum itself before it unpacks anything.
echo "build-lazyfs: building LazyFS from $archive_name into $out" >&2
rm -rf "$out.tmp"
sh "$third_party/build-lazyfs.sh" "$out.tmp" >&2
touch "$out.tmp/.complete"
rm -rf "$out"
mv "$out.tmp" "$out"
echo "$out/lazyfs"
