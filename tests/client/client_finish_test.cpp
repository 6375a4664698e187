// How an update run ends: the restart the version asks for (on NT directly, on 9x through
// quitbox) and the full uninstall of the workstations listed for it. The platform layer
// records restarts in the witness log; no test restarts anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/ini.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The files of version v: the application script and a settings file whose text names v, so
// reading it tells which version is in place, e.g. "settings 1.1.0\n" after 1.1.0.
std::map<std::string, std::string> AppFiles(const std::string& v) {
  return {{"app", Workstation::AppScript(v)}, {"data/settings.txt", "settings " + v + "\n"}};
}

// The fields after the time of each record of a witness log.
std::vector<std::vector<std::string>> Records(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : SplitText(text, '\n')) {
    // Blank lines, such as the one after the final newline, yield no record.
    if (line.empty()) continue;
    auto fields = SplitText(line, '\t');
    // The first field is the time, so records compare without it: a line "t\tquitbox\t2" gives
    // {"quitbox", "2"}.
    fields.erase(fields.begin());
    out.push_back(fields);
  }
  return out;
}

// Sets the OS the platform layer reports and the answer to the question box for one scope, and
// unsets both on destruction, so each loop case starts from a clean environment.
class Environment {
 public:
  Environment(const char* os, const char* answer) {
    Set("QOR_OS", os);
    Set("QOR_MSGBOX_ANSWER", answer);
  }
  ~Environment() {
    ::unsetenv("QOR_OS");
    ::unsetenv("QOR_MSGBOX_ANSWER");
  }

 private:
  static void Set(const char* name, const char* value) {
    // A null value unsets the variable instead of setting it empty, so a case without an answer
    // has none at all.
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
};

// The family before the first colon picks the restart path: the NT cases record QORUpdateC itself,
// the 9x cases record quitbox.
constexpr const char* kNT = "nt:5.1.2600:Service Pack 2";
constexpr const char* k9x = "9x:4.10.2222:A";
// The backslash sequences are literal characters, compared as the witness log records them.
const std::string kQuestion = "Je potrebný reštart systému, reštartovať teraz?";
const std::string kForceWarning =
    "Po stlačení tlačítka OK bude nasledovať reštart systému. \\r\\nUložte si všetky údaje v otvorených aplikáciách!";

TEST(ClientReboot, TheVersionsRebootSettingsDecideTheRestart) {
  struct Case {
    const char* name;
    const char* os;
    std::map<std::string, std::string> cfg;
    const char* answer;  // to the question box
    std::vector<std::vector<std::string>> shutdowns;
    std::vector<std::string> boxes;  // icon and text of each box
  };
  // Without CfgRebootAfterUpdate the other reboot flags do nothing ("no reboot"). As the cases
  // pair them, a plain restart records 2, forcing gives 6 on 9x, forcing if hung gives 18 on NT,
  // and both flags give 22 on NT; 9x ignores the if-hung flag. Only a forced restart shows the
  // warning.
  const std::vector<Case> cases = {
      {"no reboot", kNT, {{"CfgQueryRebootAfterUpdate", "1"}, {"CfgForceRebootAfterUpdate", "1"}}, nullptr, {}, {}},
      {"declined", kNT, {{"CfgRebootAfterUpdate", "1"}, {"CfgQueryRebootAfterUpdate", "1"}}, "no", {},
       {"question\t" + kQuestion}},
      {"asked and accepted", kNT, {{"CfgRebootAfterUpdate", "1"}, {"CfgQueryRebootAfterUpdate", "1"}}, "yes",
       {{"QORUpdateC", "2"}}, {"question\t" + kQuestion}},
      {"NT forced if hung", kNT, {{"CfgRebootAfterUpdate", "1"}, {"CfgForceIfHungRebootAfterUpdate", "1"}}, nullptr,
       {{"QORUpdateC", "18"}}, {}},
      {"NT all forced", kNT,
       {{"CfgRebootAfterUpdate", "1"}, {"CfgForceRebootAfterUpdate", "1"}, {"CfgForceIfHungRebootAfterUpdate", "1"}},
       nullptr, {{"QORUpdateC", "22"}}, {"warning\t" + kForceWarning}},
      {"9x plain", k9x, {{"CfgRebootAfterUpdate", "1"}}, nullptr, {{"quitbox", "2"}}, {}},
      {"9x forced, if hung ignored", k9x,
       {{"CfgRebootAfterUpdate", "1"}, {"CfgForceRebootAfterUpdate", "1"}, {"CfgForceIfHungRebootAfterUpdate", "1"}},
       nullptr, {{"quitbox", "6"}}, {"warning\t" + kForceWarning}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env(c.os, c.answer);
    Workstation ws;
    ws.NewInstallation();
    ws.Publish("1.0.0", AppFiles("1.0.0"), WithCfg(c.cfg));
    ASSERT_EQ(ws.RunClient({"x"}).exitCode, 0);
    // The run ends with 0 whether or not a restart was started; the version file shows that 1.0.0
    // was installed before it.
    EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "MajorVersion"), "1") << ws.ErrorLog();
    EXPECT_EQ(Records(ws.Witness("shutdown.log")), c.shutdowns);
    std::vector<std::string> boxes;
    // After the time, the second field is the program that showed the box, and the third and
    // fourth are its icon and text; only icon and text are compared.
    for (const auto& r : Records(ws.Witness("msgbox.log"))) {
      EXPECT_EQ(r[1], "QORUpdateC");
      boxes.push_back(r[2] + "\t" + r[3]);
    }
    EXPECT_EQ(boxes, c.boxes);
    // The application starts only when no restart was started.
    EXPECT_EQ(ws.AppStarted(), c.shutdowns.empty());
    EXPECT_FALSE(platform::FileExists(ws.AppDir() + "quitbox")) << "the helper is deleted after its run";
    EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
  }
}

// Two updates, each ending in a quitbox restart. Each run adds its own removal value, so the names
// must differ, or the second would replace the first and leave one value.
TEST(ClientReboot, OnWindows9xEachRestartRegistersTheHelpersRemoval) {
  Environment env(k9x, nullptr);
  Workstation ws;
  ws.NewInstallation();
  for (const char* v : {"1.0.0", "1.1.0"}) {
    ws.Publish(v, AppFiles(v), WithCfg({{"CfgRebootAfterUpdate", "1"}}));
    ASSERT_EQ(ws.RunClient().exitCode, 0);
  }
  EXPECT_EQ(ws.CountWitness("shutdown.log", "quitbox\t2"), 2);
  std::vector<std::string> names;
  for (const auto& value : platform::RegEnumValues(platform::RegRoot::CurrentUser, kRunOnce)) {
    EXPECT_NE(value.name.find("DEL_QUITBOX"), std::string::npos) << value.name;
    // On 9x the removal goes through command /c del, with the full quoted path of the helper.
    EXPECT_EQ(value.text, "command /c del \"" + ws.AppDir() + "quitbox\"");
    names.push_back(value.name);
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  EXPECT_FALSE(ws.AppStarted());
}

TEST(ClientReboot, AHelperThatDoesNotEndInTimeAsksForARestartByHand) {
  Environment env(k9x, nullptr);
  // The machine owner's restart command outlives the client's wait for quitbox.
  ::setenv("QOR_REBOOT_COMMAND", "sleep 9", 1);
  Workstation ws;
  ws.NewInstallation();
  ws.Publish("1.0.0", AppFiles("1.0.0"), WithCfg({{"CfgRebootAfterUpdate", "1"}}));
  const auto result = ws.RunClient();
  ::unsetenv("QOR_REBOOT_COMMAND");
  ASSERT_EQ(result.exitCode, 0);
  const auto boxes = Records(ws.Witness("msgbox.log"));
  ASSERT_EQ(boxes.size(), 1u) << ws.Witness("msgbox.log");
  EXPECT_EQ(boxes[0][2], "error");
  EXPECT_EQ(boxes[0][3],
            "WAIT_TIMEOUT - Chyba spúšťania quitbox skúste manuálny \\r\\nreštart. Štart - Vypnúť... - Voľba reštart - OK.");
  EXPECT_FALSE(ws.AppStarted());
}

// A workstation with 1.0.0 installed and its computer identifier known.
class ClientUninstall : public ::testing::Test {
 protected:
  Workstation ws;
  // Installs 1.0.0 on NT and waits for its start. It then clears the start marker, so a test sees
  // only its own run's start. The computer identifier read last is what an uninstall list must
  // name.
  void SetUp() override {
    ::setenv("QOR_OS", kNT, 1);
    ws.NewInstallation();
    ws.Publish("1.0.0", AppFiles("1.0.0"));
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_TRUE(ws.WaitAppStarted());
    ws.ClearStarted();
    guid = ws.IniValue(ws.AppDir() + "QORCompGUID.ini", "CompIndentGUIDSection", "ComputerGUID");
    ASSERT_FALSE(guid.empty());
  }
  // Also undoes the 9x override a test sets on QOR_OS.
  void TearDown() override { ::unsetenv("QOR_OS"); }
  // Publishes 1.1.0 with the uninstall list and the flag.
  void PublishUninstall(const std::string& list, bool flag) {
    auto files = AppFiles("1.1.0");
    files["QORUpdateUninstallPC.dat"] = list;
    // The key is spelled as the client reads it.
    ws.Publish("1.1.0", files, WithCfg({{"CfgFullUnistall", flag ? "1" : "0"}}));
  }
  std::string guid;
};

// First, two cases that must install 1.1.0 normally. After each, the report is removed and
// MinorVersion set back to 0, so the next case sees 1.1.0 as new again.
TEST_F(ClientUninstall, OnlyAListedComputerWithTheFlagIsUninstalled) {
  struct Case {
    const char* name;
    std::string list;
    bool flag;
  };
  const std::vector<Case> normal = {
      {"another computer listed", "{00000000-0000-0000-0000-000000000000}\r\n", true},
      {"listed but no flag", guid + "\r\n", false},
  };
  for (const auto& c : normal) {
    SCOPED_TRACE(c.name);
    PublishUninstall(c.list, c.flag);
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.1.0\n");
    EXPECT_TRUE(ws.WaitAppStarted());
    ws.ClearStarted();
    EXPECT_TRUE(fs::exists(ws.ServerHome() + "updatedcomp/1.1.0/" + guid));
    fs::remove_all(ws.ServerHome() + "updatedcomp");
    ws.SetIniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "MinorVersion", "0");
  }
  EXPECT_EQ(ws.Witness("shutdown.log"), "");
  EXPECT_EQ(IniFile(ws.ServerHome() + "computers/" + guid).ReadString("DATA", "Uninstalled", ""), "");

  // Listed in lower case among others: uninstalled.
  PublishUninstall("{11111111-0000-0000-0000-000000000000}\r\n" + LowerCase(guid) + "\r\n", true);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_FALSE(ws.AppStarted());
  EXPECT_FALSE(fs::exists(ws.AppDir() + "data"));
  EXPECT_FALSE(fs::exists(ws.AppDir() + "app"));
  // The running client's own file survives; only the application's files and data go.
  EXPECT_TRUE(fs::exists(ws.AppDir() + "QORUpdateC")) << "in use while the files are deleted";
  EXPECT_EQ(IniFile(ws.ServerHome() + "computers/" + guid).ReadString("DATA", "Uninstalled", ""), "1");
  EXPECT_FALSE(fs::exists(ws.ServerHome() + "updatedcomp/1.1.0/" + guid)) << "no report after an uninstall";
  // The value name is the computer identifier; its command removes the application directory
  // without its trailing delimiter.
  EXPECT_EQ(platform::RegReadString(platform::RegRoot::CurrentUser, kRunOnce, guid).value_or(""),
            "cmd /c rmdir /S /Q \"" + platform::ExcludeTrailingDelim(ws.AppDir()) + "\"");
  const IniFile cfg(ws.AppDir() + "UpdateConnect.ini");
  // The uninstall turns on all three reboot flags in the local copy. The restart is therefore the
  // NT all-forced one, code 22.
  for (const char* key : {"CfgRebootAfterUpdate", "CfgForceRebootAfterUpdate", "CfgForceIfHungRebootAfterUpdate"})
    EXPECT_EQ(cfg.ReadString("UPDATE-CFG", key, ""), "1") << key;
  EXPECT_EQ(Records(ws.Witness("shutdown.log")), (std::vector<std::vector<std::string>>{{"QORUpdateC", "22"}}));
}

// The same uninstall on 9x: deltree replaces rmdir, and quitbox restarts with the 9x forced code
// 6.
TEST_F(ClientUninstall, OnWindows9xTheDirectoryGoesWithDeltreeAndQuitboxRestarts) {
  ::setenv("QOR_OS", k9x, 1);
  PublishUninstall(guid + "\r\n", true);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_FALSE(ws.AppStarted());
  EXPECT_EQ(platform::RegReadString(platform::RegRoot::CurrentUser, kRunOnce, guid).value_or(""),
            "command /c deltree /Y \"" + platform::ExcludeTrailingDelim(ws.AppDir()) + "\"");
  EXPECT_EQ(Records(ws.Witness("shutdown.log")), (std::vector<std::vector<std::string>>{{"quitbox", "6"}}));
}

// Before 1.1.0 is installed, the old tree is emptied except for the client's own files.
// UpdateConnect.ini is kept by name even in a subdirectory, the identifier file is kept, and the
// work directory _$tmp$_ is left alone.
TEST_F(ClientUninstall, DeleteAllDataBeforeAnUpdateKeepsTheClientsOwnFiles) {
  WriteText(ws.AppDir() + "old/only in 1.0.0.txt", "old\n");
  WriteText(ws.AppDir() + "old/UpdateConnect.ini", "[UPDATE-CFG]\r\n");
  WriteText(ws.AppDir() + "_$tmp$_/work.bin", "bookkeeping\n");
  ws.Publish("1.1.0", AppFiles("1.1.0"), WithCfg({{"CfgDeleteAllDataBeforeUpdate", "1"}}));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(ws.LocalVersion(), "1.1.0") << ws.ErrorLog();
  EXPECT_TRUE(ws.WaitAppStarted());
  EXPECT_FALSE(fs::exists(ws.AppDir() + "old/only in 1.0.0.txt"));
  EXPECT_TRUE(fs::exists(ws.AppDir() + "old/UpdateConnect.ini")) << "kept by name at any depth";
  EXPECT_TRUE(fs::exists(ws.AppDir() + "QORCompGUID.ini"));
  EXPECT_EQ(ws.ReadApp("_$tmp$_/work.bin"), "bookkeeping\n") << "the work directory is no application data";
}

}  // namespace
}  // namespace qor::test
