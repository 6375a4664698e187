// The command line's view of the workstations: "report" (who has which version) and
// "uninstall" (the workstations the next version removes the application from).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "console/core/console_config.h"

namespace qor::console::cli {

// Prints rows as columns two blanks apart; the last column is not padded.
void PrintTable(const std::vector<std::vector<std::string>>& rows);

struct ReportRequest {
  std::optional<std::string> version;  // default: the window's choice (the latest published)
  bool json = false;
};
// Prints the workstations with their standing against the version: a table, or JSON.
// The Error when the server cannot be read or the version has no reports.
Status RunReport(TConsole& console, const ReportRequest& request);

struct UninstallRequest {
  std::vector<std::string> computers;  // identifiers or names
  bool add = false;    // keep the workstations chosen before
  bool clear = false;  // choose none (the list file is removed)
  bool quiet = false;
};
// Without computers and clear: prints the workstations and which are chosen. Otherwise
// writes QORUpdateUninstallPC.dat in the upload directory. The Error, and nothing written,
// when a word names no workstation or several by name.
Status RunUninstall(TConsole& console, const UninstallRequest& request);

}  // namespace qor::console::cli
