// The Linux part of platform::Process: a child's process id and what its end left behind.
#pragma once

namespace qor::platform {

struct ProcessPrivate {
  int pid = -1;
  int exitCode = -1;  // 128 + signal number for a child ended by a signal
  bool reaped = false;
};

}  // namespace qor::platform
