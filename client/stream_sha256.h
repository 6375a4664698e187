// TStreamSha256: the SHA-256 of a download, fed with its bytes as they arrive. A large file
// is hashed on a thread of its own while the caller writes the same bytes to disk, so that
// hashing overlaps the transfer instead of adding to it: Begin hands the thread the caller's
// buffer (no copy: the bytes are hashed while they are still in the processor's cache), and
// Settle waits for it before the caller lets the buffer go. A small file is hashed as it
// comes: a thread would cost more.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/crypto.h"

namespace qor::client {

class TStreamSha256 {
 public:
  // expectedSize: the file's size when known; from kThreadFrom on the hash has its thread.
  explicit TStreamSha256(std::optional<std::uint64_t> expectedSize);
  ~TStreamSha256();
  TStreamSha256(const TStreamSha256&) = delete;
  TStreamSha256& operator=(const TStreamSha256&) = delete;

  // Starts hashing data; it must stay unchanged until Settle returns.
  void Begin(const char* data, std::size_t count);
  // Returns once the bytes of the last Begin are hashed.
  void Settle();
  void Update(const char* data, std::size_t count) {
    Begin(data, count);
    Settle();
  }
  // The digest of everything fed; call once.
  platform::Sha256Digest Final();

  static constexpr std::uint64_t kThreadFrom = 8u << 20;

 private:
  void Hash();
  void End();

  platform::Sha256 sha_;
  bool threaded_ = false;
  const char* data_ = nullptr;  // the bytes the thread is to hash, null when it has none
  std::size_t count_ = 0;
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace qor::client
