// The self-update hand-over in the cases around it, in an application directory with a blank
// in its path: a second client waiting while the old one hands over, an old executable that
// cannot be replaced, a new client that is damaged or does not take over, and a second
// application on the same machine.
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
  // The console title of a client of this workstation's application.
  std::string RunningTitle() const {
    return "QORUpdateC - application updater - " + ws.AppDir().substr(0, ws.AppDir().size() - 1);
  }
  // Publishes 1.1.0 with these bytes as its client (listed in its checksum list).
  void PublishClient(const std::string& bytes) {
    auto files = AppFiles("1.1.0");
    files["QORUpdateC"] = bytes;
    PublishOptions o;
    o.updaterVersion = 1;
    ws.Publish("1.1.0", files, o);
  }
  // The run ended with the application started, unchanged at 1.0.0 with the old client.
  void ExpectStartedUnchanged(const std::string& args, const std::string& installedClient) {
    ASSERT_TRUE(ws.WaitAppStarted()) << ws.ErrorLog();
    EXPECT_EQ(ws.WaitStartedArgs(args), args);
    EXPECT_EQ(LocalVersion(), "1.0.0");
    EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.0.0\n");
    EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "0");
    EXPECT_TRUE(ws.ReadApp("QORUpdateC") == installedClient) << "the old client stays";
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
  // The arguments pass the copy and the new client on their way: each arrives as given.
  platform::Process first = StartClient({"first", "a b", "c\"d"});
  ASSERT_TRUE(first.Valid());
  for (int i = 0; i < 1000 && !platform::FindWindowByTitle(RunningTitle()); ++i) platform::SleepMs(5);
  platform::Process second = StartClient({"second"});
  ASSERT_TRUE(second.Valid());
  // The second client sees the hand-over's signal and ends at once; the old one may only
  // hand over once nobody waits any more.
  ASSERT_EQ(second.Wait(30000), platform::WaitResult::Ended);
  EXPECT_EQ(second.ExitCode(), 0);
  ASSERT_EQ(first.Wait(30000), platform::WaitResult::Ended);
  ASSERT_TRUE(WaitForApplication(30000)) << ws.ErrorLog();
  platform::SleepMs(300);  // a second start of the application would show by now
  EXPECT_EQ(ws.WaitStartedArgs("first a b c\"d"), "first a b c\"d");
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "1");
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
}

// The copy cannot replace a locked client: the old client stays, takes the version's updater
// version and installs the version itself (without its own executable); the entry is in the
// application's error log, and later starts do not try the hand-over again. A later version
// with a newer client replaces it once it is free.
TEST_F(SelfUpdate, AnOldExecutableThatCannotBeReplacedStaysAndInstallsTheVersion) {
  PublishNewClient();
  // Read-only: it cannot be opened for writing with exclusive sharing nor replaced, as a
  // locked executable on Windows.
  const std::string installed = ws.AppDir() + "QORUpdateC";
  const std::string before = ReadText(installed);
  ASSERT_TRUE(platform::SetFileAttributes(installed, platform::kAttrReadOnly | platform::kAttrArchive));
  ASSERT_EQ(ws.RunClient({"p1", "p 2"}).exitCode, 0);
  // The copy gives up after 7000 ms and starts the old client, which installs 1.1.0.
  ASSERT_TRUE(WaitForApplication(40000)) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("p1 p 2"), "p1 p 2");
  EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.1.0\n");
  EXPECT_TRUE(ReadText(installed) == before) << "nothing lost: the old client is still there";
  const std::string entry = "Neprebehol update QORUpdateC. Nemozem zmazat Destination - " + installed;
  EXPECT_NE(ws.ErrorLog().find(entry), std::string::npos) << ws.ErrorLog();
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "1");

  // The next start is an ordinary one: no hand-over again.
  ws.ClearStarted();
  ASSERT_EQ(ws.RunClient({"next"}).exitCode, 0);
  EXPECT_EQ(ws.WaitStartedArgs("next"), "next");
  const std::string log = ws.ErrorLog();
  EXPECT_EQ(log.find(entry), log.rfind(entry)) << "one failed replacement, one entry:\n" << log;

  // Free again, a later version with a newer client replaces it.
  ASSERT_TRUE(platform::SetFileAttributes(installed, platform::kAttrArchive));
  auto files = AppFiles("1.2.0");
  files["QORUpdateC"] = ws.ReadApp("_$tmp$_/QORUpdateC");
  ASSERT_FALSE(files["QORUpdateC"] == before);
  PublishOptions o;
  o.updaterVersion = 2;
  ws.Publish("1.2.0", files, o);
  ws.ClearStarted();
  ASSERT_EQ(ws.RunClient({"again"}).exitCode, 0);
  ASSERT_TRUE(WaitForApplication(40000, "1.2.0")) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("again"), "again");
  EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.2.0\n");
  EXPECT_TRUE(ReadText(installed) == files["QORUpdateC"]) << "the new client is in place";
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "2");
}

// A new client that does not match the version's checksum list is not handed over; one that
// matches but cannot run, does nothing or never answers does not take over: in each case the
// application starts, unchanged, and the error log says why.
TEST_F(SelfUpdate, ANewClientThatCannotTakeOverLeavesTheApplicationStarting) {
  PublishNewClient();
  const std::string installed = ws.ReadApp("QORUpdateC");
  const std::string listed = ws.ServerHome() + "1.1.0/update/QORUpdateC";
  struct Case {
    std::string name;
    std::string bytes;      // the new client as the version lists it
    std::string onServer;   // what the server then holds instead ("" the same)
    std::string logged;
  } cases[] = {
      // A working client, but another one than the list names: without the list's check it
      // would replace the old one.
      {"not the listed one", "", installed, "TUpdate.DownloadMeUpdate - "},
      {"does nothing", "#!/bin/sh\nexit 0\n", "", "ended without taking over"},
      {"cannot run", std::string(4096, '\x7f'), "", "TUpdate.StartMEUpdate - "},
      {"never answers", "#!/bin/sh\nexec sleep 120\n", "", "did not report back within 20 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) PublishClient(c.bytes);
    if (!c.onServer.empty()) WriteText(listed, c.onServer);
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
    ws.ClearStarted();
    const auto run = ws.RunClient({"x y", c.name}, 60000);
    ASSERT_FALSE(run.timedOut);
    ExpectStartedUnchanged("x y " + c.name, installed);
    EXPECT_NE(ws.ErrorLog().find(c.logged), std::string::npos) << ws.ErrorLog();
  }
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + "_$tmp$_/QORUpdateC.handover"));
}

// Two applications on one machine, each with a client of its own: one hands over to a new
// client while the other's client starts; neither waits for the other, and both start.
class TwoApplications : public SelfUpdate {
 protected:
  void SetUp() override {
    // The second application lives on the first one's machine (windows, titles, registry).
    other.SetMachineEnv("QOR_PLATFORM_ROOT", ws.MachineRoot());
    ws.SetMachineEnv("QOR_PLATFORM_ROOT", ws.MachineRoot());
    SetTestEnv("QOR_PLATFORM_ROOT", ws.MachineRoot());
    other.NewInstallation();
    other.Publish("1.0.0", AppFiles("1.0.0"));
    ASSERT_EQ(other.RunClient().exitCode, 0);
    ASSERT_EQ(other.LocalVersion(), "1.0.0") << other.ErrorLog();
    other.ClearStarted();
  }
  // Each application has a computer identifier of its own, as the listener's set-up writes.
  void WriteIdentifiers() {
    WriteText(ws.AppDir() + "QORCompGUID.ini",
              "[CompIndentGUIDSection]\r\nComputerGUID={11111111-2222-3333-4444-555555555555}\r\n");
    WriteText(other.AppDir() + "QORCompGUID.ini",
              "[CompIndentGUIDSection]\r\nComputerGUID={66666666-7777-8888-9999-000000000000}\r\n");
  }
  // Waits (bounded) until the client's new copy is on its way into the work directory.
  bool WaitForNewClientDownload() {
    for (int i = 0; i < 3000; ++i) {
      if (platform::FileExists(ws.AppDir() + "_$tmp$_/QORUpdateC")) return true;
      platform::SleepMs(10);
    }
    return false;
  }
  Workstation other;
};

TEST_F(TwoApplications, OneHandsOverWhileTheOthersClientStarts) {
  PublishNewClient();
  WriteIdentifiers();
  platform::Process first = ws.StartClient({"first"});
  ASSERT_TRUE(first.Valid());
  ASSERT_TRUE(WaitForNewClientDownload());
  platform::Process second = other.StartClient({"second"});
  ASSERT_TRUE(second.Valid());
  const bool firstEnded = first.Wait(60000) == platform::WaitResult::Ended;
  const bool secondEnded = second.Wait(60000) == platform::WaitResult::Ended;
  if (!firstEnded) first.Kill();
  if (!secondEnded) second.Kill();
  ASSERT_TRUE(firstEnded && secondEnded) << "the clients waited for each other";
  EXPECT_TRUE(WaitForApplication(30000)) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("first"), "first");
  EXPECT_EQ(other.WaitStartedArgs("second"), "second") << other.ErrorLog();
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "1");
}

// A client killed in its hand-over leaves nothing that keeps the application from starting,
// even while the other application's client runs.
TEST_F(TwoApplications, AClientKilledInItsHandOverStopsNoLaterStart) {
  PublishNewClient();
  WriteIdentifiers();
  const std::string output = ws.Root() + "first.out";
  ws.CaptureOutput(output);
  platform::Process first = ws.StartClient({"first"});
  ASSERT_TRUE(first.Valid());
  // Killed right after its new copy arrived, while it hands over.
  bool downloaded = false;
  for (int i = 0; i < 6000 && !downloaded; ++i) {
    const std::string out = ReadText(output);
    const auto line = out.find("Download file - QORUpdateC ");
    downloaded = line != std::string::npos && out.find("[OK]", line) != std::string::npos;
    if (!downloaded) platform::SleepMs(5);
  }
  ASSERT_TRUE(downloaded) << ReadText(output);
  platform::SleepMs(200);
  first.Kill();
  first.Wait(5000);
  ws.CaptureOutput("");
  // What the kill left of the hand-over may still finish it and start the application.
  ws.WaitAppStarted(3000);
  ws.ClearStarted();

  // The other application's client installs a large version meanwhile.
  auto large = AppFiles("1.1.0");
  large["data/large.bin"] = std::string(4 << 20, 'x');
  other.Publish("1.1.0", large);
  platform::Process second = other.StartClient({"second"});
  ASSERT_TRUE(second.Valid());
  for (int i = 0; i < 3000 && other.PartBytes() == 0; ++i) platform::SleepMs(10);
  ASSERT_GT(other.PartBytes(), 0u) << other.ErrorLog();

  ws.ClearStarted();
  ASSERT_EQ(ws.RunClient({"next"}).exitCode, 0);
  EXPECT_TRUE(WaitForApplication(40000)) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("next"), "next");
  ASSERT_EQ(second.Wait(60000), platform::WaitResult::Ended);
  EXPECT_EQ(other.WaitStartedArgs("second"), "second") << other.ErrorLog();
  EXPECT_EQ(other.LocalVersion(), "1.1.0");
}

}  // namespace
}  // namespace qor::test
