#include <filesystem>

#include "platform/files.h"
#include "platform/posix/emulation/emulation.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

using ProcessTest = PlatformTest;

TEST_F(ProcessTest, SplitCommandLineGroupsOnlyWithQuotes) {
  struct Case {
    std::string line;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"app.exe", {"app.exe"}},
      {"  app.exe   /s   file.reg ", {"app.exe", "/s", "file.reg"}},
      {"\"C:\\Program Files\\App\\app.exe\" -x", {"C:\\Program Files\\App\\app.exe", "-x"}},
      // The hand-over form: the quoted directory keeps its trailing backslash.
      {"QORUpdateC.exe -u \"C:\\App Dir\\\" 1.2.3 p1", {"QORUpdateC.exe", "-u", "C:\\App Dir\\", "1.2.3", "p1"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"x \"\" y", {"x", "", "y"}},
      {"tab\tseparated", {"tab", "separated"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.argv) << c.line;
}

TEST_F(ProcessTest, UnquotedProgramWithBlanksIsExtendedToAnExistingFile) {
  ASSERT_TRUE(ForceDirectories(work_ + "My App"));
  Write(work_ + "My App/run me", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(SplitCommandLine(work_ + "My App/run me -x \"a b\""),
            (std::vector<std::string>{work_ + "My App/run me", "-x", "a b"}));
  // Nothing to extend to: the words stay apart.
  EXPECT_EQ(SplitCommandLine(work_ + "Nope App/x -y"),
            (std::vector<std::string>{work_ + "Nope", "App/x", "-y"}));
  Process p = StartProcess(work_ + "My App/run me -x");
  ASSERT_TRUE(p.Valid());
  EXPECT_EQ(p.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(p.ExitCode(), 0);
}

TEST_F(ProcessTest, WaitEndsOrTimesOut) {
  Process quick = StartHelper({"exit", "7"});
  ASSERT_TRUE(quick.Valid());
  EXPECT_EQ(quick.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(quick.ExitCode(), 7);
  EXPECT_EQ(quick.Wait(0), WaitResult::Ended);  // a second wait sees the same end

  Process slow = StartHelper({"sleep", "20000"});
  ASSERT_TRUE(slow.Valid());
  const long long start = TickCountMs();
  EXPECT_EQ(slow.Wait(100), WaitResult::Timeout);
  EXPECT_GE(TickCountMs() - start, 100);
  EXPECT_EQ(slow.ExitCode(), -1);
  EXPECT_TRUE(ProcessAlive(slow.Id()));
  slow.Kill();
  EXPECT_EQ(slow.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(slow.ExitCode(), 128 + 9);
  EXPECT_FALSE(ProcessAlive(slow.Id()));

  EXPECT_FALSE(StartProcess(work_ + "missing-program").Valid());
  // A bare program name is found along PATH.
  Process onPath = StartProcess("sh -c \"exit 5\"");
  ASSERT_TRUE(onPath.Valid());
  EXPECT_EQ(onPath.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(onPath.ExitCode(), 5);
  // A file without execute bits is no program.
  Write(work_ + "notexec", "plain text");
  EXPECT_FALSE(StartProcess(work_ + "notexec").Valid());
  EXPECT_FALSE(StartProcess("").Valid());
  EXPECT_EQ(Process().Wait(0), WaitResult::Failed);
}

TEST_F(ProcessTest, StartsInTheWorkingDirectoryAndANewSession) {
  StartOptions options;
  options.workingDirectory = work_;
  options.newConsole = true;
  options.show = ShowMode::Hidden;
  Process p = StartProcessArgs({"/bin/sh", "-c", "pwd > where.txt; ps -o sid= -p $$ > sid.txt; echo $$ > pid.txt"}, options);
  ASSERT_TRUE(p.Valid());
  ASSERT_EQ(p.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(ReadWholeFile(work_ + "where.txt").value_or(""), ExcludeTrailingDelim(work_) + "\n");
  // A new console is a new session: the child leads it.
  const auto sid = ReadWholeFile(work_ + "sid.txt");
  const auto pid = ReadWholeFile(work_ + "pid.txt");
  ASSERT_TRUE(sid && !sid->empty());
  EXPECT_EQ(std::stoi(*sid), std::stoi(pid.value_or("0")));
}

TEST_F(ProcessTest, FileInUseSeesOtherProcessesAndRunningPrograms) {
  EXPECT_FALSE(IsFileInUse(work_ + "missing"));
  ExclusiveFile none;
  EXPECT_FALSE(none.Open(work_ + "missing"));

  const std::string file = work_ + "data.bin";
  Write(file, "payload");
  EXPECT_FALSE(IsFileInUse(file));

  // Held open by another process.
  Process holder = StartHelper({"hold", file, work_ + "held", "20000"});
  ASSERT_TRUE(holder.Valid());
  ASSERT_TRUE(WaitForFile(work_ + "held"));
  EXPECT_TRUE(IsFileInUse(file));
  ExclusiveFile blocked;
  EXPECT_FALSE(blocked.Open(file));
  holder.Kill();
  ASSERT_EQ(holder.Wait(10000), WaitResult::Ended);
  EXPECT_FALSE(IsFileInUse(file));

  // Our own exclusive open counts as well, until it is closed.
  {
    ExclusiveFile mine;
    ASSERT_TRUE(mine.Open(file));
    EXPECT_TRUE(mine.IsOpen());
    EXPECT_TRUE(IsFileInUse(file));
    ExclusiveFile moved = std::move(mine);
    EXPECT_FALSE(mine.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
  }
  EXPECT_FALSE(IsFileInUse(file));

  // A read-only file cannot be opened for writing.
  ASSERT_TRUE(SetFileAttributes(file, kAttrReadOnly));
  EXPECT_TRUE(IsFileInUse(file));
  ASSERT_TRUE(SetFileAttributes(file, kAttrArchive));

  // A running program: a copy of the helper started from the scratch directory.
  const std::string program = work_ + "RunningApp";
  ASSERT_TRUE(CopyFile(Helper(), program, false));
  EXPECT_FALSE(IsFileInUse(program));
  Process running = StartProcessArgs({program, "sleep", "20000"});
  ASSERT_TRUE(running.Valid());
  const long long end = TickCountMs() + 10000;
  while (!IsFileInUse(program) && TickCountMs() < end) SleepMs(5);  // until exec has happened
  EXPECT_TRUE(IsFileInUse(program));
  running.Kill();
  ASSERT_EQ(running.Wait(10000), WaitResult::Ended);
  EXPECT_FALSE(IsFileInUse(program));
}

TEST_F(ProcessTest, RegeditImportsThroughARealChildProcess) {
  const std::string reg = work_ + "import.reg";
  Write(reg,
        "REGEDIT4\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Acme\\App]\r\n"
        "\"Path\"=\"C:\\\\Acme\\\\App\"\r\n"
        "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
        "\"Count\"=dword:0000002a\r\n"
        "@=\"default\"\r\n"
        "\"Blob\"=hex:01,ff,\\\r\n  10\r\n"
        "\"Gone\"=-\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Old]\r\n");
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, "Software\\Acme\\App", "Gone", "x"));
  ASSERT_TRUE(RegWriteString(RegRoot::CurrentUser, "Software\\Old\\Sub", "v", "x"));

  const std::vector<std::string> programs{"regedit.exe", "REGEDIT", SystemDir() + "regedit.exe",
                                          "C:\\WINDOWS\\regedit.exe"};
  for (const auto& program : programs) {
    Process p = StartHelper({"run", program + " /s \"" + reg + "\""});
    ASSERT_TRUE(p.Valid());
    ASSERT_EQ(p.Wait(20000), WaitResult::Ended);
    EXPECT_EQ(p.ExitCode(), 0) << program;
  }
  const std::string key = "Software\\Acme\\App";
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "Path"), "C:\\Acme\\App");
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "quote"), "say \"hi\"");
  EXPECT_EQ(RegReadDword(RegRoot::LocalMachine, key, "Count"), 42u);
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, ""), "default");
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "Blob"), "hex:01,ff,10");
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "Gone"), std::nullopt);
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "Software\\Old"));
  EXPECT_TRUE(RegKeyExists(RegRoot::CurrentUser, "Software"));

  // A file that is no registry file fails with a non-zero exit code and changes nothing.
  Write(work_ + "bad.reg", "this is not a registry file\n[HKEY_CURRENT_USER\\X]\n");
  Process bad = StartHelper({"run", "regedit.exe /s " + work_ + "bad.reg"});
  ASSERT_EQ(bad.Wait(20000), WaitResult::Ended);
  EXPECT_NE(bad.ExitCode(), 0);
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "X"));
  // A missing file as well.
  Process missing = StartHelper({"run", "regedit /s " + work_ + "none.reg"});
  ASSERT_EQ(missing.Wait(20000), WaitResult::Ended);
  EXPECT_NE(missing.ExitCode(), 0);
}

TEST_F(ProcessTest, RegisterAndUnregisterThroughRegsvr32) {
  const std::string dll = work_ + "Comp.ocx";
  Write(dll, "MZ not really");
  const std::string registrar = "QORPlatform\\Registrar\\Servers";
  Process reg = StartHelper({"run", "regsvr32.exe /s " + dll});
  ASSERT_EQ(reg.Wait(20000), WaitResult::Ended);
  EXPECT_EQ(reg.ExitCode(), 0);
  EXPECT_TRUE(RegReadString(RegRoot::ClassesRoot, registrar, dll).has_value());

  Process unreg = StartHelper({"run", "Regsvr32 /u /s \"" + dll + "\""});
  ASSERT_EQ(unreg.Wait(20000), WaitResult::Ended);
  EXPECT_EQ(unreg.ExitCode(), 0);
  EXPECT_FALSE(RegReadString(RegRoot::ClassesRoot, registrar, dll).has_value());

  Process missing = StartHelper({"run", "regsvr32.exe /s " + work_ + "none.dll"});
  ASSERT_EQ(missing.Wait(20000), WaitResult::Ended);
  EXPECT_EQ(missing.ExitCode(), 3);

  // Without /s the registrar's message box is shown (recorded, never blocking).
  Process loud = StartHelper({"run", "regsvr32.exe " + dll});
  ASSERT_EQ(loud.Wait(20000), WaitResult::Ended);
  EXPECT_EQ(loud.ExitCode(), 0);
  const auto log = ReadWholeFile(posix::MachineRoot() + "witness/msgbox.log").value_or("");
  EXPECT_NE(log.find("DllRegisterServer in " + dll + " succeeded."), std::string::npos) << log;
}

TEST_F(ProcessTest, ShellOpenRecordsExistingFilesOnly) {
  SetProgramName("tester");
  EXPECT_FALSE(ShellOpen("", work_ + "readme.txt"));
  Write(work_ + "readme.txt", "read me");
  EXPECT_TRUE(ShellOpen("", work_ + "readme.txt"));
  EXPECT_TRUE(ShellOpen("UpdateQOR", "mailto:admin@example.org"));
  const auto lines = Lines(ReadWholeFile(posix::MachineRoot() + "witness/shell-open.log").value_or(""));
  ASSERT_EQ(lines.size(), 2u);
  const auto first = SplitTabs(lines[0]);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1], "tester");
  EXPECT_EQ(first[2], work_ + "readme.txt");
  EXPECT_EQ(SplitTabs(lines[1])[1], "UpdateQOR");
}

}  // namespace
}  // namespace qor::platform::test
