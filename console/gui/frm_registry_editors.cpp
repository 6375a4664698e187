/*
 * Three dialogs for the registry lists of the upload directory: one edits the list of .reg files
 * to import, one edits the list of DLL/OCX files to register together with the systems each is
 * meant for, and a small selector supplies that system mask. Each editor loads its list into list_
 * on a program-requested show, rebuilds the visible list from list_ after every Add or Remove
 * through Fill, and saves only from btnExitClick, which Esc also reaches. The unnamed helpers
 * build the list group, run the file dialog and guard Remove.
 */
#include "console/gui/frm_registry_editors.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "console/core/list_editors.h"
#include "console/core/messages.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"

namespace qor::console::gui {

namespace {

// The list in its group box with the editor's buttons beside it.
QListWidget* ListGroup(QDialog* form, QVBoxLayout* layout, const char* group, const QString& title, const char* list,
                       std::initializer_list<QPushButton*> buttons) {
  auto* box = new QGroupBox(title, form);
  box->setObjectName(group);
  auto* l = new QListWidget(box);
  l->setObjectName(list);
  auto* side = new QVBoxLayout;
  // Each button the caller made is reparented into the group box, so it lives and is laid out
  // inside the frame; the stretch below pushes the buttons to the top.
  for (auto* b : buttons) {
    b->setParent(box);
    side->addWidget(b);
  }
  side->addStretch();
  auto* row = new QHBoxLayout(box);
  row->addWidget(l, 1);
  row->addLayout(side);
  // Stretch 1 gives the group box all spare height of the dialog, above the button row added
  // later.
  layout->addWidget(box, 1);
  return l;
}

// The file dialog of an editor's Add: starts in the upload directory; empty when cancelled.
std::string ChooseFile(QWidget* parent, const std::string& dir, const QString& filter) {
  QFileDialog dialog(parent, QString(), Q(dir), filter);
  dialog.setObjectName("dlgOpen");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Cancelling and accepting with nothing selected both yield an empty string, which every caller
  // treats as no choice.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return S(dialog.selectedFiles().first());
}

// Remove: the question, then the row; the information box without one.
template <class T>
bool RemoveRow(QWidget* form, std::vector<T>& list, int row) {
  // The negative test runs first, so a current row of -1 (no row) is caught before the size_t cast
  // could turn it into a huge value.
  if (row < 0 || static_cast<std::size_t>(row) >= list.size()) {
    ShowBox(form, Box::Information, kSelectFileInList);
    return false;
  }
  // Declining leaves list untouched and returns false, so the caller skips its Fill.
  if (!AskYesNo(form, kRemoveFromListQuestion)) return false;
  RemoveListRow(list, row);
  return true;
}

}  // namespace

// --- Registry-file editor --------------------------------------------------------------------

TfrmRegistryKeyImporterAddRegFile::TfrmRegistryKeyImporterAddRegFile(TfrmUpdateQOR& main, QWidget* parent)
    : QDialog(parent), main_(main), uploadDir_(main.Console().UploadDir()) {
  // The same constant is passed to PrepareForm on show, so both places must keep naming the form
  // alike.
  setObjectName(kRegistryEditorForm);
  setWindowTitle("Add registry file to registry importer");
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  auto* layout = new QVBoxLayout(this);
  btnAddFile = MakeButton(this, "btnAddFile", "&Add file to reg imp.");
  btnRemove = MakeButton(this, "btnRemove", "&Remove from imp.");
  lstImportList = ListGroup(this, layout, "gbImportList", "File on import to registry", "lstImportList",
                            {btnAddFile, btnRemove});
  btnExit = MakeButton(this, "btnExit", "&Exit");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  layout->addLayout(ButtonRow({btnExit, btnHelp}));
  setFixedSize(460, 280);
  connect(btnAddFile, &QPushButton::clicked, this, &TfrmRegistryKeyImporterAddRegFile::btnAddFileClick);
  connect(btnRemove, &QPushButton::clicked, this, &TfrmRegistryKeyImporterAddRegFile::btnRemoveClick);
  connect(btnExit, &QPushButton::clicked, this, &TfrmRegistryKeyImporterAddRegFile::btnExitClick);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(12); });
}

void TfrmRegistryKeyImporterAddRegFile::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored; returning there means only a show the program requests reloads the list, so unsaved
  // edits are not replaced.
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kRegistryEditorForm);
  std::string error;
  // On a load failure the error is shown and Fill still runs with whatever list_ holds.
  if (!LoadRegImpList(uploadDir_, &list_, &error)) ShowBox(this, Box::Error, Q(error));
  Fill();
}

void TfrmRegistryKeyImporterAddRegFile::Fill() {
  lstImportList->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const auto& e : list_) lstImportList->addItem(new QListWidgetItem(icon, Q(e)));
}

void TfrmRegistryKeyImporterAddRegFile::btnAddFileClick() {
  const std::string file = ChooseFile(this, uploadDir_, "Registry file (*.reg)");
  if (file.empty()) return;
  // A non-empty result is AddRegFile's refusal message; it is shown as information, and the list
  // is redrawn either way.
  const std::string refused = AddRegFile(list_, file);
  if (!refused.empty()) ShowBox(this, Box::Information, Q(refused));
  Fill();
}

void TfrmRegistryKeyImporterAddRegFile::btnRemoveClick() {
  if (RemoveRow(this, list_, lstImportList->currentRow())) Fill();
}

void TfrmRegistryKeyImporterAddRegFile::btnExitClick() {
  std::string error;
  // Exit is the only place that saves; on failure the dialog is not accepted, so Exit can be
  // pressed again.
  if (!SaveRegImpList(uploadDir_, list_, &error)) {
    ShowBox(this, Box::Error, Q(error));  // the list stays in the window
    return;
  }
  accept();
}

// QDialog's own Escape handling would reject without saving; routing Escape to btnExitClick saves
// first.
void TfrmRegistryKeyImporterAddRegFile::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) btnExitClick();  // Esc leaves as Exit does
  else QDialog::keyPressEvent(e);
}

// --- DLL/OCX editor --------------------------------------------------------------------------

TfrmRegiterDllOcxLibrary::TfrmRegiterDllOcxLibrary(TfrmUpdateQOR& main, QWidget* parent)
    : QDialog(parent), main_(main), uploadDir_(main.Console().UploadDir()) {
  setObjectName(kDllOcxEditorForm);
  setWindowTitle("Dll and OCX server registrator");
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  auto* layout = new QVBoxLayout(this);
  btnAddFile = MakeButton(this, "btnAddFile", "&Add file to reg imp.");
  btnRemove = MakeButton(this, "btnRemove", "&Remove from imp.");
  lstRegisteringList = ListGroup(this, layout, "gbRegisteringList", "File to registring", "lstRegisteringList",
                                 {btnAddFile, btnRemove});
  txtOSType = MakeLabel(this, "txtOSType", QString());
  txtOSType->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(txtOSType);
  btnExit = MakeButton(this, "btnExit", "&Exit");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  layout->addLayout(ButtonRow({btnExit, btnHelp}));
  setFixedSize(480, 300);
  connect(btnAddFile, &QPushButton::clicked, this, &TfrmRegiterDllOcxLibrary::btnAddFileClick);
  connect(btnRemove, &QPushButton::clicked, this, &TfrmRegiterDllOcxLibrary::btnRemoveClick);
  connect(btnExit, &QPushButton::clicked, this, &TfrmRegiterDllOcxLibrary::btnExitClick);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(13); });
  // A row click shows that entry's system mask; Fill and Remove clear the label because the rows
  // it referred to may have changed.
  connect(lstRegisteringList, &QListWidget::itemClicked, this, &TfrmRegiterDllOcxLibrary::RowClicked);
}

void TfrmRegiterDllOcxLibrary::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kDllOcxEditorForm);
  std::string error;
  if (!LoadDllOcxList(uploadDir_, &list_, &error)) ShowBox(this, Box::Error, Q(error));
  Fill();
}

void TfrmRegiterDllOcxLibrary::Fill() {
  lstRegisteringList->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const auto& e : list_) lstRegisteringList->addItem(new QListWidgetItem(icon, Q(e.path)));
  txtOSType->clear();
}

void TfrmRegiterDllOcxLibrary::RowClicked() {
  const int row = lstRegisteringList->currentRow();
  // The row equals the index into list_ because Fill adds exactly one item per entry, in list_
  // order.
  if (row >= 0 && static_cast<std::size_t>(row) < list_.size()) txtOSType->setText(Q(OsMaskText(list_[row].osMask)));
}

void TfrmRegiterDllOcxLibrary::btnAddFileClick() {
  const std::string file = ChooseFile(this, uploadDir_, "Dll and OCX library (*.dll *.ocx)");
  if (file.empty()) return;
  // The selector can only be left through OK, so the mask read after exec is the one the user
  // confirmed; untouched, all three boxes stay checked.
  TfrmOcxDllRegOSSelector os(main_, this);
  os.exec();
  // Unlike AddRegFile, AddDllOcx also gets the upload directory; its refusal message is shown the
  // same way.
  const std::string refused = AddDllOcx(list_, file, uploadDir_, os.OsMask());
  if (!refused.empty()) ShowBox(this, Box::Information, Q(refused));
  Fill();
}

void TfrmRegiterDllOcxLibrary::btnRemoveClick() {
  if (RemoveRow(this, list_, lstRegisteringList->currentRow())) Fill();
  // Cleared even when nothing was removed.
  txtOSType->clear();
}

void TfrmRegiterDllOcxLibrary::btnExitClick() {
  std::string error;
  if (!SaveDllOcxList(uploadDir_, list_, &error)) {
    ShowBox(this, Box::Error, Q(error));
    return;
  }
  accept();
}

void TfrmRegiterDllOcxLibrary::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) btnExitClick();
  else QDialog::keyPressEvent(e);
}

// --- OS selector -----------------------------------------------------------------------------

TfrmOcxDllRegOSSelector::TfrmOcxDllRegOSSelector(TfrmUpdateQOR& main, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), main_(main) {
  setObjectName(kOsSelectorForm);
  setWindowTitle("Chooise OS");
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  auto* box = new QGroupBox("Chooise OS whereunder installing ocx/dll", this);
  box->setObjectName("gbOS");
  // All three start checked, so OK without changes yields the mask OsMaskOf builds from three true
  // values.
  chkWindows9x = MakeCheck(box, "chkWindows9x", "Windows 95/98/ME", true);
  chkWindowsNT = MakeCheck(box, "chkWindowsNT", "Windows NT4", true);
  chkWindowsHigh = MakeCheck(box, "chkWindowsHigh", "Windows 2000/XP/2003 or higher", true);
  auto* checks = new QVBoxLayout(box);
  for (auto* c : {chkWindows9x, chkWindowsNT, chkWindowsHigh}) checks->addWidget(c);
  BitBtn1 = MakeButton(this, "BitBtn1", "&OK");
  BitBtn1->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addLayout(ButtonRow({BitBtn1}));
  setFixedSize(380, 190);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmOcxDllRegOSSelector::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kOsSelectorForm);
}

// Escape and every other reject leave the dialog open, so accept from OK is the way out.
void TfrmOcxDllRegOSSelector::reject() {}

int TfrmOcxDllRegOSSelector::OsMask() const {
  // Read by the caller after exec returns; the dialog object still exists because it lives on the
  // caller's stack.
  return OsMaskOf(chkWindows9x->isChecked(), chkWindowsNT->isChecked(), chkWindowsHigh->isChecked());
}

}  // namespace qor::console::gui
