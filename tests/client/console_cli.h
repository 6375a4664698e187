// The administrator's side of the client tests: UpdateQOR-cli with its own settings file,
// set up for the workstation's FTP server, publishing into it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "workstation.h"

namespace qor::test {

class ConsoleCli {
 public:
  explicit ConsoleCli(Workstation& ws) : ws_(ws) {}

 private:
  Workstation& ws_;

 public:
  const std::string console = ws_.Root() + "console/";
  const std::string upload = ws_.Root() + "console/upload/Sample/";

  // Runs UpdateQOR-cli with the console's settings file; returns its exit code. With out,
  // its standard output lands there.
  int Run(std::vector<std::string> args, const std::string& input = "", std::string* out = nullptr) {
    std::vector<std::string> argv{std::string(QOR_CLI_PATH), "--config", console + "UpdateConnectC.ini",
                                  "--no-progress"};
    if (out == nullptr) argv.push_back("--quiet");
    argv.insert(argv.end(), args.begin(), args.end());
    std::string cmd;
    for (const auto& a : argv) cmd += "'" + a + "' ";
    const std::string outFile = ws_.Root() + "cli-out.txt";
    if (out != nullptr) cmd += "> '" + outFile + "'";
    // The password comes on standard input, never on the command line.
    platform::Process p = input.empty() ? platform::StartProcessArgs({"/bin/sh", "-c", cmd})
                                        : platform::StartProcessArgs({"/bin/sh", "-c", "printf '%s\\n' \"$0\" | " + cmd, input});
    if (!p.Valid() || p.Wait(120000) != platform::WaitResult::Ended) return -1;
    if (out != nullptr) *out = ReadText(outFile);
    return p.ExitCode();
  }
  void SetUp() {
    std::filesystem::create_directories(console);
    ASSERT_EQ(Run({"add", "Sample"}), 0);
    ASSERT_EQ(Run({"set", "FTPAddress=127.0.0.1", "FTPPort=" + std::to_string(ws_.Server().port()),
                   "FTPUserName=" + ws_.Server().user(), "FTPPassiveMode=1", "DontUseUrgentServer=1",
                   "tmpHDD=" + ws_.Root() + "backup"}),
              0);
    ASSERT_EQ(Run({"set", "--ftp-password-stdin"}, ws_.Server().password()), 0);
  }
  // The console's set for new installations, placed beside the client.
  void PlaceNewInstallation() {
    ASSERT_EQ(Run({"init-file", "--run-file", "app", "--run-always"}), 0);
    for (const auto& e : std::filesystem::directory_iterator(console + "_Initialization_/Sample"))
      std::filesystem::copy_file(e.path(), ws_.AppDir() + e.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
};

}  // namespace qor::test
