// The administrator's view of the workstations: the computers digest, the report of updated
// computers and the remote-uninstall choice, against a real FTP server.
#include <algorithm>
#include <map>
#include <set>

#include "console/core/computer_items.h"
#include "console/core/computer_list.h"
#include "console/core/ip_list.h"
#include "console/core/ftp_connect.h"
#include "console/core/remote_uninstall.h"
#include "console/core/updated_report.h"
#include "common/text.h"
#include "common/version_file.h"
#include "console_ftp_test.h"

namespace qor::console::test {
namespace {

constexpr const char* kA = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr const char* kB = "{BBBBBBBB-0000-0000-0000-000000000002}";
constexpr const char* kC = "{CCCCCCCC-0000-0000-0000-000000000003}";

std::vector<std::string> Names(const std::vector<ComputerItem>& items) {
  std::vector<std::string> names;
  for (const auto& i : items) names.push_back(i.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WorkstationLogic, LatestVersionTextKeepsThreePieces) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/2.0.13/update/", "2.0.13"}, {"/1.2.0/update/", "1.2.0"}, {"/7/update/", "7.update."}, {"", ""}};
  for (const auto& [dir, text] : cases) EXPECT_EQ(VersionTextOfDir(dir), text) << dir;
}

TEST(WorkstationLogic, VersionBoxSortsAsTextAndPrefersTheLatest) {
  const auto box = SortVersionNames({"9.0.0", "10.0.0", "1.2.0"});
  EXPECT_EQ(box, (std::vector<std::string>{"1.2.0", "10.0.0", "9.0.0"}));
  EXPECT_EQ(ChooseReportVersion(box, "10.0.0"), "10.0.0");
  // The published version even when nobody reported it; the last name only without one.
  EXPECT_EQ(ChooseReportVersion(box, "2.0.13"), "2.0.13");
  EXPECT_EQ(ChooseReportVersion({}, "1.0.0"), "1.0.0");
  EXPECT_EQ(ChooseReportVersion(box, ""), "9.0.0");
  EXPECT_EQ(ChooseReportVersion({}, ""), "");
}

TEST(WorkstationLogic, DigestEntriesBecomeItemsAndAreFoundByIdOrName) {
  const auto items = ComputerItemsOf({std::string(kA) + "|10.0.0.1|00-11|0|Front desk",
                                      std::string(kB) + "|10.0.0.2|00-22|1|LAB",
                                      std::string(kC) + "|10.0.0.3|00-33|x|lab"});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "Front desk");
  EXPECT_EQ(items[0].ip, "10.0.0.1");
  EXPECT_EQ(items[0].mac, "00-11");
  EXPECT_EQ(items[0].guid, kA);
  EXPECT_EQ(items[1].uninstalled, 1);
  EXPECT_EQ(items[2].uninstalled, 0);  // not a number
  const std::vector<std::pair<std::string, std::vector<std::size_t>>> cases = {
      {kA, {0}},
      {"aaaaaaaa-0000-0000-0000-000000000001", {0}},
      {"{bbbbbbbb-0000-0000-0000-000000000002}", {1}},
      {"front DESK", {0}},
      {"Lab", {1, 2}},
      {"nobody", {}},
      {"", {}}};
  for (const auto& [word, found] : cases) EXPECT_EQ(FindComputerItems(items, word), found) << word;
}

TEST(WorkstationLogic, SplitMatchesReportNamesInAnyCase) {
  const auto items = ComputerItemsOf({std::string(kA) + "|a|a|0|A", std::string(kB) + "|b|b|0|B",
                                      std::string(kC) + "|c|c|1|C"});
  std::vector<ComputerItem> updated, noUpdated;
  SplitByReports(items, {"{aaaaaaaa-0000-0000-0000-000000000001}", kC, "{DDDDDDDD-0000-0000-0000-000000000004}"},
                 &updated, &noUpdated);
  EXPECT_EQ(Names(updated), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(Names(noUpdated), (std::vector<std::string>{"B"}));
}

TEST(WorkstationLogic, EachWorkstationStandsAgainstTheSelectedVersion) {
  EXPECT_TRUE(VersionNameLess("9.0.0", "10.0.0"));
  EXPECT_FALSE(VersionNameLess("10.0.0", "9.0.0"));
  EXPECT_TRUE(VersionNameLess("1.2.0", "backup"));  // a stray directory sorts last
  const auto items = ComputerItemsOf({"{A}|a|a|0|A", "{B}|b|b|0|B", "{C}|c|c|0|C", "{D}|d|d|0|D"});
  const std::map<std::string, std::set<std::string>> reported = {
      {"{A}", {"9.0.0", "10.0.0"}}, {"{B}", {"2.0.0", "9.0.0"}}, {"{C}", {"11.0.0"}}};
  const auto r = ClassifyWorkstations(items, "10.0.0", reported);
  ASSERT_EQ(r.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"latest", "10.0.0"}, {"older", "9.0.0"}, {"newer", "11.0.0"}, {"none", ""}};
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(ReportStatusName(r[i].status), expected[i].first) << r[i].computer.name;
    EXPECT_EQ(r[i].version, expected[i].second) << r[i].computer.name;
  }
  // Without any report directory every workstation has none.
  for (const auto& w : ClassifyWorkstations(items, "", {})) EXPECT_EQ(w.status, ReportStatus::None);
}

TEST(WorkstationLogic, UninstallListRules) {
  std::vector<UninstallRow> rows;
  for (const auto& e : {std::string("{aaaa}|1|1|0|A"), std::string("{bbbb}|2|2|1|B"), std::string("{cccc}|3|3|0|C")})
    rows.push_back({ComputerItemOf(e), true});
  rows[2].ticked = false;
  // Ticked and not uninstalled yet, upper case, in row order.
  EXPECT_EQ(ChosenGuids(rows), (std::vector<std::string>{"{AAAA}"}));
}

class WorkstationsTest : public ConsoleFtpTest {
 protected:
  void Record(const std::string& guid, const std::string& name, const std::string& ip, bool uninstalled = false) {
    Write(ServerHome() + "computers/" + guid, "[DATA]\r\nComputerName=" + name + "\r\nComputerIPAddr=" + ip +
                                                  "\r\nComputerMACAddr=00-11-22-33-44-55\r\nCreateDate=01.02.2026 10:00:00\r\n" +
                                                  (uninstalled ? "Uninstalled=1\r\n" : ""));
  }
  void Report(const std::string& version, const std::string& name) {
    Write(ServerHome() + "updatedcomp/" + version + "/" + name, "[REPORT-DATA]\r\nRepComputerName=x\r\n");
  }
  // The digest's text; a failure fails the test.
  std::string ReadOr(const Result<std::string>& built) {
    EXPECT_TRUE(built) << built.error();
    return built ? Read(*built) : std::string();
  }
  void Latest(const std::string& version) {
    Write(ServerHome() + "latest", "[UPDATE]\r\nDIR=/" + version + "/update/\r\n");
  }
  // Three workstations; two reported 1.2.0 (one in lower case), one only 1.1.0.
  void ThreeWorkstations() {
    Record(kA, "Front desk", "10.0.0.1");
    Record(kB, "LAB", "10.0.0.2", true);
    Record(kC, "Store", "10.0.0.3");
    Latest("1.2.0");
    Report("1.2.0", kA);
    Report("1.2.0", "{bbbbbbbb-0000-0000-0000-000000000002}");
    Report("1.1.0", kC);
  }
};

TEST_F(WorkstationsTest, ComputerListDigestsEveryRecord) {
  Record(kA, "Front \"desk\" 1", "10.0.0.1");
  Record(kB, "LAB", "10.0.0.2", true);
  FtpSession ftp;
  ftp.Connect(FtpOptionsOf(Console().Cfg()));
  const std::string digest = BuildComputerList(ftp, Console().TempDir()).value();
  ASSERT_EQ(digest, Console().TempDir() + kComputerListName);
  EXPECT_FALSE(Exists(Console().TempDir() + "all"));
  std::vector<std::string> entries;
  ASSERT_TRUE(ReadComputerList(digest, &entries));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{std::string(kA) + "|10.0.0.1|00-11-22-33-44-55|0|Front \"desk\" 1",
                                               std::string(kB) + "|10.0.0.2|00-11-22-33-44-55|1|LAB"}));
  // Every entry quoted, inner quotes doubled.
  EXPECT_NE(Read(digest).find("|Front \"\"desk\"\" 1\""), std::string::npos) << Read(digest);

  // An empty /computers/ gives no file; a missing one too.
  std::filesystem::remove_all(ServerHome() + "computers");
  EXPECT_EQ(BuildComputerList(ftp, Console().TempDir()).value(), "");
  std::filesystem::create_directories(ServerHome() + "computers");
  EXPECT_EQ(BuildComputerList(ftp, Console().TempDir()).value(), "");
}

// A fleet's worth of records, some of which hold no record text at all: fetched over several
// sessions they give the digest a one-by-one fetch gives, byte for byte and in listing order.
TEST_F(WorkstationsTest, ComputerListOverSeveralSessionsMatchesTheOneByOneFetch) {
  std::vector<std::string> guids;
  for (int i = 0; i < 90; ++i) {
    char guid[64];
    std::snprintf(guid, sizeof guid, "{%08x-0000-0000-0000-%012d}", 0xc0000000u + i, i);
    guids.push_back(guid);
    if (i % 11 == 3)
      Write(ServerHome() + "computers/" + guid, "\x01\x02 not a record | \"\r\n[DATA");  // unreadable text
    else if (i % 13 == 5)
      Write(ServerHome() + "computers/" + guid, "");
    else
      Record(guid, "PC \"" + std::to_string(i) + "\"|x", "10.1.0." + std::to_string(i), i % 7 == 0);
  }
  FtpSession ftp;
  ftp.Connect(Console().ServerOptions());
  const FtpOptions options = Console().ServerOptions();
  const std::string one = ReadOr(BuildComputerList(ftp, Console().TempDir()));
  ClearServerCommands();
  std::vector<std::size_t> steps;
  std::set<std::string> stepNames;
  const Result<std::string> built =
      BuildComputerList(ftp, Console().TempDir(), [&](std::size_t index, std::size_t count, const std::string& name) {
        EXPECT_EQ(count, guids.size());
        steps.push_back(index);
        stepNames.insert(name);
      }, &options);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(Read(*built), one);
  EXPECT_FALSE(Exists(Console().TempDir() + "all"));
  std::vector<std::string> entries;
  ASSERT_TRUE(ReadComputerList(*built, &entries));
  ASSERT_EQ(entries.size(), guids.size());
  // Every record told once, the count rising to the end.
  std::vector<std::size_t> expectedSteps(guids.size());
  for (std::size_t i = 0; i < expectedSteps.size(); ++i) expectedSteps[i] = i;
  EXPECT_EQ(steps, expectedSteps);
  EXPECT_EQ(stepNames, std::set<std::string>(guids.begin(), guids.end()));
  // The further sessions did log in and fetch.
  const auto commands = ServerCommands();
  EXPECT_GE(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("USER", 0) == 0; }), 2)
      << "one session only";
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("RETR", 0) == 0; }),
            static_cast<long>(guids.size()));
}

// A record the server refuses partway is a failure of the whole list, named, never "no
// records"; one by one or over several sessions, in the core and in every window that reads it.
TEST_F(WorkstationsTest, AComputerListThatBreaksOffPartwayIsAFailure) {
  std::vector<std::string> guids;
  for (int i = 0; i < 60; ++i) {
    char guid[64];
    std::snprintf(guid, sizeof guid, "{%08x-0000-0000-0000-000000000000}", 0xd0000000u + i);
    guids.push_back(guid);
    Record(guid, "PC" + std::to_string(i), "10.2.0." + std::to_string(i));
  }
  Latest("1.0.0");
  qor::test::FileFaults faults;
  faults.refuse = {{"RETR", guids[41]}, {"RETR", guids[17]}};
  ScriptFaults(faults);
  const FtpOptions options = Console().ServerOptions();
  FtpSession ftp;
  ftp.Connect(options);
  for (const FtpOptions* more : {static_cast<const FtpOptions*>(nullptr), &options}) {
    const Result<std::string> built = BuildComputerList(ftp, Console().TempDir(), {}, more);
    ASSERT_FALSE(built) << (more ? "several sessions" : "one session");
    // The first refused record in listing order, as a one-by-one fetch meets it.
    EXPECT_NE(built.error().text().find(guids[17]), std::string::npos) << built.error();
    EXPECT_EQ(built.error().kind(), ErrorKind::ServerRefused) << built.error();
    EXPECT_FALSE(Exists(Console().TempDir() + "all"));
    EXPECT_FALSE(Exists(Console().TempDir() + kComputerListName));
  }

  const std::string dat = UploadDir() + kUninstallListFile;
  Write(dat, guids[3] + "\r\n");
  TUninstallFromRemotePC uninstall(Console(), UploadDir());
  EXPECT_FALSE(uninstall.Open());
  EXPECT_NE(uninstall.LastError().text().find(guids[17]), std::string::npos) << uninstall.LastError();
  EXPECT_TRUE(uninstall.Rows().empty());
  EXPECT_EQ(Read(dat), guids[3] + "\r\n");

  TShowReportOfUpdatedComputers report(Console());
  EXPECT_FALSE(report.FormShow());
  EXPECT_NE(report.LastError().text().find(guids[17]), std::string::npos) << report.LastError();
  EXPECT_FALSE(report.NothingPublished());
  EXPECT_TRUE(report.All().empty());

  const Result<IpList> ips = LoadIpListFromServer(Console());
  ASSERT_FALSE(ips);
  EXPECT_NE(ips.error().text().find(guids[17]), std::string::npos) << ips.error();
}

// Cancelled from the progress: no digest and no failure, every further session closed first.
TEST_F(WorkstationsTest, ACancelledComputerListLeavesNothing) {
  for (int i = 0; i < 70; ++i) {
    char guid[64];
    std::snprintf(guid, sizeof guid, "{%08x-0000-0000-0000-000000000000}", 0xe0000000u + i);
    Record(guid, "PC" + std::to_string(i), "10.3.0." + std::to_string(i));
  }
  const FtpOptions options = Console().ServerOptions();
  FtpSession ftp;
  ftp.Connect(options);
  for (const FtpOptions* more : {static_cast<const FtpOptions*>(nullptr), &options}) {
    std::size_t calls = 0;
    const Result<std::string> built =
        BuildComputerList(ftp, Console().TempDir(), [&](std::size_t index, std::size_t, const std::string&) {
          ++calls;
          if (index == 9) throw Error(ErrorKind::Other, "Cancelled by the administrator.");
        }, more);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(*built, "");
    EXPECT_EQ(calls, 10u);
    EXPECT_FALSE(Exists(Console().TempDir() + "all"));
    EXPECT_FALSE(Exists(Console().TempDir() + kComputerListName));
  }
}

TEST_F(WorkstationsTest, ReportSplitsTheWorkstationsByTheLatestVersion) {
  ThreeWorkstations();
  TShowReportOfUpdatedComputers report(Console());
  ASSERT_TRUE(report.FormShow()) << report.LastError().text();
  EXPECT_EQ(report.LatestText(), "1.2.0");
  EXPECT_EQ(report.Versions(), (std::vector<std::string>{"1.1.0", "1.2.0"}));
  EXPECT_EQ(report.SelectedVersion(), "1.2.0");
  EXPECT_EQ(Names(report.All()), (std::vector<std::string>{"Front desk", "LAB", "Store"}));
  EXPECT_EQ(Names(report.Updated()), (std::vector<std::string>{"Front desk", "LAB"}));
  EXPECT_EQ(Names(report.NoUpdated()), (std::vector<std::string>{"Store"}));
  for (const auto& item : report.All()) EXPECT_EQ(item.uninstalled, item.name == "LAB" ? 1 : 0);

  ASSERT_TRUE(report.SelectVersion("1.1.0"));
  EXPECT_EQ(Names(report.Updated()), (std::vector<std::string>{"Store"}));
  EXPECT_FALSE(report.SelectVersion("3.0.0"));

  std::map<std::string, std::set<std::string>> reported;
  ASSERT_TRUE(report.ReadAllReports(&reported));
  EXPECT_EQ(reported[kA], (std::set<std::string>{"1.2.0"}));
  EXPECT_EQ(reported[kB], (std::set<std::string>{"1.2.0"}));
  EXPECT_EQ(reported[kC], (std::set<std::string>{"1.1.0"}));

  // Deleting a workstation removes its record and it leaves every list; its reports stay.
  ASSERT_TRUE(report.DeleteWorkstation("{cccccccc-0000-0000-0000-000000000003}"));
  EXPECT_FALSE(Exists(ServerHome() + "computers/" + kC));
  EXPECT_TRUE(Exists(ServerHome() + "updatedcomp/1.1.0/" + kC));
  EXPECT_EQ(Names(report.All()), (std::vector<std::string>{"Front desk", "LAB"}));
  EXPECT_EQ(report.SelectedVersion(), "1.2.0");
  EXPECT_TRUE(report.NoUpdated().empty());
  EXPECT_FALSE(report.DeleteWorkstation(kC));
}

TEST_F(WorkstationsTest, AVersionNobodyReportedYetListsEveryoneAsBehind) {
  Record(kA, "A", "10.0.0.1");
  Record(kB, "B", "10.0.0.2");
  Latest("1.0.5");
  std::filesystem::create_directories(ServerHome() + "1.0.5/update");
  std::filesystem::create_directories(ServerHome() + "1.0.3/update");
  Report("1.0.1", kA);
  TShowReportOfUpdatedComputers report(Console());
  ASSERT_TRUE(report.FormShow()) << report.LastError().text();
  EXPECT_EQ(report.Versions(), (std::vector<std::string>{"1.0.1", "1.0.5"}));
  EXPECT_EQ(report.SelectedVersion(), "1.0.5");
  EXPECT_TRUE(report.Updated().empty());
  EXPECT_EQ(Names(report.NoUpdated()), (std::vector<std::string>{"A", "B"}));
  std::map<std::string, std::set<std::string>> reported;
  ASSERT_TRUE(report.ReadAllReports(&reported));
  const auto rows = ClassifyWorkstations(report.All(), report.SelectedVersion(), reported);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].status, ReportStatus::Older);  // on 1.0.1 while 1.0.5 is published
  EXPECT_EQ(rows[1].status, ReportStatus::None);

  // A published version nobody reported can be chosen; a version that is nowhere cannot.
  ASSERT_TRUE(report.SelectVersion("1.0.3")) << report.LastError().text();
  EXPECT_EQ(Names(report.NoUpdated()), (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(report.SelectVersion("1.0.1"));
  EXPECT_EQ(Names(report.Updated()), (std::vector<std::string>{"A"}));
  EXPECT_FALSE(report.SelectVersion("1.0.4"));
  EXPECT_EQ(report.SelectedVersion(), "1.0.1");
}

TEST_F(WorkstationsTest, ReportEdgesOfTheServer) {
  std::vector<std::string> notices;
  Console().onNotice = [&](Notice, const std::string& text) { notices.push_back(text); };
  {
    // No latest file: the loading ends with an error, nothing shown.
    Record(kA, "A", "10.0.0.1");
    TShowReportOfUpdatedComputers report(Console());
    EXPECT_FALSE(report.FormShow());
    EXPECT_TRUE(report.All().empty());
  }
  {
    // No /updatedcomp/: the message, the "All workstation" list is still there, and the
    // published version selected with nobody on it.
    Latest("1.0.0");
    TShowReportOfUpdatedComputers report(Console());
    ASSERT_TRUE(report.FormShow());
    EXPECT_EQ(Names(report.All()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(report.Versions(), (std::vector<std::string>{"1.0.0"}));
    EXPECT_EQ(Names(report.NoUpdated()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(notices, (std::vector<std::string>{"Error retrieving information of downloaded version."}));
  }
  {
    // No records: every list empty, the box not filled.
    std::filesystem::remove_all(ServerHome() + "computers");
    Report("1.0.0", kA);
    TShowReportOfUpdatedComputers report(Console());
    ASSERT_TRUE(report.FormShow());
    EXPECT_TRUE(report.All().empty());
    EXPECT_TRUE(report.Versions().empty());
  }
}

TEST_F(WorkstationsTest, RemoteUninstallKeepsTheChoiceByTheRules) {
  ThreeWorkstations();
  const std::string dat = UploadDir() + kUninstallListFile;
  // Chosen before: A (in lower case) and a computer no longer in the list.
  Write(dat, "{aaaaaaaa-0000-0000-0000-000000000001}\r\n{EEEEEEEE-0000-0000-0000-000000000005}\r\n");
  TUninstallFromRemotePC window(Console(), UploadDir());
  EXPECT_EQ(window.Caption(), "Uninstall - app - from remote pc");
  ASSERT_TRUE(window.Open()) << window.LastError().text();
  ASSERT_EQ(window.Rows().size(), 3u);
  std::map<std::string, bool> ticks;
  for (const auto& r : window.Rows()) ticks[r.computer.name] = r.ticked;
  EXPECT_EQ(ticks, (std::map<std::string, bool>{{"Front desk", true}, {"LAB", false}, {"Store", false}}));

  // Ticking the uninstalled LAB changes nothing in the file; the unlisted one is dropped.
  window.SelectAll();
  ASSERT_TRUE(window.Save());
  std::string expected;
  for (const auto& r : window.Rows())
    if (r.computer.name != "LAB") expected += UpperCase(r.computer.guid) + "\r\n";
  EXPECT_EQ(Read(dat), expected);

  // Reopened: the choice shows again; inverted and saved: only LAB was left, so no file.
  TUninstallFromRemotePC again(Console(), UploadDir());
  ASSERT_TRUE(again.Open());
  for (const auto& r : again.Rows()) EXPECT_EQ(r.ticked, r.computer.name != "LAB") << r.computer.name;
  again.InvertSelection();
  ASSERT_TRUE(again.Save());
  EXPECT_FALSE(Exists(dat));

  // A server that cannot be reached: an error and no rows; OK would then clear the choice.
  Write(dat, std::string(kA) + "\r\n");
  KillServer();
  TUninstallFromRemotePC offline(Console(), UploadDir());
  EXPECT_FALSE(offline.Open());
  EXPECT_TRUE(offline.Rows().empty());
  EXPECT_TRUE(Exists(dat));
}

}  // namespace
}  // namespace qor::console::test
