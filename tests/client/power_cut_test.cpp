// Power cuts: what a kill cannot show. LazyFS (tests/fixtures/lazyfs.h) keeps what a program
// writes in a cache of its own until the program flushes it, and drops the rest on command,
// as a power cut drops what had not reached the disk. The workstation's application and
// backup directories lie on it; at every kill point of an installation and of a failing
// installation's rollback the power is cut, and the next run must leave the old or the new
// version whole. Needs root and /dev/fuse; LazyFS is built on first use.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crash_fixture.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "tests/fixtures/lazyfs.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// A scratch directory, removed with everything below it (after the mount on it is gone).
struct Scratch {
  std::string path = platform::MakeTempDirectory("qor-lazy-");
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The platform's flushes against a power cut: what they flushed is there afterwards, what
// was only written is not (LazyFS really drops it: otherwise the tests below prove nothing).
TEST(PowerCut, OnlyWhatIsFlushedSurvives) {
  if (const std::string why = LazyFsMount::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Scratch root;
  const std::string dir = root.path + "lazy/";
  LazyFsMount lazy(dir, root.path + "disk/");
  const std::string bytes(300000, 'x');
  const auto write = [&](const std::string& name, bool early, bool flush) {
    platform::FileWriter w;
    ASSERT_TRUE(w.Open(dir + name, platform::FileWriter::Mode::CreateNew));
    if (early) w.WriteBackEarly();
    ASSERT_TRUE(w.Write(bytes));
    if (flush) {
      ASSERT_TRUE(w.Flush());
    }
    ASSERT_TRUE(w.Close());
  };
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    bool survives;
  } cases[] = {
      {"written", [&](const std::string& n) { write(n, false, false); }, false},
      {"written back early", [&](const std::string& n) { write(n, true, false); }, false},
      {"flushed by its writer", [&](const std::string& n) { write(n, true, true); }, true},
      {"flushed by name", [&](const std::string& n) {
         write(n, true, false);
         EXPECT_TRUE(platform::FlushFile(dir + n));
       }, true},
      {"one of many flushed", [&](const std::string& n) {
         write(n, false, false);
         write(n + ".2", false, false);
         EXPECT_TRUE(platform::FlushFiles({dir + n + ".2", dir + n}));
       }, true},
      {"written whole", [&](const std::string& n) { EXPECT_TRUE(platform::WriteFileAtomic(dir + n, bytes)); }, true},
      {"copied", [&](const std::string& n) {
         write(n + ".src", false, true);
         EXPECT_TRUE(platform::CopyFile(dir + n + ".src", dir + n, false));
       }, true},
  };
  for (const Case& c : cases) c.make(c.name);
  EXPECT_TRUE(platform::FlushDirectory(dir));
  lazy.PowerCut();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string after = platform::ReadWholeFile(dir + c.name).value_or("(missing)");
    if (c.survives) {
      EXPECT_EQ(after, bytes);
    } else {
      EXPECT_NE(after, bytes) << "LazyFS kept bytes nobody flushed: it cuts no power";
    }
  }
  EXPECT_FALSE(platform::FlushFile(dir + "missing"));
  EXPECT_FALSE(platform::FlushFiles({dir + "written whole", dir + "missing"}));
  EXPECT_FALSE(platform::FlushDirectory(dir + "missing/"));
}

// LazyFS reports no size at all (0 blocks in total): its room is unknown, not none. The
// reservation and the backup's room check leave it to the writes.
TEST(PowerCut, AFileSystemWithoutASizeIsNotAFullOne) {
  if (const std::string why = LazyFsMount::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Scratch root;
  LazyFsMount lazy(root.path + "lazy/", root.path + "disk/");
  EXPECT_FALSE(platform::DiskFreeSpace(root.path + "lazy/").has_value());
  platform::FileWriter w;
  ASSERT_TRUE(w.Open(root.path + "lazy/big.part", platform::FileWriter::Mode::CreateNew));
  EXPECT_TRUE(w.Reserve(std::uint64_t{1} << 30));
  EXPECT_TRUE(w.Close());
}

// The crash tests' kill points, each followed by a power cut.
class PowerCutAtEveryPoint : public KillAtEveryPoint {
 protected:
  void SetUp() override {
    if (const std::string why = LazyFsMount::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ws_ = std::make_unique<Workstation>(false, "lazy/app/", "lazy/backup/");
    // What the workstation made there (its client) becomes LazyFS's store, seen through it.
    fs::rename(ws().Root() + "lazy", ws().Root() + "lazy-disk");
    lazy_ = std::make_unique<LazyFsMount>(ws().Root() + "lazy/", ws().Root() + "lazy-disk/");
    InstallOldVersion();
  }
  void TearDown() override { lazy_.reset(); }  // before the workstation removes its root

  void AfterKill() override { lazy_->PowerCut(); }
  void AfterReset() override { lazy_->Checkpoint(); }
  const char* What() const override { return "power cuts"; }

  std::unique_ptr<LazyFsMount> lazy_;
};

TEST_F(PowerCutAtEveryPoint, AnInstallCutAnywhereEndsAsTheOldOrTheNewVersion) { CheckInstallKilledAnywhere(); }

TEST_F(PowerCutAtEveryPoint, AFailingInstallCutAnywhereInItsRollbackEndsAsTheOldVersion) {
  CheckRollbackKilledAnywhere();
}

// What delete-all deleted reaches the disk with the commit, and comes back with a rollback.
TEST_F(PowerCutAtEveryPoint, AnInstallWithDeleteAllCutAnywhereEndsAsTheOldOrTheNewVersion) {
  versionCfg_ = {{"CfgDeleteAllDataBeforeUpdate", "1"}};
  CheckInstallKilledAnywhere();
}

TEST_F(PowerCutAtEveryPoint, AFullUninstallCutAnywhereIsFinishedByTheNextRun) { CheckUninstallKilledAnywhere(); }

}  // namespace
}  // namespace qor::test
