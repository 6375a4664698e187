// Download speed of FtpSession against the curl command line (one invocation, connection
// reused), both from the loopback test FTP server: one large file (fetched as the client
// does: listed size, checksum on the fly) and many small ones.
//
// Sizes (environment): QOR_BENCH_FTP_LARGE_MB (256), QOR_BENCH_FTP_SMALL_COUNT (1000; 0
// leaves the small files out), QOR_BENCH_FTP_SMALL_KB (8), QOR_BENCH_FTP_ROUNDS (3 rounds of
// the large file, the best counts; the small files run once),
// QOR_BENCH_FTP_BUFFER (the session's transfer buffer, default FtpOptions' 524288 bytes;
// the curl command line reads with 100 KiB).
// Goals: session/curl at most 1.1 for the large file, 1.3 for the small files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/ftp_session.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/fixtures/servers.h"

namespace fs = std::filesystem;
using namespace qor;

namespace {

long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

void WriteFileOfSize(const std::string& path, std::uint64_t size, unsigned seed) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + seed) >> 3);
  while (size > 0) {
    const std::size_t n = size < block.size() ? static_cast<std::size_t>(size) : block.size();
    out.write(block.data(), static_cast<std::streamsize>(n));
    size -= n;
  }
}

std::string SmallName(long i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%05ld.bin", i);
  return name;
}

void Clear(const std::string& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

// Runs curl once with a config file (the password stays out of the process list).
long long RunCurl(const test::FtpServerFixture& server, const std::string& configPath,
                  const std::vector<std::pair<std::string, std::string>>& urlsAndOutputs) {
  {
    std::ofstream cfg(configPath);
    cfg << "silent\nshow-error\nuser = \"" << server.user() << ":" << server.password() << "\"\n";
    for (const auto& [url, out] : urlsAndOutputs)
      cfg << "url = \"" << url << "\"\noutput = \"" << out << "\"\n";
  }
  const long long start = platform::TickCountMs();
  platform::Process p = platform::StartProcessArgs({"curl", "--disable", "--config", configPath});
  if (!p.Valid() || p.Wait(-1) != platform::WaitResult::Ended || p.ExitCode() != 0) {
    std::fprintf(stderr, "curl failed (exit code %d)\n", p.ExitCode());
    std::exit(1);
  }
  return platform::TickCountMs() - start;
}

long long TimeSession(const test::FtpServerFixture& server, const std::function<void(FtpSession&)>& body) {
  FtpSession ftp;
  FtpOptions options = server.options();
  options.bufferSize = static_cast<int>(EnvNumber("QOR_BENCH_FTP_BUFFER", options.bufferSize));
  const long long start = platform::TickCountMs();
  ftp.Connect(options);
  body(ftp);
  ftp.Disconnect();
  return platform::TickCountMs() - start;
}

void Report(const char* what, long long sessionMs, long long curlMs, double goal) {
  const double ratio = curlMs > 0 ? static_cast<double>(sessionMs) / static_cast<double>(curlMs) : 0.0;
  std::printf("%-28s FtpSession %7lld ms   curl %7lld ms   ratio %.2f (goal <= %.1f) %s\n", what,
              sessionMs, curlMs, ratio, goal, ratio <= goal ? "ok" : "MISSED");
}

}  // namespace

int main() {
  const long largeMb = EnvNumber("QOR_BENCH_FTP_LARGE_MB", 256);
  const long smallCount = EnvNumber("QOR_BENCH_FTP_SMALL_COUNT", 1000);
  const long smallKb = EnvNumber("QOR_BENCH_FTP_SMALL_KB", 8);
  const long rounds = EnvNumber("QOR_BENCH_FTP_ROUNDS", 3);

  const std::string dir = platform::MakeTempDirectory("qor-bench-ftp-");
  const std::string home = dir + "home/";
  const std::string local = dir + "local/";
  fs::create_directories(home + "small");
  WriteFileOfSize(home + "large.bin", static_cast<std::uint64_t>(largeMb) << 20, 1);
  for (long i = 0; i < smallCount; ++i)
    WriteFileOfSize(home + "small/" + SmallName(i), static_cast<std::uint64_t>(smallKb) << 10,
                    static_cast<unsigned>(i));

  int rc = 0;
  try {
    test::FtpServerFixture server;
    server.start(home);
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server.port());
    std::printf("loopback FTP server (pyftpdlib), passive mode; session buffer %ld bytes; large file: best of %ld rounds\n",
                EnvNumber("QOR_BENCH_FTP_BUFFER", FtpOptions().bufferSize), rounds);

    long long bestSessionLarge = -1, bestCurlLarge = -1, bestSessionSmall = -1, bestCurlSmall = -1;
    auto best = [](long long& b, long long v) { b = (b < 0 || v < b) ? v : b; };
    for (long r = 0; r < rounds; ++r) {
      Clear(local);
      best(bestSessionLarge, TimeSession(server, [&](FtpSession& ftp) {
             // As the client fetches it: the size known from the listing, the checksum taken
             // from the bytes as they arrive.
             std::uint32_t crc = 0;
             ftp.onData = [&](const char* d, std::size_t n) { crc = Crc32Append(crc, d, n); };
             ftp.Get("large.bin", local + "large.bin", static_cast<std::uint64_t>(largeMb) << 20);
           }));
      Clear(local);
      best(bestCurlLarge, RunCurl(server, dir + "curl.cfg", {{base + "/large.bin", local + "large.bin"}}));
    }
    char what[64];
    std::snprintf(what, sizeof what, "1 file of %ld MiB", largeMb);
    Report(what, bestSessionLarge, bestCurlLarge, 1.1);
    if (smallCount <= 0) {
      // curl refuses a run without any URL: there is nothing to compare.
      std::printf("small files: skipped (QOR_BENCH_FTP_SMALL_COUNT=%ld)\n", smallCount);
    } else {
      // The small files run once: libcurl 7.88 makes the command line take minutes for them.
      Clear(local);
      best(bestSessionSmall, TimeSession(server, [&](FtpSession& ftp) {
             ftp.ChangeDir("/small/");
             for (long i = 0; i < smallCount; ++i) ftp.Get(SmallName(i), local + SmallName(i));
           }));
      Clear(local);
      std::vector<std::pair<std::string, std::string>> pairs;
      for (long i = 0; i < smallCount; ++i)
        pairs.emplace_back(base + "/small/" + SmallName(i), local + SmallName(i));
      best(bestCurlSmall, RunCurl(server, dir + "curl.cfg", pairs));
      std::snprintf(what, sizeof what, "%ld files of %ld KiB", smallCount, smallKb);
      Report(what, bestSessionSmall, bestCurlSmall, 1.3);
      if (bestCurlSmall / smallCount > 20)
        std::printf("note: the curl command line spends %lld ms per small file: libcurl 7.88 waits out\n"
                    "      a 1 s poll after some passive replies; FtpSession polls around that stall\n",
                    bestCurlSmall / smallCount);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ftp: %s\n", e.what());
    rc = 1;
  }
  fs::remove_all(dir);
  return rc;
}
