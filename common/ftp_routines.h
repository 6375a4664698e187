// Routines over the FTP session and server listings.
#pragma once

#include <string>

namespace qor {

class FtpSession;

// Makes path ("/updatedcomp/1.2.0/", from the root) the current server directory, creating
// missing levels. Errors of the final MKD or CWD reach the caller.
void FtpForceDirectories(FtpSession& ftp, const std::string& path);
// True when CWD to the absolute path succeeds; the session is then in that directory.
bool FtpDirectoryExists(FtpSession& ftp, const std::string& path);

// Lines of a Unix long listing ("drwxr-xr-x 2 user group 4096 Jan 01 12:00 my dir").
bool IsDirectoryLine(const std::string& line);  // trimmed line starts with "d" or "D"
bool IsReadableLine(const std::string& line);   // eighth character "r": others may read
// The line without its first eight blank-separated fields; may contain blanks. A name from
// a listing is not yet safe as a local path: check it with IsSafeFileName (FtpSession::Get does).
std::string FileNameOfLine(const std::string& line);
bool IsTotalLine(const std::string& line);  // starts with "total", either case

std::string ExcludeTrailingBackslash(const std::string& path);
std::string SlashPath(const std::string& path);

// Fields of a "|"-separated entry, trimmed: field n lies before the n-th "|" (empty when that
// "|" is missing); the last field follows the last "|"; field 4 is 0 when not a number.
std::string EntryField1(const std::string& entry);
std::string EntryField2(const std::string& entry);
std::string EntryField3(const std::string& entry);
int EntryField4(const std::string& entry);
std::string EntryFieldLast(const std::string& entry);

}  // namespace qor
