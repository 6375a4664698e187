/*
 * Drives the remote-uninstall choice. Open fetches the computers list from the FTP server and
 * ticks the computers named in the upload directory's uninstall list. The selection methods change
 * the ticks, and Save writes the ticked GUIDs back. The rows mean nothing until Open has run,
 * since it clears and refills them.
 */
#include "console/core/remote_uninstall.h"

#include <exception>

#include "common/ftp_session.h"
#include "common/logging.h"
#include "common/text.h"
#include "console/core/computer_list.h"
#include "console/core/ftp_connect.h"
#include "platform/files.h"

namespace qor::console {

std::vector<std::string> ChosenGuids(const std::vector<UninstallRow>& rows) {
  std::vector<std::string> guids;
  for (const auto& r : rows)
    if (r.ticked && r.computer.uninstalled == 0) guids.push_back(UpperCase(r.computer.guid));
  return guids;
}

TUninstallFromRemotePC::TUninstallFromRemotePC(TConsole& console, std::string uploadDir)
    : console_(console), uploadDir_(platform::IncludeTrailingDelim(uploadDir)) {}

std::string TUninstallFromRemotePC::Caption() const {
  return "Uninstall - " + Trim(console_.CurrentApplication()) + " - from remote pc";
}

std::string TUninstallFromRemotePC::ListPath() const { return uploadDir_ + kUninstallListFile; }

bool TUninstallFromRemotePC::Open() {
  // Rows are cleared first, so a failed Open leaves an empty list.
  rows_.clear();
  FtpSession ftp;
  AttachDebugTrace(ftp, console_);
  std::string digest;
  try {
    ftp.Connect(console_.ServerOptions());
    if (!platform::DirectoryExists(console_.TempDir())) platform::ForceDirectories(console_.TempDir());
    const FtpOptions options = console_.ServerOptions();
    Result<std::string> built = BuildComputerList(ftp, console_.TempDir(), onListProgress, &options);
    ftp.Disconnect();
    // A list that broke off is not an empty one: OK would drop every choice made before.
    if (!built) return Fail(built.error().Prefixed("Cannot read the computers list from the server: "));
    digest = *built;
  } catch (const std::exception& e) {
    LogError(std::string("TfrmUninstallFromRemotePC.FormShow ") + e.what());
    ftp.Disconnect();
    return Fail(ErrorOf(e).Prefixed("Cannot connect to the FTP server: "));
  }
  // An empty digest means there is nothing to show, which is not a failure.
  if (digest.empty()) return true;
  std::vector<std::string> entries;
  const bool read = ReadComputerList(digest, &entries);
  // The downloaded list file is deleted whether or not it could be read.
  platform::DeleteFile(digest);
  if (!read) return Fail(ErrorKind::LocalFile, "Cannot read the computers list " + digest);
  const std::vector<std::string> chosen = ReadUninstallList(ListPath());
  for (const auto& item : ComputerItemsOf(entries)) {
    UninstallRow row{item, false};
    // Ticks are matched against the saved GUIDs with SameText.
    for (const auto& g : chosen) row.ticked = row.ticked || SameText(g, item.guid);
    rows_.push_back(row);
  }
  return true;
}

void TUninstallFromRemotePC::SelectAll() {
  for (auto& r : rows_) r.ticked = true;
}

void TUninstallFromRemotePC::InvertSelection() {
  for (auto& r : rows_) r.ticked = !r.ticked;
}

void TUninstallFromRemotePC::DeselectAll() {
  for (auto& r : rows_) r.ticked = false;
}

bool TUninstallFromRemotePC::Save() {
  // A shortcut made by hand has no upload directory yet: the choice is its first content.
  if (!platform::DirectoryExists(uploadDir_)) platform::ForceDirectories(uploadDir_);
  if (!WriteUninstallList(ListPath(), ChosenGuids(rows_)))
    return Fail(ErrorKind::LocalFile, "Cannot write " + ListPath() + " (is the upload directory writable?)");
  return true;
}

}  // namespace qor::console
