// Every window in its starting state against a checked-in picture (small tolerance for font
// rendering), and the help and About links as the desktop receives them.
// QOR_UPDATE_SCREENSHOTS=1 writes the pictures instead (scripts/update_screenshots.sh).
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "console/gui/frm_about.h"
#include "console/gui/frm_delete_list.h"
#include "console/gui/frm_registry_editors.h"
#include "console/gui/frm_show_report_of_updated_computers.h"
#include "console/gui/frm_uninstall_from_remote_pc.h"
#include "console/gui/frm_urgent_update.h"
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
