// QORUpdateUninstallPC.dat: the computer identifiers a full uninstall is ordered for, one a
// line with CR LF, written by the console and read by every client of the version.
// Failure: the reader gives an empty list; the writer returns false.
#pragma once

#include <string>
#include <vector>

#include "common/action_files.h"

namespace qor {

// The lines, blanks around them trimmed, empty ones left out; empty for a missing file.
std::vector<std::string> ReadUninstallList(const std::string& path);
// Writes the identifiers, replacing the file; with none the file is deleted.
bool WriteUninstallList(const std::string& path, const std::vector<std::string>& guids);

}  // namespace qor
