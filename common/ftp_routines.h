// Server paths: making and testing a directory path on the FTP server, path texts for it.
// Failure: FtpForceDirectories lets the session's FtpError reach the caller; the others answer.
#pragma once

#include <string>

namespace qor {

class FtpSession;

// Makes path ("/updatedcomp/1.2.0/", from the root) the current server directory, creating
// missing levels. Errors of the final MKD or CWD reach the caller.
void FtpForceDirectories(FtpSession& ftp, const std::string& path);
// True when CWD to the absolute path succeeds; the session is then in that directory.
bool FtpDirectoryExists(FtpSession& ftp, const std::string& path);

std::string ExcludeTrailingBackslash(const std::string& path);
std::string SlashPath(const std::string& path);

}  // namespace qor
