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
    ModalScript script;
    script.Box();
    Click(main_.get(), "tbtnConnect");
    EXPECT_TRUE(script.Wait());
    return script.boxes.empty() ? std::string() : script.boxes.front();
  }
  // A closed loopback port: one a stopped server had.
  int ClosedPort() {
    qor::test::FtpServerFixture closed;
    std::filesystem::create_directories(ws_->Root() + "closed");
    closed.start(ws_->Root() + "closed/");
    const int port = closed.port();
    closed.stop();
    return port;
  }
};

TEST_F(GuiFailureTest, ConnectionFailuresShowTheErrorAndLeaveTheWindowDisconnected) {
  struct Case {
    const char* name;
    bool wrongPassword;
    const char* expected;  // part of the error text
  };
  for (const Case& c : {Case{"wrong password", true, "530"}, Case{"unreachable server", false, "onnect"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home_ + "QORError.log");
    WriteShortcut(c.wrongPassword ? "not-the-password" : ws_->Server().password(),
                  c.wrongPassword ? 0 : ClosedPort());
    main_.reset();
    Main();
    const std::string text = ConnectAndGetBox();
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(RootText(), "No connect...");
    EXPECT_TRUE(Enabled("tbtnConnect"));
    EXPECT_FALSE(Enabled("tbtnDisconnect"));
    EXPECT_TRUE(Enabled("tbtnChoiseApplication"));
    EXPECT_NE(ReadText(home_ + "QORError.log").find("TfrmUpdateQOR.tbtnConnectClick " + text), std::string::npos);
  }
}

TEST_F(GuiFailureTest, IncompleteSettingsAreReportedByEveryServerCommand) {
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
  ASSERT_TRUE(WaitFor([&] { return RootText() == "127.0.0.1"; }));
  ws_->Server().kill();
  ModalScript script;
  script.Box();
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
  EXPECT_LT(clock.elapsed(), 1000);
  // The window keeps painting and answering while the server says nothing.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  QTest::qWait(300);
  EXPECT_GT(ticks, 10);
  EXPECT_FALSE(Enabled("tbtnConnect"));
  EXPECT_EQ(RootText(), "No connect...");
  ws_->Server().thaw();
  ASSERT_TRUE(WaitFor([&] { return RootText() == "Ftp is empty."; }));
  EXPECT_TRUE(Enabled("tbtnDisconnect"));
}

TEST_F(GuiFailureTest, GeneratorWithoutServerDisablesGenerate) {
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
    ASSERT_TRUE(WaitFor([&] { return g->Detected() && !boxes.empty(); }));
    generateEnabled = Child<QPushButton>(g, "btnGenerate")->isEnabled();
    caption = Child<QGroupBox>(g, "gbGenerate")->title();
    Click(g, "btnCancel");
  };
  ModalScript script;
  script.Then(step).Then(step);
  Click(main_.get(), "tbtnVerIniGenerator");
  ASSERT_TRUE(script.Wait());
  EXPECT_EQ(boxes, std::vector<std::string>{"Client is not connect to ftp server. Please check configuration!"});
  EXPECT_FALSE(generateEnabled);
  EXPECT_EQ(caption, "Ftp is empty, no version detect.");
}

}  // namespace
}  // namespace qor::console::gui::test
