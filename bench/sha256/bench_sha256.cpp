// SHA-256 throughput of the platform layer (what a workstation spends on every byte it
// installs from a signed version) next to the system's own tools on this machine:
// platform::Sha256 over one 16 KiB buffer again and again (what `openssl speed -evp sha256`
// measures: the bytes stay in the processor's cache) against openssl speed's 16 KiB figure,
// platform::Sha256 over the whole file's bytes in memory (fed in 16 KiB pieces from RAM),
// and FileSha256 against `sha256sum` reading the same file.
// Each figure is given per second of wall time and per second of CPU time: on a machine
// others share, the CPU figure is the steadier one (openssl speed measures CPU time unless
// given -elapsed).
// Usage: bench_sha256 [MiB]   (or QOR_BENCH_SHA256_MB; default 256)
// Prints figures only; it never fails a test run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "common/manifest.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kPiece = 16384;  // openssl speed's largest default block

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// User and system seconds of this process (self) or of its ended children.
double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string MakeBytes(std::size_t mib) {
  std::string bytes(mib * kMiB, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {  // xorshift64: incompressible, cheap
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&bytes[i], &x, 8);
  }
  return bytes;
}

// Standard output of a command line (fixed texts and our own temporary path only).
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string OpenSslVersion() {
  std::string version = Output("openssl version 2>/dev/null");
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  return version;
}

// The 16 KiB figure of `openssl speed -evp sha256` in bytes per second (per second of CPU
// time, or of wall time when elapsed); <0 when unknown. Its line reads "sha256
// 1234567.89k" (thousands of bytes per second).
double OpenSslSpeed(bool elapsed) {
  const std::string out = Output(std::string("openssl speed ") + (elapsed ? "-elapsed " : "") +
                                 "-evp sha256 -bytes 16384 -seconds 3 2>/dev/null");
  const std::size_t line = out.rfind("\nsha256");
  if (line == std::string::npos) return -1;
  const std::size_t end = out.find('\n', line + 1);
  const std::string text = out.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
  const std::size_t k = text.rfind('k');
  const std::size_t start = text.find_last_of(" \t", k);
  if (k == std::string::npos || start == std::string::npos) return -1;
  return std::strtod(text.substr(start + 1, k - start - 1).c_str(), nullptr) * 1000.0;
}

struct Timed {
  double seconds = -1;
  double cpuSeconds = -1;
  std::string digest;
};

// The best of three runs by wall time, and the least CPU time of them. who: whose CPU time
// counts (RUSAGE_SELF, or RUSAGE_CHILDREN for a command).
template <typename F>
Timed BestOfThree(int who, F&& f) {
  Timed best;
  for (int round = 0; round < 3; ++round) {
    const double cpu0 = CpuSeconds(who);
    const auto t0 = Clock::now();
    std::string digest = f();
    const double s = SecondsSince(t0);
    const double cpu = CpuSeconds(who) - cpu0;
    if (best.seconds < 0 || s < best.seconds) {
      best.seconds = s;
      best.digest = digest;
    }
    if (best.cpuSeconds < 0 || cpu < best.cpuSeconds) best.cpuSeconds = cpu;
  }
  return best;
}

double MBps(double bytes, double seconds) { return seconds > 0 ? bytes / 1e6 / seconds : 0; }

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 256;
  if (const char* env = std::getenv("QOR_BENCH_SHA256_MB")) mib = std::strtoul(env, nullptr, 10);
  if (argc > 1) mib = std::strtoul(argv[1], nullptr, 10);
  if (mib == 0) mib = 1;
  const std::string dir = qor::platform::MakeTempDirectory("qor-bench-sha256-");
  if (dir.empty()) {
    std::fprintf(stderr, "cannot create a temporary directory\n");
    return 0;
  }
  const std::string path = dir + "data.bin";
  const std::string bytes = MakeBytes(mib);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write the test file (disk full?)\n");
      std::filesystem::remove_all(dir);
      return 0;
    }
  }
  std::printf("bench_sha256: %zu MiB file in %s (MB = 10^6 bytes)\n", mib, dir.c_str());

  const Timed hot = BestOfThree(RUSAGE_SELF, [&] {
    qor::platform::Sha256 sha;
    for (std::size_t p = 0; p < bytes.size(); p += kPiece) sha.Update(bytes.data(), kPiece);
    return qor::Sha256Hex(sha.Final());
  });
  const Timed memory = BestOfThree(RUSAGE_SELF, [&] {
    qor::platform::Sha256 sha;
    for (std::size_t p = 0; p < bytes.size(); p += kPiece) sha.Update(bytes.data() + p, std::min(kPiece, bytes.size() - p));
    return qor::Sha256Hex(sha.Final());
  });
  const Timed file = BestOfThree(RUSAGE_SELF, [&] {
    const auto digest = qor::platform::FileSha256(path);
    return digest ? qor::Sha256Hex(*digest) : std::string("failed");
  });
  const Timed sum = BestOfThree(RUSAGE_CHILDREN, [&] { return Output("sha256sum '" + path + "' 2>/dev/null").substr(0, 64); });
  const double speedCpu = OpenSslSpeed(false) / 1e6;
  const double speedWall = OpenSslSpeed(true) / 1e6;

  const double n = static_cast<double>(bytes.size());
  const auto row = [](const char* name, double wall, double cpu) {
    if (wall > 0 || cpu > 0)
      std::printf("%-46s %9.1f %9.1f\n", name, wall, cpu);
    else
      std::printf("%-46s   unknown (no figure)\n", name);
  };
  std::printf("%-46s %9s %9s   (MB/s)\n", "", "wall", "CPU");
  row("platform::Sha256, one 16 KiB buffer (cached)", MBps(n, hot.seconds), MBps(n, hot.cpuSeconds));
  row("openssl speed -evp sha256, 16 KiB (baseline)", speedWall, speedCpu);
  row("platform::Sha256, the file's bytes in memory", MBps(n, memory.seconds), MBps(n, memory.cpuSeconds));
  row("FileSha256, file in the page cache", MBps(n, file.seconds), MBps(n, file.cpuSeconds));
  row("sha256sum, the same file (baseline)", MBps(n, sum.seconds), MBps(n, sum.cpuSeconds));
  std::printf("openssl: %s\n", OpenSslVersion().c_str());
  const auto ratio = [](const char* name, double a, double b, double c, double d) {
    std::printf("%-46s %9.2f %9.2f\n", name, b > 0 ? a / b : 0, d > 0 ? c / d : 0);
  };
  ratio("ratio platform::Sha256 (cached) / openssl speed", MBps(n, hot.seconds), speedWall, MBps(n, hot.cpuSeconds),
        speedCpu);
  ratio("ratio FileSha256 / sha256sum", MBps(n, file.seconds), MBps(n, sum.seconds), MBps(n, file.cpuSeconds),
        MBps(n, sum.cpuSeconds));
  std::printf("same digest (memory, file, sha256sum): %s\n",
              memory.digest == file.digest && file.digest == sum.digest ? "yes" : "NO");
  std::filesystem::remove_all(dir);
  return 0;
}
