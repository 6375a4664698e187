// Language files: switching the language re-labels every window (no design text left where
// the file has a translation), the shipped English file is what the windows show, and files
// that do not fit are refused with the language code's messages.
#include <QAction>
#include <QMenu>
#include <filesystem>
#include <map>

#include "common/ini.h"
#include "console/core/language_file.h"
#include "console/gui/lang_rw.h"
#include "console/gui/windows.h"
#include "gui_fixture.h"

namespace qor::console::gui::test {
namespace {

namespace fs = std::filesystem;
using qor::test::ReadText;
using qor::test::WriteText;

// QOR_GUI_SOURCE_DIR points at the sources, so comparisons use the language files as shipped.
const std::string kShipped = std::string(QOR_GUI_SOURCE_DIR) + "/Lang/";

using Texts = std::map<std::string, std::map<std::string, std::string>>;  // window -> key -> text

// Reads every section except kLangInfoSection into window, key and text, so file header
// information never takes part in comparisons.
Texts ReadAll(const std::string& path) {
  Texts texts;
  IniFile ini(path);
  for (const auto& section : ini.Sections()) {
    if (section == kLangInfoSection) continue;
    for (const auto& key : ini.Keys(section)) texts[section][key] = ini.ReadString(section, key, "");
  }
  return texts;
}

class GuiLanguageTest : public GuiTest {
 protected:
  // The texts every window shows now, as a language file would hold them.
  Texts DumpWindows() {
    // An old dump is removed first, since the main window and every form write into the same file.
    const std::string path = ws_->Root() + "dump.lng";
    fs::remove(path);
    EXPECT_TRUE(DumpFormTexts(main_.get(), QString::fromStdString(path)));
    for (auto& form : MakeAllForms(*main_)) {
      // Each form is prepared the way the main window prepares it before use, so the dump shows
      // the texts it would show.
      main_->PrepareForm(form.get(), form->objectName().toStdString().c_str());
      EXPECT_TRUE(DumpFormTexts(form.get(), QString::fromStdString(path)));
    }
    return ReadAll(path);
  }
  QAction* LanguageItem(const QString& name) {
    // Finds the Languages menu entry by its visible text, or returns nullptr.
    for (auto* a : main_->findChild<QMenu*>("Languages1")->actions())
      if (a->text() == name) return a;
    return nullptr;
  }
};

TEST_F(GuiLanguageTest, ShippedEnglishFileIsWhatTheWindowsShowAndGermanCoversIt) {
  Main();
  const Texts shown = DumpWindows();
  const Texts english = ReadAll(kShipped + "English.lng");
  EXPECT_EQ(shown, english) << "run scripts/update_language_files.sh after changing a window";
  const Texts german = ReadAll(kShipped + "German.lng");
  // Every key in the English file must also exist in the German one.
  for (const auto& [window, keys] : english)
    for (const auto& [key, text] : keys)
      EXPECT_TRUE(german.count(window) && german.at(window).count(key)) << window << " " << key << " untranslated";
}

TEST_F(GuiLanguageTest, SwitchingToGermanRelabelsEveryWindow) {
  fs::create_directories(home_ + "Lang");
  // The files are copied into the console's Lang directory, where the Languages menu finds them.
  for (const char* name : {"English.lng", "German.lng"}) fs::copy_file(kShipped + name, home_ + "Lang/" + name);
  TfrmUpdateQOR& main = Main();
  QAction* item = LanguageItem("German");
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->isChecked());
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  // The choice is saved as CfgLangage in the console's connect file.
  EXPECT_EQ(IniFile(home_ + "UpdateConnectC.ini").ReadString("LANGUAGE", "CfgLangage", ""), "German");

  const Texts english = ReadAll(kShipped + "English.lng");
  const Texts german = ReadAll(kShipped + "German.lng");
  const Texts shown = DumpWindows();
  int checked = 0;
  for (const auto& [window, keys] : german) {
    for (const auto& [key, text] : keys) {
      const std::string now = shown.count(window) && shown.at(window).count(key) ? shown.at(window).at(key) : "";
      EXPECT_EQ(now, text) << window << " " << key;
      const std::string design = english.at(window).at(key);
      // Keys whose German text equals the English one cannot show a change, so only differing keys
      // are checked against their design text.
      if (design != text) {
        EXPECT_NE(now, design) << window << " " << key << " still shows its design text";
      }
      ++checked;
    }
  }
  // Guards against the loop passing by comparing almost nothing.
  EXPECT_GT(checked, 150);
  // Messages follow the language too.
  ModalScript script;
  script.Box();
  Click(&main, "tbtnConnect");
  ASSERT_TRUE(script.Wait());
  // The box's text must be the German file's Cmsg09.
  EXPECT_EQ(QString::fromStdString(script.boxes.at(0)),
            QString::fromStdString(german.at("frmUpdateQOR").at("Cmsg09")));
}

TEST_F(GuiLanguageTest, FilesThatDoNotFitAreRefusedWithTheirMessages) {
  struct Case {
    const char* name;
    std::string file;
    const char* box;
  };
  const std::string good = ReadText(kShipped + "German.lng");
  // Everything before the first window section, which makes a file with no window translations.
  const std::string header = good.substr(0, good.find("[frmUpdateQOR]"));
  std::string wrongName = good;
  // 24 is the length of Program Name="UpdateQOR".
  wrongName.replace(wrongName.find("Program Name=\"UpdateQOR\""), 24, "Program Name=\"OtherApp\"");
  for (const Case& c : {Case{"wrong program info", wrongName,
                             "Chybný jazykový súbor. \nVyberte prosím iný, pokiaľ nejakému rozumiete :)."},
                        Case{"no section for the window", header, "Chýba preklad."}}) {
    SCOPED_TRACE(c.name);
    // A new main window is built each time, so it loads the Test language while starting up.
    main_.reset();
    WriteText(home_ + "Lang/Test.lng", c.file);
    WriteText(home_ + "UpdateConnectC.ini", "[LANGUAGE]\r\nCfgLangage=Test\r\n");
    ModalScript script;
    script.Box();
    Main();
    ASSERT_TRUE(script.Wait());
    EXPECT_EQ(script.boxes, std::vector<std::string>{c.box});
    // After the refusal the menu keeps its design text.
    EXPECT_EQ(main_->findChild<QMenu*>("File1")->title(), "&File");  // design texts stay
  }
}

}  // namespace
}  // namespace qor::console::gui::test
