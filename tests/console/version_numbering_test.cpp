// Proposing the next version number from the previous version file and the latest file.
#include <gtest/gtest.h>

#include <string>

#include "console/core/version_generator.h"
#include "console_test_util.h"

namespace qor::console::test {
namespace {

class VersionNumberingTest : public ScratchTest {
 protected:
  // Writes an INI file with CRLF line ends to one fixed path, overwritten on each call; the
  // updater counter defaults to 0.
  std::string VersionFile(const std::string& major, const std::string& minor, const std::string& sub,
                          int updater = 0) {
    const std::string path = scratch_ + "QORversion.ver";
    Write(path, "[VersionInfo]\r\nMajorVersion=" + major + "\r\nMinorVersion=" + minor +
                    "\r\nSubVersion=" + sub + "\r\nVerUpdater=" + std::to_string(updater) + "\r\n");
    return path;
  }
};

// The sub number carries into the minor at 99 and the minor into the major, so 1.99.99 becomes
// 2.0.0; after 99.99.99 the fields show 1.0.0 with generation disabled, and any field above 99
// makes the read fail.
TEST_F(VersionNumberingTest, NextNumberCarriesAndStopsAtTheLimit) {
  struct Case {
    const char *major, *minor, *sub;
    bool ok;
    const char* next;
    bool enabled;
  } cases[] = {
      {"1", "2", "0", true, "1.2.1", true},
      {"1", "2", "99", true, "1.3.0", true},
      {"1", "99", "99", true, "2.0.0", true},
      {"0", "0", "0", true, "0.0.1", true},
      {"99", "99", "98", true, "99.99.99", true},
      {"99", "99", "99", true, "1.0.0", false},  // the maximum: generation is refused
      {"100", "0", "0", false, "", false},
      {"1", "100", "0", false, "", false},
      {"1", "0", "100", false, "", false},
  };
  for (const auto& c : cases) {
    // A new console and generator for each case, so no state carries between rows.
    TConsole console(home_);
    TVersionGenerator gen(console);
    const bool ok = gen.NextVersionNumber(VersionFile(c.major, c.minor, c.sub));
    const std::string prev = std::string(c.major) + "." + c.minor + "." + c.sub;
    EXPECT_EQ(ok, c.ok) << prev;
    if (!ok) continue;
    EXPECT_EQ(gen.MajorField() + "." + gen.MinorField() + "." + gen.SubField(), c.next) << prev;
    // The remote directory is the proposed number wrapped as /x.y.z/update/.
    EXPECT_EQ(gen.RemoteDir(), "/" + std::string(c.next) + "/update/") << prev;
    EXPECT_EQ(gen.GenerateEnabled(), c.enabled) << prev;
  }
}

TEST_F(VersionNumberingTest, PreviousClientCounterIsKept) {
  TConsole console(home_);
  TVersionGenerator gen(console);
  // The VerUpdater value of the previous file is kept as the previous client counter.
  ASSERT_TRUE(gen.NextVersionNumber(VersionFile("1", "0", "0", 4)));
  EXPECT_EQ(gen.PreviousUpdater(), 4);
  // A file that does not exist makes the read fail.
  EXPECT_FALSE(gen.NextVersionNumber(scratch_ + "missing.ver"));
}

TEST_F(VersionNumberingTest, FillEditTakesThreePartsOfTheLatestDirectory) {
  TConsole console(home_);
  TVersionGenerator gen(console);
  struct Case {
    const char* dir;
    const char* text;
  } cases[] = {{"/1.2.0/update/", "1.2.0"}, {"/10.0.99/update/", "10.0.99"}, {"", ""}};
  for (const auto& c : cases) {
    // One file is rewritten per case with DIR in its UPDATE section; an empty DIR gives empty
    // text.
    Write(scratch_ + "latest", std::string("[UPDATE]\r\nDIR=") + c.dir + "\r\n");
    EXPECT_EQ(gen.FillEdit(scratch_ + "latest"), c.text) << c.dir;
  }
}

}  // namespace
}  // namespace qor::console::test
