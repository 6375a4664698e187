#include "client/fetch_ahead.h"


#include "client/stream_sha256.h"
#include "common/crc32.h"
#include "common/error.h"
#include "platform/files.h"

namespace qor::client {

TFetchAhead::TFetchAhead(Connector connect, std::string part, std::vector<Job> jobs, bool sha256)
    : part_(std::move(part)), jobs_(std::move(jobs)), sha256_(sha256) {
  thread_ = std::thread([this, connect = std::move(connect)] { Run(connect); });
}

TFetchAhead::~TFetchAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Fetched but never placed (the walk stopped at a failure).
  if (platform::FileExists(part_)) platform::DeleteFile(part_);
}

std::optional<TFetchAhead::Fetched> TFetchAhead::Take(std::size_t i) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return (ready_ && readyIndex_ == i) || finished_; });
  if (!ready_ || readyIndex_ != i) {
    // The same server on the first connection would cost the application's start the
    // stall bound once more.
    if (stalled_) std::rethrow_exception(stalled_);
    return std::nullopt;
  }
  std::optional<Fetched> got = std::move(ready_);
  ready_.reset();
  return got;
}

void TFetchAhead::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slotFree_ = true;
  }
  changed_.notify_all();
}

void TFetchAhead::Run(const Connector& connect) {
  std::unique_ptr<FtpSession> ftp;
  try {
    // A leftover of a run that was ended abruptly: the download never overwrites.
    if (platform::FileExists(part_)) platform::DeleteFile(part_);
    // A server that refuses a second connection (a limit per address) only costs the speed.
    ftp = connect();
  } catch (...) {
    ftp.reset();
  }
  for (std::size_t i = 0; ftp && i < jobs_.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return slotFree_ || stop_; });
      if (stop_) break;
      slotFree_ = false;
    }
    Fetched got;
    if (!Fetch(*ftp, jobs_[i], &got)) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_ = std::move(got);
      readyIndex_ = i;
    }
    changed_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;  // nothing more comes: what is left, the caller fetches
  }
  changed_.notify_all();
  ftp.reset();  // QUIT
}

bool TFetchAhead::Fetch(FtpSession& ftp, const Job& job, Fetched* out) {
  std::uint32_t crc = 0;
  std::uint64_t bytes = 0;
  TStreamSha256 sha(sha256_ ? job.size : std::nullopt);
  ftp.onData = [&](const char* data, std::size_t n) {
    // The walk stopped: the transfer under way ends here rather than at its last byte.
    if (stop_) throw Error("stopped");
    bytes += n;
    if (sha256_) sha.Update(data, n);
    else crc = Crc32Append(crc, data, n);
  };
  try {
    if (ftp.CurrentDir() != job.serverDir) ftp.ChangeDir(job.serverDir);
    ftp.Get(job.name, part_, job.size);
  } catch (const FtpError& e) {
    // (The session removed what it had written.) The caller fetches the file on its own
    // connection, where a real fault shows with its usual message; a server that stopped
    // answering is not asked again.
    ftp.onData = nullptr;
    if (e.cause() == FtpError::Cause::TimedOut) {
      std::lock_guard<std::mutex> lock(mutex_);
      stalled_ = std::current_exception();
    }
    return false;
  } catch (...) {
    ftp.onData = nullptr;
    return false;
  }
  ftp.onData = nullptr;
  out->part = part_;
  out->bytes = bytes;
  out->crc = crc;
  if (sha256_) out->sha256 = sha.Final();
  return true;
}

}  // namespace qor::client
