# Sourced by the scripts that build curl (or, with archive_prefix=lazyfs, LazyFS) from the
# third-party source archive. Sets third_party, cache_root, archive_name, archive and expected
# (its SHA-256 from SHA256SUMS); curl_archive_check verifies the archive, curl_archive_unpack
# WORKDIR prints the source tree.
#   QOR_THIRD_PARTY  directory holding the archive and SHA256SUMS (default: ../shared/third_party)
#   QOR_CACHE_DIR    cache root (default: ${XDG_CACHE_HOME:-~/.cache}/qor)
# The caller sets `here` (the repository) and `tool` (its name for messages).
third_party=${QOR_THIRD_PARTY:-$here/../../shared/third_party}
[ -d "$third_party" ] || third_party=/work/shared/third_party
cache_root=${QOR_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qor}

sums="$third_party/SHA256SUMS"
[ -f "$sums" ] || { echo "$tool: no SHA256SUMS in $third_party (set QOR_THIRD_PARTY)" >&2; exit 1; }
archive_prefix=${archive_prefix:-curl}
archive_name=$(awk -v p="$archive_prefix" '$2 ~ "^" p "-.*\\.tar\\.(xz|gz)$" {print $2; exit}' "$sums")
[ -n "$archive_name" ] || { echo "$tool: no $archive_prefix archive listed in $sums" >&2; exit 1; }
archive="$third_party/$archive_name"
expected=$(awk -v n="$archive_name" '$2 == n {print $1}' "$sums")

curl_archive_check() {
  local actual
  actual=$(sha256sum "$archive" | cut -d' ' -f1)
  if [ "$actual" != "$expected" ]; then
    echo "$tool: checksum mismatch for $archive (expected $expected, got $actual)" >&2
    exit 1
  fi
}

curl_archive_unpack() {
  tar -xf "$archive" -C "$1"
  find "$1" -mindepth 1 -maxdepth 1 -type d | head -n1
}

# Holds a lock on one cache entry until the script ends: two builds of the same entry at once
# (two work trees, a test beside a build) would remove each other's half-built directory.
cache_lock() {
  mkdir -p "$cache_root"
  exec 9>"$1.lock"
  flock 9
}
