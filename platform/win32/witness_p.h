// Test hooks inside the Windows implementation (private to it: tests set QOR_PLATFORM_ROOT
// and read the logs). With QOR_PLATFORM_ROOT set (the tests' machine root), message boxes,
// shutdown requests and shell "open" calls are recorded in <root>\witness\<file> instead of
// being shown or performed, in the same format as the Linux implementation's witness logs,
// so the same tests read them on both systems.
#pragma once

#include <string>
#include <vector>

namespace qor::platform::win32 {

// The witness directory (with trailing backslash) when the tests ask for one, else empty.
std::string WitnessDir();
// Appends one record: local time "yyyy-mm-dd hh:mm:ss", then the fields, tab-separated; CR,
// LF and tab inside a field are written as \r, \n and \t. Does nothing without WitnessDir().
void WriteWitness(const std::string& file, const std::vector<std::string>& fields);

}  // namespace qor::platform::win32
