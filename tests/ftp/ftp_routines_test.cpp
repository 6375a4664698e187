// Listing-line and entry-field routines, case tables.
#include <gtest/gtest.h>

#include "common/entry_fields.h"
#include "common/ftp_routines.h"
#include "common/listing_line.h"

namespace qor {
namespace {

struct LineCase {
  const char* line;
  bool directory;
  bool readable;
  bool total;
  const char* name;
  long long size;  // -1: no size field
};

// A directory is marked by a leading d in either case, and readable follows the last "r" for
// others, so rw-r----- is not readable while rwx---r-x is; the name keeps inner spaces, "->
// target" and "..\" as given but loses outer spaces; a total line in any case yields its number as
// the name; a size that is not all digits or too large to fit yields none.
const LineCase kLines[] = {
    {"drwxr-xr-x   2 user     group        4096 Jan 01 12:00 my dir", true, true, false, "my dir", 4096},
    {"-rw-r--r--   1 root     root            6 Dec 13 09:15 a.txt", false, true, false, "a.txt", 6},
    {"-rw-r-----   1 root     root            6 Dec 13  2025 secret.txt", false, false, false,
     "secret.txt", 6},
    {"  Drwx---r-x 3 u g 0 Feb 2 10:00   spaced  name  ", true, true, false, "spaced  name", 0},
    {"lrwxrwxrwx 1 u g 7 Mar 3 11:00 link -> target", false, true, false, "link -> target", 7},
    {"total 12", false, false, true, "12", -1},
    {"TOTAL 0", false, false, true, "0", -1},
    {"tota", false, false, false, "tota", -1},
    {"", false, false, false, "", -1},
    {"   ", false, false, false, "", -1},
    {"-rw-r--r-- 1 u g 12x Jan 1 2020 odd.txt", false, true, false, "odd.txt", -1},
    {"-rw-r--r-- 1 u g 99999999999999999999999 Jan 1 2020 huge.txt", false, true, false, "huge.txt", -1},
    {"-rw-r--r-- 1 u g 5 Jan 1 2020 ..\\evil.txt", false, true, false, "..\\evil.txt", 5},
};

TEST(ListingLine, FlagsAndNameFollowTheUnixLongForm) {
  for (const auto& c : kLines) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsDirectoryLine(c.line), c.directory);
    EXPECT_EQ(IsReadableLine(c.line), c.readable);
    EXPECT_EQ(IsTotalLine(c.line), c.total);
    EXPECT_EQ(FileNameOfLine(c.line), c.name);
    // A size is present exactly when the table gives one of zero or more.
    EXPECT_EQ(FileSizeOfLine(c.line).has_value(), c.size >= 0);
    if (c.size >= 0) {
      // value_or keeps the check from throwing if the size is unexpectedly absent.
      EXPECT_EQ(FileSizeOfLine(c.line).value_or(0), static_cast<std::uint64_t>(c.size));
    }
  }
}

// Only one trailing backslash is dropped, so a doubled one leaves a backslash; every backslash
// becomes a slash, and a lone "\" gives "" and "/".
TEST(PathText, BackslashesAndSlashes) {
  struct Case {
    const char* in;
    const char* noTrailing;
    const char* slashed;
  };
  const Case cases[] = {
      {"C:\\app\\", "C:\\app", "C:/app/"},
      {"C:\\app\\\\", "C:\\app\\", "C:/app//"},
      {"\\sub\\a.txt", "\\sub\\a.txt", "/sub/a.txt"},
      {"", "", ""},
      {"\\", "", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ExcludeTrailingBackslash(c.in), c.noTrailing);
    EXPECT_EQ(SlashPath(c.in), c.slashed);
  }
}

// Entries split on '|' and fields are trimmed; a field counts only when one follows it, so "a|b"
// yields field 1 and the last field but no field 2, and "a|b|c|7" yields field 4 as 0 with 7 as
// the last; field 4 is 0 when it is not a number or, like 99999999999, exceeds int.
TEST(EntryField, FieldsOfBarSeparatedEntries) {
  struct Case {
    const char* entry;
    const char* f1;
    const char* f2;
    const char* f3;
    int f4;
    const char* last;
  };
  const Case cases[] = {
      {"{GUID}|PC01|10.0.0.5|4711|user", "{GUID}", "PC01", "10.0.0.5", 4711, "user"},
      {" a | b | c | 12 | e ", "a", "b", "c", 12, "e"},
      {"a|b|c|x12|e", "a", "b", "c", 0, "e"},
      {"a|b|c|-3|", "a", "b", "c", -3, ""},
      {"a|b", "a", "", "", 0, "b"},
      {"a|b|c", "a", "b", "", 0, "c"},
      {"a|b|c|7", "a", "b", "c", 0, "7"},
      {"only", "", "", "", 0, "only"},
      {"", "", "", "", 0, ""},
      {"|||", "", "", "", 0, ""},
      {"a|b|c|99999999999|e", "a", "b", "c", 0, "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(EntryField1(c.entry), c.f1);
    EXPECT_EQ(EntryField2(c.entry), c.f2);
    EXPECT_EQ(EntryField3(c.entry), c.f3);
    EXPECT_EQ(EntryField4(c.entry), c.f4);
    EXPECT_EQ(EntryFieldLast(c.entry), c.last);
  }
}

}  // namespace
}  // namespace qor
