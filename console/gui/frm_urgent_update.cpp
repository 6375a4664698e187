/*
 * Runs the urgent-update dialog: it loads an IpList from the server's records (on a worker through
 * RunOffThread) or from a file, shows the addresses in the left list with invalid ones in red, and
 * starts a TUrgentUpdate run on its own worker. The run's callbacks never touch widgets: Post
 * queues them under eventsMutex_, and the 50 ms tmrEvents timer runs them in batches on the
 * window's thread. running_ and loading_ block every command while either is set, and SetRunning
 * keeps the enabled states in step with them. Closing while busy only sets closeWhenDone_, and the
 * run's or the load's end handler then closes the window.
 */
#include "console/gui/frm_urgent_update.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/text.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_fleet_support.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/lang_rw.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qor::console::gui {

namespace {

// The title used while a run reports; StatusOperationUpdate adds " / " and the current status
// line, replacing the title that showEvent built.
constexpr const char* kStatusBase = "Notify urgent update - agent";

// A read-only field, 80 pixels wide, for a value the run writes, such as the pass count or the
// countdown.
QLineEdit* Display(QWidget* parent, const char* name, const QString& text) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setFixedWidth(80);
  return e;
}

}  // namespace

// The messages registered here are looked up later by key through MsgText, for example "msg07"
// when a file load fails.
TfrmUrgentUpdate::TfrmUrgentUpdate(TfrmUpdateQOR& main) : QDialog(&main), main_(main) {
  setObjectName(kUrgentForm);
  setWindowTitle("Notify urgent update agent - ");
  AddFleetMessages(this, {{"msg01", "IP list contain bad ip address, remove this address ?"},
                          {"msg02", "You must remove bad ip address from IP list."},
                          {"msg03", "IP list is empty..."},
                          {"msg04", "Urgent update operation is successfull."},
                          {"msg05", "IP list is clean."},
                          {"msg06", "Log saved successfull."},
                          {"msg07", "Failed load IP file."},
                          {"msg08", "Loading the workstations from the server..."}});
  // The language button writes this form's texts to Lang/English.lng.
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  BuildControls();
  // Created stopped; only a started run starts it, and RunEnded stops it again.
  tmrEvents = new QTimer(this);
  tmrEvents->setInterval(50);
  connect(tmrEvents, &QTimer::timeout, this, &TfrmUrgentUpdate::DrainEvents);
  // Sets the first enabled states: with no current application the load commands stay off, and
  // stop stays off because nothing runs.
  SetRunning(false);
}

// Spinning the event loop lets the worker's end handler (RunEnded or the load's completion) run
// and clear running_ or loading_; without it the loop could wait forever.
TfrmUrgentUpdate::~TfrmUrgentUpdate() {
  // A run still going (the window destroyed without closing): it must end before its events'
  // target goes.
  if (run_) run_->Stop();
  while (running_ || loading_) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void TfrmUrgentUpdate::BuildControls() {
  QStyle* s = style();
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  bar->setObjectName("ToolBar1");
  // Each toolbar command is an auto-raised button with a standard style icon and a tooltip, added
  // to the bar in order.
  auto tool = [&](const char* name, QStyle::StandardPixmap icon, const char* hint) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setIcon(s->standardIcon(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
  };
  tbtnLoadIpList = tool("tbtnLoadIpList", QStyle::SP_DialogOpenButton, "Load IP list from file...");
  tbtnStartUrgentUpdate = tool("tbtnStartUrgentUpdate", QStyle::SP_MediaPlay, "Start urgent update");
  tbtnStopUrgentUpdate = tool("tbtnStopUrgentUpdate", QStyle::SP_MediaStop, "Stop urgent update");
  tbtnDeleteBadIp = tool("tbtnDeleteBadIp", QStyle::SP_TrashIcon, "Delete bad IP address from IP list");
  tbtnSaveStatus = tool("tbtnSaveStatus", QStyle::SP_DialogSaveButton, "Save status to file");
  layout->addWidget(bar);

  // Grid: column 0 holds the addresses still to notify, column 1 the viewer button, column 2 the
  // passed addresses and column 3 the settings box.
  auto* lists = new QGridLayout;
  btnLoadIpList = MakeButton(this, "btnLoadIpList", "&Load IP list...");
  auto* loadMenu = new QMenu(btnLoadIpList);
  loadMenu->setObjectName("pmLoadIpList");
  mnuLoadFromFtp = loadMenu->addAction("&Automaticaly from ftp when exists");
  mnuLoadFromFtp->setObjectName("mnuLoadFromFtp");
  mnuLoadFromFile = loadMenu->addAction("&Manual from disk file");
  mnuLoadFromFile->setObjectName("mnuLoadFromFile");
  mnuLoadOldFile = loadMenu->addAction("Manual from disk file &old version iplist");
  mnuLoadOldFile->setObjectName("mnuLoadOldFile");
  // The push button opens the menu of the three load sources instead of acting directly.
  btnLoadIpList->setMenu(loadMenu);
  // The left list starts as all addresses, and each address that answers moves to the right list.
  lists->addWidget(MakeLabel(this, "lblFailedIp", "All IP address:"), 0, 0);
  lists->addWidget(MakeLabel(this, "lblPassedIp", "Passed IP address:"), 0, 2);
  lstFailedIp = new QListWidget(this);
  lstFailedIp->setObjectName("lstFailedIp");
  lstFailedIp->setUniformItemSizes(true);
  lstPassedIp = new QListWidget(this);
  lstPassedIp->setObjectName("lstPassedIp");
  lstPassedIp->setUniformItemSizes(true);
  btnShowComputerNameViewer = MakeButton(this, "btnShowComputerNameViewer", "IP");
  btnShowComputerNameViewer->setToolTip("Computer name viewer...");
  btnShowComputerNameViewer->setFixedWidth(36);
  lists->addWidget(lstFailedIp, 1, 0);
  lists->addWidget(btnShowComputerNameViewer, 1, 1, Qt::AlignVCenter);
  lists->addWidget(lstPassedIp, 1, 2);
  lists->addWidget(btnLoadIpList, 2, 0, Qt::AlignLeft);

  gbSettings = new QGroupBox("Urgent update settings", this);
  gbSettings->setObjectName("gbSettings");
  auto* form = new QFormLayout(gbSettings);
  // Units follow the start click: minutes for the next attempt and the end of looping (multiplied
  // by 60000), seconds for one address's timeout (multiplied by 1000).
  speNextTime = MakeSpin(gbSettings, "speNextTime", 0, 120);
  speNextTime->setValue(30);
  chkEndlessLoop = MakeCheck(gbSettings, "chkEndlessLoop", "Endless loop retry");
  speEndLoopTime = MakeSpin(gbSettings, "speEndLoopTime", 0, 1020);
  speEndLoopTime->setValue(120);
  speTimeOutOneIP = MakeSpin(gbSettings, "speTimeOutOneIP", 1, 60);
  speTimeOutOneIP->setValue(2);
  edtBindAddress = new QLineEdit(gbSettings);
  edtBindAddress->setObjectName("edtBindAddress");
  edtBindAddress->setToolTip("Own address that the workstations answer to (empty: every address of this computer)");
  form->addRow(MakeLabel(gbSettings, "lblNextTime", "Next attempt about this time:"), speNextTime);
  form->addRow(QString(), chkEndlessLoop);
  form->addRow(MakeLabel(gbSettings, "lblEndLoopTime", "End looping after:"), speEndLoopTime);
  form->addRow(MakeLabel(gbSettings, "lblTimeOutOneIP", "Timeout for one IP check:"), speTimeOutOneIP);
  form->addRow(MakeLabel(gbSettings, "lblBindAddress", "Own address:"), edtBindAddress);
  // The settings box spans rows 0 to 2 of column 3.
  lists->addWidget(gbSettings, 0, 3, 3, 1);
  lists->setColumnStretch(0, 1);
  lists->setColumnStretch(2, 1);
  layout->addLayout(lists, 1);

  auto* displays = new QHBoxLayout;
  edtRetrys = Display(this, "edtRetrys", "0");
  edtAttemptTime = Display(this, "edtAttemptTime", "00:00:00");
  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName("Gauge1");
  Gauge1->setValue(0);
  displays->addWidget(MakeLabel(this, "lblRetrys", "Retrys:"));
  displays->addWidget(edtRetrys);
  displays->addWidget(MakeLabel(this, "lblAttemptTime", "Next attempt:"));
  displays->addWidget(edtAttemptTime);
  displays->addWidget(MakeLabel(this, "lblGauge", "Current list:"));
  displays->addWidget(Gauge1, 1);
  layout->addLayout(displays);

  memStatus = new QPlainTextEdit(this);
  memStatus->setObjectName("memStatus");
  memStatus->setReadOnly(true);
  memStatus->setPlainText("Status...");
  memStatus->setMaximumBlockCount(20000);  // a long endless run keeps the newest lines
  // Sized to five text lines plus 10 pixels of margin.
  memStatus->setFixedHeight(memStatus->fontMetrics().lineSpacing() * 5 + 10);
  layout->addWidget(memStatus);
  // The progress panel serves only the server load: LoadFromFtp feeds it, and reject cancels it.
  pnlProgress = new TFleetProgress(this, "pnlProgress");
  layout->addWidget(pnlProgress);

  btnStartUrgentUpdate = MakeButton(this, "btnStartUrgentUpdate", "Start urgent update");
  btnStopUrgentUpdate = MakeButton(this, "btnStopUrgentUpdate", "Stop update");
  btnSaveIPList = MakeButton(this, "btnSaveIPList", "Save IP list...");
  btnHelp = MakeButton(this, "btnHelp", "Help...");
  btnExit = MakeButton(this, "btnExit", "&Exit");
  layout->addLayout(ButtonRow({btnStartUrgentUpdate, btnStopUrgentUpdate, btnSaveIPList, btnHelp, btnExit}));
  resize(720, 480);

  connect(mnuLoadFromFtp, &QAction::triggered, this, &TfrmUrgentUpdate::LoadFromFtp);
  connect(mnuLoadFromFile, &QAction::triggered, this, [this] { LoadFromFile(false); });
  connect(mnuLoadOldFile, &QAction::triggered, this, [this] { LoadFromFile(true); });
  // The toolbar load button skips the menu and always loads a file in the newer format.
  connect(tbtnLoadIpList, &QToolButton::clicked, this, [this] { LoadFromFile(false); });
  connect(btnStartUrgentUpdate, &QPushButton::clicked, this, &TfrmUrgentUpdate::btnStartUrgentUpdateClick);
  connect(tbtnStartUrgentUpdate, &QToolButton::clicked, this, &TfrmUrgentUpdate::btnStartUrgentUpdateClick);
  connect(btnStopUrgentUpdate, &QPushButton::clicked, this, &TfrmUrgentUpdate::btnStopUrgentUpdateClick);
  connect(tbtnStopUrgentUpdate, &QToolButton::clicked, this, &TfrmUrgentUpdate::btnStopUrgentUpdateClick);
  connect(tbtnDeleteBadIp, &QToolButton::clicked, this, &TfrmUrgentUpdate::tbtnDeleteBadIpClick);
  connect(btnSaveIPList, &QPushButton::clicked, this, &TfrmUrgentUpdate::btnSaveIPListClick);
  connect(tbtnSaveStatus, &QToolButton::clicked, this, &TfrmUrgentUpdate::tbtnSaveStatusClick);
  connect(btnShowComputerNameViewer, &QPushButton::clicked, this, &TfrmUrgentUpdate::btnShowComputerNameViewerClick);
  // Opens help topic 15.
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(15); });
  // Exit goes through the overridden reject, so a busy window stops its work before closing.
  connect(btnExit, &QPushButton::clicked, this, &TfrmUrgentUpdate::reject);
  // While endless retry is checked, the end-of-looping time cannot be edited.
  connect(chkEndlessLoop, &QCheckBox::toggled, speEndLoopTime, &QWidget::setDisabled);
}

// Only shows the program asks for prepare the form; window-system shows, such as a restore from
// minimized, do not translate again.
void TfrmUrgentUpdate::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  main_.PrepareForm(this, kUrgentForm);
  const std::string& app = main_.Console().CurrentApplication();
  setWindowTitle(windowTitle() + Q(app));
  // With no current application there is nothing to load for, so both load commands stay disabled.
  if (app.empty())
    for (QWidget* w : std::initializer_list<QWidget*>{btnLoadIpList, tbtnLoadIpList}) w->setEnabled(false);
}

// Plain concatenation: the name is joined to ProgramDir() exactly as it stands.
std::string TfrmUrgentUpdate::ProgramFile(const char* name) const { return main_.Console().ProgramDir() + name; }

// Reads the left list as shown, not list_, so it reflects addresses already moved by a run.
QStringList TfrmUrgentUpdate::FailedIp() const {
  QStringList l;
  for (int i = 0; i < lstFailedIp->count(); ++i) l << lstFailedIp->item(i)->text();
  return l;
}

QStringList TfrmUrgentUpdate::PassedIp() const {
  QStringList l;
  for (int i = 0; i < lstPassedIp->count(); ++i) l << lstPassedIp->item(i)->text();
  return l;
}

// --- Loading ----------------------------------------------------------------------------------

QString TfrmUrgentUpdate::ChooseFile(bool save) {
  // Returns an empty string when the dialog is cancelled, and callers treat that as an abort.
  // Saving accepts a new file name, while loading needs an existing file, and both start in the
  // program directory.
  QFileDialog dlg(this, save ? "Save IP list" : "Load IP list");
  dlg.setObjectName("dlgIpListFile");
  dlg.setOption(QFileDialog::DontUseNativeDialog);  // the same dialog everywhere, also headless
  dlg.setNameFilter("IP list file (*)");
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setDirectory(Q(main_.Console().ProgramDir()));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return dlg.selectedFiles().first();
}

// Ignored while busy. An empty path opens the chooser, and an empty choice does nothing; the file
// is then read at once, on this thread.
void TfrmUrgentUpdate::LoadFromFile(bool oldFormat, QString path) {
  if (running_ || loading_) return;
  if (path.isEmpty()) path = ChooseFile(false);
  if (path.isEmpty()) return;
  Loaded(oldFormat ? LoadPlainIpList(S(path)) : LoadDigestIpList(S(path)));
}

// loading_ is set before SetRunning(false), so idle comes out false and every command, stop
// included, is disabled during the load.
void TfrmUrgentUpdate::LoadFromFtp() {
  if (running_ || loading_) return;
  loading_ = true;
  SetRunning(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  pnlProgress->Begin(MsgText(this, "msg08"));
  TConsole* console = &main_.Console();
  // Shared so the worker's write and the completion's read use the same object; the worker
  // captures the console, not the window.
  auto result = std::make_shared<Result<IpList>>(IpList{});
  auto onProgress = pnlProgress->StepHook(this);
  RunOffThread(
      this, [console, result, onProgress] { *result = LoadIpListFromServer(*console, onProgress); },
      [this, result] {
        loading_ = false;
        QApplication::restoreOverrideCursor();
        pnlProgress->End();
        // A close was asked for during the load: the window closes now and the result is dropped.
        if (closeWhenDone_) {
          QDialog::reject();
          return;
        }
        SetRunning(false);
        // A cancelled load leaves the current list as it was.
        if (!pnlProgress->Cancelled()) Loaded(std::move(*result));
      });
}

// Only the error text "Failed load IP file." empties the list and leaves a "Failed load..." line.
// That line is never sent, because list_.addresses is empty and the start click refuses. Any other
// error keeps the current list.
void TfrmUrgentUpdate::Loaded(Result<IpList> loaded) {
  if (!loaded) {
    const std::string& text = loaded.error().text();
    if (text == "Failed load IP file.") {
      list_ = IpList{};
      ShowList();
      lstFailedIp->addItem("Failed load...");
      ShowBox(this, Box::Error, MsgText(this, "msg07"));
    } else {
      ShowBox(this, Box::Error, Q(text));
    }
    return;
  }
  // A fresh list has no answers yet, so the passed list is cleared. Answering "no" to the removal
  // question enables the delete button, and SetRunning(false) leaves it enabled because the window
  // is idle with bad addresses.
  list_ = std::move(loaded.value());
  hasBadAddresses_ = list_.HasBadAddresses();
  ShowList();
  lstPassedIp->clear();
  if (hasBadAddresses_) {
    if (AskYesNo(this, MsgText(this, "msg01"), "UpdateQOR", Box::Warning)) tbtnDeleteBadIpClick();
    else tbtnDeleteBadIp->setEnabled(true);
  }
  SetRunning(false);
}

// valid is indexed like addresses, so entry i colours row i. Updates are off during the rebuild so
// the widget repaints once, not once for each item.
void TfrmUrgentUpdate::ShowList() {
  lstFailedIp->setUpdatesEnabled(false);
  lstFailedIp->clear();
  for (std::size_t i = 0; i < list_.addresses.size(); ++i) {
    auto* item = new QListWidgetItem(Q(list_.addresses[i]), lstFailedIp);
    if (!list_.valid[i]) item->setBackground(QColor(255, 120, 120));
  }
  lstFailedIp->setUpdatesEnabled(true);
}

// Removes the bad entries from list_ itself, so they are gone from later runs, saves and the name
// viewer.
void TfrmUrgentUpdate::tbtnDeleteBadIpClick() {
  list_.RemoveBadAddresses();
  hasBadAddresses_ = false;
  ShowList();
  tbtnDeleteBadIp->setEnabled(false);
}

// --- Run ------------------------------------------------------------------------------------

void TfrmUrgentUpdate::SetRunning(bool on) {
  running_ = on;
  const bool idle = !on && !loading_;
  const bool app = !main_.Console().CurrentApplication().empty();
  for (QWidget* w : std::initializer_list<QWidget*>{btnLoadIpList, tbtnLoadIpList}) w->setEnabled(idle && app);
  for (QWidget* w : std::initializer_list<QWidget*>{btnStartUrgentUpdate, tbtnStartUrgentUpdate}) w->setEnabled(idle);
  for (QWidget* w : std::initializer_list<QWidget*>{btnStopUrgentUpdate, tbtnStopUrgentUpdate}) w->setEnabled(on);
  gbSettings->setEnabled(idle);
  btnSaveIPList->setEnabled(idle);
  btnShowComputerNameViewer->setEnabled(idle && list_.namesAvailable);
  if (!idle || !hasBadAddresses_) tbtnDeleteBadIp->setEnabled(false);
}

void TfrmUrgentUpdate::btnStartUrgentUpdateClick() {
  if (running_ || loading_) return;
  if (hasBadAddresses_) {
    // The flag is cleared after the warning, so the next click starts even with the bad addresses
    // still listed.
    ShowBox(this, Box::Information, MsgText(this, "msg02"));
    hasBadAddresses_ = false;  // a second click starts
    return;
  }
  // The addresses still to notify are those the list shows (a run before took the others).
  std::vector<std::string> addresses;
  for (int i = 0; i < lstFailedIp->count(); ++i) addresses.push_back(S(lstFailedIp->item(i)->text()));
  // Both checks are needed: after "Failed load IP file." the left list holds a placeholder line
  // while list_ is empty.
  if (addresses.empty() || list_.addresses.empty()) {
    ShowBox(this, Box::Information, MsgText(this, "msg03"), "Urgent update");
    return;
  }
  UrgentSettings s;
  // Worked units: 30 minutes gives 1,800,000 ms, a 2-second timeout gives 2000 ms, and 120 minutes
  // gives 7,200,000 ms; the products are computed in long long.
  s.port = main_.Console().Cfg().CfgUpdateNPort;
  s.bindAddress = S(edtBindAddress->text().trimmed());
  s.intervalMs = speNextTime->value() * 60000LL;
  s.timeoutMs = speTimeOutOneIP->value() * 1000LL;
  s.endAfterMs = speEndLoopTime->value() * 60000LL;
  s.endless = chkEndlessLoop->isChecked();
  s.logPath = ProgramFile("urgentupdate.log");
  // The worker uses the raw pointer; run_ keeps the object alive until RunEnded resets it after
  // Execute has returned.
  run_ = std::make_unique<TUrgentUpdate>(s, addresses);
  TUrgentUpdate* run = run_.get();
  // Each callback copies its arguments into a queued closure, and widgets change only when
  // DrainEvents runs it on the window's thread.
  run->onStatus = [this](UrgentStatus kind, const std::string& address, int) {
    Post([this, kind, address] { StatusOperationUpdate(kind, address); });
  };
  run->onPass = [this](int passCount, int) { Post([this, passCount] { edtRetrys->setText(QString::number(passCount)); }); };
  run->onProgress = [this](int served, int count) {
    Post([this, served, count] {
      // A count of 0 would give the range 0–0, which QProgressBar shows as a busy indicator; a
      // minimum of 1 keeps it an ordinary bar.
      Gauge1->setRange(0, count > 0 ? count : 1);
      Gauge1->setValue(served);
    });
  };
  run->onCountdown = [this](long long ms) { Post([this, ms] { edtAttemptTime->setText(Q(FormatCountdown(ms))); }); };
  run->onPassed = [this](const std::string& address) {
    Post([this, address] {
      const auto found = lstFailedIp->findItems(Q(address), Qt::MatchExactly);
      // takeItem hands the item back to the caller, hence the delete. An address not found on the
      // left is still added to the passed list.
      if (!found.isEmpty()) delete lstFailedIp->takeItem(lstFailedIp->row(found.first()));
      lstPassedIp->addItem(Q(address));
    });
  };
  SetRunning(true);
  tmrEvents->start();
  auto ok = std::make_shared<bool>(false);
  // ok carries Execute's result from the worker to RunEnded.
  RunOffThread(this, [run, ok] { *ok = run->Execute(); }, [this, ok] { RunEnded(*ok); });
}

void TfrmUrgentUpdate::btnStopUrgentUpdateClick() {
  // Stop only asks the run to end; RunEnded follows when Execute returns.
  if (run_ && running_) run_->Stop();
}

void TfrmUrgentUpdate::Post(std::function<void()> event) {
  // Callable from any thread; the mutex guards events_ against DrainEvents' swap.
  std::lock_guard<std::mutex> lock(eventsMutex_);
  events_.push_back(std::move(event));
}

// The run's events in batches: hundreds of addresses do not flood the window.
void TfrmUrgentUpdate::DrainEvents() {
  // Swapping under the lock lets the handlers run without holding the mutex, so Post is not
  // blocked meanwhile. memStatus repaints once for the whole batch.
  std::vector<std::function<void()>> events;
  {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events.swap(events_);
  }
  memStatus->setUpdatesEnabled(false);
  for (auto& e : events) e();
  memStatus->setUpdatesEnabled(true);
}

void TfrmUrgentUpdate::AddStatusLine(const QString& text) {
  // Lines are prefixed with the current date and time; callers supply the ": " separator.
  memStatus->appendPlainText(Q(platform::FormatDateTime(platform::Now())) + text);
}

void TfrmUrgentUpdate::StatusOperationUpdate(UrgentStatus kind, const std::string& address) {
  const QString line = Q(UrgentStatusText(kind, address));
  // An empty status text, as for UrgentStatus::Idle, resets the title to the base and adds no log
  // line.
  setWindowTitle(line.isEmpty() ? QString(kStatusBase) : QString(kStatusBase) + " / " + line);
  if (!line.isEmpty()) AddStatusLine(": " + line);
}

void TfrmUrgentUpdate::RunEnded(bool allAnswered) {
  // The timer stops before the last drain, so every queued event is shown and none runs after the
  // run is gone. LastError is read before run_ is reset.
  tmrEvents->stop();
  DrainEvents();
  const Error failure = run_->LastError();
  StatusOperationUpdate(UrgentStatus::Idle, "");
  run_.reset();
  SetRunning(false);
  // After a close request the window closes without any message box.
  if (closeWhenDone_) {
    QDialog::reject();
    return;
  }
  // An error takes precedence; a run that ended without error but without every address answering
  // shows nothing.
  if (!failure.text().empty()) ShowBox(this, Box::Error, Q(failure.text()));
  else if (allAnswered) ShowBox(this, Box::Information, MsgText(this, "msg04"), "Urgent update");
}

// Escape and Exit both come here. While busy, the close is only recorded, and the end handler of
// the run or the load performs it.
void TfrmUrgentUpdate::reject() {
  if (!running_ && !loading_) {
    QDialog::reject();
    return;
  }
  closeWhenDone_ = true;
  if (run_) run_->Stop();
  pnlProgress->Cancel();
}

// --- Other actions ------------------------------------------------------------------------------

void TfrmUrgentUpdate::btnSaveIPListClick() {
  // Saves the left list, meaning the addresses not yet answered, in the plain format.
  if (lstFailedIp->count() == 0 || list_.addresses.empty()) {
    ShowBox(this, Box::Warning, MsgText(this, "msg05"));
    return;
  }
  const QString path = ChooseFile(true);
  if (path.isEmpty()) return;
  std::vector<std::string> addresses;
  for (const QString& a : FailedIp()) addresses.push_back(S(a));
  if (!SavePlainIpList(S(path), addresses))
    ShowBox(this, Box::Error, "Cannot write " + path + " (is the directory writable?)");
}

void TfrmUrgentUpdate::tbtnSaveStatusClick() {
  const std::string path = ProgramFile("statusUrgent.log");
  std::string text = S(memStatus->toPlainText());
  // Line ends become CR LF with one final CR LF, and each save overwrites statusUrgent.log in the
  // program directory.
  text = ReplaceAll(text, "\n", "\r\n") + "\r\n";
  if (!platform::WriteFileAtomic(path, text)) {
    ShowBox(this, Box::Error, Q("Cannot write " + path + " (is the directory writable?)"));
    return;
  }
  ShowBox(this, Box::Information, MsgText(this, "msg06"));
}

void TfrmUrgentUpdate::btnShowComputerNameViewerClick() {
  // Repeats the enabled-state rule, so a click can do nothing without names.
  if (!list_.namesAvailable) return;
  TfrmShowComputerNameList viewer(main_, this, list_, FailedIp(), PassedIp());
  viewer.exec();
}

// --- Computer-name viewer --------------------------------------------------------------------

TfrmShowComputerNameList::TfrmShowComputerNameList(TfrmUpdateQOR& main, QWidget* parent, const IpList& list,
                                                   const QStringList& all, const QStringList& passed)
    : QDialog(parent), main_(main) {
  setObjectName(kComputerNameForm);
  setWindowTitle("Computer name viewer");
  connect(AddLanguageButton(this), &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QGridLayout;
  lists->addWidget(MakeLabel(this, "lblAllName", "All computers:"), 0, 0);
  lists->addWidget(MakeLabel(this, "lblPassedName", "Passed computers:"), 0, 1);
  auto fill = [&](const char* name, const QStringList& addresses, int column) {
    auto* l = new QListWidget(this);
    l->setObjectName(name);
    // Addresses with no known computer name are skipped, so a name list can be shorter than its
    // address list.
    for (const QString& a : addresses)
      if (const auto n = list.ComputerName(S(a))) l->addItem(Q(*n));
    lists->addWidget(l, 1, column);
  };
  fill("lstAllName", all, 0);
  fill("lstPassedName", passed, 1);
  layout->addLayout(lists, 1);
  auto* btnExit = MakeButton(this, "btnExit", "&Exit");
  connect(btnExit, &QPushButton::clicked, this, &QDialog::accept);
  layout->addLayout(ButtonRow({btnExit}));
  resize(420, 320);
}

void TfrmShowComputerNameList::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // As in the urgent dialog, only shows the program asks for translate the form.
  if (!e->spontaneous()) main_.PrepareForm(this, kComputerNameForm);
}

}  // namespace qor::console::gui
