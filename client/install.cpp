// Installing a version: the transactional and the plain path, the version file last.
#include <stdexcept>

#include "client/transaction.h"
#include "client/update.h"
#include "common/connect_file.h"
#include "common/crc32.h"
#include "common/ini.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/version_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace qor::client {

void TUpdate::CloseVersion() {
  try {
    ftp_->ChangeDir("/");
    ftp_->ChangeDir(latestDir_);
    const std::string local = run_.exeDir + kVersionFileName;
    // Fetch beside the old file first, so a failed download keeps the old version number.
    const std::string part = local + ".new";
    platform::DeleteFile(part);
    // The name as the server lists it: a version file in other letter case is the same file.
    ftp_->Get(serverVersionFile_, part);
    if (platform::FileExists(local)) platform::DeleteFile(local);
    if (!platform::RenameFile(part, local)) throw std::runtime_error("Cannot replace " + local);
  } catch (const std::exception& e) {
    LogError(std::string("ERROR: TUpdate.CloseVersion - ") + e.what());
  }
}

void TUpdate::DownloadVersion(TFTPTransaction& t) {
  // The version's connect file replaces this one; the workstation's own keys stay.
  const WorkstationKeys kept = ReadWorkstationKeys(ConnectFile());
  platform::DeleteFile(run_.exeDir + kCrcListName);
  if (t.FetchCRC32File(*ftp_, latestDir_, run_.exeDir) && !t.LoadCRC32File(run_.exeDir))
    throw std::runtime_error("Cannot load checksum list " + run_.exeDir + kCrcListName);
  t.DownloadDir(*ftp_, latestDir_, "", run_.exeDir);
  if (!CarryWorkstationKeys(kept, ConnectFile()))
    throw std::runtime_error("Cannot keep the workstation's certificate settings in " + ConnectFile());
}

bool TUpdate::StartUpdateInTransaction() {
  TFTPTransaction t(run_, screen_, true);
  if (!t.RecoverInterrupted()) return false;
  if (!t.StartFTPTransaction()) return false;
  try {
    DownloadVersion(t);
    CloseVersion();
    t.CommitFTPTransaction();
    return true;
  } catch (const std::exception& e) {
    LogError(e.what());
    if (t.RollbackFTPTransaction()) return false;
    throw ProgramExit{true};
  }
}

bool TUpdate::StartUPdateWTHTransaction() {
  TFTPTransaction t(run_, screen_, false);
  try {
    DownloadVersion(t);
    CloseVersion();
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("ERROR: function TUpdate.StartUPdateWTHTransaction: Boolean; - ") + e.what());
    throw ProgramExit{true};
  }
}

}  // namespace qor::client
