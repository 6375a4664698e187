// The main window as the administrator reads it: the server's tree in order with sizes, dates
// and the versions' states, a Refresh that shows what changed on the server, a status area
// that tells failures and publishes, a size that survives a restart, and text fields that
// take their own Ctrl+A and Ctrl+C.
#include <QClipboard>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <filesystem>
#include <sys/time.h>

#include "console/gui/frm_version_ini_generator.h"
#include "gui_fixture.h"

namespace qor::console::gui::test {
namespace {

namespace fs = std::filesystem;
using qor::test::WriteText;

class GuiMainWindowTest : public GuiTest {
 protected:
  void Connect() {
    Click(main_.get(), "tbtnConnect");
    ASSERT_TRUE(WaitFor([&] { return Enabled("tbtnDisconnect") && !main_->IsBusy(); }));
  }
  QStringList TopNames() {
    QStringList names;
    if (auto* root = Tree()->topLevelItem(0))
      for (int i = 0; i < root->childCount(); ++i) names << root->child(i)->text(kColName);
    return names;
  }
  // F5 as the administrator presses it, in the main window (active again after a dialog).
  void PressF5() {
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    QTest::keyClick(Tree(), Qt::Key_F5);
  }
  QString Status() { return Child<QPlainTextEdit>(main_.get(), "memStatus")->toPlainText(); }
  QString State(const QString& node) {
    auto* n = Node(node);
    return n ? n->text(kColState) : QString("(no node)");
  }
  // Sets a server file's modification time, so its listing date is known.
  static void SetModified(const std::string& path, int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    const time_t when = mktime(&t);
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  }
  // Generates the upload directory as the next version and uploads it, as the user test does.
  void GenerateAndUpload() {
    ModalScript gen;
    gen.Then([](QWidget* dlg) {
         auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
         ASSERT_NE(g, nullptr);
         ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
         Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
         Click(dlg, "btnGenerate");
       })
        .GenerateAndUpload();
    Click(main_.get(), "tbtnVerIniGenerator");
    ASSERT_TRUE(gen.Wait(60000));
  }
};

TEST_F(GuiMainWindowTest, TreeListsDirectoriesFirstWithSizeAndDateAndRefreshShowsWhatChanged) {
  WriteText(ws_->ServerHome() + "b.txt", std::string(2048, 'b'));
  WriteText(ws_->ServerHome() + "A.txt", "0123456789");
  WriteText(ws_->ServerHome() + "zeta/x", "x");
  WriteText(ws_->ServerHome() + "Alpha/y", "y");
  SetModified(ws_->ServerHome() + "b.txt", 2024, 3, 5);
  WriteShortcut(ws_->Server().password());
  Main();
  Connect();
  EXPECT_EQ(TopNames(), (QStringList{"Alpha", "zeta", "A.txt", "b.txt"}));
  EXPECT_EQ(Node("b.txt")->text(kColSize), "2.0 KB");
  EXPECT_EQ(Node("A.txt")->text(kColSize), "10 B");
  EXPECT_EQ(Node("Alpha")->text(kColSize), "");
  EXPECT_EQ(Node("b.txt")->text(kColDate), "Mar 05 2024");
  EXPECT_FALSE(Node("Alpha")->text(kColDate).isEmpty());
  EXPECT_FALSE(Tree()->isHeaderHidden());

  // Behind the console's back; F5 shows it, in its place.
  WriteText(ws_->ServerHome() + "added/z", "z");
  fs::remove(ws_->ServerHome() + "A.txt");
  PressF5();
  ASSERT_TRUE(WaitFor([&] { return Node("added") != nullptr; }));
  EXPECT_EQ(TopNames(), (QStringList{"added", "Alpha", "zeta", "b.txt"}));
  EXPECT_TRUE(Enabled("tbtnDisconnect"));
}

TEST_F(GuiMainWindowTest, PublishShowsTheVersionMarkedLatestAndAnUnfinishedUploadMarked) {
  WriteShortcut(ws_->Server().password());
  const std::string upload = home_ + "upload/Sample/";
  WriteText(upload + "app", qor::test::Workstation::AppScript("1.0.0"));
  Main();
  Connect();
  GenerateAndUpload();
  // Refreshed after the publish, without F5.
  ASSERT_TRUE(WaitFor([&] { return State("1.0.0") == "latest"; })) << State("1.0.0").toStdString();
  EXPECT_TRUE(Node("1.0.0")->font(kColName).bold());
  EXPECT_TRUE(Status().contains(" - Ftp STATUS >  Published version /1.0.0/update/.")) << Status().toStdString();

  // An upload that stopped half-way: files, but no version file (stored last).
  WriteText(ws_->ServerHome() + "1.0.1/update/app", "half");
  PressF5();
  ASSERT_TRUE(WaitFor([&] { return State("1.0.1") == "unfinished upload"; })) << State("1.0.1").toStdString();
  EXPECT_EQ(State("1.0.0"), "latest");
  EXPECT_FALSE(Node("1.0.1")->toolTip(kColState).isEmpty());
  EXPECT_FALSE(Node("1.0.1")->font(kColName).bold());
}

TEST_F(GuiMainWindowTest, SizeIsRememberedAcrossARestart) {
  WriteShortcut(ws_->Server().password());
  Main();
  EXPECT_EQ(main_->size(), QSize(521, 353));
  main_->resize(760, 540);
  ASSERT_TRUE(WaitFor([&] { return main_->size() == QSize(760, 540); }));
  main_->close();
  main_.reset();
  Main();
  EXPECT_EQ(main_->size(), QSize(760, 540));
  // The kept size is no shortcut.
  EXPECT_EQ(main_->ApplicationCaptions(), QStringList{"Sample"});
}

TEST_F(GuiMainWindowTest, CtrlAAndCtrlCInTheStatusFieldSelectAndCopy) {
  WriteShortcut(ws_->Server().password());
  Main();
  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
  // Any window the keys open (the shortcut manager, a box) is recorded and closed.
  QStringList opened;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      opened << w->objectName();
      w->close();
    }
  });
  watch.start(20);
  QGuiApplication::clipboard()->clear();
  auto* memo = Child<QPlainTextEdit>(main_.get(), "memStatus");
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  QTest::qWait(200);
  EXPECT_TRUE(opened.isEmpty()) << opened.join(",").toStdString();
  EXPECT_EQ(memo->textCursor().selectedText(), memo->toPlainText());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), " FTP Status >");
  EXPECT_EQ(RootText(), "No connect...");

  // Elsewhere Ctrl+C is still Connect.
  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return RootText() == "Ftp is empty."; }));
}

TEST_F(GuiMainWindowTest, VersionFlagPrintsTheVersionAndEnds) {
  QProcess p;
  p.start(QString(QOR_BIN_DIR) + "/UpdateQOR", {"--version"});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(p.readAllStandardOutput().toStdString(), "UpdateQOR ver. 3.03\n");
}

}  // namespace
}  // namespace qor::console::gui::test
