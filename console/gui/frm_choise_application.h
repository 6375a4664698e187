// TfrmChoiseApplication, the shortcut manager ("Manage application shortcut"), and
// TfrmBrowseUpdAppl, the run-file dialog ("Run file chooiser").
#pragma once

#include <QDialog>

class QLineEdit;
class QVBoxLayout;
class QListWidget;
class QPushButton;

namespace qor::console::gui {

class TfrmUpdateQOR;

class TfrmChoiseApplication : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmChoiseApplication(TfrmUpdateQOR& main);
  void btnAddClick();
  void btnRemoveClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TfrmUpdateQOR& main_;
  QListWidget* lstShortcut;
  QPushButton *btnAdd, *btnRemove, *btnOk, *btnHelp;
};

// The run file's note, label, field and browse button, shared by the run-file dialog and the
// dialog for new installations. Returns the field.
QLineEdit* AddRunFileControls(QWidget* parent, QVBoxLayout* layout, const QString& browseDir);

class TfrmBrowseUpdAppl : public QDialog {
  Q_OBJECT
 public:
  // defaultRunFile: what the field shows (the previous version's run file or "meapp.exe").
  TfrmBrowseUpdAppl(TfrmUpdateQOR& main, const QString& defaultRunFile);
  void btnOkClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TfrmUpdateQOR& main_;
  QString default_;
  QLineEdit* edtExeName;
};

}  // namespace qor::console::gui
