// The status bar's speed meter: bytes between ticks to KB/s, and what it shows.
#include <gtest/gtest.h>

#include "console/core/speed_meter.h"

namespace qor::console {
namespace {

TEST(SpeedMeterTest, TicksTurnBytesIntoKilobytesPerSecond) {
  TSpeedMeter m;
  EXPECT_EQ(m.ShowSpeed(), "");  // nothing before the first work event
  m.Feed(TSpeedMeter::kUpload, 51200);
  m.Feed(TSpeedMeter::kDownload, 102400);  // the first event's mode stays
  EXPECT_DOUBLE_EQ(m.Tick(), 200.0);      // 100 KiB in half a second
  EXPECT_EQ(m.ShowSpeed(), "Upload speed: 200.00 KB/s");
  EXPECT_DOUBLE_EQ(m.Tick(), 0.0);  // nothing moved since
  m.Feed(TSpeedMeter::kUpload, 512);  // a new job counts from zero again
  EXPECT_DOUBLE_EQ(m.Tick(), 1.0);
  m.Stop();
  EXPECT_EQ(m.ShowSpeed(), "Upload speed: 0.00 KB/s");
  TSpeedMeter d;
  d.Feed(TSpeedMeter::kDownload, 1536);
  d.Tick();
  EXPECT_EQ(d.ShowSpeed(), "Download speed: 3.00 KB/s");
}

}  // namespace
}  // namespace qor::console
