// The client's start as a user meets it: --version, a dead server (how often it is tried),
// and what the output says, line by line, when it is no terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/crypt_pass.h"
#include "platform/files.h"
#include "platform/process.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

class ClientStart : public ::testing::Test {
 protected:
  Workstation ws;
  std::string out = ws.Root() + "out.txt";

  void SetUp() override { ws.CaptureOutput(out); }

  void InstallLocally(const std::string& version) {
    ws.Publish(version, {{"app", Workstation::AppScript(version)}});
    const std::string dir = ws.ServerHome() + version + "/update/";
    for (const auto& f : {"app", "QORversion.ver"})
      fs::copy_file(dir + f, ws.AppDir() + f, fs::copy_options::overwrite_existing);
    fs::permissions(ws.AppDir() + "app", fs::perms::owner_all);
  }
  // The output of the next run only.
  std::vector<std::string> Run(const std::vector<std::string>& args = {}) {
    platform::DeleteFile(out);
    EXPECT_EQ(ws.RunClient(args).exitCode, 0);
    return Lines(ReadText(out));
  }
  // The FTP trace counts the connections the client tried ("Trying host:port...").
  int ConnectTries() const { return Count(ws.ReadApp("_QORDebugFile.log"), "Trying 127.0.0.1"); }
};

TEST_F(ClientStart, VersionAloneIsTheUpdatersOtherwiseTheApplicationsParameter) {
  InstallLocally("1.0.0");
  ws.WriteConnectFile();
  EXPECT_EQ(Run({"--version"}), std::vector<std::string>{"QORUpdateC, ver. 3.03"});
  EXPECT_FALSE(ws.AppStarted());
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + "QORErrorC.log"));
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + "QORCompGUID.ini"));  // no run at all

  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version", "x"},
                                              std::vector<std::string>{"x", "--version"},
                                              std::vector<std::string>{"-version"}}) {
    ws.ClearStarted();
    Run(args);
    ASSERT_TRUE(ws.WaitAppStarted());
    std::string joined;
    for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
    EXPECT_EQ(ws.WaitStartedArgs(joined), joined);
  }
}

// A server that does not serve costs one connect; only a busy one (421, or a port that
// refuses) is tried again, as often as the connect file allows, and then not again when
// discovery asks. The application starts every time.
TEST_F(ClientStart, DeadServerIsTriedOnceUnlessARetryCanHelp) {
  InstallLocally("1.0.0");
  const int refusedPort = ws.Server().port();
  ws.Server().stop();
  const std::map<std::string, std::string> retryTwice = {{"FTPBusyRetries", "2"}, {"FTPBusyRetryDelay", "100"},
                                                         {"LOGDebugMode", "1"}};
  auto withPort = [&retryTwice](int port) {
    auto keys = retryTwice;
    keys["FTPPort"] = std::to_string(port);
    return keys;
  };
  {
    SCOPED_TRACE("refused");
    ws.WriteConnectFile(withPort(refusedPort));
    Run({"p"});
    EXPECT_TRUE(ws.WaitAppStarted());
    EXPECT_EQ(ConnectTries(), 3);
    const std::string log = ws.ErrorLog();
    EXPECT_EQ(Count(log, "TUpdate.Create - Connect: Cannot connect to 127.0.0.1:" + std::to_string(refusedPort)), 2);
    EXPECT_EQ(Count(log, "(not tried again in this run)"), 1);
    EXPECT_NE(log.find("ERROR: Connect to ftp server fail."), std::string::npos);
    EXPECT_NE(log.find("ERROR: UpdateIPListForUrgentServer - cannot connect to frp server..."), std::string::npos);
  }
  struct Case {
    DeadServerFixture::Mode mode;
    const char* name;
    int connections;  // as the server counted them
    const char* logged;
  } cases[] = {
      {DeadServerFixture::Mode::Silent, "silent", 1, "Timed out"},
      {DeadServerFixture::Mode::Blackhole, "blackhole", 0, "Timed out"},
      {DeadServerFixture::Mode::Busy, "busy", 3, "421 Too many users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeadServerFixture server(c.mode);
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
    platform::DeleteFile(ws.AppDir() + "_QORDebugFile.log");
    ws.ClearStarted();
    ws.WriteConnectFile(withPort(server.port()));
    Run({"p"});
    EXPECT_TRUE(ws.WaitAppStarted());
    EXPECT_EQ(server.connections(), c.connections);
    const std::string log = ws.ErrorLog();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(Count(log, "(not tried again in this run)"), 1) << log;
    EXPECT_EQ(Count(log, "TUpdate.Create - Retry "), c.connections == 3 ? 2 : 0) << log;
  }
}

// A wrong password is told as a refused login, also when the server answers it late on
// purpose (vsftpd with PAM: about 3 s, longer than the 2 s for reaching the server).
TEST(ClientStartLogin, WrongPasswordIsToldAsARefusedLoginHoweverLateTheServerSaysSo) {
  for (const char* delay : {"0.2", "3"}) {
    SCOPED_TRACE(std::string("the server refuses after ") + delay + " s");
    SetTestEnv("QOR_TEST_FTP_LOGIN_DELAY", delay);
    Workstation ws;
    SetTestEnv("QOR_TEST_FTP_LOGIN_DELAY", "");
    const std::string out = ws.Root() + "out.txt";
    ws.CaptureOutput(out);
    ws.NewInstallation({{"FTPPassword", CryptPass("not-the-password")}});
    ws.Publish("1.0.0", {{"app", Workstation::AppScript("1.0.0")}});
    ASSERT_EQ(ws.RunClient({"p"}).exitCode, 0);
    const auto lines = Lines(ReadText(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Update failed, 0.0.0 kept: Connect: The FTP server refused the login (530 ", 0), 0u)
        << lines.back();
    EXPECT_EQ(ws.ErrorLog().find("Timed out"), std::string::npos) << ws.ErrorLog();
    EXPECT_EQ(ws.LocalVersion(), "0.0.0");
  }
}

TEST_F(ClientStart, PlainOutputKeepsWholeLinesAndEndsWithWhatHappened) {
  InstallLocally("1.0.0");
  ws.WriteConnectFile();
  {
    SCOPED_TRACE("up to date");
    const auto lines = Run();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Up to date (1.0.0)" + std::string(65 - 18, ' ') + "[OK]");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Connected to ftp server..." + std::string(65 - 26, ' ') + "[OK]"),
              lines.end());
    for (const auto& l : lines) EXPECT_EQ(l.find(" byt"), std::string::npos) << l;  // no progress residue
  }
  {
    SCOPED_TRACE("installed");
    ws.Publish("1.1.0", {{"app", Workstation::AppScript("1.1.0")}, {"data/a.txt", std::string(3000, 'a')}});
    const auto lines = Run();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(ws.LocalVersion(), "1.1.0");
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind("Installed 1.1.0 (was 1.0.0), ", 0), 0u) << last;
    EXPECT_NE(last.find(" files, "), std::string::npos) << last;
    EXPECT_NE(last.find(" KB"), std::string::npos) << last;
    EXPECT_TRUE(last.ends_with("[OK]")) << last;
  }
  {
    SCOPED_TRACE("failed");
    const int port = ws.Server().port();
    ws.Server().stop();
    const auto lines = Run();
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    const std::string start = "Update failed, 1.1.0 kept: Connect: Cannot connect to 127.0.0.1:" + std::to_string(port) + " (";
    EXPECT_EQ(last.rfind(start, 0), 0u) << last;
    // The reason is longer than the mark's column: whole, then the mark after a blank.
    EXPECT_GT(last.size(), 65u + 9);
    EXPECT_TRUE(last.ends_with(") [FAILED]")) << last;
    EXPECT_TRUE(ws.WaitAppStarted());
  }
}

// On a terminal the run draws on a screen of its own and gives the terminal's screen back
// before the application starts; the outcome is then written below the user's own lines.
TEST_F(ClientStart, TerminalGetsItsScreenBackBeforeTheApplication) {
  InstallLocally("1.0.0");
  ws.WriteConnectFile();
  const std::string tty = ws.Root() + "tty.bin";
  const char* script =
      "import os, pty, sys\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0:\n"
      "    os.execv(sys.argv[1], [sys.argv[1], 'on-a-terminal'])\n"
      "data = b''\n"
      "while True:\n"
      "    try:\n"
      "        chunk = os.read(fd, 4096)\n"
      "    except OSError:\n"
      "        break\n"
      "    if not chunk:\n"
      "        break\n"
      "    data += chunk\n"
      "os.waitpid(pid, 0)\n"
      "open(sys.argv[2], 'wb').write(data)\n";
  platform::StartOptions o;
  o.workingDirectory = ws.AppDir();
  platform::Process p = platform::StartProcessArgs({"/usr/bin/python3", "-c", script, ws.AppDir() + "QORUpdateC", tty}, o);
  ASSERT_EQ(p.Wait(60000), platform::WaitResult::Ended);
  const std::string out = ReadText(tty);
  const auto enter = out.find("\x1b[?1049h");
  const auto leave = out.find("\x1b[?1049l");
  const auto running = out.find("Running updated application - ");
  const auto outcome = out.find("Up to date (1.0.0)");
  ASSERT_NE(enter, std::string::npos) << out;
  ASSERT_NE(leave, std::string::npos) << out;
  EXPECT_LT(enter, out.find("Connected to ftp server..."));
  EXPECT_LT(leave, running);
  EXPECT_LT(running, outcome);
  EXPECT_EQ(out.find("\x1b[?1049h", enter + 1), std::string::npos);  // drawn once, given back once
  EXPECT_TRUE(ws.WaitAppStarted());
}

TEST_F(ClientStart, ConfigurationExitSaysWhyAndWhere) {
  InstallLocally("1.0.0");
  const auto lines = Run();
  ASSERT_FALSE(lines.empty());
  // The message box goes to standard error too; the status line is the run's last.
  const std::string expected = "Update failed, 1.0.0 kept: Cannot locate config file. (" + ws.AppDir() + "UpdateConnect.ini) [FAILED]";
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << ReadText(out);

  // An incomplete file: the box keeps its text, the line names the keys to fix.
  ws.WriteConnectFile({{"FTPAddress", ""}, {"FTPPort", "70000"}});
  const auto incomplete = Run();
  const std::string named = "Update failed, 1.0.0 kept: Error load config file. (FTPAddress is empty; FTPPort 70000 is "
                            "outside 21..65535 in " + ws.AppDir() + "UpdateConnect.ini) [FAILED]";
  EXPECT_NE(std::find(incomplete.begin(), incomplete.end(), named), incomplete.end()) << ReadText(out);
  EXPECT_EQ(ws.CountWitness("msgbox.log", "Error load config file."), 1);
}

#ifndef _WIN32
// The updater runs as the user who starts the application. A user who may not write the
// application directory cannot open its program for writing either: that was taken for a
// running application, with the box that asks to close it on every start. The run says which
// directory and which user instead, and starts the application.
TEST_F(ClientStart, UnwritableApplicationDirectoryIsToldWithItsUserNotTakenForARunningApplication) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the client as another user needs root";
  if (!platform::FileExists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  const std::string user = "nobody";
  const std::string uid = "65534";
  InstallLocally("1.0.0");
  ws.WriteConnectFile();
  // The other user passes the directories above, reads the installation, runs the
  // application and writes the machine's records.
  for (const std::string& d : {ws.Root(), ws.Root() + "work station/"})
    fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  for (const char* f : {"UpdateConnect.ini", "QORversion.ver", "app"})
    fs::permissions(ws.AppDir() + f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  const auto chown = [&](const std::string& path) {
    platform::Process p = platform::StartProcessArgs({"chown", "-R", uid + ":" + uid, path});
    ASSERT_EQ(p.Wait(10000), platform::WaitResult::Ended);
    ASSERT_EQ(p.ExitCode(), 0) << path;
  };
  chown(ws.MachineRoot());
  struct Case {
    const char* name;
    bool userOwnsTheDirectory;
    const char* lastLine;  // how the run's last line starts
  } cases[] = {
      {"the user's own directory", true, "Up to date (1.0.0)"},
      {"another user's directory", false,
       "Update failed, 1.0.0 kept: The application directory "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.userOwnsTheDirectory) chown(ws.AppDir());
    else {
      platform::Process p = platform::StartProcessArgs({"chown", "-R", "0:0", ws.AppDir()});
      ASSERT_EQ(p.Wait(10000), platform::WaitResult::Ended);
    }
    // The application records its start in a file the user may write.
    WriteText(ws.AppDir() + "started.txt", "");
    fs::permissions(ws.AppDir() + "started.txt", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                                   fs::perms::others_exec));
    platform::DeleteFile(out);
    platform::StartOptions o;
    o.workingDirectory = ws.AppDir();
    platform::Process run = platform::StartProcessArgs(
        {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" >\"$f\" 2>&1", "sh", out, "/usr/bin/setpriv", "--reuid=" + uid,
         "--regid=" + uid, "--clear-groups", "--", ws.AppDir() + "QORUpdateC", "p"},
        o);
    ASSERT_EQ(run.Wait(60000), platform::WaitResult::Ended);
    const auto lines = Lines(ReadText(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(c.lastLine, 0), 0u) << ReadText(out);
    if (!c.userOwnsTheDirectory) {
      EXPECT_NE(lines.back().find(platform::ExcludeTrailingDelim(ws.AppDir()) + " is not writable for the user " + user),
                std::string::npos)
          << lines.back();
    }
    EXPECT_EQ(ws.CountWitness("msgbox.log", "zavrite"), 0) << "the box that asks to close the application";
    EXPECT_EQ(ws.WaitStartedArgs("p"), "p");
  }
}
#endif

}  // namespace
}  // namespace qor::test
