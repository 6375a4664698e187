/*
 * Walks a local directory tree recursively. ListLevel collects the matching files of one level,
 * then each matching subdirectory that is not hidden or system, followed by its contents;
 * DeleteLevel removes empty subdirectories deepest first. Both throw Error on a directory they
 * cannot read, and FillFileList and ForceDeleteDir catch it once, log it and answer false. The
 * list may then already hold some entries.
 */
#include "common/file_lists.h"


#include "common/error.h"
#include "common/logging.h"
#include "platform/files.h"

namespace qor {

namespace {

// Lists one directory level; throws when the directory cannot be read.
void ListLevel(const std::string& directory, const std::string& mask, std::vector<std::string>& list,
               bool lockTest, std::uint64_t& totalSize) {
  const std::string base = platform::IncludeTrailingDelim(directory);
  bool ok = false;
  const auto entries = platform::FindEntries(base, &ok);
  if (!ok) throw Error(ErrorKind::LocalFile, "Cannot read directory \"" + base + "\".");
  for (const auto& e : entries) {
    // The mask filters file names here and directory names below, so a subdirectory whose name
    // misses the mask is never entered.
    if ((e.attrs & platform::kAttrDirectory) || !platform::MatchesMask(e.name, mask)) continue;
    const std::string path = base + e.name;
    if (!lockTest) {
      list.push_back(path);
      totalSize += e.size;
      continue;
    }
    // Read-only, hidden or system would make the exclusive open fail for the wrong reason:
    // clear them for the moment of the test, then put them back.
    const unsigned previous = platform::GetFileAttributes(path);
    if (previous == platform::kInvalidAttributes) continue;  // vanished meanwhile
    // Only a file with attributes besides archive is changed: read-only plus archive gets archive
    // alone for the test, then both back.
    const bool juggle = (previous & ~static_cast<unsigned>(platform::kAttrArchive)) != 0;
    if (juggle) platform::SetFileAttributes(path, platform::kAttrArchive);
    platform::ExclusiveFile f;
    // A file that cannot be opened exclusively because it is in use elsewhere stays out of both
    // the list and the size.
    if (f.Open(path)) {
      f.Close();
      list.push_back(path);
      totalSize += e.size;
    }
    if (juggle) platform::SetFileAttributes(path, previous);
  }
  for (const auto& e : entries) {
    if (!(e.attrs & platform::kAttrDirectory)) continue;
    if (e.attrs & (platform::kAttrHidden | platform::kAttrSystem)) continue;
    if (!platform::MatchesMask(e.name, mask)) continue;
    // The directory is listed before its contents, and no size is added for it.
    list.push_back(base + e.name);
    ListLevel(base + e.name, mask, list, lockTest, totalSize);
  }
}

void DeleteLevel(const std::string& directory) {
  const std::string base = platform::IncludeTrailingDelim(directory);
  bool ok = false;
  const auto entries = platform::FindEntries(base, &ok);
  if (!ok) throw Error(ErrorKind::LocalFile, "Cannot read directory \"" + base + "\".");
  for (const auto& e : entries) {
    if (!(e.attrs & platform::kAttrDirectory)) continue;
    if (e.attrs & (platform::kAttrHidden | platform::kAttrSystem)) continue;
    DeleteLevel(base + e.name);
    platform::RemoveDir(base + e.name);  // only succeeds when empty; failure is fine
  }
}

}  // namespace

bool FillFileList(const std::string& directory, const std::string& mask,
                  std::vector<std::string>& list, bool lockTest, std::uint64_t& totalSize) {
  try {
    ListLevel(directory, mask, list, lockTest, totalSize);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("FillFileList - ") + e.what());
    return false;
  }
}

bool ForceDeleteDir(const std::string& directory) {
  try {
    DeleteLevel(directory);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("ForceDeleteDir - ") + e.what());
    return false;
  }
}

}  // namespace qor
