/*
 * The console's main window: it builds the menus, the toolbar, the status text above the FTP tree,
 * and a three-panel status bar with a clock and an FTP speed readout. Every FTP step is posted as
 * a job to the ftp_ worker and hands its result back through PostToGui, so the window's state is
 * only changed on the GUI side. A busy counter (SetBusy/IsBusy) turns away new FTP commands and
 * blocks closing while a job is out. Tree nodes keep their kind in kImageRole, and
 * tvFtpDirListChange uses it to choose between listing a directory, only entering it, warning, or
 * doing nothing.
 */
#include "console/gui/frm_update_qor.h"

#include <QShowEvent>
#include <QKeyEvent>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <sstream>

#include "common/listing_line.h"
#include "common/logging.h"
#include "common/text.h"
#include "console/core/ftp_connect.h"
#include "console/core/language_file.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_about.h"
#include "console/gui/frm_choise_application.h"
#include "console/gui/frm_configuration.h"
#include "console/gui/frm_create_init_ver_file.h"
#include "console/gui/frm_version_ini_generator.h"
#include "console/gui/frm_fleet_support.h"
#include "console/gui/frm_show_report_of_updated_computers.h"
#include "console/gui/frm_uninstall_from_remote_pc.h"
#include "console/gui/frm_urgent_update.h"
#include "console/gui/ftp_worker.h"
#include "console/gui/lang_rw.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qor::console::gui {

namespace {

// Role that holds a node's kind (kNodeRoot, kNodeDir, ...) beside its icon, so a click can be
// decided without comparing icons.
constexpr int kImageRole = Qt::UserRole + 1;

// Selected items in lime green and bold, the others in the normal style.
class TreeItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base call fills in the normal font and palette first; only selected rows then get bold
  // text and lime for both text roles, so the colour stays the same with or without focus.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->state & QStyle::State_Selected) {
      option->font.setBold(true);
      option->palette.setColor(QPalette::HighlightedText, QColor(0, 255, 0));
      option->palette.setColor(QPalette::Text, QColor(0, 255, 0));
    }
  }
};

// Maps a node kind to a standard style icon; any kind not in the cases gets the critical-message
// icon.
QIcon TreeImage(int image) {
  QStyle* s = QApplication::style();
  switch (image) {
    case kNodeRoot: return s->standardIcon(QStyle::SP_DriveNetIcon);
    case kNodeDir: return s->standardIcon(QStyle::SP_DirClosedIcon);
    case kNodeOpenedDir: return s->standardIcon(QStyle::SP_DirOpenIcon);
    case kNodeFile: return s->standardIcon(QStyle::SP_FileIcon);
    default: return s->standardIcon(QStyle::SP_MessageBoxCritical);
  }
}

// Directories first, each group by name without regard to case; a trailing total line stays last.
std::vector<std::string> SortedListing(std::vector<std::string> lines) {
  // The total line is taken off before sorting so it cannot be sorted in among the entries; it
  // goes back at the end only if one was found.
  std::string total;
  if (!lines.empty() && IsTotalLine(lines.back())) {
    total = lines.back();
    lines.pop_back();
  }
  // Directories sort before files whatever their names, e.g. directory "zeta" before file "Alpha";
  // stable_sort keeps the server's order for names that match when case is ignored.
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    const bool dirA = IsDirectoryLine(a), dirB = IsDirectoryLine(b);
    if (dirA != dirB) return dirA;
    return LowerCase(FileNameOfLine(a)) < LowerCase(FileNameOfLine(b));
  });
  if (!total.empty()) lines.push_back(total);
  return lines;
}

// The date fields of a listing line ("Dec 13 16:55", "Jan 02 2025").
QString DateOfLine(const std::string& line) {
  // Skips five whitespace-separated fields and joins the next three, e.g. "drwxr-xr-x 2 u g 4096
  // Dec 13 16:55 v1" gives "Dec 13 16:55"; a line with too few fields gives an empty string.
  std::istringstream in(line);
  std::string field, month, day, time;
  for (int i = 0; i < 5 && in >> field; ++i) {
  }
  if (!(in >> month >> day >> time)) return {};
  return Q(month + " " + day + " " + time);
}

// Below 1024 the exact byte count is shown; otherwise the value is divided by 1024 until it is
// under 1024 or reaches TB, with one decimal: 1536 gives "1.5 KB" and 5000000 gives "4.8 MB". The
// unit cap keeps the index inside the four units, so very large sizes show as many TB.
QString SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return QString("%1 B").arg(bytes);
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  for (; value >= 1024 && unit < 3; ++unit) value /= 1024;
  return QString("%1 %2").arg(value, 0, 'f', 1).arg(units[unit]);
}

// The text controls of a window: they take Ctrl+A and Ctrl+C before the menu's shortcuts.
bool IsTextField(QObject* o) { return qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QLineEdit*>(o); }

}  // namespace

// The order of steps matters: console_ must exist before the menus and labels use messages_, and
// LoadApplications and UpdateClock write to mnuApplications and panels_, which BuildMenus and
// BuildStatusBar create.
TfrmUpdateQOR::TfrmUpdateQOR(const std::string& programDir, QWidget* parent)
    : QMainWindow(parent), programDir_(programDir), messages_(Messages::Default()) {
  setObjectName("frmUpdateQOR");
  setWindowTitle("UpdateQOR");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  console_ = std::make_unique<TConsole>(programDir_, std::string(), messages_);
  // Maps the console's notice kind to a box kind; the box goes over the active modal dialog, if
  // there is one, so it does not open behind it.
  console_->onNotice = [this](Notice kind, const std::string& text) {
    const Box box = kind == Notice::Information ? Box::Information : kind == Notice::Warning ? Box::Warning : Box::Error;
    CallOnGui(this, [&] { ShowBox(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this, box, Q(text)); });
  };
  // The worker that runs every FTP job posted by this window.
  ftp_ = std::make_unique<TFtpWorker>();

  AddMessageLabels(this, kMainForm, messages_);
  auto* lang = AddLanguageButton(this);
  // The language button writes this window's texts to Lang/English.lng.
  connect(lang, &QPushButton::clicked, this, [this] { DumpFormTexts(this, "Lang/English.lng"); });
  BuildMenus();
  BuildToolbar();
  BuildCentral();
  BuildStatusBar();
  setMinimumSize(420, 300);
  resize(521, 353);

  // Window creation.
  console_->Cfg().FTPPassword.clear();
  // Fills the shortcut menu, then the language menu; the configuration is loaded after both.
  LoadApplications(-1);
  LoadLanguages();
  console_->LoadCfg();
  RestoreSize();
  UpdateClock();
}

// The FTP worker is shut down first, then the speed meter and its timer are stopped.
TfrmUpdateQOR::~TfrmUpdateQOR() {
  ftp_->Shutdown();
  StopSpeedMeter();
}

void TfrmUpdateQOR::BuildMenus() {
  // Helper for menu items: an empty key sequence sets no shortcut, and a null slot leaves the
  // connection to the caller, as the Exit item does.
  auto action = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                       void (TfrmUpdateQOR::*slot)()) {
    auto* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    if (slot) connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  auto* file = bar->addMenu("&File");
  file->setObjectName("File1");
  // Exit is connected to close(), so closeEvent's busy check and clean-up apply to it too.
  auto* exit = action(file, "Exit1", "&Exit", QKeySequence(Qt::ALT | Qt::Key_F4), nullptr);
  connect(exit, &QAction::triggered, this, &QWidget::close);

  auto* site = bar->addMenu("FTP &Site");
  site->setObjectName("FTPSite1");
  // Ctrl+C is also Copy; eventFilter gives the key to memStatus when it has focus, and the menu
  // keeps it elsewhere.
  Connect1 = action(site, "Connect1", "Connect", QKeySequence(Qt::CTRL | Qt::Key_C), &TfrmUpdateQOR::tbtnConnectClick);
  Disconnect1 = action(site, "Disconnect1", "Disconnect", QKeySequence(Qt::CTRL | Qt::Key_D),
                       &TfrmUpdateQOR::tbtnDisconnectClick);
  // Disconnect and Refresh stay off until OnConnected; SetConnectCommands switches them
  // afterwards.
  Disconnect1->setEnabled(false);
  Refresh1 = action(site, "Refresh1", "Refresh", QKeySequence(Qt::Key_F5), &TfrmUpdateQOR::RefreshClick);
  Refresh1->setEnabled(false);

  auto* params = bar->addMenu("&Parameters");
  params->setObjectName("Parameters1");
  // Ctrl+A is also Select All and is split with text fields the same way as Ctrl+C.
  Chooiseapplication1 = action(params, "Chooiseapplication1", "Chooise application...",
                               QKeySequence(Qt::CTRL | Qt::Key_A), &TfrmUpdateQOR::ChooseApplicationClick);
  action(params, "Settings1", "&Settings...", QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmUpdateQOR::SettingsClick);
  Languages1 = params->addMenu("Languages");
  Languages1->setObjectName("Languages1");

  auto* tools = bar->addMenu("&Tools");
  tools->setObjectName("Tools1");
  action(tools, "CreateInitFile1", "Create initialization file for new instalation", QKeySequence(Qt::CTRL | Qt::Key_N),
         &TfrmUpdateQOR::CreateInitVerFileClick);
  action(tools, "CreateNewVersion1", "Create new version for &application...", QKeySequence(Qt::CTRL | Qt::Key_V),
         &TfrmUpdateQOR::VerIniGeneratorClick);
  action(tools, "ShowReport1", "Show report of updated computers...", QKeySequence(Qt::CTRL | Qt::Key_R),
         &TfrmUpdateQOR::ReportUpdatedComputersClick);
  action(tools, "UninstallFromRemotePC1", "Uninstall from remote pc...", QKeySequence(),
         &TfrmUpdateQOR::UninstallFromRemotePCClick);
  action(tools, "UrgentUpdate1", "Urgent update...", QKeySequence(Qt::CTRL | Qt::Key_U), &TfrmUpdateQOR::UrgentUpdateClick);

  auto* help = bar->addMenu("&Help");
  help->setObjectName("Help1");
  action(help, "Programinfo1", "P&rogram info...", QKeySequence(Qt::CTRL | Qt::Key_I), &TfrmUpdateQOR::AboutClick);
  action(help, "Help2", "Help", QKeySequence(Qt::Key_F1), &TfrmUpdateQOR::HelpClick);

  // Created here but filled by LoadApplications; it must exist before BuildToolbar attaches it to
  // tbtnChoiseApplication.
  mnuApplications = new QMenu(this);
  mnuApplications->setObjectName("pmApplications");
}

void TfrmUpdateQOR::BuildToolbar() {
  auto* bar = addToolBar("Tools");
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  bar->setIconSize(QSize(20, 20));
  QStyle* s = style();
  // Helper for toolbar buttons: a button with no slot is created disabled.
  auto button = [&](const char* name, QStyle::StandardPixmap icon, const QString& hint,
                    void (TfrmUpdateQOR::*slot)()) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setIcon(s->standardIcon(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    if (slot) connect(b, &QToolButton::clicked, this, slot);
    else b->setEnabled(false);
    bar->addWidget(b);
    return b;
  };
  tbtnConnect = button("tbtnConnect", QStyle::SP_DriveNetIcon, "Conect to ftp server", &TfrmUpdateQOR::tbtnConnectClick);
  tbtnDisconnect = button("tbtnDisconnect", QStyle::SP_BrowserStop, "Disconnect from ftp server",
                          &TfrmUpdateQOR::tbtnDisconnectClick);
  // Starts disabled, matching the Disconnect menu item.
  tbtnDisconnect->setEnabled(false);
  bar->addSeparator();
  tbtnChoiseApplication = button("tbtnChoiseApplication", QStyle::SP_FileDialogListView, "Chooise application...",
                                 &TfrmUpdateQOR::ChooseApplicationClick);
  // With MenuButtonPopup the main part of the button opens the choose-application dialog and its
  // arrow drops down the shortcut menu.
  tbtnChoiseApplication->setMenu(mnuApplications);
  tbtnChoiseApplication->setPopupMode(QToolButton::MenuButtonPopup);
  button("tbtnSettings", QStyle::SP_FileDialogDetailedView, "Show settings dialog...", &TfrmUpdateQOR::SettingsClick);
  bar->addSeparator();
  button("tbtnCreateInitVerFile", QStyle::SP_FileIcon, "Create initialization file for new installation...",
         &TfrmUpdateQOR::CreateInitVerFileClick);
  button("tbtnVerIniGenerator", QStyle::SP_FileDialogNewFolder, "Create new version for application...",
         &TfrmUpdateQOR::VerIniGeneratorClick);
  button("tbtnReportUpdatedComputers", QStyle::SP_FileDialogContentsView, "Show report updated computers",
         &TfrmUpdateQOR::ReportUpdatedComputersClick);
  button("tbtnUrgentUpdate", QStyle::SP_MessageBoxWarning, "Urgent update...", &TfrmUpdateQOR::UrgentUpdateClick);
  bar->addSeparator();
  button("ToolButton5", QStyle::SP_MessageBoxInformation, "About window...", &TfrmUpdateQOR::AboutClick);
  button("ToolButton2", QStyle::SP_DialogHelpButton, "Help...", &TfrmUpdateQOR::HelpClick);
}

void TfrmUpdateQOR::BuildCentral() {
  auto* central = new QWidget(this);
  central->setObjectName("pnlCentral");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  memStatus = new QPlainTextEdit(central);
  memStatus->setObjectName("memStatus");
  memStatus->setReadOnly(true);
  memStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Three text lines high plus 10 pixels, fixed, so the tree below gets the rest of the height.
  memStatus->setFixedHeight(memStatus->fontMetrics().lineSpacing() * 3 + 10);
  memStatus->setPlainText(" FTP Status >");
  // Lets eventFilter handle Ctrl+A and Ctrl+C for this field before the menu shortcuts take them.
  memStatus->installEventFilter(this);
  tvFtpDirList = new QTreeWidget(central);
  tvFtpDirList->setObjectName("tvFtpDirList");
  tvFtpDirList->setColumnCount(4);
  QStringList labels;
  for (const auto& [label, caption] : {std::pair<const char*, const char*>{"colName", "Name"},
                                       {"colSize", "Size"},
                                       {"colDate", "Date"},
                                       {"colState", "State"}}) {
    // Each column caption lives in a hidden label named after the column, made only when no label
    // of that name exists yet; the label names, not the captions, are passed to SetColumnLabels.
    if (!findChild<QLabel*>(label)) MakeLabel(this, label, caption)->hide();
    labels << label;
  }
  SetColumnLabels(tvFtpDirList, labels);
  // The State column takes whatever width the three fixed columns leave.
  tvFtpDirList->header()->setStretchLastSection(true);
  tvFtpDirList->setColumnWidth(kColName, 190);
  tvFtpDirList->setColumnWidth(kColSize, 80);
  tvFtpDirList->setColumnWidth(kColDate, 100);
  tvFtpDirList->setItemDelegate(new TreeItemDelegate(tvFtpDirList));
  // Selecting a directory node starts its FTP listing in tvFtpDirListChange.
  connect(tvFtpDirList, &QTreeWidget::itemSelectionChanged, this, &TfrmUpdateQOR::tvFtpDirListChange);
  layout->addWidget(memStatus);
  // Stretch factor 1 gives all extra height to the tree.
  layout->addWidget(tvFtpDirList, 1);
  setCentralWidget(central);
}

void TfrmUpdateQOR::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("stbStatusBar");
  bar->setSizeGripEnabled(false);
  // Narrower than the classic 240/170 so the clock keeps its whole text in the fixed width.
  const int widths[3] = {200, 160, 50};
  // Panel 0 (application) is raised, panels 1 (speed) and 2 (clock) are sunken; the clock is
  // right-aligned and stretches to fill the bar.
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(bar);
    // Panels show state, not design texts: no names, so language files leave them alone.
    panels_[i]->setFrameStyle(QFrame::Panel | (i == 0 ? QFrame::Raised : QFrame::Sunken));
    panels_[i]->setMinimumWidth(widths[i]);
    if (i == 2) panels_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addPermanentWidget(panels_[i], i == 2 ? 1 : 0);
  }
  panels_[1]->setText("Ftp speedometer...");
  timClock = new QTimer(this);
  timClock->setObjectName("timClock");
  timClock->setInterval(1000);
  connect(timClock, &QTimer::timeout, this, &TfrmUpdateQOR::UpdateClock);
  timClock->start();
  timSpeed = new QTimer(this);
  // This timer runs only between StartSpeedMeter and StopSpeedMeter and shows the meter's speed
  // after each tick.
  timSpeed->setInterval(TSpeedMeter::kTickMs);
  connect(timSpeed, &QTimer::timeout, this, [this] {
    // A timeout that arrives after the meter was reset is ignored.
    if (!speedMeter_) return;
    speedMeter_->Tick();
    panels_[1]->setText(Q(speedMeter_->ShowSpeed()));
  });
}

void TfrmUpdateQOR::UpdateClock() { panels_[2]->setText(Q(platform::FormatDateTime(platform::Now()))); }

// index must be 0, 1 or 2; there is no range check.
QString TfrmUpdateQOR::Panel(int index) const { return panels_[index]->text(); }

void TfrmUpdateQOR::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Only a show started by the program centres and translates the window; a show from the window
  // system, such as restoring from minimised, keeps the user's position.
  if (e->spontaneous()) return;
  if (auto* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  PrepareForm(this, kMainForm);
  // Until a connection lists the server, the tree holds a single root showing message msg19.
  ResetTree(MsgText(this, "msg19"));
}

void TfrmUpdateQOR::closeEvent(QCloseEvent* e) {
  // While a job is out the close is ignored, so Exit and the close button do nothing until it
  // ends.
  if (IsBusy()) {  // a job still needs the window
    e->ignore();
    return;
  }
  // Clean-up order: save the size, delete the rollback log in the temp directory, queue a
  // disconnect (skipped when not connected), then shut the worker down.
  KeepSize();
  platform::DeleteFile(console_->TempDir() + "QORrollback.log");
  tbtnDisconnectClick();
  ftp_->Shutdown();
  QMainWindow::closeEvent(e);
}

// Only widgets that install this window as their filter come here; in this file that is memStatus.
bool TfrmUpdateQOR::eventFilter(QObject* watched, QEvent* event) {
  // In a text field Ctrl+A and Ctrl+C select and copy; the menu's Ctrl+A and Ctrl+C keep
  // working everywhere else.
  if (event->type() == QEvent::ShortcutOverride && IsTextField(watched)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy)) {
      // Accepting the ShortcutOverride keeps the menu's Ctrl+A or Ctrl+C from firing, and the key
      // arrives as an ordinary key press.
      event->accept();
      return true;
    }
  }
  // memStatus then does the select-all or copy itself and the key goes no further.
  if (event->type() == QEvent::KeyPress && watched == memStatus) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::SelectAll)) {
      memStatus->selectAll();
      return true;
    }
    if (key->matches(QKeySequence::Copy)) {
      memStatus->copy();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmUpdateQOR::RestoreSize() {
  int w = 0, h = 0;
  // A stored size is raised to at least the minimum of 420 by 300; with none stored the
  // constructor's 521 by 353 stays.
  if (console_->MainWindowSize(&w, &h)) resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
}

void TfrmUpdateQOR::KeepSize() {
  int w = 0, h = 0;
  const bool stored = console_->MainWindowSize(&w, &h);
  // A maximised or minimised geometry is never stored.
  if (isMaximized() || isMinimized()) return;
  // Nothing is written when the size equals the stored one, or when nothing is stored and the
  // window still has its default 521 by 353.
  if (stored ? (w == width() && h == height()) : size() == QSize(521, 353)) return;
  // A failed write is only reported in the status text.
  if (!console_->SetMainWindowSize(width(), height())) AddStatus(Q(console_->LastError().text()));
}

// Used for this window and other forms: hides the language-dump button, applies the configured
// language file, shows the column captions and syncs the form's messages.
void TfrmUpdateQOR::PrepareForm(QWidget* form, const char* formName) {
  if (auto* b = form->findChild<QPushButton*>("btnGetLanguageText")) b->hide();
  TranslateForm(form, LanguagePath());
  ShowColumnCaptions(form);
  SyncMessages(form, formName, messages_);
}

QString TfrmUpdateQOR::LanguagePath() const {
  return Q(LanguageFilePath(console_->ProgramDir(), console_->Cfg().CfgLangage));
}

// --- Application shortcuts -------------------------------------------------------------

void TfrmUpdateQOR::LoadApplications(int position) {
  // Without the configuration file the shortcut menu is left unchanged and panel 0 reads "No
  // shortcut...".
  if (!platform::FileExists(console_->ConfigFile())) {
    panels_[0]->setText("No shortcut...");
    return;
  }
  mnuApplications->clear();
  console_->LoadApplications(position);
  for (const auto& name : console_->Applications()) {
    auto* item = mnuApplications->addAction(QApplication::style()->standardIcon(QStyle::SP_FileIcon),
                                            Q(Trim(name)));
    const QString caption = Q(Trim(name));
    // The trimmed caption is captured by value, so each menu item chooses its own application.
    connect(item, &QAction::triggered, this, [this, caption] { ChooseApplication(caption); });
  }
  ShowCurrentApplication();
}

QStringList TfrmUpdateQOR::ApplicationCaptions() const {
  QStringList names;
  // Captions in menu order, as LoadApplications added them.
  for (auto* a : mnuApplications->actions()) names << a->text();
  return names;
}

void TfrmUpdateQOR::ShowCurrentApplication() {
  const std::string& current = console_->CurrentApplication();
  panels_[0]->setText(current.empty() ? QString("No shortcut...") : Q(current));
}

void TfrmUpdateQOR::ChooseApplication(const QString& caption) {
  // On failure the console's last error is shown; the panel is refreshed either way.
  if (!console_->ChooseApplication(S(caption))) ShowBox(this, Box::Error, Q(console_->LastError().text()));
  ShowCurrentApplication();
}

// Returns true, after showing msg09, when the configuration is incomplete; every command that
// needs it returns at once.
bool TfrmUpdateQOR::NeedCompleteCfg() {
  if (console_->CfgComplete()) return false;
  ShowBox(this, Box::Information, MsgText(this, "msg09"));
  return true;
}

// --- Languages -------------------------------------------------------------------------

void TfrmUpdateQOR::LoadLanguages() {
  // The console's current language is copied into the configuration first, so the matching menu
  // item, compared with SameText, comes up checked.
  console_->Cfg().CfgLangage = console_->Language();
  const auto names = LanguageNames(console_->ProgramDir() + kLangDirName);
  Languages1->clear();
  Languages1->setEnabled(!names.empty());
  // The action group makes the language items exclusive.
  auto* group = new QActionGroup(Languages1);
  for (size_t i = 0; i < names.size(); ++i) {
    auto* item = Languages1->addAction(Q(names[i]));
    item->setObjectName(QString("Lang%1").arg(i));
    item->setCheckable(true);
    item->setChecked(SameText(names[i], console_->Cfg().CfgLangage));
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, item] { ChooiseLanguage(item); });
  }
}

void TfrmUpdateQOR::ChooiseLanguage(QAction* item) {
  for (auto* a : Languages1->actions()) a->setChecked(a == item);
  const std::string name = S(item->text());
  console_->Cfg().CfgLangage = name;
  // The window is retranslated before the choice is saved, so msg07 on failure is already in the
  // new language.
  PrepareForm(this, kMainForm);
  if (!console_->SetLanguage(name)) ShowBox(this, Box::Error, MsgText(this, "msg07"));
}

// --- Connection and tree -----------------------------------------------------------------

void TfrmUpdateQOR::SetBusy(bool on) {
  // A nesting counter: the wait cursor is set only on the step from 0 to 1 and restored only on
  // the step from 1 to 0, so every SetBusy(true) needs exactly one SetBusy(false).
  busy_ += on ? 1 : -1;
  if (on && busy_ == 1) QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!on && busy_ == 0) QApplication::restoreOverrideCursor();
}

void TfrmUpdateQOR::SetConnectCommands(bool connectOn, bool disconnectOn) {
  Connect1->setEnabled(connectOn);
  tbtnConnect->setEnabled(connectOn);
  Disconnect1->setEnabled(disconnectOn);
  tbtnDisconnect->setEnabled(disconnectOn);
  // Refresh goes with Disconnect because both need a live connection.
  Refresh1->setEnabled(disconnectOn);
}

void TfrmUpdateQOR::AddStatus(const QString& text) {
  // Empty texts are dropped; others get the current time and an "Ftp STATUS" prefix.
  if (text.isEmpty()) return;
  memStatus->appendPlainText(Q(platform::FormatLongTime(platform::Now())) + " - Ftp STATUS >  " + text);
}

void TfrmUpdateQOR::OnConnected() {
  connected_ = true;
  AddStatus("Connected.");
  SetConnectCommands(false, true);
  // The application choice stays disabled while a connection is open.
  Chooiseapplication1->setEnabled(false);
  tbtnChoiseApplication->setEnabled(false);
}

void TfrmUpdateQOR::OnDisconnected() {
  const bool was = connected_;
  connected_ = false;
  // "Disconnected." is logged only after a real connection, so a failed attempt or a repeated call
  // adds nothing.
  if (was) AddStatus("Disconnected.");
  SetConnectCommands(true, false);
  Chooiseapplication1->setEnabled(true);
  tbtnChoiseApplication->setEnabled(true);
  ResetTree(MsgText(this, "msg19"));
}

void TfrmUpdateQOR::tbtnConnectClick() {
  if (NeedCompleteCfg() || IsBusy()) return;
  // Both connect commands are off during the attempt; the server options are copied here, on the
  // GUI side, and the job uses only the copy.
  SetConnectCommands(false, false);
  SetBusy(true);
  const FtpOptions options = console_->ServerOptions();
  AddStatus(Q("Connecting to " + options.host + "."));
  TConsole* console = console_.get();
  ftp_->Post([this, options, console](FtpSession& s) {
    std::vector<std::string> listing;
    std::string error, detail;
    bool listed = false;
    try {
      // Any earlier session is dropped before the new connect, then the root directory is listed.
      s.Disconnect();
      AttachDebugTrace(s, *console);
      s.Connect(options);
      listing = s.List();
      listed = true;
    } catch (const std::exception& e) {
      error = FtpFailureText(e, options);
      detail = e.what();
    }
    // Read after the try, so a session that connected but failed to list still counts as
    // connected, and then both OnConnected and the error box follow.
    const bool connected = s.Connected();
    PostToGui(this, [=, this] {
      SetBusy(false);
      if (connected) OnConnected();
      else SetConnectCommands(true, false);  // a new attempt stays possible
      if (listed) {
        RefreshTree(listing);
        ListVersionStates();
        return;
      }
      // The raw exception text is logged next to the friendly one only when the two differ.
      LogError("TfrmUpdateQOR.tbtnConnectClick " + error + (detail != error ? " [" + detail + "]" : ""));
      ConnectFailed(Q(error));
    });
  });
}

void TfrmUpdateQOR::ConnectFailed(const QString& text) {
  AddStatus("Failed: " + text);
  ShowBox(this, Box::Error, text);
}

void TfrmUpdateQOR::RefreshClick() {
  if (!connected_ || IsBusy()) return;
  SetBusy(true);
  const FtpOptions options = console_->ServerOptions();
  ftp_->Post([this, options](FtpSession& s) {
    std::vector<std::string> listing;
    std::string error;
    bool lost = false;
    try {
      // Going back to "/" first makes the listing always the root's, whatever directory
      // tvFtpDirListChange last entered.
      s.ChangeDir("/");
      listing = s.List();
    } catch (const std::exception& e) {
      error = FtpFailureText(e, options);
      const auto* ftp = dynamic_cast<const FtpError*>(&e);
      // The connection counts as lost when the session says so or the FtpError is of the
      // Connection kind; the session is then closed so OnDisconnected matches it.
      lost = !s.Connected() || (ftp && ftp->kind() == ErrorKind::Connection);
      if (lost) s.Disconnect();
    }
    PostToGui(this, [=, this] {
      SetBusy(false);
      if (!error.empty()) {
        LogError("TfrmUpdateQOR.RefreshClick " + error);
        AddStatus("Failed: " + Q(error));
        ShowBox(this, Box::Error, Q(error));
        if (lost) OnDisconnected();
        return;
      }
      RefreshTree(listing);
      ListVersionStates();
    });
  });
}

// Which version latest names and which uploads did not finish, as the version list of the
// server tells them; shown beside the versions' directories.
void TfrmUpdateQOR::ListVersionStates() {
  // Queued behind the listing on the same worker; the session argument is not used, the work goes
  // through TServerVersions built on the console.
  TConsole* console = console_.get();
  ftp_->Post([this, console](FtpSession&) {
    std::vector<PublishedVersion> versions;
    TServerVersions server(*console);
    const bool ok = server.ListVersions(&versions);
    const std::string error = ok ? std::string() : server.LastError().text();
    PostToGui(this, [=, this] {
      if (!ok) {
        // A failure here only goes to the status text, with no box.
        AddStatus("Failed: the versions' states could not be read: " + Q(error));
        return;
      }
      MarkVersions(versions);
    });
  });
}

void TfrmUpdateQOR::MarkVersions(const std::vector<PublishedVersion>& versions) {
  // Skipped when the connection ended meanwhile or the tree is empty.
  if (!connected_ || !tvFtpDirList->topLevelItemCount()) return;
  QTreeWidgetItem* root = tvFtpDirList->topLevelItem(0);
  for (int i = 0; i < root->childCount(); ++i) {
    // Only the root's direct children are checked; each first loses its old state and bold, so a
    // version that is no longer latest is unmarked.
    QTreeWidgetItem* node = root->child(i);
    node->setText(kColState, QString());
    node->setToolTip(kColState, QString());
    QFont font = node->font(kColName);
    font.setBold(false);
    node->setFont(kColName, font);
    for (const PublishedVersion& v : versions) {
      // A node matches when its name equals the version number's text, e.g. node "1.2.0" for
      // version 1.2.0; the latest version is bolded and an unfinished one gets its details as a
      // tooltip.
      if (Q(v.number.Text()) != node->text(kColName)) continue;
      QStringList states;
      if (v.latest) states << "latest";
      if (!v.complete) states << "unfinished upload";
      node->setText(kColState, states.join(", "));
      if (!v.complete) node->setToolTip(kColState, Q(v.incomplete));
      font.setBold(v.latest);
      node->setFont(kColName, font);
    }
  }
}

void TfrmUpdateQOR::VersionPublished(const QString& remoteDir, bool ok) {
  if (ok) AddStatus("Published version " + remoteDir + ".");
  else AddStatus("Failed: the upload of " + remoteDir + " did not finish.");
  // RefreshClick returns at once when disconnected or busy, so the tree is then not reloaded.
  RefreshClick();
}

void TfrmUpdateQOR::tbtnDisconnectClick() {
  // Nothing is queued when not connected; the window stays busy until the worker has disconnected.
  if (!connected_) return;
  AddStatus("Disconnecting.");
  SetBusy(true);
  ftp_->Post([this](FtpSession& s) {
    s.Disconnect();
    PostToGui(this, [this] {
      SetBusy(false);
      OnDisconnected();
    });
  });
}

QTreeWidgetItem* TfrmUpdateQOR::NewNode(QTreeWidgetItem* parent, const QString& text, int image) {
  // A null parent makes a top-level node.
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvFtpDirList);
  item->setText(0, text);
  item->setIcon(0, TreeImage(image));
  item->setData(0, kImageRole, image);
  // An unlisted directory shows the expand indicator although it has no children yet.
  if (image == kNodeDir) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

void TfrmUpdateQOR::ResetTree(const QString& notice) {
  // Signals are blocked so clearing the tree and adding the root do not start tvFtpDirListChange.
  const QSignalBlocker block(tvFtpDirList);
  tvFtpDirList->clear();
  NewNode(nullptr, notice, kNodeRoot);
}

void TfrmUpdateQOR::RefreshTree(const std::vector<std::string>& raw) {
  std::vector<std::string> listing = SortedListing(raw);
  if (listing.empty()) {
    // An empty listing leaves only a root reading "Ftp is empty.".
    ResetTree("Ftp is empty.");
    return;
  }
  if (IsTotalLine(listing.back())) listing.pop_back();
  const QSignalBlocker block(tvFtpDirList);
  tvFtpDirList->clear();
  // The root is named after the configured FTP address; it is selected while signals are still
  // blocked, so no listing request starts.
  auto* root = NewNode(nullptr, Q(console_->Cfg().FTPAddress), kNodeRoot);
  AddListingToNode(root, listing);
  root->setSelected(true);
  tvFtpDirList->setCurrentItem(root);
  root->setExpanded(true);
}

void TfrmUpdateQOR::AddListingToNode(QTreeWidgetItem* node, const std::vector<std::string>& listing) {
  for (const auto& line : listing) {
    // Blank lines are skipped; an unreadable directory becomes a kNodeNoAccess node.
    if (Trim(line).empty()) continue;
    const QString name = Q(FileNameOfLine(line));
    int image = kNodeFile;
    if (IsDirectoryLine(line)) image = IsReadableLine(line) ? kNodeDir : kNodeNoAccess;
    QTreeWidgetItem* item = NewNode(node, name, image);
    // Only files whose line gives a size get a size text; every entry gets the date fields.
    if (image == kNodeFile)
      if (const auto size = FileSizeOfLine(line)) {
        item->setText(kColSize, SizeText(*size));
        item->setTextAlignment(kColSize, Qt::AlignRight | Qt::AlignVCenter);
      }
    item->setText(kColDate, DateOfLine(line));
  }
}

QString TfrmUpdateQOR::NodePath(QTreeWidgetItem* node) const {
  QString path;
  // Walks up to, but not including, the root, so the FTP address never enters the path: "v1" under
  // "app" gives "app/v1/" and the root itself gives an empty string.
  for (auto* n = node; n && n->parent(); n = n->parent()) path = n->text(0) + "/" + path;
  return path;
}

void TfrmUpdateQOR::tvFtpDirListChange() {
  auto* node = tvFtpDirList->currentItem();
  // Ignored while disconnected; the root and file nodes also fall through below.
  if (!node || !connected_) return;
  const int image = node->data(0, kImageRole).toInt();
  if (image == kNodeNoAccess) {
    ShowBox(this, Box::Warning, MsgText(this, "msg06"));
    return;
  }
  if (image != kNodeDir && image != kNodeOpenedDir) return;
  // A directory not yet listed is entered and listed; one already opened is only entered again,
  // which checks that it still exists.
  const bool list = image == kNodeDir;
  // Absolute server path, e.g. "/app/v1/".
  const std::string path = "/" + S(NodePath(node));
  SetBusy(true);
  // The node may be gone when the answer comes (tree reset); find it again by its path.
  const QString nodePath = NodePath(node);
  const FtpOptions options = console_->ServerOptions();
  ftp_->Post([this, path, list, nodePath, options](FtpSession& s) {
    std::vector<std::string> listing;
    std::string error;
    bool lost = false;
    try {
      s.ChangeDir("/");
      s.ChangeDir(path);
      if (list) listing = s.List();
    } catch (const std::exception& e) {
      error = FtpFailureText(e, options);
      try {  // still there? A server that is gone ends the connection.
        s.ChangeDir("/");
      } catch (const std::exception&) {
        s.Disconnect();
        lost = true;
      }
    }
    PostToGui(this, [=, this] {
      SetBusy(false);
      QTreeWidgetItem* n = nullptr;
      // Every node is searched and the last one with the same path wins; the root is skipped,
      // having no parent.
      for (auto* item : tvFtpDirList->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
        if (item->parent() && NodePath(item) == nodePath) n = item;
      // Errors are shown even when the node is gone.
      if (!error.empty()) {
        AddStatus("Failed: " + Q(error));
        ShowBox(this, Box::Error, Q(error));
        if (lost) OnDisconnected();
        return;
      }
      if (!n) return;
      n->setIcon(0, TreeImage(kNodeOpenedDir));
      n->setData(0, kImageRole, kNodeOpenedDir);
      // Once listed, the expand indicator shows only if children were added.
      n->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
      if (list) {
        std::vector<std::string> sorted = SortedListing(listing);
        if (!sorted.empty() && IsTotalLine(sorted.back())) sorted.pop_back();
        AddListingToNode(n, sorted);
      }
      n->setExpanded(true);
      // Expands the node and everything below it.
      tvFtpDirList->expandRecursively(tvFtpDirList->indexFromItem(n));
    });
  });
}

// --- Speed meter ----------------------------------------------------------------------------

TSpeedMeter* TfrmUpdateQOR::StartSpeedMeter() {
  // Replaces any earlier meter; the returned pointer is valid until StopSpeedMeter resets it.
  speedMeter_ = std::make_unique<TSpeedMeter>();
  timSpeed->start();
  return speedMeter_.get();
}

void TfrmUpdateQOR::StopSpeedMeter() {
  if (!speedMeter_) return;
  timSpeed->stop();
  speedMeter_->Stop();
  const std::string last = speedMeter_->ShowSpeed();
  // The last speed stays in panel 1 after the meter is gone.
  if (!last.empty()) panels_[1]->setText(Q(last));
  speedMeter_.reset();
}

// --- Commands that open windows --------------------------------------------------------------

void TfrmUpdateQOR::ChooseApplicationClick() {
  TfrmChoiseApplication dlg(*this);
  dlg.exec();
}

void TfrmUpdateQOR::SettingsClick() {
  // The password is cleared and the configuration reloaded before the dialog opens; the inner
  // scope ends the dialog before activateWindow gives focus back to this window.
  console_->Cfg().FTPPassword.clear();
  console_->LoadCfg();
  {
    TfrmConfiguration dlg(*this);
    dlg.exec();
  }
  activateWindow();
}

void TfrmUpdateQOR::CreateInitVerFileClick() {
  if (NeedCompleteCfg()) return;
  TfrmCreateInitVerFile dlg(*this);
  dlg.exec();
}

void TfrmUpdateQOR::VerIniGeneratorClick() {
  if (NeedCompleteCfg()) return;
  TfrmVersionIniGenerator dlg(*this);
  dlg.exec();
}

void TfrmUpdateQOR::ReportUpdatedComputersClick() {
  if (NeedCompleteCfg()) return;
  TfrmShowReportOfUpdatedComputers dlg(*this);
  dlg.exec();
}

void TfrmUpdateQOR::UninstallFromRemotePCClick() {
  if (NeedCompleteCfg()) return;
  TfrmUninstallFromRemotePC dlg(*this, console_->UploadDir());
  dlg.exec();
}

void TfrmUpdateQOR::UrgentUpdateClick() {
  if (NeedCompleteCfg()) return;
  TfrmUrgentUpdate dlg(*this);
  dlg.exec();
}

void TfrmUpdateQOR::AboutClick() {
  TfrmAbout dlg(this);
  dlg.exec();
}

void TfrmUpdateQOR::HelpClick() { OpenHelp(0); }

}  // namespace qor::console::gui
