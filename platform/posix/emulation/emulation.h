// What tests may look at in the emulated machine: the machine root and its witness logs.
// Programs never include this; it exists only in the Linux implementation.
// Failure: MachineRoot cannot fail (it falls back to /tmp); WriteWitness reports a failed
// write on standard error and goes on.
#pragma once

#include <string>
#include <vector>

namespace qor::platform::posix {

// Directory that holds this emulated machine's state (QOR_PLATFORM_ROOT), with trailing
// separator; created on first use.
std::string MachineRoot();

// Appends one record to witness/<file> in the machine root: local time
// ("yyyy-mm-dd hh:mm:ss"), then the fields, tab-separated; CR, LF and tab inside a field are
// written as \r, \n and \t.
void WriteWitness(const std::string& file, const std::vector<std::string>& fields);

}  // namespace qor::platform::posix
