// FtpSession and the server routines against the real loopback FTP server.
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "common/ftp_routines.h"
#include "common/ftp_session.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/fixtures/servers.h"
#include "tests/ftp/ftp_test.h"

namespace qor {
namespace {

using test::Exists;
using test::ReadBytes;
using test::WriteBytes;

class FtpSessionTest : public test::TempDirsTest {
 protected:
  void StartServer(bool tls = false) { server_.start(home_, tls); }

  std::vector<std::string> trace_;
  test::FtpServerFixture server_;
};

std::string LineNamed(const std::vector<std::string>& lines, const std::string& name) {
  for (const auto& l : lines)
    if (FileNameOfLine(l) == name) return l;
  return {};
}

TEST_F(FtpSessionTest, ForceDirectoriesCreatesEveryLevelAndEndsInside) {
  StartServer();
  FtpSession ftp;
  ftp.Connect(server_.options());
  EXPECT_FALSE(FtpDirectoryExists(ftp, "/updatedcomp/"));
  ftp.ChangeDir("/");
  FtpForceDirectories(ftp, "/updatedcomp/1.2.0/");
  EXPECT_EQ(ftp.CurrentDir(), "/updatedcomp/1.2.0/");
  EXPECT_TRUE(std::filesystem::is_directory(home_ + "updatedcomp/1.2.0"));

  // The levels exist now: walking them again creates nothing and fails nowhere.
  ftp.ChangeDir("/");
  FtpForceDirectories(ftp, "/updatedcomp/1.2.0/");
  EXPECT_EQ(ftp.CurrentDir(), "/updatedcomp/1.2.0/");
  EXPECT_TRUE(FtpDirectoryExists(ftp, "/updatedcomp/"));
  EXPECT_EQ(ftp.CurrentDir(), "/updatedcomp/");
  EXPECT_FALSE(FtpDirectoryExists(ftp, "/nothing/"));
  EXPECT_EQ(ftp.CurrentDir(), "/updatedcomp/");
}

TEST_F(FtpSessionTest, ForceDirectoriesReportsAFinalFailure) {
  StartServer();
  WriteBytes(home_ + "plainfile", "x");  // a file where a directory should be
  FtpSession ftp;
  ftp.Connect(server_.options());
  EXPECT_THROW(FtpForceDirectories(ftp, "/plainfile/sub/"), FtpError);
}

TEST_F(FtpSessionTest, ListingKeepsNamesWithBlanksWhole) {
  std::filesystem::create_directories(home_ + "my dir/inner");
  WriteBytes(home_ + "my dir/a file.txt", "blanks inside");
  WriteBytes(home_ + "top.txt", "t");
  StartServer();
  FtpSession ftp;
  ftp.Connect(server_.options());

  const auto root = ftp.List();
  const std::string dirLine = LineNamed(root, "my dir");
  ASSERT_FALSE(dirLine.empty());
  EXPECT_TRUE(IsDirectoryLine(dirLine));
  EXPECT_FALSE(IsDirectoryLine(LineNamed(root, "top.txt")));
  for (const auto& l : root) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos);

  ftp.ChangeDirRelative("my dir");
  EXPECT_EQ(ftp.CurrentDir(), "/my dir/");
  const auto inner = ftp.List();
  ASSERT_FALSE(LineNamed(inner, "a file.txt").empty());
  EXPECT_TRUE(IsDirectoryLine(LineNamed(inner, "inner")));
  ftp.Get("a file.txt", local_ + "a file.txt");
  EXPECT_EQ(ReadBytes(local_ + "a file.txt"), "blanks inside");

  // Names with blanks and URL characters go up and away whole, too.
  for (const char* name : {"up load.txt", "100% #1?.txt"}) {
    ftp.Put(local_ + "a file.txt", name);
    EXPECT_EQ(ReadBytes(home_ + "my dir/" + name), "blanks inside") << name;
    ftp.Delete(name);
    EXPECT_FALSE(Exists(home_ + "my dir/" + name)) << name;
  }
  ftp.MakeDir("sub dir");
  ftp.ChangeDirRelative("sub dir/");
  EXPECT_EQ(ftp.CurrentDir(), "/my dir/sub dir/");
  EXPECT_TRUE(std::filesystem::is_directory(home_ + "my dir/sub dir"));
}

TEST_F(FtpSessionTest, GetRefusesToOverwriteAndLeavesNothingOnFailure) {
  WriteBytes(home_ + "new.bin", "server bytes");
  StartServer();
  FtpSession ftp;
  ftp.Connect(server_.options());

  WriteBytes(local_ + "new.bin", "local bytes");
  EXPECT_THROW(ftp.Get("new.bin", local_ + "new.bin"), FtpError);
  EXPECT_EQ(ReadBytes(local_ + "new.bin"), "local bytes");

  EXPECT_THROW(ftp.Get("missing.bin", local_ + "missing.bin"), FtpError);
  EXPECT_FALSE(Exists(local_ + "missing.bin"));

  // The session survives both refusals.
  ftp.Get("new.bin", local_ + "other.bin");
  EXPECT_EQ(ReadBytes(local_ + "other.bin"), "server bytes");
}

// With the size a listing gave, the server is not asked for it, and a file that arrives with
// another size (cut short, or changed since the listing) is an error that leaves nothing.
TEST_F(FtpSessionTest, GetWithAListedSizeSkipsSizeAndChecksTheCount) {
  WriteBytes(home_ + "data.bin", std::string(70000, 'd'));
  StartServer();
  FtpSession ftp;
  ftp.Connect(server_.options());
  server_.clearCommands();
  ftp.Get("data.bin", local_ + "exact.bin", 70000);
  EXPECT_EQ(ReadBytes(local_ + "exact.bin").size(), 70000u);
  for (std::uint64_t wrong : {69999u, 70001u, 0u}) {
    SCOPED_TRACE(wrong);
    try {
      ftp.Get("data.bin", local_ + "wrong.bin", wrong);
      ADD_FAILURE() << "a wrong count was accepted";
    } catch (const FtpError& e) {
      EXPECT_NE(std::string(e.what()).find("70000 of " + std::to_string(wrong) + " bytes"), std::string::npos)
          << e.what();
    }
    EXPECT_FALSE(Exists(local_ + "wrong.bin"));
  }
  const auto commands = server_.commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("SIZE", 0) == 0; }), 0)
      << "SIZE sent although the size was known";
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("RETR", 0) == 0; }), 4);
  // Without a size the server's is taken, as before.
  ftp.Get("data.bin", local_ + "asked.bin");
  EXPECT_EQ(ReadBytes(local_ + "asked.bin").size(), 70000u);
}

// A listed size the local disk cannot hold fails before a byte is fetched, with the reason.
TEST_F(FtpSessionTest, GetOfMoreThanTheDiskHoldsFailsBeforeTheTransfer) {
  WriteBytes(home_ + "data.bin", "d");
  StartServer();
  FtpSession ftp;
  ftp.Connect(server_.options());
  const auto free = platform::DiskFreeSpace(local_);
  ASSERT_TRUE(free.has_value());
  server_.clearCommands();
  try {
    ftp.Get("data.bin", local_ + "huge.bin", *free + (std::uint64_t{1} << 30));
    ADD_FAILURE() << "a size beyond the free space was accepted";
  } catch (const FtpError& e) {
    EXPECT_NE(std::string(e.what()).find("not enough disk space"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(Exists(local_ + "huge.bin"));
  const auto commands = server_.commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("RETR", 0) == 0; }), 0);
  // The session goes on.
  ftp.Get("data.bin", local_ + "data.bin", 1);
  EXPECT_EQ(ReadBytes(local_ + "data.bin"), "d");
}

TEST_F(FtpSessionTest, NamesFromTheServerNeverBecomeLocalPathsOutsideTheTarget) {
  // A backslash is an ordinary character in a Unix file name, so a server can list this.
  std::filesystem::create_directories(home_ + "v");
  WriteBytes(home_ + "v/..\\evil.txt", "evil");
  WriteBytes(home_ + "v/..", "x");  // impossible name; ignored by the file system
  StartServer();
  FtpSession ftp;
  ftp.Connect(server_.options());
  ftp.ChangeDir("/v/");
  const std::string target = local_ + "target/";
  std::filesystem::create_directories(target);
  const auto lines = ftp.List();
  ASSERT_FALSE(LineNamed(lines, "..\\evil.txt").empty());
  for (const auto& line : lines) {
    const std::string name = FileNameOfLine(line);
    EXPECT_THROW(ftp.Get(name, target + name), FtpError) << name;
  }
  for (const char* name : {"..", "../x", "a/b", "a\\b", "", "/etc/passwd"})
    EXPECT_THROW(ftp.Get(name, target + "x"), FtpError) << name;
  EXPECT_TRUE(std::filesystem::is_empty(target));
  EXPECT_FALSE(Exists(local_ + "evil.txt"));
}

// A refused command fails with the server's own reply, whether a trace watches the session
// or not (without one, libcurl's verbose mode is off and the replies come through the
// header callback alone).
TEST_F(FtpSessionTest, RefusedCommandsReportTheServersReply) {
  std::filesystem::create_directories(home_ + "dir/taken");
  WriteBytes(local_ + "up.txt", "u");
  StartServer();
  const struct {
    const char* what;
    std::function<void(FtpSession&)> run;
    FtpError::Cause kind;
  } cases[] = {
      {"CWD", [](FtpSession& f) { f.ChangeDir("/missing/"); }, FtpError::Cause::Refused},
      {"DELE", [](FtpSession& f) { f.Delete("missing.txt"); }, FtpError::Cause::Refused},
      {"MKD", [](FtpSession& f) { f.MakeDir("taken"); }, FtpError::Cause::Refused},
      {"RMD", [](FtpSession& f) { f.RemoveDir("missing"); }, FtpError::Cause::Refused},
      {"RETR", [&](FtpSession& f) { f.Get("missing.txt", local_ + "missing.txt"); }, FtpError::Cause::Refused},
      {"RETR sized", [&](FtpSession& f) { f.Get("missing.txt", local_ + "missing.txt", 5); }, FtpError::Cause::Refused},
      {"STOR", [&](FtpSession& f) { f.Put(local_ + "up.txt", "taken"); }, FtpError::Cause::Refused},
  };
  for (const bool traced : {false, true}) {
    FtpSession ftp;
    std::vector<std::string> trace;
    if (traced) ftp.onDebugLine = [&](const std::string& l) { trace.push_back(l); };
    ftp.Connect(server_.options());
    ftp.ChangeDir("/dir/");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (traced ? " traced" : ""));
      try {
        c.run(ftp);
        ADD_FAILURE() << "the server's refusal was taken for success";
      } catch (const FtpError& e) {
        EXPECT_NE(std::string(e.what()).find(": 550 "), std::string::npos) << e.what();
        EXPECT_EQ(e.cause(), c.kind) << e.what();
      }
      EXPECT_EQ(ftp.CurrentDir(), "/dir/");
    }
    ftp.List();  // the session goes on
    EXPECT_EQ(trace.empty(), !traced);
  }
}

struct ModeCase {
  const char* label;
  bool passive;
  bool tls;
};

class FtpModeTest : public FtpSessionTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FtpModeTest, PutReplacesGetReadsDeleteAndMakeDirWork) {
  StartServer(GetParam().tls);
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  WriteBytes(local_ + "up.bin", big);
  WriteBytes(local_ + "small.txt", "version two");

  FtpSession ftp;
  std::vector<std::string> events;
  std::uint64_t lastWork = 0;
  ftp.onTransferStart = [&] { events.push_back("start"); };
  ftp.onWork = [&](std::uint64_t n) { lastWork = n; };
  ftp.onTransferEnd = [&] { events.push_back("end"); };
  ftp.onDebugLine = [&](const std::string& l) { trace_.push_back(l); };
  ftp.Connect(server_.options(GetParam().passive));

  ftp.MakeDir("1.2.0");
  ftp.ChangeDir("/1.2.0/");
  ftp.Put(local_ + "up.bin", "up.bin");
  EXPECT_EQ(lastWork, big.size());
  EXPECT_EQ(ReadBytes(home_ + "1.2.0/up.bin"), big);
  WriteBytes(home_ + "1.2.0/small.txt", "version one, longer");
  ftp.Put(local_ + "small.txt", "small.txt");
  EXPECT_EQ(ReadBytes(home_ + "1.2.0/small.txt"), "version two");

  ftp.Get("up.bin", local_ + "down.bin");
  EXPECT_EQ(lastWork, big.size());
  EXPECT_EQ(ReadBytes(local_ + "down.bin"), big);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "end", "start", "end", "start", "end"}));

  ftp.Delete("up.bin");
  EXPECT_FALSE(Exists(home_ + "1.2.0/up.bin"));
  EXPECT_THROW(ftp.Delete("up.bin"), FtpError);
  const auto lines = ftp.List();
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_FALSE(LineNamed(lines, "small.txt").empty());

  // One login for the whole session, and never the password in the trace.
  const auto logins = std::count_if(trace_.begin(), trace_.end(), [](const std::string& l) {
    return l.find("Sent: USER ") != std::string::npos;
  });
  EXPECT_EQ(logins, 1);
  for (const auto& l : trace_) EXPECT_EQ(l.find(server_.password()), std::string::npos) << l;
  const bool sawMode = std::any_of(trace_.begin(), trace_.end(), [&](const std::string& l) {
    const bool activeTls = !GetParam().passive && GetParam().tls;
    if (activeTls && l.find("passive mode used") != std::string::npos) return true;
    return l.find(GetParam().passive ? "Sent: EPSV" : "Sent: EPRT") != std::string::npos;
  });
  EXPECT_TRUE(sawMode);
}

// Active mode over TLS: libcurl before 8.0 cannot accept a TLS data connection, so the session
// falls back to passive mode there (the trace check below accepts either).
INSTANTIATE_TEST_SUITE_P(Modes, FtpModeTest,
                         ::testing::Values(ModeCase{"PassivePlain", true, false},
                                           ModeCase{"ActivePlain", false, false},
                                           ModeCase{"PassiveTls", true, true}, ModeCase{"ActiveTls", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FtpSessionTest, TlsChecksTheServerCertificate) {
  WriteBytes(home_ + "a.txt", "tls");
  StartServer(true);
  {
    FtpOptions o = server_.options();
    o.caFile.clear();  // the self-signed certificate is in no trust store
    FtpSession ftp;
    EXPECT_THROW(ftp.Connect(o), FtpError);
    EXPECT_FALSE(ftp.Connected());
  }
  {
    FtpOptions o = server_.options();
    o.caFile.clear();
    o.verifyPeer = false;  // explicitly relaxed
    FtpSession ftp;
    ftp.Connect(o);
    ftp.Get("a.txt", local_ + "a.txt");
    EXPECT_EQ(ReadBytes(local_ + "a.txt"), "tls");
  }
  {
    FtpOptions o = server_.options();
    o.tls = false;  // the server demands TLS before login
    FtpSession ftp;
    EXPECT_THROW(ftp.Connect(o), FtpError);
  }
}

TEST_F(FtpSessionTest, ConnectFailuresAreErrors) {
  StartServer();
  FtpOptions wrong = server_.options();
  wrong.password = "not-the-password";
  FtpSession ftp;
  try {
    ftp.Connect(wrong);
    ADD_FAILURE() << "login with a wrong password succeeded";
  } catch (const FtpError& e) {
    EXPECT_EQ(std::string(e.what()).find("not-the-password"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(ftp.Connected());
  EXPECT_THROW(ftp.List(), FtpError);

  // A server that accepts the connection but never greets: the response time-out ends it.
  FtpOptions silent = server_.options();
  silent.responseTimeoutSec = 2;
  server_.freeze();
  const long long start = platform::TickCountMs();
  EXPECT_THROW(ftp.Connect(silent), FtpError);
  EXPECT_LT(platform::TickCountMs() - start, 15000);
  server_.thaw();

  FtpOptions dead = server_.options();
  server_.stop();
  EXPECT_THROW(ftp.Connect(dead), FtpError);
}

// The connect bound (the client's 2 s) is for reaching the server: a server that greeted gets
// the login bound, so a refused login that comes late on purpose (vsftpd with PAM: about 3 s)
// is told as refused, and only a server that never greets times out on the short bound.
TEST_F(FtpSessionTest, RefusedLoginIsToldAsSuchHoweverLateItComes) {
  struct Case {
    const char* name;
    const char* loginDelay;  // seconds the server takes to refuse a login
    bool silent;             // the server never greets
    FtpError::Cause cause;
    const char* told;
  } cases[] = {
      {"refused at once", "0.2", false, FtpError::Cause::Login, "The FTP server refused the login (530 "},
      {"refused after 3 s, as vsftpd", "3", false, FtpError::Cause::Login, "The FTP server refused the login (530 "},
      {"never greets", "0.2", true, FtpError::Cause::TimedOut, "Timed out: the FTP server stopped answering (no greeting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("QOR_TEST_FTP_LOGIN_DELAY", c.loginDelay, 1);
    test::FtpServerFixture server;
    server.start(home_);
    ::unsetenv("QOR_TEST_FTP_LOGIN_DELAY");
    FtpOptions o = server.options();
    o.password = "not-the-password";
    o.connectTimeoutSec = 2;
    o.greetingTimeoutSec = 2;
    o.loginTimeoutSec = 10;
    if (c.silent) server.freeze();
    FtpSession ftp;
    try {
      ftp.Connect(o);
      ADD_FAILURE() << "connected";
    } catch (const FtpError& e) {
      EXPECT_EQ(e.cause(), c.cause) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.told), std::string::npos) << e.what();
    }
    EXPECT_FALSE(ftp.Connected());
    if (c.silent) server.thaw();
  }
}

// Reaching the server has two bounds: the connection (nothing answered: a dead server) and
// the greeting once connected (a loaded server greets late, a dead one never). A late greeting
// within its bound is a server; each failure says which it was, for the caller to decide on a
// retry: only a busy server (421) and a port that refuses are worth one in a rush.
TEST_F(FtpSessionTest, ConnectionAndGreetingHaveTheirOwnBounds) {
  enum class Server { LateGreeting, Stopped, Blackhole, Busy };
  struct Case {
    const char* name;
    Server server;
    const char* greetingDelay;  // seconds the server takes to greet ("": at once)
    int greetingTimeoutSec;
    bool connects;
    FtpError::Cause cause;
    const char* told;
  } cases[] = {
      {"greets after 3 s, 4 s allowed", Server::LateGreeting, "3", 4, true, {}, ""},
      {"greets after 3 s, 1 s allowed", Server::LateGreeting, "3", 1, false, FtpError::Cause::TimedOut,
       "(no greeting within 1 s)"},
      {"nothing listens", Server::Stopped, "", 4, false, FtpError::Cause::NotListening, "Cannot connect to 127.0.0.1:"},
      {"the connection is never made", Server::Blackhole, "", 30, false, FtpError::Cause::TimedOut,
       "(no connection within 1 s)"},
      {"421 too many users", Server::Busy, "", 4, false, FtpError::Cause::Busy, "busy (421 Too many users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FtpServerFixture server;
    std::optional<test::DeadServerFixture> dead;
    FtpOptions o;
    if (c.server == Server::LateGreeting || c.server == Server::Stopped) {
      ::setenv("QOR_TEST_FTP_GREETING_DELAY", c.greetingDelay, 1);
      server.start(home_);
      ::unsetenv("QOR_TEST_FTP_GREETING_DELAY");
      o = server.options();
      if (c.server == Server::Stopped) server.stop();
    } else {
      dead.emplace(c.server == Server::Busy ? test::DeadServerFixture::Mode::Busy
                                            : test::DeadServerFixture::Mode::Blackhole);
      o.host = "127.0.0.1";
      o.port = dead->port();
      o.user = "qor";
      o.password = "x";
      o.passive = true;
    }
    o.connectTimeoutSec = 1;
    o.greetingTimeoutSec = c.greetingTimeoutSec;
    o.loginTimeoutSec = 10;
    FtpSession ftp;
    try {
      ftp.Connect(o);
      EXPECT_TRUE(c.connects);
      EXPECT_NO_THROW(ftp.List());  // a working session, not a half-made one
    } catch (const FtpError& e) {
      EXPECT_FALSE(c.connects) << e.what();
      EXPECT_EQ(e.cause(), c.cause) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.told), std::string::npos) << e.what();
    }
    EXPECT_EQ(ftp.Connected(), c.connects);
  }
}

// The server dies or hangs in the middle of a download: the error comes within the stall
// time-out, and no partial file is left that could pass for the whole one.
class FtpFaultTest : public FtpSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FtpFaultTest, DownloadInterruptedByTheServer) {
  const bool freeze = GetParam();
  {
    std::ofstream big(home_ + "big.bin", std::ios::binary);
    const std::string block(1 << 20, 'q');
    for (int i = 0; i < 64; ++i) big.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  StartServer();
  FtpSession ftp;
  FtpOptions o = server_.options();
  o.lowSpeedTimeSec = 3;
  o.responseTimeoutSec = 3;
  ftp.Connect(o);
  bool interrupted = false;
  ftp.onWork = [&](std::uint64_t) {
    if (interrupted) return;
    interrupted = true;
    if (freeze) {
      server_.freeze();
      platform::SleepMs(500);  // let the server fill its buffers and stop
    } else {
      server_.kill();
    }
  };
  const long long start = platform::TickCountMs();
  std::string message;
  try {
    ftp.Get("big.bin", local_ + "big.bin");
  } catch (const FtpError& e) {
    message = e.what();
  }
  const long long elapsedMs = platform::TickCountMs() - start;
  EXPECT_TRUE(interrupted);
  EXPECT_FALSE(message.empty()) << "the download was reported complete";
  EXPECT_LT(elapsedMs, 20000) << message;
  EXPECT_FALSE(Exists(local_ + "big.bin"));
  if (!freeze) {
    EXPECT_NE(message.find("Connection to the FTP server lost"), std::string::npos) << message;
  } else {
    EXPECT_NE(message.find("Timed out"), std::string::npos) << message;
  }
  ftp.onWork = nullptr;
  server_.thaw();
  const long long before = platform::TickCountMs();
  ftp.Disconnect();
  EXPECT_LT(platform::TickCountMs() - before, 10000);
}

INSTANTIATE_TEST_SUITE_P(KilledOrFrozen, FtpFaultTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Frozen" : "Killed"; });

// An upload's progress is what the server took: on a slow line the count stays close to the
// bytes the server has read (not hundreds of KiB handed to curl at once and megabytes of
// socket buffer ahead), and the file's full size is counted only once the server has it whole.
TEST_F(FtpSessionTest, UploadCountsWhatTheServerTookAndTheLastByteOnlyWhenItConfirmed) {
  constexpr int kLimit = 500000;
  constexpr std::uint64_t kSize = 3000000;
  std::string big(kSize, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 4093);
  WriteBytes(local_ + "big.bin", big);
  server_.limitReceiving(kLimit);
  StartServer();
  FtpSession ftp;
  ftp.Connect(server_.options());
  struct Count {
    double time;
    std::uint64_t bytes;
    std::uint64_t onServer;  // the server's file at that moment, for the full count
  };
  std::vector<Count> counts;
  const std::string stored = home_ + "big.bin";
  ftp.onWork = [&](std::uint64_t bytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(stored, ec);
    counts.push_back({test::WallSeconds(), bytes, ec ? 0 : static_cast<std::uint64_t>(size)});
  };
  ftp.Put(local_ + "big.bin", "big.bin");
  EXPECT_EQ(ReadBytes(stored), big);
  ASSERT_GE(counts.size(), 2u);
  EXPECT_EQ(counts.back().bytes, kSize);
  EXPECT_EQ(counts.back().onServer, kSize) << "the full size was counted before the server had the file";
  EXPECT_LT(counts[counts.size() - 2].bytes, kSize);

  // How far the count ran ahead of what the server had read at that moment.
  const auto receipts = server_.received();
  ASSERT_FALSE(receipts.empty());
  std::uint64_t worst = 0;
  for (const Count& c : counts) {
    std::uint64_t read = 0;
    for (const auto& r : receipts)
      if (r.time <= c.time) read = std::max<std::uint64_t>(read, r.bytes);
    if (c.bytes > read) worst = std::max(worst, c.bytes - read);
  }
  // The kernel's buffers on both ends (about 400 KB here), well under the whole file the
  // count once ran ahead by.
  EXPECT_LE(worst, static_cast<std::uint64_t>(kLimit) * 3 / 2) << "counted bytes ran " << worst << " ahead of the server";
}

// The local end of the control connection is the interface that reaches the server.
TEST_F(FtpSessionTest, LocalAddressIsThatOfTheControlConnection) {
  StartServer();
  FtpSession ftp;
  EXPECT_EQ(ftp.LocalAddress(), "");
  ftp.Connect(server_.options());
  EXPECT_EQ(ftp.LocalAddress(), server_.host());  // the server listens on loopback only
}

// A server that keeps sending a few bytes a second never stalls, yet would hold the
// application back for days: the low-speed limit ends it like a stall.
TEST_F(FtpSessionTest, TrickleEndsLikeAStall) {
  WriteBytes(home_ + "slow.bin", std::string(600, 't'));
  ::setenv("QOR_TEST_FTP_SEND_LIMIT", "20", 1);
  StartServer();
  ::unsetenv("QOR_TEST_FTP_SEND_LIMIT");
  FtpSession ftp;
  FtpOptions o = server_.options();
  o.lowSpeedTimeSec = 2;  // the default limit, a shorter window
  ftp.Connect(o);
  std::uint64_t arrived = 0;
  ftp.onWork = [&](std::uint64_t bytes) { arrived = bytes; };
  std::string message;
  try {
    ftp.Get("slow.bin", local_ + "slow.bin");
  } catch (const FtpError& e) {
    message = e.what();
  }
  EXPECT_GT(arrived, 0u) << "the server sent nothing: this would be a stall, not a trickle";
  EXPECT_FALSE(message.empty()) << "the trickle was waited out to the end";
  EXPECT_FALSE(Exists(local_ + "slow.bin"));
}

TEST_F(FtpSessionTest, ReconnectsAfterTheServerCameBack) {
  WriteBytes(home_ + "a.txt", "again");
  StartServer();
  FtpSession ftp;
  ftp.Connect(server_.options());
  ftp.ChangeDir("/");
  server_.kill();
  EXPECT_THROW(ftp.List(), FtpError);
  server_.restart();
  ftp.Get("a.txt", local_ + "a.txt");
  EXPECT_EQ(ReadBytes(local_ + "a.txt"), "again");
}

// A server that turns the session away with 421 when curl reconnects in the middle of a run
// (after the old control connection died): the error says busy, traced or not.
TEST_F(FtpSessionTest, BusyServerOnAReconnectIsReportedAsBusy) {
  ::setenv("QOR_TEST_FTP_MAX_CONS_PER_IP", "1", 1);
  StartServer();
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "traced" : "untraced");
    FtpSession ftp;
    if (traced) ftp.onDebugLine = [](const std::string&) {};
    ftp.Connect(server_.options());
    server_.kill();
    server_.restart();
    FtpSession other;  // the one connection the server allows this address
    other.Connect(server_.options());
    try {
      ftp.List();
      ADD_FAILURE() << "listed although the server turned the connection away";
    } catch (const FtpError& e) {
      EXPECT_NE(std::string(e.what()).find("busy (421 "), std::string::npos) << e.what();
      EXPECT_EQ(e.cause(), FtpError::Cause::Busy) << e.what();
    }
  }
  ::unsetenv("QOR_TEST_FTP_MAX_CONS_PER_IP");
}

// The debug trace wired to the log's trace handler, by LOGDebugModeDev.
TEST_F(FtpSessionTest, DebugTraceFollowsTheDeviceSetting) {
  StartServer();
  for (int dev : {0, 1, 2}) {
    SCOPED_TRACE(dev);
    const std::string programDir = dir_ + "prog" + std::to_string(dev) + "/";
    std::filesystem::create_directories(programDir);
    LogSettings settings;
    settings.debugMode = true;
    settings.debugModeDev = dev;
    FtpSession ftp;
    ftp.onDebugLine = [&](const std::string& line) {
      HandleDebugTraceLine(line, settings, programDir);
    };
    ftp.Connect(server_.options());
    ftp.List();
    ftp.Disconnect();
    const std::string traceFile = programDir + "_QORDebugFile.log";
    const std::string boxes = ReadBytes(root_ + "witness/msgbox.log");
    if (dev == 1) {
      const std::string text = ReadBytes(traceFile);
      EXPECT_NE(text.find("Sent: USER qor"), std::string::npos);
      EXPECT_NE(text.find("Sent: PASS ***"), std::string::npos);
      EXPECT_NE(text.find("Sent: LIST"), std::string::npos);
      EXPECT_EQ(text.find(server_.password()), std::string::npos);
    } else {
      EXPECT_FALSE(Exists(traceFile));
    }
    if (dev == 0) {
      EXPECT_NE(boxes.find("Sent: USER qor"), std::string::npos);
      EXPECT_EQ(boxes.find(server_.password()), std::string::npos);
    } else if (dev == 2) {
      EXPECT_EQ(boxes.find("Sent: LIST"), std::string::npos);  // only the dev 0 round wrote
    }
    if (dev == 0) std::filesystem::remove(root_ + "witness/msgbox.log");
  }
}

}  // namespace
}  // namespace qor
