/*
 * Builds two dialogs. The first is a generator window: it detects the next version off the GUI
 * thread, lets the administrator tick what the update does, and then generates the version from
 * those choices. The second is an upload window, which the generator opens after a successful
 * generation. Each window starts its work from showEvent through a queued call, and long jobs go
 * through RunOffThread. A shared bool carries the job's result from the worker lambda to the
 * finishing lambda on the GUI thread. Worker callbacks reach the widgets only through PostToGui or
 * CallOnGui, and in the generator busy_ blocks Generate and Cancel while a job runs.
 */
#include "console/gui/frm_version_ini_generator.h"

#include <QShowEvent>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "common/text.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_choise_application.h"
#include "console/gui/frm_delete_list.h"
#include "console/gui/frm_icon_editors.h"
#include "console/gui/frm_registry_editors.h"
#include "console/gui/frm_uninstall_from_remote_pc.h"
#include "console/gui/frm_update_other_directories.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"
#include "platform/files.h"

namespace qor::console::gui {

namespace {

// Creates a read-only line edit owned by parent; a maxLength of 0 or less leaves Qt's default
// limit in place.
QLineEdit* ReadOnly(QWidget* parent, const char* name, const QString& text, int maxLength = 0) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  if (maxLength > 0) e->setMaxLength(maxLength);
  return e;
}

}  // namespace

// --- Version generator -----------------------------------------------------------------------

TfrmVersionIniGenerator::TfrmVersionIniGenerator(TfrmUpdateQOR& main)
    : QDialog(&main), main_(main), gen_(std::make_unique<TVersionGenerator>(main.Console())) {
  // The object name is the section TranslateForm and DumpFormTexts use in the language file, and
  // each child's object name below is its key there.
  setObjectName("frmVersionIniGenerator");
  setWindowTitle("Version Ini generator for application");
  AddMessageLabels(this, kGeneratorForm, main.Msgs());
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });

  auto* layout = new QVBoxLayout(this);
  auto* top = new QFormLayout;
  edtIniHeader = ReadOnly(this, "edtIniHeader", kDefaultIniHeader);
  top->addRow(MakeLabel(this, "lblIniHeader", "Ini header:"), edtIniHeader);
  // The version parts are read-only and hold at most two characters each; ShowDetection fills them
  // from the generator.
  edtMajorVersion = ReadOnly(this, "edtMajorVersion", "1", 2);
  edtMinorVersion = ReadOnly(this, "edtMinorVersion", "0", 2);
  edtSubVersion = ReadOnly(this, "edtSubVersion", "0", 2);
  auto* version = new QHBoxLayout;
  for (auto* e : {edtMajorVersion, edtMinorVersion, edtSubVersion}) {
    e->setFixedWidth(36);
    version->addWidget(e);
    // setText from ShowDetection also emits textChanged, so each field written there pushes all
    // three fields to the generator and refreshes the remote directory.
    connect(e, &QLineEdit::textChanged, this, &TfrmVersionIniGenerator::FieldsChanged);
  }
  version->addStretch();
  top->addRow(MakeLabel(this, "lblVersion", "Version (major.minor.sub):"), version);
  // Replaced by the generator's RemoteDir once FieldsChanged runs at the end of the constructor.
  edtRemoteDir = ReadOnly(this, "edtRemoteDir", "/1.0.0/update/");
  top->addRow(MakeLabel(this, "lblRemoteDir", "Update remote dir at ftp server:"), edtRemoteDir);
  layout->addLayout(top);

  gbGenerate = new QGroupBox(this);
  gbGenerate->setObjectName("gbGenerate");
  auto* grid = new QGridLayout(gbGenerate);
  chkRebootAfterUpdate = MakeCheck(gbGenerate, "chkRebootAfterUpdate", "&Reboot after update");
  chkQueryReboot = MakeCheck(gbGenerate, "chkQueryReboot", "&Question to reboot", true);
  chkForceReboot = MakeCheck(gbGenerate, "chkForceReboot", "&Force reboot");
  chkForceIfHung = MakeCheck(gbGenerate, "chkForceIfHung", "Force if h&ung");
  chkForceIfHung->setToolTip("Support only under 2000/XP/2003 or higher");
  // The reboot details start disabled until Reboot after update is ticked; Request reads their
  // checked state even while disabled, so Question to reboot goes out ticked by default.
  for (auto* c : {chkQueryReboot, chkForceReboot, chkForceIfHung}) c->setEnabled(false);
  chkCreateCRCLog = MakeCheck(gbGenerate, "chkCreateCRCLog", "Creat&e CRC32 log", true);
  chkShowReadmeFileAfterUpdate = MakeCheck(gbGenerate, "chkShowReadmeFileAfterUpdate", "Show read&me file after update");
  chkDeleteAllDataBeforeUpdate = MakeCheck(gbGenerate, "chkDeleteAllDataBeforeUpdate", "Delete &all file before update");
  chkDeleteList = MakeCheck(gbGenerate, "chkDeleteList", "&Delete files/dir after update");
  chkFullUninstall = MakeCheck(gbGenerate, "chkFullUninstall", "Full uninstall from remote pc");
  chkFullUninstall->setStyleSheet("color: red");
  chkRunUpdateAlways = MakeCheck(gbGenerate, "chkRunUpdateAlways", "Run update al&ways after start");
  chkRunUpdateAlways->setToolTip("Run update always after start updated programme");
  lblRunAfter = MakeLabel(gbGenerate, "lblRunAfter", "Run after:");
  speDays = MakeSpin(gbGenerate, "speDays", 1, 77);
  lblDays = MakeLabel(gbGenerate, "lblDays", "days");
  chkDllOcxRegistrator = MakeCheck(gbGenerate, "chkDllOcxRegistrator", "Register oc&x, dll library");
  chkRegImporter = MakeCheck(gbGenerate, "chkRegImporter", "Registry ke&y importer");
  chkUpdateOtherDirectories = MakeCheck(gbGenerate, "chkUpdateOtherDirectories", "Update other directories");
  chkCreateIcon = MakeCheck(gbGenerate, "chkCreateIcon", "Create &icon (desktop etc.)");
  chkUploadAfterGenerate =
      MakeCheck(gbGenerate, "chkUploadAfterGenerate", "Auto upload file after ini generate to ftp server", true);
  // Hidden and ticked, and nothing in this window unticks it, so a successful generation goes on
  // to open the upload window.
  chkUploadAfterGenerate->hide();
  int row = 0;
  for (auto* c : {chkRebootAfterUpdate, chkQueryReboot, chkForceReboot, chkForceIfHung, chkCreateCRCLog,
                  chkShowReadmeFileAfterUpdate, chkDeleteAllDataBeforeUpdate})
    grid->addWidget(c, row++, 0);
  // Column 1 restarts at row 0: three boxes take rows 0–2, the days row takes 3, the next three
  // boxes take 4–6 and Create icon takes 7.
  row = 0;
  for (auto* c : {chkDeleteList, chkFullUninstall, chkRunUpdateAlways}) grid->addWidget(c, row++, 1);
  auto* days = new QHBoxLayout;
  days->addWidget(lblRunAfter);
  days->addWidget(speDays);
  days->addWidget(lblDays);
  days->addStretch();
  grid->addLayout(days, row++, 1);
  for (auto* c : {chkDllOcxRegistrator, chkRegImporter, chkUpdateOtherDirectories}) grid->addWidget(c, row++, 1);
  grid->addWidget(chkCreateIcon, row++, 1);
  layout->addWidget(gbGenerate, 1);

  pnlCreateCheckSum = new QWidget(this);
  pnlCreateCheckSum->setObjectName("pnlCreateCheckSum");
  auto* crc = new QVBoxLayout(pnlCreateCheckSum);
  auto* title = MakeLabel(pnlCreateCheckSum, "lblCreateCheckSum", "Creating check sum please wait...");
  title->setStyleSheet("color: teal; font-weight: bold");
  crc->addWidget(title);
  crc->addWidget(MakeLabel(pnlCreateCheckSum, "lblWritingCRC", "Writing CRC32 info:"));
  prgWritingCRC = new QProgressBar(pnlCreateCheckSum);
  prgWritingCRC->setObjectName("prgWritingCRC");
  crc->addWidget(prgWritingCRC);
  pnlCreateCheckSum->hide();
  layout->addWidget(pnlCreateCheckSum);

  btnGenerate = MakeButton(this, "btnGenerate", "&Generate");
  btnGenerate->setDefault(true);
  btnCancel = MakeButton(this, "btnCancel", "&Cancel");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  layout->addLayout(ButtonRow({btnGenerate, btnCancel, btnHelp}));
  // The window takes the size its texts need in the chosen language, never less than this.
  edtIniHeader->setMinimumWidth(340);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnGenerate, &QPushButton::clicked, this, &TfrmVersionIniGenerator::btnGenerateClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmVersionIniGenerator::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(11); });
  connect(chkRunUpdateAlways, &QCheckBox::clicked, this, &TfrmVersionIniGenerator::chkRunUpdateAlwaysClick);
  connect(chkRebootAfterUpdate, &QCheckBox::clicked, this, &TfrmVersionIniGenerator::chkRebootAfterUpdateClick);
  connect(chkShowReadmeFileAfterUpdate, &QCheckBox::clicked, this,
          &TfrmVersionIniGenerator::chkShowReadmeFileAfterUpdateClick);
  connect(chkRegImporter, &QCheckBox::clicked, this, &TfrmVersionIniGenerator::chkRegImporterClick);
  connect(chkDllOcxRegistrator, &QCheckBox::clicked, this, &TfrmVersionIniGenerator::chkDllOcxRegistratorClick);
  connect(chkDeleteList, &QCheckBox::clicked, this, &TfrmVersionIniGenerator::chkDeleteListClick);
  connect(chkCreateIcon, &QCheckBox::clicked, this, &TfrmVersionIniGenerator::chkCreateIconClick);
  connect(chkFullUninstall, &QCheckBox::clicked, this, &TfrmVersionIniGenerator::chkFullUninstallClick);
  // The threads live in the upload directory's QOROFile.upd: the editor works on that file.
  connect(chkUpdateOtherDirectories, &QCheckBox::clicked, this, [this] {
    if (!chkUpdateOtherDirectories->isChecked()) return;
    TfrmUpdateOtherDirectories editor(main_, this);
    editor.exec();
  });
  // Called from the generation thread, so the bar is touched only through PostToGui. The range is
  // 0 to total−1: total 5 gives 0–4, and zero total gives 0–0. QProgressBar ignores a done value
  // outside the range.
  gen_->onChecksumProgress = [this](std::size_t done, std::size_t total) {
    PostToGui(this, [this, done, total] {
      prgWritingCRC->setRange(0, total > 0 ? static_cast<int>(total) - 1 : 0);
      prgWritingCRC->setValue(static_cast<int>(done));
    });
  };
  // Neither slot has fired yet, so this pushes the initial fields into the generator and sets the
  // days controls to match the run-always box.
  FieldsChanged();
  chkRunUpdateAlwaysClick();
}

TfrmVersionIniGenerator::~TfrmVersionIniGenerator() = default;

void TfrmVersionIniGenerator::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only shows caused by show() or exec() prepare the window; spontaneous ones sent by the window
  // system, e.g. on restoring from minimized, stop here.
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kGeneratorForm);
  const std::string& app = main_.Console().CurrentApplication();
  // Without a current application, Generate is disabled. ShowDetection then also leaves detectOk_
  // false, so SetBusy never re-enables it.
  if (!app.empty()) setWindowTitle("Version Ini generator for application - " + Q(app));
  else btnGenerate->setEnabled(false);
  // Kept for btnGenerateClick, which hands it to the run-file browser.
  defaultRunFile_ = gen_->DefaultRunFile();  // before the work files go
  gen_->ClearWorkFiles();
  // Runs once control returns to the event loop, after this show has finished.
  QMetaObject::invokeMethod(this, &TfrmVersionIniGenerator::DetectVersion, Qt::QueuedConnection);
}

// Generate is enabled only when idle and the last detection succeeded. Qt stacks override cursors,
// so every SetBusy(true) must be matched by SetBusy(false).
void TfrmVersionIniGenerator::SetBusy(bool on) {
  busy_ = on;
  btnGenerate->setEnabled(!on && detectOk_);
  btnCancel->setEnabled(!on);
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

// Esc, the close button and Cancel all end here. While a job runs they do nothing, so the window
// cannot close under a worker that holds gen_'s raw pointer.
void TfrmVersionIniGenerator::reject() {
  if (!busy_) QDialog::reject();
}

void TfrmVersionIniGenerator::DetectVersion() {
  SetBusy(true);
  TVersionGenerator* gen = gen_.get();
  auto ok = std::make_shared<bool>(false);
  // The worker gets a raw pointer and a shared bool instead of this; the bool lives as long as
  // either lambda holds it, and ShowDetection reads it on the GUI thread.
  RunOffThread(this, [gen, ok] { *ok = gen->DetectVersion(); }, [this, ok] { ShowDetection(*ok); });
}

void TfrmVersionIniGenerator::ShowDetection(bool ok) {
  // Set on failure too; it only records that a detection has finished.
  detected_ = true;
  // Generation needs a successful detection, the generator's consent and a chosen application.
  // SetBusy comes next because it derives Generate's state from this value.
  detectOk_ = ok && gen_->GenerateEnabled() && !main_.Console().CurrentApplication().empty();
  SetBusy(false);
  gbGenerate->setTitle(Q(gen_->Caption()));
  edtMajorVersion->setText(Q(gen_->MajorField()));
  edtMinorVersion->setText(Q(gen_->MinorField()));
  edtSubVersion->setText(Q(gen_->SubField()));
  // Presets are applied even when detection failed. setChecked does not emit clicked, so no editor
  // window opens here.
  const TActionFlags preset = gen_->PresetFlags();
  chkCreateIcon->setChecked(preset.CreateIconToLocalComputer);
  chkFullUninstall->setChecked(preset.FullUnistall);
  chkUpdateOtherDirectories->setChecked(preset.UpdateOtherDirectorie);
  if (ok) return;
  switch (gen_->State()) {
    case DetectState::Unreachable: ShowBox(this, Box::Error, MsgText(this, "msg12")); break;
    case DetectState::Failed: ShowBox(this, Box::Error, Q(gen_->LastError().text())); break;
    // Detected but not ok: after the message, QDialog::reject closes the window directly.
    case DetectState::Detected:  // past 99.99.99
      ShowBox(this, Box::Information, MsgText(this, "msg06") + " \r" + MsgText(this, "msg07"));
      QDialog::reject();
      break;
    default: ShowBox(this, Box::Information, Q(gen_->LastError().text())); break;
  }
}

// The remote directory shown always comes from the generator after it takes the three fields; it
// is never composed here.
void TfrmVersionIniGenerator::FieldsChanged() {
  gen_->SetVersionFields(S(edtMajorVersion->text()), S(edtMinorVersion->text()), S(edtSubVersion->text()));
  edtRemoteDir->setText(Q(gen_->RemoteDir()));
}

void TfrmVersionIniGenerator::chkRunUpdateAlwaysClick() {
  // The day count matters only when the update does not run on every start, so its three controls
  // are enabled exactly when the box is unticked.
  const bool days = !chkRunUpdateAlways->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{speDays, lblDays, lblRunAfter}) w->setEnabled(days);
}

void TfrmVersionIniGenerator::chkRebootAfterUpdateClick() {
  const bool on = chkRebootAfterUpdate->isChecked();
  for (auto* c : {chkForceReboot, chkQueryReboot, chkForceIfHung}) c->setEnabled(on);
  // Only Force reboot is cleared; Question to reboot and Force if hung keep their state while
  // disabled.
  if (!on) chkForceReboot->setChecked(false);
}

void TfrmVersionIniGenerator::chkShowReadmeFileAfterUpdateClick() {
  // Unticking returns at once and keeps any earlier readme name.
  if (!chkShowReadmeFileAfterUpdate->isChecked()) return;
  QFileDialog dialog(this, QString(), Q(main_.Console().UploadDir()),
                     "Text document (showed in notepad) (*.txt);;Richedit text (showed in wordpad) (*.rtf)");
  dialog.setObjectName("dlgReadme");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    // Only the file name is kept: picking /upload/docs/read.txt stores read.txt.
    readmeName_ = S(QFileInfo(dialog.selectedFiles().first()).fileName());
  } else {
    // Cancelling or choosing nothing forgets the earlier name and unticks the box.
    readmeName_.clear();
    chkShowReadmeFileAfterUpdate->setChecked(false);
  }
}

// Ticking a list's box opens its editor on the list the upload directory holds; the box stays
// ticked however the editor closes, and unticking keeps the list.
void TfrmVersionIniGenerator::chkRegImporterClick() {
  if (!chkRegImporter->isChecked()) return;
  TfrmRegistryKeyImporterAddRegFile editor(main_, this);
  editor.exec();
}

void TfrmVersionIniGenerator::chkDllOcxRegistratorClick() {
  if (!chkDllOcxRegistrator->isChecked()) return;
  TfrmRegiterDllOcxLibrary editor(main_, this);
  editor.exec();
}

void TfrmVersionIniGenerator::chkDeleteListClick() {
  if (!chkDeleteList->isChecked()) return;
  TfrmDeleteList editor(main_, this);
  editor.exec();
}

// The shortcuts and the uninstall choice live in their files in the upload directory, which
// their windows edit directly; the box stays ticked however the window closes.
void TfrmVersionIniGenerator::chkCreateIconClick() {
  if (!chkCreateIcon->isChecked()) return;
  // The icon editor takes the parent before the directory; the uninstall window below takes them
  // the other way round.
  TfrmIconCreator editor(main_, this, main_.Console().UploadDir());
  editor.exec();
}

void TfrmVersionIniGenerator::chkFullUninstallClick() {
  if (!chkFullUninstall->isChecked()) return;
  TfrmUninstallFromRemotePC editor(main_, main_.Console().UploadDir(), this);
  editor.exec();
}

// Reads the widgets as they stand: disabled boxes count, and days is sent even when runAlways is
// set.
GenerateRequest TfrmVersionIniGenerator::Request(const std::string& runFile, bool newClient) const {
  GenerateRequest r;
  r.header = S(edtIniHeader->text());
  r.newClient = newClient;
  r.runFile = runFile;
  r.runAlways = chkRunUpdateAlways->isChecked();
  r.days = speDays->value();
  TActionFlags& f = r.flags;
  f.QueryRebootAfterUpdate = chkQueryReboot->isChecked();
  f.RebootAfterUpdate = chkRebootAfterUpdate->isChecked();
  f.ForceRebootAfterUpdate = chkForceReboot->isChecked();
  f.ForceIfHungRebootAfterUpdate = chkForceIfHung->isChecked();
  f.RegistryKeyImporter = chkRegImporter->isChecked();
  f.OcxDllRegistrator = chkDllOcxRegistrator->isChecked();
  f.DeleteFileFromApplication = chkDeleteList->isChecked();
  f.DeleteAllDataBeforeUpdate = chkDeleteAllDataBeforeUpdate->isChecked();
  f.CreateIconToLocalComputer = chkCreateIcon->isChecked();
  f.FullUnistall = chkFullUninstall->isChecked();
  f.UpdateOtherDirectorie = chkUpdateOtherDirectories->isChecked();
  f.ShowReadmeFileAfterUpdate = chkShowReadmeFileAfterUpdate->isChecked();
  r.createCrcLog = chkCreateCRCLog->isChecked();
  r.readmeName = readmeName_;
  return r;
}

void TfrmVersionIniGenerator::btnGenerateClick() {
  // This method is public, so it checks busy_ and detectOk_ itself instead of relying on the
  // button being disabled.
  if (busy_ || !detectOk_) return;
  {
    // A ticked list without entries is refused before the questions.
    GenerateRequest lists = Request(main_.Console().RunFileName(), false);
    // This request exists only for CompleteLists and is discarded; the real one is built after the
    // run file is chosen.
    if (!gen_->CompleteLists(lists)) {
      ShowBox(this, Box::Warning, Q(gen_->LastError().text()));
      return;
    }
  }
  const bool newClient = AskYesNo(this, MsgText(this, "msg13"), "UpdateQOR", Box::Information, true);
  const std::string client = platform::ExeName("QORUpdateC");
  // A new client needs its executable in the upload directory. UploadDir and the name are joined
  // by plain concatenation.
  if (newClient && !platform::FileExists(main_.Console().UploadDir() + client)) {
    ShowBox(this, Box::Warning,
            MsgText(this, "msg02") + " " + Q(client) + " " + MsgText(this, "msg03") + " \n" + MsgText(this, "msg04"));
    return;
  }
  {
    TfrmBrowseUpdAppl runFile(main_, Q(defaultRunFile_));
    // Cancelling the run-file browser aborts generation; the request below takes the run file from
    // Console().RunFileName after the browser has closed.
    if (runFile.exec() != QDialog::Accepted) return;
  }
  const GenerateRequest request = Request(main_.Console().RunFileName(), newClient);
  // The checksum panel appears only for a CRC log, starting at 0; Generated hides it either way.
  if (request.createCrcLog) {
    prgWritingCRC->setValue(0);
    pnlCreateCheckSum->show();
  }
  SetBusy(true);
  TVersionGenerator* gen = gen_.get();
  auto ok = std::make_shared<bool>(false);
  // request is captured by value, so widget changes made during the run cannot reach the worker.
  RunOffThread(this, [gen, request, ok] { *ok = gen->Generate(request); }, [this, ok] { Generated(*ok); });
}

void TfrmVersionIniGenerator::Generated(bool ok) {
  SetBusy(false);
  pnlCreateCheckSum->hide();
  generateOk_ = ok;
  if (!ok) {
    const QString error = Q(gen_->LastError().text());
    main_.AddStatus("Failed: generating the version: " + error);
    // An error starting with the msg18 text closes the window after its box. One starting with
    // "Please fill" is shown as information, not as an error.
    const bool crcFailed = error.startsWith(MsgText(this, "msg18"));
    const bool fill = StartsWith(gen_->LastError().text(), "Please fill");
    ShowBox(this, fill ? Box::Information : Box::Error, error);
    if (crcFailed) QDialog::reject();
    return;
  }
  // The upload runs modally. The main window is told the remote directory and whether the upload
  // succeeded, and the generator is accepted either way.
  if (chkUploadAfterGenerate->isChecked()) {
    TfrmUploadData upload(main_, this);
    upload.exec();
    main_.VersionPublished(edtRemoteDir->text(), upload.Succeeded());
  }
  accept();
}

// --- Upload window ---------------------------------------------------------------------------

TfrmUploadData::TfrmUploadData(TfrmUpdateQOR& main, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), main_(main) {
  // The window flags give a title bar without a close button. Together with the empty reject, only
  // Finished closes this window.
  setObjectName("frmUploadData");
  setWindowTitle("Data uploading...");
  AddMessageLabels(this, kUploadForm, main.Msgs());
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  gbTransfer = new QGroupBox("Transfer", this);
  gbTransfer->setObjectName("gbTransfer");
  auto* form = new QFormLayout(gbTransfer);
  lblFrom = MakeLabel(gbTransfer, "lblFrom", QString());
  lblTo = MakeLabel(gbTransfer, "lblTo", QString());
  form->addRow(MakeLabel(gbTransfer, "lblFromCaption", "From:"), lblFrom);
  form->addRow(MakeLabel(gbTransfer, "lblToCaption", "To:"), lblTo);
  prgCurrentProgress = new QProgressBar(gbTransfer);
  prgCurrentProgress->setObjectName("prgCurrentProgress");
  prgCurrentProgress->setRange(0, 100);
  prgCurrentProgress->setValue(0);
  form->addRow(prgCurrentProgress);
  auto* total = MakeLabel(this, "lblTotalProgress", "Total progress:");
  prgTotalProgress = new QProgressBar(this);
  prgTotalProgress->setObjectName("prgTotalProgress");
  prgTotalProgress->setRange(0, 100);
  prgTotalProgress->setValue(0);
  // The rate over the last seconds and the time the rest of the upload takes at it.
  auto* rate = new QHBoxLayout;
  lblSpeed = MakeLabel(this, "lblSpeed", QString());
  lblTimeLeft = MakeLabel(this, "lblTimeLeft", QString());
  rate->addWidget(MakeLabel(this, "lblSpeedCaption", "Speed:"));
  rate->addWidget(lblSpeed, 1);
  rate->addWidget(MakeLabel(this, "lblTimeLeftCaption", "Time left:"));
  rate->addWidget(lblTimeLeft, 1);
  lblDescWait = MakeLabel(this, "lblDescWait", QString());
  lblDescWait->setAlignment(Qt::AlignCenter);
  QFont bold = lblDescWait->font();
  bold.setBold(true);
  lblDescWait->setFont(bold);
  lblDescWait->setStyleSheet("color: red");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbTransfer);
  layout->addWidget(total);
  layout->addWidget(prgTotalProgress);
  layout->addLayout(rate);
  layout->addWidget(lblDescWait);
  setFixedSize(420, 245);
  tmrWait = new QTimer(this);
  tmrWait->setObjectName("tmrWait");
  tmrWait->setInterval(500);
  connect(tmrWait, &QTimer::timeout, this, [this] {
    // The label alternates between red and its complement.
    const bool red = lblDescWait->styleSheet().contains("red");
    lblDescWait->setStyleSheet(red ? "color: #00ffff" : "color: red");
    // The rate and time left refresh on this half-second tick, not on each progress report.
    ShowRate();
  });
  // The timer runs from construction, before the upload starts; ShowRate does nothing until the
  // meter has captured a mode.
  tmrWait->start();
}

TfrmUploadData::~TfrmUploadData() = default;

void TfrmUploadData::reject() {}

void TfrmUploadData::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // started_ makes the upload start only once, even if the window is shown again.
  if (e->spontaneous() || started_) return;
  started_ = true;
  main_.PrepareForm(this, kUploadForm);
  QMetaObject::invokeMethod(this, &TfrmUploadData::ProgressUpdate, Qt::QueuedConnection);
}

void TfrmUploadData::ProgressUpdate() {
  TSpeedMeter* meter = main_.StartSpeedMeter();
  TConsole& console = main_.Console();
  // The upload never starts with incomplete configuration. upload_ is still null, so Finished
  // shows no second error box, and it also stops the meter just started.
  if (!console.CfgComplete()) {
    ShowBox(this, Box::Information, MsgText(this, "msg01"));
    Finished(false);
    return;
  }
  upload_ = std::make_unique<TUploadData>(console);
  upload_->confirmOverwrite = [this] {
    bool yes = false;
    // yes is captured by reference, so this relies on CallOnGui running the question before it
    // returns to the worker.
    CallOnGui(this, [&] { yes = AskYesNo(this, MsgText(this, "msg02"), "UpdateQOR", Box::Warning); });
    return yes;
  };
  upload_->onPhase = [this](const std::string& text) {
    PostToGui(this, [this, text] {
      const QString t = Q(text);
      if (t == MsgText(this, "msg05")) return;  // the box tells it
      lblDescWait->setText(t);
      // A phase whose text equals msg03 greys out the transfer group; any other phase re-enables
      // it.
      gbTransfer->setEnabled(t != MsgText(this, "msg03"));
    });
  };
  // Each report overwrites latest_ under the mutex, but only one ShowProgress stays queued until
  // it runs and clears progressPending_. A flood of reports therefore costs at most one pending
  // GUI update.
  upload_->onProgress = [this, meter](const UploadProgress& p) {
    meter->Feed(TSpeedMeter::kUpload, static_cast<std::int64_t>(p.doneBytes));
    std::lock_guard<std::mutex> lock(progressMutex_);
    latest_ = p;
    if (progressPending_) return;
    progressPending_ = true;
    PostToGui(this, [this] { ShowProgress(); });
  };
  running_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TUploadData* up = upload_.get();
  auto ok = std::make_shared<bool>(false);
  RunOffThread(this, [up, ok] { *ok = up->ProgressUpdate(); }, [this, ok] {
    QApplication::restoreOverrideCursor();
    running_ = false;
    // Draws the last stored report before Finished, whether or not a queued update has run.
    ShowProgress();
    Finished(*ok);
  });
}

void TfrmUploadData::ShowProgress() {
  UploadProgress p;
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    p = latest_;
    // Clearing the flag while still under the lock lets the next report queue a fresh update.
    progressPending_ = false;
  }
  if (p.count == 0) return;
  lblFrom->setText(Q(p.from));
  lblTo->setText(Q(p.to));
  // Bars count in ints: large files are shown in KiB.
  const int shift = p.fileSize > static_cast<std::uint64_t>(INT_MAX) ? 10 : 0;
  // The session counts a file's last byte only once the server confirmed it: the bar is full
  // only then.
  prgCurrentProgress->setRange(0, static_cast<int>(p.fileSize >> shift));
  // E.g. fileSize 3221225972 gives max 3145728, and fileBytes 3221225900 also shifts to 3145728;
  // the held 1 shows 3145727 until the last byte is confirmed.
  const int held = p.fileBytes < p.fileSize && shift ? 1 : 0;  // the KiB form would round up to full
  prgCurrentProgress->setValue(std::max(0, static_cast<int>(p.fileBytes >> shift) - held));
  // With 4 files the range is 0–3, and the bar is full at index 3.
  prgTotalProgress->setRange(0, static_cast<int>(p.count) - 1);
  prgTotalProgress->setValue(static_cast<int>(p.index));
}

void TfrmUploadData::ShowRate() {
  const TSpeedMeter* meter = main_.SpeedMeter();
  if (!meter || !meter->ModeCaptured.load()) return;
  std::uint64_t left = 0;
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    // Remaining bytes are clamped at 0 when the done count passes the total.
    left = latest_.totalBytes > latest_.doneBytes ? latest_.totalBytes - latest_.doneBytes : 0;
  }
  lblSpeed->setText(Q(TSpeedMeter::FormatRate(meter->Speed)));
  lblTimeLeft->setText(Q(TSpeedMeter::FormatTimeLeft(meter->SecondsLeft(left))));
}

void TfrmUploadData::Finished(bool ok) {
  tmrWait->stop();
  lblDescWait->hide();
  if (TSpeedMeter* meter = main_.SpeedMeter()) {
    meter->Stop();
    // The final rate is drawn from the stopped meter before StopSpeedMeter is called.
    ShowRate();
  }
  main_.StopSpeedMeter();
  succeeded_ = ok;
  if (ok) ShowBox(this, Box::Information, MsgText(this, "msg05"));
  else if (upload_ && !upload_->Cancelled()) ShowBox(this, Box::Error, Q(upload_->LastError().text()));
  // done closes the window directly, because reject is empty; Succeeded then reports ok.
  done(ok ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace qor::console::gui
