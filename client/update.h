// TUpdate: the client's update engine for one run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/cfg.h"
#include "client/screen.h"
#include "common/ftp_session.h"

namespace qor::client {

class TFTPTransaction;

// What lives for the whole run of the client program.
struct ClientRun {
  std::string exeDir;       // program directory, trailing separator
  std::string tempDir;      // exeDir + "_$tmp$_" + separator
  std::string exeName;      // the running program's file name
  std::vector<std::string> args;  // parameters 1..n
  std::string commandLine;  // parameters joined with blanks, trimmed
  TCfg cfg;
};

class TUpdate {
 public:
  TUpdate(ClientRun& run, TScreen& screen);
  ~TUpdate();
  TUpdate(const TUpdate&) = delete;
  TUpdate& operator=(const TUpdate&) = delete;

  bool WaitForOtherInstance();
  bool LoadCfg();
  bool LoadRunFileName();
  void UpdateIPListForUrgentServer();

  // Discovery.
  bool RunUpdateNow();
  bool IsNotUpdatedAppRuning();
  bool Connect();
  bool GetFTPLastestDir();
  bool HasNewVersion();
  bool HasNewUpdaterVersion();

  // Self-update hand-over.
  bool DownloadMeUpdate();
  [[noreturn]] void StartMEUpdate();
  [[noreturn]] void CheckMEUpdated();

  // Installation and its actions.
  bool PerformUpdate();
  bool StartUpdateInTransaction();
  bool StartUPdateWTHTransaction();
  void CloseVersion();
  // Checksum list (when the version has one), then every file of the version; throws.
  void DownloadVersion(TFTPTransaction& t);
  void WriteFinishInfo();
  void WriteReportUpdateToServer();
  bool RebootAfterUpdate();

  // Urgent listener management.
  void StopUrgentListener();
  void InstallUrgentService();
  void StartUrgentListener();

  void RunUpdatedApplication();

  const std::string& ApplicationPath() const { return appPath_; }
  const std::string& LatestDir() const { return latestDir_; }
  FtpSession& Ftp() { return *ftp_; }
  ClientRun& Run() { return run_; }

 private:
  std::string ConnectFile() const { return run_.exeDir + kConnectFileName; }
  std::string ComputerGuid() const;
  void WriteComputerRecord();

  ClientRun& run_;
  TScreen& screen_;
  std::unique_ptr<FtpSession> ftp_;
  std::string latestDir_;
  std::string serverVersionFile_ = "QORversion.ver";  // its name on the server (any case)
  std::string appPath_;
  std::string computerGuid_;
  int consoleWindow_ = -1;
};

// Thrown to end the program from inside a step: unwinds to the outermost block, which
// (after DeallocBase when asked) exits with code 0.
struct ProgramExit {
  bool deallocBase = false;
};

inline constexpr const char* kRunningTitle = "QORUpdateC - application updater";
inline constexpr const char* kWaitingTitle = "QORUpdateC - waiting for another updater";
inline constexpr const char* kDefaultAtomName = "QOR-UPDATEC-GLOBAL-ATOM01";
inline constexpr const char* kMsgCaption = "QOUpdateC";

std::string CompGuidFile(const std::string& exeDir);
// Name of the instance atom: the computer identifier, or the fixed default.
std::string InstanceAtomName(const std::string& exeDir);

}  // namespace qor::client
