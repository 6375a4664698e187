#include "common/uninstall_list.h"

#include "common/text.h"
#include "platform/files.h"

namespace qor {

std::vector<std::string> ReadUninstallList(const std::string& path) {
  std::vector<std::string> guids;
  const auto text = platform::ReadWholeFile(path);
  if (!text) return guids;
  for (auto line : SplitText(*text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (!line.empty()) guids.push_back(line);
  }
  return guids;
}

bool WriteUninstallList(const std::string& path, const std::vector<std::string>& guids) {
  if (guids.empty()) return !platform::FileExists(path) || platform::DeleteFile(path);
  std::string text;
  for (const auto& g : guids) text += g + "\r\n";
  return platform::WriteFileAtomic(path, text);
}

}  // namespace qor
