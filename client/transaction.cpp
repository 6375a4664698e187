#include "client/transaction.h"

#include <algorithm>
#include <stdexcept>

#include "common/crc32.h"
#include "common/file_lists.h"
#include "common/ftp_routines.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "common/system_info.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qor::client {
namespace {

constexpr const char* kRollbackDirName = "$QORupdateTEMPDIR$";
constexpr std::uint64_t kBackupReserve = 20000000;

std::string SortKey(const std::string& line) {
  std::string key;
  key.reserve(line.size());
  for (char c : line)
    if (c != '-' && c != '\'') key += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return key;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  platform::FileReader in;
  if (!in.Open(path)) return lines;
  std::string line;
  while (in.ReadLine(&line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

void MakeArchiveOnly(const std::string& path) {
  platform::SetFileAttributes(path, platform::kAttrArchive);
}

void MakeWritable(const std::string& path) {
  if (platform::GetFileAttributes(path) & platform::kAttrReadOnly) MakeArchiveOnly(path);
}

// Puts a copy of a file where a backup or a restore wants it. Files are never rewritten in
// place by an installation (a download deletes the old file and creates a new one), so a
// second name for the same content is as good as a copy and costs nothing; files with
// attributes to keep, and other volumes, get a real copy.
bool PlaceCopy(const std::string& from, const std::string& to) {
  const unsigned attrs = platform::GetFileAttributes(from);
  constexpr unsigned kKept = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
  if (platform::FileExists(to)) {
    MakeWritable(to);
    if (!platform::DeleteFile(to)) return false;
  }
  if (attrs != platform::kInvalidAttributes && !(attrs & kKept) && platform::CreateHardLink(from, to))
    return true;
  return platform::CopyFile(from, to, true);
}

}  // namespace

void SortListing(std::vector<std::string>& lines) {
  // Keys made once per line, not once per comparison.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(lines.size());
  for (auto& line : lines) keyed.emplace_back(SortKey(line), std::move(line));
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 0; i < keyed.size(); ++i) lines[i] = std::move(keyed[i].second);
}

TFTPTransaction::TFTPTransaction(ClientRun& run, TScreen& screen, bool transactional)
    : run_(run), screen_(screen), transactional_(transactional) {
  const std::string& tmp = run_.cfg.tmpHDD;
  if (tmp.empty()) {
    const std::string drive = GetFreeDrive();
    if (!drive.empty())
      rollbackDir_ = platform::IncludeTrailingDelim(drive) + kRollbackDirName + platform::PathDelim();
  } else if (platform::DirectoryExists(platform::NativePath(tmp))) {
    rollbackDir_ = platform::IncludeTrailingDelim(platform::NativePath(tmp)) + kRollbackDirName +
                   platform::PathDelim();
  }
}

void TFTPTransaction::AddRollbackEntry(const std::string& path) {
  platform::FileWriter out;
  if (!out.Open(RollbackLog(), platform::FileWriter::Mode::Append) || !out.Write(path + "\r\n") ||
      !out.Close())
    throw std::runtime_error("Cannot write rollback log " + RollbackLog());
}

void TFTPTransaction::UndoCreatedEntries() {
  std::vector<std::string> dirs;
  for (const std::string& path : ReadLines(RollbackLog())) {
    if (platform::FileExists(path)) {
      MakeArchiveOnly(path);
      platform::DeleteFile(path);
    } else if (platform::DirectoryExists(path)) {
      dirs.push_back(path);
    }
  }
  // Later entries lie deeper: remove them first so their parents can go too.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) platform::RemoveDir(*it);
}

void TFTPTransaction::RemoveRollbackDir() {
  std::vector<std::string> list;
  std::uint64_t total = 0;
  if (FillFileList(rollbackDir_, "*.*", list, false, total)) {
    for (const std::string& entry : list) {
      if (!platform::FileExists(entry)) continue;
      MakeWritable(entry);
      platform::DeleteFile(entry);
    }
  }
  ForceDeleteDir(rollbackDir_);
  platform::RemoveDir(rollbackDir_);
}

bool TFTPTransaction::RecoverInterrupted() {
  const bool haveMarker = platform::FileExists(Marker());
  if (!haveMarker && !platform::FileExists(RollbackLog())) return true;
  WriteStatusLine("Recovering interrupted update", false, false);
  bool ok = true;
  if (haveMarker) {
    // The backup of the interrupted transaction was complete: restore it.
    const std::string backup = Trim(platform::ReadWholeFile(Marker()).value_or(""));
    if (!backup.empty() && platform::DirectoryExists(backup)) {
      const std::string mine = rollbackDir_;
      rollbackDir_ = backup;
      ok = RollbackFTPTransaction();
      rollbackDir_ = mine;
    } else {
      UndoCreatedEntries();
    }
  } else {
    // Interrupted before the backup was complete: nothing was downloaded yet.
    UndoCreatedEntries();
  }
  if (ok) {
    platform::DeleteFile(Marker());
    platform::DeleteFile(RollbackLog());
  }
  WriteStatusLine("Recovering interrupted update", ok, !ok);
  return ok;
}

bool TFTPTransaction::StartFTPTransaction() {
  try {
    WriteStatusLine("Start FTP transaction", false, false);
    if (rollbackDir_.empty())
      throw std::runtime_error("Directory for rollback information does not exist: " + run_.cfg.tmpHDD);
    // The log and the backup belong to this transaction only.
    platform::DeleteFile(RollbackLog());
    if (platform::DirectoryExists(rollbackDir_)) RemoveRollbackDir();

    WriteStatusLine("Creating file list to rollback", false, false);
    std::vector<std::string> list;
    std::uint64_t total = 0;
    if (!FillFileList(run_.exeDir, "*.*", list, true, total))
      throw std::runtime_error("Cannot list " + run_.exeDir);
    WriteStatusLine("Creating file list to rollback", true, false);

    const std::string drive = platform::DriveOfPath(rollbackDir_);
    const std::uint64_t free = drive.empty() ? 0 : platform::DiskFreeSpace(drive).value_or(0);
    if (total + kBackupReserve > free)
      throw std::runtime_error("Low disk space. Disk: " + platform::ExcludeTrailingDelim(drive) + ":");

    WriteStatusLine("Creating rollback information", false, false);
    if (!platform::ForceDirectories(rollbackDir_))
      throw std::runtime_error("Cannot create " + rollbackDir_);
    for (const std::string& entry : list) {
      const std::string rel = RemovePathPrefix(entry, run_.exeDir);
      const std::string target = rollbackDir_ + rel.substr(rel.empty() ? 0 : 1);
      if (platform::DirectoryExists(entry)) {
        platform::ForceDirectories(target);
        continue;
      }
      platform::ForceDirectories(platform::ExtractFileDir(target));
      // A file the backup cannot hold would be lost by a rollback: stop here.
      if (!PlaceCopy(entry, target))
        throw std::runtime_error("Cannot back up " + entry + " to " + target);
    }
    if (!platform::WriteFileAtomic(Marker(), rollbackDir_ + "\n"))
      throw std::runtime_error("Cannot write " + Marker());
    WriteStatusLine("Creating rollback information", true, false);
    WriteStatusLine("Start FTP transaction", true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("StartFTPTransaction - ") + e.what());
    return false;
  }
}

bool TFTPTransaction::FetchCRC32File(FtpSession& ftp, const std::string& versionDir,
                                     const std::string& localDir) {
  ftp.ChangeDir(versionDir);
  bool present = false;
  for (const std::string& line : ftp.List())
    if (LowerCase(FileNameOfLine(line)) == LowerCase(kCrcListName)) present = true;
  if (!present) return false;
  platform::DeleteFile(localDir + kCrcListName);
  ftp.Get(kCrcListName, localDir + kCrcListName);
  return true;
}

bool TFTPTransaction::LoadCRC32File(const std::string& directory) {
  return qor::LoadCRC32File(directory, entries_) && (crcCheck_ = true);
}

void TFTPTransaction::DownloadDir(FtpSession& ftp, const std::string& versionDir,
                                  const std::string& relPath, const std::string& localBase) {
  const std::string here = localBase + relPath;
  if (!platform::DirectoryExists(here) && !platform::ForceDirectories(here))
    throw std::runtime_error("Cannot create directory " + here);
  ftp.ChangeDir(versionDir + SlashPath(platform::FilePath(relPath)));

  std::vector<std::string> lines = ftp.List();
  SortListing(lines);
  std::erase_if(lines, [&](const std::string& l) {
    return IsKeptLocalFile(FileNameOfLine(l), run_.exeName, relPath.empty());
  });
  if (!lines.empty() && IsTotalLine(lines.back())) lines.pop_back();

  const bool nt = !IsWin9x();
  std::vector<std::string> dirs;
  for (const std::string& line : lines) {
    const std::string name = FileNameOfLine(line);
    // Names come from the server: never let one reach outside the application directory.
    if (!IsSafeFileName(name))
      throw std::runtime_error("Refused unsafe name in server listing: " + name);
    if (IsDirectoryLine(line)) {
      dirs.push_back(name);
      const std::string d = here + name + platform::PathDelim();
      screen_.SetCurrentFileName("Create dir - " + d);
      if (!platform::DirectoryExists(d)) {
        AddRollbackEntry(d);
        if (!platform::CreateDir(d)) throw std::runtime_error("Cannot create directory " + d);
      }
      continue;
    }
    if ((nt && name == platform::ExeName("QORUpdateN")) ||
        (!nt && name == platform::ExeName("QORUpdateNsvr")))
      continue;
    if (name == kCrcListName) continue;
    const std::string f = here + name;
    if (platform::FileExists(f)) {
      // Only a file with attributes needs them cleared (and that one was backed up by copy).
      if (platform::GetFileAttributes(f) & ~(platform::kAttrArchive | platform::kAttrDirectory))
        MakeArchiveOnly(f);
      if (!platform::DeleteFile(f))
        throw std::runtime_error("Cannot delete file before download from ftp server. " + f);
    } else if (transactional_) {
      AddRollbackEntry(f);
    }
    screen_.SetCurrentFileName(name);
    // The checksum is taken from the bytes as they arrive, so the file is read only once.
    std::uint32_t crc = 0;
    if (crcCheck_) ftp.onData = [&crc](const char* data, std::size_t n) { crc = Crc32Append(crc, data, n); };
    try {
      ftp.Get(name, f);
    } catch (...) {
      ftp.onData = nullptr;
      throw;
    }
    ftp.onData = nullptr;
    platform::MarkExecutableIfProgram(f);
    if (crcCheck_) Check32DF(f, run_.exeDir, entries_, crc);
  }
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    const std::string sub = relPath + *it + platform::PathDelim();
    screen_.SetCurrentFileName("Create dir - " + sub);
    DownloadDir(ftp, versionDir, sub, localBase);
  }
}

void TFTPTransaction::CommitFTPTransaction() {
  try {
    WriteStatusLine("Create file commit list...", false, false);
    std::vector<std::string> list;
    std::uint64_t total = 0;
    FillFileList(rollbackDir_, "*.*", list, false, total);
    for (const std::string& entry : list) {
      if (platform::GetFileAttributes(entry) & platform::kAttrReadOnly) MakeArchiveOnly(entry);
      if (platform::DirectoryExists(entry)) continue;
      const bool deleted = platform::DeleteFile(entry);
      WriteStatusLine("Delete rollback info file - " + platform::ExtractFileName(entry), deleted, !deleted);
    }
    ForceDeleteDir(rollbackDir_);
    platform::RemoveDir(rollbackDir_);
    platform::DeleteFile(Marker());
    platform::DeleteFile(RollbackLog());
    WriteStatusLine("Delete rollnack info", true, false);
  } catch (const std::exception& e) {
    LogError(std::string("TFTPTransaction.CommitFTPTransaction - ") + e.what());
  }
}

bool TFTPTransaction::RollbackFTPTransaction() {
  try {
    UndoCreatedEntries();
    WriteStatusLine("Create file list to rolback process...", false, false);
    std::vector<std::string> list;
    std::uint64_t total = 0;
    if (!FillFileList(rollbackDir_, "*.*", list, false, total))
      throw std::runtime_error("Cannot list rollback directory " + rollbackDir_);
    for (const std::string& entry : list) {
      const std::string rel = RemovePathPrefix(entry, rollbackDir_);
      const std::string target = run_.exeDir + rel.substr(rel.empty() ? 0 : 1);
      if (platform::FileExists(entry)) {
        platform::ForceDirectories(platform::ExtractFileDir(target));
        if (!PlaceCopy(entry, target))
          throw std::runtime_error(
              "ERROR: PLEASE REINSTALL APPLICATION. STOP ERROR. Rollnack process fail after copy file " + target);
      } else if (!platform::DirectoryExists(target)) {
        platform::ForceDirectories(target);
      }
    }
    RemoveRollbackDir();
    platform::DeleteFile(Marker());
    platform::DeleteFile(RollbackLog());
    WriteStatusLine("Rollback process is successfull...", true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TFTPTransaction.RollbackFTPTransaction - ") + e.what());
    return false;
  }
}

}  // namespace qor::client
