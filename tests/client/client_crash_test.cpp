// Crash-proof installs: an interrupted, failing or hostile installation leaves the old
// version or the new one, never a mix, and nothing from a server reaches outside the
// application directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include "client/journal.h"
#include "common/crc32.h"
#include "common/ini.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "crash_fixture.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// A version with delete-all that fails (one file's checksum does not match) must take
// nothing with it: the user's data, the files the new version drops, an empty directory
// all stay, and the last status line tells the truth. Once the version is sound, delete-all
// removes what it does not bring and keeps the client's own files.
TEST_F(CrashProof, ADeleteAllVersionThatFailsLeavesTheOldTreeWhole) {
  MakeWorkstation();
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"data/old.txt", "old\n"}, {"lib/l.bin", "lib\n"}});
  WriteText(ws().AppDir() + "data/user.txt", "the user's own data\n");
  fs::create_directories(ws().AppDir() + "empty/inner");
  const auto before = Tree();
  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"data/old.txt", "new\n"}, {"zz/last.txt", "last\n"}},
               WithCfg({{"CfgDeleteAllDataBeforeUpdate", "1"}}));
  Tamper("1.1.0", "zz/last.txt");
  const std::string output = ws().Root() + "output.txt";
  ws().CaptureOutput(output);
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  ws().CaptureOutput("");
  EXPECT_EQ(Tree(), before) << Difference(Tree(), before) << ws().ErrorLog();
  EXPECT_TRUE(fs::is_directory(ws().AppDir() + "empty/inner"));
  EXPECT_EQ(ws().LocalVersion(), "1.0.0");
  EXPECT_NE(ReadText(output).find("Update failed, 1.0.0 kept"), std::string::npos) << ReadText(output);
  EXPECT_TRUE(ws().WaitAppStarted());

  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"data/old.txt", "new\n"}, {"zz/last.txt", "last\n"}},
               WithCfg({{"CfgDeleteAllDataBeforeUpdate", "1"}}));
  ws().ClearStarted();
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
  EXPECT_FALSE(fs::exists(ws().AppDir() + "data/user.txt"));
  EXPECT_FALSE(fs::exists(ws().AppDir() + "lib"));
  EXPECT_FALSE(fs::exists(ws().AppDir() + "empty"));
  EXPECT_EQ(ws().ReadApp("data/old.txt"), "new\n");
  for (const char* own : {"QORUpdateC", "UpdateConnect.ini", "QORversion.ver", "QORCompGUID.ini"})
    EXPECT_TRUE(fs::exists(ws().AppDir() + own)) << own;
  EXPECT_TRUE(ws().WaitAppStarted());
}

// Killed after it replaced a file, the client must bring the old version back before it
// starts another transaction; here that transaction fails, so the old tree must come back.
TEST_F(CrashProof, AnInterruptedInstallIsUndoneByTheNextTransaction) {
  MakeWorkstation(true);
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"data/old.txt", "old\n"}});
  const auto before = Tree();
  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"big.bin", Big()}, {"data/old.txt", "new\n"}});
  KillClientWhen(DownloadingBig());
  ASSERT_NE(ws().ReadApp("app"), Workstation::AppScript("1.0.0")) << "the kill came before a file was replaced";

  ServerAtFullSpeed();
  ws().Publish("1.2.0", {{"app", Workstation::AppScript("1.2.0")}, {"data/old.txt", "newer\n"}});
  Tamper("1.2.0", "data/old.txt");
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(Tree(), before) << ws().ErrorLog();
  EXPECT_EQ(ws().LocalVersion(), "1.0.0");
  EXPECT_TRUE(ws().WaitAppStarted());
}

// Killed while the new connect file was arriving, the workstation must still have a
// connect file it can read, and the next run must finish the job.
TEST_F(CrashProof, AKillWhileTheConnectFileArrivesKeepsTheWorkstationWorking) {
  MakeWorkstation(true);
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}});
  const std::uint64_t oldSize = SizeOf(ws().AppDir() + "UpdateConnect.ini");
  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}});
  // A connect file that takes seconds to arrive: its padding comes first.
  const std::string cfg = ws().ServerHome() + "1.1.0/update/UpdateConnect.ini";
  WriteText(cfg, "[PADDING]\nP=" + std::string(kBigSize, 'p') + "\n" + ReadText(cfg));
  const std::uint64_t full = SizeOf(cfg);
  fs::remove(ws().ServerHome() + "1.1.0/update/QORcrc32.log");
  WriteCRC32List(ws().ServerHome() + "1.1.0/update/");
  KillClientWhen([&] {
    const std::uint64_t here = SizeOf(ws().AppDir() + "UpdateConnect.ini");
    const std::uint64_t part = ws().PartBytes();
    return (here != oldSize && here < full) || (part > 0 && part < full && part > 100000);
  });

  ServerAtFullSpeed();
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(ws().CountWitness("msgbox.log", "config file"), 0) << ws().Witness("msgbox.log");
  EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
  EXPECT_EQ(ws().IniValue(ws().AppDir() + "UpdateConnect.ini", "PADDING", "P").size(),
            static_cast<std::size_t>(kBigSize));
  EXPECT_TRUE(ws().WaitAppStarted());
}

// A failing installation of 1.1.0 over 1.0.0 (with data/keep.txt) during which another
// program opens a file once the download is under way; returns the tree of 1.0.0.
std::map<std::string, std::string> FailingInstallWhileHolding(CrashProof& t, const std::string& rel);

// An indexer opening a file the update never touches must not break the rollback.
TEST_F(CrashProof, RollbackLeavesFilesTheUpdateNeverTouched) {
  const auto before = FailingInstallWhileHolding(*this, "data/keep.txt");
  Release();
  // The client does not wait for the application it starts.
  ASSERT_TRUE(ws().WaitAppStarted());
  EXPECT_EQ(ws().ErrorLog().find("PLEASE REINSTALL"), std::string::npos) << ws().ErrorLog();
  EXPECT_NE(ws().ErrorLog().find("Invalid CRC32 for file "), std::string::npos);
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(ws().LocalVersion(), "1.0.0");
}

// A rollback that cannot put a file back ends the program ("PLEASE REINSTALL"); the backup
// must survive that exit, and the next run restores from it.
TEST_F(CrashProof, AFailedRollbackIsFinishedByTheNextRun) {
  // The new app, already in place when it is opened: the rollback cannot replace it.
  const auto before = FailingInstallWhileHolding(*this, "app");
  EXPECT_NE(ws().ErrorLog().find("PLEASE REINSTALL"), std::string::npos) << ws().ErrorLog();
  EXPECT_FALSE(ws().AppStarted());
  Release();

  ServerAtFullSpeed();
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(Tree(), before) << ws().ErrorLog();
  EXPECT_EQ(ws().LocalVersion(), "1.0.0");
  EXPECT_TRUE(ws().WaitAppStarted());
}

std::map<std::string, std::string> FailingInstallWhileHolding(CrashProof& t, const std::string& rel) {
  t.MakeWorkstation(true);
  t.InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"data/keep.txt", "kept\n"}});
  auto before = t.Tree();
  // A server lists files by size, then subdirectories: aaa/last.txt comes last.
  t.ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"big.bin", Big()}, {"aaa/last.txt", "last\n"}});
  t.Tamper("1.1.0", "aaa/last.txt");
  platform::Process client = t.StartClientUntil(t.DownloadingBig());
  t.HoldOpen(rel);
  EXPECT_EQ(client.Wait(60000), platform::WaitResult::Ended);
  return before;
}

// A file held open while the backup is made is not in the backup: the update must not
// replace it, or a rollback could not bring it back.
TEST_F(CrashProof, AFileMissingFromTheBackupIsNotReplaced) {
  MakeWorkstation(true);
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"data/old.txt", "old\n"}});
  const auto before = Tree();
  // Root files first, then the subdirectories in reverse order: big.bin, data/, aaa/.
  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")},
                         {"big.bin", Big()},
                         {"data/old.txt", "new\n"},
                         {"aaa/bad.txt", "last\n"}});
  Tamper("1.1.0", "aaa/bad.txt");
  HoldOpen("data/old.txt");
  platform::Process client = StartClientUntil(DownloadingBig());
  Release();  // free again before the download reaches it
  ASSERT_EQ(client.Wait(60000), platform::WaitResult::Ended);
  EXPECT_EQ(Tree(), before) << ws().ErrorLog();
  EXPECT_EQ(ws().ReadApp("data/old.txt"), "old\n");
  EXPECT_EQ(ws().LocalVersion(), "1.0.0");
}

// A version listing the client's own work directory could plant a rollback log naming files
// anywhere, and a marker naming any directory as the backup.
TEST_F(CrashProof, PlantedBookkeepingNeverReachesOutside) {
  MakeWorkstation();
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"data/old.txt", "old\n"}});
  const auto before = Tree();
  const std::string victim = ws().Root() + "victim.txt";
  WriteText(victim, "precious\n");
  // The new directory puts an entry into the client's own rollback log before the work
  // directory's turn comes, so the planted log replaces a real one.
  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")},
                         {"aaa-new/x.txt", "x\n"},
                         {"_$tmp$_/QORrollback.log", victim + "\r\n"},
                         {"_$tmp$_/zz.txt", "last\n"}});
  Tamper("1.1.0", "_$tmp$_/zz.txt", 1000);  // bigger than the log: listed after it
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(ReadText(victim), "precious\n");
  EXPECT_NE(ws().ErrorLog().find("_$tmp$_"), std::string::npos) << ws().ErrorLog();
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(ws().LocalVersion(), "1.0.0");
  EXPECT_TRUE(ws().WaitAppStarted());

  // The same names, however the server writes them, are refused even when the version
  // is otherwise sound.
  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"_$TMP$_/QORtransaction.dat", "/\r\n"}});
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(Tree(), before) << ws().ErrorLog();
  EXPECT_EQ(ws().LocalVersion(), "1.0.0");
}

TEST_F(CrashProof, AMarkerNamingAForeignDirectoryIsNotTrusted) {
  MakeWorkstation();
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"data/old.txt", "old\n"}});
  // Someone else's directory, dressed up as a backup.
  const std::string foreign = ws().Root() + "other/$QORupdateTEMPDIR$/";
  WriteText(foreign + "app", "#!/bin/sh\necho planted\n");
  WriteText(foreign + "data/old.txt", "theirs\n");
  chmod(foreign.c_str(), 0755);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  WriteText(ws().AppDir() + "_$tmp$_/QORtransaction.dat", foreign);
  WriteText(ws().AppDir() + "_$tmp$_/QORrollback.log", ws().AppDir() + "data/old.txt\r\n");
  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"data/old.txt", "new\n"}});
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(ReadText(foreign + "app"), "#!/bin/sh\necho planted\n");
  EXPECT_EQ(ReadText(foreign + "data/old.txt"), "theirs\n");
  EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
  EXPECT_EQ(ws().ReadApp("data/old.txt"), "new\n");
  EXPECT_EQ(ws().ReadApp("app"), Workstation::AppScript("1.1.0"));

  // Nor is the backup named by the marker of a commit cut short: the actions run, nothing
  // outside is cleared.
  WriteText(ws().AppDir() + "_$tmp$_/QORactions.dat", foreign + "\r\n");
  ws().ClearStarted();
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(ReadText(foreign + "app"), "#!/bin/sh\necho planted\n");
  EXPECT_FALSE(fs::exists(ws().AppDir() + "_$tmp$_/QORactions.dat"));
  EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
  EXPECT_TRUE(ws().WaitAppStarted());
}

// A backup directory in a place others can write to: what they plant there is never
// followed, and the backup itself is private to the workstation's user.
TEST_F(CrashProof, ASharedBackupDirectoryCannotBeTurnedAgainstTheUser) {
  MakeWorkstation(true);
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"data/old.txt", "old\n"}});
  const std::string shared = ws().Root() + "backup/";
  chmod(shared.c_str(), 01777);
  const std::string victim = ws().Root() + "victim/";
  WriteText(victim + "precious.txt", "precious\n");
  WriteText(victim + "inner/deep.txt", "deep\n");
  // A stale backup with links into the victim's files.
  const std::string stale = shared + client::BackupDirName(ws().AppDir()) + "/";
  fs::create_directories(stale + "data");
  fs::create_directory_symlink(victim, stale + "linked dir");
  fs::create_symlink(victim + "precious.txt", stale + "data/linked file.txt");
  fs::create_directory_symlink(victim + "inner", stale + "data/inner");

  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"big.bin", Big()}, {"data/old.txt", "new\n"}});
  platform::Process client = StartClientUntil(DownloadingBig());
  struct stat st {};
  ASSERT_EQ(lstat(stale.c_str(), &st), 0) << "no backup while downloading";
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the backup is open to other users";
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(client.Wait(60000), platform::WaitResult::Ended);

  EXPECT_EQ(ReadText(victim + "precious.txt"), "precious\n");
  EXPECT_EQ(ReadText(victim + "inner/deep.txt"), "deep\n");
  EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
}

TEST_F(CrashProof, ABackupDirectoryOwnedByAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a directory of another user";
  MakeWorkstation();
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"data/old.txt", "old\n"}});
  const auto before = Tree();
  const std::string stale = ws().Root() + "backup/" + client::BackupDirName(ws().AppDir()) + "/";
  WriteText(stale + "theirs.txt", "theirs\n");
  ASSERT_EQ(chown(stale.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((stale + "theirs.txt").c_str(), 65534, 65534), 0);
  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"data/old.txt", "new\n"}});
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_NE(ws().ErrorLog().find("StartFTPTransaction - "), std::string::npos) << ws().ErrorLog();
  EXPECT_EQ(ReadText(stale + "theirs.txt"), "theirs\n");
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(ws().LocalVersion(), "1.0.0");
  EXPECT_TRUE(ws().WaitAppStarted());
}

// A listing that leaves out entries (a cut transfer, a server that caps listings) must not
// be installed as if it were the whole version.
TEST_F(CrashProof, AnIncompleteListingIsNotInstalled) {
  MakeWorkstation();
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"lib/lib.bin", "old lib\n"}});
  const auto before = Tree();
  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")},
                         {"lib/lib.bin", "new lib\n"},
                         {"lib/more.bin", "more\n"},
                         {"extra/sub/e.txt", "extra\n"}});
  struct Case {
    const char* name;
    std::string dir;
    ListingRule rule;
  } cases[] = {
      {"a changed file left out", "/1.1.0/update/lib/", ListingRule::Omit({"lib.bin"})},
      {"a new file left out", "/1.1.0/update/lib/", ListingRule::Omit({"more.bin"})},
      {"a subdirectory left out", "/1.1.0/update/", ListingRule::Omit({"extra"})},
      {"a deeper directory empty", "/1.1.0/update/extra/sub/", ListingRule::Lines({})},
      {"capped", "/1.1.0/update/lib/", ListingRule::Limit(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws().Server().clearListings();
    ws().Server().scriptListing(c.dir, c.rule);
    platform::DeleteFile(ws().AppDir() + "QORErrorC.log");
    ws().ClearStarted();
    ASSERT_EQ(ws().RunClient().exitCode, 0);
    EXPECT_EQ(ws().LocalVersion(), "1.0.0");
    EXPECT_EQ(Tree(), before) << ws().ErrorLog();
    EXPECT_TRUE(ws().WaitAppStarted());
    EXPECT_FALSE(fs::exists(ws().ServerHome() + "updatedcomp/1.1.0"));
  }
  ws().Server().clearListings();
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
  EXPECT_EQ(ws().ReadApp("lib/lib.bin"), "new lib\n");
}

// Clients started together: only one at a time gets past the instance wait (each holds its
// server session for its whole run, so overlapping runs show as overlapping sessions).
TEST_F(CrashProof, ClientsStartedTogetherRunOneAtATime) {
  MakeWorkstation();
  ws().NewInstallation({{"CfgUpdateRunAlways", "1"}});
  ws().Publish("1.0.0", {{"app", Workstation::AppScript("1.0.0")}});
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  ws().SetQuiet(true);
  for (int round = 0; round < 15 && ws().Server().maxConcurrentSessions() < 2; ++round) {
    std::vector<platform::Process> clients;
    for (int i = 0; i < 8; ++i) clients.push_back(ws().StartClient());
    for (auto& c : clients) ASSERT_EQ(c.Wait(60000), platform::WaitResult::Ended);
  }
  EXPECT_EQ(ws().Server().maxConcurrentSessions(), 1);
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// A kill after the commit leaves the version's actions undone: the next run carries them out.
TEST_F(KillAtEveryPoint, AnInstallKilledAnywhereEndsAsTheOldOrTheNewVersion) {
  CheckInstallKilledAnywhere();
}

// Without a transaction the version is installed the same way (no backup): a kill once the
// version file is in place leaves the actions to the next run all the same.
TEST_F(KillAtEveryPoint, WithoutATransactionAKilledRunLeavesTheActionsToTheNext) {
  PublishNewVersion();
  const std::string trace = ws().Root() + "trace.txt";
  const std::string marker = ws().AppDir() + "_$tmp$_/QORactions.dat";
  auto plainRun = [&](const std::map<std::string, std::string>& env) {
    Reset();
    ws().SetIniValue(ws().AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "FTPTransaction", "0");
    return ws().RunClientWith(env).exitCode;
  };
  fs::remove(trace);
  ASSERT_EQ(plainRun({{"QOR_TEST_KILL_TRACE", trace}}), 0);
  ASSERT_EQ(Workstation::BackupsIn(ws().Root() + "backup/"), std::vector<std::string>{}) << "a backup without a transaction";
  const std::string all = ReadText(trace);
  const auto at = all.find(" write " + marker);
  ASSERT_NE(at, std::string::npos) << all;
  const int written = std::atoi(all.substr(all.rfind('\n', at) + 1).c_str());
  // Killed at the first change after the marker: the delete list has not run yet.
  ASSERT_EQ(plainRun({{"QOR_TEST_KILL_AT", std::to_string(written + 1)}}), kKilled);
  ASSERT_TRUE(fs::exists(marker));
  ASSERT_TRUE(fs::exists(ws().AppDir() + "data/obsolete.txt"));
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_FALSE(fs::exists(ws().AppDir() + "data/obsolete.txt")) << ws().ErrorLog();
  EXPECT_FALSE(fs::exists(ws().AppDir() + "QORDelFile.rif"));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(ws().LocalVersion(), "1.1.0");
  EXPECT_TRUE(ws().WaitAppStarted());
}

TEST_F(KillAtEveryPoint, AFailingInstallKilledAnywhereInItsRollbackEndsAsTheOldVersion) {
  CheckRollbackKilledAnywhere();
}

// Its delete-all is part of the installation: killed while it deletes (keep.txt, which the
// new version does not bring), the next run puts the old version back first.
TEST_F(KillAtEveryPoint, AnInstallWithDeleteAllKilledAnywhereEndsAsTheOldOrTheNewVersion) {
  versionCfg_ = {{"CfgDeleteAllDataBeforeUpdate", "1"}};
  CheckInstallKilledAnywhere();
}

// The uninstall's steps, repeated by the next run from wherever the kill left them.
TEST_F(KillAtEveryPoint, AFullUninstallKilledAnywhereIsFinishedByTheNextRun) {
  CheckUninstallKilledAnywhere();
}

// The same workstation and version, with one change of the commit refused instead of a kill
// (the platform's QOR_TEST_FAIL hook: as if another program held the file).
using CommitFault = KillAtEveryPoint;

// A commit that fails after the version's delete-all: the rollback puts back every file and
// directory it deleted, an empty one too.
TEST_F(CommitFault, AFailedCommitPutsBackWhatDeleteAllDeleted) {
  versionCfg_ = {{"CfgDeleteAllDataBeforeUpdate", "1"}};
  PublishNewVersion();
  Reset();
  WriteText(ws().AppDir() + "user/notes.txt", "the user's own\n");
  fs::create_directories(ws().AppDir() + "user/empty");
  const auto before = Tree();
  const std::string work = ws().AppDir() + "_$tmp$_/";
  ASSERT_EQ(ws().RunClientWith({{"QOR_TEST_FAIL", "write " + work + "QORactions.dat"}}).exitCode, 0);
  EXPECT_NE(ws().ErrorLog().find("TFTPTransaction.CommitFTPTransaction - "), std::string::npos) << ws().ErrorLog();
  EXPECT_EQ(Tree(), before) << Difference(Tree(), before) << ws().ErrorLog();
  EXPECT_TRUE(fs::is_directory(ws().AppDir() + "user/empty"));
  EXPECT_EQ(ws().LocalVersion(), "1.0.0");
  EXPECT_FALSE(fs::exists(NewVersionReport())) << "reported a version that was taken back";
  EXPECT_TRUE(ws().WaitAppStarted());

  ws().ClearStarted();
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
  EXPECT_FALSE(fs::exists(ws().AppDir() + "user"));
  EXPECT_FALSE(fs::exists(ws().AppDir() + "keep.txt"));
  EXPECT_TRUE(fs::exists(NewVersionReport()));
  EXPECT_TRUE(ws().WaitAppStarted());
}

// A commit that fails has committed nothing: the version's actions (here its delete list)
// must not run, the run takes the version back and starts the old one, and the next run
// installs the version whole.
TEST_F(CommitFault, AFailedCommitRunsNoActionsAndStartsTheOldVersion) {
  const auto newTree = InstalledNewTree();
  ASSERT_FALSE(HasFailure());
  const std::string work = ws().AppDir() + "_$tmp$_/";
  const std::string output = ws().Root() + "output.txt";
  struct Case {
    std::string fail;   // the refused change
    std::string cause;  // in the run's log and its last status line
    bool markerLeft;    // the rollback cannot delete the transaction marker either
  } cases[] = {
      {"delete " + work + "QORtransaction.dat", "Cannot delete " + work + "QORtransaction.dat", true},
      {"write " + work + "QORactions.dat", "cannot write " + work + "QORactions.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    Reset();
    ws().ClearStarted();
    fs::remove(output);
    ws().CaptureOutput(output);
    ASSERT_EQ(ws().RunClientWith({{"QOR_TEST_FAIL", c.fail}}).exitCode, 0);
    ws().CaptureOutput("");
    // The old tree includes data/obsolete.txt, which the delete list removes.
    EXPECT_EQ(Tree(), oldTree_) << Difference(Tree(), oldTree_) << ws().ErrorLog();
    EXPECT_EQ(ws().LocalVersion(), "1.0.0");
    EXPECT_NE(ws().ErrorLog().find("TFTPTransaction.CommitFTPTransaction - " + c.cause), std::string::npos)
        << ws().ErrorLog();
    EXPECT_NE(ReadText(output).find("Update failed, 1.0.0 kept: " + c.cause), std::string::npos)
        << ReadText(output);
    // Nothing is left for a later run to carry out, and the backup is gone.
    EXPECT_FALSE(fs::exists(work + "QORactions.dat"));
    EXPECT_FALSE(fs::exists(work + "QORremoval.dat"));
    EXPECT_EQ(fs::exists(work + "QORtransaction.dat"), c.markerLeft);
    EXPECT_EQ(Workstation::BackupsIn(ws().Root() + "backup/"), std::vector<std::string>{});
    EXPECT_TRUE(ws().WaitAppStarted());

    ws().ClearStarted();
    ASSERT_EQ(ws().RunClient().exitCode, 0);
    EXPECT_EQ(Tree(), newTree) << Difference(Tree(), newTree) << ws().ErrorLog();
    EXPECT_EQ(ws().LocalVersion(), "1.1.0");
    EXPECT_FALSE(fs::exists(work + "QORtransaction.dat"));
    EXPECT_FALSE(fs::exists(work + "QORactions.dat"));
    EXPECT_TRUE(ws().WaitAppStarted());
  }
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// The self-update hand-over's copy, killed at each of its changes: the shortcut must always
// find a client (the old or the new one), and the updater version never claims a client
// that is not there (a new client under the old number only means one more hand-over).
TEST_F(KillAtEveryPoint, AClientReplacementKilledAnywhereLeavesAWorkingClient) {
  const std::string client = ws().AppDir() + "QORUpdateC";
  const std::string work = ws().AppDir() + "_$tmp$_/";
  const std::string oldBytes = ReadText(client);
  const std::string newBytes = oldBytes + "a newer client";
  // What DownloadMeUpdate leaves for the copy: the new client in the work directory.
  WriteText(work + "QORUpdateC", newBytes);
  fs::permissions(work + "QORUpdateC", fs::perms::owner_all);
  // The clients started afterwards only start the application, without waiting for the
  // stopped server's port.
  ws().SetIniValue(ws().AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "FTPRefusedRetries", "0");
  fs::remove_all(snapshot_);
  fs::copy(ws().AppDir(), snapshot_, fs::copy_options::recursive);
  ws().Server().stop();

  const std::string trace = ws().Root() + "trace.txt";
  int n = 1;
  for (; n < 100 && !HasFailure(); ++n) {
    SCOPED_TRACE("killed at change " + std::to_string(n));
    Reset();
    platform::StartOptions o;
    o.workingDirectory = work;
    platform::Process copy = platform::StartProcessArgs(
        {"/usr/bin/env", "QOR_TEST_KILL_AT=" + std::to_string(n), "QOR_TEST_KILL_TRACE=" + trace, work + "QORUpdateC",
         "-u", ws().AppDir(), "1"},
        o);
    ASSERT_EQ(copy.Wait(30000), platform::WaitResult::Ended);
    const bool killed = copy.ExitCode() == kKilled;
    ASSERT_TRUE(platform::FileExists(client)) << "no client left for the shortcut";
    const std::string now = ReadText(client);
    ASSERT_TRUE(now == oldBytes || now == newBytes) << "a half-written client";
    if (ws().IniValue(ws().AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater") != "0") {
      EXPECT_TRUE(now == newBytes) << "the updater version claims a client that is not there";
    }
    // (The client the copy starts inherits the kill point: it proves nothing here.)
    if (!killed) {
      EXPECT_TRUE(now == newBytes) << "the copy ended without replacing the client";
    }
    ws().ClearStarted();
    ASSERT_EQ(ws().RunClient().exitCode, 0);
    EXPECT_TRUE(ws().WaitAppStarted()) << ws().ErrorLog();
    if (!killed) break;
  }
  std::cout << "[ kill points ] client replacement: " << n - 1 << "\n";
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// The copy runs out of room while it copies the new client beside the old one (a file size
// limit stands for a full disk): the old client stays whole and is started to install the
// version itself (the updater version takes the version's value, as the installed version
// file would), and the application starts.
TEST_F(CrashProof, AFullDiskDuringTheClientReplacementKeepsTheOldClient) {
  MakeWorkstation();
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}});
  const std::string client = ws().AppDir() + "QORUpdateC";
  const std::string work = ws().AppDir() + "_$tmp$_/";
  const std::string oldBytes = ReadText(client);
  ASSERT_GT(oldBytes.size(), 300000u);
  WriteText(work + "QORUpdateC", oldBytes + "a newer client");
  fs::permissions(work + "QORUpdateC", fs::perms::owner_all);
  ws().Server().stop();
  platform::StartOptions o;
  o.workingDirectory = work;
  // Writes past 256 KB fail (the signal for it ignored, as on a disk that is full).
  platform::Process copy = platform::StartProcessArgs(
      {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 256; exec \"$0\" -u \"$1\" 1 p1", work + "QORUpdateC", ws().AppDir()}, o);
  ASSERT_EQ(copy.Wait(30000), platform::WaitResult::Ended);
  EXPECT_EQ(copy.ExitCode(), 0);
  EXPECT_TRUE(ReadText(client) == oldBytes) << "the old client is not whole";
  EXPECT_FALSE(fs::exists(work + "QORUpdateC.new"));
  EXPECT_EQ(ws().IniValue(ws().AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "1");
  EXPECT_TRUE(ws().WaitAppStarted());
  EXPECT_EQ(ws().WaitStartedArgs("p1"), "p1");
  EXPECT_NE(ws().ErrorLog().find("Neprebehol update QORUpdateC"), std::string::npos) << "in the application's log";
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// Two applications on one workstation, their backups on the same drive (tmpHDD=AUTO): A cut
// anywhere in its update, then B updates. B must neither clear A's backup nor be mixed up
// with it, and A's next run brings back its own old version (or installs the new one).
TEST_F(TwoApplicationsKilled, AnUpdateCutAnywhereSurvivesTheOtherApplicationsUpdate) {
  const int points = KillAEverywhere(false);
  std::cout << "[ kill points ] two applications, A cut, then B updates: " << points << "\n";
}

// Both cut at the same point of their updates: each application's next run takes its own
// backup only, never the other's files, connect file or version.
TEST_F(TwoApplicationsKilled, BothCutAnywhereEachGetsItsOwnVersion) {
  const int points = KillAEverywhere(true);
  std::cout << "[ kill points ] two applications, both cut: " << points << "\n";
}

// An older client kept every application's backup in one shared $QORupdateTEMPDIR$. Its
// markers, found after the upgrade, are followed only into a backup that provably is this
// application's: one that still holds a file of the application itself (a hard link made of
// a file the update left in place). Another application's backup, even under this
// application's own name, is never restored from and never removed.
TEST_F(CrashProof, ABackupIsRestoredOrRemovedOnlyWhenItIsProvablyThisApplications) {
  struct Case {
    const char* name;
    const char* marker;  // in the work directory, naming the backup
    bool own;            // the backup holds this application's files
    bool ownName;        // under this application's name, its owner file naming another
  } cases[] = {
      {"an older client's interrupted update, this application's backup", "QORtransaction.dat", true, false},
      {"an older client's interrupted update, another application's backup", "QORtransaction.dat", false, false},
      {"an older client's committed update, this application's backup", "QORremoval.dat", true, false},
      {"an older client's committed update, another application's live backup", "QORremoval.dat", false, false},
      {"another application's backup under this application's name", "QORtransaction.dat", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeWorkstation();
    InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"keep.txt", "kept\n"}, {"data/a.txt", "a 1.0.0\n"}});
    const auto before = Tree();
    const std::string backup =
        ws().BackupDir() + (c.ownName ? client::BackupDirName(ws().AppDir()) : "$QORupdateTEMPDIR$") + "/";
    const std::string theirs = "#!/bin/sh\n# the other application\n";
    fs::create_directories(backup + "data");
    fs::permissions(backup, fs::perms::owner_all, fs::perm_options::replace);
    if (c.own) {
      fs::create_hard_link(ws().AppDir() + "keep.txt", backup + "keep.txt");
      WriteText(backup + "app", Workstation::AppScript("1.0.0"));
      fs::permissions(backup + "app", fs::perms::owner_all, fs::perm_options::replace);
      WriteText(backup + "data/a.txt", "a 1.0.0\n");
    } else {
      WriteText(backup + "app", theirs);
      WriteText(backup + "keep.txt", "theirs\n");
      WriteText(backup + "data/a.txt", "theirs\n");
    }
    if (c.ownName) WriteText(backup + "_$tmp$_/QORowner.dat", ws().Root() + "other/app/\r\n");
    const bool rollback = std::string(c.marker) == "QORtransaction.dat";
    if (rollback) {
      // The update was cut with two files replaced.
      WriteText(ws().AppDir() + "app", Workstation::AppScript("1.1.0"));
      WriteText(ws().AppDir() + "data/a.txt", "a 1.1.0\n");
    }
    WriteText(ws().AppDir() + "_$tmp$_/" + c.marker, backup + "\r\n");

    ASSERT_EQ(ws().RunClient().exitCode, 0);
    EXPECT_TRUE(ws().WaitAppStarted()) << ws().ErrorLog();
    EXPECT_FALSE(fs::exists(ws().AppDir() + "_$tmp$_/" + c.marker));
    EXPECT_EQ(fs::exists(backup), !c.own) << ws().ErrorLog();
    if (c.own) {
      EXPECT_EQ(Tree(), before) << Difference(Tree(), before) << ws().ErrorLog();
      continue;
    }
    // Left as it was, and nothing of it in the application.
    EXPECT_EQ(ReadText(backup + "app"), theirs);
    EXPECT_EQ(ReadText(backup + "data/a.txt"), "theirs\n");
    EXPECT_EQ(ws().ReadApp("keep.txt"), "kept\n");
    EXPECT_EQ(ws().ReadApp("app"), Workstation::AppScript(rollback ? "1.1.0" : "1.0.0"));
    EXPECT_EQ(ws().ReadApp("data/a.txt"), rollback ? "a 1.1.0\n" : "a 1.0.0\n");
    EXPECT_NE(ws().ErrorLog().find("is not proven to be"), std::string::npos) << ws().ErrorLog();
    EXPECT_EQ(ws().LocalVersion(), "1.0.0");
  }
}

// A cut in the middle of a write leaves its temporary file beside the target. The next run
// removes those of the client's own files (beside the connect file, the version file, the
// computer record, in the work directory) and, once it writes its shortcut again, the
// shortcut's on the Desktop; nobody else's, no link, nothing that is not such a name.
TEST_F(CrashProof, WhatACutWriteLeftBehindIsRemoved) {
  MakeWorkstation();
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}});
  const std::string left = ".~qor~Ab12Cd";
  const std::string desktop = platform::IncludeTrailingDelim(platform::ShellFolder("Desktop"));
  const std::string work = ws().AppDir() + "_$tmp$_/";
  const std::vector<std::string> ours = {ws().AppDir() + "UpdateConnect.ini" + left,
                                         ws().AppDir() + "QORversion.ver" + left,
                                         ws().AppDir() + "QORCompGUID.ini" + left,
                                         work + "QORtransaction.dat" + left,
                                         work + "QORcrc32.cache" + left,
                                         desktop + "My App.lnk" + left};
  const std::vector<std::string> others = {ws().AppDir() + "notes.~qor~", desktop + "Other App.lnk" + left,
                                           ws().AppDir() + "data/inner.txt" + left};
  for (const std::string& path : ours) WriteText(path, "cut short");
  for (const std::string& path : others) WriteText(path, "someone else's");
  const std::string victim = ws().Root() + "victim.txt";
  WriteText(victim, "precious\n");
  const std::string link = ws().AppDir() + "QORversion.ver.~qor~Link00";
  fs::create_symlink(victim, link);

  ws().Publish("1.1.0",
               {{"app", Workstation::AppScript("1.1.0")},
                {"QORIconConf.ini", "[{1}]\r\nLNK_NAME=My App\r\nLNK_TARGET=\\app\r\nLNK_POSITION_DESKTOP=1\r\n"}},
               WithCfg({{"CfgCreateIconToLocalComputer", "1"}}));
  ASSERT_EQ(ws().RunClient().exitCode, 0);
  EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
  EXPECT_TRUE(platform::FileExists(desktop + "My App.lnk"));
  for (const std::string& path : ours) EXPECT_FALSE(fs::exists(path)) << path;
  for (const std::string& path : others) EXPECT_EQ(ReadText(path), "someone else's") << path;
  EXPECT_TRUE(platform::IsLink(link));
  EXPECT_EQ(ReadText(victim), "precious\n");
}

// The drives are looked at (with a probe that leaves nothing) only when AUTO sends the
// backup to the freest one, and only for an update: a run with tmpHDD set never touches
// them. The probe file an earlier client's cut left in a drive's root goes then.
TEST_F(CrashProof, DrivesAreProbedOnlyWhenTheBackupGoesToTheFreestDrive) {
  MakeWorkstation();
  InstallFirstVersion({{"app", Workstation::AppScript("1.0.0")}, {"data/a.txt", "a 1.0.0\n"}});
  const std::string drive = ws().Root() + "drive/";
  // (The declared drives replace the machine's: tmpHDD's needs one too, which AUTO never takes.)
  WriteText(ws().MachineRoot() + "drives.ini",
            "[" + drive + "]\ntype=fixed\n[" + ws().BackupDir() + "]\ntype=remote\n");
  const std::string probe = drive + "RWtestRW.$$$";
  WriteText(probe, "");
  const std::string trace = ws().Root() + "trace.txt";
  // The lines of the trace that name the drive, but a deletion of the leftover probe.
  auto driveChanges = [&] {
    std::string found;
    for (const std::string& line : SplitText(ReadText(trace), '\n'))
      if (line.find(drive) != std::string::npos && line.find(" delete " + probe) == std::string::npos)
        found += line + "\n";
    return found;
  };

  ws().Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"data/a.txt", "a 1.1.0\n"}});
  ASSERT_EQ(ws().RunClientWith({{"QOR_TEST_KILL_TRACE", trace}}).exitCode, 0);
  EXPECT_EQ(ws().LocalVersion(), "1.1.0") << ws().ErrorLog();
  EXPECT_EQ(driveChanges(), "");
  EXPECT_TRUE(platform::FileExists(probe)) << "a drive was looked at with tmpHDD set";

  const std::map<std::string, std::string> autoBackup = {{"tmpHDD", "AUTO"}};
  ws().SetIniValue(ws().AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "tmpHDD", "AUTO");
  ws().Publish("1.2.0", {{"app", Workstation::AppScript("1.2.0")}, {"data/a.txt", "a 1.2.0\n"}}, WithCfg(autoBackup));
  fs::remove(trace);
  ASSERT_EQ(ws().RunClientWith({{"QOR_TEST_KILL_TRACE", trace}}).exitCode, 0);
  EXPECT_EQ(ws().LocalVersion(), "1.2.0") << ws().ErrorLog();
  EXPECT_FALSE(platform::FileExists(probe));
  EXPECT_EQ(driveChanges().find("RWtestRW"), std::string::npos) << driveChanges();
  EXPECT_NE(driveChanges().find(drive + client::BackupDirName(ws().AppDir())), std::string::npos)
      << "the backup did not go to the drive\n" << driveChanges();
  EXPECT_EQ(Workstation::BackupsIn(drive), std::vector<std::string>{});
}

}  // namespace
}  // namespace qor::test
