// QORUpdateC: started in place of the application; updates it when the server holds a newer
// version, then starts it. Ends with exit code 0 on every path.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include "client/journal.h"
#include "client/update.h"
#include "common/connect_file.h"
#include "common/ini.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/system_info.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace qor::client {
namespace {

bool IsHelpOption(const std::string& a) {
  return a == "--help" || a == "-help" || a == "/help" || a == "/?" || a == "-?";
}

// Only "--version" as the sole parameter is the updater's own: with anything beside it the
// parameters belong to the application, which may have a --version of its own.
bool IsVersionRequest(const std::vector<std::string>& args) {
  return args.size() == 1 && args[0] == "--version";
}

void PrintVersion() {
  std::cout << "QORUpdateC, ver. 3.03\n";
  std::cout.flush();
}

void PrintUsage() {
  std::cout << "QORUpdateC, ver. 3.03\n\n    No need parameter...\n    Please RTFM ;-)\n"
            << "Program exit...\n";
  std::cout.flush();
}

std::string SizeText(std::uint64_t bytes) {
  char text[32];
  if (bytes < 100 * 1024) {
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

// A log entry as a reason: without the operation's name in front.
std::string ReasonOf(const std::string& entry) {
  const auto dash = entry.find(" - ");
  return dash == std::string::npos ? entry : entry.substr(dash + 3);
}

class ClientProgram {
 public:
  explicit ClientProgram(std::vector<std::string> args) { run_.args = std::move(args); }
  void Main();

 private:
  void Leave();
  void DeallocBase();
  // detail: what to fix, for the last status line (the box keeps its own text).
  void ConfigExit(const std::string& logText, const std::string& boxText, const std::string& detail = {});
  void DecideAndUpdate();
  void StartApplication();

  // The run's last status line says what happened: installed, up to date, or why not.
  void Done(const std::string& text) { outcome_ = text, outcomeOk_ = true; }
  void Failed(const std::string& reason) {
    outcome_ = "Update failed, " + InstalledVersion() + " kept: " + reason;
    outcomeOk_ = false;
  }
  // Failed with the first error logged since mark (the cause; later entries are its echoes).
  void FailedSince(std::size_t mark, const std::string& otherwise) {
    Failed(run_.logged.size() > mark ? ReasonOf(run_.logged[mark]) : otherwise);
  }
  void WriteOutcome();
  std::string InstalledVersion() const {
    return ReadVersionNumber(run_.exeDir + kVersionFileName).Text();
  }

  ClientRun run_;
  std::string outcome_;
  bool outcomeOk_ = false;
  std::unique_ptr<TScreen> screen_;
  std::unique_ptr<TUpdate> update_;
};

void ClientProgram::DeallocBase() {
  update_.reset();
  // The log of a transaction still open is what the next run's recovery works from.
  if (!platform::FileExists(TransactionMarker(run_.tempDir)))
    platform::DeleteFile(run_.tempDir + "QORrollback.log");
}

void ClientProgram::Leave() {
  if (update_) {
    update_->FinishBackupRemoval();
    WriteStatusLine("Program exit...", false, false);
    update_->Disconnect();
    WriteOutcome();
    update_.reset();
  }
}

void ClientProgram::WriteOutcome() {
  if (outcome_.empty()) return;
  // The terminal gets its own screen back first, so the line stays in view after the end.
  screen_->Restore();
  WriteStatusLine(outcome_, outcomeOk_, !outcomeOk_);
}

void ClientProgram::ConfigExit(const std::string& logText, const std::string& boxText,
                               const std::string& detail) {
  LogError(logText);
  WriteStatusLine("Program exit...", false, false);
  Failed(boxText + " (" + (detail.empty() ? "" : detail + " in ") + qor::ConnectFile::PathIn(run_.exeDir) + ")");
  WriteOutcome();
  DeallocBase();
  platform::MessageBox(kMsgCaption, boxText, platform::MsgIcon::Error);
}

void ClientProgram::Main() {
  if (!run_.args.empty() && IsHelpOption(run_.args[0])) {
    PrintUsage();
    return;
  }
  if (IsVersionRequest(run_.args)) return PrintVersion();
  run_.exeDir = GetExePath();
  run_.exeName = platform::ExtractFileName(platform::ExeFilePath());
  // The hand-over's copy runs in the work directory for the application of its parameter 2.
  run_.appDir = IsHandOverRun(run_.args) ? platform::IncludeTrailingDelim(run_.args[1]) : run_.exeDir;
  const bool keepScreenLog =
      qor::ConnectFile(run_.exeDir).Get(&ConnectSettings::CfgWriteScreenProgressToLog);

  run_.tempDir = TempDir();
  if (!platform::DirectoryExists(run_.tempDir)) platform::ForceDirectories(run_.tempDir);

  LogContext log;
  log.program = LogProgram::Client;
  log.logPath = run_.appDir + kClientErrorLogName;
  log.onEntry = [this](const std::string& message) { run_.logged.push_back(message); };
  SetLogContext(log);

  screen_ = std::make_unique<TScreen>(keepScreenLog);
  // Without a screen (standard output closed) the run still updates and starts the
  // application; the screen log keeps what the screen would have shown.
  if (!screen_->Valid()) LogError("Error creating screen buffer. - The run goes on without a screen.");
  TScreen* screen = screen_.get();
  SetStatusSink([screen](const std::string& text, bool ok, bool failed) {
    screen->WriteStatusLine(text, ok, failed);
  });
  update_ = std::make_unique<TUpdate>(run_, *screen_);

  // Each parameter quoted as needed: the application's split gives them back unchanged.
  run_.commandLine = platform::JoinArguments(run_.args);

  try {
    try {
      // The old client waits for this first: the copy runs.
      if (IsHandOverRun(run_.args)) update_->ReportHandOver();
      const TUpdate::InstanceWait wait = update_->WaitForOtherInstance();
      if (wait == TUpdate::InstanceWait::HandedOver) return Leave();
      if (IsHandOverRun(run_.args)) update_->CheckMEUpdated();
      if (wait == TUpdate::InstanceWait::TimedOut) {
        Failed("another QORUpdateC of this application is still running; close it");
        screen_->Restore();
        update_->RunUpdatedApplication();
        return Leave();
      }
      // Before the connect file is read: a crash may have left the new one in place.
      update_->RecoverInterruptedUpdate();
      // An uninstall cut off while it deleted: its end needs no connect file (it may be gone).
      update_->FinishPendingUninstall();
      if (!update_->LoadCfg())
        return ConfigExit("Error load configuration.", "Cannot locate config file.");
      if (!run_.cfg.valid)
        return ConfigExit("Error load configuration.", "Error load config file.", IncompleteKeys(run_.cfg));
      // A run file not installed yet (a new installation), an empty or refused one, and no
      // version file at all (version 0.0.0): the run goes on, as only the server can bring
      // the version; the start reports a run file that is still missing.
      update_->LoadRunFileName();
      update_->UpdateIPListForUrgentServer();
      // A version installed by a run that was killed before its actions: they come first.
      if (update_->FinishPendingVersion() && update_->RebootAfterUpdate()) return Leave();
      DecideAndUpdate();
    } catch (const ProgramExit&) {
      throw;
    } catch (const std::exception& e) {
      LogError(std::string("Error load configuration. - ") + e.what());
      Failed(e.what());
    }
  } catch (const ProgramExit& exit) {
    if (exit.deallocBase) DeallocBase();
  }
  Leave();
}

void ClientProgram::DecideAndUpdate() {
  TUpdate& u = *update_;
  const std::string was = InstalledVersion();
  const std::size_t mark = run_.logged.size();
  if (const std::string why = u.UnwritableAppDir(); !why.empty()) {
    Failed(why);
    return StartApplication();
  }
  if (!u.RunUpdateNow()) {
    if (run_.logged.size() > mark) FailedSince(mark, "");
    else Done("Server not looked at in this run (" + was + ")");
    return StartApplication();
  }
  if (!u.IsNotUpdatedAppRuning()) {
    Failed("the application is running; close it and start it again");
    if (run_.cfg.urgent) return;
    return StartApplication();
  }
  if (!u.Connect()) {
    // The connect that failed may have been the computer record's, before mark.
    if (!u.ConnectError().empty()) Failed(u.ConnectError());
    else FailedSince(mark, "cannot connect to the FTP server");
    LogError("ERROR: Connect to ftp server fail.");
    return StartApplication();
  }
  if (!u.GetFTPLastestDir()) {
    FailedSince(mark, "cannot read latest");
    LogError("ERROR: Get latest dir operation fail.");
    return StartApplication();
  }
  if (!u.HasNewVersion()) {
    if (run_.logged.size() > mark) FailedSince(mark, "");
    else if (u.ServerVersion().empty()) Failed("no " + std::string(kVersionFileName) + " in " + u.LatestDir());
    else if (u.ServerVersion() == was) Done("Up to date (" + was + ")");
    else Done("Up to date (" + was + "; the server's latest is " + u.ServerVersion() + ")");
    return StartApplication();
  }
  // Before anything of the version is used: its new client, its connect file, its files.
  if (!u.CheckSignedVersion()) {
    FailedSince(mark, "version " + u.ServerVersion() + " is not signed by this installation's key");
    return StartApplication();
  }
  if (u.HasNewUpdaterVersion()) {
    if (!u.DownloadMeUpdate()) {
      FailedSince(mark, "cannot fetch the new QORUpdateC");
      LogError("ERROR: Download me update fail.");
      return StartApplication();
    }
    if (u.StartMEUpdate()) throw ProgramExit{false};
    FailedSince(mark, "the new QORUpdateC did not take over");
    return StartApplication();
  }
  run_.installedFiles = 0;
  run_.installedBytes = 0;
  const bool installed = u.PerformUpdate();
  if (installed) {
    Done("Installed " + InstalledVersion() + " (was " + was + "), " + std::to_string(run_.installedFiles) +
         (run_.installedFiles == 1 ? " file, " : " files, ") + SizeText(run_.installedBytes));
  } else {
    FailedSince(mark, "the installation was rolled back");
  }
  if (installed && u.RebootAfterUpdate()) return;
  StartApplication();
}

void ClientProgram::StartApplication() {
  update_->StartUrgentListener();
  // The application may write to the terminal: it gets the terminal's own screen.
  screen_->Restore();
  update_->RunUpdatedApplication();
}

}  // namespace
}  // namespace qor::client

int main(int argc, char** argv) {
  int helperCode = 0;
  if (qor::platform::RunPlatformHelper(argc, argv, &helperCode)) return helperCode;
  try {
    qor::platform::SetProgramArguments(argc, argv);
    qor::platform::SetProgramName("QORUpdateC");
    qor::platform::IgnoreClosedPipes();
    std::vector<std::string> args(argv + 1, argv + argc);
    qor::client::ClientProgram program(std::move(args));
    program.Main();
  } catch (...) {
    // Nothing may end the client with another exit code.
  }
  return 0;
}
