#include "common/safe_paths.h"

#include <filesystem>
#include <utility>

#include "platform/files.h"

namespace qor {

namespace {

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
  return any;
}

bool IsInsideDirectory(const std::string& directory, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::path(directory), ec);
  if (ec) return false;
  const fs::path parent = fs::weakly_canonical(fs::path(path).parent_path(), ec);
  if (ec) return false;
  auto b = base.begin(), p = parent.begin();
  for (; b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // the trailing separator of directory
    if (p == parent.end() || *b != *p) return false;
  }
  return true;
}

}  // namespace qor
