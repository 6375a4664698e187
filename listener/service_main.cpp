// QORUpdateNsvr: the listener core hosted as a service of the service control manager.
// "/INSTALL" registers it, "/UNINSTALL" removes it ("/SILENT" with either: no confirmation
// box); started by the manager it listens until the manager asks it to stop.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "common/logging.h"
#include "common/system_info.h"
#include "common/text.h"
#include "listener/host_wake.h"
#include "listener/listener_cfg.h"
#include "listener/urgent_listener.h"
#include "platform/native_names.h"  // after asio, which brings <windows.h> on Windows
#include "platform/files.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/system.h"
#include "platform/ui.h"

namespace qor::listener {
namespace {

constexpr const char* kServer = "QORUpdateNsvr urgent tcp server";
constexpr const char* kFirewallName = "urgent_update_Orvane-KIPPO";
constexpr const char* kDescription = "Support for urgent update.";
// Upper bound on how long uninstalling waits for a running service to reach the stopped state
// after the stop request.
constexpr int kStopWaitMs = 10000;

// True only for an NT-family system that reports version 5.1, build 2600 and exactly the
// service-pack text "Service Pack 2". Any other text, such as "Service Pack 3", gives false, and
// the firewall steps are then skipped.
bool IsWindowsXPSP2() {
  const platform::OsVersion v = platform::GetOsVersion();
  return v.family == platform::OsFamily::NT && v.major == 5 && v.minor == 1 && v.build == 2600 &&
         v.servicePack == "Service Pack 2";
}

// Holds one host's state across its three uses. ServiceCreate must run first: it fills exeDir_,
// cfg_, log_ and the names that Install, Uninstall and Run all read.
class Turgsrv {
 public:
  void ServiceCreate();
  bool Install(bool silent);
  bool Uninstall(bool silent);
  int Run(const std::string& managerName);

 private:
  void Event(platform::EventType type, const std::string& text) const {
    // Until ServiceCreate finds a name, events go out under the fixed server text.
    platform::ReportEvent(serviceName_.empty() ? kServer : serviceName_, type, text);
  }
  // An entry of the server: event log with the server's prefix, the log file without it.
  void LogEntry(const std::string& text) {
    Event(platform::EventType::Error, std::string(kServer) + " - " + text);
    log_->WriteLog(text);
  }
  // An entry whose whole text goes to both.
  void LogWhole(const std::string& text) {
    Event(platform::EventType::Error, text);
    log_->WriteLog(text);
  }
  // Reports to the event log and the user, but not to the log file.
  void Complain(const std::string& text, bool silent) {
    Event(platform::EventType::Error, text);
    if (!silent) platform::MessageBox("", text, platform::MsgIcon::Error);
  }
  void ServiceAfterInstall();
  void ServiceBeforeUninstall(bool silent);
  void ServiceAfterUninstall();
  bool ServiceStart();
  int ServiceExecute(const std::string& managerName);

  std::string exeDir_;
  TCfg cfg_;
  std::unique_ptr<TLog> log_;
  // The trimmed GUID passed through LettersOnly. It stays empty when the connect file is missing
  // or nothing is left, and Install and Uninstall still go on with that empty name.
  std::string serviceName_;
  std::string displayName_;
};

void Turgsrv::ServiceCreate() {
  exeDir_ = GetExePath();
  // The log starts with empty settings so that errors from LoadCfg, just below, can already be
  // written; the settings it reads are put in place right after.
  log_ = std::make_unique<TLog>(ListenerLogPath(exeDir_), platform::ExeName("QORUpdateNsvr"), LogSettings{});
  // The result is ignored: on failure cfg_ keeps its defaults or the values read before the error,
  // and the host goes on with them.
  LoadCfg(exeDir_, cfg_, [this](const std::string& text) { LogEntry(text); });
  log_->Settings() = cfg_.log;
  std::string guid;
  if (!platform::FileExists(ConnectFilePath(exeDir_))) {
    LogWhole(std::string(kServer) + " - Cannot locate config file.");
  } else {
    guid = Trim(cfg_.CfgUrgentSeverGUID);
    serviceName_ = LettersOnly(guid);
    if (serviceName_.empty()) LogWhole(std::string(kServer) + " - error loading GUID");
  }
  // The display name carries the trimmed GUID; when the connect file is missing it ends in " - ".
  displayName_ = std::string(kServer) + " - " + guid;
  // Created for installing and for every start alike: the port is tested each time.
  if (IsWindowsXPSP2() && !platform::FirewallPortAllowed(kFirewallName, cfg_.port) &&
      !platform::FirewallAddPort(kFirewallName, cfg_.port))
    Event(platform::EventType::Error, "Error allowed port into windows firewall rules.");
}

bool Turgsrv::Install(bool silent) {
  platform::ServiceConfig config;
  config.name = serviceName_;
  config.displayName = displayName_;
  // The image path is quoted so that a program directory with spaces stays one path for the
  // service manager.
  config.imagePath = "\"" + platform::FilePath(platform::ExeFilePath()) + "\"";
  config.startType = platform::ServiceStartType::Automatic;
  config.interactive = true;
  std::string error;
  // On failure nothing after install runs: no description is set and no success event is written.
  if (!platform::InstallService(config, &error)) {
    LogWhole(std::string(kServer) + " - installation failed - " + error);
    if (!silent) platform::MessageBox("", "Service failed to install: " + error, platform::MsgIcon::Error);
    return false;
  }
  ServiceAfterInstall();
  if (!silent) platform::MessageBox("", "Service installed successfully", platform::MsgIcon::Information);
  return true;
}

void Turgsrv::ServiceAfterInstall() {
  platform::SetServiceDescription(serviceName_, kDescription);
  Event(platform::EventType::Information, std::string(kServer) + " is successfuly installed.");
}

bool Turgsrv::Uninstall(bool silent) {
  // Stops a running service first. A failed stop, or a stop that takes longer than kStopWaitMs,
  // still goes on to the delete.
  ServiceBeforeUninstall(silent);
  std::string error;
  if (!platform::DeleteService(serviceName_, &error)) {
    LogWhole(std::string(kServer) + " - removal failed - " + error);
    if (!silent) platform::MessageBox("", "Service failed to uninstall: " + error, platform::MsgIcon::Error);
    return false;
  }
  ServiceAfterUninstall();
  if (!silent) platform::MessageBox("", "Service uninstalled successfully", platform::MsgIcon::Information);
  return true;
}

void Turgsrv::ServiceBeforeUninstall(bool silent) {
  // Any state other than running skips stopping.
  if (platform::QueryServiceState(serviceName_) != platform::kServiceRunning) return;
  std::string error;
  if (!platform::StopService(serviceName_, &error)) {
    Complain("ControlService failed! Error: " + error, silent);
    return;
  }
  // Polls every 50 ms until the service is stopped or 10000 ms have passed, whichever comes first;
  // that is about 200 queries at most.
  const long long end = platform::TickCountMs() + kStopWaitMs;
  while (platform::QueryServiceState(serviceName_) != platform::kServiceStopped &&
         platform::TickCountMs() < end)
    platform::SleepMs(50);
}

// The port rule is removed only on the same system version that adds it, and only if the rule is
// there.
void Turgsrv::ServiceAfterUninstall() {
  if (IsWindowsXPSP2() && platform::FirewallPortAllowed(kFirewallName, cfg_.port) &&
      !platform::FirewallRemovePort(cfg_.port))
    Event(platform::EventType::Error, std::string(kServer) + " delete port from windows firewall rules error");
  Event(platform::EventType::Information, std::string(kServer) + " is successfuly uninstalled.");
}

// The start check: the file of the running executable has a size above zero.
bool Turgsrv::ServiceStart() { return VerifyOwnExecutable(); }

int Turgsrv::Run(const std::string& managerName) {
  // The manager hears start-pending first; both the failure path and a normal end report stopped
  // before returning.
  platform::ReportServiceStatus(managerName, platform::kServiceStartPending, 1, 3000);
  if (!ServiceStart()) {
    LogWhole(std::string(kServer) + " - error in initialization - the program file " +
             platform::ExeFilePath() + " cannot be read");
    platform::ReportServiceStatus(managerName, platform::kServiceStopped);
    return 1;
  }
  // 0 after a normal stop; 1 when listening could not start or threw.
  const int code = ServiceExecute(managerName);
  platform::ReportServiceStatus(managerName, platform::kServiceStopped);
  return code;
}

int Turgsrv::ServiceExecute(const std::string& managerName) {
  try {
    // One io_context serves both the listener and the stop watch, all on this thread inside
    // io.run().
    asio::io_context io;
    TUpdateNowObject core(io, exeDir_, cfg_.port, BindAddressSetting());
    // Every entry goes to the log file; the flag decides whether it also goes to the event log
    // with the server prefix.
    core.onLog = [this](const std::string& text, bool eventLog) {
      if (eventLog) Event(platform::EventType::Error, std::string(kServer) + " - " + text);
      log_->WriteLog(text);
    };
    core.onReplySent = [this](bool ok) {
      if (ok)
        Event(platform::EventType::Information, std::string(kServer) + " -send OK- URGENT-OK");
      else
        Event(platform::EventType::Error, std::string(kServer) + " -send ERROR- URGENT-FAIL");
    };
    // Throws Error when QOR_URGENT_BIND holds no address or the port cannot be opened. The catch
    // below logs it as an initialization error and returns 1, without reporting running.
    core.Start();
    platform::ReportServiceStatus(managerName, platform::kServiceRunning);
    Event(platform::EventType::Information, std::string(kServer) + " started.");
    // The check runs each time the stop event wakes, or every 200 ms when it cannot be waited on.
    // Returning false ends the watching after stopping the core and the loop.
    HostWake wake(io, platform::ServiceStopEvent(), [&]() {
      if (!platform::ServiceStopRequested()) return true;
      platform::ReportServiceStatus(managerName, platform::kServiceStopPending, 1, 3000);
      core.Stop();
      // io.stop makes io.run return even while reply timers or connects are still pending.
      io.stop();
      return false;
    });
    io.run();
    // Covers io.run ending because it ran out of work. After the first Stop, this call only closes
    // what is already closed.
    core.Stop();
    Event(platform::EventType::Information, std::string(kServer) + " stoped.");
    return 0;
  } catch (const std::exception& e) {
    LogWhole(std::string(kServer) + " - error in initialization - " + e.what());
    return 1;
  }
}

// Compares whole arguments through SameText, so a switch is found at any position.
bool HasSwitch(const std::vector<std::string>& args, const char* name) {
  for (const auto& a : args)
    if (SameText(a, name)) return true;
  return false;
}

int Main(int argc, char** argv) {
  std::string managerName;
  // When the service manager started the process, managerName receives the name to report status
  // under, and the command line is not examined.
  const bool asService = platform::IsServiceProcess(argc, argv, &managerName);
  Turgsrv service;
  // Created before the mode is chosen, so install, uninstall and service runs all read the connect
  // file and test the firewall port.
  service.ServiceCreate();
  if (asService) return service.Run(managerName);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool silent = HasSwitch(args, "/SILENT");
  // /INSTALL wins when both /INSTALL and /UNINSTALL are given.
  if (HasSwitch(args, "/INSTALL")) return service.Install(silent) ? 0 : 1;
  if (HasSwitch(args, "/UNINSTALL")) return service.Uninstall(silent) ? 0 : 1;
  platform::MessageBox("", "QORUpdateNsvr runs as a service.\rInstall it: QORUpdateNsvr /INSTALL [/SILENT]\r"
                       "Remove it: QORUpdateNsvr /UNINSTALL [/SILENT]",
                       platform::MsgIcon::Information);
  // Exit code 2 marks a run without a known switch, apart from 0 and 1 for success and failure.
  return 2;
}

}  // namespace
}  // namespace qor::listener

int main(int argc, char** argv) {
  int helperCode = 0;
  // A platform helper call is handled before anything else and exits with the helper's code.
  if (qor::platform::RunPlatformHelper(argc, argv, &helperCode)) return helperCode;
  try {
    qor::platform::SetProgramArguments(argc, argv);
    qor::platform::SetProgramName("QORUpdateNsvr");
    return qor::listener::Main(argc, argv);
  } catch (...) {
    // Any exception that escapes Main, std::exception or not, becomes exit code 1.
    return 1;
  }
}
