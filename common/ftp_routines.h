// Routines over the FTP session and server listings.
#pragma once

#include <string>

namespace qor {

class FtpSession;

// Makes path ("/updatedcomp/1.2.0/", from the root) the current server directory, creating
// missing levels. Errors of the final MKD or CWD reach the caller.
void FtpForceDirectories(FtpSession& ftp, const std::string& path);
bool FtpDirectoryExists(FtpSession& ftp, const std::string& path);

bool IsDirectoryLine(const std::string& line);
bool IsReadableLine(const std::string& line);
std::string FileNameOfLine(const std::string& line);  // may contain blanks
bool IsTotalLine(const std::string& line);

std::string ExcludeTrailingBackslash(const std::string& path);
std::string SlashPath(const std::string& path);

// Fields of a "|"-separated entry.
std::string EntryField1(const std::string& entry);
std::string EntryField2(const std::string& entry);
std::string EntryField3(const std::string& entry);
int EntryField4(const std::string& entry);
std::string EntryFieldLast(const std::string& entry);

}  // namespace qor
