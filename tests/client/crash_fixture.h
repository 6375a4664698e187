// The crash tests' fixtures: a workstation with an installed version, and the machinery that
// ends the client at each of its changes to the file system (client_crash_test.cpp), or cuts
// the power there (power_cut_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/ini.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "workstation.h"

namespace qor::test {

// What a run may change besides the application's own files.
inline const std::vector<std::string> kBookkeeping = {"_$tmp$_", "QORErrorC.log", "started.txt"};
constexpr int kBigSize = 3 * 1024 * 1024;

inline std::uint64_t SizeOf(const std::string& path) { return platform::FileSize(path).value_or(0); }

// Removes every backup directory in dir.
inline void RemoveBackups(const std::string& dir) {
  for (const std::string& name : Workstation::BackupsIn(dir)) std::filesystem::remove_all(dir + name);
}

// Puts the application directory back as the snapshot holds it, as if nothing had happened.
inline void RestoreSnapshot(Workstation& ws, const std::string& snapshot) {
  // The application the last run started may still be writing its start down; on a FUSE
  // file system a file it closed lingers (.fuse_hidden*) until its close reaches the file
  // system, which may come after the deletion.
  for (int i = 0; i < 1000 && ws.AppRunning(); ++i) platform::SleepMs(10);
  std::error_code ec;
  for (int i = 0; i < 100 && (std::filesystem::remove_all(ws.AppDir(), ec), ec); ++i) platform::SleepMs(20);
  if (ec) std::filesystem::remove_all(ws.AppDir());  // (throws, with the cause)
  std::filesystem::copy(snapshot, ws.AppDir(), std::filesystem::copy_options::recursive);
  // The client (never rewritten in place, only replaced) as a second name: no copy to make.
  std::filesystem::remove(ws.AppDir() + "QORUpdateC");
  std::filesystem::create_hard_link(snapshot + "QORUpdateC", ws.AppDir() + "QORUpdateC");
}

class CrashProof : public ::testing::Test {
 public:
  ~CrashProof() override { unsetenv("QOR_TEST_FTP_SEND_LIMIT"); }

  // slow: the server sends 1 MB/s, so a test can act while a big file is on its way.
  void MakeWorkstation(bool slow = false) {
    if (slow) setenv("QOR_TEST_FTP_SEND_LIMIT", "1048576", 1);
    ws_ = std::make_unique<Workstation>();
    unsetenv("QOR_TEST_FTP_SEND_LIMIT");
  }
  Workstation& ws() { return *ws_; }
  void ServerAtFullSpeed() {
    unsetenv("QOR_TEST_FTP_SEND_LIMIT");
    ws().Server().restart();
  }

  void InstallFirstVersion(const std::map<std::string, std::string>& files) {
    ws().NewInstallation();
    ws().Publish("1.0.0", files);
    ASSERT_EQ(ws().RunClient().exitCode, 0);
    ASSERT_EQ(ws().LocalVersion(), "1.0.0") << ws().ErrorLog();
    // Its application, slow to start on a loaded machine, must not record its start after
    // the tests have cleared it.
    for (int i = 0; i < 1000 && (!ws().AppStarted() || ws().AppRunning()); ++i) platform::SleepMs(10);
    ws().ClearStarted();
    platform::DeleteFile(ws().AppDir() + "QORErrorC.log");
  }
  std::map<std::string, std::string> Tree() { return Workstation::TreeHashes(ws().AppDir(), kBookkeeping); }
  // A file of a published version whose content no longer matches the checksum list.
  void Tamper(const std::string& version, const std::string& rel, std::size_t size = 9) {
    WriteText(ws().ServerHome() + version + "/update/" + rel, std::string(size - 1, 't') + "\n");
  }

  // Starts the client and returns once the condition holds (the client still running).
  platform::Process StartClientUntil(const std::function<bool()>& condition) {
    platform::Process client = ws().StartClient();
    bool met = false;
    for (int i = 0; i < 4000 && !(met = condition()); ++i) platform::SleepMs(5);
    EXPECT_TRUE(met) << "the client never reached the point the test waits for\n" << ws().ErrorLog();
    EXPECT_NE(client.Wait(0), platform::WaitResult::Ended) << "the client ended too early";
    return client;
  }
  void KillClientWhen(const std::function<bool()>& condition) {
    platform::Process client = StartClientUntil(condition);
    client.Kill();
    ASSERT_EQ(client.Wait(10000), platform::WaitResult::Ended);
  }
  // True while big.bin of the application is on its way (partly written).
  std::function<bool()> DownloadingBig() {
    return [this] {
      const std::uint64_t size = SizeOf(ws().AppDir() + "big.bin") + ws().PartBytes();
      // (The small files pass through the same part file first: only big.bin grows this far.)
      return size > 100000 && size < static_cast<std::uint64_t>(kBigSize);
    };
  }

  // Holds a file of the application directory open, as an indexer or a virus scanner does.
  void HoldOpen(const std::string& rel) {
    holder_ = platform::StartProcessArgs({"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 60", ws().AppDir() + rel});
    for (int i = 0; i < 300 && !platform::IsFileInUse(ws().AppDir() + rel); ++i) platform::SleepMs(10);
    ASSERT_TRUE(platform::IsFileInUse(ws().AppDir() + rel));
  }
  void Release() {
    holder_.Kill();
    holder_.Wait(5000);
  }

  std::unique_ptr<Workstation> ws_;
  platform::Process holder_;
};

inline std::string Big() { return std::string(kBigSize, 'b'); }

// The entries in which two trees differ, for the failure messages.
inline std::string Difference(const std::map<std::string, std::string>& a,
                              const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [path, hash] : a)
    if (!b.count(path) || b.at(path) != hash) out += "  " + path + "\n";
  for (const auto& [path, hash] : b)
    if (!a.count(path)) out += "  " + path + "\n";
  return out;
}

// Ends the client at every change it makes to the file system (the platform layer's
// kill-point hook) and checks what the next run makes of the remains. A subclass may add to
// each kill what a power cut adds (AfterKill) and must then keep the prepared state safe from
// it (AfterReset).
class KillAtEveryPoint : public CrashProof {
 protected:
  static constexpr int kKilled = 137;  // the exit code of the platform's kill point

  void SetUp() override {
    MakeWorkstation();
    InstallOldVersion();
  }

  // Installs 1.0.0 and keeps a snapshot of it beside the application directory (on its volume).
  void InstallOldVersion() {
    InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")},
                         {"keep.txt", "kept as it is\n"},
                         {"data/a.txt", "a 1.0.0\n"},
                         {"data/sub/b.txt", "b unchanged\n"},
                         {"data/obsolete.txt", "dropped by 1.1.0\n"},
                         {"lib/lib.bin", std::string(70000, 'l')}});
    oldTree_ = Tree();
    guid_ = Guid();
    snapshot_ = platform::ExtractFileDir(platform::ExcludeTrailingDelim(ws().AppDir())) + "snapshot/";
    std::filesystem::copy(ws().AppDir(), snapshot_, std::filesystem::copy_options::recursive);
    AfterReset();
  }

  // What happens to the machine besides the end of the client (nothing: a kill).
  virtual void AfterKill() {}
  // The state just prepared (the snapshot, a reset) must survive what AfterKill does.
  virtual void AfterReset() {}
  virtual const char* What() const { return "kill points"; }

  // A version that replaces, adds and keeps files in subdirectories, brings a new connect
  // file and has an action (its delete list) that runs after the commit; versionCfg_ and
  // versionFiles_ add to its connect file and its files.
  void PublishNewVersion() {
    std::map<std::string, std::string> files = {{"app", Workstation::AppScript("1.1.0")},
                                                {"data/a.txt", "a 1.1.0\n"},
                                                {"data/sub/b.txt", "b unchanged\n"},
                                                {"data/sub/c.txt", "c new\n"},
                                                {"newdir/deep/n.txt", "n new\n"},
                                                {"lib/lib.bin", std::string(70000, 'L')},
                                                {"aaa/last.txt", "last\n"},
                                                {"QORDelFile.rif", "\\data\\obsolete.txt\r\n"}};
    std::map<std::string, std::string> cfg = {{"ErrLogSize", "250"}, {"CfgDeleteFileFromApplication", "1"}};
    files.insert(versionFiles_.begin(), versionFiles_.end());
    cfg.insert(versionCfg_.begin(), versionCfg_.end());
    ws().Publish("1.1.0", files, WithCfg(cfg));
  }
  std::map<std::string, std::string> versionCfg_;
  std::map<std::string, std::string> versionFiles_;

  // This workstation's identifier and its report of 1.1.0 on the server.
  std::string Guid() { return ws().IniValue(ws().AppDir() + "QORCompGUID.ini", "CompIndentGUIDSection", "ComputerGUID"); }
  std::string NewVersionReport() { return ws().ServerHome() + "updatedcomp/1.1.0/" + guid_; }

  // Publishes the new version and returns its tree as one uninterrupted run installs it
  // over 1.0.0 (its delete list has run).
  std::map<std::string, std::string> InstalledNewTree() {
    PublishNewVersion();
    Reset();
    EXPECT_EQ(ws().RunClient().exitCode, 0);
    EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
    auto tree = Tree();
    EXPECT_NE(tree, oldTree_);
    EXPECT_FALSE(tree.count("data/obsolete.txt")) << "the delete list did not run";
    return tree;
  }

  // Back to the installed 1.0.0, as if nothing had happened.
  void Reset() {
    RestoreSnapshot(ws(), snapshot_);
    RemoveBackups(ws().BackupDir());
    std::filesystem::remove_all(ws().ServerHome() + "updatedcomp");
    // What an uninstall leaves outside the directory: the record, the RunOnce entry, the restart.
    std::filesystem::remove_all(ws().ServerHome() + "computers");
    platform::RegDeleteKey(platform::RegRoot::CurrentUser, kRunOnce);
    std::filesystem::remove(ws().MachineRoot() + "witness/shutdown.log");
    AfterReset();
  }
  static constexpr const char* kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

  // Number of file-system changes of one uninterrupted run from the installed 1.0.0.
  int CountChanges() {
    Reset();
    const std::string trace = ws().Root() + "trace.txt";
    std::filesystem::remove(trace);
    EXPECT_EQ(ws().RunClientWith({{"QOR_TEST_KILL_TRACE", trace}}).exitCode, 0);
    int n = 0;
    for (std::size_t pos = 0; (pos = ReadText(trace).find('\n', pos)) != std::string::npos; ++pos) ++n;
    return n;
  }

  // What kill point n hit, for the failure messages.
  std::string TraceOf(int n) {
    const std::string trace = ws().Root() + "trace.txt";
    const std::string all = ReadText(trace);
    const std::string key = "\n" + std::to_string(n) + " ";
    const auto at = ("\n" + all).find(key);
    if (at == std::string::npos) return "?";
    return all.substr(at, all.find('\n', at) - at);
  }

  // From the installed 1.0.0, kills the client at each of its changes in turn, and once
  // more after its end; after each the next run (same server) must leave a tree that
  // check() accepts and start the application. Returns the number of kill points.
  // QOR_TEST_ALL_POINTS=1 goes on past a failing point, to count them all.
  // appStarts: the next run starts the application (not after an uninstall).
  int KillAtEach(const std::function<void()>& check, bool appStarts = true) {
    const int changes = CountChanges();
    EXPECT_GT(changes, 20);
    const bool all = std::getenv("QOR_TEST_ALL_POINTS") != nullptr;
    int failed = 0;
    for (int n = 1; n <= changes + 1 && (all || !HasFailure()); ++n) {
      const int reportsBefore = Reports();
      SCOPED_TRACE("killed at change " + std::to_string(n) + ": " + TraceOf(n));
      Reset();
      const int code = ws().RunClientWith({{"QOR_TEST_KILL_AT", std::to_string(n)}}).exitCode;
      EXPECT_EQ(code, n > changes ? 0 : kKilled) << (n > changes ? "more changes than counted" : "");
      // Killed after it started the application (the backup's removal comes after the
      // start), the run leaves that application to record its start: it must not do so
      // into the next run's check, or into the next Reset.
      for (int i = 0; i < 1000 && ws().AppRunning(); ++i) platform::SleepMs(10);
      // The server hears of a version only once it stands: never while the transaction that
      // brings it is open (the next run would take it back).
      EXPECT_FALSE(std::filesystem::exists(NewVersionReport()) &&
                   std::filesystem::exists(ws().AppDir() + "_$tmp$_/QORtransaction.dat"))
          << "reported a version that is not committed";
      AfterKill();
      ws().ClearStarted();
      EXPECT_EQ(ws().RunClient().exitCode, 0);
      check();
      if (appStarts) {
        EXPECT_TRUE(ws().WaitAppStarted()) << ws().ErrorLog();
      } else {
        EXPECT_FALSE(ws().AppStarted()) << ws().ErrorLog();
      }
      // Settled: no open transaction, no actions left, no backup (not even a half-cleared one).
      EXPECT_FALSE(std::filesystem::exists(ws().AppDir() + "_$tmp$_/QORtransaction.dat"));
      EXPECT_FALSE(std::filesystem::exists(ws().AppDir() + "_$tmp$_/QORactions.dat"));
      EXPECT_FALSE(std::filesystem::exists(ws().AppDir() + "_$tmp$_/QORremoval.dat"));
      EXPECT_FALSE(std::filesystem::exists(ws().AppDir() + "_$tmp$_/QORuninstall.dat"));
      EXPECT_EQ(Workstation::BackupsIn(ws().BackupDir()), std::vector<std::string>{});
      failed += Reports() > reportsBefore;
    }
    if (failed > 0) std::cout << "[ " << What() << " ] failed at " << failed << " of " << changes + 1 << "\n";
    RecordProperty("kill_points", changes);
    return changes;
  }
  // Failures reported so far in this test.
  static int Reports() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  // Killed anywhere in an installation of 1.1.0, the next run leaves the old or the new
  // version whole, with its own version file.
  void CheckInstallKilledAnywhere() {
    const auto newTree = InstalledNewTree();
    ASSERT_FALSE(HasFailure());
    int endedOld = 0, endedNew = 0;
    const int points = KillAtEach([&] {
      const auto tree = Tree();
      EXPECT_TRUE(tree == oldTree_ || tree == newTree)
          << "differs from the old version in\n" << Difference(tree, oldTree_) << "and from the new one in\n"
          << Difference(tree, newTree) << ws().ErrorLog();
      if (tree == oldTree_ || tree == newTree) {
        EXPECT_EQ(ws().LocalVersion(), tree == oldTree_ ? "1.0.0" : "1.1.0");
      }
      // A version that stands is reported, also when the kill came between its commit and
      // its report; one taken back is not.
      EXPECT_EQ(std::filesystem::exists(NewVersionReport()), ws().LocalVersion() == "1.1.0");
      endedOld += tree == oldTree_;
      endedNew += tree == newTree;
    });
    std::cout << "[ " << What() << " ] install: " << points << " (the next run ended with the old version "
              << endedOld << " times, with the new one " << endedNew << " times)\n";
  }

  // Killed anywhere in a failing installation of 1.1.0 or its rollback, the next run
  // leaves the old version whole.
  void CheckRollbackKilledAnywhere() {
    PublishNewVersion();
    Tamper("1.1.0", "aaa/last.txt");  // the last file of the walk: everything else is in place
    Reset();
    ASSERT_EQ(ws().RunClient().exitCode, 0);
    ASSERT_NE(ws().ErrorLog().find("Invalid CRC32 for file "), std::string::npos) << ws().ErrorLog();
    ASSERT_EQ(Tree(), oldTree_);
    const int points = KillAtEach([&] {
      EXPECT_EQ(Tree(), oldTree_) << ws().ErrorLog();
      EXPECT_EQ(ws().LocalVersion(), "1.0.0");
    });
    std::cout << "[ " << What() << " ] failing install and its rollback: " << points << "\n";
  }

  // Killed anywhere in an installation of 1.1.0 that uninstalls this workstation, the next
  // run finishes the uninstall as one uninterrupted run does it: the same files left, the
  // RunOnce entry, the record marked Uninstalled, the restart, no application started.
  void CheckUninstallKilledAnywhere() {
    versionFiles_ = {{"QORUpdateUninstallPC.dat", guid_ + "\r\n"}};
    versionCfg_ = {{"CfgFullUnistall", "1"}};
    PublishNewVersion();
    Reset();
    ASSERT_EQ(ws().RunClient().exitCode, 0);
    const auto uninstalled = Tree();
    const std::string runOnce = platform::RegReadString(platform::RegRoot::CurrentUser, kRunOnce, guid_).value_or("");
    ASSERT_NE(runOnce, "");
    ASSERT_FALSE(uninstalled.count("app")) << ws().ErrorLog();
    ASSERT_FALSE(ws().AppStarted());
    const auto checkUninstalled = [&] {
      EXPECT_EQ(Tree(), uninstalled) << Difference(Tree(), uninstalled) << ws().ErrorLog();
      EXPECT_EQ(platform::RegReadString(platform::RegRoot::CurrentUser, kRunOnce, guid_).value_or(""), runOnce);
      EXPECT_EQ(IniFile(ws().ServerHome() + "computers/" + guid_).ReadString("DATA", "Uninstalled", ""), "1");
      EXPECT_NE(ws().Witness("shutdown.log"), "") << "no restart";
      EXPECT_FALSE(std::filesystem::exists(NewVersionReport()));
    };
    checkUninstalled();
    ASSERT_FALSE(HasFailure());
    const int points = KillAtEach(checkUninstalled, false);
    std::cout << "[ " << What() << " ] full uninstall: " << points << "\n";
  }

  std::map<std::string, std::string> oldTree_;
  std::string snapshot_;
  std::string guid_;
};

// Two applications on one workstation: one machine, whose only fixed drive takes the backups
// of both (tmpHDD=AUTO in both connect files), each application with its own server and
// versions whose files have the same names and other contents. A is killed at each change of
// its update; then B updates, or is killed at the same change of its own update; the next
// runs must leave each application its own old or new version.
class TwoApplicationsKilled : public ::testing::Test {
 protected:
  static constexpr int kKilled = 137;  // the exit code of the platform's kill point

  struct Application {
    std::unique_ptr<Workstation> ws;
    std::string name;
    std::string snapshot;
    std::map<std::string, std::string> oldTree, newTree;

    std::map<std::string, std::string> Tree() const { return Workstation::TreeHashes(ws->AppDir(), kBookkeeping); }
    // Its versions, with files under the same names as the other application's.
    std::map<std::string, std::string> Files(const std::string& version) const {
      const std::string mark = name + " " + version;
      std::map<std::string, std::string> files = {{"app", Workstation::AppScript(mark)},
                                                  {"keep.txt", "kept by " + name + "\n"},
                                                  {"data/a.txt", "a of " + mark + "\n"},
                                                  {"lib/lib.bin", std::string(70000, version[2]) + name}};
      if (version != "1.0.0") {
        files["data/sub/c.txt"] = "c of " + mark + "\n";
        files["newdir/deep/n.txt"] = "n of " + mark + "\n";
        files["aaa/last.txt"] = "last of " + mark + "\n";
      }
      return files;
    }
  };

  void SetUp() override {
    a_.ws = std::make_unique<Workstation>();
    b_.ws = std::make_unique<Workstation>(false, "other place/app b/");
    a_.name = "A";
    b_.name = "B";
    drive_ = a_.ws->Root() + "drive/";
    std::filesystem::create_directories(drive_);
    WriteText(a_.ws->MachineRoot() + "drives.ini", "[" + drive_ + "]\ntype=fixed\n");
    for (Application* app : {&a_, &b_}) {
      app->ws->SetMachineEnv("QOR_PLATFORM_ROOT", a_.ws->MachineRoot());
      Prepare(*app);
      if (HasFailure()) return;
    }
  }

  // Installs 1.0.0 (with a file of the user's beside it), keeps its snapshot, publishes 1.1.0
  // and learns the tree an uninterrupted run makes of it.
  void Prepare(Application& app) {
    Workstation& ws = *app.ws;
    const std::map<std::string, std::string> autoBackup = {{"tmpHDD", "AUTO"}};
    ws.NewInstallation(autoBackup);
    ws.Publish("1.0.0", app.Files("1.0.0"), WithCfg(autoBackup));
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
    for (int i = 0; i < 1000 && (!ws.AppStarted() || ws.AppRunning()); ++i) platform::SleepMs(10);
    ws.ClearStarted();
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
    WriteText(ws.AppDir() + "user data.txt", "written by the user of " + app.name + "\n");
    app.oldTree = app.Tree();
    app.snapshot = ws.Root() + "snapshot/";
    std::filesystem::copy(ws.AppDir(), app.snapshot, std::filesystem::copy_options::recursive);
    ws.Publish("1.1.0", app.Files("1.1.0"), WithCfg(autoBackup));
    Reset(app);
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_EQ(ws.LocalVersion(), "1.1.0") << ws.ErrorLog();
    ASSERT_TRUE(ws.WaitAppStarted());
    app.newTree = app.Tree();
    ASSERT_NE(app.newTree, app.oldTree);
  }

  void Reset(Application& app) {
    RestoreSnapshot(*app.ws, app.snapshot);
    app.ws->ClearStarted();
    std::filesystem::remove_all(app.ws->ServerHome() + "updatedcomp");
  }
  void ResetBoth() {
    Reset(a_);
    Reset(b_);
    RemoveBackups(drive_);
  }

  // Runs the application's client, killed at change n (0: not killed); returns once the
  // application it may have started has ended.
  void Run(Application& app, int n) {
    std::map<std::string, std::string> env;
    if (n > 0) env["QOR_TEST_KILL_AT"] = std::to_string(n);
    const int code = app.ws->RunClientWith(env).exitCode;
    EXPECT_TRUE(code == 0 || (n > 0 && code == kKilled)) << app.name << " ended with " << code;
    for (int i = 0; i < 1000 && app.ws->AppRunning(); ++i) platform::SleepMs(10);
  }

  // Changes of A's uninterrupted update.
  int CountChanges() {
    ResetBoth();
    const std::string trace = a_.ws->Root() + "trace.txt";
    std::filesystem::remove(trace);
    EXPECT_EQ(a_.ws->RunClientWith({{"QOR_TEST_KILL_TRACE", trace}}).exitCode, 0);
    const std::string all = ReadText(trace);
    return static_cast<int>(std::count(all.begin(), all.end(), '\n'));
  }

  // The application's own old or new version, whole, with its version file, started, and
  // nothing left to settle.
  void CheckSettled(Application& app) {
    SCOPED_TRACE("application " + app.name);
    const auto tree = app.Tree();
    EXPECT_TRUE(tree == app.oldTree || tree == app.newTree)
        << "differs from its old version in\n" << Difference(tree, app.oldTree) << "and from its new one in\n"
        << Difference(tree, app.newTree) << app.ws->ErrorLog();
    if (tree == app.oldTree || tree == app.newTree) {
      EXPECT_EQ(app.ws->LocalVersion(), tree == app.oldTree ? "1.0.0" : "1.1.0");
    }
    EXPECT_TRUE(app.ws->WaitAppStarted()) << app.ws->ErrorLog();
    for (const char* marker : {"QORtransaction.dat", "QORactions.dat", "QORremoval.dat"})
      EXPECT_FALSE(std::filesystem::exists(app.ws->AppDir() + "_$tmp$_/" + marker)) << marker;
  }

  // Kills A at each change of its update (and once after its end); then B updates whole
  // (bothCut false) or is killed at the same change of its own update; then A runs again
  // (and B). Returns the number of kill points.
  int KillAEverywhere(bool bothCut) {
    const int changes = CountChanges();
    EXPECT_GT(changes, 20);
    for (int n = 1; n <= changes + 1 && !HasFailure(); ++n) {
      SCOPED_TRACE("A killed at change " + std::to_string(n));
      ResetBoth();
      Run(a_, n);
      Run(b_, bothCut ? n : 0);
      a_.ws->ClearStarted();
      Run(a_, 0);
      if (bothCut) {
        b_.ws->ClearStarted();
        Run(b_, 0);
      }
      CheckSettled(a_);
      CheckSettled(b_);
      if (!bothCut) {
        EXPECT_EQ(b_.Tree(), b_.newTree) << "B's update, never cut, did not install\n" << b_.ws->ErrorLog();
      }
      EXPECT_EQ(Workstation::BackupsIn(drive_), std::vector<std::string>{});
    }
    RecordProperty("kill_points", changes);
    return changes;
  }

  Application a_, b_;
  std::string drive_;
};

}  // namespace qor::test
