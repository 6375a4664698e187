// BrowseForFolder: the folder-selection dialog of the settings and the shortcut editors.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace qor::console::gui {

// Asks for a folder (only folders of the file system), starting at *folder when it names an
// existing directory and below root when one is given. True with *folder replaced when one
// was chosen; false (and *folder unchanged) when cancelled.
bool BrowseForFolder(QWidget* owner, const QString& title, const QString& root, std::string* folder);

}  // namespace qor::console::gui
