/*
 * Pins the behaviour of IniFile against hand-made files. On the read side it covers name matching,
 * trimming and quotes, duplicates, numbers with their range checks, booleans and dates. On the
 * write side it covers edits that leave other lines intact, line-end style, batch flushing, values
 * that cannot be stored and writing the whole file at once. It also checks that CryptPass, applied
 * on write and again on read, gives back the original text through a real file.
 */
#include "common/crypt_pass.h"
#include "common/ini.h"
#include "common_test.h"

namespace qor::test {
namespace {

class Ini : public CommonTest {
 protected:
  // Each call makes a new file (t0.ini, t1.ini, ...), so the cases never share a file.
  std::string File(const std::string& content) {
    const std::string path = work_ + "t" + std::to_string(n_++) + ".ini";
    WriteBytes(path, content);
    return path;
  }
  int n_ = 0;
};

// "<def>" means the key must count as absent, so ValueExists is checked against the same
// expectation.
TEST_F(Ini, ReadSemantics) {
  const struct {
    const char* name;
    std::string content, section, key, expected;
  } cases[] = {
      {"names ignore case", "[Sec]\r\nKey=Value\r\n", "sEC", "kEY", "Value"},
      {"first key wins", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "1"},
      {"first section wins", "[S]\r\na=1\r\n[T]\r\n[s]\r\nb=2\r\n", "S", "b", "<def>"},
      {"blanks trimmed", "  [ S ]  \r\n  k  =  v v  \r\n", "S", "k", "v v"},
      {"double quotes removed", "[S]\r\nk=\"  q  \"\r\n", "S", "k", "  q  "},
      {"single quotes removed", "[S]\r\nk='x'\r\n", "S", "k", "x"},
      {"unmatched quote kept", "[S]\r\nk=\"x\r\n", "S", "k", "\"x"},
      {"mixed quotes kept", "[S]\r\nk=\"x'\r\n", "S", "k", "\"x'"},
      {"comment is no key", "[S]\r\n;k=1\r\n", "S", ";k", "<def>"},
      {"key before any section", "k=1\r\n[S]\r\n", "S", "k", "<def>"},
      {"value with equals sign", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
      {"empty value", "[S]\r\nk=\r\n", "S", "k", ""},
      {"LF line ends", "[S]\nk=lf\n", "S", "k", "lf"},
      {"no final line break", "[S]\r\nk=last", "S", "k", "last"},
      {"section cut short", "[S]\r\nk=1\r\n[T", "S", "k", "1"},
      {"missing section", "[S]\r\nk=1\r\n", "X", "k", "<def>"},
      {"empty file", "", "S", "k", "<def>"},
      {"high bytes", "[S]\r\nk=\xC0\xFF\x80\r\n", "S", "k", "\xC0\xFF\x80"},
  };
  // Notable rows: a repeated section name is not merged with the first one, so b is never found.
  // Quotes are removed only when both ends match. A value splits at the first '='. A cut-off "[T"
  // line does not end section S.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile ini(File(c.content));
    // Loaded() is true even for an empty file, because the file exists.
    EXPECT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected);
    EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected != "<def>");
  }
}

// With no file, every reader returns its default: ReadDate gives 0.0 and Sections() is empty.
TEST_F(Ini, MissingFileReadsDefaults) {
  IniFile ini(work_ + "none.ini");
  EXPECT_FALSE(ini.Loaded());
  EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("S", "k", 7), 7);
  EXPECT_TRUE(ini.ReadBool("S", "k", true));
  EXPECT_EQ(ini.ReadDate("S", "k"), 0.0);
  EXPECT_TRUE(ini.Sections().empty());
}

// ReadInteger accepts surrounding blanks and both "$" and "0x" hex, but refuses trailing junk.
// ReadBool treats any number other than 0 as true and 0 as false; any non-number, including
// "true", gives the default.
TEST_F(Ini, IntegersAndBooleans) {
  const struct {
    const char* value;
    long long asInteger;  // with default -99
    bool asBoolTrueDef, asBoolFalseDef;
  } cases[] = {
      {"42", 42, true, true},        {" 42 ", 42, true, true},      {"0", 0, false, false},
      {"1", 1, true, true},          {"2", 2, true, true},          {"-1", -1, true, true},
      {"$1F", 31, true, true},       {"0x1f", 31, true, true},      {"12abc", -99, true, false},
      {"abc", -99, true, false},     {"", -99, true, false},        {"true", -99, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    IniFile ini(File(std::string("[S]\r\nk=") + c.value + "\r\n"));
    EXPECT_EQ(ini.ReadInteger("S", "k", -99), c.asInteger);
    EXPECT_EQ(ini.ReadBool("S", "k", true), c.asBoolTrueDef);
    EXPECT_EQ(ini.ReadBool("S", "k", false), c.asBoolFalseDef);
  }
}

// Numbers beyond int are refused, never wrapped into a plausible value.
TEST_F(Ini, IntValuesAreRangeChecked) {
  // ReadInt reports Ok, OutOfRange or Default, and on both failures writes the default into v.
  // 4294967317 is 2^32 + 21 and 0x100000015 is the same number in hex, so a value truncated to 32
  // bits would look exactly like the default 21. Only the result code tells them apart.
  const struct {
    const char* value;
    IntRead result;
    int read;  // with default 21
  } cases[] = {
      {"65535", IntRead::Ok, 65535},
      {"2147483647", IntRead::Ok, 2147483647},
      {"-2147483648", IntRead::Ok, -2147483647 - 1},
      {"2147483648", IntRead::OutOfRange, 21},
      {"4294967317", IntRead::OutOfRange, 21},
      {"-4294967297", IntRead::OutOfRange, 21},
      {"0x100000015", IntRead::OutOfRange, 21},
      {"99999999999999999999999999", IntRead::OutOfRange, 21},
      {"abc", IntRead::Default, 21},
      {"", IntRead::Default, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    IniFile ini(File(std::string("[S]\r\nk=") + c.value + "\r\n"));
    int v = 0;
    EXPECT_EQ(ini.ReadInt("S", "k", 21, &v), c.result);
    EXPECT_EQ(v, c.read);
  }
}

// Rewriting a key turns its line into plain key=value but keeps the spelling already in the file
// ("Alpha"). A new key goes after the section's last key, before the blank line. Erasing a section
// removes everything up to the next header, the blank line included.
TEST_F(Ini, WritesKeepEveryOtherLine) {
  const std::string original =
      "; comment\r\n"
      "[First]\r\n"
      "  Alpha = 1  \r\n"
      "beta=two\r\n"
      "\r\n"
      "[Second]\r\n"
      "x=y\r\n";
  const struct {
    const char* name;
    std::function<bool(IniFile&)> change;
    std::string expected;
  } cases[] = {
      {"existing key, other case", [](IniFile& i) { return i.WriteString("FIRST", "ALPHA", "9"); },
       "; comment\r\n[First]\r\nAlpha=9\r\nbeta=two\r\n\r\n[Second]\r\nx=y\r\n"},
      {"new key at the end of its section", [](IniFile& i) { return i.WriteInteger("first", "gamma", 3); },
       "; comment\r\n[First]\r\n  Alpha = 1  \r\nbeta=two\r\ngamma=3\r\n\r\n[Second]\r\nx=y\r\n"},
      {"new key in the last section", [](IniFile& i) { return i.WriteBool("Second", "b", true); },
       original + "b=1\r\n"},
      {"new section at the end", [](IniFile& i) { return i.WriteBool("Third", "f", false); },
       original + "[Third]\r\nf=0\r\n"},
      {"delete key", [](IniFile& i) { return i.DeleteKey("First", "beta"); },
       "; comment\r\n[First]\r\n  Alpha = 1  \r\n\r\n[Second]\r\nx=y\r\n"},
      {"erase section", [](IniFile& i) { return i.EraseSection("first"); }, "; comment\r\n[Second]\r\nx=y\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File(original);
    IniFile ini(path);
    EXPECT_TRUE(c.change(ini));
    EXPECT_EQ(ReadBytes(path), c.expected);
  }
}

// A new file gets CRLF line ends, while an existing LF file keeps LF for the lines added to it.
TEST_F(Ini, LineEnds) {
  const std::string fresh = work_ + "new.ini";
  IniFile a(fresh);
  ASSERT_TRUE(a.WriteString("S", "k", "v"));
  EXPECT_EQ(ReadBytes(fresh), "[S]\r\nk=v\r\n");

  const std::string lf = File("[S]\nk=v\n");
  IniFile b(lf);
  ASSERT_TRUE(b.WriteString("S", "n", "w"));
  EXPECT_EQ(ReadBytes(lf), "[S]\nk=v\nn=w\n");
}

// With auto flush off, writes stay in memory: the file does not exist until Flush.
TEST_F(Ini, BatchModeWritesOnFlush) {
  const std::string path = work_ + "batch.ini";
  IniFile ini(path);
  ini.SetAutoFlush(false);
  ASSERT_TRUE(ini.WriteString("S", "a", "1"));
  ASSERT_TRUE(ini.WriteString("S", "b", "2"));
  EXPECT_FALSE(platform::FileExists(path));
  ASSERT_TRUE(ini.Flush());
  EXPECT_EQ(ReadBytes(path), "[S]\r\na=1\r\nb=2\r\n");
}

// After a write the directory holds only the ini file itself. A path whose directory is missing
// makes the write return false.
TEST_F(Ini, WriteIsWholeFileOnly) {
  const std::string path = File("[S]\r\nk=1\r\n");
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("S", "k", "2"));
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(work_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary left behind

  IniFile nowhere(work_ + "no/such/dir/x.ini");
  EXPECT_FALSE(nowhere.WriteString("S", "k", "v"));
}

// A value with a line break is refused, and the file is left byte for byte unchanged.
TEST_F(Ini, ValuesThatCannotBeStored) {
  const std::string path = File("[S]\r\nk=1\r\n");
  IniFile ini(path);
  EXPECT_FALSE(ini.WriteString("S", "k", "a\r\nb=c"));
  EXPECT_FALSE(ini.WriteString("S", "k", "a\nb"));
  EXPECT_EQ(ReadBytes(path), "[S]\r\nk=1\r\n");
  // A NUL ends the value, as it ends a C string.
  EXPECT_TRUE(ini.WriteString("S", "k", std::string("ab\0cd", 5)));
  EXPECT_EQ(IniFile(path).ReadString("S", "k", ""), "ab");
}

TEST_F(Ini, ScrambledTextsRoundTrip) {
  // The last text is stored without CryptPass, which shows that the file keeps bytes 0x80 to 0xFF
  // as they are.
  std::vector<std::string> texts = {"", "secret", "pass word with blanks", "\"quoted\"", "=;[]",
                                    "P\xC3\xA1ssw\xC3\xB4rd \xC4\x8C\xC5\xA1"};  // UTF-8 letters
  std::string printable;
  for (int c = 0x20; c < 0x7F; ++c) printable += static_cast<char>(c);
  texts.push_back(printable);
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
  texts.push_back(high);  // raw high bytes, stored as they are
  const std::string path = work_ + "crypt.ini";
  for (size_t i = 0; i < texts.size(); ++i) {
    IniFile w(path);
    ASSERT_TRUE(w.WriteString("UPDATE-CFG", "p" + std::to_string(i), i + 1 == texts.size() ? texts[i] : CryptPass(texts[i])));
  }
  IniFile r(path);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string stored = r.ReadString("UPDATE-CFG", "p" + std::to_string(i), "<missing>");
    // Applying CryptPass to the stored text must restore the original, so a second application
    // undoes the first.
    EXPECT_EQ(i + 1 == texts.size() ? stored : CryptPass(stored), texts[i]) << i;
  }
}

// QOR_DATE_FORMAT sets the date form used for both writing and reading. Impossible dates such as
// the 31st of February, other separators and free text all read as 0.0.
TEST_F(Ini, Dates) {
  ::setenv("QOR_DATE_FORMAT", "dd.MM.yyyy", 1);
  const std::string path = work_ + "d.ini";
  IniFile w(path);
  const platform::DateTime day = platform::EncodeDate(2026, 12, 13);
  ASSERT_TRUE(w.WriteDate("S", "d", day));
  EXPECT_EQ(ReadBytes(path), "[S]\r\nd=13.12.2026\r\n");
  EXPECT_EQ(IniFile(path).ReadDate("S", "d"), day);
  for (const char* bad : {"", "31.02.2026", "tomorrow", "13/12/2026", "99.99.9999"}) {
    IniFile b(File(std::string("[S]\r\nd=") + bad + "\r\n"));
    EXPECT_EQ(b.ReadDate("S", "d"), 0.0) << bad;
  }
  ::unsetenv("QOR_DATE_FORMAT");
}

// Sections() lists each name once, in its first-seen spelling, so the second "[b]" adds nothing.
// Keys("b") finds section B, and its repeated "X" is dropped after "x".
TEST_F(Ini, SectionsAndKeysInFileOrderOnce) {
  IniFile ini(File("[B]\r\nx=1\r\nY=2\r\nX=3\r\n[a]\r\n[b]\r\nz=4\r\n"));
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"B", "a"}));
  EXPECT_EQ(ini.Keys("b"), (std::vector<std::string>{"x", "Y"}));
  EXPECT_TRUE(ini.SectionExists("A"));
  EXPECT_FALSE(ini.SectionExists("C"));
}

}  // namespace
}  // namespace qor::test
