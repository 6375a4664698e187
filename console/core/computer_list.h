// The console's side of the computer records under /computers/: BuildComputerList gathers
// them into the digest "GUID_IP_list" (common/computer_record) that the report,
// remote-uninstall and urgent windows read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/computer_record.h"
#include "common/error.h"
#include "common/ftp_session.h"

namespace qor::console {

// Progress of BuildComputerList, on the calling thread: records fetched so far (from 0),
// record count, name of the record just fetched. A progress that throws (the administrator
// cancelled) ends the build: no digest, no failure.
using ComputerListProgress = std::function<void(std::size_t index, std::size_t count, const std::string& name)>;

// Downloads every record of /computers/ through localDir's "all" subdirectory and writes the
// digest localDir + "GUID_IP_list", entries in the order of the listing. The value is its
// path, or empty when /computers/ holds no records (or is missing) or the build was
// cancelled; a failure (a record that cannot be downloaded, the listing, the local disk) is
// the Error, also logged. A record name that is not a plain file name is left out with a
// log entry. With moreSessions, a long list is fetched over a few further sessions opened
// with those options, in parallel with ftp; a session that cannot be opened only leaves its
// share to the others.
Result<std::string> BuildComputerList(FtpSession& ftp, const std::string& localDir,
                                      const ComputerListProgress& progress = {},
                                      const FtpOptions* moreSessions = nullptr);

}  // namespace qor::console
