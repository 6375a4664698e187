// Which files of the upload directory a version carries: all but those matched by the
// default patterns (.git/ and editor backups), the lines of the upload directory's
// .qorignore and the administrator's --exclude patterns. The checksum list and the upload
// both go through it, so a version never lists a file it does not carry.
// Patterns: a name mask (*, ?) matches a file or directory name at any level; a trailing "/"
// matches directories only; a pattern holding "/" matches the path from the upload
// directory's top ("docs/*.pdf"). Lines of .qorignore that are empty or start with "#" are
// comments. The system's own files at the top (QOR*, latest, UpdateConnect.ini) are always
// carried.
// Failure: List returns false when the directory cannot be listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::console {

inline constexpr const char* kIgnoreFileName = ".qorignore";

// An entry of the upload directory, its kind and size looked up once while listing.
struct UploadEntry {
  std::string path;  // absolute, native; a directory without trailing separator
  bool isDirectory = false;
  std::uint64_t size = 0;  // of a file
};

class TUploadFilter {
 public:
  // uploadDir: native, with trailing separator.
  TUploadFilter(const std::string& uploadDir, const std::vector<std::string>& extraPatterns);

  // rel: native path below the upload directory.
  bool Excluded(const std::string& rel, bool isDirectory) const;
  // entry: absolute native path below the upload directory (a directory with or without its
  // trailing separator). What the checksum list and the manifest cover.
  bool Carried(const std::string& entry) const;
  // The upload directory's entries (FillFileList order, absolute paths) the version carries;
  // *excluded gets the top-most excluded entries relative to it ("dir/" for a directory).
  bool List(std::vector<std::string>* carried, std::vector<std::string>* excluded, std::uint64_t* carriedBytes) const;
  // The same, with each entry's kind and size.
  bool List(std::vector<UploadEntry>* carried, std::vector<std::string>* excluded, std::uint64_t* carriedBytes) const;
  const std::vector<std::string>& Patterns() const { return patterns_; }

  static const std::vector<std::string>& DefaultPatterns();

 private:
  std::string dir_;
  std::vector<std::string> patterns_;
};

}  // namespace qor::console
