// Restarting the workstation after an update, as the version's reboot settings ask: on the NT
// family through the platform's shutdown request, on Windows 9x/ME through quitbox, which the
// client writes out of its own resources for the moment it runs.
#pragma once

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// The current user's key whose values run once at the next logon.
inline constexpr const char* kRunOnceKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The shutdown flags of ExitWindowsEx.
inline constexpr unsigned kShutdownReboot = 2;
inline constexpr unsigned kShutdownForce = 4;
inline constexpr unsigned kShutdownForceIfHung = 16;

// Reads CfgRebootAfterUpdate, CfgQueryRebootAfterUpdate, CfgForceRebootAfterUpdate and
// CfgForceIfHungRebootAfterUpdate from u.ConnectFile(). True when a restart was started or the
// user was told to restart by hand; false when none is configured or the user declined.
bool RebootAfterUpdate(TUpdate& u);

}  // namespace qor::client::actions
