#include "console/gui/folder_dialog.h"

#include <QFileDialog>

#include "console/gui/form_support.h"
#include "platform/files.h"

namespace qor::console::gui {

bool BrowseForFolder(QWidget* owner, const QString& title, const QString& root, std::string* folder) {
  QString start = platform::DirectoryExists(*folder) ? Q(*folder) : QString();
  QFileDialog dialog(owner, title, start.isEmpty() ? root : start);
  dialog.setObjectName("dlgBrowseForFolder");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // The class library's own dialog: the same on every desktop, and drivable in tests.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *folder = S(dialog.selectedFiles().first());
  return true;
}

}  // namespace qor::console::gui
