// The client's run, installation, rollback and an interrupted installation, on whichever
// platform the tests are built for: the same cases run here and, built for Windows, under
// Wine with real Win32 semantics (files held open, read-only files, paths beyond ASCII,
// drive-letter paths).
#include <gtest/gtest.h>

#include <sstream>

#include "platform/files.h"
#include "platform/kill_point.h"
#include "platform/process.h"
#include "workstation.h"

namespace qor::test {
namespace {

// What a run may change besides the application's own files.
const std::vector<std::string> kBookkeeping = {"_$tmp$_", "QORErrorC.log", "started.txt"};

std::map<std::string, std::string> VersionFiles(const std::string& v) {
  return {{AppName(), Workstation::AppScript(v)},
          {"data/settings.txt", "settings of " + v + "\n"},
          {"data/deep/readme.txt", "deep file " + v + "\n"},
          {"notes.txt", "notes of " + v + "\n"}};
}

class ClientPlatform : public ::testing::Test {
 protected:
  explicit ClientPlatform(const std::string& appDir = "work station/app/") : ws(false, appDir) {}

  void InstallFirstVersion() {
    ws.NewInstallation();
    ws.Publish("1.0.0", VersionFiles("1.0.0"));
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
    ws.ClearStarted();
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
  }
  std::map<std::string, std::string> Tree() const { return Workstation::TreeHashes(ws.AppDir(), kBookkeeping); }
  // The files of a version as the server has them, by their hashes.
  std::map<std::string, std::string> Published(const std::string& version) const {
    auto tree = Workstation::TreeHashes(ws.ServerHome() + version + "/update/");
    tree.erase("QORcrc32.log");
    tree.erase("latest");
    return tree;
  }
  // Every file of the version is in the application directory, byte for byte.
  void ExpectInstalled(const std::string& version) {
    EXPECT_EQ(ws.LocalVersion(), version) << ws.ErrorLog();
    const auto tree = Tree();
    for (const auto& [rel, hash] : Published(version)) {
      if (rel == "UpdateConnect.ini") continue;  // the workstation keeps its own keys in it
      const auto it = tree.find(rel);
      ASSERT_NE(it, tree.end()) << rel << " missing\n" << ws.ErrorLog();
      EXPECT_EQ(it->second, hash) << rel;
    }
  }
  // A file whose content no longer matches the checksum list; its size stays, so the
  // server lists the version in the same order.
  void Tamper(const std::string& version, const std::string& rel) {
    const std::string path = ws.ServerHome() + version + "/update/" + rel;
    WriteText(path, std::string(ReadText(path).size() - 1, 't') + "\n");
  }

  // The client starts the application without waiting for it: give a slow start (Wine on
  // a busy machine) time to record itself.
  bool Started() const {
    return ws.WaitAppStarted();
  }

  Workstation ws;
};

TEST_F(ClientPlatform, RunInstallsEachNewVersionAndStartsTheApplication) {
  ws.NewInstallation();
  ws.Publish("1.0.0", VersionFiles("1.0.0"));
  ASSERT_EQ(ws.RunClient({"-x", "file name", "/p"}).exitCode, 0);
  ExpectInstalled("1.0.0");
  ASSERT_TRUE(Started()) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("-x file name /p"), "-x file name /p");

  ws.ClearStarted();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  ASSERT_EQ(ws.RunClient({"again"}).exitCode, 0);
  ExpectInstalled("1.1.0");
  ASSERT_TRUE(Started());
  EXPECT_EQ(ws.WaitStartedArgs("again"), "again");
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
}

// Each argument reaches the application as the client got it, whatever it holds: joined
// with quotes where needed, for the split of the platform (on Windows the C runtime's and
// CommandLineToArgvW's rules for quotes and backslashes).
TEST_F(ClientPlatform, TheApplicationGetsEachArgumentUnchanged) {
  InstallFirstVersion();
  const std::vector<std::vector<std::string>> cases = {
      {"a b", "c\"d", "", "$HOME"},
      {"C:\\App Dir\\", "trailing\\\\", "\\\\server\\share", "back\\slash"},
      {"\"", "\"\"", "\\\"", "a\\\\\"b c", "tab\there", "  "},
      {"plain", "-x", "/p", "100%", "'single'", "*"},
      {},
  };
  for (const auto& args : cases) {
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]";
    ws.ClearStarted();
    ASSERT_EQ(ws.RunClientWith({{"QOR_TEST_ARGV", "1"}}, args).exitCode, 0);
    ASSERT_TRUE(Started()) << ws.ErrorLog();
    EXPECT_EQ(ws.WaitStartedArgs(expected), expected);
  }
}

TEST_F(ClientPlatform, AFailedInstallRollsBackToTheOldTree) {
  InstallFirstVersion();
  const auto before = Tree();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  Tamper("1.1.0", "data/deep/readme.txt");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("Invalid CRC32 for file "), std::string::npos) << ws.ErrorLog();
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(ws.LocalVersion(), "1.0.0");
  EXPECT_TRUE(Started()) << "a rolled-back update still starts the application";
}

// Another program holding a file open (an indexer, a virus scanner): the file cannot be
// replaced, so the update is refused and the tree stays as it was.
TEST_F(ClientPlatform, AFileHeldOpenBlocksTheUpdateAndTheTreeStaysIntact) {
  InstallFirstVersion();
  const auto before = Tree();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  platform::Process holder = Workstation::HoldOpen(ws.AppDir() + "data/settings.txt");
  const auto result = ws.RunClient();
  holder.Kill();
  holder.Wait(10000);
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("Cannot delete file before download from ftp server. "), std::string::npos)
      << ws.ErrorLog();
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(ws.LocalVersion(), "1.0.0");

  // Once the file is free, the next run installs the version.
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.1.0");
}

// The application itself still running: the update waits for it to end, and says so.
TEST_F(ClientPlatform, ARunningApplicationIsNotReplaced) {
  InstallFirstVersion();
  const auto before = Tree();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  platform::Process app = Workstation::HoldOpen(ws.AppDir() + AppName());
  const auto result = ws.RunClient();
  app.Kill();
  app.Wait(10000);
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(ws.CountWitness("msgbox.log", "zavrite"), 1) << ws.Witness("msgbox.log");
  // Only the connect file changed: it notes that the server is to be asked again.
  auto after = Tree();
  after.erase("UpdateConnect.ini");
  auto old = before;
  old.erase("UpdateConnect.ini");
  EXPECT_EQ(after, old);
  EXPECT_EQ(ws.LocalVersion(), "1.0.0");
}

TEST_F(ClientPlatform, ReadOnlyFilesAreReplacedAndARollbackRestoresThem) {
  InstallFirstVersion();
  const std::string ro = ws.AppDir() + "data/settings.txt";
  ASSERT_TRUE(platform::SetFileAttributes(ro, platform::kAttrReadOnly));
  const auto before = Tree();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  Tamper("1.1.0", "notes.txt");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(Tree(), before) << ws.ErrorLog();
  EXPECT_EQ(ws.LocalVersion(), "1.0.0");

  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.1.0");
}

// The backup directory named the way a Windows administrator writes it: a drive-letter path
// with backslashes and a blank (the native absolute form here).
TEST_F(ClientPlatform, ABackupDirectoryInTheSystemsPathForm) {
  const std::string tmp = platform::FilePath(ws.Root() + "temp dir" + platform::PathDelim());
#ifdef _WIN32
  ASSERT_TRUE(tmp.size() > 3 && tmp[1] == ':' && tmp[2] == '\\') << tmp;
#endif
  ASSERT_TRUE(platform::ForceDirectories(platform::NativePath(tmp)));
  ws.NewInstallation({{"tmpHDD", tmp}});
  ws.Publish("1.0.0", VersionFiles("1.0.0"), WithCfg({{"tmpHDD", tmp}}));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.0.0");
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "tmpHDD"), tmp);

  const auto before = Tree();
  ws.Publish("1.1.0", VersionFiles("1.1.0"), WithCfg({{"tmpHDD", tmp}}));
  Tamper("1.1.0", "data/settings.txt");
  const std::string trace = ws.Root() + "trace.txt";
  ASSERT_EQ(ws.RunClientWith({{"QOR_TEST_KILL_TRACE", trace}}).exitCode, 0);
  EXPECT_EQ(Tree(), before) << ws.ErrorLog();
  EXPECT_NE(ReadText(trace).find(platform::NativePath(tmp) + "$QORupdateTEMPDIR$"), std::string::npos)
      << "the backup was not made in " << tmp << "\n" << ReadText(trace);
}

// An application directory with blanks and letters beyond ASCII in its path.
class ClientPlatformNonAscii : public ClientPlatform {
 protected:
  ClientPlatformNonAscii() : ClientPlatform("Pr\xC3\xBC" "fung \xC3\x84rzte/\xC5\xA0t\xC3\xBA" "dio app \xCE\xA9/") {}
};

TEST_F(ClientPlatformNonAscii, InstallsAndRollsBack) {
  InstallFirstVersion();
  ExpectInstalled("1.0.0");
  const auto before = Tree();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  Tamper("1.1.0", "notes.txt");
  ASSERT_EQ(ws.RunClient({"\xC3\xA9t\xC3\xA9"}).exitCode, 0);
  EXPECT_EQ(Tree(), before) << ws.ErrorLog();
  EXPECT_TRUE(Started());

  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.1.0");
  EXPECT_TRUE(Started());
}

// A client killed in the middle of replacing files (just after the first file it moved into
// the application directory): the next run puts the old version back before anything else,
// then installs the new one whole.
TEST_F(ClientPlatform, AKilledInstallIsRecoveredByTheNextRun) {
  InstallFirstVersion();
  const auto before = Tree();
  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  // A run that fails at the end (a tampered file) lists the changes it makes.
  Tamper("1.1.0", "data/deep/readme.txt");
  const std::string trace = ws.Root() + "trace.txt";
  ASSERT_EQ(ws.RunClientWith({{"QOR_TEST_KILL_TRACE", trace}}).exitCode, 0);
  ASSERT_EQ(Tree(), before) << ws.ErrorLog();
  int killAt = 0;
  std::istringstream lines(ReadText(trace));
  for (std::string line; std::getline(lines, line);) {
    // The first file of the version put in place: a rename of the downloaded part file (the
    // checksum list, moved in first, may be the same as the old one).
    const bool moved = line.find(" rename ") != std::string::npos || line.find(" move-replacing ") != std::string::npos;
    if (moved && line.find("_$tmp$_") == std::string::npos && line.find("QORcrc32.log") == std::string::npos) {
      killAt = std::atoi(line.c_str());
      break;
    }
  }
  ASSERT_GT(killAt, 0) << ReadText(trace);

  ws.Publish("1.1.0", VersionFiles("1.1.0"));
  const auto killed = ws.RunClientWith({{"QOR_TEST_KILL_AT", std::to_string(killAt + 1)}});
  EXPECT_EQ(killed.exitCode, platform::kKillPointExitCode);
  ASSERT_NE(Tree(), before) << "the kill came before the tree changed";

  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.1.0");
  EXPECT_EQ(ws.ErrorLog().find("PLEASE REINSTALL"), std::string::npos) << ws.ErrorLog();
  EXPECT_TRUE(Started());
}

}  // namespace
}  // namespace qor::test
