// A console directory beside a workstation (tests/client's Workstation: its own machine root,
// a real QORUpdateC and a loopback FTP server), and the main window on that directory.
#pragma once

#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "common/crypt_pass.h"
#include "console/gui/frm_update_qor.h"
#include "gui_test_util.h"
#include "tests/client/workstation.h"

namespace qor::console::gui::test {

// Fixture for each console window test: SetUp gives every test a fresh Workstation and a console
// directory home_ inside its root. The main window is built only when Main() is first called, so a
// test can write files into home_ beforehand.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = std::make_unique<qor::test::Workstation>();
    home_ = ws_->Root() + "console/";
    std::filesystem::create_directories(home_);
  }
  void TearDown() override {
    // The window is released before the workstation because its directory, home_, lies under the
    // workstation's root.
    main_.reset();
    ws_.reset();
  }

  // Writes a shortcut "Sample" for the workstation's server (password as given).
  void WriteShortcut(const std::string& password, int port = 0) {
    // A port of 0 falls back to the workstation server's own port, so WriteShortcut(pw) reaches
    // the live server and WriteShortcut(pw, 2121) points at 2121. The password is stored through
    // CryptPass.
    qor::test::WriteText(home_ + "UpdateConnectC.ini",
                         "[Sample]\r\nFTPAddress=127.0.0.1\r\nFTPPort=" + std::to_string(port ? port : ws_->Server().port()) +
                             "\r\nFTPUserName=" + ws_->Server().user() + "\r\nFTPPassword=" + CryptPass(password) +
                             "\r\nFTPPassiveMode=1\r\nCfgUrgentSeverGUID={00000000-0000-0000-0000-000000000001}\r\n");
  }

  TfrmUpdateQOR& Main() {
    if (!main_) {
      // The work directories are created before the window exists. EXPECT_TRUE records a failure
      // here but still goes on to build the window.
      TConsole probe(home_);
      EXPECT_TRUE(probe.CreateWorkDirs());
      main_ = std::make_unique<TfrmUpdateQOR>(home_);
      // The window is shown and waited on until exposed, so that later mouse clicks land on real
      // geometry.
      main_->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    }
    return *main_;
  }
  // Tree, RootText, Node, ClickNode and Enabled all go through main_, so Main() must have been
  // called first.
  QTreeWidget* Tree() { return Child<QTreeWidget>(main_.get(), "tvFtpDirList"); }
  QString RootText() { return Tree()->topLevelItemCount() ? Tree()->topLevelItem(0)->text(0) : QString(); }
  QTreeWidgetItem* Node(const QString& text) {
    // Returns the first exact match anywhere in the tree, or nullptr when no item has that text.
    for (auto* item : Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive)) return item;
    return nullptr;
  }
  // Reads the image index kept under Qt::UserRole + 1 in column 0, and gives -1 for a null item.
  static int Image(QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole + 1).toInt() : -1; }
  void ClickNode(QTreeWidgetItem* item) {
    // The item is scrolled into view first, so its visualItemRect lies inside the viewport and the
    // click at its centre hits it.
    Tree()->scrollToItem(item);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(item).center());
  }
  bool Enabled(const char* name) {
    auto* w = main_->findChild<QWidget*>(name);
    return w && w->isEnabled();
  }

  std::unique_ptr<qor::test::Workstation> ws_;
  std::string home_;
  std::unique_ptr<TfrmUpdateQOR> main_;
};

}  // namespace qor::console::gui::test
