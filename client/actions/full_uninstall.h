// Full uninstall: a version with CfgFullUnistall and this computer in QORUpdateUninstallPC.dat
// removes the application from the workstation and restarts it.
#pragma once

#include <string>

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// True when CfgFullUnistall of u.ConnectFile() is on and u.ComputerGuid() is in the list of
// u.Run().exeDir.
bool IsFullUninstallRequested(TUpdate& u);
// Shortcuts and listener removed, the RunOnce entry, the computer record marked Uninstalled
// on the server (u.Ftp()), then FinishFullUninstall; ends the program by throwing ProgramExit.
// Called while the actions marker stands: a kill up to the record leaves it, and the next
// run starts over (each step can be repeated). Then the uninstall marker takes its place.
[[noreturn]] void FullUninstall(TUpdate& u);
// The part that needs neither the connect file nor the server, which it deletes: the
// application's files, the reboot keys in a new connect file, the uninstall marker cleared,
// a restart. A kill leaves the marker, and the next run, before anything else, calls it again.
[[noreturn]] void FinishFullUninstall(TUpdate& u);
// Present from the start of the deletion until the uninstall has written its reboot keys.
std::string UninstallMarker(const std::string& tempDir);

}  // namespace qor::client::actions
