// The baselines the benchmarks print next to the system's own figures: the curl command line
// and Python's ftplib over one connection, against the same loopback server, and a wait for
// the sockets of thousands of finished transfers to leave TIME_WAIT between runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/servers.h"

namespace qor::bench {

struct BaselineRun {
  double seconds = -1;
  int transfers = 0;
  double cpuSeconds = -1;  // user and system time of the program measured
  int stalls = 0;      // transfers that took longer than kStallSeconds
  std::string error;   // empty when every transfer succeeded
};
inline constexpr double kStallSeconds = 0.5;

// The curl command line to measure against: the one scripts/build-curl-bench.sh builds from
// the third-party archive (built once, cached), or Debian's when that build fails. name says
// which ("curl 8.22.0 (built)").
struct Curl {
  std::string path;
  std::string name;
};
Curl BenchCurl();

// Fetches every (server path, local path) pair in one curl invocation.
BaselineRun CurlFetch(const Curl& curl, const test::FtpServerFixture& server,
                      const std::vector<std::pair<std::string, std::string>>& files);
// Uploads every file of localDir (flat) into serverDir in one curl invocation (-T).
BaselineRun CurlUpload(const Curl& curl, const test::FtpServerFixture& server, const std::string& localDir,
                       const std::string& serverDir);
// Fetches the server tree below serverDir into localDir over one ftplib connection.
BaselineRun FtplibFetch(const test::FtpServerFixture& server, const std::string& serverDir,
                        const std::string& localDir);
// Uploads every file of localDir (flat) into serverDir over one ftplib connection.
BaselineRun FtplibUpload(const test::FtpServerFixture& server, const std::string& localDir,
                         const std::string& serverDir);

// Waits until fewer than `below` TCP sockets more than at the benchmark's start are in
// TIME_WAIT (at most maxSeconds); returns the seconds waited.
double DrainTimeWait(int below = 200, int maxSeconds = 70);

// User and system seconds this process has used so far (for a run measured in-process).
double OwnCpuSeconds();

// "1.23" or "failed: why".
std::string Seconds(const BaselineRun& run);

}  // namespace qor::bench
