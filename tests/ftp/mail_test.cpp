// SMTP delivery and the mailed error logs against the real loopback SMTP server.
#include <vector>

#include "common/logging.h"
#include "common/mail.h"
#include "common/status.h"
#include "tests/fixtures/servers.h"
#include "tests/ftp/ftp_test.h"

namespace qor {
namespace {

using test::Exists;
using test::ReadBytes;

// Position of each needle in order; fails the test when one is missing or out of order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& needles) {
  // The search for each needle starts where the previous match ended, so the needles must appear
  // in this order and must not overlap; because ASSERT_NE sits in a void helper, a miss ends only
  // this helper and not the calling test.
  std::size_t pos = 0;
  for (const auto& n : needles) {
    const std::size_t at = text.find(n, pos);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << n << "\n--- in ---\n" << text;
    // Moving past the whole match means a later needle such as "\r\n\r\n" cannot be found inside
    // text already matched by an earlier one.
    pos = at + n.size();
  }
}

// Adds a mail directory under the per-test temporary directory, and collects every status text the
// code under test reports, so tests can look for error reports and check that no password leaks.
class MailTest : public test::TempDirsTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first: it fills dir_, from which mailDir_ is derived.
    TempDirsTest::SetUp();
    mailDir_ = dir_ + "mail/";
    // The sink keeps only the text and ignores both flags; status_ grows for the whole test and is
    // never cleared.
    SetStatusSink([this](const std::string& text, bool, bool) { status_.push_back(text); });
  }
  void TearDown() override {
    // The sink's lambda captures this, so it is reset before the fixture goes away; the log
    // context is reset too, so a later test does not start with the mail settings a test
    // installed.
    SetStatusSink({});
    SetLogContext(LogContext{});
    TempDirsTest::TearDown();
  }

  std::string mailDir_;
  std::vector<std::string> status_;
  test::SmtpServerFixture smtp_;
};

TEST(SplitHostPort, PortAfterTheLastColon) {
  struct Case {
    const char* server;
    const char* host;
    int port;
  };
  const Case cases[] = {{"mail.example:2525", "mail.example", 2525},
                        {"mail.example", "mail.example", 25},
                        {"mail.example:", "mail.example", 25},
                        {"mail.example:smtp", "mail.example", 25},
                        {"10.0.0.1:99999", "10.0.0.1", 25}};
  for (const auto& c : cases) {
    std::string host;
    int port = 0;
    SplitHostPort(c.server, 25, &host, &port);
    EXPECT_EQ(host, c.host) << c.server;
    EXPECT_EQ(port, c.port) << c.server;
  }
}

TEST_F(MailTest, SendsHeadersAndBodyAndLogsInOnlyWhenAsked) {
  struct Case {
    const char* label;
    bool serverWantsLogin;
    bool login;
    bool wrongPassword;
    bool delivered;
    // Only the last case sets this to false, and there a login is wanted while the server offers
    // no TLS.
    bool allowPlain = true;  // the server offers no TLS
  };
  // Mail is delivered only when the client's login matches what the server demands and the
  // password is right; a plain login that is not allowed fails before anything is sent.
  const Case cases[] = {{"open server, no login", false, false, false, true},
                        {"login server, login", true, true, false, true},
                        {"login server, no login", true, false, false, false},
                        {"login server, wrong password", true, true, true, false},
                        {"login server, login only over TLS", true, true, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The index of the case in the array (0 to 4) names a fresh directory, so mails stored by an
    // earlier case are not counted in this one.
    const std::string dir = mailDir_ + std::to_string(&c - cases) + "/";
    smtp_.start(dir, c.serverWantsLogin);
    SmtpTarget target;
    target.host = smtp_.host();
    target.port = smtp_.port();
    target.login = c.login;
    target.allowPlainLogin = c.allowPlain;
    target.user = smtp_.user();
    target.password = c.wrongPassword ? "Wr0ngPa55" : smtp_.password();
    // The body mixes CRLF, a bare LF and a line that starts with a dot; the stored mail must show
    // the bare LF as CRLF and the dot line unchanged.
    const MailMessage m{"admin@example.test", "admin@example.test", "UpdateQOR mail log system",
                        "first line\r\n.dot line\nbare lf line\r\nlast line\r\n"};
    const Status sent = SendSmtpMail(target, m);
    const std::string error = sent ? std::string() : sent.error().text();
    EXPECT_EQ(sent.ok(), c.delivered) << error;
    const auto mails = smtp_.waitForMessages(c.delivered ? 1 : 0, 3000);
    if (!c.delivered) {
      EXPECT_TRUE(mails.empty());
      EXPECT_FALSE(error.empty());
      // No failure text may carry the password, including the wrong one used in the fourth case.
      EXPECT_EQ(error.find(target.password), std::string::npos) << error;
      if (!c.allowPlain) {
        EXPECT_NE(error.find("LOGSmtpPlainLogin"), std::string::npos) << error;
      }
      continue;
    }
    ASSERT_EQ(mails.size(), 1u);
    const std::string& mail = mails[0];
    // The test server records the authenticated user in this header; it stays empty when no login
    // took place.
    EXPECT_NE(mail.find("X-Auth-User: " + std::string(c.login ? smtp_.user() : "") + "\r\n"),
              std::string::npos);
    EXPECT_NE(mail.find("X-TLS: no\r\n"), std::string::npos);  // not offered, not used
    // The envelope comes first, then the headers, then the blank line that ends them, then the
    // body with its line endings made uniform.
    ExpectInOrder(mail, {"X-Envelope-From: admin@example.test", "X-Envelope-To: admin@example.test",
                         "From: admin@example.test\r\n", "To: admin@example.test\r\n", "Date: ",
                         "Subject: UpdateQOR mail log system\r\n", "X-Mailer: ", "\r\n\r\n",
                         "first line\r\n.dot line\r\nbare lf line\r\nlast line\r\n"});
  }
}

TEST_F(MailTest, UsesStartTlsWhenOfferedAndChecksTheCertificate) {
  smtp_.start(mailDir_, /*requireLogin=*/true, /*startTls=*/true);
  SmtpTarget target;
  target.host = smtp_.host();
  target.port = smtp_.port();
  target.login = true;
  target.user = smtp_.user();
  target.password = smtp_.password();
  const MailMessage m{"admin@example.test", "admin@example.test", "UpdateQOR mail log system",
                      "over tls\r\n"};
  // The self-signed certificate is in no trust store: nothing is sent, the password included.
  const Status refused = SendSmtpMail(target, m);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().text().empty());
  // A zero count and zero wait only look at what the server has already stored: nothing must have
  // arrived.
  EXPECT_TRUE(smtp_.waitForMessages(0, 0).empty());

  // With the server's CA file the self-signed certificate checks out, and the same target now
  // delivers over STARTTLS.
  target.caFile = smtp_.caFile();
  const Status sent = SendSmtpMail(target, m);
  ASSERT_TRUE(sent) << sent.error().text();
  const auto mails = smtp_.waitForMessages(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("X-TLS: yes\r\n"), std::string::npos);
  EXPECT_NE(mails[0].find("X-Auth-User: " + smtp_.user() + "\r\n"), std::string::npos);
}

class LogMailTest : public MailTest {
 protected:
  // The port is passed on every call because a restarted server may listen on a new one;
  // deleteAfterSend decides whether the log file is removed after a successful mail.
  void UseClientLog(int port, bool deleteAfterSend = true) {
    LogContext ctx;
    ctx.program = LogProgram::Client;
    ctx.logPath = dir_ + "QORErrorC.log";
    ctx.updatedApplication = "/apps/demo/demo";
    ctx.settings.sendLogToMail = true;
    ctx.settings.sendLog = "admin@example.test";
    ctx.settings.smtpServer = "127.0.0.1";
    ctx.settings.smtpPort = port;
    ctx.settings.spaLogin = smtp_.user();
    ctx.settings.deleteAfterSend = deleteAfterSend;
    SetLogContext(ctx);
  }
  std::string LogPath() const { return dir_ + "QORErrorC.log"; }
};

TEST_F(LogMailTest, ClientLogIsMailedInOrderAndDeletedOnlyAfterASend) {
  smtp_.start(mailDir_);
  UseClientLog(smtp_.port());
  // One WriteLog call both appends to the log file and mails the whole file; a temporary object is
  // enough because the settings come from the log context set above.
  TMailLoging().WriteLog("TUpdate.LoadCfg - first failure");
  auto mails = smtp_.waitForMessages(1);
  ASSERT_EQ(mails.size(), 1u);
  ExpectInOrder(mails[0], {"Subject: UpdateQOR mail log system\r\n", "\r\n\r\n",
                           "Computer name: ", "\r\nLogged user: ", "\r\nIP address: ",
                           "\r\nOperating system: ",
                           "\r\nName updated application: /apps/demo/demo\r\n",
                           "----------------------- ", "; QORUpdateC", "\r\n;\r\n\r\n",
                           "---------- Session created on ", "TUpdate.LoadCfg - first failure",
                           "----- END LOG ---------- "});
  EXPECT_FALSE(Exists(LogPath()));

  // Server down: the log stays, and goes out with the next entry once the server is back.
  smtp_.stop();
  // With the server stopped the mail fails: the entry stays in the file, and the failure is
  // reported through the status sink.
  TMailLoging().WriteLog("TUpdate.Second - server away");
  EXPECT_TRUE(Exists(LogPath()));
  EXPECT_NE(ReadBytes(LogPath()).find("TUpdate.Second - server away"), std::string::npos);
  bool reported = false;
  for (const auto& s : status_) reported |= s.find("ERROR: TMailLoging.SendMail") == 0;
  EXPECT_TRUE(reported);
  EXPECT_EQ(smtp_.messages().size(), 1u);

  // The restarted server may take another port, hence the check for a nonzero port and the new
  // context.
  smtp_.start(mailDir_);
  ASSERT_NE(smtp_.port(), 0);
  UseClientLog(smtp_.port());
  TMailLoging().WriteLog("TUpdate.Third - server back");
  mails = smtp_.waitForMessages(2);
  ASSERT_EQ(mails.size(), 2u);
  // The second mail carries the entry that failed to go out together with the new one, so an
  // unsent log goes out whole with the next entry.
  ExpectInOrder(mails[1], {"; QORUpdateC", "TUpdate.Second - server away",
                           "TUpdate.Third - server back", "----- END LOG ---------- "});
  EXPECT_FALSE(Exists(LogPath()));
}

TEST_F(LogMailTest, ClientLogStaysWhenNotToBeDeleted) {
  smtp_.start(mailDir_);
  UseClientLog(smtp_.port(), /*deleteAfterSend=*/false);
  TMailLoging().WriteLog("TUpdate.Keep - kept");
  ASSERT_EQ(smtp_.waitForMessages(1).size(), 1u);
  EXPECT_TRUE(Exists(LogPath()));
}

TEST_F(LogMailTest, ClientLogsInOnlyInSpaMode) {
  smtp_.start(mailDir_, /*requireLogin=*/true);
  UseClientLog(smtp_.port());
  // Without spaMode no login is tried, so a server that demands one refuses the mail and the log
  // file stays.
  TMailLoging().WriteLog("TUpdate.NoSpa - refused without login");
  EXPECT_TRUE(smtp_.waitForMessages(1, 1500).empty());
  EXPECT_TRUE(Exists(LogPath()));

  // Copying the current context and changing only the login fields keeps the log path and mail
  // settings set by UseClientLog.
  LogContext ctx = CurrentLogContext();
  ctx.settings.spaMode = true;
  ctx.settings.plainLogin = true;  // the test server offers no TLS
  ctx.settings.spaPassword = smtp_.password();
  SetLogContext(ctx);
  TMailLoging().WriteLog("TUpdate.Spa - with login");
  const auto mails = smtp_.waitForMessages(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("X-Auth-User: " + smtp_.user() + "\r\n"), std::string::npos);
  ExpectInOrder(mails[0], {"TUpdate.NoSpa - refused without login", "TUpdate.Spa - with login"});
  EXPECT_FALSE(Exists(LogPath()));
  // Neither the error reported for the refused send nor any later status may show the password.
  for (const auto& s : status_) EXPECT_EQ(s.find(smtp_.password()), std::string::npos) << s;
}

TEST_F(LogMailTest, ListenerSendsToThePortOfItsServerValueAndLogsIn) {
  smtp_.start(mailDir_, /*requireLogin=*/true);
  LogSettings s;
  s.sendLogToMail = true;
  s.sendLog = "admin@example.test";
  // A listener takes its port from the server value itself; smtpPort is set to 1 to show it is
  // ignored.
  s.smtpServer = smtp_.hostPort();  // "127.0.0.1:<port>", as a listener's value ":2525"
  s.smtpPort = 1;                   // not used by the listeners
  s.spaLogin = smtp_.user();
  s.spaPassword = smtp_.password();
  s.plainLogin = true;  // the test server offers no TLS
  const std::string logPath = dir_ + "QORErrorN.log";
  // It logs in with spaLogin and spaPassword even though spaMode is left unset.
  TLog log(logPath, "QORUpdateN", s);
  log.WriteLog("Turgsrv.Start - port busy");
  const auto mails = smtp_.waitForMessages(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("X-Auth-User: " + smtp_.user() + "\r\n"), std::string::npos);
  // Some line of the mail must end with a dot followed by kListenerMailDomain.
  EXPECT_NE(mails[0].find("." + std::string(kListenerMailDomain) + "\r\n"), std::string::npos);
  ExpectInOrder(mails[0], {"Subject: UpdateQOR mail log system\r\n", "Computer name: ",
                           "\r\nOperating system: ", "\r\nQORUpdateN\r\n", "----------------------- ",
                           " -> Turgsrv.Start - port busy\r\n", "----- END LOG ---------- "});
  EXPECT_FALSE(Exists(logPath));
}

}  // namespace
}  // namespace qor
