/*
 * Hashes a download as its bytes arrive, on a worker thread when the expected size is at least
 * kThreadFrom. Update copies bytes into a kBlock-sized filling block and hands each full one to
 * ready_. The thread hashes queued blocks and returns them to spare_, so at most kBlocks blocks
 * exist at once. Final queues the partial block, sets ended_ and joins before reading the digest.
 */
#include "client/stream_sha256.h"

#include <algorithm>
#include <utility>

namespace qor::client {
namespace {

constexpr std::size_t kBlock = 256u << 10;
// Blocks in hand at most (the one being filled among them): the transfer waits for the hash
// rather than holding a large file in memory.
constexpr std::size_t kBlocks = 8;

}  // namespace

TStreamSha256::TStreamSha256(std::optional<std::uint64_t> expectedSize)
    : threaded_(expectedSize && *expectedSize >= kThreadFrom) {
  if (!threaded_) return;
  spare_.resize(kBlocks - 1);
  for (auto& block : spare_) block.reserve(kBlock);
  filling_.reserve(kBlock);
  thread_ = std::thread([this] { Hash(); });
}

TStreamSha256::~TStreamSha256() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TStreamSha256::Update(const char* data, std::size_t count) {
  if (!threaded_) {
    sha_.Update(data, count);
    return;
  }
  while (count > 0) {
    const std::size_t n = std::min(count, kBlock - filling_.size());
    filling_.insert(filling_.end(), data, data + n);
    data += n;
    count -= n;
    if (filling_.size() == kBlock) Hand(std::move(filling_));
  }
}

void TStreamSha256::Hand(std::vector<char> block) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.push_back(std::move(block));
  changed_.notify_all();
  // The full block is queued before waiting for a spare. With seven spares, filling an eighth
  // block waits until the thread returns one.
  changed_.wait(lock, [this] { return !spare_.empty(); });
  filling_ = std::move(spare_.back());
  spare_.pop_back();
  filling_.clear();
}

void TStreamSha256::Hash() {
  for (;;) {
    std::vector<char> block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
      // ready_ is tested before ended_, so after Final or the destructor sets ended_ the thread
      // still hashes every queued block and returns only once the queue is empty.
      if (ready_.empty()) return;
      block = std::move(ready_.front());
      ready_.pop_front();
    }
    sha_.Update(block.data(), block.size());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      spare_.push_back(std::move(block));
    }
    changed_.notify_all();
  }
}

platform::Sha256Digest TStreamSha256::Final() {
  if (threaded_ && thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!filling_.empty()) ready_.push_back(std::move(filling_));
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();  // it hashes what is ready before it ends
  }
  return sha_.Final();
}

}  // namespace qor::client
