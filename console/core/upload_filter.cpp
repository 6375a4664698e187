/*
 * Decides which entries of the upload directory a version carries. The constructor gathers the
 * patterns in a fixed order: the defaults, then the non-comment lines of the directory's ignore
 * file, then the trimmed extra patterns. Excluded splits a relative path into parts and tests each
 * pattern against every part, or against the leading parts for a pattern holding "/". Carried and
 * both List overloads cut the directory prefix off an absolute entry and ask Excluded. List walks
 * the FillFileList result once, sums the sizes of carried files and reports only the top-most
 * excluded entries.
 */
#include "console/core/upload_filter.h"

#include <utility>

#include "common/connect_file.h"
#include "common/file_lists.h"
#include "common/version_file.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor::console {

namespace {

bool MatchesPath(const std::vector<std::string>& parts, std::size_t count, const std::string& pattern) {
  const auto want = SplitText(pattern, '/');
  if (want.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (!platform::MatchesMask(parts[i], want[i])) return false;
  return true;
}

// The files generate writes at the top of the version (version, latest, connect and
// checksum files, the action lists, a new QORUpdateC): no pattern may leave them out.
bool IsOwnFile(const std::string& name) {
  // The QOR prefix and the connect name compare without case; the latest file name must match
  // exactly.
  return StartsWith(UpperCase(name), "QOR") || name == kLatestFileName || SameText(name, kConnectFileName);
}

}  // namespace

const std::vector<std::string>& TUploadFilter::DefaultPatterns() {
  // Version control and the backups editors leave beside the files they edit.
  static const std::vector<std::string> patterns = {".git/", ".svn/", "*~", "*.swp", "*.swo", ".#*", "#*#",
                                                    "*.bak", kIgnoreFileName};
  return patterns;
}

TUploadFilter::TUploadFilter(const std::string& uploadDir, const std::vector<std::string>& extraPatterns)
    : dir_(uploadDir), patterns_(DefaultPatterns()) {
  // A missing or unreadable ignore file adds no patterns; the defaults still apply.
  if (const auto text = platform::ReadWholeFile(dir_ + kIgnoreFileName)) {
    for (std::string line : SplitText(*text, '\n')) {
      // Removing CR gives the same patterns from a file with CRLF line ends.
      line = Trim(ReplaceAll(line, "\r", ""));
      if (!line.empty() && line[0] != '#') patterns_.push_back(line);
    }
  }
  for (const auto& p : extraPatterns)
    if (!Trim(p).empty()) patterns_.push_back(Trim(p));
}

bool TUploadFilter::Excluded(const std::string& rel, bool isDirectory) const {
  // Native separators become "/", so patterns written with "/" split the same way on every
  // platform.
  const auto parts = SplitText(ReplaceAll(rel, std::string(1, platform::PathDelim()), "/"), '/');
  // Only own files at the top are kept; a QOR file in a subdirectory still goes through the
  // patterns.
  if (parts.size() == 1 && IsOwnFile(parts[0])) return false;
  for (std::string p : patterns_) {
    const bool dirOnly = EndsWith(p, "/");
    // A trailing "/" only marks the pattern as directory-only; "build/" is then matched as
    // "build".
    if (dirOnly) p.pop_back();
    if (StartsWith(p, "/")) p.erase(0, 1);
    // A pattern that was only "/" is skipped.
    if (p.empty()) continue;
    // A hit on any directory part excludes everything below it: ".git/" hits "sub/.git/config" at
    // part 1.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Every part but the last is a directory.
      const bool dir = i + 1 < parts.size() || isDirectory;
      if (dirOnly && !dir) continue;
      const bool hit = p.find('/') != std::string::npos ? MatchesPath(parts, i + 1, p)
                                                       : platform::MatchesMask(parts[i], p);
      if (hit) return true;
    }
  }
  return false;
}

bool TUploadFilter::Carried(const std::string& entry) const {
  const char d = platform::PathDelim();
  // The entry must start with the upload directory, since its length is cut off unchecked.
  std::string rel = entry.substr(dir_.size());
  while (!rel.empty() && rel.back() == d) rel.pop_back();
  return !Excluded(rel, platform::DirectoryExists(entry));
}

bool TUploadFilter::List(std::vector<std::string>* carried, std::vector<std::string>* excluded,
                         std::uint64_t* carriedBytes) const {
  std::vector<UploadEntry> entries;
  if (!List(&entries, excluded, carriedBytes)) return false;
  carried->clear();
  for (auto& e : entries) carried->push_back(std::move(e.path));
  return true;
}

bool TUploadFilter::List(std::vector<UploadEntry>* carried, std::vector<std::string>* excluded,
                         std::uint64_t* carriedBytes) const {
  std::vector<std::string> all;
  std::uint64_t total = 0;
  if (!FillFileList(dir_, "*.*", all, false, total)) return false;
  carried->clear();
  *carriedBytes = 0;
  const char d = platform::PathDelim();
  for (auto& entry : all) {
    std::string rel = entry.substr(dir_.size());
    while (!rel.empty() && rel.back() == d) rel.pop_back();
    // The kind comes from the disk, so the entry needs no trailing separator.
    const bool isDir = platform::DirectoryExists(entry);
    if (!Excluded(rel, isDir)) {
      // A file whose size cannot be read counts as 0 bytes.
      const std::uint64_t size = isDir ? 0 : platform::FileSize(entry).value_or(0);
      *carriedBytes += size;
      carried->push_back(UploadEntry{std::move(entry), isDir, size});
      continue;
    }
    // Only the top-most excluded entry: the parent of a listed one is carried.
    const auto cut = rel.rfind(d);
    // An entry whose parent is excluded is left out: ".git/config" is skipped because ".git"
    // itself was already listed as ".git/".
    if (excluded && (cut == std::string::npos || !Excluded(rel.substr(0, cut), true)))
      excluded->push_back(ReplaceAll(rel, std::string(1, d), "/") + (isDir ? "/" : ""));
  }
  return true;
}

}  // namespace qor::console
