// TBackupRemoval: removes a committed backup after the application has been started.
// Deleting the last name of a large replaced file costs the time the system takes to drop
// its cached pages (tens of milliseconds for a few hundred MiB); the user need not wait for
// that. The run still waits for it before it ends or restarts the machine.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace qor::client {

class TBackupRemoval {
 public:
  TBackupRemoval() = default;
  ~TBackupRemoval();
  TBackupRemoval(const TBackupRemoval&) = delete;
  TBackupRemoval& operator=(const TBackupRemoval&) = delete;

  // Names the backup to remove and the marker that names it to a later run if this one ends
  // first (deleted once the backup is gone); nothing is removed yet.
  void Defer(const std::string& dir, const std::string& marker);
  bool Pending() const { return !dir_.empty(); }
  // Starts removing it on its own thread. Only file operations that touch nothing the run
  // still writes may go on meanwhile: a kill then leaves at most part of the backup.
  void Begin();
  // Begins when not yet begun and waits; the status line and a failure's log entry are
  // written here, on the caller's thread. Nothing deferred: nothing written.
  void Wait();

 private:
  std::thread thread_;
  std::string dir_;
  std::string marker_;
  std::atomic<bool> removed_{false};
};

}  // namespace qor::client
