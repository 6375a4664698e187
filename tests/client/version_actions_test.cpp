// The deletions and the copies into other directories of a version, published with the
// console's command line and carried out by the real client.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/actions/delete_lists.h"
#include "common/system_info.h"
#include "common/text.h"
#include "platform/registry.h"
#include "console_fixture.h"

namespace qor::test {
namespace {

constexpr const char* kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The first line of a command's output.
std::string Line(const std::string& out) { return out.substr(0, out.find('\n')); }

class VersionActions : public ConsoleRoundTrip {
 protected:
  void FirstVersion() {
    SetUpConsole();
    PlaceNewInstallation();
    WriteUpload("1.0.0");
    ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--run-file", "app", "--run-always", "--upload"}), 0);
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_EQ(LocalVersion(), "1.0.0") << ws.ErrorLog();
  }
  void Publish(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"generate", "--upload-dir", upload, "--upload"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(Cli(args), 0);
  }
  bool AppHas(const std::string& rel) const { return fs::exists(ws.AppDir() + rel); }
  std::vector<platform::RegValue> RunOnceValues() const {
    std::vector<platform::RegValue> out;
    for (const auto& v : platform::RegEnumValues(platform::RegRoot::LocalMachine, kRunOnce))
      if (v.name.rfind("UpdAftRbt.bat", 0) == 0) out.push_back(v);
    return out;
  }
  // Keeps a file open in another process until the returned process ends.
  platform::Process Hold(const std::string& path) {
    platform::Process p = platform::StartProcessArgs({"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 60", path});
    for (int i = 0; i < 300 && !platform::IsFileInUse(path); ++i) platform::SleepMs(10);
    EXPECT_TRUE(platform::IsFileInUse(path)) << path;
    return p;
  }
};

TEST_F(VersionActions, DeleteListIsCarriedOutOnce) {
  WriteText(upload + "old/a.txt", "a");
  WriteText(upload + "old/b.txt", "b");
  WriteText(upload + "keep.txt", "k");
  FirstVersion();
  ASSERT_TRUE(AppHas("old/a.txt") && AppHas("old/b.txt"));

  ASSERT_EQ(Cli({"delete", "add", "old/a.txt", "\\old\\b.txt", "--delete-local"}), 0);
  EXPECT_EQ(CliOut({"delete", "list"}), "\\old\\a.txt\n\\old\\b.txt\n");
  EXPECT_FALSE(fs::exists(upload + "old/a.txt"));  // the version no longer carries them
  Publish({"--delete-list"});
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();
  EXPECT_FALSE(AppHas("old/a.txt"));
  EXPECT_FALSE(AppHas("old/b.txt"));
  EXPECT_TRUE(AppHas("keep.txt"));
  EXPECT_FALSE(AppHas("QORDelFile.rif"));
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "CfgDeleteFileFromApplication"), "0");

  // A second run of the same version deletes nothing.
  WriteText(ws.AppDir() + "old/a.txt", "back");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(ws.ReadApp("old/a.txt"), "back");
  EXPECT_EQ(ws.ErrorLog().find("DeleteFileFromApplication"), std::string::npos) << ws.ErrorLog();
}

TEST_F(VersionActions, HostileDeleteListEntriesDeleteNothingOutside) {
  FirstVersion();
  const std::string root = ws.Root();  // the application directory is root + "app/"
  const std::string rootName = fs::path(platform::ExcludeTrailingDelim(root)).filename().string();
  fs::create_directories(root + "outside");
  fs::create_directory_symlink(root + "outside", ws.AppDir() + "link");
  const struct {
    std::string line, victim;
  } cases[] = {
      {"..\\victim1.txt", root + "victim1.txt"},
      {"..\\..\\" + rootName + "\\victim2.txt", root + "victim2.txt"},
      {"C:" + platform::FilePath(root) + "victim3.txt", root + "victim3.txt"},
      {"\\\\" + platform::FilePath(root).substr(1) + "victim4.txt", root + "victim4.txt"},
      {platform::FilePath(root) + "victim5.txt", root + "victim5.txt"},
      {root + "victim6.txt", root + "victim6.txt"},
      {"\\link\\victim7.txt", root + "outside/victim7.txt"},
  };
  std::string list;
  for (const auto& c : cases) {
    WriteText(c.victim, "victim");
    list += c.line + "\r\n";
  }
  WriteText(ws.AppDir() + "inside.txt", "goes");
  list += "\\inside.txt\r\n";
  // The console refuses such entries, so the list is replaced on the server.
  Publish({"--delete-file", "\\inside.txt", "--no-crc"});
  WriteText(ws.ServerHome() + "1.0.1/update/QORDelFile.rif", list);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();

  for (const auto& c : cases) EXPECT_EQ(ReadText(c.victim), "victim") << c.line;
  EXPECT_FALSE(AppHas("inside.txt"));
  // Each line that climbs out, names a drive or a share, or leads through a link is refused
  // in the error log; an absolute path counts from the application directory.
  size_t refused = 0;
  for (size_t p = ws.ErrorLog().find("entry refused"); p != std::string::npos;
       p = ws.ErrorLog().find("entry refused", p + 1))
    ++refused;
  EXPECT_EQ(refused, 5u) << ws.ErrorLog();
}

// Whatever a version's lists say, the workstation keeps what it needs to reach the next
// version: its own files stay, and a version file without a run file does not stop the runs
// that would bring the corrected version.
TEST_F(VersionActions, AVersionsListsNeverCutTheWorkstationOff) {
  FirstVersion();
  // The key itself stays out of the application directory here: with it the workstation would
  // take only signed versions (its own deletion is refused in the signed versions' tests).
  const std::vector<std::string> own = {"UpdateConnect.ini", "QORversion.ver", platform::ExeName("QORUpdateC"),
                                        "QORCompGUID.ini", "keys/QORpubkey.pem", platform::ExeName("QORUpdateN"),
                                        "sub/QORversion.ver"};
  for (const auto& k : own)
    if (!AppHas(k)) WriteText(ws.AppDir() + k, "mine");
  fs::create_directories(ws.AppDir() + "_$tmp$_");
  WriteText(ws.AppDir() + "_$tmp$_/kept.txt", "work");
  WriteText(ws.AppDir() + "inside.txt", "goes");
  // The console refuses such a list, so it is replaced on the server.
  Publish({"--delete-file", "inside.txt", "--no-crc"});
  std::string list = "\\inside.txt\r\n\\_$tmp$_\\kept.txt\r\n";
  for (const auto& k : own) list += "\\" + ReplaceAll(k, "/", "\\") + "\r\n";
  list += "\\UPDATECONNECT.INI\r\n";
  WriteText(ws.ServerHome() + "1.0.1/update/QORDelFile.rif", list);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();
  EXPECT_FALSE(AppHas("inside.txt")) << "the rest of the list is carried out";
  for (const auto& k : own) EXPECT_TRUE(AppHas(k)) << k;
  EXPECT_TRUE(AppHas("_$tmp$_/kept.txt"));
  EXPECT_NE(ws.ErrorLog().find("entry refused, UpdateConnect.ini is kept"), std::string::npos) << ws.ErrorLog();

  // A version file with an empty run file: the application cannot start, but the next run
  // still looks at the server and installs the corrected version.
  Publish({"--no-crc"});
  ws.SetIniValue(ws.ServerHome() + "1.0.2/update/QORversion.ver", "VersionInfo", "fExeNameApp", "");
  ws.RunClient();
  ASSERT_EQ(LocalVersion(), "1.0.2") << ws.ErrorLog();
  ASSERT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "fExeNameApp"), "");
  Publish();
  ws.RunClient();
  EXPECT_EQ(LocalVersion(), "1.0.3") << ws.ErrorLog();
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "fExeNameApp"), "\\app");
}

// A file the previous version shipped and the next one does not is deleted on the
// workstations, unless the administrator keeps it; files a workstation made itself, and
// files the server holds that no checksum list names, stay.
TEST_F(VersionActions, FilesAVersionNoLongerShipsLeaveTheWorkstations) {
  WriteText(upload + "gone.txt", "g");
  WriteText(upload + "old/gone too.txt", "g2");
  WriteText(upload + "kept.txt", "k");
  FirstVersion();
  ASSERT_TRUE(AppHas("gone.txt") && AppHas("old/gone too.txt") && AppHas("kept.txt"));
  WriteText(ws.AppDir() + "made.txt", "the workstation's own");
  WriteText(ws.ServerHome() + "1.0.0/update/stray.txt", "on the server, in no list");
  WriteText(ws.AppDir() + "stray.txt", "stray");
  fs::remove(upload + "gone.txt");
  fs::remove(upload + "old/gone too.txt");

  const std::string dry = CliOut({"generate", "--upload-dir", upload, "--dry-run"});
  EXPECT_NE(dry.find("removed   \\gone.txt  (deleted on the workstations; --keep-removed keeps it)"), std::string::npos) << dry;
  EXPECT_NE(dry.find("removed   \\old\\gone too.txt  (deleted on the workstations"), std::string::npos) << dry;
  EXPECT_NE(dry.find("removed   \\stray.txt\n"), std::string::npos) << "listed, but not offered\n" << dry;
  EXPECT_NE(CliOut({"generate", "--upload-dir", upload, "--dry-run", "--keep-removed"})
                .find("removed   \\gone.txt  (kept on the workstations: --keep-removed)"), std::string::npos);

  Publish();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();
  EXPECT_EQ(ReadText(ws.ServerHome() + "1.0.1/update/QORDelFile.rif"), "\\gone.txt\r\n\\old\\gone too.txt\r\n");
  EXPECT_FALSE(AppHas("gone.txt"));
  EXPECT_FALSE(AppHas("old/gone too.txt"));
  for (const char* stays : {"kept.txt", "made.txt", "stray.txt", "app"}) EXPECT_TRUE(AppHas(stays)) << stays;

  // Kept on request: the next version drops kept.txt from the upload, the workstation keeps it.
  fs::remove(upload + "kept.txt");
  Publish({"--keep-removed"});
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.2") << ws.ErrorLog();
  EXPECT_TRUE(AppHas("kept.txt"));
  EXPECT_EQ(ws.IniValue(ws.ServerHome() + "1.0.2/update/UpdateConnect.ini", "UPDATE-CFG", "CfgDeleteFileFromApplication"), "0");
}

TEST_F(VersionActions, DeleteAllDataKeepsTheClientsOwnFiles) {
  FirstVersion();
  const std::vector<std::string> kept = {"UpdateConnect.ini", "QORversion.ver", platform::ExeName("QORUpdateC"),
                                         "QORCompGUID.ini",   platform::ExeName("QORUpdateN"),
                                         platform::ExeName("QORUpdateNsvr"), "sub/UpdateConnect.ini"};
  for (const auto& k : kept)
    if (!AppHas(k)) WriteText(ws.AppDir() + k, "mine");
  WriteText(ws.AppDir() + "old.txt", "old");
  WriteText(ws.AppDir() + "sub/other.txt", "other");
  fs::create_directories(ws.AppDir() + "a/b/c");
  Publish({"--delete-all-data"});
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();

  for (const auto& k : kept) EXPECT_TRUE(AppHas(k)) << k;
  EXPECT_FALSE(AppHas("old.txt"));
  EXPECT_FALSE(AppHas("sub/other.txt"));
  EXPECT_TRUE(AppHas("sub"));  // not empty
  EXPECT_FALSE(AppHas("a"));   // a\b\c removed deepest first
  EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.0.0\n");  // the version, downloaded anew
  EXPECT_EQ(ws.ErrorLog().find("DeleteAllDataBeforeUpdate"), std::string::npos) << ws.ErrorLog();
}

TEST_F(VersionActions, DeleteAllDataModes) {
  const std::string dir = ws.Root() + "modes/";
  const struct {
    bool full;
    std::vector<std::string> stay, gone;
  } cases[] = {
      {false,
       {"UpdateConnect.ini", "qorversion.VER", platform::ExeName("QORUpdateC"), "QORCompGUID.ini",
        platform::ExeName("QORUpdateN"), platform::ExeName("QORUpdateNsvr"), "x/UPDATECONNECT.INI", "held.dat",
        "_$tmp$_/note.txt"},
       {"x/y.txt", "z.txt"}},
      {true,
       {"held.dat", "_$tmp$_/note.txt"},
       {"UpdateConnect.ini", "qorversion.VER", platform::ExeName("QORUpdateC"), "QORCompGUID.ini",
        platform::ExeName("QORUpdateN"), platform::ExeName("QORUpdateNsvr"), "x/UPDATECONNECT.INI", "x/y.txt",
        "z.txt"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    for (const auto& f : c.stay) WriteText(dir + f, "1");
    for (const auto& f : c.gone) WriteText(dir + f, "1");
    fs::create_directories(dir + "e/f/g");
    platform::Process holder = Hold(dir + "held.dat");
    EXPECT_TRUE(client::actions::DeleteAllData(dir, c.full, dir + "_$tmp$_/"));
    holder.Kill();
    holder.Wait(5000);
    for (const auto& f : c.stay) EXPECT_TRUE(fs::exists(dir + f)) << c.full << " " << f;
    for (const auto& f : c.gone) EXPECT_FALSE(fs::exists(dir + f)) << c.full << " " << f;
    EXPECT_FALSE(fs::exists(dir + "e"));
    EXPECT_TRUE(fs::exists(dir));
  }
}

TEST_F(VersionActions, ThreadLandsInEveryDestinationAndFilesInUseWaitForTheRestart) {
  FirstVersion();
  const std::string src = ws.Root() + "src/";
  WriteText(src + "one.dll", "one 1");
  WriteText(src + "two file.dll", "two 1");
  const std::string dest1 = ws.Root() + "dest1/", dest2 = ws.Root() + "dest2/new/";
  fs::create_directories(dest1);
  const std::string guid = Line(CliOut({"otherdir", "thread", "add", "--system"}));
  ASSERT_EQ(guid.size(), 38u);
  ASSERT_EQ(Cli({"otherdir", "add-destination", guid, dest1}), 0);
  ASSERT_EQ(Cli({"otherdir", "add-destination", guid, dest2}), 0);
  ASSERT_EQ(Cli({"otherdir", "add-file", guid, src + "one.dll", src + "two file.dll"}), 0);
  WriteText(ws.Root() + "elsewhere/one.dll", "other");
  EXPECT_EQ(Cli({"otherdir", "add-file", guid, ws.Root() + "elsewhere/one.dll"}), 1);  // the name is taken
  ASSERT_EQ(Cli({"otherdir", "build"}), 0);
  EXPECT_EQ(ReadText(upload + guid + "/two file.dll"), "two 1");
  EXPECT_TRUE(fs::exists(src + "one.dll"));  // copied, not moved
  Publish();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();

  const std::string system = platform::IncludeTrailingDelim(GetSystemDir());
  for (const auto& d : {dest1, dest2, system}) {
    EXPECT_EQ(ReadText(d + "one.dll"), "one 1") << d;
    EXPECT_EQ(ReadText(d + "two file.dll"), "two 1") << d;
  }
  const std::string app = ws.AppDir();
  const std::string staged = app + guid;
  std::string expected;
  for (int i = 0; i < 3; ++i) expected += "del \"" + staged + "/one.dll\"\r\n";
  for (int i = 0; i < 3; ++i) expected += "del \"" + staged + "/two file.dll\"\r\n";
  expected += "rmdir \"" + staged + "\"\r\n";
  expected += "del \"" + app + "UpdAftRbt.bat\"\r\n";
  EXPECT_EQ(ws.ReadApp("UpdAftRbt.bat"), expected);
  ASSERT_EQ(RunOnceValues().size(), 1u);
  EXPECT_EQ(RunOnceValues()[0].text, "\"" + app + "UpdAftRbt.bat\"");

  // The next version: a file held open in a destination waits for the restart; a file that
  // may not wait is skipped. Nothing is lost: the staged copy stays until the batch file runs.
  ASSERT_EQ(Cli({"otherdir", "thread", "remove", guid}), 0);
  EXPECT_FALSE(fs::exists(upload + guid));
  WriteText(src + "one.dll", "one 2");
  WriteText(src + "three.dll", "three 2");
  const std::string guid2 = Line(CliOut({"otherdir", "thread", "add"}));
  ASSERT_EQ(Cli({"otherdir", "add-destination", guid2, dest1, "--no-create"}), 0);
  ASSERT_EQ(Cli({"otherdir", "add-file", guid2, src + "one.dll"}), 0);
  ASSERT_EQ(Cli({"otherdir", "add-file", guid2, src + "three.dll", "--no-update-in-use"}), 0);
  ASSERT_EQ(Cli({"otherdir", "build"}), 0);
  Publish();
  WriteText(dest1 + "three.dll", "three 1");
  platform::Process h1 = Hold(dest1 + "one.dll");
  platform::Process h3 = Hold(dest1 + "three.dll");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  h1.Kill();
  h1.Wait(5000);
  h3.Kill();
  h3.Wait(5000);
  ASSERT_EQ(LocalVersion(), "1.0.2") << ws.ErrorLog();
  EXPECT_EQ(ReadText(dest1 + "one.dll"), "one 1");
  EXPECT_EQ(ReadText(dest1 + "three.dll"), "three 1");
  EXPECT_EQ(ws.ReadApp(guid2 + "/one.dll"), "one 2");
  const std::string staged2 = app + guid2;
  EXPECT_EQ(ws.ReadApp("UpdAftRbt.bat"), "xcopy /Y /R /C /I \"" + staged2 + "/one.dll\" \"" + dest1 + "\"\r\n" +
                                             "del \"" + staged2 + "/one.dll\"\r\n" + "del \"" + staged2 +
                                             "/three.dll\"\r\n" + "rmdir \"" + staged2 + "\"\r\n" + "del \"" + app +
                                             "UpdAftRbt.bat\"\r\n");
  EXPECT_EQ(RunOnceValues().size(), 2u);
  EXPECT_EQ(ws.ErrorLog().find("update other directories"), std::string::npos) << ws.ErrorLog();
}

// A destination that is a link, whether it stood there already or was planted where the
// directory was to be made, would take the copies wherever it points: it is refused with a
// log entry, and the thread's other destinations are served.
TEST_F(VersionActions, ThreadRefusesADestinationThatIsALink) {
  FirstVersion();
  const std::string src = ws.Root() + "src/";
  WriteText(src + "one.dll", "one 1");
  const std::string real = ws.Root() + "real/";
  fs::create_directories(real);
  struct Case {
    const char* name;
    std::string link;     // the destination, a link to outside/
    std::string outside;  // where it points
    bool create;          // the destination is to be made when missing
  } cases[] = {
      {"a link in place of the directory", ws.Root() + "linked", ws.Root() + "outside1/", false},
      {"a link planted where the directory is to be made", ws.Root() + "planted", ws.Root() + "outside2/", true},
  };
  const std::string guid = Line(CliOut({"otherdir", "thread", "add"}));
  ASSERT_EQ(guid.size(), 38u);
  ASSERT_EQ(Cli({"otherdir", "add-destination", guid, real}), 0);
  for (const Case& c : cases) {
    fs::create_directories(c.outside);
    fs::create_directory_symlink(c.outside, c.link);
    std::vector<std::string> args{"otherdir", "add-destination", guid, c.link + "/"};
    if (!c.create) args.push_back("--no-create");
    ASSERT_EQ(Cli(args), 0) << c.name;
  }
  ASSERT_EQ(Cli({"otherdir", "add-file", guid, src + "one.dll"}), 0);
  ASSERT_EQ(Cli({"otherdir", "build"}), 0);
  Publish();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();
  EXPECT_EQ(ReadText(real + "one.dll"), "one 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fs::exists(c.outside + "one.dll")) << "the copy followed the link";
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_NE(ws.ErrorLog().find("TUpdate.UpdateOtherDirectories - destination refused, it is a link: " + c.link),
              std::string::npos)
        << ws.ErrorLog();
  }
}

TEST_F(VersionActions, MovedFilesGoBackOnUndo) {
  SetUpConsole();
  fs::create_directories(upload);
  const std::string src = ws.Root() + "src/";
  WriteText(src + "moved.dll", "m");
  WriteText(src + "copied.dll", "c");
  const std::string guid = Line(CliOut({"otherdir", "thread", "add", "--fonts"}));
  ASSERT_EQ(Cli({"otherdir", "add-file", guid, src + "moved.dll", "--move"}), 0);
  ASSERT_EQ(Cli({"otherdir", "add-file", guid, src + "copied.dll"}), 0);
  ASSERT_EQ(Cli({"otherdir", "build"}), 0);
  EXPECT_FALSE(fs::exists(src + "moved.dll"));
  EXPECT_TRUE(fs::exists(src + "copied.dll"));
  EXPECT_EQ(ReadText(upload + guid + "/moved.dll"), "m");
  ASSERT_EQ(Cli({"otherdir", "undo", guid}), 0);
  EXPECT_EQ(ReadText(src + "moved.dll"), "m");
  // --move moves every file of the threads.
  ASSERT_EQ(Cli({"otherdir", "build", "--move"}), 0);
  EXPECT_EQ(ReadText(upload + guid + "/moved.dll"), "m");
  EXPECT_FALSE(fs::exists(src + "copied.dll"));
  // An incomplete thread is not built.
  const std::string empty = Line(CliOut({"otherdir", "thread", "add", "--system"}));
  EXPECT_EQ(Cli({"otherdir", "build"}), 1);
  EXPECT_NE(CliOut({"otherdir", "thread", "list"}).find(empty + "\t\\System\t"), std::string::npos);
}

}  // namespace
}  // namespace qor::test
