#include <filesystem>
#include <fstream>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/posix/emulation/emulation.h"
#include "platform/system.h"
#include "platform_test.h"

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

TEST_F(FilesTest, AttributesRoundTripAndFollowRenames) {
  const std::string file = work_ + "f.dat";
  Write(file, "data");
  EXPECT_EQ(GetFileAttributes(file), unsigned{kAttrArchive});
  EXPECT_EQ(GetFileAttributes(work_ + "none"), kInvalidAttributes);

  const unsigned wanted[] = {kAttrHidden | kAttrSystem, kAttrReadOnly | kAttrHidden, 0u,
                             kAttrReadOnly | kAttrArchive, kAttrArchive};
  for (const unsigned attrs : wanted) {
    ASSERT_TRUE(SetFileAttributes(file, attrs));
    EXPECT_EQ(GetFileAttributes(file), attrs) << attrs;
  }
  // Read-only is the write permission itself.
  ASSERT_TRUE(SetFileAttributes(file, kAttrReadOnly));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  ASSERT_TRUE(SetFileAttributes(file, kAttrHidden));
  ASSERT_TRUE(RenameFile(file, work_ + "g.dat"));
  EXPECT_EQ(GetFileAttributes(work_ + "g.dat"), unsigned{kAttrHidden});
  // A new file under the old name starts with the defaults.
  Write(file, "new");
  EXPECT_EQ(GetFileAttributes(file), unsigned{kAttrArchive});

  ASSERT_TRUE(CreateDir(work_ + "d"));
  EXPECT_EQ(GetFileAttributes(work_ + "d"), unsigned{kAttrDirectory});
  ASSERT_TRUE(SetFileAttributes(work_ + "d", kAttrHidden));
  EXPECT_EQ(GetFileAttributes(work_ + "d"), unsigned{kAttrDirectory | kAttrHidden});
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

TEST_F(FilesTest, ProgramsGetExecuteBits) {
  struct Case {
    const char* name;
    std::string bytes;
    bool executable;
  };
  const Case cases[] = {{"elf", std::string("\x7f" "ELF\x02\x01", 6), true},
                        {"script", "#!/bin/sh\necho hi\n", true},
                        {"text", "plain text", false},
                        {"short", "#", false}};
  const auto isExec = [](const std::string& p) {
    return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
  };
  for (const auto& c : cases) {
    const std::string written = work_ + c.name;
    Write(written, c.bytes);
    EXPECT_EQ(isExec(written), c.executable) << "WriteFileAtomic " << c.name;
    // A download arrives without modes; MarkExecutableIfProgram gives them.
    const std::string downloaded = work_ + c.name + ".dl";
    { std::ofstream(downloaded, std::ios::binary) << c.bytes; }
    EXPECT_FALSE(isExec(downloaded));
    MarkExecutableIfProgram(downloaded);
    EXPECT_EQ(isExec(downloaded), c.executable) << "Mark " << c.name;
    const std::string copied = work_ + c.name + ".copy";
    { std::ofstream(work_ + "plain", std::ios::binary) << c.bytes; }
    ASSERT_TRUE(CopyFile(work_ + "plain", copied, true));
    EXPECT_EQ(isExec(copied), c.executable) << "CopyFile " << c.name;
  }
}

TEST_F(FilesTest, PathConversions) {
  EXPECT_EQ(NativePath("\\sub\\app.exe"), "/sub/app.exe");
  EXPECT_EQ(NativePath("sub\\a.txt"), "sub/a.txt");
  EXPECT_EQ(NativePath("C:\\App\\a.txt"), "/App/a.txt");
  EXPECT_EQ(FilePath("/sub/app"), "\\sub\\app");
  EXPECT_EQ(IncludeTrailingDelim("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingDelim("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingDelim("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingDelim("/"), "/");
  EXPECT_EQ(ExtractFileDir("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(ExeName("QORUpdateC"), "QORUpdateC");
  EXPECT_EQ(ExtractFileName(ExeFilePath()), "test_platform");
  EXPECT_EQ(ExeDirectory(), ExtractFileDir(ExeFilePath()));
  EXPECT_TRUE(IsAbsolutePath("/a/b"));
  EXPECT_TRUE(IsAbsolutePath(NativePath("C:\\App")));
  EXPECT_FALSE(IsAbsolutePath("a/b"));
  EXPECT_FALSE(IsAbsolutePath(""));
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

TEST_F(FilesTest, DeclaredDrivesReplaceTheMountTable) {
  const std::string cd = work_ + "cd", disk = work_ + "disk", spare = work_ + "spare";
  for (const auto& d : {cd, disk, spare}) ASSERT_TRUE(ForceDirectories(d));
  Write(posix::MachineRoot() + "drives.ini",
        "; drives of this machine\n"
        "[" + cd + "]\ntype=cdrom\n\n"
        "[" + disk + "/]\ntype=fixed\nfree=0\n"
        "[" + spare + "]\ntype = Fixed\nfree = 20000000\n");
  const auto drives = ListDrives();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].root, cd + "/");
  EXPECT_EQ(drives[0].type, DriveType::CdRom);
  EXPECT_EQ(drives[1].root, disk + "/");
  EXPECT_EQ(drives[1].type, DriveType::Fixed);
  EXPECT_EQ(DiskFreeSpace(disk + "/"), 0u);
  EXPECT_EQ(DiskFreeSpace(spare), 20000000u);
  EXPECT_EQ(DiskFreeSpace(spare + "/deeper/file"), 20000000u);
  // An undeclared figure is the file system's own.
  EXPECT_GT(DiskFreeSpace(cd).value_or(0), 0u);
  EXPECT_EQ(DriveOfPath(spare + "/x/y"), spare + "/");
  EXPECT_EQ(DriveOfPath("/somewhere/else"), "");
}

TEST_F(FilesTest, MountTableGivesTheRootFileSystemAsFixedDrive) {
  const auto drives = ListDrives();
  bool rootFixed = false;
  for (const auto& d : drives) {
    EXPECT_FALSE(d.root.rfind("/proc", 0) == 0) << d.root;
    if (d.root == "/" && d.type == DriveType::Fixed) rootFixed = true;
  }
  EXPECT_TRUE(rootFixed);
  EXPECT_EQ(DriveOfPath(work_).empty(), false);
  EXPECT_GT(DiskFreeSpace(work_).value_or(0), 0u);
}

}  // namespace
}  // namespace qor::platform::test
