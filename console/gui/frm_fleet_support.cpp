/*
 * Helpers shared by the fleet windows. MakeComputerList builds a QTreeWidget whose column captions
 * also become hidden labels on the form. It stores the label names in a dynamic property, so
 * ShowColumnCaptions can later rebuild the headers from the translated label texts. AddComputerRow
 * stores each computer's uninstalled flag under kUninstalledRole, and PaintComputerRow reads it to
 * colour the row. TFleetProgress is shown by Begin, updated by Step on the GUI thread and hidden
 * by End. Its atomic cancel flag is set on the GUI thread and read on the worker thread through
 * StepHook and ThrowIfCancelled.
 */
#include "console/gui/frm_fleet_support.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "common/error.h"
#include "console/gui/form_support.h"

namespace qor::console::gui {

namespace {
constexpr const char* kColumnLabels = "qorColumnLabels";  // a list's caption label names
}  // namespace

void AddFleetMessages(QWidget* form, std::initializer_list<std::pair<const char*, const char*>> messages) {
  // The labels stay hidden; they exist so their texts can be looked up by name and translated with
  // the form.
  for (const auto& [name, text] : messages) MakeLabel(form, name, text)->hide();
}

bool TComputerListItem::operator<(const QTreeWidgetItem& other) const {
  // Rows sort on the tree's current sort column; an item outside any tree compares column 0.
  // Example: "alpha" sorts before "Beta" here, although byte order would put "Beta" first.
  const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
  return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
}

QTreeWidget* MakeComputerList(QWidget* form, QWidget* parent, const char* name, std::initializer_list<ListColumn> columns) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setUniformRowHeights(true);  // hundreds of rows stay quick
  QStringList captions, labels;
  for (const ListColumn& c : columns) {
    captions << c.caption;
    labels << c.label;
    // A label already on the form is reused, so lists sharing a column share one label and the
    // first caption given wins.
    if (!form->findChild<QLabel*>(c.label)) MakeLabel(form, c.label, c.caption)->hide();
  }
  list->setHeaderLabels(captions);
  SetColumnLabels(list, labels);
  list->header()->setSectionsClickable(true);
  list->header()->setStretchLastSection(true);
  // Column 3 (the identifier) gets 270 px and the others 110, with the last section stretching to
  // fill the rest.
  for (int i = 0; i < captions.size(); ++i) list->setColumnWidth(i, i == 3 ? 270 : 110);
  return list;
}

TComputerListItem* AddComputerRow(QTreeWidget* list, const ComputerItem& item, const QIcon& icon,
                                  const QString& extra) {
  auto* row = new TComputerListItem(list);
  row->setText(0, Q(item.name));
  row->setIcon(0, icon);
  row->setText(1, Q(item.ip));
  row->setText(2, Q(item.mac));
  row->setText(3, Q(item.guid));
  // The extra text is written only when the list has a fifth column.
  if (list->columnCount() > 4) row->setText(4, extra);
  // The flag sits on column 0; PaintComputerRow counts a row as uninstalled only when it converts
  // to int 1.
  row->setData(0, kUninstalledRole, item.uninstalled);
  PaintComputerRow(row, false);
  return row;
}

void ShowColumnCaptions(QWidget* form) {
  for (auto* list : form->findChildren<QTreeWidget*>()) {
    const QStringList labels = list->property(kColumnLabels).toStringList();
    // Lists without stored label names were not built by MakeComputerList and keep their headers.
    if (labels.isEmpty()) continue;
    QStringList captions;
    for (const QString& l : labels) captions << MsgText(form, l.toUtf8().constData());
    list->setHeaderLabels(captions);
  }
}

void SetColumnLabels(QTreeWidget* list, const QStringList& labels) { list->setProperty(kColumnLabels, labels); }

void PaintComputerRow(QTreeWidgetItem* item, bool ticked) {
  const bool uninstalled = item->data(0, kUninstalledRole).toInt() == 1;
  // Uninstalled wins over ticked; the empty brush restores the palette's default colour.
  const QBrush brush = uninstalled ? QBrush(Qt::blue) : ticked ? QBrush(Qt::red) : QBrush();
  for (int c = 0; c < item->columnCount(); ++c) item->setForeground(c, brush);
}

TFleetProgress::TFleetProgress(QWidget* parent, const char* name) : QWidget(parent) {
  setObjectName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  lblProgress_ = new QLabel(this);  // state, not a design text: no name
  prgProgress_ = new QProgressBar(this);
  prgProgress_->setObjectName(QString(name) + "Bar");
  btnCancel_ = MakeButton(this, "btnCancelWork", "Cancel");
  row->addWidget(lblProgress_, 1);
  row->addWidget(prgProgress_, 1);
  row->addWidget(btnCancel_);
  // The button only raises the flag and disables itself; the work stops when the worker next calls
  // ThrowIfCancelled.
  connect(btnCancel_, &QPushButton::clicked, this, [this] {
    Cancel();
    btnCancel_->setEnabled(false);
  });
  hide();
}

void TFleetProgress::Begin(const QString& text) {
  // Each run clears the flag left by the previous cancellation.
  cancelled_ = false;
  btnCancel_->setEnabled(true);
  lblProgress_->setText(text);
  prgProgress_->setRange(0, 0);  // busy until the first step tells the count
  show();
}

void TFleetProgress::Step(int index, int count, const QString& name) {
  // A count of 0 still gets the range 0..1, keeping the bar out of busy mode; index 0 of 4 shows 1
  // of 4.
  prgProgress_->setRange(0, count > 0 ? count : 1);
  prgProgress_->setValue(index + 1);
  lblProgress_->setText(name);
}

void TFleetProgress::End() { hide(); }

void TFleetProgress::ThrowIfCancelled() const {
  // The exception unwinds the worker's loop from inside the core's progress callback.
  if (cancelled_.load()) throw Error(ErrorKind::Other, "Cancelled by the administrator.");
}

std::function<void(std::size_t, std::size_t, const std::string&)> TFleetProgress::StepHook(QObject* window) {
  // The lambda captures this and window as raw pointers, so both must outlive the worker that
  // calls it.
  return [this, window](std::size_t index, std::size_t count, const std::string& name) {
    ThrowIfCancelled();
    // Widgets may only be touched on the GUI thread, so Step is posted there with its own copy of
    // the name; a cancelled run throws before posting anything more.
    PostToGui(window, [this, index, count, name] { Step(static_cast<int>(index), static_cast<int>(count), Q(name)); });
  };
}

}  // namespace qor::console::gui
