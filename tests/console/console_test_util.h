// Shared set-up of the console suites: every test gets its own scratch directory, its own
// machine root and its own console directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/crypt_pass.h"
#include "platform/files.h"

namespace qor::console::test {

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = platform::MakeTempDirectory("qor-console-");
    ASSERT_FALSE(scratch_.empty());
    machine_ = scratch_ + "machine/";
    home_ = scratch_ + "home/";
    std::filesystem::create_directories(machine_);
    std::filesystem::create_directories(home_);
    // The overwrite flag replaces any root an earlier test set, so platform code in this test
    // resolves paths under this test's own machine directory.
    setenv("QOR_PLATFORM_ROOT", machine_.c_str(), 1);
    // Removed so no date format set outside the test or by an earlier test carries into this one.
    unsetenv("QOR_DATE_FORMAT");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(scratch_, ec);
  }

  // A missing or unreadable file reads as an empty string rather than failing the test here.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Parent directories are made first, so nested paths work; an existing file is truncated and
  // overwritten.
  static void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // Each path ends with a separator, so callers append names directly.
  std::string scratch_, machine_, home_;
};

}  // namespace qor::console::test
