/*
 * Checks CryptPass, which XORs each byte with the key's low byte, and the comma-delimited text
 * parser and writer plus small string helpers from text.h.
 */
#include <gtest/gtest.h>

#include "common/crypt_pass.h"
#include "common/text.h"

namespace qor {
namespace {

TEST(CryptPass, EachByteXorTheKeysLowByte) {
  EXPECT_EQ(CryptPass("", 0x00FF), "");
  // 'A' is 0x41, and 0x41 XOR 0xFF is 0xBE.
  EXPECT_EQ(CryptPass("A", 0x00FF), "\xBE");
  EXPECT_EQ(CryptPass("A", 0x12FF), "\xBE");  // only the low byte has an effect
  EXPECT_EQ(CryptPass("\xFF", 0x00FF), std::string(1, '\0'));
  EXPECT_EQ(CryptPass("abc", 0x0000), "abc");
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // For all 256 byte values and each key, the length is kept and a second pass gives the input
  // back.
  for (std::uint16_t key : std::vector<std::uint16_t>{0x0000, 0x00FF, 0x0055, 0xABCD, CryptKey()}) {
    const std::string once = CryptPass(all, key);
    EXPECT_EQ(once.size(), all.size());
    EXPECT_EQ(CryptPass(once, key), all) << key;
  }
}

// With the default key, printable text never becomes a byte an INI value cannot hold or
// would lose to trimming or quote stripping.
TEST(CryptPass, DefaultKeyKeepsPrintableTextStorable) {
  std::string printable;
  // Printable ASCII is 0x20 to 0x7E; XOR with 0xFF maps it to 0x81 to 0xDF, which holds no control
  // byte, blank or quote.
  for (int c = 0x20; c < 0x7F; ++c) printable += static_cast<char>(c);
  for (char c : CryptPass(printable, 0x00FF)) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u != 0 && u != '\r' && u != '\n' && u != ' ' && u != '"' && u != '\'' && u != '\t') << int(u);
  }
}

TEST(Text, DelimitedTextParse) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
    bool complete;
  } cases[] = {
      {"quoted entries", "\"a b\",\"c,d\"", {"a b", "c,d"}, true},
      {"white space separates", "a b\tc", {"a", "b", "c"}, true},
      {"commas separate", "a,b,,c", {"a", "b", "", "c"}, true},
      {"trailing comma adds an empty entry", "a,", {"a", ""}, true},
      {"leading white space skipped", "   a", {"a"}, true},
      {"doubled quote", "\"say \"\"hi\"\"\"", {"say \"hi\""}, true},
      {"text after a closing quote is a new entry", "\"ab\"cd", {"ab", "cd"}, true},
      {"empty", "", {}, true},
      {"blanks only", "  \t ", {}, true},
      {"unterminated quote takes the rest", "\"abc, d", {"abc, d"}, false},
      {"high bytes are no white space", "\xA0x \xC3\xA1", {"\xA0x", "\xC3\xA1"}, true},
  };
  for (const auto& c : cases) {
    // The flag starts as the opposite of the expected value, so a match proves the parser set it;
    // the second call shows the flag is optional.
    bool complete = !c.complete;
    EXPECT_EQ(ParseDelimitedText(c.text, ',', &complete), c.entries) << c.name;
    EXPECT_EQ(complete, c.complete) << c.name;
    EXPECT_EQ(ParseDelimitedText(c.text, ','), c.entries) << c.name;
  }
}

TEST(Text, DelimitedTextRoundTrip) {
  const std::vector<std::string> entries = {"plain", "with blank", "comma,inside", "quote\"inside", ""};
  const std::string text = MakeDelimitedText(entries, ',');
  // Every entry is quoted, not only those that need it, and inner quotes are doubled.
  EXPECT_EQ(text, "\"plain\",\"with blank\",\"comma,inside\",\"quote\"\"inside\",\"\"");
  EXPECT_EQ(ParseDelimitedText(text, ','), entries);
}

TEST(Text, Helpers) {
  EXPECT_EQ(Trim(" \t a b \t "), "a b");
  // Only ASCII letters change case; bytes above 0x7F pass unchanged.
  EXPECT_EQ(UpperCase("abc\xE1z"), "ABC\xE1Z");
  EXPECT_EQ(LowerCase("ABC\xC1Z"), "abc\xC1z");
  EXPECT_TRUE(SameText("UPDATE-cfg", "update-CFG"));
  EXPECT_FALSE(SameText("a", "ab"));
  EXPECT_TRUE(ContainsText("Hello World", "o w"));
  // Eight uppercase digits, zero-padded.
  EXPECT_EQ(Hex8(0xCBF43926u), "CBF43926");
  EXPECT_EQ(Hex8(0x1Au), "0000001A");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", ".."), "a..b..c");
  // Empty items between and after delimiters are kept.
  EXPECT_EQ(SplitText("a||b|", '|'), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_TRUE(StartsWith("QORcrc32.log", "QOR"));
  EXPECT_TRUE(EndsWith("QORcrc32.log", ".log"));
}

}  // namespace
}  // namespace qor
