/*
 * Shows the core's computer rows as a checkable list and writes the ticked ones back through the
 * core's Save when OK is pressed. The first programmatic show queues FormShow, which runs the
 * core's Open off the window's thread behind the progress panel and then builds the list with
 * ShowRows. The select, invert and deselect buttons and OK first copy the list's ticks into the
 * core rows with TakeTicks, so a later ShowRows or Save starts from what the user sees. busy_
 * shuts out these actions while loading, and filling_ keeps ItemChanged from reacting to the
 * form's own changes.
 */
#include "console/gui/frm_uninstall_from_remote_pc.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/text.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_fleet_support.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"

namespace qor::console::gui {

namespace {
// Stored on each item so TakeTicks can find the core row from the item itself.
constexpr int kRowRole = Qt::UserRole + 2;  // the row's position in the core's rows
}  // namespace

TfrmUninstallFromRemotePC::TfrmUninstallFromRemotePC(TfrmUpdateQOR& main, const std::string& uploadDir,
                                                     QWidget* parent)
    : QDialog(parent ? parent : &main), main_(main), uninstall_(std::make_unique<TUninstallFromRemotePC>(main.Console(), uploadDir)) {
  setObjectName(kUninstallForm);
  setWindowTitle("Uninstall - from remote pc");
  AddFleetMessages(this, {{"msg01", "Loading the workstations from the server..."},
                          {"msg02", "Uninstall - "},
                          {"msg03", " - from remote pc"}});
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });

  auto* layout = new QVBoxLayout(this);
  auto* tools = new QHBoxLayout;
  QStyle* s = style();
  // Only used inside the constructor: it captures the tool row and the style by reference.
  auto tool = [&](const char* name, QStyle::StandardPixmap icon, const char* hint) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setIcon(s->standardIcon(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    tools->addWidget(b);
    return b;
  };
  btnSelectAll = tool("btnSelectAll", QStyle::SP_DialogYesButton, "Select all");
  btnInvertSelection = tool("btnInvertSelection", QStyle::SP_BrowserReload, "Invert selection");
  btnDeselectAll = tool("btnDeselectAll", QStyle::SP_DialogNoButton, "Deselect all");
  tools->addStretch();
  layout->addLayout(tools);

  auto* group = new QGroupBox("Computer to uninstall", this);
  group->setObjectName("gbUninstallPC");
  lsvUninstallPC = MakeComputerList(this, group, "lsvUninstallPC",
                                    {{"colComputerName", "Computer name"}, {"colIPAddress", "IP address"},
                                     {"colMAC", "MAC"}, {"colGUID", "Computer GUID"}});
  (new QVBoxLayout(group))->addWidget(lsvUninstallPC);
  layout->addWidget(group, 1);
  pnlProgress = new TFleetProgress(this, "pnlProgress");
  layout->addWidget(pnlProgress);

  btnOK = MakeButton(this, "btnOK", "&OK");
  btnOK->setDefault(true);
  btnCancel = MakeButton(this, "btnCancel", "&Cancel");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  layout->addLayout(ButtonRow({btnOK, btnCancel, btnHelp}));
  resize(640, 400);

  // All three selection buttons go through Tick, so ticks set by hand are kept before the core
  // changes the rows.
  connect(btnSelectAll, &QToolButton::clicked, this, [this] { Tick(&TUninstallFromRemotePC::SelectAll); });
  connect(btnInvertSelection, &QToolButton::clicked, this, [this] { Tick(&TUninstallFromRemotePC::InvertSelection); });
  connect(btnDeselectAll, &QToolButton::clicked, this, [this] { Tick(&TUninstallFromRemotePC::DeselectAll); });
  connect(btnOK, &QPushButton::clicked, this, &TfrmUninstallFromRemotePC::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmUninstallFromRemotePC::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(22); });
  // Each tick toggled by the user repaints its row through ItemChanged.
  connect(lsvUninstallPC, &QTreeWidget::itemChanged, this, &TfrmUninstallFromRemotePC::ItemChanged);
  // Connected before any show, so Open's list progress reaches the panel from the start.
  uninstall_->onListProgress = pnlProgress->StepHook(this);
}

TfrmUninstallFromRemotePC::~TfrmUninstallFromRemotePC() = default;

void TfrmUninstallFromRemotePC::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous shows come from the window system, for example a restore; only shows the program
  // asks for prepare the form and start a load.
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kUninstallForm);
  // The title is msg02, then the trimmed current application name, then msg03.
  setWindowTitle(MsgText(this, "msg02") + Q(Trim(main_.Console().CurrentApplication())) + MsgText(this, "msg03"));
  // Queued, so the dialog is on screen before the load begins.
  QMetaObject::invokeMethod(this, &TfrmUninstallFromRemotePC::FormShow, Qt::QueuedConnection);
}

void TfrmUninstallFromRemotePC::reject() {
  // Idle: close at once without writing anything.
  if (!busy_) {
    QDialog::reject();
    return;
  }
  // While loading, only ask for a cancel; the load's finishing callback sees closeWhenDone_ and
  // closes the dialog.
  closeWhenDone_ = true;
  pnlProgress->Cancel();
}

void TfrmUninstallFromRemotePC::FormShow() {
  // Blocks Tick and OK until the finishing callback clears it.
  busy_ = true;
  btnOK->setEnabled(false);
  pnlProgress->Begin(MsgText(this, "msg01"));
  TUninstallFromRemotePC* u = uninstall_.get();
  // Shared by the worker and the finishing callback, so the result outlives this call.
  auto ok = std::make_shared<bool>(false);
  RunOffThread(this, [u, ok] { *ok = u->Open(); },
               [this, ok] {
                 busy_ = false;
                 pnlProgress->End();
                 // Cancel or Esc during the load closes the dialog here, without filling the list.
                 if (closeWhenDone_) {
                   QDialog::reject();
                   return;
                 }
                 loaded_ = true;
                 ShowRows();
                 // Without the list OK would drop the choice made before: only Cancel then.
                 btnOK->setEnabled(*ok && !pnlProgress->Cancelled());
                 if (!*ok) ShowBox(this, Box::Error, Q(uninstall_->LastError().text()));
               });
}

void TfrmUninstallFromRemotePC::ShowRows() {
  // setCheckState raises itemChanged for every row; the flag makes ItemChanged ignore them.
  filling_ = true;
  lsvUninstallPC->setUpdatesEnabled(false);
  lsvUninstallPC->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  int index = 0;
  for (const auto& row : uninstall_->Rows()) {
    auto* item = AddComputerRow(lsvUninstallPC, row.computer, icon);
    // The running index equals the row's position in Rows(), which TakeTicks relies on.
    item->setData(0, kRowRole, index++);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, row.ticked ? Qt::Checked : Qt::Unchecked);
    PaintComputerRow(item, row.ticked);
  }
  lsvUninstallPC->setUpdatesEnabled(true);
  filling_ = false;
}

// The rows' ticks into the core's rows.
void TfrmUninstallFromRemotePC::TakeTicks() {
  auto& rows = uninstall_->Rows();
  for (int i = 0; i < lsvUninstallPC->topLevelItemCount(); ++i) {
    auto* item = lsvUninstallPC->topLevelItem(i);
    const auto row = static_cast<std::size_t>(item->data(0, kRowRole).toInt());
    // Items whose stored index is outside the current rows are skipped.
    if (row < rows.size()) rows[row].ticked = item->checkState(0) == Qt::Checked;
  }
}

void TfrmUninstallFromRemotePC::ItemChanged(QTreeWidgetItem* item) {
  if (filling_) return;
  // Set while painting, so item changes made by PaintComputerRow do not re-enter this handler.
  filling_ = true;
  PaintComputerRow(item, item->checkState(0) == Qt::Checked);
  filling_ = false;
}

void TfrmUninstallFromRemotePC::Tick(void (TUninstallFromRemotePC::*change)()) {
  // The list is empty or about to be rebuilt while loading, so there is nothing to change.
  if (busy_) return;
  TakeTicks();
  (uninstall_.get()->*change)();
  // Rebuilds the list from the changed rows; filling_ keeps this from repainting twice.
  ShowRows();
}

void TfrmUninstallFromRemotePC::btnOKClick() {
  if (busy_) return;
  // The latest ticks must reach the rows before Save writes them.
  TakeTicks();
  // On failure the dialog stays open with its ticks, so the user can retry or cancel.
  if (!uninstall_->Save()) {
    ShowBox(this, Box::Error, Q(uninstall_->LastError().text()));
    return;
  }
  accept();
}

}  // namespace qor::console::gui
