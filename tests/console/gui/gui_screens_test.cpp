// Every window in its starting state against a checked-in picture (small tolerance for font
// rendering), and the help and About links as the desktop receives them.
// QOR_UPDATE_SCREENSHOTS=1 writes the pictures instead (scripts/update_screenshots.sh).
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/ini.h"
#include "common/other_dirs_file.h"
#include "console/gui/frm_about.h"
#include "console/gui/frm_delete_list.h"
#include "console/gui/frm_icon_editors.h"
#include "console/gui/frm_registry_editors.h"
#include "console/gui/frm_show_report_of_updated_computers.h"
#include "console/gui/frm_uninstall_from_remote_pc.h"
#include "console/gui/frm_update_other_directories.h"
#include "console/gui/frm_urgent_update.h"
#include "console/gui/frm_version_ini_generator.h"
#include "console/gui/windows.h"
#include "gui_fixture.h"

namespace qor::console::gui::test {
namespace {

namespace fs = std::filesystem;

const std::string kPictures = std::string(QOR_GUI_TEST_DIR) + "/screenshots/";

// Share of pixels that differ by more than a little in some channel.
double Difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  long long differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      if (std::abs(qRed(p[col]) - qRed(q[col])) > 40 || std::abs(qGreen(p[col]) - qGreen(q[col])) > 40 ||
          std::abs(qBlue(p[col]) - qBlue(q[col])) > 40)
        ++differing;
  }
  return static_cast<double>(differing) / (x.width() * x.height());
}

class GuiScreensTest : public GuiTest {
 protected:
  void Check(QWidget* window, const std::string& suffix = "") {
    const std::string name = window->objectName().toStdString() + suffix;
    SCOPED_TRACE(name);
    const QImage shot = window->grab().toImage();
    const std::string reference = kPictures + name + ".png";
    if (std::getenv("QOR_UPDATE_SCREENSHOTS")) {
      fs::create_directories(kPictures);
      ASSERT_TRUE(shot.save(QString::fromStdString(reference)));
      return;
    }
    QImage expected;
    ASSERT_TRUE(expected.load(QString::fromStdString(reference))) << reference << " missing";
    const double diff = Difference(shot, expected);
    if (diff > 0.01) shot.save(QString::fromStdString(ws_->Root() + name + ".png"));
    EXPECT_LE(diff, 0.01) << "differs from " << reference << " (scripts/update_screenshots.sh renews it)";
  }
};

TEST_F(GuiScreensTest, EveryWindowInItsStartingStateLooksAsRecorded) {
  TfrmUpdateQOR& main = Main();
  // The clock is the one thing that changes by itself.
  auto panels = main.findChild<QStatusBar*>("stbStatusBar")->findChildren<QLabel*>();
  ASSERT_EQ(panels.size(), 3);
  panels.back()->setText("01.01.2027 12:00:00");
  Check(&main);
  for (auto& form : MakeAllForms(main)) Check(form.get());
  TfrmAbout about(&main);
  Check(&about);
  TfrmGUIDCreator progress(&main);
  Check(&progress);
}

// The list editors in German, translated as when shown: the longer texts fit their windows.
TEST_F(GuiScreensTest, ListEditorsInGermanLookAsRecorded) {
  fs::create_directories(home_ + "Lang");
  for (const char* name : {"English.lng", "German.lng"})
    fs::copy_file(std::string(QOR_GUI_SOURCE_DIR) + "/Lang/" + name, home_ + "Lang/" + name);
  qor::test::WriteText(home_ + "UpdateConnectC.ini", "[LANGUAGE]\r\nCfgLangage=German\r\n");
  TfrmUpdateQOR& main = Main();
  TfrmRegistryKeyImporterAddRegFile registry(main, &main);
  TfrmRegiterDllOcxLibrary libraries(main, &main);
  TfrmOcxDllRegOSSelector os(main, &main);
  TfrmDeleteList deletes(main, &main);
  TfrmChooseDataToDelete chooser(main, &main, {});
  for (QWidget* form : std::initializer_list<QWidget*>{&registry, &libraries, &os, &deletes, &chooser}) {
    main.PrepareForm(form, form->objectName().toStdString().c_str());
    Check(form, "_German");
  }
}

// The named buttons, boxes and labels of a window narrower than their texts need.
std::vector<std::string> Clipped(QWidget* form) {
  form->grab();  // lays the window out as it is drawn, shown or not
  std::vector<std::string> clipped;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->isHidden() || !w->isVisibleTo(form)) continue;
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w)) continue;
    if (w->width() < w->sizeHint().width()) clipped.push_back(w->objectName().toStdString());
  }
  return clipped;
}

// The generator and the shortcut editors in both languages: every text fits its control.
TEST_F(GuiScreensTest, GeneratorAndShortcutEditorsFitTheirTextsInEnglishAndGerman) {
  const std::string shipped = std::string(QOR_GUI_SOURCE_DIR) + "/Lang/";
  fs::create_directories(home_ + "Lang");
  for (const char* name : {"English.lng", "German.lng"}) fs::copy_file(shipped + name, home_ + "Lang/" + name);
  for (const char* language : {"English", "German"}) {
    SCOPED_TRACE(language);
    main_.reset();
    qor::test::WriteText(home_ + "UpdateConnectC.ini", std::string("[LANGUAGE]\r\nCfgLangage=") + language + "\r\n");
    TfrmUpdateQOR& main = Main();
    TfrmVersionIniGenerator generator(main);
    TfrmIconCreator creator(main, &main, main.Console().UploadDir());
    TfrmIconKonfigurator configurator(main, &main, main.Console().UploadDir(), std::string());
    for (QWidget* form : std::initializer_list<QWidget*>{&generator, &creator, &configurator}) {
      main.PrepareForm(form, form->objectName().toStdString().c_str());
      EXPECT_EQ(Clipped(form), std::vector<std::string>{}) << form->objectName().toStdString();
      if (std::string(language) == "German") Check(form, "_German");
    }
  }
}

// The fleet windows in German: translated texts must fit their controls too.
TEST_F(GuiScreensTest, EveryWindowOfTheFleetInGermanLooksAsRecorded) {
  const std::string shipped = std::string(QOR_GUI_SOURCE_DIR) + "/Lang/";
  fs::create_directories(home_ + "Lang");
  for (const char* name : {"English.lng", "German.lng"}) fs::copy_file(shipped + name, home_ + "Lang/" + name);
  qor::test::WriteText(home_ + "UpdateConnectC.ini", "[LANGUAGE]\r\nCfgLangage=German\r\n");
  TfrmUpdateQOR& main = Main();
  const std::set<std::string> fleet = {kReportForm, kUninstallForm, kUrgentForm, kComputerNameForm};
  int checked = 0;
  for (auto& form : MakeAllForms(main)) {
    const std::string name = form->objectName().toStdString();
    if (!fleet.count(name)) continue;
    main.PrepareForm(form.get(), name.c_str());
    Check(form.get(), "_German");
    ++checked;
  }
  EXPECT_EQ(checked, 4);
}

// The other-directories windows and the structure window in German.
TEST_F(GuiScreensTest, OtherDirectoriesWindowsInGermanLookAsRecorded) {
  const std::string shipped = std::string(QOR_GUI_SOURCE_DIR) + "/Lang/";
  fs::create_directories(home_ + "Lang");
  for (const char* name : {"English.lng", "German.lng"}) fs::copy_file(shipped + name, home_ + "Lang/" + name);
  qor::test::WriteText(home_ + "UpdateConnectC.ini", "[LANGUAGE]\r\nCfgLangage=German\r\n");
  TfrmUpdateQOR& main = Main();
  const std::set<std::string> windows = {kThreadListForm, kThreadEditorForm, kFileChooserForm,
                                         kDirChooserForm, kGuidChooserForm,  kStructureForm};
  std::set<std::string> checked;
  for (auto& form : MakeAllForms(main)) {
    const std::string name = form->objectName().toStdString();
    if (!windows.count(name)) continue;
    main.PrepareForm(form.get(), name.c_str());
    Check(form.get(), "_German");
    checked.insert(name);
  }
  EXPECT_EQ(checked, windows);
}

// The thread list and the thread editor with a thread of long paths, as the administrator
// sees them on screen, in English and German: columns and flag cells stay readable.
TEST_F(GuiScreensTest, ThreadListAndEditorWithAThreadLookAsRecorded) {
  const std::string shipped = std::string(QOR_GUI_SOURCE_DIR) + "/Lang/";
  fs::create_directories(home_ + "Lang");
  for (const char* name : {"English.lng", "German.lng"}) fs::copy_file(shipped + name, home_ + "Lang/" + name);
  WriteShortcut("pw");
  const std::string guid = "{5D1F0C2A-7B3E-4C8D-9A61-0E2F4B6C8D10}";
  for (const char* language : {"English", "German"}) {
    SCOPED_TRACE(language);
    main_.reset();
    IniFile(home_ + "UpdateConnectC.ini").WriteString("LANGUAGE", "CfgLangage", language);
    TfrmUpdateQOR& main = Main();
    const std::string up = main.Console().UploadDir();
    fs::create_directories(up);
    OtherDirThread t;
    t.guid = guid;
    t.files = {{"C:\\Projects\\Sample\\release\\shared library.dll", true, false},
               {"C:\\Projects\\Sample\\fonts\\Sample Sans.ttf", false, true}};
    t.directories = {{"C:\\Program Files\\Common Files\\Sample", true}, {"D:\\Shared", false}};
    t.system = true;
    ASSERT_TRUE(OtherDirsFile(up + "QOROFile.upd").Write(t));
    const std::string suffix = std::string("_Thread") + (std::string(language) == "German" ? "_German" : "");
    TfrmUpdateOtherDirectories list(main, &main);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    Check(&list, suffix);
    list.hide();
    TfrmFilesDirectoriesSelector editor(main, &main, guid);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    Check(&editor, suffix);
    editor.hide();
  }
}

// The upload window in German: the rate and time-left captions fit beside their widest values.
TEST_F(GuiScreensTest, UploadWindowInGermanLooksAsRecorded) {
  const std::string shipped = std::string(QOR_GUI_SOURCE_DIR) + "/Lang/";
  fs::create_directories(home_ + "Lang");
  for (const char* name : {"English.lng", "German.lng"}) fs::copy_file(shipped + name, home_ + "Lang/" + name);
  qor::test::WriteText(home_ + "UpdateConnectC.ini", "[LANGUAGE]\r\nCfgLangage=German\r\n");
  TfrmUpdateQOR& main = Main();
  TfrmUploadData upload(main, &main);
  main.PrepareForm(&upload, kUploadForm);
  // Values as wide as a fast line and a long upload make them.
  Child<QLabel>(&upload, "lblSpeed")->setText("99999.99 KB/s");
  Child<QLabel>(&upload, "lblTimeLeft")->setText("100:00:00");
  Check(&upload, "_German");
}

// The main window, the settings (every page) and the About window in German: the longer
// texts fit.
TEST_F(GuiScreensTest, MainSettingsAndAboutInGermanLookAsRecorded) {
  const std::string shipped = std::string(QOR_GUI_SOURCE_DIR) + "/Lang/";
  fs::create_directories(home_ + "Lang");
  for (const char* name : {"English.lng", "German.lng"}) fs::copy_file(shipped + name, home_ + "Lang/" + name);
  qor::test::WriteText(home_ + "UpdateConnectC.ini", "[LANGUAGE]\r\nCfgLangage=German\r\n");
  TfrmUpdateQOR& main = Main();
  auto panels = main.findChild<QStatusBar*>("stbStatusBar")->findChildren<QLabel*>();
  ASSERT_EQ(panels.size(), 3);
  panels.back()->setText("01.01.2027 12:00:00");
  Check(&main, "_German");
  for (auto& form : MakeAllForms(main)) {
    if (form->objectName() != "frmConfiguration") continue;
    main.PrepareForm(form.get(), "frmConfiguration");
    auto* pages = form->findChild<QTabWidget*>("pgcSettings");
    ASSERT_NE(pages, nullptr);
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      Check(form.get(), "_German" + std::to_string(i));
    }
  }
  TfrmAbout about(&main);
  about.show();  // its title is set when shown
  Check(&about, "_German");
}

TEST_F(GuiScreensTest, HelpAndLinksGoToTheDesktop) {
  TfrmUpdateQOR& main = Main();
  Click(&main, "ToolButton2");  // help before any connection exists
  // Without a shortcut the settings dialog says so in a box of its own, which may be up
  // before the dialog is seen: each step takes whichever window it meets.
  int boxes = 0;
  auto step = [&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      ++boxes;
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      return;
    }
    ASSERT_TRUE(WaitFor([&] { return boxes == 1; }));
    Click(w, "btnHelp");
    Click(w, "btnCancel");
  };
  ModalScript settings;
  settings.Then(step).Then(step);
  Click(&main, "tbtnSettings");
  ASSERT_TRUE(settings.Wait());
  TfrmAbout about(&main);
  emit about.findChild<QLabel*>("lblMail")->linkActivated(QString("mailto:") + TfrmAbout::kMail);
  const std::string log = ws_->Witness("shell-open.log");
  EXPECT_NE(log.find("UpdateQOR\tfile://"), std::string::npos) << log;
  EXPECT_NE(log.find("README.md#the-administrator-console\n"), std::string::npos) << log;
  EXPECT_NE(log.find("README.md#settings-and-shortcuts\n"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("\tmailto:") + TfrmAbout::kMail + "\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace qor::console::gui::test
