// The emulated machine's root directory, its files and its locks.
#include "platform/posix/emulation/machine_root_p.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/posix/internal_p.h"

namespace qor::platform::posix {

// Picks the root from QOR_PLATFORM_ROOT, else XDG_STATE_HOME plus "qor-platform", else a home
// directory (HOME, then the effective user's password entry, then /tmp) plus
// ".local/state/qor-platform". With only HOME=/home/u set, the result is
// "/home/u/.local/state/qor-platform/".
std::string MachineRoot() {
  std::string root = EnvOr("QOR_PLATFORM_ROOT", "");
  if (root.empty()) {
    std::string state = EnvOr("XDG_STATE_HOME", "");
    if (state.empty()) {
      std::string home = EnvOr("HOME", "");
      if (home.empty()) {
        const passwd* pw = ::getpwuid(::geteuid());
        home = pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/tmp";
      }
      state = IncludeTrailingDelim(home) + ".local/state";
    }
    root = IncludeTrailingDelim(state) + "qor-platform";
  }
  // The trailing separator lets RootFile and RootDir append a relative name directly. The
  // directory is created on each call where it is missing, and a failed creation is not reported
  // here.
  root = IncludeTrailingDelim(root);
  if (!DirectoryExists(root)) ForceDirectories(root);
  return root;
}

std::string RootFile(const std::string& relative) { return MachineRoot() + relative; }

std::string RootDir(const std::string& relative) {
  const std::string dir = IncludeTrailingDelim(MachineRoot() + relative);
  ForceDirectories(dir);
  return dir;
}

RootLock::RootLock(const std::string& name, bool exclusive) {
  const std::string path = RootDir("locks") + name + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;  // without a lock file the work still goes on, just unserialised
  // Blocks until the lock is granted. A signal that interrupts the wait only restarts it.
  while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
  }
}

RootLock::~RootLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace qor::platform::posix
