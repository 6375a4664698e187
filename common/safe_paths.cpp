/*
 * Text checks on paths that come from list files, the relative form of a path below a base, and a
 * deepest-first sort. IsInsideDirectory compares canonical paths; the other checks work on the
 * text alone.
 */
#include "common/safe_paths.h"

#include <utility>

#include "platform/files.h"

namespace qor {

namespace {

// A backslash always counts, and so does the native separator, so '/' paths are measured on POSIX
// too.
size_t CountSeparators(const std::string& path) {
  const char d = platform::PathDelim();
  size_t n = 0;
  for (char c : path)
    if (c == '\\' || c == d) ++n;
  return n;
}

bool IsDriveForm(const std::string& s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

// Exchange sort: each position takes the deepest of the later paths, using O(n²) counts. Paths of
// equal depth keep no set order.
void SortByPathDepth(std::vector<std::string>& paths) {
  if (paths.size() < 2) return;
  for (size_t i = 0; i + 1 < paths.size(); ++i)
    for (size_t j = paths.size() - 1; j > i; --j)
      if (CountSeparators(paths[i]) < CountSeparators(paths[j])) std::swap(paths[i], paths[j]);
}

std::string RemovePathPrefix(const std::string& path, const std::string& base) {
  if (base.empty()) return path;
  const size_t pos = path.find(base);
  if (pos == std::string::npos) return path;
  // Keeps base's last character: base "C:\v\" and path "C:\v\a.txt" give "\a.txt". Note that base
  // may match anywhere in path.
  return path.substr(pos + base.size() - 1);
}

bool IsSafeFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  if (name.find(platform::PathDelim()) != std::string::npos) return false;
  return !IsDriveForm(name);
}

bool IsSafeRelativePath(const std::string& relPath) {
  if (relPath.empty() || relPath.find('\0') != std::string::npos || IsDriveForm(relPath)) return false;
  const char d = platform::PathDelim();
  std::vector<std::string> parts;
  std::string cur;
  for (char c : relPath) {
    if (c == '\\' || c == '/' || c == d) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  // One leading separator is the list files' form; a doubled one would be a network path.
  size_t first = 0;
  // "\a\b" splits into "", "a" and "b", and the first part is skipped. "\\srv\x" leaves an empty
  // second part and fails.
  if (parts.size() > 1 && parts[0].empty()) first = 1;
  bool any = false;
  for (size_t i = first; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (parts[i].empty()) {
      if (last && any) continue;  // a trailing separator names a directory
      return false;
    }
    if (parts[i] == "..") return false;
    any = true;
  }
  // False when no named part was seen, e.g. "\" alone.
  return any;
}

bool IsInsideDirectory(const std::string& directory, const std::string& path) {
  const std::string base = platform::CanonicalPath(directory);
  const std::string parent = platform::CanonicalPath(platform::ExtractFileDir(path));
  if (base.empty() || parent.empty()) return false;
  // Comparing against base plus a separator keeps "/data2/x" from counting as inside "/data".
  return parent == base || parent.rfind(platform::IncludeTrailingDelim(base), 0) == 0;
}

}  // namespace qor
