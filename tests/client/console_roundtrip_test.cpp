// Versions published by the console's own command line and installed by the client: the
// files the console writes are the files the client reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/crc32.h"
#include "common/ini.h"
#include "platform/files.h"
#include "platform/process.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

class ConsoleRoundTrip : public ::testing::Test {
 protected:
  Workstation ws;
  std::string console = ws.Root() + "console/";
  std::string upload = ws.Root() + "console/upload/Sample/";

  // Runs UpdateQOR-cli with the console's settings file; returns its exit code.
  int Cli(std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> argv{std::string(QOR_CLI_PATH), "--config", console + "UpdateConnectC.ini",
                                  "--quiet", "--no-progress"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!input.empty()) {
      // Feed the password on standard input, never on the command line.
      std::string cmd;
      for (const auto& a : argv) cmd += "'" + a + "' ";
      argv = {"/bin/sh", "-c", "printf '%s\\n' \"$0\" | " + cmd, input};
    }
    platform::Process p = platform::StartProcessArgs(argv);
    if (!p.Valid() || p.Wait(120000) != platform::WaitResult::Ended) return -1;
    return p.ExitCode();
  }
  void SetUpConsole() {
    fs::create_directories(console);
    ASSERT_EQ(Cli({"add", "Sample"}), 0);
    ASSERT_EQ(Cli({"set", "FTPAddress=127.0.0.1", "FTPPort=" + std::to_string(ws.Server().port()),
                   "FTPUserName=" + ws.Server().user(), "FTPPassiveMode=1", "DontUseUrgentServer=1",
                   "tmpHDD=" + ws.Root() + "backup"}),
              0);
    ASSERT_EQ(Cli({"set", "--ftp-password-stdin"}, ws.Server().password()), 0);
  }
  // The console's set for new installations, placed beside the client.
  void PlaceNewInstallation() {
    ASSERT_EQ(Cli({"init-file", "--run-file", "app", "--run-always"}), 0);
    for (const auto& e : fs::directory_iterator(console + "_Initialization_/Sample"))
      fs::copy_file(e.path(), ws.AppDir() + e.path().filename().string(), fs::copy_options::overwrite_existing);
  }
  void WriteUpload(const std::string& version) {
    WriteText(upload + "app", Workstation::AppScript(version));
    WriteText(upload + "data/settings.txt", "settings " + version + "\n");
    WriteText(upload + "data/sub dir/deep.bin", std::string(50000, 'x') + version);
  }
  std::string LocalVersion() const {
    IniFile ini(ws.AppDir() + "QORversion.ver");
    return std::to_string(ini.ReadInteger("VersionInfo", "MajorVersion", 0)) + "." +
           std::to_string(ini.ReadInteger("VersionInfo", "MinorVersion", 0)) + "." +
           std::to_string(ini.ReadInteger("VersionInfo", "SubVersion", 0));
  }
};

TEST_F(ConsoleRoundTrip, NewInstallationTakesWhatTheConsolePublished) {
  SetUpConsole();
  PlaceNewInstallation();

  WriteUpload("1.0.0");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--run-file", "app", "--run-always", "--upload"}), 0);
  ASSERT_EQ(ws.RunClient({"first"}).exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws.ErrorLog();
  EXPECT_EQ(ws.StartedArgs(), "first");
  // The checksum list the console wrote is the one the client checked.
  EXPECT_EQ(ReadText(ws.AppDir() + "QORcrc32.log"), ReadText(upload + "QORcrc32.log"));
  EXPECT_EQ(ws.ReadApp("data/sub dir/deep.bin"), std::string(50000, 'x') + "1.0.0");
  EXPECT_TRUE(fs::exists(ws.ServerHome() + "updatedcomp/1.0.0"));

  // The next version, proposed by the console, replaces it.
  ws.ClearStarted();
  WriteUpload("1.0.1");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--upload"}), 0);
  ASSERT_EQ(ws.RunClient({"second"}).exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();
  EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.0.1\n");
  EXPECT_EQ(ws.StartedArgs(), "second");
}

TEST_F(ConsoleRoundTrip, ClientRefusesAFileThatDiffersFromTheConsolesList) {
  SetUpConsole();
  PlaceNewInstallation();
  WriteUpload("1.0.0");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--run-file", "app", "--run-always", "--upload"}), 0);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.0");

  WriteUpload("1.0.1");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--upload"}), 0);
  // Damaged on the server after publishing.
  WriteText(ws.ServerHome() + "1.0.1/update/data/sub dir/deep.bin", "damaged");
  const auto before = Workstation::TreeHashes(ws.AppDir(), {"_$tmp$_", "QORErrorC.log", "started.txt"});
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("Invalid CRC32 for file "), std::string::npos) << ws.ErrorLog();
  EXPECT_EQ(Workstation::TreeHashes(ws.AppDir(), {"_$tmp$_", "QORErrorC.log", "started.txt"}), before);
  EXPECT_EQ(LocalVersion(), "1.0.0");
}

}  // namespace
}  // namespace qor::test
