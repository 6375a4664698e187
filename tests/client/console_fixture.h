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
#include "console_cli.h"
#include "workstation.h"

namespace qor::test {

namespace fs = std::filesystem;

class ConsoleRoundTrip : public ::testing::Test {
 protected:
  Workstation ws;
  ConsoleCli cli{ws};
  const std::string console = cli.console;
  const std::string upload = cli.upload;

  // Runs UpdateQOR-cli with the console's settings file; returns its exit code.
  int Cli(std::vector<std::string> args, const std::string& input = "") { return cli.Run(std::move(args), input); }
  // The same, returning what it printed on standard output ("" when it failed).
  std::string CliOut(std::vector<std::string> args) {
    std::string out;
    return cli.Run(std::move(args), "", &out) == 0 ? out : std::string();
  }
  void SetUpConsole() { cli.SetUp(); }
  // The console's set for new installations, placed beside the client.
  void PlaceNewInstallation() { cli.PlaceNewInstallation(); }
  void WriteUpload(const std::string& version) {
    WriteText(upload + "app", Workstation::AppScript(version));
    WriteText(upload + "data/settings.txt", "settings " + version + "\n");
    WriteText(upload + "data/sub dir/deep.bin", std::string(50000, 'x') + version);
  }
  std::string LocalVersion() const { return ws.LocalVersion(); }
};

}  // namespace qor::test
