// TfrmConfiguration, the settings dialog of the current application shortcut.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace qor::console::gui {

class TfrmUpdateQOR;
class TRadioGroup;

// The constructor fills the controls from the console's configuration once. Save writes them back
// only after the port checks and the console's UN port check pass.
class TfrmConfiguration : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmConfiguration(TfrmUpdateQOR& main);

  void btnSaveClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FillControls();
  void ApplyEnabling();
  void edtTmpHDDExit();
  void btnBrowseTmpClick();
  void btnBrowseKeyClick();
  bool PortsInRange();
  // Always returns false after showing the refused field's page and message.
  bool RefusePort(QWidget* field, QLabel* label, int value, const QString& text);

  TfrmUpdateQOR& main_;
  // Set while edtTmpHDDExit runs, so the editingFinished emitted when its message box takes focus
  // does not start a second check.
  bool checkingTmp_ = false;
  // RefusePort searches its pages to find the tab that holds a refused field.
  QTabWidget* pgcSettings = nullptr;
  QLineEdit *edtFtpAddress, *edtPort, *edtUNPort, *edtUserName, *edtPassword, *edtTmpHDD, *edtSmtpServer,
      *edtSendLog, *edtSPALogin, *edtSPAPass, *edtSigningKeyFile, *edtWorkstationUser, *edtWorkstationPassword;
  QCheckBox *chkPassiveMode, *chkSSLMode, *chkUseFTPTransaction, *chkDelLogAfSend, *chkDontUseUrgentServer,
      *chkDebugMode, *chkSendLogToMail, *chkLogonSPA;
  QSpinBox *speMaxErrLog, *speSmtpPort;
  TRadioGroup* rdgDebugModeDev;
  // The labels are kept for RefusePort, which names the field in its message, and for
  // ApplyEnabling, which greys them out with their fields.
  QLabel *lblPort, *lblUNPort, *lblTmpHDD, *lblSendLog, *lblSmtpServer, *lblSPALogin, *lblSPAPass, *lblSmtpPort;
  QPushButton *btnBrowseTmp, *btnBrowseKey, *btnSave, *btnCancel, *btnHelp;
};

}  // namespace qor::console::gui
