#include <filesystem>

#include "platform/files.h"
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
      // The C runtime's backslashes: special only in a run before a quote.
      {"QORUpdateC.exe -u \"C:\\App Dir\" 1.2.3 p1", {"QORUpdateC.exe", "-u", "C:\\App Dir", "1.2.3", "p1"}},
      {"p \"C:\\App Dir\\\\\" x", {"p", "C:\\App Dir\\", "x"}},
      {"p a\\\"b \\\\server\\share\\ c\\\\\\\"d", {"p", "a\"b", "\\\\server\\share\\", "c\\\"d"}},
      // The program's own name knows no escapes.
      {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"x \"\" y", {"x", "", "y"}},
      {"tab\tseparated", {"tab", "separated"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.argv) << c.line;
}

// Whatever an argument holds, quoted and joined it comes back from the split unchanged.
TEST_F(ProcessTest, QuotedArgumentsComeBackFromTheSplitUnchanged) {
  const std::vector<std::vector<std::string>> cases = {
      {"a b", "c\"d", "", "$HOME"},
      {"C:\\App Dir\\", "trailing\\\\", "\\\\server\\share"},
      {"\"", "\"\"", "\\\"", "a\\\\\"b c", "  ", "\t"},
      {"plain", "-x", "/p", "100%", "'single'"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv{"program"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(SplitCommandLine(JoinArguments(argv)), argv) << JoinArguments(argv);
  }
  EXPECT_EQ(JoinArguments({"plain", "a b", ""}), "plain \"a b\" \"\"") << "plain words stay as they are";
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
  EXPECT_NE(slow.ExitCode(), 0);
  EXPECT_FALSE(ProcessAlive(slow.Id()));

  EXPECT_FALSE(StartProcess(work_ + "missing-program").Valid());
  EXPECT_FALSE(StartProcess("").Valid());
  EXPECT_EQ(Process().Wait(0), WaitResult::Failed);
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
  const std::string program = work_ + ExeName("RunningApp");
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

TEST_F(ProcessTest, ShellOpenRecordsExistingFilesOnly) {
  SetProgramName("tester");
  EXPECT_FALSE(ShellOpen("", work_ + "readme.txt"));
  Write(work_ + "readme.txt", "read me");
  EXPECT_TRUE(ShellOpen("", work_ + "readme.txt"));
  EXPECT_TRUE(ShellOpen("UpdateQOR", "mailto:admin@example.org"));
  const auto lines = Lines(Witness("shell-open.log"));
  ASSERT_EQ(lines.size(), 2u);
  const auto first = SplitTabs(lines[0]);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1], "tester");
  EXPECT_EQ(first[2], work_ + "readme.txt");
  EXPECT_EQ(SplitTabs(lines[1])[1], "UpdateQOR");
}

}  // namespace
}  // namespace qor::platform::test
