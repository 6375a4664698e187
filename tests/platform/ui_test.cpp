#include <regex>

#include "platform/files.h"
#include "platform/posix/emulation/emulation.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

using UiTest = PlatformTest;

std::string Witness(const std::string& file) {
  return ReadWholeFile(posix::MachineRoot() + "witness/" + file).value_or("");
}

TEST_F(UiTest, MessageBoxesAreWitnessedWithEscapedLineBreaks) {
  SetProgramName("QORUpdateC");
  EXPECT_EQ(MessageBox("QOUpdateC", "Cannot locate config file.", MsgIcon::Error), MsgResult::Ok);
  EXPECT_EQ(MessageBox("Two\tparts", "line 1\r\nline 2\nend", MsgIcon::Warning), MsgResult::Ok);
  EXPECT_EQ(MessageBox("Ask", "Go on?", MsgIcon::Question, true), MsgResult::Yes);
  ::setenv("QOR_MSGBOX_ANSWER", "no", 1);
  EXPECT_EQ(MessageBox("Ask", "Go on?", MsgIcon::Question, true), MsgResult::No);

  const auto lines = Lines(Witness("msgbox.log"));
  ASSERT_EQ(lines.size(), 4u);
  const std::regex time("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  const std::vector<std::vector<std::string>> expected{
      {"QORUpdateC", "QOUpdateC", "error", "Cannot locate config file."},
      {"QORUpdateC", "Two\\tparts", "warning", "line 1\\r\\nline 2\\nend"},
      {"QORUpdateC", "Ask", "question", "Go on?"},
      {"QORUpdateC", "Ask", "question", "Go on?"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto fields = SplitTabs(lines[i]);
    ASSERT_EQ(fields.size(), 5u) << lines[i];
    EXPECT_TRUE(std::regex_match(fields[0], time)) << fields[0];
    fields.erase(fields.begin());
    EXPECT_EQ(fields, expected[i]);
  }
}

TEST_F(UiTest, WitnessRecordsFromSeveralProcessesStayWhole) {
  std::vector<Process> children;
  for (int i = 0; i < 4; ++i)
    children.push_back(StartHelper({"run", "regsvr32.exe " + work_ + "missing" + std::to_string(i) + ".dll"}));
  for (auto& c : children) ASSERT_EQ(c.Wait(20000), WaitResult::Ended);
  const auto lines = Lines(Witness("msgbox.log"));
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) {
    const auto fields = SplitTabs(line);
    ASSERT_EQ(fields.size(), 5u) << line;
    EXPECT_EQ(fields[1], "regsvr32.exe");
    EXPECT_EQ(fields[3], "error");
  }
}

TEST_F(UiTest, ShutdownIsRecordedAndRunsOnlyTheConfiguredCommand) {
  SetProgramName("quitbox");
  EXPECT_TRUE(RequestShutdown(2));
  const std::string marker = work_ + "rebooted";
  ::setenv("QOR_REBOOT_COMMAND", ("echo \"$1\" > '" + marker + "'").c_str(), 1);
  EXPECT_TRUE(RequestShutdown(6));
  EXPECT_EQ(ReadWholeFile(marker).value_or(""), "6\n");
  ::setenv("QOR_REBOOT_COMMAND", "exit 3", 1);
  EXPECT_FALSE(RequestShutdown(6));
  const auto lines = Lines(Witness("shutdown.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(SplitTabs(lines[0]), (std::vector<std::string>{SplitTabs(lines[0])[0], "quitbox", "2"}));
  EXPECT_EQ(SplitTabs(lines[1])[2], "6");
}

TEST_F(UiTest, WindowsOfOtherProcessesAreFoundAndReceivePostedMessages) {
  const std::string ready = work_ + "window-id";
  Process owner = StartHelper({"window", "TQORUpdateN", "QORUpdateN hidden", ready});
  ASSERT_TRUE(owner.Valid());
  ASSERT_TRUE(WaitForFile(ready));
  const int id = std::stoi(ReadWholeFile(ready).value_or("0"));
  EXPECT_TRUE(FindWindowByTitle("QORUpdateN hidden"));
  EXPECT_FALSE(FindWindowByTitle("QORUpdateN"));
  EXPECT_EQ(FindWindowsByClass("tqorupdaten"), std::vector<int>{id});
  ASSERT_TRUE(PostMessage(id, 1029));
  ASSERT_EQ(owner.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(owner.ExitCode(), 29);  // the helper exits with message - 1000
  // The owner has ended: its window is gone, posting fails.
  EXPECT_FALSE(FindWindowByTitle("QORUpdateN hidden"));
  EXPECT_TRUE(FindWindowsByClass("TQORUpdateN").empty());
  EXPECT_FALSE(PostMessage(id, 1029));
}

TEST_F(UiTest, WindowOfAKilledOwnerDisappears) {
  const std::string ready = work_ + "title-ready";
  Process owner = StartHelper({"title", "QORUpdateC running", ready, "20000"});
  ASSERT_TRUE(WaitForFile(ready));
  EXPECT_TRUE(FindWindowByTitle("QORUpdateC running"));
  EXPECT_EQ(FindWindowsByClass("ConsoleWindowClass").size(), 1u);
  owner.Kill();
  ASSERT_EQ(owner.Wait(10000), WaitResult::Ended);
  EXPECT_FALSE(FindWindowByTitle("QORUpdateC running"));
}

TEST_F(UiTest, OwnWindowsQueueMessagesAndSignalTheirEvent) {
  const int w = CreateTopWindow("TTest", "first");
  ASSERT_GT(w, 0);
  const int other = CreateTopWindow("TTest", "second");
  EXPECT_NE(w, other);
  EXPECT_TRUE(FindWindowByTitle("first"));
  SetWindowTitle(w, "renamed");
  EXPECT_FALSE(FindWindowByTitle("first"));
  EXPECT_TRUE(FindWindowByTitle("renamed"));
  ASSERT_TRUE(MessageEvent(w).valid);
  EXPECT_TRUE(TakeMessages(w).empty());
  EXPECT_EQ(WaitForEvents({MessageEvent(other), MessageEvent(w)}, 0), -1);
  ASSERT_TRUE(PostMessage(w, 1029));
  ASSERT_TRUE(PostMessage(w, 0x8001));
  EXPECT_EQ(WaitForEvents({MessageEvent(other), MessageEvent(w)}, 5000), 1);
  EXPECT_EQ(TakeMessages(w), (std::vector<unsigned>{1029, 0x8001}));
  EXPECT_EQ(WaitForEvents({MessageEvent(w)}, 0), -1);
  EXPECT_TRUE(TakeMessages(other).empty());
  DestroyTopWindow(w);
  EXPECT_FALSE(FindWindowByTitle("renamed"));
  EXPECT_FALSE(PostMessage(w, 1));
  EXPECT_FALSE(MessageEvent(w).valid);
  EXPECT_EQ(WaitForEvents({MessageEvent(w)}, 0), -1);
  DestroyTopWindow(other);

  SetConsoleTitle("QORUpdateC - waiting");
  EXPECT_EQ(GetConsoleTitle(), "QORUpdateC - waiting");
  SetConsoleTitle("QORUpdateC - running");
  EXPECT_EQ(GetConsoleTitle(), "QORUpdateC - running");
  EXPECT_TRUE(FindWindowByTitle("QORUpdateC - running"));
  EXPECT_FALSE(FindWindowByTitle("QORUpdateC - waiting"));
}

TEST_F(UiTest, GlobalAtomsAreSharedAndCounted) {
  const std::string name = "{A1B2-C3D4} atom";
  EXPECT_FALSE(GlobalFindAtom(name));
  Process adder = StartHelper({"atom", name});
  ASSERT_EQ(adder.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(adder.ExitCode(), 0);
  EXPECT_TRUE(GlobalFindAtom(name));
  EXPECT_TRUE(GlobalFindAtom("{a1b2-c3d4} ATOM"));  // names compare without case
  EXPECT_TRUE(GlobalAddAtom(name));
  EXPECT_TRUE(GlobalDeleteAtom(name));
  EXPECT_TRUE(GlobalFindAtom(name));  // added twice, deleted once
  EXPECT_TRUE(GlobalDeleteAtom(name));
  EXPECT_FALSE(GlobalFindAtom(name));
  EXPECT_FALSE(GlobalDeleteAtom(name));
  EXPECT_FALSE(GlobalFindAtom("QOR-UPDATEC-GLOBAL-ATOM01"));
}

TEST_F(UiTest, ConsoleScreenWithoutTerminalWritesPlainLines) {
  const std::string out = work_ + "screen.txt";
  Process p = StartProcessArgs({"/bin/sh", "-c", "exec \"$0\" screen > \"$1\"", Helper(), out});
  ASSERT_EQ(p.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(p.ExitCode(), 0);
  EXPECT_EQ(ReadWholeFile(out).value_or(""),
            "Connecting" + std::string(55, ' ') + "[OK]\n"
            "Download file - a.txt\n"
            "After clear" + std::string(54, ' ') + "[FAILED]\n"
            "After restore\n");
}

TEST_F(UiTest, ConsoleScreenOnATerminalPositionsAndColours) {
  // A pseudo-terminal from Debian's Python stands in for the console window.
  const std::string out = work_ + "tty.bin";
  const char* script =
      "import os, pty, sys\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0:\n"
      "    os.execv(sys.argv[1], [sys.argv[1], 'screen'])\n"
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
  Process p = StartProcessArgs({"/usr/bin/python3", "-c", script, Helper(), out});
  ASSERT_EQ(p.Wait(20000), WaitResult::Ended);
  ASSERT_EQ(p.ExitCode(), 0);
  const std::string tty = ReadWholeFile(out).value_or("");
  const std::string esc = "\x1b[";
  const std::vector<std::string> expected{
      esc + "?1049h",                                                   // a screen of its own
      esc + "?25l",                                                     // cursor hidden
      esc + "1;1H" + esc + "0;37;40mConnecting",                        // grey at row 0, column 0
      esc + "1;66H" + esc + "0;92;40m[OK]",                             // bright green at column 65
      esc + "2;4H" + esc + "0;96;40m# #",                               // bright cyan progress
      esc + "2J" + esc + "H",                                           // Clear: blank window, home
      esc + "1;66H" + esc + "0;91;40m[FAILED]",                         // bright red
      esc + "?25h" + esc + "?1049l",                                    // the terminal's screen back
      "After restore\r\n",                                             // then plain lines
  };
  std::size_t at = 0;
  for (const auto& piece : expected) {
    const auto found = tty.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << piece.substr(1);
    at = found + piece.size();
  }
  // Positions, no line feeds, until the screen is given back.
  EXPECT_EQ(tty.substr(0, tty.find(esc + "?1049l")).find("\n"), std::string::npos);
}

}  // namespace
}  // namespace qor::platform::test
