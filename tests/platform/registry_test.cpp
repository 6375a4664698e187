#include "platform/files.h"
#include "platform/posix/emulation/emulation.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

using RegistryTest = PlatformTest;

TEST_F(RegistryTest, ValuesRoundTripWithCaseInsensitiveNames) {
  const std::string key = "Software\\QOR\\Test";
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, key));
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, key, "a"), std::nullopt);
  ASSERT_TRUE(RegWriteString(RegRoot::CurrentUser, key, "Name", "value\twith\r\nodd % bytes"));
  ASSERT_TRUE(RegWriteDword(RegRoot::CurrentUser, key, "Count", 0xFFFFFFFFu));
  EXPECT_TRUE(RegKeyExists(RegRoot::CurrentUser, "\\software\\qor\\TEST\\"));
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "SOFTWARE\\qor\\test", "NAME"), "value\twith\r\nodd % bytes");
  EXPECT_EQ(RegReadDword(RegRoot::CurrentUser, key, "count"), 0xFFFFFFFFu);
  // A value of the other type does not read.
  EXPECT_EQ(RegReadDword(RegRoot::CurrentUser, key, "Name"), std::nullopt);
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, key, "Count"), std::nullopt);
  // The roots are separate.
  EXPECT_FALSE(RegKeyExists(RegRoot::LocalMachine, key));
  EXPECT_FALSE(RegKeyExists(RegRoot::ClassesRoot, key));

  ASSERT_TRUE(RegDeleteValue(RegRoot::CurrentUser, key, "NAME"));
  EXPECT_FALSE(RegDeleteValue(RegRoot::CurrentUser, key, "Name"));
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, key, "Name"), std::nullopt);
}

TEST_F(RegistryTest, EnumerationKeepsInsertionOrder) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, key, "zeta", "1"));
  ASSERT_TRUE(RegWriteDword(RegRoot::LocalMachine, key, "Alpha", 2));
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, key, "mid", "3"));
  // Rewriting keeps the place and the first spelling of the name.
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, key, "ZETA", "4"));
  const auto values = RegEnumValues(RegRoot::LocalMachine, key);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "zeta");
  EXPECT_EQ(values[0].text, "4");
  EXPECT_EQ(values[1].name, "Alpha");
  EXPECT_TRUE(values[1].isDword);
  EXPECT_EQ(values[1].dword, 2u);
  EXPECT_EQ(values[2].name, "mid");

  for (const char* sub : {"Zed", "beta", "Alpha"}) ASSERT_TRUE(RegCreateKey(RegRoot::LocalMachine, std::string("Software\\") + sub));
  EXPECT_EQ(RegEnumKeys(RegRoot::LocalMachine, "Software"),
            (std::vector<std::string>{"Microsoft", "Zed", "beta", "Alpha"}));
  EXPECT_TRUE(RegEnumKeys(RegRoot::LocalMachine, "Nothing").empty());
  EXPECT_TRUE(RegEnumValues(RegRoot::LocalMachine, "Nothing").empty());
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubkeys) {
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Svc\\Parameters", "x", "1"));
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Other", "y", "2"));
  ASSERT_TRUE(RegDeleteKey(RegRoot::LocalMachine, "system\\currentcontrolset\\services\\SVC"));
  EXPECT_FALSE(RegKeyExists(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Svc\\Parameters"));
  EXPECT_FALSE(RegKeyExists(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Svc"));
  EXPECT_TRUE(RegKeyExists(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Other"));
  EXPECT_FALSE(RegDeleteKey(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Svc"));
  EXPECT_FALSE(RegDeleteKey(RegRoot::LocalMachine, ""));
}

TEST_F(RegistryTest, HiveIsOneFileReplacedWholeAndADamagedHiveIsNeverOverwritten) {
  ASSERT_TRUE(RegWriteString(RegRoot::CurrentUser, "A", "v", "1"));
  const std::string hive = posix::MachineRoot() + "registry.hive";
  ASSERT_TRUE(FileExists(hive));
  // Writes leave no temporary files next to the hive.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(RegWriteDword(RegRoot::CurrentUser, "A", "n", static_cast<std::uint32_t>(i)));
  for (const auto& e : FindEntries(posix::MachineRoot()))
    EXPECT_EQ(e.name.find("registry.hive."), std::string::npos) << e.name;

  const std::string damaged = "garbage that is not a hive\n";
  Write(hive, damaged);
  EXPECT_FALSE(RegWriteString(RegRoot::CurrentUser, "A", "v", "2"));
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "A"));
  EXPECT_EQ(ReadWholeFile(hive).value_or(""), damaged);
}

TEST_F(RegistryTest, ImportFileHandlesBothFormats) {
  // Version 5 files are UTF-16LE with a byte-order mark.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Uni]\r\n"
      "\"Name\"=\"\xC5\xA0tefan\"\r\n"
      "\"Expand\"=hex(2):25,00,41,00,00,00\r\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Le\"=hex(4):01,02,00,00\r\n";
  std::string utf16 = "\xFF\xFE";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned cp = static_cast<unsigned char>(text[i]);
    if (cp == 0xC5) {  // the one two-byte sequence above: U+0160
      cp = 0x160;
      ++i;
    }
    utf16 += static_cast<char>(cp & 0xFF);
    utf16 += static_cast<char>(cp >> 8);
  }
  Write(work_ + "v5.reg", utf16);
  std::string error;
  ASSERT_TRUE(RegImportFile(work_ + "v5.reg", &error)) << error;
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "Software\\Uni", "Name"), "\xC5\xA0tefan");
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "Software\\Uni", "Expand"), "%A");
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "Software\\Uni", "Multi"), "a\nb");
  EXPECT_EQ(RegReadDword(RegRoot::CurrentUser, "Software\\Uni", "Le"), 0x201u);

  // Bad lines are reported; the good ones are imported all the same.
  Write(work_ + "mixed.reg",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\.qor]\n@=\"QorFile\"\n\"Bad\"=dword:xyz\n"
        "[HKEY_USERS\\S-1]\n\"a\"=\"b\"\n[HKCR\\QorFile]\n\"ok\"=\"1\"\n");
  EXPECT_FALSE(RegImportFile(work_ + "mixed.reg", &error));
  EXPECT_NE(error.find("line 4"), std::string::npos) << error;
  EXPECT_NE(error.find("HKEY_USERS"), std::string::npos) << error;
  EXPECT_EQ(RegReadString(RegRoot::ClassesRoot, ".qor", ""), "QorFile");
  EXPECT_EQ(RegReadString(RegRoot::ClassesRoot, "QorFile", "ok"), "1");
  EXPECT_EQ(RegReadString(RegRoot::ClassesRoot, ".qor", "Bad"), std::nullopt);
}

TEST_F(RegistryTest, ImportReadsEveryValueTypeDeletionsAndContinuedLines) {
  Write(work_ + "old.reg",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Qor\\Gone]\r\n\"x\"=\"1\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Qor\\Kept]\r\n\"drop\"=\"1\"\r\n\"keep\"=\"1\"\r\n");
  std::string error;
  ASSERT_TRUE(RegImportFile(work_ + "old.reg", &error)) << error;
  Write(work_ + "all.reg",
        "REGEDIT4\r\n\r\n; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Qor\\All]\r\n"
        "@=\"default\"\r\n"
        "\"Path\"=\"C:\\\\Program Files\\\\\"\r\n"  // ends in an escaped backslash: no continuation
        "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
        "\"Dword\"=dword:DEADbeef\r\n"
        "\"Binary\"=hex:01,02,\\\r\n"
        "  ff\r\n"
        "\"Expand\"=hex(2):25,41,25,00\r\n"
        "\"Multi\"=hex(7):61,00,62,63,00,00\r\n"
        "\"Qword\"=hex(b):01,00,00,00,00,00,00,80\r\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Qor\\Gone]\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Qor\\Kept]\r\n"
        "\"drop\"=-\r\n");
  ASSERT_TRUE(RegImportFile(work_ + "all.reg", &error)) << error;
  const std::string key = "Software\\Qor\\All";
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"", "default"}, {"Path", "C:\\Program Files\\"}, {"Quote", "say \"hi\""}, {"Binary", "hex:01,02,ff"},
      {"Expand", "%A%"}, {"Multi", "a\nbc"}, {"Qword", "hex(b):01,00,00,00,00,00,00,80"}};
  for (const auto& [name, value] : strings) EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, name), value) << name;
  EXPECT_EQ(RegReadDword(RegRoot::LocalMachine, key, "Dword"), 0xDEADBEEFu);
  EXPECT_EQ(RegEnumValues(RegRoot::LocalMachine, key).size(), strings.size() + 1) << "nothing else";
  EXPECT_FALSE(RegKeyExists(RegRoot::LocalMachine, "Software\\Qor\\Gone"));
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, "Software\\Qor\\Kept", "drop"), std::nullopt);
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, "Software\\Qor\\Kept", "keep"), "1");

  // Garbage between good lines: reported by line, the hive stays readable and keeps the rest.
  Write(work_ + "garbage.reg",
        "REGEDIT4\n[HKEY_CURRENT_USER\\G]\n\"a\"=\"1\"\nthis is no value\n\"b\"=hex:zz\n\"c\"=dword:123456789\n"
        "\"unterminated=\"x\"\n\"d\"=\"2\"\n");
  EXPECT_FALSE(RegImportFile(work_ + "garbage.reg", &error));
  for (const char* line : {"line 4", "line 5", "line 6", "line 7"}) EXPECT_NE(error.find(line), std::string::npos) << error;
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "G", "a"), "1");
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "G", "d"), "2");
  EXPECT_EQ(RegEnumValues(RegRoot::CurrentUser, "G").size(), 2u);
  EXPECT_EQ(RegReadDword(RegRoot::LocalMachine, key, "Dword"), 0xDEADBEEFu);
}

TEST_F(RegistryTest, ShellFoldersAreSeededIntoTheRegistryOnFirstUse) {
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, kShellFoldersKey));
  const std::string programs = ShellFolder("Programs");
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(programs.rfind(posix::MachineRoot(), 0), 0u) << programs;
  EXPECT_TRUE(DirectoryExists(programs));
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, kShellFoldersKey, "Programs"), programs);
  for (const char* name : {"Desktop", "AppData", "SendTo", "Start Menu", "Startup", "Favorites"}) {
    const std::string dir = ShellFolder(name);
    EXPECT_TRUE(DirectoryExists(dir)) << name;
    EXPECT_EQ(RegReadString(RegRoot::CurrentUser, kShellFoldersKey, name), dir) << name;
  }
  EXPECT_EQ(ShellFolder("Programs"), ShellFolder("Start Menu") + "/Programs");
  EXPECT_EQ(ShellFolder("Quick Launch"),
            ShellFolder("AppData") + "/Microsoft/Internet Explorer/Quick Launch");
  EXPECT_TRUE(DirectoryExists(ShellFolder("Quick Launch")));
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, kShellFoldersKey, "Common Programs"),
            ShellFolder("Common Programs"));
  EXPECT_EQ(ShellFolder("No Such Folder"), "");

  // A value the user changed is what the programs get.
  const std::string moved = work_ + "Elsewhere";
  ASSERT_TRUE(RegWriteString(RegRoot::CurrentUser, kShellFoldersKey, "Desktop", moved));
  EXPECT_EQ(ShellFolder("Desktop"), moved);
  EXPECT_TRUE(DirectoryExists(moved));
}

}  // namespace
}  // namespace qor::platform::test
