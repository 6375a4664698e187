// The shortcut action. Removal writes the shortcut and deletes it at once, so after a run a
// shortcut marked LNK_DELETE is absent from every place its section names.
#include "client/actions/shortcuts.h"


#include "client/actions/not_carried_out.h"
#include "client/actions/shell_link.h"
#include "client/update.h"
#include "common/error.h"
#include "common/icon_conf.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "common/system_info.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace qor::client::actions {
namespace {

constexpr const char* kOperation = "TUpdate.CreateIconToLocalComputer - ";

// A path of the list file, relative to its base: empty or a lone backslash is the base itself;
// anything else must stay below it (the list comes from the server).
bool StaysInside(const std::string& rel) { return rel.empty() || rel == "\\" || IsSafeRelativePath(rel); }

// The shell folder of a position; empty when the registry names none.
std::string ShellFolderOf(ShortcutPosition position) {
  switch (position) {
    case ShortcutPosition::Desktop: return platform::ShellFolder("Desktop");
    case ShortcutPosition::SendTo: return platform::ShellFolder("SendTo");
    case ShortcutPosition::StartMenu: return platform::ShellFolder("Start Menu");
    // AppData + \Microsoft\Internet Explorer\Quick Launch; empty without AppData.
    case ShortcutPosition::QuickLaunch: return platform::ShellFolder("Quick Launch");
    case ShortcutPosition::Folder: break;
  }
  return {};
}

std::string JoinNative(const std::string& dir, const std::string& rel) {
  return rel.empty() ? dir : platform::ExcludeTrailingDelim(dir) + platform::NativePath(rel);
}

// One shortcut at one place; deleted again at once when the section is marked for removal.
void PlaceShortcut(const IconEntry& e, const std::string& appDir, ShortcutPosition position,
                   const std::string& folder) {
  const std::string iconFile = e.iconFile.empty() ? std::string() : JoinNative(appDir, e.iconFile);
  std::string written;
  CreateShellLink(e.name, JoinNative(appDir, e.target), position, written, e.iconIndex, e.comment, e.params,
                  JoinNative(appDir, e.startIn), folder, iconFile);
  if (e.deleted && !written.empty()) platform::DeleteFile(written);
}

// False when the section holds a path that would leave its base directory (nothing is
// written for it then).
bool ProcessSection(const IconEntry& e, const std::string& appDir, const std::string& programs) {
  for (const std::string* rel : {&e.target, &e.startIn, &e.iconFile, &e.inProgramsPath}) {
    if (!StaysInside(*rel)) {
      LogError(kOperation + std::string("refused path \"") + *rel + "\" of shortcut " + e.guid + " in " + kIconConfFile);
      return false;
    }
  }
  if (!IsSafeFileName(e.name + ".lnk")) {
    LogError(kOperation + std::string("refused shortcut name \"") + e.name + "\" of " + e.guid + " in " + kIconConfFile);
    return false;
  }
  const struct {
    bool on;
    ShortcutPosition position;
  } shellPlaces[] = {{e.desktop, ShortcutPosition::Desktop},
                     {e.quickLaunch, ShortcutPosition::QuickLaunch},
                     {e.startMenu, ShortcutPosition::StartMenu},
                     {e.sendTo, ShortcutPosition::SendTo}};
  for (const auto& place : shellPlaces)
    if (place.on) PlaceShortcut(e, appDir, place.position, "");
  if (e.programs) PlaceShortcut(e, appDir, ShortcutPosition::Folder, programs);
  if (e.inPrograms) {
    const std::string sub = e.inProgramsPath.empty() ? e.inProgramsPath
                                                     : e.inProgramsPath.substr(0, e.inProgramsPath.size() - 1);
    PlaceShortcut(e, appDir, ShortcutPosition::Folder, JoinNative(programs, sub));
  }
  return true;
}

}  // namespace

bool CreateShellLink(const std::string& name, const std::string& target, ShortcutPosition position,
                     std::string& path, int iconIndex, const std::string& comment,
                     const std::string& arguments, const std::string& startIn,
                     const std::string& folder, const std::string& iconFile) {
  ShellLink link;
  link.target = target;
  link.arguments = arguments;
  link.description = comment;
  link.iconFile = iconFile;
  link.iconIndex = iconIndex;
  link.workingDir = startIn.empty() ? platform::ExtractFileDir(target) : startIn;
  std::string dir = position == ShortcutPosition::Folder ? folder : ShellFolderOf(position);
  if (dir.empty()) return false;
  dir = platform::IncludeTrailingDelim(dir);
  if (position != ShortcutPosition::Folder && !folder.empty())
    dir = platform::IncludeTrailingDelim(dir + platform::NativePath(folder));
  const std::string file = dir + name + ".lnk";
  if (!SaveShellLink(link, file)) return false;
  path = file;
  return true;
}

bool CreateIconToLocalComputer(TUpdate& u) {
  WriteStatusLine("Loading settings create icon...", true, false);
  if (!ActionRequested(u, &ConnectSettings::CfgCreateIconToLocalComputer)) return true;
  try {
    const IniFile ini(u.Run().exeDir + kIconConfFile);
    const std::string appDir = platform::ExcludeTrailingDelim(u.Run().exeDir);
    const std::string programs = GetProgramsFolder();
    bool ok = true;
    std::vector<std::string> folders;
    for (const std::string& f : ReadIconFolders(ini)) {
      if (!StaysInside(f)) {
        LogError(kOperation + std::string("refused folder \"") + f + "\" in " + kIconConfFile);
        ok = false;
        continue;
      }
      folders.push_back(f);
      if (!programs.empty()) platform::ForceDirectories(JoinNative(programs, f));
    }
    for (const IconEntry& e : ReadIconEntries(ini))
      if (!ProcessSection(e, appDir, programs)) ok = false;
    SortByPathDepth(folders);
    for (const std::string& f : folders)
      if (!programs.empty() && f != "\\") platform::RemoveDir(JoinNative(programs, f));
    return ok;
  } catch (const std::exception& e) {
    LogError(kOperation + std::string(e.what()));
    return false;
  }
}

bool UninstallIcon(TUpdate& u) {
  // Errors while marking pass to the caller, which ends the run.
  if (!qor::ConnectFile(u.Run().exeDir).Set(&ConnectSettings::CfgCreateIconToLocalComputer, true))
    throw Error(ErrorKind::LocalFile, "TUpdate.UninstallIcon - cannot write " + u.ConnectFile());
  const std::string iconConf = u.Run().exeDir + kIconConfFile;
  if (platform::FileExists(iconConf)) {
    IniFile ini(iconConf);
    ini.SetAutoFlush(false);
    for (const std::string& s : IconSections(ini)) WriteIconDeleted(ini, s, true);
    if (!ini.Flush()) throw Error(ErrorKind::LocalFile, "TUpdate.UninstallIcon - cannot write " + iconConf);
  }
  return CreateIconToLocalComputer(u);
}

}  // namespace qor::client::actions
