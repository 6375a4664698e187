// Fixture shared by the common-unit suites: every test gets its own directory and its own
// emulated machine (QOR_PLATFORM_ROOT), its error log in that directory, and the status
// lines it produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/logging.h"
#include "common/status.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qor::test {

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline size_t CountOf(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

struct StatusRecord {
  std::string text;
  bool ok;
  bool failed;
};

class CommonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::MakeTempDirectory("qor-common-");
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "machine/";
    std::filesystem::create_directories(root_);
    ::setenv("QOR_PLATFORM_ROOT", root_.c_str(), 1);
    ::unsetenv("QOR_OS");
    work_ = dir_ + "work/";
    std::filesystem::create_directories(work_);
    LogContext ctx;
    ctx.program = LogProgram::Client;
    ctx.logPath = dir_ + "QORErrorC.log";
    SetLogContext(ctx);
    SetStatusSink([this](const std::string& text, bool ok, bool failed) {
      status_.push_back({text, ok, failed});
    });
  }

  void TearDown() override {
    SetStatusSink({});
    SetLogContext(LogContext{});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string ErrorLog() const { return ReadBytes(dir_ + "QORErrorC.log"); }
  std::string MsgBoxWitness() const { return ReadBytes(root_ + "witness/msgbox.log"); }

  // Creates a file (and its directories) below work_.
  std::string Make(const std::string& rel, const std::string& bytes = "") {
    const std::string path = work_ + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteBytes(path, bytes);
    return path;
  }
  std::string MakeDir(const std::string& rel) {
    std::filesystem::create_directories(work_ + rel);
    return work_ + rel;
  }

  std::string dir_;   // the test's own directory, trailing separator
  std::string root_;  // its machine root
  std::string work_;  // scratch tree
  std::vector<StatusRecord> status_;
};

}  // namespace qor::test
