#include "client/journal.h"

#include <algorithm>
#include <optional>

#include "common/file_lists.h"
#include "common/logging.h"
#include "common/manifest.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "common/system_info.h"
#include "common/text.h"
#include "platform/crypto.h"
#include "platform/file_stream.h"
#include "platform/files.h"

// The order of the writes below is the design; docs/installation.md explains it and the
// header sums it up. Keep the three together.
namespace qor::client {
namespace {

// The backup's name before each application had its own: an older client shared it between
// every application of the workstation (its marker may still name it).
constexpr const char* kBackupDirName = "$QORupdateTEMPDIR$";
// The owner file, in B's directory of A's work directory's name (TempDir): the one name no
// copy of A can take, as the work directory is never backed up.
constexpr const char* kOwnerDirName = "_$tmp$_";
constexpr const char* kOwnerFileName = "QORowner.dat";
// Hex digits of the application directory's hash in a backup's name.
constexpr std::size_t kNameHashDigits = 16;
constexpr const char* kRestoreName = "QORrestore.part";
constexpr std::uint64_t kBackupReserve = 20000000;
// Room a copy needs beyond its bytes: the file system's own blocks for it.
constexpr std::uint64_t kCopyRoom = 1 << 20;

// A copy of from into dir failed for want of room (not for a fault a reinstall mends).
bool NoRoomFor(const std::string& from, const std::string& dir) {
  const std::optional<std::uint64_t> free = platform::DiskFreeSpace(dir);
  const std::optional<std::uint64_t> size = platform::FileSize(from);
  return free && size && *free < *size + kCopyRoom;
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

Error LocalFileError(const std::string& text) { return Error(ErrorKind::LocalFile, text); }

}  // namespace

std::string TransactionMarker(const std::string& tempDir) { return tempDir + "QORtransaction.dat"; }

std::string ActionsMarker(const std::string& tempDir) { return tempDir + "QORactions.dat"; }

std::string RemovalMarker(const std::string& tempDir) { return tempDir + "QORremoval.dat"; }

std::string BackupDirName(const std::string& exeDir) {
  // The same directory however it was reached, in any letter case (the name must not
  // change between runs, and on Windows the case of a path may).
  const std::string canonical = platform::CanonicalPath(exeDir);
  const std::string key = LowerCase(canonical.empty() ? platform::ExcludeTrailingDelim(exeDir) : canonical);
  platform::Sha256 sha;
  sha.Update(key.data(), key.size());
  return std::string(kBackupDirName) + "-" + Sha256Hex(sha.Final()).substr(0, kNameHashDigits);
}

bool IsOwnBackupDir(const std::string& dir) {
  const std::string name = platform::ExtractFileName(platform::ExcludeTrailingDelim(dir));
  const std::string prefix = std::string(kBackupDirName) + "-";
  return (name == kBackupDirName || (StartsWith(name, prefix) && name.size() == prefix.size() + kNameHashDigits)) &&
         platform::IsPrivateDirectory(dir);
}

bool RemoveBackup(const std::string& dir) {
  // The owner file goes last: a backup cut short in its removal still tells whose it is.
  const std::string backup = platform::IncludeTrailingDelim(dir);
  bool removed = true;
  for (const platform::FindEntry& e : platform::FindEntries(backup))
    if (e.name != kOwnerDirName) removed = platform::RemoveTree(backup + e.name) && removed;
  return platform::RemoveTree(backup) && removed;
}

bool MoveIntoPlace(const std::string& ready, const std::string& target) {
  if (platform::MoveFileReplacing(ready, target)) return true;
  // Of the files nobody holds open, only a read-only one refuses until it is cleared.
  if (!platform::FileExists(target)) return false;
  ClearAttributes(target);
  return platform::MoveFileReplacing(ready, target);
}

std::string TJournal::Marker() const { return TransactionMarker(run_.tempDir); }

Status TJournal::ChooseBackupDir() {
  const std::string& tmp = run_.cfg.tmpHDD;
  // Only AUTO looks at the drives, and only for a transaction about to begin.
  std::string base;
  if (tmp.empty()) base = GetFreeDrive();
  else if (platform::DirectoryExists(platform::NativePath(tmp))) base = platform::NativePath(tmp);
  if (base.empty())
    return Error(ErrorKind::Configuration, "Directory for rollback information does not exist: " + tmp);
  backupDir_ = platform::IncludeTrailingDelim(base) + BackupDirName(run_.exeDir) + platform::PathDelim();
  return Status::Ok();
}

std::string OwnerFile(const std::string& backup) {
  return backup + kOwnerDirName + platform::PathDelim() + kOwnerFileName;
}

bool TJournal::BelongsHere(const std::string& backup) const {
  if (!IsOwnBackupDir(backup)) return false;
  const std::vector<std::string> owner = ReadLines(OwnerFile(backup));
  if (!owner.empty()) return owner.front() == run_.exeDir;
  if (platform::ExtractFileName(platform::ExcludeTrailingDelim(backup)) != kBackupDirName) return false;
  // An older client's backup, whose name every application of the workstation shared: it
  // is this application's only when it still holds one of A's own files (a hard link it
  // made of a file the update left in place); another application's backup cannot.
  for (const std::string& rel : BackupFiles(backup)) {
    const std::optional<std::string> stamp = platform::FileStamp(backup + rel);
    if (stamp && stamp == platform::FileStamp(run_.exeDir + rel)) return true;
  }
  return false;
}

std::string TJournal::MarkedBackupDir() const {
  const std::vector<std::string> lines = ReadLines(Marker());
  return lines.empty() ? std::string() : platform::IncludeTrailingDelim(lines.front());
}

bool TJournal::InApplication(const std::string& path) const {
  return Inside(path, run_.exeDir) && !Inside(path, run_.tempDir) &&
         platform::ExcludeTrailingDelim(path) != platform::ExcludeTrailingDelim(run_.tempDir);
}

// --- Recover ---------------------------------------------------------------------------

void TJournal::RemoveCommittedBackup(const std::string& marker) {
  const std::vector<std::string> lines = ReadLines(marker);
  if (lines.empty()) return;
  const std::string backup = platform::IncludeTrailingDelim(lines.front());
  // (A removal cut short after the owner file, the last, may leave this application's
  // backup without a file at all.)
  const bool empty = platform::ExtractFileName(platform::ExcludeTrailingDelim(backup)) != kBackupDirName &&
                     !platform::FileExists(OwnerFile(backup)) && BackupFiles(backup).empty();
  if (BelongsHere(backup) || (IsOwnBackupDir(backup) && empty)) {
    if (!RemoveBackup(backup)) LogError("TFTPTransaction - cannot remove " + backup);
  } else if (IsOwnBackupDir(backup)) {
    // (Shared by an older client: it may be another application's open transaction now.)
    LogError("TFTPTransaction - " + backup + " is not proven to be this application's backup: left as it is. " +
             "Once no application of this workstation is in the middle of an update, it can be deleted.");
  }
}

Status TJournal::Recover() {
  // What writes a cut ended left beside the connect file, the version file, the computer
  // record and in W: only this client writes such names there, and no other client of this
  // application runs now.
  platform::RemoveWriteLeftovers(run_.exeDir);
  platform::RemoveWriteLeftovers(run_.tempDir);
  if (!platform::FileExists(Marker())) {
    // A log without a marker is what a finished transaction left behind: never act on it.
    platform::DeleteFile(Log());
    // A committed version's backup that a run ended before removing: only the clean-up is left.
    RemoveCommittedBackup(ActionsMarker(run_.tempDir));
    RemoveCommittedBackup(RemovalMarker(run_.tempDir));
    platform::DeleteFile(RemovalMarker(run_.tempDir));
    return Status::Ok();
  }
  WriteStatusLine("Recovering interrupted update", false, false);
  const std::string backup = MarkedBackupDir();
  if (!IsOwnBackupDir(backup)) {
    // (Also the marker a finished rollback could not delete: its backup is gone.)
    LogError("TFTPTransaction.RecoverInterrupted - not a backup of this client, ignored: " + backup);
    platform::DeleteFile(Marker());
    platform::DeleteFile(Log());
    WriteStatusLine("Recovering interrupted update", false, true);
    return Status::Ok();
  }
  if (!BelongsHere(backup)) {
    // Restoring another application's files into A would be worse than the mix A holds
    // (its version file still names the old version: the next update installs it again).
    LogError("TFTPTransaction.RecoverInterrupted - " + backup + " is not proven to be the backup of " +
             run_.exeDir + " (its owner file names another application, or an older client shared it between " +
             "applications): not restored, left as it is. The interrupted update is not rolled back; the next " +
             "update installs the version again.");
    platform::DeleteFile(Marker());
    platform::DeleteFile(Log());
    WriteStatusLine("Recovering interrupted update", false, true);
    return Status::Ok();
  }
  backupDir_ = backup;
  const Status rolledBack = Rollback();
  WriteStatusLine("Recovering interrupted update", rolledBack.ok(), !rolledBack.ok());
  return rolledBack;
}

// --- Begin -----------------------------------------------------------------------------

Status TJournal::MakeBackupDir() {
  const std::string dir = platform::ExcludeTrailingDelim(backupDir_);
  if (platform::IsLink(dir)) {
    platform::DeleteFile(dir);
  } else if (platform::DirectoryExists(dir)) {
    // Another user's directory under this name may hold anything: refuse, touch nothing.
    if (!platform::IsOwnedByCurrentUser(dir))
      return LocalFileError("Backup directory belongs to another user: " + backupDir_);
    // Nor another application's (the names of two could meet). Without an owner file it
    // holds no copy: the owner file comes first.
    const std::vector<std::string> owner = ReadLines(OwnerFile(backupDir_));
    if (!owner.empty() && owner.front() != run_.exeDir)
      return LocalFileError("Backup directory belongs to the application in " + owner.front() + ": " + backupDir_);
    if (!RemoveBackup(dir)) return LocalFileError("Cannot clear " + backupDir_);
  }
  if (!platform::CreatePrivateDirectory(dir) || !IsOwnBackupDir(backupDir_))
    return LocalFileError("Cannot create a private backup directory " + backupDir_);
  const std::string ownerDir = platform::ExtractFileDir(OwnerFile(backupDir_));
  if (!platform::CreateDir(ownerDir) || !platform::WriteFileAtomic(OwnerFile(backupDir_), run_.exeDir + "\r\n"))
    return LocalFileError("Cannot write " + OwnerFile(backupDir_));
  changedDirs_.insert(ownerDir);
  return Status::Ok();
}

Status TJournal::BackUp(const std::vector<std::string>& entries, const std::set<std::string>& unchanged) {
  const std::string errorLog = CurrentLogContext().logPath;
  for (const std::string& entry : entries) {
    // The work directory and the error log are bookkeeping: a rollback must not undo them.
    if (!InApplication(entry) || entry == errorLog) continue;
    // A file the version leaves as it is needs no way back.
    if (unchanged.count(entry)) continue;
    const std::string rel = RemovePathPrefix(entry, run_.exeDir);
    const std::string target = backupDir_ + rel.substr(rel.empty() ? 0 : 1);
    if (platform::DirectoryExists(entry)) {
      platform::ForceDirectories(target);
      changedDirs_.insert(target);
      continue;
    }
    platform::ForceDirectories(platform::ExtractFileDir(target));
    changedDirs_.insert(platform::ExtractFileDir(target));
    // A file the backup cannot hold would be lost by a rollback: stop here.
    if (!PlaceCopy(entry, target)) return LocalFileError("Cannot back up " + entry + " to " + target);
    backedUp_.insert(entry);
  }
  return Status::Ok();
}

Status TJournal::Begin(const std::set<std::string>& unchanged, std::uint64_t waitingBytes) {
  if (Status chosen = ChooseBackupDir(); !chosen) return chosen;
  // The log belongs to this transaction only.
  platform::DeleteFile(Log());

  WriteStatusLine("Creating file list to rollback", false, false);
  std::vector<std::string> entries;
  std::uint64_t total = 0;
  if (!FillFileList(run_.exeDir, "*.*", entries, true, total)) return LocalFileError("Cannot list " + run_.exeDir);
  total -= std::min(total, waitingBytes);
  WriteStatusLine("Creating file list to rollback", true, false);

  const std::string drive = platform::DriveOfPath(backupDir_);
  // A volume that tells no size has room unknown, not none: the copies' own errors tell.
  const std::optional<std::uint64_t> free =
      drive.empty() ? std::optional<std::uint64_t>(0) : platform::DiskFreeSpace(drive);
  if (free && total + kBackupReserve > *free)
    return LocalFileError("Low disk space. Disk: " + platform::ExcludeTrailingDelim(drive) + ":");

  WriteStatusLine("Creating rollback information", false, false);
  if (Status made = MakeBackupDir(); !made) return made;
  if (Status copied = BackUp(entries, unchanged); !copied) return copied;
  // B on the disk before the marker that sends a rollback to it, and the marker before A
  // changes. (Copies are flushed as they are made; links share the old files' blocks.)
  changedDirs_.insert(backupDir_);
  changedDirs_.insert(platform::ExtractFileDir(platform::ExcludeTrailingDelim(backupDir_)));
  if (!FlushChangedDirectories()) return LocalFileError("Cannot write the backup to the disk: " + backupDir_);
  if (!platform::WriteFileAtomic(Marker(), backupDir_ + "\r\n") || !platform::FlushDirectory(run_.tempDir))
    return LocalFileError("Cannot write " + Marker());
  WriteStatusLine("Creating rollback information", true, false);
  return Status::Ok();
}

// --- Record ----------------------------------------------------------------------------

Status TJournal::Record(const std::vector<std::string>& paths) {
  std::string lines;
  for (const std::string& path : paths) {
    if (!recorded_.insert(path).second) continue;
    lines += path + "\r\n";
    changedDirs_.insert(platform::ExtractFileDir(platform::ExcludeTrailingDelim(path)));
  }
  if (lines.empty()) return Status::Ok();
  // The entry is in the log on the disk before what it names can be: a rollback after a
  // power cut deletes what the log names. A new log's own name goes with W.
  const bool created = !platform::FileExists(Log());
  platform::FileWriter out;
  if (!out.Open(Log(), platform::FileWriter::Mode::Append) || !out.Write(lines) || !out.Flush() || !out.Close() ||
      (created && !platform::FlushDirectory(run_.tempDir)))
    return LocalFileError("Cannot write rollback log " + Log());
  return Status::Ok();
}

// --- Settle ----------------------------------------------------------------------------

void TJournal::Placed(const std::string& path) {
  placed_.push_back(path);
  changedDirs_.insert(platform::ExtractFileDir(path));
}

void TJournal::Removed(const std::string& path) {
  changedDirs_.insert(platform::ExtractFileDir(platform::ExcludeTrailingDelim(path)));
}

bool TJournal::FlushChangedDirectories() {
  std::set<std::string> unique;
  for (const std::string& dir : changedDirs_) unique.insert(platform::IncludeTrailingDelim(dir));
  changedDirs_.clear();
  std::vector<std::string> dirs;
  for (const std::string& dir : unique)
    if (platform::DirectoryExists(dir)) dirs.push_back(dir);
  return platform::FlushDirectories(dirs);
}

Status TJournal::Settle() {
  // Their write-back started while they arrived: the flushes mostly wait for what is queued.
  if (!platform::FlushFiles(placed_))
    return LocalFileError("Cannot write the installed files to the disk (full or failing) in " + run_.exeDir);
  placed_.clear();
  if (!FlushChangedDirectories())
    return LocalFileError("Cannot write the installed directories to the disk in " + run_.exeDir);
  return Status::Ok();
}

// --- Commit ----------------------------------------------------------------------------

Status TJournal::Commit(TBackupRemoval& removal) {
  // Every file of the new version on the disk before anything says it stands (the connect
  // file, written whole, in A too).
  changedDirs_.insert(run_.exeDir);
  if (Status settled = Settle(); !settled) return settled;
  // The actions are due before the version stands: a kill in between rolls both back.
  if (!platform::WriteFileAtomic(ActionsMarker(run_.tempDir), backupDir_ + "\r\n") ||
      !platform::FlushDirectory(run_.tempDir))
    return LocalFileError("cannot write " + ActionsMarker(run_.tempDir));
  // From this instant the new version stands; what follows is clean-up. The commit reaches
  // the disk before the log and B, which a rollback would need, start to go.
  if (!platform::DeleteFile(Marker())) return LocalFileError("Cannot delete " + Marker());
  if (!platform::FlushDirectory(run_.tempDir))
    return LocalFileError("Cannot write the commit to the disk: " + Marker());
  WriteStatusLine("Create file commit list...", false, false);
  for (const std::string& rel : BackupFiles(backupDir_))
    WriteStatusLine("Delete rollback info file - " + platform::ExtractFileName(rel), true, false);
  platform::DeleteFile(Log());
  removal.Defer(backupDir_, RemovalMarker(run_.tempDir));
  return Status::Ok();
}

// --- Rollback --------------------------------------------------------------------------

Status TJournal::UndoCreatedEntries() {
  std::vector<std::string> dirs;
  for (const std::string& path : ReadLines(Log())) {
    // The log is the client's own, but nothing it names may lie outside the application.
    if (!InApplication(path)) {
      LogError("TFTPTransaction.RollbackFTPTransaction - path outside the application ignored: " + path);
      continue;
    }
    changedDirs_.insert(platform::ExtractFileDir(platform::ExcludeTrailingDelim(path)));
    if (platform::IsLink(path)) {
      platform::DeleteFile(path);
    } else if (platform::FileExists(path)) {
      MakeArchiveOnly(path);
      if (!platform::DeleteFile(path))
        return LocalFileError("ERROR: PLEASE REINSTALL APPLICATION. STOP ERROR. Rollnack process fail after delete file " +
                              path);
    } else if (platform::DirectoryExists(path)) {
      dirs.push_back(path);
    }
  }
  // Later entries lie deeper: remove them first so their parents can go too.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) platform::RemoveDir(*it);
  return Status::Ok();
}

std::vector<std::string> TJournal::BackupFiles(const std::string& backup, const std::string& rel,
                                               std::vector<std::string>* dirs) const {
  std::vector<std::string> files;
  for (const platform::FindEntry& e : platform::FindEntries(backup + rel)) {
    const std::string sub = rel + e.name;
    if (platform::IsLink(backup + sub) || sub == kOwnerDirName) continue;
    if (e.attrs & platform::kAttrDirectory) {
      if (dirs) dirs->push_back(sub);
      for (std::string& f : BackupFiles(backup, sub + platform::PathDelim(), dirs)) files.push_back(std::move(f));
    } else {
      files.push_back(sub);
    }
  }
  return files;
}

Status TJournal::RestoreChangedFiles() {
  WriteStatusLine("Create file list to rolback process...", false, false);
  if (!platform::DirectoryExists(backupDir_)) return LocalFileError("Cannot list rollback directory " + backupDir_);
  // Only what the update changed goes back: a file it never touched may be held open
  // by another program and is right as it is.
  const std::string ready = run_.tempDir + kRestoreName;
  std::vector<std::string> dirs;
  const std::vector<std::string> files = BackupFiles(backupDir_, "", &dirs);
  // A directory a delete-all emptied and removed, even one that held nothing.
  for (const std::string& rel : dirs) {
    const std::string target = run_.exeDir + rel;
    if (!InApplication(target) || platform::DirectoryExists(target)) continue;
    if (!platform::ForceDirectories(target))
      return LocalFileError("ERROR: PLEASE REINSTALL APPLICATION. STOP ERROR. Rollnack process fail after creating directory " +
                            target);
    changedDirs_.insert(platform::ExtractFileDir(target));
  }
  for (const std::string& rel : files) {
    const std::string from = backupDir_ + rel;
    const std::string target = run_.exeDir + rel;
    if (!InApplication(target)) continue;
    if (platform::FileExists(target) && SameContent(from, target)) continue;
    platform::ForceDirectories(platform::ExtractFileDir(target));
    platform::DeleteFile(ready);
    if (!PlaceCopy(from, ready) || !MoveIntoPlace(ready, target)) {
      platform::DeleteFile(ready);
      // Marker, log and B stay: with room again, the next run's recovery puts the rest back.
      if (NoRoomFor(from, run_.tempDir))
        return LocalFileError("Rollback stopped, the disk is full: " + target + " cannot be put back yet. Free space " +
                              "on the drive of " + platform::ExcludeTrailingDelim(run_.exeDir) +
                              " and start the application again: that start finishes the rollback.");
      return LocalFileError("ERROR: PLEASE REINSTALL APPLICATION. STOP ERROR. Rollnack process fail after copy file " +
                            target);
    }
    changedDirs_.insert(platform::ExtractFileDir(target));
  }
  return Status::Ok();
}

void TJournal::RemoveBackupDir() {
  if (!RemoveBackup(backupDir_)) LogError("TFTPTransaction - cannot remove " + backupDir_);
}

Status TJournal::Rollback() {
  if (Status undone = UndoCreatedEntries(); !undone) return undone;
  if (Status restored = RestoreChangedFiles(); !restored) return restored;
  // A on the disk as the old version before the markers that would bring it back go.
  // (A restored file is a link to B's or a copy flushed as it was made.)
  placed_.clear();
  if (!FlushChangedDirectories())
    return LocalFileError(
        "ERROR: PLEASE REINSTALL APPLICATION. STOP ERROR. Rollnack process fail after writing to the disk in " +
        run_.exeDir);
  // (Written just before a commit that a kill cut off: the version it was for is gone.)
  platform::DeleteFile(ActionsMarker(run_.tempDir));
  // A is the old version again whatever follows. A marker that stays names a backup about
  // to go: the next Recover drops it without acting on it.
  if (!platform::DeleteFile(Marker()) && platform::FileExists(Marker()))
    LogError("TFTPTransaction.RollbackFTPTransaction - Cannot delete " + Marker() +
             " (the rollback is complete; the next run drops it)");
  RemoveBackupDir();
  platform::DeleteFile(Log());
  WriteStatusLine("Rollback process is successfull...", true, false);
  return Status::Ok();
}

}  // namespace qor::client
