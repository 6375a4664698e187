#include "client/stream_sha256.h"

namespace qor::client {

TStreamSha256::TStreamSha256(std::optional<std::uint64_t> expectedSize)
    : threaded_(expectedSize && *expectedSize >= kThreadFrom) {
  if (threaded_) thread_ = std::thread([this] { Hash(); });
}

TStreamSha256::~TStreamSha256() { End(); }

void TStreamSha256::Begin(const char* data, std::size_t count) {
  if (!threaded_) {
    sha_.Update(data, count);
    return;
  }
  Settle();  // a caller that did not settle the last piece still gets every byte hashed once
  {
    std::lock_guard<std::mutex> lock(mutex_);
    data_ = data;
    count_ = count;
  }
  changed_.notify_all();
}

void TStreamSha256::Settle() {
  if (!threaded_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return data_ == nullptr; });
}

void TStreamSha256::Hash() {
  for (;;) {
    const char* data;
    std::size_t count;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return data_ != nullptr || ended_; });
      if (data_ == nullptr) return;
      data = data_;
      count = count_;
    }
    sha_.Update(data, count);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      data_ = nullptr;
    }
    changed_.notify_all();
  }
}

// The thread hashes what it was given before it ends.
void TStreamSha256::End() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

platform::Sha256Digest TStreamSha256::Final() {
  End();
  return sha_.Final();
}

}  // namespace qor::client
