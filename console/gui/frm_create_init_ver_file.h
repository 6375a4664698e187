// TfrmCreateInitVerFile: the connect file and version file 0.0.0 for new installations.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace qor::console::gui {

class TfrmUpdateQOR;

class TfrmCreateInitVerFile : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCreateInitVerFile(TfrmUpdateQOR& main);
  void btnOkClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void chkRunUpdateAlwaysClick();

  TfrmUpdateQOR& main_;
  QCheckBox* chkRunUpdateAlways;
  QLabel *lblRunAfter, *lblDays;
  QSpinBox* speDays;
  QLineEdit* edtExeName;
};

}  // namespace qor::console::gui
