// What writes a cut ended leave behind: the temporary files of WriteFileAtomic and CopyFile
// (each implementation knows the form of its own names, IsWriteLeftoverName).
#include "platform/files.h"

namespace qor::platform {

int RemoveWriteLeftovers(const std::string& dir, const std::string& target) {
  const std::string base = IncludeTrailingDelim(dir);
  int removed = 0;
  for (const FindEntry& e : FindEntries(base)) {
    if ((e.attrs & kAttrDirectory) || !IsWriteLeftoverName(e.name, target)) continue;
    const std::string path = base + e.name;
    // Only a file of this user that no write holds open any more; never a link.
    if (IsLink(path) || !FileExists(path) || !IsOwnedByCurrentUser(path) || IsFileInUse(path)) continue;
    removed += DeleteFile(path) ? 1 : 0;
  }
  return removed;
}

}  // namespace qor::platform
