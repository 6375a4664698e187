// The shortcut editors: the icon creator (TfrmIconCreator), the list of the shortcuts the next
// version makes on the workstations, and the icon configurator (TfrmIconKonfigurator), one
// shortcut with the folder tree below Programs. Both work on QORIconConf.ini of the upload
// directory and write each change at once; the configurator writes only on OK.
#pragma once

#include <QDialog>
#include <string>

#include "console/core/icon_editor.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qor::console::gui {

class TfrmUpdateQOR;

class TfrmIconCreator : public QDialog {
  Q_OBJECT
 public:
  TfrmIconCreator(TfrmUpdateQOR& main, QWidget* parent, const std::string& uploadDir);
  void btnAddIconClick();
  void btnEditIconClick();
  void btnRemoveIconClick();
  void chkDeleteIconClick();
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void FillList();
  void RowChanged();
  std::string SelectedGuid() const;  // empty on the placeholder row or without a row

  TfrmUpdateQOR& main_;
  TIconConf conf_;
  QTreeWidget* lsvIcon;
  QCheckBox* chkDeleteIcon;
  QPushButton *btnAddIcon, *btnEditIcon, *btnRemoveIcon, *btnOK, *btnHelp;
};

class TfrmIconKonfigurator : public QDialog {
  Q_OBJECT
 public:
  // guid: the shortcut section to edit; empty for a new shortcut.
  TfrmIconKonfigurator(TfrmUpdateQOR& main, QWidget* parent, const std::string& uploadDir, const std::string& guid);
  void btnOpenTargetClick();
  void btnOpenStartInClick();
  void btnOpenShortCutIconFileClick();
  void btnAddFolderClick();
  void btnRemoveFolderClick();
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void LoadShortcut();
  void BuildTree();
  void ProgramsMenuClick();
  std::string SelectedPath() const;
  QTreeWidgetItem* NodeOf(const std::string& path) const;
  // A browse button's choice relative to the upload directory; empty (after the message) when
  // it lies outside.
  std::string Relative(const std::string& chosen);

  TfrmUpdateQOR& main_;
  std::string uploadDir_;
  std::string guid_;
  TIconConf conf_;
  FolderTree tree_;
  QLineEdit *edtIconName, *edtTarget, *edtParams, *edtStartIn, *edtShortCutIconFile, *edtComment;
  QToolButton *btnOpenTarget, *btnOpenStartIn, *btnOpenShortCutIconFile;
  QSpinBox* speIconIndex;
  QCheckBox *chkDesktop, *chkQuickLaunch, *chkStartMenu, *chkPrograms, *chkSendTo, *chkCreateShortCutInProgramMenu;
  QTreeWidget* tvShortCutMenu;
  QPushButton *btnAddFolder, *btnRemoveFolder, *btnOK, *btnCancel, *btnHelp;
};

}  // namespace qor::console::gui
