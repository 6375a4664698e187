// TFTPTransaction: installs a version directory over the application directory with a backup
// that a failure, or the next run after a crash, restores. What is written where and in which
// order, and why each step is safe to interrupt: docs/installation.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/backup_removal.h"
#include "client/fetch_ahead.h"
#include "client/update.h"
#include "common/crc32.h"

namespace qor::client {

class TFTPTransaction {
 public:
  // transactional: FTPTransaction of the connect file (new files are then logged).
  TFTPTransaction(ClientRun& run, TScreen& screen, bool transactional);

  const std::string& RollbackDir() const { return rollbackDir_; }
  bool CrcCheck() const { return crcCheck_; }

  // Brings an application directory left by an interrupted transaction back to its state
  // before that transaction; true when there was nothing to recover or it succeeded. A
  // commit that was interrupted only has its backup cleared.
  bool RecoverInterrupted();
  // Learns the version before anything is touched: its checksum list (into the work
  // directory), the listing of every directory, and which local files already are what the
  // version holds (size and CRC-32 as listed). Throws on a refused name or an incomplete
  // listing; the application directory is left as it was.
  // listing: the version directory's listing as this run already took it (not taken again).
  void PlanVersion(FtpSession& ftp, const std::string& versionDir, const std::vector<std::string>& listing);
  std::size_t UnchangedFiles() const { return unchanged_.size(); }
  // Backs up the application directory, except the files the plan found unchanged.
  bool StartFTPTransaction();
  // Fetches the version's checksum list into localDir; false when the version has none.
  bool FetchCRC32File(FtpSession& ftp, const std::string& versionDir, const std::vector<std::string>& listing,
                      const std::string& localDir);
  bool LoadCRC32File(const std::string& directory);
  // How DownloadDir opens a second connection to the server (none: one connection only).
  void SetSecondConnection(TFetchAhead::Connector connect) { second_ = std::move(connect); }
  // Carries out the plan: the checksum list into place, the directories the version adds,
  // every file that changed. Throws on any failure (the caller rolls back).
  void DownloadDir(FtpSession& ftp);
  // Fetches a server file of the current directory and puts it at target in one step (the
  // old file stays until the new one is whole and checked); throws. size: as listed.
  void Receive(FtpSession& ftp, const std::string& name, const std::string& target, bool check,
               std::optional<std::uint64_t> size = std::nullopt);
  void AddRollbackEntry(const std::string& path);
  // The commit point: from its first step on, the new version stands and its actions are due.
  // The backup is left to removal, which removes it once the application has started.
  void CommitFTPTransaction(TBackupRemoval& removal);
  bool RollbackFTPTransaction();

 private:
  // One entry of the version in the order of the walk: a directory to create or a file.
  struct Step {
    bool dir = false;
    std::string serverDir;                // absolute, trailing "/"
    std::string name;                     // as the server lists it
    std::string local;                    // native path in the application directory
    std::optional<std::uint64_t> size;    // as listed
    bool existed = false;                 // a local file was there when the walk looked
  };

  std::string RollbackLog() const { return run_.tempDir + "QORrollback.log"; }
  std::string Marker() const;
  std::string MarkedBackupDir() const;
  // A path of the application itself: below the program directory, outside the work directory.
  bool InApplication(const std::string& path) const;
  bool Skipped(const std::string& relFilePath) const;
  // Walks one server directory and those below it into the plan (no local change); throws.
  void ListDir(FtpSession& ftp, const std::string& versionDir, const std::string& relPath,
               const std::vector<std::string>* listing = nullptr);
  // The local file already holds the listed size and checksum.
  bool IsUnchanged(const Step& step, const std::string& rel);
  void CheckComplete() const;
  void PlaceCRC32File();
  // Fetches name into the work directory (checked against the list when check is set) and
  // returns the part file; throws.
  std::string FetchPart(FtpSession& ftp, const std::string& name, const std::string& target,
                        std::optional<std::uint64_t> size, bool check);
  // Puts a complete file over target; a new file is logged first. Throws.
  void PutInPlace(const std::string& ready, const std::string& target, bool existed, std::uint64_t size);
  // Checks and places a file the second connection fetched, with the status lines of a
  // download on the first one. Throws.
  void PlaceFetched(const Step& step, const TFetchAhead::Fetched& got);
  // The second connection for a plan with enough files to share, fetching every other one.
  std::unique_ptr<TFetchAhead> StartFetchAhead() const;
  // Checksums of large local files kept from run to run in the work directory, by stamp.
  std::string CrcCacheFile() const;
  void LoadCrcCache();
  void SaveCrcCache() const;
  std::optional<std::uint32_t> CachedCrc(const std::string& path, const std::string& stamp) const;
  void RememberCrc(const std::string& path, const std::string& stamp, std::uint32_t crc);
  // Keeps the checksum of a file just put in place (checked against the list), if large.
  void RememberInstalled(const std::string& path, std::uint64_t bytes, std::uint32_t crc);
  void MakeBackupDir();
  std::vector<std::string> BackupFiles(const std::string& rel) const;
  void UndoCreatedEntries();
  void RemoveRollbackDir();

  ClientRun& run_;
  TScreen& screen_;
  bool transactional_;
  std::vector<std::string> entries_;
  CRC32Index index_;
  bool crcCheck_ = false;
  std::uint64_t fetchedBytes_ = 0;  // of the last FetchPart
  std::uint32_t fetchedCrc_ = 0;    // of the last FetchPart that checked it
  struct StampedCrc {
    std::string stamp;  // platform::FileStamp when the checksum was taken
    std::uint32_t crc = 0;
  };
  std::map<std::string, StampedCrc> crcCache_;  // as an earlier run left them
  std::map<std::string, StampedCrc> crcKnown_;  // taken or confirmed in this run
  bool partCleared_ = false;
  TFetchAhead::Connector second_;
  std::string rollbackDir_;
  std::vector<Step> plan_;
  std::set<std::string> unchanged_; // local files the version leaves as they are
  std::set<std::string> backedUp_;  // files of the application the backup holds
  std::set<std::string> arrived_;   // checksum-list paths the version's listings hold
};

// The transaction marker in a work directory: present while a transaction is open.
std::string TransactionMarker(const std::string& tempDir);
// Present from just before the commit until the installed version's actions have run: a run
// that finds it (and no open transaction) carries them out. Holds the backup directory, if
// any, that the commit was clearing.
std::string ActionsMarker(const std::string& tempDir);
// The actions marker once the actions have run and the backup it names is still to be
// removed (after the application's start): a run that finds it removes that backup.
std::string RemovalMarker(const std::string& tempDir);
// The work directory's name (never part of a version).
inline constexpr const char* kWorkDirName = "_$tmp$_";
// A backup directory this client made: the right name, a real directory, private to the user.
bool IsOwnBackupDir(const std::string& dir);
// Puts a complete file at its place in one step; the old content stays until then.
bool MoveIntoPlace(const std::string& ready, const std::string& target);

// Sorts listing lines the way the Windows locale comparison does when it ignores case and
// hyphens: directory lines first, file lines next, a "total" line last.
void SortListing(std::vector<std::string>& lines);

}  // namespace qor::client
