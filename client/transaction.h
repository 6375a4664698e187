// TFTPTransaction: installs a version directory over the application directory with a backup
// that a failure restores.
#pragma once

#include <string>
#include <vector>

#include "client/update.h"

namespace qor::client {

class TFTPTransaction {
 public:
  // transactional: FTPTransaction of the connect file (new files are then logged).
  TFTPTransaction(ClientRun& run, TScreen& screen, bool transactional);

  const std::string& RollbackDir() const { return rollbackDir_; }
  bool CrcCheck() const { return crcCheck_; }

  // Brings an application directory left by an interrupted transaction back to its state
  // before that transaction; true when there was nothing to recover or it succeeded.
  bool RecoverInterrupted();
  bool StartFTPTransaction();
  bool FetchCRC32File(FtpSession& ftp, const std::string& versionDir, const std::string& localDir);
  bool LoadCRC32File(const std::string& directory);
  // Throws on any failure (the caller rolls back).
  void DownloadDir(FtpSession& ftp, const std::string& versionDir, const std::string& relPath,
                   const std::string& localBase);
  void AddRollbackEntry(const std::string& path);
  void CommitFTPTransaction();
  bool RollbackFTPTransaction();

 private:
  std::string RollbackLog() const { return run_.tempDir + "QORrollback.log"; }
  std::string Marker() const { return run_.tempDir + "QORtransaction.dat"; }
  void UndoCreatedEntries();
  void RemoveRollbackDir();

  ClientRun& run_;
  TScreen& screen_;
  bool transactional_;
  std::vector<std::string> entries_;
  bool crcCheck_ = false;
  std::string rollbackDir_;
};

// Sorts listing lines the way the Windows locale comparison does when it ignores case and
// hyphens: directory lines first, file lines next, a "total" line last.
void SortListing(std::vector<std::string>& lines);

}  // namespace qor::client
