// What the programs learn about this machine: program and system directories, Windows
// family, identity and addresses, drives, the urgent listener's service name.
// Failure: the text readers give "" (GetFreeDrive logs); GetLocalIPAddress throws when the
// host name does not resolve.
#pragma once

#include <string>

namespace qor {

std::string GetExePath();  // program directory with trailing separator
std::string GetExeDir();   // the same without it
std::string TempDir();     // GetExePath() + "_$tmp$_" + separator

std::string GetProgramsFolder();
// Shell folder by CSIDL number; empty when unknown.
std::string GetSpecialFolderPath(int csidl);
std::string GetWindowsDir();
std::string GetSystemDir();
std::string LettersOnly(const std::string& text);
std::string GetUrgentServiceName();
// The same for the connect file in programDir (with or without trailing separator).
std::string GetUrgentServiceName(const std::string& programDir);
// The program a Run value starts (the background listener writes "<program> /start"):
// the data without that parameter and without quotes. Values name one program only when
// these are equal: a text that merely contains another program's path (a directory whose
// path holds another's) names a different one.
std::string RunValueProgram(const std::string& data);
std::string GetOSName();
bool IsWin9x();
bool IsWinNT34();
bool IsWin2000Up();
// The current user may write in the drive's root; nothing is left on the drive (a probe file
// an earlier client's cut left there is removed).
bool IsDriveWritable(const std::string& root);
std::string GetFreeDrive();
std::string GetLoggedUserName();
std::string GetLocalComputerName();
std::string GetLocalIPAddress();  // throws when the host name does not resolve
std::string GetMACAddress();

}  // namespace qor
