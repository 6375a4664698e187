// The signed manifest of a version, QORsha256.log, and its detached signature QORsha256.sig.
// The manifest names the version and, for every file of the version directory (the version
// file, the connect file, the lists, the checksum list, the client, the application), its
// path, size and SHA-256; the signature (DER ECDSA P-256 over SHA-256 of the manifest's exact
// bytes, platform/crypto.h) is made by the console with the administrator's private key and
// checked by the workstations with the public key QORpubkey.pem they hold.
//
// Format (lines end in CR LF; a reader also takes LF):
//   QORsha256 1
//   Version=1.2.0
//   <sha256, 64 lower-case hex digits>|<size in bytes>|\sub\file.ext
// The path is relative to the version directory, with backslashes and a leading one, as in
// QORcrc32.log; it is the last field, so it may hold '|'.
// Failure: Result / Error (common/error.h) with kind LocalFile for files, Other for a bad
// manifest or signature.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/crypto.h"

namespace qor {

inline constexpr const char* kManifestName = "QORsha256.log";
inline constexpr const char* kManifestSignatureName = "QORsha256.sig";
// The public key a workstation checks versions with, in its application directory; a
// version signed by the current key may bring a new one (key rotation).
inline constexpr const char* kPublicKeyName = "QORpubkey.pem";

struct ManifestEntry {
  std::string path;  // "\sub\file.ext"
  std::uint64_t size = 0;
  platform::Sha256Digest sha256{};
};

struct Manifest {
  std::string version;  // "1.2.0", as the version file's numbers
  std::vector<ManifestEntry> files;

  // The entry of a relative path ("\sub\file.ext"); exact match first, then ignoring the
  // letter case of ASCII letters (a Windows server). nullptr when the version has no such file.
  const ManifestEntry* Find(const std::string& relPath) const;
};

std::string Sha256Hex(const platform::Sha256Digest& digest);
// Parses 64 hex digits (either case); false otherwise.
bool ParseSha256Hex(const std::string& text, platform::Sha256Digest* digest);

// The manifest's bytes as written (and signed).
std::string FormatManifest(const Manifest& manifest);
// Reads a manifest; an Error naming the line for anything malformed (unknown header, missing
// version, bad hash or size, empty or unsafe path, a path listed twice).
Result<Manifest> ParseManifest(const std::string& text);

// The manifest of the tree below dir (native path with trailing separator), every file read
// once; the manifest and its signature themselves are left out, and so is what carried
// refuses (absolute paths, as WriteCRC32List's filter). Throws Error.
Manifest BuildManifest(const std::string& dir, const std::string& version,
                       const std::function<bool(const std::string& entry)>& carried = {},
                       const std::function<void(std::size_t done, std::size_t total)>& progress = {});

}  // namespace qor
