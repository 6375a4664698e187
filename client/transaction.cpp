#include "client/transaction.h"

#include <set>

#include "client/actions/delete_lists.h"
#include "common/crc32.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/files.h"

// The transaction's guarantees and the order of its writes are described in
// docs/installation.md; keep the two together.
namespace qor::client {
namespace {

constexpr const char* kPartName = "QORdownload.part";
constexpr const char* kSecondPartName = "QORdownload2.part";  // the second connection's
// Below this many files the second connection's login costs more than it saves.
constexpr std::size_t kShareFrom = 4;

// The files and directories the plan adds to the application directory, in the walk's order.
std::vector<std::string> NewEntries(const TVersionPlan& plan) {
  std::vector<std::string> paths;
  for (const TVersionPlan::Step& step : plan.Steps())
    if (step.dir ? !platform::DirectoryExists(step.local) : !step.existed) paths.push_back(step.local);
  return paths;
}

// Logs a failed step of the engine under its operation name and hands the result on.
Status Logged(Status status, const char* operation) {
  if (!status) LogError(std::string(operation) + " - " + status.error().text());
  return status;
}

}  // namespace

TFTPTransaction::TFTPTransaction(ClientRun& run, TScreen& screen, bool transactional)
    : run_(run), screen_(screen), transactional_(transactional), journal_(run), plan_(run) {}

Status TFTPTransaction::RecoverInterrupted() {
  // Only its rollback can fail.
  return Logged(journal_.Recover(), "TFTPTransaction.RollbackFTPTransaction");
}

Status TFTPTransaction::StartFTPTransaction() {
  WriteStatusLine("Start FTP transaction", false, false);
  // The version's list waiting in the work directory came with this run's plan: the room
  // needed is that of the directory as the run found it.
  const std::uint64_t waiting = plan_.CrcCheck() ? platform::FileSize(run_.tempDir + kCrcListName).value_or(0) : 0;
  const Status begun = journal_.Begin(plan_.Unchanged(), waiting);
  if (begun) WriteStatusLine("Start FTP transaction", true, false);
  return Logged(begun, "StartFTPTransaction");
}

Status TFTPTransaction::CommitFTPTransaction(TBackupRemoval& removal) {
  return Logged(journal_.Commit(removal), "TFTPTransaction.CommitFTPTransaction");
}

Status TFTPTransaction::RollbackFTPTransaction() {
  return Logged(journal_.Rollback(), "TFTPTransaction.RollbackFTPTransaction");
}

void TFTPTransaction::PlanVersion(FtpSession& ftp, const std::string& versionDir,
                                  const std::vector<std::string>& listing) {
  // The list waits in the work directory until the backup is made.
  const std::string waiting = run_.tempDir + kCrcListName;
  platform::DeleteFile(waiting);
  if (FetchCRC32File(ftp, versionDir, listing, run_.tempDir) && !plan_.LoadChecksumList(run_.tempDir))
    throw Error(ErrorKind::LocalFile, "Cannot load checksum list " + waiting);
  plan_.Walk(ftp, versionDir, listing);
}

std::string TFTPTransaction::FetchPart(FtpSession& ftp, const std::string& name, const std::string& target,
                                       std::optional<std::uint64_t> size, bool check) {
  const std::string part = run_.tempDir + kPartName;
  // Each fetch leaves no part behind (it is moved into place, or deleted when it fails):
  // only an earlier run's leftover needs clearing.
  if (!partCleared_) partCleared_ = platform::DeleteFile(part) || !platform::FileExists(part);
  screen_.SetCurrentFileName(name);
  // The checksums are taken from the bytes as they arrive, so the file is read only once.
  // For a signed version the SHA-256 the manifest names takes the place of the CRC-32.
  TArrivalCheck arrival(signed_, ftp.CurrentDir(), name);
  check = check && !arrival.Active();
  std::uint32_t crc = 0;
  fetchedBytes_ = 0;
  ftp.onData = [this, &crc, &arrival, check](const char* data, std::size_t n) {
    fetchedBytes_ += n;
    if (check) crc = Crc32Append(crc, data, n);
    arrival.Add(data, n);
  };
  try {
    ftp.Get(name, part, size);
  } catch (...) {
    ftp.onData = nullptr;
    throw;
  }
  ftp.onData = nullptr;
  fetchedSha_ = arrival.Finish(fetchedBytes_);
  if (check) Check32DF(target, run_.exeDir, plan_.Index(), crc);
  fetchedCrc_ = crc;
  return part;
}

void TFTPTransaction::PutInPlace(const std::string& ready, const std::string& target, bool existed,
                                 std::uint64_t size) {
  if (!existed && transactional_) journal_.Record(target).ThrowIfFailed();
  // A new file never goes over one that appeared since the walk: that one is in no backup.
  if (!(existed ? MoveIntoPlace(ready, target) : platform::RenameFile(ready, target)))
    throw Error(ErrorKind::LocalFile, "Cannot delete file before download from ftp server. " + target);
  journal_.Placed(target);
  ++run_.installedFiles;
  run_.installedBytes += size;
}

void TFTPTransaction::DeleteAllBesidesVersion() {
  std::set<std::string> brought(plan_.Unchanged());
  for (const TVersionPlan::Step& step : plan_.Steps()) brought.insert(platform::ExcludeTrailingDelim(step.local));
  brought.insert(run_.exeDir + kCrcListName);
  const std::string errorLog = CurrentLogContext().logPath;
  const auto keep = [&](const std::string& path) {
    if (brought.count(path) || path == errorLog) return true;
    // What the backup lacks (it appeared after the backup, or was held open) cannot come
    // back: a directory goes only when emptied, and then its contents were in B.
    return transactional_ && !journal_.Holds(path) && !platform::DirectoryExists(path);
  };
  std::vector<std::string> deleted;
  if (!actions::DeleteAllData(run_.exeDir, false, run_.tempDir, keep, &deleted))
    LogError("ERROR in function DeleteAllDataBeforeUpdate.");
  for (const std::string& path : deleted) journal_.Removed(path);
}

void TFTPTransaction::Receive(FtpSession& ftp, const std::string& name, const std::string& target,
                              bool check, std::optional<std::uint64_t> size) {
  const bool existed = platform::FileExists(target);
  PutInPlace(FetchPart(ftp, name, target, size, check), target, existed, fetchedBytes_);
}

void TFTPTransaction::PlaceFetched(const TVersionPlan::Step& step, const TFetchAhead::Fetched& got) {
  screen_.SetCurrentFileName(step.name);
  screen_.TransferStart();
  screen_.TransferEnd();
  if (signed_) signed_->Check(signed_->Expect(step.serverDir, step.name), got.bytes, got.sha256);
  else if (plan_.CrcCheck()) Check32DF(step.local, run_.exeDir, plan_.Index(), got.crc);
  PutInPlace(got.part, step.local, step.existed, got.bytes);
}

std::unique_ptr<TFetchAhead> TFTPTransaction::StartFetchAhead() const {
  std::vector<TFetchAhead::Job> jobs;
  std::size_t files = 0;
  for (const TVersionPlan::Step& step : plan_.Steps())
    if (!step.dir && files++ % 2 == 1) jobs.push_back({step.serverDir, step.name, step.size});
  if (!second_ || files < kShareFrom) return nullptr;
  return std::make_unique<TFetchAhead>(second_, run_.tempDir + kSecondPartName, std::move(jobs), signed_ != nullptr);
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
    throw Error(ErrorKind::LocalFile, "Cannot replace " + target);
  return true;
}

void TFTPTransaction::PlaceCRC32File() {
  const std::string target = run_.exeDir + kCrcListName;
  if (!plan_.CrcCheck()) {
    platform::DeleteFile(target);
    return;
  }
  const std::string waiting = run_.tempDir + kCrcListName;
  PutInPlace(waiting, target, platform::FileExists(target), platform::FileSize(waiting).value_or(0));
}

void TFTPTransaction::DownloadDir(FtpSession& ftp) {
  PlaceCRC32File();
  // Everything the version adds, logged (and flushed) at once before the first is created.
  if (transactional_) journal_.Record(NewEntries(plan_)).ThrowIfFailed();
  // Every other file comes over the second connection; all are checked and placed here, in
  // the order of the walk.
  const std::unique_ptr<TFetchAhead> ahead = StartFetchAhead();
  std::size_t file = 0;
  for (const TVersionPlan::Step& step : plan_.Steps()) {
    if (step.dir) {
      screen_.SetCurrentFileName("Create dir - " + step.local);
      if (!platform::DirectoryExists(step.local)) {
        journal_.Record(step.local).ThrowIfFailed();
        if (!platform::CreateDir(step.local))
          throw Error(ErrorKind::LocalFile, "Cannot create directory " + step.local);
      }
      continue;
    }
    // A file held open while the backup was made is not in it: replacing it could not be undone.
    if (transactional_ && step.existed && !journal_.Holds(step.local))
      throw Error(ErrorKind::LocalFile, "Cannot delete file before download from ftp server. " + step.local +
                                            " (in use by another program while the backup was made)");
    const std::size_t k = file++;
    if (ahead && k % 2 == 1) {
      if (const auto got = ahead->Take(k / 2)) {
        PlaceFetched(step, *got);
        ahead->Release();
        plan_.RememberInstalled(step.local, got->bytes, got->crc, got->sha256);
        continue;
      }
    }
    if (ftp.CurrentDir() != step.serverDir) ftp.ChangeDir(step.serverDir);
    const std::string part = FetchPart(ftp, step.name, step.local, step.size, plan_.CrcCheck());
    PutInPlace(part, step.local, step.existed, fetchedBytes_);
    plan_.RememberInstalled(step.local, fetchedBytes_, fetchedCrc_, fetchedSha_);
  }
  plan_.SaveCrcCache();
  // The version's files on the disk before the version file can name it.
  journal_.Settle().ThrowIfFailed();
}

}  // namespace qor::client
