// UpdateQOR-cli as a real child process against the loopback FTP server: the fixture of the
// command-line suites.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "console_ftp_test.h"
#include "platform/process.h"

namespace qor::console::test {

struct CliResult {
  int exit = -1;
  std::string out, err;
};

class CliTest : public ConsoleFtpTest {
 protected:
  static std::string Quote(const std::string& s) { return "'" + ReplaceAll(s, "'", "'\\''") + "'"; }

  // env: assignments put before the program ("XDG_CONFIG_HOME=..."); without config the
  // program finds its settings file itself.
  CliResult Cli(const std::vector<std::string>& args, const std::string& input = {}, const std::string& env = {},
                bool config = true) {
    std::string cmd = "exec env " + env + " " + Quote(QOR_CLI_PATH) + (config ? " --config " + Quote(ConfigFile()) : "");
    for (const auto& a : args) cmd += " " + Quote(a);
    // On a terminal: script(1) gives the program a pseudo-terminal fed from the input.
    if (terminal_) cmd = "exec script -q -e -c " + Quote(cmd) + " /dev/null";
    return Shell(cmd, input);
  }
  // A shell command line as a real child process, fed input; waits a bounded time.
  CliResult Shell(std::string cmd, const std::string& input = {}) {
    const std::string out = scratch_ + "cli.out", err = scratch_ + "cli.err", in = scratch_ + "cli.in";
    Write(in, input);
    cmd += " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
    platform::Process p = platform::StartProcessArgs({"/bin/sh", "-c", cmd});
    CliResult r;
    if (!p.Valid() || p.Wait(120000) != platform::WaitResult::Ended) {
      p.Kill();
      return r;
    }
    r.exit = p.ExitCode();
    r.out = Read(out);
    r.err = Read(err);
    return r;
  }
  // Adds the shortcut "app" and points it at the test server through the command line.
  void SetUpShortcut(bool add = true) {
    CliResult r;
    if (add) {
      r = Cli({"add", "app"});
      ASSERT_EQ(r.exit, 0) << r.err;
    }
    r = Cli({"set", "FTPAddress=127.0.0.1", "FTPPort=" + std::to_string(ServerPort()),
             "FTPUserName=" + ServerUser(), "FTPPassiveMode=1", "--ftp-password-stdin"},
            ServerPassword() + "\n");
    ASSERT_EQ(r.exit, 0) << r.err;
  }
  // The shortcut "app", and version 1.0.0 of these files (run file "app") published from
  // the upload directory Up().
  void PublishFirst(const std::vector<std::pair<std::string, std::string>>& files) {
    SetUpShortcut();
    for (const auto& [name, bytes] : files) Write(Up() + name, bytes);
    const CliResult r = Cli({"generate", "--upload-dir", Up(), "--run-file", "app", "--upload"});
    ASSERT_EQ(r.exit, 0) << r.err;
  }
  std::string Up() const { return scratch_ + "up/"; }
  bool terminal_ = false;
};

}  // namespace qor::console::test
