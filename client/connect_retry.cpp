/*
 * Copies the checked settings into the connect bounds and draws each wait before retrying a busy
 * server: from the base up to three times the last wait, clipped to the cap, with a generator
 * seeded per process.
 */
#include "client/connect_retry.h"

#include <algorithm>
#include <chrono>

#include "platform/process.h"

namespace qor::client {

ConnectBounds ConnectBoundsOf(const ConnectSettings& s) {
  ConnectBounds b;
  b.connectSec = s.FTPConnectTimeout;
  b.greetingSec = s.FTPGreetingTimeout;
  b.loginSec = s.FTPLoginTimeout;
  b.stallSec = s.FTPStallTimeout;
  b.busyRetries = s.FTPBusyRetries;
  b.refusedRetries = s.FTPRefusedRetries;
  b.busyRetryDelayMs = s.FTPBusyRetryDelay;
  b.busyWaitMaxSec = s.FTPBusyWaitMax;
  return b;
}

// The base is 250 ms unless capMs is smaller, but never below 1. The cap is never below the base,
// so capMs 0 makes every wait 1 ms.
BusyRetryDelay::BusyRetryDelay(int capMs, std::uint64_t seed)
    : baseMs_(std::max(1, std::min(kBusyRetryBaseMs, capMs))),
      capMs_(std::max(baseMs_, capMs)),
      lastMs_(baseMs_),
      random_(seed) {}

// With base 250 and last 250 the pick lies in 250..750. If it picks 600, the next pick lies in
// 250..1800, each clipped to the cap.
int BusyRetryDelay::NextMs() {
  const long long high = std::max<long long>(baseMs_, 3LL * lastMs_);
  std::uniform_int_distribution<long long> pick(baseMs_, high);
  lastMs_ = static_cast<int>(std::min<long long>(capMs_, pick(random_)));
  return lastMs_;
}

std::uint64_t ProcessSeed() {
  // The device alone is not enough: some runtimes give every process the same sequence.
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  // The device's stack address is one more input that can differ between processes whose clock and
  // device values agree.
  const auto where = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&device));
  std::seed_seq seq{static_cast<std::uint32_t>(device()), static_cast<std::uint32_t>(device()),
                    static_cast<std::uint32_t>(platform::CurrentProcessId()), static_cast<std::uint32_t>(now),
                    static_cast<std::uint32_t>(now >> 32), static_cast<std::uint32_t>(where)};
  std::uint32_t out[2];
  seq.generate(out, out + 2);
  return (static_cast<std::uint64_t>(out[0]) << 32) | out[1];
}

}  // namespace qor::client
