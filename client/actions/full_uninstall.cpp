#include "client/actions/full_uninstall.h"

#include <string>
#include <vector>

#include "client/actions/reboot.h"
#include "client/client_run.h"
#include "client/update.h"
#include "common/action_files.h"
#include "common/computer_record.h"
#include "common/connect_file.h"
#include "common/error.h"
#include "common/logging.h"
#include "common/system_info.h"
#include "common/text.h"
#include "common/uninstall_list.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/ui.h"

namespace qor::client::actions {
namespace {

// The command that removes the application directory at the next logon of this user.
std::string RemoveDirectoryCommand(const std::string& exeDir) {
  const std::string dir = platform::ExcludeTrailingDelim(exeDir);
  return (IsWin9x() ? "command /c deltree /Y \"" : "cmd /c rmdir /S /Q \"") + dir + "\"";
}

void Require(bool ok, const std::string& what) {
  if (!ok) throw Error(what);
}

}  // namespace

bool IsFullUninstallRequested(TUpdate& u) {
  if (!qor::ConnectFile(u.Run().exeDir).Get(&ConnectSettings::CfgFullUnistall)) return false;
  const std::string list = u.Run().exeDir + kUninstallListFile;
  if (!platform::FileExists(list)) return false;
  const std::string guid = u.ComputerGuid();
  if (guid.empty()) return false;  // a computer without an identifier is on no list
  for (const auto& line : ReadUninstallList(list))
    if (SameText(line, guid)) return true;
  return false;
}

void FullUninstall(TUpdate& u) {
  const std::string& exeDir = u.Run().exeDir;
  const std::string guid = u.ComputerGuid();
  if (!u.UninstallIcon()) LogError("ERROR in function UninstallIcon.");
  if (!u.UninstallUrgentServer()) LogError("ERROR in function UninstallUrgentServer.");
  // Failures of the registry, the connect file and the server are not caught here: they end
  // the run through its outer handling, without the restart.
  Require(platform::RegCreateKey(platform::RegRoot::CurrentUser, kRunOnceKey), std::string("Cannot open ") + kRunOnceKey);
  if (!u.DeleteAllDataBeforeUpdate(true)) LogError("ERROR in function DeleteAllDataBeforeUpdate.");
  Require(platform::RegWriteString(platform::RegRoot::CurrentUser, kRunOnceKey, guid, RemoveDirectoryCommand(exeDir)),
          std::string("Cannot write ") + kRunOnceKey + "\\" + guid);

  qor::ConnectFile cfg(exeDir);  // made again when the deletion took it
  cfg.Ini().SetAutoFlush(false);
  cfg.Set(&ConnectSettings::CfgRebootAfterUpdate, true);
  cfg.Set(&ConnectSettings::CfgForceRebootAfterUpdate, true);
  cfg.Set(&ConnectSettings::CfgForceIfHungRebootAfterUpdate, true);
  Require(cfg.Ini().Flush(), "Cannot write " + cfg.Path());

  u.Ftp().ChangeDir("/");
  u.Ftp().ChangeDir(kComputersDir);
  u.UploadComputerRecord(guid, true);

  if (!u.RebootAfterUpdate())
    platform::MessageBox("QORUpdateC", "Je potrebné reštartovař počítač ručne.", platform::MsgIcon::None);
  throw ProgramExit{false};
}

}  // namespace qor::client::actions
