#include "client/actions/delete_lists.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "client/actions/not_carried_out.h"
#include "client/update.h"
#include "common/connect_file.h"
#include "common/logging.h"
#include "common/file_lists.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"

namespace qor::client::actions {

bool DeleteFileFromApplication(TUpdate& u) {
  if (ActionRequested(u, &ConnectSettings::CfgDeleteFileFromApplication)) NotCarriedOut("DeleteFileFromApplication");
  return true;
}

namespace {

// The client's own files, which the normal mode keeps wherever they lie in the tree.
bool IsKeptFile(const std::string& name) {
  for (const std::string& kept :
       {std::string(kConnectFileName), std::string(kVersionFileName), platform::ExeName("QORUpdateC"),
        std::string("QORCompGUID.ini"), platform::ExeName("QORUpdateN"), platform::ExeName("QORUpdateNsvr")})
    if (SameText(name, kept)) return true;
  return false;
}

}  // namespace

bool DeleteAllDataBeforeUpdate(TUpdate& u, bool full) {
  try {
    // Files in use are not listed, so they stay, and so do the folders holding them.
    std::vector<std::string> list;
    std::uint64_t size = 0;
    if (!FillFileList(u.Run().exeDir, "*.*", list, true, size)) return false;
    std::vector<std::string> dirs;
    // The client's work directory holds its bookkeeping (an interrupted transaction's log,
    // the version's connect file): never part of the application's data.
    const std::string work = platform::ExcludeTrailingDelim(u.Run().tempDir);
    for (const auto& path : list) {
      if (path == work || StartsWith(path, u.Run().tempDir)) continue;
      if (!platform::FileExists(path)) {
        if (platform::DirectoryExists(path)) dirs.push_back(path);
        continue;
      }
      const std::string name = platform::ExtractFileName(path);
      if (!full && IsKeptFile(name)) continue;
      const bool deleted = platform::DeleteFile(path);
      WriteStatusLine("File: " + name + " is deleted.", deleted, !deleted);
    }
    WriteStatusLine("Sorting directory list...", false, false);
    SortByPathDepth(dirs);
    WriteStatusLine("Sorting directory list...", true, false);
    for (const auto& dir : dirs)
      if (platform::DirectoryExists(dir)) platform::RemoveDir(dir);  // only when empty
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.DeleteAllDataBeforeUpdate - ") + e.what());
    return false;
  }
}

}  // namespace qor::client::actions
