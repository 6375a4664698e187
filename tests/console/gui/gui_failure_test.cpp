// What the windows show when things go wrong: the texts of the message boxes, the tree's
// notice node, and a window that still answers.
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>

#include "console/gui/frm_version_ini_generator.h"
#include "gui_fixture.h"

namespace qor::console::gui::test {
namespace {

using qor::test::ReadText;
using qor::test::WriteText;

class GuiFailureTest : public GuiTest {
 protected:
  // Clicks Connect and answers the box that follows; returns its text.
  std::string ConnectAndGetBox() {
    // The script is armed before the click, as the box that follows is modal; it records each
    // box's text and answers it, and Wait reports whether it ran to the end.
    ModalScript script;
    script.Box();
    Click(main_.get(), "tbtnConnect");
    EXPECT_TRUE(script.Wait());
    return script.boxes.empty() ? std::string() : script.boxes.front();
  }
  // A closed loopback port: one a stopped server had.
  int ClosedPort() {
    // The server is started and stopped, so the port was valid but nothing listens on it now.
    qor::test::FtpServerFixture closed;
    std::filesystem::create_directories(ws_->Root() + "closed");
    closed.start(ws_->Root() + "closed/");
    const int port = closed.port();
    closed.stop();
    return port;
  }
};

// The box says what failed and what to do; the status area keeps the same line.
TEST_F(GuiFailureTest, ConnectionFailuresShowTheErrorAndLeaveTheWindowDisconnected) {
  struct Case {
    const char* name;
    bool wrongPassword;
    bool closedPort;
    const char* host;
    std::string expected;  // the error text; PORT stands for the shortcut's port
  };
  const Case cases[] = {
      {"wrong password", true, false, "127.0.0.1",
       "Login refused by 127.0.0.1 for user " + ws_->Server().user() +
           ": check the user name and password in Settings."},
      {"refused connection", false, true, "127.0.0.1",
       "Nothing listens at 127.0.0.1:PORT (the connection was refused): check the port in Settings and that the "
       "FTP server runs."},
      {"unknown host", false, false, "no-such-host.invalid",
       "The server name no-such-host.invalid is unknown (it does not resolve): check the FTP address in Settings."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is removed so the final check sees only this case's entry.
    std::filesystem::remove(home_ + "QORError.log");
    const int port = c.closedPort ? ClosedPort() : ws_->Server().port();
    WriteShortcut(c.wrongPassword ? "not-the-password" : ws_->Server().password(), port);
    if (std::string(c.host) != "127.0.0.1") {
      std::string ini = ReadText(home_ + "UpdateConnectC.ini");
      ini.replace(ini.find("127.0.0.1"), 9, c.host);
      WriteText(home_ + "UpdateConnectC.ini", ini);
    }
    // The main window is rebuilt so it reads the shortcut file just written.
    main_.reset();
    Main();
    const std::string text = ConnectAndGetBox();
    std::string expected = c.expected;
    if (const auto at = expected.find("PORT"); at != std::string::npos) expected.replace(at, 4, std::to_string(port));
    EXPECT_EQ(text, expected);
    // The status area shows the same text after its " - Ftp STATUS >  Failed: " prefix.
    EXPECT_TRUE(Child<QWidget>(main_.get(), "memStatus")->property("plainText").toString().contains(
        QString::fromStdString(" - Ftp STATUS >  Failed: " + expected)));
    // After the failure the window is back to disconnected: no tree, Connect and choosing an
    // application enabled again.
    EXPECT_EQ(RootText(), "No connect...");
    EXPECT_TRUE(Enabled("tbtnConnect"));
    EXPECT_FALSE(Enabled("tbtnDisconnect"));
    EXPECT_TRUE(Enabled("tbtnChoiseApplication"));
    // The error log names the click handler followed by the same text.
    EXPECT_NE(ReadText(home_ + "QORError.log").find("TfrmUpdateQOR.tbtnConnectClick " + text), std::string::npos);
  }
}

TEST_F(GuiFailureTest, IncompleteSettingsAreReportedByEveryServerCommand) {
  // An empty password leaves the settings incomplete, so each command shows the same box and the
  // tree stays unconnected.
  WriteShortcut("");  // no password
  TfrmUpdateQOR& main = Main();
  for (const char* command : {"tbtnConnect", "tbtnVerIniGenerator", "tbtnCreateInitVerFile"}) {
    SCOPED_TRACE(command);
    ModalScript script;
    script.Box();
    Click(&main, command);
    ASSERT_TRUE(script.Wait());
    EXPECT_EQ(script.boxes, std::vector<std::string>{
                                "Configuration is no complet. Please create shortcut and fill config form."});
  }
  EXPECT_EQ(RootText(), "No connect...");
}

TEST_F(GuiFailureTest, ConnectionLostWhileBrowsingShowsTheErrorAndTheNoticeNode) {
  WriteText(ws_->ServerHome() + "docs/readme.txt", "x");
  WriteShortcut(ws_->Server().password());
  Main();
  Click(main_.get(), "tbtnConnect");
  // The root named after the host shows the connection is up and the listing is in.
  ASSERT_TRUE(WaitFor([&] { return RootText() == "127.0.0.1"; }));
  ws_->Server().kill();
  ModalScript script;
  script.Box();
  // Browsing into a folder after the server is gone must produce exactly one non-empty box and
  // then the disconnected state.
  ClickNode(Node("docs"));
  ASSERT_TRUE(script.Wait());
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_FALSE(script.boxes[0].empty());
  ASSERT_TRUE(WaitFor([&] { return RootText() == "No connect..."; }));
  EXPECT_TRUE(Enabled("tbtnConnect"));
  EXPECT_FALSE(Enabled("tbtnDisconnect"));
}

TEST_F(GuiFailureTest, ASilentServerDoesNotFreezeTheWindow) {
  WriteShortcut(ws_->Server().password());
  Main();
  ws_->Server().freeze();
  QElapsedTimer clock;
  clock.start();
  Click(main_.get(), "tbtnConnect");
  // The click returns within a second, so connecting does not hold up the window while the server
  // is frozen.
  EXPECT_LT(clock.elapsed(), 1000);
  // The window keeps painting and answering while the server says nothing.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  // A 10 ms timer over 300 ms must fire more than ten times, showing the event loop keeps running;
  // Connect stays disabled while the attempt is pending.
  tick.start(10);
  QTest::qWait(300);
  EXPECT_GT(ticks, 10);
  EXPECT_FALSE(Enabled("tbtnConnect"));
  EXPECT_EQ(RootText(), "No connect...");
  ws_->Server().thaw();
  // Once thawed the attempt completes; the server's home is empty, so the root reads "Ftp is
  // empty.".
  ASSERT_TRUE(WaitFor([&] { return RootText() == "Ftp is empty."; }));
  EXPECT_TRUE(Enabled("tbtnDisconnect"));
}

TEST_F(GuiFailureTest, GeneratorWithoutServerDisablesGenerate) {
  // With nothing listening on the port, detection in the generator fails.
  WriteShortcut(ws_->Server().password(), ClosedPort());
  Main();
  bool generateEnabled = true;
  QString caption;
  std::vector<std::string> boxes;
  // Detection fails at once, so its error box may be up before the generator is seen: each
  // step takes whichever window it meets.
  auto step = [&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      boxes.push_back(box->text().toStdString());
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      return;
    }
    auto* g = qobject_cast<TfrmVersionIniGenerator*>(w);
    ASSERT_NE(g, nullptr);
    // The generator's state is read only once detection has finished and its error box has been
    // answered.
    ASSERT_TRUE(WaitFor([&] { return g->Detected() && !boxes.empty(); }));
    generateEnabled = Child<QPushButton>(g, "btnGenerate")->isEnabled();
    caption = Child<QGroupBox>(g, "gbGenerate")->title();
    Click(g, "btnCancel");
  };
  ModalScript script;
  // Two steps, one for the error box and one for the generator, whichever shows first.
  script.Then(step).Then(step);
  Click(main_.get(), "tbtnVerIniGenerator");
  ASSERT_TRUE(script.Wait());
  EXPECT_EQ(boxes, std::vector<std::string>{"Client is not connect to ftp server. Please check configuration!"});
  EXPECT_FALSE(generateEnabled);
  // With nothing detected Generate stays disabled and the group's caption says so.
  EXPECT_EQ(caption, "Ftp is empty, no version detect.");
}

}  // namespace
}  // namespace qor::console::gui::test
