// TVersionPlan: what installing a version takes, learnt before anything in the application
// directory is touched. The walk lists every directory of the version on the server, in
// the order its files are then fetched (in each directory its files, then its
// subdirectories); a local file whose size and CRC-32 already are those the listing and the
// checksum list give is unchanged: neither backed up nor fetched. For a signed version
// (TSignedVersion) the listings must hold exactly the files of its manifest, and a local
// file is unchanged only when its size and SHA-256 are the manifest's. The checksums of
// large files are kept from run to run in the work directory (QORcrc32.cache), by the
// file's stamp, so an unchanged large file is not read again. Failures throw qor::Error
// (VersionRefused for a file the signed manifest does not allow).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/client_run.h"
#include "client/signed_version.h"
#include "common/crc32.h"
#include "common/ftp_session.h"

namespace qor::client {

class TVersionPlan {
 public:
  // One entry of the version in the order of the walk: a directory to create or a file.
  struct Step {
    bool dir = false;
    std::string serverDir;              // absolute, trailing "/"
    std::string name;                   // as the server lists it
    std::string local;                  // native path in the application directory
    std::optional<std::uint64_t> size;  // as listed
    bool existed = false;               // a local file was there when the walk looked
  };

  explicit TVersionPlan(const ClientRun& run);

  // Loads the version's checksum list from directory: from now on every file is checked
  // and files can be found unchanged. False when it cannot be loaded (logged).
  bool LoadChecksumList(const std::string& directory);
  bool CrcCheck() const { return crcCheck_; }
  // From now on the walk checks against this version (nullptr: not verified).
  void SetSignedVersion(const TSignedVersion* version) { signed_ = version; }
  const CRC32Index& Index() const { return index_; }

  // Walks the version below versionDir (listing: its own listing, already taken). Throws on
  // a name that could leave the application directory or reach the client's work
  // directory, and on a listing that leaves out an entry of the checksum list.
  void Walk(FtpSession& ftp, const std::string& versionDir, const std::vector<std::string>& listing);
  // What is to be created or fetched, in order; the unchanged files are not in it.
  const std::vector<Step>& Steps() const { return steps_; }
  const std::set<std::string>& Unchanged() const { return unchanged_; }

  // Keeps the checksum of a large file just put in place: the SHA-256 it was checked with
  // against the signed manifest, or the CRC-32 against the list.
  void RememberInstalled(const std::string& path, std::uint64_t bytes, std::uint32_t crc,
                         const platform::Sha256Digest& sha256);
  // Writes the cache: the checksums this run took or confirmed, of this version's files only.
  void SaveCrcCache() const;

 private:
  struct StampedCrc {
    std::string stamp;  // platform::FileStamp when the checksum was taken
    std::optional<std::uint32_t> crc;               // when a checksum list asked for it
    std::optional<platform::Sha256Digest> sha256;  // when a signed version asked for it
  };

  bool Skipped(const std::string& relFilePath) const;
  void ListDir(FtpSession& ftp, const std::string& versionDir, const std::string& relPath,
               const std::vector<std::string>* listing = nullptr);
  // The local file already holds the listed size and checksum.
  bool IsUnchanged(const Step& step, const std::string& rel);
  // The same for a signed version: the manifest's size and SHA-256.
  bool HoldsSigned(const Step& step, const std::string& rel);
  // Every file of a listing is in the signed manifest, with its size; throws the refusal.
  void MatchManifest(const std::vector<std::string>& lines, const std::string& serverDir, bool root);
  void CheckComplete() const;
  std::string CrcCacheFile() const;
  void LoadCrcCache();
  std::optional<std::uint32_t> CachedCrc(const std::string& path, const std::string& stamp) const;
  const StampedCrc* Cached(const std::string& path, const std::string& stamp) const;

  const ClientRun& run_;
  const bool nt_;  // the NT family (its listener is QORUpdateNsvr)
  std::vector<std::string> entries_;  // of the checksum list
  CRC32Index index_;
  bool crcCheck_ = false;
  std::map<std::string, StampedCrc> crcCache_;  // as an earlier run left them
  std::map<std::string, StampedCrc> crcKnown_;  // taken or confirmed in this run
  std::vector<Step> steps_;
  std::set<std::string> unchanged_;  // local files the version leaves as they are
  std::set<std::string> arrived_;    // checksum-list paths the version's listings hold
  const TSignedVersion* signed_ = nullptr;
  std::set<std::string> inManifest_;  // manifest paths the version's listings hold
};

// Sorts listing lines the way the Windows locale comparison does when it ignores case and
// hyphens: directory lines first, file lines next, a "total" line last.
void SortListing(std::vector<std::string>& lines);

}  // namespace qor::client
