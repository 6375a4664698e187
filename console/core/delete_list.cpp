/*
 * Keeps the list of files that workstations delete from the application directory, each entry a
 * path relative to the upload directory with a leading backslash. DeleteListEntryOf turns user
 * text into such an entry or refuses it. TDeleteList edits entries in memory through AddChosen and
 * Remove, loads and saves them as kDelFileListFile in the upload directory, and can delete the
 * listed files locally. Entries are compared without regard to case, and duplicates are not added.
 */
#include "console/core/delete_list.h"

#include <cstdint>

#include "common/action_files.h"
#include "common/client_support.h"
#include "common/list_file.h"
#include "common/file_lists.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor::console {

Result<std::string> DeleteListEntryOf(const std::string& text) {
  // Slashes become backslashes and a leading backslash is added. For example "data/old.dll"
  // becomes "\data\old.dll", blank text becomes "\" and is refused, and any drive letter is
  // refused by the ':' test.
  std::string entry = ReplaceAll(Trim(text), "/", "\\");
  if (!StartsWith(entry, "\\")) entry = "\\" + entry;
  if (entry == "\\" || !IsSafeRelativePath(entry) || entry.find(':') != std::string::npos)
    return Error(ErrorKind::Usage, "Invalid path in delete list: " + text + " (give a path relative to the application "
                 "directory, like data/old.dll, /data/old.dll or \\data\\old.dll)");
  // The entry always starts with a backslash, so rfind always finds one.
  const std::string name = entry.substr(entry.rfind('\\') + 1);
  if (IsClientOwnFileName(name))
    return Error(ErrorKind::Usage, "The delete list names " + entry + ", one of the workstations' own files: without it a "
                 "workstation never updates again. Take it out of the list (delete remove " + entry + ").");
  return entry;
}

TDeleteList::TDeleteList(std::string uploadDir) : uploadDir_(platform::IncludeTrailingDelim(uploadDir)) {}

std::string TDeleteList::EntryOf(const std::string& localPath) const {
  return platform::FilePath(RemovePathPrefix(localPath, uploadDir_));
}

bool TDeleteList::Contains(const std::string& entry) const {
  for (const auto& e : entries_)
    if (SameText(e, entry)) return true;
  return false;
}

bool TDeleteList::AddChosen(const std::vector<std::string>& localPaths, bool recursive) {
  // Each path must lie inside the upload directory and survive DeleteListEntryOf. The first
  // failure stops the whole call, and entries added before it stay in the list.
  auto add = [this](const std::string& path) {
    const std::string rel = EntryOf(platform::ExcludeTrailingDelim(path));
    // Workstations refuse anything else, so the list never holds it.
    if (!StartsWith(path, uploadDir_) || !IsSafeRelativePath(rel)) {
      return Fail(ErrorKind::Usage, path + " is not inside the upload directory " + uploadDir_);
    }
    const Result<std::string> entry = DeleteListEntryOf(rel);
    if (!entry) return Fail(entry.error());
    if (!Contains(*entry)) entries_.push_back(*entry);
    return true;
  };
  for (const auto& path : localPaths) {
    // When recursive, every file found below a directory is added before the directory itself.
    if (recursive && platform::DirectoryExists(path)) {
      std::vector<std::string> below;
      std::uint64_t size = 0;
      if (!FillFileList(path, "*.*", below, false, size)) {
        return Fail(ErrorKind::LocalFile, "Cannot list " + path);
      }
      for (const auto& b : below)
        if (!add(b)) return false;
    }
    if (!add(path)) return false;
  }
  return true;
}

// Each entry is normalized before matching, and only its first match is removed. The first entry
// that is not found stops the call, and earlier removals stay.
bool TDeleteList::Remove(const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    const std::string wanted = platform::FilePath(entry);
    bool found = false;
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (SameText(*it, wanted)) {
        entries_.erase(it);
        found = true;
        break;
      }
    if (!found) {
      return Fail(ErrorKind::Other, entry + " is not in the delete list");
    }
  }
  return true;
}

// The count covers only files actually deleted. Missing files and unsafe entries are skipped
// without failing.
int TDeleteList::DeleteFromUploadDir() const {
  int deleted = 0;
  for (const auto& e : entries_) {
    if (!IsSafeRelativePath(e)) continue;
    const std::string path = platform::ExcludeTrailingDelim(uploadDir_) + platform::NativePath(e);
    if (platform::FileExists(path) && platform::DeleteFile(path)) ++deleted;
  }
  return deleted;
}

// A missing list file means an empty list and success. Blank lines and duplicates are dropped.
bool TDeleteList::Load() {
  entries_.clear();
  const std::string path = uploadDir_ + kDelFileListFile;
  if (!platform::FileExists(path)) return true;
  std::vector<std::string> lines;
  if (!ReadListFile(path, &lines)) {
    return Fail(ErrorKind::LocalFile, "Cannot read " + path);
  }
  for (const auto& l : lines)
    if (!l.empty() && !Contains(l)) entries_.push_back(l);
  return true;
}

bool TDeleteList::Save() const {
  const std::string path = uploadDir_ + kDelFileListFile;
  // An empty list removes the file, and this succeeds when the file was deleted or was not there.
  if (entries_.empty()) return platform::DeleteFile(path) || !platform::FileExists(path);
  return WriteListFile(path, entries_);
}

}  // namespace qor::console
