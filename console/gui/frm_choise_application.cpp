/*
 * Builds two modal dialogs owned by the main form, plus a run-file row that both of them use. The
 * shortcut dialog lists the application captions supplied by the main form. It adds a shortcut by
 * name or removes the selected one through the console. After each change it reloads the main
 * form's application list and then refills its own list from the captions. The run-file dialog and
 * the new-installation dialog both get their note, field and browse button from
 * AddRunFileControls, whose file dialog is narrowed by OfferPrograms and ProgramsOnly. The
 * run-file dialog closes only once the console accepts the typed name.
 */
#include "console/gui/frm_choise_application.h"

#include <QShowEvent>
#include <QApplication>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "common/text.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"

namespace qor::console::gui {

TfrmChoiseApplication::TfrmChoiseApplication(TfrmUpdateQOR& main) : QDialog(&main), main_(main) {
  setObjectName("frmChoiseApplication");
  setWindowTitle("Manage application shortcut");
  // Message texts for kChooserForm are attached here; the click handlers later read them by key
  // through MsgText.
  AddMessageLabels(this, kChooserForm, main.Msgs());
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  auto* gbShortcut = new QGroupBox("Shortcut", this);
  gbShortcut->setObjectName("gbShortcut");
  lstShortcut = new QListWidget(gbShortcut);
  lstShortcut->setObjectName("lstShortcut");
  btnAdd = MakeButton(gbShortcut, "btnAdd", "&Add new shortcut");
  btnRemove = MakeButton(gbShortcut, "btnRemove", "&Remove shortcut");
  auto* side = new QVBoxLayout;
  side->addWidget(btnAdd);
  side->addWidget(btnRemove);
  side->addStretch();
  auto* g = new QHBoxLayout(gbShortcut);
  g->addWidget(lstShortcut, 1);
  g->addLayout(side);
  btnOk = MakeButton(this, "btnOk", "&OK");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  auto* buttons = ButtonRow({btnOk, btnHelp});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbShortcut);
  layout->addLayout(buttons);
  setFixedSize(380, 250);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmChoiseApplication::btnAddClick);
  connect(btnRemove, &QPushButton::clicked, this, &TfrmChoiseApplication::btnRemoveClick);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(9); });
}

// Spontaneous show events come from the window system, for example when the dialog is restored
// after being minimized. Only shows started by the program re-run PrepareForm and refill the list,
// so restoring the window keeps the current selection.
void TfrmChoiseApplication::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kChooserForm);
  lstShortcut->clear();
  lstShortcut->addItems(main_.ApplicationCaptions());
  // With at least one caption, the first row is selected so that Remove has a target. With an
  // empty list, Remove is disabled, and this method does not enable it again.
  if (lstShortcut->count() > 0) lstShortcut->setCurrentRow(0);
  else btnRemove->setEnabled(false);
}

// Asks for a name in a prefilled input box and adds a shortcut through the console. The list is
// then rebuilt with the new shortcut's row selected.
void TfrmChoiseApplication::btnAddClick() {
  QInputDialog input(this);
  input.setObjectName("dlgInputShortcut");
  input.setWindowTitle(MsgText(this, "msg01"));
  input.setLabelText(MsgText(this, "msg02"));
  input.setTextValue("Aplication name");
  if (input.exec() != QDialog::Accepted) return;
  const std::string answer = S(input.textValue());
  std::string blanksOut;
  for (char c : answer)
    if (c != ' ') blanksOut += c;
  // Cancel, an empty answer, the unchanged prefilled text, or an answer of spaces only all add
  // nothing. For example, "   " leaves blanksOut empty. Only the space character is stripped, so a
  // tab counts as content.
  if (answer.empty() || answer == "Aplication name" || blanksOut.empty()) return;
  TConsole& console = main_.Console();
  std::string name;
  // AddShortcut reports the stored name through name. On failure the console's last error is shown
  // and the list stays as it was.
  if (!console.AddShortcut(answer, &name)) {
    ShowBox(this, Box::Error, Q(console.LastError().text()));
    return;
  }
  const auto names = console.Applications();
  int pos = 0;
  // The loop keeps the last index whose entry equals name. If no entry matches, pos stays 0, so
  // the first row is selected.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) pos = static_cast<int>(i);
  main_.LoadApplications(pos);
  console.LoadCfg();
  lstShortcut->clear();
  lstShortcut->addItems(main_.ApplicationCaptions());
  // The row index comes from Applications(), so this selection lands on the right caption only
  // while ApplicationCaptions() lists entries in the same order.
  lstShortcut->setCurrentRow(pos);
  // A shortcut now exists, so Remove becomes usable even if an earlier empty list had disabled it.
  btnRemove->setEnabled(true);
}

// Removes the selected shortcut after two questions. Answering No to the first one aborts. The
// second answer only decides whether the shortcut's data is deleted as well.
void TfrmChoiseApplication::btnRemoveClick() {
  auto* item = lstShortcut->currentItem();
  if (!item) return;
  const QString name = item->text();
  if (!AskYesNo(this, MsgText(this, "msg03") + " " + name + " " + MsgText(this, "msg04"))) return;
  const bool deleteData = AskYesNo(this, MsgText(this, "msg006"), "UpdateQOR", Box::Warning);
  TConsole& console = main_.Console();
  // The wait cursor covers only the removal call. It is restored before any error box appears, so
  // the box does not show a busy cursor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = console.RemoveShortcut(S(name), deleteData);
  QApplication::restoreOverrideCursor();
  // A failed removal still falls through to the reload, so the list shows whatever shortcuts
  // remain.
  if (!ok) ShowBox(this, Box::Error, Q(console.LastError().text()));
  main_.LoadApplications(-1);
  lstShortcut->clear();
  lstShortcut->addItems(main_.ApplicationCaptions());
  if (lstShortcut->count() > 0) lstShortcut->setCurrentRow(0);
  else btnRemove->setEnabled(false);
}

// The platform's programs first (on Windows by their extension, elsewhere files marked
// executable, whatever their name); all files as the second choice.
class ProgramsOnly : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  // invalidateFilter re-runs filterAcceptsRow on every row, so switching the filter in the dialog
  // takes effect immediately.
  void SetOn(bool on) {
    on_ = on;
    invalidateFilter();
  }

 protected:
  // Directories always pass so the user can still navigate. Files pass only when executable. When
  // the filter is off, or the source is not a QFileSystemModel, every row passes.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!on_ || !files) return true;
    const QModelIndex index = files->index(row, 0, parent);
    return files->isDir(index) || files->fileInfo(index).isExecutable();
  }

 private:
  // Starts on because the programs filter is the first name filter, which the dialog selects by
  // default.
  bool on_ = true;
};

static void OfferPrograms(QFileDialog& dialog) {
  const QString all = "All files (*)";
#ifdef _WIN32
  dialog.setNameFilters({"Run file (*.exe *.com *.bat *.lnk)", all});
#else
  // The pattern matches every name. Only ProgramsOnly narrows the list, to executable files.
  const QString programs = "Programs (*)";
  dialog.setNameFilters({programs, all});
  // The proxy is parented to the dialog and is destroyed with it.
  auto* proxy = new ProgramsOnly(&dialog);
  dialog.setProxyModel(proxy);
  // Only the exact programs string turns the proxy on. Choosing "All files (*)" turns it off.
  QObject::connect(&dialog, &QFileDialog::filterSelected, proxy,
                   [proxy, programs](const QString& filter) { proxy->SetOn(filter == programs); });
#endif
}

QLineEdit* AddRunFileControls(QWidget* parent, QVBoxLayout* layout, const QString& browseDir) {
  auto* note = new QLabel(
      "If application exe file is in other dir as QORUpdateC.exe, write relative path to exe file. "
      "Example: \\bin\\meapp.exe",
      parent);
  note->setObjectName("lblNote");
  note->setWordWrap(true);
  note->setStyleSheet("color: maroon");
  auto* label = MakeLabel(parent, "lblExeName", "Exe name for updated application:");
  auto* edit = new QLineEdit("meapp.exe", parent);
  edit->setObjectName("edtExeName");
  auto* browse = MakeButton(parent, "btnBrowse", "...");
  browse->setFixedWidth(28);
  // browseDir is captured by value, so every browse opens in the directory given when the controls
  // were built.
  QObject::connect(browse, &QPushButton::clicked, parent, [parent, edit, browseDir] {
    QFileDialog dialog(parent, QString(), browseDir);
    dialog.setObjectName("dlgRunFile");
    // Qt applies a proxy model only in its own non-native file dialog, so this option must be set
    // before OfferPrograms.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    OfferPrograms(dialog);
    // Only the file name is kept. For example, picking .../bin/meapp.exe writes "meapp.exe", so a
    // relative path like the one in the note has to be typed by hand.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      edit->setText(QFileInfo(dialog.selectedFiles().first()).fileName());
  });
  auto* row = new QHBoxLayout;
  row->addWidget(edit);
  row->addWidget(browse);
  layout->addWidget(note);
  layout->addWidget(label);
  layout->addLayout(row);
  return edit;
}

TfrmBrowseUpdAppl::TfrmBrowseUpdAppl(TfrmUpdateQOR& main, const QString& defaultRunFile)
    : QDialog(&main), main_(main), default_(defaultRunFile) {
  setObjectName("frmBrowseUpdAppl");
  setWindowTitle("Run file chooiser");
  AddMessageLabels(this, kRunFileForm, main.Msgs());
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  auto* gbSet = new QGroupBox("Set", this);
  gbSet->setObjectName("gbSet");
  auto* g = new QVBoxLayout(gbSet);
  // The browse button starts in the console's upload directory.
  edtExeName = AddRunFileControls(gbSet, g, Q(main.Console().UploadDir()));
  auto* btnOk = MakeButton(this, "btnOk", "&OK");
  btnOk->setDefault(true);
  auto* btnCancel = MakeButton(this, "btnCancel", "&Cancel");
  auto* btnHelp = MakeButton(this, "btnHelp", "&Help");
  auto* buttons = ButtonRow({btnOk, btnCancel, btnHelp});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbSet);
  layout->addLayout(buttons);
  setFixedSize(380, 200);
  connect(btnOk, &QPushButton::clicked, this, &TfrmBrowseUpdAppl::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(14); });
}

void TfrmBrowseUpdAppl::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kRunFileForm);
  // Each program-started show resets the field to the default, discarding any text typed before
  // the dialog was last closed.
  edtExeName->setText(default_);
}

// If the console refuses the name, msg01 is shown and the dialog stays open for another try. It
// closes only after SetRunFileName succeeds.
void TfrmBrowseUpdAppl::btnOkClick() {
  if (!main_.Console().SetRunFileName(S(edtExeName->text()), kRunFileForm)) {
    ShowBox(this, Box::Information, MsgText(this, "msg01"));
    return;
  }
  accept();
}

}  // namespace qor::console::gui
