// TStreamSha256: the SHA-256 of a download, fed with its bytes as they arrive. A large file
// is hashed on a thread of its own, so that hashing overlaps the transfer instead of adding
// to it: the bytes are copied into a few blocks the hashing thread takes in turn (a copy
// costs a small part of a hash). A small file is hashed as it comes: a thread would cost more.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/crypto.h"

namespace qor::client {

class TStreamSha256 {
 public:
  // expectedSize: the file's size when known; from kThreadFrom on the hash has its thread.
  explicit TStreamSha256(std::optional<std::uint64_t> expectedSize);
  ~TStreamSha256();
  TStreamSha256(const TStreamSha256&) = delete;
  TStreamSha256& operator=(const TStreamSha256&) = delete;

  void Update(const char* data, std::size_t count);
  // The digest of everything fed; call once.
  platform::Sha256Digest Final();

  static constexpr std::uint64_t kThreadFrom = 8u << 20;

 private:
  void Hash();
  void Hand(std::vector<char> block);

  platform::Sha256 sha_;
  bool threaded_ = false;
  std::vector<char> filling_;            // the block being filled
  std::vector<std::vector<char>> spare_;  // blocks the thread has hashed
  std::deque<std::vector<char>> ready_;  // blocks waiting for the thread
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace qor::client
