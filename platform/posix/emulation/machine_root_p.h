// Files, directories and locks inside the emulated machine's root directory.
// Failure: RootDir and RootLock go on without the directory or lock (callers' reads and
// writes then fail on their own).
#pragma once

#include <string>

#include "platform/posix/emulation/emulation.h"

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

}  // namespace qor::platform::posix
