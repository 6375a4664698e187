// The listener core against real sockets on loopback and a real connect file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ini.h"
#include "listener/listener_cfg.h"
#include "listener/urgent_listener.h"
#include "tests/listener/urgent_test_util.h"  // brings platform/files.h after <windows.h>

namespace qor::test {
namespace {

using listener::SplitRequest;

// The request is split at single blanks and only the first two tokens are kept. A missing token
// becomes "", a double blank yields an empty second token, surrounding tabs and CR/LF are trimmed
// from each token, and letter case is kept.
TEST(ListenerRequest, SplitsIntoTwoTokens) {
  struct Case {
    const char* text;
    const char* number;
    const char* command;
  } cases[] = {
      {"17 URGENT-WRITE", "17", "URGENT-WRITE"},
      {"5 URGENT-WRITE extra tokens", "5", "URGENT-WRITE"},
      {"URGENT-WRITE", "URGENT-WRITE", ""},
      {"", "", ""},
      {"5  URGENT-WRITE", "5", ""},  // the empty text between two blanks is token 2
      {"\t5\r URGENT-WRITE\r\n", "5", "URGENT-WRITE"},
      {"5 urgent-write", "5", "urgent-write"},
  };
  for (const auto& c : cases) {
    const auto t = SplitRequest(c.text);
    EXPECT_EQ(t.number, c.number) << c.text;
    EXPECT_EQ(t.command, c.command) << c.text;
  }
}

TEST(ListenerRequest, SocketErrorTexts) {
  using listener::SocketErrorKind;
  EXPECT_EQ(listener::ServerSocketErrorText(SocketErrorKind::Accept),
            "A problem occurred when trying to accept a client connection request.");
  EXPECT_EQ(listener::ServerSocketErrorText(SocketErrorKind::Other), "Unknown server error.");
  EXPECT_EQ(listener::ClientSocketErrorText(SocketErrorKind::Other), "Unknown client error.");
  EXPECT_EQ(listener::ClientSocketErrorText(SocketErrorKind::Connect),
            "A connection request that was already accepted could not be completed.");
}

class ListenerCore : public ::testing::Test {
 protected:
  // Each test gets a fresh directory and two loopback addresses: .2 is the workstation the
  // listener binds to, and .1 is the console that sends. Keeping them apart lets the tests check
  // which address a reply came from. The port is one found free on the workstation address.
  void SetUp() override {
    dir_ = MakeTempDir("qor-listener-");
    ASSERT_FALSE(dir_.empty());
    net_ = LoopbackNet();
    workstation_ = net_ + "2";
    console_ = net_ + "1";
    port_ = FreePort(workstation_);
    WriteConnectFile("CfgUpdateNPort=" + std::to_string(port_) + "\r\n");
  }
  void TearDown() override {
    // Clears the read-only attribute that some tests set, before the directory is removed.
    platform::SetFileAttributes(ConnectFile(), 0);
    std::filesystem::remove_all(dir_);
  }
  std::string ConnectFile() const { return dir_ + "UpdateConnect.ini"; }
  void WriteConnectFile(const std::string& keys) {
    std::ofstream(ConnectFile(), std::ios::binary)
        << "[UPDATE-CFG]\r\nCfgUrgentSeverGUID={0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}\r\n" << keys;
  }
  // Returns "" when the key is absent, so "" means the flag was never written.
  std::string Flag() const { return IniFile(ConnectFile()).ReadString("UPDATE-CFG", "CfgUrgentUpdate", ""); }

  std::string dir_, net_, workstation_, console_;
  int port_ = 0;
};

TEST_F(ListenerCore, WritesTheFlagAndAnswersOnTheRequestersPort) {
  // The recorder is created before the listener and request, so a quick reply is not missed. The
  // reply is expected on the same port number, at the console's address.
  AnswerRecorder console(console_, port_);
  ListenerThread listener(dir_, port_, workstation_);
  ASSERT_TRUE(SendText(console_, workstation_, port_, "5 URGENT-WRITE"));
  const auto answers = console.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "5 URGENT-OK");
  EXPECT_EQ(answers[0].from, workstation_);  // the reply comes from the workstation's address
  EXPECT_EQ(Flag(), "1");
  EXPECT_EQ(listener.RepliesOk(), 1);
  // The rest of the connect file is kept.
  EXPECT_EQ(IniFile(ConnectFile()).ReadInteger("UPDATE-CFG", "CfgUpdateNPort", 0), port_);
}

TEST_F(ListenerCore, ReadOnlyConnectFileAnswersFailAndLogs) {
  // A read-only connect file makes the flag write fail, which should turn the reply into
  // URGENT-FAIL.
  ASSERT_TRUE(platform::SetFileAttributes(ConnectFile(), platform::kAttrReadOnly));
  AnswerRecorder console(console_, port_);
  ListenerThread listener(dir_, port_, workstation_);
  ASSERT_TRUE(SendText(console_, workstation_, port_, "5 URGENT-WRITE"));
  const auto answers = console.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "5 URGENT-FAIL");
  EXPECT_EQ(Flag(), "");
  EXPECT_TRUE(listener.LogHas("ERROR: TUpdateNowObject.WriteUrgentUpdate - "));
  EXPECT_EQ(listener.RepliesFail(), 1);
  // Still listening: a later request is served the same way.
  ASSERT_TRUE(SendText(console_, workstation_, port_, "6 URGENT-WRITE"));
  // WaitFor returns every answer received so far, so the second request's answer is the last one.
  EXPECT_EQ(console.WaitFor(2).back().text, "6 URGENT-FAIL");
}

TEST_F(ListenerCore, MalformedRequestsGetNoFlagAndNoReply) {
  AnswerRecorder console(console_, port_);
  ListenerThread listener(dir_, port_, workstation_);
  // Covers a lower-case command, a missing number, a double blank, empty text and a longer
  // command. Only the exact token URGENT-WRITE counts as a request.
  for (const char* text : {"5 urgent-write", "URGENT-WRITE", "5  URGENT-WRITE", "", "5 URGENT-WRITEX"})
    ASSERT_TRUE(SendText(console_, workstation_, port_, text)) << text;
  // Silence is the expected result, so there is nothing to wait for; a fixed pause gives stray
  // replies time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Flag(), "");
  EXPECT_TRUE(console.Answers().empty());
  // The listener is still there for a valid request.
  ASSERT_TRUE(SendText(console_, workstation_, port_, "9 URGENT-WRITE"));
  const auto answers = console.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "9 URGENT-OK");
}

TEST_F(ListenerCore, FurtherTokensDoNotDisturbTheRequest) {
  AnswerRecorder console(console_, port_);
  ListenerThread listener(dir_, port_, workstation_);
  // Tokens after the second are ignored, so the trailing text does not change the reply.
  ASSERT_TRUE(SendText(console_, workstation_, port_, "12 URGENT-WRITE 13 URGENT-FAIL"));
  const auto answers = console.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "12 URGENT-OK");
}

TEST_F(ListenerCore, OverlappingRequestsAreEachAnswered) {
  const std::string console2 = net_ + "3";
  AnswerRecorder consoleA(console_, port_);
  AnswerRecorder consoleB(console2, port_);
  ListenerThread listener(dir_, port_, workstation_);
  // Two consoles on distinct addresses send at once, and each recorder sees only the answer sent
  // to its own address.
  std::thread a([&] { SendText(console_, workstation_, port_, "1 URGENT-WRITE"); });
  std::thread b([&] { SendText(console2, workstation_, port_, "2 URGENT-WRITE"); });
  a.join();
  b.join();
  const auto answersA = consoleA.WaitFor(1);
  const auto answersB = consoleB.WaitFor(1);
  ASSERT_EQ(answersA.size(), 1u);
  ASSERT_EQ(answersB.size(), 1u);
  EXPECT_EQ(answersA[0].text, "1 URGENT-OK");
  EXPECT_EQ(answersB[0].text, "2 URGENT-OK");
}

TEST_F(ListenerCore, ConsoleNotListeningStillSetsTheFlag) {
  ListenerThread listener(dir_, port_, workstation_);
  ASSERT_TRUE(SendText(console_, workstation_, port_, "3 URGENT-WRITE"));
  // With no console listening there is no reply to wait on, so the listener's log is polled for up
  // to five seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!listener.LogHas("ERROR: Client socket - ") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(listener.LogHas(
      "ERROR: Client socket - A connection request that was already accepted could not be completed."));
  EXPECT_EQ(Flag(), "1");
  // The flag is written even though the reply cannot be delivered. RepliesOk counts only replies
  // that were sent.
  EXPECT_EQ(listener.RepliesOk(), 0);
}

TEST_F(ListenerCore, PortInUseIsReportedByStart) {
  asio::io_context io;
  // The port is held here first, so the core's Start must throw and leave it not listening.
  tcp::acceptor taken(io, tcp::endpoint(asio::ip::make_address(workstation_), static_cast<unsigned short>(port_)));
  listener::TUpdateNowObject core(io, dir_, port_, workstation_);
  EXPECT_THROW(core.Start(), std::runtime_error);
  EXPECT_FALSE(core.Listening());
}

TEST_F(ListenerCore, LoadCfgReadsTheKeysAndDefaultsThePort) {
  // Without CfgUpdateNPort the port defaults to 21. deleteAfterSend is true although no key sets
  // it.
  WriteConnectFile("LOGSmtpServer=mail.example:2525\r\nLOGSendLogToMail=1\r\nFTPSendLog=admin@example\r\n");
  listener::TCfg cfg;
  std::vector<std::string> log;
  EXPECT_TRUE(listener::LoadCfg(dir_, cfg, [&](const std::string& t) { log.push_back(t); }));
  EXPECT_EQ(cfg.port, 21);
  EXPECT_EQ(cfg.log.smtpServer, "mail.example:2525");
  EXPECT_TRUE(cfg.log.sendLogToMail);
  EXPECT_TRUE(cfg.log.deleteAfterSend);
  EXPECT_EQ(cfg.log.sendLog, "admin@example");
  EXPECT_EQ(cfg.CfgUrgentSeverGUID, "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}");
  EXPECT_TRUE(log.empty());

  // 70000 is above the highest TCP port (65535), so loading fails and exactly one error line is
  // logged. rfind(…, 0) == 0 checks that the line starts with the given prefix.
  WriteConnectFile("CfgUpdateNPort=70000\r\n");
  EXPECT_FALSE(listener::LoadCfg(dir_, cfg, [&](const std::string& t) { log.push_back(t); }));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("ERROR: TUpdateNowObject.LoadCfg - ", 0), 0u);
}

}  // namespace
}  // namespace qor::test
