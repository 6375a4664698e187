#include <regex>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

using UiTest = PlatformTest;

TEST_F(UiTest, MessageBoxesAreWitnessedWithEscapedLineBreaks) {
  SetProgramName("QORUpdateC");
  EXPECT_EQ(MessageBox("QOUpdateC", "Cannot locate config file.", MsgIcon::Error), MsgResult::Ok);
  EXPECT_EQ(MessageBox("Two\tparts", "line 1\r\nline 2\nend", MsgIcon::Warning), MsgResult::Ok);
  EXPECT_EQ(MessageBox("Ask", "Go on?", MsgIcon::Question, true), MsgResult::Yes);
  SetEnv("QOR_MSGBOX_ANSWER", "no");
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
#ifdef _WIN32
  // The windows are the machine's: other programs' consoles may be there too.
  EXPECT_FALSE(FindWindowsByClass("ConsoleWindowClass").empty());
#else
  EXPECT_EQ(FindWindowsByClass("ConsoleWindowClass").size(), 1u);
#endif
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
  // The messages come in order; the event may be set before the second has arrived.
  std::vector<unsigned> taken = TakeMessages(w);
  while (taken.size() < 2 && WaitForEvents({MessageEvent(w)}, 5000) == 0) {
    const auto more = TakeMessages(w);
    taken.insert(taken.end(), more.begin(), more.end());
  }
  EXPECT_EQ(taken, (std::vector<unsigned>{1029, 0x8001}));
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

TEST_F(UiTest, ADuplicatedEventIsSetWithItsSourceAndClosedAlone) {
  const int w = CreateTopWindow("TTest", "events");
  ASSERT_GT(w, 0);
  EXPECT_FALSE(DuplicateWaitEvent(WaitEvent{}));
  const auto copy = DuplicateWaitEvent(MessageEvent(w));
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->valid);
  EXPECT_NE(copy->native, MessageEvent(w).native);
  EXPECT_EQ(WaitForEvents({*copy}, 0), -1);
  ASSERT_TRUE(PostMessage(w, 1029));
  EXPECT_EQ(WaitForEvents({*copy}, 5000), 0);
  CloseWaitEvent(*copy);
  // The source's own handle outlives the copy.
  EXPECT_EQ(WaitForEvents({MessageEvent(w)}, 5000), 0);
  EXPECT_EQ(TakeMessages(w), std::vector<unsigned>{1029});
  ASSERT_TRUE(PostMessage(w, 1030));
  EXPECT_EQ(WaitForEvents({MessageEvent(w)}, 5000), 0);
  DestroyTopWindow(w);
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

}  // namespace
}  // namespace qor::platform::test
