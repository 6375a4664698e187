/*
 * Builds the dialog that prepares a new installation. It chooses whether updates run at every
 * start or only after a number of days, and it takes the run file through the controls from
 * AddRunFileControls. On OK the console first checks the run-file name, and a refusal keeps the
 * dialog open. Then the console creates the files with the chosen options; a failure there is
 * reported but the dialog still closes.
 */
#include "console/gui/frm_create_init_ver_file.h"

#include <QShowEvent>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "console/gui/form_support.h"
#include "console/gui/frm_choise_application.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"

namespace qor::console::gui {

TfrmCreateInitVerFile::TfrmCreateInitVerFile(TfrmUpdateQOR& main) : QDialog(&main), main_(main) {
  setObjectName("frmCreateInitVerFile");
  setWindowTitle("Create init ver file - 0.0.0");
  AddMessageLabels(this, kInitFileForm, main.Msgs());
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  auto* layout = new QVBoxLayout(this);
  chkRunUpdateAlways = MakeCheck(this, "chkRunUpdateAlways", "Run update always after start");
  chkRunUpdateAlways->setToolTip("Run update always after start updated programme");
  lblRunAfter = MakeLabel(this, "lblRunAfter", "Run after:");
  speDays = MakeSpin(this, "speDays", 1, 77);
  lblDays = MakeLabel(this, "lblDays", "days");
  auto* days = new QHBoxLayout;
  days->addWidget(chkRunUpdateAlways);
  days->addStretch();
  days->addWidget(lblRunAfter);
  days->addWidget(speDays);
  days->addWidget(lblDays);
  layout->addLayout(days);
  edtExeName = AddRunFileControls(this, layout, Q(main.Console().UploadDir()));
  auto* btnOk = MakeButton(this, "btnOk", "&OK");
  btnOk->setDefault(true);
  auto* btnCancel = MakeButton(this, "btnCancel", "&Cancel");
  auto* btnHelp = MakeButton(this, "btnHelp", "&Help");
  layout->addStretch();
  layout->addLayout(ButtonRow({btnOk, btnCancel, btnHelp}));
  setFixedSize(400, 200);
  connect(chkRunUpdateAlways, &QCheckBox::clicked, this, &TfrmCreateInitVerFile::chkRunUpdateAlwaysClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmCreateInitVerFile::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(10); });
  // Running the handler once makes the days controls match the initially unchecked box, so they
  // start enabled.
  chkRunUpdateAlwaysClick();
}

void TfrmCreateInitVerFile::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only program-started shows prepare the form's texts.
  if (!e->spontaneous()) main_.PrepareForm(this, kInitFileForm);
}

void TfrmCreateInitVerFile::chkRunUpdateAlwaysClick() {
  // The day count matters only when updates do not run at every start.
  const bool days = !chkRunUpdateAlways->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{lblRunAfter, speDays, lblDays}) w->setEnabled(days);
}

void TfrmCreateInitVerFile::btnOkClick() {
  TConsole& console = main_.Console();
  const std::string field = S(edtExeName->text());
  if (!console.SetRunFileName(field, kInitFileForm)) {
    ShowBox(this, Box::Information, MsgText(this, "msg01"));
    return;
  }
  // Writes both files and tells msg13 on success.
  if (!console.CreateInitVerFile(field, chkRunUpdateAlways->isChecked(), speDays->value()))
    ShowBox(this, Box::Error, Q(console.LastError().text()));
  accept();
}

}  // namespace qor::console::gui
