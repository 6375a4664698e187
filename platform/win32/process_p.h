// The Windows part of platform::Process: the process handle and its id.
#pragma once

#include "platform/win32/windows_api_p.h"

namespace qor::platform {

struct ProcessPrivate {
  HANDLE handle = nullptr;
  DWORD id = 0;
  int exitCode = -1;
  ~ProcessPrivate() {
    if (handle) CloseHandle(handle);
  }
};

}  // namespace qor::platform
