// The self-update hand-over in the cases around it, in an application directory with a blank
// in its path: a second client waiting while the old one hands over, and an old executable
// that cannot be replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/ini.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> AppFiles(const std::string& v) {
  return {{"app", Workstation::AppScript(v)}, {"data/settings.txt", "settings " + v + "\n"}};
}

class SelfUpdate : public ::testing::Test {
 protected:
  SlowSending slowSending_;  // before the workstation: its server sends slowly
  Workstation ws;

  std::string LocalVersion() const { return ws.LocalVersion(); }
  // 1.0.0 installed; 1.1.0 published with a new client (the real one, without its symbols).
  void PublishNewClient() {
    // The hand-over quotes the application directory: a blank in it must survive.
    ASSERT_NE(ws.AppDir().find(' '), std::string::npos);
    ws.NewInstallation();
    ws.Publish("1.0.0", AppFiles("1.0.0"));
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_EQ(LocalVersion(), "1.0.0");
    ws.ClearStarted();
    // The new client: the same program with a section of its own, so that its bytes differ
    // from the installed one (the build's client is stripped already).
    const std::string newClient = ws.Root() + "QORUpdateC.new";
    const std::string mark = ws.Root() + "generation.txt";
    WriteText(mark, "client generation 1\n");
    platform::Process objcopy = platform::StartProcessArgs(
        {"objcopy", "--add-section", ".qor_generation=" + mark, Workstation::ClientBinary(), newClient});
    ASSERT_TRUE(objcopy.Valid());
    ASSERT_EQ(objcopy.Wait(60000), platform::WaitResult::Ended);
    auto files = AppFiles("1.1.0");
    files["QORUpdateC"] = ReadText(newClient);
    ASSERT_NE(files["QORUpdateC"], ReadText(Workstation::ClientBinary()));
    PublishOptions o;
    o.updaterVersion = 1;
    ws.Publish("1.1.0", files, o);
  }
  platform::Process StartClient(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ws.AppDir() + "QORUpdateC"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::StartOptions options;
    options.workingDirectory = ws.AppDir();
    return platform::StartProcessArgs(argv, options);
  }
  // Waits for the end of the hand-over: the application started with this version installed.
  bool WaitForApplication(int timeoutMs, const std::string& version = "1.1.0") {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
      if (LocalVersion() == version && ws.AppStarted()) return true;
      platform::SleepMs(20);
    }
    return false;
  }
};

TEST_F(SelfUpdate, ASecondClientWaitingDuringTheHandOverEndsWithoutDoingAnything) {
  PublishNewClient();
  platform::Process first = StartClient({"first", "a b"});
  ASSERT_TRUE(first.Valid());
  for (int i = 0; i < 1000 && !platform::FindWindowByTitle("QORUpdateC - application updater"); ++i)
    platform::SleepMs(5);
  platform::Process second = StartClient({"second"});
  ASSERT_TRUE(second.Valid());
  // The second client sees the hand-over's signal and ends at once; the old one may only
  // hand over once nobody waits any more.
  ASSERT_EQ(second.Wait(30000), platform::WaitResult::Ended);
  EXPECT_EQ(second.ExitCode(), 0);
  ASSERT_EQ(first.Wait(30000), platform::WaitResult::Ended);
  ASSERT_TRUE(WaitForApplication(30000)) << ws.ErrorLog();
  platform::SleepMs(300);  // a second start of the application would show by now
  EXPECT_EQ(ws.WaitStartedArgs("first a b"), "first a b");
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "1");
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
}

// The copy cannot replace a locked client: the old client stays, the updater version keeps
// the old client's value (it never claims a client that is not there), and the application
// starts unchanged; the next start tries the hand-over again.
TEST_F(SelfUpdate, AnOldExecutableThatCannotBeReplacedStaysAndTheApplicationStarts) {
  PublishNewClient();
  // Read-only: it cannot be opened for writing with exclusive sharing nor replaced, as a
  // locked executable on Windows.
  const std::string installed = ws.AppDir() + "QORUpdateC";
  const std::string before = ReadText(installed);
  ASSERT_TRUE(platform::SetFileAttributes(installed, platform::kAttrReadOnly | platform::kAttrArchive));
  ASSERT_EQ(ws.RunClient({"p1", "p 2"}).exitCode, 0);
  // The copy gives up after 7000 ms and starts the application itself, still at 1.0.0.
  ASSERT_TRUE(WaitForApplication(40000, "1.0.0")) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("p1 p 2"), "p1 p 2");
  EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.0.0\n");
  EXPECT_TRUE(ReadText(installed) == before) << "nothing lost: the old client is still there";
  // The copy in the work directory keeps its own error log there.
  const std::string copyLog = ws.ReadApp("_$tmp$_/QORErrorC.log");
  EXPECT_NE(copyLog.find("Neprebehol update QORUpdateC. Nemozem zmazat Destination - " + installed), std::string::npos)
      << copyLog;
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "0");

  // Free again: the next start hands over and installs the version.
  ASSERT_TRUE(platform::SetFileAttributes(installed, platform::kAttrArchive));
  ws.ClearStarted();
  ASSERT_EQ(ws.RunClient({"again"}).exitCode, 0);
  ASSERT_TRUE(WaitForApplication(40000)) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("again"), "again");
  EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.1.0\n");
  EXPECT_FALSE(ReadText(installed) == before) << "the new client is in place";
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "1");
}

}  // namespace
}  // namespace qor::test
