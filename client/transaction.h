// TFTPTransaction: installs a version directory over the application directory. It plans
// the version (TVersionPlan: the walk, the unchanged files, the checksum cache), opens the
// journal (TJournal: the backup, the rollback log, the markers), fetches every changed file
// and puts it in place, and commits or rolls back through the journal. What is written
// where and in which order, and why each step is safe to interrupt: docs/installation.md.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/backup_removal.h"
#include "client/fetch_ahead.h"
#include "client/journal.h"
#include "client/update.h"
#include "client/version_plan.h"
#include "common/error.h"

namespace qor::client {

class TFTPTransaction {
 public:
  // transactional: FTPTransaction of the connect file (new files are then logged).
  TFTPTransaction(ClientRun& run, TScreen& screen, bool transactional);

  // Brings an application directory left by an interrupted transaction back to its state
  // before that transaction (TJournal::Recover); fails only when that rollback fails.
  Status RecoverInterrupted();
  // Learns the version before anything is touched: its checksum list (into the work
  // directory), the listing of every directory, and which local files already are what the
  // version holds. Throws on a refused name or an incomplete listing; the application
  // directory is left as it was.
  // listing: the version directory's listing as this run already took it (not taken again).
  void PlanVersion(FtpSession& ftp, const std::string& versionDir, const std::vector<std::string>& listing);
  // Backs up the application directory, except the files the plan found unchanged, and
  // opens the transaction (TJournal::Begin). A failure is logged.
  Status StartFTPTransaction();
  // The signed version every fetched file is checked against, and the plan's walk with it
  // (nullptr: versions are not verified). Before PlanVersion.
  void SetSignedVersion(const TSignedVersion* version) {
    signed_ = version;
    plan_.SetSignedVersion(version);
  }
  // How DownloadDir opens a second connection to the server (none: one connection only).
  void SetSecondConnection(TFetchAhead::Connector connect) { second_ = std::move(connect); }
  // Carries out the plan: the checksum list into place, the directories the version adds,
  // every file that changed. Throws on any failure (the caller rolls back).
  void DownloadDir(FtpSession& ftp);
  // The version's delete-all: deletes the files (and the directories left empty) of the
  // application directory that the version does not bring, after DownloadDir. Inside a
  // transaction only what the backup holds goes, so a rollback puts it all back; the
  // client's own files, the work directory, the error log and files in use stay. A listing
  // that fails is logged; nothing is thrown.
  void DeleteAllBesidesVersion();
  // Fetches a server file of the current directory and puts it at target in one step (the
  // old file stays until the new one is whole and checked); throws. size: as listed.
  void Receive(FtpSession& ftp, const std::string& name, const std::string& target, bool check,
               std::optional<std::uint64_t> size = std::nullopt);
  // The commit point (TJournal::Commit). Only when it succeeds does the new version stand
  // and are its actions due; a failure is logged, and the caller then rolls back. The
  // backup is left to removal, which removes it once the application has started.
  Status CommitFTPTransaction(TBackupRemoval& removal);
  // Restores the application directory (TJournal::Rollback); a failure is logged.
  Status RollbackFTPTransaction();

 private:
  // Fetches the version's checksum list into localDir; false when the version has none.
  bool FetchCRC32File(FtpSession& ftp, const std::string& versionDir, const std::vector<std::string>& listing,
                      const std::string& localDir);
  void PlaceCRC32File();
  // Fetches name into the work directory (checked against the signed manifest, and against
  // the list when check is set) and returns the part file; throws.
  std::string FetchPart(FtpSession& ftp, const std::string& name, const std::string& target,
                        std::optional<std::uint64_t> size, bool check);
  // Puts a complete file over target; a new file is logged first. Throws.
  void PutInPlace(const std::string& ready, const std::string& target, bool existed, std::uint64_t size);
  // Checks and places a file the second connection fetched, with the status lines of a
  // download on the first one. Throws.
  void PlaceFetched(const TVersionPlan::Step& step, const TFetchAhead::Fetched& got);
  // The second connection for a plan with enough files to share, fetching every other one.
  std::unique_ptr<TFetchAhead> StartFetchAhead() const;

  ClientRun& run_;
  TScreen& screen_;
  bool transactional_;
  TJournal journal_;
  TVersionPlan plan_;
  std::uint64_t fetchedBytes_ = 0;  // of the last FetchPart
  std::uint32_t fetchedCrc_ = 0;    // of the last FetchPart that checked it
  platform::Sha256Digest fetchedSha_{};  // of the last FetchPart of a signed version
  const TSignedVersion* signed_ = nullptr;
  bool partCleared_ = false;
  TFetchAhead::Connector second_;
};

}  // namespace qor::client
