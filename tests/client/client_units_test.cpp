// Pieces of the client that are checked best on their own.
#include <gtest/gtest.h>

#include "client/transaction.h"

namespace qor::client {
namespace {

TEST(SortListing, DirectoriesFirstThenFilesThenTotal) {
  std::vector<std::string> lines = {
      "-rw-r--r--   1 owner group   10 Jan 01 12:00 b.txt",
      "total 12",
      "drwxr-xr-x   2 owner group 4096 Jan 01 12:00 zeta",
      "-rw-r--r--   1 owner group   10 Jan 01 12:00 a.txt",
      "drwxr-xr-x   2 owner group 4096 Jan 01 12:00 Alpha",
  };
  SortListing(lines);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 1), "d");
  EXPECT_EQ(lines[1].substr(0, 1), "d");
  EXPECT_EQ(lines[2].substr(0, 1), "-");
  EXPECT_EQ(lines[3].substr(0, 1), "-");
  EXPECT_EQ(lines[4], "total 12");
  EXPECT_NE(lines[0].find("Alpha"), std::string::npos) << "names compare without case";
}

}  // namespace
}  // namespace qor::client
