#include "common/listing_line.h"

#include <cctype>

#include "common/text.h"

namespace qor {

bool IsDirectoryLine(const std::string& line) {
  const std::string t = TrimControls(line);
  return !t.empty() && (t[0] == 'd' || t[0] == 'D');
}

bool IsReadableLine(const std::string& line) {
  const std::string t = TrimControls(line);
  return t.size() >= 8 && (t[7] == 'r' || t[7] == 'R');
}

std::string FileNameOfLine(const std::string& line) {
  std::string rest = TrimControls(line);
  for (int field = 0; field < 8; ++field) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) break;
    rest = TrimControls(rest.substr(blank + 1));
  }
  return rest;
}

bool IsTotalLine(const std::string& line) {
  if (line.size() < 5) return false;
  std::string head = line.substr(0, 5);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "total";
}

}  // namespace qor
