// The version generator against a real FTP server: detection of the latest version, the
// numbering, and the files a generation writes into the upload directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ini.h"
#include "common/text.h"
#include "console/core/version_generator.h"
#include "console_ftp_test.h"

namespace qor::console::test {
namespace {

using GeneratorTest = ConsoleFtpTest;

// On an empty account there is nothing to read, so detection still succeeds and proposes the first
// version and its remote directory.
TEST_F(GeneratorTest, EmptyAccountProposesFirstVersion) {
  TConsole& console = Console();
  TVersionGenerator gen(console);
  ASSERT_TRUE(gen.DetectVersion()) << gen.LastError().text();
  EXPECT_EQ(gen.State(), DetectState::NoVersion);
  EXPECT_EQ(gen.Caption(), "Ftp is empty, no version detect.");
  EXPECT_EQ(gen.MajorField() + "." + gen.MinorField() + "." + gen.SubField(), "1.0.0");
  EXPECT_EQ(gen.RemoteDir(), "/1.0.0/update/");
}

TEST_F(GeneratorTest, NextVersionFollowsTheServersLatest) {
  struct Case {
    int major, minor, sub;
    const char* next;
  } cases[] = {{1, 2, 99, "1.3.0"}, {1, 99, 99, "2.0.0"}, {99, 99, 98, "99.99.99"}, {3, 0, 0, "3.0.1"}};
  for (const auto& c : cases) {
    const std::string prev =
        std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.sub);
    // Alone on the server: a higher version directory left by an earlier case would count.
    std::filesystem::remove_all(ServerHome());
    std::filesystem::create_directories(ServerHome());
    // One published version alone on the server, the one the case starts from.
    PublishOnServer(prev, 0);
    TVersionGenerator gen(Console());
    ASSERT_TRUE(gen.DetectVersion()) << prev << ": " << gen.LastError().text();
    EXPECT_EQ(gen.State(), DetectState::Detected);
    // The caption names the version that was found, not the proposed one.
    EXPECT_EQ(gen.Caption(), "Version writed in latest file: " + prev);
    EXPECT_EQ(gen.MajorField() + "." + gen.MinorField() + "." + gen.SubField(), c.next) << prev;
    EXPECT_EQ(gen.RemoteDir(), "/" + std::string(c.next) + "/update/");
  }
}

TEST_F(GeneratorTest, DebugTraceNeverHoldsThePassword) {
  TConsole& console = Console();
  // Debug tracing is turned on so the FTP dialogue is written to the trace file checked below.
  console.Cfg().LOGDebugMode = true;
  console.Cfg().LOGDebugModeDev = 1;
  TVersionGenerator gen(console);
  ASSERT_TRUE(gen.DetectVersion()) << gen.LastError().text();
  const std::string trace = Read(Home() + "_QORDebugFile.log");
  EXPECT_TRUE(ContainsText(trace, "USER " + ServerUser())) << trace;
  // The PASS command appears masked, and the real password appears nowhere in the trace.
  EXPECT_TRUE(ContainsText(trace, "PASS *")) << trace;
  EXPECT_FALSE(ContainsText(trace, ServerPassword()));
}

TEST_F(GeneratorTest, MaximumVersionRefusesGeneration) {
  // 99.99.99 has no successor, so detection fails and generation stays disabled.
  PublishOnServer("99.99.99", 0);
  TVersionGenerator gen(Console());
  EXPECT_FALSE(gen.DetectVersion());
  EXPECT_FALSE(gen.GenerateEnabled());
  EXPECT_EQ(gen.LastError().text(),
            "This is max. number of version. \"99.99.99\" \rPlease clear ftp account and try again.");
  MakeUploadDir({{"app", "x"}});
  // Generate refuses even with a ready upload directory, and writes no version file.
  EXPECT_FALSE(gen.Generate(Request()));
  EXPECT_FALSE(Exists(UploadDir() + "QORversion.ver"));
}

TEST_F(GeneratorTest, LatestWithoutReadableVersionFileDoesNotRestartNumbering) {
  // A latest file pointing at a version directory that holds no version file.
  Write(ServerHome() + "latest", "[UPDATE]\r\nDIR=/1.4.0/update/\r\n");
  TVersionGenerator gen(Console());
  EXPECT_FALSE(gen.DetectVersion());
  // Detection fails instead of treating the account as empty, so numbering does not start again at
  // 1.0.0.
  EXPECT_EQ(gen.State(), DetectState::Failed);
  EXPECT_TRUE(StartsWith(gen.LastError().text(), "Error loading version number from QORversion.ver."));
  EXPECT_FALSE(gen.GenerateEnabled());
}

TEST_F(GeneratorTest, UnreachableServerDisablesGeneration) {
  TConsole& console = Console();
  // A closed port makes the connection itself fail, giving the Unreachable state and a Connection
  // error.
  console.Cfg().FTPPort = ClosedPort();
  TVersionGenerator gen(console);
  EXPECT_FALSE(gen.DetectVersion());
  EXPECT_EQ(gen.State(), DetectState::Unreachable);
  // The system's text, then the server's reason.
  EXPECT_TRUE(StartsWith(gen.LastError().text(), "Client is not connect to ftp server. Please check configuration! (") &&
              ContainsText(gen.LastError().text(), "Cannot connect to 127.0.0.1"))
      << gen.LastError().text();
  EXPECT_EQ(gen.LastError().kind(), ErrorKind::Connection);
  EXPECT_FALSE(gen.GenerateEnabled());
}

TEST_F(GeneratorTest, ClientCounterRisesOnlyWithANewClient) {
  // The second argument is the counter read back as VerUpdater: 4 here.
  PublishOnServer("1.0.0", 4);
  const std::string client = platform::ExeName("QORUpdateC");
  for (bool newClient : {true, false}) {
    // The client executable is present in both rounds, so only the request's flag decides the
    // counter.
    MakeUploadDir({{"app", "x"}, {client, "new client"}});
    TVersionGenerator gen(Console());
    ASSERT_TRUE(gen.DetectVersion()) << gen.LastError().text();
    GenerateRequest r = Request();
    r.newClient = newClient;
    ASSERT_TRUE(gen.Generate(r)) << gen.LastError().text();
    const IniFile ver(UploadDir() + "QORversion.ver");
    // A new client raises the counter from 4 to 5; otherwise it stays 4. The server still holds
    // only 1.0.0, so both rounds generate 1.0.1.
    EXPECT_EQ(ver.ReadInteger("VersionInfo", "VerUpdater", -1), newClient ? 5 : 4);
    EXPECT_EQ(ver.ReadInteger("VersionInfo", "SubVersion", -1), 1);
  }
}

TEST_F(GeneratorTest, NewClientMissingFromUploadDirectoryIsRefused) {
  MakeUploadDir({{"app", "x"}});
  TVersionGenerator gen(Console());
  ASSERT_TRUE(gen.DetectVersion());
  GenerateRequest r = Request();
  r.newClient = true;
  // A new client is requested but its executable is not in the upload directory, so the refusal
  // comes before any version or latest file is written.
  EXPECT_FALSE(gen.Generate(r));
  const std::string client = platform::ExeName("QORUpdateC");
  EXPECT_EQ(gen.LastError().text(), "File " + client + " not found in upload dir. \nPlease copy this file to upload dir and try again.");
  EXPECT_FALSE(Exists(UploadDir() + "QORversion.ver"));
  EXPECT_FALSE(Exists(UploadDir() + "latest"));
}

TEST_F(GeneratorTest, GenerationWritesVersionLatestConnectListsAndChecksums) {
  MakeUploadDir({{"app", "123456789"}, {"sub/data.txt", "data"}, {"sub/deeper/x.bin", ""}});
  // The registry option stays off here, so this prepared list must come through untouched.
  Write(UploadDir() + "QORRegImp.rif", "old.reg\r\n");    // option off: stays
  Write(UploadDir() + "QORDelFile.rif", "\\old.txt\r\n");  // option on, no list given: the prepared one
  // Stale logs: the checksum log is replaced and the error log deleted.
  Write(UploadDir() + "QORcrc32.log", "stale");
  Write(UploadDir() + "QORError.log", "stale");
  TVersionGenerator gen(Console());
  ASSERT_TRUE(gen.DetectVersion());
  GenerateRequest r = Request();
  r.runAlways = false;
  r.days = 7;
  r.flags.DeleteFileFromApplication = true;
  r.flags.OcxDllRegistrator = true;
  // Library entries are pairs of path and number, written as one "path|number" line each.
  r.dllOcxList = {{"\\ocx\\grid.ocx", 65793}, {"\\my.dll", 256}};
  r.flags.ShowReadmeFileAfterUpdate = true;
  r.readmeName = "readme.txt";
  ASSERT_TRUE(gen.Generate(r)) << gen.LastError().text();

  const IniFile ver(UploadDir() + "QORversion.ver");
  EXPECT_EQ(ver.ReadString("VersionInfo", "fExeNameApp", ""), "\\app");
  EXPECT_EQ(ver.ReadString("VersionInfo", "MajorVersion", ""), "1");
  EXPECT_EQ(IniFile(UploadDir() + "latest").ReadString("UPDATE", "DIR", ""), "/1.0.0/update/");
  const IniFile connect(UploadDir() + "UpdateConnect.ini");
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgUpdateRunAlways", ""), "0");
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgUpdateDays", ""), "7");
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgCreateIconToLocalComputer", ""), "0");
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgDeleteFileFromApplication", ""), "1");
  // For the readme option the key holds the readme's name rather than 1.
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgShowReadmeFileAfterUpdate", ""), "readme.txt");
  // The password is stored in encrypted form; CryptPass applied to it gives back the server
  // password.
  EXPECT_EQ(CryptPass(connect.ReadString("UPDATE-CFG", "FTPPassword", "")), ServerPassword());
  EXPECT_EQ(Read(UploadDir() + "QORDllOcx.rif"), "\\ocx\\grid.ocx|65793\r\n\\my.dll|256\r\n");
  EXPECT_EQ(Read(UploadDir() + "QORRegImp.rif"), "old.reg\r\n");
  EXPECT_EQ(Read(UploadDir() + "QORDelFile.rif"), "\\old.txt\r\n");
  EXPECT_FALSE(Exists(UploadDir() + "QORError.log"));
  // The run choice is remembered in the shortcut's section.
  const IniFile cfg(ConfigFile());
  // The run choice and days are also stored in the config file, under the section named after the
  // shortcut.
  EXPECT_EQ(cfg.ReadString("app", "CfgUpdateRunAlways", ""), "0");
  EXPECT_EQ(cfg.ReadString("app", "CfgUpdateDays", ""), "7");

  const std::vector<std::string> lines = SplitText(Read(UploadDir() + "QORcrc32.log"), '\n');
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(StartsWith(lines[0], ";"));
  // Two header lines starting with a semicolon, then one quoted line per entry.
  EXPECT_EQ(lines[1], ";\r");
  std::vector<std::string> paths;
  for (size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::string& l = lines[i];
    ASSERT_TRUE(StartsWith(l, "\"$") && EndsWith(l, "\"\r")) << l;
    // Each entry is a quote and a dollar sign, eight hex digits, one separator character, the
    // path, a closing quote and CR: for "\app" the line has 17 characters and substr(11, 4) is
    // "\app".
    paths.push_back(l.substr(11, l.size() - 13));
    if (paths.back() == "\\app") {
      // The app file holds "123456789", so its checksum field is compared against that content's
      // fixed value.
      EXPECT_EQ(l.substr(2, 8), "CBF43926");
    }
  }
  const std::vector<std::string> expected = {"\\app", "\\latest", "\\QORDelFile.rif", "\\QORDllOcx.rif", "\\QORRegImp.rif",
                                             "\\QORversion.ver", "\\UpdateConnect.ini", "\\sub",
                                             "\\sub\\data.txt", "\\sub\\deeper", "\\sub\\deeper\\x.bin"};
  EXPECT_EQ(paths, expected);
}

// A ticked list action without entries takes the list the administrator prepared in the
// upload directory and keeps it; without a list it is refused before anything is written,
// naming the list and how to fill it.
TEST_F(GeneratorTest, TickedListActionsKeepThePreparedListOrAreRefused) {
  // A shortcut section with name, target and a desktop position.
  static const char* const kShortcut =
      "[{11111111-2222-3333-4444-555555555555}]\r\nLNK_NAME=App\r\nLNK_TARGET=\\app\r\nLNK_POSITION_DESKTOP=1\r\n";
  // Only the program-folder section, without any shortcut: it counts as no shortcuts.
  static const char* const kFolderTreeOnly = "[SECTION_LNK_IN_PROGRAMS_PATH]\r\nLNK_POSITION_LNK_IN_PROGRAMS_PATH0=\\A\\\r\n";
  static const char* const kUninstallChoice = "{AAAAAAAA-0000-0000-0000-000000000001}\r\n";
  struct Case {
    const char* what;
    const char* file;      // the list file in the upload directory
    // The "dir" marker makes the list a directory, so reading it fails.
    const char* prepared;  // its content before; nullptr: missing, "dir": a directory of that name
    bool given;            // the request brings its own entries
    const char* published; // the file after generation; nullptr: refused
    const char* hint;      // in the refusal
  } cases[] = {
      {"prepared registry list", "QORRegImp.rif", "a.reg\r\nb.reg\r\n", false, "a.reg\r\nb.reg\r\n", ""},
      {"registry list missing", "QORRegImp.rif", nullptr, false, nullptr, "--reg-file NAME.reg"},
      {"registry list empty", "QORRegImp.rif", "\r\n", false, nullptr, "registry-file editor"},
      {"registry entries given", "QORRegImp.rif", "a.reg\r\n", true, "given.reg\r\n", ""},
      {"registry list unreadable", "QORRegImp.rif", "dir", false, nullptr, "Cannot read"},
      {"prepared library list", "QORDllOcx.rif", "\\lib\\x.dll|256\r\n", false, "\\lib\\x.dll|256\r\n", ""},
      {"library list missing", "QORDllOcx.rif", nullptr, false, nullptr, "DLL/OCX editor"},
      {"library entries given", "QORDllOcx.rif", "\\lib\\x.dll|256\r\n", true, "\\given.dll|1\r\n", ""},
      {"library line without mask", "QORDllOcx.rif", "\\..\\x.dll\r\n", false, nullptr, "\\..\\x.dll"},
      {"prepared delete list", "QORDelFile.rif", "\\old.txt\r\n", false, "\\old.txt\r\n", ""},
      {"delete list missing", "QORDelFile.rif", nullptr, false, nullptr, "delete-list editor"},
      {"delete entries given", "QORDelFile.rif", "\\old.txt\r\n", true, "\\given.txt\r\n", ""},
      {"prepared shortcuts", "QORIconConf.ini", kShortcut, false, kShortcut, ""},
      {"shortcut list missing", "QORIconConf.ini", nullptr, false, nullptr, "icon creator"},
      {"only the folder tree", "QORIconConf.ini", kFolderTreeOnly, false, nullptr, "icon add NAME"},
      {"prepared uninstall choice", "QORUpdateUninstallPC.dat", kUninstallChoice, false, kUninstallChoice, ""},
      {"uninstall choice missing", "QORUpdateUninstallPC.dat", nullptr, false, nullptr, "remote-uninstall window"},
      {"uninstall choice empty", "QORUpdateUninstallPC.dat", "\r\n", false, nullptr, "uninstall --computer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh upload directory per case, so no list from an earlier case is seen.
    std::filesystem::remove_all(UploadDir());
    MakeUploadDir({{"app", "x"}});
    const std::string list = UploadDir() + c.file;
    if (c.prepared && std::string(c.prepared) == "dir") std::filesystem::create_directories(list);
    else if (c.prepared) Write(list, c.prepared);
    // The config file is captured before generation so a refusal can be shown to leave it
    // unchanged.
    const std::string config = Read(ConfigFile());
    TVersionGenerator gen(Console());
    ASSERT_TRUE(gen.DetectVersion());
    GenerateRequest r = Request();
    const std::string name = c.file;
    if (name == "QORRegImp.rif") {
      r.flags.RegistryKeyImporter = true;
      // Given entries replace the prepared list instead of being added to it.
      if (c.given) r.registryList = {"given.reg"};
    } else if (name == "QORDllOcx.rif") {
      r.flags.OcxDllRegistrator = true;
      if (c.given) r.dllOcxList = {{"\\given.dll", 1}};
    } else if (name == "QORIconConf.ini") {
      r.flags.CreateIconToLocalComputer = true;
    } else if (name == "QORUpdateUninstallPC.dat") {
      r.flags.FullUnistall = true;
    } else {
      r.flags.DeleteFileFromApplication = true;
      if (c.given) r.deleteList = {"given.txt"};
    }
    if (c.published) {
      ASSERT_TRUE(gen.Generate(r)) << gen.LastError().text();
      EXPECT_EQ(Read(list), c.published);
      const IniFile connect(UploadDir() + "UpdateConnect.ini");
      // Shortcuts and the uninstall choice also switch their key on in the connect file; the other
      // lists are only compared by content.
      const char* key = name == "QORIconConf.ini" ? "CfgCreateIconToLocalComputer"
                        : name == "QORUpdateUninstallPC.dat" ? "CfgFullUnistall" : nullptr;
      if (key) {
        EXPECT_EQ(connect.ReadString("UPDATE-CFG", key, ""), "1");
      }
      continue;
    }
    EXPECT_FALSE(gen.Generate(r));
    const std::string error = gen.LastError().text();
    // A refusal names the list file and a way to fill it; the line-without-mask case quotes the
    // bad line instead.
    EXPECT_TRUE(ContainsText(error, c.file)) << error;
    EXPECT_TRUE(ContainsText(error, c.hint)) << error;
    // Refused before anything is written: no version file, no connect file, no change to the
    // config file, and the prepared list left as it was.
    EXPECT_FALSE(Exists(UploadDir() + "QORversion.ver"));
    EXPECT_FALSE(Exists(UploadDir() + "UpdateConnect.ini"));
    EXPECT_EQ(Read(ConfigFile()), config) << "the refused request wrote the run choice";
    if (c.prepared && std::string(c.prepared) == "dir") EXPECT_TRUE(std::filesystem::is_directory(list));
    else if (c.prepared) EXPECT_EQ(Read(list), c.prepared) << "the prepared list is kept";
    else EXPECT_FALSE(Exists(list));
  }
}

// What a generation writes and deletes locally, as the dry run shows it, is what it does.
TEST_F(GeneratorTest, PlannedFilesAreTheFilesGenerationWritesAndDeletes) {
  MakeUploadDir({{"app", "x"}, {"QORError.log", "stale"}, {"QORsha256.log", "stale"}, {"QORRegImp.rif", "a.reg\r\n"}});
  // A latest file left in the console's temp directory, which a generation deletes.
  Write(Console().TempDir() + "latest", "[UPDATE]\r\nDIR=/0.0.1/update/\r\n");
  TVersionGenerator gen(Console());
  GenerateRequest r = Request();
  r.flags.RegistryKeyImporter = true;
  // The lists are completed first so the plan includes the prepared registry list.
  ASSERT_TRUE(gen.CompleteLists(r));
  // The plan is taken before detection, and the written files are listed in the order the
  // generation writes them.
  const FilePlan plan = gen.PlannedFiles(r);
  const std::string up = UploadDir();
  EXPECT_EQ(plan.written, (std::vector<std::string>{ConfigFile(), up + "QORversion.ver", up + "UpdateConnect.ini",
                                                   up + "QORRegImp.rif", up + "latest", up + "QORcrc32.log"}));
  EXPECT_EQ(plan.deleted, (std::vector<std::string>{up + "QORError.log", up + "QORsha256.log",
                                                   Console().TempDir() + "latest"}));
  ASSERT_TRUE(gen.DetectVersion());
  ASSERT_TRUE(gen.Generate(r)) << gen.LastError().text();
  // After a real generation each planned file exists and each planned deletion is gone.
  for (const auto& f : plan.written) EXPECT_TRUE(Exists(f)) << f;
  for (const auto& f : plan.deleted) EXPECT_FALSE(Exists(f)) << f;
}

TEST_F(GeneratorTest, ListEntriesLeavingTheApplicationDirectoryAreRefused) {
  MakeUploadDir({{"app", "x"}});
  struct Case {
    std::vector<std::string> reg, del;
    std::vector<std::pair<std::string, int>> dll;
  } cases[] = {{{"..\\evil.reg"}, {}, {}}, {{"sub/x.reg"}, {}, {}}, {{}, {"\\..\\boot.ini"}, {}},
               {{}, {"C:\\x"}, {}}, {{}, {}, {{"\\..\\..\\x.dll", 1}}}};
  for (const auto& c : cases) {
    TVersionGenerator gen(Console());
    ASSERT_TRUE(gen.DetectVersion());
    GenerateRequest r = Request();
    // Each option is ticked only when its list has entries, so only the offending list is checked.
    r.flags.RegistryKeyImporter = !c.reg.empty();
    r.registryList = c.reg;
    r.flags.DeleteFileFromApplication = !c.del.empty();
    r.deleteList = c.del;
    r.flags.OcxDllRegistrator = !c.dll.empty();
    r.dllOcxList = c.dll;
    EXPECT_FALSE(gen.Generate(r));
    EXPECT_FALSE(Exists(UploadDir() + "QORversion.ver"));
  }
}

TEST_F(GeneratorTest, BadInputGivesAClearMessageAndTouchesNothing) {
  TVersionGenerator gen(Console());
  ASSERT_TRUE(gen.DetectVersion());
  // Request() is used before any upload directory exists, so the first refusal is the missing
  // directory.
  EXPECT_FALSE(gen.Generate(Request()));  // upload directory missing
  EXPECT_TRUE(ContainsText(gen.LastError().text(), "does not exist")) << gen.LastError().text();

  MakeUploadDir({{"app", "x"}});
  GenerateRequest r = Request();
  // The upload directory holds only "app", and this run file names something else.
  r.runFile = "meapp.exe";
  EXPECT_FALSE(gen.Generate(r));
  EXPECT_EQ(gen.LastError().text(), "You must fill \"Application info\" field.");
  r = Request();
  r.header = "";
  EXPECT_FALSE(gen.Generate(r));
  EXPECT_EQ(gen.LastError().text(), "Please fill Ini header.");
  EXPECT_FALSE(Exists(UploadDir() + "QORversion.ver"));

  // A connect file that cannot be written stops the generation: the version would carry
  // an older one with other flags.
  std::filesystem::create_directories(UploadDir() + "UpdateConnect.ini");
  EXPECT_FALSE(gen.Generate(Request()));
  EXPECT_EQ(gen.LastError().text(), "Error creating connect file.");
  // The failure stops before the checksum log is written.
  EXPECT_FALSE(Exists(UploadDir() + "QORcrc32.log"));
  // The blocking directory is removed so later steps are not affected by it.
  std::filesystem::remove(UploadDir() + "UpdateConnect.ini");

  // A second console on the same home and config, with a shortcut that has no filled config form.
  TConsole incomplete(Home(), ConfigFile());
  ASSERT_TRUE(incomplete.AddShortcut("other"));
  TVersionGenerator none(incomplete);
  EXPECT_FALSE(none.DetectVersion());
  EXPECT_EQ(none.LastError().text(), "Configuration is no complet. Please create shortcut and fill config form.");
  // Detection fails with the configuration message and the server is left empty.
  EXPECT_TRUE(ServerTree().empty());
}

}  // namespace
}  // namespace qor::console::test
