// The two steps that make a version visible without ever stranding a workstation: checking
// that the server holds every stored file whole, and replacing the root latest file so that
// it always names a whole version (never absent, never half written).
// Failure: both throw FtpError/Error; the root latest file is then the old one.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/ftp_session.h"

namespace qor::console {

// Sizes the server lists for files of one absolute directory ("/1.2.0/update/sub/"), by
// name, against the sizes the upload sent. Throws an Error naming each file the server
// holds with another size (or not at all).
void CheckStoredSizes(FtpSession& ftp, const std::string& dir, const std::map<std::string, std::uint64_t>& sent);

// Stores localLatest as the root latest file: beside it under a temporary name, then renamed
// over it. A server that cannot rename onto an existing file gets the old one moved aside
// first and put back when the new one cannot take its place.
void ReplaceLatest(FtpSession& ftp, const std::string& localLatest);

}  // namespace qor::console
