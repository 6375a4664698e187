// Installing versions end to end: QORUpdateC against a real FTP server, with faults that must
// leave the application directory as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <set>

#include "client/journal.h"
#include "common/crc32.h"
#include "common/file_lists.h"
#include "common/logging.h"
#include "common/ini.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// What a run may change besides the application's own files.
const std::vector<std::string> kBookkeeping = {"_$tmp$_", "QORErrorC.log", "started.txt"};

std::map<std::string, std::string> VersionFiles(const std::string& v) {
  return {{"app", Workstation::AppScript(v)},
          {"data/settings.txt", "settings of " + v + "\n"},
          {"data/deep/level/readme.txt", "deep file " + v + "\n"},
          {"lib/lib.bin", std::string(100000, static_cast<char>('a' + v.back() % 20))}};
}

class ClientInstall : public ::testing::Test {
 protected:
  Workstation ws;

  std::string Cfg() const { return ws.AppDir() + "UpdateConnect.ini"; }
  std::string LocalVersion() const { return ws.LocalVersion(); }
  std::string Guid() const {
    return ws.IniValue(ws.AppDir() + "QORCompGUID.ini", "CompIndentGUIDSection", "ComputerGUID");
  }
  // A workstation that has taken 1.0.0 through the client itself.
  void InstallFirstVersion() {
    ws.NewInstallation();
    ws.Publish("1.0.0", VersionFiles("1.0.0"));
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_EQ(LocalVersion(), "1.0.0") << ws.ErrorLog();
    ws.ClearStarted();
  }
  // Every file matches its entry of the version's checksum list.
  void ExpectMatchesCrcList(const std::string& version) {
    std::vector<std::string> list;
    ASSERT_TRUE(LoadCRC32File(ws.ServerHome() + version + "/update/", list));
    int files = 0;
    for (const std::string& entry : list) {
      const auto bar = entry.find('|');
      const std::string rel = entry.substr(bar + 1);
      const std::string local = ws.AppDir() + platform::NativePath(rel).substr(1);
      if (fs::is_directory(local)) continue;
      if (rel == "\\QORversion.ver" || rel == "\\UpdateConnect.ini") continue;  // rewritten by the client
      ASSERT_TRUE(platform::FileExists(local)) << rel;
      EXPECT_EQ("$" + Hex8(FileCRC32(local).crc), entry.substr(0, bar)) << rel;
      ++files;
    }
    EXPECT_GE(files, 4);
  }
};

TEST_F(ClientInstall, NewInstallationTakesTheFirstVersionAndStartsIt) {
  ws.NewInstallation();
  ws.Publish("1.0.0", VersionFiles("1.0.0"));
  ASSERT_EQ(ws.RunClient({"p1", "p2"}).exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws.ErrorLog();
  ASSERT_TRUE(ws.WaitAppStarted()) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("p1 p2"), "p1 p2");
  EXPECT_EQ(ws.CountWitness("msgbox.log", "Error load run file name."), 0);
}

// The connect file holds the scrambled FTP password: each version's copy, which arrives with
// the directory's default permissions, ends readable by its owner alone.
TEST_F(ClientInstall, TheInstalledConnectFileIsTheOwnersAlone) {
  using fs::perms;
  const perms others = perms::group_all | perms::others_all;
  ws.NewInstallation();
  for (const char* version : {"1.0.0", "1.1.0"}) {
    // As a copy by hand, or an older bundle, leaves it.
    fs::permissions(Cfg(), perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
                               perms::others_read);
    ws.Publish(version, VersionFiles(version));
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_EQ(LocalVersion(), version) << ws.ErrorLog();
    EXPECT_EQ(fs::status(Cfg()).permissions() & others, perms::none) << version;
    EXPECT_NE(fs::status(Cfg()).permissions() & perms::owner_read, perms::none) << version;
  }
}

TEST_F(ClientInstall, NewInstallationWithoutPublishedVersionReportsTheMissingRunFile) {
  ws.NewInstallation();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(ws.CountWitness("msgbox.log", "Error load run file name."), 1);
  EXPECT_NE(ws.ErrorLog().find("ERROR: Get latest dir operation fail."), std::string::npos);
}

// A workstation without QORversion.ver (never copied, or lost) is a new installation at
// version 0.0.0: it asks the server, and only a server without a version leaves it without
// its run file.
TEST(ClientInstallWithoutVersionFile, AsksTheServerAsANewInstallation) {
  struct Case {
    const char* name;
    bool published;
  } cases[] = {{"a version on the server", true}, {"nothing published yet", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workstation ws;
    ws.WriteConnectFile();
    ASSERT_FALSE(platform::FileExists(ws.AppDir() + "QORversion.ver"));
    if (c.published) ws.Publish("1.0.0", VersionFiles("1.0.0"));
    ASSERT_EQ(ws.RunClient({"p"}).exitCode, 0);
    if (c.published) {
      EXPECT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
      EXPECT_EQ(ws.WaitStartedArgs("p"), "p");
      EXPECT_EQ(ws.CountWitness("msgbox.log", "Error load run file name."), 0);
    } else {
      EXPECT_NE(ws.ErrorLog().find("ERROR: Get latest dir operation fail."), std::string::npos) << ws.ErrorLog();
      EXPECT_EQ(ws.CountWitness("msgbox.log", "Error load run file name."), 1);
    }
  }
}

TEST_F(ClientInstall, VersionWithSubdirectoriesIsInstalledAndReported) {
  InstallFirstVersion();
  auto files = VersionFiles("1.1.0");
  files["new dir/with blank.txt"] = "blank in names\n";
  ws.Publish("1.1.0", files);
  ws.SetIniValue(Cfg(), "UPDATE-CFG", "CfgUrgentUpdate", "1");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.1.0") << ws.ErrorLog();
  ExpectMatchesCrcList("1.1.0");
  EXPECT_EQ(ws.ReadApp("new dir/with blank.txt"), "blank in names\n");
  EXPECT_TRUE(ws.WaitAppStarted());

  // The version file came last: no file of the version is newer than it.
  const auto verTime = fs::last_write_time(ws.AppDir() + "QORversion.ver");
  for (const auto& [rel, content] : files)
    EXPECT_LE(fs::last_write_time(ws.AppDir() + rel), verTime) << rel;

  const std::string report = ws.ServerHome() + "updatedcomp/1.1.0/" + Guid();
  ASSERT_TRUE(platform::FileExists(report));
  IniFile rep(report);
  EXPECT_EQ(rep.Keys("REPORT-DATA").size(), 4u);
  for (const auto& key : {"RepComputerName", "RepComputerIPAddr", "RepComputerMACAddr", "RepUpdateDateTime"})
    EXPECT_NE(rep.ReadString("REPORT-DATA", key, ""), "") << key;
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + Guid()));
  EXPECT_EQ(ws.IniValue(Cfg(), "UPDATE-CFG", "CfgUrgentUpdate"), "0");
  EXPECT_EQ(ws.IniValue(Cfg(), "UPDATE-CFG", "CfgDateLastUpdate"), platform::FormatShortDate(platform::Today()));
  // The backup is gone after the commit.
  EXPECT_EQ(Workstation::BackupsIn(ws.Root() + "backup/"), std::vector<std::string>{});
}

// What the server was asked for: the commands of one kind, their arguments.
std::vector<std::string> Commands(Workstation& ws, const std::string& verb) {
  std::vector<std::string> out;
  for (const std::string& c : ws.Server().commands())
    if (c.rfind(verb + " ", 0) == 0) out.push_back(c.substr(verb.size() + 1));
  return out;
}

bool Fetched(Workstation& ws, const std::string& version, const std::string& rel) {
  const auto retr = Commands(ws, "RETR");
  return std::find(retr.begin(), retr.end(), "/" + version + "/update/" + rel) != retr.end();
}

// Lines of the client's change trace (platform kill points) that name a path ending in rel.
int TraceLinesNaming(const std::string& trace, const std::string& rel) {
  int n = 0;
  for (const std::string& line : SplitText(ReadText(trace), '\n'))
    n += line.size() >= rel.size() && line.compare(line.size() - rel.size(), rel.size(), rel) == 0;
  return n;
}

std::uintmax_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// 1.1.0 keeps lib/lib.bin as 1.0.0 had it; settings.txt and readme.txt keep their sizes but
// not their contents.
TEST_F(ClientInstall, UnchangedFilesAreNeitherDownloadedNorBackedUp) {
  InstallFirstVersion();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  ASSERT_EQ(ReadText(ws.ServerHome() + "1.1.0/update/lib/lib.bin"), ws.ReadApp("lib/lib.bin"));
  ASSERT_EQ(ws.ReadApp("data/settings.txt").size(), VersionFiles("1.1.0")["data/settings.txt"].size());
  const auto libInode = Inode(ws.AppDir() + "lib/lib.bin");
  ws.Server().clearCommands();
  const std::string trace = ws.Root() + "trace.txt";
  const std::string out = ws.Root() + "out.txt";
  ws.CaptureOutput(out);
  ASSERT_EQ(ws.RunClientWith({{"QOR_TEST_KILL_TRACE", trace}}).exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.1.0") << ws.ErrorLog();
  ExpectMatchesCrcList("1.1.0");

  EXPECT_FALSE(Fetched(ws, "1.1.0", "lib/lib.bin"));
  EXPECT_EQ(TraceLinesNaming(trace, "/lib/lib.bin"), 0) << "the unchanged file was backed up or replaced";
  EXPECT_EQ(Inode(ws.AppDir() + "lib/lib.bin"), libInode);
  for (const char* changed : {"app", "data/settings.txt", "data/deep/level/readme.txt"}) {
    SCOPED_TRACE(changed);
    EXPECT_TRUE(Fetched(ws, "1.1.0", changed));
    EXPECT_GE(TraceLinesNaming(trace, client::BackupDirName(ws.AppDir()) + "/" + changed), 1) << "not backed up";
  }
  EXPECT_NE(ReadText(out).find("Unchanged files, not downloaded: 1 of "), std::string::npos) << ReadText(out);
  // The backup goes once the application has started, and before the client ends.
  const std::size_t started = ReadText(out).find("Running updated application");
  const std::size_t removed = ReadText(out).find("Delete rollnack info");
  EXPECT_TRUE(started != std::string::npos && removed != std::string::npos && started < removed) << ReadText(out);
  EXPECT_EQ(Workstation::BackupsIn(ws.Root() + "backup/"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(ws.AppDir() + "_$tmp$_/QORremoval.dat"));
  // The listings gave every size: only the latest file (its directory is never listed)
  // costs a SIZE round-trip, not the version's files nor the version and connect files.
  EXPECT_EQ(Commands(ws, "SIZE"), std::vector<std::string>{"/latest"});
  // Each directory of the version is listed once: the listing that found the version file
  // also plans the install.
  auto lists = Commands(ws, "LIST");
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ(lists, (std::vector<std::string>{"/1.1.0/update", "/1.1.0/update/data", "/1.1.0/update/data/deep",
                                             "/1.1.0/update/data/deep/level", "/1.1.0/update/lib"}));

  // A local copy of the right size whose bytes differ is not what the version holds.
  ws.Publish("1.2.0", VersionFiles("1.1.0"));
  std::string damaged = ws.ReadApp("lib/lib.bin");
  damaged[5000] ^= 1;
  WriteText(ws.AppDir() + "lib/lib.bin", damaged);
  ws.Server().clearCommands();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.2.0") << ws.ErrorLog();
  EXPECT_TRUE(Fetched(ws, "1.2.0", "lib/lib.bin"));
  EXPECT_FALSE(Fetched(ws, "1.2.0", "data/settings.txt"));
  ExpectMatchesCrcList("1.2.0");
}

// A version of many files comes over two connections, never more; a server that allows an
// address one connection gets it over that one.
TEST_F(ClientInstall, ManyFilesComeOverAtMostTwoConnections) {
  InstallFirstVersion();
  struct Case {
    const char* perAddress;  // the server's limit ("": none)
    int sessions;
  };
  int minor = 1;
  for (const Case& c : {Case{"", 2}, Case{"1", 1}}) {
    SCOPED_TRACE(std::string("connections per address: ") + c.perAddress);
    setenv("QOR_TEST_FTP_MAX_CONS_PER_IP", c.perAddress, 1);
    ws.Server().restart();  // (also counts sessions from zero)
    unsetenv("QOR_TEST_FTP_MAX_CONS_PER_IP");
    const std::string version = "1.1." + std::to_string(minor++);
    auto files = VersionFiles(version);
    for (int i = 0; i < 12; ++i) files["many/f" + std::to_string(i) + ".txt"] = version + " file " + std::to_string(i) + "\n";
    ws.Publish(version, files);
    ws.Server().clearCommands();
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    EXPECT_EQ(LocalVersion(), version) << ws.ErrorLog();
    ExpectMatchesCrcList(version);
    // Each file once: over one connection or the other, never both.
    const auto retr = Commands(ws, "RETR");
    for (const auto& [rel, content] : files)
      EXPECT_EQ(std::count(retr.begin(), retr.end(), "/" + version + "/update/" + rel), 1) << rel;
    EXPECT_EQ(ws.Server().maxConcurrentSessions(), c.sessions);
    EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
  }
}

// In debug mode both connections write the FTP trace: whole lines, the second connection's
// marked, each file's RETR once, the password never.
TEST_F(ClientInstall, DebugTraceShowsBothConnections) {
  InstallFirstVersion();
  ws.WriteConnectFile({{"LOGDebugMode", "1"}});
  const std::string version = "1.1.1";  // every file differs from 1.0.0's
  auto files = VersionFiles(version);
  for (int i = 0; i < 12; ++i) files["many/f" + std::to_string(i) + ".txt"] = "file " + std::to_string(i) + "\n";
  ws.Publish(version, files);
  ws.Server().clearCommands();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), version) << ws.ErrorLog();

  const std::string mark = kSecondConnectionTraceMark;
  const std::regex whole(R"(\S+ \S+ (Sent|Recv|Stat): .*)");  // time stamp, kind, text
  std::vector<std::string> retrMain, retrSecond;
  int passMain = 0, passSecond = 0;
  const std::string trace = ws.ReadApp("_QORDebugFile.log");
  EXPECT_EQ(trace.find(ws.Server().password()), std::string::npos);
  for (std::string line : SplitText(trace, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const bool second = line.rfind(mark, 0) == 0;
    EXPECT_TRUE(std::regex_match(second ? line.substr(mark.size()) : line, whole)) << line;
    const auto retr = line.find(" Sent: RETR ");
    if (retr != std::string::npos) (second ? retrSecond : retrMain).push_back(line.substr(retr + 12));
    if (line.find(" Sent: PASS ") != std::string::npos) ++(second ? passSecond : passMain);
  }
  EXPECT_GE(passMain, 1);
  EXPECT_EQ(passSecond, 1);
  EXPECT_GE(retrSecond.size(), 4u);
  EXPECT_GE(retrMain.size(), 4u);
  // The trace holds what the server was asked, each of the version's files once.
  std::vector<std::string> traced = retrMain;
  traced.insert(traced.end(), retrSecond.begin(), retrSecond.end());
  std::vector<std::string> asked = Commands(ws, "RETR");
  std::sort(traced.begin(), traced.end());
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(traced, asked);
  for (const auto& [rel, content] : files)
    EXPECT_EQ(std::count(traced.begin(), traced.end(), "/" + version + "/update/" + rel), 1) << rel;
}

// A large file's checksum is kept in the work directory with the file's stamp: a later run
// believes it while the stamp is the same, and reads a file whose bytes changed since (even
// one given back its old modification time) again.
TEST_F(ClientInstall, ALargeFilesKeptChecksumHoldsOnlyWhileTheFileIsUntouched) {
  std::string big(1536 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  auto files = VersionFiles("1.0.0");
  files["big.bin"] = big;
  ws.NewInstallation();
  ws.Publish("1.0.0", files);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.0") << ws.ErrorLog();
  const std::string local = ws.AppDir() + "big.bin";
  const std::string cache = ws.AppDir() + "_$tmp$_/QORcrc32.cache";
  const auto stamp = [&] { return platform::FileStamp(local).value_or("none"); };
  EXPECT_NE(ReadText(cache).find(Hex8(FileCRC32(local).crc) + "|" + stamp() + "|" + local + "\n"), std::string::npos)
      << ReadText(cache);

  const struct {
    const char* what;
    std::function<void()> prepare;
    bool fetched;
  } cases[] = {
      {"untouched", [] {}, false},
      {"kept checksum differs from the list: believed",
       [&] { WriteText(cache, "00000000|" + stamp() + "|" + local + "\n"); }, true},
      {"kept checksum of another stamp: not believed",
       [&] { WriteText(cache, "00000000|1:2:3|" + local + "\n"); }, false},
      {"damaged lines: not believed",
       [&] { WriteText(cache, "garbage\nZZZZZZZZ|" + stamp() + "|" + local + "\n00000000|" + stamp() + "\n"); }, false},
      {"same size, other bytes, old modification time",
       [&] {
         const auto modified = fs::last_write_time(local);
         std::string other = big;
         other[4321] ^= 1;
         WriteText(local, other);
         fs::last_write_time(local, modified);
       },
       true},
  };
  int minor = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string version = "1.1." + std::to_string(minor++);
    files["app"] = Workstation::AppScript(version);
    ws.Publish(version, files);
    c.prepare();
    ws.Server().clearCommands();
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    EXPECT_EQ(LocalVersion(), version) << ws.ErrorLog();
    EXPECT_EQ(Fetched(ws, version, "big.bin"), c.fetched);
    EXPECT_TRUE(ws.ReadApp("big.bin") == big);
  }
}

// A version without a checksum list cannot tell unchanged files: everything is fetched.
TEST_F(ClientInstall, WithoutChecksumListEveryFileIsDownloaded) {
  InstallFirstVersion();
  ws.Publish("1.1.0", VersionFiles("1.1.0"), NoCrcList());
  ws.Server().clearCommands();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.1.0") << ws.ErrorLog();
  for (const auto& [rel, content] : VersionFiles("1.1.0")) EXPECT_TRUE(Fetched(ws, "1.1.0", rel)) << rel;
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + "QORcrc32.log"));
}

// A failure late in a version that leaves some files unchanged: the rollback puts back the
// files that changed and never touches the others.
TEST_F(ClientInstall, RollbackOfAPartlyUnchangedVersionRestoresOnlyWhatChanged) {
  InstallFirstVersion();
  const auto before = Workstation::TreeHashes(ws.AppDir(), kBookkeeping);
  const auto libInode = Inode(ws.AppDir() + "lib/lib.bin");
  auto files = VersionFiles("1.1.0");
  files["new/added.txt"] = "added\n";
  ws.Publish("1.1.0", files);
  // The walk's last file: everything else is in place when its check fails.
  WriteText(ws.ServerHome() + "1.1.0/update/data/deep/level/readme.txt", "tampered\n");
  const std::string trace = ws.Root() + "trace.txt";
  ASSERT_EQ(ws.RunClientWith({{"QOR_TEST_KILL_TRACE", trace}}).exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("Invalid CRC32 for file "), std::string::npos) << ws.ErrorLog();
  EXPECT_EQ(Workstation::TreeHashes(ws.AppDir(), kBookkeeping), before);
  EXPECT_EQ(LocalVersion(), "1.0.0");
  EXPECT_TRUE(Fetched(ws, "1.1.0", "data/settings.txt"));
  EXPECT_EQ(TraceLinesNaming(trace, "/lib/lib.bin"), 0) << "the unchanged file was touched";
  EXPECT_EQ(Inode(ws.AppDir() + "lib/lib.bin"), libInode);
  EXPECT_FALSE(fs::exists(ws.AppDir() + "new"));
  EXPECT_TRUE(ws.WaitAppStarted());
}

TEST_F(ClientInstall, EachWindowsFamilyTakesOnlyItsOwnListener) {
  struct Case {
    const char* os;
    bool service, background;
  } cases[] = {{"nt:5.1.2600:Service Pack 2", true, false}, {"9x:4.10.2222:A", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os);
    setenv("QOR_OS", c.os, 1);
    Workstation w;
    w.NewInstallation();
    auto files = VersionFiles("1.0.0");
    files["QORUpdateNsvr"] = "service listener";
    files["QORUpdateN"] = "background listener";
    w.Publish("1.0.0", files);
    ASSERT_EQ(w.RunClient().exitCode, 0);
    EXPECT_EQ(platform::FileExists(w.AppDir() + "QORUpdateNsvr"), c.service) << w.ErrorLog();
    EXPECT_EQ(platform::FileExists(w.AppDir() + "QORUpdateN"), c.background);
    unsetenv("QOR_OS");
  }
}

TEST_F(ClientInstall, ReadmeIsOpenedOnlyWhenTheVersionBringsIt) {
  ws.NewInstallation();
  auto files = VersionFiles("1.0.0");
  files["readme.txt"] = "what is new\n";
  ws.Publish("1.0.0", files, WithCfg({{"CfgShowReadmeFileAfterUpdate", "readme.txt"}}));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(ws.CountWitness("shell-open.log", ws.AppDir() + "readme.txt"), 1) << ws.Witness("shell-open.log");
  ws.Publish("1.0.1", VersionFiles("1.0.1"), WithCfg({{"CfgShowReadmeFileAfterUpdate", "missing.txt"}}));
  platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.1");
  EXPECT_EQ(ws.CountWitness("shell-open.log", "missing.txt"), 0);
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
}

TEST_F(ClientInstall, VersionWithoutConnectFileEndsWithoutStartingTheApplication) {
  InstallFirstVersion();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  fs::remove(ws.ServerHome() + "1.1.0/update/UpdateConnect.ini");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("Error load configuration. - "), std::string::npos) << ws.ErrorLog();
  EXPECT_FALSE(ws.AppStarted());
  EXPECT_EQ(LocalVersion(), "1.0.0");
}

TEST_F(ClientInstall, NewClientIsHandedOverAndThenInstallsTheVersion) {
  InstallFirstVersion();
  auto files = VersionFiles("1.1.0");
  files["QORUpdateC"] = ReadText(Workstation::ClientBinary());
  PublishOptions o;
  o.updaterVersion = 1;
  ws.Publish("1.1.0", files, o);
  ASSERT_EQ(ws.RunClient({"p1", "p 2"}).exitCode, 0);
  // The old client ends at once; its copy and then the new client finish the work.
  for (int i = 0; i < 3000 && !(LocalVersion() == "1.1.0" && ws.AppStarted()); ++i) platform::SleepMs(10);
  EXPECT_EQ(LocalVersion(), "1.1.0") << ws.ErrorLog();
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "1");
  ASSERT_TRUE(ws.WaitAppStarted());
  EXPECT_EQ(ws.WaitStartedArgs("p1 p 2"), "p1 p 2") << "the application's parameters survive the hand-over";
  EXPECT_TRUE(fs::exists(ws.ServerHome() + "updatedcomp/1.1.0/" + Guid()));
  // The hand-over really ran: the new client was fetched into the work directory and its
  // copy ran there (with a work directory of its own).
  EXPECT_TRUE(platform::FileExists(ws.AppDir() + "_$tmp$_/QORUpdateC"));
  EXPECT_TRUE(platform::DirectoryExists(ws.AppDir() + "_$tmp$_/_$tmp$_"));
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
}

TEST_F(ClientInstall, NewClientAnnouncedButMissingStartsTheApplicationUnchanged) {
  InstallFirstVersion();
  PublishOptions o;
  o.updaterVersion = 1;
  ws.Publish("1.1.0", VersionFiles("1.1.0"), o);
  ASSERT_EQ(ws.RunClient({"x"}).exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("TUpdate.DownloadMeUpdate - QORUpdateC not found in ftp."), std::string::npos)
      << ws.ErrorLog();
  EXPECT_NE(ws.ErrorLog().find("ERROR: Download me update fail."), std::string::npos);
  EXPECT_EQ(LocalVersion(), "1.0.0");
  EXPECT_EQ(ws.WaitStartedArgs("x"), "x");
}

// A fault during the installation: the application directory stays byte for byte as it
// was, the old version number stays, and the next run (fault removed) installs the version.
struct Fault {
  const char* name;
  std::function<void(Workstation&)> inject;
  std::function<void(Workstation&)> remove;
  const char* logged;
};

const std::string kBigFile = "lib/big.bin";

void HoldOpen(Workstation& ws, platform::Process* holder, const std::string& rel) {
  *holder = platform::StartProcessArgs({"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 60", ws.AppDir() + rel});
  for (int i = 0; i < 300 && !platform::IsFileInUse(ws.AppDir() + rel); ++i) platform::SleepMs(10);
}

TEST_F(ClientInstall, FaultsRollBackToTheOldTree) {
  platform::Process holder;
  std::uint64_t lockableSize = 0;
  const Fault faults[] = {
      {"crc differs",
       [](Workstation& w) { WriteText(w.ServerHome() + "1.1.0/update/data/settings.txt", "tampered\n"); },
       [](Workstation& w) { w.Publish("1.1.0", VersionFiles("1.1.0")); }, "Invalid CRC32 for file "},
      {"file missing from the list",
       [](Workstation& w) { WriteText(w.ServerHome() + "1.1.0/update/data/zz-extra.txt", "x"); },
       [](Workstation& w) { fs::remove(w.ServerHome() + "1.1.0/update/data/zz-extra.txt"); },
       "is excrescent in ftp."},
      {"old file cannot be deleted",
       [&holder](Workstation& w) { HoldOpen(w, &holder, "data/settings.txt"); },
       [&holder](Workstation&) { holder.Kill(); holder.Wait(5000); },
       "Cannot delete file before download from ftp server. "},
      {"not enough free space for the backup",
       [&lockableSize](Workstation& w) {
         // Size of what the backup will copy: the lockable files, without the running client.
         std::vector<std::string> list;
         std::uint64_t total = 0;
         ASSERT_TRUE(FillFileList(w.AppDir(), "*.*", list, true, total));
         lockableSize = total - fs::file_size(w.AppDir() + "QORUpdateC");
         WriteText(w.MachineRoot() + "drives.ini",
                   "[" + w.Root() + "backup]\ntype=fixed\nfree=" +
                       std::to_string(lockableSize + 20000000 - 1) + "\n");
       },
       [](Workstation& w) { fs::remove(w.MachineRoot() + "drives.ini"); }, "Low disk space. Disk: "},
  };
  InstallFirstVersion();
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    ws.Publish("1.1.0", VersionFiles("1.1.0"));
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
    f.inject(ws);
    const auto before = Workstation::TreeHashes(ws.AppDir(), kBookkeeping);
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    EXPECT_NE(ws.ErrorLog().find(f.logged), std::string::npos) << ws.ErrorLog();
    EXPECT_EQ(Workstation::TreeHashes(ws.AppDir(), kBookkeeping), before);
    EXPECT_EQ(LocalVersion(), "1.0.0");
    EXPECT_TRUE(ws.WaitAppStarted()) << "a rolled-back update still starts the application";
    EXPECT_FALSE(fs::exists(ws.ServerHome() + "updatedcomp/1.1.0"));
    f.remove(ws);
    ws.ClearStarted();
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    EXPECT_EQ(LocalVersion(), "1.1.0") << ws.ErrorLog();
    ExpectMatchesCrcList("1.1.0");
    // Back to 1.0.0 for the next fault: a workstation only moves forward, so republish, and
    // put back the files of 1.0.0 (unchanged files would not be replaced at all).
    fs::remove_all(ws.ServerHome() + "1.1.0");
    fs::remove_all(ws.ServerHome() + "updatedcomp");
    ws.Publish("1.0.0", VersionFiles("1.0.0"));
    for (const auto& [rel, content] : VersionFiles("1.0.0")) WriteText(ws.AppDir() + rel, content);
    fs::copy_file(ws.ServerHome() + "1.0.0/update/QORversion.ver", ws.AppDir() + "QORversion.ver",
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(LocalVersion(), "1.0.0");
    ws.ClearStarted();
  }
}

TEST_F(ClientInstall, BackupStartsWithExactlyTheNeededFreeSpace) {
  InstallFirstVersion();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  std::vector<std::string> list;
  std::uint64_t total = 0;
  ASSERT_TRUE(FillFileList(ws.AppDir(), "*.*", list, true, total));
  const std::uint64_t s = total - fs::file_size(ws.AppDir() + "QORUpdateC");
  WriteText(ws.MachineRoot() + "drives.ini",
            "[" + ws.Root() + "backup]\ntype=fixed\nfree=" + std::to_string(s + 20000000) + "\n");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(ws.ErrorLog().find("Low disk space"), std::string::npos);
  EXPECT_EQ(LocalVersion(), "1.1.0") << ws.ErrorLog();
}

TEST_F(ClientInstall, WithoutTransactionACrcErrorEndsTheProgram) {
  InstallFirstVersion();
  ws.Publish("1.1.0", VersionFiles("1.1.0"), WithCfg({{"FTPTransaction", "0"}}));
  ws.SetIniValue(Cfg(), "UPDATE-CFG", "FTPTransaction", "0");
  WriteText(ws.ServerHome() + "1.1.0/update/data/settings.txt", "tampered\n");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("ERROR: function TUpdate.StartUPdateWTHTransaction: Boolean; - Invalid CRC32 for file "),
            std::string::npos)
      << ws.ErrorLog();
  EXPECT_FALSE(ws.AppStarted());
  EXPECT_EQ(LocalVersion(), "1.0.0");
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + "_$tmp$_/QORrollback.log"));
}

TEST_F(ClientInstall, UnsafeNamesInTheServerListingNeverLeaveTheApplicationDirectory) {
  InstallFirstVersion();
  ws.Publish("1.1.0", VersionFiles("1.1.0"), NoCrcList());
  // A backslash is a separator on Windows: "..\\escaped.txt" would climb out of the directory.
  WriteText(ws.ServerHome() + "1.1.0/update/..\\escaped.txt", "outside\n");
  WriteText(ws.ServerHome() + "1.1.0/update/data/..\\..\\..\\escaped2.txt", "outside\n");
  const auto before = Workstation::TreeHashes(ws.AppDir(), kBookkeeping);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("Refused unsafe name in server listing"), std::string::npos) << ws.ErrorLog();
  EXPECT_FALSE(fs::exists(ws.Root() + "work station/escaped.txt"));
  EXPECT_FALSE(fs::exists(ws.Root() + "escaped2.txt"));
  EXPECT_EQ(Workstation::TreeHashes(ws.AppDir(), kBookkeeping), before);
  EXPECT_EQ(LocalVersion(), "1.0.0");
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// A workstation whose server sends slowly, so a test can act in the middle of a download.
class SlowServerInstall : public ::testing::Test {
 protected:
  static constexpr int kBigSize = 3 * 1024 * 1024;
  static constexpr std::uint64_t kSmallBytes = 4096;  // more than any other file of the versions

  SlowSending slowSending_;  // before the workstation: its server sends slowly
  Workstation ws;

  std::string LocalVersion() const { return ws.LocalVersion(); }
  void InstallFirstVersion() {
    ws.NewInstallation();
    ws.Publish("1.0.0", {{"app", Workstation::AppScript("1.0.0")}, {"data/old.txt", "old\n"}});
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_EQ(LocalVersion(), "1.0.0") << ws.ErrorLog();
    ws.ClearStarted();
  }
  // Starts the client and returns once it is receiving big.bin (into the work directory: a
  // file reaches the application directory only whole).
  platform::Process StartClientUntilMidDownload() {
    platform::StartOptions o;
    o.workingDirectory = ws.AppDir();
    platform::Process p = platform::StartProcessArgs({ws.AppDir() + "QORUpdateC"}, o);
    // The small files pass through the same part files on their way: only more bytes than
    // any of them holds is big.bin, and one reading decides (a second one could find a small
    // file's part already moved into place).
    std::uint64_t size = 0;
    for (int i = 0; i < 2000; ++i) {
      size = ws.PartBytes();
      if (size > kSmallBytes) break;
      platform::SleepMs(5);
    }
    EXPECT_TRUE(size > kSmallBytes && size < static_cast<std::uint64_t>(kBigSize)) << "not mid-download: " << size;
    return p;
  }
  // Files of the application directory (relative paths), bookkeeping left out.
  std::set<std::string> Files() const {
    std::set<std::string> out;
    for (const auto& [rel, hash] : Workstation::TreeHashes(ws.AppDir(), kBookkeeping)) out.insert(rel);
    return out;
  }
};

TEST_F(SlowServerInstall, ServerKilledMidDownloadRollsBack) {
  InstallFirstVersion();
  ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")},
                       {"big.bin", std::string(kBigSize, 'b')},
                       {"data/old.txt", "changed\n"}});
  const auto before = Workstation::TreeHashes(ws.AppDir(), kBookkeeping);
  platform::Process client = StartClientUntilMidDownload();
  const long long killedAt = platform::TickCountMs();
  ws.Server().kill();
  ASSERT_EQ(client.Wait(60000), platform::WaitResult::Ended);
  EXPECT_LT(platform::TickCountMs() - killedAt, 20000) << "the dead server was noticed too late";
  EXPECT_EQ(Workstation::TreeHashes(ws.AppDir(), kBookkeeping), before);
  EXPECT_EQ(LocalVersion(), "1.0.0");
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + "big.bin")) << "half file left behind";

  unsetenv("QOR_TEST_FTP_SEND_LIMIT");
  ws.Server().restart();
  ws.ClearStarted();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.1.0") << ws.ErrorLog();
  EXPECT_EQ(platform::FileSize(ws.AppDir() + "big.bin").value_or(0), static_cast<std::uint64_t>(kBigSize));
}

// A server that stops sending in the middle of a download (and then answers nothing at all)
// holds the application back by the client's stall bound, not by a minute: the version is
// rolled back and the application starts.
TEST_F(SlowServerInstall, ServerStalledMidDownloadDelaysTheStartByTheStallBound) {
  InstallFirstVersion();
  ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"big.bin", std::string(kBigSize, 'b')}});
  const auto before = Workstation::TreeHashes(ws.AppDir(), kBookkeeping);
  platform::Process client = StartClientUntilMidDownload();
  const long long stalledAt = platform::TickCountMs();
  ws.Server().freeze();
  const bool started = ws.WaitAppStarted(60000);
  const long long startedAfter = platform::TickCountMs() - stalledAt;
  const platform::WaitResult ended = client.Wait(60000);
  const long long endedAfter = platform::TickCountMs() - stalledAt;
  ws.Server().thaw();
  ASSERT_TRUE(started);
  ASSERT_EQ(ended, platform::WaitResult::Ended);
  std::cout << "stalled server: the application started " << startedAfter << " ms, the run ended " << endedAfter
            << " ms after the stall\n";
  // The stall bound (10 s) once, with room for a loaded machine; with the session's own 30 s
  // the server was waited for twice (a minute). The run itself may still wait once more for
  // the answer to its QUIT.
  EXPECT_LT(startedAfter, 20000);
  EXPECT_EQ(Workstation::TreeHashes(ws.AppDir(), kBookkeeping), before);
  EXPECT_EQ(LocalVersion(), "1.0.0");
  EXPECT_NE(ws.ErrorLog().find("Get big.bin: Timed out: the FTP server stopped answering"), std::string::npos)
      << ws.ErrorLog();
}

// The application's drive has room for the new version's files but not for a second copy of
// its biggest one: a later file fails its check, and the rollback cannot copy the old big file
// back. That is a full disk, which the next start mends once there is room again, not a
// reason to reinstall: the log says so and what to do, and the next start finishes.
TEST(ClientDiskFull, ARollbackWithoutRoomIsToldAsAFullDiskAndTheNextStartFinishesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small volume for the application needs root";
  Workstation ws(false, "vol/app/");
  const std::string vol = ws.Root() + "vol/";
  {
    platform::Process m = platform::StartProcessArgs({"mount", "-t", "tmpfs", "-o", "size=16m", "qor-test", vol});
    if (m.Wait(10000) != platform::WaitResult::Ended || m.ExitCode() != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string dir;
    ~Unmount() { platform::StartProcessArgs({"umount", "-l", dir}).Wait(10000); }
  } unmount{vol};
  fs::create_directories(ws.AppDir());
  fs::copy_file(Workstation::ClientBinary(), ws.AppDir() + "QORUpdateC");
  fs::permissions(ws.AppDir() + "QORUpdateC", fs::perms::owner_all);
  ws.NewInstallation();
  constexpr std::uint64_t kBig = 3 * 1024 * 1024;
  const std::string oldBig(kBig, 'a');
  ws.Publish("1.0.0", {{"app", Workstation::AppScript("1.0.0")}, {"big.bin", oldBig}});
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
  ws.ClearStarted();
  // Root files first, then the subdirectories: zzz/last.txt, whose content no longer matches
  // the checksum list, is checked after big.bin is in place.
  ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")},
                       {"big.bin", std::string(kBig, 'b')},
                       {"zzz/last.txt", "last\n"}});
  WriteText(ws.ServerHome() + "1.1.0/update/zzz/last.txt", "tampered\n");
  // A second name keeps the old big.bin's blocks when the new one replaces it, and the rest
  // of the volume leaves room for the new one and the small files, not for another copy.
  fs::create_hard_link(ws.AppDir() + "big.bin", vol + "pinned");
  const std::uint64_t free = platform::DiskFreeSpace(vol).value_or(0);
  ASSERT_GT(free, kBig + (512u << 10));
  platform::Process fill =
      platform::StartProcessArgs({"fallocate", "-l", std::to_string(free - kBig - (512u << 10)), vol + "filler"});
  ASSERT_EQ(fill.Wait(10000), platform::WaitResult::Ended);
  ASSERT_EQ(fill.ExitCode(), 0);

  ASSERT_EQ(ws.RunClient().exitCode, 0);
  const std::string log = ws.ErrorLog();
  EXPECT_NE(log.find("Rollback stopped, the disk is full: " + ws.AppDir() + "big.bin"), std::string::npos) << log;
  EXPECT_EQ(log.find("PLEASE REINSTALL"), std::string::npos) << log;

  platform::DeleteFile(vol + "filler");
  platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
  ASSERT_EQ(ws.RunClient({"p"}).exitCode, 0);
  EXPECT_EQ(ws.LocalVersion(), "1.0.0");
  EXPECT_TRUE(ws.ReadApp("big.bin") == oldBig) << "the rollback was not finished";
  EXPECT_EQ(ws.ErrorLog().find("PLEASE REINSTALL"), std::string::npos) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("p"), "p");
}

TEST_F(SlowServerInstall, ClientKilledMidDownloadIsRepairedByTheNextRun) {
  InstallFirstVersion();
  const auto before = Files();
  ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")},
                       {"big.bin", std::string(kBigSize, 'b')},
                       {"aaa-only-in-1.1.0.txt", "gone later\n"},
                       {"data/old.txt", "changed\n"}});
  platform::Process client = StartClientUntilMidDownload();
  client.Kill();  // SIGKILL: no clean-up of any kind
  ASSERT_EQ(client.Wait(10000), platform::WaitResult::Ended);

  // Meanwhile the administrator publishes another version without some of those files.
  unsetenv("QOR_TEST_FTP_SEND_LIMIT");
  ws.Server().restart();
  ws.Publish("1.2.0", {{"app", Workstation::AppScript("1.2.0")}, {"data/new.txt", "new\n"}});
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.2.0") << ws.ErrorLog();
  EXPECT_TRUE(ws.WaitAppStarted());
  EXPECT_EQ(ws.ReadApp("data/old.txt"), "old\n") << "the aborted run's change was not undone";
  std::set<std::string> expected = before;
  expected.insert({"data/new.txt", "QORcrc32.log"});
  EXPECT_EQ(Files(), expected);
}

}  // namespace
}  // namespace qor::test
