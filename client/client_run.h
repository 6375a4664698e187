// ClientRun: what lives for the whole run of the client program, and how a step ends it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/cfg.h"

namespace qor::client {

struct ClientRun {
  std::string exeDir;       // program directory, trailing separator
  std::string tempDir;      // exeDir + "_$tmp$_" + separator
  std::string exeName;      // the running program's file name
  std::string appDir;       // the application's directory: exeDir, or the hand-over copy's parameter 2
  std::vector<std::string> args;  // parameters 1..n
  std::string commandLine;  // parameters quoted as needed and joined with blanks
  TCfg cfg;
  std::vector<std::string> logged;  // the error-log entries of this run, in order
  int installedFiles = 0;           // files a version installation put in place
  std::uint64_t installedBytes = 0;
};

// Thrown to end the program from inside a step: unwinds to the outermost block, which
// (after DeallocBase when asked) exits with code 0.
struct ProgramExit {
  bool deallocBase = false;
};

}  // namespace qor::client
