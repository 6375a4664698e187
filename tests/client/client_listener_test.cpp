// The client installs, starts and removes the urgent listener: the service on the NT family,
// the background program on 9x; the version brings the listener programs as ordinary files.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "console/core/urgent_sender.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/top_windows.h"
#include "tests/client/workstation.h"
#include "tests/listener/urgent_test_util.h"

namespace qor::test {
namespace {

// Tests find running background listeners by this window class, and the same value goes into the
// published config as CfgUrgentSeverGUID.
constexpr const char* kGuid = "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}";
// The tests query, stop and check the NT service under this exact name, so the client must install
// it under this name.
constexpr const char* kService = "ABCDEFABCDEFABCD";

// Both program names pass through platform::ExeName, so Publish, the file checks and the process
// starts all use the same spelling.
std::string Nsvr() { return platform::ExeName("QORUpdateNsvr"); }
std::string Background() { return platform::ExeName("QORUpdateN"); }

class ClientListener : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listener side always uses the address ending in 2 and the console side the one ending in
    // 1. The port is taken free on the listener address and written into keys_, so the published
    // config tells the listener where to bind.
    net_ = LoopbackNet();
    SetTestEnv("QOR_URGENT_BIND", net_ + "2");
    port_ = FreePort(net_ + "2");
    // DontUseUrgentServer "0" switches the listener on; tests copy keys_ and set it to "1" to
    // exercise removal.
    keys_ = {{"CfgUrgentSeverGUID", kGuid}, {"CfgUpdateNPort", std::to_string(port_)}, {"DontUseUrgentServer", "0"}};
  }
  void TearDown() override {
    // TearDown runs even after a failed ASSERT. It stops the service, asks each listener window to
    // end, then waits up to 5000 ms so the next test's port and window lookups start empty.
    if (platform::QueryServiceState(kService) == platform::kServiceRunning) platform::StopService(kService);
    for (int w : platform::FindWindowsByClass(kGuid)) platform::PostMessage(w, 1029);
    WaitUntil([] { return platform::QueryServiceState(kService) != platform::kServiceRunning &&
                          platform::FindWindowsByClass(kGuid).empty(); }, 5000);
    // The environment is reset only after the wait, so nothing still running sees a half-cleared
    // setup.
    SetTestEnv("QOR_URGENT_BIND", "");
    SetTestEnv("QOR_OS", "");
    // Leftover Run values would break the 9x test's check for exactly one registration.
    ClearListenerRunValues();
  }
  std::string Ask(int n) {
    // The recorder must listen on the console address before the request goes out, or the answer
    // could arrive with nobody receiving it.
    AnswerRecorder console(net_ + "1", port_);
    // For example, Ask(5) sends "5 URGENT-WRITE" and expects "5 URGENT-OK". A failed send and a
    // missing answer both yield "", so EXPECT_EQ reports a mismatch instead of indexing an empty
    // vector.
    if (!SendText(net_ + "1", net_ + "2", port_, std::to_string(n) + " URGENT-WRITE")) return "";
    const auto a = console.WaitFor(1);
    return a.empty() ? "" : a[0].text;
  }
  std::string net_;
  int port_ = 0;
  std::map<std::string, std::string> keys_;
};

TEST_F(ClientListener, NtInstallsAndStartsTheServiceAndRemovesItWhenSwitchedOff) {
  Workstation ws;
  ws.NewInstallation(keys_);
  ws.Publish("1.0.0", {{AppName(), Workstation::AppScript("v1")}, {Nsvr(), BuiltProgram(Nsvr())}},
             WithCfg(keys_));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_TRUE(platform::IsServiceInstalled(kService)) << ws.ErrorLog();
  // Installation and running are checked apart: the service may start after the client has exited,
  // so this polls.
  ASSERT_TRUE(WaitUntil([] { return platform::QueryServiceState(kService) == platform::kServiceRunning; }));
  EXPECT_EQ(Ask(5), "5 URGENT-OK");

  // A copy keeps keys_ intact; publishing 1.0.1 makes the client apply the changed config.
  auto off = keys_;
  off["DontUseUrgentServer"] = "1";
  ws.Publish("1.0.1", {{AppName(), Workstation::AppScript("v2")}, {Nsvr(), BuiltProgram(Nsvr())}},
             WithCfg(off));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_FALSE(platform::IsServiceInstalled(kService)) << ws.ErrorLog();
  // Switching off also deletes the service program from the application directory.
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + Nsvr()));
}

#ifndef _WIN32
TEST_F(ClientListener, NineXStartsTheBackgroundProgramAndRemovesItWhenSwitchedOff) {
  // QOR_OS must be set before the client runs so it takes the 9x path.
  SetTestEnv("QOR_OS", "9x:4.10.2222:A");
  Workstation ws;
  ws.NewInstallation(keys_);
  ws.Publish("1.0.0", {{AppName(), Workstation::AppScript("v1")}, {Background(), BuiltProgram(Background())}},
             WithCfg(keys_));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_TRUE(WaitUntil([] { return !platform::FindWindowsByClass(kGuid).empty(); })) << ws.ErrorLog();
  // The window can appear before the socket is bound. Polling with an empty send until the
  // connection succeeds keeps Ask from racing the listener.
  ASSERT_TRUE(WaitUntil([&] { return SendText(net_ + "1", net_ + "2", port_, ""); }));
  EXPECT_EQ(Ask(7), "7 URGENT-OK");
  EXPECT_EQ(platform::RegEnumValues(platform::RegRoot::CurrentUser,
                                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run").size(), 1u);

  auto off = keys_;
  off["DontUseUrgentServer"] = "1";
  ws.Publish("1.0.1", {{AppName(), Workstation::AppScript("v2")}, {Background(), BuiltProgram(Background())}},
             WithCfg(off));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_TRUE(WaitUntil([] { return platform::FindWindowsByClass(kGuid).empty(); }));
  EXPECT_TRUE(platform::RegEnumValues(platform::RegRoot::CurrentUser,
                                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run").empty());
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + Background()));
}

// The background program runs on after the client: it must not hold the client's output, or
// whatever reads it ("QORUpdateC | tail -n 1") waits for the listener's end.
TEST_F(ClientListener, NineXBackgroundProgramDoesNotHoldTheClientsOutput) {
  SetTestEnv("QOR_OS", "9x:4.10.2222:A");
  Workstation ws;
  ws.NewInstallation(keys_);
  ws.Publish("1.0.0", {{AppName(), Workstation::AppScript("v1")}, {Background(), BuiltProgram(Background())}},
             WithCfg(keys_));
  const std::string last = ws.Root() + "last.txt";
  platform::StartOptions o;
  o.workingDirectory = ws.AppDir();
  // tail ends only when every writer has closed the pipe, so a listener that inherited the
  // client's output would keep the pipeline open.
  platform::Process pipeline = platform::StartProcessArgs(
      {"/bin/sh", "-c", "\"$0\" | tail -n 1 > \"$1\"", ws.AppDir() + "QORUpdateC", last}, o);
  const platform::WaitResult ended = pipeline.Wait(60000);
  // Sampled before the cleanup below, which ends the listener.
  const bool listening = !platform::FindWindowsByClass(kGuid).empty();
  // On timeout the listener is told to end and the pipeline gets 10 s more, so no child outlives
  // the test before the assertion fails.
  if (ended != platform::WaitResult::Ended) {
    for (int w : platform::FindWindowsByClass(kGuid)) platform::PostMessage(w, 1029);
    pipeline.Wait(10000);
  }
  ASSERT_EQ(ended, platform::WaitResult::Ended) << "the pipeline waited for the listener";
  EXPECT_TRUE(listening) << ws.ErrorLog();
  // rfind with position 0 tests that the last line begins with this text.
  EXPECT_EQ(ReadText(last).rfind("Installed 1.0.0 (was 0.0.0)", 0), 0u) << ReadText(last);
}

// Two applications whose directories nest as text: one inside the other, or the same tree
// below another directory. Neither takes the other's Run value for its own: switching the
// listener off in one leaves the other's registration alone.
TEST_F(ClientListener, NineXListenerOffLeavesAnotherApplicationsRunValue) {
  SetTestEnv("QOR_OS", "9x:4.10.2222:A");
  Workstation ws;
  auto off = keys_;
  off["DontUseUrgentServer"] = "1";
  ws.NewInstallation(off);
  ws.Publish("1.0.0", {{AppName(), Workstation::AppScript("v1")}, {Background(), BuiltProgram(Background())}},
             WithCfg(off));
  std::string own = platform::FilePath(ws.AppDir() + Background());
  for (auto& c : own) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // For example, own "c:\app\x" gives ownDir "c:\app\". The others are then "c:\app\tools\x
  // /start" (nested) and "\srvc:\app\x /start" (same tree below another directory).
  const std::string ownDir = own.substr(0, own.rfind('\\') + 1);
  const std::vector<std::string> others = {ownDir + "tools\\" + Background() + " /start", "\\srv" + own + " /start"};
  for (std::size_t i = 0; i < others.size(); ++i)
    ASSERT_TRUE(platform::RegWriteString(platform::RegRoot::CurrentUser, listener::kRunKey,
                                         "QORUpdateNServerSocket" + std::to_string(i + 1), others[i]));
  const std::string out = ws.Root() + "out.txt";
  ws.CaptureOutput(out);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
  std::vector<std::string> kept;
  // The values are compared in order with others: neither may be removed or rewritten.
  for (const auto& v : platform::RegEnumValues(platform::RegRoot::CurrentUser, listener::kRunKey)) kept.push_back(v.text);
  EXPECT_EQ(kept, others);
  EXPECT_EQ(ReadText(out).find("UNINSTALLING URGENT SERVER"), std::string::npos)
      << "this application's listener was never registered";
}
#endif

TEST_F(ClientListener, UrgentRequestUpdatesAtTheNextRunDespiteTheDayRule) {
  auto keys = keys_;
  // With RunAlways off and a 77-day interval, the second client run skips the new version.
  keys["CfgUpdateRunAlways"] = "0";
  keys["CfgUpdateDays"] = "77";
  Workstation ws;
  ws.NewInstallation(keys);
  ws.Publish("1.0.0", {{AppName(), Workstation::AppScript("v1")}, {Nsvr(), BuiltProgram(Nsvr())}},
             WithCfg(keys));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_TRUE(WaitUntil([] { return platform::QueryServiceState(kService) == platform::kServiceRunning; }));
  ws.Publish("1.0.1", {{AppName(), Workstation::AppScript("v2")}, {Nsvr(), BuiltProgram(Nsvr())}},
             WithCfg(keys));
  // Not today: the day rule keeps the installed version.
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ReadApp(AppName()).find("v1"), std::string::npos);

  console::UrgentSettings s;
  s.port = port_;
  s.bindAddress = net_ + "1";
  s.timeoutMs = 2000;
  s.logPath = ws.Root() + "urgentupdate.log";
  // TUrgentUpdate plays the console: it sends from address 1 to the listener on address 2 with a
  // 2000 ms timeout.
  console::TUrgentUpdate run(s, {net_ + "2"});
  ASSERT_TRUE(run.Execute());
  // The listener records the request in the ini. The next client run updates despite the day rule
  // and resets the flag to "0".
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "CfgUrgentUpdate"), "1");

  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ReadApp(AppName()).find("v2"), std::string::npos) << ws.ErrorLog();
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "CfgUrgentUpdate"), "0");
}

TEST_F(ClientListener, NtUpdateStopsAndDeletesAStrayBackgroundListener) {
  Workstation ws;
  ws.NewInstallation(keys_);
  // The stray program is copied in by hand and never published, so only the client's cleanup can
  // stop and delete it.
  ASSERT_TRUE(platform::CopyFile(std::string(QOR_BIN_DIR) + "/" + Background(), ws.AppDir() + Background(), true));
  platform::Process stray = platform::StartProcessArgs({ws.AppDir() + Background(), "/start"});
  // The test waits for the window so the stray is surely running when the client starts.
  ASSERT_TRUE(WaitUntil([] { return !platform::FindWindowsByClass(kGuid).empty(); }));
  ws.Publish("1.0.0", {{AppName(), Workstation::AppScript("v1")}}, WithCfg(keys_));
  ASSERT_EQ(ws.RunClient().exitCode, 0) << ws.ErrorLog();
  EXPECT_EQ(stray.Wait(5000), platform::WaitResult::Ended);
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + Background()));
}

}  // namespace
}  // namespace qor::test
