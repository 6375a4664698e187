/*
 * Reads a list file into lines, breaking at CR LF, a lone LF or a lone CR, and writes lines back,
 * each ending with CR LF, in one atomic whole-file write.
 */
#include "common/list_file.h"

#include "platform/files.h"

namespace qor {

bool ReadListFile(const std::string& path, std::vector<std::string>* lines) {
  const auto bytes = platform::ReadWholeFile(path);
  if (!bytes) return false;
  lines->clear();
  std::string line;
  const std::string& b = *bytes;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] == '\r' || b[i] == '\n') {
      // A CR directly followed by LF is one break, so "a\r\nb" gives two lines and no empty one
      // between them.
      if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
      lines->push_back(line);
      line.clear();
    } else {
      line += b[i];
    }
  }
  if (!line.empty()) lines->push_back(line);
  return true;
}

bool WriteListFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  return platform::WriteFileAtomic(path, bytes);
}

}  // namespace qor
