// The update threads of other directories without their windows: the thread list, the
// thread editor's record operations (each change written into UploadDir + QOROFile.upd at
// once), and the structure builder that stages each thread's files in UploadDir + GUID by
// copy or move, or undoes the moves.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/other_dirs_file.h"

namespace qor::console {

// One row of the thread list.
struct ThreadRow {
  std::string destinations;  // directories joined by ";", then \Windows, \System, \Fonts
  std::string files;         // UOD_FILENAME values joined by ";"
  std::string guid;
};

// Where a structure run is: the section (thread) and the entry (file) within it, from 0.
struct StructureProgress {
  std::size_t section = 0, sections = 0, entry = 0, entries = 0;
};
using StructureHook = std::function<void(const StructureProgress&)>;

// What a structure run did.
struct StructureResult {
  int staged = 0;   // files copied into (build) or back out of (undo) a staging folder
  std::vector<std::string> failed;  // files that could not be copied; their sources stay
};

class TOtherDirectories : public LastFailure {
 public:
  // uploadDir with trailing separator.
  explicit TOtherDirectories(std::string uploadDir);

  std::string DataFile() const;                      // UploadDir + QOROFile.upd
  std::string StagingFolder(const std::string& guid) const;  // UploadDir + GUID + separator
  std::vector<ThreadRow> Rows() const;
  std::vector<std::string> Threads() const;          // section names in file order
  bool HasThread(const std::string& guid) const;
  OtherDirThread Thread(const std::string& guid) const;

  // A new thread's GUID; nothing is written until something is added to it.
  static std::string NewThread();

  // Record operations of the thread editor; each writes the changed key at once.
  bool FileExists(const std::string& guid, const std::string& path) const;  // by file-name part
  // False (LastError: "File with this name already exists in list.") for a name the thread has.
  bool AddFile(const std::string& guid, const std::string& path, bool updateInUse, bool move);
  bool SetFileFlags(const std::string& guid, size_t position, bool updateInUse, bool move);
  bool DeleteFile(const std::string& guid, size_t position);
  bool DirectoryExists(const std::string& guid, const std::string& path) const;
  bool AddDirectory(const std::string& guid, const std::string& path, bool create);
  bool SetDirectoryFlag(const std::string& guid, size_t position, bool create);
  bool DeleteDirectory(const std::string& guid, size_t position);
  bool SetSystemDirectories(const std::string& guid, bool windows, bool system, bool fonts);
  // The editor's OK: a thread with files needs a destination and the other way round.
  bool IsComplete(const std::string& guid) const;

  // Erases the thread and its staging folder with everything in it.
  bool RemoveThread(const std::string& guid);
  // After editing: deletes staged files whose names the thread no longer lists.
  void PruneStaging(const std::string& guid) const;

  // Structure window, build mode: every thread's files into its staging folder; moved files
  // leave their place only once their staged copy reads back the same. The hook, when given,
  // is called after each entry.
  StructureResult Build(const StructureHook& step = {}) const;
  // Undo mode: the moved files of the chosen threads copied back to where they came from.
  StructureResult Undo(const std::vector<std::string>& guids, const StructureHook& step = {}) const;


 private:

  std::string uploadDir_;
};

}  // namespace qor::console
