// The console's side of the computer records under /computers/: BuildComputerList gathers
// them into the digest "GUID_IP_list" (common/computer_record) that the report,
// remote-uninstall and urgent windows read. Failure: an empty path, with a log entry.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/computer_record.h"
#include "common/ftp_session.h"

namespace qor::console {

// Progress of BuildComputerList: entry index (from 0), entry count, file name. A progress
// that throws (the administrator cancelled) ends the build: no digest, the error logged.
using ComputerListProgress = std::function<void(std::size_t index, std::size_t count, const std::string& name)>;

// Downloads every record of /computers/ through localDir's "all" subdirectory and writes the
// digest localDir + "GUID_IP_list". Returns its path; empty when the directory holds no
// records or anything fails (then logged). A record name that is not a plain file name is
// left out with a log entry.
std::string BuildComputerList(FtpSession& ftp, const std::string& localDir,
                              const ComputerListProgress& progress = {});

}  // namespace qor::console
