// Benchmarks of QORUpdateC against a loopback FTP server.
//
//  start:   time from the client's start to the application's start, when (a) the day rule
//           says "not today" and (b) a look at the server finds the same version; next to
//           starting the application directly. Medians over QOR_BENCH_RUNS runs (20).
//  install: a version of one big file (QOR_BENCH_BIG_MB, 256) and one of many small files
//           (QOR_BENCH_SMALL_FILES of 8 KiB, 2000), installed over the previous version with
//           backup and checks; next to curl fetching the same files in one invocation, and the
//           backup's share (the run with transaction minus the run without, over the former).
//
//  dead:    time from the client's start to the application's start when the server is
//           dead: (a) it refuses the connection (nothing listens), (b) it accepts and never
//           greets, (c) it never answers the connection (a full queue: a lost host), (d) it
//           is busy (421, the one case tried twice); goals 0.5 s for (a) and (d), 3 s for
//           (b) and (c). Medians over QOR_BENCH_DEAD_RUNS (3).
//
// Usage: bench_client [start|install|dead]   (start and install without argument)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "tests/client/workstation.h"

namespace fs = std::filesystem;
using qor::test::Workstation;

namespace {

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int EnvInt(const char* name, int def) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : def;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Starts a program and returns milliseconds until the marker application wrote its start.
double TimeToAppStart(Workstation& ws, const std::vector<std::string>& argv) {
  const std::string marker = ws.AppDir() + "started.ns";
  fs::remove(marker);
  qor::platform::StartOptions o;
  o.workingDirectory = ws.AppDir();
  const long long t0 = NowNs();
  // Output goes to /dev/null through a shell, for every program measured alike.
  std::vector<std::string> quiet{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/null 2>&1"};
  quiet.insert(quiet.end(), argv.begin(), argv.end());
  qor::platform::Process p = qor::platform::StartProcessArgs(quiet, o);
  p.Wait(60000);
  for (int i = 0; i < 5000 && !fs::exists(marker); ++i) qor::platform::SleepMs(1);
  long long started = 0;
  std::ifstream(marker) >> started;
  return started ? (started - t0) / 1e6 : -1;
}

void BenchStart() {
  const int runs = EnvInt("QOR_BENCH_RUNS", 20);
  Workstation ws;
  fs::copy_file(QOR_MARKER_APP, ws.AppDir() + "app", fs::copy_options::overwrite_existing);
  ws.NewInstallation();
  ws.Publish("1.0.0", {{"app", "stand-in"}});
  fs::copy_file(ws.ServerHome() + "1.0.0/update/QORversion.ver", ws.AppDir() + "QORversion.ver",
                fs::copy_options::overwrite_existing);
  const std::string client = ws.AppDir() + "QORUpdateC";
  const std::string cfg = ws.AppDir() + "UpdateConnect.ini";

  std::vector<double> direct, notToday, look, help;
  TimeToAppStart(ws, {client});  // warm-up: computer identity, caches
  for (int i = 0; i < runs; ++i) direct.push_back(TimeToAppStart(ws, {ws.AppDir() + "app"}));
  // What starting the client program alone costs (process, libcurl and its libraries).
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    qor::platform::Process p =
        qor::platform::StartProcessArgs({"/bin/sh", "-c", "exec \"$0\" --help >/dev/null 2>&1", client});
    p.Wait(60000);
    help.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  ws.SetIniValue(cfg, "UPDATE-CFG", "CfgUpdateRunAlways", "0");
  ws.SetIniValue(cfg, "UPDATE-CFG", "CfgSeeFtpInThisDayDate",
                 qor::platform::FormatShortDate(qor::platform::Today()));
  for (int i = 0; i < runs; ++i) notToday.push_back(TimeToAppStart(ws, {client}));
  ws.SetIniValue(cfg, "UPDATE-CFG", "CfgUpdateRunAlways", "1");
  for (int i = 0; i < runs; ++i) look.push_back(TimeToAppStart(ws, {client}));
  if (!ws.ErrorLog().empty()) std::printf("warning: the client logged errors:\n%s\n", ws.ErrorLog().c_str());

  const double d = Median(direct), a = Median(notToday), b = Median(look), h = Median(help);
  std::printf("client start to application start, median of %d runs (each program started through\n"
              "/bin/sh with its output to /dev/null, the baselines alike)\n", runs);
  std::printf("  application started directly           %8.2f ms\n", d);
  std::printf("  QORUpdateC --help (start and exit only) %7.2f ms   (process start, libcurl and its libraries)\n", h);
  std::printf("  (a) day rule says not today            %8.2f ms   (goal < 10 ms)   beyond --help: %.2f ms\n", a, a - h);
  std::printf("  (b) looks at the server, same version  %8.2f ms   (goal < 60 ms)   beyond --help: %.2f ms\n", b, b - h);
}

// The connect attempts a run made, from its error log: the first failure and a second try,
// or the first failure and "not tried again".
int ConnectAttempts(const std::string& errorLog) {
  int attempts = 0;
  for (std::size_t at = 0; (at = errorLog.find("TUpdate.Create - ", at)) != std::string::npos; ++at) {
    const std::size_t end = errorLog.find('\n', at);
    if (errorLog.substr(at, end - at).find("not tried again") == std::string::npos) ++attempts;
  }
  return attempts;
}

void BenchDeadServer() {
  using qor::test::DeadServerFixture;
  const int runs = EnvInt("QOR_BENCH_DEAD_RUNS", 3);
  Workstation ws;
  fs::copy_file(QOR_MARKER_APP, ws.AppDir() + "app", fs::copy_options::overwrite_existing);
  ws.NewInstallation();
  ws.Publish("1.0.0", {{"app", "stand-in"}});
  fs::copy_file(ws.ServerHome() + "1.0.0/update/QORversion.ver", ws.AppDir() + "QORversion.ver",
                fs::copy_options::overwrite_existing);
  const std::string client = ws.AppDir() + "QORUpdateC";
  TimeToAppStart(ws, {client});  // warm-up: computer identity, caches
  std::vector<double> up;
  for (int i = 0; i < runs; ++i) up.push_back(TimeToAppStart(ws, {client}));

  struct Case {
    const char* what;
    double goalMs;
    std::unique_ptr<DeadServerFixture> server;  // none: a port where nothing listens
  };
  std::vector<Case> cases;
  cases.push_back({"(a) connection refused (nothing listens)", 500, nullptr});
  cases.push_back({"(b) accepts, never greets", 3000,
                   std::make_unique<DeadServerFixture>(DeadServerFixture::Mode::Silent)});
  cases.push_back({"(c) never answers the connection", 3000,
                   std::make_unique<DeadServerFixture>(DeadServerFixture::Mode::Blackhole)});
  cases.push_back({"(d) busy: 421 and closes (tried twice)", 500,
                   std::make_unique<DeadServerFixture>(DeadServerFixture::Mode::Busy)});
  const int refusedPort = ws.Server().port();
  ws.Server().stop();

  std::printf("client start to application start with a dead server, median of %d runs\n", runs);
  std::printf("  server up, same version                 %8.1f ms\n", Median(up));
  for (auto& c : cases) {
    ws.WriteConnectFile({{"FTPPort", std::to_string(c.server ? c.server->port() : refusedPort)}});
    std::vector<double> times;
    int attempts = 0;
    for (int i = 0; i < runs; ++i) {
      qor::platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
      times.push_back(TimeToAppStart(ws, {client}));
      attempts = ConnectAttempts(ws.ErrorLog());
    }
    const double m = Median(times);
    std::printf("  %-40s %8.1f ms   (goal < %.0f ms: %s)   connect attempts per run: %d\n", c.what, m,
                c.goalMs, m < c.goalMs ? "met" : "NOT met", attempts);
  }
}

void WriteRandom(const std::string& path, std::size_t size, unsigned seed) {
  fs::create_directories(fs::path(path).parent_path());
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> block(1 << 17);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t done = 0; done < size;) {
    for (auto& w : block) w = rng();
    const std::size_t n = std::min(size - done, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

// Publishes a version whose payload files are written straight into the server's version
// directory (too big to pass around as strings).
void PublishPayload(Workstation& ws, const std::string& version, bool big, unsigned seed, bool transaction) {
  const std::string dir = ws.ServerHome() + version + "/update/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int bigMb = EnvInt("QOR_BENCH_BIG_MB", 256);
  const int smallFiles = EnvInt("QOR_BENCH_SMALL_FILES", 2000);
  if (big) {
    WriteRandom(dir + "big.bin", static_cast<std::size_t>(bigMb) << 20, seed);
  } else {
    for (int i = 0; i < smallFiles; ++i)
      WriteRandom(dir + "d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin", 8192, seed + i);
  }
  // The payload stays; Publish adds the version's own files and the checksum list.
  qor::test::PublishOptions o;
  o.clearDirectory = false;
  o.cfg["FTPTransaction"] = transaction ? "1" : "0";
  ws.SetIniValue(ws.AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "FTPTransaction", transaction ? "1" : "0");
  ws.Publish(version, {{"app", Workstation::AppScript(version)}}, o);
}

double TimeClientRun(Workstation& ws) {
  const auto t0 = std::chrono::steady_clock::now();
  ws.RunClient({}, 600000);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double TimeCurl(Workstation& ws, const std::string& version) {
  const std::string dir = ws.ServerHome() + version + "/update/";
  const std::string out = ws.Root() + "curl-out/";
  fs::remove_all(out);
  std::string config;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    config += "url = \"ftp://" + ws.Server().host() + ":" + std::to_string(ws.Server().port()) + "/" +
              version + "/update/" + rel + "\"\noutput = \"" + out + rel + "\"\n";
  }
  const std::string cfgFile = ws.Root() + "curl.cfg";
  std::ofstream(cfgFile) << config;
  const auto t0 = std::chrono::steady_clock::now();
  qor::platform::Process p = qor::platform::StartProcessArgs(
      {"curl", "-s", "--ftp-pasv", "--create-dirs", "-u", ws.Server().user() + ":" + ws.Server().password(),
       "-K", cfgFile});
  p.Wait(600000);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A second baseline: Python's ftplib over one connection (libcurl 7.88's command line stalls
// between transfers on this server, which makes the curl figure for many files flatter us).
double TimeFtplib(Workstation& ws, const std::string& version) {
  const std::string out = ws.Root() + "ftplib-out/";
  fs::remove_all(out);
  const std::string script = R"(
import ftplib, os, sys
host, port, user, pw, root, out = sys.argv[1:7]
ftp = ftplib.FTP()
ftp.connect(host, int(port))
ftp.login(user, pw)
def walk(d, local):
    os.makedirs(local, exist_ok=True)
    entries = []
    ftp.retrlines('LIST ' + d, entries.append)
    for line in entries:
        name = line.split(None, 8)[8]
        if line.startswith('d'):
            walk(d + name + '/', local + name + '/')
        else:
            with open(local + name, 'wb') as f:
                ftp.retrbinary('RETR ' + d + name, f.write, 32768)
walk(root, out)
ftp.quit()
)";
  const auto t0 = std::chrono::steady_clock::now();
  qor::platform::Process p = qor::platform::StartProcessArgs(
      {"/usr/bin/python3", "-c", script, ws.Server().host(), std::to_string(ws.Server().port()),
       ws.Server().user(), ws.Server().password(), "/" + version + "/update/", out});
  p.Wait(600000);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BenchInstallOne(bool big) {
  Workstation ws;
  ws.SetQuiet(true);
  ws.NewInstallation();
  PublishPayload(ws, "1.0.0", big, 1, true);
  ws.RunClient({}, 600000);  // the previous version, which the backup will keep
  // Writing hundreds of MiB makes single figures noisy: the big file takes the best of three.
  const int reps = big ? 3 : 1;
  double withTx = 1e9, withoutTx = 1e9, curl = 1e9, ftplib = 1e9;
  int sub = 1;
  for (int i = 0; i < reps; ++i) {
    PublishPayload(ws, "1.0." + std::to_string(sub), big, 10 + sub, true);
    withTx = std::min(withTx, TimeClientRun(ws));
    ++sub;
  }
  for (int i = 0; i < reps; ++i) {
    PublishPayload(ws, "1.0." + std::to_string(sub), big, 10 + sub, false);
    withoutTx = std::min(withoutTx, TimeClientRun(ws));
    ++sub;
  }
  const std::string last = "1.0." + std::to_string(sub - 1);
  for (int i = 0; i < reps; ++i) curl = std::min(curl, TimeCurl(ws, last));
  for (int i = 0; i < reps; ++i) ftplib = std::min(ftplib, TimeFtplib(ws, last));
  if (!ws.ErrorLog().empty()) std::printf("warning: the client logged errors:\n%s\n", ws.ErrorLog().c_str());
  const char* what = big ? "one big file" : "many small files";
  std::printf("install %-16s  client %7.2f s (without backup %7.2f s)   curl %7.2f s   ratio %.2f (goal %s)   backup share %.0f%%\n",
              what, withTx, withoutTx, curl, withTx / curl, big ? "<= 1.3" : "<= 2",
              100.0 * std::max(0.0, withTx - withoutTx) / withTx);
  std::printf("install %-16s  python ftplib, one connection %7.2f s   ratio client/ftplib %.2f\n", what,
              ftplib, withTx / ftplib);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode.empty() || mode == "start") BenchStart();
    if (mode == "dead") BenchDeadServer();
    if (mode.empty() || mode == "install") {
      std::printf("install: %d MiB file / %d files of 8 KiB\n", EnvInt("QOR_BENCH_BIG_MB", 256),
                  EnvInt("QOR_BENCH_SMALL_FILES", 2000));
      BenchInstallOne(true);
      BenchInstallOne(false);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_client: %s\n", e.what());
    return 1;
  }
  return 0;
}
