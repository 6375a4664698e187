// Which of the connect file's action flags this client version carries out.
// Failure: none.
#pragma once

#include <string>
#include <vector>

#include "common/connect_file.h"

namespace qor {

// Action flags the client does not carry out yet: it logs one "not carried out" line instead,
// and the console warns when a version it generates sets one. The unit that builds an action
// takes its flag out of this list.
const std::vector<bool ConnectSettings::*>& FlagsNotCarriedOut();

// The workstation's own files in its application directory: the connect file, the version
// file, the key versions are checked with, the computer identifier and the programs of the
// system. Without them the workstation never reaches the server again, so no list of a
// version deletes them and no version runs one as its application.
const std::vector<std::string>& ClientOwnFileNames();
// fileName (no directory) is one of them, compared without regard to case.
bool IsClientOwnFileName(const std::string& fileName);

}  // namespace qor
