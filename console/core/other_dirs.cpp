/*
 * Keeps the update threads of other directories. Each thread is a GUID section of the upload
 * directory's data file, holding files, destination directories and three system-directory flags.
 * Every record operation reads the thread afresh through OtherDirsFile, changes a copy and writes
 * the changed key back at once, so the object holds nothing but the upload directory between
 * calls. Build copies or moves each thread's files into a staging folder named after its GUID, and
 * Undo copies the moved ones back. PruneStaging and RemoveThread clear staged files that the data
 * file no longer names.
 */
#include "console/core/other_dirs.h"

#include "common/action_files.h"
#include "common/crc32.h"
#include "common/file_lists.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "console/core/messages.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qor::console {
namespace {

// Joins with ";" and no trailing separator: {"a", "b"} gives "a;b", and an empty vector gives an
// empty string.
std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ";") + p;
  return out;
}

bool SamePath(const std::string& a, const std::string& b) {
  const std::string canonical = platform::CanonicalPath(a);
  // A path that cannot be canonicalised never matches, so two unresolvable paths are not taken for
  // the same file.
  return !canonical.empty() && canonical == platform::CanonicalPath(b);
}

// The copy holds what the source holds: only then may a move take the source away.
bool SameContent(const std::string& a, const std::string& b) {
  // Any exception while reading either file counts as different content, so a move then keeps its
  // source.
  try {
    const FileCrc x = FileCRC32(a), y = FileCRC32(b);
    return x.size == y.size && x.crc == y.crc;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// The trailing separator is added here, so DataFile and StagingFolder can simply append to
// uploadDir_.
TOtherDirectories::TOtherDirectories(std::string uploadDir)
    : uploadDir_(platform::IncludeTrailingDelim(uploadDir)) {}

std::string TOtherDirectories::DataFile() const { return uploadDir_ + kOtherDirsFile; }

std::string TOtherDirectories::StagingFolder(const std::string& guid) const {
  return uploadDir_ + guid + platform::PathDelim();
}

std::vector<std::string> TOtherDirectories::Threads() const { return OtherDirsFile(DataFile()).Threads(); }

bool TOtherDirectories::HasThread(const std::string& guid) const { return OtherDirsFile(DataFile()).HasThread(guid); }

OtherDirThread TOtherDirectories::Thread(const std::string& guid) const { return OtherDirsFile(DataFile()).Read(guid); }

std::vector<ThreadRow> TOtherDirectories::Rows() const {
  const OtherDirsFile data(DataFile());
  std::vector<ThreadRow> rows;
  // Destinations list the thread's directories first, then the set system flags: a thread with
  // D:\Data and the fonts flag shows D:\Data;\Fonts.
  for (const auto& guid : data.Threads()) {
    const OtherDirThread t = data.Read(guid);
    std::vector<std::string> dirs, files;
    for (const auto& d : t.directories) dirs.push_back(d.directory);
    if (t.windows) dirs.push_back("\\Windows");
    if (t.system) dirs.push_back("\\System");
    if (t.fonts) dirs.push_back("\\Fonts");
    for (const auto& f : t.files) files.push_back(f.fileName);
    rows.push_back({Joined(dirs), Joined(files), guid});
  }
  return rows;
}

std::string TOtherDirectories::NewThread() { return platform::CreateGuidText(); }

bool TOtherDirectories::FileExists(const std::string& guid, const std::string& path) const {
  for (const auto& f : Thread(guid).files)
    if (SameText(ThreadFileName(f.fileName), ThreadFileName(path))) return true;
  return false;
}

bool TOtherDirectories::AddFile(const std::string& guid, const std::string& path, bool updateInUse, bool move) {
  const Messages& msg = Messages::Default();
  const std::string name = ThreadFileName(path);
  // Checks run in this order: thread GUID, file name, then duplicate. Only a write failure reports
  // a LocalFile error.
  if (!IsSafeFileName(guid)) return Fail(ErrorKind::Usage, "Not a thread GUID: " + guid);
  if (!IsSafeFileName(name)) return Fail(ErrorKind::Usage, "Not a file: " + path);
  if (FileExists(guid, path))
    return Fail(ErrorKind::Other, msg.Text(kFileChooserForm, "msg01") + " " + name + " " + msg.Text(kFileChooserForm, "msg02"));
  OtherDirThread t = Thread(guid);
  t.files.push_back({path, updateInUse, move});
  // The thread's whole file list is rewritten with the new entry last. The result is true on a
  // successful write; otherwise the error is recorded and Fail's result is returned.
  return OtherDirsFile(DataFile()).WriteFiles(guid, t.files) || Fail(ErrorKind::LocalFile, "Cannot write " + DataFile());
}

bool TOtherDirectories::SetFileFlags(const std::string& guid, size_t position, bool updateInUse, bool move) {
  OtherDirThread t = Thread(guid);
  // position is a zero-based index into the thread's file list; out of range, nothing is written.
  if (position >= t.files.size()) return Fail(ErrorKind::Other, "No file at position " + std::to_string(position));
  t.files[position].updateInUse = updateInUse;
  t.files[position].moved = move;
  return OtherDirsFile(DataFile()).WriteFiles(guid, t.files) || Fail(ErrorKind::LocalFile, "Cannot write " + DataFile());
}

bool TOtherDirectories::DeleteFile(const std::string& guid, size_t position) {
  OtherDirThread t = Thread(guid);
  if (position >= t.files.size()) return Fail(ErrorKind::Other, "No file at position " + std::to_string(position));
  t.files.erase(t.files.begin() + static_cast<long>(position));
  return OtherDirsFile(DataFile()).WriteFiles(guid, t.files) || Fail(ErrorKind::LocalFile, "Cannot write " + DataFile());
}

bool TOtherDirectories::DirectoryExists(const std::string& guid, const std::string& path) const {
  for (const auto& d : Thread(guid).directories)
    if (SameText(d.directory, path)) return true;
  return false;
}

bool TOtherDirectories::AddDirectory(const std::string& guid, const std::string& path, bool create) {
  const Messages& msg = Messages::Default();
  const std::string trimmed = Trim(path);
  if (!IsSafeFileName(guid)) return Fail(ErrorKind::Usage, "Not a thread GUID: " + guid);
  if (trimmed.empty()) return Fail(ErrorKind::Usage, "No directory given.");
  // The comparison runs on the trimmed text, so " D:\Data " and "D:\Data" are the same entry, and
  // the trimmed text is what gets stored.
  if (DirectoryExists(guid, trimmed))
    return Fail(ErrorKind::Other, msg.Text(kDirChooserForm, "msg01") + " " + trimmed + " " + msg.Text(kDirChooserForm, "msg02"));
  OtherDirThread t = Thread(guid);
  t.directories.push_back({trimmed, create});
  return OtherDirsFile(DataFile()).WriteDirectories(guid, t.directories) || Fail(ErrorKind::LocalFile, "Cannot write " + DataFile());
}

bool TOtherDirectories::SetDirectoryFlag(const std::string& guid, size_t position, bool create) {
  OtherDirThread t = Thread(guid);
  if (position >= t.directories.size()) return Fail(ErrorKind::Other, "No directory at position " + std::to_string(position));
  t.directories[position].create = create;
  return OtherDirsFile(DataFile()).WriteDirectories(guid, t.directories) || Fail(ErrorKind::LocalFile, "Cannot write " + DataFile());
}

bool TOtherDirectories::DeleteDirectory(const std::string& guid, size_t position) {
  OtherDirThread t = Thread(guid);
  if (position >= t.directories.size()) return Fail(ErrorKind::Other, "No directory at position " + std::to_string(position));
  t.directories.erase(t.directories.begin() + static_cast<long>(position));
  return OtherDirsFile(DataFile()).WriteDirectories(guid, t.directories) || Fail(ErrorKind::LocalFile, "Cannot write " + DataFile());
}

bool TOtherDirectories::SetSystemDirectories(const std::string& guid, bool windows, bool system, bool fonts) {
  if (!IsSafeFileName(guid)) return Fail(ErrorKind::Usage, "Not a thread GUID: " + guid);
  return OtherDirsFile(DataFile()).WriteSystemDirectories(guid, windows, system, fonts) ||
         Fail(ErrorKind::LocalFile, "Cannot write " + DataFile());
}

bool TOtherDirectories::IsComplete(const std::string& guid) const {
  const OtherDirThread t = Thread(guid);
  const bool files = !t.files.empty(), dirs = !t.directories.empty();
  const bool system = t.windows || t.system || t.fonts;
  // True when files and destinations are both present or both absent. Files without any directory
  // or system flag give false, and an empty thread gives true.
  return files == (dirs || system);
}

bool TOtherDirectories::RemoveThread(const std::string& guid) {
  // The record goes first. The staging folder is deleted only for a GUID usable as a file name,
  // and a failed delete reports an error even though the record is already erased.
  if (!HasThread(guid)) return Fail(ErrorKind::Other, "No update thread " + guid);
  if (!OtherDirsFile(DataFile()).EraseThread(guid)) return Fail(ErrorKind::LocalFile, "Cannot write " + DataFile());
  if (IsSafeFileName(guid) && !platform::DeleteTree(StagingFolder(guid)))
    return Fail(ErrorKind::LocalFile, "Cannot delete " + StagingFolder(guid));
  return true;
}

void TOtherDirectories::PruneStaging(const std::string& guid) const {
  if (!IsSafeFileName(guid) || !platform::DirectoryExists(StagingFolder(guid))) return;
  const OtherDirThread t = Thread(guid);
  for (const auto& e : platform::FindEntries(StagingFolder(guid))) {
    // Subfolders of the staging folder are left alone; only plain files are compared by name.
    if (e.attrs & platform::kAttrDirectory) continue;
    bool listed = false;
    for (const auto& f : t.files) listed = listed || SameText(ThreadFileName(f.fileName), e.name);
    if (!listed) platform::DeleteFile(StagingFolder(guid) + e.name);
  }
}

StructureResult TOtherDirectories::Build(const StructureHook& step) const {
  StructureResult r;
  const OtherDirsFile data(DataFile());
  const std::vector<std::string> threads = data.Threads();
  for (std::size_t s = 0; s < threads.size(); ++s) {
    const std::string& guid = threads[s];
    const std::vector<OtherDirFile> files = data.Read(guid).files;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const OtherDirFile& f = files[i];
      // The hook runs before each entry is handled, with zero-based section and entry numbers, so
      // an entry that then fails has still been reported.
      if (step) step({s, threads.size(), i, files.size()});
      const std::string name = ThreadFileName(f.fileName);
      if (!IsSafeFileName(guid) || !IsSafeFileName(name)) {
        r.failed.push_back(f.fileName);
        continue;
      }
      // The staging folder is made per entry before the copy, so a thread with no files gets no
      // folder.
      platform::ForceDirectories(StagingFolder(guid));
      const std::string staged = StagingFolder(guid) + name;
      if (SamePath(f.fileName, staged)) {  // already in place: a move would delete it
        ++r.staged;
        continue;
      }
      // A copy can fail outright. A moved file also fails when its staged copy does not match in
      // size and CRC, and then its source stays where it was.
      if (!platform::CopyFile(f.fileName, staged, true) || (f.moved && !SameContent(f.fileName, staged))) {
        r.failed.push_back(f.fileName);
        continue;
      }
      ++r.staged;
      // The source is deleted only after both the copy and the content check succeeded.
      if (f.moved) platform::DeleteFile(f.fileName);
    }
  }
  return r;
}

StructureResult TOtherDirectories::Undo(const std::vector<std::string>& guids, const StructureHook& step) const {
  StructureResult r;
  const OtherDirsFile data(DataFile());
  for (std::size_t s = 0; s < guids.size(); ++s) {
    const std::string& guid = guids[s];
    // Unknown GUIDs, and GUIDs not usable as file names, are skipped without counting as failed.
    if (!IsSafeFileName(guid) || !data.HasThread(guid)) continue;
    const std::vector<OtherDirFile> files = data.Read(guid).files;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const OtherDirFile& f = files[i];
      if (step) step({s, guids.size(), i, files.size()});
      const std::string name = ThreadFileName(f.fileName);
      // Copied files were never taken from their place, so only moved entries are restored; the
      // staged copies stay in the staging folder.
      if (!f.moved) continue;
      if (IsSafeFileName(name) && platform::CopyFile(StagingFolder(guid) + name, f.fileName, true))
        ++r.staged;
      else
        r.failed.push_back(f.fileName);
    }
  }
  return r;
}

}  // namespace qor::console
