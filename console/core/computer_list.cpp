#include "console/core/computer_list.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "common/listing_line.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor::console {

namespace {

// Each record is a small file on its own data connection: the round trips, not the bytes,
// take the time, so a few sessions side by side cut it. Few, to stay well under a server's
// connections per address; none for a short list, where opening one costs more than it saves.
constexpr std::size_t kMaxSessions = 4;
constexpr std::size_t kRecordsPerSession = 16;

class RecordFetch {
 public:
  RecordFetch(const std::vector<std::string>& names, std::string work)
      : names_(names), work_(std::move(work)), entries_(names.size()), failures_(names.size()), stopAt_(names.size()) {}

  // Fetches records until none is left to claim; every worker runs this on its own session.
  void Work(FtpSession& ftp) {
    for (std::optional<std::size_t> i; (i = Claim());) Finish(*i, Fetch(ftp, *i));
  }
  // One claimed record at most, then the finished ones are handed to report (on the caller's
  // thread). False when nothing is left to claim.
  bool WorkOne(FtpSession& ftp) {
    const std::optional<std::size_t> i = Claim();
    if (i) Finish(*i, Fetch(ftp, *i));
    return i.has_value();
  }
  // Waits for finished records (all of them when wait) and reports each; a report that throws
  // stops the claiming before the exception goes on.
  void Report(const std::function<void(std::size_t index)>& report, bool wait, std::size_t workers) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (wait) changed_.wait(lock, [&] { return !done_.empty() || idle_ == workers; });
      if (done_.empty()) return;
      const std::size_t i = done_.front();
      done_.pop_front();
      lock.unlock();
      try {
        report(i);
      } catch (...) {
        Stop(0);
        throw;
      }
      lock.lock();
    }
  }
  void Idle() {
    std::lock_guard lock(mutex_);
    ++idle_;
    changed_.notify_all();
  }
  void Stop(std::size_t at) {
    std::lock_guard lock(mutex_);
    stopAt_ = std::min(stopAt_, at);
  }
  // The failure a one-by-one fetch would have met first.
  const std::optional<Error>& FirstFailure() const {
    for (const auto& f : failures_)
      if (f) return f;
    static const std::optional<Error> none;
    return none;
  }
  const std::vector<std::string>& Names() const { return names_; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.value_or(""));
    return out;
  }

 private:
  std::optional<std::size_t> Claim() {
    std::lock_guard lock(mutex_);
    if (next_ >= stopAt_) return std::nullopt;
    return next_++;
  }
  // The local copy is named by the index: two records whose names differ in case only
  // must not meet on a file system that ignores case.
  std::optional<Error> Fetch(FtpSession& ftp, std::size_t i) {
    const std::string local = work_ + std::to_string(i);
    try {
      platform::DeleteFile(local);
      ftp.Get(names_[i], local);
      entries_[i] = ComputerListEntry(names_[i], ReadComputerRecord(local));
      platform::DeleteFile(local);
      return std::nullopt;
    } catch (const std::exception& e) {
      platform::DeleteFile(local);
      return ErrorOf(e);
    }
  }
  void Finish(std::size_t i, std::optional<Error> failure) {
    std::lock_guard lock(mutex_);
    if (failure) {
      failures_[i] = std::move(failure);
      // Records before it are claimed already and still finish: the first failure is known.
      stopAt_ = std::min(stopAt_, i);
    }
    done_.push_back(i);
    changed_.notify_all();
  }

  const std::vector<std::string>& names_;
  const std::string work_;
  std::vector<std::optional<std::string>> entries_;  // by index; each written by one worker
  std::vector<std::optional<Error>> failures_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0, stopAt_, idle_ = 0;
  std::deque<std::size_t> done_;
};

// A further session's share: none when it cannot be opened (the server's limit per address).
void WorkOnOwnSession(RecordFetch& fetch, const FtpOptions& options) {
  FtpSession ftp;
  try {
    ftp.Connect(options);
    ftp.ChangeDir(kComputersDir);
  } catch (const std::exception& e) {
    LogError(std::string("BuildComputerList - further session not opened: ") + e.what());
    ftp.Disconnect();
    fetch.Idle();
    return;
  }
  fetch.Work(ftp);
  ftp.Disconnect();
  fetch.Idle();
}

std::vector<std::string> RecordNames(FtpSession& ftp) {
  std::vector<std::string> names;
  for (const auto& line : ftp.List()) {
    if (IsTotalLine(line) || IsDirectoryLine(line)) continue;
    const std::string name = FileNameOfLine(line);
    if (IsSafeFileName(name))
      names.push_back(name);
    else
      LogError("BuildComputerList - record name refused: " + name);
  }
  return names;
}

// Fetches every record, over more sessions when given; false when the progress threw (cancelled).
bool FetchRecords(FtpSession& ftp, RecordFetch& fetch, std::size_t count, const ComputerListProgress& progress,
                  const FtpOptions* moreSessions) {
  const std::size_t more =
      moreSessions ? std::min(kMaxSessions - 1, count / kRecordsPerSession) : std::size_t{0};
  std::vector<std::jthread> workers;
  for (std::size_t w = 0; w < more; ++w)
    workers.emplace_back([&fetch, moreSessions] { WorkOnOwnSession(fetch, *moreSessions); });
  std::size_t reported = 0;
  const auto report = [&](std::size_t i) {
    if (progress) progress(reported, count, fetch.Names()[i]);
    ++reported;
  };
  try {
    while (fetch.WorkOne(ftp)) fetch.Report(report, false, more + 1);
    fetch.Idle();
    fetch.Report(report, true, more + 1);
  } catch (const std::exception& e) {
    LogError(std::string("BuildComputerList - ") + e.what());
    fetch.Stop(0);
    workers.clear();  // joins: nothing touches the work directory after this
    return false;
  }
  return true;
}

}  // namespace

Result<std::string> BuildComputerList(FtpSession& ftp, const std::string& localDir, const ComputerListProgress& progress,
                                      const FtpOptions* moreSessions) {
  const std::string dir = platform::IncludeTrailingDelim(localDir);
  const std::string work = dir + "all" + platform::PathDelim();
  const auto failed = [&](const Error& e) -> Result<std::string> {
    LogError("BuildComputerList - " + e.text());
    platform::RemoveDir(work);  // empty: a failed download leaves no file
    return e;
  };
  try {
    if (!platform::DirectoryExists(work) && !platform::ForceDirectories(work))
      throw Error(ErrorKind::LocalFile, "Cannot create directory " + work);
    ftp.ChangeDir("/");
    try {
      ftp.ChangeDir(kComputersDir);
    } catch (const FtpError& e) {
      // No workstation has registered yet.
      if (e.cause() != FtpError::Cause::Refused) throw;
      platform::RemoveDir(work);
      return std::string();
    }
    const std::vector<std::string> names = RecordNames(ftp);
    if (names.empty()) {
      platform::RemoveDir(work);
      return std::string();
    }
    RecordFetch fetch(names, work);
    if (!FetchRecords(ftp, fetch, names.size(), progress, moreSessions)) {
      platform::RemoveDir(work);
      return std::string();
    }
    if (fetch.FirstFailure()) return failed(*fetch.FirstFailure());
    const std::string digest = dir + kComputerListName;
    platform::DeleteFile(digest);
    if (!platform::WriteFileAtomic(digest, ComputerListText(fetch.Entries())))
      throw Error(ErrorKind::LocalFile, "Cannot write " + digest);
    platform::RemoveDir(work);
    return digest;
  } catch (const std::exception& e) {
    return failed(ErrorOf(e));
  }
}

}  // namespace qor::console
