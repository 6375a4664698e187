/*
 * Registers the COM servers listed in the application's list file by running regsvr32 /s on each,
 * when the connect settings request it. OcxDllRegistrator finds regsvr32 in the system directory
 * and hands each list line to RegisterLine. RegisterLine refuses unsafe relative paths and skips
 * missing files or entries whose OS mask excludes this system; the rest it runs through
 * RunListedProgram with the kTexts status prefixes. Whatever the outcome, the request flag is then
 * cleared in the connect file.
 */
#include "client/actions/com_registration.h"

#include "client/actions/list_runner.h"
#include "client/actions/not_carried_out.h"
#include "client/update.h"
#include "common/action_files.h"
#include "common/dll_ocx_list.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/system_info.h"
#include "common/status.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qor::client::actions {
namespace {

// Status-line prefixes handed to RunListedProgram, in the order ListRunTexts defines.
const ListRunTexts kTexts = {"Server registration FAIL can`t create process - ", "Server is registered - ",
                             "Server registration FAIL(abandoned) - ", "Server registration FAIL(timeout) - "};

// The checks run in order and the first match wins; a system none of them recognises is Other.
OsKind ThisOs() {
  if (IsWin9x()) return OsKind::Win9x;
  if (IsWinNT34()) return OsKind::NT4;
  if (IsWin2000Up()) return OsKind::NT5Up;
  return OsKind::Other;
}

// One entry of the list; false when it failed (a missing or foreign library is skipped).
bool RegisterLine(const std::string& regsvr32, const std::string& appDir, const std::string& line) {
  const DllOcxEntry entry = ParseDllOcxLine(line);
  const std::string& n = entry.path;
  if (!n.empty() && !IsSafeRelativePath(n)) {
    LogError("TUpdate.OcxDllRegistrator - refused path \"" + n + "\" in " + kDllOcxListFile);
    return false;
  }
  const std::string file = appDir + platform::NativePath(n);
  // A skip returns true, so a missing or non-matching library never marks the run as failed.
  if (!platform::FileExists(file) || !OsMaskApplies(entry.osMask, ThisOs())) {
    WriteStatusLine("Server registration [SKIPPING] file - " + n);
    return true;
  }
  WriteStatusLine("Registering server - " + n);
  return RunListedProgram(regsvr32 + " /s \"" + file + "\"", n, kTexts);
}

}  // namespace

bool OcxDllRegistrator(TUpdate& u) {
  const std::string regsvr32 = platform::IncludeTrailingDelim(platform::SystemDir()) + "regsvr32.exe";
  const std::string appDir = platform::ExcludeTrailingDelim(u.Run().exeDir);
  WriteStatusLine("Loading settings OcxDllRegistrator...", true, false);
  const bool requested = ActionRequested(u, &ConnectSettings::CfgOcxDllRegistrator);
  bool failed = false;
  if (requested) {
    const std::string list = u.Run().exeDir + kDllOcxListFile;
    if (!platform::FileExists(list)) {
      WriteStatusLine("Server registration FAIL(rif file not found)", false, true);
      LogError("ERROR: Ocx or dll server registration FAIL(rif file not found)");
      failed = true;
    } else {
      WriteStatusLine("Running register dll and ocx server...");
      // Every line is tried even after one fails; failed only gathers the result.
      for (const std::string& line : ReadListLines(list))
        if (!RegisterLine(regsvr32, appDir, line)) failed = true;
    }
  }
  // Cleared whether or not registration was requested or succeeded.
  qor::ConnectFile(u.Run().exeDir).Set(&ConnectSettings::CfgOcxDllRegistrator, false);
  if (failed) {
    WriteStatusLine("DLL and OCX server registration fail...", false, true);
    LogError("ERROR: DLL and OCX server registration fail...");
    return false;
  }
  // When registration was not requested, the action returns true with no result line.
  if (requested) WriteStatusLine("DLL and OCX server registration success...", true, false);
  return true;
}

}  // namespace qor::client::actions
