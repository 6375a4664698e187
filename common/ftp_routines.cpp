/*
 * Works with FtpSession paths: walks down a slash path level by level and creates the levels that
 * are missing, tests a directory by changing into it, and turns backslash paths into slash ones.
 */
#include "common/ftp_routines.h"

#include "common/ftp_session.h"

namespace qor {

void FtpForceDirectories(FtpSession& ftp, const std::string& path) {
  std::string rest = !path.empty() && path.front() == '/' ? path.substr(1) : path;
  std::size_t slash;
  // Only parts ending in "/" are visited, so a last part without a trailing slash is skipped:
  // "a/b" enters a only.
  while ((slash = rest.find('/')) != std::string::npos) {
    const std::string part = rest.substr(0, slash + 1);
    try {
      ftp.ChangeDirRelative(part);
    } catch (const FtpError&) {
      ftp.MakeDir(part);
      ftp.ChangeDirRelative(part);
    }
    rest.erase(0, slash + 1);
  }
}

bool FtpDirectoryExists(FtpSession& ftp, const std::string& path) {
  try {
    ftp.ChangeDir(path);
    return true;
  } catch (const FtpError&) {
    return false;
  }
}

std::string ExcludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

std::string SlashPath(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace qor
