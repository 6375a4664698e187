// Path text: separators, directory and file-name parts, program names; the same on every
// system once PathDelim and ExeSuffix are known.
#include "platform/files.h"

namespace qor::platform {

std::string ExeName(const std::string& base) { return base + ExeSuffix(); }

std::string IncludeTrailingDelim(const std::string& path) {
  if (!path.empty() && path.back() == PathDelim()) return path;
  return path + PathDelim();
}

std::string ExcludeTrailingDelim(const std::string& path) {
  if (path.size() > 1 && path.back() == PathDelim()) return path.substr(0, path.size() - 1);
  return path;
}

std::string ExtractFileDir(const std::string& path) {
  const auto slash = path.rfind(PathDelim());
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
  const auto slash = path.rfind(PathDelim());
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExeDirectory() { return ExtractFileDir(ExeFilePath()); }

}  // namespace qor::platform
