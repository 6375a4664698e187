// The delete-list editor (TfrmDeleteList) and its chooser (TfrmChooseDataToDelete). The editor
// starts from the upload directory's QORDelFile.rif and writes it back on OK; Cancel, Esc and
// the title bar leave the file as it was.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "console/core/delete_list.h"

class QCheckBox;
class QListWidget;
class QPushButton;
class QToolButton;

namespace qor::console::gui {

class TfrmUpdateQOR;

class TfrmDeleteList : public QDialog {
  Q_OBJECT
 public:
  TfrmDeleteList(TfrmUpdateQOR& main, QWidget* parent);
  const std::vector<std::string>& Entries() const { return list_.Entries(); }
  void btnAddFileToDeleteClick();
  void btnRemoveFileFromDeleteListClick();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Fill();

  TfrmUpdateQOR& main_;
  TDeleteList list_;
  QListWidget* lstDeleteFileList;
  QPushButton *btnAddFileToDelete, *btnRemoveFileFromDeleteList, *BitBtn1, *btnClose, *btnHelp;
};

class TfrmChooseDataToDelete : public QDialog {
  Q_OBJECT
 public:
  // Browses the upload directory; OK adds the chosen items to a copy of entries.
  TfrmChooseDataToDelete(TfrmUpdateQOR& main, QWidget* parent, const std::vector<std::string>& entries);
  const std::vector<std::string>& Entries() const { return list_.Entries(); }
  // The folder shown (with its trailing separator).
  const std::string& Folder() const { return folder_; }
  void OpenFolder(const std::string& folder);
  void btnBacknavigatorClick();
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TfrmUpdateQOR& main_;
  std::string root_, folder_;
  TDeleteList list_;
  QListWidget* ShellListView1;
  QToolButton* btnBacknavigator;
  QCheckBox* chkRecursivellySubDir;
  QPushButton *btnOK, *btnCancel, *btnHelp;
};

}  // namespace qor::console::gui
