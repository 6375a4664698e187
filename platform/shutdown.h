// Asking the operating system to log off, shut down or restart the computer.
// Failure: false.
#pragma once

namespace qor::platform {

// Requests a shutdown with the ExitWindowsEx flags; true when the request was accepted.
// (The Linux implementation records it and runs QOR_REBOOT_COMMAND when that is set.)
bool RequestShutdown(unsigned flags);

}  // namespace qor::platform
