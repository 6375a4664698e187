#include "client/actions/listener.h"

#include "client/actions/not_carried_out.h"
#include "client/update.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/system.h"

namespace qor::client::actions {

void StopUrgentListener(TUpdate& u) {
  if (u.Run().cfg.DontUseUrgentServer) return;
  NotCarriedOutOnScreen("StopUrgentListener");
}

void ClearBackgroundListenerOnNT(TUpdate& u) {
  if (u.Run().cfg.DontUseUrgentServer || platform::GetOsVersion().family != platform::OsFamily::NT)
    return;
  if (!platform::FileExists(u.Run().exeDir + platform::ExeName("QORUpdateN"))) return;
  NotCarriedOutOnScreen("ClearBackgroundListenerOnNT");
}

void InstallUrgentService(TUpdate&) { NotCarriedOutOnScreen("InstallUrgentService"); }

void StartUrgentListener(TUpdate&) { NotCarriedOutOnScreen("StartUrgentListener"); }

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

bool IsServiceInstalled(const std::string& name) { return platform::IsServiceInstalled(name); }

int QueryServiceState(const std::string& name) { return platform::QueryServiceState(name); }

bool IsServiceRunning(const std::string& name) { return QueryServiceState(name) == platform::kServiceRunning; }

bool StartServiceAndWait(const std::string&) {
  NotCarriedOut("StartServiceAndWait");
  return false;
}

bool StopServiceAndWait(const std::string&) {
  NotCarriedOut("StopServiceAndWait");
  return false;
}

bool StartBackgroundListener(TUpdate&) {
  NotCarriedOut("StartBackgroundListener");
  return false;
}

bool StopBackgroundListener(TUpdate&) {
  NotCarriedOut("StopBackgroundListener");
  return false;
}

bool BackgroundListenerRegistered(TUpdate&) {
  NotCarriedOut("BackgroundListenerRegistered");
  return false;
}

}  // namespace qor::client::actions
