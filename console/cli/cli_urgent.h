// The command line's urgent commands: "urgent" asks the workstations' listeners to update at
// their next start, "computers" shows the digest of the computer records.
#pragma once

#include <string>

#include "console/core/console_config.h"

namespace qor::console::cli {

struct UrgentOptions {
  bool fromServer = false;   // build the digest from the server's computer records
  std::string listFile;      // a digest or an old plain list
  int timeoutSeconds = 2;    // per address, 1..60
  int intervalMinutes = 30;  // between passes, 0..120
  int untilMinutes = 120;    // end of the run, 0..1020
  bool endless = false;
  std::string bind;          // own address of both sockets
  int parallel = 64;
  bool quiet = false;
  bool live = false;         // a redrawn line per pass (terminal)
  bool json = false;         // computers: JSON instead of a table
};

// Both return the exit status and print their own errors.
int RunUrgent(TConsole& console, const UrgentOptions& options);
int RunComputers(TConsole& console, const UrgentOptions& options);

}  // namespace qor::console::cli
