// Both hosts as real processes: each test owns a machine root (registry, windows, services,
// witness logs) and an application directory holding a copy of the program, as deployed.
// Built for Windows too: there the registry, the windows and the service control manager are
// the system's (Wine's), shared by the whole machine, so these cases run one at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/crypt_pass.h"
#include "common/ini.h"
#include "console/core/urgent_sender.h"
#include "listener/background.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "tests/fixtures/servers.h"
#include "tests/listener/urgent_test_util.h"
#include "tests/wine/pe_image.h"

namespace qor::test {
namespace {

constexpr const char* kGuid = "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}";
constexpr const char* kServiceName = "ABCDEFABCDEFABCD";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void SetEnv(const std::string& name, const std::string& value) {
  ASSERT_TRUE(platform::SetEnvironmentValue(name, value)) << name;
}

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

#ifdef _WIN32
// The session's end as Windows delivers it at logoff: sent, the answer awaited.
bool SendEndSession(int window, bool ending) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(reinterpret_cast<HWND>(static_cast<INT_PTR>(window)), WM_ENDSESSION, ending, 0,
                             SMTO_ABORTIFHUNG, 5000, &answer) != 0;
}
#endif

class ListenerHost : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("qor-listener-root-");
    app_ = MakeTempDir("qor-listener-app-");
    ASSERT_FALSE(root_.empty());
    ASSERT_FALSE(app_.empty());
    SetEnv("QOR_PLATFORM_ROOT", root_);
    SetEnv("QOR_OS", "");
    ClearListenerRunValues();
    net_ = LoopbackNet();
    workstation_ = net_ + "2";
    console_ = net_ + "1";
    SetEnv("QOR_URGENT_BIND", workstation_);
    port_ = FreePort(workstation_);
    for (const char* program : {"QORUpdateN", "QORUpdateNsvr"})
      ASSERT_TRUE(platform::CopyFile(std::string(QOR_BIN_DIR) + "/" + platform::ExeName(program), Program(program), true));
  }
  void TearDown() override {
    // Nothing of this test may outlive it.
    for (int window : platform::FindWindowsByClass(kGuid)) platform::PostMessage(window, listener::kWmStopListener);
    WaitUntil([] { return platform::FindWindowsByClass(kGuid).empty(); }, 5000);
    if (platform::QueryServiceState(kServiceName) == platform::kServiceRunning)
      platform::StopService(kServiceName);
    WaitUntil([] { return platform::QueryServiceState(kServiceName) != platform::kServiceRunning; }, 5000);
    // The registry and the services are the machine's own on Windows: leave them as found.
    if (platform::IsServiceInstalled(kServiceName)) {
      WaitUntil([] { return platform::QueryServiceState(kServiceName) == platform::kServiceStopped; }, 5000);
      platform::DeleteService(kServiceName);
    }
    ClearListenerRunValues();
    SetEnv("QOR_URGENT_BIND", "");
    SetEnv("QOR_OS", "");
    // A service may still be writing its last status: try again until the tree is gone.
    for (const std::string& dir : {app_, root_}) {
      std::error_code ec;
      for (int i = 0; i < 50 && std::filesystem::exists(dir); ++i) {
        std::filesystem::remove_all(dir, ec);
        if (ec) platform::SleepMs(20);
      }
    }
  }

  void WriteConnectFile(const std::string& guid = kGuid, const std::string& more = "") {
    std::ofstream(app_ + "UpdateConnect.ini", std::ios::binary)
        << "[UPDATE-CFG]\r\nCfgUpdateNPort=" << port_ << "\r\nCfgUrgentSeverGUID=" << guid << "\r\n" << more;
  }
  std::string Program(const char* name) const { return app_ + platform::ExeName(name); }
  platform::Process Start(const char* program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{Program(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::StartProcessArgs(argv);
  }
  int Run(const char* program, const std::vector<std::string>& args) {
    platform::Process p = Start(program, args);
    if (!p.Valid() || p.Wait(15000) != platform::WaitResult::Ended) return -1;
    return p.ExitCode();
  }
  std::string Witness(const std::string& file) const { return ReadFile(root_ + "witness/" + file); }
  std::string Flag() const { return IniFile(app_ + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgUrgentUpdate", ""); }
  std::vector<platform::RegValue> RunValues() const {
    return platform::RegEnumValues(platform::RegRoot::CurrentUser, listener::kRunKey);
  }
  std::string OwnRunData() const {
    std::string path = platform::FilePath(Program("QORUpdateN"));
    for (auto& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path + " /start";
  }
  // The listener accepts connections (an empty one asks for nothing).
  bool WaitListening() {
    return WaitUntil([&] { return SendText(console_, workstation_, port_, ""); });
  }
  // Sends request 'number' and returns the answer text ("" when none came).
  std::string Ask(int number) {
    AnswerRecorder console(console_, port_);
    if (!SendText(console_, workstation_, port_, std::to_string(number) + " URGENT-WRITE")) return "";
    const auto answers = console.WaitFor(1);
    return answers.empty() ? "" : answers[0].text;
  }

  std::string root_, app_, net_, workstation_, console_;
  int port_ = 0;
};

// --- QORUpdateN ------------------------------------------------------------------------

TEST_F(ListenerHost, BackgroundWithoutConnectFileShowsTheBoxAndEnds) {
  EXPECT_EQ(Run("QORUpdateN", {"/start"}), 0);
  const std::string boxes = Witness("msgbox.log");
  EXPECT_NE(boxes.find("QOUpdateN server socket"), std::string::npos);
  EXPECT_NE(boxes.find("Cannot locate config file."), std::string::npos);
  EXPECT_TRUE(RunValues().empty());
}

TEST_F(ListenerHost, BackgroundUsageBoxForOtherParameters) {
  WriteConnectFile();
  EXPECT_EQ(Run("QORUpdateN", {}), 0);
  EXPECT_EQ(Run("QORUpdateN", {"/help"}), 0);
  const std::string boxes = Witness("msgbox.log");
  EXPECT_EQ(Count(boxes, "Program QORUpdateN ver. 3.02\\rWrite info to registry: QORUpdateN.exe /reg\\r"
                         "Delete registry key   : QORUPdateN.exe /unreg\\r"), 2);
  EXPECT_TRUE(RunValues().empty());
}

TEST_F(ListenerHost, BackgroundStartsOnceListensAndEndsOnUnreg) {
  WriteConnectFile();
  platform::Process first = Start("QORUpdateN", {"/start"});
  ASSERT_TRUE(WaitUntil([] { return !platform::FindWindowsByClass(kGuid).empty(); }));
  ASSERT_TRUE(WaitListening());
  // Its Run value, in lower case, numbered 1.
  auto values = RunValues();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "QORUpdateNServerSocket1");
  EXPECT_EQ(values[0].text, OwnRunData());

  // A second start (any letter case) finds the window and ends silently.
  EXPECT_EQ(Run("QORUpdateN", {"/START"}), 0);
  EXPECT_EQ(RunValues().size(), 1u);
  EXPECT_EQ(platform::FindWindowsByClass(kGuid).size(), 1u);
  EXPECT_EQ(Witness("msgbox.log"), "");

  EXPECT_EQ(Ask(5), "5 URGENT-OK");
  EXPECT_EQ(Flag(), "1");

  EXPECT_EQ(Run("QORUpdateN", {"/unreg"}), 0);
  EXPECT_EQ(first.Wait(5000), platform::WaitResult::Ended);
  EXPECT_TRUE(RunValues().empty());
  EXPECT_TRUE(platform::FindWindowsByClass(kGuid).empty());
}

TEST_F(ListenerHost, BackgroundEndsOnTheStopMessageAndOnSessionEnd) {
  WriteConnectFile();
  for (unsigned message : {listener::kWmStopListener, 0x0016u}) {
    platform::Process p = Start("QORUpdateN", {"/start"});
    std::vector<int> windows;
    ASSERT_TRUE(WaitUntil([&] { return !(windows = platform::FindWindowsByClass(kGuid)).empty(); }));
#ifdef _WIN32
    if (message == 0x0016u) {
      // A session that goes on is no end; then the real one.
      ASSERT_TRUE(SendEndSession(windows[0], false));
      EXPECT_EQ(p.Wait(300), platform::WaitResult::Timeout);
      ASSERT_TRUE(SendEndSession(windows[0], true));
    } else
#endif
      ASSERT_TRUE(platform::PostMessage(windows[0], message));
    EXPECT_EQ(p.Wait(5000), platform::WaitResult::Ended) << message;
    // The port is free again.
    EXPECT_NO_THROW(FreePort(workstation_));
  }
}

#ifdef _WIN32
// Started from the Run key at every logon: the background program opens no console window;
// the service has none to open.
TEST_F(ListenerHost, BackgroundProgramOpensNoConsoleWindow) {
  EXPECT_EQ(PeSubsystem(Program("QORUpdateN")), kSubsystemWindowsGui);
}
#endif

TEST_F(ListenerHost, BackgroundRegNumbersAfterOtherPrograms) {
  WriteConnectFile();
  using platform::RegRoot;
  // Another application's listener holds number 1, and an unrelated program a marker name
  // with number 2 (that would be the computed one).
  ASSERT_TRUE(platform::RegWriteString(RegRoot::CurrentUser, listener::kRunKey, "QORUpdateNServerSocket1",
                                       "c:\\other\\qorupdaten.exe /start"));
  ASSERT_TRUE(platform::RegWriteString(RegRoot::CurrentUser, listener::kRunKey, "QORUpdateNServerSocket2",
                                       "c:\\third\\qorupdaten.exe /start"));
  EXPECT_EQ(Run("QORUpdateN", {"/reg"}), 0);
  auto values = RunValues();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].text, "c:\\other\\qorupdaten.exe /start");
  EXPECT_EQ(values[1].text, "c:\\third\\qorupdaten.exe /start");
  EXPECT_EQ(values[2].name, "QORUpdateNServerSocket3");
  EXPECT_EQ(values[2].text, OwnRunData());
  // Registered already: nothing new, no message.
  EXPECT_EQ(Run("QORUpdateN", {"/Reg"}), 0);
  EXPECT_EQ(RunValues().size(), 3u);
  EXPECT_EQ(Witness("msgbox.log"), "");
  // "/unreg" removes only its own value.
  EXPECT_EQ(Run("QORUpdateN", {"/unreg"}), 0);
  values = RunValues();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].name, "QORUpdateNServerSocket2");
}

// Another application's listener whose path holds this one's as text is another program:
// "/reg" writes a value of its own beside it, and "/unreg" deletes only its own.
TEST_F(ListenerHost, BackgroundRunValueIsItsOwnOnlyForTheSameProgram) {
  WriteConnectFile();
  const std::string own = OwnRunData().substr(0, OwnRunData().size() - std::string(" /start").size());
  const std::vector<std::string> others = {
      own + ".old" + own.substr(own.rfind('\\')),  // a directory named after this program
#ifndef _WIN32
      "\\srv" + own,  // the same tree below another directory: /srv/opt/app beside /opt/app
#endif
  };
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    for (const auto& v : RunValues()) platform::RegDeleteValue(platform::RegRoot::CurrentUser, listener::kRunKey, v.name);
    ASSERT_TRUE(platform::RegWriteString(platform::RegRoot::CurrentUser, listener::kRunKey, "QORUpdateNServerSocket1",
                                         other + " /start"));
    EXPECT_EQ(Run("QORUpdateN", {"/reg"}), 0);
    auto values = RunValues();
    ASSERT_EQ(values.size(), 2u) << "the other program's value was taken for this one's";
    EXPECT_EQ(values[1].text, OwnRunData());
    EXPECT_EQ(Run("QORUpdateN", {"/unreg"}), 0);
    values = RunValues();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].text, other + " /start") << "\"/unreg\" deleted the other program's value";
  }
}

// --- both hosts and the console ------------------------------------------------------

// The console's urgent sender (the urgent command's code) asks each host as it asks a
// workstation: the host answers, marks the connect file, and ends cleanly when told to.
TEST_F(ListenerHost, ConsoleSenderReachesEachHostWhichThenEndsCleanly) {
  WriteConnectFile(kGuid, "CfgUrgentUpdate=0\r\n");
  struct Host {
    const char* name;
    std::function<void()> start;
    std::function<void()> stop;
  };
  platform::Process background;
  const std::vector<Host> hosts = {
      {"QORUpdateN",
       [&] {
         background = Start("QORUpdateN", {"/start"});
         ASSERT_TRUE(WaitUntil([] { return !platform::FindWindowsByClass(kGuid).empty(); }));
       },
       [&] {
         EXPECT_EQ(Run("QORUpdateN", {"/unreg"}), 0);
         EXPECT_EQ(background.Wait(5000), platform::WaitResult::Ended);
         EXPECT_EQ(background.ExitCode(), 0);
         EXPECT_TRUE(platform::FindWindowsByClass(kGuid).empty());
         EXPECT_TRUE(RunValues().empty());
       }},
      {"QORUpdateNsvr",
       [&] {
         ASSERT_EQ(Run("QORUpdateNsvr", {"/INSTALL", "/SILENT"}), 0);
         ASSERT_TRUE(platform::StartService(kServiceName));
         ASSERT_TRUE(WaitUntil([] { return platform::QueryServiceState(kServiceName) == platform::kServiceRunning; }));
       },
       [&] {
         ASSERT_TRUE(platform::StopService(kServiceName));
         EXPECT_TRUE(WaitUntil([] { return platform::QueryServiceState(kServiceName) == platform::kServiceStopped; }));
         EXPECT_TRUE(WaitUntil([&] { return Count(Witness("eventlog.log"), "QORUpdateNsvr urgent tcp server stoped.") == 1; }))
             << Witness("eventlog.log");
         EXPECT_EQ(Run("QORUpdateNsvr", {"/UNINSTALL", "/SILENT"}), 0);
         EXPECT_FALSE(platform::IsServiceInstalled(kServiceName));
       }},
  };
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.name);
    IniFile(app_ + "UpdateConnect.ini").WriteString("UPDATE-CFG", "CfgUrgentUpdate", "0");
    host.start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitListening());
    console::UrgentSettings settings;
    settings.port = port_;
    settings.bindAddress = console_;
    settings.timeoutMs = 5000;
    settings.endAfterMs = 30000;
    settings.logPath = root_ + "urgentupdate.log";
    console::TUrgentUpdate sender(settings, {workstation_});
    EXPECT_TRUE(sender.Execute()) << sender.LastError().text();
    EXPECT_EQ(sender.Passed(), std::vector<std::string>{workstation_});
    EXPECT_EQ(Flag(), "1");
    host.stop();
    // The port is closed: nobody answers any more.
    EXPECT_FALSE(SendText(console_, workstation_, port_, ""));
    EXPECT_EQ(ReadFile(app_ + "QORErrorN.log"), "");
  }
  EXPECT_EQ(Witness("msgbox.log"), "");
}

// --- QORUpdateNsvr -----------------------------------------------------------------------

TEST_F(ListenerHost, ServiceInstallRunAnswerAndUninstall) {
  WriteConnectFile();
  EXPECT_EQ(Run("QORUpdateNsvr", {"/INSTALL", "/SILENT"}), 0);
  ASSERT_TRUE(platform::IsServiceInstalled(kServiceName));
  const std::string key = std::string("SYSTEM\\CurrentControlSet\\Services\\") + kServiceName;
  using platform::RegRoot;
  EXPECT_EQ(platform::RegReadString(RegRoot::LocalMachine, key, "DisplayName").value_or(""),
            std::string("QORUpdateNsvr urgent tcp server - ") + kGuid);
  EXPECT_EQ(platform::RegReadString(RegRoot::LocalMachine, key, "Description").value_or(""),
            "Support for urgent update.");
  EXPECT_EQ(platform::RegReadDword(RegRoot::LocalMachine, key, "Start").value_or(0), 2u);
  EXPECT_EQ(Count(Witness("eventlog.log"), "QORUpdateNsvr urgent tcp server is successfuly installed."), 1);
  EXPECT_EQ(Witness("msgbox.log"), "");
  EXPECT_EQ(Witness("firewall.log"), "");  // not XP SP2: the firewall is not touched

  ASSERT_TRUE(platform::StartService(kServiceName));
  ASSERT_TRUE(WaitUntil([] { return platform::QueryServiceState(kServiceName) == platform::kServiceRunning; }));
  EXPECT_EQ(Ask(5), "5 URGENT-OK");
  EXPECT_EQ(Flag(), "1");
  ASSERT_TRUE(WaitUntil([&] { return Count(Witness("eventlog.log"), "-send OK- URGENT-OK") > 0; }));
  EXPECT_EQ(Count(Witness("eventlog.log"), "QORUpdateNsvr urgent tcp server -send OK- URGENT-OK"), 1);
  EXPECT_EQ(Count(Witness("eventlog.log"), "QORUpdateNsvr urgent tcp server started."), 1);

  // Removing a running service stops it first.
  EXPECT_EQ(Run("QORUpdateNsvr", {"/UNINSTALL", "/SILENT"}), 0);
  EXPECT_FALSE(platform::IsServiceInstalled(kServiceName));
  EXPECT_EQ(Count(Witness("eventlog.log"), "QORUpdateNsvr urgent tcp server stoped."), 1);
  EXPECT_EQ(Count(Witness("eventlog.log"), "QORUpdateNsvr urgent tcp server is successfuly uninstalled."), 1);
  EXPECT_TRUE(SendText(console_, workstation_, port_, "") == false);  // the port is closed
}

TEST_F(ListenerHost, ServiceFailReplyIsAnErrorEvent) {
  WriteConnectFile();
  ASSERT_EQ(Run("QORUpdateNsvr", {"/INSTALL", "/SILENT"}), 0);
  ASSERT_TRUE(platform::SetFileAttributes(app_ + "UpdateConnect.ini", platform::kAttrReadOnly));
  ASSERT_TRUE(platform::StartService(kServiceName));
  ASSERT_TRUE(WaitUntil([] { return platform::QueryServiceState(kServiceName) == platform::kServiceRunning; }));
  EXPECT_EQ(Ask(8), "8 URGENT-FAIL");
  ASSERT_TRUE(WaitUntil([&] { return Count(Witness("eventlog.log"), "-send ERROR- URGENT-FAIL") > 0; }));
  EXPECT_NE(Witness("eventlog.log").find("\terror\tQORUpdateNsvr urgent tcp server -send ERROR- URGENT-FAIL"),
            std::string::npos);
  // A failed flag write goes to the log file only.
  EXPECT_NE(ReadFile(app_ + "QORErrorN.log").find("ERROR: TUpdateNowObject.WriteUrgentUpdate - "), std::string::npos);
  EXPECT_EQ(Count(Witness("eventlog.log"), "WriteUrgentUpdate"), 0);
  platform::SetFileAttributes(app_ + "UpdateConnect.ini", 0);
}

// The listener programs load the mail library only when they mail: the mail still goes out.
TEST_F(ListenerHost, ServiceMailsItsLogWhenAskedTo) {
  SmtpServerFixture smtp;
  smtp.start(MakeTempDir("qor-listener-mail-"), true);
  WriteConnectFile(kGuid, "LOGSmtpServer=" + smtp.hostPort() + "\r\nLOGSendLogToMail=1\r\nFTPSendLog=admin@example" +
                              "\r\nLOGSPALogin=" + smtp.user() + "\r\nLOGSPAPassword=" + CryptPass(smtp.password()) +
                              "\r\nLOGSmtpPlainLogin=1\r\n");
  ASSERT_EQ(Run("QORUpdateNsvr", {"/INSTALL", "/SILENT"}), 0);
  ASSERT_TRUE(platform::SetFileAttributes(app_ + "UpdateConnect.ini", platform::kAttrReadOnly));
  ASSERT_TRUE(platform::StartService(kServiceName));
  ASSERT_TRUE(WaitUntil([] { return platform::QueryServiceState(kServiceName) == platform::kServiceRunning; }));
  EXPECT_EQ(Ask(9), "9 URGENT-FAIL");
  const auto mails = smtp.waitForMessages(1);
  ASSERT_EQ(mails.size(), 1u) << ReadFile(app_ + "QORErrorN.log");
  EXPECT_NE(mails[0].find("X-Envelope-To: admin@example"), std::string::npos) << mails[0];
  EXPECT_NE(mails[0].find("WriteUrgentUpdate"), std::string::npos) << mails[0];
  platform::SetFileAttributes(app_ + "UpdateConnect.ini", 0);
}

#ifndef _WIN32
TEST_F(ListenerHost, ServiceOpensTheFirewallPortOnXpSp2Once) {
  SetEnv("QOR_OS", "nt:5.1.2600:Service Pack 2");
  WriteConnectFile();
  ASSERT_EQ(Run("QORUpdateNsvr", {"/INSTALL", "/SILENT"}), 0);
  EXPECT_TRUE(platform::FirewallPortAllowed("urgent_update_Orvane-KIPPO", port_));
  ASSERT_TRUE(platform::StartService(kServiceName));
  ASSERT_TRUE(WaitUntil([] { return platform::QueryServiceState(kServiceName) == platform::kServiceRunning; }));
  // The running service tested the port again and found it allowed: no second exception.
  const std::string opened = "open\t" + std::to_string(port_) + "\tTCP\turgent_update_Orvane-KIPPO";
  EXPECT_EQ(Count(Witness("firewall.log"), opened), 1);
  EXPECT_EQ(Run("QORUpdateNsvr", {"/UNINSTALL", "/SILENT"}), 0);
  EXPECT_FALSE(platform::FirewallPortAllowed("urgent_update_Orvane-KIPPO", port_));
  EXPECT_EQ(Count(Witness("firewall.log"), "close\t" + std::to_string(port_)), 1);

  // Service Pack 3 is no XP SP2: nothing is opened.
  SetEnv("QOR_OS", "nt:5.1.2600:Service Pack 3");
  ASSERT_EQ(Run("QORUpdateNsvr", {"/INSTALL", "/SILENT"}), 0);
  EXPECT_EQ(Count(Witness("firewall.log"), opened), 1);
  EXPECT_EQ(Run("QORUpdateNsvr", {"/UNINSTALL", "/SILENT"}), 0);
}

#endif

TEST_F(ListenerHost, ServiceWithoutIdentifierIsNotInstalled) {
  WriteConnectFile("");
  EXPECT_NE(Run("QORUpdateNsvr", {"/INSTALL", "/SILENT"}), 0);
  for (const std::string& service : platform::ListServices(true))
    EXPECT_EQ(service.find("QORUpdateNsvr"), std::string::npos) << service;
  EXPECT_NE(Witness("eventlog.log").find("QORUpdateNsvr urgent tcp server - error loading GUID"), std::string::npos);
  EXPECT_NE(ReadFile(app_ + "QORErrorN.log").find("QORUpdateNsvr urgent tcp server - error loading GUID"),
            std::string::npos);
  EXPECT_EQ(Witness("msgbox.log"), "");  // silent
  std::filesystem::remove(app_ + "UpdateConnect.ini");
  EXPECT_NE(Run("QORUpdateNsvr", {"/INSTALL"}), 0);
  EXPECT_NE(Witness("eventlog.log").find("QORUpdateNsvr urgent tcp server - Cannot locate config file."),
            std::string::npos);
  EXPECT_NE(Witness("msgbox.log"), "");  // not silent: the failure is shown
}

}  // namespace
}  // namespace qor::test
