// UpdateQOR-cli's help: the overview of --help, one page per command (COMMAND --help), the
// exit codes a script acts on, and the close-match suggestion for a mistyped word. The man
// page and the bash completion say the same; a test keeps the three in step.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace qor::console::cli {

inline constexpr const char* kProgram = "UpdateQOR-cli";
inline constexpr const char* kProgramVersion = "3.03";

// The exit codes, one per kind of failure a script acts on.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,        // any other failure (urgent: an address did not answer OK)
  kExitUsage = 2,         // unknown command or option, bad value
  kExitConfig = 3,        // no shortcut, settings not complete, port clash
  kExitConnection = 4,    // server unreachable, silent, or the connection broke
  kExitLogin = 5,         // user name or password refused
  kExitCertificate = 6,   // the server's TLS certificate is not trusted
  kExitRefused = 7,       // the server refused a command (missing file, no permission)
  kExitVersionExists = 8, // the version is on the server already, or older than its latest
  kExitLocalFile = 9,     // a local file or directory cannot be read or written
};

// The exit code of a failure of this kind.
int ExitCodeOf(ErrorKind kind);

// The names of the commands, in the order of the overview.
std::vector<std::string> CommandNames();
bool IsCommand(const std::string& name);
// --help without a command; the keys line of "set" comes from the connect-file table.
std::string OverviewHelp();
// COMMAND --help; empty for an unknown command.
std::string CommandHelp(const std::string& command, const std::string& setKeys);

// The candidate closest to word when it is a likely typing slip, else empty.
std::string ClosestMatch(const std::string& word, const std::vector<std::string>& candidates);
// " (did you mean X?)" for ClosestMatch, else empty.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace qor::console::cli
