// QORUpdateC: started in place of the application; updates it when the server holds a newer
// version, then starts it. Ends with exit code 0 on every path.
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include "client/transaction.h"
#include "client/update.h"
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

void PrintUsage() {
  std::cout << "QORUpdateC, ver. 3.03\n\n    No need parameter...\n    Please RTFM ;-)\n"
            << "Program exit...\n";
  std::cout.flush();
}

class ClientProgram {
 public:
  explicit ClientProgram(std::vector<std::string> args) { run_.args = std::move(args); }
  void Main();

 private:
  void Leave();
  void DeallocBase();
  void ConfigExit(const std::string& logText, const std::string& boxText);
  void DecideAndUpdate();
  void StartApplication();

  ClientRun run_;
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
    WriteStatusLine("Program exit...", false, false);
    update_.reset();
  }
}

void ClientProgram::ConfigExit(const std::string& logText, const std::string& boxText) {
  LogError(logText);
  WriteStatusLine("Program exit...", false, false);
  DeallocBase();
  platform::MessageBox(kMsgCaption, boxText, platform::MsgIcon::Error);
}

void ClientProgram::Main() {
  if (!run_.args.empty() && IsHelpOption(run_.args[0])) {
    PrintUsage();
    return;
  }
  run_.exeDir = GetExePath();
  run_.exeName = platform::ExtractFileName(platform::ExeFilePath());
  const bool keepScreenLog =
      qor::ConnectFile(run_.exeDir).Get(&ConnectSettings::CfgWriteScreenProgressToLog);

  run_.tempDir = TempDir();
  if (!platform::DirectoryExists(run_.tempDir)) platform::ForceDirectories(run_.tempDir);

  LogContext log;
  log.program = LogProgram::Client;
  log.logPath = run_.exeDir + kClientErrorLogName;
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

  std::string joined;
  for (const auto& a : run_.args) joined += (joined.empty() ? "" : " ") + a;
  run_.commandLine = Trim(joined);

  try {
    try {
      if (!update_->WaitForOtherInstance()) return Leave();
      if (run_.args.size() >= 2 && run_.args[0] == "-u" &&
          platform::DirectoryExists(run_.args[1]))
        update_->CheckMEUpdated();
      // Before the connect file is read: a crash may have left the new one in place.
      update_->RecoverInterruptedUpdate();
      if (!update_->LoadCfg())
        return ConfigExit("Error load configuration.", "Cannot locate config file.");
      if (!run_.cfg.valid)
        return ConfigExit("Error load configuration.", "Error load config file.");
      // With a version file that names a run file not installed yet (a new installation)
      // the run goes on: the version brings it, and only the start reports it missing. A
      // refused run file goes on too: only the server can bring the corrected version.
      if (!update_->LoadRunFileName() && update_->ApplicationPath().empty() &&
          !RunFileRefused(run_.exeDir)) {
        LogError("Error loading run file name as ver file.");
        platform::MessageBox(kMsgCaption, "Error load run file name.", platform::MsgIcon::Error);
        return Leave();
      }
      update_->UpdateIPListForUrgentServer();
      DecideAndUpdate();
    } catch (const ProgramExit&) {
      throw;
    } catch (const std::exception& e) {
      LogError(std::string("Error load configuration. - ") + e.what());
    }
  } catch (const ProgramExit& exit) {
    if (exit.deallocBase) DeallocBase();
  }
  Leave();
}

void ClientProgram::DecideAndUpdate() {
  TUpdate& u = *update_;
  if (!u.RunUpdateNow()) return StartApplication();
  if (!u.IsNotUpdatedAppRuning()) {
    if (run_.cfg.urgent) return;
    return StartApplication();
  }
  if (!u.Connect()) {
    LogError("ERROR: Connect to ftp server fail.");
    return StartApplication();
  }
  if (!u.GetFTPLastestDir()) {
    LogError("ERROR: Get latest dir operation fail.");
    return StartApplication();
  }
  if (!u.HasNewVersion()) return StartApplication();
  if (u.HasNewUpdaterVersion()) {
    if (!u.DownloadMeUpdate()) {
      LogError("ERROR: Download me update fail.");
      return StartApplication();
    }
    u.StartMEUpdate();
  }
  if (u.PerformUpdate() && u.RebootAfterUpdate()) return;
  StartApplication();
}

void ClientProgram::StartApplication() {
  update_->StartUrgentListener();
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
