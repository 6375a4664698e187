// The scriptable FTP fixture: the listings it serves are what the client suites rely on when
// they play a cut, capped or hostile server.
#include <vector>

#include "common/ftp_routines.h"
#include "common/listing_line.h"
#include "common/ftp_session.h"
#include "tests/fixtures/servers.h"
#include "tests/ftp/ftp_test.h"

namespace qor {
namespace {

using test::WriteBytes;

class ScriptedListingTest : public test::TempDirsTest {
 protected:
  // Changes into the directory, lists it, drops every line that IsTotalLine accepts and keeps each
  // remaining line's file name, so a scripted listing can be compared name by name.
  std::vector<std::string> Names(FtpSession& ftp, const std::string& dir) {
    ftp.ChangeDir(dir);
    std::vector<std::string> names;
    for (const auto& line : ftp.List())
      if (!IsTotalLine(line)) names.push_back(FileNameOfLine(line));
    return names;
  }
  // One server per test. Each test starts it on its own home_ and scripts its listings per
  // directory.
  test::FtpServerFixture server_;
};

TEST_F(ScriptedListingTest, ServesTheScriptedListingOfOneDirectoryAndLeavesOthersAlone) {
  std::filesystem::create_directories(home_ + "v/sub");
  for (const char* f : {"a.txt", "b.txt", "c d.txt"}) WriteBytes(home_ + "v/" + f, f);
  WriteBytes(home_ + "v/sub/inner.txt", "i");
  server_.start(home_);
  FtpSession ftp;
  ftp.Connect(server_.options());
  using V = std::vector<std::string>;
  // Baseline before any scripting: the real files, including the name with a blank, then the
  // subdirectory, in this order.
  EXPECT_EQ(Names(ftp, "/v/"), (V{"a.txt", "b.txt", "c d.txt", "sub"}));

  // The parsed name is everything after the time, blanks included, so this fake entry reads as
  // "not really there".
  const std::string planted = "-rw-r--r--   1 owner group  9 Jan 01 12:00 not really there";
  struct Case {
    const char* name;
    test::ListingRule rule;
    V expected;
  } cases[] = {
      {"omit a name with a blank", test::ListingRule::Omit({"c d.txt", "sub"}), V{"a.txt", "b.txt"}},
      {"capped", test::ListingRule::Limit(2), V{"a.txt", "b.txt"}},
      {"appended", test::ListingRule::Append({planted}), V{"a.txt", "b.txt", "c d.txt", "sub", "not really there"}},
      {"replaced", test::ListingRule::Lines({planted}), V{"not really there"}},
      {"empty", test::ListingRule::Lines({}), V{}},
  };
  // Each scriptListing call must replace the previous rule for /v/ rather than stack on it. For
  // example, "appended" expects all four real names plus the planted one, which would not happen
  // if the earlier Omit rule still applied. The /v/sub/ check shows that a rule touches only the
  // directory it names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.scriptListing("/v/", c.rule);
    EXPECT_EQ(Names(ftp, "/v/"), c.expected);
    EXPECT_EQ(Names(ftp, "/v/sub/"), V{"inner.txt"});
  }
  // Once the scripts are cleared, the server lists the directory's real content again.
  server_.clearListings();
  EXPECT_EQ(Names(ftp, "/v/"), (V{"a.txt", "b.txt", "c d.txt", "sub"}));
}

TEST_F(ScriptedListingTest, CountsSessionsLoggedInAtOneTime) {
  server_.start(home_);
  // The count is a high-water mark, so it is zero before any login.
  EXPECT_EQ(server_.maxConcurrentSessions(), 0);
  {
    FtpSession one;
    one.Connect(server_.options());
    one.List();
    EXPECT_EQ(server_.maxConcurrentSessions(), 1);
  }
  FtpSession two, three;
  two.Connect(server_.options());
  two.List();
  three.Connect(server_.options());
  three.List();
  EXPECT_EQ(server_.maxConcurrentSessions(), 2);
}

}  // namespace
}  // namespace qor
