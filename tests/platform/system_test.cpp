#include <regex>
#include <set>
#include <stdexcept>

#include "platform/files.h"
#include "platform/posix/emulation/emulation.h"
#include "platform/system.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

using SystemTest = PlatformTest;

TEST_F(SystemTest, QorOsChoosesTheReportedSystem) {
  struct Case {
    const char* value;
    OsFamily family;
    int major, minor, build;
    const char* servicePack;
  };
  const Case cases[] = {
      {"9x:4.10.2222:A", OsFamily::Win9x, 4, 10, 2222, "A"},
      {"9x:4.0.950", OsFamily::Win9x, 4, 0, 950, ""},
      {"9x:4.90.3000: ", OsFamily::Win9x, 4, 90, 3000, " "},
      {"nt:5.1.2600:Service Pack 2", OsFamily::NT, 5, 1, 2600, "Service Pack 2"},
      {"NT:4.0.1381:Service Pack 6a", OsFamily::NT, 4, 0, 1381, "Service Pack 6a"},
      {"nt:5.2.3790:SP: 1", OsFamily::NT, 5, 2, 3790, "SP: 1"},
      {"os2:1.2.3", OsFamily::Other, 1, 2, 3, ""},
  };
  for (const auto& c : cases) {
    ::setenv("QOR_OS", c.value, 1);
    const OsVersion v = GetOsVersion();
    EXPECT_EQ(v.family, c.family) << c.value;
    EXPECT_EQ(v.major, c.major) << c.value;
    EXPECT_EQ(v.minor, c.minor) << c.value;
    EXPECT_EQ(v.build, c.build) << c.value;
    EXPECT_EQ(v.servicePack, c.servicePack) << c.value;
  }
  ::unsetenv("QOR_OS");
  const OsVersion linux = GetOsVersion();
  EXPECT_EQ(linux.family, OsFamily::NT);
  EXPECT_GE(linux.major, 2);  // the running kernel's numbers
  EXPECT_EQ(linux.servicePack, "Linux");
}

TEST_F(SystemTest, DatesCountDaysFrom30December1899) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(EncodeDate(2024, 2, 29), 45351.0);
  const DateParts p = DecodeDateTime(EncodeDate(2007, 3, 4) + 0.75 + 1.0 / 86400);
  EXPECT_EQ(p.year, 2007);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 4);
  EXPECT_EQ(p.hour, 18);
  EXPECT_EQ(p.minute, 0);
  EXPECT_EQ(p.second, 1);
  // A value a hair below midnight rounds to the next day, not to 23:59:60.
  const DateParts m = DecodeDateTime(EncodeDate(2007, 3, 4) + 0.9999999999);
  EXPECT_EQ(m.day, 5);
  EXPECT_EQ(m.hour, 0);
  const DateTime now = Now();
  EXPECT_GE(now, Today());
  EXPECT_LT(now - Today(), 1.0);
  EXPECT_GT(Today(), EncodeDate(2020, 1, 1));
}

TEST_F(SystemTest, ShortDateAndLongTimeFollowTheMachineFormat) {
  const DateTime t = EncodeDate(2009, 7, 5) + (13 * 3600 + 4 * 60 + 9) / 86400.0;
  struct Case {
    const char* dateFormat;
    const char* timeFormat;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {nullptr, nullptr, "05.07.2009", "13:04:09"},
      {"d.M.yyyy", "H:m:s", "5.7.2009", "13:4:9"},
      {"yyyy-MM-dd", "HH.mm", "2009-07-05", "13.04"},
      {"M/d/yy", "HH:mm:ss", "7/5/09", "13:04:09"},
      {"dd'. 'MM", "'at 'HH", "05. 07", "at 13"},
  };
  for (const auto& c : cases) {
    if (c.dateFormat) ::setenv("QOR_DATE_FORMAT", c.dateFormat, 1); else ::unsetenv("QOR_DATE_FORMAT");
    if (c.timeFormat) ::setenv("QOR_TIME_FORMAT", c.timeFormat, 1); else ::unsetenv("QOR_TIME_FORMAT");
    EXPECT_EQ(FormatShortDate(t), c.date);
    EXPECT_EQ(FormatLongTime(t), c.time);
    EXPECT_EQ(FormatDateTime(t), std::string(c.date) + " " + c.time);
  }
}

TEST_F(SystemTest, ParseShortDateIsStrict) {
  struct Case {
    const char* format;
    const char* text;
    bool ok;
    int year, month, day;
  };
  const Case cases[] = {
      {"dd.MM.yyyy", "05.07.2009", true, 2009, 7, 5},
      {"dd.MM.yyyy", " 31.12.1999 ", true, 1999, 12, 31},
      {"dd.MM.yyyy", "5.7.2009", false, 0, 0, 0},
      {"dd.MM.yyyy", "05/07/2009", false, 0, 0, 0},
      {"dd.MM.yyyy", "31.02.2009", false, 0, 0, 0},
      {"dd.MM.yyyy", "29.02.2008", true, 2008, 2, 29},
      {"dd.MM.yyyy", "29.02.1900", false, 0, 0, 0},
      {"dd.MM.yyyy", "05.07.2009x", false, 0, 0, 0},
      {"dd.MM.yyyy", "", false, 0, 0, 0},
      {"d.M.yyyy", "5.7.2009", true, 2009, 7, 5},
      {"d.M.yyyy", "15.11.2009", true, 2009, 11, 15},
      {"M/d/yy", "7/5/09", true, 2009, 7, 5},
      {"M/d/yy", "7/5/87", true, 1987, 7, 5},
      {"yyyy-MM-dd", "2009-13-01", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ::setenv("QOR_DATE_FORMAT", c.format, 1);
    DateTime value = -1;
    EXPECT_EQ(ParseShortDate(c.text, &value), c.ok) << c.format << " / " << c.text;
    if (c.ok) {
      EXPECT_EQ(value, EncodeDate(c.year, c.month, c.day)) << c.text;
    }
  }
  // What is formatted parses back.
  ::unsetenv("QOR_DATE_FORMAT");
  DateTime back = 0;
  ASSERT_TRUE(ParseShortDate(FormatShortDate(Today()), &back));
  EXPECT_EQ(back, Today());
}

TEST_F(SystemTest, GuidsAreRegistryTextAndUnique) {
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string g = CreateGuidText();
    EXPECT_TRUE(std::regex_match(g, form)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST_F(SystemTest, IdentityOfThisMachine) {
  EXPECT_FALSE(ComputerName().empty());
  EXPECT_EQ(ComputerName().find('.'), std::string::npos);
  EXPECT_FALSE(UserName().empty());
  std::vector<AdapterAddress> adapters;
  EXPECT_TRUE(EnumAdapterAddresses(&adapters));
  for (const auto& a : adapters) {  // the loopback adapter (all zeros) is left out
    bool allZero = true;
    for (const unsigned char b : a.bytes) allZero = allZero && b == 0;
    EXPECT_FALSE(allZero);
  }
  // The host name either resolves to a dotted IPv4 address or says why not.
  std::string error;
  const auto ip = LocalIPv4Address(&error);
  if (ip) {
    EXPECT_TRUE(std::regex_match(*ip, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"))) << *ip;
  } else {
    EXPECT_NE(error.find("does not resolve"), std::string::npos) << error;
  }
}

TEST_F(SystemTest, MachineDirectoriesLieInTheMachineRoot) {
  EXPECT_EQ(posix::MachineRoot(), root_);
  EXPECT_EQ(WindowsDir(), root_ + "Windows/");
  EXPECT_EQ(SystemDir(), root_ + "Windows/System32/");
  EXPECT_EQ(FontsDir(), root_ + "Windows/Fonts/");
  for (const auto& d : {WindowsDir(), SystemDir(), FontsDir()}) EXPECT_TRUE(DirectoryExists(d)) << d;
  // A root that does not exist yet is made on first use.
  const std::string fresh = work_ + "new/root";
  ::setenv("QOR_PLATFORM_ROOT", fresh.c_str(), 1);
  EXPECT_EQ(posix::MachineRoot(), fresh + "/");
  EXPECT_TRUE(DirectoryExists(fresh));
  // Unset, the root follows XDG_STATE_HOME.
  ::unsetenv("QOR_PLATFORM_ROOT");
  ::setenv("XDG_STATE_HOME", (work_ + "state").c_str(), 1);
  EXPECT_EQ(posix::MachineRoot(), work_ + "state/qor-platform/");
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace qor::platform::test
