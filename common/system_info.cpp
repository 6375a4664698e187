/*
 * Answers questions about this machine and the program's place on it by wrapping platform
 * directory, registry, version, drive and network calls. The Windows, system and special folders
 * come back without a trailing separator, while GetExePath and TempDir keep it. GetFreeDrive ranks
 * the drives that pass IsDriveWritable, which first clears an old probe file. The urgent service
 * name comes from a program directory's connect file, reduced by LettersOnly.
 */
#include "common/system_info.h"


#include "common/connect_file.h"
#include "common/error.h"
#include "common/logging.h"
#include "common/text.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace qor {

namespace {

// An empty path stays empty instead of being handed to the platform's separator trimmer.
std::string NoTrailingDelim(const std::string& path) {
  return path.empty() ? path : platform::ExcludeTrailingDelim(path);
}

}  // namespace

std::string GetExePath() { return platform::ExeDirectory(); }

std::string GetExeDir() { return platform::ExcludeTrailingDelim(platform::ExeDirectory()); }

std::string TempDir() { return GetExePath() + "_$tmp$_" + platform::PathDelim(); }

std::string GetProgramsFolder() {
  const auto v = platform::RegReadString(platform::RegRoot::CurrentUser, platform::kShellFoldersKey, "Programs");
  return v ? *v : platform::ShellFolder("Programs");
}

std::string GetSpecialFolderPath(int csidl) {
  struct Known {
    int csidl;
    const char* name;
    bool common;
  };
  static const Known kKnown[] = {
      {0x0000, "Desktop", false},          {0x0002, "Programs", false},
      {0x0005, "Personal", false},         {0x0006, "Favorites", false},
      {0x0007, "Startup", false},          {0x0008, "Recent", false},
      {0x0009, "SendTo", false},           {0x000b, "Start Menu", false},
      {0x0010, "Desktop", false},          {0x0015, "Templates", false},
      {0x001a, "AppData", false},          {0x001c, "Local AppData", false},
      {0x0016, "Common Start Menu", true}, {0x0017, "Common Programs", true},
      {0x0018, "Common Startup", true},    {0x0019, "Common Desktop", true},
      {0x0023, "Common AppData", true},
  };
  // Three numbers have their own platform readers and skip the table; any other number is looked
  // up in the table, and one it does not hold gives "".
  switch (csidl) {
    case 0x0014: return NoTrailingDelim(platform::FontsDir());
    case 0x0024: return GetWindowsDir();
    case 0x0025: return GetSystemDir();
    default: break;
  }
  for (const auto& k : kKnown) {
    if (k.csidl != csidl) continue;
    // Common folders come only from the machine-wide shell-folder key, with no per-user fallback,
    // so an absent value gives "".
    if (k.common) {
      const auto v = platform::RegReadString(platform::RegRoot::LocalMachine, platform::kShellFoldersKey, k.name);
      return v ? NoTrailingDelim(*v) : std::string();
    }
    return NoTrailingDelim(platform::ShellFolder(k.name));
  }
  return {};
}

std::string GetWindowsDir() { return NoTrailingDelim(platform::WindowsDir()); }

std::string GetSystemDir() { return NoTrailingDelim(platform::SystemDir()); }

std::string LettersOnly(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
  }
  return out;
}

std::string GetUrgentServiceName() { return GetUrgentServiceName(GetExePath()); }

std::string RunValueProgram(const std::string& data) {
  // After trimming, the suffix is cut only when text precedes it, compared without case, and
  // quotes are stripped only when both ends hold one: "C:\Q\a.exe" /START (quotes included) gives
  // C:\Q\a.exe.
  std::string program = Trim(data);
  const std::string start = " /start";
  if (program.size() > start.size() && SameText(program.substr(program.size() - start.size()), start))
    program = Trim(program.substr(0, program.size() - start.size()));
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
    program = program.substr(1, program.size() - 2);
  return program;
}

std::string GetUrgentServiceName(const std::string& programDir) {
  // A connect file that cannot be loaded gives "".
  const ConnectFile file(programDir);
  if (!file.Loaded()) return {};
  return LettersOnly(Trim(file.Get(&ConnectSettings::CfgUrgentSeverGUID)));
}

std::string GetOSName() {
  const platform::OsVersion v = platform::GetOsVersion();
  // For example 5.1.2600 - Service Pack 2; the service pack part is added only when it is not
  // blank.
  std::string ver = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
  if (!Trim(v.servicePack).empty()) ver += " - " + v.servicePack;
  // Win9x versions are told apart by the minor number, NT ones by major and minor; unlisted
  // combinations get the family's unknown-system text, and any other family gets a fixed text
  // without a version.
  switch (v.family) {
    case platform::OsFamily::Win9x:
      if (v.minor == 0) return "Systém Win95 " + ver;
      if (v.minor == 10) return "Systém Win98 " + ver;
      if (v.minor == 90) return "Systém WinME " + ver;
      return "Neznámý systém Win9x " + ver;
    case platform::OsFamily::NT:
      if (v.major == 3 || v.major == 4) return "Systém WinNT " + ver;
      if (v.major == 5 && v.minor == 0) return "Systém Windows 2000 " + ver;
      if (v.major == 5 && v.minor == 1) return "Systém Windows XP " + ver;
      if (v.major == 5 && v.minor == 2) return "Systém Windows 2003 " + ver;
      return "Neznámý systém WinNT " + ver;
    default:
      return "Neznámý systém...";
  }
}

bool IsWin9x() { return platform::GetOsVersion().family == platform::OsFamily::Win9x; }

bool IsWinNT34() {
  const auto v = platform::GetOsVersion();
  return v.family == platform::OsFamily::NT && (v.major == 3 || v.major == 4);
}

bool IsWin2000Up() {
  const auto v = platform::GetOsVersion();
  return v.family == platform::OsFamily::NT && v.major >= 5;
}

bool IsDriveWritable(const std::string& root) {
  // Earlier clients probed with this file, written and deleted again: a cut in between left
  // it in the drive's root. The platform's test leaves nothing, whenever the run ends.
  const std::string probe = platform::IncludeTrailingDelim(root) + "RWtestRW.$$$";
  // The old probe is removed only when it is an empty file, not a link, owned by the current user,
  // so a same-named file with content, a link or another user's file stays.
  if (platform::FileExists(probe) && !platform::IsLink(probe) && platform::FileSize(probe) == 0u &&
      platform::IsOwnedByCurrentUser(probe))
    platform::DeleteFile(probe);
  return platform::DirectoryWritable(root);
}

std::string GetFreeDrive() {
  try {
    std::string chosen;
    std::uint64_t best = 0;
    for (const auto& drive : platform::ListDrives()) {
      // The writable fixed drive with the most free space wins, an earlier drive keeps a tie, and
      // a drive whose space is unreadable or zero never wins: with 10 and 40 GB free the second is
      // chosen; with none, the program directory is returned.
      if (drive.type != platform::DriveType::Fixed || !IsDriveWritable(drive.root)) continue;
      const auto free = platform::DiskFreeSpace(drive.root);
      if (free && *free > best) {
        best = *free;
        chosen = drive.root;
      }
    }
    return chosen.empty() ? GetExePath() : chosen;
  } catch (const std::exception& e) {
    LogError(std::string("GetFreeDrive - ") + e.what());
    return {};
  }
}

std::string GetLoggedUserName() { return platform::UserName(); }

std::string GetLocalComputerName() { return platform::ComputerName(); }

std::string GetLocalIPAddress() {
  std::string error;
  const auto ip = platform::LocalIPv4Address(&error);
  if (!ip) throw Error(error);
  return *ip;
}

std::string GetMACAddress() {
  std::vector<platform::AdapterAddress> adapters;
  if (!platform::EnumAdapterAddresses(&adapters)) return "ERROR-RETRIEVE-MAC";
  std::string text;
  // The first adapter whose address is not all zeros wins; if all are zero, the last one's zero
  // text is returned, and an empty adapter list gives the error text.
  for (const auto& a : adapters) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", a.bytes[0], a.bytes[1], a.bytes[2],
                  a.bytes[3], a.bytes[4], a.bytes[5]);
    text = buf;
    if (text != "00-00-00-00-00-00") break;
  }
  return text.empty() ? "ERROR-RETRIEVE-MAC" : text;
}

}  // namespace qor
