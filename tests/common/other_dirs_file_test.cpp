/*
 * Checks the encoding of other-directory thread data: each file becomes a record of key=value
 * items joined by '|' with '*' as quote, the record list is hex-encoded, and OtherDirsFile stores
 * threads by GUID in an INI file. The tests pin the exact record text, the delimited parser's
 * rules, the hex layer's tolerance, flag reading, and round trips of large threads and long
 * values.
 */
#include "common/other_dirs_file.h"
#include "common/text.h"
#include "common_test.h"

namespace qor::test {
namespace {

class OtherDirsData : public CommonTest {};

TEST_F(OtherDirsData, PathWithBlanksIsQuotedInItsRecordAndAgainInTheList) {
  // Fields are file name, updateInUse and moved, which become UOD_FILE_UIU=1 and UOD_FILE_MFO=0
  // below.
  const std::vector<OtherDirFile> files = {{"D:\\Program Files\\a.dll", true, false}};
  const std::string text = HexDecode(EncodeFiles(files));
  // The whole name item is quoted inside the record because of its blank; the record then becomes
  // one item of the outer list, quoted again with its own asterisks doubled, which gives the three
  // leading ones.
  EXPECT_EQ(text, "***UOD_FILENAME=D:\\Program Files\\a.dll**|UOD_FILE_UIU=1|UOD_FILE_MFO=0*");
  // Two uppercase hex digits per byte.
  EXPECT_EQ(HexEncode("A|"), "417C");
  const auto back = DecodeFiles(EncodeFiles(files));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].fileName, "D:\\Program Files\\a.dll");
  EXPECT_TRUE(back[0].updateInUse);
  EXPECT_FALSE(back[0].moved);
}

TEST_F(OtherDirsData, DelimitedTextReadsAsTheClassLibraryDoes) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"empty", "", {}},
      {"plain", "a|b", {"a", "b"}},
      {"two quotes are one empty item", "**", {""}},
      {"doubled quote inside", "*a**b*|c", {"a*b", "c"}},
      {"leading blanks skipped", "  \t a|b", {"a", "b"}},
      {"blank ends an unquoted item", "a b|c", {"a", "b", "c"}},
      {"trailing delimiter adds an empty item", "a|", {"a", ""}},
      {"quote without end runs to the end", "*a|b", {"a|b"}},
      {"empty middle item", "a||b", {"a", "", "b"}},
  };
  // Each case shows one parse rule; nullptr skips the completeness flag.
  for (const auto& c : cases) EXPECT_EQ(ParseDelimitedText(c.text, '|', '*', nullptr), c.items) << c.name;
}

TEST_F(OtherDirsData, DelimitedTextQuotesOnlyWhatNeedsIt) {
  // Only items with a blank, delimiter or quote are quoted; a trailing empty item stays bare, but
  // a sole empty item must be "**" because "" alone parses to no items.
  EXPECT_EQ(DelimitedText({"a", "b c", "d|e", "f*g", ""}, '|', '*'), "a|*b c*|*d|e*|*f**g*|");
  EXPECT_EQ(DelimitedText({""}, '|', '*'), "**");
  EXPECT_EQ(DelimitedText({}, '|', '*'), "");
}

TEST_F(OtherDirsData, HexLayerReadsBrokenPairsAsZeroAndDropsAnOddDigit) {
  EXPECT_EQ(HexDecode("417c"), "A|");
  // A pair with a non-hex digit becomes a zero byte instead of ending the decode, and an odd last
  // digit is dropped.
  EXPECT_EQ(HexDecode("41ZZ42"), std::string("A\0B", 3));
  EXPECT_EQ(HexDecode("4142F"), "AB");
  EXPECT_TRUE(DecodeFiles("").empty());
}

TEST_F(OtherDirsData, FlagItemsReadTheLowestByte) {
  const struct {
    std::string value;
    bool on;
  } cases[] = {{"1", true}, {"0", false}, {"x", false}, {"256", false}, {"257", true}, {"0x10", true}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(RecordFlag({"UOD_DIR_CRTNW=" + c.value}, "uod_dir_crtnw"), c.on) << c.value;
  // With keys equal ignoring case, the first wins.
  EXPECT_EQ(RecordValue({"N=first", "n=second"}, "n"), "first");
}

TEST_F(OtherDirsData, ThreadsRoundTripThroughTheFileWithLongValues) {
  const std::string path = work_ + "QOROFile.upd";
  OtherDirThread t;
  t.guid = "{0A1B2C3D-0000-1111-2222-333344445555}";
  for (int i = 0; i < 400; ++i)
    t.files.push_back({"C:\\Program Files\\Lib " + std::to_string(i) + "\\lib" + std::to_string(i) + ".dll", i % 2 == 0, i % 3 == 0});
  t.directories = {{"C:\\Common Files\\x", true}, {"/opt/shared", false}};
  t.system = true;
  ASSERT_TRUE(OtherDirsFile(path).Write(t));
  ASSERT_GT(EncodeFiles(t.files).size(), 50000u);

  // Reopening the same path makes everything below come back through the file.
  const OtherDirsFile again(path);
  ASSERT_EQ(again.Threads(), std::vector<std::string>{t.guid});
  const OtherDirThread r = again.Read(t.guid);
  ASSERT_EQ(r.files.size(), t.files.size());
  for (size_t i = 0; i < t.files.size(); ++i) {
    EXPECT_EQ(r.files[i].fileName, t.files[i].fileName);
    EXPECT_EQ(r.files[i].updateInUse, t.files[i].updateInUse);
    EXPECT_EQ(r.files[i].moved, t.files[i].moved);
  }
  ASSERT_EQ(r.directories.size(), 2u);
  EXPECT_EQ(r.directories[0].directory, "C:\\Common Files\\x");
  EXPECT_TRUE(r.directories[0].create);
  EXPECT_FALSE(r.directories[1].create);
  EXPECT_TRUE(r.system);
  EXPECT_FALSE(r.windows || r.fonts);
}

TEST_F(OtherDirsData, ValueOfHundredKilobytesRoundTrips) {
  const std::string path = work_ + "big.upd";
  std::string value;
  // 102400 characters cycling through the hex digits.
  for (int i = 0; i < 100 * 1024; ++i) value += "0123456789ABCDEF"[i % 16];
  {
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("{G}", "UOD_FILE_DATA", value));
  }
  EXPECT_EQ(IniFile(path).ReadString("{G}", "UOD_FILE_DATA", ""), value);
  // The name after the last separator, backslash or slash.
  EXPECT_EQ(ThreadFileName("D:\\x\\a.dll"), "a.dll");
  EXPECT_EQ(ThreadFileName("/home/u/b.dll"), "b.dll");
}

}  // namespace
}  // namespace qor::test
