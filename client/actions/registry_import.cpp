/*
 * Imports the .reg files named in the registry import list, one by one, each through the system
 * registry editor. RegistryKeyImporter checks the setting, reads the list's lines and hands each
 * to ImportLine. ImportLine refuses unsafe names, skips missing files and runs the editor through
 * RunListedProgram with this file's log texts. One failed line marks the whole action failed, but
 * the remaining lines are still processed.
 */
#include "client/actions/registry_import.h"

#include "client/actions/list_runner.h"
#include "client/actions/not_carried_out.h"
#include "client/update.h"
#include "common/action_files.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "platform/files.h"

namespace qor::client::actions {
namespace {

// The texts RunListedProgram is given for its outcomes: a process that cannot be created, a normal
// import, an abandoned wait and a timeout.
const ListRunTexts kTexts = {"Import FAIL can`t create process - ", "Import - ", "Import FAIL(abandoned) - ",
                             "Import FAIL(timeout) - "};

// One line of the list; false when it failed (a missing file is skipped, not failed).
bool ImportLine(const std::string& dir, const std::string& line) {
  // The list comes from the server: a name that leaves the application directory is refused.
  if (!line.empty() && !IsSafeRelativePath(line)) {
    LogError("TUpdate.RegistryKeyImporter - refused path \"" + line + "\" in " + kRegImpListFile);
    return false;
  }
  const std::string file = dir + platform::NativePath(line);
  if (!platform::FileExists(file)) {
    WriteStatusLine("Import .reg [SKIPPING] file - " + line + " not found");
    return true;
  }
  WriteStatusLine("Importing - " + line);
  // The path is quoted so blanks in the application directory stay one argument; /s imports
  // without the editor's prompts.
  return RunListedProgram("regedit.exe /s \"" + file + "\"", line, kTexts);
}

}  // namespace

bool RegistryKeyImporter(TUpdate& u) {
  WriteStatusLine("Loading settings RegistryKeyImporter...", true, false);
  const bool requested = ActionRequested(u, &ConnectSettings::CfgRegistryKeyImporter);
  const std::string& dir = u.Run().exeDir;
  bool failed = false;
  if (requested) {
    // A requested import without its list counts as a failure, not as nothing to do.
    if (!platform::FileExists(dir + kRegImpListFile)) {
      WriteStatusLine("Import FAIL(rif file not found)", false, true);
      LogError("ERROR: Import .reg file FAIL(rif file not found)");
      failed = true;
    } else {
      WriteStatusLine("Running import reg file to registry...");
      // There is no early exit: later lines are still imported after one fails.
      for (const std::string& line : ReadListLines(dir + kRegImpListFile))
        if (!ImportLine(dir, line)) failed = true;
    }
  }
  // The request is cleared whether the import ran, failed or was never requested, so a failed
  // import is not repeated by the next run on its own.
  qor::ConnectFile(dir).Set(&ConnectSettings::CfgRegistryKeyImporter, false);
  if (failed) {
    WriteStatusLine("Import .reg file(s) to registry fail...", false, true);
    LogError("ERROR: Import .reg file(s) to registry fail...");
    return false;
  }
  // The success line appears only when an import was requested; an unrequested action returns true
  // without it.
  if (requested) WriteStatusLine("Import reg file(s) to registry success...", true, false);
  return true;
}

}  // namespace qor::client::actions
