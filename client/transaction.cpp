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

// The transaction's guarantees and the order of its writes are described in
// docs/installation.md; keep the two together.
namespace qor::client {
namespace {

constexpr const char* kRollbackDirName = "$QORupdateTEMPDIR$";
constexpr const char* kPartName = "QORdownload.part";
constexpr const char* kSecondPartName = "QORdownload2.part";  // the second connection's
// Below this many files the second connection's login costs more than it saves.
constexpr std::size_t kShareFrom = 4;
constexpr const char* kRestoreName = "QORrestore.part";
constexpr std::uint64_t kBackupReserve = 20000000;
constexpr const char* kCrcCacheName = "QORcrc32.cache";
// Files from this size on have their checksum kept between runs: reading them again costs
// more than a look at their stamp; a small file is simply read again.
constexpr std::uint64_t kCachedCrcSize = 1u << 20;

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

// Only a file with attributes needs them cleared before it is replaced or deleted.
void ClearAttributes(const std::string& path) {
  if (platform::GetFileAttributes(path) & ~(platform::kAttrArchive | platform::kAttrDirectory))
    MakeArchiveOnly(path);
}

// A second name for the same content where the volume and the attributes allow (files are
// replaced, never rewritten in place, so the two names never drift apart), a copy otherwise.
bool PlaceCopy(const std::string& from, const std::string& to) {
  const unsigned attrs = platform::GetFileAttributes(from);
  constexpr unsigned kKept = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
  if (platform::FileExists(to)) {
    ClearAttributes(to);
    if (!platform::DeleteFile(to)) return false;
  }
  if (attrs != platform::kInvalidAttributes && !(attrs & kKept) && platform::CreateHardLink(from, to))
    return true;
  return platform::CopyFile(from, to, true);
}

bool SameContent(const std::string& a, const std::string& b) {
  if (platform::GetFileAttributes(a) != platform::GetFileAttributes(b)) return false;
  if (platform::FileSize(a) != platform::FileSize(b)) return false;
  return platform::ReadWholeFile(a) == platform::ReadWholeFile(b);
}

// True when path lies below root (both native, root with trailing separator), with no "."
// or ".." component that could lead it out again.
bool Inside(const std::string& path, const std::string& root) {
  if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
  const std::string rest = platform::ExcludeTrailingDelim(path.substr(root.size()));
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(platform::PathDelim(), start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string TransactionMarker(const std::string& tempDir) { return tempDir + "QORtransaction.dat"; }

std::string ActionsMarker(const std::string& tempDir) { return tempDir + "QORactions.dat"; }

std::string RemovalMarker(const std::string& tempDir) { return tempDir + "QORremoval.dat"; }

bool IsOwnBackupDir(const std::string& dir) {
  return platform::ExtractFileName(platform::ExcludeTrailingDelim(dir)) == kRollbackDirName &&
         platform::IsPrivateDirectory(dir);
}

bool MoveIntoPlace(const std::string& ready, const std::string& target) {
  if (platform::MoveFileReplacing(ready, target)) return true;
  // Of the files nobody holds open, only a read-only one refuses until it is cleared.
  if (!platform::FileExists(target)) return false;
  ClearAttributes(target);
  return platform::MoveFileReplacing(ready, target);
}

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

std::string TFTPTransaction::Marker() const { return TransactionMarker(run_.tempDir); }

bool TFTPTransaction::InApplication(const std::string& path) const {
  return Inside(path, run_.exeDir) && !Inside(path, run_.tempDir) &&
         platform::ExcludeTrailingDelim(path) != platform::ExcludeTrailingDelim(run_.tempDir);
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
    // The log is the client's own, but nothing it names may lie outside the application.
    if (!InApplication(path)) {
      LogError("TFTPTransaction.RollbackFTPTransaction - path outside the application ignored: " + path);
      continue;
    }
    if (platform::IsLink(path)) {
      platform::DeleteFile(path);
    } else if (platform::FileExists(path)) {
      MakeArchiveOnly(path);
      if (!platform::DeleteFile(path))
        throw std::runtime_error("ERROR: PLEASE REINSTALL APPLICATION. STOP ERROR. Rollnack process fail after delete file " + path);
    } else if (platform::DirectoryExists(path)) {
      dirs.push_back(path);
    }
  }
  // Later entries lie deeper: remove them first so their parents can go too.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) platform::RemoveDir(*it);
}

// Files of a backup (relative native paths), links never followed.
std::vector<std::string> TFTPTransaction::BackupFiles(const std::string& rel) const {
  std::vector<std::string> files;
  for (const platform::FindEntry& e : platform::FindEntries(rollbackDir_ + rel)) {
    const std::string sub = rel + e.name;
    if (platform::IsLink(rollbackDir_ + sub)) continue;
    if (e.attrs & platform::kAttrDirectory) {
      for (std::string& f : BackupFiles(sub + platform::PathDelim())) files.push_back(std::move(f));
    } else {
      files.push_back(sub);
    }
  }
  return files;
}

void TFTPTransaction::RemoveRollbackDir() {
  if (!platform::RemoveTree(rollbackDir_)) LogError("TFTPTransaction - cannot remove " + rollbackDir_);
}

std::string TFTPTransaction::MarkedBackupDir() const {
  const std::vector<std::string> lines = ReadLines(Marker());
  return lines.empty() ? std::string() : platform::IncludeTrailingDelim(lines.front());
}

bool TFTPTransaction::RecoverInterrupted() {
  if (!platform::FileExists(Marker())) {
    // A log without a marker is what a finished transaction left behind: never act on it.
    platform::DeleteFile(RollbackLog());
    // A committed version's backup that a run ended before removing: only the clean-up is left.
    for (const std::string& marker : {ActionsMarker(run_.tempDir), RemovalMarker(run_.tempDir)}) {
      const std::vector<std::string> lines = ReadLines(marker);
      if (!lines.empty() && IsOwnBackupDir(platform::IncludeTrailingDelim(lines.front())) &&
          !platform::RemoveTree(lines.front()))
        LogError("TFTPTransaction - cannot remove " + lines.front());
    }
    platform::DeleteFile(RemovalMarker(run_.tempDir));
    return true;
  }
  WriteStatusLine("Recovering interrupted update", false, false);
  const std::string backup = MarkedBackupDir();
  if (!IsOwnBackupDir(backup)) {
    LogError("TFTPTransaction.RecoverInterrupted - not a backup of this client, ignored: " + backup);
    platform::DeleteFile(Marker());
    platform::DeleteFile(RollbackLog());
    WriteStatusLine("Recovering interrupted update", false, true);
    return true;
  }
  const std::string mine = rollbackDir_;
  rollbackDir_ = backup;
  const bool ok = RollbackFTPTransaction();
  rollbackDir_ = mine;
  WriteStatusLine("Recovering interrupted update", ok, !ok);
  return ok;
}

void TFTPTransaction::MakeBackupDir() {
  const std::string dir = platform::ExcludeTrailingDelim(rollbackDir_);
  if (platform::IsLink(dir)) {
    platform::DeleteFile(dir);
  } else if (platform::DirectoryExists(dir)) {
    // Another user's directory under this name may hold anything: refuse, touch nothing.
    if (!platform::IsOwnedByCurrentUser(dir))
      throw std::runtime_error("Backup directory belongs to another user: " + rollbackDir_);
    if (!platform::RemoveTree(dir)) throw std::runtime_error("Cannot clear " + rollbackDir_);
  }
  if (!platform::CreatePrivateDirectory(dir) || !IsOwnBackupDir(rollbackDir_))
    throw std::runtime_error("Cannot create a private backup directory " + rollbackDir_);
}

bool TFTPTransaction::StartFTPTransaction() {
  try {
    WriteStatusLine("Start FTP transaction", false, false);
    if (rollbackDir_.empty())
      throw std::runtime_error("Directory for rollback information does not exist: " + run_.cfg.tmpHDD);
    // The log belongs to this transaction only.
    platform::DeleteFile(RollbackLog());

    WriteStatusLine("Creating file list to rollback", false, false);
    std::vector<std::string> list;
    std::uint64_t total = 0;
    if (!FillFileList(run_.exeDir, "*.*", list, true, total))
      throw std::runtime_error("Cannot list " + run_.exeDir);
    // The version's list waiting in the work directory came with this run's plan: the room
    // needed is that of the directory as the run found it.
    if (crcCheck_) total -= std::min<std::uint64_t>(total, platform::FileSize(run_.tempDir + kCrcListName).value_or(0));
    WriteStatusLine("Creating file list to rollback", true, false);

    const std::string drive = platform::DriveOfPath(rollbackDir_);
    const std::uint64_t free = drive.empty() ? 0 : platform::DiskFreeSpace(drive).value_or(0);
    if (total + kBackupReserve > free)
      throw std::runtime_error("Low disk space. Disk: " + platform::ExcludeTrailingDelim(drive) + ":");

    WriteStatusLine("Creating rollback information", false, false);
    MakeBackupDir();
    const std::string errorLog = CurrentLogContext().logPath;
    for (const std::string& entry : list) {
      // The work directory and the error log are bookkeeping: a rollback must not undo them.
      if (!InApplication(entry) || entry == errorLog) continue;
      // A file the version leaves as it is needs no way back.
      if (unchanged_.count(entry)) continue;
      const std::string rel = RemovePathPrefix(entry, run_.exeDir);
      const std::string target = rollbackDir_ + rel.substr(rel.empty() ? 0 : 1);
      if (platform::DirectoryExists(entry)) {
        platform::ForceDirectories(target);
        continue;
      }
      platform::ForceDirectories(platform::ExtractFileDir(target));
      // A file the backup cannot hold would be lost by a rollback: stop here.
      if (!PlaceCopy(entry, target)) throw std::runtime_error("Cannot back up " + entry + " to " + target);
      backedUp_.insert(entry);
    }
    if (!platform::WriteFileAtomic(Marker(), rollbackDir_ + "\r\n"))
      throw std::runtime_error("Cannot write " + Marker());
    WriteStatusLine("Creating rollback information", true, false);
    WriteStatusLine("Start FTP transaction", true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("StartFTPTransaction - ") + e.what());
    return false;
  }
}

std::string TFTPTransaction::FetchPart(FtpSession& ftp, const std::string& name, const std::string& target,
                                       std::optional<std::uint64_t> size, bool check) {
  const std::string part = run_.tempDir + kPartName;
  // Each fetch leaves no part behind (it is moved into place, or deleted when it fails):
  // only an earlier run's leftover needs clearing.
  if (!partCleared_) partCleared_ = platform::DeleteFile(part) || !platform::FileExists(part);
  screen_.SetCurrentFileName(name);
  // The checksum is taken from the bytes as they arrive, so the file is read only once.
  std::uint32_t crc = 0;
  fetchedBytes_ = 0;
  ftp.onData = [this, &crc, check](const char* data, std::size_t n) {
    fetchedBytes_ += n;
    if (check) crc = Crc32Append(crc, data, n);
  };
  try {
    ftp.Get(name, part, size);
  } catch (...) {
    ftp.onData = nullptr;
    throw;
  }
  ftp.onData = nullptr;
  if (check) Check32DF(target, run_.exeDir, index_, crc);
  fetchedCrc_ = crc;
  return part;
}

void TFTPTransaction::PutInPlace(const std::string& ready, const std::string& target, bool existed,
                                 std::uint64_t size) {
  if (!existed && transactional_) AddRollbackEntry(target);
  // A new file never goes over one that appeared since the walk: that one is in no backup.
  if (!(existed ? MoveIntoPlace(ready, target) : platform::RenameFile(ready, target)))
    throw std::runtime_error("Cannot delete file before download from ftp server. " + target);
  ++run_.installedFiles;
  run_.installedBytes += size;
}

void TFTPTransaction::Receive(FtpSession& ftp, const std::string& name, const std::string& target,
                              bool check, std::optional<std::uint64_t> size) {
  const bool existed = platform::FileExists(target);
  PutInPlace(FetchPart(ftp, name, target, size, check), target, existed, fetchedBytes_);
}

void TFTPTransaction::PlaceFetched(const Step& step, const TFetchAhead::Fetched& got) {
  screen_.SetCurrentFileName(step.name);
  screen_.TransferStart();
  screen_.TransferEnd();
  if (crcCheck_) Check32DF(step.local, run_.exeDir, index_, got.crc);
  PutInPlace(got.part, step.local, step.existed, got.bytes);
}

std::unique_ptr<TFetchAhead> TFTPTransaction::StartFetchAhead() const {
  std::vector<TFetchAhead::Job> jobs;
  std::size_t files = 0;
  for (const Step& step : plan_)
    if (!step.dir && files++ % 2 == 1) jobs.push_back({step.serverDir, step.name, step.size});
  if (!second_ || files < kShareFrom) return nullptr;
  return std::make_unique<TFetchAhead>(second_, run_.tempDir + kSecondPartName, std::move(jobs));
}

bool TFTPTransaction::FetchCRC32File(FtpSession& ftp, const std::string& versionDir,
                                     const std::vector<std::string>& listing, const std::string& localDir) {
  ftp.ChangeDir(versionDir);
  std::string found;
  std::optional<std::uint64_t> size;
  for (const std::string& line : listing)
    if (LowerCase(FileNameOfLine(line)) == LowerCase(kCrcListName)) {
      found = FileNameOfLine(line);
      size = FileSizeOfLine(line);
    }
  if (found.empty()) return false;
  const std::string target = localDir + kCrcListName;
  if (!MoveIntoPlace(FetchPart(ftp, found, target, size, false), target))
    throw std::runtime_error("Cannot replace " + target);
  return true;
}

bool TFTPTransaction::LoadCRC32File(const std::string& directory) {
  if (!qor::LoadCRC32File(directory, entries_)) return false;
  index_ = CRC32Index(entries_);
  crcCheck_ = true;
  return true;
}

bool TFTPTransaction::Skipped(const std::string& relFilePath) const {
  // What the walk leaves out never arrives: the running client, the version file (it comes
  // last, see CloseVersion) and the workstation's own files, matched by exact name as the
  // walk does, the checksum list, and the listener of the other Windows family.
  const std::size_t slash = relFilePath.rfind('\\');
  const std::string name = slash == std::string::npos ? relFilePath : relFilePath.substr(slash + 1);
  const bool inAppRoot = slash == std::string::npos || slash == 0;
  if (IsKeptLocalFile(name, run_.exeName, inAppRoot)) return true;
  const bool nt = !IsWin9x();
  return name == kCrcListName || (nt && name == platform::ExeName("QORUpdateN")) ||
         (!nt && name == platform::ExeName("QORUpdateNsvr"));
}

void TFTPTransaction::PlanVersion(FtpSession& ftp, const std::string& versionDir,
                                  const std::vector<std::string>& listing) {
  // The list waits in the work directory until the backup is made.
  const std::string waiting = run_.tempDir + kCrcListName;
  platform::DeleteFile(waiting);
  if (FetchCRC32File(ftp, versionDir, listing, run_.tempDir) && !LoadCRC32File(run_.tempDir))
    throw std::runtime_error("Cannot load checksum list " + waiting);
  if (crcCheck_) LoadCrcCache();
  ListDir(ftp, versionDir, "", &listing);
  CheckComplete();
  if (crcCheck_) {
    std::size_t files = 0;
    for (const Step& step : plan_) files += !step.dir;
    WriteStatusLine("Unchanged files, not downloaded: " + std::to_string(unchanged_.size()) + " of " +
                        std::to_string(files + unchanged_.size()),
                    true, false);
  }
}

bool TFTPTransaction::IsUnchanged(const Step& step, const std::string& rel) {
  if (!crcCheck_ || !step.existed || !step.size) return false;
  const auto listed = index_.Crc(rel);
  if (!listed || platform::FileSize(step.local) != step.size || platform::IsLink(step.local)) return false;
  // The stamp is taken before the bytes are read: a change while they are read gives the
  // file another stamp, so the checksum is never kept for content it was not taken from.
  const auto stamp = *step.size >= kCachedCrcSize ? platform::FileStamp(step.local) : std::nullopt;
  std::optional<std::uint32_t> crc = stamp ? CachedCrc(step.local, *stamp) : std::nullopt;
  if (!crc) {
    try {
      const FileCrc local = FileCRC32(step.local);
      if (local.size != *step.size) return false;
      crc = local.crc;
    } catch (const std::exception&) {
      return false;  // unreadable: downloaded like any changed file
    }
  }
  if (stamp) RememberCrc(step.local, *stamp, *crc);
  return *crc == *listed;
}

void TFTPTransaction::ListDir(FtpSession& ftp, const std::string& versionDir, const std::string& relPath,
                              const std::vector<std::string>* listing) {
  const std::string here = run_.exeDir + relPath;
  const std::string serverDir = versionDir + SlashPath(platform::FilePath(relPath));
  ftp.ChangeDir(serverDir);

  std::vector<std::string> lines = listing ? *listing : ftp.List();
  SortListing(lines);
  std::erase_if(lines, [&](const std::string& l) {
    return IsKeptLocalFile(FileNameOfLine(l), run_.exeName, relPath.empty());
  });
  if (!lines.empty() && IsTotalLine(lines.back())) lines.pop_back();

  const bool nt = !IsWin9x();
  std::vector<std::string> dirs;
  for (const std::string& line : lines) {
    const std::string name = FileNameOfLine(line);
    // Names come from the server: never let one reach outside the application directory,
    // nor into the client's own bookkeeping.
    if (!IsSafeFileName(name)) throw std::runtime_error("Refused unsafe name in server listing: " + name);
    if (relPath.empty() && SameText(name, kWorkDirName))
      throw std::runtime_error("Refused the client's work directory in the version: " + name);
    const std::string rel = platform::FilePath(platform::PathDelim() + relPath + name);
    Step step;
    step.name = name;
    step.serverDir = ftp.CurrentDir();
    if (IsDirectoryLine(line)) {
      dirs.push_back(name);
      step.dir = true;
      step.local = here + name + platform::PathDelim();
      plan_.push_back(std::move(step));
      arrived_.insert(rel);
      continue;
    }
    if ((nt && name == platform::ExeName("QORUpdateN")) || (!nt && name == platform::ExeName("QORUpdateNsvr")))
      continue;
    if (name == kCrcListName) continue;
    step.local = here + name;
    step.size = FileSizeOfLine(line);
    step.existed = platform::FileExists(step.local);
    arrived_.insert(rel);
    if (IsUnchanged(step, rel)) {
      unchanged_.insert(step.local);
      continue;
    }
    plan_.push_back(std::move(step));
  }
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) ListDir(ftp, versionDir, relPath + *it + platform::PathDelim());
}

void TFTPTransaction::PlaceCRC32File() {
  const std::string target = run_.exeDir + kCrcListName;
  if (!crcCheck_) {
    platform::DeleteFile(target);
    return;
  }
  const std::string waiting = run_.tempDir + kCrcListName;
  PutInPlace(waiting, target, platform::FileExists(target), platform::FileSize(waiting).value_or(0));
}

void TFTPTransaction::DownloadDir(FtpSession& ftp) {
  PlaceCRC32File();
  // Every other file comes over the second connection; all are checked and placed here, in
  // the order of the walk.
  const std::unique_ptr<TFetchAhead> ahead = StartFetchAhead();
  std::size_t file = 0;
  for (const Step& step : plan_) {
    if (step.dir) {
      screen_.SetCurrentFileName("Create dir - " + step.local);
      if (!platform::DirectoryExists(step.local)) {
        AddRollbackEntry(step.local);
        if (!platform::CreateDir(step.local)) throw std::runtime_error("Cannot create directory " + step.local);
      }
      continue;
    }
    // A file held open while the backup was made is not in it: replacing it could not be undone.
    if (transactional_ && step.existed && !backedUp_.count(step.local))
      throw std::runtime_error("Cannot delete file before download from ftp server. " + step.local +
                               " (in use by another program while the backup was made)");
    const std::size_t k = file++;
    if (ahead && k % 2 == 1) {
      if (const auto got = ahead->Take(k / 2)) {
        PlaceFetched(step, *got);
        ahead->Release();
        RememberInstalled(step.local, got->bytes, got->crc);
        continue;
      }
    }
    if (ftp.CurrentDir() != step.serverDir) ftp.ChangeDir(step.serverDir);
    const std::string part = FetchPart(ftp, step.name, step.local, step.size, crcCheck_);
    PutInPlace(part, step.local, step.existed, fetchedBytes_);
    RememberInstalled(step.local, fetchedBytes_, fetchedCrc_);
  }
  if (crcCheck_) SaveCrcCache();
}

void TFTPTransaction::RememberInstalled(const std::string& path, std::uint64_t bytes, std::uint32_t crc) {
  if (!crcCheck_ || bytes < kCachedCrcSize) return;
  if (const auto stamp = platform::FileStamp(path)) RememberCrc(path, *stamp, crc);
}

std::string TFTPTransaction::CrcCacheFile() const { return run_.tempDir + kCrcCacheName; }

// One line per file: checksum (8 hex digits), stamp, path. A damaged line is ignored: the
// file is then read again.
void TFTPTransaction::LoadCrcCache() {
  for (const std::string& line : ReadLines(CrcCacheFile())) {
    const std::size_t a = line.find('|');
    const std::size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (a != 8 || b == std::string::npos || b + 1 >= line.size()) continue;
    std::uint32_t crc = 0;
    bool hex = true;
    for (std::size_t i = 0; i < 8 && hex; ++i) {
      const char c = line[i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      hex = digit >= 0;
      crc = crc << 4 | static_cast<std::uint32_t>(digit);
    }
    if (hex) crcCache_[line.substr(b + 1)] = {line.substr(a + 1, b - a - 1), crc};
  }
}

// Only the files of this version are kept: the cache never grows beyond the application.
void TFTPTransaction::SaveCrcCache() const {
  std::string text;
  for (const auto& [path, known] : crcKnown_) text += Hex8(known.crc) + "|" + known.stamp + "|" + path + "\n";
  if (!platform::WriteFileAtomic(CrcCacheFile(), text))
    LogError("TFTPTransaction - cannot write " + CrcCacheFile() + " (checksums are taken again next time)");
}

std::optional<std::uint32_t> TFTPTransaction::CachedCrc(const std::string& path, const std::string& stamp) const {
  const auto it = crcCache_.find(path);
  if (it == crcCache_.end() || it->second.stamp != stamp) return std::nullopt;
  return it->second.crc;
}

void TFTPTransaction::RememberCrc(const std::string& path, const std::string& stamp, std::uint32_t crc) {
  crcKnown_[path] = {stamp, crc};
}

void TFTPTransaction::CheckComplete() const {
  if (!crcCheck_) return;
  for (const std::string& entry : entries_) {
    const std::string rel = entry.substr(entry.find('|') + 1);
    if (Skipped(rel) || arrived_.count(rel)) continue;
    throw std::runtime_error("Incomplete version: " + rel + " is in " + std::string(kCrcListName) +
                             " but was not received");
  }
}

void TFTPTransaction::CommitFTPTransaction(TBackupRemoval& removal) {
  try {
    // The actions are due before the version stands: a kill in between rolls both back.
    if (!platform::WriteFileAtomic(ActionsMarker(run_.tempDir), rollbackDir_ + "\r\n"))
      LogError("TFTPTransaction.CommitFTPTransaction - cannot write " + ActionsMarker(run_.tempDir));
    // From this instant the new version stands; what follows is clean-up.
    if (!platform::DeleteFile(Marker())) throw std::runtime_error("Cannot delete " + Marker());
    WriteStatusLine("Create file commit list...", false, false);
    for (const std::string& rel : BackupFiles(""))
      WriteStatusLine("Delete rollback info file - " + platform::ExtractFileName(rel), true, false);
    platform::DeleteFile(RollbackLog());
    removal.Defer(rollbackDir_, RemovalMarker(run_.tempDir));
  } catch (const std::exception& e) {
    LogError(std::string("TFTPTransaction.CommitFTPTransaction - ") + e.what());
  }
}

bool TFTPTransaction::RollbackFTPTransaction() {
  try {
    UndoCreatedEntries();
    WriteStatusLine("Create file list to rolback process...", false, false);
    if (!platform::DirectoryExists(rollbackDir_))
      throw std::runtime_error("Cannot list rollback directory " + rollbackDir_);
    // Only what the update changed goes back: a file it never touched may be held open
    // by another program and is right as it is.
    const std::string ready = run_.tempDir + kRestoreName;
    for (const std::string& rel : BackupFiles("")) {
      const std::string from = rollbackDir_ + rel;
      const std::string target = run_.exeDir + rel;
      if (!InApplication(target)) continue;
      if (platform::FileExists(target) && SameContent(from, target)) continue;
      platform::ForceDirectories(platform::ExtractFileDir(target));
      platform::DeleteFile(ready);
      if (!PlaceCopy(from, ready) || !MoveIntoPlace(ready, target))
        throw std::runtime_error(
            "ERROR: PLEASE REINSTALL APPLICATION. STOP ERROR. Rollnack process fail after copy file " + target);
    }
    // (Written just before a commit that a kill cut off: the version it was for is gone.)
    platform::DeleteFile(ActionsMarker(run_.tempDir));
    platform::DeleteFile(Marker());
    RemoveRollbackDir();
    platform::DeleteFile(RollbackLog());
    WriteStatusLine("Rollback process is successfull...", true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TFTPTransaction.RollbackFTPTransaction - ") + e.what());
    return false;
  }
}

}  // namespace qor::client
