/*
 * Tests the CRC-32 code at three levels: the raw register update against standard check values,
 * streaming a file in blocks, and the checksum list. For the list it checks how WriteCRC32List
 * lays out a tree, how LoadCRC32File parses the list, and what Check32DF decides for one file. The
 * last test runs the whole chain: the written list loads and every file in it passes. Failures of
 * the list and check code are seen through the fixture's error log, status lines and message-box
 * witness.
 */
#include <random>

#include "common/crc32.h"
#include "common/text.h"
#include "common_test.h"

namespace qor::test {
namespace {

// UpdateCRC32 only advances the register. Presetting it to all ones and XOR-ing with all ones at
// the end gives standard CRC-32. For example, "123456789" gives 0xCBF43926, and no bytes gives
// ones XOR ones, which is 0.
std::uint32_t Crc(const std::string& bytes) {
  std::uint32_t reg = 0xFFFFFFFFu;
  UpdateCRC32(reg, bytes.data(), bytes.size());
  return reg ^ 0xFFFFFFFFu;
}

// The bytes come from a fixed seed, so a failing size reproduces exactly.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // Only the low byte of each 32-bit draw is kept.
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

TEST(Crc32, KnownValues) {
  const struct {
    std::string bytes;
    std::uint32_t crc;
  } cases[] = {
      {"123456789", 0xCBF43926u},
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(Crc(c.bytes), c.crc) << '"' << c.bytes << '"';
}

TEST(Crc32, UpdateInPiecesEqualsWhole) {
  const std::string data = RandomBytes(10000, 7);
  std::uint32_t reg = 0xFFFFFFFFu;
  // The register carries over between calls with no conditioning in between. With pieces of 777,
  // twelve full pieces cover 9324 bytes and the last piece holds the remaining 676.
  for (size_t p = 0; p < data.size(); p += 777) UpdateCRC32(reg, data.data() + p, std::min<size_t>(777, data.size() - p));
  EXPECT_EQ(reg ^ 0xFFFFFFFFu, Crc(data));
  // The running form used while bytes arrive.
  std::uint32_t running = 0;
  // Crc32Append takes and returns a finished CRC, and 0 stands for no bytes yet. With pieces of
  // 333, the last piece is 10 bytes.
  for (size_t p = 0; p < data.size(); p += 333) running = Crc32Append(running, data.data() + p, std::min<size_t>(333, data.size() - p));
  EXPECT_EQ(running, Crc(data));
}

TEST(Crc32, TableSelfTest) {
  EXPECT_EQ(TableCRC32(), 0x6FCF9E13u);
}

class Crc32File : public CommonTest {
 protected:
  // Names chosen so that upper-case order (NTFS) differs from byte order and lower-case order.
  void MakeTree() {
    Make("zeta.bin", "zeta");
    Make("Alpha.txt", "alpha\r\n");
    // An empty file's CRC is 0.
    Make("_under.txt", "");
    MakeDir("Beta");
    // The literal is split in two because "\x7fE" would be read as one hex escape, since E is a
    // hex digit.
    Make("sub/app", "\x7f" "ELF app");
    Make("sub/Inner/deep.dat", "deep data");
  }
};

TEST_F(Crc32File, CheckTableShowsNoBoxWhenSound) {
  // A sound table returns true and raises no "CRC32 check" message box.
  EXPECT_TRUE(CheckCRC32Table());
  EXPECT_EQ(MsgBoxWitness().find("CRC32 check"), std::string::npos);
}

// Streaming in blocks gives what the whole file in memory gives, at and around block edges.
TEST_F(Crc32File, StreamingEqualsWhole) {
  // The sizes sit at, just below and just above one 1 MiB block, and at three blocks plus a
  // remainder. A size of 0 must give CRC 0 and size 0.
  const size_t block = 1u << 20;
  const size_t sizes[] = {0, 1, 9, 4095, block - 1, block, block + 1, 3 * block + 12345};
  for (size_t n : sizes) {
    // Size 9 uses the check string, which ties streaming to the standard value; every other size
    // uses random bytes seeded by n.
    const std::string data = n == 9 ? std::string("123456789") : RandomBytes(n, static_cast<unsigned>(n));
    const std::string path = Make("f" + std::to_string(n), data);
    const FileCrc fc = FileCRC32(path);
    EXPECT_EQ(fc.crc, Crc(data)) << n;
    EXPECT_EQ(fc.size, n);
    if (n == 9) {
      EXPECT_EQ(fc.crc, 0xCBF43926u);
    }
  }
}

TEST_F(Crc32File, MissingFileOrDirectoryIsAnError) {
  // A missing path and a directory both throw; neither gives a zero CRC.
  EXPECT_THROW(FileCRC32(work_ + "missing.bin"), std::runtime_error);
  EXPECT_THROW(FileCRC32(MakeDir("adir")), std::runtime_error);
}

TEST_F(Crc32File, WriteListIsByteForByteTheWindowsOne) {
  MakeTree();
  std::vector<std::pair<size_t, size_t>> progress;
  WriteCRC32List(work_, [&](size_t done, size_t total) { progress.emplace_back(done, total); });
  // At each level the files come first, in upper-case name order (ALPHA, ZETA, then _UNDER, since
  // '_' sorts after 'Z'). The directories follow, each followed by its contents. A directory line
  // repeats the checksum of the line before it, so \sub\Inner carries the same value as \sub\app.
  const std::string expected =
      "; QORUpdate CRC32 checksum list\r\n"
      ";\r\n"
      "\"$D4B55E69|\\Alpha.txt\"\r\n"
      "\"$1A3C7B13|\\zeta.bin\"\r\n"
      "\"$00000000|\\_under.txt\"\r\n"
      "\"$00000000|\\Beta\"\r\n"
      "\"$00000000|\\sub\"\r\n"
      "\"$3F556796|\\sub\\app\"\r\n"
      "\"$3F556796|\\sub\\Inner\"\r\n"
      "\"$E0570721|\\sub\\Inner\\deep.dat\"\r\n";
  EXPECT_EQ(ReadBytes(work_ + "QORcrc32.log"), expected);
  // The callback runs once per listed line: eight lines give eight calls, and the last call is (8,
  // 8).
  ASSERT_EQ(progress.size(), 8u);
  EXPECT_EQ(progress.back(), std::make_pair(size_t{8}, size_t{8}));

  // Writing again over the older list gives the same bytes: the list never lists itself.
  WriteCRC32List(work_);
  EXPECT_EQ(ReadBytes(work_ + "QORcrc32.log"), expected);
}

TEST_F(Crc32File, WriteListOfMissingDirectoryThrows) {
  EXPECT_THROW(WriteCRC32List(work_ + "nothere/"), std::runtime_error);
}

// LoadCRC32File skips the first two lines as a header whatever they hold, so a list without a
// header loses its first two entries. Unquoted blanks split an entry, and a doubled quote inside
// quotes stands for one quote. On failure the list is left untouched, which is why it still holds
// "old".
TEST_F(Crc32File, LoadList) {
  const struct {
    const char* name;
    std::string content;
    bool result;
    std::vector<std::string> entries;
  } cases[] = {
      {"normal", "; list\r\n;\r\n\"$CBF43926|\\a.txt\"\r\n\"$00000001|\\sub dir\\b, c.txt\"\r\n", true,
       {"$CBF43926|\\a.txt", "$00000001|\\sub dir\\b, c.txt"}},
      {"LF only", "; list\n;\n\"$1|\\a\"\n\"$2|\\b\"\n", true, {"$1|\\a", "$2|\\b"}},
      {"no final line break", ";\r\n;\r\n\"$1|\\a\"", true, {"$1|\\a"}},
      {"first two lines missing lose two entries", "\"$1|\\a\"\r\n\"$2|\\b\"\r\n\"$3|\\c\"\r\n", true,
       {"$3|\\c"}},
      {"unquoted entry with a blank is split", ";\r\n;\r\n$1|\\my file.txt\r\n", true,
       {"$1|\\my", "file.txt"}},
      {"doubled quote", ";\r\n;\r\n\"$1|\\a\"\"b\"\r\n", true, {"$1|\\a\"b"}},
      {"empty file", "", false, {}},
      {"header only", "; list\r\n;\r\n", false, {}},
      {"cut inside an entry", ";\r\n;\r\n\"$1|\\a\"\r\n\"$2|\\b", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list file has a fixed name, so each case gets its own directory, numbered by the case's
    // index.
    const std::string d = MakeDir(std::string("case") + std::to_string(&c - cases));
    WriteBytes(d + "/QORcrc32.log", c.content);
    std::vector<std::string> list = {"old"};
    EXPECT_EQ(LoadCRC32File(d, list), c.result);
    EXPECT_EQ(list, c.result ? c.entries : std::vector<std::string>{"old"});
  }
  // The three failing cases (empty file, header only, cut inside an entry) each log one line.
  EXPECT_EQ(CountOf(ErrorLog(), "TFTPTransaction.LoadCRC32File - "), 3u);
  EXPECT_NE(ErrorLog().find("is truncated"), std::string::npos);
  EXPECT_NE(ErrorLog().find("holds no entries"), std::string::npos);
}

TEST_F(Crc32File, LoadMissingListLogsAndFails) {
  std::vector<std::string> list;
  EXPECT_FALSE(LoadCRC32File(work_, list));
  EXPECT_NE(ErrorLog().find("TFTPTransaction.LoadCRC32File - Cannot open file"), std::string::npos);
}

// Check32DF finds the entry for the file's path relative to work_ and compares checksums; it
// throws on any mismatch. The rows show the rules: hex case is ignored, the name's letter case is
// not, and the first entry with a matching name decides even when a later entry would pass.
TEST_F(Crc32File, Check32DF) {
  const std::string app = Make("sub/app.exe", "123456789");
  const struct {
    const char* name;
    std::vector<std::string> list;
    std::string error;  // empty: passes
    std::string logged;
  } cases[] = {
      {"matching entry", {"$00000000|\\other", "$CBF43926|\\sub\\app.exe"}, "", ""},
      {"lower-case hex", {"$cbf43926|\\sub\\app.exe"}, "", ""},
      {"first matching entry wins", {"$00000001|\\sub\\app.exe", "$CBF43926|\\sub\\app.exe"},
       "Invalid CRC32 for file " + app, "CRC ERROR - Check32DF error this file " + app + " is excrescent in ftp."},
      {"letter case differs", {"$CBF43926|\\sub\\App.exe"},
       " Downloaded file is not valid file updated application. " + app,
       "Check32DF error this file " + app + " is excrescent in ftp."},
      {"not listed", {}, " Downloaded file is not valid file updated application. " + app,
       "Check32DF error this file " + app + " is excrescent in ftp."},
      {"unquoted entry split at its blank", {"$CBF43926|\\sub\\app", ".exe"},
       " Downloaded file is not valid file updated application. " + app, ""},
      {"non-numeric checksum", {"$ZZZ|\\sub\\app.exe"}, "'$ZZZ' is not a valid integer value", ""},
      {"wrong checksum", {"$CBF43927|\\sub\\app.exe"}, "Invalid CRC32 for file " + app,
       "CRC ERROR - Check32DF error this file " + app + " is excrescent in ftp."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Status lines and the error log are cleared in each case, so the checks below see only this
    // case.
    status_.clear();
    std::filesystem::remove(dir_ + "QORErrorC.log");
    std::string error;
    try {
      Check32DF(app, work_, c.list);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    // With the CRC known from the received bytes the verdict is the same.
    std::string knownError;
    try {
      // The passed CRC equals the file's real one, so the verdict must match the run that reads
      // the file.
      Check32DF(app, work_, c.list, 0xCBF43926u);
    } catch (const std::exception& e) {
      knownError = e.what();
    }
    EXPECT_EQ(knownError, c.error);
    // The same through the index the client looks entries up in.
    std::string indexError;
    try {
      // The index must keep the list's rules too, including that the first matching entry wins.
      Check32DF(app, work_, CRC32Index(c.list), 0xCBF43926u);
    } catch (const std::exception& e) {
      indexError = e.what();
    }
    EXPECT_EQ(indexError, c.error);
    if (c.error.empty()) {
      // A pass gives three status lines. The first names the file's checksum and is marked neither
      // ok nor failed.
      ASSERT_EQ(status_.size(), 3u);
      EXPECT_EQ(status_[0].text, "CRC check for file app.exe is $CBF43926");
      EXPECT_FALSE(status_[0].ok || status_[0].failed);
    }
    // Only rows with logged text check the log; rows with an empty logged field skip this check.
    if (!c.logged.empty()) {
      EXPECT_NE(ErrorLog().find(c.logged), std::string::npos);
    }
  }
}

// What the writer produces, the reader loads and the checker accepts, file by file.
TEST_F(Crc32File, WrittenListChecksEveryFile) {
  // Directory lines are in the list but are not checked; only the five files are passed to
  // Check32DF.
  MakeTree();
  WriteCRC32List(work_);
  std::vector<std::string> list;
  ASSERT_TRUE(LoadCRC32File(work_, list));
  ASSERT_EQ(list.size(), 8u);
  for (const char* f : {"zeta.bin", "Alpha.txt", "_under.txt", "sub/app", "sub/Inner/deep.dat"})
    EXPECT_NO_THROW(Check32DF(work_ + f, work_, list)) << f;
}

}  // namespace
}  // namespace qor::test
