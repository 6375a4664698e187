/*
 * Checks the SHA-256 manifest text in both directions: hex digests, the exact bytes FormatManifest
 * writes and ParseManifest reads back, line-numbered errors for malformed input, Manifest::Find's
 * lookup order, and BuildManifest walking a directory tree. The text tests build Manifest values
 * by hand. The ManifestBuild fixture instead creates files under work_ with CommonTest's helpers,
 * and feeds what BuildManifest returns through a format and parse round trip. DigestOf and kAbc
 * supply the reference digests every test compares against.
 */
#include "common/manifest.h"
#include "common/text.h"
#include "common_test.h"
#include "platform/crypto.h"

namespace qor::test {
namespace {

// Hashes the whole string in one Update call, giving the reference digest that each expectation
// below is checked against.
platform::Sha256Digest DigestOf(const std::string& bytes) {
  platform::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.Final();
}

// Lowercase hex of DigestOf("abc"), as the first assertion confirms; tests also cut or prefix it
// to build malformed hashes of chosen length.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ManifestText, Sha256HexBothWays) {
  EXPECT_EQ(Sha256Hex(DigestOf("abc")), kAbc);
  platform::Sha256Digest digest{};
  // Uppercasing the whole string shows the parser takes hex digits in either case, while Sha256Hex
  // writes lowercase.
  ASSERT_TRUE(ParseSha256Hex(UpperCase(kAbc), &digest)) << "either case";
  EXPECT_EQ(digest, DigestOf("abc"));
  // Snapshot, so each failed parse can be shown to leave the output digest as it was.
  const platform::Sha256Digest before = digest;
  // Empty, 63 digits, 65 digits, a non-hex letter first, and a leading blank at the right length
  // 64; so length alone is not enough and every digit is checked.
  for (const std::string& bad : {std::string(), kAbc.substr(1), kAbc + "0", "g" + kAbc.substr(1), " " + kAbc.substr(1)}) {
    EXPECT_FALSE(ParseSha256Hex(bad, &digest)) << '"' << bad << '"';
    EXPECT_EQ(digest, before) << "untouched on failure";
  }
}

TEST(ManifestText, FormatIsTheDocumentedBytesAndParsesBack) {
  Manifest m;
  m.version = "1.2.0";
  // The second path holds a bar, the field separator; the expected text shows it written as is
  // after the second bar, so the parser must take everything after the size as the path.
  m.files.push_back({"\\QORversion.ver", 3, DigestOf("abc")});
  m.files.push_back({"\\sub\\a|b.dll", 0, DigestOf("")});
  const std::string text = FormatManifest(m);
  // The text is a header line, a Version= line, then one hash|size|path line per file in the given
  // order, each ended by CRLF.
  EXPECT_EQ(text, "QORsha256 1\r\nVersion=1.2.0\r\n" + kAbc + "|3|\\QORversion.ver\r\n" +
                      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855|0|\\sub\\a|b.dll\r\n");
  // The CRLF text and the same text with bare LF line ends must parse to the same manifest, and
  // formatting that manifest again must give the CRLF form.
  for (const std::string& form : {text, ReplaceAll(text, "\r\n", "\n")}) {
    const auto parsed = ParseManifest(form);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value().version, "1.2.0");
    ASSERT_EQ(parsed.value().files.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(parsed.value().files[i].path, m.files[i].path);
      EXPECT_EQ(parsed.value().files[i].size, m.files[i].size);
      EXPECT_EQ(parsed.value().files[i].sha256, m.files[i].sha256);
    }
    EXPECT_EQ(FormatManifest(parsed.value()), text);
  }
  // A version without files, and a size beyond 4 GiB.
  Manifest big{"10.0.3", {{"\\big.iso", 5000000000ull, DigestOf("x")}}};
  const auto parsed = ParseManifest(FormatManifest(big));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed.value().files.at(0).size, 5000000000ull);
  // Header and version alone parse, so an empty file list is valid.
  EXPECT_TRUE(ParseManifest("QORsha256 1\r\nVersion=2.0.13\r\n"));
}

// Each malformed manifest is refused, the error naming its line and what is wrong there.
TEST(ManifestText, MalformedManifestsRefusedNamingTheLine) {
  const std::string head = "QORsha256 1\r\nVersion=1.2.0\r\n";
  const std::string good = kAbc + "|3|\\a.txt\r\n";
  const struct {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "line 1: unknown header"},
      {"other header", "QORsha256 2\r\nVersion=1.2.0\r\n", "line 1: unknown header \"QORsha256 2\""},
      {"checksum list", "; QORUpdate CRC32 checksum list\r\n", "line 1: unknown header"},
      {"no version", "QORsha256 1\r\n", "line 2: missing \"Version=\""},
      {"version late", "QORsha256 1\r\n" + good + "Version=1.2.0\r\n", "line 2: missing \"Version=\""},
      {"empty version", "QORsha256 1\r\nVersion=\r\n", "line 2: bad version \"\""},
      {"two numbers", "QORsha256 1\r\nVersion=1.2\r\n", "line 2: bad version \"1.2\""},
      {"letters", "QORsha256 1\r\nVersion=1.2.x\r\n", "line 2: bad version"},
      {"no bars", head + good + "abc\r\n", "line 4: not \"sha256|size|path\""},
      {"one bar", head + kAbc + "|3\r\n", "line 3: not \"sha256|size|path\""},
      {"empty line", head + "\r\n" + good, "line 3: not"},
      {"short hash", head + kAbc.substr(2) + "|3|\\a.txt\r\n", "line 3: bad SHA-256"},
      {"not hex", head + "z" + kAbc.substr(1) + "|3|\\a.txt\r\n", "line 3: bad SHA-256"},
      {"empty size", head + kAbc + "||\\a.txt\r\n", "line 3: bad size \"\""},
      {"negative size", head + kAbc + "|-3|\\a.txt\r\n", "line 3: bad size \"-3\""},
      {"size with blank", head + kAbc + "| 3|\\a.txt\r\n", "line 3: bad size"},
      {"size too big", head + kAbc + "|99999999999999999999|\\a.txt\r\n", "line 3: bad size"},
      {"empty path", head + kAbc + "|3|\r\n", "line 3: empty path"},
      {"no leading backslash", head + kAbc + "|3|a.txt\r\n", "line 3: unsafe path"},
      {"parent", head + good + kAbc + "|3|\\..\\a.txt\r\n", "line 4: unsafe path"},
      {"parent inside", head + kAbc + "|3|\\sub\\..\\..\\a.txt\r\n", "line 3: unsafe path"},
      {"network path", head + kAbc + "|3|\\\\host\\share\\a.txt\r\n", "line 3: unsafe path"},
      {"drive", head + kAbc + "|3|C:\\a.txt\r\n", "line 3: unsafe path"},
      {"slash", head + kAbc + "|3|\\sub/../a.txt\r\n", "line 3: unsafe path"},
      {"directory", head + kAbc + "|3|\\sub\\\r\n", "line 3: unsafe path"},
      {"control character", head + kAbc + "|3|\\a\tb.txt\r\n", "line 3: control character"},
      {"listed twice", head + good + kAbc + "|4|\\b.txt\r\n" + good, "line 5: \"\\a.txt\" listed twice"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseManifest(c.text);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::Other) << c.what;
    EXPECT_NE(parsed.error().text().find(std::string("QORsha256.log ") + c.error), std::string::npos)
        << c.what << ": " << parsed.error();
  }
}

// Two entries differ only in case, with "\App.exe" first.
TEST(ManifestText, FindExactFirstThenIgnoringCase) {
  Manifest m{"1.0.0",
             {{"\\App.exe", 1, DigestOf("1")}, {"\\app.exe", 2, DigestOf("2")}, {"\\Sub\\Lib.dll", 3, DigestOf("3")}}};
  ASSERT_NE(m.Find("\\app.exe"), nullptr);
  // "\app.exe" matches the first entry ignoring case, yet the exact match, size 2, wins;
  // "\APP.EXE" matches neither exactly and gets the first case-insensitive match, size 1.
  EXPECT_EQ(m.Find("\\app.exe")->size, 2u) << "the exact one, though a case variant comes first";
  EXPECT_EQ(m.Find("\\App.exe")->size, 1u);
  ASSERT_NE(m.Find("\\APP.EXE"), nullptr);
  EXPECT_EQ(m.Find("\\APP.EXE")->size, 1u);
  ASSERT_NE(m.Find("\\sub\\lib.DLL"), nullptr);
  EXPECT_EQ(m.Find("\\sub\\lib.DLL")->size, 3u);
  // Whole paths are compared: a bare name, a cut extension, a missing leading backslash, the empty
  // string and a directory prefix all find nothing.
  for (const char* missing : {"\\Lib.dll", "\\Sub\\Lib.dl", "Sub\\Lib.dll", "", "\\Sub"})
    EXPECT_EQ(m.Find(missing), nullptr) << missing;
}

using ManifestBuild = CommonTest;

// Every file once with its size and SHA-256, in the tree's order; the manifest, its signature,
// directories and what the filter refuses are left out.
TEST_F(ManifestBuild, ListsEveryFileButManifestSignatureAndFiltered) {
  // The tree mixes names to be left out (old manifest and signature), names kept (the CRC list,
  // the version file), a .tmp file the filter refuses, an empty file, a 300000-byte file and a
  // name holding a bar.
  Make("QORversion.ver", "abc");
  Make("QORcrc32.log", "crc list");
  Make("QORsha256.log", "old manifest");
  Make("QORsha256.sig", "old signature");
  Make("Client/QORUpdateC", std::string(300000, 'c'));
  Make("Client/skip.tmp", "left out");
  Make("empty.dat", "");
  Make("sub/deep/a|b.txt", "bar in the name");
  MakeDir("emptydir");
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  // The filter gets each entry name and returns false to drop it; the progress callback records
  // done/total pairs so the last can be checked.
  const Manifest m = BuildManifest(
      work_, "1.2.0", [](const std::string& entry) { return !EndsWith(entry, ".tmp"); },
      [&](std::size_t done, std::size_t total) { steps.emplace_back(done, total); });
  EXPECT_EQ(m.version, "1.2.0");
  std::vector<std::string> paths;
  for (const auto& f : m.files) paths.push_back(f.path);
  // Root files come first, ordered ignoring case so "empty.dat" precedes the QOR names, then
  // Client's and sub's files; the empty directory adds nothing.
  const std::vector<std::string> expected{"\\empty.dat", "\\QORcrc32.log", "\\QORversion.ver",
                                          "\\Client\\QORUpdateC", "\\sub\\deep\\a|b.txt"};
  EXPECT_EQ(paths, expected);
  ASSERT_EQ(m.files.size(), expected.size());
  EXPECT_EQ(m.Find("\\QORversion.ver")->size, 3u);
  EXPECT_EQ(Sha256Hex(m.Find("\\QORversion.ver")->sha256), kAbc);
  EXPECT_EQ(m.Find("\\Client\\QORUpdateC")->size, 300000u);
  EXPECT_EQ(m.Find("\\Client\\QORUpdateC")->sha256, DigestOf(std::string(300000, 'c')));
  EXPECT_EQ(m.Find("\\empty.dat")->sha256, DigestOf(""));
  ASSERT_FALSE(steps.empty());
  // The last progress call must report done equal to total.
  EXPECT_EQ(steps.back().first, steps.back().second) << "progress reaches the end";
  // What it built is a manifest a workstation reads back.
  const auto parsed = ParseManifest(FormatManifest(m));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed.value().files.size(), expected.size());
}

TEST_F(ManifestBuild, MissingDirectoryAndNameWithLineBreakThrow) {
  try {
    // A directory that does not exist must throw Error of kind LocalFile rather than return an
    // empty manifest.
    BuildManifest(work_ + "missing/", "1.0.0");
    ADD_FAILURE() << "no error for a missing directory";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::LocalFile) << e;
  }
  // A name holding a line break cannot be written as one manifest line, so building must throw and
  // say so.
  Make("bad\nname.txt", "x");
  try {
    BuildManifest(work_, "1.0.0");
    ADD_FAILURE() << "no error for a name with a line break";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::LocalFile) << e;
    EXPECT_NE(e.text().find("line break"), std::string::npos) << e;
  }
}

}  // namespace
}  // namespace qor::test
