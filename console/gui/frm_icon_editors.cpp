/*
 * Two dialogs edit a shortcut configuration kept in the upload directory. TfrmIconCreator lists
 * the configured shortcuts, marks or unmarks them for deletion, and removes them. It opens
 * TfrmIconKonfigurator to add a shortcut (empty guid) or edit one, and refills from its own conf_
 * whenever the configurator is accepted. The configurator shows a tree of Programs-menu folders
 * built from FolderTree and, on show, fills its fields from the stored entry. It stores chosen
 * files as paths relative to the upload directory. On OK it checks the form with CheckIconSave
 * before saving the entry together with the folder paths.
 */
#include "console/gui/frm_icon_editors.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/system_info.h"
#include "common/text.h"
#include "console/core/messages.h"
#include "console/gui/folder_dialog.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_fleet_support.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"
#include "platform/files.h"

namespace qor::console::gui {

namespace {

// The placeholder row shown for an empty configuration has no value here, so SelectedGuid returns
// empty for it, and every action treats that as no selection.
constexpr int kGuidRole = Qt::UserRole + 3;  // a row's section name
// The root node stores "\"; a folder node stores a path such as "\A\B\", and NodeOf matches
// against these strings.
constexpr int kPathRole = Qt::UserRole + 4;  // a folder node's path (\A\B\)

}  // namespace

// --- Icon creator ----------------------------------------------------------------------------

TfrmIconCreator::TfrmIconCreator(TfrmUpdateQOR& main, QWidget* parent, const std::string& uploadDir)
    : QDialog(parent), main_(main), conf_(uploadDir) {
  setObjectName(kIconCreatorForm);
  setWindowTitle("Icon creator");
  AddMessageLabels(this, kIconCreatorForm, main.Msgs());
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  lsvIcon = MakeComputerList(this, this, "lsvIcon",
                             {{"colName", "Name"}, {"colCreateIn", "Create in"}, {"colStartIn", "Start in"},
                              {"colIcoGuid", "Ico GUID"}});
  // These widths override MakeComputerList's 110 px for the first three columns; column 3 keeps
  // its 270.
  for (const auto& [column, width] : {std::pair{0, 110}, {1, 170}, {2, 90}}) lsvIcon->setColumnWidth(column, width);
  chkDeleteIcon = MakeCheck(this, "chkDeleteIcon", "De&lete icon");
  btnAddIcon = MakeButton(this, "btnAddIcon", "&Add shortcut");
  btnEditIcon = MakeButton(this, "btnEditIcon", "&Edit shortcut");
  btnRemoveIcon = MakeButton(this, "btnRemoveIcon", "&Remove shortcut");
  btnOK = MakeButton(this, "btnOK", "&Done");
  btnOK->setDefault(true);
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  auto* side = new QVBoxLayout;
  for (auto* b : {btnAddIcon, btnEditIcon, btnRemoveIcon}) side->addWidget(b);
  side->addStretch();
  auto* row = new QHBoxLayout;
  row->addWidget(lsvIcon, 1);
  row->addLayout(side);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row, 1);
  layout->addWidget(chkDeleteIcon);
  layout->addLayout(ButtonRow({btnOK, btnHelp}));
  resize(760, 320);
  connect(btnAddIcon, &QPushButton::clicked, this, &TfrmIconCreator::btnAddIconClick);
  connect(btnEditIcon, &QPushButton::clicked, this, &TfrmIconCreator::btnEditIconClick);
  connect(btnRemoveIcon, &QPushButton::clicked, this, &TfrmIconCreator::btnRemoveIconClick);
  connect(chkDeleteIcon, &QCheckBox::clicked, this, &TfrmIconCreator::chkDeleteIconClick);
  connect(btnOK, &QPushButton::clicked, this, &TfrmIconCreator::btnOKClick);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(20); });
  connect(lsvIcon, &QTreeWidget::itemDoubleClicked, this, [this] { btnEditIconClick(); });
  connect(lsvIcon, &QTreeWidget::currentItemChanged, this, [this] { RowChanged(); });
}

void TfrmIconCreator::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kIconCreatorForm);
  FillList();
}

void TfrmIconCreator::keyPressEvent(QKeyEvent* e) {
  // Enter on a row edits it, as a double-click does; Esc closes as the title bar does.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && lsvIcon->hasFocus()) {
    btnEditIconClick();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TfrmIconCreator::FillList() {
  lsvIcon->clear();
  const std::vector<IconRow> rows = conf_.Rows();
  // With no shortcuts, a single text row stands in, and the deletion checkbox is cleared and
  // disabled because there is nothing to mark.
  if (rows.empty()) {
    auto* item = new QTreeWidgetItem(lsvIcon);
    item->setText(0, MsgText(this, "msg02"));
    chkDeleteIcon->setChecked(false);
    chkDeleteIcon->setEnabled(false);
    return;
  }
  const QIcon icon = style()->standardIcon(QStyle::SP_FileLinkIcon);
  for (const IconRow& r : rows) {
    auto* item = new QTreeWidgetItem(lsvIcon);
    item->setIcon(0, icon);
    item->setText(0, Q(r.name));
    item->setText(1, Q(r.createIn));
    item->setText(2, Q(r.startIn));
    item->setText(3, Q(r.guid));
    item->setData(0, kGuidRole, Q(r.guid));
    // A row marked deleted is drawn red across all four columns, the same way chkDeleteIconClick
    // paints it.
    if (r.deleted)
      for (int c = 0; c < 4; ++c) item->setForeground(c, QBrush(Qt::red));
  }
  chkDeleteIcon->setEnabled(true);
  lsvIcon->setCurrentItem(lsvIcon->topLevelItem(0));
  // The first row becomes current, and the checkbox is synced to its stored deletion mark.
  RowChanged();
}

std::string TfrmIconCreator::SelectedGuid() const {
  const QTreeWidgetItem* item = lsvIcon->currentItem();
  return item ? S(item->data(0, kGuidRole).toString()) : std::string();
}

void TfrmIconCreator::RowChanged() {
  const std::string guid = SelectedGuid();
  IconEntry entry;
  // The box is checked only when a row is current, its guid is found in conf_, and that entry is
  // marked deleted.
  chkDeleteIcon->setChecked(!guid.empty() && conf_.Find(guid, &entry) && entry.deleted);
}

void TfrmIconCreator::btnAddIconClick() {
  // An empty guid makes the configurator create a new shortcut rather than load one.
  TfrmIconKonfigurator dlg(main_, this, platform::ExtractFileDir(conf_.Path()), std::string());
  if (dlg.exec() == QDialog::Accepted) FillList();
}

void TfrmIconCreator::btnEditIconClick() {
  const std::string guid = SelectedGuid();
  if (guid.empty()) return;
  TfrmIconKonfigurator dlg(main_, this, platform::ExtractFileDir(conf_.Path()), guid);
  if (dlg.exec() == QDialog::Accepted) FillList();
}

void TfrmIconCreator::btnRemoveIconClick() {
  const std::string guid = SelectedGuid();
  if (guid.empty() || !AskYesNo(this, MsgText(this, "msg01"))) return;
  if (!conf_.RemoveShortcut(guid)) ShowBox(this, Box::Error, Q("Cannot write " + conf_.Path()));
  // The list is refilled even after a failed write, so it shows what conf_ now holds.
  FillList();
}

void TfrmIconCreator::chkDeleteIconClick() {
  const std::string guid = SelectedGuid();
  if (guid.empty()) return;
  if (!conf_.SetDeleteIcon(guid, chkDeleteIcon->isChecked())) {
    ShowBox(this, Box::Error, Q("Cannot write " + conf_.Path()));
    // After a failed write, RowChanged sets the checkbox back to the stored mark, undoing the
    // click.
    RowChanged();
    return;
  }
  const QBrush brush = chkDeleteIcon->isChecked() ? QBrush(Qt::red) : QBrush();
  for (int c = 0; c < 4; ++c) lsvIcon->currentItem()->setForeground(c, brush);
}

void TfrmIconCreator::btnOKClick() {
  // A folder tree without shortcuts would leave empty folders behind: the file goes with it.
  if (conf_.OnlyFolderTreeLeft() && AskYesNo(this, MsgText(this, "msg03"), "UpdateQOR", Box::Warning) &&
      !conf_.DeleteFolderTreeAndFile())
    ShowBox(this, Box::Error, Q("Cannot delete " + conf_.Path()));
  // Done always accepts, whether the folder tree was deleted, kept, or failed to delete.
  accept();
}

// --- Icon configurator -----------------------------------------------------------------------

namespace {

QLineEdit* Field(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

QToolButton* Browse(QWidget* parent, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
  return b;
}

// The file dialog of a browse button, in the upload directory; empty when cancelled.
std::string ChooseFile(QWidget* parent, const std::string& dir, const QString& filter) {
  // Starts in the given directory; ExistingFile allows only an existing file, and the result is
  // returned with native separators.
  QFileDialog dialog(parent, QString(), Q(dir), filter);
  dialog.setObjectName("dlgOpen");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return S(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

}  // namespace

TfrmIconKonfigurator::TfrmIconKonfigurator(TfrmUpdateQOR& main, QWidget* parent, const std::string& uploadDir,
                                           const std::string& guid)
    : QDialog(parent), main_(main), uploadDir_(platform::IncludeTrailingDelim(uploadDir)), guid_(guid),
      conf_(uploadDir) {
  setObjectName(kIconConfigForm);
  setWindowTitle("Icon configurator");
  AddMessageLabels(this, kIconConfigForm, main.Msgs());
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });

  auto* fields = new QGridLayout;
  int row = 0;
  // Puts the label in column 0 and the field in column 1, spanning two columns unless a browse
  // button takes column 2, then moves to the next row.
  auto add = [&](const char* label, const QString& caption, QWidget* field, QWidget* button = nullptr) {
    fields->addWidget(MakeLabel(this, label, caption), row, 0);
    fields->addWidget(field, row, 1, 1, button ? 1 : 2);
    if (button) fields->addWidget(button, row, 2);
    ++row;
  };
  edtIconName = Field(this, "edtIconName");
  edtTarget = Field(this, "edtTarget");
  btnOpenTarget = Browse(this, "btnOpenTarget");
  edtParams = Field(this, "edtParams");
  edtStartIn = Field(this, "edtStartIn");
  btnOpenStartIn = Browse(this, "btnOpenStartIn");
  edtShortCutIconFile = Field(this, "edtShortCutIconFile");
  btnOpenShortCutIconFile = Browse(this, "btnOpenShortCutIconFile");
  speIconIndex = MakeSpin(this, "speIconIndex", 0, 777);
  speIconIndex->setEnabled(false);  // the icon picker sets it
  speIconIndex->setFixedWidth(70);
  edtComment = Field(this, "edtComment");
  add("lblIconName", "Icon name:", edtIconName);
  add("lblTarget", "Target:", edtTarget, btnOpenTarget);
  add("lblParams", "Params:", edtParams);
  add("lblStartIn", "Start in:", edtStartIn, btnOpenStartIn);
  add("lblShortCutIconFile", "Shortcut icon file:", edtShortCutIconFile, btnOpenShortCutIconFile);
  auto* index = new QHBoxLayout;
  index->addWidget(speIconIndex);
  index->addStretch();
  fields->addWidget(MakeLabel(this, "lblIconIndex", "Icon index:"), row, 0);
  // The spin box sits inside its own layout, so its row is added by hand and the row counter
  // advanced the same way add does.
  fields->addLayout(index, row++, 1);
  add("lblComment", "Comment:", edtComment);

  auto* places = new QGroupBox("Placing icon", this);
  places->setObjectName("gbPlacingIcon");
  auto* placeBoxes = new QVBoxLayout(places);
  chkDesktop = MakeCheck(places, "chkDesktop", "Desktop");
  chkQuickLaunch = MakeCheck(places, "chkQuickLaunch", "Quick launch");
  chkStartMenu = MakeCheck(places, "chkStartMenu", "Start menu");
  chkPrograms = MakeCheck(places, "chkPrograms", "Programs");
  chkSendTo = MakeCheck(places, "chkSendTo", "Send to");
  for (auto* c : {chkDesktop, chkQuickLaunch, chkStartMenu, chkPrograms, chkSendTo}) placeBoxes->addWidget(c);
  placeBoxes->addStretch();

  auto* menu = new QVBoxLayout;
  chkCreateShortCutInProgramMenu = MakeCheck(this, "chkCreateShortCutInProgramMenu", "Create shortcut in Programs menu");
  tvShortCutMenu = new QTreeWidget(this);
  tvShortCutMenu->setObjectName("tvShortCutMenu");
  tvShortCutMenu->setHeaderHidden(true);
  btnAddFolder = MakeButton(this, "btnAddFolder", "Add folder");
  btnRemoveFolder = MakeButton(this, "btnRemoveFolder", "Remove folder");
  menu->addWidget(chkCreateShortCutInProgramMenu);
  menu->addWidget(tvShortCutMenu, 1);
  auto* folderButtons = new QHBoxLayout;
  folderButtons->addWidget(btnAddFolder);
  folderButtons->addWidget(btnRemoveFolder);
  folderButtons->addStretch();
  menu->addLayout(folderButtons);
  auto* lower = new QHBoxLayout;
  lower->addWidget(places);
  lower->addLayout(menu, 1);

  btnOK = MakeButton(this, "btnOK", "&OK");
  btnOK->setDefault(true);
  btnCancel = MakeButton(this, "btnCancel", "&Cancel");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(lower, 1);
  layout->addLayout(ButtonRow({btnOK, btnCancel, btnHelp}));
  resize(600, 560);

  connect(btnOpenTarget, &QToolButton::clicked, this, &TfrmIconKonfigurator::btnOpenTargetClick);
  connect(btnOpenStartIn, &QToolButton::clicked, this, &TfrmIconKonfigurator::btnOpenStartInClick);
  connect(btnOpenShortCutIconFile, &QToolButton::clicked, this, &TfrmIconKonfigurator::btnOpenShortCutIconFileClick);
  connect(btnAddFolder, &QPushButton::clicked, this, &TfrmIconKonfigurator::btnAddFolderClick);
  connect(btnRemoveFolder, &QPushButton::clicked, this, &TfrmIconKonfigurator::btnRemoveFolderClick);
  connect(chkCreateShortCutInProgramMenu, &QCheckBox::toggled, this, &TfrmIconKonfigurator::ProgramsMenuClick);
  connect(btnOK, &QPushButton::clicked, this, &TfrmIconKonfigurator::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(21); });
  BuildTree();
  // toggled fires only on a change, so the tree and folder buttons are synced once here with the
  // initially unchecked box.
  ProgramsMenuClick();
}

void TfrmIconKonfigurator::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kIconConfigForm);
  // The tree is rebuilt from conf_ on each show before an existing shortcut is loaded into the
  // fields.
  BuildTree();
  if (!guid_.empty()) LoadShortcut();
}

// The root is captioned with the last component of the Programs folder, or "Programs" when that is
// empty. Each path attaches under the node NodeOf finds for its parent path, or under the root
// when none is found, so parents must come before their children. Example: "\A\B\" gives inner
// "\A\B", parent "\A\", caption "B"; "\A\" has parent "\", which matches the root.
void TfrmIconKonfigurator::BuildTree() {
  tree_ = FolderTree(conf_.Folders());
  tvShortCutMenu->clear();
  std::string programs = platform::ExcludeTrailingDelim(GetProgramsFolder());
  const auto cut = programs.find_last_of("\\/");
  if (cut != std::string::npos) programs = programs.substr(cut + 1);
  auto* root = new QTreeWidgetItem(tvShortCutMenu);
  root->setText(0, Q(programs.empty() ? "Programs" : programs));
  root->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
  root->setData(0, kPathRole, "\\");
  for (const std::string& path : tree_.Paths()) {
    const std::string inner = path.substr(0, path.size() - 1);
    const std::string parent = inner.substr(0, inner.find_last_of('\\') + 1);
    QTreeWidgetItem* above = NodeOf(parent);
    auto* node = new QTreeWidgetItem(above ? above : root);
    node->setText(0, Q(inner.substr(inner.find_last_of('\\') + 1)));
    node->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    node->setData(0, kPathRole, Q(path));
  }
  root->setExpanded(true);
  tvShortCutMenu->setCurrentItem(root);
}

// A linear walk over every node; returns the first one whose stored path matches by SameText, or
// null.
QTreeWidgetItem* TfrmIconKonfigurator::NodeOf(const std::string& path) const {
  for (QTreeWidgetItemIterator it(tvShortCutMenu); *it; ++it)
    if (SameText(S((*it)->data(0, kPathRole).toString()), path)) return *it;
  return nullptr;
}

std::string TfrmIconKonfigurator::SelectedPath() const {
  const QTreeWidgetItem* item = tvShortCutMenu->currentItem();
  // With no current node, the root path "\" is used.
  return item ? S(item->data(0, kPathRole).toString()) : std::string("\\");
}

void TfrmIconKonfigurator::LoadShortcut() {
  IconEntry e;
  if (!conf_.Find(guid_, &e)) {
    ShowBox(this, Box::Error, "Error load shortcut configuration.");
    return;
  }
  edtIconName->setText(Q(e.name));
  edtTarget->setText(Q(e.target));
  edtParams->setText(Q(e.params));
  edtStartIn->setText(Q(e.startIn));
  edtShortCutIconFile->setText(Q(e.iconFile));
  speIconIndex->setValue(e.iconIndex);
  edtComment->setText(Q(e.comment));
  chkDesktop->setChecked(e.desktop);
  chkQuickLaunch->setChecked(e.quickLaunch);
  chkStartMenu->setChecked(e.startMenu);
  chkPrograms->setChecked(e.programs);
  chkSendTo->setChecked(e.sendTo);
  chkCreateShortCutInProgramMenu->setChecked(e.inPrograms);
  // The node is selected and scrolled to only if the path from tree_.Select is found; otherwise
  // the root stays current from BuildTree.
  if (QTreeWidgetItem* node = NodeOf(tree_.Select(e.inProgramsPath))) {
    tvShortCutMenu->setCurrentItem(node);
    tvShortCutMenu->scrollToItem(node);
  }
}

void TfrmIconKonfigurator::ProgramsMenuClick() {
  const bool on = chkCreateShortCutInProgramMenu->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{tvShortCutMenu, btnAddFolder, btnRemoveFolder}) w->setEnabled(on);
}

std::string TfrmIconKonfigurator::Relative(const std::string& chosen) {
  // An empty result means refusal: msg13 is shown with the chosen path, and callers leave their
  // fields unchanged.
  const std::string rel = IconRelativePath(chosen, uploadDir_);
  if (rel.empty()) ShowBox(this, Box::Warning, MsgText(this, "msg13") + "\n" + Q(chosen));
  return rel;
}

void TfrmIconKonfigurator::btnOpenTargetClick() {
  const std::string file = ChooseFile(this, uploadDir_, QString());
  if (file.empty()) return;
  const std::string target = Relative(file);
  if (target.empty()) return;
  edtTarget->setText(Q(target));
  // The start-in folder is the target's folder part, so "bin\app.exe" gives "bin\", and a target
  // without a backslash gives empty.
  edtStartIn->setText(Q(target.substr(0, target.find_last_of('\\') + 1)));
}

void TfrmIconKonfigurator::btnOpenStartInClick() {
  std::string folder = uploadDir_;
  if (!BrowseForFolder(this, MsgText(this, "msg12"), Q(uploadDir_), &folder)) return;
  std::string startIn = Relative(platform::IncludeTrailingDelim(S(QDir::toNativeSeparators(Q(folder)))));
  if (startIn.empty()) return;
  // Start-in folders are always stored with a trailing backslash.
  if (!EndsWith(startIn, "\\")) startIn += "\\";
  edtStartIn->setText(Q(startIn));
}

void TfrmIconKonfigurator::btnOpenShortCutIconFileClick() {
  const std::string file = ChooseFile(this, uploadDir_, "Ico (*.ico);;Icon library (*.dll)");
  if (file.empty()) return;
  const std::string ext = UpperCase(S(QFileInfo(Q(file)).suffix()));
  // The extension is compared in upper case, so ".Ico" passes; any other file is ignored.
  if (ext != "ICO" && ext != "DLL") return;
  int index = 0;
  if (ext == "DLL") {
    // The icon of a library is picked by its number in it.
    QInputDialog picker(this);
    picker.setObjectName("dlgPickIcon");
    picker.setInputMode(QInputDialog::IntInput);
    picker.setIntRange(0, 777);
    picker.setIntValue(speIconIndex->value());
    picker.setWindowTitle(Q(platform::ExtractFileName(file)));
    picker.setLabelText(MsgText(this, "lblIconIndex"));
    // Cancelling the number picker leaves both the file and the index unchanged.
    if (picker.exec() != QDialog::Accepted) return;
    index = picker.intValue();
  }
  const std::string icon = Relative(file);
  if (icon.empty()) return;
  edtShortCutIconFile->setText(Q(icon));
  // An .ico file always resets the index to 0.
  speIconIndex->setValue(index);
}

void TfrmIconKonfigurator::btnAddFolderClick() {
  QTreeWidgetItem* parent = tvShortCutMenu->currentItem();
  if (!parent) return;
  QInputDialog input(this);
  input.setObjectName("dlgFolderName");
  input.setWindowTitle("Folder name");
  input.setLabelText("Enter name: ");
  input.setTextValue("program");
  if (input.exec() != QDialog::Accepted) return;
  std::string added;
  // AddFolder returns the name of a refusal message label, or empty on success with the new path
  // in added; empty added with no refusal adds no node.
  const std::string refused = tree_.AddFolder(SelectedPath(), S(input.textValue()), &added);
  if (!refused.empty()) {
    ShowBox(this, Box::Information, MsgText(this, refused.c_str()));
    return;
  }
  if (added.empty()) return;
  const std::string inner = added.substr(0, added.size() - 1);
  // The new node goes directly under the current node instead of rebuilding the tree, so the rest
  // of the tree and its expansion stay as they are.
  auto* node = new QTreeWidgetItem(parent);
  node->setText(0, Q(inner.substr(inner.find_last_of('\\') + 1)));
  node->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
  node->setData(0, kPathRole, Q(added));
  parent->setExpanded(true);
}

void TfrmIconKonfigurator::btnRemoveFolderClick() {
  QTreeWidgetItem* node = tvShortCutMenu->currentItem();
  if (!node || !node->parent()) return;  // the root stays
  const std::string path = SelectedPath();
  // A folder with subfolders is refused before the user is asked anything.
  if (tree_.HasChildren(path)) {
    ShowBox(this, Box::Information, MsgText(this, "msg02"));
    return;
  }
  if (!AskYesNo(this, MsgText(this, "msg04"))) return;
  const std::string refused = tree_.RemoveFolder(path, conf_);
  if (!refused.empty()) {
    // msg11 is reported as an error, and any other refusal as information.
    ShowBox(this, refused == "msg11" ? Box::Error : Box::Information, MsgText(this, refused.c_str()));
    return;
  }
  QTreeWidgetItem* above = node->parent();
  // Deleting the item also removes it from the tree, and its parent becomes current.
  delete node;
  tvShortCutMenu->setCurrentItem(above);
}

void TfrmIconKonfigurator::btnOKClick() {
  IconForm form;
  IconEntry& e = form.entry;
  e.guid = guid_;
  e.name = S(edtIconName->text());
  e.target = S(edtTarget->text());
  e.params = S(edtParams->text());
  e.startIn = S(edtStartIn->text());
  e.iconFile = S(edtShortCutIconFile->text());
  e.iconIndex = speIconIndex->value();
  e.comment = S(edtComment->text());
  e.desktop = chkDesktop->isChecked();
  e.quickLaunch = chkQuickLaunch->isChecked();
  e.startMenu = chkStartMenu->isChecked();
  e.programs = chkPrograms->isChecked();
  e.sendTo = chkSendTo->isChecked();
  e.inPrograms = chkCreateShortCutInProgramMenu->isChecked();
  IconEntry stored;
  if (!guid_.empty() && conf_.Find(guid_, &stored)) e.deleted = stored.deleted;  // the creator's mark stays
  form.selectedPath = SelectedPath();
  // CheckIconSave returns the label of the first problem found; focus then goes to the matching
  // control: msg05 the tree, msg08 target, msg09 start-in, msg10 the Desktop box, anything else
  // the name.
  const std::string label = CheckIconSave(form, conf_.Entries(), tree_);
  if (!label.empty()) {
    ShowBox(this, Box::Information, MsgText(this, label.c_str()));
    QWidget* focus = label == "msg05"   ? static_cast<QWidget*>(tvShortCutMenu)
                     : label == "msg08" ? static_cast<QWidget*>(edtTarget)
                     : label == "msg09" ? static_cast<QWidget*>(edtStartIn)
                     : label == "msg10" ? static_cast<QWidget*>(chkDesktop)
                                        : static_cast<QWidget*>(edtIconName);
    focus->setFocus();
    return;
  }
  IconEntry entry = IconEntryToSave(form);
  // Save takes the entry by pointer; guid_ is then read back from it, so a new shortcut's guid is
  // whatever Save leaves in the entry.
  if (!conf_.Save(&entry, tree_.Paths())) {
    ShowBox(this, Box::Error, MsgText(this, "msg11") + "\n" + Q(conf_.Path()));
    return;
  }
  guid_ = entry.guid;
  accept();
}

}  // namespace qor::console::gui
