// The client's run driven as a real program: configuration exits, the day rule, a running
// application, a second instance, discovery against a real FTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "common/ini.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// Google Test builds a new fixture for each test, so every test gets a fresh Workstation; the
// helpers below only read or change files of that workstation's application directory.
class ClientRun : public ::testing::Test {
 protected:
  Workstation ws;

  // Installs version 1.0.0 directly (as if an earlier run had done it).
  void InstallLocally(const std::string& version = "1.0.0") {
    // Publish puts the version on the server, QORversion.ver included, and the loop copies just
    // the application and that version file into place, so no connect file exists until a test
    // calls WriteConnectFile.
    ws.Publish(version, {{"app", Workstation::AppScript(version)}});
    const std::string dir = ws.ServerHome() + version + "/update/";
    for (const auto& f : {"app", "QORversion.ver"}) {
      fs::copy_file(dir + f, ws.AppDir() + f, fs::copy_options::overwrite_existing);
    }
    // Owner read, write and execute are set outright so that the client can start the copied
    // script whatever mode the copy got.
    fs::permissions(ws.AppDir() + "app", fs::perms::owner_all);
  }
  std::string Cfg() const { return ws.AppDir() + "UpdateConnect.ini"; }
  // The run looked at the server when it fetched latest into its work directory.
  bool LookedAtServer() const { return platform::FileExists(ws.AppDir() + "_$tmp$_/latest"); }
  void ForgetLook() { platform::DeleteFile(ws.AppDir() + "_$tmp$_/latest"); }
};

TEST_F(ClientRun, HelpSwitchesPrintUsageAndTouchNothing) {
  // Each switch is tried on its own; no error log afterwards is the sign that the run did no work.
  for (const std::string sw : {"--help", "-help", "/help", "/?", "-?"}) {
    const auto r = ws.RunClient({sw});
    EXPECT_EQ(r.exitCode, 0) << sw;
    EXPECT_FALSE(platform::FileExists(ws.AppDir() + "QORErrorC.log")) << sw;
  }
}

TEST_F(ClientRun, MissingConnectFileEndsWithBoxAndWithoutApplication) {
  InstallLocally();
  const auto r = ws.RunClient({"a", "b"});
  EXPECT_EQ(r.exitCode, 0);
  // InstallLocally wrote no connect file, so the run fails at loading the configuration, shows one
  // box and must not start the installed application.
  EXPECT_NE(ws.ErrorLog().find("Error load configuration."), std::string::npos);
  EXPECT_EQ(ws.CountWitness("msgbox.log", "Cannot locate config file."), 1);
  EXPECT_NE(ws.Witness("msgbox.log").find("QOUpdateC"), std::string::npos);
  EXPECT_FALSE(ws.AppStarted());
}

TEST_F(ClientRun, IncompleteConnectFileTable) {
  InstallLocally();
  // keys are written into the connect file, and valid says whether the run gets past the
  // configuration check (no box, application started); ports 20 and 70000 are refused, while 21
  // and 65535 are accepted.
  struct Case {
    std::map<std::string, std::string> keys;
    bool valid;
  } cases[] = {
      {{{"FTPAddress", ""}}, false},
      {{{"FTPPort", "20"}}, false},
      {{{"FTPPort", "70000"}}, false},
      {{{"FTPUserName", ""}}, false},
      {{{"FTPPassword", ""}}, false},
      {{{"FTPPort", "21"}, {"FTPAddress", "127.0.0.1"}}, true},
      {{{"FTPPort", "65535"}, {"FTPAddress", "127.0.0.1"}}, true},
  };
  for (const auto& c : cases) {
    // The witness log is cleared on every case, so CountWitness sees only this case's box.
    platform::DeleteFile(ws.MachineRoot() + "witness/msgbox.log");
    ws.ClearStarted();
    ws.WriteConnectFile(c.keys);
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    const std::string key = c.keys.begin()->first + "=" + c.keys.begin()->second;
    EXPECT_EQ(ws.CountWitness("msgbox.log", "Error load config file."), c.valid ? 0 : 1) << key;
    EXPECT_EQ(ws.AppStarted(), c.valid) << key;
  }
}

TEST_F(ClientRun, UnreachableServerStartsApplicationWithParametersUnchanged) {
  InstallLocally();
  // The server is stopped before the connect file is written, so the run's connection fails and
  // the error is logged, yet the application must still get the arguments unchanged.
  ws.Server().stop();
  ws.WriteConnectFile();
  const auto r = ws.RunClient({"-x", "file name", "/p"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("ERROR: Connect to ftp server fail."), std::string::npos);
  ASSERT_TRUE(ws.WaitAppStarted());
  EXPECT_EQ(ws.WaitStartedArgs("-x file name /p"), "-x file name /p");
}

TEST_F(ClientRun, EqualVersionsStartTheApplicationWithoutUpdate) {
  InstallLocally("1.0.0");
  ws.WriteConnectFile();
  // The application's bytes are kept before the run; an equal server version must leave them
  // identical and send nothing to updatedcomp on the server.
  const std::string before = ws.ReadApp("app");
  const auto r = ws.RunClient({"x"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(LookedAtServer());
  EXPECT_EQ(ws.ReadApp("app"), before);
  EXPECT_TRUE(ws.WaitAppStarted());
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
  EXPECT_FALSE(fs::exists(ws.ServerHome() + "updatedcomp"));
}

TEST_F(ClientRun, ComputerRecordIsWrittenAndItsIdentifierKept) {
  InstallLocally();
  ws.WriteConnectFile();
  ws.RunClient();
  const std::string guid = ws.IniValue(ws.AppDir() + "QORCompGUID.ini", "CompIndentGUIDSection", "ComputerGUID");
  // 38 characters are 36 of a hyphenated GUID plus the two braces; the first character is then
  // checked to be '{'.
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  const std::string record = ws.ServerHome() + "computers/" + guid;
  ASSERT_TRUE(platform::FileExists(record));
  for (const auto& key : {"ComputerName", "ComputerIPAddr", "ComputerMACAddr", "CreateDate"})
    EXPECT_NE(ws.IniValue(record, "DATA", key), "") << key;
  // The record goes to the server under the identifier's name; no file of that name may remain in
  // the application directory.
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + guid)) << "work file left behind";
  ws.RunClient();
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORCompGUID.ini", "CompIndentGUIDSection", "ComputerGUID"), guid);
  EXPECT_EQ(fs::directory_entry(ws.ServerHome() + "computers").exists(), true);
  int records = 0;
  // is_regular_file gives 0 or 1, so this counts files; the second run must keep the identifier
  // and not add a second record.
  for (auto& e : fs::directory_iterator(ws.ServerHome() + "computers")) records += e.is_regular_file();
  EXPECT_EQ(records, 1);
}

TEST_F(ClientRun, ServerRefusingTheComputerRecordStillStartsTheApplication) {
  InstallLocally();
  ws.WriteConnectFile();
  // A plain file where the computers directory should be makes the server unable to store the
  // record, and the run must log that and still start the application.
  WriteText(ws.ServerHome() + "computers", "a file where the directory should be");
  ASSERT_EQ(ws.RunClient({"x"}).exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("UpdateIPListForUrgentServer - "), std::string::npos) << ws.ErrorLog();
  EXPECT_TRUE(ws.WaitAppStarted());
}

TEST_F(ClientRun, DayRuleLooksOncePerDay) {
  InstallLocally();
  // CfgUpdateRunAlways=0 puts the day rule in force; the first look records today's date in
  // CfgSeeFtpInThisDayDate.
  ws.WriteConnectFile({{"CfgUpdateRunAlways", "0"}});
  ws.RunClient();
  EXPECT_TRUE(LookedAtServer());
  EXPECT_EQ(ws.IniValue(Cfg(), "UPDATE-CFG", "CfgSeeFtpInThisDayDate"),
            platform::FormatShortDate(platform::Today()));
  // With latest deleted, a second look on the same day would fetch it again and show up.
  ForgetLook();
  ws.ClearStarted();
  ws.RunClient();
  EXPECT_FALSE(LookedAtServer()) << "second start on the same day looked again";
  EXPECT_TRUE(ws.WaitAppStarted());
}

// A start whose look at the server failed has not looked: the next start of the same day
// looks again and installs, whatever kept the first one out.
TEST_F(ClientRun, DayRuleCountsOnlyALookThatReachedTheServer) {
  // Four ways a look can fail before versions are compared; logged is a text the error log must
  // then contain.
  enum class Fault { NotListening, BusyBeyondRetries, NeverGreets, NoLatest };
  struct Case {
    const char* name;
    Fault fault;
    const char* logged;
  } cases[] = {
      {"nothing listening", Fault::NotListening, "Cannot connect to 127.0.0.1:"},
      {"421 beyond the retries", Fault::BusyBeyondRetries, "the application starts without the update"},
      {"never greets", Fault::NeverGreets, "(no greeting within 1 s)"},
      {"no latest on the server", Fault::NoLatest, "ERROR: Get latest dir operation fail."},
  };
  const std::string today = platform::FormatShortDate(platform::Today());
  // yesterday is written as the last look, so the day rule lets the first run of each case look
  // today.
  const std::string yesterday = platform::FormatShortDate(platform::Today() - 1);
  const std::string port = std::to_string(ws.Server().port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second run of the previous case installed 1.1.0, so each case reinstalls 1.0.0 and
    // republishes 1.1.0 first.
    InstallLocally("1.0.0");
    ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}});
    // The connect file is written over the last case's: yesterday's look is the last one.
    ws.WriteConnectFile({{"CfgUpdateRunAlways", "0"}, {"CfgSeeFtpInThisDayDate", yesterday},
                         {"FTPConnectTimeout", "1"}, {"FTPGreetingTimeout", "1"}, {"FTPBusyRetries", "1"},
                         {"FTPRefusedRetries", "1"}, {"FTPBusyRetryDelay", "100"}, {"FTPPort", port}});
    // Only the Busy and Silent cases own a fake server; the optional ends it at the end of each
    // iteration.
    std::optional<DeadServerFixture> dead;
    switch (c.fault) {
      case Fault::NotListening: ws.Server().stop(); break;
      case Fault::BusyBeyondRetries: dead.emplace(DeadServerFixture::Mode::Busy); break;
      case Fault::NeverGreets: dead.emplace(DeadServerFixture::Mode::Silent); break;
      case Fault::NoLatest: fs::remove(ws.ServerHome() + "latest"); break;
    }
    // For a fake server the connect file is pointed at its port instead of the real server's.
    if (dead) ws.SetIniValue(Cfg(), "UPDATE-CFG", "FTPPort", std::to_string(dead->port()));
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
    ws.ClearStarted();
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    EXPECT_TRUE(ws.WaitAppStarted());
    EXPECT_EQ(ws.LocalVersion(), "1.0.0");
    EXPECT_NE(ws.ErrorLog().find(c.logged), std::string::npos) << ws.ErrorLog();
    // The failed look must not have set today's date, or the second run below would not look at
    // all.
    EXPECT_NE(ws.IniValue(Cfg(), "UPDATE-CFG", "CfgSeeFtpInThisDayDate"), today) << "a failed look counted as the day's";

    // The server is back, later the same morning.
    switch (c.fault) {
      // Each fault is undone its own way: the stopped server restarts, the deleted latest returns
      // by publishing again, and the fake-server cases point the connect file back to the real
      // port.
      case Fault::NotListening: ws.Server().restart(); break;
      case Fault::NoLatest: ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}}); break;
      default: ws.SetIniValue(Cfg(), "UPDATE-CFG", "FTPPort", port); break;
    }
    ws.ClearStarted();
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    EXPECT_TRUE(ws.WaitAppStarted());
    EXPECT_EQ(ws.LocalVersion(), "1.1.0") << ws.ErrorLog();
  }
}

// The day's look is the one that compared the versions, found nothing new or the server
// unchanged: no start after it looks again that day.
TEST_F(ClientRun, DayRuleLookThatComparedBlocksTheRestOfTheDay) {
  InstallLocally("1.0.0");
  // FTPRefusedRetries=0 keeps the client from retrying the stopped server; that failed first look
  // must not count as the day's.
  ws.WriteConnectFile({{"CfgUpdateRunAlways", "0"}, {"FTPRefusedRetries", "0"}});
  ws.Server().stop();
  ws.RunClient();
  EXPECT_FALSE(LookedAtServer());
  ws.Server().restart();
  ws.RunClient();
  EXPECT_TRUE(LookedAtServer());
  EXPECT_EQ(ws.IniValue(Cfg(), "UPDATE-CFG", "CfgSeeFtpInThisDayDate"), platform::FormatShortDate(platform::Today()));
  ForgetLook();
  // 1.1.0 appears only after the day's look, so the third run must neither look nor install it.
  ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}});
  ws.ClearStarted();
  ws.RunClient();
  EXPECT_FALSE(LookedAtServer()) << "a start after the day's look looked again";
  EXPECT_EQ(ws.LocalVersion(), "1.0.0");
  EXPECT_TRUE(ws.WaitAppStarted());
}

TEST_F(ClientRun, DayRuleWaitsForUpdateDays) {
  InstallLocally();
  // With CfgUpdateDays=3, a last update two days back is too recent (2 < 3) and the run does not
  // look; moved to three days back, the next run looks.
  const std::string twoDaysAgo = platform::FormatShortDate(platform::Today() - 2);
  const std::string threeDaysAgo = platform::FormatShortDate(platform::Today() - 3);
  ws.WriteConnectFile({{"CfgUpdateRunAlways", "0"}, {"CfgUpdateDays", "3"}, {"CfgDateLastUpdate", twoDaysAgo}});
  ws.RunClient();
  EXPECT_FALSE(LookedAtServer());
  EXPECT_TRUE(ws.WaitAppStarted());
  ws.SetIniValue(Cfg(), "UPDATE-CFG", "CfgDateLastUpdate", threeDaysAgo);
  ws.RunClient();
  EXPECT_TRUE(LookedAtServer());
}

TEST_F(ClientRun, UrgentFlagLooksRegardlessOfTheDayRule) {
  InstallLocally();
  // Today's date as the last look would block the look; CfgUrgentUpdate=1 must override it.
  ws.WriteConnectFile({{"CfgUpdateRunAlways", "0"},
                       {"CfgSeeFtpInThisDayDate", platform::FormatShortDate(platform::Today())},
                       {"CfgUrgentUpdate", "1"}});
  ws.RunClient();
  EXPECT_TRUE(LookedAtServer());
}

TEST_F(ClientRun, RunningApplicationBlocksTheUpdate) {
  InstallLocally("1.0.0");
  ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}});
  // Keep the application's executable busy, as a running program keeps it on Windows.
  platform::Process holder = platform::StartProcessArgs(
      {"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 30", ws.AppDir() + "app"});
  ASSERT_TRUE(holder.Valid());
  // Polls at most 200 times 10 ms, about 2 s, until the held script reports as in use.
  for (int i = 0; i < 200 && !platform::IsFileInUse(ws.AppDir() + "app"); ++i) platform::SleepMs(10);

  ws.WriteConnectFile({{"CfgUpdateRunAlways", "0"}});
  ws.RunClient();
  EXPECT_EQ(ws.CountWitness("msgbox.log", "QORUpdateC updater message."), 1);
  EXPECT_NE(ws.Witness("msgbox.log").find("Prosím zavrite všetky"), std::string::npos);
  EXPECT_TRUE(ws.WaitAppStarted()) << "a normal run starts the application anyway";
  EXPECT_NE(ws.ReadApp("app").find("# 1.0.0"), std::string::npos);
  // The blocked update leaves the day's date at the day before today, so a later start the same
  // day still looks.
  EXPECT_EQ(ws.IniValue(Cfg(), "UPDATE-CFG", "CfgSeeFtpInThisDayDate"),
            platform::FormatShortDate(platform::Today() - 1));

  // Urgent: two boxes, the flag stays, the application is not started.
  platform::DeleteFile(ws.MachineRoot() + "witness/msgbox.log");
  ws.ClearStarted();
  // With the urgent flag the run shows a second box, keeps the flag for the next run and does not
  // start the application.
  ws.SetIniValue(Cfg(), "UPDATE-CFG", "CfgUrgentUpdate", "1");
  ws.RunClient();
  EXPECT_EQ(ws.CountWitness("msgbox.log", "QORUpdateC updater message."), 2);
  EXPECT_FALSE(ws.AppStarted());
  EXPECT_EQ(ws.IniValue(Cfg(), "UPDATE-CFG", "CfgUrgentUpdate"), "1");
  holder.Kill();
  holder.Wait(5000);
}

TEST_F(ClientRun, ServerVersionFileInOtherLetterCaseIsFound) {
  InstallLocally("1.0.0");
  // The server's version file is then renamed to other letter case; the client must still find it
  // and install 1.1.0.
  ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}}, NoCrcList());
  const std::string dir = ws.ServerHome() + "1.1.0/update/";
  fs::rename(dir + "QORversion.ver", dir + "qorVERSION.VER");
  ws.WriteConnectFile();
  ws.RunClient();
  // Either spelling may be the one stored in the work directory, so both are accepted.
  EXPECT_TRUE(platform::FileExists(ws.AppDir() + "_$tmp$_/QORversion.ver") ||
              platform::FileExists(ws.AppDir() + "_$tmp$_/qorVERSION.VER"));
  EXPECT_NE(ws.ReadApp("app").find("# 1.1.0"), std::string::npos) << ws.ErrorLog();
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "MinorVersion"), "1")
      << "the version file must arrive too, or every run installs the version again";
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
}

TEST_F(ClientRun, SecondInstanceWaitsForTheFirst) {
  InstallLocally();
  ws.WriteConnectFile();
  // The first instance hangs on a server that answers nothing.
  ws.Server().freeze();
  platform::StartOptions o;
  o.workingDirectory = ws.AppDir();
  // The titles name the application's directory: clients of other applications do not wait.
  const std::string appDir = ws.AppDir().substr(0, ws.AppDir().size() - 1);
  platform::Process first = platform::StartProcessArgs({ws.AppDir() + "QORUpdateC", "one"}, o);
  ASSERT_TRUE(first.Valid());
  bool firstRunning = false;
  // Up to 300 polls of 10 ms, about 3 s, for the first instance's window to appear.
  for (int i = 0; i < 300 && !firstRunning; ++i) {
    firstRunning = platform::FindWindowByTitle("QORUpdateC - application updater - " + appDir);
    platform::SleepMs(10);
  }
  ASSERT_TRUE(firstRunning);
  platform::Process second = platform::StartProcessArgs({ws.AppDir() + "QORUpdateC", "two"}, o);
  bool waiting = false;
  for (int i = 0; i < 300 && !waiting; ++i) {
    waiting = platform::FindWindowByTitle("QORUpdateC - waiting for another updater - " + appDir);
    platform::SleepMs(10);
  }
  EXPECT_TRUE(waiting);
  // The second instance, showing its waiting title, must still be running 300 ms later while the
  // first hangs on the frozen server.
  EXPECT_EQ(second.Wait(300), platform::WaitResult::Timeout) << "second did not wait";
  ws.Server().thaw();
  EXPECT_EQ(first.Wait(60000), platform::WaitResult::Ended);
  EXPECT_EQ(second.Wait(60000), platform::WaitResult::Ended);
    // The second instance proceeds only after the first ends, so the last recorded start carries
    // its argument "two".
    EXPECT_EQ(ws.WaitStartedArgs("two"), "two") << "the second instance proceeded and started the application last";
}

TEST_F(ClientRun, ShortcutToTheClientDecidesTheApplicationsParameters) {
  InstallLocally();
  ws.WriteConnectFile();
  struct Case {
    std::string iconConf;
    std::string expected;
  } cases[] = {
      {"", "a b"},
      {"[{1}]\r\nLNK_TARGET=\\app\r\nLNK_PARAMS=ignored\r\n", "a b"},
      {"[{1}]\r\nLNK_TARGET=\\bin\\qorupdatec\r\nLNK_PARAMS=-from shortcut\r\n"
       "[{2}]\r\nLNK_TARGET=\\QORUpdateC\r\nLNK_PARAMS=second\r\n",
       "-from shortcut"},
      {"[{1}]\r\nLNK_TARGET=\\QORUpdateC\r\nLNK_PARAMS=\r\n", ""},
  };
  for (const auto& c : cases) {
    WriteText(ws.AppDir() + "QORIconConf.ini", c.iconConf);
    ws.ClearStarted();
    ws.RunClient({"a", "b"});
    ASSERT_TRUE(ws.WaitAppStarted()) << c.iconConf;
    EXPECT_EQ(ws.WaitStartedArgs(c.expected), c.expected) << c.iconConf;
  }
}

TEST_F(ClientRun, DashUWithAFileIsANormalRun) {
  InstallLocally();
  ws.WriteConnectFile();
  // "-u" followed by a file and a number reaches the application as ordinary arguments.
  ws.RunClient({"-u", ws.AppDir() + "app", "7"});
  ASSERT_TRUE(ws.WaitAppStarted());
  EXPECT_EQ(ws.WaitStartedArgs("-u " + ws.AppDir() + "app 7"), "-u " + ws.AppDir() + "app 7");
}

TEST(ClientTls, ConnectsWithTlsAndChecksTheCertificate) {
  // true gives a server with TLS; the first run lacks the CA file and cannot connect, so
  // QORversion.ver must not show version 1.
  Workstation ws(true);
  ws.NewInstallation({{"FTPSSLMode", "1"}});
  ws.Publish("1.0.0", {{"app", Workstation::AppScript("1.0.0")}},
             WithCfg({{"FTPSSLMode", "1"}, {"FTPSSLCAFile", "server-ca.pem"}}));
  // A certificate nobody vouches for: no connection, the application still starts.
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("ERROR: Connect to ftp server fail."), std::string::npos);
  EXPECT_EQ(ReadText(ws.AppDir() + "QORversion.ver").find("MajorVersion=1"), std::string::npos);
  // Trusted through the CA file the connect file names: the version installs.
  std::filesystem::copy_file(ws.Server().caFile(), ws.AppDir() + "server-ca.pem");
  ws.SetIniValue(ws.AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "FTPSSLCAFile", "server-ca.pem");
  ASSERT_EQ(ws.RunClient({"tls"}).exitCode, 0);
  EXPECT_NE(ReadText(ws.AppDir() + "QORversion.ver").find("MajorVersion=1"), std::string::npos) << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("tls"), "tls");
}

TEST_F(ClientRun, ScreenLogHoldsOnlyMarkedLines) {
  InstallLocally();
  ws.WriteConnectFile({{"CfgWriteScreenProgressToLog", "1"}});
  ws.RunClient();
  std::string log;
  for (auto& e : fs::directory_iterator(ws.AppDir()))
    if (e.path().filename().string().rfind("ScreenLog_", 0) == 0) log = ReadText(e.path().string());
  ASSERT_FALSE(log.empty());
  size_t lines = 0;
  for (size_t pos = 0; pos < log.size();) {
    const size_t end = log.find("\r\n", pos);
    const std::string line = log.substr(pos, end - pos);
    // Each line must hold at least 65 characters plus the 4 of the shorter mark "[OK]", and end
    // with "[OK]" or "[FAILED]".
    EXPECT_GE(line.size(), 65u + 4) << line;
    EXPECT_TRUE(line.ends_with("[OK]") || line.ends_with("[FAILED]")) << line;
    pos = end + 2;
    ++lines;
  }
  // More than ten marked lines are expected from an ordinary run.
  EXPECT_GT(lines, 10u);
}

}  // namespace
}  // namespace qor::test
