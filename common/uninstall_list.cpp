/*
 * Keeps the uninstall identifier list in a list file, trimming lines and dropping blank ones on
 * read, and deleting the file rather than writing an empty one.
 */
#include "common/uninstall_list.h"

#include "common/list_file.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor {

std::vector<std::string> ReadUninstallList(const std::string& path) {
  std::vector<std::string> guids, lines;
  if (!ReadListFile(path, &lines)) return guids;
  for (const auto& line : lines)
    if (!Trim(line).empty()) guids.push_back(Trim(line));
  return guids;
}

bool WriteUninstallList(const std::string& path, const std::vector<std::string>& guids) {
  // A file that is already missing counts as written.
  if (guids.empty()) return !platform::FileExists(path) || platform::DeleteFile(path);
  return WriteListFile(path, guids);
}

}  // namespace qor
