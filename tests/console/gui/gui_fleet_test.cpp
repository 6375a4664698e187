// The fleet windows driven as an administrator drives them: real workstations (client runs on
// machines of their own, sharing one loopback FTP server) leave their records and reports;
// the report window tells who is on what, the uninstall window's choice travels with the
// next version to the chosen workstation, and the urgent sender reaches real listeners.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/ini.h"
#include "console/gui/frm_show_report_of_updated_computers.h"
#include "console/gui/frm_uninstall_from_remote_pc.h"
#include "console/gui/frm_urgent_update.h"
#include "console/gui/frm_version_ini_generator.h"
#include "gui_fixture.h"
#include "platform/services.h"
#include "tests/listener/urgent_test_util.h"

namespace qor::console::gui::test {
namespace {

namespace fs = std::filesystem;
using qor::test::ReadText;
using qor::test::Workstation;
using qor::test::WriteText;

// This GUID is written into the fleet's CfgUrgentSeverGUID key by the urgent-sender test.
constexpr const char* kUrgentGuid = "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}";
// This is the service name whose state is polled and stopped through platform:: for each
// workstation's listener.
constexpr const char* kService = "ABCDEFABCDEFABCD";

// Collects one column's text from every top-level row into a set, so the comparison ignores row
// order. Column 3 holds the computer GUIDs in these lists.
std::set<std::string> Column(QTreeWidget* list, int column) {
  std::set<std::string> texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts.insert(list->topLevelItem(i)->text(column).toStdString());
  return texts;
}

// Returns the first top-level row whose column 3 equals guid, or nullptr. Callers dereference the
// result at once, so a missing GUID fails hard.
QTreeWidgetItem* Row(QTreeWidget* list, const std::string& guid) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(3).toStdString() == guid) return list->topLevelItem(i);
  return nullptr;
}

// A few workstations of one application (own machine root and loopback address each), the
// console's shortcut on their server.
class GuiFleetTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The console itself uses address net_ + "1", and port_ is a port that is free on that
    // address. The same port is handed to the fleet as CfgUpdateNPort.
    net_ = qor::test::LoopbackNet();
    port_ = qor::test::FreePort(net_ + "1");
  }
  void TearDown() override {
    // Platform calls locate a machine through QOR_PLATFORM_ROOT, so the variable is pointed at
    // each workstation in turn before its listener service is stopped. Each stop is waited on for
    // up to 5000 ms.
    if (listeners_)
      for (const auto& ws : fleet_) {
        ::setenv("QOR_PLATFORM_ROOT", ws->MachineRoot().c_str(), 1);
        if (platform::QueryServiceState(kService) == platform::kServiceRunning) platform::StopService(kService);
        qor::test::WaitUntil([] { return platform::QueryServiceState(kService) != platform::kServiceRunning; }, 5000);
      }
    ::unsetenv("QOR_PLATFORM_ROOT");
    // The window goes first, then the workstations, and only then does the base fixture drop ws_.
    main_.reset();
    fleet_.clear();
    GuiTest::TearDown();
  }
  // Workstation i gets net_ followed by i + 2, so index 0 is net_ + "2", just after the console's
  // net_ + "1".
  std::string Address(int i) const { return net_ + std::to_string(i + 2); }
  // count workstations with these keys in their connect files and the published ones.
  void MakeFleet(int count, std::map<std::string, std::string> keys) {
    // Each Workstation is copied from ws_, so all of them share its one FTP server. Each gets its
    // own machine root, its own address and an urgent listener bound to that address, and is
    // installed with keys.
    keys_ = std::move(keys);
    for (int i = 0; i < count; ++i) {
      auto ws = std::make_unique<Workstation>(*ws_);
      ws->SetMachineEnv("QOR_PLATFORM_ROOT", ws->MachineRoot());
      ws->SetMachineEnv("QOR_MACHINE_ADDRESS", Address(i));
      ws->SetMachineEnv("QOR_URGENT_BIND", Address(i));
      ws->NewInstallation(keys_);
      fleet_.push_back(std::move(ws));
    }
    // The shortcut is written with the server's real password.
    WriteShortcut(ws_->Server().password());
    // CfgUpdateNPort is appended to the file WriteShortcut just wrote, so the console knows which
    // port the listeners use.
    std::ofstream(home_ + "UpdateConnectC.ini", std::ios::app) << "CfgUpdateNPort=" << port_ << "\r\n";
  }
  // Publishes an app script that carries the marker, with keys_ as the version's config. When
  // listeners_ is set, the listener program travels with the version as well.
  void Publish(const std::string& version, const std::string& marker) {
    std::map<std::string, std::string> files = {{"app", Workstation::AppScript(marker)}};
    if (listeners_) files["QORUpdateNsvr"] = qor::test::BuiltProgram("QORUpdateNsvr");
    ws_->Publish(version, files, qor::test::WithCfg(keys_));
  }
  // ASSERT inside a helper only leaves the helper, so callers wrap Run in ASSERT_NO_FATAL_FAILURE.
  // The client's error log is printed on failure.
  void Run(int i) { ASSERT_EQ(fleet_[i]->RunClient().exitCode, 0) << fleet_[i]->ErrorLog(); }
  std::string Guid(int i) const {
    // The GUID is read from the identifier file the client leaves in its application directory.
    return fleet_[i]->IniValue(fleet_[i]->AppDir() + "QORCompGUID.ini", "CompIndentGUIDSection", "ComputerGUID");
  }
  QAction* Action(const char* name) { return main_->findChild<QAction*>(name); }

  std::vector<std::unique_ptr<Workstation>> fleet_;
  std::map<std::string, std::string> keys_;
  std::string net_;
  int port_ = 0;
  // A test sets this before MakeFleet and Publish, so the listener program is shipped and TearDown
  // stops the services.
  bool listeners_ = false;
};

TEST_F(GuiFleetTest, ReportWindowTellsWhoIsOnWhatRelativeToLatestAndDeletesARecord) {
  // All three workstations reach 1.0.0, but only workstation 0 runs again after 1.0.1 is
  // published. That gives one computer updated and two behind.
  MakeFleet(3, {{"CfgUpdateRunAlways", "1"}, {"DontUseUrgentServer", "1"}});
  Publish("1.0.0", "v1");
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Run(i));
  Publish("1.0.1", "v2");
  ASSERT_NO_FATAL_FAILURE(Run(0));
  ASSERT_EQ(fleet_[0]->LocalVersion(), "1.0.1");
  TfrmUpdateQOR& main = Main();

  ModalScript script;
  // Each Then step receives the next modal window that opens.
  script.Then([&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmShowReportOfUpdatedComputers*>(w);
    ASSERT_NE(dlg, nullptr);
    // The lists load in the background, so checks wait until loading has finished.
    ASSERT_TRUE(WaitFor([dlg] { return dlg->Loaded() && !dlg->Busy(); }));
    EXPECT_EQ(dlg->windowTitle(), "Report of updated computers");
    EXPECT_EQ(Child<QLineEdit>(dlg, "edtLatestVersion")->text(), "1.0.1");
    auto* box = Child<QComboBox>(dlg, "cmbDownloadedUpdateReportVersion");
    EXPECT_EQ(box->currentText(), "1.0.1");
    auto* updated = Child<QTreeWidget>(dlg, "lsvUpdated");
    auto* behind = Child<QTreeWidget>(dlg, "lsvNoUpdated");
    auto* all = Child<QTreeWidget>(dlg, "lsvAllWorkStation");
    EXPECT_EQ(Column(updated, 3), (std::set<std::string>{Guid(0)}));
    EXPECT_EQ(Column(behind, 3), (std::set<std::string>{Guid(1), Guid(2)}));
    EXPECT_EQ(Column(all, 3), (std::set<std::string>{Guid(0), Guid(1), Guid(2)}));
    // Who is on what: the newest version each one reported, and the address it reported from.
    EXPECT_EQ(Row(all, Guid(0))->text(4), "1.0.1");
    EXPECT_EQ(Row(all, Guid(1))->text(4), "1.0.0");
    EXPECT_EQ(Row(all, Guid(2))->text(1).toStdString(), Address(2));
    // The counter follows the page.
    auto* pages = Child<QTabWidget>(dlg, "PageControl1");
    auto* counter = Child<QLineEdit>(dlg, "txtComputerCounter");
    // The counter tracks the current page: page 0 is the behind list with 2 computers, page 1 the
    // updated list with 1, and page 2 all three.
    for (const auto& [page, count] : std::vector<std::pair<int, QString>>{{0, "2"}, {1, "1"}, {2, "3"}}) {
      pages->setCurrentIndex(page);
      EXPECT_EQ(counter->text(), count) << page;
    }
    // Another version of the box splits again.
    box->setCurrentIndex(box->findText("1.0.0"));
    ASSERT_TRUE(WaitFor([dlg] { return !dlg->Busy(); }));
    EXPECT_EQ(updated->topLevelItemCount(), 3);
    EXPECT_EQ(behind->topLevelItemCount(), 0);

    // Deleting a workstation: its record goes from the server and from every list.
    pages->setCurrentIndex(2);
    // Delete acts on the current row of the all-workstations page, after a confirmation question.
    all->setCurrentItem(Row(all, Guid(2)));
    Click(dlg, "btnDeleteWS");
    ASSERT_TRUE(WaitFor([dlg] { return !dlg->Busy(); }));
    EXPECT_EQ(Column(all, 3), (std::set<std::string>{Guid(0), Guid(1)}));
    EXPECT_EQ(counter->text(), "2");
    Click(dlg, "btnExit");
  });
  // This answers Yes to the delete confirmation, and its text is recorded in script.boxes.
  script.Box(QMessageBox::Yes);
  Click(&main, "tbtnReportUpdatedComputers");
  ASSERT_TRUE(script.Wait(60000));
  EXPECT_EQ(script.boxes, std::vector<std::string>{"Do you want delete this record from GUID-IP list at FTP server?"});
  EXPECT_FALSE(fs::exists(ws_->ServerHome() + "computers/" + Guid(2)));
  // Only the computers/ record goes; the per-version reports under updatedcomp/ are left in place.
  EXPECT_TRUE(fs::exists(ws_->ServerHome() + "updatedcomp/1.0.0/" + Guid(2))) << "its reports stay";

  // A version nobody reported yet: everyone is behind it.
  Publish("1.0.2", "v3");
  ModalScript again;
  again.Then([&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmShowReportOfUpdatedComputers*>(w);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(WaitFor([dlg] { return dlg->Loaded() && !dlg->Busy(); }));
    EXPECT_EQ(Child<QComboBox>(dlg, "cmbDownloadedUpdateReportVersion")->currentText(), "1.0.2");
    EXPECT_EQ(Column(Child<QTreeWidget>(dlg, "lsvNoUpdated"), 3), (std::set<std::string>{Guid(0), Guid(1)}));
    EXPECT_EQ(Child<QTreeWidget>(dlg, "lsvUpdated")->topLevelItemCount(), 0);
    QTest::keyClick(dlg, Qt::Key_Escape);
  });
  // The same window also opens from the menu action, not only from the toolbar button.
  Action("ShowReport1")->trigger();
  ASSERT_TRUE(again.Wait(60000));
}

// Hundreds of records: the window shows the progress, stays responsive, and Cancel ends the
// loading with a word that the lists are incomplete.
TEST_F(GuiFleetTest, ReportOverHundredsOfRecordsShowsProgressAndCancels) {
  // No workstations are created, so the call only writes the shortcut that points at the server.
  MakeFleet(0, {});
  for (int i = 0; i < 400; ++i) {
    char guid[64];
    // The record number is zero-padded to eight digits: i = 7 gives
    // {00000007-0000-0000-0000-000000000000}.
    std::snprintf(guid, sizeof guid, "{%08d-0000-0000-0000-000000000000}", i);
    WriteText(ws_->ServerHome() + "computers/" + guid,
              "[DATA]\r\nComputerName=PC" + std::to_string(i) + "\r\nComputerIPAddr=10.0.0.1\r\n");
  }
  // This file points the server's latest version at 1.0.0.
  WriteText(ws_->ServerHome() + "latest", "[UPDATE]\r\nDIR=/1.0.0/update/\r\n");
  TfrmUpdateQOR& main = Main();
  int ticks = 0;
  // The timer only fires while the GUI thread keeps running its event loop. Ticks rising during
  // loading therefore show that the window is not blocked.
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  ModalScript script;
  script.Then([&](QWidget* w) {
          auto* dlg = qobject_cast<TfrmShowReportOfUpdatedComputers*>(w);
          ASSERT_NE(dlg, nullptr);
          auto* bar = Child<QProgressBar>(dlg, "pnlProgressBar");
          // The test waits for at least 5 records before going on, so Cancel lands in the middle
          // of loading 400 records and not after it has finished.
          ASSERT_TRUE(WaitFor([&] { return bar->isVisible() && bar->value() >= 5; }));
          const int before = ticks;
          ASSERT_TRUE(WaitFor([&] { return ticks > before + 3; })) << "the window's thread is free";
          EXPECT_EQ(bar->maximum(), 400);
          Click(dlg, "btnCancelWork");
        })
      .Then([&](QWidget* w) {  // the box says so
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        script.boxes.push_back(box->text().toStdString());
        auto* dlg = qobject_cast<TfrmShowReportOfUpdatedComputers*>(box->parentWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->Busy());
        EXPECT_EQ(Child<QTreeWidget>(dlg, "lsvAllWorkStation")->topLevelItemCount(), 0);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        // Queued so the dialog is rejected from the event loop after the box's click has been
        // handled.
        QMetaObject::invokeMethod(dlg, &QDialog::reject, Qt::QueuedConnection);
      });
  Click(&main, "tbtnReportUpdatedComputers");
  ASSERT_TRUE(script.Wait(60000));
  EXPECT_EQ(script.boxes, std::vector<std::string>{"Cancelled: the lists are incomplete."});
  // Cancel must also remove the temporary "all" data from the console's temp directory.
  EXPECT_FALSE(fs::exists(main.Console().TempDir() + "all")) << "nothing left behind";
}

// Generates and uploads the next version through the generator window, as the administrator
// does after choosing computers to uninstall.
// tick: a box ticked in the generator first, whose window the step editor then drives.
void GenerateAndUpload(TfrmUpdateQOR& main, bool expectFullUninstall, const char* tick = nullptr,
                       const ModalScript::Step& editor = nullptr) {
  ModalScript gen;
  // The upload window, unless the upload ended before it was seen; then its closing box.
  std::function<void(QWidget*)> uploaded = [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) {
      gen.Then(uploaded);
      return;
    }
    gen.boxes.push_back(box->text().toStdString());
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  };
  gen.Then([&](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_NE(g, nullptr);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       // The generator pre-ticks Full uninstall only when an uninstall list is present: the
       // uninstall test expects true, and the test without the list expects false.
       EXPECT_EQ(Child<QCheckBox>(dlg, "chkFullUninstall")->isChecked(), expectFullUninstall);
       Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
       if (tick) {
         // The click opens the ticked box's own window, which the editor step handles before
         // control returns here.
         Child<QCheckBox>(dlg, tick)->click();  // its window, until it closes
         EXPECT_TRUE(Child<QCheckBox>(dlg, tick)->isChecked());
       }
       Click(dlg, "btnGenerate");
     });
  // The editor step is added only when given, so it handles the window opened by the tick before
  // the generator's questions.
  if (editor) gen.Then(editor);
  // The first question is answered No. A window then asks for the executable name, which is set to
  // "app". Two more boxes follow, the second about the version not being signed, and finally the
  // upload.
  gen.Box(QMessageBox::No)
      .Then([](QWidget* runFile) {
        Type(runFile, "edtExeName", "app");
        Click(runFile, "btnOk");
      })
      .Box()
      .Box()  // not signed
      .Then(uploaded);
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(60000));
  // The last recorded box must be the upload's success message.
  EXPECT_EQ(gen.boxes.back(), "Upload transfer is successfull!");
}

TEST_F(GuiFleetTest, UninstallChoiceTravelsWithTheNextVersionAndThatWorkstationUninstalls) {
  MakeFleet(2, {{"CfgUpdateRunAlways", "1"}, {"DontUseUrgentServer", "1"}});
  Publish("1.0.0", "v1");
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(Run(i));
  TfrmUpdateQOR& main = Main();
  // The uninstall choice is kept in the console's upload directory for the shortcut "Sample".
  const std::string listFile = home_ + "upload/Sample/QORUpdateUninstallPC.dat";
  const std::string keep = Guid(0), gone = Guid(1);  // the identifier file goes with the uninstall
  ASSERT_FALSE(gone.empty());

  // open starts the window from the menu action, waits until the list is loaded and hands the
  // window and its list to act.
  auto open = [&](const std::function<void(TfrmUninstallFromRemotePC*, QTreeWidget*)>& act) {
    ModalScript script;
    script.Then([&](QWidget* w) {
      auto* dlg = qobject_cast<TfrmUninstallFromRemotePC*>(w);
      ASSERT_NE(dlg, nullptr);
      ASSERT_TRUE(WaitFor([dlg] { return dlg->Loaded() && !dlg->Busy(); }));
      EXPECT_EQ(dlg->windowTitle(), "Uninstall - Sample - from remote pc");
      act(dlg, Child<QTreeWidget>(dlg, "lsvUninstallPC"));
    });
    Action("UninstallFromRemotePC1")->trigger();
    ASSERT_TRUE(script.Wait(60000));
  };
  open([&](TfrmUninstallFromRemotePC* dlg, QTreeWidget* list) {
    EXPECT_EQ(Column(list, 3), (std::set<std::string>{keep, gone}));
    // Select all followed by invert leaves every row unchecked.
    Click(dlg, "btnSelectAll");
    Click(dlg, "btnInvertSelection");
    EXPECT_EQ(Row(list, gone)->checkState(0), Qt::Unchecked);
    Row(list, gone)->setCheckState(0, Qt::Checked);
    // A computer ticked for uninstall is drawn red.
    EXPECT_EQ(Row(list, gone)->foreground(0).color(), QColor(Qt::red));
    Click(dlg, "btnOK");
  });
  // Only the ticked GUID is saved, one per line ending in CRLF.
  EXPECT_EQ(ReadText(listFile), gone + "\r\n");
  // Opened again, the choice shows; Cancel keeps the file as it is.
  open([&](TfrmUninstallFromRemotePC* dlg, QTreeWidget* list) {
    EXPECT_EQ(Row(list, gone)->checkState(0), Qt::Checked);
    EXPECT_EQ(Row(list, keep)->checkState(0), Qt::Unchecked);
    Click(dlg, "btnDeselectAll");
    Click(dlg, "btnCancel");
  });
  EXPECT_EQ(ReadText(listFile), gone + "\r\n");

  WriteText(home_ + "upload/Sample/app", Workstation::AppScript("v2"));
  // true here because the list file exists in the upload directory.
  ASSERT_NO_FATAL_FAILURE(GenerateAndUpload(main, true));
  // The choice is published inside the new version's update directory.
  EXPECT_EQ(ReadText(ws_->ServerHome() + "1.0.1/update/QORUpdateUninstallPC.dat"), gone + "\r\n");
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(Run(i));
  EXPECT_NE(fleet_[0]->ReadApp("app").find("v2"), std::string::npos) << fleet_[0]->ErrorLog();
  EXPECT_FALSE(fs::exists(fleet_[1]->AppDir() + "app")) << "uninstalled";
  // After uninstalling, the workstation marks itself Uninstalled=1 in its record on the server.
  EXPECT_EQ(IniFile(ws_->ServerHome() + "computers/" + gone).ReadString("DATA", "Uninstalled", ""), "1");

  // Now drawn blue, and a tick on it does not go into the file; no tick deletes the file.
  open([&](TfrmUninstallFromRemotePC* dlg, QTreeWidget* list) {
    // An uninstalled computer is drawn blue. Ticking it adds nothing to the file, and with nothing
    // else ticked the file is deleted.
    EXPECT_EQ(Row(list, gone)->foreground(0).color(), QColor(Qt::blue));
    Click(dlg, "btnDeselectAll");
    Row(list, gone)->setCheckState(0, Qt::Checked);
    Click(dlg, "btnOK");
  });
  EXPECT_FALSE(fs::exists(listFile));
}

// Ticking "Full uninstall" in the generator opens the uninstall window on the upload directory:
// left by Cancel without a choice, the generator refuses the box with the list's name; the
// computer ticked there next travels with the version, and only that workstation uninstalls.
TEST_F(GuiFleetTest, FullUninstallTickedInTheGeneratorChoosesTheWorkstationThatUninstalls) {
  MakeFleet(2, {{"CfgUpdateRunAlways", "1"}, {"DontUseUrgentServer", "1"}});
  Publish("1.0.0", "v1");
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(Run(i));
  TfrmUpdateQOR& main = Main();
  const std::string up = home_ + "upload/Sample/";
  const std::string keep = Guid(0), gone = Guid(1);
  ASSERT_FALSE(gone.empty());
  WriteText(up + "app", Workstation::AppScript("v2"));
  // Checks that the window is the uninstall window opened from the generator, waits for its list
  // and returns the list, or null if the cast failed.
  auto loaded = [](QWidget* w) {
    auto* dlg = qobject_cast<TfrmUninstallFromRemotePC*>(w);
    EXPECT_NE(dlg, nullptr) << w->objectName().toStdString();
    EXPECT_TRUE(dlg && WaitFor([dlg] { return dlg->Loaded() && !dlg->Busy(); }));
    EXPECT_EQ(w->parentWidget()->objectName(), "frmVersionIniGenerator");
    return Child<QTreeWidget>(w, "lsvUninstallPC");
  };

  ModalScript refused;
  refused
      .Then([](QWidget* dlg) {
        auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
        ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
        auto* box = Child<QCheckBox>(dlg, "chkFullUninstall");
        EXPECT_FALSE(box->isChecked());
        // The click runs the uninstall window, which is handled by the next step. After its Cancel
        // the box stays ticked, Generate is refused with a box, and Cancel closes the generator.
        box->click();
        EXPECT_TRUE(box->isChecked());
        Click(dlg, "btnGenerate");
        Click(dlg, "btnCancel");
      })
      .Then([&](QWidget* w) {
        QTreeWidget* list = loaded(w);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Column(list, 3), (std::set<std::string>{keep, gone}));
        Row(list, gone)->setCheckState(0, Qt::Checked);
        Click(w, "btnCancel");  // the tick is not written
      })
      .Box();
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(refused.Wait(60000));
  ASSERT_EQ(refused.boxes.size(), 1u);
  // The refusal names both the empty or missing list file and the window that fills it.
  EXPECT_NE(refused.boxes[0].find("QORUpdateUninstallPC.dat is empty or missing"), std::string::npos) << refused.boxes[0];
  EXPECT_NE(refused.boxes[0].find("remote-uninstall window"), std::string::npos) << refused.boxes[0];
  // Nothing is written: no uninstall list and no version file.
  EXPECT_FALSE(fs::exists(up + "QORUpdateUninstallPC.dat"));
  EXPECT_FALSE(fs::exists(up + "QORversion.ver"));

  // false because no list exists yet. This time the tick's window saves Guid(1) with OK.
  ASSERT_NO_FATAL_FAILURE(GenerateAndUpload(main, false, "chkFullUninstall", [&](QWidget* w) {
    QTreeWidget* list = loaded(w);
    ASSERT_NE(list, nullptr);
    Row(list, gone)->setCheckState(0, Qt::Checked);
    Click(w, "btnOK");
  }));
  EXPECT_EQ(ReadText(up + "QORUpdateUninstallPC.dat"), gone + "\r\n");
  const std::string dir = ws_->ServerHome() + "1.0.1/update/";
  EXPECT_EQ(ReadText(dir + "QORUpdateUninstallPC.dat"), gone + "\r\n");
  // The version's connect file carries CfgFullUnistall=1 alongside the list.
  EXPECT_EQ(IniFile(dir + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgFullUnistall", ""), "1");
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(Run(i));
  EXPECT_NE(fleet_[0]->ReadApp("app").find("v2"), std::string::npos) << fleet_[0]->ErrorLog();
  EXPECT_FALSE(fs::exists(fleet_[1]->AppDir() + "app")) << "uninstalled";
  EXPECT_EQ(IniFile(ws_->ServerHome() + "computers/" + gone).ReadString("DATA", "Uninstalled", ""), "1");
}

// A dead server: the error in words, and OK cannot drop the choice made before.
TEST_F(GuiFleetTest, UninstallWindowWithoutTheServerKeepsTheChoice) {
  // The shortcut points at a free port where nothing listens, so the connection fails.
  WriteShortcut(ws_->Server().password(), qor::test::FreePort("127.0.0.1"));
  const std::string listFile = home_ + "upload/Sample/QORUpdateUninstallPC.dat";
  // This earlier choice must survive the failed load.
  WriteText(listFile, "{AAAAAAAA-0000-0000-0000-000000000001}\r\n");
  Main();  // the main window, which the uninstall window opens from
  // The refusal comes at once: the box may be up before the window is seen.
  ModalScript script;
  // The window itself may appear before the error box or not at all, so non-box windows make the
  // step re-queue itself.
  std::function<void(QWidget*)> step = [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) {  // the window: the box is still to come
      script.Then(step);
      return;
    }
    script.boxes.push_back(box->text().toStdString());
    auto* dlg = qobject_cast<TfrmUninstallFromRemotePC*>(box->parentWidget());
    ASSERT_NE(dlg, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    // After the error, OK stays disabled, so the empty list cannot overwrite the saved choice.
    EXPECT_FALSE(Child<QWidget>(dlg, "btnOK")->isEnabled());
    QMetaObject::invokeMethod(dlg, [dlg] { Click(dlg, "btnCancel"); }, Qt::QueuedConnection);
  };
  script.Then(step);
  Action("UninstallFromRemotePC1")->trigger();
  ASSERT_TRUE(script.Wait(60000));
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].rfind("Cannot connect to the FTP server: ", 0), 0u) << script.boxes[0];
  EXPECT_EQ(ReadText(listFile), "{AAAAAAAA-0000-0000-0000-000000000001}\r\n");
}

TEST_F(GuiFleetTest, UrgentSenderReachesTheListenersAndTheirNextRunsInstall) {
  // This must be set before MakeFleet and Publish, so the listener program ships and TearDown
  // stops the services.
  listeners_ = true;
  // The urgent server is enabled, run-always is off and CfgUpdateDays is 77. Once installed, a
  // later run therefore does not pick up a new version by itself.
  MakeFleet(3, {{"CfgUrgentSeverGUID", kUrgentGuid},
                {"CfgUpdateNPort", std::to_string(port_)},
                {"DontUseUrgentServer", "0"},
                {"CfgUpdateRunAlways", "0"},
                {"CfgUpdateDays", "77"}});
  Publish("1.0.0", "v1");
  // After its first run each workstation's listener service must be running. An empty SendText
  // from the console's address is retried until the listener accepts it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NO_FATAL_FAILURE(Run(i));
    ::setenv("QOR_PLATFORM_ROOT", fleet_[i]->MachineRoot().c_str(), 1);
    ASSERT_TRUE(qor::test::WaitUntil([] { return platform::QueryServiceState(kService) == platform::kServiceRunning; }));
    ASSERT_TRUE(qor::test::WaitUntil([&] { return qor::test::SendText(net_ + "1", Address(i), port_, ""); }));
  }
  ::unsetenv("QOR_PLATFORM_ROOT");
  Publish("1.0.1", "v2");
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Run(i));
  // The second runs leave v1 in place because no update is due yet.
  for (const auto& ws : fleet_) ASSERT_NE(ws->ReadApp("app").find("v1"), std::string::npos) << "not today";
  TfrmUpdateQOR& main = Main();

  ModalScript script;
  script
      .Then([&](QWidget* w) {
        auto* dlg = qobject_cast<TfrmUrgentUpdate*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Notify urgent update agent - Sample");
        EXPECT_FALSE(Child<QWidget>(dlg, "btnStopUrgentUpdate")->isEnabled());
        // Loading from FTP puts every workstation's address into the failed list, since none has
        // been notified yet.
        dlg->LoadFromFtp();
        ASSERT_TRUE(WaitFor([dlg] { return !dlg->Loading(); }));
        const QStringList loaded = dlg->FailedIp();
        EXPECT_EQ((std::set<QString>{loaded.begin(), loaded.end()}),
                  (std::set<QString>{QString::fromStdString(Address(0)), QString::fromStdString(Address(1)),
                                     QString::fromStdString(Address(2))}));
        EXPECT_TRUE(Child<QWidget>(dlg, "btnShowComputerNameViewer")->isEnabled());
        // Requests go out from the console's loopback address, net_ + "1".
        Type(dlg, "edtBindAddress", QString::fromStdString(net_ + "1"));
        Click(dlg, "btnStartUrgentUpdate");
        EXPECT_TRUE(dlg->Running());
        EXPECT_TRUE(Child<QWidget>(dlg, "btnStopUrgentUpdate")->isEnabled());
        EXPECT_FALSE(Child<QWidget>(dlg, "gbSettings")->isEnabled());
      })
      .Then([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        script.boxes.push_back(box->text().toStdString());
        auto* dlg = qobject_cast<TfrmUrgentUpdate*>(box->parentWidget());
        ASSERT_NE(dlg, nullptr);
        // After the success box, all three addresses have moved to the passed list.
        EXPECT_TRUE(dlg->FailedIp().isEmpty());
        EXPECT_EQ(dlg->PassedIp().size(), 3);
        EXPECT_FALSE(dlg->Running());
        EXPECT_TRUE(Child<QPlainTextEdit>(dlg, "memStatus")
                        ->toPlainText()
                        .contains(QString::fromStdString(": Sending request to - " + Address(1))));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        // Queued so the viewer opens after the box's click has been handled.
        QMetaObject::invokeMethod(dlg, [dlg] { Click(dlg, "btnShowComputerNameViewer"); }, Qt::QueuedConnection);
      })
      .Then([&](QWidget* viewer) {
        EXPECT_EQ(viewer->objectName(), "frmShowComputerNameList");
        EXPECT_EQ(Child<QListWidget>(viewer, "lstAllName")->count(), 0);
        EXPECT_EQ(Child<QListWidget>(viewer, "lstPassedName")->count(), 3);
        Click(viewer, "btnExit");
        // The viewer closes first; then the sender window's Exit is queued on its parent.
        QMetaObject::invokeMethod(viewer->parentWidget(), [p = viewer->parentWidget()] { Click(p, "btnExit"); },
                                  Qt::QueuedConnection);
      });
  Click(&main, "tbtnUrgentUpdate");
  ASSERT_TRUE(script.Wait(60000));
  EXPECT_EQ(script.boxes, std::vector<std::string>{"Urgent update operation is successfull."});
  for (int i = 0; i < 3; ++i) {
    // Each listener records CfgUrgentUpdate=1, and the following run installs v2 even though no
    // update is due.
    EXPECT_EQ(fleet_[i]->IniValue(fleet_[i]->AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "CfgUrgentUpdate"), "1");
    ASSERT_NO_FATAL_FAILURE(Run(i));
    EXPECT_NE(fleet_[i]->ReadApp("app").find("v2"), std::string::npos) << fleet_[i]->ErrorLog();
  }
}

// Hundreds of silent addresses from an old plain list, one of them invalid: the question
// removes it, the run shows its progress while the window stays free, and Stop ends it with
// every address kept for the next run.
TEST_F(GuiFleetTest, UrgentRunOverHundredsOfAddressesStaysResponsiveAndStops) {
  MakeFleet(0, {});
  // The list holds a comment line, one invalid address (256 is above 255) and 300 lines over 150
  // suffixes (i % 150). For example, i = 0 and i = 150 both give net_ + "100".
  std::string text = "# old list\r\n10.0.0.256\r\n";
  for (int i = 0; i < 300; ++i) text += net_ + std::to_string(100 + i % 150) + "\r\n";
  const std::string file = ws_->Root() + "old list.txt";
  WriteText(file, text);
  TfrmUpdateQOR& main = Main();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  ModalScript script;
  script
      .Then([&](QWidget* w) {
        auto* dlg = qobject_cast<TfrmUrgentUpdate*>(w);
        ASSERT_NE(dlg, nullptr);
        // A pause of 0 between passes and a timeout of 1 per address. Endless mode disables the
        // end-of-loop time.
        Child<QSpinBox>(dlg, "speNextTime")->setValue(0);
        Child<QSpinBox>(dlg, "speTimeOutOneIP")->setValue(1);
        Child<QCheckBox>(dlg, "chkEndlessLoop")->setChecked(true);
        EXPECT_FALSE(Child<QWidget>(dlg, "speEndLoopTime")->isEnabled());
        Type(dlg, "edtBindAddress", QString::fromStdString(net_ + "1"));
        // The invalid address raises the Yes/No question answered by Box(QMessageBox::Yes).
        // Removing it leaves 300 entries, duplicates included.
        dlg->LoadFromFile(true, QString::fromStdString(file));
        EXPECT_EQ(dlg->FailedIp().size(), 300);
        EXPECT_FALSE(Child<QWidget>(dlg, "btnShowComputerNameViewer")->isEnabled()) << "no names in a plain list";
        Click(dlg, "btnStartUrgentUpdate");
        auto* gauge = Child<QProgressBar>(dlg, "Gauge1");
        ASSERT_TRUE(WaitFor([&] { return gauge->value() > 0 && gauge->maximum() == 300; }));
        const int before = ticks;
        ASSERT_TRUE(WaitFor([&] { return ticks > before + 3; })) << "the window's thread is free";
        // Endless with no pause between passes: only Stop ends it.
        ASSERT_TRUE(WaitFor([&] { return Child<QLineEdit>(dlg, "edtRetrys")->text().toInt() >= 1; }));
        Click(dlg, "tbtnStopUrgentUpdate");
        ASSERT_TRUE(WaitFor([dlg] { return !dlg->Running(); }, 10000));
        // Stop keeps all 300 addresses in the failed list for the next run.
        EXPECT_EQ(dlg->FailedIp().size(), 300);
        EXPECT_TRUE(dlg->PassedIp().isEmpty());
        EXPECT_TRUE(Child<QWidget>(dlg, "btnStartUrgentUpdate")->isEnabled());
        QTest::keyClick(dlg, Qt::Key_Escape);
      })
      .Box(QMessageBox::Yes);  // remove the bad address
  Click(&main, "tbtnUrgentUpdate");
  ASSERT_TRUE(script.Wait(90000));
  EXPECT_EQ(script.boxes, std::vector<std::string>{"IP list contain bad ip address, remove this address ?"});
  // The failed connections are written to urgentupdate.log in the console directory.
  EXPECT_NE(ReadText(home_ + "urgentupdate.log").find("ERROR: client connecting to server"), std::string::npos);
}

}  // namespace
}  // namespace qor::console::gui::test
