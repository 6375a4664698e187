// Throughput and peak memory of FileCRC32 next to zlib's crc32 reading the same file in
// blocks. Usage: bench_crc32 [MiB]   (or QOR_BENCH_CRC32_MB; default 1024 = 1 GiB)
// Prints figures only; it never fails a test run.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kMiB = 1u << 20;

// Kilobytes of a "VmXXX:" line of /proc/self/status; -1 when unavailable.
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// Resets the peak resident size to the current one (Linux: "5" to clear_refs).
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

struct Run {
  std::uint32_t crc = 0;
  double seconds = 0;
  long peakKb = -1;      // VmHWM during the run
  long startRssKb = -1;  // VmRSS when it began
};

template <typename F>
Run Measure(F&& f) {
  Run r;
  const bool reset = ResetPeak();
  r.startRssKb = StatusKb("VmRSS");
  const long hwmBefore = StatusKb("VmHWM");
  const auto t0 = std::chrono::steady_clock::now();
  r.crc = f();
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakKb = StatusKb("VmHWM");
  if (!reset && hwmBefore >= 0) r.peakKb = std::max(r.peakKb, hwmBefore);  // peak since start only
  return r;
}

std::uint32_t ZlibBaseline(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return 0;
  std::vector<unsigned char> buf(kMiB);
  uLong crc = crc32_z(0L, Z_NULL, 0);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) crc = crc32_z(crc, buf.data(), n);
  return static_cast<std::uint32_t>(crc);
}

bool MakeFile(const std::string& path, std::size_t mib) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(kMiB / 8);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t m = 0; m < mib && out; ++m) {
    for (auto& w : block) {  // xorshift64: incompressible, cheap
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kMiB));
  }
  return static_cast<bool>(out);
}

void Print(const char* name, std::size_t mib, const Run& r) {
  std::printf("%-22s %9.1f MB/s   peak %7.1f MiB (%.1f MiB at start)   crc %08X\n", name,
              static_cast<double>(mib) * kMiB / 1e6 / r.seconds, r.peakKb / 1024.0, r.startRssKb / 1024.0, r.crc);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 1024;
  if (const char* env = std::getenv("QOR_BENCH_CRC32_MB")) mib = std::strtoul(env, nullptr, 10);
  if (argc > 1) mib = std::strtoul(argv[1], nullptr, 10);
  if (mib == 0) mib = 1;

  const std::string dir = qor::platform::MakeTempDirectory("qor-bench-crc32-");
  if (dir.empty()) {
    std::fprintf(stderr, "cannot create a temporary directory\n");
    return 0;
  }
  const std::string path = dir + "data.bin";
  std::printf("bench_crc32: %zu MiB file in %s\n", mib, dir.c_str());
  if (!MakeFile(path, mib)) {
    std::fprintf(stderr, "cannot write the test file (disk full?)\n");
    std::filesystem::remove_all(dir);
    return 0;
  }

  // Best of three each, alternating, so both read from the same (warm) page cache.
  Run zlibBest, fileBest;
  for (int round = 0; round < 3; ++round) {
    const Run z = Measure([&] { return ZlibBaseline(path); });
    const Run f = Measure([&] { return qor::FileCRC32(path).crc; });
    if (round == 0 || z.seconds < zlibBest.seconds) zlibBest = z;
    if (round == 0 || f.seconds < fileBest.seconds) fileBest = f;
    zlibBest.peakKb = std::max(zlibBest.peakKb, z.peakKb);
    fileBest.peakKb = std::max(fileBest.peakKb, f.peakKb);
  }
  Print("zlib crc32 (baseline)", mib, zlibBest);
  Print("FileCRC32", mib, fileBest);
  std::printf("speed ratio FileCRC32 / zlib: %.2f\n", zlibBest.seconds / fileBest.seconds);
  std::printf("same CRC: %s; FileCRC32 peak memory under 64 MiB: %s\n",
              zlibBest.crc == fileBest.crc ? "yes" : "NO", fileBest.peakKb < 64 * 1024 ? "yes" : "NO");
  std::filesystem::remove_all(dir);
  return 0;
}
