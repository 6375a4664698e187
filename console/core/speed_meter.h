// The transfer-speed meter of the console's status bar: the transfers feed it their running
// byte count, and a clock ticks it every 500 ms; each tick turns the bytes moved since the
// previous tick into KB/s.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qor::console {

class TSpeedMeter {
 public:
  static constexpr int kTickMs = 500;
  enum : std::uint8_t { kDownload = 0, kUpload = 1 };

  // From the transfer's work events (any thread): the work mode of the first event is kept,
  // count is the running byte count of the whole job so far.
  void Feed(std::uint8_t workMode, std::int64_t count);
  // One tick: Speed = bytes since the previous tick x 2 / 1024. A count that went back (a new
  // job started from zero) counts from zero.
  double Tick();
  // The meter ends: the speed shown is 0.
  void Stop() { Speed = 0; }

  // "Upload speed: 12.50 KB/s", "Download speed: ...", empty before the first event.
  std::string ShowSpeed() const;

  double Speed = 0;
  std::int64_t LastCount = 0;
  std::atomic<std::int64_t> CurrentCount{0};
  std::atomic<bool> ModeCaptured{false};
  std::atomic<std::uint8_t> WorkMode{kDownload};
};

}  // namespace qor::console
