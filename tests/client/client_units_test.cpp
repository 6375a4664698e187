// Pieces of the client that are checked best on their own.
#include <gtest/gtest.h>

#include "client/transaction.h"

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
