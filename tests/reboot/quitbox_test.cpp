// quitbox: which parameters restart the machine and with which flags, read from the machine
// root's witness logs (the platform layer records a restart instead of doing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "quitbox_exe.h"
#include "tests/wine/pe_image.h"

namespace {

using namespace qor::platform;

class QuitboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDirectory("qor-quitbox-");
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(SetEnvironmentValue("QOR_PLATFORM_ROOT", root_));
    ASSERT_TRUE(SetEnvironmentValue("QOR_REBOOT_COMMAND", ""));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // Runs a quitbox binary; true when it ended with exit code 0.
  static bool RunQuitbox(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p = StartProcessArgs(argv);
    return p.Valid() && p.Wait(20000) == WaitResult::Ended && p.ExitCode() == 0;
  }
  // The fields after the time of each record of a witness log.
  std::vector<std::vector<std::string>> Witness(const std::string& file) const {
    std::vector<std::vector<std::string>> records;
    const std::string text = ReadWholeFile(root_ + "witness/" + file).value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::vector<std::string> fields;
      std::size_t f = start;
      while (true) {
        const std::size_t tab = text.find('\t', f);
        if (tab == std::string::npos || tab > end) {
          fields.push_back(text.substr(f, end - f));
          break;
        }
        fields.push_back(text.substr(f, tab - f));
        f = tab + 1;
      }
      fields.erase(fields.begin());
      records.push_back(fields);
      start = end + 1;
    }
    return records;
  }
  std::string root_;
};

const char* kUsageText =
    "quitbox - console rebooter for Windows 95/98/ME\\r\\nUsing: quitbox /reboot [/force]\\r\\n"
    "Use only under W9x/ME. This program not work under NT/2000/XP.";

TEST_F(QuitboxTest, ParametersDecideTheRestartAndItsFlags) {
  struct Case {
    std::vector<std::string> args;
    std::string flags;  // empty: the usage box instead of a restart
  };
  const std::vector<Case> cases = {
      {{"/reboot"}, "2"},
      {{"/reboot", "/force"}, "6"},
      {{"/reboot", "/FORCE"}, "2"},       // the second parameter compares exactly
      {{"/reboot", "/force", "/x"}, "6"},  // a third parameter is ignored
      {{"/reboot", "x", "/force"}, "2"},   // /force counts only as the second
      {{"/REBOOT"}, ""},
      {{"/force", "/reboot"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::filesystem::remove_all(root_ + "witness");
    ASSERT_TRUE(RunQuitbox(QOR_QUITBOX_PATH, c.args));
    const auto shutdowns = Witness("shutdown.log");
    const auto boxes = Witness("msgbox.log");
    if (c.flags.empty()) {
      EXPECT_TRUE(shutdowns.empty());
      EXPECT_EQ(boxes, (std::vector<std::vector<std::string>>{{"quitbox", ":)", "information", kUsageText}}));
    } else {
      EXPECT_EQ(shutdowns, (std::vector<std::vector<std::string>>{{"quitbox", c.flags}}));
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(QuitboxTest, TheCarriedCopyIsTheProgramAndRunsWhenWrittenOut) {
  const auto built = ReadWholeFile(QOR_QUITBOX_PATH);
  ASSERT_TRUE(built.has_value());
  ASSERT_EQ(qor::embedded::quitbox_exe_size, built->size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(qor::embedded::quitbox_exe), qor::embedded::quitbox_exe_size),
            *built);
  const std::string copy = root_ + "quitbox" + ExeSuffix();
  ASSERT_TRUE(WriteFileAtomic(copy, std::string(reinterpret_cast<const char*>(qor::embedded::quitbox_exe),
                                                qor::embedded::quitbox_exe_size)));
  ASSERT_TRUE(RunQuitbox(copy, {"/reboot", "/force"}));
  EXPECT_EQ(Witness("shutdown.log"), (std::vector<std::vector<std::string>>{{"quitbox", "6"}}));
}

#ifdef _WIN32
// Windowless: started by the client, it opens no console window.
TEST_F(QuitboxTest, OpensNoConsoleWindow) {
  EXPECT_EQ(qor::test::PeSubsystem(QOR_QUITBOX_PATH), qor::test::kSubsystemWindowsGui);
}
#endif

}  // namespace
