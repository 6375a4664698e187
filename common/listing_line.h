// Lines of a server directory listing: directory, readable and total lines, the file name.
// Failure: none; a line that does not fit answers false or "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qor {

// Lines of a Unix long listing ("drwxr-xr-x 2 user group 4096 Jan 01 12:00 my dir").
bool IsDirectoryLine(const std::string& line);  // trimmed line starts with "d" or "D"
bool IsReadableLine(const std::string& line);   // eighth character "r": others may read
// The line without its first eight blank-separated fields; may contain blanks. A name from
// a listing is not yet safe as a local path: check it with IsSafeFileName (FtpSession::Get does).
std::string FileNameOfLine(const std::string& line);
bool IsTotalLine(const std::string& line);  // starts with "total", either case
// The size field (the fifth) of a file line; empty when it is not a plain number.
std::optional<std::uint64_t> FileSizeOfLine(const std::string& line);

}  // namespace qor
