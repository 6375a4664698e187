/*
 * Reads and writes the version file and the server's latest file as INI sections through IniFile.
 * Version parts are read with ReadInt, which refuses numbers beyond int and marks the
 * VersionNumber invalid, so IsNewerVersion can ignore a bad server file. Writers report a failure
 * by log and message box before returning false. RunFilePath turns the version file's run file
 * value into a path inside the program directory once IsValidRunFileName accepts it.
 */
#include "common/version_file.h"

#include <tuple>
#include <vector>

#include "common/ini.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace qor {

namespace {

constexpr const char* kSection = "VersionInfo";
constexpr const char* kLatestSection = "UPDATE";
constexpr const char* kLatestDirKey = "DIR";
constexpr const char* kRunFileKey = "fExeNameApp";
constexpr const char* kUpdaterKey = "VerUpdater";

// A number beyond int is refused (0) with a log entry, never wrapped into a plausible one.
int ReadInt(const IniFile& ini, const char* key, bool* valid = nullptr) {
  int v = 0;
  // Anything but an out-of-range number, a missing key included, gives the read value or the
  // default 0. Valid is only ever set to false, so callers must start it as true.
  if (ini.ReadInt(kSection, key, 0, &v) != IntRead::OutOfRange) return v;
  LogError("ReadVersion - The value of " + std::string(key) + " in " + ini.Path() + " is out of range.");
  if (valid) *valid = false;
  return 0;
}

void ReportWriteError(const std::string& text, const std::string& detail) {
  LogError(text + detail);
  // The detail goes only to the log; the message box shows just the short text.
  platform::MessageBox("Error", text, platform::MsgIcon::Error);
}

}  // namespace

std::string VersionNumber::Text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(sub);
}

std::string VersionNumber::ServerDir() const { return "/" + Text() + "/update/"; }

bool operator<(const VersionNumber& a, const VersionNumber& b) {
  // The parts compare in order as numbers, so 1.10.0 counts as newer than 1.9.5.
  return std::tie(a.major, a.minor, a.sub) < std::tie(b.major, b.minor, b.sub);
}

bool operator==(const VersionNumber& a, const VersionNumber& b) {
  return std::tie(a.major, a.minor, a.sub) == std::tie(b.major, b.minor, b.sub);
}

VersionNumber ReadVersionNumber(const std::string& versionFile) {
  IniFile ini(versionFile);
  VersionNumber n;
  n.major = ReadInt(ini, "MajorVersion", &n.valid);
  n.minor = ReadInt(ini, "MinorVersion", &n.valid);
  n.sub = ReadInt(ini, "SubVersion", &n.valid);
  return n;
}

int ReadUpdaterVersion(const std::string& versionFile) {
  IniFile ini(versionFile);
  return ReadInt(ini, kUpdaterKey);
}

std::string ReadRunFileName(const std::string& versionFile, const std::string& def) {
  return IniFile(versionFile).ReadString(kSection, kRunFileKey, def);
}

bool WriteUpdaterVersion(const std::string& versionFile, const std::string& version) {
  return IniFile(versionFile).WriteString(kSection, kUpdaterKey, version);
}

std::string ReadLatestDir(const std::string& latestFile) {
  return IniFile(latestFile).ReadString(kLatestSection, kLatestDirKey, "");
}

bool WriteVersionFile(const std::string& directory, const TVersionInfo& info,
                      const std::string& runFile) {
  const std::string path = platform::IncludeTrailingDelim(directory) + kVersionFileName;
  IniFile ini(path);
  // With auto flush off, all seven values reach the file in one flush. The && chain stops at the
  // first refused write, which is reported as a value holding a line break.
  ini.SetAutoFlush(false);
  // A blank or NUL pre-version is the empty text the console always writes.
  const std::string pre = (info.preVersion == '\0' || info.preVersion == ' ')
                              ? std::string() : std::string(1, info.preVersion);
  const bool ok = ini.WriteString(kSection, "IniHeader", info.header) &&
                  ini.WriteInteger(kSection, "MajorVersion", info.major) &&
                  ini.WriteInteger(kSection, "MinorVersion", info.minor) &&
                  ini.WriteInteger(kSection, "SubVersion", info.sub) &&
                  ini.WriteString(kSection, "PreVersion", pre) &&
                  ini.WriteInteger(kSection, kUpdaterKey, info.updaterVersion) &&
                  ini.WriteString(kSection, kRunFileKey, runFile);
  if (!ok) {
    ReportWriteError("Error creating version file.", "A value holds a line break.");
    return false;
  }
  if (!ini.Flush()) {
    ReportWriteError("Error creating version file.", "Cannot create file \"" + path + "\".");
    return false;
  }
  return true;
}

bool WriteLatestFile(const std::string& directory, const TVersionInfo& info) {
  const std::string path = platform::IncludeTrailingDelim(directory) + kLatestFileName;
  IniFile ini(path);
  if (!ini.WriteString(kLatestSection, kLatestDirKey, info.remoteDir)) {
    ReportWriteError("Error creating latest file.", "Cannot create file \"" + path + "\".");
    return false;
  }
  return true;
}

bool IsNewerVersion(const std::string& serverFile, const std::string& localFile) {
  const VersionNumber server = ReadVersionNumber(serverFile);
  // A missing local file reads as 0.0.0, so any valid server number above that counts as newer.
  return server.valid && ReadVersionNumber(localFile) < server;
}

bool IsValidRunFileName(const std::string& value) {
  // A colon would name a drive or a stream wherever it stands.
  return IsSafeRelativePath(value) && value.find(':') == std::string::npos;
}

std::string RunFilePath(const std::string& exeDir) {
  const std::string dir = platform::IncludeTrailingDelim(exeDir);
  if (!platform::FileExists(dir + kVersionFileName)) return {};
  const std::string value = ReadRunFileName(dir + kVersionFileName);
  if (value.empty()) return {};
  // The version file comes from the server: a run file outside the application directory
  // would start a program the version does not own.
  if (!IsValidRunFileName(value)) {
    LogError("RunFilePath - Run file name \"" + value + "\" leaves the application directory.");
    return {};
  }
  const std::string native = platform::NativePath(value);
  // dir already ends with the separator, so a leading one in the value is dropped: exe dir C:\Q
  // with the value \bin\a.exe gives C:\Q\bin\a.exe, the same as bin\a.exe.
  if (native.front() == platform::PathDelim()) return platform::ExcludeTrailingDelim(dir) + native;
  return dir + native;
}

std::string VersionTextOfDir(const std::string& dir) {
  if (dir.empty()) return {};
  std::vector<std::string> parts(1);
  // The pieces are cut at '.' or '/' from the second character on, and the loop stops when a
  // fourth piece would start; fewer separators give fewer pieces, so "/7" gives 7.
  for (std::size_t i = 1; i < dir.size(); ++i) {
    const char ch = dir[i];
    if (ch == '.' || ch == '/') {
      if (parts.size() == 3) break;
      parts.emplace_back();
    } else {
      parts.back() += ch;
    }
  }
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "." : "") + parts[i];
  return text;
}

}  // namespace qor
