#include "client/backup_removal.h"

#include "client/journal.h"
#include "common/logging.h"
#include "common/status.h"
#include "platform/files.h"

namespace qor::client {

TBackupRemoval::~TBackupRemoval() {
  // (Only an unwinding run gets here with a removal still going: no output then.)
  if (thread_.joinable()) thread_.join();
}

void TBackupRemoval::Defer(const std::string& dir, const std::string& marker) {
  Wait();
  dir_ = dir;
  marker_ = marker;
}

void TBackupRemoval::Begin() {
  if (dir_.empty() || thread_.joinable()) return;
  removed_ = false;
  thread_ = std::thread([this] { removed_ = RemoveBackup(dir_); });
}

void TBackupRemoval::Wait() {
  Begin();
  if (!thread_.joinable()) return;
  thread_.join();
  // A backup left behind holds only the previous version's files: the next installation
  // clears it before it makes its own.
  if (!removed_) LogError("TFTPTransaction - cannot remove " + dir_);
  else platform::DeleteFile(marker_);
  WriteStatusLine("Delete rollnack info", removed_, !removed_);
  dir_.clear();
}

}  // namespace qor::client
