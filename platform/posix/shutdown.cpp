// Shutdown requests on Linux: recorded, and handed to QOR_REBOOT_COMMAND when that is set.
#include "platform/shutdown.h"

#include <cstdlib>
#include <string>

#include "platform/posix/emulation/emulation.h"
#include "platform/process.h"

namespace qor::platform {

bool RequestShutdown(unsigned flags, bool) {
  posix::WriteWitness("shutdown.log", {ProgramName(), std::to_string(flags)});
  const char* command = std::getenv("QOR_REBOOT_COMMAND");
  if (command == nullptr || *command == '\0') return true;
  // The command is the machine owner's own setting; it gets the flags as $1.
  Process p = StartProcessArgs({"/bin/sh", "-c", command, "qor-shutdown", std::to_string(flags)});
  if (!p.Valid()) return false;
  return p.Wait(-1) == WaitResult::Ended && p.ExitCode() == 0;
}

}  // namespace qor::platform
