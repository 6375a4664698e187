/*
 * Checks the table of connect keys and the code built on it: reading settings with defaults,
 * single-key Get and Set on the connect file, whole-section writes that depend on the layout,
 * carrying a workstation's own keys across a replaced file, and parsing typed values from user
 * text. Every case works inside the fixture's work directory, and each file is made fresh, so no
 * case depends on another. Several cases write through an IniFile with auto flush off and call
 * Flush once, then read the raw bytes back to compare exact lines.
 */
#include "common/connect_file.h"

#include <set>

#include "common/text.h"
#include "common_test.h"

namespace qor::test {
namespace {

using S = ConnectSettings;

class ConnectFileTest : public CommonTest {};

TEST_F(ConnectFileTest, EveryRowNamesItsOwnFieldOnce) {
  // Names are stored upper-cased, so two rows that differ only in letter case still count as the
  // same name.
  std::set<std::string> names;
  for (const ConnectKey& k : ConnectKeys()) {
    EXPECT_TRUE(names.insert(UpperCase(k.name)).second) << k.name << " twice";
    // Two rows sharing a field would make single-key reads and writes pick the wrong key.
    EXPECT_STREQ(ConnectKeyOf(k.field).name, k.name);
    // A lower-cased name must find the very same row, so the lookup ignores letter case.
    EXPECT_EQ(FindConnectKey(LowerCase(k.name)), &k);
  }
  // An unknown name gives nullptr rather than an exception.
  EXPECT_EQ(FindConnectKey("NoSuchKey"), nullptr);
}

TEST_F(ConnectFileTest, MissingKeysGiveTheDefaults) {
  // No connect file was made in work_, so every value here comes from the defaults.
  const ConnectSettings s = ConnectFile(work_).Read();  // no file at all
  EXPECT_EQ(s.FTPPort, 21);
  EXPECT_EQ(s.LOGSmtpPort, 25);
  EXPECT_EQ(s.LOGDebugModeDev, 1);
  EXPECT_EQ(s.ErrLogSize, 100);
  EXPECT_EQ(s.CfgUpdateNPort, 7000);
  EXPECT_TRUE(s.FTPTransaction);
  EXPECT_TRUE(s.CfgUpdateRunAlways);
  EXPECT_TRUE(s.LOGDeleteAfterSend);
  EXPECT_TRUE(s.FTPSSLVerifyPeer);
  EXPECT_FALSE(s.LOGSendLogToMail);
  EXPECT_EQ(s.CfgDateLastUpdate, 0);
  EXPECT_TRUE(s.tmpHDD.empty());
}

TEST_F(ConnectFileTest, SingleKeysKeepTheirTypeAndLeaveTheRestAlone) {
  // The input holds a comment, a key the table may not know ("Other"), and a second section. Later
  // checks need all of these to survive the typed writes.
  const std::string before = "; kept\r\n[UPDATE-CFG]\r\nFTPAddress=host\r\nOther=x\r\n[MORE]\r\nA=1\r\n";
  Make(kConnectFileName, before);
  ConnectFile file(work_);
  const platform::DateTime day = platform::Today();
  // Each Set goes to the file at once. ASSERT stops the test on the first failure, so the byte
  // checks below never run against a half-written file.
  ASSERT_TRUE(file.Set(&S::CfgUrgentUpdate, true));
  ASSERT_TRUE(file.Set(&S::CfgSeeFtpInThisDayDate, day));
  ASSERT_TRUE(file.Set(&S::CfgUpdateNPort, 7123));
  // Passes an explicit std::string to match the member's string type.
  ASSERT_TRUE(file.Set(&S::LOGSPAPassword, std::string("secret")));

  const std::string after = ReadBytes(work_ + kConnectFileName);
  // rfind(x, 0) == 0 is a starts-with test. Everything before "[MORE]" must stay byte for byte at
  // the front, so new keys land after Other=x, at the end of their own section.
  EXPECT_EQ(after.rfind(before.substr(0, before.find("[MORE]")), 0), 0u) << after;
  EXPECT_NE(after.find("CfgUrgentUpdate=1\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("CfgSeeFtpInThisDayDate=" + platform::FormatShortDate(day) + "\r\n"), std::string::npos);
  EXPECT_NE(after.find("CfgUpdateNPort=7123\r\n"), std::string::npos);
  // The password must not appear in plain text anywhere in the file, yet Get below must give it
  // back.
  EXPECT_EQ(after.find("secret"), std::string::npos) << "a password stored in clear";
  EXPECT_NE(after.find("[MORE]\r\nA=1\r\n"), std::string::npos);

  // A new ConnectFile over the same directory reads from disk. The values below therefore prove a
  // round trip through the file.
  const ConnectFile again(work_);
  EXPECT_TRUE(again.Get(&S::CfgUrgentUpdate));
  EXPECT_EQ(again.Get(&S::CfgSeeFtpInThisDayDate), day);
  EXPECT_EQ(again.Get(&S::CfgUpdateNPort), 7123);
  EXPECT_EQ(again.Get(&S::LOGSPAPassword), "secret");
  // A key written by hand before any Set can still be read after the Sets.
  EXPECT_EQ(again.Get(&S::FTPAddress), "host");
}

TEST_F(ConnectFileTest, LayoutsWriteTheirOwnKeysOrderAndAutoForm) {
  ConnectSettings s;
  s.FTPAddress = "h";
  // The readme value is empty, so each layout either writes the empty value over "old.txt" or
  // leaves the old line alone, as readmeKept says.
  s.CfgShowReadmeFileAfterUpdate.clear();
  struct Case {
    ConnectLayout layout;
    const char* firstKeys;  // the section's first lines after the header
    const char* tmpHDD;
    bool readmeKept;
  } cases[] = {
      {ConnectLayout::Workstation, "FTPAddress=h\r\nFTPPort=21\r\nFTPSendLog=\r\nFTPUserName=\r\n", "tmpHDD=\r\n",
       false},
      {ConnectLayout::Shortcut, "FTPAddress=h\r\nFTPPort=21\r\nFTPSendLog=\r\nFTPUserName=\r\n", "tmpHDD=AUTO\r\n",
       true},
  };
  // The Workstation layout writes tmpHDD empty and replaces the readme. The Shortcut layout writes
  // tmpHDD as AUTO and keeps the old readme line.
  for (const auto& c : cases) {
    // Each case starts from a fresh file that holds the old readme value.
    const std::string path = Make("layout.ini", "[X]\r\nCfgShowReadmeFileAfterUpdate=old.txt\r\n");
    IniFile ini(path);
    // With auto flush off, the many key writes reach the disk once, at Flush.
    ini.SetAutoFlush(false);
    ASSERT_TRUE(WriteConnectSettings(ini, "X", s, c.layout));
    ASSERT_TRUE(ini.Flush());
    const std::string text = ReadBytes(path);
    const bool readme = text.find("CfgShowReadmeFileAfterUpdate=old.txt") != std::string::npos;
    EXPECT_EQ(readme, c.readmeKept) << text;
    EXPECT_NE(text.find(c.tmpHDD), std::string::npos) << text;
    EXPECT_NE(text.find(c.firstKeys), std::string::npos) << text;
    // The dialog's save keeps the workstation-only keys out of the console's file.
    EXPECT_EQ(text.find("CfgRebootAfterUpdate") != std::string::npos, c.layout == ConnectLayout::Workstation);
    // Both forms read back as the automatic choice.
    ConnectSettings back;
    // tmpHDD starts as "x", so the read must overwrite it; a field the read left alone would show.
    back.tmpHDD = "x";
    ReadConnectSettings(IniFile(path), "X", back);
    // The empty form and the AUTO form both read back as "".
    EXPECT_EQ(back.tmpHDD, "");
  }
}

// A workstation's own keys survive the version's connect file unless it sets them itself;
// the console writes them only when they differ from the default.
TEST_F(ConnectFileTest, WorkstationKeysCarryAcrossTheReplacement) {
  // Each row gives the version's section body and then the expected values of the three
  // workstation keys after the carry.
  struct Case {
    const char* version;  // the version's connect file body
    const char* verify;
    const char* ca;
    const char* busyWaitMax;
  } cases[] = {
      {"FTPAddress=new\r\n", "0", "my ca.pem", "45"},
      {"FTPAddress=new\r\nFTPSSLVerifyPeer=1\r\n", "1", "my ca.pem", "45"},
      {"FTPAddress=new\r\nFTPSSLCAFile=theirs.pem\r\n", "0", "theirs.pem", "45"},
      {"FTPAddress=new\r\nFTPBusyWaitMax=30\r\n", "0", "my ca.pem", "30"},
  };
  for (const auto& c : cases) {
    // The local file sets all three keys away from their defaults, and the CA file name contains a
    // blank.
    const std::string local = Make("UpdateConnect.ini",
                                   "[UPDATE-CFG]\r\nFTPSSLVerifyPeer=0\r\nFTPSSLCAFile=my ca.pem\r\nFTPBusyWaitMax=45\r\n");
    // The keys are captured before the version's file overwrites the local one.
    const WorkstationKeys kept = ReadWorkstationKeys(local);
    Make("UpdateConnect.ini", std::string("[UPDATE-CFG]\r\n") + c.version);
    // A kept value comes back only where the new file does not set the key. In the second row the
    // file's FTPSSLVerifyPeer=1 wins over the kept 0, and in the last row 30 wins over 45.
    ASSERT_TRUE(CarryWorkstationKeys(kept, local));
    const IniFile ini(local);
    EXPECT_EQ(ini.ReadString("UPDATE-CFG", "FTPAddress", ""), "new") << c.version;
    EXPECT_EQ(ini.ReadString("UPDATE-CFG", "FTPSSLVerifyPeer", ""), c.verify) << c.version;
    EXPECT_EQ(ini.ReadString("UPDATE-CFG", "FTPSSLCAFile", ""), c.ca) << c.version;
    EXPECT_EQ(ini.ReadString("UPDATE-CFG", "FTPBusyWaitMax", ""), c.busyWaitMax) << c.version;
  }
  // Second half: when saving, the writer leaves these keys out at their defaults and writes them
  // once they differ.
  ConnectSettings s;
  for (bool set : {false, true}) {
    // With set false, every field holds the value that the test expects to be left out of the
    // file. FTPSSLVerifyPeer true matches the default checked earlier.
    s.FTPSSLVerifyPeer = !set;
    s.FTPSSLCAFile = set ? "ca.pem" : "";
    s.LOGSmtpPlainLogin = set;
    s.FTPGreetingTimeout = set ? 30 : 10;
    s.FTPBusyRetries = set ? 3 : 8;
    // Making the file with empty content clears what the previous pass wrote.
    const std::string path = Make("written.ini", "");
    IniFile ini(path);
    ini.SetAutoFlush(false);
    ASSERT_TRUE(WriteConnectSettings(ini, "UPDATE-CFG", s, ConnectLayout::Workstation));
    ASSERT_TRUE(ini.Flush());
    for (const char* key : {"FTPSSLVerifyPeer", "FTPSSLCAFile", "LOGSmtpPlainLogin", "FTPGreetingTimeout", "FTPBusyRetries"})
      EXPECT_EQ(IniFile(path).ValueExists("UPDATE-CFG", key), set) << key;
  }
}

// SetConnectValue parses text by the key's type. On failure it returns false and leaves the field
// at its default. For example, "x" for FTPPort leaves 21 showing, and "2" is refused for
// LOGDebugModeDev even though it is a number.
TEST_F(ConnectFileTest, TypedValuesFromUserText) {
  const struct {
    const char* key;
    const char* text;
    bool ok;
    const char* shown;  // ConnectValueText afterwards
  } cases[] = {
      {"FTPPort", "2121", true, "2121"},   {"FTPPort", "x", false, "21"},
      {"LOGDebugModeDev", "2", false, "1"}, {"FTPPassiveMode", "yes", true, "1"},
      {"FTPPassiveMode", "maybe", false, "0"}, {"tmpHDD", "AUTO", true, "AUTO"},
      {"tmpHDD", "/var/tmp/", true, "/var/tmp/"},
  };
  for (const auto& c : cases) {
    // A fresh ConnectSettings in each case, so a refused value shows the default and not the
    // previous case's value.
    ConnectSettings s;
    const ConnectKey* k = FindConnectKey(c.key);
    ASSERT_NE(k, nullptr) << c.key;
    EXPECT_EQ(SetConnectValue(*k, c.text, s), c.ok) << c.key << "=" << c.text;
    EXPECT_EQ(ConnectValueText(*k, s), c.shown) << c.key << "=" << c.text;
  }
}

}  // namespace
}  // namespace qor::test
