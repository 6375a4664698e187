// bench_upload: publishes a version through the console's core (checksum list, version
// files and upload) to the loopback FTP server, and sends the same files with one `curl -T`
// invocation (the curl built from the third-party archive) and with Python's ftplib over one
// connection, then prints the times, the CPU time each client used, the stalls each baseline
// had, the console's FTP commands per file and the ratio to the faster baseline. Between
// runs the benchmark waits for the TIME_WAIT sockets of the last one to drain.
//
//   QOR_BENCH_SMALL_FILES  number of small files (2000)
//   QOR_BENCH_SMALL_SIZE   bytes per small file (8192)
//   QOR_BENCH_LARGE_MB     size of the large file in MiB (256)
//   QOR_BENCH_CONSOLE_LAST 1: the console runs after the baselines instead of before them
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/crypt_pass.h"
#include "console/core/console_config.h"
#include "console/core/upload.h"
#include "console/core/version_generator.h"
#include "platform/files.h"
#include "platform/process.h"
#include "bench/baselines/baselines.h"
#include "tests/fixtures/servers.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

long long EnvNumber(const char* name, long long def) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return def;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  return end != nullptr && *end == '\0' && n > 0 ? n : def;
}

void WriteFile(const std::string& path, std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<char>(x >> 24);
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Result {
  double seconds = -1;
  double generateSeconds = 0;  // of seconds: the checksum list and version files
  std::string error;
  double cpuSeconds = 0;
};

// The console's way: generate (version, latest and connect files, checksum list), upload.
Result Publish(qor::console::TConsole& console) {
  const auto start = Clock::now();
  qor::console::TVersionGenerator gen(console);
  if (!gen.DetectVersion()) return {-1, 0, gen.LastError().text()};
  qor::console::GenerateRequest r;
  r.runFile = "f00000.bin";
  if (!gen.Generate(r)) return {-1, 0, gen.LastError().text()};
  const auto generated = Clock::now();
  qor::console::TUploadData up(console);
  up.confirmOverwrite = [] { return true; };
  if (!up.ProgressUpdate()) return {-1, 0, up.LastError().text()};
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          std::chrono::duration<double>(generated - start).count(), {}};
}

Result PublishWithConsole(qor::console::TConsole& console) {
  const double cpu = qor::bench::OwnCpuSeconds();
  Result r = Publish(console);
  r.cpuSeconds = qor::bench::OwnCpuSeconds() - cpu;
  return r;
}

void Report(const char* name, double goal, const Result& ours, const qor::bench::BaselineRun& curl,
            const qor::bench::BaselineRun& ftplib, const std::string& curlName, unsigned long long bytes,
            double commandsPerFile) {
  if (!ours.error.empty()) {
    std::printf("%-6s  console failed: %s\n", name, ours.error.c_str());
    return;
  }
  const double mib = static_cast<double>(bytes) / (1 << 20);
  double faster = 0;
  for (const auto* b : {&curl, &ftplib})
    if (b->error.empty() && b->seconds > 0 && (faster == 0 || b->seconds < faster)) faster = b->seconds;
  std::printf("%-6s  console %8.3f s (%7.1f MiB/s, cpu %.2f s): generate %.3f s, upload %.3f s, %.2f FTP "
              "commands per file\n",
              name, ours.seconds, mib / ours.seconds, ours.cpuSeconds, ours.generateSeconds,
              ours.seconds - ours.generateSeconds, commandsPerFile);
  std::printf("        %-34s %8s s   stalls %d   cpu %.2f s\n", (curlName + " -T").c_str(),
              qor::bench::Seconds(curl).c_str(), curl.stalls, curl.cpuSeconds);
  std::printf("        %-34s %8s s   stalls %d   cpu %.2f s\n", "python ftplib, one connection",
              qor::bench::Seconds(ftplib).c_str(), ftplib.stalls, ftplib.cpuSeconds);
  if (faster > 0)
    std::printf("        ratio console / faster baseline %5.2f  (goal <= %.1f); upload alone %5.2f\n",
                ours.seconds / faster, goal, (ours.seconds - ours.generateSeconds) / faster);
}

}  // namespace

int Run() {
  const long long smallCount = EnvNumber("QOR_BENCH_SMALL_FILES", 2000);
  const long long smallSize = EnvNumber("QOR_BENCH_SMALL_SIZE", 8192);
  const long long largeMiB = EnvNumber("QOR_BENCH_LARGE_MB", 256);

  const std::string scratch = qor::platform::MakeTempDirectory("qor-bench-upload-");
  setenv("QOR_PLATFORM_ROOT", (scratch + "machine").c_str(), 1);
  int status = 0;
  {
    qor::test::FtpServerFixture server;
    fs::create_directories(scratch + "ftp-home");
    server.start(scratch + "ftp-home");
    const std::string home = scratch + "home/";
    fs::create_directories(home);
    std::ofstream(home + "UpdateConnectC.ini", std::ios::binary)
        << "[bench]\r\nFTPAddress=127.0.0.1\r\nFTPPort=" << server.port() << "\r\nFTPUserName=" << server.user()
        << "\r\nFTPPassword=" << qor::CryptPass(server.password()) << "\r\nFTPPassiveMode=1\r\n";
    qor::console::TConsole console(home);
    console.CreateWorkDirs();
    if (!console.ChooseApplication("bench") || !console.CfgComplete()) {
      std::fprintf(stderr, "bench_upload: settings incomplete\n");
      return 1;
    }

    std::printf("bench_upload: %lld files of %lld bytes; one file of %lld MiB; loopback FTP (passive)\n",
                smallCount, smallSize, largeMiB);
    struct Set {
      const char* name;
      double goal;
      long long count, size;
    } sets[] = {{"small", 1.2, smallCount, smallSize}, {"large", 1.2, 1, largeMiB << 20}};
    const qor::bench::Curl curlBin = qor::bench::BenchCurl();
    for (const auto& set : sets) {
      const std::string src = scratch + "src-" + set.name + "/";
      fs::create_directories(src);
      unsigned long long bytes = 0;
      for (long long i = 0; i < set.count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05lld.bin", i);
        WriteFile(src + name, static_cast<std::size_t>(set.size), static_cast<unsigned>(i));
        bytes += static_cast<unsigned long long>(set.size);
      }
      // The first run measured must not share the disk with the write-back of these files.
      sync();
      console.SetUploadDirOverride(src);
      // The baselines send the same files, the generated ones included when the console ran
      // first; after them (a check that the order favours nobody) it is 4 files more.
      const bool consoleLast = EnvNumber("QOR_BENCH_CONSOLE_LAST", 0) > 0;
      Result ours;
      std::vector<std::string> commands;
      const auto runConsole = [&] {
        server.clearCommands();
        ours = PublishWithConsole(console);
        commands = server.commands();
      };
      if (!consoleLast) {
        runConsole();
        qor::bench::DrainTimeWait();
      }
      const auto curl = qor::bench::CurlUpload(curlBin, server, src, std::string("/curl-") + set.name + "/");
      qor::bench::DrainTimeWait();
      const auto ftplib = qor::bench::FtplibUpload(server, src, std::string("/ftplib-") + set.name + "/");
      if (consoleLast) {
        qor::bench::DrainTimeWait();
        runConsole();
      }
      const double commandsPerFile = static_cast<double>(commands.size()) / static_cast<double>(set.count);
      std::map<std::string, int> verbs;
      for (const auto& c : commands) ++verbs[c.substr(0, c.find(' '))];
      std::printf("%-6s  console's FTP commands:", set.name);
      for (const auto& [verb, n] : verbs) std::printf(" %s %d", verb.c_str(), n);
      std::printf("\n");
      Report(set.name, set.goal, ours, curl, ftplib, curlBin.name, bytes, commandsPerFile);
      qor::bench::DrainTimeWait();
      if (!ours.error.empty()) status = 1;
      std::error_code ec;
      fs::remove_all(src, ec);
      for (const auto& e : fs::directory_iterator(server.homeDir())) fs::remove_all(e.path(), ec);
    }
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return status;
}

int main() {
  try {
    return Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_upload: %s\n", e.what());
    return 1;
  }
}
