// What the administrator reads when the FTP server fails: the server, the account and what
// to do, caused by real servers that refuse, are absent, stay silent or refuse a store.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/ftp_session.h"
#include "console/core/ftp_connect.h"
#include "console_ftp_test.h"

namespace qor::console::test {
namespace {

class FtpFailureText : public ConsoleFtpTest {
 protected:
  // Starts from the fixture's own connection options and shortens the timeouts so the
  // silent-server case fails within seconds.
  FtpOptions Options() {
    FtpOptions o = Server().options();
    o.connectTimeoutSec = 2;
    o.loginTimeoutSec = 5;
    o.responseTimeoutSec = 5;
    return o;
  }
  // Runs what against a fresh session; the text the console shows for its failure.
  std::string TextOf(const FtpOptions& o, const std::function<void(FtpSession&)>& what) {
    FtpSession ftp;
    // Connecting and the action share one try, so failures of either are turned into the console's
    // text; the options are passed so the text can name host, port and user.
    try {
      ftp.Connect(o);
      what(ftp);
    } catch (const std::exception& e) {
      return ::qor::console::FtpFailureText(e, o);
    }
    // This text never matches an expected message, so a case that unexpectedly succeeds fails.
    return "(no failure)";
  }
};

TEST_F(FtpFailureText, EachCauseIsToldInWordsWithWhatToDo) {
  Write(ServerHome() + "kept.txt", "x");
  Write(scratch_ + "local.txt", "local");
  // setUp runs before connecting, tearDown after the text is taken, restoring the server (thawed,
  // no faults) so later cases meet a working one.
  struct Case {
    const char* name;
    std::function<void(FtpOptions&)> setUp;  // breaks the server or the options
    std::function<void(FtpSession&)> what;   // after the connection
    std::function<std::string(const FtpOptions&)> expected;
    std::function<void()> tearDown;
  };
  const auto nothing = [](FtpSession&) {};
  const Case cases[] = {
      {"wrong password", [](FtpOptions& o) { o.password = "not-the-password"; }, nothing,
       [](const FtpOptions& o) {
         return "Login refused by 127.0.0.1 for user " + o.user + ": check the user name and password in Settings.";
       },
       [] {}},
      {"refused connection", [this](FtpOptions& o) { o.port = ClosedPort(); }, nothing,
       [](const FtpOptions& o) {
         return "Nothing listens at 127.0.0.1:" + std::to_string(o.port) +
                " (the connection was refused): check the port in Settings and that the FTP server runs.";
       },
       [] {}},
      {"unknown host", [](FtpOptions& o) { o.host = "no-such-host.invalid"; }, nothing,
       [](const FtpOptions&) {
         return std::string("The server name no-such-host.invalid is unknown (it does not resolve): check the FTP "
                            "address in Settings.");
       },
       [] {}},
      {"silent server", [this](FtpOptions&) { Server().freeze(); }, nothing,
       [](const FtpOptions& o) {
         return "The FTP server at 127.0.0.1:" + std::to_string(o.port) +
                " did not answer in time: check that it runs and that no firewall holds the connection, then try again.";
       },
       [this] { Server().thaw(); }},
      {"store refused",
       [this](FtpOptions&) {
         qor::test::FileFaults f;
         // Scripts the server to refuse STOR of up.txt while leaving other commands alone.
         f.refuse.push_back({"STOR", "up.txt", -1});
         ScriptFaults(f);
       },
       [this](FtpSession& s) { s.Put(scratch_ + "local.txt", "up.txt"); },
       [](const FtpOptions& o) {
         return "127.0.0.1 refused storing up.txt (550 Refused by the test script (STOR up.txt).): check that user " +
                o.user + " may do this there on the server.";
       },
       [this] { ScriptFaults({}); }},
      {"missing directory", [](FtpOptions&) {}, [](FtpSession& s) { s.ChangeDir("/missing/"); },
       [](const FtpOptions&) { return std::string("127.0.0.1 refused opening the directory /missing/"); },
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh options per case, so a change such as the wrong password does not leak into the next
    // case.
    FtpOptions o = Options();
    c.setUp(o);
    const std::string text = TextOf(o, c.what);
    c.tearDown();
    // Built from the options after setUp, so the closed port that setUp chose appears in the
    // expected text.
    const std::string expected = c.expected(o);
    // Only the start is compared, as the text may go on past the expected words.
    EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
    // libcurl's own words stay out of what the administrator reads.
    for (const char* internal : {"curl", "errno", "inet_ntop", "CURLE"})
      EXPECT_EQ(text.find(internal), std::string::npos) << text;
  }
}

// Failures that are not the server's keep their own text.
TEST_F(FtpFailureText, OtherErrorsKeepTheirText) {
  const std::runtime_error plain("Cannot open \"x\"");
  // Neither a plain exception nor an FtpError the classifier does not recognise gets server
  // wording; the message passes through unchanged.
  EXPECT_EQ(::qor::console::FtpFailureText(plain, Options()), "Cannot open \"x\"");
  const FtpError unclassified("Connect: cannot create an FTP handle");
  EXPECT_EQ(::qor::console::FtpFailureText(unclassified, Options()), "Connect: cannot create an FTP handle");
}

}  // namespace
}  // namespace qor::console::test
