// Full uninstall: a version with CfgFullUnistall and this computer in QORUpdateUninstallPC.dat
// removes the application from the workstation and restarts it.
#pragma once

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// True when CfgFullUnistall of u.ConnectFile() is on and u.ComputerGuid() is in the list of
// u.Run().exeDir.
bool IsFullUninstallRequested(TUpdate& u);
// Shortcuts, listener and files removed, the computer record marked Uninstalled on the server
// (u.Ftp()), a restart; ends the program by throwing ProgramExit.
[[noreturn]] void FullUninstall(TUpdate& u);

}  // namespace qor::client::actions
