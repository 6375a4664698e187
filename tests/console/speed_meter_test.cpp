// The speed meter: byte counts over time to KB/s averaged over a few seconds, the time left,
// and what the status bar shows. The clock is the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "console/core/speed_meter.h"

namespace qor::console {
namespace {

constexpr std::int64_t KiB = 1024;

TEST(SpeedMeterTest, TicksTurnBytesIntoKilobytesPerSecond) {
  std::int64_t now = 0;
  TSpeedMeter m([&] { return now; });
  EXPECT_EQ(m.ShowSpeed(), "");  // nothing before the first work event
  m.Feed(TSpeedMeter::kUpload, 50 * KiB);
  m.Feed(TSpeedMeter::kDownload, 100 * KiB);  // the first event's mode stays
  now = 500;
  EXPECT_DOUBLE_EQ(m.Tick(), 200.0);  // 100 KiB in half a second
  EXPECT_EQ(m.ShowSpeed(), "Upload speed: 200.00 KB/s");
  m.Feed(TSpeedMeter::kUpload, 512);  // a new transfer counts from zero again
  now = 1000;
  EXPECT_DOUBLE_EQ(m.Tick(), 100.5);  // 100.5 KiB in a second: the first transfer's bytes stay
  m.Stop();
  EXPECT_EQ(m.ShowSpeed(), "Upload speed: 0.00 KB/s");
  TSpeedMeter d([&] { return now; });
  d.Feed(TSpeedMeter::kDownload, 1536);
  now = 1500;
  d.Tick();
  EXPECT_EQ(d.ShowSpeed(), "Download speed: 3.00 KB/s");
}

// A transfer as the meter sees it: running byte counts at given times (ms from the start),
// ticks every 500 ms, and after the tick at a given time the rate and the time left for a
// number of bytes still to go.
struct Fed {
  std::int64_t ms;
  std::int64_t count;  // running count of the transfer
};
struct Expected {
  std::int64_t ms;
  double kbps;
  std::uint64_t remaining;
  const char* timeLeft;
};
struct MeterCase {
  const char* name;
  std::vector<Fed> fed;
  std::vector<Expected> expected;
  std::int64_t stopMs = -1;  // the meter told to end after the tick at this time
};

// bytesPerSecond in 100 ms steps from fromMs to toMs, counting on from start.
std::vector<Fed> Steady(std::int64_t bytesPerSecond, std::int64_t fromMs, std::int64_t toMs, std::int64_t start = 0) {
  std::vector<Fed> out;
  for (std::int64_t t = fromMs + 100; t <= toMs; t += 100) out.push_back({t, start + bytesPerSecond * (t - fromMs) / 1000});
  return out;
}
std::vector<Fed> Join(std::vector<Fed> a, const std::vector<Fed>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<MeterCase> Cases() {
  // 512 KiB handed over once a second, between ticks: the lumps a sender with a large
  // buffer produces.
  std::vector<Fed> bursts;
  for (int i = 0; i < 10; ++i) bursts.push_back({i * 1000 + 250, (i + 1) * 512 * KiB});
  return {
      {"Steady",
       Steady(500 * KiB, 0, 10000),
       {{500, 500, 5000 * KiB, "0:10"}, {3000, 500, 1000 * KiB, "0:02"}, {9500, 500, 250 * KiB, "0:01"},
        {10000, 500, 125 * KiB * 60 * 60, "15:00"}}},
      {"BurstyIsAveragedNotZeroThenDouble",
       bursts,
       {{3500, 512, 512 * KiB, "0:01"}, {4000, 512, 0, "0:00"}, {6500, 512, 512 * KiB * 3600, "1:00:00"},
        {9000, 512, 1024 * KiB, "0:02"}}},
      {"StalledFallsToZeroWithinTheWindow",
       Steady(500 * KiB, 0, 4000),
       {{4000, 500, 1000 * KiB, "0:02"}, {5500, 250, 1000 * KiB, "0:04"}, {7000, 0, 1000 * KiB, "-"},
        {9000, 0, 1000 * KiB, "-"}}},
      {"SlowerHalfwayIsFollowedWithinTheWindow",
       Join(Steady(800 * KiB, 0, 4000), Steady(200 * KiB, 4000, 10000, 3200 * KiB)),
       {{4000, 800, 800 * KiB, "0:01"}, {5500, 500, 800 * KiB, "0:02"}, {7000, 200, 800 * KiB, "0:04"},
        {10000, 200, 200 * KiB, "0:01"}}},
      {"FinishedShowsZeroAndNothingLeft",
       Steady(400 * KiB, 0, 2000),
       {{2000, 400, 0, "0:00"}, {2500, 0, 0, "0:00"}},
       2000},
      {"NextFileStartsFromZero",
       Join(Steady(300 * KiB, 0, 1000), Steady(300 * KiB, 1000, 3000)),
       {{1500, 300, 600 * KiB, "0:02"}, {3000, 300, 0, "0:00"}}},
  };
}

class SpeedMeterTable : public ::testing::TestWithParam<MeterCase> {};

TEST_P(SpeedMeterTable, RateAndTimeLeft) {
  const MeterCase& c = GetParam();
  std::int64_t now = 0;
  TSpeedMeter m([&] { return now; });
  std::size_t next = 0;
  bool stopped = false;
  const std::int64_t end = c.expected.back().ms;
  for (now = 100; now <= end; now += 100) {
    while (next < c.fed.size() && c.fed[next].ms <= now) m.Feed(TSpeedMeter::kUpload, c.fed[next++].count);
    if (now % TSpeedMeter::kTickMs != 0) continue;
    if (stopped) m.Stop();
    else m.Tick();
    if (now == c.stopMs) stopped = true;
    for (const Expected& e : c.expected) {
      if (e.ms != now) continue;
      SCOPED_TRACE("at " + std::to_string(now) + " ms");
      EXPECT_NEAR(m.Speed, e.kbps, 0.01);
      EXPECT_EQ(TSpeedMeter::FormatTimeLeft(m.SecondsLeft(e.remaining)), e.timeLeft);
      EXPECT_EQ(m.ShowSpeed(), "Upload speed: " + TSpeedMeter::FormatRate(e.kbps));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transfers, SpeedMeterTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedMeterTest, TimeLeftReadsAsMinutesAndHours) {
  const struct {
    std::optional<double> seconds;
    const char* text;
  } rows[] = {{std::nullopt, "-"}, {0.0, "0:00"}, {0.2, "0:01"}, {59.0, "0:59"}, {61.5, "1:02"},
              {3599.0, "59:59"}, {3725.0, "1:02:05"}, {360000.0, "100:00:00"}};
  for (const auto& row : rows)
    EXPECT_EQ(TSpeedMeter::FormatTimeLeft(row.seconds), row.text) << (row.seconds ? *row.seconds : -1);
  EXPECT_EQ(TSpeedMeter::FormatRate(9218.4), "9218.40 KB/s");
}

}  // namespace
}  // namespace qor::console
