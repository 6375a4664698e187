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
  if (qor::ConnectFile(versionDir).Get(&ConnectSettings::CfgDeleteAllDataBeforeUpdate) &&
      !DeleteAllDataBeforeUpdate(false))
    LogError("ERROR in function DeleteAllDataBeforeUpdate.");

  const bool installed =
      run_.cfg.FTPTransaction ? StartUpdateInTransaction() : StartUPdateWTHTransaction();
  if (installed && !signed_) NoteUnverifiedVersion(run_.exeDir, serverVersion_);
  FinishVersion(installed);
  return installed;
}

void TUpdate::FinishVersion(bool installed) {
  if (IsFullUninstallRequested()) {
    // Its own end: nothing is left to do for this version whatever happens next.
    platform::DeleteFile(ActionsMarker(run_.tempDir));
    FullUninstall();
  }
  InstallUrgentService();

  if (installed) {
    // (The finish marks and the report were written by the installation, before its commit.)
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
  // The uninstall reports to the server: without it the marker stays for the next run.
  if (IsFullUninstallRequested() && !Connect()) {
    LogError("ERROR: Connect to ftp server fail.");
    WriteStatusLine("Finishing interrupted update", false, true);
    return false;
  }
  FinishVersion(true);
  WriteStatusLine("Finishing interrupted update", true, false);
  return true;
}

}  // namespace qor::client
