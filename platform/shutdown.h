// Asking the operating system to log off, shut down or restart the computer.
// Failure: false.
#pragma once

namespace qor::platform {

// Requests a shutdown with the ExitWindowsEx flags; true when the request was accepted.
// enablePrivilege: the NT family accepts it only from a process that enables its shutdown
// privilege first; false asks without it. (The Linux implementation records it and runs
// QOR_REBOOT_COMMAND when that is set.)
bool RequestShutdown(unsigned flags, bool enablePrivilege = true);

}  // namespace qor::platform
