#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/kill_point.h"
#include "platform/system.h"
#include "platform_test.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/native_names.h"
#else
#include <unistd.h>
#endif

namespace qor::platform::test {
namespace {

namespace fs = std::filesystem;

using FilesTest = PlatformTest;

TEST_F(FilesTest, FindEntriesReturnsNtfsOrderOfUpperCaseNames) {
  // Upper-cased and compared byte by byte: digits < '.' users < letters < '[' < '_' < '~'.
  for (const char* name : {"b.txt", "A.txt", "a_b", "aB", "Z", "_x", "[1]", "~t", "1"})
    Write(work_ + name, "x");
  ASSERT_TRUE(CreateDir(work_ + "sub"));
  bool ok = false;
  const auto entries = FindEntries(work_, &ok);
  ASSERT_TRUE(ok);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  const std::vector<std::string> expected{"1", "A.txt", "aB", "a_b", "b.txt", "sub", "Z", "[1]", "_x", "~t"};
  EXPECT_EQ(names, expected);
  for (const auto& e : entries) {
    if (e.name == "sub") {
      EXPECT_TRUE(e.attrs & kAttrDirectory);
    } else {
      EXPECT_EQ(e.size, 1u) << e.name;
      EXPECT_EQ(e.attrs, unsigned{kAttrArchive}) << e.name;
    }
  }
  ok = true;
  EXPECT_TRUE(FindEntries(work_ + "missing", &ok).empty());
  EXPECT_FALSE(ok);
}

// Beyond ASCII: the Unicode simple upper-case forms decide, as on NTFS ("ä" sorts as "Ä",
// U+00C4, before "Å", U+00C5, although its UTF-8 bytes come after).
TEST_F(FilesTest, FindEntriesOrdersNonAsciiNamesByTheirUnicodeUpperCase) {
  for (const char* name : {"\xC3\x85.txt", "\xC3\xA4.txt", "\xC3\xBF", "\xC5\xB8" "a", "z", "\xCF\x89", "\xCE\xA9" "b"})
    Write(work_ + name, "x");
  std::vector<std::string> names;
  for (const auto& e : FindEntries(work_)) names.push_back(e.name);
  // Z(5A) < ä=Ä(C4) < Å(C5) < ÿ=Ÿ(178), Ÿa < ω=Ω(3A9), Ωb.
  const std::vector<std::string> expected{"z", "\xC3\xA4.txt", "\xC3\x85.txt", "\xC3\xBF", "\xC5\xB8" "a",
                                          "\xCF\x89", "\xCE\xA9" "b"};
  EXPECT_EQ(names, expected);
}

TEST_F(FilesTest, MatchesMaskFollowsWindowsWildcards) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  const Case cases[] = {
      {"readme", "*.*", true},       {"a.b.c", "*.*", true},        {"App.EXE", "*.exe", true},
      {"app.exe.bak", "*.exe", false}, {"Lang.lng", "*.LNG", true}, {"x.lng", "?.lng", true},
      {"xy.lng", "?.lng", false},    {"abc", "abc.*", true},        {"abc.d", "abc.*", true},
      {"abcd", "abc.*", false},      {"noext", "*.", true},         {"has.ext", "*.", false},
      {"QORcrc32.log", "qor*.log", true}, {"file", "*", true},      {"a", "a*b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST_F(FilesTest, ReadOnlyFilesRefuseWritesAndDeletion) {
  const std::string file = work_ + "ro.ini";
  Write(file, "[a]\n");
  ASSERT_TRUE(SetFileAttributes(file, kAttrReadOnly));
  EXPECT_FALSE(WriteFileAtomic(file, "changed"));
  EXPECT_FALSE(DeleteFile(file));
  Write(work_ + "src", "other");
  EXPECT_FALSE(CopyFile(work_ + "src", file, true));
  EXPECT_EQ(ReadWholeFile(file).value_or(""), "[a]\n");
  ASSERT_TRUE(SetFileAttributes(file, kAttrArchive));
  EXPECT_TRUE(WriteFileAtomic(file, "changed"));
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
}

TEST_F(FilesTest, RenameAndCopyKeepExistingTargetsUnlessAsked) {
  Write(work_ + "a", "A");
  Write(work_ + "b", "B");
  EXPECT_FALSE(RenameFile(work_ + "a", work_ + "b"));
  EXPECT_FALSE(CopyFile(work_ + "a", work_ + "b", false));
  EXPECT_EQ(ReadWholeFile(work_ + "b").value_or(""), "B");
  EXPECT_TRUE(CopyFile(work_ + "a", work_ + "b", true));
  EXPECT_EQ(ReadWholeFile(work_ + "b").value_or(""), "A");
  EXPECT_FALSE(CopyFile(work_ + "missing", work_ + "c", true));
  EXPECT_FALSE(FileExists(work_ + "c"));
  // No temporary file is left behind.
  EXPECT_EQ(FindEntries(work_).size(), 2u);
}

TEST_F(FilesTest, CopyStreamsLargeFilesAndHardLinksShareContent) {
  // Bigger than any copy buffer, with a pattern that shows misplaced blocks.
  std::string big(5 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  Write(work_ + "big", big);
  ASSERT_TRUE(CopyFile(work_ + "big", work_ + "copy", false));
  EXPECT_EQ(ReadWholeFile(work_ + "copy").value_or(""), big);
  Write(work_ + "empty", "");
  ASSERT_TRUE(CopyFile(work_ + "empty", work_ + "empty2", false));
  EXPECT_EQ(FileSize(work_ + "empty2").value_or(1), 0u);

  ASSERT_TRUE(CreateHardLink(work_ + "copy", work_ + "link"));
  EXPECT_FALSE(CreateHardLink(work_ + "copy", work_ + "link")) << "an existing name is never replaced";
  EXPECT_FALSE(CreateHardLink(work_ + "missing", work_ + "link2"));
  // Deleting one name keeps the content under the other.
  ASSERT_TRUE(DeleteFile(work_ + "copy"));
  EXPECT_EQ(ReadWholeFile(work_ + "link").value_or(""), big);
}

TEST_F(FilesTest, StreamsReadInBlocksAndLinesAndWriteAtTheEnd) {
  const std::string file = work_ + "log.txt";
  FileWriter w;
  ASSERT_TRUE(w.Open(file, FileWriter::Mode::CreateNew));
  ASSERT_TRUE(w.Write("one\r\ntwo\n"));
  EXPECT_TRUE(w.Close());
  EXPECT_FALSE(w.Open(file, FileWriter::Mode::CreateNew));  // never over an existing file
  ASSERT_TRUE(w.Open(file, FileWriter::Mode::Append));
  ASSERT_TRUE(w.Write("\nlast"));
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(ReadWholeFile(file).value_or(""), "one\r\ntwo\n\nlast");

  FileReader r;
  ASSERT_TRUE(r.Open(file));
  std::vector<std::string> lines;
  std::string line;
  while (r.ReadLine(&line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));

  // Blocks: a short block at the end, then 0; a line read ahead is not lost.
  ASSERT_TRUE(r.Open(file));
  ASSERT_TRUE(r.ReadLine(&line));
  char buf[4];
  EXPECT_EQ(r.Read(buf, sizeof buf), std::optional<std::size_t>(4));
  EXPECT_EQ(std::string(buf, 4), "two\n");
  EXPECT_EQ(r.Read(buf, sizeof buf), std::optional<std::size_t>(4));
  EXPECT_EQ(r.Read(buf, sizeof buf), std::optional<std::size_t>(1));
  EXPECT_EQ(r.Read(buf, sizeof buf), std::optional<std::size_t>(0));

  ASSERT_TRUE(w.Open(file, FileWriter::Mode::Replace));
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(FileSize(file), std::optional<std::uint64_t>(0));

  // A read-only file refuses appends and replacement; a missing file or a directory reads not.
  ASSERT_TRUE(SetFileAttributes(file, kAttrReadOnly));
  EXPECT_FALSE(w.Open(file, FileWriter::Mode::Append));
  EXPECT_FALSE(w.Open(file, FileWriter::Mode::Replace));
  EXPECT_FALSE(w.Write("x"));
  EXPECT_FALSE(r.Open(work_ + "missing"));
  EXPECT_FALSE(r.Open(work_));
  EXPECT_FALSE(r.Read(buf, sizeof buf).has_value());
}

// A reservation keeps the size at what was written and refuses more than the disk holds.
TEST_F(FilesTest, WriterReservesSpaceWithoutChangingTheSize) {
  const std::string file = work_ + "reserved.bin";
  FileWriter w;
  ASSERT_TRUE(w.Open(file, FileWriter::Mode::CreateNew));
  EXPECT_TRUE(w.Reserve(1 << 20));
  ASSERT_TRUE(w.Write("abc"));
#ifndef _WIN32  // Wine does not reserve (FileAllocationInfo is not implemented there)
  const auto free = DiskFreeSpace(work_);
  ASSERT_TRUE(free.has_value());
  EXPECT_FALSE(w.Reserve(*free + (std::uint64_t{1} << 30)));
  // The refusal leaves the volume's free space to everyone else (other programs on the
  // machine may write a little meanwhile).
  EXPECT_GE(DiskFreeSpace(work_).value_or(0) + (std::uint64_t{256} << 20), *free);
#endif
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(ReadWholeFile(file).value_or(""), "abc");
  EXPECT_FALSE(w.Reserve(1));  // closed
}

// The flushes (whose effect shows only after a power cut: tests/client/power_cut_test.cpp)
// reach what exists and report what they cannot reach.
TEST_F(FilesTest, FlushesReachFilesAndDirectoriesAndReportWhatIsMissing) {
  FileWriter w;
  ASSERT_TRUE(w.Open(work_ + "written.bin", FileWriter::Mode::CreateNew));
  w.WriteBackEarly();
  ASSERT_TRUE(w.Write(std::string(3 << 20, 'w')));
  EXPECT_TRUE(w.Flush());
  ASSERT_TRUE(w.Write("tail"));
  EXPECT_TRUE(w.Close());
  EXPECT_FALSE(w.Flush());  // closed
  EXPECT_EQ(FileSize(work_ + "written.bin"), std::uint64_t{(3 << 20) + 4});
  ASSERT_TRUE(CreateDir(work_ + "sub"));
  Write(work_ + "sub/b.txt", "b");
  EXPECT_TRUE(FlushFile(work_ + "written.bin"));
  EXPECT_TRUE(FlushFiles({work_ + "written.bin", work_ + "sub/b.txt"}));
  EXPECT_TRUE(FlushFiles({}));
  EXPECT_TRUE(FlushDirectory(work_));
  EXPECT_TRUE(FlushDirectory(work_ + "sub"));
  EXPECT_FALSE(FlushFile(work_ + "missing"));
  EXPECT_FALSE(FlushFiles({work_ + "written.bin", work_ + "missing", work_ + "sub/b.txt"}));
  EXPECT_FALSE(FlushDirectory(work_ + "missing"));
}

#ifndef _WIN32
// A volume that reports no size at all (0 blocks in total: a tmpfs without a limit here; LazyFS
// and other FUSE file systems on workstations) has unknown room, not none: a reservation is
// left to the writes. A volume of known size still refuses what it cannot hold.
TEST_F(FilesTest, AVolumeWithoutASizeIsNotAFullOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  struct Case {
    const char* options;
    bool sizeKnown;
    std::uint64_t reserve;
    bool reserved;
  } cases[] = {
      {"size=0", false, std::uint64_t{64} << 20, true},  // tmpfs: 0 is no limit, and no size told
      {"size=1m", true, std::uint64_t{4} << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string volume = work_ + "volume";
    ASSERT_TRUE(ForceDirectories(volume));
    Process mount = StartProcessArgs({"mount", "-t", "tmpfs", "-o", c.options, "qor-test", volume});
    if (mount.Wait(10000) != WaitResult::Ended || mount.ExitCode() != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
      std::string dir;
      ~Unmount() { StartProcessArgs({"umount", dir}).Wait(10000); }
    } unmount{volume};
    EXPECT_EQ(DiskFreeSpace(volume).has_value(), c.sizeKnown);
    FileWriter w;
    ASSERT_TRUE(w.Open(volume + "/part", FileWriter::Mode::CreateNew));
    EXPECT_EQ(w.Reserve(c.reserve), c.reserved);
    EXPECT_TRUE(w.Close());
  }
}
#endif

// A file's stamp stays while nobody touches it and moves with every write, also when the
// old modification time is put back.
TEST_F(FilesTest, StampChangesWithTheContent) {
  const std::string file = work_ + "stamped.bin";
  EXPECT_FALSE(FileStamp(file).has_value());
  EXPECT_FALSE(FileStamp(work_).has_value());
  ASSERT_TRUE(WriteFileAtomic(file, "first"));
  const auto first = FileStamp(file);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(FileStamp(file), first);
  const auto modified = fs::last_write_time(file);
  SleepMs(20);  // change times of coarse file systems
  FileWriter w;
  ASSERT_TRUE(w.Open(file, FileWriter::Mode::Replace));
  ASSERT_TRUE(w.Write("other"));
  ASSERT_TRUE(w.Close());
  fs::last_write_time(file, modified);
  EXPECT_NE(FileStamp(file), first);
}

TEST_F(FilesTest, DirectoriesAreMadeAndRemoved) {
  const std::string deep = work_ + "a/b/c";
  EXPECT_FALSE(CreateDir(deep));
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_TRUE(ForceDirectories(deep + "/"));
  Write(deep + "/f", "x");
  EXPECT_FALSE(RemoveDir(deep));
  EXPECT_FALSE(DeleteFile(deep));
  EXPECT_TRUE(DeleteFile(deep + "/f"));
  EXPECT_TRUE(RemoveDir(deep));
  EXPECT_FALSE(DirectoryExists(deep));
  EXPECT_EQ(FileSize(work_ + "none"), std::nullopt);
  Write(work_ + "five", "12345");
  EXPECT_EQ(FileSize(work_ + "five"), 5u);
}

// The instance lock: one holder at a time, across processes, released when the holder ends
// however it ends; the waiting lock gives up after its time and gets it once it is free.
TEST_F(FilesTest, LocksAreExclusiveAcrossProcessesAndEndWithTheirHolder) {
  const std::string lockFile = work_ + "app.lock";
  {
    FileLock first;
    ASSERT_EQ(first.TryLock(lockFile), FileLock::Result::Locked);
    EXPECT_TRUE(first.Locked());
    FileLock second;
    EXPECT_EQ(second.TryLock(lockFile), FileLock::Result::Busy);
    EXPECT_FALSE(WaitingFileLock(lockFile, 50).Locked());
    first.Unlock();
    EXPECT_EQ(second.TryLock(lockFile), FileLock::Result::Locked);
  }
  EXPECT_EQ(FileLock().TryLock(work_ + "no-such-dir" + PathDelim() + "x.lock"), FileLock::Result::Failed);

  Process holder = StartHelper({"lock", lockFile, work_ + "ready", "20000"});
  ASSERT_TRUE(WaitForFile(work_ + "ready"));
  FileLock mine;
  EXPECT_EQ(mine.TryLock(lockFile), FileLock::Result::Busy);
  const long long start = TickCountMs();
  EXPECT_FALSE(WaitingFileLock(lockFile, 200).Locked());
  EXPECT_GE(TickCountMs() - start, 150);
  holder.Kill();
  ASSERT_EQ(holder.Wait(10000), WaitResult::Ended);
  EXPECT_TRUE(WaitingFileLock(lockFile, 5000).Locked());
  EXPECT_EQ(mine.TryLock(lockFile), FileLock::Result::Locked);
}

TEST_F(FilesTest, TreesGoWholeAndReadOnlyFilesOnlyWithRemoveTree) {
  const std::string tree = work_ + "tree" + PathDelim();
  ASSERT_TRUE(ForceDirectories(tree + "a" + PathDelim() + "b"));
  Write(tree + "f.txt", "f");
  Write(tree + "a" + PathDelim() + "b" + PathDelim() + "g.txt", "g");
  Write(tree + "a" + PathDelim() + "ro.txt", "r");
  ASSERT_TRUE(SetFileAttributes(tree + "a" + PathDelim() + "ro.txt", kAttrReadOnly));
  // DeleteTree keeps Windows' rule for read-only files: it goes as far as it can.
  EXPECT_FALSE(DeleteTree(tree));
  EXPECT_TRUE(FileExists(tree + "a" + PathDelim() + "ro.txt"));
  EXPECT_FALSE(FileExists(tree + "f.txt"));
  EXPECT_TRUE(RemoveTree(tree));
  EXPECT_FALSE(DirectoryExists(tree));
  EXPECT_TRUE(RemoveTree(tree)) << "nothing left is success";
  EXPECT_TRUE(DeleteTree(work_ + "never"));
}

// A directory link (a symbolic link; on Windows one needs the right to make it).
bool MakeDirectoryLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
  const auto wide = [](const std::string& s) { return fs::u8path(s).wstring(); };
  return CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
         IsLink(link);
#else
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  return !ec;
#endif
}

TEST_F(FilesTest, ALinkInATreeGoesAsALink) {
  const std::string outside = work_ + "outside" + PathDelim();
  const std::string tree = work_ + "tree" + PathDelim();
  ASSERT_TRUE(CreateDir(outside));
  ASSERT_TRUE(CreateDir(tree));
  Write(outside + "precious.txt", "p");
  Write(tree + "f.txt", "f");
  if (!MakeDirectoryLink(ExcludeTrailingDelim(outside), tree + "link"))
    GTEST_SKIP() << "no directory link can be made here (Wine 8 makes none)";
  EXPECT_TRUE(IsLink(tree + "link"));
  EXPECT_FALSE(IsLink(tree + "f.txt"));
  EXPECT_FALSE(IsLink(outside));
  EXPECT_TRUE(RemoveTree(tree));
  EXPECT_FALSE(DirectoryExists(tree));
  EXPECT_EQ(ReadWholeFile(outside + "precious.txt").value_or(""), "p");
}

TEST_F(FilesTest, CanonicalPathsResolveWhatExistsAndKeepTheRestAsWritten) {
  const std::string d(1, PathDelim());
  ASSERT_TRUE(ForceDirectories(work_ + "a" + d + "b"));
  ASSERT_TRUE(CreateDir(work_ + "a" + d + "c"));
  Write(work_ + "a" + d + "c" + d + "f.txt", "f");
  const std::string base = CanonicalPath(work_);
  ASSERT_FALSE(base.empty());
  EXPECT_TRUE(IsAbsolutePath(base)) << base;
  EXPECT_NE(base.back(), PathDelim()) << "no trailing separator";
#ifndef _WIN32
  EXPECT_EQ(base, fs::canonical(work_).string());
#endif
  const struct {
    std::string written;   // below work_
    std::string expected;  // below base
  } cases[] = {
      {"a" + d + "." + d + "b" + d + ".." + d + "c", "a" + d + "c"},
      {"a" + d + "c" + d, "a" + d + "c"},
      {"a" + d + "c" + d + "f.txt", "a" + d + "c" + d + "f.txt"},
      {"a" + d + "c" + d + "new.txt", "a" + d + "c" + d + "new.txt"},
      {"missing" + d + "x" + d + ".." + d + "y", "missing" + d + "y"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalPath(work_ + c.written), base + d + c.expected) << c.written;
  EXPECT_EQ(CanonicalPath(""), "");

  // A link is resolved; AbsolutePath only takes the text apart.
  const std::string outside = work_ + "outside";
  ASSERT_TRUE(CreateDir(outside));
  if (!MakeDirectoryLink(outside, work_ + "a" + d + "link"))
    GTEST_SKIP() << "no directory link can be made here (Wine 8 makes none)";
  EXPECT_EQ(CanonicalPath(work_ + "a" + d + "link" + d + "x.txt"), base + d + "outside" + d + "x.txt");
  EXPECT_EQ(CanonicalPath(work_ + "a" + d + "link"), CanonicalPath(outside));
  EXPECT_EQ(CanonicalPath(work_ + "a" + d + "link" + d + ".." + d + "b"),
#ifdef _WIN32
            base + d + "a" + d + "b");  // Windows takes ".." out of the text before any link is seen
#else
            base + d + "b");
#endif
}

TEST_F(FilesTest, AbsolutePathsTakeDotsOutOfTheTextAlone) {
  const std::string d(1, PathDelim());
  const std::string work = ExcludeTrailingDelim(work_);
  EXPECT_EQ(AbsolutePath(work_), work);
  EXPECT_EQ(AbsolutePath(work + d + "a" + d + "." + d + "b" + d + ".." + d + "c" + d), work + d + "a" + d + "c");
  const std::string here = AbsolutePath(".");
  ASSERT_FALSE(here.empty());
  EXPECT_TRUE(IsAbsolutePath(here)) << here;
  EXPECT_EQ(AbsolutePath("x" + d + ".." + d + "y"), IncludeTrailingDelim(here) + "y");
  EXPECT_EQ(AbsolutePath(""), "");
}

TEST_F(FilesTest, DirectoryWritableTellsWhetherAFileCanBeMadeThere) {
  const std::string file = work_ + "file.txt";
  Write(file, "x");
  EXPECT_TRUE(DirectoryWritable(work_));
  EXPECT_TRUE(DirectoryWritable(ExcludeTrailingDelim(work_)));
  EXPECT_FALSE(DirectoryWritable(work_ + "missing"));
  EXPECT_FALSE(DirectoryWritable(file));
  EXPECT_EQ(FindEntries(work_).size(), 1u) << "asking leaves nothing behind";
#ifndef _WIN32
  // Without write permission: whether a file can be made there decides (root may, others not).
  const std::string locked = work_ + "locked";
  ASSERT_TRUE(CreateDir(locked));
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const bool canWrite = WriteFileAtomic(locked + "/probe", "p");
  EXPECT_EQ(DirectoryWritable(locked), canWrite);
  fs::permissions(locked, fs::perms::owner_all);
#endif
}

TEST_F(FilesTest, PrivateDirectoriesAreTheUsersAlone) {
  const std::string dir = work_ + "private";
  ASSERT_TRUE(CreatePrivateDirectory(dir));
  EXPECT_TRUE(IsPrivateDirectory(dir));
  EXPECT_TRUE(IsPrivateDirectory(dir + PathDelim()));
  EXPECT_TRUE(IsOwnedByCurrentUser(dir));
  EXPECT_FALSE(CreatePrivateDirectory(dir)) << "an existing directory is never taken over";
  Write(dir + PathDelim() + "x", "x");
  EXPECT_EQ(ReadWholeFile(dir + PathDelim() + "x").value_or(""), "x");

  ASSERT_TRUE(CreateDir(work_ + "shared"));
  EXPECT_TRUE(IsOwnedByCurrentUser(work_ + "shared"));
  EXPECT_FALSE(IsPrivateDirectory(work_ + "shared"));
  Write(work_ + "file", "f");
  EXPECT_FALSE(IsPrivateDirectory(work_ + "file"));
  EXPECT_FALSE(IsPrivateDirectory(work_ + "missing"));
  EXPECT_FALSE(IsOwnedByCurrentUser(work_ + "missing"));
}

// The temporary name a write gives its file on the way to the target, as a cut leaves it.
#ifdef _WIN32
const std::string kLeftover = ".qortmp4242";
#else
const std::string kLeftover = ".~qor~Ab12Cd";
#endif

TEST_F(FilesTest, WriteLeftoversAreKnownByTheirTemporaryNames) {
  const struct {
    std::string name;
    std::string target;
    bool expected;
  } cases[] = {
      {"UpdateConnect.ini" + kLeftover, "", true},
      {"UpdateConnect.ini" + kLeftover, "UpdateConnect.ini", true},
      {"My App.lnk" + kLeftover, "My App.lnk", true},
      {"UpdateConnect.ini" + kLeftover, "QORversion.ver", false},
      {"UpdateConnect.ini" + kLeftover, "Connect.ini", false},
      {"UpdateConnect.ini", "", false},
      {"UpdateConnect.ini", "UpdateConnect.ini", false},
      {kLeftover, "", false},  // the mark alone names no target
#ifdef _WIN32
      {"a.txt.qortmp", "", false},
      {"a.txt.qortmp12x", "", false},
      {"A.TXT.qortmp7", "a.txt", true},
#else
      {"a.txt.~qor~Ab12C", "", false},
      {"a.txt.~qor~Ab12C!", "", false},
      {"a.txt.~qor~Ab12Cde", "", false},
      {"a.txt~qor~Ab12Cd", "", false},
#endif
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsWriteLeftoverName(c.name, c.target), c.expected) << c.name << " of \"" << c.target << "\"";
}

// Only the leftovers go, of the target asked for; never what a write still holds open, a
// directory or a link under such a name.
TEST_F(FilesTest, RemoveWriteLeftoversTakesOnlyFilesNoWriteHolds) {
  for (const char* name : {"a.txt", "b.txt", "keep.txt"}) Write(work_ + name, name);
  Write(work_ + "a.txt" + kLeftover, "cut");
  Write(work_ + "b.txt" + kLeftover, "cut");
  const std::string held = work_ + "held.txt" + kLeftover;
  Write(held, "being written");
  ASSERT_TRUE(CreateDir(work_ + "dir.txt" + kLeftover));
#ifndef _WIN32
  Write(work_ + "outside.txt", "not ours");
  fs::create_symlink(work_ + "outside.txt", work_ + "link.txt" + kLeftover);
#endif
  Process holder = StartHelper({"hold", held, work_ + "ready", "20000"});
  ASSERT_TRUE(WaitForFile(work_ + "ready"));

  EXPECT_EQ(RemoveWriteLeftovers(work_, "a.txt"), 1);
  EXPECT_FALSE(FileExists(work_ + "a.txt" + kLeftover));
  EXPECT_TRUE(FileExists(work_ + "b.txt" + kLeftover)) << "another target's";
  EXPECT_EQ(RemoveWriteLeftovers(ExcludeTrailingDelim(work_)), 1);
  EXPECT_FALSE(FileExists(work_ + "b.txt" + kLeftover));
  EXPECT_TRUE(FileExists(held)) << "a write still holds it";
  EXPECT_TRUE(DirectoryExists(work_ + "dir.txt" + kLeftover));
#ifndef _WIN32
  EXPECT_TRUE(IsLink(work_ + "link.txt" + kLeftover));
  EXPECT_EQ(ReadWholeFile(work_ + "outside.txt").value_or(""), "not ours");
#endif
  for (const char* name : {"a.txt", "b.txt", "keep.txt"}) EXPECT_EQ(ReadWholeFile(work_ + name).value_or(""), name);

  holder.Kill();
  ASSERT_EQ(holder.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(RemoveWriteLeftovers(work_), 1);
  EXPECT_FALSE(FileExists(held));
}

TEST_F(FilesTest, MoveFileReplacingNeverLeavesTheTargetMissing) {
  const std::string from = work_ + "new.bin";
  const std::string to = work_ + "old.bin";
  Write(from, "new");
  Write(to, "old");
  ASSERT_TRUE(MoveFileReplacing(from, to));
  EXPECT_EQ(ReadWholeFile(to).value_or(""), "new");
  EXPECT_FALSE(FileExists(from));
  Write(from, "newer");
  EXPECT_TRUE(MoveFileReplacing(from, work_ + "fresh.bin")) << "a missing target is made";

  // Refused, both files unchanged: a read-only target, one open elsewhere, a directory.
  Write(from, "newest");
  ASSERT_TRUE(SetFileAttributes(to, kAttrReadOnly));
  EXPECT_FALSE(MoveFileReplacing(from, to));
  ASSERT_TRUE(SetFileAttributes(to, kAttrArchive));
  Process holder = StartHelper({"hold", to, work_ + "ready", "20000"});
  ASSERT_TRUE(WaitForFile(work_ + "ready"));
  EXPECT_FALSE(MoveFileReplacing(from, to));
  holder.Kill();
  holder.Wait(10000);
  ASSERT_TRUE(CreateDir(work_ + "dir"));
  EXPECT_FALSE(MoveFileReplacing(from, work_ + "dir"));
  EXPECT_EQ(ReadWholeFile(to).value_or(""), "new");
  EXPECT_EQ(ReadWholeFile(from).value_or(""), "newest");
}

TEST_F(FilesTest, OwnerOnlyFilesAreWrittenWhole) {
  const std::string file = work_ + "secret.ini";
  ASSERT_TRUE(WriteFileAtomic(file, "pass=1", true));
  EXPECT_EQ(ReadWholeFile(file).value_or(""), "pass=1");
  ASSERT_TRUE(WriteFileAtomic(file, "pass=2", true));
  EXPECT_EQ(ReadWholeFile(file).value_or(""), "pass=2");
#ifndef _WIN32
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(FindEntries(work_).size(), 1u) << "no temporary file left";
}

TEST_F(FilesTest, RestrictToOwnerTakesTheOthersPermissionsOff) {
  const std::string file = work_ + "connect.ini";
  ASSERT_TRUE(WriteFileAtomic(file, "pass=1"));
#ifndef _WIN32
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read);
#endif
  ASSERT_TRUE(RestrictToOwner(file));
  EXPECT_EQ(ReadWholeFile(file).value_or(""), "pass=1");
#ifndef _WIN32
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_FALSE(RestrictToOwner(work_ + "missing.ini"));
  EXPECT_FALSE(RestrictToOwner(work_));
}

// Asking whether a file is in use while it is opened and closed all the time: the question
// never ends the asking process (on Linux a lease broken at that moment sends SIGIO, whose
// default action would end it) and leaves the file free.
TEST_F(FilesTest, AskingWhileTheFileIsOpenedAgainAndAgainIsHarmless) {
  const std::string file = work_ + "busy.txt";
  ASSERT_TRUE(WriteFileAtomic(file, "busy"));
  std::atomic<bool> done{false};
  std::thread opener([&] {
    while (!done) std::ifstream(file).get();
  });
  for (int i = 0; i < 3000; ++i) IsFileInUse(file);
  done = true;
  opener.join();
  EXPECT_FALSE(IsFileInUse(file));
  EXPECT_EQ(ReadWholeFile(file).value_or(""), "busy");
}

// The crash tests' hook: QOR_TEST_KILL_AT=N ends the process at its N-th change, before the
// change; QOR_TEST_KILL_TRACE lists the changes.
TEST_F(FilesTest, KillPointsEndTheProcessBeforeTheNthChange) {
  const std::string trace = work_ + "trace.txt";
  const std::string dir = work_ + "changes";
  ASSERT_TRUE(CreateDir(dir));
  const auto run = [&](const std::string& killAt) {
    SetEnv("QOR_TEST_KILL_AT", killAt);
    SetEnv("QOR_TEST_KILL_TRACE", trace);
    Process p = StartHelper({"changes", dir});
    SetEnv("QOR_TEST_KILL_AT", "");
    SetEnv("QOR_TEST_KILL_TRACE", "");
    EXPECT_EQ(p.Wait(20000), WaitResult::Ended);
    return p.ExitCode();
  };
  EXPECT_EQ(run(""), 0);
  // In order (an implementation may count bookkeeping of its own in between).
  std::vector<std::string> seen;
  int renameAt = 0;
  for (const std::string& line : Lines(ReadWholeFile(trace).value_or(""))) {
    const auto fields = line.substr(line.find(' ') + 1);
    const std::string what = fields.substr(0, fields.find(' '));
    if (fields.find("changes") == std::string::npos) continue;
    seen.push_back(what);
    if (what == "rename") renameAt = std::atoi(line.c_str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"write", "create-dir", "rename", "delete"}))
      << ReadWholeFile(trace).value_or("");
  ASSERT_GT(renameAt, 0);

  ASSERT_TRUE(RemoveTree(dir));
  ASSERT_TRUE(CreateDir(dir));
  ASSERT_TRUE(DeleteFile(trace));
  EXPECT_EQ(run(std::to_string(renameAt)), kKillPointExitCode);
  EXPECT_TRUE(FileExists(dir + PathDelim() + "a.txt")) << "the rename never happened";
  EXPECT_TRUE(DirectoryExists(dir + PathDelim() + "d"));
  EXPECT_EQ(Lines(ReadWholeFile(trace).value_or("")).back().rfind(std::to_string(renameAt) + " KILL rename ", 0), 0u);
}

// The second hook: QOR_TEST_FAIL="what path" makes that one change fail and change nothing
// (the helper stops at its first failed change, exit code 4); other changes go through.
TEST_F(FilesTest, AFailPointRefusesOneChangeAndOnlyThatOne) {
  const std::string dir = work_ + "changes" + PathDelim();
  const std::string moved = dir + "d" + PathDelim() + "a.txt";
  struct Case {
    std::string fail;
    int exitCode;
    bool aLeft, dMade, movedThere;  // what the run leaves
  } cases[] = {
      {"write " + dir + "a.txt", 4, false, false, false},
      {"rename " + moved, 4, true, true, false},
      {"delete " + moved, 4, false, true, true},
      {"delete " + dir + "a.txt", 0, false, true, false},  // another path: nothing refused
      {"rename " + dir + "a.txt", 0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    RemoveTree(dir);
    ASSERT_TRUE(CreateDir(dir));
    SetEnv("QOR_TEST_FAIL", c.fail);
    Process p = StartHelper({"changes", dir});
    SetEnv("QOR_TEST_FAIL", "");
    ASSERT_EQ(p.Wait(20000), WaitResult::Ended);
    EXPECT_EQ(p.ExitCode(), c.exitCode);
    EXPECT_EQ(FileExists(dir + "a.txt"), c.aLeft);
    EXPECT_EQ(DirectoryExists(dir + "d"), c.dMade);
    EXPECT_EQ(FileExists(moved), c.movedThere);
  }
}

}  // namespace
}  // namespace qor::platform::test
