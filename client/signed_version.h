// TSignedVersion: a version whose manifest (QORsha256.log) verified with the key this
// installation holds (QORpubkey.pem), and the checks every file fetched from it passes: it
// is in the manifest, and its bytes, hashed as they arrive, have the manifest's size and
// SHA-256. A file that fails refuses the whole version; the refusal is an Error whose text
// is the run's log line and outcome ("Version 1.2.0 ...: not installed").
// TUpdate::CheckSignedVersion (signed_version.cpp) makes one; the transaction, its plan and
// the self-update check against it. Without a key there is none, and nothing is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/stream_sha256.h"
#include "common/error.h"
#include "common/ftp_session.h"
#include "common/manifest.h"
#include "platform/crypto.h"

namespace qor::client {

// A version refused: its text is "Version <v> <reason>: not installed".
class VersionRefused : public Error {
 public:
  explicit VersionRefused(const std::string& text) : Error(ErrorKind::Other, text) {}
};

class TSignedVersion {
 public:
  // versionDir: the version's server directory as the session names it ("/1.2.0/update/").
  TSignedVersion(Manifest manifest, std::string versionDir);

  const Manifest& Content() const { return manifest_; }
  // The entry of a relative path ("\sub\file.ext") as Manifest::Find finds it (exact
  // first, then in any letter case), through an index: a version has thousands of files.
  const ManifestEntry* Find(const std::string& relPath) const;
  const std::string& VersionDir() const { return versionDir_; }
  // The refusal of this version for a reason ("is not signed by ..."): its text is
  // "Version <v> <reason>: not installed".
  VersionRefused Refusal(const std::string& reason) const;
  // The entry of the server file name in serverDir (absolute, trailing "/"); throws the
  // refusal when the manifest has no such file or the directory lies outside the version.
  const ManifestEntry& Expect(const std::string& serverDir, const std::string& name) const;
  // Throws the refusal unless bytes and digest are the entry's.
  void Check(const ManifestEntry& entry, std::uint64_t bytes, const platform::Sha256Digest& digest) const;

  // The manifest and its signature are not part of the version's content.
  static bool IsManifestFile(const std::string& name);

 private:
  Manifest manifest_;
  std::string versionDir_;
  std::unordered_map<std::string, std::size_t> exact_;   // path -> index in manifest_.files
  std::unordered_map<std::string, std::size_t> folded_;  // the same in lower case
};

// The path of a server file relative to the version ("\sub\name"); empty when serverDir is
// not versionDir or below it.
std::string VersionRelPath(const std::string& versionDir, const std::string& serverDir, const std::string& name);

// Where a fetch is checked against the manifest: the expected entry, and the SHA-256 of the
// bytes as they arrive. Inactive (no version, nothing checked) when versions are not verified.
class TArrivalCheck {
 public:
  // Throws the refusal when the version has no such file.
  TArrivalCheck(const TSignedVersion* version, const std::string& serverDir, const std::string& name);
  bool Active() const { return version_ != nullptr; }
  void Add(const char* data, std::size_t count) {
    if (sha_) sha_->Update(data, count);
  }
  // Throws the refusal unless the bytes fed were the manifest's (bytes: their count);
  // returns their SHA-256 (zeros when inactive).
  platform::Sha256Digest Finish(std::uint64_t bytes);

 private:
  const TSignedVersion* version_;
  const ManifestEntry* entry_ = nullptr;
  std::optional<TStreamSha256> sha_;
};

// Fetches name of the session's current directory into local, checked as it arrives; a file
// that fails is deleted and the refusal thrown. size: as listed.
void FetchChecked(FtpSession& ftp, const TSignedVersion* version, const std::string& name, const std::string& local,
                  std::optional<std::uint64_t> size);

// The name of a file in a directory's listing as the listing gives it (any letter case), and
// its listed size; none when the listing has no such file.
std::optional<std::string> ListedName(const std::vector<std::string>& listing, const std::string& name,
                                      std::optional<std::uint64_t>* size);

// The one line in the log for a version installed without a key (not mailed by itself).
void NoteUnverifiedVersion(const std::string& exeDir, const std::string& version);

}  // namespace qor::client
