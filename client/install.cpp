// Installing a version: the transactional and the plain path, the version file last, the
// finish marks before the commit, the report after it (docs/installation.md).
#include <functional>

#include "client/transaction.h"
#include "client/update.h"
#include "common/connect_file.h"
#include "common/crc32.h"
#include "common/error.h"
#include "common/ini.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/version_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace qor::client {
namespace {

// Takes a failed installation back: false (not installed) when that worked; otherwise the
// program ends without starting the application ("PLEASE REINSTALL").
bool RolledBack(TFTPTransaction& t) {
  if (t.RollbackFTPTransaction()) return false;
  throw ProgramExit{true};
}

}  // namespace

void TUpdate::CloseVersion(TFTPTransaction& t) {
  try {
    ftp_->ChangeDir("/");
    ftp_->ChangeDir(latestDir_);
    // The name as the server lists it: a version file in other letter case is the same file.
    // Fetched beside and moved into place: the old version number stands until then.
    t.Receive(*ftp_, serverVersionFile_, run_.exeDir + kVersionFileName, false, LatestDirSize(serverVersionFile_));
  } catch (const std::exception& e) {
    LogError(std::string("ERROR: TUpdate.CloseVersion - ") + e.what());
    throw;
  }
}

void TUpdate::DownloadVersion(TFTPTransaction& t) {
  // The version's connect file replaces this one; the workstation's own keys stay.
  const WorkstationKeys kept = ReadWorkstationKeys(ConnectFile());
  const FtpOptions options = ftpOptions_;
  std::function<void(const std::string&)> trace;
  if (run_.cfg.LOGDebugMode) {
    // Runs on the second connection's thread: the settings are a copy taken here, and its
    // lines carry a mark, so a reader tells the two connections apart.
    const LogSettings settings = CurrentLogContext().settings;
    const std::string dir = run_.exeDir;
    trace = [settings, dir](const std::string& line) {
      HandleDebugTraceLine(kSecondConnectionTraceMark + line, settings, dir);
    };
  }
  t.SetSecondConnection([options, trace] {
    auto second = std::make_unique<FtpSession>();
    second->onDebugLine = trace;
    second->Connect(options);
    return second;
  });
  t.DownloadDir(*ftp_);
  // Once the version is in place, as part of the installation: a rollback puts it back.
  if (deleteAllData_) t.DeleteAllBesidesVersion();
  if (!CarryWorkstationKeys(kept, ConnectFile()))
    throw Error(ErrorKind::LocalFile, "Cannot keep the workstation's own settings (certificate, bounds on the server) in " + ConnectFile());
  // It holds the scrambled password: the version's copy arrives with the directory's default
  // permissions. Not worth a rollback when it fails, but worth the administrator's attention.
  if (platform::FileExists(ConnectFile()) && !platform::RestrictToOwner(ConnectFile()))
    LogError("TUpdate.DownloadVersion - cannot make " + ConnectFile() +
             " readable by its owner alone (it holds the FTP password): give it to the user who runs QORUpdateC.");
}

void TUpdate::FinishInstall() {
  // A version that uninstalls this workstation gets none (the uninstall follows at once).
  // The report waits for the commit (FinishVersion): it must never name a version that a
  // rollback takes back.
  if (IsFullUninstallRequested()) return;
  WriteFinishInfo();
}

void TUpdate::RecoverInterruptedUpdate() {
  TFTPTransaction t(run_, screen_, true);
  if (!t.RecoverInterrupted()) throw ProgramExit{true};
}

bool TUpdate::StartUpdateInTransaction() {
  TFTPTransaction t(run_, screen_, true);
  t.SetSignedVersion(signed_.get());
  try {
    // Nothing is touched yet: a version that cannot be installed leaves nothing to undo.
    t.PlanVersion(*ftp_, latestDir_, latestListing_);
  } catch (const std::exception& e) {
    LogError(e.what());
    return false;
  }
  if (!t.StartFTPTransaction()) return false;
  try {
    DownloadVersion(t);
    CloseVersion(t);
    FinishInstall();
  } catch (const std::exception& e) {
    LogError(e.what());
    return RolledBack(t);
  }
  // A commit that failed committed nothing: the version is taken back now, before the
  // application starts (a rollback after its start would undo what it writes), and its
  // actions never run.
  return t.CommitFTPTransaction(backupRemoval_) || RolledBack(t);
}

bool TUpdate::StartUPdateWTHTransaction() {
  TFTPTransaction t(run_, screen_, false);
  t.SetSignedVersion(signed_.get());
  try {
    t.PlanVersion(*ftp_, latestDir_, latestListing_);
  } catch (const VersionRefused& e) {
    // Refused before anything was touched: the old version stays whole and starts.
    LogError(e.text());
    return false;
  } catch (const std::exception& e) {
    LogError(std::string("ERROR: function TUpdate.StartUPdateWTHTransaction: Boolean; - ") + e.what());
    throw ProgramExit{true};
  }
  try {
    DownloadVersion(t);
    CloseVersion(t);
    FinishInstall();
    if (!platform::WriteFileAtomic(ActionsMarker(run_.tempDir), ""))
      LogError("TUpdate.StartUPdateWTHTransaction - cannot write " + ActionsMarker(run_.tempDir));
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("ERROR: function TUpdate.StartUPdateWTHTransaction: Boolean; - ") + e.what());
    throw ProgramExit{true};
  }
}

}  // namespace qor::client
