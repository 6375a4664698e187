// The transfer-speed meter: the transfers feed it their running byte count, a clock ticks it
// every 500 ms, and each tick averages the bytes moved over the last few seconds. A single
// tick interval is too short: a server that takes data in bursts (or a sender that writes
// into a socket buffer in lumps) would read 0 one tick and many times the real rate the next.
// The clock is passed in (milliseconds, never going back), so the meter runs without a
// window and tests drive it with their own time.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace qor::console {

class TSpeedMeter {
 public:
  using Clock = std::function<std::int64_t()>;
  static constexpr int kTickMs = 500;
  // The span the rate is averaged over: long enough to smooth a server's once-a-second
  // bursts, short enough to follow a real change of speed within a few seconds.
  static constexpr int kWindowMs = 3000;
  enum : std::uint8_t { kDownload = 0, kUpload = 1 };

  // Without a clock the meter takes the system's monotonic milliseconds.
  explicit TSpeedMeter(Clock clock = {});

  // From the transfer's work events (one feeding thread): the work mode of the first event
  // is kept; count is the transfer's running byte count. A count that goes back starts a new
  // transfer from zero, and the bytes of the previous one stay counted.
  void Feed(std::uint8_t workMode, std::int64_t count);
  // One tick: Speed (KB/s) = bytes moved over the last kWindowMs (or since the start, when
  // that is shorter) divided by the time they took.
  double Tick();
  // The meter ends: the speed shown is 0.
  void Stop() { Speed = 0; }

  // Seconds to move remainingBytes at the current speed; nullopt while the speed is 0
  // (nothing measured yet, or stalled). Nothing left is 0 seconds.
  std::optional<double> SecondsLeft(std::uint64_t remainingBytes) const;

  // "Upload speed: 12.50 KB/s", "Download speed: ...", empty before the first event.
  std::string ShowSpeed() const;
  // "12.50 KB/s".
  static std::string FormatRate(double kilobytesPerSecond);
  // "0:07", "12:34", "1:02:03"; "-" when unknown.
  static std::string FormatTimeLeft(std::optional<double> seconds);

  double Speed = 0;
  std::atomic<std::int64_t> CurrentCount{0};  // bytes of all transfers fed so far
  std::atomic<bool> ModeCaptured{false};
  std::atomic<std::uint8_t> WorkMode{kDownload};

 private:
  struct Sample {
    std::int64_t ms;
    std::int64_t count;
  };
  Clock clock_;
  std::deque<Sample> samples_;  // oldest first; the first at or before the window's start
  // Feeding side only.
  std::int64_t fedBase_ = 0;  // bytes of the transfers before the running one
  std::int64_t lastFed_ = 0;
};

}  // namespace qor::console
