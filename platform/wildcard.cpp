// Windows wildcard masks ("*.txt", "a?c.*", "*.*"), the same on every system.
#include "platform/files.h"
#include "platform/text_ascii.h"

namespace qor::platform {
namespace {
bool WildMatch(const char* name, const char* mask) {
  // Iterative '*' backtracking; both strings already upper-cased.
  const char* starMask = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (*mask == '*') {
      starMask = ++mask;
      starName = name;
    } else if (*mask == '?' || *mask == *name) {
      ++mask;
      ++name;
    } else if (starMask != nullptr) {
      mask = starMask;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == '\0';
}
}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  const std::string n = text::UpperAscii(name), m = text::UpperAscii(mask);
  if (WildMatch(n.c_str(), m.c_str())) return true;
  // "name.*" also matches "name", and "*." matches names without an extension.
  if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".*") == 0 && n.find('.') == std::string::npos)
    return WildMatch(n.c_str(), m.substr(0, m.size() - 2).c_str());
  if (m.back() == '.' && n.find('.') == std::string::npos)
    return WildMatch(n.c_str(), m.substr(0, m.size() - 1).c_str());
  return false;
}

}  // namespace qor::platform
