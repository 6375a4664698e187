// UpdateQOR-cli as a real child process: a whole publication and its failure exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ini.h"
#include "common/text.h"
#include "cli_fixture.h"
#include "common/computer_record.h"
#include "platform/process.h"
#include "tests/listener/urgent_test_util.h"

namespace qor::console::test {
namespace {

TEST_F(CliTest, GeneratesAndUploadsAVersionThatTheServerPublishes) {
  SetUpShortcut();
  // The nested bin/tool checks that subdirectories of the upload directory are published too.
  const std::string dir = scratch_ + "build-output/";
  Write(dir + "app", "application v1");
  Write(dir + "bin/tool", "tool");
  // The first generation of a shortcut gives 1.0.0. --days and --reboot end up as CfgUpdateDays=3
  // and CfgRebootAfterUpdate=1 in the published UpdateConnect.ini.
  CliResult r = Cli({"generate", "--upload-dir", dir, "--run-file", "app", "--days", "3", "--reboot",
                     "--upload"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(Read(ServerHome() + "1.0.0/update/app"), "application v1");
  EXPECT_EQ(Read(ServerHome() + "1.0.0/update/bin/tool"), "tool");
  // The latest file points at the new version's directory, with leading and trailing slashes.
  EXPECT_EQ(IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", ""), "/1.0.0/update/");
  const IniFile connect(ServerHome() + "1.0.0/update/UpdateConnect.ini");
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgUpdateDays", ""), "3");
  EXPECT_EQ(connect.ReadString("UPDATE-CFG", "CfgRebootAfterUpdate", ""), "1");
  EXPECT_TRUE(Exists(ServerHome() + "1.0.0/update/QORcrc32.log"));
  EXPECT_TRUE(ContainsText(r.out, "Upload transfer is successfull!")) << r.out;

  r = Cli({"latest"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "Version writed in latest file: 1.0.0")) << r.out;
  // --quiet reduces the latest command to the bare number and a newline.
  EXPECT_EQ(Cli({"latest", "--quiet"}).out, "1.0.0\n");

  // The next round reuses the run file of the previous generation.
  Write(dir + "app", "application v2");
  // With no --run-file, the sub number goes up from 1.0.0 to 1.0.1, and --quiet leaves standard
  // output empty.
  r = Cli({"generate", "--upload-dir", dir, "--upload", "--quiet"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Read(ServerHome() + "1.0.1/update/app"), "application v2");
  EXPECT_EQ(IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", ""), "/1.0.1/update/");
  // The run file given as "app" in the first round is stored with a leading backslash and carried
  // over.
  EXPECT_EQ(IniFile(ServerHome() + "1.0.1/update/QORversion.ver").ReadString("VersionInfo", "fExeNameApp", ""),
            "\\app");
}

TEST_F(CliTest, ShortcutsAndSettingsWithoutShowingPasswords) {
  SetUpShortcut();
  // The space in "second app" is dropped, so the shortcut is named "secondapp". Adding it makes it
  // the current one, which list marks with a star.
  ASSERT_EQ(Cli({"add", "second app"}).exit, 0);
  CliResult r = Cli({"list"});
  EXPECT_EQ(r.out, "  app\n* secondapp\n");
  ASSERT_EQ(Cli({"select", "app"}).exit, 0);
  EXPECT_EQ(Cli({"list"}).out, "* app\n  secondapp\n");
  r = Cli({"show"});
  ASSERT_EQ(r.exit, 0);
  // show masks the password as "(set)". Neither the output nor the settings file holds the
  // password in plain text.
  EXPECT_TRUE(ContainsText(r.out, "FTPPassword=(set)"));
  EXPECT_FALSE(ContainsText(r.out, ServerPassword()));
  EXPECT_TRUE(ContainsText(r.out, "complete=1"));
  EXPECT_FALSE(ContainsText(Read(ConfigFile()), ServerPassword()));

  // init-file writes the shortcut's QORversion.ver under Home()/_Initialization_/app/ and prefixes
  // the run file with a backslash.
  r = Cli({"init-file", "--run-file", "bin\\app.exe"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(IniFile(Home() + "_Initialization_/app/QORversion.ver").ReadString("VersionInfo", "fExeNameApp", ""),
            "\\bin\\app.exe");
  // --delete-data removes the shortcut's data as well. The remaining shortcut stays current.
  ASSERT_EQ(Cli({"remove", "secondapp", "--delete-data"}).exit, 0);
  EXPECT_EQ(Cli({"list"}).out, "* app\n");
}

// Each failure must give the expected exit code and exactly one line on standard error: 3 for a
// missing shortcut, 2 for usage errors.
TEST_F(CliTest, FailuresExitNonZeroWithOneLineReason) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* text;
  } cases[] = {
      {{"generate", "--run-file", "app"}, 3, "Please create shortcut. (add one with: UpdateQOR-cli add NAME)"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"generate", "--bogus"}, 2, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    const CliResult r = Cli(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args[0];
    EXPECT_TRUE(ContainsText(r.err, c.text)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // With a shortcut but no FTP settings, generate still exits 3 because the configuration is
  // incomplete.
  ASSERT_EQ(Cli({"add", "app"}).exit, 0);
  CliResult r = Cli({"generate", "--run-file", "app"});
  EXPECT_EQ(r.exit, 3);
  EXPECT_TRUE(ContainsText(r.err, "Configuration is no complet.")) << r.err;

  // Passing false only fills in the connection settings, because the shortcut "app" already
  // exists.
  SetUpShortcut(false);
  r = Cli({"upload", "--upload-dir", scratch_ + "missing"});
  // A missing upload directory is a local-file failure, code 9, reported on one line.
  EXPECT_EQ(r.exit, 9);
  EXPECT_TRUE(ContainsText(r.err, "does not exist")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  Write(scratch_ + "up/app", "x");
  // Even with the run file present, --new-client exits 9 here, and nothing at all reaches the
  // server.
  r = Cli({"generate", "--upload-dir", scratch_ + "up", "--new-client", "--run-file", "app"});
  EXPECT_EQ(r.exit, 9);
  EXPECT_TRUE(ContainsText(r.err, "not found in upload dir. Please copy this file")) << r.err;
  EXPECT_TRUE(ServerTree().empty());
}

// Workstations as the client leaves them on the server: records and reports.
class CliWorkstationsTest : public CliTest {
 protected:
  // A workstation record is a file named by the GUID under computers/, holding a [DATA] section.
  // An uninstalled workstation also gets Uninstalled=1.
  void Record(const std::string& guid, const std::string& name, bool uninstalled = false) {
    Write(ServerHome() + "computers/" + guid, "[DATA]\r\nComputerName=" + name +
                                                  "\r\nComputerIPAddr=10.0.0.9\r\nComputerMACAddr=00-11-22-33-44-55\r\n" +
                                                  "CreateDate=01.02.2026 10:00:00\r\n" + (uninstalled ? "Uninstalled=1\r\n" : ""));
  }
  // A report is an empty file named by the GUID in the directory of the version it reports.
  void Report(const std::string& version, const std::string& guid) {
    Write(ServerHome() + "updatedcomp/" + version + "/" + guid, "[REPORT-DATA]\r\n");
  }
  static constexpr const char* kA = "{AAAAAAAA-0000-0000-0000-00000000000A}";
  static constexpr const char* kB = "{BBBBBBBB-0000-0000-0000-00000000000B}";
  static constexpr const char* kC = "{CCCCCCCC-0000-0000-0000-00000000000C}";
  static constexpr const char* kD = "{DDDDDDDD-0000-0000-0000-00000000000D}";
  // A reports 1.2.0. B reports 1.1.0. C reports 1.1.0 under its own GUID and 1.2.0 under the
  // lower-case form of that GUID. D has no report and is uninstalled. "Lab 1" names two
  // workstations on purpose.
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
  // Without --version, the report compares against the latest published version.
  EXPECT_EQ(json["latest"], "1.2.0");
  EXPECT_EQ(json["version"], "1.2.0");
  EXPECT_EQ(json["versions"], nlohmann::json::array({"1.1.0", "1.2.0"}));
  std::map<std::string, std::pair<std::string, nlohmann::json>> standing;
  for (const auto& w : json["workstations"]) standing[w["guid"]] = {w["status"], w["reported"]};
  EXPECT_EQ(standing[kA], std::make_pair(std::string("latest"), nlohmann::json("1.2.0")));
  EXPECT_EQ(standing[kB], std::make_pair(std::string("older"), nlohmann::json("1.1.0")));
  // C counts as latest with 1.2.0, so GUIDs are matched regardless of case and the highest
  // reported version wins.
  EXPECT_EQ(standing[kC], std::make_pair(std::string("latest"), nlohmann::json("1.2.0")));
  // A workstation with no report gets status "none" and a null "reported".
  EXPECT_EQ(standing[kD], std::make_pair(std::string("none"), nlohmann::json()));
  EXPECT_EQ(json["workstations"].size(), 4u);

  // The table: a header, one line per workstation, the counts.
  r = Cli({"report"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "Version 1.2.0 (latest published: 1.2.0)")) << r.out;
  // The counts add up to the four records, and the uninstalled one is still listed and counted.
  EXPECT_TRUE(ContainsText(r.out, "4 workstations: 2 latest, 1 older, 0 newer, 1 without a report")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "uninstalled")) << r.out;

  // Against another version: 1.1.0 was reported by B and C, A has a newer one.
  r = Cli({"report", "--version", "1.1.0", "--json"});
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const auto& w : nlohmann::json::parse(r.out)["workstations"]) {
    if (w["guid"] == kA) {
      // Against 1.1.0, A's reported 1.2.0 is "newer".
      EXPECT_EQ(w["status"], "newer");
    }
  }
  r = Cli({"report", "--version", "7.0.0"});
  // Asking for a version the server does not hold exits 1 and names it on standard error.
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(ContainsText(r.err, "No version 7.0.0 on the server")) << r.err;

  // The next version published, nobody on it yet: everyone is behind it, and it can be asked.
  PublishOnServer("1.3.0", 0);
  for (const auto& args : {std::vector<std::string>{"report", "--json"},
                           std::vector<std::string>{"report", "--version", "1.3.0", "--json"}}) {
    r = Cli(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto behind = nlohmann::json::parse(r.out);
    EXPECT_EQ(behind["version"], "1.3.0");
    for (const auto& w : behind["workstations"])
      EXPECT_EQ(w["status"], w["guid"] == kD ? "none" : "older") << w.dump();
  }
}

TEST_F(CliWorkstationsTest, UninstallWritesTheChoiceForTheNextVersion) {
  FourWorkstations();
  // The uninstall choice lives in the upload directory, which is why the directory is created
  // first.
  const std::string dat = UploadDir() + "QORUpdateUninstallPC.dat";
  std::filesystem::create_directories(UploadDir());

  // Words that name nothing, or two workstations by name, write nothing.
  for (const auto& word : std::vector<std::string>{"nobody", "Lab 1"}) {
    // "nobody" matches nothing and "Lab 1" matches two workstations. Either one makes the whole
    // run fail with one error line, and no file is written although "Front desk" alone would
    // match.
    const CliResult r = Cli({"uninstall", "--computer", "Front desk", "--computer", word});
    EXPECT_EQ(r.exit, 1) << word;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(Exists(dat)) << word;
  }
  // Names match regardless of case, and a GUID may be given without braces and in lower case. D is
  // already uninstalled, so it gets a note on standard error and is left out of the file.
  CliResult r = Cli({"uninstall", "--computer", "front DESK", "--computer", "cccccccc-0000-0000-0000-00000000000c",
                     "--computer", "Old PC"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "uninstalled already")) << r.err;
  // Entries are stored in the records' own braced upper-case form, one per CRLF line.
  EXPECT_EQ(Read(dat), std::string(kA) + "\r\n" + kC + "\r\n");

  r = Cli({"uninstall", "--add", "--computer", kB});
  ASSERT_EQ(r.exit, 0) << r.err;
  // --add appends B to the existing list: three GUIDs of 38 characters plus CRLF each make 120
  // bytes.
  EXPECT_EQ(Read(dat).size(), 3 * (std::string(kA).size() + 2)) << Read(dat);
  // Without arguments the command only shows the current choice, one star per chosen workstation.
  r = Cli({"uninstall"});  // shows the choice
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '*'), 3) << r.out;

  // The next generated version carries the list with the full-uninstall flag.
  Write(UploadDir() + "app", "application");
  // With no --upload-dir the shortcut's upload directory is used. A present list sets
  // CfgFullUnistall=1 and is kept for the published version.
  r = Cli({"generate", "--run-file", "app", "--quiet"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(IniFile(UploadDir() + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgFullUnistall", ""), "1");
  EXPECT_TRUE(Exists(dat));

  r = Cli({"uninstall", "--clear"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(Exists(dat));
  // --clear together with --computer, and --add with no computer, are usage errors, code 2.
  EXPECT_EQ(Cli({"uninstall", "--clear", "--computer", kA}).exit, 2);
  EXPECT_EQ(Cli({"uninstall", "--add"}).exit, 2);
}

// --- urgent and computers -------------------------------------------------------------------

class CliUrgentTest : public CliTest {
 protected:
  // Every address comes from the loopback net the helper gives: the console binds to the ".1"
  // address, and the port is chosen free on it and stored in the shortcut as CfgUpdateNPort.
  void SetUp() override {
    CliTest::SetUp();
    net_ = qor::test::LoopbackNet();
    console_ = net_ + "1";
    port_ = qor::test::FreePort(console_);
    SetUpShortcut();
    ASSERT_EQ(Cli({"set", "CfgUpdateNPort=" + std::to_string(port_)}).exit, 0);
  }
  // Starts a listener for workstation n at the net's address n, with its own directory whose
  // UpdateConnect.ini uses the same port. The listener lives as long as the returned pointer does.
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
  // --timeout 1 keeps each wait short, and --bind makes the console send from its own loopback
  // address.
  const CliResult r = Cli({"urgent", "--list", scratch_ + "ips.txt", "--bind", console_, "--timeout", "1"});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(ContainsText(r.out, net_ + "2") && ContainsText(r.out, "passed")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "2 passed, 0 failed, 0 invalid")) << r.out;
  // An answering workstation records CfgUrgentUpdate=1 in its own connect file.
  EXPECT_NE(Read(scratch_ + "ws2/UpdateConnect.ini").find("CfgUrgentUpdate=1"), std::string::npos);
}

TEST_F(CliUrgentTest, SilentAndInvalidAddressesFailTheRun) {
  // Nobody listens on .2; the run ends at its end time after the first pass.
  Write(scratch_ + "ips.txt", net_ + "2\r\n10.0.0.256\r\n");
  const CliResult r =
      Cli({"urgent", "--list", scratch_ + "ips.txt", "--bind", console_, "--timeout", "1", "--until", "0"});
  // One silent address and one invalid address are enough for exit 1. The table marks each
  // address, and the invalid one is also named on standard error.
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_TRUE(ContainsText(r.out, "failed")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "10.0.0.256       invalid")) << r.out;
  EXPECT_TRUE(ContainsText(r.err, "invalid address")) << r.err;

  // Each of these rows is a usage error, code 2: no source of addresses, a timeout outside 1 to
  // 60, and --endless with --until.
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
  // Each entry holds GUID, IP, MAC, an uninstalled flag and a name, separated by "|". The second
  // name holds quotes to check that they survive the JSON output.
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
  // The uninstalled flag comes out as the number 1, and the entries keep the order of the list.
  EXPECT_EQ(json[1]["uninstalled"], 1);
  EXPECT_EQ(json[1]["name"], "Say \"hi\"");
  EXPECT_EQ(json[0]["name"], "Front desk");
  // A plain list of addresses is not this format, so it is refused with exit 1.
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
    // Records are written with the client's own writer into the server's computers directory, so
    // computers and urgent --from-server read them as the client left them.
    ASSERT_TRUE(WriteComputerRecord(ServerHome() + "computers/{GUID-" + std::to_string(n) + "}", record));
  }
  CliResult r = Cli({"computers", "--json"});
  ASSERT_EQ(r.exit, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(json.is_array()) << r.out;
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["name"], "PC2");
  // --from-server takes the addresses from those records, and both listeners answer.
  r = Cli({"urgent", "--from-server", "--bind", console_, "--timeout", "1"});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(ContainsText(r.out, "PC3")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "2 passed, 0 failed")) << r.out;
}


// Splits on '\n' only, so any '\r' stays in the line. A final newline adds no empty last line, but
// empty lines inside the text are kept, and OverviewCommands relies on them.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Measures in bytes, so a character that takes several bytes counts as several columns.
std::size_t LongestLine(const std::string& text) {
  std::size_t longest = 0;
  for (const auto& l : Lines(text)) longest = std::max(longest, l.size());
  return longest;
}

// The commands of the overview's "Commands:" block.
std::vector<std::string> OverviewCommands(const std::string& help) {
  // Collects the lines after "Commands:" up to the first empty line. Each name runs from column 2
  // to the next space: in "  generate  Make ..." that is "generate". With no space, find returns
  // npos, and substr then takes the rest of the line.
  std::vector<std::string> names;
  bool in = false;
  for (const auto& l : Lines(help)) {
    if (l == "Commands:") {
      in = true;
    } else if (in && l.empty()) {
      break;
    } else if (in) {
      names.push_back(l.substr(2, l.find(' ', 2) - 2));
    }
  }
  return names;
}

TEST_F(CliTest, HelpPagesFitEightyColumnsWithExamplesAndCreateNothing) {
  const std::string fresh = scratch_ + "fresh/";
  // The config path lies in a directory that does not exist. The check at the end proves that
  // --help and list create neither the directory nor the file.
  CliResult r = Cli({"--config", fresh + "UpdateConnectC.ini", "--help"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_LE(LongestLine(r.out), 80u);
  // The help page has to list each exit code with its meaning.
  for (const char* code : {"  2  usage", "  3  configuration", "  4  connection", "  5  login", "  6  certificate",
                           "  7  server refused", "  8  version exists", "  9  local file"})
    EXPECT_TRUE(ContainsText(r.out, code)) << code;
  const auto commands = OverviewCommands(r.out);
  for (const char* c : {"versions", "verify", "set-latest", "prune", "bundle", "generate", "otherdir"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), c), commands.end()) << c;
  // Each listed command needs its own help page that starts with its usage line, gives examples
  // and fits 80 columns.
  for (const auto& c : commands) {
    const CliResult page = Cli({c, "--help"});
    EXPECT_EQ(page.exit, 0) << c;
    EXPECT_EQ(page.out.rfind("Usage: UpdateQOR-cli " + c, 0), 0u) << page.out;
    EXPECT_TRUE(ContainsText(page.out, "Examples:\n  UpdateQOR-cli ")) << c;
    EXPECT_LE(LongestLine(page.out), 80u) << c;
  }
  // "help NAME" must print exactly what "NAME --help" prints.
  EXPECT_EQ(Cli({"help", "generate"}).out, Cli({"generate", "--help"}).out);
  // The man page describes the same commands and exit codes.
  const std::string man = Read(QOR_CLI_MAN_PAGE);
  // The man page needs each command as a starred line and each code from 0 to 9 as a starred entry
  // followed by a tab.
  for (const auto& c : commands) EXPECT_TRUE(ContainsText(man, "\n*" + c + "*")) << c;
  for (int code = 0; code <= 9; ++code) EXPECT_TRUE(ContainsText(man, "\n*" + std::to_string(code) + "*\t")) << code;
  EXPECT_TRUE(ContainsText(Cli({"set", "--help"}).out, "FTPPassiveMode"));
  r = Cli({"--config", fresh + "UpdateConnectC.ini", "list"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(Exists(fresh)) << "list and --help create nothing";

  r = Cli({"--version"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "UpdateQOR-cli ver. 3.03\n");
  // Short forms, "--" and the close match.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } slips[] = {
      {{"genrate"}, "unknown command genrate (did you mean generate?)"},
      {{"generate", "--dry-rn"}, "unknown option --dry-rn (did you mean --dry-run?)"},
      {{"-x"}, "unknown option -x"},
  };
  for (const auto& s : slips) {
    r = Cli(s.args);
    EXPECT_EQ(r.exit, 2) << s.err;
    EXPECT_TRUE(ContainsText(r.err, s.err)) << r.err;
  }
  ASSERT_EQ(Cli({"add", "app"}).exit, 0);
  // Setting names are close-matched as well. A leading -q before the command silences the
  // confirmation.
  r = Cli({"set", "FTPAdress=ftp.example.lan"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_TRUE(ContainsText(r.err, "unknown setting FTPAdress (did you mean FTPAddress?)")) << r.err;
  r = Cli({"-q", "set", "FTPAddress=ftp.example.lan"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Cli({"set", "FTPUserName=x"});
  // After a change, set tells which settings are still missing.
  EXPECT_TRUE(ContainsText(r.out, "(not complete yet: missing: FTPPassword;")) << r.out;
  // After "--" a word that looks like an option is an argument: here an unknown shortcut.
  r = Cli({"select", "--", "--help"});
  EXPECT_NE(r.exit, 0);
  EXPECT_NE(r.exit, 2);
}

TEST_F(CliTest, DefaultHomeIsThePerUserDirectoryWhenTheProgramsIsNotUsable) {
  const std::string xdg = scratch_ + "xdg/";
  const std::string env = "XDG_CONFIG_HOME=" + xdg;
  // Without --config the program chooses its home itself, here under XDG_CONFIG_HOME. list creates
  // nothing there.
  CliResult r = Cli({"list"}, {}, env, false);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(Exists(xdg));
  r = Cli({"add", "app"}, {}, env, false);
  ASSERT_EQ(r.exit, 0) << r.err;
  // The first add creates the settings file and the shortcut's upload directory beneath
  // UpdateQOR/.
  EXPECT_TRUE(Exists(xdg + "UpdateQOR/UpdateConnectC.ini"));
  EXPECT_TRUE(Exists(xdg + "UpdateQOR/upload/app"));
  EXPECT_EQ(Cli({"list"}, {}, env, false).out, "* app\n");
}

// Every documented exit code, reached through the real server: the code comes from the
// kind of the failure, never from its wording.
TEST_F(CliTest, ExitCodesTellTheKindOfFailure) {
  SetUpShortcut();
  ASSERT_EQ(Cli({"add", "second"}).exit, 0);
  // Two shortcuts may not share one CfgUpdateNPort, and the refusal names the shortcut that holds
  // the port.
  CliResult r = Cli({"--app", "second", "set", "CfgUpdateNPort=7000"});
  EXPECT_EQ(r.exit, 3);
  EXPECT_TRUE(ContainsText(r.err, "CfgUpdateNPort=7000 is the port of shortcut app")) << r.err;
  r = Cli({"--app", "app", "init-file"});
  EXPECT_EQ(r.exit, 3);
  EXPECT_TRUE(ContainsText(r.err, "You must fill \"Application info\" field. (give --run-file)")) << r.err;
  r = Cli({"--app", "second", "generate", "--run-file", "app"});
  EXPECT_EQ(r.exit, 3);
  // The incomplete shortcut names every missing setting.
  EXPECT_TRUE(ContainsText(r.err, "missing: FTPAddress, FTPPassword")) << r.err;
  ASSERT_EQ(Cli({"select", "app"}).exit, 0);
  // An empty server: nothing published is no failure for the commands that read it.
  r = Cli({"report"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "publishes no version yet")) << r.out;

  Write(scratch_ + "up/app", "v1");
  ASSERT_EQ(Cli({"generate", "--upload-dir", scratch_ + "up", "--run-file", "app", "--upload"}).exit, 0);
  r = Cli({"upload", "--upload-dir", scratch_ + "up"});
  // Uploading a version number that already exists is refused with code 8.
  EXPECT_EQ(r.exit, 8) << r.err;
  // Each documented code through the real command line; a dry run exits as the real run would.
  const std::string up = scratch_ + "up";
  struct Case {
    std::vector<std::string> args;
    int exit;
    // ContainsText with "" is expected to hold for any text, so such rows check the exit code
    // only.
    const char* says;  // in standard error ("" : anything)
  } cases[] = {
      {{"upload", "--dry-run", "--upload-dir", up}, 8, "--overwrite"},
      {{"upload", "--dry-run", "--upload-dir", up, "--overwrite"}, 0, ""},
      {{"generate", "--dry-run", "--upload", "--upload-dir", up, "--set-version", "1.0.0"}, 8, "--overwrite"},
      {{"generate", "--dry-run", "--upload", "--upload-dir", up, "--set-version", "0.9.0"}, 8, "--allow-downgrade"},
      {{"generate", "--dry-run", "--upload", "--upload-dir", up, "--set-version", "0.9.0", "--allow-downgrade"}, 0, ""},
      {{"generate", "--dry-run", "--upload", "--upload-dir", up}, 0, ""},
      {{"generate", "--json", "--upload-dir", up}, 2, "versions --json"},
      {{"upload", "--json", "--upload-dir", up}, 2, "versions --json"},
      {{"verify", "--json"}, 0, ""},
      {{"report"}, 0, ""},
      {{"--app", "Nope", "report"}, 3, "No shortcut Nope"},
      {{"--app", "Nope", "versions"}, 3, "No shortcut Nope"},
      {{"--app", "Nope", "computers"}, 3, "No shortcut Nope"},
      {{"--app", "Nope", "generate", "--upload-dir", up}, 3, "No shortcut Nope"},
      {{"--app", "Nope", "upload", "--upload-dir", up}, 3, "No shortcut Nope"},
  };
  for (const auto& c : cases) {
    r = Cli(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.exit, c.exit) << line << ": " << r.err;
    EXPECT_TRUE(ContainsText(r.err, c.says)) << line << ": " << r.err;
  }
  // verify --json reports the latest version and whether it is whole.
  r = Cli({"verify", "--json"});
  const auto verified = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(verified.is_discarded()) << r.out;
  EXPECT_EQ(verified["version"], "1.0.0");
  EXPECT_EQ(verified["whole"], true);
  r = Cli({"generate", "--upload-dir", scratch_ + "up", "--set-version", "0.9.0", "--upload"});
  EXPECT_EQ(r.exit, 8) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "--allow-downgrade")) << r.err;
  // A file where the version's directory belongs: the server refuses to make it.
  Write(ServerHome() + "1.0.5", "in the way");
  r = Cli({"generate", "--upload-dir", scratch_ + "up", "--set-version", "1.0.5", "--upload"});
  EXPECT_EQ(r.exit, 7) << r.err;
  r = Cli({"generate", "--upload-dir", scratch_ + "no-such-dir", "--run-file", "app"});
  EXPECT_EQ(r.exit, 9) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "does not exist")) << r.err;
  r = Cli({"--app", "Nope", "latest"});
  EXPECT_EQ(r.exit, 3) << r.err;
  // A published file changed behind the console's back: the version is damaged.
  Write(ServerHome() + "1.0.0/update/app", "v1 changed");
  // A published file whose bytes no longer match makes verify exit 1 and call the version damaged.
  r = Cli({"verify", "1.0.0"});
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "damaged")) << r.err;

  // The port is kept in a variable, but nothing reads it later.
  const int port = ServerPort();
  ASSERT_EQ(Cli({"set", "FTPPassword=wrong"}).exit, 0);
  // Every command that talks to the server tells a refused login the same way.
  for (const char* command : {"latest", "versions", "computers", "report"}) {
    r = Cli({command});
    EXPECT_EQ(r.exit, 5) << command << ": " << r.err;
  }
  r = Cli({"generate", "--upload-dir", scratch_ + "up", "--upload"});
  EXPECT_EQ(r.exit, 5) << r.err;
  // The error must carry the server's 530 reply.
  EXPECT_TRUE(ContainsText(r.err, "530")) << r.err;  // the server's reason, not only "not connected"
  // A closed port gives code 4, the connection failure.
  ASSERT_EQ(Cli({"set", "FTPPort=" + std::to_string(ClosedPort())}).exit, 0);
  for (const char* command : {"latest", "versions", "computers", "report"}) {
    r = Cli({command});
    EXPECT_EQ(r.exit, 4) << command << ": " << r.err;
  }
  // The number is checked before anything connects (the server would give 4).
  r = Cli({"generate", "--upload-dir", scratch_ + "up", "--set-version", "1.2", "--upload"});
  EXPECT_EQ(r.exit, 2) << r.err;

  const std::string tlsHome = scratch_ + "tls-home/";
  std::filesystem::create_directories(tlsHome);
  // A second server is started with true as its second argument. Connecting to it with
  // FTPSSLMode=1 gives code 6, the certificate code of the help page.
  qor::test::FtpServerFixture tls;
  tls.start(tlsHome, true);
  ASSERT_EQ(Cli({"set", "FTPPort=" + std::to_string(tls.port()), "FTPUserName=" + tls.user(), "FTPSSLMode=1",
                 "--ftp-password-stdin"},
                tls.password() + "\n")
                .exit,
            0);
  r = Cli({"latest"});
  EXPECT_EQ(r.exit, 6) << r.err;
  (void)port;
}

TEST_F(CliTest, JsonOutputParsesBack) {
  SetUpShortcut();
  CliResult r = Cli({"list", "--json"});
  ASSERT_EQ(r.exit, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["name"], "app");
  EXPECT_EQ(j[0]["current"], true);
  r = Cli({"show", "--json"});
  j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["name"], "app");
  // Settings come out as strings, the port included, and the password is masked.
  EXPECT_EQ(j["settings"]["FTPPort"], std::to_string(ServerPort()));
  EXPECT_EQ(j["settings"]["FTPPassword"], "(set)");
  EXPECT_EQ(j["complete"], true);
  EXPECT_TRUE(j["missing"].empty());
  EXPECT_FALSE(ContainsText(r.out, ServerPassword()));
  r = Cli({"latest", "--json"});
  // Before any publication, latest is null and versions is an empty array.
  EXPECT_TRUE(nlohmann::json::parse(r.out)["latest"].is_null()) << r.out;
  r = Cli({"versions", "--json"});
  EXPECT_TRUE(nlohmann::json::parse(r.out).empty()) << r.out;

  Write(scratch_ + "up/app", "v1");
  // A 3000-byte file makes the byte count of the version measurable.
  Write(scratch_ + "up/lib/a.bin", std::string(3000, 'a'));
  ASSERT_EQ(Cli({"generate", "--upload-dir", scratch_ + "up", "--run-file", "app", "--upload"}).exit, 0);
  ASSERT_EQ(Cli({"generate", "--upload-dir", scratch_ + "up", "--upload"}).exit, 0);
  r = Cli({"latest", "--json"});
  j = nlohmann::json::parse(r.out)["latest"];
  EXPECT_EQ(j["version"], "1.0.1");
  EXPECT_EQ(j["dir"], "/1.0.1/update/");
  EXPECT_EQ(j["runFile"], "\\app");
  r = Cli({"versions", "--json"});
  j = nlohmann::json::parse(r.out);
  // Both versions are listed in ascending order, and only the newer one is marked latest.
  ASSERT_EQ(j.size(), 2u) << r.out;
  EXPECT_EQ(j[0]["version"], "1.0.0");
  EXPECT_EQ(j[0]["latest"], false);
  EXPECT_EQ(j[1]["latest"], true);
  // The version's size includes the 3000-byte file, so it must exceed 3000.
  EXPECT_GT(j[1]["bytes"].get<std::uint64_t>(), 3000u);
  EXPECT_EQ(j[1]["complete"], true);
  EXPECT_FALSE(j[1]["date"].get<std::string>().empty());
  r = Cli({"versions"});
  EXPECT_TRUE(ContainsText(r.out, "<- latest")) << r.out;
}

TEST_F(CliTest, DryRunShowsTheVersionAndChangesNothing) {
  // Version 1.0.0 ships app, old.txt and bin/tool. The changes below cover every kind the dry run
  // reports: changed, added, removed and excluded.
  PublishFirst({{"app", "v1"}, {"old.txt", "old"}, {"bin/tool", "tool"}});
  const std::string up = Up();
  std::filesystem::remove(up + "old.txt");
  Write(up + "app", "v2");
  Write(up + "new.txt", "new");
  // .git/ and app~ are expected to be excluded without any pattern. build.log is excluded through
  // .qorignore and secret.key through --exclude.
  Write(up + ".git/config", "[core]");
  Write(up + "app~", "backup");
  Write(up + "build.log", "log");
  Write(up + "secret.key", "key");
  Write(up + ".qorignore", "# build output\n*.log\n");
  // The server tree, the latest file and the local version file are recorded, to prove afterwards
  // that the dry run touched none of them.
  const auto server = ServerTree();
  const std::string latest = Read(ServerHome() + "latest");
  const std::string version = Read(up + "QORversion.ver");

  CliResult r = Cli({"generate", "--upload-dir", up, "--exclude", "*.key", "--dry-run", "--upload"});
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const char* line : {"Version 1.0.1 (/1.0.1/update/)", "changed   \\app", "added     \\new.txt", "removed   \\old.txt",
                           "excluded  .git/", "excluded  app~", "excluded  build.log", "excluded  secret.key"})
    EXPECT_TRUE(ContainsText(r.out, line)) << line << "\n" << r.out;
  EXPECT_FALSE(ContainsText(r.out, "changed   \\bin\\tool")) << "unchanged files are not changes";
  EXPECT_FALSE(ContainsText(r.out, "B  \\QORversion.ver")) << "generate writes it anew: not among the files";
  EXPECT_FALSE(ContainsText(r.out, "changed   \\QORversion.ver")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "writes    " + up + "QORversion.ver  (replaced)\n")) << r.out;
  // Against 1.0.0 there are three changes: app changed, new.txt added and old.txt removed.
  EXPECT_TRUE(ContainsText(r.out, "latest version 1.0.0: 3 changes.")) << r.out;
  EXPECT_FALSE(ContainsText(r.out, "added     \\bin\\tool")) << r.out;
  // The unchanged bin/tool is still in the file list, with its 4 bytes.
  EXPECT_TRUE(ContainsText(r.out, " 4 B  \\bin\\tool\n")) << "but are in the file list";
  EXPECT_EQ(ServerTree(), server);
  EXPECT_EQ(Read(ServerHome() + "latest"), latest);
  EXPECT_EQ(Read(up + "QORversion.ver"), version) << "nothing written into the upload directory";

  // The real round leaves out what the dry run showed as excluded.
  r = Cli({"generate", "--upload-dir", up, "--exclude", "*.key", "--upload", "--yes"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "Version to generate: 1.0.1")) << r.out;
  for (const char* name : {"new.txt", "bin/tool", "app"}) EXPECT_TRUE(Exists(ServerHome() + "1.0.1/update/" + name)) << name;
  for (const char* name : {".git", "app~", "build.log", "secret.key", ".qorignore"})
    EXPECT_FALSE(Exists(ServerHome() + "1.0.1/update/" + name)) << name;
  EXPECT_FALSE(ContainsText(Read(ServerHome() + "1.0.1/update/QORcrc32.log"), "secret")) << "nor listed";
  EXPECT_EQ(Cli({"verify"}).exit, 0);

  const auto published = ServerTree();
  // The version is on the server: the dry run of a replacement (--overwrite) passes, as the
  // real one below does (without it both exit 8: ExitCodesTellTheKindOfFailure).
  r = Cli({"upload", "--upload-dir", up, "--exclude", "*.key", "--dry-run", "--overwrite"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "Against the server's latest version 1.0.1: 0 changes.")) << r.out;
  EXPECT_EQ(ServerTree(), published);

  // --verbose names each file's place on the server.
  r = Cli({"upload", "--upload-dir", up, "--overwrite", "--exclude", "*.key", "-v", "--no-progress"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "-> ftp:/1.0.1/update/bin/tool")) << r.out;
}

// --delete-file takes the platform's path forms and refuses, with the form it expects, what
// would leave the application directory or take the workstations' own files; a refused
// generate leaves the upload directory as it was, so the next one still knows the run file.
TEST_F(CliTest, DeleteFileTakesEveryPathFormAndKeepsTheWorkstationsOwnFiles) {
  // Every accepted form is stored as "\data\x.txt" in QORDelFile.rif with a CRLF, and sets
  // CfgDeleteFileFromApplication=1. The refused forms either leave the application directory or
  // name one of the workstations' own files.
  PublishFirst({{"app", "v1"}, {"data/x.txt", "x"}});
  const struct {
    const char* given;
    const char* listed;  // empty: refused
    const char* hint;
  } cases[] = {
      {"data/x.txt", "\\data\\x.txt", ""},
      {"/data/x.txt", "\\data\\x.txt", ""},
      {"\\data\\x.txt", "\\data\\x.txt", ""},
      {"data\\x.txt", "\\data\\x.txt", ""},
      {"../x.txt", "", "like data/old.dll, /data/old.dll or \\data\\old.dll"},
      {"C:\\x.txt", "", "like data/old.dll"},
      {"", "", "like data/old.dll"},
      {"UpdateConnect.ini", "", "one of the workstations' own files"},
      {"\\QORversion.ver", "", "one of the workstations' own files"},
      {"/QORUpdateC", "", "one of the workstations' own files"},
      {"qorcompguid.ini", "", "one of the workstations' own files"},
      {"keys/QORpubkey.pem", "", "one of the workstations' own files"},
      {"QORUpdateN", "", "one of the workstations' own files"},
  };
  // Counts the accepted runs, since each one publishes the next version 1.0.number. The refused
  // runs publish nothing.
  int number = 0;
  for (const auto& c : cases) {
    const std::string version = Read(Up() + "QORversion.ver");
    const auto server = ServerTree();
    CliResult r = Cli({"generate", "--upload-dir", Up(), "--delete-file", c.given, "--upload"});
    // An empty listed field marks a refused case.
    if (*c.listed) {
      ASSERT_EQ(r.exit, 0) << c.given << "\n" << r.err;
      ++number;
      const std::string dir = ServerHome() + "1.0." + std::to_string(number) + "/update/";
      EXPECT_EQ(Read(dir + "QORDelFile.rif"), std::string(c.listed) + "\r\n") << c.given;
      EXPECT_EQ(IniFile(dir + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgDeleteFileFromApplication", ""), "1");
      continue;
    }
    EXPECT_EQ(r.exit, 2) << c.given << "\n" << r.err;
    EXPECT_TRUE(ContainsText(r.err, c.hint)) << c.given << "\n" << r.err;
    EXPECT_EQ(ServerTree(), server) << c.given;
    // A refused run must leave the server tree and the local QORversion.ver as they were.
    EXPECT_EQ(Read(Up() + "QORversion.ver"), version) << c.given << ": the refused run changed the upload directory";
  }
  // After all those refusals the run file is still the one of the last version.
  CliResult r = Cli({"generate", "--upload-dir", Up(), "--upload"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(IniFile(ServerHome() + "1.0." + std::to_string(number + 1) + "/update/QORversion.ver")
                .ReadString("VersionInfo", "fExeNameApp", ""), "\\app");

  // The delete list's editor refuses them too (the list stays as the last version left it),
  // and a run file cannot be one of them.
  const auto listNow = [&] { return Exists(Up() + "QORDelFile.rif") ? Read(Up() + "QORDelFile.rif") : "(none)"; };
  const std::string list = listNow();
  r = Cli({"delete", "add", "UpdateConnect.ini", "--upload-dir", Up()});
  EXPECT_EQ(r.exit, 2) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "one of the workstations' own files")) << r.err;
  EXPECT_EQ(listNow(), list);
  Write(Up() + "sub/QORUpdateC", "x");
  // A recursive add is refused as a whole when the directory holds one of the workstations' own
  // files.
  r = Cli({"delete", "add", "sub", "--recursive", "--upload-dir", Up()});
  EXPECT_EQ(r.exit, 2) << r.err;
  EXPECT_EQ(listNow(), list);
  // One of the workstations' own files is refused as a run file too.
  r = Cli({"generate", "--upload-dir", Up(), "--run-file", "sub/QORUpdateC", "--upload"});
  EXPECT_EQ(r.exit, 2) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "one of the workstations' own files")) << r.err;
}

// A list action without entries on the command line takes the list prepared in the upload
// directory and never deletes it; without one the run is refused and changes nothing. The dry
// run names each local file the run would write or delete.
TEST_F(CliTest, ListActionsKeepThePreparedListAndTheDryRunNamesEveryLocalFile) {
  PublishFirst({{"app", "v1"}});
  const std::string up = Up();
  // Each flag names a list file and the hint that shows how to prepare it. Without that file, both
  // the dry run and the real run exit 2, nothing changes, and the file is not created.
  struct Case {
    std::vector<std::string> args;
    const char* file;
    const char* hint;
  } refused[] = {
      {{"--registry-import"}, "QORRegImp.rif", "--reg-file NAME.reg"},
      {{"--dll-ocx-register"}, "QORDllOcx.rif", "--dll-ocx"},
      {{"--delete-list"}, "QORDelFile.rif", "delete add"},
      {{"--create-icon"}, "QORIconConf.ini", "icon add NAME"},
      {{"--full-uninstall"}, "QORUpdateUninstallPC.dat", "uninstall --computer"},
      {{"--update-other-dirs"}, "QOROFile.upd", "otherdir thread add"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    const auto server = ServerTree();
    const std::string version = Read(up + "QORversion.ver");
    for (const bool dry : {true, false}) {
      std::vector<std::string> args{"generate", "--upload-dir", up, "--upload"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (dry) args.push_back("--dry-run");
      const CliResult r = Cli(args);
      EXPECT_EQ(r.exit, 2) << r.out << r.err;
      EXPECT_TRUE(ContainsText(r.err, std::string(c.file) + " is empty or missing")) << r.err;
      EXPECT_TRUE(ContainsText(r.err, c.hint)) << r.err;
    }
    EXPECT_EQ(ServerTree(), server);
    EXPECT_EQ(Read(up + "QORversion.ver"), version);
    EXPECT_FALSE(Exists(up + c.file));
  }

  // The administrator's prepared registry list: the dry run names it among the files written
  // (rewritten as it is), and the work files the run deletes.
  Write(up + "a.reg", "REGEDIT4\r\n");
  Write(up + "QORRegImp.rif", "a.reg\r\n");
  Write(up + "QORError.log", "old errors");
  const auto server = ServerTree();
  CliResult r = Cli({"generate", "--upload-dir", up, "--upload", "--registry-import", "--dry-run"});
  ASSERT_EQ(r.exit, 0) << r.err;
  // These four files already exist, so each is shown as replaced. The prepared list is rewritten
  // as it is and never deleted.
  for (const std::string name : {"QORversion.ver", "UpdateConnect.ini", "QORRegImp.rif", "latest"})
    EXPECT_TRUE(ContainsText(r.out, "writes    " + up + name + "  (replaced)\n")) << name << "\n" << r.out;
  EXPECT_TRUE(ContainsText(r.out, "writes    " + up + "QORcrc32.log")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "deletes   " + up + "QORError.log\n")) << r.out;
  EXPECT_FALSE(ContainsText(r.out, "deletes   " + up + "QORRegImp.rif")) << r.out;
  EXPECT_EQ(ServerTree(), server);
  EXPECT_TRUE(Exists(up + "QORError.log")) << "the dry run changed nothing";

  // The real run keeps the local list, publishes it, sets CfgRegistryKeyImporter=1 and deletes the
  // error log.
  r = Cli({"generate", "--upload-dir", up, "--upload", "--registry-import"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Read(up + "QORRegImp.rif"), "a.reg\r\n");
  EXPECT_EQ(Read(ServerHome() + "1.0.1/update/QORRegImp.rif"), "a.reg\r\n");
  EXPECT_EQ(IniFile(ServerHome() + "1.0.1/update/UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgRegistryKeyImporter", ""),
            "1");
  EXPECT_FALSE(Exists(up + "QORError.log"));

  // The files the latest version shipped and this one does not join the delete list the dry
  // run names.
  std::filesystem::remove(up + "a.reg");
  r = Cli({"generate", "--upload-dir", up, "--dry-run"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "writes    " + up + "QORDelFile.rif\n")) << r.out;
}

TEST_F(CliTest, OnATerminalItAsksBeforePublishingOrDeleting) {
  PublishFirst({{"app", "v1"}});
  // From here each run goes through script(1), so the program sees a terminal and asks before
  // acting.
  terminal_ = true;
  // Answering "n" exits 1 and publishes nothing.
  CliResult r = Cli({"generate", "--upload-dir", Up(), "--upload"}, "n\n");
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "Publish version 1.0.1 (/1.0.1/update/)? [y/N]")) << r.out;
  EXPECT_FALSE(Exists(ServerHome() + "1.0.1"));
  // With --set-version there is no question, so empty input still publishes 1.0.1.
  r = Cli({"generate", "--upload-dir", Up(), "--upload", "--set-version", "1.0.1"}, "");
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_FALSE(ContainsText(r.out, "[y/N]")) << "a number given is not asked for";
  EXPECT_TRUE(Exists(ServerHome() + "1.0.1/update/app"));
  // Answering "y" publishes the next number, 1.0.2.
  r = Cli({"generate", "--upload-dir", Up(), "--upload"}, "y\n");
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_TRUE(Exists(ServerHome() + "1.0.2/update/app"));

  // Deleting data asks as well and names the directory. "n" keeps both the shortcut and its data.
  r = Cli({"remove", "app", "--delete-data"}, "n\n");
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "delete " + Home() + "_Initialization_/app/")) << r.out;
  // The flag is reset so that the following check runs without a terminal.
  terminal_ = false;
  EXPECT_EQ(Cli({"list"}).out, "* app\n");
  EXPECT_TRUE(Exists(Home() + "_Initialization_/app"));
}

TEST_F(CliTest, VerifyFindsMissingExtraAndChangedFiles) {
  PublishFirst({{"app", "v1"}, {"a.txt", "aaaa"}, {"sub/b.txt", "bbbb"}});
  CliResult r = Cli({"verify", "1.0.0"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.out, "Version 1.0.0 is whole")) << r.out;

  const std::string dir = ServerHome() + "1.0.0/update/";
  std::filesystem::remove(dir + "a.txt");
  Write(dir + "extra.dll", "stray");
  // The file keeps its size but gets other bytes, so verify must compare contents, not only sizes.
  Write(dir + "sub/b.txt", "BBBB");  // same size, other bytes
  r = Cli({"verify"});
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_TRUE(ContainsText(r.out, "missing  \\a.txt\n")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "extra    \\extra.dll\n")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "changed  \\sub\\b.txt\n")) << r.out;
  // Standard output holds exactly the three findings. The summary goes to standard error.
  EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;
  EXPECT_TRUE(ContainsText(r.err, "1 missing, 1 extra, 1 changed")) << r.err;
  r = Cli({"verify", "2.0.0"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(ContainsText(r.err, "Version 2.0.0 is not on the server")) << r.err;
}

TEST_F(CliTest, SetLatestAndPruneKeepTheLatestVersion) {
  PublishFirst({{"app", "v"}});
  const std::string up = Up();
  // Three more generations move latest from 1.0.0 to 1.0.3.
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(Cli({"generate", "--upload-dir", up, "--upload"}).exit, 0);
  const auto latestDir = [&] { return IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", ""); };
  ASSERT_EQ(latestDir(), "/1.0.3/update/");

  // Moving latest to a lower version needs --allow-downgrade and exits 8 without it. An absent
  // version exits 1, and a two-part number is a usage error.
  CliResult r = Cli({"set-latest", "1.0.1"});
  EXPECT_EQ(r.exit, 8);
  EXPECT_TRUE(ContainsText(r.err, "--allow-downgrade")) << r.err;
  EXPECT_EQ(latestDir(), "/1.0.3/update/");
  r = Cli({"set-latest", "1.0.7", "--allow-downgrade"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(ContainsText(r.err, "not on the server")) << r.err;
  EXPECT_EQ(Cli({"set-latest", "1.0"}).exit, 2);
  ASSERT_EQ(Cli({"set-latest", "1.0.1", "--allow-downgrade"}).exit, 0);
  EXPECT_EQ(latestDir(), "/1.0.1/update/");
  EXPECT_EQ(Cli({"latest", "-q"}).out, "1.0.1\n");

  // Keep the highest one: 1.0.3 stays, and 1.0.1 because latest names it.
  const auto before = ServerTree();
  // With --keep 1 the highest version, 1.0.3, stays, and so does 1.0.1 because latest names it.
  // The dry run lists 1.0.0 first and changes nothing on the server.
  r = Cli({"prune", "--keep", "1", "--dry-run"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find(" (")), "would remove /1.0.0/update/") << r.out;
  EXPECT_TRUE(ContainsText(r.out, "would remove /1.0.2/update/")) << r.out;
  EXPECT_FALSE(ContainsText(r.out, "1.0.1")) << r.out;
  EXPECT_EQ(ServerTree(), before);
  r = Cli({"prune", "--keep", "1"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(Exists(ServerHome() + "1.0.0"));
  EXPECT_FALSE(Exists(ServerHome() + "1.0.2"));
  EXPECT_TRUE(Exists(ServerHome() + "1.0.1/update/QORversion.ver"));
  EXPECT_TRUE(Exists(ServerHome() + "1.0.3/update/QORversion.ver"));
  EXPECT_EQ(Cli({"verify", "1.0.1"}).exit, 0);

  // A latest that is the highest counts among the N kept: --keep 1 leaves one version.
  ASSERT_EQ(Cli({"set-latest", "1.0.3"}).exit, 0);
  r = Cli({"prune", "--keep", "1"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(Exists(ServerHome() + "1.0.1"));
  EXPECT_TRUE(Exists(ServerHome() + "1.0.3/update/QORversion.ver"));
  // prune needs --keep with a number of at least 1. Otherwise it exits 2.
  EXPECT_EQ(Cli({"prune"}).exit, 2);
  EXPECT_EQ(Cli({"prune", "--keep", "0"}).exit, 2);
}

TEST_F(CliTest, BundleHoldsWhatANewWorkstationNeeds) {
  SetUpShortcut();
  const std::string dir = scratch_ + "stick/payroll/";
  // The bundle directory is created with its parents. It gets version 0.0.0, the run file and the
  // given update days.
  CliResult r = Cli({"bundle", dir, "--run-file", "app", "--days", "2"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(IniFile(dir + "QORversion.ver").ReadString("VersionInfo", "MajorVersion", ""), "0");
  EXPECT_EQ(IniFile(dir + "QORversion.ver").ReadString("VersionInfo", "fExeNameApp", ""), "\\app");
  EXPECT_EQ(IniFile(dir + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgUpdateDays", ""), "2");
  // The client program is expected beside the command-line program and is copied byte for byte.
  const std::string client = std::filesystem::path(QOR_CLI_PATH).parent_path().string() + "/QORUpdateC";
  EXPECT_EQ(Read(dir + "QORUpdateC"), Read(client));
  // What goes to the workstations is stripped: no debug sections (they stay in QORUpdateC.debug
  // beside the build's program).
  EXPECT_EQ(Read(dir + "QORUpdateC").find(".debug_info"), std::string::npos);
  EXPECT_FALSE(Exists(dir + "QORUpdateC.debug"));
  // The copied client keeps its owner execute bit.
  EXPECT_NE(std::filesystem::status(dir + "QORUpdateC").permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
  // A bundle without a run file is a configuration failure, code 3.
  EXPECT_EQ(Cli({"bundle", dir}).exit, 3) << "no run file";

  // The connect file holds the workstations' scrambled password: only its owner reads it,
  // in the initialization directory and in the bundle, also when it was there before.
  using std::filesystem::perms;
  const perms others = perms::group_all | perms::others_all;
  // A connect file that already exists is made readable by group and others beforehand. The bundle
  // has to take those bits away, in the bundle and in the initialization directory alike.
  Write(dir + "UpdateConnect.ini", "[UPDATE-CFG]\n");
  std::filesystem::permissions(dir + "UpdateConnect.ini", perms::owner_read | perms::owner_write | perms::group_read |
                                                              perms::others_read);
  ASSERT_EQ(Cli({"bundle", dir, "--run-file", "app"}).exit, 0);
  for (const std::string& file : {Home() + "_Initialization_/app/UpdateConnect.ini", dir + "UpdateConnect.ini"})
    EXPECT_EQ(std::filesystem::status(file).permissions() & others, perms::none) << file;
}

}  // namespace
}  // namespace qor::console::test
