// Local directory trees: listing every file and directory below one, removing empty ones.
// Failure: log "<operation> - <message>" and return false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor {

// Lists every file and directory below directory (files first, then each subdirectory with
// its contents, each level in NTFS order). With lockTest, files open elsewhere are left out.
// Adds the listed files' sizes to totalSize. Logs "FillFileList - " and returns false on error.
bool FillFileList(const std::string& directory, const std::string& mask,
                  std::vector<std::string>& list, bool lockTest, std::uint64_t& totalSize);
// Removes every empty subdirectory of directory, deepest first; files and directory stay.
bool ForceDeleteDir(const std::string& directory);

}  // namespace qor
