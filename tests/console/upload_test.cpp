// The upload against a real FTP server: every file into the version directory, the root
// latest file replaced last, a server that dies half-way, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ini.h"
#include "common/text.h"
#include "console/core/upload.h"
#include "console/core/version_generator.h"
#include "console_ftp_test.h"

namespace qor::console::test {
namespace {

class UploadTest : public ConsoleFtpTest {
 protected:
  // Generates the next version of the current upload directory.
  void Generate() {
    TVersionGenerator gen(Console());
    ASSERT_TRUE(gen.DetectVersion()) << gen.LastError().text();
    ASSERT_TRUE(gen.Generate(Request())) << gen.LastError().text();
  }
  std::string RootLatestDir() const {
    if (!Exists(ServerHome() + "latest")) return {};
    return IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", "");
  }
};

TEST_F(UploadTest, EveryFileLandsInTheVersionDirectoryAndLatestIsReplacedLast) {
  MakeUploadDir({{"app", "application"}, {"lib/a.dll", "a"}, {"lib/deep/er/b.dat", std::string(100000, 'b')},
                 {"empty/", ""}});
  Generate();
  TUploadData up(Console());
  std::vector<std::string> phases;
  std::vector<UploadProgress> events;
  up.onPhase = [&](const std::string& t) { phases.push_back(t); };
  up.onProgress = [&](const UploadProgress& p) { events.push_back(p); };
  ASSERT_TRUE(up.ProgressUpdate()) << up.LastError().text();

  const std::string version = ServerHome() + "1.0.0/update/";
  for (const char* f : {"app", "lib/a.dll", "lib/deep/er/b.dat", "QORversion.ver", "QORcrc32.log",
                        "UpdateConnect.ini", "latest"})
    EXPECT_EQ(Read(version + f), Read(UploadDir() + f)) << f;
  EXPECT_TRUE(std::filesystem::is_directory(version + "empty"));
  EXPECT_EQ(Read(ServerHome() + "latest"), Read(UploadDir() + "latest"));
  EXPECT_EQ(RootLatestDir(), "/1.0.0/update/");
  // The root latest file is written after every file of the version.
  const auto latestTime = std::filesystem::last_write_time(ServerHome() + "latest");
  for (const auto& e : std::filesystem::recursive_directory_iterator(version))
    if (e.is_regular_file()) {
      EXPECT_LE(e.last_write_time(), latestTime) << e.path();
    }

  EXPECT_EQ(phases, (std::vector<std::string>{"Please wait creating file list to upload...",
                                              "Please wait uploading data to server...",
                                              "Upload transfer is successfull!"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().doneBytes, events.back().totalBytes);
  EXPECT_EQ(events.back().index + 1, events.back().count);
  const bool sawPartial = std::any_of(events.begin(), events.end(), [](const UploadProgress& p) {
    return p.fileSize == 100000 && p.fileBytes > 0 && p.fileBytes <= p.fileSize;
  });
  EXPECT_TRUE(sawPartial);
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].doneBytes, events[i - 1].doneBytes);
}

// Many small files cost what FTP needs for each (a passive connection and the store): no
// per-file listing, size query, directory change or type command.
TEST_F(UploadTest, EachFileCostsOnlyItsPassiveConnectionAndStore) {
  std::vector<std::pair<std::string, std::string>> files = {{"app", "application"}};
  for (int i = 0; i < 20; ++i) {
    files.push_back({"f" + std::to_string(i), "top"});
    files.push_back({"sub/g" + std::to_string(i), "sub"});
    files.push_back({"sub/deeper/h" + std::to_string(i), "deeper"});
  }
  MakeUploadDir(files);
  Generate();
  ClearServerCommands();
  TUploadData up(Console());
  ASSERT_TRUE(up.ProgressUpdate()) << up.LastError().text();

  const auto commands = ServerCommands();
  std::vector<std::string> stored, others;
  std::size_t passive = 0, listings = 0;
  for (const auto& c : commands) {
    if (StartsWith(c, "STOR ")) stored.push_back(c.substr(5));
    else if (c == "EPSV" || c == "PASV") ++passive;
    else others.push_back(c);
    if (StartsWith(c, "LIST")) ++listings;
  }
  // Every file of the version once, the generated ones included, then the new latest beside
  // the root's, renamed over it.
  const std::size_t versionFiles = files.size() + 4;  // version, latest, connect, checksum files
  ASSERT_EQ(stored.size(), versionFiles + 1);
  EXPECT_EQ(stored.back(), "/latest.new");
  EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end() - 1),
            (std::vector<std::string>{"RNFR /latest.new", "RNTO /latest"}));
  EXPECT_EQ(std::count(stored.begin(), stored.end(), "/1.0.0/update/sub/deeper/h7"), 1);
  EXPECT_EQ(passive, stored.size() + listings);
  std::string text;
  for (const auto& c : others) text += c + "\n";
  // Login, the server's latest version, the version directory and its two subdirectories,
  // one listing of each to check the stored sizes (the version's root twice: before and
  // after the version file), latest renamed into place, QUIT: a fixed number, however many
  // files there are.
  EXPECT_LE(others.size(), 36u) << text;
  for (const auto& c : others) {
    EXPECT_FALSE(StartsWith(c, "SIZE") || StartsWith(c, "MDTM") || StartsWith(c, "NLST")) << c;
  }
}

TEST_F(UploadTest, ExistingVersionIsReplacedOnlyWhenConfirmed) {
  MakeUploadDir({{"app", "one"}});
  Generate();
  ASSERT_TRUE(TUploadData(Console()).ProgressUpdate());
  Write(UploadDir() + "app", "two");
  TUploadData no(Console());
  EXPECT_FALSE(no.ProgressUpdate());
  EXPECT_TRUE(no.Cancelled());
  EXPECT_EQ(no.LastError().text(), "This version exists in ftp server. Continue?");
  EXPECT_EQ(no.LastError().kind(), ErrorKind::VersionExists);
  EXPECT_EQ(Read(ServerHome() + "1.0.0/update/app"), "one");
  TUploadData yes(Console());
  yes.confirmOverwrite = [] { return true; };
  ASSERT_TRUE(yes.ProgressUpdate()) << yes.LastError().text();
  EXPECT_EQ(Read(ServerHome() + "1.0.0/update/app"), "two");
}

TEST_F(UploadTest, ServerDyingHalfWayLeavesThePreviousVersionPublished) {
  MakeUploadDir({{"app", "first"}});
  Generate();
  ASSERT_TRUE(TUploadData(Console()).ProgressUpdate());
  ASSERT_EQ(RootLatestDir(), "/1.0.0/update/");

  std::vector<std::pair<std::string, std::string>> files = {{"app", "second"}};
  for (int i = 0; i < 30; ++i) files.push_back({"data/f" + std::to_string(i) + ".bin", std::string(20000, 'x')});
  MakeUploadDir(files);
  Generate();
  TUploadData up(Console());
  bool killed = false;
  up.onProgress = [&](const UploadProgress& p) {
    if (!killed && p.index >= 10) {
      killed = true;
      KillServer();
    }
  };
  EXPECT_FALSE(up.ProgressUpdate());
  EXPECT_TRUE(killed);
  EXPECT_TRUE(StartsWith(up.LastError().text(), "Error in upload data to ftp server. ")) << up.LastError().text();
  EXPECT_FALSE(up.Cancelled());
  EXPECT_EQ(RootLatestDir(), "/1.0.0/update/");  // workstations still see the old version
  EXPECT_TRUE(ContainsText(Read(Home() + "QORError.log"), "TfrmUploadData.ProgressUpdate"));

  RestartServer();
  TUploadData again(Console());
  again.confirmOverwrite = [] { return true; };
  ASSERT_TRUE(again.ProgressUpdate()) << again.LastError().text();
  EXPECT_EQ(RootLatestDir(), "/1.0.1/update/");
  EXPECT_EQ(Read(ServerHome() + "1.0.1/update/data/f29.bin"), std::string(20000, 'x'));
  EXPECT_EQ(Read(ServerHome() + "1.0.1/update/app"), "second");
}

TEST_F(UploadTest, BadInputGivesAClearMessageAndWritesNothingToTheServer) {
  MakeUploadDir({{"app", "x"}});
  Generate();
  const auto before = ServerTree();

  {  // incomplete settings
    TConsole incomplete(Home(), ConfigFile());
    ASSERT_TRUE(incomplete.AddShortcut("other"));
    incomplete.SetUploadDirOverride(UploadDir());
    TUploadData up(incomplete);
    EXPECT_FALSE(up.ProgressUpdate());
    EXPECT_EQ(up.LastError().text(), "Configuration is no complet. Please fill config form.");
  }
  {  // upload directory missing
    TConsole& console = Console();
    console.SetUploadDirOverride(scratch_ + "missing/");
    TUploadData up(console);
    EXPECT_FALSE(up.ProgressUpdate());
    EXPECT_TRUE(ContainsText(up.LastError().text(), "does not exist")) << up.LastError().text();
    console.SetUploadDirOverride(UploadDir());
  }
  {  // nothing generated
    platform::DeleteFile(UploadDir() + "latest");
    TUploadData up(Console());
    EXPECT_FALSE(up.ProgressUpdate());
    EXPECT_TRUE(ContainsText(up.LastError().text(), "latest")) << up.LastError().text();
    Generate();
  }
  {  // unreachable server
    TConsole& console = Console();
    const int port = console.Cfg().FTPPort;
    console.Cfg().FTPPort = ClosedPort();
    TUploadData up(console);
    EXPECT_FALSE(up.ProgressUpdate());
    EXPECT_TRUE(StartsWith(up.LastError().text(), "Error in upload data to ftp server. ")) << up.LastError().text();
    console.Cfg().FTPPort = port;
  }
  EXPECT_EQ(ServerTree(), before);
}

TEST(ShortenPathTest, KeepsTheBeginningAndTheFileName) {
  EXPECT_EQ(TUploadData::ShortenPath("/home/admin/upload/app/sub/file.txt"), "/home/admin/.../file.txt");
  EXPECT_EQ(TUploadData::ShortenPath("/a/file.txt"), "/a/file.txt/.../file.txt");
}

}  // namespace
}  // namespace qor::console::test
