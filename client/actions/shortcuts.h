// Shortcuts of QORIconConf.ini: created, kept or removed on the desktop, Quick Launch, Send To,
// Start menu and below Programs. The files are written by the portable writer of shell_link.h.
#pragma once

#include <string>

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

enum class ShortcutPosition { Desktop, QuickLaunch, SendTo, StartMenu, Folder };

// The shortcut action, gated by CfgCreateIconToLocalComputer of u.ConnectFile(); reads
// QORIconConf.ini from u.Run().exeDir. True when it ran without an error or had nothing to do.
bool CreateIconToLocalComputer(TUpdate& u);
// Marks every shortcut of QORIconConf.ini for removal and runs CreateIconToLocalComputer;
// returns its result.
bool UninstallIcon(TUpdate& u);
// Writes one shortcut file name + ".lnk" into the position's shell folder (Folder: into
// 'folder'); 'path' receives the written file's full path and is left as it was when
// nothing was written.
bool CreateShellLink(const std::string& name, const std::string& target, ShortcutPosition position,
                     std::string& path, int iconIndex, const std::string& comment,
                     const std::string& arguments, const std::string& startIn,
                     const std::string& folder, const std::string& iconFile);

}  // namespace qor::client::actions
