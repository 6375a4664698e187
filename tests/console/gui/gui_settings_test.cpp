// The settings dialog refuses what cannot be saved, naming the field and keeping every edit,
// and the run-file browser offers this platform's programs.
#include <QCheckBox>
#include <QFileDialog>
#include <QListView>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>

#include "common/ini.h"
#include "gui_fixture.h"

namespace qor::console::gui::test {
namespace {

namespace fs = std::filesystem;
using qor::test::ReadText;
using qor::test::WriteText;

// Adds nothing to GuiTest; the tests below use its members home_, ws_, Main(), WriteShortcut and
// the script helpers as they stand.
class GuiSettingsTest : public GuiTest {};

// Each case opens the settings dialog afresh, edits two connection fields and one bad port, and
// presses Save. It then checks that exactly one refusal box appeared, that the dialog stayed open
// with the edits, that the page holding the bad field is current with focus on that field, and
// that the ini file did not change.
TEST_F(GuiSettingsTest, SaveRefusesPortsOutOfRangeNamingTheFieldAndKeepsTheEdits) {
  struct Case {
    const char* field;
    QString value;       // typed (line edits) or set (spin box)
    bool mail;           // "Send log to mail" ticked first
    // The exact text the single refusal box must show; it starts with the page and caption of the
    // field.
    std::string box;
    // The pgcSettings index that must be current after the refusal, so that the bad field is
    // visible: 0 for both connection ports, 2 for the SMTP port.
    int page;
  };
  // The empty value appears only for edtPort, a line edit; the speSmtpPort cases go through
  // setValue(value.toInt()) at the step below, not through typing.
  const Case cases[] = {
      {"edtPort", "99999", false, "Connection - Ftp Port: 99999 is not a port number. Enter a number from 1 to 65535.", 0},
      {"edtPort", "0", false, "Connection - Ftp Port: 0 is not a port number. Enter a number from 1 to 65535.", 0},
      {"edtPort", "", false, "Connection - Ftp Port: empty is not a port number. Enter a number from 1 to 65535.", 0},
      {"edtUNPort", "99999", false, "Connection - UN port: 99999 is not a port number. Enter a number from 1 to 65535.", 0},
      {"edtUNPort", "0", false, "Connection - UN port: 0 is not a port number. Enter a number from 1 to 65535.", 0},
      {"speSmtpPort", "0", true, "Mail loging - Port: 0 is not a port number. Enter a number from 1 to 65535.", 2},
      {"speSmtpPort", "65536", true, "Mail loging - Port: 65536 is not a port number. Enter a number from 1 to 65535.", 2},
  };
  // Without a shortcut the settings dialog first shows a box of its own; writing one makes the
  // dialog the first modal window the script meets.
  WriteShortcut(ws_->Server().password());
  TfrmUpdateQOR& main = Main();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value.toStdString());
    // Taken before every attempt and compared at the end of it, so each refused Save is shown to
    // have written nothing.
    const std::string before = ReadText(home_ + "UpdateConnectC.ini");
    // These are filled inside the step while the dialog is still up, then checked after Wait
    // returns. page starts at -1, so the page check fails if the step never ran.
    bool open = false, keptEdit = false, focused = false;
    int page = -1;
    // The step covers the dialog, and Box() covers the refusal. The box opens inside
    // Click(btnSave), so its step runs in that nested loop before Click returns.
    ModalScript script;
    script
        .Then([&](QWidget* dlg) {
          Type(dlg, "edtFtpAddress", "edited.example");
          Type(dlg, "edtUserName", "edited-user");
          if (c.mail) Child<QCheckBox>(dlg, "chkSendLogToMail")->click();
          // A spin box is found by casting the named child and is set directly; any other field is
          // typed into as a line edit.
          if (auto* spin = qobject_cast<QSpinBox*>(dlg->findChild<QWidget*>(c.field))) spin->setValue(c.value.toInt());
          else Type(dlg, c.field, c.value);
          Click(dlg, "btnSave");  // the refusal's box comes and goes inside
          // Read after Click returns, that is after the refusal box was pressed, so a dialog that
          // closed on Save would show here.
          open = dlg->isVisible();
          keptEdit = Child<QLineEdit>(dlg, "edtFtpAddress")->text() == "edited.example" &&
                     Child<QLineEdit>(dlg, "edtUserName")->text() == "edited-user";
          page = Child<QTabWidget>(dlg, "pgcSettings")->currentIndex();
          // A spin box keeps focus in its inner line edit, a child of the named widget, so focus
          // on that child also counts.
          focused = dlg->focusWidget() == dlg->findChild<QWidget*>(c.field) ||
                    (dlg->focusWidget() && dlg->focusWidget()->parentWidget() == dlg->findChild<QWidget*>(c.field));
          // Closes without saving, so the next case starts again from the main window and from the
          // file as it was.
          Click(dlg, "btnCancel");
        })
        .Box();
    Click(&main, "tbtnSettings");
    ASSERT_TRUE(script.Wait());
    // Exactly one box, with this case's text. A second box would have no step left and would make
    // Wait time out.
    EXPECT_EQ(script.boxes, std::vector<std::string>{c.box});
    EXPECT_TRUE(open);
    EXPECT_TRUE(keptEdit);
    EXPECT_EQ(page, c.page);
    EXPECT_TRUE(focused);
    // Byte-for-byte the file read before this attempt.
    EXPECT_EQ(ReadText(home_ + "UpdateConnectC.ini"), before);
  }
  // Corrected, the same dialog saves.
  ModalScript ok;
  // A fresh dialog starts from the saved file: the cancelled edits and the mail tick are gone, so
  // only the port needs correcting. No box step follows, because a valid Save closes the dialog.
  ok.Then([](QWidget* dlg) {
    Type(dlg, "edtPort", "2121");
    Click(dlg, "btnSave");
  });
  Click(&main, "tbtnSettings");
  ASSERT_TRUE(ok.Wait());
  // The port is stored in the section named after the shortcut, "Sample", under FTPPort; 0 is the
  // default if the key is missing.
  EXPECT_EQ(IniFile(home_ + "UpdateConnectC.ini").ReadInteger("Sample", "FTPPort", 0), 2121);
}

// On Linux a program is a file marked executable, whatever its name.
TEST_F(GuiSettingsTest, RunFileBrowserOffersThePlatformsPrograms) {
  // A shortcut named Sample, so that the upload directory below is the one the dialogs browse.
  WriteShortcut(ws_->Server().password());
  const std::string upload = home_ + "upload/Sample/";
  // Three kinds of entry: a script with no extension that is made executable, a plain text file,
  // and a file inside the folder lib.
  WriteText(upload + "app", "#!/bin/sh\n");
  // Only the owner's execute bit is added. The name "app" has no extension, so only the mode marks
  // it as a program.
  fs::permissions(upload + "app", fs::perms::owner_exec, fs::perm_options::add);
  WriteText(upload + "notes.txt", "n");
  WriteText(upload + "lib/x.so", "x");
  TfrmUpdateQOR& main = Main();
  // Reads the names shown in the dialog's list view at its current root, sorted so the order does
  // not matter. If the view is not found, the list is empty.
  auto shown = [](QFileDialog* d) {
    QStringList names;
    auto* view = d->findChild<QListView*>("listView");
    for (int i = 0; view && i < view->model()->rowCount(view->rootIndex()); ++i)
      names << view->model()->index(i, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
  };
  // Filled by the steps and compared only after Wait, once every window has closed.
  QStringList programs, all;
  QString field;
  ModalScript script;
  // The first step is the run-file dialog opened by tbtnCreateInitVerFile. Its Browse opens the
  // file dialog, which the second step handles in the nested loop before Click(btnBrowse) returns.
  script
      .Then([&](QWidget* dlg) {
        Click(dlg, "btnBrowse");  // the file dialog comes and goes inside
        // Read after the file dialog closed, so it holds what the Return key accepted there.
        field = Child<QLineEdit>(dlg, "edtExeName")->text();
        Click(dlg, "btnCancel");
      })
      .Then([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        // The listing fills in the background: wait for what the filter lets through.
        WaitFor([&] { return shown(d).contains("lib") && shown(d).contains("app"); }, 5000);
        programs = shown(d);
        // Picks the all-files filter and emits the signal a user's choice in the filter box sends,
        // so the listing is filtered again.
        d->selectNameFilter("All files (*)");
        emit d->filterSelected("All files (*)");
        WaitFor([&] { return shown(d).contains("notes.txt"); }, 5000);
        all = shown(d);
        // Typing the name and pressing Return accepts the dialog with "app". reject() runs only if
        // the dialog is still open, so the step always ends with the dialog closed.
        Type(d, "fileNameEdit", "app");
        QTest::keyClick(Child<QLineEdit>(d, "fileNameEdit"), Qt::Key_Return);
        if (d->isVisible()) d->reject();
      });
  Click(&main, "tbtnCreateInitVerFile");
  ASSERT_TRUE(script.Wait());
  // Under the program filter a folder is still offered for navigation and the executable is
  // listed, while notes.txt is left out.
  EXPECT_EQ(programs, (QStringList{"app", "lib"}));
  // The all-files filter adds only notes.txt; lib/x.so stays inside its folder.
  EXPECT_EQ(all, (QStringList{"app", "lib", "notes.txt"}));
  // The pick reaches the run-file field as the bare name.
  EXPECT_EQ(field, "app");
}

}  // namespace
}  // namespace qor::console::gui::test
