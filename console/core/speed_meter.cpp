/*
 * Turns a running byte count into a KB/s rate and a time-left text. Feed runs on the transfer's
 * thread and folds each transfer's count into one growing total in CurrentCount. Tick samples that
 * total against the clock into a time-ordered deque and stores in Speed the average over the
 * window. SecondsLeft, ShowSpeed and the formatters only read the Speed that the last Tick or Stop
 * left.
 */
#include "console/core/speed_meter.h"

#include <cmath>
#include <cstdio>

#include "platform/process.h"

namespace qor::console {

TSpeedMeter::TSpeedMeter(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return static_cast<std::int64_t>(platform::TickCountMs()); })) {
  // The starting sample at count 0 gives the first Tick a base; until the clock moves past it,
  // spanMs is 0 and Speed stays 0.
  samples_.push_back({clock_(), 0});
}

void TSpeedMeter::Feed(std::uint8_t workMode, std::int64_t count) {
  if (!ModeCaptured.load()) {
    WorkMode = workMode;
    ModeCaptured = true;
  }
  // After 5000, a count of 100 adds 5000 to the base, so the total reads 5100 and never goes back.
  if (count < lastFed_) fedBase_ += lastFed_;
  lastFed_ = count;
  CurrentCount = fedBase_ + count;
}

double TSpeedMeter::Tick() {
  const Sample now{clock_(), CurrentCount.load()};
  samples_.push_back(now);
  // Keep one sample at or before the window's start as the base of the average.
  while (samples_.size() > 2 && samples_[1].ms <= now.ms - kWindowMs) samples_.pop_front();
  const Sample& base = samples_.front();
  const std::int64_t spanMs = now.ms - base.ms;
  Speed = spanMs > 0 ? static_cast<double>(now.count - base.count) * 1000.0 / static_cast<double>(spanMs) / 1024.0 : 0;
  return Speed;
}

std::optional<double> TSpeedMeter::SecondsLeft(std::uint64_t remainingBytes) const {
  if (remainingBytes == 0) return 0.0;
  if (Speed <= 0) return std::nullopt;
  return static_cast<double>(remainingBytes) / (Speed * 1024.0);
}

std::string TSpeedMeter::FormatRate(double kilobytesPerSecond) {
  char value[64];
  std::snprintf(value, sizeof value, "%.2f KB/s", std::fabs(kilobytesPerSecond));
  return value;
}

std::string TSpeedMeter::FormatTimeLeft(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return "-";
  // Whole seconds, rounded up: "0:00" only when nothing is left.
  const long long s = static_cast<long long>(std::ceil(*seconds));
  char text[48];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

std::string TSpeedMeter::ShowSpeed() const {
  if (!ModeCaptured.load()) return {};
  switch (WorkMode.load()) {
    case kDownload: return "Download speed: " + FormatRate(Speed);
    case kUpload: return "Upload speed: " + FormatRate(Speed);
    default: return {};
  }
}

}  // namespace qor::console
