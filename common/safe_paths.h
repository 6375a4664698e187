// Path texts: whether a name or relative path from outside stays inside its directory, the
// relative form of a path below a base, and deepest-first ordering.
// Failure: none; the checks answer false.
#pragma once

#include <string>
#include <vector>

namespace qor {

// A name taken from a server listing or a list file is safe to join to a local directory:
// not empty, not absolute, no separator, no ".." component.
bool IsSafeFileName(const std::string& name);
// A relative path from a list file ("\\sub\\a.txt") stays inside its base directory.
bool IsSafeRelativePath(const std::string& relPath);
// The file (native path) lies in directory or below it once links are resolved: its parent
// directory is directory or one of its subdirectories.
bool IsInsideDirectory(const std::string& directory, const std::string& path);
std::string RemovePathPrefix(const std::string& path, const std::string& base);
void SortByPathDepth(std::vector<std::string>& paths);  // most backslashes (separators) first

}  // namespace qor
