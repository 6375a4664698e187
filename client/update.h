// TUpdate: the client's update engine for one run. Each member is defined in the file that
// the nearest comment above it names first (in client/ unless a folder is given; a folder:
// one of its files); the post-download actions and listener management delegate to their
// units in client/actions/. tests/structure checks this map against the definitions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/actions/com_registration.h"
#include "client/actions/delete_lists.h"
#include "client/actions/full_uninstall.h"
#include "client/actions/listener.h"
#include "client/actions/other_directories.h"
#include "client/actions/reboot.h"
#include "client/actions/registry_import.h"
#include "client/actions/shortcuts.h"
#include "client/backup_removal.h"
#include "client/cfg.h"
#include "client/connect_retry.h"
#include "client/client_run.h"
#include "client/screen.h"
#include "client/signed_version.h"
#include "common/ftp_session.h"
#include "platform/files.h"

namespace qor::client {

class TFTPTransaction;

class TUpdate {
 public:
  // One engine per run (update.cpp).
  TUpdate(ClientRun& run, TScreen& screen);
  ~TUpdate();
  TUpdate(const TUpdate&) = delete;
  TUpdate& operator=(const TUpdate&) = delete;

  // The run (update.cpp): the other instance, the configuration, the application.
  // Waits, bounded, for another client of the same application (never one of another) to end.
  enum class InstanceWait { Alone, HandedOver, TimedOut };
  InstanceWait WaitForOtherInstance();
  // Finishes the rollback of a transaction that an earlier run left open (killed, or ended
  // by a failed rollback); ends the program when it cannot (install.cpp, beside the
  // installation whose transaction it takes back).
  void RecoverInterruptedUpdate();
  // The configuration and the application (update.cpp).
  bool LoadCfg();
  bool LoadRunFileName();
  void RunUpdatedApplication();

  // Discovery (discovery.cpp).
  // Empty when this run's user may write the application directory; otherwise the reason
  // (logged): no update can be installed, and nothing else is wrong with the workstation.
  std::string UnwritableAppDir();
  bool RunUpdateNow();
  bool IsNotUpdatedAppRuning();
  bool Connect();
  // Connects; a busy server is tried again after a random wait while the run's bounds allow.
  // Throws the last FtpError (after the bounds ran out, with how often it was tried).
  void ConnectUnlessBusy(const FtpOptions& options, const ConnectBounds& bounds);
  bool GetFTPLastestDir();
  bool HasNewVersion();
  bool HasNewUpdaterVersion();
  // Writes today as the day's look once the versions were compared (day rule only).
  void RecordDaysLook();

  // Signed versions (signed_version.cpp). With this installation's key (QORpubkey.pem):
  // fetches the version's manifest and signature, checks them, the version numbers and the
  // version file HasNewVersion fetched; false (logged, nothing changed) refuses the version.
  // Without a key: true (PerformUpdate notes in the log that the version was not verified).
  bool CheckSignedVersion();
  // The checked version, which every file fetched from it must match; nullptr when this
  // installation holds no key.
  const TSignedVersion* SignedVersion() const { return signed_.get(); }

  // Self-update hand-over (self_update.cpp). DownloadMeUpdate checks the new client against
  // the version's checksum list or signed manifest. StartMEUpdate: true when the copy took
  // over (the run ends), false when it could not start or did not report back in time (the
  // run starts the application). The copy reports back first (ReportHandOver).
  bool DownloadMeUpdate();
  bool StartMEUpdate();
  void ReportHandOver();
  [[noreturn]] void CheckMEUpdated();

  // The post-download sequence (perform_update.cpp).
  bool PerformUpdate();
  // The installed version's actions that a killed run left undone (it ended after the
  // commit); true when there were such and they ran.
  bool FinishPendingVersion();

  // Installing a version (install.cpp, with TFTPTransaction in transaction.cpp; it plans
  // with TVersionPlan and keeps its journal with TJournal, each in a file of its name).
  bool StartUpdateInTransaction();
  bool StartUPdateWTHTransaction();
  // Installs the version file last; throws (the version is not installed without it).
  void CloseVersion(TFTPTransaction& t);
  // Carries out the planned installation: the checksum list (when the version has one) and
  // every file that changed; throws.
  void DownloadVersion(TFTPTransaction& t);
  // The finish marks: still inside the transaction, so that a crash before the commit takes
  // them back with the version.
  void FinishInstall();

  // What follows an installation attempt (perform_update.cpp): the uninstall gate, the
  // listener service and, for an installed version, its report and its actions.
  void FinishVersion(bool installed);
  // Finishes a full uninstall that a killed run left after it began deleting (its marker in
  // the work directory); ends the program then. Before the connect file is read: the
  // uninstall may have deleted it (perform_update.cpp).
  void FinishPendingUninstall();

  // Computer record, finish marks and update report (report.cpp).
  void UpdateIPListForUrgentServer();
  void WriteFinishInfo();
  void WriteReportUpdateToServer();
  // Writes this computer's record (marked uninstalled when asked) into the work file
  // exeDir + guid and uploads it under guid into the current server directory; throws.
  void UploadComputerRecord(const std::string& guid, bool uninstalled);

  // Post-download actions, one unit each in client/actions/.
  bool CreateIconToLocalComputer() { return actions::CreateIconToLocalComputer(*this); }
  bool UninstallIcon() { return actions::UninstallIcon(*this); }
  bool RegistryKeyImporter() { return actions::RegistryKeyImporter(*this); }
  bool OcxDllRegistrator() { return actions::OcxDllRegistrator(*this); }
  bool DeleteFileFromApplication() { return actions::DeleteFileFromApplication(*this); }
  bool DeleteAllDataBeforeUpdate(bool full) { return actions::DeleteAllDataBeforeUpdate(*this, full); }
  bool UpdateOtherDirectories() { return actions::UpdateOtherDirectories(*this); }
  bool IsFullUninstallRequested() { return actions::IsFullUninstallRequested(*this); }
  [[noreturn]] void FullUninstall() { actions::FullUninstall(*this); }
  [[noreturn]] void FinishFullUninstall() { actions::FinishFullUninstall(*this); }
  bool RebootAfterUpdate() { return actions::RebootAfterUpdate(*this); }
  // Waits for the committed backup's removal (see TBackupRemoval).
  void FinishBackupRemoval() { backupRemoval_.Wait(); }

  // Urgent listener management (client/actions/listener.cpp).
  void StopUrgentListener() { actions::StopUrgentListener(*this); }
  void ClearBackgroundListenerOnNT() { actions::ClearBackgroundListenerOnNT(*this); }
  void InstallUrgentService() { actions::InstallUrgentService(*this); }
  void StartUrgentListener() { actions::StartUrgentListener(*this); }
  bool UninstallUrgentServer() { return actions::UninstallUrgentServer(*this); }

  // What the actions work with (update.cpp).
  const std::string& ApplicationPath() const { return appPath_; }
  const std::string& LatestDir() const { return latestDir_; }
  // The size the listing of the latest directory (HasNewVersion) gives a file of that exact
  // name; none before that listing or for a name it does not hold (discovery.cpp).
  std::optional<std::uint64_t> LatestDirSize(const std::string& name) const;
  // The number of the server's version file HasNewVersion fetched ("" before or without one).
  const std::string& ServerVersion() const { return serverVersion_; }
  // Why the last connect failed ("" when none did).
  const std::string& ConnectError() const { return connectError_; }
  // Ends the FTP session ("Disconnect from FTP..." when it was connected; update.cpp).
  void Disconnect();
  FtpSession& Ftp() { return *ftp_; }
  ClientRun& Run() { return run_; }
  const ClientRun& Run() const { return run_; }
  // The installed connect file, exeDir + UpdateConnect.ini.
  std::string ConnectFile() const { return run_.exeDir + kConnectFileName; }
  // The computer identifier from QORCompGUID.ini; empty when there is none or it is not in
  // the GUID text form (a new one is then made).
  std::string ComputerGuid() const;

 private:
  // The computer record's work file (report.cpp).
  void WriteComputerRecord();
  // The manifest checked with the key in keyFile; throws the refusal (signed_version.cpp).
  TSignedVersion FetchSignedManifest(const std::string& keyFile);

  ClientRun& run_;
  TScreen& screen_;
  std::unique_ptr<FtpSession> ftp_;
  FtpOptions ftpOptions_;  // of the connect, for a second connection
  std::vector<std::string> latestListing_;
  // The first failed connect decides whether a later one in this run may try again.
  bool connectRetryable_ = true;
  std::string connectError_;
  // A busy server over the whole run: when the first busy try began, the retries made, their
  // waits, and whether the bounds ran out.
  long long busySinceMs_ = 0;
  int busyRetries_ = 0;
  int refusedRetries_ = 0;
  std::optional<BusyRetryDelay> busyDelay_;
  bool busyGaveUp_ = false;
  // The day rule let this run look: the day counts once the versions were compared.
  bool daysLookPending_ = false;
  std::string latestDir_;
  std::string serverVersion_;
  std::string serverVersionFile_ = "QORversion.ver";  // its name on the server (any case)
  std::string appPath_;
  std::unique_ptr<TSignedVersion> signed_;  // none: versions are not verified
  std::string computerGuid_;
  int consoleWindow_ = -1;
  platform::FileLock instanceLock_;  // held for the whole run
  TBackupRemoval backupRemoval_;     // the committed backup, removed while the run goes on
  bool deleteAllData_ = false;       // the version's delete-all, part of its installation
};

inline constexpr const char* kRunningTitle = "QORUpdateC - application updater";
inline constexpr const char* kWaitingTitle = "QORUpdateC - waiting for another updater";
// The titles of a client of the application in appDir: applications on one workstation do
// not wait for each other.
std::string RunningTitle(const std::string& appDir);
std::string WaitingTitle(const std::string& appDir);
// In the application's work directory for the whole hand-over: the process id of the client
// that hands over, then of the copy (a killed one's mark counts for nothing). Another client
// of the application that sees it ends: the hand-over starts the application.
inline constexpr const char* kHandOverMarkName = "QORUpdateC.handover";
// In the copy's own directory: its process id, written first thing; the old client waits for it.
inline constexpr const char* kHandOverReportName = "QORUpdateC.handover-report";
// Bounds of the waits between instances: for another client of the application to end (one
// that installs a large version takes minutes), and for the copy to report back.
inline constexpr int kInstanceWaitMs = 300000;
inline constexpr int kHandOverReportMs = 20000;
inline constexpr const char* kMsgCaption = "QOUpdateC";
inline constexpr const char* kInstanceLockName = "QORUpdateC.lock";  // in the work directory

// The copy of a hand-over: "-u" and an existing application directory.
bool IsHandOverRun(const std::vector<std::string>& args);
// The work directory of the application in appDir.
std::string AppWorkDir(const std::string& appDir);

std::string CompGuidFile(const std::string& exeDir);
// ComputerGUID of QORCompGUID.ini as written; "" when there is none.
std::string ReadComputerGuid(const std::string& exeDir);
// What a version never replaces, by exact name in any case: the running client (also under
// its platform name) and the version file (installed last) anywhere; in the application
// directory itself also the computer identifier and the error log.
bool IsKeptLocalFile(const std::string& name, const std::string& runningExe, bool inAppRoot);

}  // namespace qor::client
