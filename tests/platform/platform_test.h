// Every platform test owns a fresh machine root and a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace qor::platform::test {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDirectory("qor-platform-root-");
    work_ = MakeTempDirectory("qor-platform-work-");
    ASSERT_FALSE(root_.empty());
    ASSERT_FALSE(work_.empty());
    SetEnv("QOR_PLATFORM_ROOT", root_);
    for (const char* name : {"QOR_OS", "QOR_DATE_FORMAT", "QOR_TIME_FORMAT", "QOR_REBOOT_COMMAND",
                             "QOR_MSGBOX_ANSWER"})
      SetEnv(name, "");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    std::filesystem::remove_all(work_, ec);
  }

  static std::string Helper() { return QOR_PLATFORM_TEST_HELPER; }

  // Sets a variable for this process and its children; an empty value removes it.
  static void SetEnv(const std::string& name, const std::string& value) {
    ASSERT_TRUE(SetEnvironmentValue(name, value)) << name;
  }

  // A witness log of this test's machine root ("msgbox.log", ...), empty when none.
  std::string Witness(const std::string& file) const {
    return ReadWholeFile(root_ + "witness/" + file).value_or("");
  }

  static Process StartHelper(const std::vector<std::string>& args) {
    std::vector<std::string> argv{Helper()};
    argv.insert(argv.end(), args.begin(), args.end());
    return StartProcessArgs(argv);
  }

  // Waits until a child has created the file (its "ready" signal).
  static bool WaitForFile(const std::string& path, int timeoutMs = 10000) {
    const long long end = TickCountMs() + timeoutMs;
    while (!FileExists(path)) {
      if (TickCountMs() > end) return false;
      SleepMs(2);
    }
    return true;
  }

  static void Write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(WriteFileAtomic(path, bytes)) << path;
  }

  static std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
      const auto tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) return fields;
      start = tab + 1;
    }
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  std::string root_;
  std::string work_;
};

}  // namespace qor::platform::test
