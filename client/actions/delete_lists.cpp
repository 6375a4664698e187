#include "client/actions/delete_lists.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "client/actions/not_carried_out.h"
#include "client/update.h"
#include "common/action_files.h"
#include "common/client_support.h"
#include "common/connect_file.h"
#include "common/error.h"
#include "common/file_lists.h"
#include "common/list_file.h"
#include "common/manifest.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"

namespace qor::client::actions {
namespace {

bool UnderDirectory(const std::string& path, const std::string& dir) {
  return !dir.empty() && path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0;
}

// One entry of the delete list as a path below appDir; empty when the entry is refused.
std::string ListedFile(const std::string& appDir, const std::string& workDir, const std::string& line) {
  if (!IsSafeRelativePath(line)) {
    LogError("TUpdate.DeleteFileFromApplication - entry refused, not a path inside the application directory: " + line);
    return {};
  }
  std::string rel = platform::NativePath(line);
  while (!rel.empty() && rel.front() == platform::PathDelim()) rel.erase(0, 1);
  const std::string path = appDir + rel;
  if (!IsInsideDirectory(appDir, path)) {
    LogError("TUpdate.DeleteFileFromApplication - entry refused, it leads out of the application directory: " + line);
    return {};
  }
  // The workstation's own files and its work directory: a list that deleted them would cut
  // the workstation off from every later version. The key among them is replaced only by a
  // version that carries a new one, checked with the current key.
  if (IsClientOwnFileName(platform::ExtractFileName(path)) || UnderDirectory(path, workDir) ||
      SameText(path, platform::ExcludeTrailingDelim(workDir))) {
    LogError("TUpdate.DeleteFileFromApplication - entry refused, " + platform::ExtractFileName(path) +
             " is kept (the client's own files stay whatever a list says): " + line);
    return {};
  }
  return path;
}

}  // namespace

bool IsKeptFile(const std::string& fileName) { return IsClientOwnFileName(fileName); }

bool DeleteFileFromApplication(TUpdate& u) {
  try {
    const std::string& appDir = u.Run().exeDir;
    WriteStatusLine("Loading settings DeleteFileFromApplication...", true);
    const std::string listFile = appDir + kDelFileListFile;
    if (!ActionRequested(u, &ConnectSettings::CfgDeleteFileFromApplication)) return true;
    // The list goes before the request is cleared: a run killed in between finds the request
    // without a list, which has nothing left to do.
    const auto done = [&] {
      if (!qor::ConnectFile(appDir).Set(&ConnectSettings::CfgDeleteFileFromApplication, false))
        throw Error(ErrorKind::LocalFile, "Cannot write " + u.ConnectFile());
      return true;
    };
    if (!platform::FileExists(listFile)) return done();
    WriteStatusLine("Running delete file progress...");
    std::vector<std::string> lines;
    if (!ReadListFile(listFile, &lines)) return false;
    for (const auto& line : lines) {
      if (line.empty()) continue;
      const std::string f = ListedFile(appDir, u.Run().tempDir, line);
      if (f.empty() || !platform::FileExists(f)) continue;
      platform::DeleteFile(f);
      WriteStatusLine("File: " + platform::ExtractFileName(f) + " is deleted.", true);
    }
    platform::DeleteFile(listFile);
    return done();
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.DeleteFileFromApplication - ") + e.what());
    return false;
  }
}

bool DeleteAllData(const std::string& appDir, bool full, const std::string& keepDir, const KeepPath& keep,
                   std::vector<std::string>* deleted) {
  try {
    std::vector<std::string> list, dirs;
    std::uint64_t size = 0;
    if (!FillFileList(appDir, "*.*", list, true, size)) return false;
    for (const auto& path : list) {
      if (!IsInsideDirectory(appDir, path) || UnderDirectory(path, keepDir) ||
          (!keepDir.empty() && path == platform::ExcludeTrailingDelim(keepDir)) || (keep && keep(path)))
        continue;  // reached through a link, the kept directory, or kept by the caller
      if (!platform::FileExists(path)) {
        if (platform::DirectoryExists(path)) dirs.push_back(path);
        continue;
      }
      const std::string name = platform::ExtractFileName(path);
      if (!full && IsKeptFile(name)) continue;
      const bool gone = platform::DeleteFile(path);
      if (gone && deleted) deleted->push_back(path);
      WriteStatusLine("File: " + name + " is deleted.", gone, !gone);
    }
    WriteStatusLine("Sorting directory list...");
    SortByPathDepth(dirs);
    WriteStatusLine("Sorting directory list...", true);
    for (const auto& d : dirs)  // only when empty
      if (platform::DirectoryExists(d) && platform::RemoveDir(d) && deleted) deleted->push_back(d);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.DeleteAllDataBeforeUpdate - ") + e.what());
    return false;
  }
}

bool DeleteAllDataBeforeUpdate(TUpdate& u, bool full) {
  // The work directory holds the client's bookkeeping (an interrupted transaction's log, the
  // version's connect file): never the application's data, in either mode.
  return DeleteAllData(u.Run().exeDir, full, u.Run().tempDir);
}

}  // namespace qor::client::actions
