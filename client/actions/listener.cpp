// The listener on the workstation: the service QORUpdateNsvr on the NT family, the background
// program QORUpdateN on 9x. Every step prints its line or logs and goes on; none stops the
// run. Waits are bounded: installer processes 7 s, a service that makes no progress within
// its wait hint (and never longer than kServiceWaitCapMs), the background program's end 7 s.
#include "client/actions/listener.h"

#include <algorithm>
#include <exception>

#include "client/update.h"
#include "common/connect_file.h"
#include "common/logging.h"
#include "common/system_info.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "platform/top_windows.h"

namespace qor::client::actions {
namespace {

constexpr unsigned kWmStopListener = 1029;  // WM_USER + 5, the background listener's stop
constexpr int kInstallerWaitMs = 7000;
constexpr int kPostRetryMs = 200;
constexpr int kPostWaitMs = 5000;
constexpr int kEndPollMs = 50;
constexpr int kEndWaitMs = 7000;
constexpr long long kServiceWaitCapMs = 60000;
constexpr const char* kRunKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\";

bool IsNT() { return platform::GetOsVersion().family == platform::OsFamily::NT; }

std::string ServiceProgram(const TUpdate& u) { return u.Run().exeDir + platform::ExeName("QORUpdateNsvr"); }
std::string BackgroundProgram(const TUpdate& u) { return u.Run().exeDir + platform::ExeName("QORUpdateN"); }

// Starts program hidden with its full path and the parameters, waits for it at most 7 s and
// prints the outcome with the step's texts; the installer's exit code is not examined.
void RunListenerProgram(const std::string& program, const std::string& parameters,
                        const std::string& pleaseWait, const std::string& done, const std::string& failPrefix) {
  platform::StartOptions options;
  options.show = platform::ShowMode::Hidden;
  platform::Process p = platform::StartProcess("\"" + program + "\" " + parameters, options);
  if (!p.Valid()) {
    WriteStatusLine(failPrefix + "(createprocess error)", false, true);
    return;
  }
  WriteStatusLine(pleaseWait);
  switch (p.Wait(kInstallerWaitMs)) {
    case platform::WaitResult::Ended: WriteStatusLine(done, true); break;
    case platform::WaitResult::Abandoned: WriteStatusLine(failPrefix + "(abandoned)", false, true); break;
    default: WriteStatusLine(failPrefix + "(timeout)", false, true); break;
  }
}

// Waits while the service is on its way to target: as long as its check point does not go
// back and it advances within its wait hint, never longer than kServiceWaitCapMs.
bool WaitForServiceState(const std::string& name, int target) {
  platform::ServiceStatus status;
  if (!platform::QueryServiceStatus(name, &status)) return false;
  const long long start = platform::TickCountMs();
  long long lastProgress = start;
  while (status.state != target) {
    const unsigned noted = status.checkPoint;
    const int noteState = status.state;
    const unsigned hint = std::max(status.waitHintMs, 1000u);
    platform::SleepMs(static_cast<int>(std::clamp(hint / 10, 20u, 1000u)));
    if (!platform::QueryServiceStatus(name, &status)) break;
    if (status.checkPoint < noted) break;
    const long long now = platform::TickCountMs();
    if (status.checkPoint > noted || status.state != noteState) lastProgress = now;
    if (now - lastProgress > hint || now - start > kServiceWaitCapMs) break;
  }
  return status.state == target;
}

// Waits until the program file is no longer in use, that is, the program has ended.
bool WaitUntilFree(const std::string& program) {
  const long long end = platform::TickCountMs() + kEndWaitMs;
  while (platform::IsFileInUse(program)) {
    if (platform::TickCountMs() > end) return false;
    platform::SleepMs(kEndPollMs);
  }
  return true;
}

bool ListenerWindowRunning(const TUpdate& u) {
  return !platform::FindWindowsByClass(u.Run().cfg.CfgUrgentSeverGUID).empty();
}

void StopServiceStep(TUpdate& u) {
  WriteStatusLine("Wait for STOP QORUpdateNsvr server socket...");
  const std::string name = GetUrgentServiceName(u.Run().exeDir);
  // A service reports "stopped" a moment before its process has ended: the version replaces
  // its program file next, which must be free by then.
  const bool stopped = !name.empty() && (!IsServiceRunning(name) || StopServiceAndWait(name)) &&
                       WaitUntilFree(ServiceProgram(u));
  if (stopped)
    WriteStatusLine("STOP QORUpdateNsvr server socket...", true);
  else
    LogError("ERROR Stoping server socket QORUpdateNsvr, stop timeout.");
}

void StopBackgroundStep(TUpdate& u) {
  if (StopBackgroundListener(u))
    WriteStatusLine("STOP QORUpdateN server socket...", true);
  else
    LogError("ERROR Stoping server socket QORUpdateN, stop timeout.");
}

void RemoveListeners(TUpdate& u) {
  const std::string service = ServiceProgram(u);
  if (IsNT() && IsServiceInstalled(GetUrgentServiceName(u.Run().exeDir)) && platform::FileExists(service)) {
    RunListenerProgram(service, "/UNINSTALL /SILENT", "Please wait... - UNINSTALLING URGENT SERVICE",
                       "Urgent server UNINSTALLED SUCCESSFUL", "Urgent server uninstall FAIL");
    platform::DeleteFile(service);
  }
  const std::string background = BackgroundProgram(u);
  if (!IsNT() && BackgroundListenerRegistered(u) && platform::FileExists(background)) {
    RunListenerProgram(background, "/unreg", "Please wait... - UNINSTALLING URGENT SERVER",
                       "Urgent server UNINSTALLED SUCCESSFUL", "Urgent server uninstall FAIL");
    // The program ends after "/unreg" told the running listener to quit; its file is free
    // once that listener has gone.
    WaitUntilFree(background);
    platform::DeleteFile(background);
  }
}

}  // namespace

void StopUrgentListener(TUpdate& u) {
  if (u.Run().cfg.DontUseUrgentServer) return;
  if (IsNT()) return StopServiceStep(u);
  WriteStatusLine("Wait for STOP QORUpdateN server socket...");
  StopBackgroundStep(u);
}

void ClearBackgroundListenerOnNT(TUpdate& u) {
  if (u.Run().cfg.DontUseUrgentServer || !IsNT()) return;
  const std::string background = BackgroundProgram(u);
  if (!platform::FileExists(background)) return;
  StopBackgroundStep(u);
  platform::DeleteFile(background);
}

void InstallUrgentService(TUpdate& u) {
  ConnectFile version(u.Run().tempDir);
  if (version.Loaded()) u.Run().cfg.DontUseUrgentServer = version.Get(&ConnectSettings::DontUseUrgentServer);
  const std::string service = ServiceProgram(u);
  if (u.Run().cfg.DontUseUrgentServer || IsServiceInstalled(GetUrgentServiceName(u.Run().exeDir)) || !IsNT() ||
      !platform::FileExists(service))
    return;
  RunListenerProgram(service, "/INSTALL /SILENT", "Please wait... - INSTALLING NEW URGENT SERVICE",
                     "Urgent server INSTALLED SUCCESSFUL", "Urgent server install FAIL");
}

void StartUrgentListener(TUpdate& u) {
  if (u.Run().cfg.DontUseUrgentServer) return RemoveListeners(u);
  if (IsNT()) {
    WriteStatusLine("Wait for START QORUpdateNsvr server socket...");
    const std::string name = GetUrgentServiceName(u.Run().exeDir);
    if (!name.empty() && IsServiceRunning(name)) {
      WriteStatusLine("Wait for START QORUpdateNsvr server socket - is STARTED...");
      return;
    }
    if (!name.empty() && StartServiceAndWait(name))
      WriteStatusLine("START QORUpdateNSvr server socket...", true);
    else
      LogError("ERROR: Server socket running failed...");
    return;
  }
  WriteStatusLine("Wait for START QORUpdateN server socket...");
  if (ListenerWindowRunning(u)) {
    WriteStatusLine("Wait for START QORUpdateN server socket - is STARTED...");
    return;
  }
  if (StartBackgroundListener(u))
    WriteStatusLine("START QORUpdateN server socket...", true);
  else
    LogError("ERROR: Server socket running failed...");
}

bool UninstallUrgentServer(TUpdate& u) {
  u.Run().cfg.DontUseUrgentServer = true;
  try {
    StartUrgentListener(u);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> ListServices(bool displayNames) { return platform::ListServices(displayNames); }

bool IsServiceInstalled(const std::string& name) {
  if (name.empty()) return false;
  for (const auto& s : ListServices(false))
    if (SameText(s, name)) return true;
  return false;
}

int QueryServiceState(const std::string& name) { return platform::QueryServiceState(name); }

bool IsServiceRunning(const std::string& name) { return QueryServiceState(name) == platform::kServiceRunning; }

bool StartServiceAndWait(const std::string& name) {
  return platform::StartService(name) && WaitForServiceState(name, platform::kServiceRunning);
}

bool StopServiceAndWait(const std::string& name) {
  return platform::StopService(name) && WaitForServiceState(name, platform::kServiceStopped);
}

bool StartBackgroundListener(TUpdate& u) {
  if (ListenerWindowRunning(u)) return true;
  const std::string program = BackgroundProgram(u);
  if (!platform::FileExists(program)) return false;
  platform::StartOptions options;
  options.show = platform::ShowMode::Hidden;
  return platform::StartProcess("\"" + program + "\" /start", options).Valid();
}

bool StopBackgroundListener(TUpdate& u) {
  const std::string program = BackgroundProgram(u);
  if (!platform::FileExists(program)) return false;
  for (int window : platform::FindWindowsByClass(u.Run().cfg.CfgUrgentSeverGUID)) {
    const long long end = platform::TickCountMs() + kPostWaitMs;
    while (!platform::PostMessage(window, kWmStopListener) && platform::TickCountMs() < end)
      platform::SleepMs(kPostRetryMs);
  }
  return WaitUntilFree(program);
}

bool BackgroundListenerRegistered(TUpdate& u) {
  using platform::RegRoot;
  if (!platform::RegKeyExists(RegRoot::CurrentUser, kRunKey)) return false;
  const std::string own = LowerCase(platform::FilePath(u.Run().exeDir));
  for (const auto& v : platform::RegEnumValues(RegRoot::CurrentUser, kRunKey)) {
    if (v.isDword) continue;
    // The same directory, not one whose path merely holds this one's.
    const std::string program = RunValueProgram(v.text);
    const auto slash = program.rfind('\\');
    if (slash != std::string::npos && SameText(program.substr(0, slash + 1), own)) return true;
  }
  return false;
}

}  // namespace qor::client::actions
