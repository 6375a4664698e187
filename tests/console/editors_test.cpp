// The shortcut editors and the registry-file and DLL/OCX list editors without windows:
// QORIconConf.ini as the windows write it, and every check a window makes.
#include <gtest/gtest.h>

#include "common/dll_ocx_list.h"
#include "common/ini.h"
#include "console/core/icon_editor.h"
#include "console/core/list_editors.h"
#include "console_test_util.h"

namespace qor::console::test {
namespace {

class IconEditorTest : public ScratchTest {
 protected:
  // The upload directory is the test's home itself, so QORIconConf.ini is written to home_.
  std::string Upload() const { return home_; }
  // The form passes every check as built (target, start-in and selected path set), so a test
  // changes only what it examines; an empty guid means a new shortcut.
  IconForm Form(const std::string& name, const std::string& guid = "") const {
    IconForm f;
    f.entry.guid = guid;
    f.entry.name = name;
    f.entry.target = "\\app.exe";
    f.entry.startIn = "\\";
    f.selectedPath = "\\";
    return f;
  }
  // Saves through the configurator's path: checks, then the write. Returns the label.
  std::string Save(IconForm f, const FolderTree& tree, std::string* guid = nullptr) {
    // Mirrors the window: a non-empty label from CheckIconSave stops before anything is written;
    // otherwise the entry is saved with the tree's paths and the guid it receives is handed back.
    TIconConf conf(Upload());
    const std::string label = CheckIconSave(f, conf.Entries(), tree);
    if (!label.empty()) return label;
    IconEntry e = IconEntryToSave(f);
    EXPECT_TRUE(conf.Save(&e, tree.Paths()));
    if (guid != nullptr) *guid = e.guid;
    return {};
  }
};

TEST_F(IconEditorTest, TreeIsSavedParentsFirstWithIndexesAndRowsShowThePlaces) {
  FolderTree tree;
  std::string a, b;
  // On success AddFolder returns an empty label and writes the new node's path through the last
  // argument: "A" under the root gives "\A\", then "B" under it gives "\A\B\".
  EXPECT_EQ(tree.AddFolder("\\", "A", &a), "");
  EXPECT_EQ(tree.AddFolder(a, "B", &b), "");
  EXPECT_EQ(b, "\\A\\B\\");
  EXPECT_EQ(tree.AddFolder("\\", "a", &a), "msg01") << "names compare without case";
  EXPECT_EQ(tree.AddFolder("\\", " program ", &a), "");
  EXPECT_EQ(a, "") << "the input box's default is no answer";
  IconForm f = Form("Start");
  f.entry.desktop = true;
  f.entry.inPrograms = true;
  f.selectedPath = b;
  std::string guid;
  ASSERT_EQ(Save(f, tree, &guid), "");
  // 38 is the length of a GUID in braces: 36 characters plus the two braces.
  EXPECT_EQ(guid.size(), 38u);
  const IniFile ini(Upload() + "QORIconConf.ini");
  // The tree is stored under numbered keys with parents before children: index 0 is "\A\", index 1
  // is "\A\B\".
  EXPECT_EQ(ini.ReadString("SECTION_LNK_IN_PROGRAMS_PATH", "LNK_POSITION_LNK_IN_PROGRAMS_PATH0", ""), "\\A\\");
  EXPECT_EQ(ini.ReadString("SECTION_LNK_IN_PROGRAMS_PATH", "LNK_POSITION_LNK_IN_PROGRAMS_PATH1", ""), "\\A\\B\\");
  EXPECT_EQ(ini.ReadString(guid, "LNK_POSITION_LNK_IN_PROGRAMS_PATH", ""), "\\A\\B\\");
  // The shortcut's own section starts with its name key.
  EXPECT_EQ(ini.Keys(guid).front(), "LNK_NAME");
  const auto rows = TIconConf(Upload()).Rows();
  ASSERT_EQ(rows.size(), 1u);
  // createIn joins every place the shortcut goes, separated by "; ".
  EXPECT_EQ(rows[0].createIn, "Desktop; \\A\\B\\");
  // The tree read back finds the node again, following existing children only.
  const FolderTree again(TIconConf(Upload()).Folders());
  // The lower-case request resolves to the stored casing; an unknown child stops at the deepest
  // folder that exists.
  EXPECT_EQ(again.Select("\\a\\b\\"), "\\A\\B\\");
  EXPECT_EQ(again.Select("\\A\\X\\"), "\\A\\");
}

TEST_F(IconEditorTest, SaveChecksInTheWindowsOrder) {
  FolderTree tree;
  std::string a;
  tree.AddFolder("\\", "A", &a);
  IconForm first = Form("Start");
  first.entry.desktop = true;
  std::string guid;
  ASSERT_EQ(Save(first, tree, &guid), "");

  // Each case starts from a form that would pass on its own ("Other", quick launch only) and
  // applies one change, so only the check under test can fire.
  auto with = [&](auto change) {
    IconForm f = Form("Other");
    f.entry.quickLaunch = true;
    change(f);
    return f;
  };
  // An empty label means the save is allowed.
  struct Case {
    const char* what;
    IconForm form;
    std::string label;
  } cases[] = {
      {"programs menu with the root selected", with([](IconForm& f) { f.entry.inPrograms = true; }), "msg05"},
      {"second Start on the desktop", with([](IconForm& f) { f.entry.name = "start"; f.entry.desktop = true; }), "msg06"},
      // Both outside the Programs menu with the root selected count as the same folder.
      {"same name, same folder", with([](IconForm& f) { f.entry.name = "Start"; }), "msg06"},
      {"same name in another folder", with([&](IconForm& f) {
         f.entry.name = "Start";
         f.entry.inPrograms = true;
         f.selectedPath = a;
       }),
       ""},
      {"editing itself unchanged", with([&](IconForm& f) { f = first; f.entry.guid = guid; }), ""},
      {"no name", with([](IconForm& f) { f.entry.name = "  "; }), "msg07"},
      {"no target", with([](IconForm& f) { f.entry.target = " "; }), "msg08"},
      {"no start-in", with([](IconForm& f) { f.entry.startIn = ""; }), "msg09"},
      {"no place", with([](IconForm& f) { f.entry.quickLaunch = false; }), "msg10"},
      {"only a folder below Programs", with([&](IconForm& f) {
         f.entry.quickLaunch = false;
         f.entry.inPrograms = true;
         f.selectedPath = a;
       }),
       ""},
  };
  // Each case is checked against entries reread from disk, which hold only the "Start" shortcut
  // saved above; nothing in the loop is written.
  for (const auto& c : cases)
    EXPECT_EQ(CheckIconSave(c.form, TIconConf(Upload()).Entries(), tree), c.label) << c.what;
}

TEST_F(IconEditorTest, FolderRemovalAndDeleteMarksAndDone) {
  FolderTree tree;
  std::string a, b;
  tree.AddFolder("\\", "A", &a);
  tree.AddFolder(a, "B", &b);
  IconForm f = Form("Deep");
  f.entry.inPrograms = true;
  f.selectedPath = b;
  std::string guid;
  ASSERT_EQ(Save(f, tree, &guid), "");
  TIconConf conf(Upload());
  // Both removals are refused while "Deep" sits in "\A\B\": msg02 for its parent folder, msg03 for
  // the folder itself.
  EXPECT_EQ(tree.RemoveFolder(a, conf), "msg02");
  EXPECT_EQ(tree.RemoveFolder(b, conf), "msg03");
  ASSERT_TRUE(conf.SetDeleteIcon(guid, true));
  EXPECT_TRUE(TIconConf(Upload()).Rows()[0].deleted);
  EXPECT_EQ(tree.RemoveFolder(b, conf), "") << "a shortcut marked for removal does not hold its folder";
  // Removing the folder updates both the stored file and the in-memory tree.
  EXPECT_EQ(conf.Folders(), std::vector<std::string>{"\\A\\"});
  EXPECT_EQ(tree.Paths(), std::vector<std::string>{"\\A\\"});

  // An entry marked for deletion still counts as a shortcut; only after RemoveShortcut is the
  // folder tree all that is left, and then the whole file can go.
  EXPECT_FALSE(conf.OnlyFolderTreeLeft());
  ASSERT_TRUE(conf.RemoveShortcut(guid));
  EXPECT_TRUE(conf.OnlyFolderTreeLeft());
  EXPECT_TRUE(conf.DeleteFolderTreeAndFile());
  EXPECT_FALSE(std::filesystem::exists(conf.Path()));
}

TEST(ListEditors, RegistryFilesByNameAndLibrariesByRelativePath) {
  std::vector<std::string> reg;
  // Only the file name is kept, and duplicates compare by name without case, whatever directory
  // they came from.
  EXPECT_EQ(AddRegFile(reg, "/up/app/sub/Settings.reg"), "");
  EXPECT_EQ(AddRegFile(reg, "/elsewhere/settings.REG"), "File is in list.");
  EXPECT_EQ(reg, std::vector<std::string>{"Settings.reg"});
  // -1 stands for no selected row.
  EXPECT_EQ(RemoveListRow(reg, -1), "Please select file in list.");
  EXPECT_EQ(RemoveListRow(reg, 0), "");
  EXPECT_TRUE(reg.empty());

  std::vector<DllOcxEntry> dll;
  // Paths inside the upload directory are stored relative to it with backslashes; the duplicate
  // check below ignores case and the mask.
  EXPECT_EQ(AddDllOcx(dll, "/up/app/ocx/grid.ocx", "/up/app/", OsMaskOf(true, true, true)), "");
  EXPECT_EQ(AddDllOcx(dll, "/up/app/my.dll", "/up/app/", OsMaskOf(false, false, false)), "");
  EXPECT_EQ(AddDllOcx(dll, "/up/app/OCX/GRID.ocx", "/up/app/", 1), "File is in list.");
  EXPECT_EQ(AddDllOcx(dll, "/other/x.dll", "/up/app/", 256), "");
  ASSERT_EQ(dll.size(), 3u);
  // 65793 is 1 + 256 + 65536, the three flags that OsMaskOf(true, true, true) sets, each named in
  // the text test below.
  EXPECT_EQ(FormatDllOcxLine(dll[0]), "\\ocx\\grid.ocx|65793");
  EXPECT_EQ(FormatDllOcxLine(dll[1]), "\\my.dll|0");
  EXPECT_EQ(dll[2].path, "/other/x.dll") << "outside the upload directory the path stays whole";
}

TEST(ListEditors, OsMaskTextsAndLines) {
  const struct {
    int mask;
    const char* text;
  } texts[] = {{65793, "Win9x/ME; WinNT4; Win2000/XP/2003 ->"}, {65536, "; WinNT4"}, {1, "Win9x/ME"},
               {256, "; Win2000/XP/2003 ->"}, {0, ""}, {2, ""}, {512, ""}};
  // Names appear in a fixed order joined by "; ", so a missing first flag leaves a leading "; "
  // (65536 gives "; WinNT4"); bits with no name (2, 512) give "".
  for (const auto& t : texts) EXPECT_EQ(OsMaskText(t.mask), t.text) << t.mask;
  const struct {
    const char* line;
    const char* path;
    int mask;
  } lines[] = {{" \\a.dll | 256 ", "\\a.dll", 256}, {"\\a.dll|x", "\\a.dll", -1}, {"\\a.dll", "", -1},
               {"\\a|b.dll|1", "\\a", -1}, {"|", "", -1}};
  // Spaces around the fields are trimmed; a mask that is not a number, a missing separator or an
  // extra separator gives -1, and with no separator the path is empty too.
  for (const auto& l : lines) {
    const DllOcxEntry e = ParseDllOcxLine(l.line);
    EXPECT_EQ(e.path, l.path) << l.line;
    EXPECT_EQ(e.osMask, l.mask) << l.line;
  }
}

// Browsed paths are kept relative to the upload directory; anything outside it (a sibling
// whose name only begins like it included) is refused, as no workstation could resolve it.
TEST(IconEditorPaths, BrowsedPathsAreRelativeToTheUploadDirectoryOrRefused) {
  struct Case {
    const char* chosen;
    const char* stored;  // "" : refused
  } cases[] = {
      {"/up/app/bin/x.exe", "\\bin\\x.exe"},
      {"/up/app/x.exe", "\\x.exe"},
      {"/up/app/", "\\"},
      {"/up/app", "\\"},
      {"/up/app/icons/", "\\icons\\"},
      {"/up/app2/x.exe", ""},
      {"/elsewhere/up/app/x.exe", ""},
      {"/up/x.exe", ""},
  };
  // The prefix must match whole path components, so "/up/app2/" is refused; chosen directories
  // keep their trailing backslash.
  for (const auto& c : cases) EXPECT_EQ(IconRelativePath(c.chosen, "/up/app/"), c.stored) << c.chosen;
  EXPECT_EQ(IconRelativePath("/up/app/x.exe", "/up/app"), "\\x.exe") << "upload directory without its separator";
}

}  // namespace
}  // namespace qor::console::test
