// Urgent listener management: the service QORUpdateNsvr on the NT family, the background
// program QORUpdateN elsewhere; stopped for an update, installed, started or removed.
#pragma once

#include <string>
#include <vector>

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// The listener steps work with u.Run().exeDir and the current DontUseUrgentServer in
// u.Run().cfg; none of them stops the run.

// Stops the listener before the version's files are installed.
void StopUrgentListener(TUpdate& u);
// On the NT family, stops and deletes a stray QORUpdateN left in the program directory.
void ClearBackgroundListenerOnNT(TUpdate& u);
// Takes DontUseUrgentServer from the version's connect file in u.Run().tempDir and installs
// the service when it is wanted and missing.
void InstallUrgentService(TUpdate& u);
// Starts the listener, or removes it when DontUseUrgentServer is set.
void StartUrgentListener(TUpdate& u);
// Sets DontUseUrgentServer for the rest of the run and removes the listener; false only when
// an error escaped.
bool UninstallUrgentServer(TUpdate& u);

// Service routines (local machine).
std::vector<std::string> ListServices(bool displayNames);
bool IsServiceInstalled(const std::string& name);
int QueryServiceState(const std::string& name);  // -1 when anything fails
bool IsServiceRunning(const std::string& name);
bool StartServiceAndWait(const std::string& name);  // reached running
bool StopServiceAndWait(const std::string& name);   // reached stopped

// Background-program routines; the program's hidden window has CfgUrgentSeverGUID of
// u.Run().cfg as its class name.
bool StartBackgroundListener(TUpdate& u);
bool StopBackgroundListener(TUpdate& u);
bool BackgroundListenerRegistered(TUpdate& u);

}  // namespace qor::client::actions
