// Helpers shared by the Linux implementation of the platform layer (not part of its interface).
#pragma once

#include <string>
#include <vector>

#include "platform/posix/emulation/machine_root_p.h"
#include "platform/text_ascii.h"

namespace qor::platform::posix {

using text::LowerAscii;
using text::SameTextAscii;
using text::SplitLines;
using text::Trim;
using text::UpperAscii;

// Writes a file whole or not at all, without any attribute checks (state files); the mode
// is reduced by the umask.
bool ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
// The same with exactly the given permission bits (temporary file, fsync, rename).
bool ReplaceFileWithMode(const std::string& path, const std::string& bytes, unsigned mode, bool durable = true);
// Runtime state of the emulated desktop (windows, atoms, service states): whole or not at
// all, but not flushed to disk, as it ends with the session on Windows too.
bool ReplaceRuntimeFile(const std::string& path, const std::string& bytes);
// Writes all bytes to a descriptor, retrying after interruptions.
bool WriteAll(int fd, const void* data, std::size_t size);
bool WriteAll(int fd, const std::string& bytes);
// Reads a file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* bytes);

// Fields of the layer's tab-separated record files: '%', tab, CR and LF are %-escaped.
std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);

// The process-creation time of a live process (clock ticks since boot), 0 when the process
// has ended or is a zombie. Pid plus start time identifies a process even after pid reuse.
unsigned long long ProcessStartTime(int pid);

// Writes text to standard output at once (terminal sequences and plain status lines).
void WriteStdout(const std::string& text);

// The value of an environment variable; the fallback when it is unset or empty.
std::string EnvOr(const char* name, const std::string& fallback);

// The current umask without changing it.
unsigned CurrentUmask();

}  // namespace qor::platform::posix
