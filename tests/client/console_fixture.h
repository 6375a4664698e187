// A console beside a workstation: UpdateQOR-cli as a real child process with its own
// settings file, publishing to the workstation's FTP server.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ini.h"
#include "platform/files.h"
#include "platform/process.h"
#include "workstation.h"

namespace qor::test {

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
  // The same, returning what it printed on standard output ("" when it failed).
  std::string CliOut(std::vector<std::string> args) {
    std::vector<std::string> argv{"/bin/sh", "-c", "\"$@\" > \"$0\"", ws.Root() + "cli.out",
                                  std::string(QOR_CLI_PATH), "--config", console + "UpdateConnectC.ini"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::Process p = platform::StartProcessArgs(argv);
    if (!p.Valid() || p.Wait(120000) != platform::WaitResult::Ended || p.ExitCode() != 0) return {};
    return ReadText(ws.Root() + "cli.out");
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
  std::string LocalVersion() const { return ws.LocalVersion(); }
};

}  // namespace qor::test
