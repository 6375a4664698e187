// UpdateQOR-cli as a real child process: a whole publication and its failure exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ini.h"
#include "common/text.h"
#include "console_ftp_test.h"
#include "common/computer_record.h"
#include "platform/process.h"
#include "tests/listener/urgent_test_util.h"

namespace qor::console::test {
namespace {

struct CliResult {
  int exit = -1;
  std::string out, err;
};

class CliTest : public ConsoleFtpTest {
 protected:
  static std::string Quote(const std::string& s) { return "'" + ReplaceAll(s, "'", "'\\''") + "'"; }

  CliResult Cli(const std::vector<std::string>& args, const std::string& input = {}) {
    std::string cmd = "exec " + Quote(QOR_CLI_PATH) + " --config " + Quote(ConfigFile());
    for (const auto& a : args) cmd += " " + Quote(a);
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
};

TEST_F(CliTest, GeneratesAndUploadsAVersionThatTheServerPublishes) {
  SetUpShortcut();
  const std::string dir = scratch_ + "build-output/";
  Write(dir + "app", "application v1");
  Write(dir + "bin/tool", "tool");
  CliResult r = Cli({"generate", "--upload-dir", dir, "--run-file", "app", "--days", "3", "--reboot",
                     "--upload"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(Read(ServerHome() + "1.0.0/update/app"), "application v1");
  EXPECT_EQ(Read(ServerHome() + "1.0.0/update/bin/tool"), "tool");
  EXPECT_EQ(IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", ""), "/1.0.0/update/");
  const IniFile connect(ServerHome() + "1.0.0/update/UpdateConnect.ini");
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgUpdateDays", ""), "3");
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgRebootAfterUpdate", ""), "1");
  EXPECT_TRUE(Exists(ServerHome() + "1.0.0/update/QORcrc32.log"));
  EXPECT_TRUE(ContainsText(r.out, "Upload transfer is successfull!")) << r.out;

  r = Cli({"latest"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "Version writed in latest file: 1.0.0")) << r.out;
  EXPECT_EQ(Cli({"latest", "--quiet"}).out, "1.0.0\n");

  // The next round reuses the run file of the previous generation.
  Write(dir + "app", "application v2");
  r = Cli({"generate", "--upload-dir", dir, "--upload", "--quiet"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Read(ServerHome() + "1.0.1/update/app"), "application v2");
  EXPECT_EQ(IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", ""), "/1.0.1/update/");
  EXPECT_EQ(IniFile(ServerHome() + "1.0.1/update/QORversion.ver").ReadString("VersionInfo", "fExeNameApp", ""),
            "\\app");
}

TEST_F(CliTest, ShortcutsAndSettingsWithoutShowingPasswords) {
  SetUpShortcut();
  ASSERT_EQ(Cli({"add", "second app"}).exit, 0);
  CliResult r = Cli({"list"});
  EXPECT_EQ(r.out, "  app\n* secondapp\n");
  ASSERT_EQ(Cli({"select", "app"}).exit, 0);
  EXPECT_EQ(Cli({"list"}).out, "* app\n  secondapp\n");
  r = Cli({"show"});
  ASSERT_EQ(r.exit, 0);
  EXPECT_TRUE(ContainsText(r.out, "FTPPassword=(set)"));
  EXPECT_FALSE(ContainsText(r.out, ServerPassword()));
  EXPECT_TRUE(ContainsText(r.out, "complete=1"));
  EXPECT_FALSE(ContainsText(Read(ConfigFile()), ServerPassword()));

  r = Cli({"init-file", "--run-file", "bin\\app.exe"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(IniFile(Home() + "_Initialization_/app/QORversion.ver").ReadString("VersionInfo", "fExeNameApp", ""),
            "\\bin\\app.exe");
  ASSERT_EQ(Cli({"remove", "secondapp", "--delete-data"}).exit, 0);
  EXPECT_EQ(Cli({"list"}).out, "* app\n");
}

TEST_F(CliTest, FailuresExitNonZeroWithOneLineReason) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* text;
  } cases[] = {
      {{"generate", "--run-file", "app"}, 1, "Please create shortcut."},
      {{"frobnicate"}, 2, "unknown command"},
      {{"generate", "--bogus"}, 2, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    const CliResult r = Cli(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args[0];
    EXPECT_TRUE(ContainsText(r.err, c.text)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  ASSERT_EQ(Cli({"add", "app"}).exit, 0);
  CliResult r = Cli({"generate", "--run-file", "app"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(ContainsText(r.err, "Configuration is no complet.")) << r.err;

  SetUpShortcut(false);
  r = Cli({"upload", "--upload-dir", scratch_ + "missing"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(ContainsText(r.err, "does not exist")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  Write(scratch_ + "up/app", "x");
  r = Cli({"generate", "--upload-dir", scratch_ + "up", "--new-client", "--run-file", "app"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(ContainsText(r.err, "not found in upload dir. Please copy this file")) << r.err;
  EXPECT_TRUE(ServerTree().empty());
}

// Workstations as the client leaves them on the server: records and reports.
class CliWorkstationsTest : public CliTest {
 protected:
  void Record(const std::string& guid, const std::string& name, bool uninstalled = false) {
    Write(ServerHome() + "computers/" + guid, "[DATA]\r\nComputerName=" + name +
                                                  "\r\nComputerIPAddr=10.0.0.9\r\nComputerMACAddr=00-11-22-33-44-55\r\n" +
                                                  "CreateDate=01.02.2026 10:00:00\r\n" + (uninstalled ? "Uninstalled=1\r\n" : ""));
  }
  void Report(const std::string& version, const std::string& guid) {
    Write(ServerHome() + "updatedcomp/" + version + "/" + guid, "[REPORT-DATA]\r\n");
  }
  static constexpr const char* kA = "{AAAAAAAA-0000-0000-0000-00000000000A}";
  static constexpr const char* kB = "{BBBBBBBB-0000-0000-0000-00000000000B}";
  static constexpr const char* kC = "{CCCCCCCC-0000-0000-0000-00000000000C}";
  static constexpr const char* kD = "{DDDDDDDD-0000-0000-0000-00000000000D}";
  void FourWorkstations() {
    SetUpShortcut();
    Record(kA, "Front desk");
    Record(kB, "Lab 1");
    Record(kC, "Lab 1");
    Record(kD, "Old PC", true);
    PublishOnServer("1.2.0", 0);
    Report("1.2.0", kA);
    Report("1.1.0", kB);
    Report("1.2.0", "{cccccccc-0000-0000-0000-00000000000c}");
    Report("1.1.0", kC);
  }
};

TEST_F(CliWorkstationsTest, ReportShowsEachWorkstationAgainstTheLatestVersion) {
  FourWorkstations();
  CliResult r = Cli({"report", "--json"});
  ASSERT_EQ(r.exit, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["latest"], "1.2.0");
  EXPECT_EQ(json["version"], "1.2.0");
  EXPECT_EQ(json["versions"], nlohmann::json::array({"1.1.0", "1.2.0"}));
  std::map<std::string, std::pair<std::string, nlohmann::json>> standing;
  for (const auto& w : json["workstations"]) standing[w["guid"]] = {w["status"], w["reported"]};
  EXPECT_EQ(standing[kA], std::make_pair(std::string("latest"), nlohmann::json("1.2.0")));
  EXPECT_EQ(standing[kB], std::make_pair(std::string("older"), nlohmann::json("1.1.0")));
  EXPECT_EQ(standing[kC], std::make_pair(std::string("latest"), nlohmann::json("1.2.0")));
  EXPECT_EQ(standing[kD], std::make_pair(std::string("none"), nlohmann::json()));
  EXPECT_EQ(json["workstations"].size(), 4u);

  // The table: a header, one line per workstation, the counts.
  r = Cli({"report"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "Version 1.2.0 (latest published: 1.2.0)")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "4 workstations: 2 latest, 1 older, 0 newer, 1 without a report")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "uninstalled")) << r.out;

  // Against another version: 1.1.0 was reported by B and C, A has a newer one.
  r = Cli({"report", "--version", "1.1.0", "--json"});
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const auto& w : nlohmann::json::parse(r.out)["workstations"]) {
    if (w["guid"] == kA) {
      EXPECT_EQ(w["status"], "newer");
    }
  }
  r = Cli({"report", "--version", "7.0.0"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(ContainsText(r.err, "No reports of version 7.0.0")) << r.err;
}

TEST_F(CliWorkstationsTest, UninstallWritesTheChoiceForTheNextVersion) {
  FourWorkstations();
  const std::string dat = UploadDir() + "QORUpdateUninstallPC.dat";
  std::filesystem::create_directories(UploadDir());

  // Words that name nothing, or two workstations by name, write nothing.
  for (const auto& word : std::vector<std::string>{"nobody", "Lab 1"}) {
    const CliResult r = Cli({"uninstall", "--computer", "Front desk", "--computer", word});
    EXPECT_EQ(r.exit, 1) << word;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(Exists(dat)) << word;
  }
  CliResult r = Cli({"uninstall", "--computer", "front DESK", "--computer", "cccccccc-0000-0000-0000-00000000000c",
                     "--computer", "Old PC"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "uninstalled already")) << r.err;
  EXPECT_EQ(Read(dat), std::string(kA) + "\r\n" + kC + "\r\n");

  r = Cli({"uninstall", "--add", "--computer", kB});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Read(dat).size(), 3 * (std::string(kA).size() + 2)) << Read(dat);
  r = Cli({"uninstall"});  // shows the choice
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '*'), 3) << r.out;

  // The next generated version carries the list with the full-uninstall flag.
  Write(UploadDir() + "app", "application");
  r = Cli({"generate", "--run-file", "app", "--quiet"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(IniFile(UploadDir() + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgFullUnistall", ""), "1");
  EXPECT_TRUE(Exists(dat));

  r = Cli({"uninstall", "--clear"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(Exists(dat));
  EXPECT_EQ(Cli({"uninstall", "--clear", "--computer", kA}).exit, 2);
  EXPECT_EQ(Cli({"uninstall", "--add"}).exit, 2);
}

// --- urgent and computers -------------------------------------------------------------------

class CliUrgentTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    net_ = qor::test::LoopbackNet();
    console_ = net_ + "1";
    port_ = qor::test::FreePort(console_);
    SetUpShortcut();
    ASSERT_EQ(Cli({"set", "CfgUpdateNPort=" + std::to_string(port_)}).exit, 0);
  }
  std::unique_ptr<qor::test::ListenerThread> Listener(int n) {
    const std::string dir = scratch_ + "ws" + std::to_string(n) + "/";
    Write(dir + "UpdateConnect.ini", "[UPDATE-CFG]\r\nCfgUpdateNPort=" + std::to_string(port_) + "\r\n");
    return std::make_unique<qor::test::ListenerThread>(dir, port_, net_ + std::to_string(n));
  }
  std::string net_, console_;
  int port_ = 0;
};

TEST_F(CliUrgentTest, EveryAddressAnswersExitsZeroWithTheTable) {
  auto a = Listener(2), b = Listener(3);
  Write(scratch_ + "ips.txt", net_ + "2\r\n" + net_ + "3\r\n");
  const CliResult r = Cli({"urgent", "--list", scratch_ + "ips.txt", "--bind", console_, "--timeout", "1"});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(ContainsText(r.out, net_ + "2") && ContainsText(r.out, "passed")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "2 passed, 0 failed, 0 invalid")) << r.out;
  EXPECT_NE(Read(scratch_ + "ws2/UpdateConnect.ini").find("CfgUrgentUpdate=1"), std::string::npos);
}

TEST_F(CliUrgentTest, SilentAndInvalidAddressesFailTheRun) {
  // Nobody listens on .2; the run ends at its end time after the first pass.
  Write(scratch_ + "ips.txt", net_ + "2\r\n10.0.0.256\r\n");
  const CliResult r =
      Cli({"urgent", "--list", scratch_ + "ips.txt", "--bind", console_, "--timeout", "1", "--until", "0"});
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_TRUE(ContainsText(r.out, "failed")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "10.0.0.256       invalid")) << r.out;
  EXPECT_TRUE(ContainsText(r.err, "invalid address")) << r.err;

  const struct {
    std::vector<std::string> args;
    const char* text;
  } usage[] = {
      {{"urgent"}, "needs either --from-server or --list FILE"},
      {{"urgent", "--list", "x", "--timeout", "0"}, "--timeout must be a number from 1 to 60"},
      {{"urgent", "--list", "x", "--endless", "--until", "5"}, "exclude each other"},
  };
  for (const auto& u : usage) {
    const CliResult e = Cli(u.args);
    EXPECT_EQ(e.exit, 2) << e.err;
    EXPECT_TRUE(ContainsText(e.err, u.text)) << e.err;
  }
}

TEST_F(CliUrgentTest, ComputersShowsTheDigestAsTableAndJson) {
  Write(scratch_ + "GUID_IP_list",
        ComputerListText({"{A1}|10.0.0.5|00-11-22-33-44-55|0|Front desk", "{B2}|10.0.0.6|ERROR-RETRIEVE-MAC|1|Say \"hi\""}));
  CliResult r = Cli({"computers", "--list", scratch_ + "GUID_IP_list"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "{A1}")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "Front desk")) << r.out;
  r = Cli({"computers", "--list", scratch_ + "GUID_IP_list", "--json"});
  ASSERT_EQ(r.exit, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(json.is_array()) << r.out;
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[1]["guid"], "{B2}");
  EXPECT_EQ(json[1]["ip"], "10.0.0.6");
  EXPECT_EQ(json[1]["mac"], "ERROR-RETRIEVE-MAC");
  EXPECT_EQ(json[1]["uninstalled"], 1);
  EXPECT_EQ(json[1]["name"], "Say \"hi\"");
  EXPECT_EQ(json[0]["name"], "Front desk");
  Write(scratch_ + "plain", "10.0.0.1\n");
  r = Cli({"computers", "--list", scratch_ + "plain"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(ContainsText(r.err, "Unknown file format.")) << r.err;
}

TEST_F(CliUrgentTest, FromServerReachesTheRecordedWorkstations) {
  auto a = Listener(2), b = Listener(3);
  for (int n : {2, 3}) {
    ComputerRecord record;
    record.computerName = "PC" + std::to_string(n);
    record.ipAddr = net_ + std::to_string(n);
    record.macAddr = "00-00-00-00-00-0" + std::to_string(n);
    record.createDate = "13.12.2026 10:00:00";
    std::filesystem::create_directories(ServerHome() + "computers");
    ASSERT_TRUE(WriteComputerRecord(ServerHome() + "computers/{GUID-" + std::to_string(n) + "}", record));
  }
  CliResult r = Cli({"computers", "--json"});
  ASSERT_EQ(r.exit, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(json.is_array()) << r.out;
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["name"], "PC2");
  r = Cli({"urgent", "--from-server", "--bind", console_, "--timeout", "1"});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(ContainsText(r.out, "PC3")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "2 passed, 0 failed")) << r.out;
}

}  // namespace
}  // namespace qor::console::test
