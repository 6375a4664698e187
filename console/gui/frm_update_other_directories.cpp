/*
 * Provides the dialogs for extra-directory threads, each thread being a GUID with files and
 * destination directories: a thread list, an editor for one thread, a file chooser, a directory
 * chooser, a GUID chooser for undo, and a progress window that builds or undoes the staged
 * structure. Each dialog holds its own TOtherDirectories over the console's upload directory.
 * After every change it reloads its lists from that object instead of editing list items in place.
 * The thread list opens the editor and the progress window modally, the editor opens the two
 * choosers, and the progress window in undo mode opens the GUID chooser before its work runs off
 * the window's thread.
 */
#include "console/gui/frm_update_other_directories.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "common/text.h"
#include "console/core/messages.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_fleet_support.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"
#include "platform/files.h"

namespace qor::console::gui {

namespace {

// Item texts hold only names; handlers read this full path back when opening a folder or adding an
// entry.
constexpr int kPathRole = Qt::UserRole + 1;  // an item's full local path

// The added language button passes the form to DumpFormTexts with Lang/English.lng.
void AddDumpButton(QWidget* form) {
  QObject::connect(AddLanguageButton(form), &QPushButton::clicked, form,
                   [form] { DumpFormTexts(form, "Lang/English.lng"); });
}

// Fills a list with the folders (and files) of folder, folders first; each item carries its
// full path.
void ListFolder(QListWidget* list, const QString& folder, bool filesToo) {
  list->clear();
  const QIcon folderIcon = list->style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon fileIcon = list->style()->standardIcon(QStyle::SP_FileIcon);
  // Hidden entries are listed and the . and .. entries left out. Files appear only when filesToo
  // is set; the directory chooser passes false and sees folders only.
  const QDir::Filters filter = (filesToo ? QDir::AllEntries : QDir::Dirs) | QDir::NoDotAndDotDot | QDir::Hidden;
  // Folders come first, then names compared without case, so "b.txt" follows "A.txt".
  for (const QFileInfo& info : QDir(folder).entryInfoList(filter, QDir::DirsFirst | QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(info.isDir() ? folderIcon : fileIcon, info.fileName());
    // Stored absolute and with native separators.
    item->setData(kPathRole, QDir::toNativeSeparators(info.absoluteFilePath()));
    list->addItem(item);
  }
}

// Expects a folder with a trailing delimiter. It drops that delimiter, then cuts after the last
// separator: "C:\a\b\" gives inner "C:\a\b" and cut 4, so the result is "C:\a\". "C:\" gives inner
// "C:" with no separator, so the result is the empty string, which the directory chooser treats as
// the drives list.
std::string ParentFolder(const std::string& folder) {
  const std::string inner = folder.substr(0, folder.size() - 1);
  const size_t cut = inner.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : inner.substr(0, cut + 1);
}

// A flag cell: a check mark for 1, an empty box for 0. The list does not toggle it by itself;
// a click on the cell writes the record and the list is loaded again.
void SetFlagCell(QTreeWidgetItem* item, int column, bool on) { item->setCheckState(column, on ? Qt::Checked : Qt::Unchecked); }

// A list of a thread's records: the path takes the room the flag columns leave, and each flag
// column is as wide as its caption in the window's language.
QTreeWidget* MakeRecordList(QWidget* form, QWidget* parent, const char* name, std::initializer_list<ListColumn> columns) {
  QTreeWidget* list = MakeComputerList(form, parent, name, columns);
  QHeaderView* header = list->header();
  // The editor's handlers pass an item's position in the list as the record index, so clicks on
  // the header, which could reorder rows, are turned off.
  header->setSectionsClickable(false);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  // Every column after the first fits its caption, and column 0 takes what remains.
  for (int i = 1; i < list->columnCount(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
  return list;
}

// The chooser enables or disables the button depending on whether there is a level above.
QToolButton* MakeBackButton(QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName("btnBack");
  b->setIcon(parent->style()->standardIcon(QStyle::SP_FileDialogToParent));
  b->setToolTip("Back");
  return b;
}

}  // namespace

// --- Thread list -----------------------------------------------------------------------------

TfrmUpdateOtherDirectories::TfrmUpdateOtherDirectories(TfrmUpdateQOR& main, QWidget* parent)
    : QDialog(parent), main_(main), dirs_(main.Console().UploadDir()) {
  setObjectName(kThreadListForm);
  setWindowTitle("Update other directories");
  AddMessageLabels(this, kThreadListForm, main.Msgs());
  AddDumpButton(this);
  auto* box = new QGroupBox("Dir to update", this);
  box->setObjectName("gbDirToUpdate");
  lstDirToUpdate = MakeComputerList(this, box, "lstDirToUpdate",
                                    {{"colDestinationPath", "Destination path"}, {"colFiles", "Files"}, {"colGUID", "GUID"}});
  // Clicks on the header are turned off here too, so the rows keep the order given by Rows().
  lstDirToUpdate->header()->setSectionsClickable(false);
  lstDirToUpdate->setColumnWidth(0, 200);
  lstDirToUpdate->setColumnWidth(1, 200);  // the GUID takes the rest, whole
  auto* inBox = new QVBoxLayout(box);
  inBox->addWidget(lstDirToUpdate);
  btnAddUpdateDir = MakeButton(this, "btnAddUpdateDir", "&Add");
  btnEditUpdateDir = MakeButton(this, "btnEditUpdateDir", "&Edit");
  btnRemoveUpdateDir = MakeButton(this, "btnRemoveUpdateDir", "&Remove");
  BitBtn1 = MakeButton(this, "BitBtn1", "&Undo move file");
  btnOK = MakeButton(this, "btnOK", "&Done");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box, 1);
  auto* row = new QHBoxLayout;
  for (auto* b : {btnAddUpdateDir, btnEditUpdateDir, btnRemoveUpdateDir}) row->addWidget(b);
  row->addStretch();
  row->addWidget(BitBtn1);
  row->addWidget(btnOK);
  layout->addLayout(row);
  // Fixed, so only the GUID column changes width with the text.
  setFixedSize(760, 340);
  connect(btnAddUpdateDir, &QPushButton::clicked, this, &TfrmUpdateOtherDirectories::btnAddUpdateDirClick);
  connect(btnEditUpdateDir, &QPushButton::clicked, this, &TfrmUpdateOtherDirectories::btnEditUpdateDirClick);
  // Activating a row, by double-click or Enter, edits it like the Edit button.
  connect(lstDirToUpdate, &QTreeWidget::itemActivated, this, &TfrmUpdateOtherDirectories::btnEditUpdateDirClick);
  connect(btnRemoveUpdateDir, &QPushButton::clicked, this, &TfrmUpdateOtherDirectories::btnRemoveUpdateDirClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TfrmUpdateOtherDirectories::BitBtn1Click);
  connect(btnOK, &QPushButton::clicked, this, &TfrmUpdateOtherDirectories::btnOKClick);
}

void TfrmUpdateOtherDirectories::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Each programmatic show reloads the rows; window-system shows leave the list as it is.
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kThreadListForm);
  Fill();
}

void TfrmUpdateOtherDirectories::Fill() {
  // The destinations and files columns show the row's text as given. The tooltips hold the full
  // text for cells too narrow to show it.
  lstDirToUpdate->clear();
  for (const ThreadRow& r : dirs_.Rows()) {
    auto* item = new QTreeWidgetItem(lstDirToUpdate, QStringList{Q(r.destinations), Q(r.files), Q(r.guid)});
    item->setToolTip(0, Q(r.destinations));
    item->setToolTip(1, Q(r.files));
  }
  // The first row is made current, so Edit and Remove have a target without a click.
  if (lstDirToUpdate->topLevelItemCount() > 0) lstDirToUpdate->setCurrentItem(lstDirToUpdate->topLevelItem(0));
}

std::string TfrmUpdateOtherDirectories::SelectedGuid() const {
  const QTreeWidgetItem* item = lstDirToUpdate->currentItem();
  // The GUID is read from column 2. An empty string means no current row, and every caller stops
  // on it.
  return item ? S(item->text(2)) : std::string();
}

void TfrmUpdateOtherDirectories::btnAddUpdateDirClick() {
  // An empty GUID makes the editor create a new thread. The list is refilled whatever the editor
  // returns.
  TfrmFilesDirectoriesSelector editor(main_, this, std::string());
  editor.exec();
  Fill();
}

void TfrmUpdateOtherDirectories::btnEditUpdateDirClick() {
  const std::string guid = SelectedGuid();
  if (guid.empty()) return;
  TfrmFilesDirectoriesSelector editor(main_, this, guid);
  editor.exec();
  Fill();
  dirs_.PruneStaging(guid);  // a file taken out of the thread leaves its staged copy too
}

void TfrmUpdateOtherDirectories::btnRemoveUpdateDirClick() {
  const std::string guid = SelectedGuid();
  // Nothing happens without a current row and a Yes to msg01.
  if (guid.empty() || !AskYesNo(this, MsgText(this, "msg01"))) return;
  const bool removed = dirs_.RemoveThread(guid);
  // The list is refilled whether or not the removal worked, so it shows what the store holds.
  Fill();
  if (removed) ShowBox(this, Box::Information, MsgText(this, "msg02"));
  else ShowBox(this, Box::Error, Q(dirs_.LastError().text()));
}

void TfrmUpdateOtherDirectories::BitBtn1Click() {
  // With no threads listed there is nothing to undo, so msg05 is shown instead.
  if (lstDirToUpdate->topLevelItemCount() == 0) {
    ShowBox(this, Box::Information, MsgText(this, "msg05"));
    return;
  }
  // In undo mode the progress window first asks which GUIDs to undo.
  TfrmProgressBar undo(main_, this, TfrmProgressBar::kUndo);
  undo.exec();
}

void TfrmUpdateOtherDirectories::btnOKClick() {
  // The confirmation joins msg03 and msg04 with a line break; No leaves the window open.
  if (!AskYesNo(this, MsgText(this, "msg03") + "\r\n" + MsgText(this, "msg04"))) return;
  // The build runs only when threads are listed. The window is accepted after it, whatever the
  // build reported.
  if (lstDirToUpdate->topLevelItemCount() > 0) {
    TfrmProgressBar build(main_, this, TfrmProgressBar::kBuild);
    build.exec();
  }
  accept();
}

// --- Thread editor ---------------------------------------------------------------------------

TfrmFilesDirectoriesSelector::TfrmFilesDirectoriesSelector(TfrmUpdateQOR& main, QWidget* parent, const std::string& guid)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      main_(main),
      dirs_(main.Console().UploadDir()),
      guid_(guid.empty() ? TOtherDirectories::NewThread() : guid) {
  // guid_ is fixed before any widget exists, either the given thread or a new one from NewThread,
  // and every handler works on that one GUID.
  setObjectName(kThreadEditorForm);
  setWindowTitle("Files -> Directories Selector");
  AddMessageLabels(this, kThreadEditorForm, main.Msgs());
  AddDumpButton(this);
  grbSelector = new QGroupBox("Selector - ", this);
  grbSelector->setObjectName("grbSelector");
  // The column order is the record's: name, then update-if-in-use, then move. FileCellClicked maps
  // columns 1 and 2 to these flags.
  lsvFiles = MakeRecordList(this, grbSelector, "lsvFiles",
                            {{"colFilesName", "Files name"}, {"colUpdateIfIsUse", "Update if is use"}, {"colMoveFile", "Move file"}});
  // Column 1 holds the create flag that DirectoryCellClicked toggles.
  lsvDirectories = MakeRecordList(
      this, grbSelector, "lsvDirectories",
      {{"colDestinationDirectories", "Destination directories"}, {"colCreateIfDontExists", "Create if dont exists"}});
  btnAddFiles = MakeButton(grbSelector, "btnAddFiles", "Add file");
  btnRemoveFiles = MakeButton(grbSelector, "btnRemoveFiles", "Remove file");
  btnAddDirectories = MakeButton(grbSelector, "btnAddDirectories", "Add directorie");
  btnRemoveDirectories = MakeButton(grbSelector, "btnRemoveDirectories", "Remove directorie");
  // These three boxes are written to the thread as soon as any of them is clicked.
  chkWindows = MakeCheck(grbSelector, "chkWindows", "\\Windows");
  chkSystem = MakeCheck(grbSelector, "chkSystem", "\\System");
  chkFonts = MakeCheck(grbSelector, "chkFonts", "\\Fonts");
  auto* grid = new QGridLayout(grbSelector);
  grid->addWidget(MakeLabel(grbSelector, "lblFiles", "Files:"), 0, 0);
  grid->addWidget(lsvFiles, 1, 0);
  auto* fileButtons = new QVBoxLayout;
  fileButtons->addWidget(btnAddFiles);
  fileButtons->addWidget(btnRemoveFiles);
  fileButtons->addStretch();
  grid->addLayout(fileButtons, 1, 1);
  grid->addWidget(MakeLabel(grbSelector, "lblDirectories", "Directories:"), 2, 0);
  grid->addWidget(lsvDirectories, 3, 0);
  auto* dirButtons = new QVBoxLayout;
  dirButtons->addWidget(btnAddDirectories);
  dirButtons->addWidget(btnRemoveDirectories);
  dirButtons->addStretch();
  grid->addLayout(dirButtons, 3, 1);
  auto* system = new QHBoxLayout;
  for (auto* c : {chkWindows, chkSystem, chkFonts}) system->addWidget(c);
  system->addStretch();
  // This row spans both grid columns, under the lists and their buttons.
  grid->addLayout(system, 4, 0, 1, 2);
  btnOK = MakeButton(this, "btnOK", "&OK");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grbSelector, 1);
  layout->addLayout(ButtonRow({btnOK}));
  setFixedSize(720, 470);
  connect(btnAddFiles, &QPushButton::clicked, this, &TfrmFilesDirectoriesSelector::btnAddFilesClick);
  connect(btnRemoveFiles, &QPushButton::clicked, this, &TfrmFilesDirectoriesSelector::btnRemoveFilesClick);
  connect(btnAddDirectories, &QPushButton::clicked, this, &TfrmFilesDirectoriesSelector::btnAddDirectoriesClick);
  connect(btnRemoveDirectories, &QPushButton::clicked, this, &TfrmFilesDirectoriesSelector::btnRemoveDirectoriesClick);
  connect(btnOK, &QPushButton::clicked, this, &TfrmFilesDirectoriesSelector::btnOKClick);
  // The flag cells react to single clicks, not to edits: the handlers write the record and reload
  // the list.
  connect(lsvFiles, &QTreeWidget::itemClicked, this, &TfrmFilesDirectoriesSelector::FileCellClicked);
  connect(lsvDirectories, &QTreeWidget::itemClicked, this, &TfrmFilesDirectoriesSelector::DirectoryCellClicked);
  // Each box writes all three states, so the order of clicks does not matter.
  for (auto* c : {chkWindows, chkSystem, chkFonts})
    connect(c, &QCheckBox::clicked, this, &TfrmFilesDirectoriesSelector::SystemDirectoryClicked);
  // Help on F1: the window has no title-bar buttons and no help button.
  auto* help = new QAction(this);
  help->setShortcut(QKeySequence::HelpContents);
  connect(help, &QAction::triggered, this, [] { OpenHelp(24); });
  addAction(help);
}

void TfrmFilesDirectoriesSelector::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kThreadEditorForm);
  // The GUID is appended only once. A second show finds "Selector - " followed by the GUID already
  // in place and leaves the title alone.
  if (!grbSelector->title().endsWith(Q(guid_))) grbSelector->setTitle(grbSelector->title() + Q(guid_));
  // The check boxes take their states from the stored thread on each show.
  const OtherDirThread t = dirs_.Thread(guid_);
  chkWindows->setChecked(t.windows);
  chkSystem->setChecked(t.system);
  chkFonts->setChecked(t.fonts);
  LoadFiles();
  LoadDirectories();
}

void TfrmFilesDirectoriesSelector::LoadFiles() {
  lsvFiles->clear();
  // Each call reads the thread anew, so the rows show the stored records and their order.
  for (const OtherDirFile& f : dirs_.Thread(guid_).files) {
    auto* item = new QTreeWidgetItem(lsvFiles, QStringList{Q(f.fileName)});
    item->setToolTip(0, Q(f.fileName));
    SetFlagCell(item, 1, f.updateInUse);
    SetFlagCell(item, 2, f.moved);
  }
}

void TfrmFilesDirectoriesSelector::LoadDirectories() {
  lsvDirectories->clear();
  for (const OtherDirDestination& d : dirs_.Thread(guid_).directories) {
    auto* item = new QTreeWidgetItem(lsvDirectories, QStringList{Q(d.directory)});
    item->setToolTip(0, Q(d.directory));
    SetFlagCell(item, 1, d.create);
  }
}

void TfrmFilesDirectoriesSelector::ShowFailure() { ShowBox(this, Box::Error, Q(dirs_.LastError().text())); }

void TfrmFilesDirectoriesSelector::btnAddFilesClick() {
  TfrmFilesDirectoriesAddFiles chooser(main_, this, guid_);
  // The list is reloaded only when the chooser was accepted; Cancel adds nothing.
  if (chooser.exec() == QDialog::Accepted) LoadFiles();
}

void TfrmFilesDirectoriesSelector::btnRemoveFilesClick() {
  QTreeWidgetItem* item = lsvFiles->currentItem();
  if (!item || !AskYesNo(this, MsgText(this, "msg01"))) return;
  // The row's position in the list is the record index that DeleteFile expects.
  if (!dirs_.DeleteFile(guid_, static_cast<size_t>(lsvFiles->indexOfTopLevelItem(item)))) ShowFailure();
  // Reloaded even after a failure, so the list matches the store.
  LoadFiles();
  // After a removal the first row becomes current, if any rows are left.
  if (lsvFiles->topLevelItemCount() > 0) lsvFiles->setCurrentItem(lsvFiles->topLevelItem(0));
}

void TfrmFilesDirectoriesSelector::btnAddDirectoriesClick() {
  TfrmFilesDirectoriesAddDir chooser(main_, this, guid_);
  if (chooser.exec() == QDialog::Accepted) LoadDirectories();
}

void TfrmFilesDirectoriesSelector::btnRemoveDirectoriesClick() {
  QTreeWidgetItem* item = lsvDirectories->currentItem();
  if (!item || !AskYesNo(this, MsgText(this, "msg02"))) return;
  if (!dirs_.DeleteDirectory(guid_, static_cast<size_t>(lsvDirectories->indexOfTopLevelItem(item)))) ShowFailure();
  LoadDirectories();
  if (lsvDirectories->topLevelItemCount() > 0) lsvDirectories->setCurrentItem(lsvDirectories->topLevelItem(0));
}

void TfrmFilesDirectoriesSelector::FileCellClicked(QTreeWidgetItem* item, int column) {
  // Clicks on the name column are ignored.
  if (column != 1 && column != 2) return;
  const size_t row = static_cast<size_t>(lsvFiles->indexOfTopLevelItem(item));
  bool updateInUse = item->checkState(1) == Qt::Checked, move = item->checkState(2) == Qt::Checked;
  (column == 1 ? updateInUse : move) = !(column == 1 ? updateInUse : move);
  if (!dirs_.SetFileFlags(guid_, row, updateInUse, move)) ShowFailure();
  LoadFiles();
  // The same row is made current again after the reload.
  lsvFiles->setCurrentItem(lsvFiles->topLevelItem(static_cast<int>(row)));
}

void TfrmFilesDirectoriesSelector::DirectoryCellClicked(QTreeWidgetItem* item, int column) {
  if (column != 1) return;
  const size_t row = static_cast<size_t>(lsvDirectories->indexOfTopLevelItem(item));
  // The new create flag is the opposite of what the cell showed when it was clicked.
  if (!dirs_.SetDirectoryFlag(guid_, row, item->checkState(1) != Qt::Checked)) ShowFailure();
  LoadDirectories();
  lsvDirectories->setCurrentItem(lsvDirectories->topLevelItem(static_cast<int>(row)));
}

void TfrmFilesDirectoriesSelector::SystemDirectoryClicked() {
  // The three shown states are written together; a failure shows the error but leaves the boxes as
  // the user set them.
  if (!dirs_.SetSystemDirectories(guid_, chkWindows->isChecked(), chkSystem->isChecked(), chkFonts->isChecked()))
    ShowFailure();
}

void TfrmFilesDirectoriesSelector::btnOKClick() {
  // An incomplete thread keeps the editor open with msg03.
  if (!dirs_.IsComplete(guid_)) {
    ShowBox(this, Box::Information, MsgText(this, "msg03"));
    return;
  }
  accept();
}

// Esc takes the same path as OK, so the editor closes only once IsComplete holds for the thread.
void TfrmFilesDirectoriesSelector::reject() { btnOKClick(); }

// --- File chooser ----------------------------------------------------------------------------

TfrmFilesDirectoriesAddFiles::TfrmFilesDirectoriesAddFiles(TfrmUpdateQOR& main, QWidget* parent, const std::string& guid)
    : QDialog(parent), main_(main), dirs_(main.Console().UploadDir()), guid_(guid), root_(main.Console().UploadDir()) {
  // root_ is the upload directory, and browsing never goes above it.
  setObjectName(kFileChooserForm);
  setWindowTitle("Add to update");
  AddMessageLabels(this, kFileChooserForm, main.Msgs());
  AddDumpButton(this);
  btnBack = MakeBackButton(this);
  ShellListView1 = new QListWidget(this);
  ShellListView1->setObjectName("ShellListView1");
  // Extended selection lets several files be added in one OK.
  ShellListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  chkUpdateIfFileIsUse = MakeCheck(this, "chkUpdateIfFileIsUse", "Update files when is in use", true);
  chkMoveFileFromOrigPos = MakeCheck(this, "chkMoveFileFromOrigPos", "Move file from orig. position");
  btnOK = MakeButton(this, "btnOK", "&OK");
  btnCancel = MakeButton(this, "btnCancel", "&Cancel");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  auto* top = new QHBoxLayout;
  top->addWidget(btnBack);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(ShellListView1, 1);
  layout->addWidget(chkUpdateIfFileIsUse);
  layout->addWidget(chkMoveFileFromOrigPos);
  layout->addLayout(ButtonRow({btnOK, btnCancel, btnHelp}));
  setFixedSize(460, 380);
  connect(btnBack, &QToolButton::clicked, this, &TfrmFilesDirectoriesAddFiles::btnBackClick);
  // Double-clicking a folder opens it with a trailing delimiter; double-clicking a file does
  // nothing.
  connect(ShellListView1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    const std::string path = S(item->data(kPathRole).toString());
    if (QFileInfo(Q(path)).isDir()) OpenFolder(platform::IncludeTrailingDelim(path));
  });
  connect(btnOK, &QPushButton::clicked, this, &TfrmFilesDirectoriesAddFiles::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(26); });
}

void TfrmFilesDirectoriesAddFiles::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kFileChooserForm);
  // Each programmatic show starts again at the upload directory.
  OpenFolder(root_);
}

void TfrmFilesDirectoriesAddFiles::OpenFolder(const std::string& folder) {
  folder_ = folder;
  ListFolder(ShellListView1, Q(folder), true);
  // Back is enabled only below the root.
  btnBack->setEnabled(folder_ != root_);  // the upload directory is the top
}

void TfrmFilesDirectoriesAddFiles::btnBackClick() {
  // At the root Back does nothing, even if the button were enabled.
  if (folder_ != root_) OpenFolder(ParentFolder(folder_));
}

void TfrmFilesDirectoriesAddFiles::btnOKClick() {
  // Folders are opened, not added: every file of a thread is copied by its own name.
  for (int i = 0; i < ShellListView1->count(); ++i) {  // in list order
    const QListWidgetItem* item = ShellListView1->item(i);
    const std::string path = S(item->data(kPathRole).toString());
    // Only selected files are added; selected folders are skipped.
    if (!item->isSelected() || QFileInfo(Q(path)).isDir()) continue;
    // A file already in the thread gets a warning naming it, and the loop goes on with the rest.
    if (dirs_.FileExists(guid_, path)) {
      ShowBox(this, Box::Warning, MsgText(this, "msg01") + " " + item->text() + " " + MsgText(this, "msg02"));
      continue;
    }
    // The first failing add shows its error and keeps the chooser open. Files added earlier in the
    // loop stay added.
    if (!dirs_.AddFile(guid_, path, chkUpdateIfFileIsUse->isChecked(), chkMoveFileFromOrigPos->isChecked())) {
      ShowBox(this, Box::Error, Q(dirs_.LastError().text()));
      return;
    }
  }
  // Accepting makes the editor reload its file list.
  accept();
}

// --- Directory chooser -----------------------------------------------------------------------

TfrmFilesDirectoriesAddDir::TfrmFilesDirectoriesAddDir(TfrmUpdateQOR& main, QWidget* parent, const std::string& guid)
    : QDialog(parent), main_(main), dirs_(main.Console().UploadDir()), guid_(guid) {
  setObjectName(kDirChooserForm);
  setWindowTitle("Add directorie to update");
  AddMessageLabels(this, kDirChooserForm, main.Msgs());
  AddDumpButton(this);
  btnBack = MakeBackButton(this);
  edtPath = new QLineEdit(this);
  edtPath->setObjectName("edtPath");
  ShellListView1 = new QListWidget(this);
  ShellListView1->setObjectName("ShellListView1");
  chkCreateIfNotExist = MakeCheck(this, "chkCreateIfNotExist", "Create directorie if dont exists", true);
  btnOK = MakeButton(this, "btnOK", "&OK");
  btnCancel = MakeButton(this, "btnCancel", "&Cancel");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  auto* top = new QHBoxLayout;
  top->addWidget(btnBack);
  top->addWidget(edtPath, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(ShellListView1, 1);
  layout->addWidget(chkCreateIfNotExist);
  layout->addLayout(ButtonRow({btnOK, btnCancel, btnHelp}));
  setFixedSize(460, 380);
  connect(btnBack, &QToolButton::clicked, this, &TfrmFilesDirectoriesAddDir::btnBackClick);
  // The highlighted entry's path goes into edtPath, which OK reads; the field can also be typed
  // into.
  connect(ShellListView1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item) edtPath->setText(item->data(kPathRole).toString());
  });
  // Double-click opens the entry with a trailing delimiter, so ParentFolder can later go back up
  // from it.
  connect(ShellListView1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    OpenFolder(platform::IncludeTrailingDelim(S(item->data(kPathRole).toString())));
  });
  connect(btnOK, &QPushButton::clicked, this, &TfrmFilesDirectoriesAddDir::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(27); });
}

void TfrmFilesDirectoriesAddDir::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kDirChooserForm);
  // Empty means the drives list.
  OpenFolder(std::string());
}

void TfrmFilesDirectoriesAddDir::OpenFolder(const std::string& folder) {
  folder_ = folder;
  if (folder_.empty()) {  // the top: the machine's drives
    ShellListView1->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    // Each drive's text and stored path are its root in native separators.
    for (const QFileInfo& drive : QDir::drives()) {
      auto* item = new QListWidgetItem(icon, QDir::toNativeSeparators(drive.absoluteFilePath()));
      item->setData(kPathRole, QDir::toNativeSeparators(drive.absoluteFilePath()));
      ShellListView1->addItem(item);
    }
  } else {
    ListFolder(ShellListView1, Q(folder_), false);
  }
  // Back is disabled only on the drives list.
  btnBack->setEnabled(!folder_.empty());
}

void TfrmFilesDirectoriesAddDir::btnBackClick() {
  if (folder_.empty()) return;
  // From "C:\" ParentFolder gives the empty string, so Back returns to the drives list and clears
  // the path field.
  const std::string up = ParentFolder(folder_);
  OpenFolder(up);
  edtPath->setText(Q(up));
}

void TfrmFilesDirectoriesAddDir::btnOKClick() {
  // Blank text adds nothing, and the chooser still closes as accepted.
  const std::string path = Trim(S(edtPath->text()));
  if (!path.empty()) {
    // A directory already in the thread is only warned about; the chooser then closes as accepted.
    if (dirs_.DirectoryExists(guid_, path)) {
      ShowBox(this, Box::Warning, MsgText(this, "msg01") + " " + Q(path) + " " + MsgText(this, "msg02"));
    } else if (!dirs_.AddDirectory(guid_, path, chkCreateIfNotExist->isChecked())) {
      ShowBox(this, Box::Error, Q(dirs_.LastError().text()));
      return;
    }
  }
  accept();
}

// --- GUID chooser ----------------------------------------------------------------------------

TfmChooiseSectionToUndoMoveFile::TfmChooiseSectionToUndoMoveFile(TfrmUpdateQOR& main, QWidget* parent,
                                                                 const std::vector<std::string>& guids)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), main_(main) {
  setObjectName(kGuidChooserForm);
  setWindowTitle("Chooise GUID to undo operation");
  AddDumpButton(this);
  auto* box = new QGroupBox("GUIDs", this);
  box->setObjectName("gbGUIDs");
  lstGUIDList = new QListWidget(box);
  lstGUIDList->setObjectName("lstGUIDList");
  // Each given GUID gets an unchecked, checkable row, in the order given.
  for (const auto& g : guids) {
    auto* item = new QListWidgetItem(Q(g), lstGUIDList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  auto* inBox = new QVBoxLayout(box);
  inBox->addWidget(lstGUIDList);
  BitBtn1 = MakeButton(this, "BitBtn1", "&Undo");
  BitBtn2 = MakeButton(this, "BitBtn2", "&Cancel");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box, 1);
  layout->addLayout(ButtonRow({BitBtn1, BitBtn2}));
  setFixedSize(400, 280);
  // Undo only accepts; the caller reads the ticks through Chosen.
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmChooiseSectionToUndoMoveFile::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) main_.PrepareForm(this, kGuidChooserForm);
}

std::vector<std::string> TfmChooiseSectionToUndoMoveFile::Chosen() const {
  std::vector<std::string> chosen;
  // Without acceptance the result is empty, even if rows are ticked, so Cancel undoes nothing.
  if (result() != QDialog::Accepted) return chosen;
  for (int i = 0; i < lstGUIDList->count(); ++i)
    if (lstGUIDList->item(i)->checkState() == Qt::Checked) chosen.push_back(S(lstGUIDList->item(i)->text()));
  return chosen;
}

// --- Structure window ------------------------------------------------------------------------

TfrmProgressBar::TfrmProgressBar(TfrmUpdateQOR& main, QWidget* parent, Mode mode)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      main_(main),
      dirs_(main.Console().UploadDir()),
      mode_(mode) {
  setObjectName(kStructureForm);
  setWindowTitle("Building update structure");
  AddMessageLabels(this, kStructureForm, main.Msgs());
  AddDumpButton(this);
  gbFileProcess = new QGroupBox("File process", this);
  gbFileProcess->setObjectName("gbFileProcess");
  ProgressBar2 = new QProgressBar(gbFileProcess);
  ProgressBar2->setObjectName("ProgressBar2");
  ProgressBar1 = new QProgressBar(gbFileProcess);
  ProgressBar1->setObjectName("ProgressBar1");
  auto* inBox = new QVBoxLayout(gbFileProcess);
  inBox->addWidget(MakeLabel(gbFileProcess, "lblCurrentProgress", "Current progress:"));
  inBox->addWidget(ProgressBar2);
  inBox->addWidget(MakeLabel(gbFileProcess, "lblTotalProgress", "Total progress:"));
  inBox->addWidget(ProgressBar1);
  // Both bars start at 0 of 100 until the first progress step sets their real ranges.
  for (auto* bar : {ProgressBar1, ProgressBar2}) {
    bar->setRange(0, 100);
    bar->setValue(0);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbFileProcess);
  setFixedSize(400, 170);
}

void TfrmProgressBar::reject() {
  // Esc is ignored while work runs, so the window cannot close in the middle of a build or undo.
  if (!running_) QDialog::reject();
}

void TfrmProgressBar::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // started_ keeps Run to one call even if the window is shown again.
  if (e->spontaneous() || started_) return;
  started_ = true;
  main_.PrepareForm(this, kStructureForm);
  // The title is msg03 when building and msg04 when undoing.
  setWindowTitle(MsgText(this, mode_ == kBuild ? "msg03" : "msg04"));
  QMetaObject::invokeMethod(this, &TfrmProgressBar::Run, Qt::QueuedConnection);  // once on screen
}

void TfrmProgressBar::Run() {
  // Both modes start from the stored thread GUIDs; a build uses all of them.
  const std::vector<std::string> threads = dirs_.Threads();
  if (mode_ == kBuild) {
    // With no threads the build finishes at once as accepted.
    if (threads.empty()) return QDialog::accept();
    return Work(threads);
  }
  // Undo lets the user pick from all threads; an empty choice or Cancel rejects the window.
  TfmChooiseSectionToUndoMoveFile chooser(main_, this, threads);
  chooser.exec();
  const std::vector<std::string> chosen = chooser.Chosen();
  if (chosen.empty()) return QDialog::reject();
  Work(chosen);
}

void TfrmProgressBar::Work(const std::vector<std::string>& guids) {
  // Set before the worker starts, so reject ignores Esc until Finished clears it.
  running_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TOtherDirectories* dirs = &dirs_;
  // Shared between the worker and the finishing callback, so the result outlives this call.
  auto result = std::make_shared<StructureResult>();
  // The hook runs on the worker thread, so it touches the bars only inside PostToGui.
  const StructureHook step = [this](const StructureProgress& p) {
    PostToGui(this, [this, p] {
      // The range is 0 to count minus 1, so the last index fills the bar: with 5 sections the
      // range is 0 to 4. With one section or none the range is 0 to 1 and stays empty until
      // Finished fills it.
      ProgressBar1->setRange(0, p.sections > 1 ? static_cast<int>(p.sections) - 1 : 1);
      ProgressBar1->setValue(static_cast<int>(p.section));
      ProgressBar2->setRange(0, p.entries > 1 ? static_cast<int>(p.entries) - 1 : 1);
      ProgressBar2->setValue(static_cast<int>(p.entry));
    });
  };
  const bool build = mode_ == kBuild;
  RunOffThread(
      this, [dirs, guids, build, step, result] { *result = build ? dirs->Build(step) : dirs->Undo(guids, step); },
      [this, result] {
        // The result is copied into result_, where Finished reads it.
        result_ = *result;
        Finished();
      });
}

void TfrmProgressBar::Finished() {
  // Both bars are set to full whatever the last step reported.
  ProgressBar1->setValue(ProgressBar1->maximum());
  ProgressBar2->setValue(ProgressBar2->maximum());
  QApplication::restoreOverrideCursor();
  running_ = false;
  // An empty failed list means success: msg01 after a build, msg02 after an undo, then accept.
  if (result_.failed.empty()) {
    ShowBox(this, Box::Information, MsgText(this, mode_ == kBuild ? "msg01" : "msg02"));
    return QDialog::accept();
  }
  // Nothing is lost: a file that could not be copied stays where it was.
  QString names;
  // Each failed name goes on its own line under the explanation.
  for (const auto& f : result_.failed) names += "\n" + Q(f);
  ShowBox(this, Box::Error,
          mode_ == kBuild ? "Cannot stage these files; they stay where they are (check that they exist and can be read, "
                            "then press Done again):" + names
                          : "Cannot put these files back; their staged copies stay in the upload directory:" + names);
  // Any failure ends as rejected, after the list of names has been shown.
  QDialog::reject();
}

}  // namespace qor::console::gui
