// The run's own operations: the engine's life, the wait for another instance, the
// configuration, the run file and the start of the application.
#include "client/update.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "common/action_files.h"
#include "common/computer_record.h"
#include "common/connect_file.h"
#include "common/icon_conf.h"
#include "common/ini.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/ui.h"

namespace qor::client {

std::string CompGuidFile(const std::string& exeDir) { return exeDir + "QORCompGUID.ini"; }

std::string ReadComputerGuid(const std::string& exeDir) {
  const std::string path = CompGuidFile(exeDir);
  if (!platform::FileExists(path)) return {};
  return IniFile(path).ReadString("CompIndentGUIDSection", "ComputerGUID", "");
}

std::string RunningTitle(const std::string& appDir) {
  return std::string(kRunningTitle) + " - " + platform::ExcludeTrailingDelim(appDir);
}

std::string WaitingTitle(const std::string& appDir) {
  return std::string(kWaitingTitle) + " - " + platform::ExcludeTrailingDelim(appDir);
}

bool IsHandOverRun(const std::vector<std::string>& args) {
  return args.size() >= 2 && args[0] == "-u" && platform::DirectoryExists(args[1]);
}

std::string AppWorkDir(const std::string& appDir) { return appDir + "_$tmp$_" + platform::PathDelim(); }

namespace {

// The mark's owner still runs (and is not this process).
bool HandOverUnderWay(const std::string& mark) {
  const std::optional<std::string> text = platform::ReadWholeFile(mark);
  if (!text) return false;
  const int pid = std::atoi(text->c_str());
  return pid > 0 && pid != platform::CurrentProcessId() && platform::ProcessAlive(pid);
}

}  // namespace

TUpdate::TUpdate(ClientRun& run, TScreen& screen) : run_(run), screen_(screen) {
  platform::SetConsoleTitle(RunningTitle(run_.appDir));
}

TUpdate::~TUpdate() {
  Disconnect();
  ftp_.reset();
  screen_.SaveScreenLog(run_.exeDir);
}

void TUpdate::Disconnect() {
  if (ftp_ && ftp_->Connected()) {
    ftp_->Disconnect();
    WriteStatusLine("Disconnect from FTP...", true, false);
  }
}

std::string TUpdate::ComputerGuid() const {
  // The identifier names a local work file: anything but a GUID could name one of ours.
  const std::string guid = ReadComputerGuid(run_.exeDir);
  return IsGuidText(guid) ? guid : std::string();
}

bool IsKeptLocalFile(const std::string& name, const std::string& runningExe, bool inAppRoot) {
  if (SameText(name, runningExe) || SameText(name, platform::ExeName("QORUpdateC")) ||
      SameText(name, kVersionFileName))
    return true;
  return inAppRoot && (SameText(name, platform::ExtractFileName(CompGuidFile(""))) ||
                       SameText(name, kClientErrorLogName));
}

TUpdate::InstanceWait TUpdate::WaitForOtherInstance() {
  WriteStatusLine("Waiting for terminate other instance QORUpdateC...", false, false);
  const std::string running = RunningTitle(run_.appDir);
  platform::SetConsoleTitle(WaitingTitle(run_.appDir));
  // Titles alone let two clients started together both go on (each sees the other's
  // waiting title); the lock, in the application's work directory, lets only one through.
  const std::string workDir = AppWorkDir(run_.appDir);
  const std::string lockFile = workDir + kInstanceLockName;
  const std::string mark = workDir + kHandOverMarkName;
  // The hand-over's copy waits for the client that started it, whose mark it carries on.
  const bool copy = IsHandOverRun(run_.args);
  bool logged = false;
  const long long start = platform::TickCountMs();
  InstanceWait result = InstanceWait::Alone;
  for (;;) {
    const auto lock = instanceLock_.TryLock(lockFile);
    if (lock == platform::FileLock::Result::Failed && !logged) {
      LogError("TUpdate.WaitForOtherInstance - cannot lock " + lockFile + ", the titles alone decide");
      logged = true;
    }
    if (lock != platform::FileLock::Result::Busy && !platform::FindWindowByTitle(running)) break;
    if (!copy && HandOverUnderWay(mark)) return InstanceWait::HandedOver;
    if (platform::TickCountMs() - start >= kInstanceWaitMs) {
      LogError("TUpdate.WaitForOtherInstance - another QORUpdateC of " + run_.appDir + " still runs after " +
               std::to_string(kInstanceWaitMs / 1000) + " s; the application starts without an update");
      result = InstanceWait::TimedOut;
      break;
    }
    platform::SleepMs(5);
  }
  // The only client of the application now: a mark left behind is a killed client's.
  if (result == InstanceWait::Alone && !copy && platform::FileExists(mark))
    platform::DeleteFile(mark);
  platform::SetConsoleTitle(running);
  WriteStatusLine("Wait for terminate other instance QORUpdateC...", true, false);
  return result;
}

bool TUpdate::LoadCfg() {
  const bool ok = client::LoadCfg(run_.exeDir, run_.cfg);
  if (ok) {
    // From now on the error log follows the loaded settings.
    CurrentLogContext().settings = LogSettingsOf(run_.cfg);
  }
  return ok;
}

bool TUpdate::LoadRunFileName() {
  try {
    appPath_ = RunFilePath(run_.exeDir);
    CurrentLogContext().updatedApplication = appPath_;
    if (appPath_.empty() || !platform::FileExists(appPath_)) return false;
    WriteStatusLine("Loading executable file name from .ver file...", true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.LoadCfg - ") + e.what());
    return false;
  }
}

void TUpdate::RunUpdatedApplication() {
  std::string params = run_.commandLine;
  const std::string iconConf = run_.exeDir + kIconConfFile;
  if (platform::FileExists(iconConf)) {
    FindClientShortcutParams(IniFile(iconConf), platform::ExeName("QORUpdateC"), &params);
  }
  // The run file is missing, for example on a new installation whose version never came.
  if (!LoadRunFileName()) {
    LogError("Error loading run file name as ver file.");
    platform::MessageBox(kMsgCaption, "Error load run file name.", platform::MsgIcon::Error);
    return;
  }
  // The run file is one argument whatever blanks its path holds; the application must not
  // end with the updater's terminal session.
  const std::string command = Trim(platform::QuoteArgument(appPath_) + " " + params);
  platform::StartOptions options;
  options.detached = true;
  const platform::Process proc = platform::StartProcess(command, options);
  backupRemoval_.Begin();  // from here on the run writes nothing the backup's removal could meet
  WriteStatusLine("Running updated application - " + command, proc.Valid(), !proc.Valid());
}

}  // namespace qor::client
