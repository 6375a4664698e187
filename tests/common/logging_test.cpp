/*
 * Checks what the error loggers write and show. TMailLoging and LogError produce a block-formatted
 * log whose header depends on the program, with a size limit and a failure when the log cannot be
 * deleted. They also report a missing or failing mail setup once without ever revealing the
 * password. TLog, the listener's logger, writes one dated line per entry and reports its own
 * failures in a box instead of throwing. The debug trace goes to a file, a box or nowhere
 * depending on debugModeDev. Dates are fixed by environment variables in SetUp so that Undated can
 * strip them.
 */
#include <regex>

#include "common/logging.h"
#include "common_test.h"
#include "platform/process.h"

namespace qor::test {
namespace {

// Date and time in the machine's formats become "<dt>", so whole files compare exactly.
std::string Undated(const std::string& text) {
  // The pattern matches exactly the dd.MM.yyyy and HH:mm:ss forms that SetUp forces.
  static const std::regex dt(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)");
  return std::regex_replace(text, dt, "<dt>");
}

// One entry in the log file: a session line with the date, a blank line, the message, then three
// line ends.
std::string Block(const std::string& message) {
  return "---------- Session created on <dt> ----------\r\n\r\n" + message + "\r\n\r\n\r\n";
}

class Logging : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    ::setenv("QOR_DATE_FORMAT", "dd.MM.yyyy", 1);
    ::setenv("QOR_TIME_FORMAT", "HH:mm:ss", 1);
  }
  void UseProgram(LogProgram program, const LogSettings& settings = {}) {
    // Only the program and the mail settings change; the rest of the current context, such as the
    // log path, is kept.
    LogContext ctx = CurrentLogContext();
    ctx.program = program;
    ctx.settings = settings;
    SetLogContext(ctx);
  }
  // Complete mail settings towards a port where nobody listens.
  static LogSettings DeadMailServer() {
    LogSettings s;
    s.sendLogToMail = true;
    s.sendLog = "admin@example.org";
    s.smtpServer = "127.0.0.1";
    // Nothing listens on port 1, so the send fails. The settings are otherwise complete, so each
    // test that clears one field causes the missing-configuration path.
    s.smtpPort = 1;
    s.spaMode = true;
    s.spaLogin = "mailer";
    s.spaPassword = "S3cr3tPw!";
    return s;
  }
  std::string log() const { return dir_ + "QORErrorC.log"; }
};

TEST_F(Logging, FirstEntryHasHeaderThenBlocks) {
  TMailLoging a;
  a.WriteLog("TUpdate.LoadCfg - boom");
  TMailLoging b;
  b.WriteLog("second");
  // The header appears only when the file is created; the second logger appends its block below
  // the first.
  EXPECT_EQ(Undated(ErrorLog()), "; QORUpdateC error log\r\n;\r\n\r\n" + Block("TUpdate.LoadCfg - boom") + Block("second"));
  // The client shows each entry as a failed status line, then an empty line.
  ASSERT_EQ(status_.size(), 4u);
  EXPECT_EQ(status_[0].text, "TUpdate.LoadCfg - boom");
  EXPECT_TRUE(status_[0].failed);
  EXPECT_EQ(status_[1].text, "");
  EXPECT_FALSE(status_[1].failed || status_[1].ok);
}

TEST_F(Logging, ConsoleHeaderAndNoStatusLines) {
  // The console log has its own header and produces no status lines.
  UseProgram(LogProgram::Console);
  LogError("TfrmUpdateQOR.tbtnConnectClick - refused");
  EXPECT_EQ(Undated(ErrorLog()), "; UpdateQOR error log\r\n;\r\n\r\n" + Block("TfrmUpdateQOR.tbtnConnectClick - refused"));
  EXPECT_TRUE(status_.empty());
}

// With errLogSize 1 the limit is 1024 bytes and is checked before appending. 1025 bytes is over
// the limit, so the file starts again; 1024 bytes is not. A restarted file carries no header line.
TEST_F(Logging, SizeLimitMeasuredBeforeTheEntry) {
  const struct {
    size_t sizeBefore;
    bool recreated;
  } cases[] = {{1025, true}, {1024, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizeBefore);
    LogSettings s;
    s.errLogSize = 1;
    UseProgram(LogProgram::Client, s);
    const std::string before = c.sizeBefore ? std::string(c.sizeBefore, 'x') : std::string();
    WriteBytes(log(), before);
    LogError("entry");
    EXPECT_EQ(Undated(ErrorLog()), (c.recreated ? std::string() : before) + Block("entry"));
  }
}

TEST_F(Logging, OverLongLogThatCannotBeDeleted) {
  LogSettings s;
  s.errLogSize = 1;
  UseProgram(LogProgram::Client, s);
  const std::string sub = MakeDir("locked/");
  LogContext ctx = CurrentLogContext();
  ctx.logPath = sub + "QORErrorC.log";
  SetLogContext(ctx);
  // The log is over the limit, so the logger must delete it, and the directory is read-only to
  // prevent that.
  WriteBytes(ctx.logPath, std::string(2000, 'x'));
  std::filesystem::permissions(sub, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // If a write into the read-only directory still succeeds, as it does for root, the permissions
  // give no protection.
  const bool canStillDelete = [&] {
    WriteBytes(sub + "probe", "p");
    return platform::FileExists(sub + "probe");
  }();
  bool immutable = false;
  if (canStillDelete) {
    // Permissions do not bind root; the immutable flag does, where the file system has it.
    std::filesystem::remove(sub + "probe");
    std::filesystem::permissions(sub, std::filesystem::perms::owner_all);
    platform::Process chattr = platform::StartProcessArgs({"/usr/bin/chattr", "+i", sub});
    // This needs chattr to start, end within 10 seconds and succeed; otherwise the test is
    // skipped.
    immutable = chattr.Valid() && chattr.Wait(10000) == platform::WaitResult::Ended && chattr.ExitCode() == 0;
    if (!immutable) GTEST_SKIP() << "no way to make a directory refuse deletions here";
  }
  TMailLoging logger;
  try {
    logger.WriteLog("not written");
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error deleting log file.");
  }
  // The immutable flag and the permissions are undone before the read below, so the directory can
  // be cleaned up afterwards.
  if (immutable) {
    platform::Process chattr = platform::StartProcessArgs({"/usr/bin/chattr", "-i", sub});
    chattr.Wait(10000);
  }
  std::filesystem::permissions(sub, std::filesystem::perms::owner_all);
  // The failed delete leaves the old log as it was, and the entry is not written.
  EXPECT_EQ(ReadBytes(ctx.logPath), std::string(2000, 'x'));
}

TEST_F(Logging, LogErrorNeverThrows) {
  LogContext ctx = CurrentLogContext();
  ctx.logPath = work_ + "no/such/dir/QORErrorC.log";
  SetLogContext(ctx);
  // The log's directory does not exist, yet LogError swallows the failure.
  EXPECT_NO_THROW(LogError("nowhere to go"));
}

TEST_F(Logging, MissingMailConfigurationIsLoggedOnce) {
  const struct {
    const char* name;
    std::function<void(LogSettings&)> breakIt;
  } cases[] = {
      {"SPA on without password", [](LogSettings& s) { s.spaPassword.clear(); }},
      {"no login", [](LogSettings& s) { s.spaLogin.clear(); }},
      {"no server", [](LogSettings& s) { s.smtpServer.clear(); }},
      {"no address", [](LogSettings& s) { s.sendLog.clear(); }},
  };
  // Each case breaks one mail field. The first write logs "Missing smtp configuration." as a block
  // of its own and sets NoMail, so the second write adds no second notice.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is removed, so each case starts with the header again.
    std::filesystem::remove(log());
    LogSettings s = DeadMailServer();
    c.breakIt(s);
    UseProgram(LogProgram::Client, s);
    TMailLoging logger;
    logger.WriteLog("first");
    EXPECT_TRUE(logger.NoMail);
    logger.WriteLog("second");
    EXPECT_EQ(Undated(ErrorLog()), "; QORUpdateC error log\r\n;\r\n\r\n" + Block("first") +
                                       Block("Missing smtp configuration.") + Block("second"));
  }
}

TEST_F(Logging, ConsoleShowsMissingMailConfiguration) {
  LogSettings s = DeadMailServer();
  s.smtpServer.clear();
  UseProgram(LogProgram::Console, s);
  LogError("first");
  // The console puts the missing-configuration notice in a message box instead of the log.
  EXPECT_EQ(CountOf(ErrorLog(), "Missing smtp configuration."), 0u);
  EXPECT_EQ(CountOf(MsgBoxWitness(), "Missing smtp configuration."), 1u);
}

TEST_F(Logging, FailedSendKeepsTheLogAndNeverShowsThePassword) {
  // A failed send leaves the log in place. On the client it ends in a failed status line that
  // starts with the SendMail error.
  UseProgram(LogProgram::Client, DeadMailServer());
  LogError("first");
  EXPECT_TRUE(platform::FileExists(log()));
  ASSERT_FALSE(status_.empty());
  EXPECT_EQ(status_.back().text.rfind("ERROR: TMailLoging.SendMail ", 0), 0u) << status_.back().text;
  EXPECT_TRUE(status_.back().failed);

  UseProgram(LogProgram::Console, DeadMailServer());
  LogError("second");
  EXPECT_EQ(CountOf(MsgBoxWitness(), "ERROR: TMailLoging.SendMail "), 1u);
  EXPECT_NE(ErrorLog().find("second"), std::string::npos);

  // The SPA password from DeadMailServer must not reach any status line, box or log.
  for (const auto& st : status_) EXPECT_EQ(st.text.find("S3cr3tPw!"), std::string::npos);
  EXPECT_EQ(MsgBoxWitness().find("S3cr3tPw!"), std::string::npos);
  EXPECT_EQ(ErrorLog().find("S3cr3tPw!"), std::string::npos);
}

TEST_F(Logging, ListenerLogOneLinePerEntry) {
  const std::string path = work_ + "QORErrorN.log";
  TLog logger(path, "QORUpdateN", LogSettings{});
  logger.WriteLog("Turgsrv.Start - port busy");
  logger.WriteLog("second");
  // Listener entries are one line each, "<date> <time> -> message", with no header or blocks.
  EXPECT_EQ(Undated(ReadBytes(path)), "<dt> -> Turgsrv.Start - port busy\r\n<dt> -> second\r\n");
}

TEST_F(Logging, ListenerLogFailureIsShownNotThrown) {
  // The log path is a directory, so the write fails. The failure shows in a box titled for the
  // socket server instead of throwing.
  const std::string path = MakeDir("iamadir");
  TLog logger(path, "QORUpdateNsvr", LogSettings{});
  EXPECT_NO_THROW(logger.WriteLog("lost"));
  const std::string boxes = MsgBoxWitness();
  EXPECT_NE(boxes.find("QORUpdateN socket server"), std::string::npos);
  EXPECT_NE(boxes.find("Fatal log error. - "), std::string::npos);
}

TEST_F(Logging, ListenerMissingMailConfiguration) {
  LogSettings s = DeadMailServer();
  s.spaPassword.clear();
  const std::string path = work_ + "QORErrorN.log";
  TLog logger(path, "QORUpdateN", s);
  logger.WriteLog("first");
  logger.WriteLog("second");
  EXPECT_TRUE(logger.NoMail);
  // The listener also logs the missing configuration once, as a line between the two entries.
  EXPECT_EQ(Undated(ReadBytes(path)), "<dt> -> first\r\n<dt> -> Missing smtp configuration.\r\n<dt> -> second\r\n");
}

TEST_F(Logging, ListenerFailedSendKeepsTheLogQuietly) {
  const std::string path = work_ + "QORErrorN.log";
  TLog logger(path, "QORUpdateN", DeadMailServer());
  logger.WriteLog("first");
  // With a complete setup, a failed send does not set NoMail and shows no box.
  EXPECT_FALSE(logger.NoMail);
  EXPECT_EQ(Undated(ReadBytes(path)), "<dt> -> first\r\n");
  EXPECT_EQ(MsgBoxWitness().find("Fatal log error"), std::string::npos);
}

// debugModeDev 0 shows each line in a box, 1 appends it to _QORDebugFile.log in the given
// directory, and 2 and -1 do neither. In every case the PASS argument is replaced by "***".
TEST_F(Logging, DebugTrace) {
  const struct {
    int dev;
    bool file, box;
  } cases[] = {{0, false, true}, {1, true, false}, {2, false, false}, {-1, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dev);
    // The trace file and the box witness are removed so each case is judged on its own output.
    std::filesystem::remove(work_ + "_QORDebugFile.log");
    std::filesystem::remove(root_ + "witness/msgbox.log");
    LogSettings s;
    s.debugMode = true;
    s.debugModeDev = c.dev;
    HandleDebugTraceLine("10:00:00 Sent: CWD /1.2.0/update/", s, work_);
    HandleDebugTraceLine("10:00:01 Sent: PASS hunter2", s, work_);
    EXPECT_EQ(ReadBytes(work_ + "_QORDebugFile.log"),
              c.file ? "10:00:00 Sent: CWD /1.2.0/update/\r\n10:00:01 Sent: PASS ***\r\n" : "");
    EXPECT_EQ(platform::FileExists(work_ + "_QORDebugFile.log"), c.file);
    const std::string boxes = MsgBoxWitness();
    EXPECT_EQ(boxes.find("CWD /1.2.0/update/") != std::string::npos, c.box);
    EXPECT_EQ(boxes.find("QORUpdateC") != std::string::npos, c.box);
    EXPECT_EQ(boxes.find("hunter2"), std::string::npos);
  }
}

}  // namespace
}  // namespace qor::test
