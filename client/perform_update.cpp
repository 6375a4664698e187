// The post-download sequence: the fixed order of the steps around installing a version.
#include "client/journal.h"
#include "client/update.h"
#include "common/connect_file.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace qor::client {
namespace {

// The version's own connect file, fetched into the work directory; throws when missing.
// Returns the directory that holds it.
std::string FetchVersionConnectFile(TUpdate& u) {
  FtpSession& ftp = u.Ftp();
  ftp.ChangeDir("/");
  ftp.ChangeDir(u.LatestDir());
  const std::string versionCfg = u.Run().tempDir + kConnectFileName;
  platform::DeleteFile(versionCfg);
  // It decides whether the application's data are deleted before the installation.
  FetchChecked(ftp, u.SignedVersion(), kConnectFileName, versionCfg, u.LatestDirSize(kConnectFileName));
  return u.Run().tempDir;
}

void ShowReadmeFile(TUpdate& u) {
  const std::string readme =
      qor::ConnectFile(u.Run().exeDir).Get(&ConnectSettings::CfgShowReadmeFileAfterUpdate);
  const std::string path = u.Run().exeDir + readme;
  if (!readme.empty() && IsSafeFileName(readme) && platform::FileExists(path))
    platform::ShellOpen(platform::ProgramName(), path);
}

}  // namespace

bool TUpdate::PerformUpdate() {
  StopUrgentListener();
  ClearBackgroundListenerOnNT();

  std::string versionDir;
  try {
    versionDir = FetchVersionConnectFile(*this);
  } catch (const VersionRefused& e) {
    // Not the connect file the signed manifest names: nothing was touched yet.
    LogError("TUpdate.PerformUpdate - " + e.text());
    FinishVersion(false);
    return false;
  }
  // Carried out by the installation once the version is in place, so that a version that
  // fails takes nothing with it (the rollback puts back what it deleted).
  deleteAllData_ = qor::ConnectFile(versionDir).Get(&ConnectSettings::CfgDeleteAllDataBeforeUpdate);

  const bool installed =
      run_.cfg.FTPTransaction ? StartUpdateInTransaction() : StartUPdateWTHTransaction();
  if (installed && !signed_) NoteUnverifiedVersion(run_.exeDir, serverVersion_);
  FinishVersion(installed);
  return installed;
}

void TUpdate::FinishVersion(bool installed) {
  // It clears the actions marker itself, once the steps that need it are done.
  if (IsFullUninstallRequested()) FullUninstall();
  InstallUrgentService();

  if (installed) {
    // (The finish marks were written by the installation, before its commit.) The report
    // only now: a kill before the commit takes the version back, one after it leaves the
    // actions marker, and the next run reports then.
    WriteReportUpdateToServer();
    if (!CreateIconToLocalComputer()) LogError("ERROR Create icon on local computer.");
    if (!RegistryKeyImporter()) LogError("ERROR Import registry file to system.");
    if (!OcxDllRegistrator()) LogError("ERROR registering dll and ocx servers.");
    if (!UpdateOtherDirectories()) LogError("ERROR update other directories.");
    StartUrgentListener();
    if (!DeleteFileFromApplication()) LogError("ERROR in function DeleteFileFromApplication.");
    ShowReadmeFile(*this);
  }
  // The actions are done; the backup the marker names may still wait for its removal.
  const std::string marker = ActionsMarker(run_.tempDir);
  if (!backupRemoval_.Pending() || !platform::MoveFileReplacing(marker, RemovalMarker(run_.tempDir)))
    platform::DeleteFile(marker);
}

bool TUpdate::FinishPendingVersion() {
  if (!platform::FileExists(ActionsMarker(run_.tempDir))) return false;
  WriteStatusLine("Finishing interrupted update", false, false);
  // The report and the uninstall go to the server. Without it the uninstall's marker stays
  // for the next run; the report fails as any report does (logged), the actions still run.
  if (!Connect() && IsFullUninstallRequested()) {
    LogError("ERROR: Connect to ftp server fail.");
    WriteStatusLine("Finishing interrupted update", false, true);
    return false;
  }
  FinishVersion(true);
  WriteStatusLine("Finishing interrupted update", true, false);
  return true;
}

void TUpdate::FinishPendingUninstall() {
  if (!platform::FileExists(actions::UninstallMarker(run_.tempDir))) return;
  WriteStatusLine("Finishing interrupted uninstall", true, false);
  FinishFullUninstall();
}

}  // namespace qor::client
