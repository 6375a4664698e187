#include "console/core/server_publish.h"

#include "common/listing_line.h"
#include "common/version_file.h"
#include "platform/files.h"

namespace qor::console {

namespace {

constexpr const char* kLatestNew = "latest.new";  // the new latest until it takes the name
constexpr const char* kLatestOld = "latest.old";  // the old one while a server cannot replace

void DeleteIfThere(FtpSession& ftp, const std::string& name) {
  try {
    ftp.Delete(name);
  } catch (const FtpError&) {
    // Not there, or not ours to remove: the caller's result does not depend on it.
  }
}

}  // namespace

void CheckStoredSizes(FtpSession& ftp, const std::string& dir, const std::map<std::string, std::uint64_t>& sent) {
  if (sent.empty()) return;
  if (ftp.CurrentDir() != dir) ftp.ChangeDir(dir);
  std::map<std::string, std::uint64_t> held;
  for (const std::string& line : ftp.List()) {
    if (IsTotalLine(line) || IsDirectoryLine(line)) continue;
    if (const auto size = FileSizeOfLine(line)) held[FileNameOfLine(line)] = *size;
  }
  std::string wrong;
  for (const auto& [name, size] : sent) {
    const auto it = held.find(name);
    const std::string got = it == held.end() ? "none" : std::to_string(it->second);
    if (it == held.end() || it->second != size)
      wrong += (wrong.empty() ? "" : ", ") + dir + name + " (" + got + " of " + std::to_string(size) + " bytes)";
  }
  if (!wrong.empty())
    throw Error(ErrorKind::Connection, "The server does not hold the whole of " + wrong +
                                           ": the upload was cut short. Upload the version again.");
}

void ReplaceLatest(FtpSession& ftp, const std::string& localLatest) {
  ftp.ChangeDir("/");
  ftp.Put(localLatest, kLatestNew);
  const auto size = platform::FileSize(localLatest);
  if (size) CheckStoredSizes(ftp, "/", {{kLatestNew, *size}});
  try {
    ftp.Rename(kLatestNew, kLatestFileName);
    return;
  } catch (const FtpError&) {
    // Perhaps a server that cannot rename onto an existing file: below.
  }
  DeleteIfThere(ftp, kLatestOld);
  bool movedAside = false;
  try {
    ftp.Rename(kLatestFileName, kLatestOld);
    movedAside = true;
  } catch (const FtpError&) {
    // No latest yet (the first version): nothing to put back.
  }
  try {
    ftp.Rename(kLatestNew, kLatestFileName);
  } catch (const FtpError&) {
    if (movedAside) ftp.Rename(kLatestOld, kLatestFileName);
    DeleteIfThere(ftp, kLatestNew);
    throw;
  }
  if (movedAside) DeleteIfThere(ftp, kLatestOld);
}

}  // namespace qor::console
