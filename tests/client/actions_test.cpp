// The post-download actions through the real client: versions published with UpdateQOR-cli
// on the loopback FTP server, installed by QORUpdateC, checked in the emulated machine
// (registry, shell folders) and in the client's status lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/ini.h"
#include "common/text.h"
#include "console_cli.h"
#include "lnk_reader.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// Registered() counts a library as registered when ClassesRoot holds any value under this key
// named by the library's full path in the application directory; the value's content is never
// read.
constexpr const char* kRegistrarKey = "QORPlatform\\Registrar\\Servers";

// A status line as the client prints it without a terminal: the text, then its mark
// ("" for none) at the mark column.
bool HasStatus(const std::string& output, const std::string& text, const std::string& mark) {
  // Each output line is trimmed and must start with the text. What follows, trimmed again, must
  // equal the mark exactly. For example, "Import - a.reg    [OK]" with text "Import - a.reg"
  // leaves "[OK]". With mark "" that same line does not match, so an empty mark asserts a line
  // that carries no mark.
  for (const auto& raw : SplitText(output, '\n')) {
    const std::string line = Trim(raw);
    // rfind from position 0 returns 0 only when the line begins with text, so this is a prefix
    // test.
    if (line.rfind(text, 0) != 0) continue;
    if (Trim(line.substr(text.size())) == mark) return true;
  }
  return false;
}

class ClientActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // QOR_OS, which one test sets to pick the emulated system family, is cleared here and in
    // TearDown so it never carries over into another test.
    unsetenv("QOR_OS");
    cli.SetUp();
    cli.PlaceNewInstallation();
    // Output goes to outFile, so Run() can hand back the status lines of one client run.
    ws.CaptureOutput(outFile);
  }
  void TearDown() override { unsetenv("QOR_OS"); }

  // Generates the next version from the upload directory with these options and uploads it.
  void Publish(std::vector<std::string> options) {
    // The app script is written again before every generate so each published version carries a
    // runnable app. The caller's options follow the fixed ones.
    WriteText(cli.upload + "app", Workstation::AppScript("app"));
    std::vector<std::string> args{"generate", "--run-file", "app", "--run-always", "--upload", "--overwrite"};
    args.insert(args.end(), options.begin(), options.end());
    // An ASSERT failing inside this helper returns only from Publish; the calling test goes on and
    // checks the output of a run that may install nothing.
    ASSERT_EQ(cli.Run(args), 0);
  }
  // One client run; its output.
  std::string Run() {
    // The old output is removed so the text read back belongs to this run only, not to an earlier
    // case's run.
    fs::remove(outFile);
    // EXPECT rather than ASSERT, so a non-zero exit is reported and the output is still returned
    // for the other checks.
    EXPECT_EQ(ws.RunClient().exitCode, 0);
    return ReadText(outFile);
  }
  std::string Flag(const std::string& key) const {
    // Reads the flag from the workstation's connect file; a missing key reads as "", which never
    // equals "0".
    return IniFile(ws.AppDir() + "UpdateConnect.ini").ReadString("UPDATE-CFG", key, "");
  }
  bool Registered(const std::string& rel) const {
    // Only presence counts: has_value() is true for any value, even an empty one.
    return platform::RegReadString(platform::RegRoot::ClassesRoot, kRegistrarKey, ws.AppDir() + rel).has_value();
  }

  // ws must stay declared first, because cli and outFile are initialised from it in declaration
  // order.
  Workstation ws;
  ConsoleCli cli{ws};
  std::string outFile = ws.Root() + "client-output.txt";
};

TEST_F(ClientActions, RegistryAndLibraryListsTable) {
  WriteText(cli.upload + "a.reg",
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\QorTest]\r\n\"Name\"=\"from a\"\r\n"
            "\"Count\"=dword:0000002a\r\n");
  WriteText(cli.upload + "lib/one.dll", "library");
  // lines must each appear with their mark, absentLines must appear nowhere in the output, and
  // errors must each be found in the error log.
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> lines;  // text, mark
    std::vector<std::string> absentLines;
    std::vector<std::string> errors;
    bool imported, registered;
    // A default of false lets the first and third cases leave the field out.
    bool listsGone = false;  // the lists taken off the server after the upload
  } cases[] = {
      {"flags off: the first status lines only",
       {},
       {{"Loading settings RegistryKeyImporter...", "[OK]"}, {"Loading settings OcxDllRegistrator...", "[OK]"}},
       {"Running import reg file", "Import reg file(s) to registry success", "Running register dll",
        "DLL and OCX server registration success"},
       {},
       false,
       false},
      // The console refuses to publish the flags without their lists; a server may still hold
      // such a version (lost files, an older console).
      {"lists missing: both fail with their texts, the second still runs",
       {"--reg-file", "a.reg", "--dll-ocx", "\\lib\\one.dll", "--no-crc"},
       {{"Import FAIL(rif file not found)", "[FAILED]"},
        {"Import .reg file(s) to registry fail...", "[FAILED]"},
        {"Server registration FAIL(rif file not found)", "[FAILED]"},
        {"DLL and OCX server registration fail...", "[FAILED]"}},
       {"Importing - "},
       {"ERROR: Import .reg file FAIL(rif file not found)", "ERROR Import registry file to system.",
        "ERROR: Ocx or dll server registration FAIL(rif file not found)", "ERROR registering dll and ocx servers."},
       false,
       false,
       true},
      {"lists present: a missing entry is skipped, the others done",
       {"--reg-file", "a.reg", "--reg-file", "missing.reg", "--dll-ocx", "\\lib\\one.dll|65793", "--dll-ocx",
        "\\lib\\none.dll"},
       {{"Running import reg file to registry...", ""},
        {"Importing - a.reg", ""},
        {"Import - a.reg", "[OK]"},
        {"Import .reg [SKIPPING] file - missing.reg not found", ""},
        {"Import reg file(s) to registry success...", "[OK]"},
        {"Registering server - \\lib\\one.dll", ""},
        {"Server is registered - \\lib\\one.dll", "[OK]"},
        {"Server registration [SKIPPING] file - \\lib\\none.dll", ""},
        {"DLL and OCX server registration success...", "[OK]"}},
       {"FAILED"},
       {},
       true,
       true},
  };
  // All cases share one machine and nothing clears Software\QorTest or the registrar between them.
  // The only importing and registering case must therefore stay last, or its results would break
  // the "not imported" expectations of the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The error log is removed so the lines a case expects can only come from its own run.
    fs::remove(ws.AppDir() + "QORErrorC.log");
    Publish(c.options);
    if (c.listsGone) {
      // DIR in the server's "latest" file names the version just published. Its first character is
      // dropped before the rest is joined to ServerHome.
      const std::string dir = IniFile(ws.ServerHome() + "latest").ReadString("UPDATE", "DIR", "");
      for (const char* list : {"QORRegImp.rif", "QORDllOcx.rif"})
        ASSERT_TRUE(fs::remove(ws.ServerHome() + dir.substr(1) + list)) << dir << list;
    }
    const std::string out = Run();
    for (const auto& [text, mark] : c.lines) EXPECT_TRUE(HasStatus(out, text, mark)) << text << "\n" << out;
    for (const auto& text : c.absentLines) EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
    for (const auto& e : c.errors) EXPECT_NE(ws.ErrorLog().find(e), std::string::npos) << e << "\n" << ws.ErrorLog();
    // Both flags read 0 after every case: actions off, actions failing and actions succeeding
    // alike.
    EXPECT_EQ(Flag("CfgRegistryKeyImporter"), "0");
    EXPECT_EQ(Flag("CfgOcxDllRegistrator"), "0");
    // value_or turns a missing value into the "not imported" answer. dword:0000002a in a.reg is
    // 42.
    EXPECT_EQ(platform::RegReadString(platform::RegRoot::CurrentUser, "Software\\QorTest", "Name").value_or(""),
              c.imported ? "from a" : "");
    EXPECT_EQ(platform::RegReadDword(platform::RegRoot::CurrentUser, "Software\\QorTest", "Count").value_or(0),
              c.imported ? 42u : 0u);
    // Only the third case gives one.dll a mask, 65793; in the second case the lists are gone
    // before the client runs.
    EXPECT_EQ(Registered("lib/one.dll"), c.registered);
  }
}

// The administrator prepares the registry list in the upload directory and ticks the action
// without naming files: the list survives, is published, and is what the workstation imports.
TEST_F(ClientActions, APreparedRegistryListIsPublishedAsItIsAndImported) {
  WriteText(cli.upload + "prepared.reg",
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\QorPrepared]\r\n\"Name\"=\"prepared\"\r\n");
  // The list is written by hand, in the same CRLF form the client reads, before --registry-import
  // is given without any --reg-file.
  WriteText(cli.upload + "QORRegImp.rif", "prepared.reg\r\n");
  Publish({"--registry-import"});
  // The list in the upload directory is byte for byte what was written, so publishing neither
  // rebuilt nor emptied it.
  EXPECT_EQ(ReadText(cli.upload + "QORRegImp.rif"), "prepared.reg\r\n");
  const std::string out = Run();
  EXPECT_TRUE(HasStatus(out, "Import - prepared.reg", "[OK]")) << out;
  EXPECT_EQ(platform::RegReadString(platform::RegRoot::CurrentUser, "Software\\QorPrepared", "Name").value_or(""),
            "prepared");
  // The client found the published list on the workstation.
  EXPECT_EQ(ws.ErrorLog().find("rif file not found"), std::string::npos) << ws.ErrorLog();
}

TEST_F(ClientActions, LibrariesAreRegisteredOnTheFamiliesTheirMaskNames) {
  const int masks[] = {1, 256, 65536, 65793, 0, 2, 512};
  std::vector<std::string> options;
  for (int m : masks) {
    WriteText(cli.upload + "lib/m" + std::to_string(m) + ".dll", "library");
    options.insert(options.end(), {"--dll-ocx", "\\lib\\m" + std::to_string(m) + ".dll|" + std::to_string(m)});
  }
  const struct {
    const char* os;
    std::vector<int> registered;
  } families[] = {
      {"9x:4.10.2222:A", {1, 65793}},
      {"nt:4.0.1381:Service Pack 6", {65536, 65793}},
      {"nt:5.1.2600:Service Pack 2", {256, 65793}},
      {"nt:6.1.7601:Service Pack 1", {256, 65793}},
  };
  for (const auto& f : families) {
    SCOPED_TRACE(f.os);
    // Earlier families' registrations are dropped so each family is judged only by what its own
    // run registered.
    platform::RegDeleteKey(platform::RegRoot::ClassesRoot, kRegistrarKey);
    setenv("QOR_OS", f.os, 1);
    // Each pass publishes a new version, so the client installs again and runs the registration
    // under the family just set.
    Publish(options);
    const std::string out = Run();
    for (int m : masks) {
      const std::string rel = "\\lib\\m" + std::to_string(m) + ".dll";
      const bool expected = std::find(f.registered.begin(), f.registered.end(), m) != f.registered.end();
      EXPECT_EQ(Registered("lib/m" + std::to_string(m) + ".dll"), expected) << m << "\n" << out;
      // The skip line and the registration must be exact opposites for every mask.
      EXPECT_EQ(HasStatus(out, "Server registration [SKIPPING] file - " + rel, ""), !expected) << m;
    }
    EXPECT_TRUE(HasStatus(out, "DLL and OCX server registration success...", "[OK]")) << out;
  }
}

TEST_F(ClientActions, ShortcutsAreCreatedAndRemovedWithTheirFolders) {
  WriteText(cli.upload + "app.ico", "icon");
  // One shortcut goes to all five places, with every field set, so each field read back from the
  // .lnk files can be compared.
  ASSERT_EQ(cli.Run({"icon", "add", "Sample App", "--target", "\\app", "--params", "-x 1", "--comment", "The app",
                     "--icon-file", "\\app.ico", "--icon-index", "2", "--start-in", "\\", "--desktop",
                     "--quick-launch", "--start-menu", "--send-to", "--programs"}),
            0);
  // Deep and Top both sit below Programs in nested folders; they test how empty and shared folders
  // are removed later.
  ASSERT_EQ(cli.Run({"icon", "add", "Deep", "--target", "\\app", "--folder", "\\A\\B\\"}), 0);
  ASSERT_EQ(cli.Run({"icon", "add", "Top", "--target", "\\app", "--folder", "\\A\\"}), 0);
  Publish({});
  std::string out = Run();
  EXPECT_TRUE(HasStatus(out, "Loading settings create icon...", "[OK]")) << out;
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");

  // A trailing delimiter is added because the paths below are built by plain concatenation, such
  // as "A/B/Deep.lnk".
  const std::string programs = platform::IncludeTrailingDelim(platform::ShellFolder("Programs"));
  const std::string places[] = {platform::ShellFolder("Desktop"), platform::ShellFolder("Quick Launch"),
                                platform::ShellFolder("Start Menu"), platform::ShellFolder("SendTo"), programs};
  for (const auto& place : places) {
    SCOPED_TRACE(place);
    const LnkInfo lnk = ReadLnk(ReadText(platform::IncludeTrailingDelim(place) + "Sample App.lnk"));
    ASSERT_TRUE(lnk.valid);
    EXPECT_EQ(lnk.target, ws.AppDir() + "app");
    EXPECT_EQ(lnk.arguments, "-x 1");
    EXPECT_EQ(lnk.description, "The app");
    EXPECT_EQ(lnk.workingDir, ws.AppDir());
    EXPECT_EQ(lnk.iconLocation, ws.AppDir() + "app.ico");
    EXPECT_EQ(lnk.iconIndex, 2);
    // 1 is expected although no option set a show command.
    EXPECT_EQ(lnk.showCommand, 1);
  }
  const LnkInfo deep = ReadLnk(ReadText(programs + "A/B/Deep.lnk"));
  ASSERT_TRUE(deep.valid);
  EXPECT_EQ(deep.workingDir, ws.AppDir()) << "start-in defaults to the target's directory";
  EXPECT_EQ(deep.iconLocation, "") << "no icon file: the target's own icon";
  EXPECT_TRUE(fs::exists(programs + "A/Top.lnk"));

  // The next version removes the shortcuts below Programs; a file of someone else keeps A.
  WriteText(programs + "A/readme.txt", "not ours");
  // Removal takes effect only with the next published version, hence the Publish after both
  // removals.
  ASSERT_EQ(cli.Run({"icon", "remove", "Deep", "--from-workstations"}), 0);
  ASSERT_EQ(cli.Run({"icon", "remove", "Top", "--from-workstations"}), 0);
  Publish({});
  out = Run();
  EXPECT_FALSE(fs::exists(programs + "A/B")) << out;
  EXPECT_FALSE(fs::exists(programs + "A/Top.lnk"));
  EXPECT_TRUE(fs::exists(programs + "A/readme.txt"));
  // Only Deep and Top were removed this time, so Sample App stays everywhere.
  EXPECT_TRUE(fs::exists(platform::IncludeTrailingDelim(places[0]) + "Sample App.lnk"));

  // Without the file of someone else the whole tree goes.
  fs::remove(programs + "A/readme.txt");
  ASSERT_EQ(cli.Run({"icon", "remove", "Sample App", "--from-workstations"}), 0);
  Publish({});
  out = Run();
  EXPECT_FALSE(fs::exists(programs + "A")) << out;
  for (const auto& place : places)
    EXPECT_FALSE(fs::exists(platform::IncludeTrailingDelim(place) + "Sample App.lnk")) << place;
}

TEST_F(ClientActions, ListPathsLeavingTheApplicationDirectoryAreRefused) {
  // Lists as a damaged or hostile server could hold them, published without the console.
  ws.NewInstallation();
  // outside.reg lies in the test root, above the application directory, and writes a key the test
  // can check for.
  const std::string outside = ws.Root() + "outside.reg";
  WriteText(outside, "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Outside]\r\n\"x\"=\"1\"\r\n");
  ws.Publish("2.0.0",
             {{"app", Workstation::AppScript("2")},
              {"QORRegImp.rif", "..\\..\\outside.reg\r\nC:\\outside.reg\r\n" + outside + "\r\n"},
              {"QORDllOcx.rif", "\\..\\..\\outside.reg|65793\r\n"},
              {"QORIconConf.ini",
               "[SECTION_LNK_IN_PROGRAMS_PATH]\r\nLNK_POSITION_LNK_IN_PROGRAMS_PATH0=\\..\\..\\evil\\\r\n"
               "[{1}]\r\nLNK_NAME=..\\..\\evil\r\nLNK_TARGET=\\app\r\nLNK_POSITION_DESKTOP=1\r\n"
               "[{2}]\r\nLNK_NAME=Fine\r\nLNK_TARGET=\\..\\..\\outside.reg\r\nLNK_POSITION_DESKTOP=1\r\n"}},
             WithCfg({{"CfgRegistryKeyImporter", "1"}, {"CfgOcxDllRegistrator", "1"},
                      {"CfgCreateIconToLocalComputer", "1"}}));
  const std::string out = Run();
  const std::string log = ws.ErrorLog();
  // The relative path and the drive path are both refused by name in the log.
  EXPECT_NE(log.find("refused path \"..\\..\\outside.reg\""), std::string::npos) << log;
  EXPECT_NE(log.find("refused path \"C:\\outside.reg\""), std::string::npos) << log;
  // A leading separator is the lists' own form: the path is looked for below the application.
  EXPECT_TRUE(HasStatus(out, "Import .reg [SKIPPING] file - " + outside + " not found", "")) << out;
  // The DLL list's entry, with a leading separator and "..", is refused as well.
  EXPECT_NE(log.find("TUpdate.OcxDllRegistrator - refused path"), std::string::npos) << log;
  EXPECT_NE(log.find("refused folder \"\\..\\..\\evil\\\""), std::string::npos) << log;
  EXPECT_NE(log.find("refused shortcut name \"..\\..\\evil\""), std::string::npos) << log;
  // A refused shortcut makes the whole icon action report an error.
  EXPECT_NE(log.find("ERROR Create icon on local computer."), std::string::npos) << log;
  EXPECT_FALSE(platform::RegKeyExists(platform::RegRoot::CurrentUser, "Software\\Outside"));
  EXPECT_FALSE(Registered("../../outside.reg"));
  const std::string desktop = platform::IncludeTrailingDelim(platform::ShellFolder("Desktop"));
  // Fine has an acceptable name but a target outside the application directory, so no shortcut is
  // made for it either.
  EXPECT_FALSE(fs::exists(desktop + "Fine.lnk"));
  EXPECT_FALSE(fs::exists(desktop + "../../evil.lnk"));
  EXPECT_FALSE(fs::exists(platform::ShellFolder("Programs") + "/../../evil"));
}

TEST_F(ClientActions, RegistryEditorPastTheTimeOutIsReportedAndTheNextFileImports) {
  WriteText(cli.upload + "slow.reg", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Slow]\r\n\"v\"=\"1\"\r\n");
  WriteText(cli.upload + "next.reg", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Next]\r\n\"v\"=\"2\"\r\n");
  Publish({"--reg-file", "slow.reg", "--reg-file", "next.reg"});
  platform::ShellFolder("Desktop");  // the machine's first registry writes happen now
  // Registry readers share the hive's lock; an importer needs it alone and waits for it
  // until the test lets go, after the first import was reported.
  platform::Process holder = platform::StartProcessArgs(
      {"/bin/sh", "-c", "exec 9>>\"$0\" && flock --shared 9 && exec sleep 60", ws.MachineRoot() + "locks/registry.lock"});
  // If the lock holder never started, the import would not wait and the test would prove nothing.
  ASSERT_TRUE(holder.Valid());
  fs::remove(outFile);
  platform::Process client = ws.StartClient();
  std::string out;
  // Polls for up to 6000 × 10 ms = 60 s, rereading the output each pass, until slow.reg is
  // reported as timed out.
  for (int i = 0; i < 6000 && !HasStatus(out, "Import FAIL(timeout) - slow.reg", "[FAILED]"); ++i) {
    platform::SleepMs(10);
    out = ReadText(outFile);
  }
  // The lock is released only after the timeout was reported, so next.reg can take it and import.
  holder.Kill();
  holder.Wait(5000);
  // The client must end within 60 s; a client still waiting on the lock fails here.
  ASSERT_EQ(client.Wait(60000), platform::WaitResult::Ended);
  out = ReadText(outFile);
  EXPECT_TRUE(HasStatus(out, "Import FAIL(timeout) - slow.reg", "[FAILED]")) << out;
  EXPECT_TRUE(HasStatus(out, "Import - next.reg", "[OK]")) << out;
  // The overall status is a failure even though next.reg imported, because one file failed.
  EXPECT_TRUE(HasStatus(out, "Import .reg file(s) to registry fail...", "[FAILED]")) << out;
  EXPECT_EQ(platform::RegReadString(platform::RegRoot::CurrentUser, "Software\\Next", "v").value_or(""), "2");
  EXPECT_NE(ws.ErrorLog().find("ERROR Import registry file to system."), std::string::npos);
}

}  // namespace
}  // namespace qor::test
