/*
 * Two dialogs edit the list of files to delete after an update, each holding its own TDeleteList
 * rooted at the console's upload directory. The editor loads the list when it is shown, displays
 * its entries, removes selected ones, or opens the chooser. The chooser starts from a copy of the
 * editor's entries and browses the upload directory and its subfolders. On OK it adds the selected
 * paths, and the editor then takes over the chooser's whole entry list. OK in the editor can
 * delete the listed files from the upload directory, then saves the list; only a successful save
 * closes it as accepted.
 */
#include "console/gui/frm_delete_list.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/core/messages.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"
#include "platform/files.h"

namespace qor::console::gui {

namespace {

// Item text is only the file name; btnOKClick collects this full path and the double-click handler
// opens it.
constexpr int kPathRole = Qt::UserRole + 1;  // an item's full local path

}  // namespace

// --- Delete-list editor ----------------------------------------------------------------------

TfrmDeleteList::TfrmDeleteList(TfrmUpdateQOR& main, QWidget* parent)
    : QDialog(parent), main_(main), list_(main.Console().UploadDir()) {
  setObjectName(kDeleteListForm);
  setWindowTitle("Delete file after update");
  AddMessageLabels(this, kDeleteListForm, main.Msgs());
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  auto* box = new QGroupBox("Delete file list", this);
  box->setObjectName("gbDeleteFileList");
  lstDeleteFileList = new QListWidget(box);
  lstDeleteFileList->setObjectName("lstDeleteFileList");
  // Extended selection lets one Remove click take several entries at once.
  lstDeleteFileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  btnAddFileToDelete = MakeButton(box, "btnAddFileToDelete", "&Add file");
  btnRemoveFileFromDeleteList = MakeButton(box, "btnRemoveFileFromDeleteList", "&Remove from list");
  auto* side = new QVBoxLayout;
  side->addWidget(btnAddFileToDelete);
  side->addWidget(btnRemoveFileFromDeleteList);
  side->addStretch();
  auto* row = new QHBoxLayout(box);
  row->addWidget(lstDeleteFileList, 1);
  row->addLayout(side);
  BitBtn1 = MakeButton(this, "BitBtn1", "&OK");
  btnClose = MakeButton(this, "btnClose", "&Cancel");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box, 1);
  layout->addLayout(ButtonRow({BitBtn1, btnClose, btnHelp}));
  setFixedSize(500, 300);
  connect(btnAddFileToDelete, &QPushButton::clicked, this, &TfrmDeleteList::btnAddFileToDeleteClick);
  connect(btnRemoveFileFromDeleteList, &QPushButton::clicked, this, &TfrmDeleteList::btnRemoveFileFromDeleteListClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TfrmDeleteList::BitBtn1Click);
  // Cancel only rejects: Add and Remove change list_ in memory, but nothing reaches the file
  // unless BitBtn1Click saves it.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(18); });
}

void TfrmDeleteList::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example a restore after minimizing;
  // skipping them keeps a reload from throwing away unsaved edits.
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kDeleteListForm);
  // A failed Load is reported, but the list is still filled from whatever entries list_ holds.
  if (!list_.Load()) ShowBox(this, Box::Error, Q(list_.LastError().text()));
  Fill();
}

// The view is rebuilt from scratch, so it always mirrors list_; item text is the entry itself,
// which Remove matches on.
void TfrmDeleteList::Fill() {
  lstDeleteFileList->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_TrashIcon);
  for (const auto& e : list_.Entries()) lstDeleteFileList->addItem(new QListWidgetItem(icon, Q(e)));
}

void TfrmDeleteList::btnAddFileToDeleteClick() {
  // The chooser works on a copy of the entries, so cancelling it leaves list_ untouched.
  TfrmChooseDataToDelete chooser(main_, this, list_.Entries());
  if (chooser.exec() != QDialog::Accepted) return;
  // The chooser's full list replaces the entries rather than being appended, since it already
  // started from them.
  list_.SetEntries(chooser.Entries());
  Fill();
}

void TfrmDeleteList::btnRemoveFileFromDeleteListClick() {
  std::vector<std::string> chosen;
  // Entries are identified by their displayed text, converted back with S.
  for (auto* item : lstDeleteFileList->selectedItems()) chosen.push_back(S(item->text()));
  if (chosen.empty()) {
    ShowBox(this, Box::Information, MsgText(this, "msg01"));
    return;
  }
  list_.Remove(chosen);
  Fill();
  // After the refill nothing is current, so the first remaining entry becomes current; an emptied
  // list gets no current row.
  if (lstDeleteFileList->count() > 0) lstDeleteFileList->setCurrentRow(0);
}

void TfrmDeleteList::BitBtn1Click() {
  // Yes takes the listed files out of the upload directory, so the version does not carry them.
  if (AskYesNo(this, MsgText(this, "msg03"))) list_.DeleteFromUploadDir();
  // The list is saved whether the answer was Yes or No; on failure the dialog stays open so the
  // user can retry or cancel.
  if (!list_.Save()) {
    ShowBox(this, Box::Error, Q("Cannot write " + main_.Console().UploadDir() + "QORDelFile.rif"));
    return;
  }
  accept();
}

// --- Chooser ---------------------------------------------------------------------------------

TfrmChooseDataToDelete::TfrmChooseDataToDelete(TfrmUpdateQOR& main, QWidget* parent,
                                               const std::vector<std::string>& entries)
    : QDialog(parent), main_(main), root_(main.Console().UploadDir()), list_(main.Console().UploadDir()) {
  // Starting from the editor's entries makes OK add to what is already listed instead of replacing
  // it.
  list_.SetEntries(entries);
  setObjectName(kDeleteChooserForm);
  setWindowTitle("Choose data to delete");
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  btnBacknavigator = new QToolButton(this);
  btnBacknavigator->setObjectName("btnBacknavigator");
  btnBacknavigator->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  btnBacknavigator->setToolTip("Back");
  // root_ never changes; Back becomes enabled only once OpenFolder enters a subfolder.
  btnBacknavigator->setEnabled(false);  // the upload directory is the top
  ShellListView1 = new QListWidget(this);
  ShellListView1->setObjectName("ShellListView1");
  ShellListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  chkRecursivellySubDir = MakeCheck(this, "chkRecursivellySubDir", "&Recursivelly subdirectories");
  btnOK = MakeButton(this, "btnOK", "&OK");
  btnCancel = MakeButton(this, "btnCancel", "&Cancel");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  auto* top = new QHBoxLayout;
  top->addWidget(btnBacknavigator);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(ShellListView1, 1);
  layout->addWidget(chkRecursivellySubDir);
  layout->addLayout(ButtonRow({btnOK, btnCancel, btnHelp}));
  setFixedSize(460, 340);
  connect(btnBacknavigator, &QToolButton::clicked, this, &TfrmChooseDataToDelete::btnBacknavigatorClick);
  connect(ShellListView1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    const std::string path = S(item->data(kPathRole).toString());
    // Only folders are entered on double-click; the trailing separator keeps folder_ in the form
    // btnBacknavigatorClick and the root comparison expect.
    if (QFileInfo(Q(path)).isDir()) OpenFolder(platform::IncludeTrailingDelim(path));
  });
  connect(btnOK, &QPushButton::clicked, this, &TfrmChooseDataToDelete::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(19); });
}

void TfrmChooseDataToDelete::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kDeleteChooserForm);
  // Every non-spontaneous show starts again at the upload directory.
  OpenFolder(root_);
}

// Lists every entry, hidden ones included, with folders first, sorted by name regardless of case;
// each item keeps its absolute native path under kPathRole.
void TfrmChooseDataToDelete::OpenFolder(const std::string& folder) {
  folder_ = folder;
  ShellListView1->clear();
  const QDir dir(Q(folder));
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon), fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                 QDir::DirsFirst | QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(info.isDir() ? folderIcon : fileIcon, info.fileName());
    item->setData(kPathRole, QDir::toNativeSeparators(info.absoluteFilePath()));
    ShellListView1->addItem(item);
  }
  // This is a plain string comparison, so root_ and the folder must be written the same way,
  // trailing separator included.
  btnBacknavigator->setEnabled(folder_ != root_);
}

void TfrmChooseDataToDelete::btnBacknavigatorClick() {
  if (folder_ == root_) return;  // the upload directory is the top
  // Example: folder_ "D:\Up\Sub\Deep\" gives inner "D:\Up\Sub\Deep", and cutting after the last
  // separator opens "D:\Up\Sub\".
  const std::string inner = folder_.substr(0, folder_.size() - 1);
  OpenFolder(inner.substr(0, inner.find_last_of("\\/") + 1));
}

void TfrmChooseDataToDelete::btnOKClick() {
  std::vector<std::string> chosen;
  for (int i = 0; i < ShellListView1->count(); ++i)  // in list order
    if (ShellListView1->item(i)->isSelected()) chosen.push_back(S(ShellListView1->item(i)->data(kPathRole).toString()));
  // When AddChosen refuses, its error is shown and the chooser stays open; on success the editor
  // reads Entries() after accept.
  if (!list_.AddChosen(chosen, chkRecursivellySubDir->isChecked())) {
    ShowBox(this, Box::Warning, Q(list_.LastError().text()));
    return;
  }
  accept();
}

}  // namespace qor::console::gui
