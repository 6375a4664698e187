/*
 * Runs outside FTP clients against the same test FTP server as child processes: a curl binary and
 * a Python ftplib script. Each runs through /bin/sh, with all of its output sent to a file in one
 * shared scratch directory, and that output is parsed into a BaselineRun holding wall seconds,
 * child CPU seconds, transfers, stalls and an error text. CPU time is the change in
 * RUSAGE_CHILDREN across the wait for the child. TimeWaitSockets counts TCP sockets in TIME_WAIT,
 * and a count taken at static initialisation is the base that DrainTimeWait compares against.
 * BenchCurl finds or builds the curl binary once per process and caches it.
 */
#include "bench/baselines/baselines.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

#include "platform/files.h"
#include "platform/process.h"

namespace qor::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Scratch() {
  // Created on the first call only; every later output and config file reuses a fixed name in it,
  // so each run overwrites the previous one's.
  static const std::string dir = platform::MakeTempDirectory("qor-bench-baseline");
  return dir + "/";
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// who is RUSAGE_CHILDREN (waited-for children, cumulative) or RUSAGE_SELF; the result is user plus
// system seconds.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Runs argv with its standard output into outFile; returns the exit code (-1: not started).
// *cpu: the user and system time of the program (the shell that starts it is negligible).
int RunTo(const std::vector<std::string>& argv, const std::string& outFile, double* seconds, double* cpu) {
  // Inside the shell, $0 is outFile and "$@" is argv, so {curl, -sS} becomes sh -c '...' outFile
  // curl -sS; exec makes the program replace the shell, and stdout and stderr both land in
  // outFile.
  std::vector<std::string> shell{"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>&1", outFile};
  shell.insert(shell.end(), argv.begin(), argv.end());
  // The children's CPU only grows as children are reaped, so the difference after Wait is the CPU
  // of children reaped during this run.
  const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  platform::Process p = platform::StartProcessArgs(shell);
  // On a failed start or an unfinished wait, -1 is returned and *seconds and *cpu keep their
  // previous values (-1 in a fresh BaselineRun).
  if (!p.Valid()) return -1;
  if (p.Wait(-1) != platform::WaitResult::Ended) return -1;
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
  return p.ExitCode();
}

// curl writes one "%{time_total}" line per transfer.
void CountCurlTransfers(const std::string& out, BaselineRun& run) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Only lines from the -w format that RunCurl sets are counted; curl's error messages are
    // skipped. For example, "T 0.732" counts one transfer and one stall, since 0.732 > 0.5.
    if (line.rfind("T ", 0) != 0) continue;
    ++run.transfers;
    if (std::stod(line.substr(2)) > kStallSeconds) ++run.stalls;
  }
}

BaselineRun RunCurl(const Curl& curl, const test::FtpServerFixture& server, std::vector<std::string> args,
                    int expected, const std::string& workDir) {
  BaselineRun run;
  // -w prints "T <seconds>" after every transfer, which is what CountCurlTransfers reads.
  std::vector<std::string> argv{curl.path, "-sS", "--ftp-pasv", "-u", server.user() + ":" + server.password(),
                                "-w", "T %{time_total}\\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  // A non-empty workDir wraps the command in a shell that changes into it first ($0 is workDir),
  // so the relative names of an upload glob resolve there.
  if (!workDir.empty()) argv = [&] {
    std::vector<std::string> cd{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", workDir};
    cd.insert(cd.end(), argv.begin(), argv.end());
    return cd;
  }();
  const std::string out = Scratch() + "curl.out";
  const int code = RunTo(argv, out, &run.seconds, &run.cpuSeconds);
  const std::string text = ReadAll(out);
  CountCurlTransfers(text, run);
  // A nonzero exit code takes precedence over the transfer count; the output is cut to 300
  // characters.
  if (code != 0) run.error = curl.name + " exit code " + std::to_string(code) + ": " + text.substr(0, 300);
  else if (run.transfers != expected)
    run.error = curl.name + " made " + std::to_string(run.transfers) + " of " + std::to_string(expected) + " transfers";
  return run;
}

// One ftplib connection; prints "TRANSFERS n STALLS m" at the end.
constexpr const char* kFtplib = R"(
import ftplib, os, sys, time
mode, host, port, user, pw, remote, local, stall = sys.argv[1:9]
stall = float(stall)
ftp = ftplib.FTP()
ftp.connect(host, int(port))
ftp.login(user, pw)
count = [0, 0]
def timed(f):
    t = time.monotonic()
    f()
    count[0] += 1
    if time.monotonic() - t > stall:
        count[1] += 1
def fetch(d, into):
    os.makedirs(into, exist_ok=True)
    entries = []
    ftp.retrlines('LIST ' + d, entries.append)
    for line in entries:
        name = line.split(None, 8)[8]
        if line.startswith('d'):
            fetch(d + name + '/', into + name + '/')
        else:
            with open(into + name, 'wb') as f:
                timed(lambda: ftp.retrbinary('RETR ' + d + name, f.write, 32768))
def upload():
    try:
        ftp.mkd(remote)
    except ftplib.error_perm:
        pass
    for name in sorted(n for n in os.listdir(local) if os.path.isfile(local + n)):
        with open(local + name, 'rb') as f:
            timed(lambda: ftp.storbinary('STOR ' + remote + name, f, 32768))
if mode == 'fetch':
    fetch(remote, local)
else:
    upload()
ftp.quit()
print('TRANSFERS %d STALLS %d' % (count[0], count[1]))
)";

BaselineRun RunFtplib(const std::string& mode, const test::FtpServerFixture& server, const std::string& remote,
                      const std::string& local) {
  BaselineRun run;
  const std::string out = Scratch() + "ftplib.out";
  const int code = RunTo({"/usr/bin/python3", "-c", kFtplib, mode, server.host(), std::to_string(server.port()),
                          server.user(), server.password(), remote, local, std::to_string(kStallSeconds)},
                         out, &run.seconds, &run.cpuSeconds);
  const std::string text = ReadAll(out);
  // sscanf matches from the first byte, so any output printed before the summary line also counts
  // as a failure.
  if (code != 0 || std::sscanf(text.c_str(), "TRANSFERS %d STALLS %d", &run.transfers, &run.stalls) != 2)
    run.error = "ftplib: " + text.substr(0, 300);
  return run;
}

int TimeWaitSockets() {
  int n = 0;
  // Covers both the IPv4 and IPv6 tables; each starts with a header line.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state;
      // The fields are slot, local address, remote address and state; state "06" is TIME_WAIT.
      if (f >> slot >> local >> remote >> state && state == "06") ++n;
    }
  }
  return n;
}

// What other programs held when the benchmark started; taken before its first run, so that
// the sockets of that run are waited for too.
const int kTimeWaitAtStart = TimeWaitSockets();

}  // namespace

Curl BenchCurl() {
  // The static lambda runs once per process. The script prints the binary's path on stdout, and
  // the trailing ":" makes the shell exit 0 whatever the script does.
  static const Curl curl = [] {
    const std::string out = Scratch() + "build-curl.out";
    std::printf("(building or finding the curl command line: %s)\n", QOR_CURL_BENCH_SCRIPT);
    std::fflush(stdout);
    platform::Process p = platform::StartProcessArgs(
        {"/bin/sh", "-c", "bash \"$0\" 2>\"$1.log\" >\"$1\"; :", QOR_CURL_BENCH_SCRIPT, out});
    p.Wait(-1);
    std::string path = ReadAll(out);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (!path.empty() && fs::exists(path)) return Curl{path, "curl 8.22 (built from third_party)"};
    std::printf("warning: curl could not be built; Debian's curl (which stalls) is measured instead\n");
    return Curl{"curl", "curl (Debian)"};
  }();
  return curl;
}

BaselineRun CurlFetch(const Curl& curl, const test::FtpServerFixture& server,
                      const std::vector<std::pair<std::string, std::string>>& files) {
  std::string config;
  for (const auto& [remote, local] : files)
    config += "url = \"ftp://" + server.host() + ":" + std::to_string(server.port()) + remote + "\"\noutput = \"" +
              local + "\"\n";
  const std::string cfg = Scratch() + "curl-fetch.cfg";
  std::ofstream(cfg, std::ios::binary) << config;
  return RunCurl(curl, server, {"--create-dirs", "-K", cfg}, static_cast<int>(files.size()), "");
}

BaselineRun CurlUpload(const Curl& curl, const test::FtpServerFixture& server, const std::string& localDir,
                       const std::string& serverDir) {
  std::string glob;
  int n = 0;
  // Only regular files directly in localDir are taken; they form one brace glob "{a,b,c}" that
  // curl expands into one upload each, and n becomes the expected transfer count.
  for (const auto& e : fs::directory_iterator(localDir))
    if (e.is_regular_file()) {
      glob += (glob.empty() ? "{" : ",") + e.path().filename().string();
      ++n;
    }
  glob += "}";
  // The glob names are relative, which is why localDir is passed as the working directory.
  return RunCurl(curl, server,
                 {"--ftp-create-dirs", "-T", glob,
                  "ftp://" + server.host() + ":" + std::to_string(server.port()) + serverDir},
                 n, localDir);
}

BaselineRun FtplibFetch(const test::FtpServerFixture& server, const std::string& serverDir,
                        const std::string& localDir) {
  return RunFtplib("fetch", server, serverDir, localDir);
}

BaselineRun FtplibUpload(const test::FtpServerFixture& server, const std::string& localDir,
                         const std::string& serverDir) {
  return RunFtplib("upload", server, serverDir, localDir);
}

double DrainTimeWait(int below, int maxSeconds) {
  // Other programs on the machine keep their own share: only this benchmark's are waited for.
  const auto start = Clock::now();
  // Polls every 250 ms until the count drops below the start count plus below, or maxSeconds pass;
  // with 40 at start and below 200, it waits until fewer than 240 remain. The time waited is
  // returned on a timeout too.
  while (TimeWaitSockets() >= kTimeWaitAtStart + below &&
         std::chrono::duration<double>(Clock::now() - start).count() < maxSeconds)
    platform::SleepMs(250);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double OwnCpuSeconds() { return CpuSeconds(RUSAGE_SELF); }

// An error takes precedence; otherwise the seconds are given with two decimals, for example
// "1.23".
std::string Seconds(const BaselineRun& run) {
  if (!run.error.empty()) return "failed: " + run.error;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", run.seconds);
  return text;
}

}  // namespace qor::bench
