// The delete list of the next version without its windows: entries relative to the upload
// directory (\old\report.dll), chosen from it, removed again, written as QORDelFile.rif, and
// optionally deleted from the upload directory so the version does not carry them.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace qor::console {

// An entry given in any of the platform's path forms (data/x, /data/x, \data\x, data\x) in
// the list files' form \data\x; the Error says which form is expected, or that the entry names
// one of the workstations' own files (which no list may delete: the workstation would never
// update again).
Result<std::string> DeleteListEntryOf(const std::string& text);

class TDeleteList : public LastFailure {
 public:
  // uploadDir with trailing separator; entries start empty.
  explicit TDeleteList(std::string uploadDir);

  const std::vector<std::string>& Entries() const { return entries_; }
  void SetEntries(std::vector<std::string> entries) { entries_ = std::move(entries); }

  // The entry for a local path: relative to the upload directory, in the list files' form.
  std::string EntryOf(const std::string& localPath) const;
  // The chooser's OK: each path (a file or folder inside the upload directory) is added once;
  // a folder with recursive first adds everything below it. False (LastError) for a path
  // outside the upload directory; the paths before it stay added.
  bool AddChosen(const std::vector<std::string>& localPaths, bool recursive);
  // Removes the entries named (compared without regard to case); false when one is missing.
  bool Remove(const std::vector<std::string>& entries);
  // The editor's OK answered Yes: deletes every listed file from the upload directory
  // (folders and files that cannot be deleted stay). Returns how many were deleted.
  int DeleteFromUploadDir() const;

  // The list file in the upload directory, between the command line's calls.
  bool Load();
  bool Save() const;  // an empty list deletes the file


 private:
  bool Contains(const std::string& entry) const;

  std::string uploadDir_;
  std::vector<std::string> entries_;
};

}  // namespace qor::console
