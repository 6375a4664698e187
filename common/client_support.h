// Which of the connect file's action flags this client version carries out.
// Failure: none.
#pragma once

#include <vector>

#include "common/connect_file.h"

namespace qor {

// Action flags the client does not carry out yet: it logs one "not carried out" line instead,
// and the console warns when a version it generates sets one. The unit that builds an action
// takes its flag out of this list.
const std::vector<bool ConnectSettings::*>& FlagsNotCarriedOut();

}  // namespace qor
