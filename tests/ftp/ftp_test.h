// Shared by the FTP and mail suites: each test gets its own directories (server home, local
// work directory) and its own emulated machine root.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"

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

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

class TempDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::MakeTempDirectory("qor-ftp-test-");
    ASSERT_FALSE(dir_.empty());
    home_ = dir_ + "home/";
    local_ = dir_ + "local/";
    root_ = dir_ + "machine/";
    for (const auto& d : {home_, local_, root_}) std::filesystem::create_directories(d);
    ::setenv("QOR_PLATFORM_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_, home_, local_, root_;
};

}  // namespace qor::test
