// Console suites that need a server: a real FTP server on loopback whose home is a fresh
// directory, and a console whose shortcut "app" points at it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/crypt_pass.h"
#include "console/core/console_config.h"
#include "console/core/version_generator.h"
#include "console_test_util.h"
#include "tests/fixtures/servers.h"

namespace qor::console::test {

class ConsoleFtpTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    serverHome_ = scratch_ + "ftp-home/";
    std::filesystem::create_directories(serverHome_);
    server_ = std::make_unique<qor::test::FtpServerFixture>();
    server_->start(serverHome_);
  }
  void TearDown() override {
    console_.reset();
    server_.reset();
    ScratchTest::TearDown();
  }

  std::string Home() const { return home_; }
  std::string ConfigFile() const { return home_ + "UpdateConnectC.ini"; }
  std::string UploadDir() const { return home_ + "upload/app/"; }
  std::string ServerHome() const { return serverHome_; }
  int ServerPort() const { return server_->port(); }
  std::string ServerUser() const { return server_->user(); }
  std::string ServerPassword() const { return server_->password(); }
  void KillServer() { server_->kill(); }
  qor::test::FtpServerFixture& Server() { return *server_; }
  // The commands clients sent to the server ("STOR /1.0.0/update/app"), oldest first.
  std::vector<std::string> ServerCommands() const { return server_->commands(); }
  void ClearServerCommands() { server_->clearCommands(); }
  void ScriptFaults(const qor::test::FileFaults& faults) { server_->scriptFaults(faults); }
  void RestartServer() {
    server_->restart();
    if (console_) console_->Cfg().FTPPort = server_->port();
  }
  // A loopback port where nobody listens any more: one a stopped server had.
  int ClosedPort() {
    const std::string home = scratch_ + "closed-home/";
    std::filesystem::create_directories(home);
    qor::test::FtpServerFixture closed;
    closed.start(home);
    const int port = closed.port();
    closed.stop();
    return port;
  }

  // The console with its shortcut "app" configured for the server (made on first use).
  TConsole& Console() {
    if (!console_) {
      Write(ConfigFile(), "[app]\r\nFTPAddress=127.0.0.1\r\nFTPPort=" + std::to_string(ServerPort()) +
                              "\r\nFTPUserName=" + ServerUser() + "\r\nFTPPassword=" +
                              CryptPass(ServerPassword()) +
                              "\r\nFTPPassiveMode=1\r\nCfgUrgentSeverGUID={00000000-0000-0000-0000-000000000001}\r\n");
      console_ = std::make_unique<TConsole>(home_);
      EXPECT_TRUE(console_->CreateWorkDirs());
      EXPECT_TRUE(console_->ChooseApplication("app"));
      EXPECT_TRUE(console_->CfgComplete());
    }
    return *console_;
  }

  // A generation request as an administrator would leave it: run file "app".
  static GenerateRequest Request() {
    GenerateRequest r;
    r.runFile = "app";
    return r;
  }

  // Replaces the upload directory by these files ("dir/" alone makes an empty directory).
  void MakeUploadDir(const std::vector<std::pair<std::string, std::string>>& files) {
    std::error_code ec;
    std::filesystem::remove_all(UploadDir(), ec);
    std::filesystem::create_directories(UploadDir());
    for (const auto& [name, bytes] : files) {
      if (!name.empty() && name.back() == '/')
        std::filesystem::create_directories(UploadDir() + name);
      else
        Write(UploadDir() + name, bytes);
    }
  }

  // Puts a published version on the server as an earlier upload would have left it.
  void PublishOnServer(const std::string& version, int updater) {
    const std::string dir = "/" + version + "/update/";
    Write(ServerHome() + "latest", "[UPDATE]\r\nDIR=" + dir + "\r\n");
    const auto parts = SplitVersion(version);
    Write(ServerHome() + version + "/update/QORversion.ver",
          "[VersionInfo]\r\nIniHeader=x\r\nMajorVersion=" + parts[0] + "\r\nMinorVersion=" + parts[1] +
              "\r\nSubVersion=" + parts[2] + "\r\nPreVersion=\r\nVerUpdater=" + std::to_string(updater) +
              "\r\nfExeNameApp=\\app\r\n");
  }

  // Every path below the server's home with its size, sorted: what the server holds.
  std::vector<std::string> ServerTree() const {
    std::vector<std::string> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(ServerHome())) {
      const std::string rel = e.path().string().substr(ServerHome().size());
      tree.push_back(rel + (e.is_regular_file() ? ":" + std::to_string(e.file_size()) : "/"));
    }
    std::sort(tree.begin(), tree.end());
    return tree;
  }

 private:
  static std::vector<std::string> SplitVersion(const std::string& v) {
    std::vector<std::string> parts(1);
    for (char c : v) {
      if (c == '.') parts.emplace_back();
      else parts.back() += c;
    }
    parts.resize(3);
    return parts;
  }

  std::string serverHome_;
  std::unique_ptr<qor::test::FtpServerFixture> server_;
  std::unique_ptr<TConsole> console_;
};

}  // namespace qor::console::test
