// Shutdown requests on Windows: ExitWindowsEx with the shutdown privilege, or the witness log
// under the tests (no test restarts the machine it runs on).
#include "platform/shutdown.h"

#include <string>

#include "platform/process.h"
#include "platform/win32/windows_api_p.h"
#include "platform/win32/witness_p.h"

namespace qor::platform {
namespace {

// NT refuses a shutdown to a process that has not enabled its shutdown privilege.
void EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid))
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
}

}  // namespace

bool RequestShutdown(unsigned flags, bool enablePrivilege) {
  if (!win32::WitnessDir().empty()) {
    win32::WriteWitness("shutdown.log", {ProgramName(), std::to_string(flags)});
    return true;
  }
  if (enablePrivilege) EnableShutdownPrivilege();
  return ExitWindowsEx(flags, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_FLAG_PLANNED) != 0;
}

}  // namespace qor::platform
