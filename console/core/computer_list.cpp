#include "console/core/computer_list.h"

#include <exception>

#include "common/error.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor::console {

std::string BuildComputerList(FtpSession& ftp, const std::string& localDir, const ComputerListProgress& progress) {
  const std::string dir = platform::IncludeTrailingDelim(localDir);
  const std::string work = dir + "all" + platform::PathDelim();
  try {
    if (!platform::DirectoryExists(work) && !platform::ForceDirectories(work))
      throw Error(ErrorKind::LocalFile, "Cannot create directory " + work);
    ftp.ChangeDir("/");
    ftp.ChangeDir(kComputersDir);
    std::vector<std::string> names;
    for (const auto& line : ftp.List()) {
      if (IsTotalLine(line) || IsDirectoryLine(line)) continue;
      const std::string name = FileNameOfLine(line);
      if (IsSafeFileName(name))
        names.push_back(name);
      else
        LogError("BuildComputerList - record name refused: " + name);
    }
    if (names.empty()) {
      platform::RemoveDir(work);
      return {};
    }
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (progress) progress(i, names.size(), names[i]);
      const std::string local = work + names[i];
      platform::DeleteFile(local);
      ftp.Get(names[i], local);
      entries.push_back(ComputerListEntry(names[i], ReadComputerRecord(local)));
      platform::DeleteFile(local);
    }
    const std::string digest = dir + kComputerListName;
    platform::DeleteFile(digest);
    if (!platform::WriteFileAtomic(digest, ComputerListText(entries)))
      throw Error(ErrorKind::LocalFile, "Cannot write " + digest);
    platform::RemoveDir(work);
    return digest;
  } catch (const std::exception& e) {
    LogError(std::string("BuildComputerList - ") + e.what());
    platform::RemoveDir(work);  // empty: a failed download leaves no file
    return {};
  }
}

}  // namespace qor::console
