// The command line's care of the versions on the server: "versions", "verify",
// "set-latest" and "prune", and "bundle" for a new workstation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "console/core/console_config.h"

namespace qor::console::cli {

// What these commands get from the program.
struct VersionsIo {
  bool json = false;
  bool quiet = false;
  bool dryRun = false;
  bool allowDowngrade = false;
  std::string publicKeyFile;  // verify --public-key
  std::function<void(const std::string&)> info;             // unless --quiet
  std::function<int(const Error&)> failed;                  // reason on standard error; its exit code
  std::function<bool(const std::string& question)> confirm; // true: go on
};

int RunVersions(TConsole& console, const VersionsIo& io);
int RunVerify(TConsole& console, const std::string& version, const VersionsIo& io);
int RunSetLatest(TConsole& console, const std::string& version, const VersionsIo& io);
int RunPrune(TConsole& console, int keep, const VersionsIo& io);
// The connect file, version file 0.0.0, the public key when a signing key is set, and
// QORUpdateC (from programDir) in dir.
int RunBundle(TConsole& console, const std::string& dir, const std::string& programDir, const VersionsIo& io);

// "12 KB", "3.1 MB": sizes as the tables show them.
std::string SizeText(std::uint64_t bytes);

}  // namespace qor::console::cli
