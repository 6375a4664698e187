/*
 * Builds the settings dialog for the current application shortcut: four tab pages (Connection,
 * Advanced, Mail loging, Security) above Save, Cancel and Help. The constructor fills every
 * control once from the console's TCfg through FillControls. ApplyEnabling keeps dependent
 * controls enabled only while their checkbox is ticked, and it runs again on each click of those
 * boxes. Save first checks the ports (PortsInRange, RefusePort), then the UN port through the
 * console; only then is a copy of TCfg overwritten from the controls and handed to SaveCfg. Any
 * refusal leaves the dialog open with every edit in place. After a successful save, a configured
 * signing key is loaded once as a test.
 */
#include "console/gui/frm_configuration.h"

#include <QShowEvent>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/logging.h"
#include "console/core/version_signing.h"
#include "console/gui/folder_dialog.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"
#include "console/gui/radio_group.h"
#include "platform/files.h"

namespace qor::console::gui {

namespace {

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

// Allows at most five digits, so both an empty field and 99999 get past the field itself. The 1 to
// 65535 range is enforced only by PortsInRange when saving.
QLineEdit* PortEdit(QWidget* parent, const char* name) {
  auto* e = Edit(parent, name);
  e->setMaxLength(5);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), e));
  return e;
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& title) {
  auto* g = new QGroupBox(title, parent);
  g->setObjectName(name);
  return g;
}

}  // namespace

TfrmConfiguration::TfrmConfiguration(TfrmUpdateQOR& main) : QDialog(&main), main_(main) {
  setObjectName("frmConfiguration");
  setWindowTitle("Configuration");
  AddMessageLabels(this, kConfigForm, main.Msgs());
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });

  pgcSettings = new QTabWidget(this);
  pgcSettings->setObjectName("pgcSettings");
  // Tabs sit on the left side; the tab bar settings further down keep their names whole.
  pgcSettings->setTabPosition(QTabWidget::West);

  // Connection.
  auto* tsConnection = new QWidget;
  tsConnection->setObjectName("tsConnection");
  pgcSettings->addTab(tsConnection, "Connection");
  auto* gbConnection = Group(tsConnection, "gbConnection", "Connection settings");
  (new QVBoxLayout(tsConnection))->addWidget(gbConnection);
  auto* f1 = new QFormLayout(gbConnection);
  edtFtpAddress = Edit(gbConnection, "edtFtpAddress");
  edtPort = PortEdit(gbConnection, "edtPort");
  edtUNPort = PortEdit(gbConnection, "edtUNPort");
  edtUserName = Edit(gbConnection, "edtUserName");
  edtPassword = Edit(gbConnection, "edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  f1->addRow(MakeLabel(gbConnection, "lblFtpAddress", "Ftp addres:"), edtFtpAddress);
  // The label is kept in a member so that RefusePort can name the field in its message.
  f1->addRow(lblPort = MakeLabel(gbConnection, "lblPort", "Ftp Port:"), edtPort);
  f1->addRow(lblUNPort = MakeLabel(gbConnection, "lblUNPort", "UN port:"), edtUNPort);
  f1->addRow(MakeLabel(gbConnection, "lblUserName", "User name:"), edtUserName);
  f1->addRow(MakeLabel(gbConnection, "lblPassword", "Password:"), edtPassword);
  chkPassiveMode = MakeCheck(gbConnection, "chkPassiveMode", "Passive mode (as www browser)");
  chkSSLMode = MakeCheck(gbConnection, "chkSSLMode", "Use SSL option for secure access");
  // The SSL box is disabled, hidden and never added to a layout. FillControls and Save still read
  // and write it, so its stored value passes through unchanged.
  chkSSLMode->setEnabled(false);
  chkSSLMode->hide();
  f1->addRow(chkPassiveMode);

  // Advanced.
  auto* tsAdvanced = new QWidget;
  tsAdvanced->setObjectName("tsAdvanced");
  pgcSettings->addTab(tsAdvanced, "Advanced");
  auto* gbAdvanced = Group(tsAdvanced, "gbAdvanced", "Advanced settings");
  (new QVBoxLayout(tsAdvanced))->addWidget(gbAdvanced);
  auto* f2 = new QFormLayout(gbAdvanced);
  chkUseFTPTransaction = MakeCheck(gbAdvanced, "chkUseFTPTransaction", "Use FTP transaction for this shortcut");
  chkDelLogAfSend = MakeCheck(gbAdvanced, "chkDelLogAfSend", "Delete log after send to mail");
  chkDontUseUrgentServer = MakeCheck(gbAdvanced, "chkDontUseUrgentServer", "Dont use urgent server to local computer");
  f2->addRow(chkUseFTPTransaction);
  f2->addRow(chkDelLogAfSend);
  f2->addRow(chkDontUseUrgentServer);
  speMaxErrLog = MakeSpin(gbAdvanced, "speMaxErrLog", 0, 777);
  auto* errRow = new QHBoxLayout;
  errRow->addWidget(speMaxErrLog);
  errRow->addWidget(MakeLabel(gbAdvanced, "lblKbyt", "kbyt"));
  errRow->addStretch();
  f2->addRow(MakeLabel(gbAdvanced, "lblMaxErrLog", "Max err. log size:"), errRow);
  chkDebugMode = MakeCheck(gbAdvanced, "chkDebugMode", "Debug mode");
  // The item indices are 0 for Screen and 1 for File, which is the range FillControls accepts for
  // LOGDebugModeDev.
  rdgDebugModeDev = new TRadioGroup("rdgDebugModeDev", {"Screen", "File"}, gbAdvanced);
  f2->addRow(chkDebugMode, rdgDebugModeDev);
  lblTmpHDD = MakeLabel(gbAdvanced, "lblTmpHDD", "Temp directory:");
  edtTmpHDD = Edit(gbAdvanced, "edtTmpHDD");
  btnBrowseTmp = MakeButton(gbAdvanced, "btnBrowseTmp", "...");
  btnBrowseTmp->setFixedWidth(28);
  auto* tmpRow = new QHBoxLayout;
  tmpRow->addWidget(edtTmpHDD);
  tmpRow->addWidget(btnBrowseTmp);
  f2->addRow(lblTmpHDD, tmpRow);

  // Mail logging.
  auto* tsMail = new QWidget;
  tsMail->setObjectName("tsMailLoging");
  pgcSettings->addTab(tsMail, "Mail loging");
  auto* gbMail = Group(tsMail, "gbMailLoging", "Advanced settings");
  (new QVBoxLayout(tsMail))->addWidget(gbMail);
  auto* f3 = new QFormLayout(gbMail);
  chkSendLogToMail = MakeCheck(gbMail, "chkSendLogToMail", "Send log to mail");
  f3->addRow(chkSendLogToMail);
  edtSmtpServer = Edit(gbMail, "edtSmtpServer");
  // The spin box allows 0 and 65536. PortsInRange refuses both values when mail logging is on.
  speSmtpPort = MakeSpin(gbMail, "speSmtpPort", 0, 65536);
  edtSendLog = Edit(gbMail, "edtSendLog");
  chkLogonSPA = MakeCheck(gbMail, "chkLogonSPA", "Logon to using SPA");
  chkLogonSPA->setToolTip("Logon to using Secure Password Authentication");
  edtSPALogin = Edit(gbMail, "edtSPALogin");
  edtSPAPass = Edit(gbMail, "edtSPAPass");
  edtSPAPass->setEchoMode(QLineEdit::Password);
  f3->addRow(lblSmtpServer = MakeLabel(gbMail, "lblSmtpServer", "Smtp server:"), edtSmtpServer);
  f3->addRow(lblSmtpPort = MakeLabel(gbMail, "lblSmtpPort", "Port:"), speSmtpPort);
  f3->addRow(lblSendLog = MakeLabel(gbMail, "lblSendLog", "Mail address:"), edtSendLog);
  f3->addRow(chkLogonSPA);
  f3->addRow(lblSPALogin = MakeLabel(gbMail, "lblSPALogin", "Account:"), edtSPALogin);
  f3->addRow(lblSPAPass = MakeLabel(gbMail, "lblSPAPass", "Password:"), edtSPAPass);

  // Security: the key that signs versions and the workstations' own account.
  auto* tsSecurity = new QWidget;
  tsSecurity->setObjectName("tsSecurity");
  pgcSettings->addTab(tsSecurity, "Security");
  auto* securityLayout = new QVBoxLayout(tsSecurity);
  auto* gbSigning = Group(tsSecurity, "gbSigning", "Signed versions");
  auto* f4 = new QFormLayout(gbSigning);
  edtSigningKeyFile = Edit(gbSigning, "edtSigningKeyFile");
  edtSigningKeyFile->setToolTip("Private key (PEM) made with UpdateQOR-cli keygen; empty: versions are not signed");
  btnBrowseKey = MakeButton(gbSigning, "btnBrowseKey", "...");
  btnBrowseKey->setFixedWidth(28);
  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(edtSigningKeyFile);
  keyRow->addWidget(btnBrowseKey);
  f4->addRow(MakeLabel(gbSigning, "lblSigningKeyFile", "Signing key:"), keyRow);
  auto* gbWorkstationAccount = Group(tsSecurity, "gbWorkstationAccount", "Workstations' FTP account");
  auto* f5 = new QFormLayout(gbWorkstationAccount);
  edtWorkstationUser = Edit(gbWorkstationAccount, "edtWorkstationUser");
  edtWorkstationUser->setToolTip("Empty: the workstations use the account of the Connection page");
  edtWorkstationPassword = Edit(gbWorkstationAccount, "edtWorkstationPassword");
  edtWorkstationPassword->setEchoMode(QLineEdit::Password);
  f5->addRow(MakeLabel(gbWorkstationAccount, "lblWorkstationUser", "User name:"), edtWorkstationUser);
  f5->addRow(MakeLabel(gbWorkstationAccount, "lblWorkstationPassword", "Password:"), edtWorkstationPassword);
  securityLayout->addWidget(gbSigning);
  securityLayout->addWidget(gbWorkstationAccount);
  securityLayout->addStretch();

  btnSave = MakeButton(this, "btnSave", "&Save");
  btnSave->setDefault(true);
  btnCancel = MakeButton(this, "btnCancel", "&Cancel");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  auto* buttons = ButtonRow({btnSave, btnCancel, btnHelp});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pgcSettings);
  layout->addLayout(buttons);
  // The tab bar on the left shows every page's whole name, in every language: the dialog
  // grows with the translated names instead of scrolling or clipping them.
  pgcSettings->tabBar()->setUsesScrollButtons(false);
  pgcSettings->tabBar()->setElideMode(Qt::ElideNone);
  pgcSettings->setMinimumSize(400, 340);
  // With a fixed size constraint, the dialog takes its layout's size hint. The tab widget's
  // minimum of 400 by 340 is the floor, and longer tab names widen the dialog.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnSave, &QPushButton::clicked, this, &TfrmConfiguration::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(9); });
  // clicked fires only on user action, not on setChecked, which is why FillControls calls
  // ApplyEnabling itself after loading values.
  for (QCheckBox* c : {chkDebugMode, chkSendLogToMail, chkLogonSPA, chkUseFTPTransaction})
    connect(c, &QCheckBox::clicked, this, &TfrmConfiguration::ApplyEnabling);
  // editingFinished fires on Enter and on loss of focus.
  connect(edtTmpHDD, &QLineEdit::editingFinished, this, &TfrmConfiguration::edtTmpHDDExit);
  connect(btnBrowseTmp, &QPushButton::clicked, this, &TfrmConfiguration::btnBrowseTmpClick);
  connect(btnBrowseKey, &QPushButton::clicked, this, &TfrmConfiguration::btnBrowseKeyClick);
  // The controls are filled only here, not on each show.
  FillControls();
}

// Only program-started shows prepare the texts and set the title. Restoring a minimized dialog
// skips them.
void TfrmConfiguration::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kConfigForm);
  const std::string& app = main_.Console().CurrentApplication();
  if (!app.empty()) {
    setWindowTitle(MsgText(this, "msg07") + " " + Q(app));
  } else {
    setWindowTitle(MsgText(this, "msg06"));
    // With no current application there is nothing to save to, so Save is disabled.
    btnSave->setEnabled(false);
    // The queued call runs after the show event has returned, so the message box appears over a
    // dialog that is already on screen.
    QMetaObject::invokeMethod(this, [this] { ShowBox(this, Box::Information, MsgText(this, "msg05")); },
                              Qt::QueuedConnection);
  }
}

void TfrmConfiguration::FillControls() {
  const TCfg& c = main_.Console().Cfg();
  edtFtpAddress->setText(Q(c.FTPAddress));
  edtPort->setText(QString::number(c.FTPPort));
  edtUNPort->setText(QString::number(c.CfgUpdateNPort));
  edtUserName->setText(Q(c.FTPUserName));
  edtPassword->setText(Q(c.FTPPassword));
  chkPassiveMode->setChecked(c.FTPPassiveMode);
  chkSSLMode->setChecked(c.FTPSSLMode);
  chkUseFTPTransaction->setChecked(c.FTPTransaction);
  chkDelLogAfSend->setChecked(c.LOGDeleteAfterSend);
  chkDontUseUrgentServer->setChecked(c.DontUseUrgentServer);
  speMaxErrLog->setValue(c.ErrLogSize);
  chkDebugMode->setChecked(c.LOGDebugMode);
  // An out-of-range value, for example 2, leaves the radio group's selection untouched. Save later
  // writes back whatever index the group holds.
  if (c.LOGDebugModeDev >= 0 && c.LOGDebugModeDev <= 1) rdgDebugModeDev->SetItemIndex(c.LOGDebugModeDev);
  edtTmpHDD->setText(Q(c.tmpHDD));
  chkSendLogToMail->setChecked(c.LOGSendLogToMail);
  edtSmtpServer->setText(Q(c.LOGSmtpServer));
  speSmtpPort->setValue(c.LOGSmtpPort);
  edtSendLog->setText(Q(c.FTPSendLog));
  chkLogonSPA->setChecked(c.LOGSPAMode);
  edtSPALogin->setText(Q(c.LOGSPALogin));
  edtSPAPass->setText(Q(c.LOGSPAPassword));
  edtSigningKeyFile->setText(Q(c.SigningKeyFile));
  edtWorkstationUser->setText(Q(c.WorkstationUser));
  edtWorkstationPassword->setText(Q(c.WorkstationPassword));
  ApplyEnabling();
}

// Mail logging off disables every mail control, including the SPA ones. When it is on, only the
// SPA password pair also follows chkLogonSPA, while the account field follows the mail box alone.
// The temp-directory controls follow the transaction box.
void TfrmConfiguration::ApplyEnabling() {
  rdgDebugModeDev->setEnabled(chkDebugMode->isChecked());
  const bool mail = chkSendLogToMail->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{lblSendLog, lblSmtpServer, lblSPALogin, lblSPAPass, lblSmtpPort,
                                                    edtSendLog, edtSPALogin, edtSPAPass, edtSmtpServer, speSmtpPort,
                                                    chkLogonSPA})
    w->setEnabled(mail);
  if (mail) {
    lblSPAPass->setEnabled(chkLogonSPA->isChecked());
    edtSPAPass->setEnabled(chkLogonSPA->isChecked());
  }
  const bool transaction = chkUseFTPTransaction->isChecked();
  lblTmpHDD->setEnabled(transaction);
  btnBrowseTmp->setEnabled(transaction);
  edtTmpHDD->setEnabled(transaction);
}

void TfrmConfiguration::btnBrowseTmpClick() {
  std::string folder;
  // When BrowseForFolder returns false, the folder is cleared, and the field below is then set to
  // empty text.
  if (!BrowseForFolder(this, MsgText(this, "msg08"), QString(), &folder)) folder.clear();
  // A chosen folder gets a trailing delimiter. For example, /tmp/qor becomes /tmp/qor/ where / is
  // the delimiter.
  edtTmpHDD->setText(Q(folder.empty() ? folder : platform::IncludeTrailingDelim(folder)));
  edtTmpHDD->setFocus();
}

void TfrmConfiguration::btnBrowseKeyClick() {
  // The dialog starts from the field's current path and offers PEM files first. A cancelled dialog
  // leaves the field as it was.
  QFileDialog dialog(this, QString(), edtSigningKeyFile->text(), "Private key (*.pem);;All files (*)");
  dialog.setObjectName("dlgSigningKey");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    edtSigningKeyFile->setText(dialog.selectedFiles().first());
  edtSigningKeyFile->setFocus();
}

void TfrmConfiguration::edtTmpHDDExit() {
  const std::string text = S(edtTmpHDD->text());
  // An empty field is accepted without a check. The flag stops a second run while a message box
  // below is open: the box takes focus from the field, which emits editingFinished again.
  if (text.empty() || checkingTmp_) return;
  checkingTmp_ = true;
  // A path naming an existing file is refused with an error. An existing directory gets its
  // trailing delimiter. Any other path draws a warning but keeps the text, and focus returns to
  // the field in both refusal cases.
  if (platform::FileExists(text)) {
    ShowBox(this, Box::Error, MsgText(this, "msg10"));
    edtTmpHDD->setFocus();
  } else if (platform::DirectoryExists(text)) {
    edtTmpHDD->setText(Q(platform::IncludeTrailingDelim(text)));
  } else {
    ShowBox(this, Box::Warning, MsgText(this, "msg09"));
    edtTmpHDD->setFocus();
  }
  checkingTmp_ = false;
}

// A port field out of range: the page shown, the field named and focused, nothing written
// and the dialog left open with every edit.
bool TfrmConfiguration::RefusePort(QWidget* field, QLabel* label, int value, const QString& text) {
  // Walks up the parents until reaching a widget that is a tab page, where indexOf is not -1. For
  // example, edtPort leads to gbConnection and then tsConnection at index 0. If no page is found,
  // the first page is shown.
  QWidget* page = field;
  while (page && pgcSettings->indexOf(page) < 0) page = page->parentWidget();
  const int index = page ? pgcSettings->indexOf(page) : 0;
  pgcSettings->setCurrentIndex(index);
  QString name = label->text();
  // Drops the mnemonic marker and any trailing colon from the current label text. For example,
  // "Ftp Port:" becomes "Ftp Port".
  name.remove('&');
  if (name.endsWith(':')) name.chop(1);
  // An empty field is reported as "empty" instead of the 0 that toInt gives. The full message then
  // reads, for example, "Connection - Ftp Port: empty is not a port number."
  const QString shown = text.isEmpty() ? QString("empty") : QString::number(value);
  ShowBox(this, Box::Warning,
          pgcSettings->tabText(index).remove('&') + " - " + name + ": " + shown +
              " is not a port number. Enter a number from 1 to 65535.");
  field->setFocus();
  // Selecting the whole text lets the next keystrokes replace the refused value.
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
  if (auto* spin = qobject_cast<QSpinBox*>(field)) spin->selectAll();
  // Always false, so the callers can return this result directly.
  return false;
}

// Checks the FTP port, then a non-empty UN port, then the SMTP port. The first failure is reported
// through RefusePort and stops the checks.
bool TfrmConfiguration::PortsInRange() {
  auto inRange = [](const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    // A failed parse or a value outside 1 to 65535 fails. For example, "0" and "70000" both fail,
    // while "21" passes.
    return ok && v >= 1 && v <= 65535;
  };
  if (!inRange(edtPort->text())) return RefusePort(edtPort, lblPort, edtPort->text().toInt(), edtPort->text());
  // An empty UN port keeps its own message (the port check below).
  if (!edtUNPort->text().isEmpty() && !inRange(edtUNPort->text()))
    return RefusePort(edtUNPort, lblUNPort, edtUNPort->text().toInt(), edtUNPort->text());
  // The SMTP port matters only while mail logging is on.
  if (chkSendLogToMail->isChecked() && !inRange(QString::number(speSmtpPort->value())))
    return RefusePort(speSmtpPort, lblSmtpPort, speSmtpPort->value(), QString::number(speSmtpPort->value()));
  return true;
}

void TfrmConfiguration::btnSaveClick() {
  TConsole& console = main_.Console();
  if (!PortsInRange()) return;
  // The UN port text goes to the console as typed, including when it is empty. That empty case is
  // why PortsInRange skips it.
  if (!console.CheckUrgentPort(S(edtUNPort->text()))) {
    const bool empty = edtUNPort->text().isEmpty();
    // An empty UN port is answered with an information box and the current page is kept. Any other
    // refused value draws a warning and switches to the first page, where the field sits.
    ShowBox(this, empty ? Box::Information : Box::Warning, Q(console.LastError().text()));
    if (!empty) pgcSettings->setCurrentIndex(0);
    edtUNPort->setFocus();
    return;
  }
  // Starting from a copy of the stored configuration means any TCfg field the form does not show
  // keeps its stored value.
  TCfg v = console.Cfg();
  v.FTPAddress = S(edtFtpAddress->text());
  v.FTPPort = edtPort->text().toInt();
  // Empty text parses to 0, so an empty UN port accepted by the console is stored as 0.
  v.CfgUpdateNPort = edtUNPort->text().toInt();
  v.FTPUserName = S(edtUserName->text());
  v.FTPPassword = S(edtPassword->text());
  v.FTPPassiveMode = chkPassiveMode->isChecked();
  v.FTPSSLMode = chkSSLMode->isChecked();
  v.FTPTransaction = chkUseFTPTransaction->isChecked();
  v.LOGDeleteAfterSend = chkDelLogAfSend->isChecked();
  v.DontUseUrgentServer = chkDontUseUrgentServer->isChecked();
  v.ErrLogSize = speMaxErrLog->value();
  v.LOGDebugMode = chkDebugMode->isChecked();
  v.LOGDebugModeDev = rdgDebugModeDev->ItemIndex();
  v.tmpHDD = S(edtTmpHDD->text());
  v.LOGSendLogToMail = chkSendLogToMail->isChecked();
  v.LOGSmtpServer = S(edtSmtpServer->text());
  v.LOGSmtpPort = speSmtpPort->value();
  v.FTPSendLog = S(edtSendLog->text());
  v.LOGSPAMode = chkLogonSPA->isChecked();
  v.LOGSPALogin = S(edtSPALogin->text());
  v.LOGSPAPassword = S(edtSPAPass->text());
  v.SigningKeyFile = S(edtSigningKeyFile->text());
  v.WorkstationUser = S(edtWorkstationUser->text());
  v.WorkstationPassword = S(edtWorkstationPassword->text());
  if (!console.SaveCfg(v)) {
    ShowBox(this, Box::Error, Q(console.LastError().text()));
    return;  // open, with every edit, to be corrected
  }
  // A key that fails to load only draws a warning. The configuration is already saved and the
  // dialog still closes.
  if (SigningKeySet(console)) {
    // A key that cannot sign would otherwise show only at the next generation.
    if (const Result<SigningKey> key = LoadSigningKey(console); !key) ShowBox(this, Box::Warning, Q(key.error().text()));
  }
  accept();
}

}  // namespace qor::console::gui
