/*
 * Checks the version-file helpers: reading the three numbers of a [VersionInfo] section and
 * comparing a server file with a local one, writing QORversion.ver and the latest file byte for
 * byte, and turning the stored run file into a path under a work directory. Each test writes its
 * input with Make into the fixture's work directory and checks the returned value together with
 * the error log and the message-box witness.
 */
#include "common/version_file.h"
#include "common_test.h"

namespace qor::test {
namespace {

// Adds one helper to the common fixture, so that each comparison case can be written as three
// numbers per side.
class VersionFile : public CommonTest {
 protected:
  // Writes a [VersionInfo] section with CRLF line ends and returns what Make returns, which the
  // tests then pass on as the file's path.
  std::string Ver(const std::string& name, int major, int minor, int sub) {
    return Make(name, "[VersionInfo]\r\nMajorVersion=" + std::to_string(major) + "\r\nMinorVersion=" +
                          std::to_string(minor) + "\r\nSubVersion=" + std::to_string(sub) + "\r\n");
  }
};

TEST_F(VersionFile, IsNewerComparesNumbers) {
  // Each row holds a server triple, a local triple and whether the server counts as newer. The
  // rows show that the parts are compared as numbers in the order major, minor, sub: 1.10.0 beats
  // 1.9.5 although "1" sorts before "9" as text, 2.0.0 beats 1.99.99, and equal triples are not
  // newer.
  const struct {
    int server[3];
    int local[3];
    bool newer;
  } cases[] = {
      {{1, 10, 0}, {1, 9, 5}, true},   {{2, 0, 0}, {2, 0, 0}, false}, {{1, 9, 9}, {2, 0, 0}, false},
      {{2, 0, 0}, {1, 99, 99}, true},  {{1, 2, 10}, {1, 2, 9}, true}, {{1, 2, 3}, {1, 3, 0}, false},
      {{0, 0, 1}, {0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    const std::string s = Ver("server.ver", c.server[0], c.server[1], c.server[2]);
    const std::string l = Ver("local.ver", c.local[0], c.local[1], c.local[2]);
    // The streamed triples name the failing row, since all rows share this one assertion.
    EXPECT_EQ(IsNewerVersion(s, l), c.newer) << c.server[0] << "." << c.server[1] << "." << c.server[2] << " vs "
                                             << c.local[0] << "." << c.local[1] << "." << c.local[2];
  }
  // A workstation without a version file takes anything above 0.0.0.
  EXPECT_TRUE(IsNewerVersion(Ver("s2.ver", 0, 0, 1), work_ + "missing.ver"));
  // 0.0.0 equals what a missing local file reads as, so it is not newer.
  EXPECT_FALSE(IsNewerVersion(Ver("s3.ver", 0, 0, 0), work_ + "missing.ver"));
  // Unreadable numbers read as 0.
  EXPECT_FALSE(IsNewerVersion(Make("bad.ver", "[VersionInfo]\r\nMajorVersion=x\r\n"), work_ + "missing.ver"));
}

// A part beyond int makes the number invalid (it would otherwise wrap to 1 or clamp to the
// largest version): never newer, and logged.
TEST_F(VersionFile, NumbersBeyondIntAreInvalid) {
  // Each key in turn gets the overflowing value on its own, so the test proves that every part is
  // range-checked, not only the first.
  for (const char* key : {"MajorVersion", "MinorVersion", "SubVersion"}) {
    const std::string s = Make("big.ver", std::string("[VersionInfo]\r\n") + key + "=4294967297\r\n");
    EXPECT_FALSE(ReadVersionNumber(s).valid) << key;
    EXPECT_FALSE(IsNewerVersion(s, Ver("local.ver", 0, 0, 0))) << key;
    // The error log has to name the key that overflowed.
    EXPECT_NE(ErrorLog().find(key), std::string::npos) << key;
  }
  // The largest int is still accepted, which marks the boundary the loop above crosses.
  EXPECT_TRUE(ReadVersionNumber(Ver("ok.ver", 2147483647, 0, 0)).valid);
}

TEST_F(VersionFile, WriteVersionFileInKeyOrder) {
  TVersionInfo info;
  info.remoteDir = "/1.10.0/update/";
  info.header = "Release for the accounting office";
  info.major = 1;
  info.minor = 10;
  info.sub = 0;
  info.updaterVersion = 3;
  // remoteDir is set here but does not appear in the expected bytes: only the header, the numbers,
  // an empty PreVersion, the updater version and the run file are written, in this order.
  ASSERT_TRUE(WriteVersionFile(work_, info, "\\bin\\app.exe"));
  EXPECT_EQ(ReadBytes(work_ + "QORversion.ver"),
            "[VersionInfo]\r\n"
            "IniHeader=Release for the accounting office\r\n"
            "MajorVersion=1\r\n"
            "MinorVersion=10\r\n"
            "SubVersion=0\r\n"
            "PreVersion=\r\n"
            "VerUpdater=3\r\n"
            "fExeNameApp=\\bin\\app.exe\r\n");
  const VersionNumber v = ReadVersionNumber(work_ + "QORversion.ver");
  EXPECT_EQ(v.Text(), "1.10.0");
  // The file holds no directory key, so ServerDir comes from the numbers, giving "/1.10.0/update/"
  // for 1.10.0.
  EXPECT_EQ(v.ServerDir(), "/1.10.0/update/");
  EXPECT_EQ(ReadUpdaterVersion(work_ + "QORversion.ver"), 3);
}

TEST_F(VersionFile, WriteFailuresAreLoggedAndShown) {
  TVersionInfo info;
  // A directory that does not exist makes the file impossible to create. The log line joins the
  // message and the reason with no space, while the message box shows only the message.
  EXPECT_FALSE(WriteVersionFile(work_ + "no/such/", info, "\\app"));
  EXPECT_NE(ErrorLog().find("Error creating version file.Cannot create file"), std::string::npos);
  EXPECT_NE(MsgBoxWitness().find("Error creating version file."), std::string::npos);
  EXPECT_FALSE(WriteLatestFile(work_ + "no/such/", info));
  EXPECT_NE(ErrorLog().find("Error creating latest file.Cannot create file"), std::string::npos);
  EXPECT_NE(MsgBoxWitness().find("Error creating latest file."), std::string::npos);
}

TEST_F(VersionFile, LatestFile) {
  TVersionInfo info;
  info.remoteDir = "/1.2.0/update/";
  ASSERT_TRUE(WriteLatestFile(work_, info));
  // The latest file holds nothing but the DIR key of the [UPDATE] section.
  EXPECT_EQ(ReadBytes(work_ + "latest"), "[UPDATE]\r\nDIR=/1.2.0/update/\r\n");
}

// A leading backslash is optional and inner backslashes become slashes. Empty values, parent
// steps, drive letters, UNC paths, a drive after the backslash and a colon stream name all give
// "".
TEST_F(VersionFile, RunFilePath) {
  const struct {
    const char* value;
    std::string expected;
  } cases[] = {
      {"\\app.exe", work_ + "app.exe"},
      {"app.exe", work_ + "app.exe"},
      {"\\bin\\app.exe", work_ + "bin/app.exe"},
      {"bin\\app.exe", work_ + "bin/app.exe"},
      {"", ""},
      {"\\..\\..\\bin\\sh", ""},
      {"C:\\Windows\\notepad.exe", ""},
      {"\\\\server\\share\\app.exe", ""},
      {"\\C:\\app.exe", ""},
      {"app.exe:stream", ""},
  };
  for (const auto& c : cases) {
    Make("QORversion.ver", std::string("[VersionInfo]\r\nfExeNameApp=") + c.value + "\r\n");
    EXPECT_EQ(RunFilePath(work_), c.expected) << c.value;
    // A work directory without its trailing delimiter must resolve to the same path.
    EXPECT_EQ(RunFilePath(platform::ExcludeTrailingDelim(work_)), c.expected) << c.value;
  }
  // The refused values are logged with this prefix.
  EXPECT_NE(ErrorLog().find("RunFilePath - "), std::string::npos);
  std::filesystem::remove(work_ + "QORversion.ver");
  // Without a version file there is no run file.
  EXPECT_EQ(RunFilePath(work_), "");
}

}  // namespace
}  // namespace qor::test
