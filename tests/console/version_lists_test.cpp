// The delete list and the update threads of other directories, as the editors change them.
#include "console/core/delete_list.h"
#include "console/core/other_dirs.h"
#include "console_test_util.h"

namespace qor::console::test {
namespace {

class VersionLists : public ScratchTest {
 protected:
  std::string Up() const { return home_ + "upload/"; }
};

TEST_F(VersionLists, DeleteListTakesChosenItemsOnce) {
  Write(Up() + "old/a.dll", "a");
  Write(Up() + "old/sub/b.dll", "b");
  Write(Up() + "top.txt", "t");
  TDeleteList list(Up());
  // With false the chosen folder is listed without walking into its contents.
  ASSERT_TRUE(list.AddChosen({Up() + "old"}, false));
  EXPECT_EQ(list.Entries(), std::vector<std::string>{"\\old"});  // the folder alone
  // With true the folder's contents are walked too and the list comes back sorted; an entry
  // already listed, including the case-only variant TOP.txt of top.txt, is taken once.
  ASSERT_TRUE(list.AddChosen({Up() + "old", Up() + "top.txt", Up() + "TOP.txt"}, true));
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"\\old", "\\old\\a.dll", "\\old\\sub", "\\old\\sub\\b.dll",
                                                      "\\top.txt"}));
  // A path outside the upload directory is refused and the list is left as it was.
  EXPECT_FALSE(list.AddChosen({scratch_ + "elsewhere.txt"}, false));
  // A path that starts with the upload directory but climbs out of it through ".." is refused as
  // well.
  EXPECT_FALSE(list.AddChosen({Up() + "../escape.txt"}, false));
  // Removal matches entries regardless of case and reads forward slashes as backslashes, so both
  // spellings here hit listed entries.
  ASSERT_TRUE(list.Remove({"\\OLD\\SUB", "/old/sub/b.dll"}));
  // False when none of the given entries is in the list.
  EXPECT_FALSE(list.Remove({"\\missing"}));
  ASSERT_TRUE(list.Save());

  // A fresh list on the same directory reads back exactly what Save wrote.
  TDeleteList again(Up());
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.Entries(), (std::vector<std::string>{"\\old", "\\old\\a.dll", "\\top.txt"}));
  // Three entries are listed and the count is 2; b.dll is left because its entry was removed
  // before saving.
  EXPECT_EQ(again.DeleteFromUploadDir(), 2);
  EXPECT_FALSE(Exists(Up() + "old/a.dll"));
  EXPECT_TRUE(Exists(Up() + "old/sub/b.dll"));  // no longer listed
  // Saving an empty list removes QORDelFile.rif rather than writing an empty file.
  again.SetEntries({});
  ASSERT_TRUE(again.Save());
  EXPECT_FALSE(Exists(Up() + "QORDelFile.rif"));
}

// A thread is complete when it holds nothing, or when it holds files and at least one destination,
// either a directory or a system directory; files alone or a destination alone is incomplete.
TEST_F(VersionLists, ThreadIsCompleteWithFilesAndADestination) {
  const struct {
    const char* name;
    bool file, dir, system, complete;
  } cases[] = {
      {"nothing at all", false, false, false, true},   {"files only", true, false, false, false},
      {"directories only", false, true, false, false}, {"system directory only", false, false, true, false},
      {"files and directory", true, true, false, true}, {"files and system directory", true, false, true, true},
  };
  Write(scratch_ + "a.dll", "a");
  TOtherDirectories dirs(Up());
  std::filesystem::create_directories(Up());
  for (const auto& c : cases) {
    // Each case takes a new thread id, so no case sees files or destinations left by another.
    const std::string g = TOtherDirectories::NewThread();
    if (c.file) {
      ASSERT_TRUE(dirs.AddFile(g, scratch_ + "a.dll", true, false)) << dirs.LastError().text();
    }
    if (c.dir) {
      ASSERT_TRUE(dirs.AddDirectory(g, "C:\\Shared", true));
    }
    if (c.system) {
      ASSERT_TRUE(dirs.SetSystemDirectories(g, false, true, false));
    }
    // The case name labels whichever row fails.
    EXPECT_EQ(dirs.IsComplete(g), c.complete) << c.name;
  }
}

TEST_F(VersionLists, ThreadEditorKeepsNamesUniqueAndPrunesTheStagingFolder) {
  std::filesystem::create_directories(Up());
  Write(scratch_ + "x/a.dll", "1");
  // Same file name as x/a.dll, differing only in case, in another folder.
  Write(scratch_ + "y/A.DLL", "2");
  Write(scratch_ + "y/b.dll", "3");
  TOtherDirectories dirs(Up());
  const std::string g = TOtherDirectories::NewThread();
  EXPECT_FALSE(dirs.HasThread(g));  // nothing written for a new thread
  ASSERT_TRUE(dirs.AddFile(g, scratch_ + "x/a.dll", true, false));
  // File names within one thread are compared without regard to case, so A.DLL clashes with a.dll.
  EXPECT_FALSE(dirs.AddFile(g, scratch_ + "y/A.DLL", true, false));
  EXPECT_EQ(dirs.LastError().text(), "File with this name A.DLL already exists in list.");
  ASSERT_TRUE(dirs.AddFile(g, scratch_ + "y/b.dll", false, true));
  ASSERT_TRUE(dirs.AddDirectory(g, "D:\\Program Files\\Shared", false));
  // Directories are compared without regard to case too, so this spelling is a duplicate.
  EXPECT_FALSE(dirs.AddDirectory(g, "d:\\program files\\shared", true));
  ASSERT_TRUE(dirs.SetSystemDirectories(g, true, false, true));
  const auto rows = dirs.Rows();
  ASSERT_EQ(rows.size(), 1u);
  // Destinations are joined with ';', the added directory first, then the system directories for
  // the first and third flags in flag order.
  EXPECT_EQ(rows[0].destinations, "D:\\Program Files\\Shared;\\Windows;\\Fonts");
  // Files are joined with ';' in the order they were added, with their full source paths.
  EXPECT_EQ(rows[0].files, scratch_ + "x/a.dll;" + scratch_ + "y/b.dll");

  // Build stages both files into the thread's folder under the upload directory; b.dll, added with
  // the last flag true, leaves its source.
  const StructureResult built = dirs.Build();
  EXPECT_EQ(built.staged, 2);
  EXPECT_FALSE(Exists(scratch_ + "y/b.dll"));  // moved
  ASSERT_TRUE(dirs.DeleteFile(g, 0));
  // After a.dll is dropped from the list by index, pruning removes its staged copy and keeps
  // b.dll.
  dirs.PruneStaging(g);
  EXPECT_FALSE(Exists(Up() + g + "/a.dll"));
  EXPECT_EQ(Read(Up() + g + "/b.dll"), "3");
  // Undo puts the moved b.dll back at its source and counts one file.
  EXPECT_EQ(dirs.Undo({g}).staged, 1);
  EXPECT_EQ(Read(scratch_ + "y/b.dll"), "3");
  // Removing the thread deletes its staging folder and leaves no threads.
  ASSERT_TRUE(dirs.RemoveThread(g));
  EXPECT_FALSE(Exists(Up() + g));
  EXPECT_TRUE(dirs.Threads().empty());
}

TEST_F(VersionLists, AFileAlreadyInItsStagingFolderStaysWhereItIs) {
  std::filesystem::create_directories(Up() + "sub");
  // The symlink gives the fourth spelling a second route to the same staged file.
  std::filesystem::create_directory_symlink(Up(), scratch_ + "link-to-upload");
  TOtherDirectories dirs(Up());
  // Each spelling names the staged file itself: a move would copy it onto itself and delete it.
  const std::vector<std::string> spellings = {"", "./", "sub/../", "link"};
  for (const auto& spelling : spellings) {
    const std::string g = TOtherDirectories::NewThread();
    const std::string staged = dirs.StagingFolder(g) + "s.dll";
    Write(staged, "s");
    // Three spellings are relative to the staging folder; "link" reaches it through the symlink.
    const std::string source = spelling == "link" ? scratch_ + "link-to-upload/" + g + "/s.dll"
                                                  : dirs.StagingFolder(g) + spelling + "s.dll";
    ASSERT_TRUE(dirs.AddFile(g, source, true, true)) << dirs.LastError();
    ASSERT_TRUE(dirs.AddDirectory(g, "/opt/x", true));
  }
  const StructureResult r = dirs.Build();
  // Every thread counts as staged and none as failed, and each file still holds its text
  // afterwards.
  EXPECT_EQ(r.staged, static_cast<int>(spellings.size()));
  EXPECT_TRUE(r.failed.empty());
  for (const auto& g : dirs.Threads()) EXPECT_EQ(Read(dirs.StagingFolder(g) + "s.dll"), "s") << g;
}

TEST_F(VersionLists, MoveThatCannotBeStagedLosesNothing) {
  std::filesystem::create_directories(Up());
  Write(scratch_ + "m.dll", "m");
  TOtherDirectories dirs(Up());
  const std::string g = TOtherDirectories::NewThread();
  ASSERT_TRUE(dirs.AddFile(g, scratch_ + "m.dll", true, true));
  ASSERT_TRUE(dirs.AddDirectory(g, "/opt/x", true));
  // The staging folder cannot be written: the source stays where it is.
  Write(Up() + g, "a file where the folder belongs");
  const StructureResult r = dirs.Build();
  EXPECT_EQ(r.staged, 0);
  // The source is reported as failed and still holds its text although a move was asked for.
  EXPECT_EQ(r.failed, std::vector<std::string>{scratch_ + "m.dll"});
  EXPECT_EQ(Read(scratch_ + "m.dll"), "m");
}

}  // namespace
}  // namespace qor::console::test
