#include "console/core/speed_meter.h"

#include <cmath>
#include <cstdio>

namespace qor::console {

void TSpeedMeter::Feed(std::uint8_t workMode, std::int64_t count) {
  if (!ModeCaptured.load()) {
    WorkMode = workMode;
    ModeCaptured = true;
  }
  CurrentCount = count;
}

double TSpeedMeter::Tick() {
  const std::int64_t now = CurrentCount.load();
  const std::int64_t moved = now >= LastCount ? now - LastCount : now;
  LastCount = now;
  Speed = static_cast<double>(moved) * 2.0 / 1024.0;
  return Speed;
}

std::string TSpeedMeter::ShowSpeed() const {
  if (!ModeCaptured.load()) return {};
  char value[64];
  std::snprintf(value, sizeof value, "%.2f KB/s", std::fabs(Speed));
  switch (WorkMode.load()) {
    case kDownload: return std::string("Download speed: ") + value;
    case kUpload: return std::string("Upload speed: ") + value;
    default: return {};
  }
}

}  // namespace qor::console
