// QORversion.ver (version number, client generation, run file) and the server's latest file.
// Failure: writers show and log their error and return false; readers give 0 or "".
#pragma once

#include <string>

namespace qor {

inline constexpr const char* kVersionFileName = "QORversion.ver";
inline constexpr const char* kLatestFileName = "latest";

struct VersionNumber {
  int major = 0, minor = 0, sub = 0;
  bool valid = true;  // false: a part was a number beyond int (it reads 0)
  std::string Text() const;       // "1.2.0"
  std::string ServerDir() const;  // "/1.2.0/update/"
};
bool operator<(const VersionNumber& a, const VersionNumber& b);
bool operator==(const VersionNumber& a, const VersionNumber& b);

// The console's record of a version being generated.
struct TVersionInfo {
  std::string remoteDir;
  std::string header;
  int major = 0, minor = 0, sub = 0;
  char preVersion = ' ';
  int updaterVersion = 0;
};

// Reads MajorVersion/MinorVersion/SubVersion (0 when missing, also for a missing file).
VersionNumber ReadVersionNumber(const std::string& versionFile);
int ReadUpdaterVersion(const std::string& versionFile);
// fExeNameApp as written (def when missing).
std::string ReadRunFileName(const std::string& versionFile, const std::string& def = {});
// The self-update records the client generation it installed (the text it was given).
bool WriteUpdaterVersion(const std::string& versionFile, const std::string& version);
// The latest file's [UPDATE] DIR: the server directory of the newest version; "" when missing.
std::string ReadLatestDir(const std::string& latestFile);
// The version text of such a directory: without its first character, cut at each "." or
// "/", the first three pieces joined with "." ("/2.0.13/update/" gives "2.0.13").
std::string VersionTextOfDir(const std::string& dir);

bool WriteVersionFile(const std::string& directory, const TVersionInfo& info,
                      const std::string& runFile);
bool WriteLatestFile(const std::string& directory, const TVersionInfo& info);
// False also when the server's number is not valid.
bool IsNewerVersion(const std::string& serverFile, const std::string& localFile);

// The rule every client applies to fExeNameApp, shared with the console: a relative path that
// stays inside the application directory (a leading backslash allowed).
bool IsValidRunFileName(const std::string& value);

// The application path named by exe-dir QORversion.ver's fExeNameApp; empty when the file
// or the value is missing. A leading backslash and none name the same file.
std::string RunFilePath(const std::string& exeDir);

}  // namespace qor
