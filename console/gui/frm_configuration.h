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

  TfrmUpdateQOR& main_;
  bool checkingTmp_ = false;
  QTabWidget* pgcSettings = nullptr;
  QLineEdit *edtFtpAddress, *edtPort, *edtUNPort, *edtUserName, *edtPassword, *edtTmpHDD, *edtSmtpServer,
      *edtSendLog, *edtSPALogin, *edtSPAPass, *edtSigningKeyFile, *edtWorkstationUser, *edtWorkstationPassword;
  QCheckBox *chkPassiveMode, *chkSSLMode, *chkUseFTPTransaction, *chkDelLogAfSend, *chkDontUseUrgentServer,
      *chkDebugMode, *chkSendLogToMail, *chkLogonSPA;
  QSpinBox *speMaxErrLog, *speSmtpPort;
  TRadioGroup* rdgDebugModeDev;
  QLabel *lblTmpHDD, *lblSendLog, *lblSmtpServer, *lblSPALogin, *lblSPAPass, *lblSmtpPort;
  QPushButton *btnBrowseTmp, *btnBrowseKey, *btnSave, *btnCancel, *btnHelp;
};

}  // namespace qor::console::gui
