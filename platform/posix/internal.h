// Helpers shared by the Linux implementation of the platform layer (not part of its interface).
#pragma once

#include <string>
#include <vector>

namespace qor::platform::posix {

// A path inside the machine root ("registry.hive" -> "<root>/registry.hive").
std::string RootFile(const std::string& relative);
// A directory inside the machine root, created when missing, with trailing separator.
std::string RootDir(const std::string& relative);

// An advisory lock (flock) on a lock file in the machine root, held for the object's life.
// Several programs of one machine change the same state files, so every read-modify-write
// of such a file runs under the file's lock.
class RootLock {
 public:
  RootLock(const std::string& name, bool exclusive);
  ~RootLock();
  RootLock(const RootLock&) = delete;
  RootLock& operator=(const RootLock&) = delete;

 private:
  int fd_ = -1;
};

// Writes a file whole or not at all, without any attribute checks (state files); the mode
// is reduced by the umask.
bool ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
// The same with exactly the given permission bits (temporary file, fsync, rename).
bool ReplaceFileWithMode(const std::string& path, const std::string& bytes, unsigned mode);
// Writes all bytes to a descriptor, retrying after interruptions.
bool WriteAll(int fd, const std::string& bytes);
// Reads a file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* bytes);

// Absolute, lexically clean form of a native path (symbolic links are not resolved).
std::string AbsolutePath(const std::string& path);

// Fields of the layer's tab-separated record files: '%', tab, CR and LF are %-escaped.
std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);

std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);
bool SameTextAscii(const std::string& a, const std::string& b);
std::string Trim(const std::string& text);
std::vector<std::string> SplitLines(const std::string& text);  // LF or CR/LF

// The process-creation time of a live process (clock ticks since boot), 0 when the process
// has ended or is a zombie. Pid plus start time identifies a process even after pid reuse.
unsigned long long ProcessStartTime(int pid);

// The current umask without changing it.
unsigned CurrentUmask();

}  // namespace qor::platform::posix
