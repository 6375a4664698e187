// The resources QORUpdateC carries in its image: the restart helper quitbox (type "EXEFILE",
// name "QUITBOX"), compiled in from the quitbox program at build time.
#pragma once

#include <vector>

#include "common/program_resources.h"

namespace qor::client {

inline constexpr const char* kQuitboxResourceType = "EXEFILE";
inline constexpr const char* kQuitboxResourceName = "QUITBOX";

const std::vector<ProgramResource>& ClientResources();

}  // namespace qor::client
