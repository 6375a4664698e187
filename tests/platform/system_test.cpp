#include <cstdlib>
#include <regex>
#include <set>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/files.h"
#include "platform/shared_library.h"
#include "platform/system.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

using SystemTest = PlatformTest;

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
    SetEnv("QOR_DATE_FORMAT", c.format);
    DateTime value = -1;
    EXPECT_EQ(ParseShortDate(c.text, &value), c.ok) << c.format << " / " << c.text;
    if (c.ok) {
      EXPECT_EQ(value, EncodeDate(c.year, c.month, c.day)) << c.text;
    }
  }
  // What is formatted parses back.
  SetEnv("QOR_DATE_FORMAT", "");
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
  EXPECT_TRUE(EnumAdapterAddresses(&adapters))
#ifdef _WIN32
      << "GetAdaptersAddresses: " << GetLastError()
#endif
      ;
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

TEST_F(SystemTest, UserConfigDirectoryIsTheUsersSettingsBase) {
#ifdef _WIN32
  // The user's application-data folder, as the shell names it.
  const std::string dir = UserConfigDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(IsAbsolutePath(dir)) << dir;
  EXPECT_EQ(dir.back(), '\\') << dir;
  EXPECT_TRUE(DirectoryExists(dir)) << dir;
#else
  const char* names[] = {"XDG_CONFIG_HOME", "APPDATA", "HOME"};
  std::vector<std::string> saved;
  for (const char* name : names) saved.push_back(std::getenv(name) != nullptr ? std::getenv(name) : "");
  const struct {
    std::string xdg, appData, home, expected;
  } cases[] = {
      {"/x/config", "/y/appdata", "/h", "/x/config/"},
      {"/x/config/", "", "/h", "/x/config/"},
      {"relative/config", "/y/appdata", "/h", "/y/appdata/"},  // a relative XDG value is ignored
      {"", "/y/appdata", "/h", "/y/appdata/"},
      {"relative/config", "", "/h/", "/h/.config/"},
      {"", "", "/h", "/h/.config/"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SetEnv("XDG_CONFIG_HOME", c.xdg);
    SetEnv("APPDATA", c.appData);
    SetEnv("HOME", c.home);
    EXPECT_EQ(UserConfigDirectory(), c.expected) << c.xdg << " | " << c.appData << " | " << c.home;
  }
  for (std::size_t i = 0; i < saved.size(); ++i) SetEnv(names[i], saved[i]);
#endif
}

TEST_F(SystemTest, SharedLibrariesAreLoadedAndTheirFunctionsFound) {
#ifdef _WIN32
  const std::string name = "kernel32.dll";
  const char* function = "GetTickCount64";
#else
  const std::string name = "libcurl.so.4";  // what the listeners load for their mails
  const char* function = "curl_version";
#endif
  std::string error;
  const auto library = LoadSharedLibrary(name, &error);
  ASSERT_TRUE(library) << error;
  const LibraryFunction f = FindLibraryFunction(*library, function);
  ASSERT_NE(f, nullptr);
#ifdef _WIN32
  EXPECT_GT(reinterpret_cast<unsigned long long (*)()>(f)(), 0u);
#else
  EXPECT_EQ(std::string(reinterpret_cast<const char* (*)()>(f)()).rfind("libcurl/", 0), 0u);
#endif
  EXPECT_EQ(FindLibraryFunction(*library, "no_such_function_here"), nullptr);

  error.clear();
  EXPECT_FALSE(LoadSharedLibrary("qor-no-such-library-4711", &error));
  EXPECT_NE(error.find("qor-no-such-library-4711"), std::string::npos) << error;
}

}  // namespace
}  // namespace qor::platform::test
