/*
 * Picks fields out of one line of a Unix long directory listing. The type and the others-read flag
 * are read by character position in the trimmed line, the name is whatever follows the first eight
 * blank-separated fields, and the size is the fifth field.
 */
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
  // Index 7 is the others-read flag: in "drwxr-xr-x" it is the "r" of the final "r-x".
  return t.size() >= 8 && (t[7] == 'r' || t[7] == 'R');
}

std::string FileNameOfLine(const std::string& line) {
  std::string rest = TrimControls(line);
  // Each pass cuts up to the next blank; fewer than eight blanks leave the remaining text as the
  // name, and blanks inside a name after the eighth field are kept.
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

std::optional<std::uint64_t> FileSizeOfLine(const std::string& line) {
  std::size_t pos = 0;
  const auto skipBlanks = [&] {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  };
  skipBlanks();
  // Skips four fields (mode, links, user, group) with any run of blanks or tabs after each,
  // leaving pos at the fifth.
  for (int field = 0; field < 4; ++field) {
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    skipBlanks();
  }
  std::uint64_t size = 0;
  const std::size_t start = pos;
  for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos) {
    if (size > (UINT64_MAX - 9) / 10) return std::nullopt;
    size = size * 10 + static_cast<std::uint64_t>(line[pos] - '0');
  }
  // No digits, or digits running into other text such as "12K", is not a plain size; the line may
  // end right after the digits.
  if (pos == start || (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')) return std::nullopt;
  return size;
}

}  // namespace qor
