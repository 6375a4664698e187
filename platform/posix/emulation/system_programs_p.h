// The emulated Windows system programs regedit and regsvr32: StartProcess runs this very
// executable in a hidden mode instead (see platform/posix/README.md).
// Failure: the programs end with the Windows programs' exit codes.
#pragma once

#include <string>
#include <vector>

namespace qor::platform::posix {

// "regedit" or "regsvr32" when argv[0] names one of the system programs the layer serves;
// empty otherwise.
std::string SystemProgramOf(const std::string& program);
// The command line that runs the system program: this executable with the hidden marker.
std::vector<std::string> SystemProgramArgv(const std::string& helper, const std::vector<std::string>& argv);

}  // namespace qor::platform::posix
