// The registry-file editor (TfrmRegistryKeyImporterAddRegFile), the DLL/OCX editor
// (TfrmRegiterDllOcxLibrary) and its OS selector (TfrmOcxDllRegOSSelector). The editors start
// from the list file the upload directory holds and write it back on Exit (or Esc); closing
// the window otherwise leaves the file as it was.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "common/dll_ocx_list.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace qor::console::gui {

class TfrmUpdateQOR;

class TfrmRegistryKeyImporterAddRegFile : public QDialog {
  Q_OBJECT
 public:
  TfrmRegistryKeyImporterAddRegFile(TfrmUpdateQOR& main, QWidget* parent);
  const std::vector<std::string>& List() const { return list_; }
  void btnAddFileClick();
  void btnRemoveClick();
  void btnExitClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Fill();

  TfrmUpdateQOR& main_;
  std::string uploadDir_;
  std::vector<std::string> list_;
  QListWidget* lstImportList;
  QPushButton *btnAddFile, *btnRemove, *btnExit, *btnHelp;
};

class TfrmRegiterDllOcxLibrary : public QDialog {
  Q_OBJECT
 public:
  TfrmRegiterDllOcxLibrary(TfrmUpdateQOR& main, QWidget* parent);
  const std::vector<DllOcxEntry>& List() const { return list_; }
  void btnAddFileClick();
  void btnRemoveClick();
  void btnExitClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Fill();
  void RowClicked();

  TfrmUpdateQOR& main_;
  std::string uploadDir_;
  std::vector<DllOcxEntry> list_;
  QListWidget* lstRegisteringList;
  QLabel* txtOSType;
  QPushButton *btnAddFile, *btnRemove, *btnExit, *btnHelp;
};

class TfrmOcxDllRegOSSelector : public QDialog {
  Q_OBJECT
 public:
  TfrmOcxDllRegOSSelector(TfrmUpdateQOR& main, QWidget* parent);
  int OsMask() const;

 public slots:
  void reject() override;  // no way out but OK

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TfrmUpdateQOR& main_;
  QCheckBox *chkWindows9x, *chkWindowsNT, *chkWindowsHigh;
  QPushButton* BitBtn1;
};

}  // namespace qor::console::gui
