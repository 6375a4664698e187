// TFetchAhead: a second FTP connection that fetches every other file of a version while the
// first connection fetches, checks and places the others. With one connection the server
// sits idle while the client finishes a file and the client sits idle while the server
// answers; two connections keep both busy. Only the download happens here: the checks and
// every change to the application directory stay with the caller, in the order of the walk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/ftp_session.h"
#include "platform/crypto.h"

namespace qor::client {

class TFetchAhead {
 public:
  struct Job {
    std::string serverDir;  // absolute, trailing "/"
    std::string name;
    std::optional<std::uint64_t> size;  // as listed
  };
  struct Fetched {
    std::string part;  // the complete file, to be moved away before Release
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;            // of the bytes as they arrived
    platform::Sha256Digest sha256{};  // in its place, when asked for
  };
  using Connector = std::function<std::unique_ptr<FtpSession>()>;

  // Starts fetching jobs in order into part (one file at a time), over the session connect
  // makes on the fetcher's own thread; with sha256 each file's SHA-256 is taken in place of
  // its CRC-32.
  TFetchAhead(Connector connect, std::string part, std::vector<Job> jobs, bool sha256 = false);
  // Stops a transfer under way and removes a file nobody took.
  ~TFetchAhead();
  TFetchAhead(const TFetchAhead&) = delete;
  TFetchAhead& operator=(const TFetchAhead&) = delete;

  // Waits for job i (taken in order); nothing when the second connection failed at or
  // before it: the caller then fetches that job, and every later one, itself. A server that
  // stopped answering there is not asked again: Take throws that FtpError instead.
  std::optional<Fetched> Take(std::size_t i);
  // The file of the last job taken is out of the part: the next job may start.
  void Release();

 private:
  void Run(const Connector& connect);
  bool Fetch(FtpSession& ftp, const Job& job, Fetched* out);

  const std::string part_;
  const std::vector<Job> jobs_;
  const bool sha256_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stop_{false};
  bool slotFree_ = true;
  bool finished_ = false;  // the thread fetches nothing more
  std::size_t readyIndex_ = 0;
  std::optional<Fetched> ready_;
  std::exception_ptr stalled_;  // the time-out that ended the second connection
  std::thread thread_;
};

}  // namespace qor::client
