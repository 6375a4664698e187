// Pieces of the client that are checked best on their own.
#include <gtest/gtest.h>

#include <set>

#include "client/connect_retry.h"
#include "client/version_plan.h"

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

// The waits before a busy server is tried again: each within the base and the cap, spread
// (not one value for all), growing from short ones, and different for clients seeded apart.
TEST(BusyRetryDelay, WaitsStayWithinTheCapAndSpread) {
  struct Case {
    int capMs;
    int lowMs;  // the least a wait may be
  } cases[] = {{4000, kBusyRetryBaseMs}, {500, kBusyRetryBaseMs}, {100, 100}, {60000, kBusyRetryBaseMs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capMs);
    BusyRetryDelay delay(c.capMs, 42);
    std::set<int> seen;
    for (int i = 0; i < 1000; ++i) {
      const int ms = delay.NextMs();
      ASSERT_GE(ms, c.lowMs);
      ASSERT_LE(ms, c.capMs);
      seen.insert(ms);
    }
    if (c.capMs > c.lowMs) EXPECT_GT(seen.size(), 10u);
    else EXPECT_EQ(seen, std::set<int>{c.capMs});
  }
  // The first wait is short (at most three times the base), whatever the cap.
  for (std::uint64_t seed = 1; seed <= 50; ++seed) EXPECT_LE(BusyRetryDelay(60000, seed).NextMs(), 3 * kBusyRetryBaseMs);
  // Five hundred clients seeded apart do not come back together.
  std::set<int> firstWaits;
  for (std::uint64_t seed = 0; seed < 500; ++seed) firstWaits.insert(BusyRetryDelay(4000, seed * 7919 + 1).NextMs());
  EXPECT_GT(firstWaits.size(), 250u);
  // The same seed gives the same waits (the seed alone decides).
  BusyRetryDelay a(4000, 7), b(4000, 7);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a.NextMs(), b.NextMs());
}

TEST(BusyRetryDelay, ProcessSeedsDiffer) {
  std::set<std::uint64_t> seeds;
  for (int i = 0; i < 100; ++i) seeds.insert(ProcessSeed());
  EXPECT_EQ(seeds.size(), 100u);
}

}  // namespace
}  // namespace qor::client

#include <filesystem>
#include <fstream>

#include "client/cfg.h"
#include "common/crypt_pass.h"
#include "common/status.h"
#include "platform/files.h"

namespace qor::client {
namespace {

class LoadCfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::IncludeTrailingDelim(platform::MakeTempDirectory("qor-cfg-"));
    setenv("QOR_PLATFORM_ROOT", (dir_ + "machine").c_str(), 1);
    SetStatusSink([this](const std::string& text, bool ok, bool) {
      if (ok) lines_.push_back(text);
    });
  }
  void TearDown() override {
    SetStatusSink(nullptr);
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& body) {
    std::ofstream(dir_ + "UpdateConnect.ini", std::ios::binary) << "[UPDATE-CFG]\r\n" << body;
  }
  std::string dir_;
  std::vector<std::string> lines_;
};

TEST_F(LoadCfgTest, MissingFileIsNoConfiguration) {
  TCfg cfg;
  cfg.valid = true;
  EXPECT_FALSE(LoadCfg(dir_, cfg));
  EXPECT_FALSE(cfg.valid);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(LoadCfgTest, DefaultsAndStatusLinesInTheirOrder) {
  Write("FTPAddress=ftp.example\r\nFTPUserName=u\r\nFTPPassword=" + CryptPass("pw") + "\r\ntmpHDD=AUTO\r\n");
  TCfg cfg;
  ASSERT_TRUE(LoadCfg(dir_, cfg));
  EXPECT_TRUE(cfg.valid);
  EXPECT_EQ(cfg.FTPPassword, "pw");
  EXPECT_EQ(cfg.FTPPort, 21);
  EXPECT_TRUE(cfg.FTPTransaction);
  EXPECT_TRUE(cfg.CfgUpdateRunAlways);
  EXPECT_TRUE(cfg.LOGDeleteAfterSend);
  EXPECT_EQ(cfg.LOGDebugModeDev, 1);
  EXPECT_EQ(cfg.LOGSmtpPort, 25);
  EXPECT_EQ(cfg.ErrLogSize, 100);
  EXPECT_EQ(cfg.tmpHDD, "");
  EXPECT_EQ(cfg.CfgDateLastUpdate, 0);
  const std::vector<std::string> expected = {
      "Loading ftp address...", "Loading ftp port...", "Loading ftp send log...",
      "Loading ftp user name...", "Loading ftp password...", "Loading ftp passive mode...",
      "Loading ftp secure access SSL...", "Loading ftp transaction settings...",
      "Loading tmp dir settings...", "Loading log for SMTP...",
      "Loading secure password authentication...", "Loading SPA login...", "Loading SPA password...",
      "Loading SMTP port settings...", "Settings delete log after send to mail...",
      "Loading degud mode...", "Loading debug device output...", "Loading urgent use settings...",
      "Loading mail log...", "Loading settings run update always after run application...",
      "Loading settings update day...", "Loading settings see ftp in this day...",
      "Loading settings reboot after update...", "Loading settings question to reboot after update...",
      "Loading settings force reboot...", "Loading settings force if hugn reboot...",
      "Loading GUID identificator...", "Loading IsNotUserDbl settings...",
      "Loading settings max error log size...", "Loading cofiguration data..."};
  EXPECT_EQ(lines_, expected);
}

TEST_F(LoadCfgTest, ValidityTable) {
  const std::string pw = CryptPass("pw");
  struct Case {
    std::string body;
    bool valid;
  } cases[] = {
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=" + pw + "\r\n", true},
      {"FTPAddress=\r\nFTPUserName=u\r\nFTPPassword=" + pw + "\r\n", false},
      {"FTPAddress=h\r\nFTPUserName=\r\nFTPPassword=" + pw + "\r\n", false},
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=\r\n", false},
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=" + pw + "\r\nFTPPort=20\r\n", false},
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=" + pw + "\r\nFTPPort=70000\r\n", false},
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=" + pw + "\r\nFTPPort=65535\r\n", true},
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=" + pw + "\r\nFTPPort=abc\r\n", true},  // default 21
      // Beyond int: not 21 (wrapped) nor the largest int, but refused.
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=" + pw + "\r\nFTPPort=4294967317\r\n", false},
      {"FTPAddress=h\r\nFTPUserName=u\r\nFTPPassword=" + pw + "\r\nErrLogSize=4294967297\r\n", false},
  };
  for (const auto& c : cases) {
    Write(c.body);
    TCfg cfg;
    ASSERT_TRUE(LoadCfg(dir_, cfg));
    EXPECT_EQ(cfg.valid, c.valid) << c.body;
  }
}

}  // namespace
}  // namespace qor::client

#include "client/actions/shell_link.h"
#include "lnk_reader.h"
#include "platform/process.h"
#include "workstation.h"

namespace qor::client {
namespace {

actions::ShellLink SampleLink() {
  actions::ShellLink link;
  link.target = "C:\\Program Files\\App\\app.exe";
  link.arguments = "-x \"1 2\"";
  link.description = "\xC5\xA0tefan's app";  // UTF-8
  link.workingDir = "C:\\Program Files\\App\\";
  link.iconFile = "C:\\Program Files\\App\\icons.dll";
  link.iconIndex = 7;
  return link;
}

TEST(ShellLinkFile, SameBytesForTheSameShortcutAndParsedBack) {
  const std::string bytes = actions::ShellLinkBytes(SampleLink());
  EXPECT_EQ(bytes, actions::ShellLinkBytes(SampleLink()));
  const test::LnkInfo lnk = test::ReadLnk(bytes);
  ASSERT_TRUE(lnk.valid);
  EXPECT_EQ(lnk.target, SampleLink().target);
  EXPECT_EQ(lnk.arguments, SampleLink().arguments);
  EXPECT_EQ(lnk.description, SampleLink().description);
  EXPECT_EQ(lnk.workingDir, SampleLink().workingDir);
  EXPECT_EQ(lnk.iconLocation, SampleLink().iconFile);
  EXPECT_EQ(lnk.iconIndex, 7);
  EXPECT_EQ(lnk.showCommand, 1);
  // Without an icon file the icon location is absent and the index stays.
  actions::ShellLink own = SampleLink();
  own.iconFile.clear();
  const test::LnkInfo ownIcon = test::ReadLnk(actions::ShellLinkBytes(own));
  EXPECT_TRUE(ownIcon.valid);
  EXPECT_EQ(ownIcon.iconLocation, "");
  EXPECT_EQ(ownIcon.iconIndex, 7);
}

// A second, independent reader: lnkinfo of Debian's liblnk-utils (installed by setup.sh).
TEST(ShellLinkFile, LnkinfoReadsWhatWasWritten) {
  const std::string dir = platform::IncludeTrailingDelim(platform::MakeTempDirectory("qor-lnk-"));
  const std::string file = dir + "app.lnk";
  ASSERT_TRUE(actions::SaveShellLink(SampleLink(), file));
  const std::string out = dir + "lnkinfo.txt";
  platform::Process p =
      platform::StartProcessArgs({"/bin/sh", "-c", "command -v lnkinfo >/dev/null || exit 77; lnkinfo \"$0\" > \"$1\" 2>&1", file, out});
  ASSERT_TRUE(p.Valid());
  ASSERT_EQ(p.Wait(20000), platform::WaitResult::Ended);
  if (p.ExitCode() == 77) GTEST_SKIP() << "lnkinfo is not installed (liblnk-utils)";
  const std::string text = test::ReadText(out);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(p.ExitCode(), 0) << text;
  for (const std::string& expected : {std::string("C:\\Program Files\\App\\app.exe"), SampleLink().description,
                                      std::string("-x \"1 2\""), SampleLink().workingDir, SampleLink().iconFile,
                                      std::string("Icon index\t\t\t: 7")})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

}  // namespace
}  // namespace qor::client

#include "client/stream_sha256.h"

namespace qor::client {
namespace {

// The digest of a download is the digest of its bytes, however they are cut into pieces and
// whether the hash runs on the caller's thread (small files) or a thread of its own (large
// ones, fed in blocks it takes in turn): around the size that switches and the block size.
TEST(StreamSha256, SameDigestOnEitherThreadAndForAnyPieces) {
  const std::uint64_t from = TStreamSha256::kThreadFrom;
  std::string bytes(static_cast<std::size_t>(from) + (3u << 20) + 12345, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, from - 1, from, from + (1u << 20),
                                   static_cast<std::uint64_t>(bytes.size())}) {
    platform::Sha256 whole;
    whole.Update(bytes.data(), static_cast<std::size_t>(size));
    const platform::Sha256Digest expected = whole.Final();
    for (const std::size_t piece : {std::size_t{4093}, std::size_t{1u << 20}, std::size_t{3u << 20}}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
      TStreamSha256 stream(size);
      for (std::size_t at = 0; at < size; at += piece)
        stream.Update(bytes.data() + at, std::min<std::size_t>(piece, static_cast<std::size_t>(size) - at));
      EXPECT_EQ(stream.Final(), expected);
    }
  }
}

// A download given up halfway (the stream is dropped without its digest) ends its thread.
TEST(StreamSha256, DroppedWithoutItsDigest) {
  const std::string block(1u << 20, 'x');
  TStreamSha256 stream(TStreamSha256::kThreadFrom * 2);
  for (int i = 0; i < 10; ++i) stream.Update(block.data(), block.size());
}

}  // namespace
}  // namespace qor::client

#include "client/signed_version.h"

namespace qor::client {
namespace {

// A signed version's files are found by their exact path first, then in any letter case (a
// Windows server), and a file the manifest lacks, or one outside the version, is refused.
TEST(SignedVersionLookup, ExactThenAnyCaseAndRefusals) {
  Manifest m;
  m.version = "1.2.0";
  m.files = {{"\\App.exe", 3, {}}, {"\\app.exe", 4, {}}, {"\\data\\Table.bin", 5, {}}};
  const TSignedVersion v(m, "/1.2.0/update/");
  ASSERT_NE(v.Find("\\app.exe"), nullptr);
  EXPECT_EQ(v.Find("\\app.exe")->size, 4u) << "the exact path before one in another case";
  EXPECT_EQ(v.Find("\\APP.EXE")->size, 3u) << "in another case, the first of the manifest";
  EXPECT_EQ(v.Expect("/1.2.0/update/data/", "TABLE.BIN").size, 5u);
  EXPECT_EQ(v.Find("\\data\\other.bin"), nullptr);
  const auto refusal = [&](const std::string& dir, const std::string& name) {
    try {
      v.Expect(dir, name);
    } catch (const VersionRefused& e) {
      return e.text();
    }
    return std::string("accepted");
  };
  EXPECT_EQ(refusal("/1.2.0/update/data/", "other.bin"),
            "Version 1.2.0 is not the signed one: \\data\\other.bin is not in its signed manifest (QORsha256.log): "
            "not installed");
  EXPECT_EQ(refusal("/1.1.0/update/", "app.exe"),
            "Version 1.2.0 is not the signed one: /1.1.0/update/app.exe lies outside its directory: not installed");
  EXPECT_THROW(v.Check(*v.Find("\\app.exe"), 5, {}), VersionRefused) << "another size";
  EXPECT_NO_THROW(v.Check(*v.Find("\\app.exe"), 4, {}));
}

}  // namespace
}  // namespace qor::client
