// The other-directories windows: the thread list (TfrmUpdateOtherDirectories), the thread
// editor (TfrmFilesDirectoriesSelector) with its file and directory choosers, the GUID chooser
// of the undo, and the structure window (TfrmProgressBar) that stages the threads' files in
// the upload directory or puts moved files back. Every edit is written into the upload
// directory's QOROFile.upd at once; staging happens only after Done is confirmed.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "console/core/other_dirs.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qor::console::gui {

class TfrmUpdateQOR;

inline constexpr const char* kGuidChooserForm = "fmChooiseSectionToUndoMoveFile";

class TfrmUpdateOtherDirectories : public QDialog {
  Q_OBJECT
 public:
  TfrmUpdateOtherDirectories(TfrmUpdateQOR& main, QWidget* parent);
  void btnAddUpdateDirClick();
  void btnEditUpdateDirClick();
  void btnRemoveUpdateDirClick();
  void BitBtn1Click();  // undo move file
  void btnOKClick();    // done

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Fill();
  std::string SelectedGuid() const;

  TfrmUpdateQOR& main_;
  TOtherDirectories dirs_;
  QTreeWidget* lstDirToUpdate;
  QPushButton *btnAddUpdateDir, *btnEditUpdateDir, *btnRemoveUpdateDir, *BitBtn1, *btnOK;
};

class TfrmFilesDirectoriesSelector : public QDialog {
  Q_OBJECT
 public:
  // An empty guid edits a new thread (nothing is written until something is added).
  TfrmFilesDirectoriesSelector(TfrmUpdateQOR& main, QWidget* parent, const std::string& guid);
  const std::string& Guid() const { return guid_; }
  void btnAddFilesClick();
  void btnRemoveFilesClick();
  void btnAddDirectoriesClick();
  void btnRemoveDirectoriesClick();
  void btnOKClick();

 public slots:
  void reject() override;  // no closing past an incomplete thread

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void LoadFiles();
  void LoadDirectories();
  void FileCellClicked(QTreeWidgetItem* item, int column);
  void DirectoryCellClicked(QTreeWidgetItem* item, int column);
  void SystemDirectoryClicked();
  void ShowFailure();

  TfrmUpdateQOR& main_;
  TOtherDirectories dirs_;
  std::string guid_;
  QGroupBox* grbSelector;
  QTreeWidget *lsvFiles, *lsvDirectories;
  QPushButton *btnAddFiles, *btnRemoveFiles, *btnAddDirectories, *btnRemoveDirectories, *btnOK;
  QCheckBox *chkWindows, *chkSystem, *chkFonts;
};

class TfrmFilesDirectoriesAddFiles : public QDialog {
  Q_OBJECT
 public:
  TfrmFilesDirectoriesAddFiles(TfrmUpdateQOR& main, QWidget* parent, const std::string& guid);
  const std::string& Folder() const { return folder_; }  // the folder shown, trailing separator
  void OpenFolder(const std::string& folder);
  void btnBackClick();
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TfrmUpdateQOR& main_;
  TOtherDirectories dirs_;
  std::string guid_, root_, folder_;
  QListWidget* ShellListView1;
  QToolButton* btnBack;
  QCheckBox *chkUpdateIfFileIsUse, *chkMoveFileFromOrigPos;
  QPushButton *btnOK, *btnCancel, *btnHelp;
};

class TfrmFilesDirectoriesAddDir : public QDialog {
  Q_OBJECT
 public:
  TfrmFilesDirectoriesAddDir(TfrmUpdateQOR& main, QWidget* parent, const std::string& guid);
  // The folder shown, trailing separator; empty for the top (the machine's drives).
  const std::string& Folder() const { return folder_; }
  void OpenFolder(const std::string& folder);
  void btnBackClick();
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TfrmUpdateQOR& main_;
  TOtherDirectories dirs_;
  std::string guid_, folder_;
  QListWidget* ShellListView1;
  QLineEdit* edtPath;
  QToolButton* btnBack;
  QCheckBox* chkCreateIfNotExist;
  QPushButton *btnOK, *btnCancel, *btnHelp;
};

class TfmChooiseSectionToUndoMoveFile : public QDialog {
  Q_OBJECT
 public:
  TfmChooiseSectionToUndoMoveFile(TfrmUpdateQOR& main, QWidget* parent, const std::vector<std::string>& guids);
  std::vector<std::string> Chosen() const;  // the ticked GUIDs after Undo, else none

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TfrmUpdateQOR& main_;
  QListWidget* lstGUIDList;
  QPushButton *BitBtn1, *BitBtn2;
};

class TfrmProgressBar : public QDialog {
  Q_OBJECT
 public:
  enum Mode { kBuild = 0, kUndo = 1 };
  TfrmProgressBar(TfrmUpdateQOR& main, QWidget* parent, Mode mode);
  const StructureResult& Result() const { return result_; }

 public slots:
  void reject() override;  // closes itself when the work is done

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Run();
  void Work(const std::vector<std::string>& guids);
  void Finished();

  TfrmUpdateQOR& main_;
  TOtherDirectories dirs_;
  Mode mode_;
  bool started_ = false, running_ = false;
  StructureResult result_;
  QGroupBox* gbFileProcess;
  QProgressBar *ProgressBar1, *ProgressBar2;
};

}  // namespace qor::console::gui
