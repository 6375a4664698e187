#include "client/actions/full_uninstall.h"

#include <string>
#include <vector>

#include "client/actions/reboot.h"
#include "client/client_run.h"
#include "client/journal.h"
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

std::string UninstallMarker(const std::string& tempDir) { return tempDir + "QORuninstall.dat"; }

void FullUninstall(TUpdate& u) {
  const std::string& exeDir = u.Run().exeDir;
  const std::string& tempDir = u.Run().tempDir;
  const std::string guid = u.ComputerGuid();
  // The backup of the version before: nothing is left to roll back to.
  u.FinishBackupRemoval();
  if (!u.UninstallIcon()) LogError("ERROR in function UninstallIcon.");
  if (!u.UninstallUrgentServer()) LogError("ERROR in function UninstallUrgentServer.");
  // Failures of the registry, the connect file and the server are not caught here: they end
  // the run through its outer handling, without the restart (the actions marker stays, the
  // next run tries again). What needs the identifier or the server comes before the
  // deletion, which takes QORCompGUID.ini and the connect file.
  Require(platform::RegCreateKey(platform::RegRoot::CurrentUser, kRunOnceKey), std::string("Cannot open ") + kRunOnceKey);
  Require(platform::RegWriteString(platform::RegRoot::CurrentUser, kRunOnceKey, guid, RemoveDirectoryCommand(exeDir)),
          std::string("Cannot write ") + kRunOnceKey + "\\" + guid);
  u.Ftp().ChangeDir("/");
  u.Ftp().ChangeDir(kComputersDir);
  u.UploadComputerRecord(guid, true);

  // The deletion's marker before the actions marker goes: a kill in between finds both,
  // and the uninstall's wins (it is looked at first).
  Require(platform::WriteFileAtomic(UninstallMarker(tempDir), guid + "\r\n") && platform::FlushDirectory(tempDir),
          "Cannot write " + UninstallMarker(tempDir));
  FinishFullUninstall(u);
}

void FinishFullUninstall(TUpdate& u) {
  const std::string& exeDir = u.Run().exeDir;
  const std::string& tempDir = u.Run().tempDir;
  platform::DeleteFile(ActionsMarker(tempDir));
  if (!u.DeleteAllDataBeforeUpdate(true)) LogError("ERROR in function DeleteAllDataBeforeUpdate.");

  qor::ConnectFile cfg(exeDir);  // made again when the deletion took it
  cfg.Ini().SetAutoFlush(false);
  cfg.Set(&ConnectSettings::CfgRebootAfterUpdate, true);
  cfg.Set(&ConnectSettings::CfgForceRebootAfterUpdate, true);
  cfg.Set(&ConnectSettings::CfgForceIfHungRebootAfterUpdate, true);
  Require(cfg.Ini().Flush(), "Cannot write " + cfg.Path());
  // Done but the restart: a kill from here on loses only that.
  if (!platform::DeleteFile(UninstallMarker(tempDir)))
    LogError("TUpdate.FullUninstall - cannot delete " + UninstallMarker(tempDir) + " (the next run finishes again)");

  if (!u.RebootAfterUpdate())
    platform::MessageBox("QORUpdateC", "Je potrebné reštartovař počítač ručne.", platform::MsgIcon::None);
  throw ProgramExit{false};
}

}  // namespace qor::client::actions
