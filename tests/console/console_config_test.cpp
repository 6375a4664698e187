// Settings file, shortcuts and connect files of the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/crypt_pass.h"
#include "common/text.h"
#include "common/ini.h"
#include "common/version_file.h"
#include "console/core/console_config.h"
#include "console_test_util.h"
#include "platform/crypto.h"

namespace qor::console::test {
namespace {

// Tests how TConsole loads, checks and saves the per-shortcut settings in UpdateConnectC.ini, adds
// and removes shortcuts, and writes the connect and version files meant for workstations. The
// fixture writes a one-section settings file under the scratch home, builds a fresh console on it
// and calls LoadApplications and then LoadCfg, the order the other tests also follow before they
// read Cfg(). Most tests change a copy of Cfg(), hand it to SaveCfg and then inspect the file
// through Read or IniFile, or reload it in a second console to check the round trip. Refusals are
// checked through LastError() and by comparing the file's bytes before and after.
class ConsoleConfigTest : public ScratchTest {
 protected:
  // home_ is joined with no separator, so it has to end in a slash for this path and every other
  // home_ path below.
  std::string Config() const { return home_ + "UpdateConnectC.ini"; }
  // A console whose one shortcut "app" has the given section lines.
  TConsole& WithSection(const std::string& lines) {
    // Overwrites the whole file with CRLF line endings, so shortcuts written by an earlier call
    // are gone.
    Write(Config(), "[app]\r\n" + lines);
    // Assigning to console_ destroys the previous console, so a reference returned by an earlier
    // call must not be used after the next one.
    console_ = std::make_unique<TConsole>(home_);
    console_->LoadApplications(-1);
    // EXPECT rather than ASSERT, because a helper that returns a reference cannot stop the test,
    // so a failed load still hands back the console.
    EXPECT_TRUE(console_->LoadCfg());
    return *console_;
  }
  std::unique_ptr<TConsole> console_;
};

TEST_F(ConsoleConfigTest, CompletenessFollowsAddressPortUserAndPassword) {
  // The section stores the scrambled form that CryptPass produces, the same form SaveCfg writes.
  const std::string pw = "FTPPassword=" + CryptPass("pw") + "\r\n";
  struct Case {
    std::string lines;
    bool complete;
  } cases[] = {
      {"FTPAddress=h\r\nFTPUserName=u\r\n" + pw, true},  // port 21 by default
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPort=21\r\n" + pw, true},
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPort=65535\r\n" + pw, true},
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPort=20\r\n" + pw, false},
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPort=70000\r\n" + pw, false},
      {"FTPUserName=u\r\n" + pw, false},
      {"FTPAddress=h\r\n" + pw, false},
      {"FTPAddress=h\r\nFTPUserName=u\r\n", false},
  };
  // Each case gets a fresh file and console, and a failure prints the section lines that caused
  // it.
  for (const auto& c : cases) {
    EXPECT_EQ(WithSection(c.lines).CfgComplete(), c.complete) << c.lines;
  }
}

// tmpHDD=AUTO in the file loads as an empty string; saving an empty tmpHDD writes AUTO again, as
// the scrambling test checks.
TEST_F(ConsoleConfigTest, DefaultsOfMissingKeysAndAutoTempDirectory) {
  const TCfg& c = WithSection("FTPAddress=h\r\ntmpHDD=AUTO\r\n").Cfg();
  EXPECT_EQ(c.FTPPort, 21);
  EXPECT_TRUE(c.FTPTransaction);
  EXPECT_EQ(c.tmpHDD, "");
  EXPECT_EQ(c.LOGSmtpPort, 25);
  EXPECT_TRUE(c.LOGDeleteAfterSend);
  EXPECT_EQ(c.LOGDebugModeDev, 1);
  // A section without this key loads false, while a console with no shortcut at all gets true
  // (checked at the end).
  EXPECT_FALSE(c.LOGSendLogToMail);
  EXPECT_TRUE(c.CfgUpdateRunAlways);
  EXPECT_EQ(c.CfgUpdateNPort, 7000);
  EXPECT_EQ(c.ErrLogSize, 100);

  // The home does not exist, so no shortcut is found, yet LoadCfg still succeeds and fills the
  // defaults.
  TConsole none(home_ + "nowhere/");
  none.LoadApplications(-1);
  EXPECT_EQ(none.CurrentApplication(), "");
  EXPECT_TRUE(none.LoadCfg());
  EXPECT_FALSE(none.CfgComplete());
  EXPECT_TRUE(none.Cfg().LOGSendLogToMail);  // SetDefaultCfg's value
}

TEST_F(ConsoleConfigTest, PasswordsAreScrambledOnDiskAndRoundTrip) {
  TConsole& console = WithSection("FTPAddress=h\r\n");
  TCfg v = console.Cfg();
  v.FTPUserName = "u";
  v.FTPPassword = "Secret pass!";
  v.LOGSPAPassword = "smtp-Pw";
  v.WorkstationUser = "ws";
  v.WorkstationPassword = "ws-Pw";
  v.tmpHDD = "";
  ASSERT_TRUE(console.SaveCfg(v)) << console.LastError().text();
  // Raw bytes are searched, so any plain password text anywhere in the file counts.
  const std::string bytes = Read(Config());
  EXPECT_EQ(bytes.find("Secret pass!"), std::string::npos);
  EXPECT_EQ(bytes.find("smtp-Pw"), std::string::npos);
  EXPECT_EQ(bytes.find("ws-Pw"), std::string::npos);
  const IniFile ini(Config());
  const std::string stored = ini.ReadString("app", "FTPPassword", "");
  // Scrambling keeps the length: one stored byte for each password byte, with no prefix or
  // padding.
  ASSERT_EQ(stored.size(), v.FTPPassword.size());
  // Each stored byte must equal the plain byte XOR the low byte of CryptKey(), so the same XOR on
  // load restores it.
  for (size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char>(stored[i]),
              static_cast<unsigned char>(v.FTPPassword[i] ^ (CryptKey() & 0xFF)));
  EXPECT_EQ(ini.ReadString("app", "tmpHDD", ""), "AUTO");

  // A second console reads the saved file back, which covers unscrambling all three passwords and
  // the completeness check.
  TConsole again(home_);
  again.LoadApplications(-1);
  ASSERT_TRUE(again.LoadCfg());
  EXPECT_EQ(again.Cfg().FTPPassword, "Secret pass!");
  EXPECT_EQ(again.Cfg().LOGSPAPassword, "smtp-Pw");
  EXPECT_EQ(again.Cfg().WorkstationUser, "ws");
  EXPECT_EQ(again.Cfg().WorkstationPassword, "ws-Pw");
  EXPECT_TRUE(again.CfgComplete());
}

// Two runs on one console home: each saves what it changed, neither undoes the other, and
// each works in a directory of its own.
TEST_F(ConsoleConfigTest, TwoRunsOnOneHomeKeepEachOthersChanges) {
  // Seeds a complete shortcut. The console this builds is not used further; a and b work on the
  // same file.
  WithSection("FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=" + CryptPass("pw") + "\r\n");
  TConsole a(home_), b(home_);
  for (TConsole* c : {&a, &b}) {
    // Work directories are created before the shortcut list is loaded, in the same order for both
    // consoles.
    ASSERT_TRUE(c->CreateWorkDirs());
    c->LoadApplications(-1);
    ASSERT_TRUE(c->LoadCfg());
  }
  TCfg va = a.Cfg();
  va.FTPAddress = "from-a";
  TCfg vb = b.Cfg();
  vb.LOGSmtpServer = "from-b";
  ASSERT_TRUE(a.SaveCfg(va)) << a.LastError().text();
  // vb still holds FTPAddress "h" from before a saved, yet the file keeps "from-a", so b's save
  // must write only what b changed from the values it loaded.
  ASSERT_TRUE(b.SaveCfg(vb)) << b.LastError().text();
  const IniFile ini(Config());
  EXPECT_EQ(ini.ReadString("app", "FTPAddress", ""), "from-a");
  EXPECT_EQ(ini.ReadString("app", "LOGSmtpServer", ""), "from-b");
  // The password neither run touched still reads back as "pw" after both saves.
  EXPECT_EQ(CryptPass(ini.ReadString("app", "FTPPassword", "")), "pw");

  // Each console gets a temp directory of its own, so the cleanup below can be checked for
  // crossing between them.
  ASSERT_NE(a.TempDir(), b.TempDir());
  Write(a.TempDir() + "latest", "a's work file");
  ASSERT_TRUE(b.CreateWorkDirs());
  // b recreates its directories and cleans its temp directory, and a's file has to survive both.
  b.CleanTempDir();
  EXPECT_EQ(Read(a.TempDir() + "latest"), "a's work file");
  const std::string aDir = a.TempDir();
  { TConsole gone(home_); ASSERT_TRUE(gone.CreateWorkDirs()); }
  EXPECT_TRUE(Exists(aDir + "latest"));
}

TEST_F(ConsoleConfigTest, PasswordThatCannotBeStoredIsRefusedAndNothingWritten) {
  TConsole& console = WithSection("FTPAddress=h\r\n");
  const std::string before = Read(Config());
  // XOR with this byte is the scrambling, so choosing the plain byte picks the stored byte
  // exactly.
  const unsigned char key = CryptKey() & 0xFF;
  // These plain bytes scramble to NUL, CR and LF: key XOR key is 0, and (key XOR '\r') XOR key is
  // '\r'. None of them can sit inside one line of the settings file.
  for (unsigned char bad : {key, static_cast<unsigned char>(key ^ '\r'), static_cast<unsigned char>(key ^ '\n')}) {
    TCfg v = console.Cfg();
    v.FTPPassword = std::string("ab") + static_cast<char>(bad);
    EXPECT_FALSE(console.SaveCfg(v));
    // Refusal must leave the file byte-for-byte as it was.
    EXPECT_EQ(Read(Config()), before);
  }
  // Bytes that scramble to what reading trims or unquotes, where it does so.
  const auto to = [key](char c) { return std::string(1, static_cast<char>(key ^ static_cast<unsigned char>(c))); };
  // Leading or trailing blanks and matching quotes around the whole value would be trimmed or
  // removed when the value is read, so the password would not come back unchanged.
  for (const std::string& bad : {to(' ') + "ab", to('\t') + "ab", "ab" + to(' '), "ab" + to('\t'),
                                 to('"') + "ab" + to('"'), to('\'') + "ab" + to('\'')}) {
    TCfg v = console.Cfg();
    v.LOGSPAPassword = bad;
    EXPECT_FALSE(console.SaveCfg(v));
    // These refusals must also tell the user what to do, not just fail.
    EXPECT_TRUE(ContainsText(console.LastError().text(), "choose another password")) << console.LastError().text();
    EXPECT_EQ(Read(Config()), before);
  }
  // The same bytes inside the password are kept.
  TCfg v = console.Cfg();
  // The same bytes placed inside the value are neither trimmed nor unquoted, so this save has to
  // succeed.
  v.FTPPassword = "a" + to(' ') + to('\t') + to('"') + "b";
  ASSERT_TRUE(console.SaveCfg(v)) << console.LastError().text();
  // Compares the settings the console holds after the save, not a reread of the file.
  EXPECT_EQ(console.Cfg().FTPPassword, v.FTPPassword);
}

TEST_F(ConsoleConfigTest, UrgentPortMustBeUniqueAmongSectionsComparedAsText) {
  // Only section "one" claims 7000; "two" and "app" have no CfgUpdateNPort key.
  Write(Config(), "[one]\r\nCfgUpdateNPort=7000\r\n[two]\r\nFTPAddress=x\r\n[app]\r\nFTPAddress=h\r\n");
  TConsole console(home_);
  // ChooseApplication makes "app" current without the LoadApplications and LoadCfg pair the
  // fixture uses.
  ASSERT_TRUE(console.ChooseApplication("app"));
  EXPECT_FALSE(console.CheckUrgentPort("7000"));
  EXPECT_EQ(console.LastError().text(),
            "This number of port already exists in app\rapplication config. Please enter other number.");
  EXPECT_FALSE(console.CheckUrgentPort("1"));  // "two" has no key and sits at position 1
  // An empty field is refused with its own message, not the duplicate one.
  EXPECT_FALSE(console.CheckUrgentPort(""));
  EXPECT_EQ(console.LastError().text(), "Please fill UN Port edit box.");
  EXPECT_TRUE(console.CheckUrgentPort("7001"));
  TCfg v = console.Cfg();
  // SaveCfg runs the same uniqueness check on the port, so 7000 is refused there too and nothing
  // is written.
  v.CfgUpdateNPort = 7000;
  const std::string before = Read(Config());
  EXPECT_FALSE(console.SaveCfg(v));
  EXPECT_EQ(Read(Config()), before);
}

TEST_F(ConsoleConfigTest, AddShortcutRemovesBlanksMakesItCurrentWithNewIdentifier) {
  TConsole console(home_);
  ASSERT_TRUE(console.CreateWorkDirs());
  std::string name;
  // The second argument receives the name actually used, blanks removed: "my app" becomes "myapp".
  ASSERT_TRUE(console.AddShortcut("my app", &name)) << console.LastError().text();
  EXPECT_EQ(name, "myapp");
  EXPECT_EQ(console.CurrentApplication(), "myapp");
  // A new shortcut starts with its own name as the FTP user.
  EXPECT_EQ(console.Cfg().FTPUserName, "myapp");
  const std::string guid = console.Cfg().CfgUrgentSeverGUID;
  // 38 characters is a 36-character GUID inside braces.
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  EXPECT_TRUE(Exists(home_ + "upload/myapp"));
  EXPECT_TRUE(Exists(home_ + "_Initialization_/myapp"));

  ASSERT_TRUE(console.AddShortcut("second"));
  // Each new shortcut gets a fresh identifier, and it becomes the current one.
  EXPECT_NE(console.Cfg().CfgUrgentSeverGUID, guid);
  // Shortcuts are listed in the order they were added.
  EXPECT_EQ(console.Applications(), (std::vector<std::string>{"myapp", "second"}));

  // Refused: names that are blank or empty once blanks go, the placeholder text, an existing name,
  // names with path separators, the language section's name, and a ']' that would end an INI
  // section header.
  for (const char* refused : {"   ", "", "Aplication name", "myapp", "../up", "a/b", "LANGUAGE", "x]y"})
    EXPECT_FALSE(console.AddShortcut(refused)) << refused;
  // No refused name may leave a shortcut behind.
  EXPECT_EQ(console.Applications().size(), 2u);
}

// A new shortcut gets a listener port no other section claims, so its settings save as they
// come (the port check would refuse a second 7000).
TEST_F(ConsoleConfigTest, NewShortcutGetsAListenerPortNoOtherSectionClaims) {
  struct Case {
    const char* name;
    std::string before;  // the file before the new shortcut
    int expected;
  };
  // The port chosen is the first from 7000 upward that no section claims: with 7000 and 7001 taken
  // it is 7002, while 8000 elsewhere leaves 7000 free.
  const Case cases[] = {
      {"first shortcut", "", 7000},
      {"one at the default", "[one]\r\nCfgUpdateNPort=7000\r\n", 7001},
      {"default and next taken", "[one]\r\nCfgUpdateNPort=7001\r\n[two]\r\nCfgUpdateNPort=7000\r\n", 7002},
      {"one elsewhere", "[one]\r\nCfgUpdateNPort=8000\r\n", 7000},
      {"language section only", "[LANGUAGE]\r\nCfgLangage=German\r\n", 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own file; remove does nothing when the file is missing, as in the
    // empty case.
    std::filesystem::remove(Config());
    if (!c.before.empty()) Write(Config(), c.before);
    TConsole console(home_);
    ASSERT_TRUE(console.CreateWorkDirs());
    ASSERT_TRUE(console.AddShortcut("fresh")) << console.LastError().text();
    EXPECT_EQ(console.Cfg().CfgUpdateNPort, c.expected);
    // Saving the new settings unchanged must pass the uniqueness check, proving the chosen port is
    // free.
    EXPECT_TRUE(console.SaveCfg(console.Cfg())) << console.LastError().text();
  }
}

TEST_F(ConsoleConfigTest, RemoveShortcutMakesFirstCurrentAndDeletesLocalDataOnRequest) {
  TConsole console(home_);
  ASSERT_TRUE(console.CreateWorkDirs());
  // The language is set first so the end can check that removing every shortcut leaves the
  // language section alone.
  ASSERT_TRUE(console.SetLanguage("Slovak"));
  ASSERT_TRUE(console.AddShortcut("first"));
  ASSERT_TRUE(console.AddShortcut("second"));
  // Nested content checks that deleting local data is recursive.
  Write(home_ + "upload/second/sub/deep/f.txt", "x");
  Write(home_ + "_Initialization_/second/UpdateConnect.ini", "x");
  Write(home_ + "upload/first/keep.txt", "x");

  // true deletes the shortcut's upload and initialization directories; the current shortcut moves
  // to the first one left.
  ASSERT_TRUE(console.RemoveShortcut("second", true)) << console.LastError().text();
  EXPECT_EQ(console.CurrentApplication(), "first");
  EXPECT_FALSE(Exists(home_ + "upload/second"));
  EXPECT_FALSE(Exists(home_ + "_Initialization_/second"));
  // false keeps the directories. With no shortcut left nothing is current and the settings are
  // incomplete.
  ASSERT_TRUE(console.RemoveShortcut("first", false));
  EXPECT_EQ(console.CurrentApplication(), "");
  EXPECT_FALSE(console.CfgComplete());
  EXPECT_TRUE(Exists(home_ + "upload/first/keep.txt"));
  EXPECT_EQ(console.Language(), "Slovak");  // the language section is not a shortcut
  // Removing an unknown name fails.
  EXPECT_FALSE(console.RemoveShortcut("nothere", false));
}

// Deleting a shortcut's data removes links, never what they point to.
TEST_F(ConsoleConfigTest, RemoveShortcutDeletesLinksNotTheirTargets) {
  TConsole console(home_);
  ASSERT_TRUE(console.CreateWorkDirs());
  ASSERT_TRUE(console.AddShortcut("gone"));
  ASSERT_TRUE(console.AddShortcut("linked"));
  const std::string outside = scratch_ + "outside/";
  Write(outside + "precious.txt", "keep");
  Write(outside + "deep/also.txt", "keep");
  Write(home_ + "upload/gone/own.txt", "x");
  // A directory link and a file link inside the deleted shortcut's data, both pointing outside the
  // home.
  std::filesystem::create_directory_symlink(outside, home_ + "upload/gone/dirlink");
  std::filesystem::create_symlink(outside + "precious.txt", home_ + "upload/gone/filelink");
  // Here the shortcut's upload directory itself is replaced by a link to the outside directory.
  std::filesystem::remove_all(home_ + "upload/linked");
  std::filesystem::create_directory_symlink(outside, home_ + "upload/linked");
  ASSERT_TRUE(console.RemoveShortcut("gone", true)) << console.LastError().text();
  ASSERT_TRUE(console.RemoveShortcut("linked", true)) << console.LastError().text();
  // symlink_status looks at the link itself, so this passes only when the link is gone, whatever
  // its target holds.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home_ + "upload/gone")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home_ + "upload/linked")));
  // The link targets and their contents outside the home must be left intact.
  EXPECT_EQ(Read(outside + "precious.txt"), "keep");
  EXPECT_EQ(Read(outside + "deep/also.txt"), "keep");
}

TEST_F(ConsoleConfigTest, RunFileNameGetsLeadingBackslashAndRefusesDefault) {
  TConsole console(home_);
  struct Case {
    const char* field;
    bool ok;
    // A missing leading backslash is added and an existing one is kept; the default "meapp.exe"
    // and an empty field are refused with the same message.
    const char* run;
  } cases[] = {{"bin\\run.exe", true, "\\bin\\run.exe"},
               {"\\bin\\run.exe", true, "\\bin\\run.exe"},
               {"app", true, "\\app"},
               {"meapp.exe", false, ""},
               {"", false, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(console.SetRunFileName(c.field), c.ok) << c.field;
    // On success the stored run name is compared; on refusal the error text.
    EXPECT_EQ(c.ok ? console.RunFileName() : console.LastError().text(),
              c.ok ? c.run : "You must fill \"Application info\" field.");
  }
}

// Gives the fields the connect file writes known values, many of them unlike the defaults, so each
// line can be checked exactly.
TCfg SampleCfg() {
  TCfg c;
  c.FTPAddress = "ftp.example.org";
  c.FTPPort = 2121;
  c.FTPSendLog = "admin@example.org";
  c.FTPUserName = "app";
  c.FTPPassword = "pw";
  c.FTPPassiveMode = true;
  c.FTPSSLMode = false;
  c.FTPTransaction = true;
  c.tmpHDD = "";
  c.LOGSmtpServer = "smtp.example.org";
  c.LOGSPAMode = true;
  c.LOGSPALogin = "mailer";
  c.LOGSPAPassword = "mp";
  c.LOGSmtpPort = 587;
  c.LOGDeleteAfterSend = false;
  c.LOGDebugMode = true;
  c.DontUseUrgentServer = true;
  c.LOGDebugModeDev = 0;
  c.LOGSendLogToMail = true;
  c.CfgUpdateNPort = 7010;
  c.ErrLogSize = 200;
  c.CfgUrgentSeverGUID = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  c.ReadmeName = "readme.txt";
  return c;
}

TEST_F(ConsoleConfigTest, ConnectFileHasEveryKeyInTheWorkstationsOrder) {
  TConsole console(home_);
  // Cfg() returns a reference the test can assign to, so no settings file or LoadCfg is needed.
  console.Cfg() = SampleCfg();
  // Flags left unset must come out as 0.
  TActionFlags f;
  f.QueryRebootAfterUpdate = true;
  f.RebootAfterUpdate = true;
  f.ForceIfHungRebootAfterUpdate = true;
  f.OcxDllRegistrator = true;
  f.CreateIconToLocalComputer = true;
  f.UpdateOtherDirectorie = true;
  f.ShowReadmeFileAfterUpdate = true;
  std::filesystem::create_directories(scratch_ + "out");
  // The false and 3 show up as CfgUpdateRunAlways=0 and CfgUpdateDays=3.
  ASSERT_TRUE(console.WriteConnectFile(scratch_ + "out", false, 3, f)) << console.LastError().text();
  // The whole file is compared, so key order, CRLF endings and the scrambled passwords are all
  // fixed. The readme flag writes ReadmeName, not 1, and no workstation or signing-key field
  // appears.
  const std::string expected =
      "[UPDATE-CFG]\r\n"
      "FTPAddress=ftp.example.org\r\n"
      "FTPPort=2121\r\n"
      "FTPSendLog=admin@example.org\r\n"
      "FTPUserName=app\r\n"
      "FTPPassword=" + CryptPass("pw") + "\r\n"
      "FTPPassiveMode=1\r\n"
      "FTPSSLMode=0\r\n"
      "FTPTransaction=1\r\n"
      "tmpHDD=\r\n"
      "LOGSmtpServer=smtp.example.org\r\n"
      "LOGSPAMode=1\r\n"
      "LOGSPALogin=mailer\r\n"
      "LOGSPAPassword=" + CryptPass("mp") + "\r\n"
      "LOGSmtpPort=587\r\n"
      "LOGDeleteAfterSend=0\r\n"
      "LOGDebugMode=1\r\n"
      "DontUseUrgentServer=1\r\n"
      "LOGDebugModeDev=0\r\n"
      "LOGSendLogToMail=1\r\n"
      "CfgUpdateNPort=7010\r\n"
      "ErrLogSize=200\r\n"
      "CfgUpdateRunAlways=0\r\n"
      "CfgUpdateDays=3\r\n"
      "CfgDateLastUpdate=30.12.1899\r\n"
      "CfgQueryRebootAfterUpdate=1\r\n"
      "CfgRebootAfterUpdate=1\r\n"
      "CfgForceRebootAfterUpdate=0\r\n"
      "CfgForceIfHungRebootAfterUpdate=1\r\n"
      "CfgRegistryKeyImporter=0\r\n"
      "CfgOcxDllRegistrator=1\r\n"
      "CfgDeleteFileFromApplication=0\r\n"
      "CfgDeleteAllDataBeforeUpdate=0\r\n"
      "CfgCreateIconToLocalComputer=1\r\n"
      "CfgUrgentSeverGUID={01234567-89AB-CDEF-0123-456789ABCDEF}\r\n"
      "CfgFullUnistall=0\r\n"
      "CfgUpdateOtherDirectorie=1\r\n"
      "CfgShowReadmeFileAfterUpdate=readme.txt\r\n";
  EXPECT_EQ(Read(scratch_ + "out/UpdateConnect.ini"), expected);

  // Not chosen the next time: the readme key goes, every other line stays in place.
  f.ShowReadmeFileAfterUpdate = false;
  // Writing over the existing file must give exactly the earlier text minus its last line.
  ASSERT_TRUE(console.WriteConnectFile(scratch_ + "out", false, 3, f));
  const std::string readme = "CfgShowReadmeFileAfterUpdate=readme.txt\r\n";
  EXPECT_EQ(Read(scratch_ + "out/UpdateConnect.ini"), expected.substr(0, expected.size() - readme.size()));
}

// The workstations' own account goes into every connect file written for them (a version's,
// a new installation's); the console goes on with its own, and its signing key never leaves it.
TEST_F(ConsoleConfigTest, ConnectFilesCarryTheWorkstationsAccountAndTheConsoleKeepsItsOwn) {
  TConsole console(home_);
  Write(Config(), "[app]\r\nFTPAddress=h\r\n");
  console.LoadApplications(-1);
  ASSERT_TRUE(console.LoadCfg());
  TCfg v = console.Cfg();
  v.FTPUserName = "publisher";
  v.FTPPassword = "publisher-pw";
  v.WorkstationUser = "reader";
  v.WorkstationPassword = "reader-pw";
  // A real key pair is generated; only the private half is written, under the console's home.
  const auto pair = platform::GenerateSigningKey();
  ASSERT_TRUE(pair);
  Write(home_ + "keys/signing.pem", pair->privatePem);
  v.SigningKeyFile = home_ + "keys/signing.pem";
  ASSERT_TRUE(console.SaveCfg(v)) << console.LastError().text();
  std::filesystem::create_directories(scratch_ + "out");
  ASSERT_TRUE(console.WriteConnectFile(scratch_ + "out", true, 1, TActionFlags{})) << console.LastError().text();
  // The version files for a new installation are written into InitFileDir(), and the connect file
  // there is checked along with the one just written.
  ASSERT_TRUE(console.CreateInitVerFile("app", true, 1)) << console.LastError().text();
  for (const std::string& file : {scratch_ + "out/UpdateConnect.ini", console.InitFileDir() + "UpdateConnect.ini"}) {
    const IniFile ini(file);
    EXPECT_EQ(ini.ReadString("UPDATE-CFG", "FTPUserName", ""), "reader") << file;
    // Both files carry the workstation account, with its password scrambled.
    EXPECT_EQ(CryptPass(ini.ReadString("UPDATE-CFG", "FTPPassword", "")), "reader-pw") << file;
    const std::string bytes = Read(file);
    // Neither the console's user, the plain workstation password, the key path nor the settings'
    // own key names may appear anywhere in the bytes.
    for (const char* secret : {"publisher", "reader-pw", "signing.pem", "Workstation", "SigningKeyFile"})
      EXPECT_FALSE(ContainsText(bytes, secret)) << secret << " in " << file;
  }
  // Writing for workstations does not change the console's in-memory account, and the FTP options
  // built from it still use the console's user.
  EXPECT_EQ(console.Cfg().FTPUserName, "publisher");
  EXPECT_EQ(console.Cfg().FTPPassword, "publisher-pw");
  EXPECT_EQ(FtpOptionsOf(console.Cfg()).user, "publisher");

  // An account without its password would lock every workstation out: refused, nothing written.
  v = console.Cfg();
  v.WorkstationPassword.clear();
  // SaveCfg accepts a user without a password; the refusal comes only when a connect file is
  // written.
  ASSERT_TRUE(console.SaveCfg(v));
  const std::string before = Read(scratch_ + "out/UpdateConnect.ini");
  EXPECT_FALSE(console.WriteConnectFile(scratch_ + "out", true, 1, TActionFlags{}));
  EXPECT_EQ(console.LastError().kind(), ErrorKind::Configuration);
  EXPECT_TRUE(ContainsText(console.LastError().text(), "--workstation-password-stdin")) << console.LastError().text();
  // The refused write must leave the earlier connect file untouched.
  EXPECT_EQ(Read(scratch_ + "out/UpdateConnect.ini"), before);

  // Without a workstation account the console's own goes out, as it always did.
  v.WorkstationUser.clear();
  ASSERT_TRUE(console.SaveCfg(v));
  ASSERT_TRUE(console.WriteConnectFile(scratch_ + "out", true, 1, TActionFlags{}));
  // With both workstation fields empty the connect file falls back to the console's own account.
  EXPECT_EQ(IniFile(scratch_ + "out/UpdateConnect.ini").ReadString("UPDATE-CFG", "FTPUserName", ""), "publisher");
}

TEST_F(ConsoleConfigTest, ConnectFileThatCannotBeWrittenIsReported) {
  TConsole console(home_);
  console.Cfg() = SampleCfg();
  // A regular file stands where the target directory should be, so the connect file cannot be
  // created under it.
  Write(scratch_ + "file", "not a directory");
  EXPECT_FALSE(console.WriteConnectFile(scratch_ + "file", true, 0, TActionFlags{}));
  EXPECT_EQ(console.LastError().text(), "Error creating connect file.");
}

TEST_F(ConsoleConfigTest, InitializationFileForNewInstallation) {
  TConsole& console = WithSection("FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=" + CryptPass("pw") + "\r\n");
  ASSERT_TRUE(console.CfgComplete());
  std::vector<std::string> notices;
  // Collects each notice's text so the test can check that a successful run reports exactly one
  // notice.
  console.onNotice = [&](Notice, const std::string& t) { notices.push_back(t); };
  // The default run name is refused before any file is written.
  EXPECT_FALSE(console.CreateInitVerFile("meapp.exe", true, 1));
  EXPECT_EQ(console.LastError().text(), "You must fill \"Application info\" field.");
  ASSERT_TRUE(console.CreateInitVerFile("app.exe", true, 1)) << console.LastError().text();
  EXPECT_EQ(notices, std::vector<std::string>{"Initialization file create successfull."});
  const std::string dir = home_ + "_Initialization_/app/";
  const IniFile connect(dir + "UpdateConnect.ini");
  // Empty flags give reboot 0; the true argument gives CfgUpdateRunAlways=1, and no readme key is
  // written.
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgRebootAfterUpdate", "?"), "0");
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgUpdateRunAlways", "?"), "1");
  EXPECT_FALSE(connect.ValueExists("UPDATE-CFG", "CfgShowReadmeFileAfterUpdate"));
  EXPECT_EQ(CryptPass(connect.ReadString("UPDATE-CFG", "FTPPassword", "")), "pw");
  // A new installation starts at version 0.0.0.
  const VersionNumber v = ReadVersionNumber(dir + "QORversion.ver");
  EXPECT_EQ(v.Text(), "0.0.0");
  const IniFile ver(dir + "QORversion.ver");
  // The run name gets a leading backslash here too, as SetRunFileName does.
  EXPECT_EQ(ver.ReadString("VersionInfo", "fExeNameApp", ""), "\\app.exe");
  EXPECT_EQ(ver.ReadString("VersionInfo", "VerUpdater", ""), "0");
  EXPECT_EQ(ver.ReadString("VersionInfo", "PreVersion", "?"), "");

  // WithSection replaces the console, so the reference named console above must not be used after
  // this.
  TConsole& incomplete = WithSection("FTPAddress=h\r\n");
  EXPECT_FALSE(incomplete.CreateInitVerFile("app.exe", true, 1));
  // An incomplete shortcut is refused with this message.
  EXPECT_EQ(incomplete.LastError().text(), "Configuration is no complet. Please create shortcut and fill config form.");
}

}  // namespace
}  // namespace qor::console::test
