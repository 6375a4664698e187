/*
 * Checks assorted routines: text and path helpers, path-safety checks, containment that follows
 * symlinks, OS name and family from the QOR_OS environment value, the urgent service name from
 * UpdateConnect.ini, MAC address form, drive writability and free-drive choice, and the recursive
 * file-list walk. Disk tests use CommonTest's work_ directory with Make and MakeDir; GetFreeDrive
 * reads a drives.ini under root_, and ErrorLog shows what failures logged. The FileList fixture
 * builds one small tree whose sizes give the expected totals.
 */
#include <atomic>
#include <thread>

#include "common/file_lists.h"
#include "common/safe_paths.h"
#include "common/system_info.h"
#include "common/text.h"
#include "common_test.h"
#include "platform/process.h"

namespace qor::test {
namespace {

TEST(Routines, LettersOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"{A1B2-C3D4}", "ABCD"},
      {"abc", "ab"},
      {"", ""},
      {"x", ""},
      {"{12345678-90ab-CDEF-1234-567890ABCDEF}", "abCDEFABCDEF"},
      {"\xC4\x8C" "a\xC3\xA1" "bc", "ab"},  // accented letters are dropped
      {"a b_c!", "abc"},  // the last character is never looked at
  };
  // ASCII letters keep their case and order; digits, braces, dashes, blanks, punctuation and bytes
  // above 0x7F all go.
  for (const auto& c : cases) EXPECT_EQ(LettersOnly(c.in), c.out) << c.in;
}

TEST(Routines, RemovePathPrefix) {
  const struct {
    const char* path;
    const char* base;
    const char* out;
  } cases[] = {
      {"C:\\App\\sub\\a.txt", "C:\\App\\", "\\sub\\a.txt"},
      {"/app/sub/a.txt", "/app/", "/sub/a.txt"},
      {"/app/a.txt", "/other/", "/app/a.txt"},
      {"/APP/a.txt", "/app/", "/APP/a.txt"},  // case-sensitive search
      {"/x/app/a.txt", "/app/", "/a.txt"},    // the base may occur anywhere
      {"/app/a.txt", "/app", "p/a.txt"},      // from the base's last character on
      {"/app/a.txt", "", "/app/a.txt"},
  };
  // The base is found anywhere, case-sensitively, and the result keeps from its last character on:
  // "/app" at index 0 ends at index 3, 'p', giving "p/a.txt"; a missing or empty base leaves the
  // path unchanged.
  for (const auto& c : cases) EXPECT_EQ(RemovePathPrefix(c.path, c.base), c.out) << c.path << " " << c.base;
}

TEST(Routines, SortByPathDepth) {
  std::vector<std::string> paths = {"\\a", "\\a\\b\\c", "", "\\a\\b", "/x/y/z/w"};
  // Deepest first by separator count, either slash kind: "/x/y/z/w" has four, "\a\b\c" three, and
  // the empty path, with none, comes last.
  SortByPathDepth(paths);
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths[0], "/x/y/z/w");
  EXPECT_EQ(paths[1], "\\a\\b\\c");
  EXPECT_EQ(paths[2], "\\a\\b");
  EXPECT_EQ(paths[3], "\\a");
  EXPECT_EQ(paths[4], "");
}

TEST(Routines, SafeNames) {
  const struct {
    const char* name;
    bool safe;
  } names[] = {
      {"app.exe", true}, {"my dir", true}, {"..x", true},   {"", false},    {".", false},
      {"..", false},     {"a/b", false},   {"a\\b", false}, {"/etc", false}, {"C:x", false},
  };
  // A name is safe when it is nonempty, not "." or "..", and has no slash, backslash or colon;
  // "..x" passes because only the whole name is checked.
  for (const auto& c : names) EXPECT_EQ(IsSafeFileName(c.name), c.safe) << c.name;
  const struct {
    const char* path;
    bool safe;
  } paths[] = {
      {"\\sub\\a.txt", true},  {"sub\\a.txt", true},     {"\\a.txt", true},     {"\\sub\\", true},
      {"/sub/a.txt", true},    {"\\sub\\..\\a", false},   {"\\..\\a", false},    {"..", false},
      {"\\\\server\\s", false}, {"C:\\Windows\\x", false}, {"", false},           {"\\", false},
      {"\\a\\\\b", false},     {"\\a\\..", false},
  };
  // Leading, missing or trailing backslashes and forward slashes are allowed; a ".." component, a
  // UNC or drive path, empty, a lone backslash and a doubled backslash are refused.
  for (const auto& c : paths) EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << c.path;
}

class RoutinesTest : public CommonTest {};

TEST_F(RoutinesTest, IsInsideDirectoryFollowsLinksAndWholeNames) {
  Make("app/sub/a.txt", "a");
  Make("app2/b.txt", "b");
  // "app/out" inside app leads to the sibling app2; "in" outside leads into app/sub.
  std::filesystem::create_directory_symlink(work_ + "app2", work_ + "app/out");
  std::filesystem::create_directory_symlink(work_ + "app/sub", work_ + "in");
  const std::string app = work_ + "app";
  const struct {
    std::string directory, path;
    bool inside;
  } cases[] = {
      {app, work_ + "app/a.txt", true},
      {app + "/", work_ + "app/sub/a.txt", true},
      {app, work_ + "app/new/not-yet.txt", true},
      {app, work_ + "app/sub/../a.txt", true},
      {app, work_ + "in/a.txt", true},              // a link from outside into the directory
      {app, work_ + "app/../app2/b.txt", false},
      {app, work_ + "app2/b.txt", false},           // a sibling whose name starts the same
      {app, work_ + "app/out/b.txt", false},        // a link inside that leads out
      {app, work_ + "app", false},                  // the directory itself lies in its parent
      {"", work_ + "app/a.txt", false},
      {app, "a.txt", false},
  };
  // Links and ".." are resolved before comparing, a path not yet existing can be inside, and the
  // match must end at a whole name, so "app2" is not inside "app".
  for (const auto& c : cases)
    EXPECT_EQ(IsInsideDirectory(c.directory, c.path), c.inside) << c.directory << " | " << c.path;
}

TEST_F(RoutinesTest, GetOSName) {
  const struct {
    const char* os;
    const char* name;
  } cases[] = {
      {"9x:4.0.950:", "Systém Win95 4.0.950"},
      {"9x:4.10.2222:A", "Systém Win98 4.10.2222 - A"},
      {"9x:4.10.2222: ", "Systém Win98 4.10.2222"},
      {"9x:4.90.3000:", "Systém WinME 4.90.3000"},
      {"9x:4.3.1:", "Neznámý systém Win9x 4.3.1"},
      {"nt:4.0.1381:Service Pack 6", "Systém WinNT 4.0.1381 - Service Pack 6"},
      {"nt:3.51.1057:", "Systém WinNT 3.51.1057"},
      {"nt:5.0.2195:Service Pack 4", "Systém Windows 2000 5.0.2195 - Service Pack 4"},
      {"nt:5.1.2600:Service Pack 2", "Systém Windows XP 5.1.2600 - Service Pack 2"},
      {"nt:5.2.3790:", "Systém Windows 2003 5.2.3790"},
      {"nt:6.1.7601:Service Pack 1", "Neznámý systém WinNT 6.1.7601 - Service Pack 1"},
      {"os2:4.0.1:", "Neznámý systém..."},
  };
  // QOR_OS is family:version:extra; known versions map to a named release, others in a known
  // family fall back to the family name with another leading phrase, an unknown family gives fixed
  // text, and the extra is appended after " - " unless blank.
  for (const auto& c : cases) {
    ::setenv("QOR_OS", c.os, 1);
    EXPECT_EQ(GetOSName(), c.name) << c.os;
  }
  const struct {
    const char* os;
    bool win9x, nt34, nt5up;
  } families[] = {
      {"9x:4.10.2222:A", true, false, false},  {"nt:4.0.1381:", false, true, false},
      {"nt:5.1.2600:", false, false, true},    {"nt:6.0.6000:", false, false, true},
      {"nt:3.51.1057:", false, true, false},
  };
  // NT 3.x and 4.x count as nt34, and 5.0 upward as 2000-up, including 6.0, which GetOSName does
  // not name.
  for (const auto& f : families) {
    ::setenv("QOR_OS", f.os, 1);
    EXPECT_EQ(IsWin9x(), f.win9x) << f.os;
    EXPECT_EQ(IsWinNT34(), f.nt34) << f.os;
    EXPECT_EQ(IsWin2000Up(), f.nt5up) << f.os;
  }
  ::unsetenv("QOR_OS");
}

TEST_F(RoutinesTest, UrgentServiceName) {
  // Without UpdateConnect.ini the name is empty.
  EXPECT_EQ(GetUrgentServiceName(work_), "");  // no connect file
  Make("UpdateConnect.ini", "[UPDATE-CFG]\r\nCfgUrgentSeverGUID=  {A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}  \r\n");
  // The blank-padded GUID reduces to its ASCII letters in order.
  EXPECT_EQ(GetUrgentServiceName(work_), "ABCDEFABCDEF");
  Make("UpdateConnect.ini", "[UPDATE-CFG]\r\nFTPAddress=x\r\n");
  // A file without the key gives empty; the directory may also lack its trailing separator.
  EXPECT_EQ(GetUrgentServiceName(platform::ExcludeTrailingDelim(work_)), "");
}

TEST_F(RoutinesTest, MacAddressForm) {
  const std::string mac = GetMACAddress();
  // This sentinel means no address was found, so the test ends instead of failing.
  if (mac == "ERROR-RETRIEVE-MAC") return;  // a machine without adapters
  ASSERT_EQ(mac.size(), 17u);
  for (size_t i = 0; i < mac.size(); ++i) {
    // Six two-digit uppercase hex groups joined by dashes: positions 2, 5, 8, 11 and 14 are
    // dashes, 17 characters in all.
    const bool dash = i % 3 == 2;
    const char ch = mac[i];
    EXPECT_TRUE(dash ? ch == '-' : ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) << mac;
  }
}

TEST_F(RoutinesTest, DriveWritable) {
  EXPECT_TRUE(IsDriveWritable(work_));
  // The probe file used for the check must be gone afterwards.
  EXPECT_FALSE(platform::FileExists(work_ + "RWtestRW.$$$"));
  EXPECT_FALSE(IsDriveWritable(work_ + "missing/"));
  // The empty probe file an earlier client's cut left goes; one that holds something is not
  // such a probe and stays.
  Make("RWtestRW.$$$", "");
  EXPECT_TRUE(IsDriveWritable(work_));
  EXPECT_FALSE(platform::FileExists(work_ + "RWtestRW.$$$"));
  Make("RWtestRW.$$$", "someone's");
  EXPECT_TRUE(IsDriveWritable(work_));
  EXPECT_EQ(platform::ReadWholeFile(work_ + "RWtestRW.$$$").value_or(""), "someone's");
}

// The expected choice is the writable fixed drive with most free space, the first on a tie; with
// none usable, including one with free=0, GetExePath().
TEST_F(RoutinesTest, GetFreeDrive) {
  const std::string a = MakeDir("a/"), b = MakeDir("b/"), c = MakeDir("c/"), d = MakeDir("d/");
  const std::string gone = work_ + "gone/";
  const struct {
    const char* name;
    std::string drives;  // drives.ini of the machine
    std::string expected;
  } cases[] = {
      {"most free space wins", "[" + a + "]\ntype=fixed\nfree=100\n[" + b + "]\ntype=fixed\nfree=300\n", b},
      {"first of equals wins", "[" + a + "]\ntype=fixed\nfree=300\n[" + b + "]\ntype=fixed\nfree=300\n", a},
      {"only fixed drives count",
       "[" + a + "]\ntype=cdrom\nfree=900\n[" + b + "]\ntype=remote\nfree=900\n[" + c + "]\ntype=fixed\nfree=1\n", c},
      {"unwritable drive skipped", "[" + gone + "]\ntype=fixed\nfree=900\n[" + d + "]\ntype=fixed\nfree=5\n", d},
      {"CD and a full disk: program directory", "[" + a + "]\ntype=cdrom\nfree=900\n[" + b + "]\ntype=fixed\nfree=0\n",
       GetExePath()},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    // Each case overwrites drives.ini so nothing carries over.
    WriteBytes(root_ + "drives.ini", cs.drives);
    EXPECT_EQ(GetFreeDrive(), cs.expected);
  }
}

TEST_F(RoutinesTest, FileInUseOfMissingFile) {
  // A missing file and one nobody else holds open both read as not in use.
  EXPECT_FALSE(platform::IsFileInUse(work_ + "missing"));
  EXPECT_FALSE(platform::IsFileInUse(Make("free.txt", "x")));
}

class FileList : public CommonTest {
 protected:
  // File sizes sum to 4+7+0+8+9 = 28, the total expected below; Beta stays empty.
  void MakeTree() {
    Make("zeta.bin", "zeta");         // 4 bytes
    Make("Alpha.txt", "alpha\r\n");   // 7
    Make("_under.txt", "");           // 0
    MakeDir("Beta");
    Make("sub/app", "12345678");      // 8
    Make("sub/Inner/deep.dat", "deep data");  // 9
  }
  // Prefixes work_, since FillFileList returns full paths.
  std::vector<std::string> Native(std::vector<std::string> rel) {
    for (auto& r : rel) r = work_ + r;
    return rel;
  }
};

TEST_F(FileList, OrderFilesThenSubdirectoriesInNtfsOrder) {
  MakeTree();
  std::vector<std::string> list;
  std::uint64_t total = 0;
  // Files before subdirectories, each subdirectory followed at once by its contents; names compare
  // as if uppercased, so "zeta.bin" precedes "_under.txt" because '_' sorts after 'Z'.
  ASSERT_TRUE(FillFileList(work_, "*.*", list, false, total));
  EXPECT_EQ(list, Native({"Alpha.txt", "zeta.bin", "_under.txt", "Beta", "sub", "sub/app", "sub/Inner",
                          "sub/Inner/deep.dat"}));
  // Only file sizes count, not directories.
  EXPECT_EQ(total, 28u);
  // Without trailing separator the same.
  std::vector<std::string> again;
  std::uint64_t total2 = 0;
  // With the lock test on and no trailing separator the result is the same, since nothing here is
  // held open.
  ASSERT_TRUE(FillFileList(platform::ExcludeTrailingDelim(work_), "*.*", again, true, total2));
  EXPECT_EQ(again, list);
  EXPECT_EQ(total2, total);
}

TEST_F(FileList, MaskAppliesToFilesAndDirectories) {
  MakeTree();
  std::vector<std::string> list;
  std::uint64_t total = 0;
  // The mask filters directories too, so "sub" is not entered and only Alpha.txt's 7 bytes count.
  ASSERT_TRUE(FillFileList(work_, "*.txt", list, false, total));
  EXPECT_EQ(list, Native({"Alpha.txt", "_under.txt"}));
  EXPECT_EQ(total, 7u);
}

TEST_F(FileList, HiddenAndSystemDirectoriesAreSkipped) {
  MakeTree();
  const std::string hidden = MakeDir("hid");
  Make("hid/x", "x");
  const std::string sys = MakeDir("sys");
  // These directories and all beneath them must be left out of the walk.
  ASSERT_TRUE(platform::SetFileAttributes(hidden, platform::kAttrDirectory | platform::kAttrHidden));
  ASSERT_TRUE(platform::SetFileAttributes(sys, platform::kAttrDirectory | platform::kAttrSystem));
  std::vector<std::string> list;
  std::uint64_t total = 0;
  ASSERT_TRUE(FillFileList(work_, "*.*", list, false, total));
  for (const auto& e : list) EXPECT_TRUE(e.find("hid") == std::string::npos && e.find("sys") == std::string::npos) << e;
}

// The lock test leaves out a file that another process holds open, counts only the sizes of
// the files it lists, and puts back the attributes it changed for the test.
TEST_F(FileList, LockTestLeavesOutFilesOpenElsewhere) {
  MakeTree();
  const std::string locked = Make("sub/locked.db", "locked!");  // 7 bytes
  const std::string readOnly = Make("ro.txt", "ro");           // 2 bytes
  // The lock test must restore exactly these attributes.
  const unsigned roAttrs = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrArchive;
  ASSERT_TRUE(platform::SetFileAttributes(readOnly, roAttrs));
  const std::string ready = dir_ + "ready";
  // The shell opens the locked file for appending on descriptor 3, creates the ready marker, then
  // execs sleep so the descriptor stays open; the loop below waits up to about 10 seconds for the
  // marker.
  platform::Process holder = platform::StartProcessArgs(
      {"/bin/sh", "-c", "exec 3>>\"$0\"; : > \"$1\"; exec sleep 60", locked, ready});
  ASSERT_TRUE(holder.Valid());
  for (int i = 0; i < 1000 && !platform::FileExists(ready); ++i) platform::SleepMs(10);
  ASSERT_TRUE(platform::FileExists(ready));

  std::vector<std::string> list;
  std::uint64_t total = 0;
  ASSERT_TRUE(FillFileList(work_, "*.*", list, true, total));
  // ro.txt is listed despite its attributes and locked.db is not; 28 + 2 = 30.
  EXPECT_EQ(list, Native({"Alpha.txt", "ro.txt", "zeta.bin", "_under.txt", "Beta", "sub", "sub/app", "sub/Inner",
                          "sub/Inner/deep.dat"}));
  EXPECT_EQ(total, 30u);
  EXPECT_EQ(platform::GetFileAttributes(readOnly), roAttrs);

  std::vector<std::string> all;
  std::uint64_t allTotal = 0;
  // Without the lock test the held file is listed and counted: 30 + 7 = 37.
  ASSERT_TRUE(FillFileList(work_, "*.*", all, false, allTotal));
  EXPECT_NE(std::find(all.begin(), all.end(), locked), all.end());
  EXPECT_EQ(allTotal, 37u);

  // Once the holder is killed the file is no longer open elsewhere and is listed again.
  holder.Kill();
  holder.Wait(5000);
  list.clear();
  total = 0;
  ASSERT_TRUE(FillFileList(work_, "*.*", list, true, total));
  EXPECT_NE(std::find(list.begin(), list.end(), locked), list.end());
}

TEST_F(FileList, MissingDirectoryIsALoggedError) {
  std::vector<std::string> list;
  std::uint64_t total = 0;
  EXPECT_FALSE(FillFileList(work_ + "nothere", "*.*", list, false, total));
  EXPECT_TRUE(list.empty());
  // A missing directory gives false, an empty list and this logged line.
  EXPECT_NE(ErrorLog().find("FillFileList - Cannot read directory"), std::string::npos);
}

// Directories removed and recreated while the list is built: every call ends either with a
// list or with exactly one logged error, never with a crash.
TEST_F(FileList, DirectoryVanishingDuringTheWalk) {
  for (int i = 0; i < 20; ++i) Make("churn/d" + std::to_string(i) + "/e/f.txt", "x");
  std::atomic<bool> stop{false};
  // Removes and recreates each subdirectory in a loop while the walks below run, alternating the
  // lock test on odd rounds.
  std::thread churn([&] {
    while (!stop) {
      for (int i = 0; i < 20; ++i) {
        std::error_code ec;
        const std::string d = work_ + "churn/d" + std::to_string(i);
        std::filesystem::remove_all(d, ec);
        std::filesystem::create_directories(d + "/e", ec);
      }
    }
  });
  int failures = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> list;
    std::uint64_t total = 0;
    if (!FillFileList(work_ + "churn", "*.*", list, round % 2 == 1, total)) ++failures;
  }
  stop = true;
  churn.join();
  RecordProperty("vanished_walks", failures);
  // Each failed walk must log exactly one FillFileList line and successful ones none.
  EXPECT_EQ(CountOf(ErrorLog(), "FillFileList - "), static_cast<size_t>(failures));
}

TEST_F(FileList, ForceDeleteDirRemovesOnlyEmptySubdirectories) {
  Make("keep/file.txt", "x");
  MakeDir("keep/empty/deeper");
  MakeDir("gone/a/b/c");
  Make("top.txt", "t");
  // Expected: empty subdirectories go, including chains such as gone/a/b/c; directories holding
  // files, the files themselves and the root stay.
  ASSERT_TRUE(ForceDeleteDir(work_));
  EXPECT_TRUE(platform::FileExists(work_ + "keep/file.txt"));
  EXPECT_TRUE(platform::FileExists(work_ + "top.txt"));
  EXPECT_FALSE(platform::DirectoryExists(work_ + "keep/empty"));
  EXPECT_FALSE(platform::DirectoryExists(work_ + "gone"));
  EXPECT_TRUE(platform::DirectoryExists(work_));

  // A missing directory gives false and a logged line.
  EXPECT_FALSE(ForceDeleteDir(work_ + "nothere"));
  EXPECT_NE(ErrorLog().find("ForceDeleteDir - "), std::string::npos);
}

}  // namespace
}  // namespace qor::test
