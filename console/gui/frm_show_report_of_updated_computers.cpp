/*
 * Dialog that sorts the known workstations into behind, updated and all, one tab each, for the
 * version chosen in the combo box, with the latest published version beside it. The core object
 * report_ does the work: the first show, a version change and a deletion each go through Run,
 * which executes the core call and a read of every version's reports off the window's thread, then
 * ShowState copies the core's lists into the three trees. busy_ keeps to one job at a time and
 * disables the controls meanwhile; closing during a job cancels it and closes once the job ends.
 * filling_ stops the combo box's own refill from starting a job.
 */
#include "console/gui/frm_show_report_of_updated_computers.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/text.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_fleet_support.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"

namespace qor::console::gui {

namespace {

// Image numbers shared by the tabs and ShowState's rows: 0 behind, 1 updated, anything else the
// computer icon.
QIcon PageIcon(int image) {
  QStyle* s = QApplication::style();
  switch (image) {
    case 0: return s->standardIcon(QStyle::SP_MessageBoxWarning);  // behind
    case 1: return s->standardIcon(QStyle::SP_DialogApplyButton);  // updated
    default: return s->standardIcon(QStyle::SP_ComputerIcon);
  }
}

}  // namespace

TfrmShowReportOfUpdatedComputers::TfrmShowReportOfUpdatedComputers(TfrmUpdateQOR& main)
    : QDialog(&main), main_(main), report_(std::make_unique<TShowReportOfUpdatedComputers>(main.Console())) {
  setObjectName(kReportForm);
  setWindowTitle("Report of updated computers");
  AddFleetMessages(this, {{"msg01", "Do you want delete this record from GUID-IP list at FTP server?"},
                          {"msg02", "Loading the workstations from the server..."},
                          {"msg03", "Cancelled: the lists are incomplete."}});
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  cmbDownloadedUpdateReportVersion = new QComboBox(this);
  cmbDownloadedUpdateReportVersion->setObjectName("cmbDownloadedUpdateReportVersion");
  cmbDownloadedUpdateReportVersion->setMinimumWidth(120);
  top->addWidget(MakeLabel(this, "lblDownloadedVersion", "Latest downloaded version:"));
  top->addWidget(cmbDownloadedUpdateReportVersion);
  top->addSpacing(16);
  edtLatestVersion = new QLineEdit(this);
  edtLatestVersion->setObjectName("edtLatestVersion");
  edtLatestVersion->setReadOnly(true);
  edtLatestVersion->setFixedWidth(90);
  top->addWidget(MakeLabel(this, "lblLatestVersion", "Published (latest) version:"));
  top->addWidget(edtLatestVersion);
  top->addStretch();
  layout->addLayout(top);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  struct Page {
    const char* sheet;
    const char* caption;
    const char* list;
    QTreeWidget** target;
  };
  for (const Page& p : {Page{"TabSheet1", "Noupdated workstation", "lsvNoUpdated", &lsvNoUpdated},
                        Page{"TabSheet2", "Updated workstation", "lsvUpdated", &lsvUpdated},
                        Page{"TabSheet3", "All workstation", "lsvAllWorkStation", &lsvAllWorkStation}}) {
    auto* sheet = new QWidget(PageControl1);
    sheet->setObjectName(p.sheet);
    auto* list = MakeComputerList(this, sheet, p.list,
                                  {{"colComputerName", "Computer name"}, {"colIPAddress", "IP address"},
                                   {"colMACAddress", "MAC address"}, {"colGUID", "GUID"},
                                   {"colReportedVersion", "Reported version"}});
    // Column 3 is the GUID, the fourth header; btnDeleteWSClick reads the same column.
    list->setColumnWidth(3, 250);
    (new QVBoxLayout(sheet))->addWidget(list);
    *p.target = list;
    // The tab count before adding is the page's index, so the three pages get images 0, 1 and 2 in
    // table order.
    PageControl1->addTab(sheet, PageIcon(PageControl1->count()), p.caption);
    // The lambda captures this page's tree, so a header click sorts only the tree whose header was
    // clicked.
    connect(list->header(), &QHeaderView::sectionClicked, this, [this, list](int c) { ColumnClick(list, c); });
  }
  layout->addWidget(PageControl1, 1);

  pnlProgress = new TFleetProgress(this, "pnlProgress");
  layout->addWidget(pnlProgress);

  auto* bottom = new QHBoxLayout;
  txtComputerCounter = new QLineEdit("0", this);
  txtComputerCounter->setObjectName("txtComputerCounter");
  txtComputerCounter->setReadOnly(true);
  txtComputerCounter->setFixedWidth(60);
  bottom->addWidget(MakeLabel(this, "lblComputerCounter", "Number of computer:"));
  bottom->addWidget(txtComputerCounter);
  bottom->addStretch();
  btnDeleteWS = MakeButton(this, "btnDeleteWS", "Delete workstation from GUID-IP list at FTP");
  btnHelp = MakeButton(this, "btnHelp", "&Help");
  btnExit = MakeButton(this, "btnExit", "&Exit");
  for (auto* b : {btnDeleteWS, btnHelp, btnExit}) bottom->addWidget(b);
  layout->addLayout(bottom);
  resize(760, 460);

  connect(cmbDownloadedUpdateReportVersion, &QComboBox::currentIndexChanged, this,
          &TfrmShowReportOfUpdatedComputers::cmbDownloadedUpdateReportVersionChange);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TfrmShowReportOfUpdatedComputers::PageControl1Change);
  connect(btnDeleteWS, &QPushButton::clicked, this, &TfrmShowReportOfUpdatedComputers::btnDeleteWSClick);
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(16); });
  // Exit goes through reject, so it behaves as Esc and the close button: a running job is
  // cancelled first.
  connect(btnExit, &QPushButton::clicked, this, &TfrmShowReportOfUpdatedComputers::reject);
  // Bound before any Run, so the core reports progress to the panel from the first load.
  report_->onListProgress = pnlProgress->StepHook(this);
}

TfrmShowReportOfUpdatedComputers::~TfrmShowReportOfUpdatedComputers() = default;

void TfrmShowReportOfUpdatedComputers::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kReportForm);
  // Queued, so loading starts after the window has finished showing; spontaneous shows return
  // above and never reload.
  QMetaObject::invokeMethod(this, &TfrmShowReportOfUpdatedComputers::FormShow, Qt::QueuedConnection);
}

void TfrmShowReportOfUpdatedComputers::reject() {
  if (!busy_) {
    QDialog::reject();
    return;
  }
  // The flag makes the completion callback close the dialog instead of showing results; Cancel on
  // the panel asks the job to stop.
  closeWhenDone_ = true;
  pnlProgress->Cancel();
}

void TfrmShowReportOfUpdatedComputers::Run(const QString& text,
                                           std::function<bool(TShowReportOfUpdatedComputers&)> work) {
  // A second request while one runs is dropped, not queued.
  if (busy_) return;
  busy_ = true;
  pnlProgress->Begin(text);
  // Re-enabled in ShowState; when closing after a cancel they stay disabled because the dialog
  // goes away.
  for (auto* w : std::initializer_list<QWidget*>{cmbDownloadedUpdateReportVersion, btnDeleteWS}) w->setEnabled(false);
  TShowReportOfUpdatedComputers* report = report_.get();
  // The result and the version map are shared pointers owned by both lambdas, so the worker writes
  // into them without touching the dialog's members; the completion lambda copies them over.
  auto ok = std::make_shared<bool>(false);
  auto reported = std::make_shared<std::map<std::string, std::set<std::string>>>();
  RunOffThread(
      this,
      [report, work = std::move(work), ok, reported] {
        *ok = work(*report);
        // Which version each workstation is on: one listing per version directory.
        if (!report->All().empty()) report->ReadAllReports(reported.get());
      },
      [this, ok, reported] {
        busy_ = false;
        pnlProgress->End();
        // Replaced even when the work failed or the dialog is about to close.
        reported_ = *reported;
        if (closeWhenDone_) {
          QDialog::reject();
          return;
        }
        // A false result with no error text in the core shows no box.
        if (!*ok && !report_->LastError().text().empty())
          ShowBox(this, Box::Error, Q(report_->LastError().text()));
        ShowState();
      });
}

void TfrmShowReportOfUpdatedComputers::FormShow() {
  Run(MsgText(this, "msg02"), [](TShowReportOfUpdatedComputers& r) { return r.FormShow(); });
}

QString TfrmShowReportOfUpdatedComputers::ReportedVersion(const ComputerItem& item) const {
  // The GUID is upper-cased before lookup, so only keys stored upper-case in reported_ match.
  const auto it = reported_.find(UpperCase(item.guid));
  if (it == reported_.end() || it->second.empty()) return QString();
  // Of several versions one workstation reported, the greatest by VersionNameLess is shown; none
  // gives an empty cell.
  return Q(*std::max_element(it->second.begin(), it->second.end(), VersionNameLess));
}

void TfrmShowReportOfUpdatedComputers::ShowState() {
  loaded_ = true;
  // clear, addItem and setCurrentIndex all emit currentIndexChanged; with busy_ already false,
  // each refill would otherwise start a new Run and so loop.
  filling_ = true;
  edtLatestVersion->setText(Q(report_->LatestText()));
  cmbDownloadedUpdateReportVersion->clear();
  for (const auto& v : report_->Versions()) cmbDownloadedUpdateReportVersion->addItem(Q(v));
  // findText returns -1 when the selected version is missing, leaving no item current.
  cmbDownloadedUpdateReportVersion->setCurrentIndex(cmbDownloadedUpdateReportVersion->findText(Q(report_->SelectedVersion())));
  filling_ = false;
  auto fill = [this](QTreeWidget* list, const std::vector<ComputerItem>& items, int image) {
    // Repaints are held off while rows are added one by one.
    list->setUpdatesEnabled(false);
    list->clear();
    for (const auto& item : items) AddComputerRow(list, item, PageIcon(image), ReportedVersion(item));
    list->setUpdatesEnabled(true);
  };
  fill(lsvNoUpdated, report_->NoUpdated(), 0);
  fill(lsvUpdated, report_->Updated(), 1);
  fill(lsvAllWorkStation, report_->All(), 2);
  cmbDownloadedUpdateReportVersion->setEnabled(true);
  btnDeleteWS->setEnabled(true);
  // Shown after the lists, so the user sees what was loaded before being warned it may be
  // incomplete.
  if (pnlProgress->Cancelled()) ShowBox(this, Box::Warning, MsgText(this, "msg03"));
  // The lists changed, so the counter for the visible tab is refreshed.
  PageControl1Change();
}

void TfrmShowReportOfUpdatedComputers::cmbDownloadedUpdateReportVersionChange() {
  // Skipped during ShowState's refill and when the box is empty, as after clear.
  if (filling_ || cmbDownloadedUpdateReportVersion->count() == 0) return;
  const std::string name = S(cmbDownloadedUpdateReportVersion->currentText());
  Run(MsgText(this, "msg02"), [name](TShowReportOfUpdatedComputers& r) { return r.SelectVersion(name); });
}

void TfrmShowReportOfUpdatedComputers::PageControl1Change() {
  // Each page holds one tree, found as the page's child; 0 is shown if none is found.
  auto* list = PageControl1->currentWidget()->findChild<QTreeWidget*>();
  txtComputerCounter->setText(QString::number(list ? list->topLevelItemCount() : 0));
}

void TfrmShowReportOfUpdatedComputers::ColumnClick(QTreeWidget* list, int column) {
  // Every click sorts ascending; a second click on the same column does not reverse the order.
  sortColumn_ = column;
  list->sortItems(sortColumn_, Qt::AscendingOrder);
}

void TfrmShowReportOfUpdatedComputers::btnDeleteWSClick() {
  // Nothing happens while a job runs, before any version is loaded, or with no workstations.
  if (busy_ || cmbDownloadedUpdateReportVersion->count() == 0 || report_->All().empty()) return;
  auto* item = lsvAllWorkStation->currentItem();
  // Only the selection on the All workstation tab counts, whichever tab is shown.
  if (!item || !item->isSelected()) return;
  if (!AskYesNo(this, MsgText(this, "msg01"), "UpdateQOR", Box::Information, true)) return;
  // The GUID is copied into the job by value, so later changes to the tree do not affect it.
  const std::string guid = S(item->text(3));
  Run(MsgText(this, "msg02"), [guid](TShowReportOfUpdatedComputers& r) { return r.DeleteWorkstation(guid); });
}

}  // namespace qor::console::gui
