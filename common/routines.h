// Small stateless system routines shared by the programs: program directory, Windows
// family, identity, drives, file-in-use tests, path texts, local file lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor {

std::string GetExePath();  // program directory with trailing separator
std::string GetExeDir();   // the same without it
std::string TempDir();     // GetExePath() + "_$tmp$_" + separator

void SortByPathDepth(std::vector<std::string>& paths);  // most backslashes (separators) first
std::string GetProgramsFolder();
// Shell folder by CSIDL number; empty when unknown.
std::string GetSpecialFolderPath(int csidl);
std::string GetWindowsDir();
std::string GetSystemDir();
std::string LettersOnly(const std::string& text);
std::string GetUrgentServiceName();
// The same for the connect file in programDir (with or without trailing separator).
std::string GetUrgentServiceName(const std::string& programDir);
bool IsFileInUse(const std::string& path);
std::string GetOSName();
bool IsWin9x();
bool IsWinNT34();
bool IsWin2000Up();
bool IsDriveWritable(const std::string& root);
std::string GetFreeDrive();
std::string GetLoggedUserName();
std::string GetLocalComputerName();
std::string GetLocalIPAddress();  // throws when the host name does not resolve
std::string GetMACAddress();
std::string RemovePathPrefix(const std::string& path, const std::string& base);

// Lists every file and directory below directory (files first, then each subdirectory with
// its contents, each level in NTFS order). With lockTest, files open elsewhere are left out.
// Adds the listed files' sizes to totalSize. Logs "FillFileList - " and returns false on error.
bool FillFileList(const std::string& directory, const std::string& mask,
                  std::vector<std::string>& list, bool lockTest, std::uint64_t& totalSize);
// Removes every empty subdirectory of directory, deepest first; files and directory stay.
bool ForceDeleteDir(const std::string& directory);

// A name taken from a server listing or a list file is safe to join to a local directory:
// not empty, not absolute, no separator, no ".." component.
bool IsSafeFileName(const std::string& name);
// A relative path from a list file ("\\sub\\a.txt") stays inside its base directory.
bool IsSafeRelativePath(const std::string& relPath);

}  // namespace qor
