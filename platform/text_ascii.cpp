// Upper/lower case, comparison, trimming and line splitting of ASCII text.
#include "platform/text_ascii.h"

namespace qor::platform::text {

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
  // Lengths are compared first so differing sizes skip both upper-cased copies; only ASCII letters
  // fold, so other bytes must match exactly.
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Empty or all-whitespace text gives an empty string. For example, " ab\r\n" has first 1 and
  // last 2, so substr(1, 2) yields "ab".
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A trailing LF adds no empty line: "a\nb\n" gives two lines because start reaches the size.
  // Empty text gives none.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Only a CR directly before the LF, or at the text's end, is dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace qor::platform::text
