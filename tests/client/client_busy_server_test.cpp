// The client in the morning rush: a server at its limit (421) or a port that refuses is tried
// again after a random wait, within bounds the connect file sets; a server that greets late is
// waited for; a server that never lets the client in costs the application's start no more
// than the bounds, and the log says why.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "common/ftp_session.h"
#include "platform/files.h"
#include "platform/process.h"
#include "workstation.h"

namespace qor::test {
namespace {

const char* const kRetryLine = "TUpdate.Create - Retry ";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The waits the retry lines of a log name, in milliseconds.
std::vector<int> RetryDelays(const std::string& log) {
  std::vector<int> delays;
  const std::regex line(R"(TUpdate\.Create - Retry (\d+) of (\d+) in (\d+) ms: )");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    delays.push_back(std::stoi((*it)[3]));
  return delays;
}

std::map<std::string, std::string> Files(const std::string& v) {
  return {{"app", Workstation::AppScript(v)}, {"data/a.txt", "a of " + v + "\n"}};
}

// Polls the client's error log until it holds text (bounded).
bool WaitForLog(const Workstation& ws, const std::string& text, int timeoutMs = 30000) {
  const long long until = platform::TickCountMs() + timeoutMs;
  while (platform::TickCountMs() < until) {
    if (ws.ErrorLog().find(text) != std::string::npos) return true;
    platform::SleepMs(50);
  }
  return false;
}

// The server's only slot taken by another session: the client is turned away with 421 and
// waits, and gets in once the slot is free.
TEST(ClientBusyServer, FullServerIsTriedAgainUntilASlotFrees) {
  struct Case {
    const char* name;
    const char* variable;
    const char* limit;
  } cases[] = {
      // pyftpdlib counts its listening socket among the connections.
      {"max_cons", "QOR_TEST_FTP_MAX_CONS", "2"},
      {"max_cons_per_ip", "QOR_TEST_FTP_MAX_CONS_PER_IP", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTestEnv(c.variable, c.limit);
    Workstation ws;
    SetTestEnv(c.variable, "");
    ws.NewInstallation({{"FTPBusyRetries", "100"}, {"FTPBusyWaitMax", "60"}, {"FTPBusyRetryDelay", "500"}});
    ws.Publish("1.0.0", Files("1.0.0"));

    auto holder = std::make_unique<FtpSession>();
    holder->Connect(ws.Server().options());
    platform::Process client = ws.StartClient();
    ASSERT_TRUE(WaitForLog(ws, std::string(kRetryLine) + "2 of 100")) << ws.ErrorLog();
    holder.reset();  // QUIT: the slot is free
    ASSERT_EQ(client.Wait(60000), platform::WaitResult::Ended);

    EXPECT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
    EXPECT_TRUE(ws.WaitAppStarted());
    const std::string log = ws.ErrorLog();
    const std::vector<int> delays = RetryDelays(log);
    EXPECT_GE(delays.size(), 2u) << log;
    for (int d : delays) {
      EXPECT_GE(d, 250) << log;
      EXPECT_LE(d, 500) << log;
    }
    EXPECT_EQ(log.find("the application starts without the update"), std::string::npos) << log;
  }
}

// A server that never frees a slot: the retries end at the count or the time the connect
// file allows, the log says so in one line, the application starts, and the run's other
// connect does not start the wait over.
TEST(ClientBusyServer, ServerThatStaysFullCostsTheStartNoMoreThanTheBounds) {
  struct Case {
    const char* name;
    const char* retries;
    const char* waitMax;
    int retryLines;  // -1: as many as the time allows, at least one
  } cases[] = {
      {"the count ends it", "2", "60", 2},
      {"the time ends it", "100", "2", -1},
      {"no retries", "0", "60", 0},
  };
  SetTestEnv("QOR_TEST_FTP_MAX_CONS_PER_IP", "1");
  Workstation ws;
  SetTestEnv("QOR_TEST_FTP_MAX_CONS_PER_IP", "");
  const std::string out = ws.Root() + "out.txt";
  ws.CaptureOutput(out);
  ws.NewInstallation();
  ws.Publish("1.0.0", Files("1.0.0"));
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
  ws.Publish("1.1.0", Files("1.1.0"));
  FtpSession holder;
  holder.Connect(ws.Server().options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.WriteConnectFile({{"FTPBusyRetries", c.retries}, {"FTPBusyWaitMax", c.waitMax}, {"FTPBusyRetryDelay", "300"}});
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
    ws.ClearStarted();
    ASSERT_EQ(ws.RunClient({"p"}).exitCode, 0);
    EXPECT_TRUE(ws.WaitAppStarted());
    EXPECT_EQ(ws.LocalVersion(), "1.0.0");
    const std::string log = ws.ErrorLog();
    const int retries = Count(log, kRetryLine);
    if (c.retryLines >= 0) EXPECT_EQ(retries, c.retryLines) << log;
    else EXPECT_GE(retries, 1) << log;
    const std::string tried = retries == 0 ? "once" : std::to_string(retries + 1) + " times";
    // Once when the bounds ran out, once more as the cause when discovery asks.
    EXPECT_EQ(Count(log, "busy (421 Too many connections from the same IP address.) (tried " + tried + " in "), 2)
        << log;
    EXPECT_NE(log.find("the application starts without the update, the next start tries again)"), std::string::npos)
        << log;
    EXPECT_EQ(Count(log, "(not tried again in this run)"), 1) << log;
    for (int d : RetryDelays(log)) EXPECT_LE(d, 300) << log;
    const std::string shown = ReadText(out);
    EXPECT_NE(shown.find("Update failed, 1.0.0 kept: Connect: The FTP server is busy (421 "), std::string::npos)
        << shown;
  }
}

// Nothing listens when the client starts; the server comes up a moment later on that port:
// the refused connection is tried again and the version installed.
TEST(ClientBusyServer, RefusedConnectionIsTriedAgainUntilTheServerListens) {
  Workstation ws;
  ws.NewInstallation({{"FTPBusyRetries", "100"}, {"FTPRefusedRetries", "100"}, {"FTPBusyWaitMax", "60"},
                      {"FTPBusyRetryDelay", "500"}});
  ws.Publish("1.0.0", Files("1.0.0"));
  ws.Server().stop();
  platform::Process client = ws.StartClient();
  ASSERT_TRUE(WaitForLog(ws, std::string(kRetryLine) + "1 of 100")) << ws.ErrorLog();
  ws.Server().restart();
  ASSERT_EQ(client.Wait(60000), platform::WaitResult::Ended);
  EXPECT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
  EXPECT_TRUE(ws.WaitAppStarted());
  EXPECT_NE(ws.ErrorLog().find("Cannot connect to 127.0.0.1:"), std::string::npos) << ws.ErrorLog();
}

// A server that accepts the connection and greets late is a loaded server, not a dead one,
// within the greeting bound (longer than the bound for the connection itself); past it the
// server counts as dead and is not waited for again.
TEST(ClientBusyServer, LateGreetingWithinItsBoundIsNoDeadServer) {
  struct Case {
    const char* name;
    const char* greetingTimeout;
    bool installs;
  } cases[] = {
      {"greets 1 s before its bound", "4", true},
      {"greets after its bound", "2", false},
  };
  SetTestEnv("QOR_TEST_FTP_GREETING_DELAY", "3");
  Workstation ws;
  SetTestEnv("QOR_TEST_FTP_GREETING_DELAY", "");
  ws.Publish("1.0.0", Files("1.0.0"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.NewInstallation({{"FTPConnectTimeout", "1"}, {"FTPGreetingTimeout", c.greetingTimeout}});
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
    ws.ClearStarted();
    ASSERT_EQ(ws.RunClient({"p"}).exitCode, 0);
    EXPECT_TRUE(ws.WaitAppStarted());
    EXPECT_EQ(ws.LocalVersion(), c.installs ? "1.0.0" : "0.0.0") << ws.ErrorLog();
    const std::string log = ws.ErrorLog();
    EXPECT_EQ(log.find("(no greeting within " + std::string(c.greetingTimeout) + " s)") != std::string::npos,
              !c.installs)
        << log;
    EXPECT_EQ(log.find(kRetryLine), std::string::npos) << log;  // a silent server is no rush
  }
}

// The bounds are checked when the connect file is read: a value that is no number or out of
// range is told, with the key, and its default used; the run goes on.
TEST(ClientBusyServer, InvalidBoundIsToldAndTheDefaultUsed) {
  struct Case {
    const char* key;
    const char* value;
    const char* told;
  } cases[] = {
      {"FTPBusyRetries", "many", "The value \"many\" of FTPBusyRetries in "},
      {"FTPGreetingTimeout", "0", "The value \"0\" of FTPGreetingTimeout in "},
      {"FTPBusyWaitMax", "99999999999", "The value \"99999999999\" of FTPBusyWaitMax in "},
      {"FTPConnectTimeout", "-3", "The value \"-3\" of FTPConnectTimeout in "},
  };
  Workstation ws;
  ws.Publish("1.0.0", Files("1.0.0"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The workstation keeps its own bounds across versions: each case sets all of them.
    std::map<std::string, std::string> keys;
    for (const Case& other : cases) keys[other.key] = "5";
    keys[c.key] = c.value;
    ws.NewInstallation(keys);
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
    ws.ClearStarted();
    ASSERT_EQ(ws.RunClient({"p"}).exitCode, 0);
    EXPECT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
    const std::string log = ws.ErrorLog();
    EXPECT_NE(log.find(c.told), std::string::npos) << log;
    EXPECT_NE(log.find("; the default "), std::string::npos) << log;
    EXPECT_EQ(log.find("out of range; correct it"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace qor::test
