// Benchmarks of QORUpdateC against a loopback FTP server.
//
//  start:  time from the client's start to the application's start, when (a) the day rule
//          says "not today" and (b) a look at the server finds the same version; next to
//          starting the application directly. Medians over QOR_BENCH_RUNS runs (20).
//  big:    a version of one big file (QOR_BENCH_BIG_MB, 256) installed over the previous one,
//          with and without backup, next to curl (over its previous copy and into an empty
//          directory) and Python's ftplib fetching it; QOR_BENCH_BIG_RUNS (5) interleaved rounds.
//  small:  QOR_BENCH_SMALL_FILES (2000) files of 8 KiB: a full install, the next version with
//          1 and with 100 changed files, next to ftplib over one connection and curl fetching
//          all of them. curl is the command line built from the third-party archive
//          (scripts/build-curl-bench.sh): Debian's 7.88 stalls after many passive transfers.
//          Transfers slower than 0.5 s are counted as stalls; between runs the benchmark waits
//          for the TIME_WAIT sockets of the last one to drain.
//  signed: a checked install against an unchecked one, on the same server in one run: each
//          round publishes a signed version of one big file (QOR_BENCH_BIG_MB, 256), then of
//          QOR_BENCH_SMALL_FILES (2000) files of 8 KiB, every file changed, and two
//          workstations install it: one holds the key (the client fetches and checks the
//          manifest and hashes every file as it arrives), the other none (as before).
//          QOR_BENCH_SIGNED_RUNS (5) rounds, the order swapped each round; medians, bests and
//          the ratio (goal at most 1.1). Then the big file again from a server that sends at
//          QOR_BENCH_SIGNED_LINK_MBIT (1000) Mbit/s, as over a network (0: not measured).
//  durable: the cost of surviving a power cut. An install is on the disk by the time the
//          application starts (its files and directories flushed before the commit); the
//          baselines get the same from sync: one file of QOR_BENCH_BIG_MB (256) MiB against curl
//          followed by `sync FILE` (fsync of what it fetched), QOR_BENCH_SMALL_FILES (2000) files
//          of 8 KiB against ftplib followed by one `sync`. The client also runs without its
//          flushes (QOR_TEST_NO_FLUSH=1), and the baselines' own times are shown without the
//          sync, so the cost of durability shows on both sides. QOR_BENCH_DURABLE_RUNS (3)
//          interleaved rounds; medians and bests. Goal: at most 1.1x the baseline with its sync.
//  dead:   time from the client's start to the application's start when the server is
//          dead: (a) it refuses the connection (nothing listens), (b) it accepts and never
//          greets, (c) it never answers the connection (a full queue: a lost host), (d) it
//          is busy (421). Goals: the bounds the guide states for the default settings, a
//          busy or refusing server being tried again after random waits: (a) 3.5 s
//          (FTPRefusedRetries, 2 waits), (b) 10.5 s (FTPGreetingTimeout), (c) 3 s
//          (FTPConnectTimeout), (d) 22 s (FTPBusyWaitMax plus one more try). Medians over
//          QOR_BENCH_DEAD_RUNS (3).
//
// Usage: bench_client [start|install|big|small|signed|durable|dead]   (install = big and small; start
//        and install without argument)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "bench/baselines/baselines.h"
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

struct RunTimes {
  double exitMs = -1;  // until the program ended
  double appMs = -1;   // until the marker application wrote its start (-1: it never did)
  // CPU seconds from the program's start to its end: its own (user, system), the loopback
  // FTP server's, and the whole machine's busy time (every program, kernel threads and
  // interrupts; two cores give at most twice the wall time).
  double userCpu = 0, systemCpu = 0, serverCpu = 0, machineCpu = 0;
};

double TimevalSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// User and system CPU seconds of the children this process waited for.
std::pair<double, double> ChildrenCpu() {
  rusage use {};
  ::getrusage(RUSAGE_CHILDREN, &use);
  return {TimevalSeconds(use.ru_utime), TimevalSeconds(use.ru_stime)};
}

// CPU seconds the loopback FTP servers (this process's python3 children) have used so far.
double ServerCpu() {
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const std::string self = std::to_string(::getpid());
  double total = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(python3)") == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // After the name: state, ppid, ..., utime and stime are the 12th and 13th.
    if (f.size() > 12 && f[1] == self) total += (std::stod(f[11]) + std::stod(f[12])) / tick;
  }
  return total;
}

// CPU seconds the machine has spent busy since its start, all cores together.
double MachineBusyCpu() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  return (user + nice + system + irq + softirq + steal) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Starts a program and measures until it ends and until the marker application wrote its start.
RunTimes TimeRun(Workstation& ws, const std::vector<std::string>& argv) {
  const std::string marker = ws.AppDir() + "started.ns";
  fs::remove(marker);
  qor::platform::StartOptions o;
  o.workingDirectory = ws.AppDir();
  const auto [user0, system0] = ChildrenCpu();
  const double server0 = ServerCpu(), machine0 = MachineBusyCpu();
  const long long t0 = NowNs();
  // Output goes to /dev/null through a shell, for every program measured alike.
  std::vector<std::string> quiet{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/null 2>&1"};
  // QOR_BENCH_WRAP: a command line the programs run under, to look inside a run
  // ("strace -c -f -o FILE", "perf record -g -o FILE"); its words are split at blanks.
  if (const char* wrap = std::getenv("QOR_BENCH_WRAP"); wrap && *wrap) {
    std::istringstream words(wrap);
    for (std::string w; words >> w;) quiet.push_back(w);
  }
  quiet.insert(quiet.end(), argv.begin(), argv.end());
  qor::platform::Process p = qor::platform::StartProcessArgs(quiet, o);
  p.Wait(600000);
  RunTimes t;
  t.exitMs = (NowNs() - t0) / 1e6;
  t.machineCpu = MachineBusyCpu() - machine0;
  t.serverCpu = ServerCpu() - server0;
  const auto [user1, system1] = ChildrenCpu();
  t.userCpu = user1 - user0;
  t.systemCpu = system1 - system0;
  for (int i = 0; i < 5000 && !fs::exists(marker); ++i) qor::platform::SleepMs(1);
  long long started = 0;
  std::ifstream(marker) >> started;
  if (started) t.appMs = (started - t0) / 1e6;
  return t;
}

// Milliseconds from a program's start until the marker application wrote its start.
double TimeToAppStart(Workstation& ws, const std::vector<std::string>& argv) { return TimeRun(ws, argv).appMs; }

// A workstation already on the server's only version, with the marker application: every
// run only looks at the server and starts the application.
void InstallUpToDate(Workstation& ws) {
  fs::copy_file(QOR_MARKER_APP, ws.AppDir() + "app", fs::copy_options::overwrite_existing);
  ws.NewInstallation();
  ws.Publish("1.0.0", {{"app", "stand-in"}});
  fs::copy_file(ws.ServerHome() + "1.0.0/update/QORversion.ver", ws.AppDir() + "QORversion.ver",
                fs::copy_options::overwrite_existing);
}

void BenchStart() {
  const int runs = EnvInt("QOR_BENCH_RUNS", 20);
  Workstation ws;
  InstallUpToDate(ws);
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
  InstallUpToDate(ws);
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
  cases.push_back({"(a) connection refused (nothing listens)", 3500, nullptr});
  cases.push_back({"(b) accepts, never greets", 10500,
                   std::make_unique<DeadServerFixture>(DeadServerFixture::Mode::Silent)});
  cases.push_back({"(c) never answers the connection", 3000,
                   std::make_unique<DeadServerFixture>(DeadServerFixture::Mode::Blackhole)});
  cases.push_back({"(d) busy: 421 and closes (tried again)", 22000,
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

std::string SmallFileRel(int i) { return "d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin"; }

// Publishes a version whose payload is written straight into the server's version directory
// (too big to pass around as strings): the big file, or the small files with one seed each
// (equal seeds, equal files).
void PublishPayload(Workstation& ws, const std::string& version, const std::vector<unsigned>& smallSeeds,
                    unsigned bigSeed, bool transaction, const std::string& app = "") {
  const std::string dir = ws.ServerHome() + version + "/update/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (bigSeed) WriteRandom(dir + "big.bin", static_cast<std::size_t>(EnvInt("QOR_BENCH_BIG_MB", 256)) << 20, bigSeed);
  for (std::size_t i = 0; i < smallSeeds.size(); ++i)
    WriteRandom(dir + SmallFileRel(static_cast<int>(i)), 8192, smallSeeds[i]);
  // The payload stays; Publish adds the version's own files and the checksum list.
  qor::test::PublishOptions o;
  o.clearDirectory = false;
  o.cfg["FTPTransaction"] = transaction ? "1" : "0";
  ws.SetIniValue(ws.AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "FTPTransaction", transaction ? "1" : "0");
  ws.Publish(version, {{"app", app.empty() ? Workstation::AppScript(version) : app}}, o);
}


// Every file of a published version, for curl: server path and local target.
std::vector<std::pair<std::string, std::string>> CurlFiles(Workstation& ws, const std::string& version,
                                                           const std::string& out) {
  const std::string dir = ws.ServerHome() + version + "/update/";
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    files.emplace_back("/" + version + "/update/" + rel, out + rel);
  }
  return files;
}

void WarnOnErrors(Workstation& ws) {
  const std::string errors = ws.ErrorsBesidesUnverified();
  if (!errors.empty()) std::printf("warning: the client logged errors:\n%s\n", errors.c_str());
}

double Ratio(double a, const qor::bench::BaselineRun& b) { return b.error.empty() && b.seconds > 0 ? a / b.seconds : 0; }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every run starts with the disk caught up: each round writes over a GiB (the published
// version, the client's, curl's and ftplib's copies), and a run that met the system's
// background write-back of the others' data, or its limit on dirty pages, would pay for it.
void SettleDisk() { ::sync(); }

double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

std::string RunList(const std::vector<double>& v) {
  std::string text;
  char buf[32];
  for (double t : v) {
    std::snprintf(buf, sizeof buf, "%s%.3f", text.empty() ? "" : " ", t);
    text += buf;
  }
  return text;
}

// One big file, QOR_BENCH_BIG_RUNS (5) rounds, each round one of every kind in turn, so that
// a slow moment of the machine falls on all of them alike: the client installing the next
// version over the previous one (timed to the application's start, which is what the user
// waits for, and to the client's end), curl writing over its previous copy (as an update
// replaces the file), curl and ftplib writing into an empty directory. Then the client
// without backup. Medians and bests.
void BenchBig() {
  const qor::bench::Curl curl = qor::bench::BenchCurl();
  const int runs = std::max(1, EnvInt("QOR_BENCH_BIG_RUNS", 5));
  const std::string app = ReadFileBytes(QOR_MARKER_APP);
  Workstation ws;
  ws.SetQuiet(true);
  ws.NewInstallation();
  PublishPayload(ws, "1.0.0", {}, 1, true, app);
  const std::string client = ws.AppDir() + "QORUpdateC";
  TimeRun(ws, {client});  // the previous version, which the backup will keep
  const std::string over = ws.Root() + "curl-over/", empty = ws.Root() + "curl-empty/",
                    ftplibOut = ws.Root() + "ftplib-out/";
  qor::bench::CurlFetch(curl, ws.Server(), CurlFiles(ws, "1.0.0", over));  // curl's previous copy

  std::vector<double> toApp, toExit, withoutToApp, curlOver, curlEmpty, ftplib;
  int sub = 1;
  const auto seconds = [](const qor::bench::BaselineRun& r, std::vector<double>& into) {
    if (r.error.empty() && r.seconds > 0) into.push_back(r.seconds);
    else std::printf("warning: a baseline failed: %s\n", r.error.c_str());
  };
  for (int i = 0; i < runs; ++i, ++sub) {
    const std::string version = "1.0." + std::to_string(sub);
    PublishPayload(ws, version, {}, 10 + static_cast<unsigned>(sub), true, app);
    SettleDisk();
    const RunTimes t = TimeRun(ws, {client});
    toApp.push_back(t.appMs / 1000);
    toExit.push_back(t.exitMs / 1000);
    SettleDisk();
    seconds(qor::bench::CurlFetch(curl, ws.Server(), CurlFiles(ws, version, over)), curlOver);
    fs::remove_all(empty);
    SettleDisk();
    seconds(qor::bench::CurlFetch(curl, ws.Server(), CurlFiles(ws, version, empty)), curlEmpty);
    fs::remove_all(ftplibOut);
    SettleDisk();
    seconds(qor::bench::FtplibFetch(ws.Server(), "/" + version + "/update/", ftplibOut), ftplib);
  }
  for (int i = 0; i < runs; ++i, ++sub) {
    PublishPayload(ws, "1.0." + std::to_string(sub), {}, 10 + static_cast<unsigned>(sub), false, app);
    SettleDisk();
    withoutToApp.push_back(TimeRun(ws, {client}).appMs / 1000);
  }
  WarnOnErrors(ws);
  if (ws.LocalVersion() != "1.0." + std::to_string(sub - 1))
    std::printf("warning: the last install did not take (version %s)\n", ws.LocalVersion().c_str());
  for (const auto* v : {&toApp, &withoutToApp})
    if (std::find_if(v->begin(), v->end(), [](double x) { return x < 0; }) != v->end())
      std::printf("warning: an application start was never seen\n");

  std::printf("one file of %d MiB, %d rounds (median, best; runs in seconds)\n", EnvInt("QOR_BENCH_BIG_MB", 256), runs);
  const auto row = [](const char* what, const std::vector<double>& v) {
    std::printf("  %-52s %6.3f s %6.3f s   (%s)\n", what, Median(v), Best(v), RunList(v).c_str());
  };
  row("QORUpdateC install, to the application's start", toApp);
  row("QORUpdateC install, to the client's end", toExit);
  row("QORUpdateC install without backup, to the app's start", withoutToApp);
  row((curl.name + ", into an empty directory").c_str(), curlEmpty);
  row((curl.name + ", over its previous copy (*)").c_str(), curlOver);
  row("python ftplib, one connection, empty directory", ftplib);
  const auto ratio = [](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty()) return;
    std::printf("  %-64s median %.2f   best %.2f\n", what, Median(a) / Median(b), Best(a) / Best(b));
  };
  ratio("ratio install (application's start) / curl into an empty dir", toApp, curlEmpty);
  ratio("ratio install (client's end) / curl into an empty dir", toExit, curlEmpty);
  ratio("ratio install (application's start) / ftplib", toApp, ftplib);
  std::printf("  (goal: install within 1.1x curl into an empty directory)\n"
              "  (*) not comparable: ext4 writes a file that was truncated and written again back to\n"
              "      disk when it is closed, which neither the client nor the other baselines wait for\n");
}

// Many small files: a full install, then versions that change 1 and 100 of them, next to
// the same files fetched by ftplib over one connection and by curl. The client is timed to
// the application's start and to its end, as in the big-file benchmark.
void BenchSmall() {
  const qor::bench::Curl curl = qor::bench::BenchCurl();
  const int n = EnvInt("QOR_BENCH_SMALL_FILES", 2000);
  const std::string app = ReadFileBytes(QOR_MARKER_APP);
  Workstation ws;
  ws.SetQuiet(true);
  ws.NewInstallation();
  const std::string client = ws.AppDir() + "QORUpdateC";
  std::vector<unsigned> seeds(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) seeds[static_cast<std::size_t>(i)] = 1000000u + static_cast<unsigned>(i);
  PublishPayload(ws, "1.0.0", seeds, 0, true, app);
  TimeRun(ws, {client});
  const auto drain = [] {
    const double waited = qor::bench::DrainTimeWait();
    if (waited > 1) std::printf("  (waited %.0f s for TIME_WAIT sockets to drain)\n", waited);
  };
  // Every file changes, then 1, then 100 (spread over the directories).
  const auto changeFiles = [&](int count, unsigned round) {
    for (int k = 0; k < count; ++k) seeds[static_cast<std::size_t>(k * (n / count))] = round * 100000u + static_cast<unsigned>(k);
  };
  const auto install = [&](int count, unsigned round, const std::string& version) {
    drain();
    changeFiles(count, round);
    PublishPayload(ws, version, seeds, 0, true, app);
    SettleDisk();
    const RunTimes t = TimeRun(ws, {client});
    if (t.appMs < 0) std::printf("warning: the application's start was never seen (%s)\n", version.c_str());
    return std::pair<double, double>{t.appMs / 1000, t.exitMs / 1000};  // seconds: to the start, to the end
  };
  std::printf("%d files of 8 KiB (the client to the application's start; to its end in brackets)\n", n);
  std::fflush(stdout);
  const auto [full, fullEnd] = install(n, 2, "1.0.1");
  const auto [one, oneEnd] = install(1, 3, "1.0.2");
  const auto [hundred, hundredEnd] = install(100, 4, "1.0.3");
  WarnOnErrors(ws);
  if (ws.LocalVersion() != "1.0.3") std::printf("warning: the last install did not take (version %s)\n", ws.LocalVersion().c_str());
  drain();
  SettleDisk();
  const auto ftplib = qor::bench::FtplibFetch(ws.Server(), "/1.0.3/update/", ws.Root() + "ftplib-out/");
  drain();
  SettleDisk();
  const auto curlRun = qor::bench::CurlFetch(curl, ws.Server(), CurlFiles(ws, "1.0.3", ws.Root() + "curl-out/"));
  std::printf("  QORUpdateC full install (all %d changed)   %7.2f s (%.2f s)\n", n, full, fullEnd);
  std::printf("  QORUpdateC next version, 1 changed          %7.2f s (%.2f s)   ratio to full %.2f (goal < 0.2)\n",
              one, oneEnd, one / full);
  std::printf("  QORUpdateC next version, 100 changed        %7.2f s (%.2f s)   ratio to full %.2f (goal < 0.3)\n",
              hundred, hundredEnd, hundred / full);
  std::printf("  python ftplib, one connection, all files    %7s s   stalls %d   ratio full/ftplib %.2f (to its end %.2f; goal <= 1.0)\n",
              qor::bench::Seconds(ftplib).c_str(), ftplib.stalls, Ratio(full, ftplib), Ratio(fullEnd, ftplib));
  std::printf("  %-42s %7s s   stalls %d   ratio full/curl %.2f\n", (curl.name + ", all files").c_str(),
              qor::bench::Seconds(curlRun).c_str(), curlRun.stalls, Ratio(full, curlRun));
}

// One payload at a time, a new version whose every file changed, signed, installed by a
// workstation that holds the key (every file checked) and by one that holds none (nothing
// checked), in an order swapped each round. Each workstation keeps its own checksum cache,
// as it would from run to run. Seconds to the application's start.
struct SignedRounds {
  std::vector<double> signedRuns, unsignedRuns;
  std::vector<RunTimes> signedTimes, unsignedTimes;
};
SignedRounds InstallSignedAndUnsigned(Workstation& withKey, Workstation& withoutKey,
                                      const qor::platform::SigningKeyPair& key, int runs, int smallFiles,
                                      unsigned bigSeed, int& sub) {
  const std::string app = ReadFileBytes(QOR_MARKER_APP);
  unsigned round = 1;
  const auto publish = [&] {
    const std::string version = "1.0." + std::to_string(sub++);
    std::vector<unsigned> seeds(static_cast<std::size_t>(smallFiles));
    for (std::size_t i = 0; i < seeds.size(); ++i) seeds[i] = round * 100000u + static_cast<unsigned>(i);
    PublishPayload(withKey, version, seeds, bigSeed ? bigSeed + round : 0, true, app);
    withKey.SignVersion(version, key.privatePem);
    ++round;
    return version;
  };
  const auto install = [&](Workstation& ws, const std::string& version) {
    if (smallFiles) qor::bench::DrainTimeWait();
    SettleDisk();
    const RunTimes t = TimeRun(ws, {ws.AppDir() + "QORUpdateC"});
    if (ws.LocalVersion() != version || t.appMs < 0)
      std::printf("warning: the install of %s did not take (version %s)\n", version.c_str(), ws.LocalVersion().c_str());
    return t;
  };
  // The previous version, which the first measured installs replace.
  const std::string first = publish();
  install(withKey, first);
  install(withoutKey, first);
  SignedRounds r;
  for (int i = 0; i < runs; ++i) {
    const std::string version = publish();
    const auto installChecked = [&] { r.signedTimes.push_back(install(withKey, version)); };
    const auto installUnchecked = [&] { r.unsignedTimes.push_back(install(withoutKey, version)); };
    if (i % 2 == 0) {
      installUnchecked();
      installChecked();
    } else {
      installChecked();
      installUnchecked();
    }
  }
  for (const RunTimes& t : r.signedTimes) r.signedRuns.push_back(t.appMs / 1000);
  for (const RunTimes& t : r.unsignedTimes) r.unsignedRuns.push_back(t.appMs / 1000);
  WarnOnErrors(withKey);
  WarnOnErrors(withoutKey);
  return r;
}

double ThreadCpuSeconds() {
  timespec t {};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Bytes per CPU second of SHA-256 in this process (OpenSSL, as the client hashes); CPU time,
// not wall time: the machine is shared.
double Sha256Speed() {
  const std::string block(64u << 20, 'x');
  qor::platform::Sha256 sha;
  const double t0 = ThreadCpuSeconds();
  sha.Update(block.data(), block.size());
  sha.Final();
  return static_cast<double>(block.size()) / (ThreadCpuSeconds() - t0);
}

double MedianOf(const std::vector<RunTimes>& runs, double (*field)(const RunTimes&)) {
  std::vector<double> v;
  for (const RunTimes& t : runs) v.push_back(field(t));
  return Median(v);
}

// Where the checked install's extra time goes: the CPU each side used (the client's own, the
// server's, the whole machine's against the two cores' capacity over the run), next to what
// SHA-256 of the payload costs here. When the cores are busy the whole run, the hash's CPU can
// only come on top of the transfer's: the gap is the machine's, not a wait in the client.
void ShowCpu(const SignedRounds& r, double payloadBytes) {
  const double cores = static_cast<double>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  const auto line = [&](const char* what, const std::vector<RunTimes>& runs) {
    const double user = MedianOf(runs, [](const RunTimes& t) { return t.userCpu; });
    const double system = MedianOf(runs, [](const RunTimes& t) { return t.systemCpu; });
    const double server = MedianOf(runs, [](const RunTimes& t) { return t.serverCpu; });
    const double machine = MedianOf(runs, [](const RunTimes& t) { return t.machineCpu; });
    const double wall = MedianOf(runs, [](const RunTimes& t) { return t.exitMs / 1000; });
    std::printf("  %-30s %-11s CPU: client %.3f s user + %.3f s system, server %.3f s; machine busy %.2f of"
                " %.0f cores over the client's %.3f s\n",
                "", what, user, system, server, wall > 0 ? machine / wall : 0, cores, wall);
    return std::pair<double, double>{user + system, server};
  };
  const auto [checked, checkedServer] = line("checked", r.signedTimes);
  const auto [unchecked, uncheckedServer] = line("not checked", r.unsignedTimes);
  const double speed = Sha256Speed();
  std::printf("  %-30s the check's extra client CPU %.3f s; SHA-256 of the payload here: %.3f s of CPU (%.2f GB/s)\n",
              "", checked - unchecked, payloadBytes / speed, speed / 1e9);
  // On cores that are busy the whole run, a run lasts as long as its CPU takes.
  if (unchecked + uncheckedServer > 0)
    std::printf("  %-30s ratio of client and server CPU, checked/not checked: %.3f (the wall-time ratio on busy cores)\n",
                "", (checked + checkedServer) / (unchecked + uncheckedServer));
}

void BenchSigned() {
  const int runs = std::max(1, EnvInt("QOR_BENCH_SIGNED_RUNS", 5));
  std::string why;
  const auto key = qor::platform::GenerateSigningKey(&why);
  if (!key) throw std::runtime_error("no signing key: " + why);
  Workstation withKey;
  Workstation withoutKey(withKey);  // the same server
  for (Workstation* ws : {&withKey, &withoutKey}) {
    ws->SetQuiet(true);
    ws->NewInstallation();
  }
  qor::test::WriteText(withKey.AppDir() + "QORpubkey.pem", key->publicPem);
  int sub = 1;
  const SignedRounds big = InstallSignedAndUnsigned(withKey, withoutKey, *key, runs, 0, 7, sub);
  const SignedRounds small =
      InstallSignedAndUnsigned(withKey, withoutKey, *key, runs, EnvInt("QOR_BENCH_SMALL_FILES", 2000), 0, sub);

  std::printf("signed versions installed by a workstation with the key (checked) and by one without (not\n"
              "checked), same server, to the application's start, %d rounds (median, best; runs in seconds)\n",
              runs);
  const auto show = [](const std::string& what, const SignedRounds& r) {
    std::printf("  %-30s checked     %6.3f s %6.3f s   (%s)\n", what.c_str(), Median(r.signedRuns), Best(r.signedRuns),
                RunList(r.signedRuns).c_str());
    std::printf("  %-30s not checked %6.3f s %6.3f s   (%s)\n", "", Median(r.unsignedRuns), Best(r.unsignedRuns),
                RunList(r.unsignedRuns).c_str());
    const double ratio = Median(r.signedRuns) / Median(r.unsignedRuns);
    std::printf("  %-30s ratio checked/not checked: median %.3f, best %.3f (goal at most 1.1: %s)\n", "", ratio,
                Best(r.signedRuns) / Best(r.unsignedRuns), ratio <= 1.1 ? "met" : "NOT met");
  };
  show("one file of " + std::to_string(EnvInt("QOR_BENCH_BIG_MB", 256)) + " MiB", big);
  ShowCpu(big, static_cast<double>(EnvInt("QOR_BENCH_BIG_MB", 256)) * (1 << 20));
  show(std::to_string(EnvInt("QOR_BENCH_SMALL_FILES", 2000)) + " files of 8 KiB", small);
  ShowCpu(small, static_cast<double>(EnvInt("QOR_BENCH_SMALL_FILES", 2000)) * 8192);
  std::fflush(stdout);

  // Over loopback the transfer is as fast as the SHA-256 itself, so the hash cannot hide
  // behind it on two cores; over a network link it can. The same big file from a server that
  // sends at most QOR_BENCH_SIGNED_LINK_MBIT (1000) Mbit/s per transfer.
  const int mbit = EnvInt("QOR_BENCH_SIGNED_LINK_MBIT", 1000);
  if (mbit <= 0) return;
  qor::test::SetTestEnv("QOR_TEST_FTP_SEND_LIMIT", std::to_string(static_cast<long long>(mbit) * 1000000 / 8));
  Workstation linkWithKey;
  Workstation linkWithoutKey(linkWithKey);
  qor::test::SetTestEnv("QOR_TEST_FTP_SEND_LIMIT", "");
  for (Workstation* ws : {&linkWithKey, &linkWithoutKey}) {
    ws->SetQuiet(true);
    ws->NewInstallation();
  }
  qor::test::WriteText(linkWithKey.AppDir() + "QORpubkey.pem", key->publicPem);
  const SignedRounds link =
      InstallSignedAndUnsigned(linkWithKey, linkWithoutKey, *key, std::max(1, runs / 2), 0, 7, sub);
  show("the same over " + std::to_string(mbit) + " Mbit/s", link);
  ShowCpu(link, static_cast<double>(EnvInt("QOR_BENCH_BIG_MB", 256)) * (1 << 20));
}

// The commands the server received since clearCommands, by verb ("RETR 2000 EPSV 2000 ..."),
// per file fetched (RETR).
std::string CommandTally(const qor::test::FtpServerFixture& server) {
  std::map<std::string, int> count;
  for (const std::string& line : server.commands()) ++count[line.substr(0, line.find(' '))];
  const double files = std::max(1, count["RETR"]);
  std::string text;
  char buf[64];
  for (const auto& [verb, n] : count) {
    std::snprintf(buf, sizeof buf, "%s%s %.2f", text.empty() ? "" : ", ", verb.c_str(), n / files);
    text += buf;
  }
  std::snprintf(buf, sizeof buf, " (%d commands for %d files)", static_cast<int>(server.commands().size()),
                count["RETR"]);
  return text + buf;
}

// Seconds a command takes (sync here).
double TimeCommand(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  qor::platform::StartProcessArgs(argv).Wait(600000);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The client's runs with and without its flushes, and a baseline without and with its sync.
struct DurableRows {
  std::vector<double> withFlush, withoutFlush, baseline, baselineSynced;
  // CPU seconds of each run: the program's own, the server's; the machine's busy cores.
  std::vector<double> flushCpu, flushServerCpu, flushBusy, noFlushCpu, noFlushServerCpu, baselineCpu,
      baselineServerCpu, baselineBusy;
};

void PrintDurable(const char* title, const std::string& baseline, const std::string& sync, const DurableRows& r) {
  std::printf("%s (median, best; runs in seconds)\n", title);
  const auto row = [](const std::string& what, const std::vector<double>& v) {
    std::printf("  %-58s %6.3f s %6.3f s   (%s)\n", what.c_str(), Median(v), Best(v), RunList(v).c_str());
  };
  row("QORUpdateC install, flushed, to the application's start", r.withFlush);
  row("QORUpdateC install without its flushes (QOR_TEST_NO_FLUSH=1)", r.withoutFlush);
  row(baseline + " + " + sync, r.baselineSynced);
  row(baseline + " alone", r.baseline);
  const auto ratio = [](const std::string& what, const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty()) return;
    std::printf("  %-66s median %.2f   best %.2f\n", what.c_str(), Median(a) / Median(b), Best(a) / Best(b));
  };
  ratio("ratio flushed install / " + baseline + " + " + sync + " (goal <= 1.1)", r.withFlush, r.baselineSynced);
  ratio("ratio install without flushes / " + baseline + " alone", r.withoutFlush, r.baseline);
  ratio("cost of the flushes: flushed / unflushed install", r.withFlush, r.withoutFlush);
  ratio("cost of the sync: " + baseline + " + " + sync + " / alone", r.baselineSynced, r.baseline);
  // On a machine whose cores are busy anyway (shared with other work), time follows CPU.
  if (!r.flushCpu.empty() && !r.baselineCpu.empty())
    std::printf("  CPU seconds (median): flushed install %.3f + server %.3f; without flushes %.3f + server %.3f;\n"
                "    %s %.3f + server %.3f; cores busy during the flushed install %.2f, during %s %.2f\n",
                Median(r.flushCpu), Median(r.flushServerCpu), Median(r.noFlushCpu), Median(r.noFlushServerCpu),
                baseline.c_str(), Median(r.baselineCpu), Median(r.baselineServerCpu), Median(r.flushBusy),
                baseline.c_str(), Median(r.baselineBusy));
}

// Runs the client on the version just published, flushed or not; seconds to the app's start.
double TimeInstall(Workstation& ws, bool flush, DurableRows& into) {
  const std::string client = ws.AppDir() + "QORUpdateC";
  SettleDisk();
  const RunTimes t = flush ? TimeRun(ws, {client}) : TimeRun(ws, {"/usr/bin/env", "QOR_TEST_NO_FLUSH=1", client});
  if (t.appMs < 0) std::printf("warning: the application's start was never seen\n");
  (flush ? into.flushCpu : into.noFlushCpu).push_back(t.userCpu + t.systemCpu);
  (flush ? into.flushServerCpu : into.noFlushServerCpu).push_back(t.serverCpu);
  if (flush && t.exitMs > 0) into.flushBusy.push_back(t.machineCpu / (t.exitMs / 1000));
  (flush ? into.withFlush : into.withoutFlush).push_back(t.appMs / 1000);
  return t.appMs / 1000;
}

void BenchDurable() {
  const qor::bench::Curl curl = qor::bench::BenchCurl();
  const int runs = std::max(1, EnvInt("QOR_BENCH_DURABLE_RUNS", 3));
  const int n = EnvInt("QOR_BENCH_SMALL_FILES", 2000);
  const std::string app = ReadFileBytes(QOR_MARKER_APP);
  const auto record = [](const qor::bench::BaselineRun& r, double sync, DurableRows& into) {
    if (!r.error.empty() || r.seconds <= 0) {
      std::printf("warning: a baseline failed: %s\n", r.error.c_str());
      return;
    }
    into.baseline.push_back(r.seconds);
    into.baselineSynced.push_back(r.seconds + sync);
    into.baselineCpu.push_back(r.cpuSeconds);
  };
  // The server's and the machine's CPU around a baseline's run.
  struct Around {
    double server = ServerCpu(), machine = MachineBusyCpu();
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void Into(DurableRows& rows) const {
      rows.baselineServerCpu.push_back(ServerCpu() - server);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      rows.baselineBusy.push_back(wall > 0 ? (MachineBusyCpu() - machine) / wall : 0);
    }
  };

  DurableRows big;
  {
    Workstation ws;
    ws.SetQuiet(true);
    ws.NewInstallation();
    PublishPayload(ws, "1.0.0", {}, 1, true, app);
    TimeRun(ws, {ws.AppDir() + "QORUpdateC"});  // the previous version, which the backup keeps
    const std::string out = ws.Root() + "curl-out/";
    int sub = 1;
    for (int i = 0; i < runs; ++i) {
      for (const bool flush : {true, false}) {
        PublishPayload(ws, "1.0." + std::to_string(sub), {}, 10 + static_cast<unsigned>(sub), true, app);
        TimeInstall(ws, flush, big);
        ++sub;
      }
      fs::remove_all(out);
      SettleDisk();
      const auto files = CurlFiles(ws, "1.0." + std::to_string(sub - 1), out);
      const Around around;
      const auto fetched = qor::bench::CurlFetch(curl, ws.Server(), files);
      around.Into(big);
      std::vector<std::string> sync{"sync"};
      for (const auto& f : files) sync.push_back(f.second);
      record(fetched, TimeCommand(sync), big);
    }
    WarnOnErrors(ws);
    if (ws.LocalVersion() != "1.0." + std::to_string(sub - 1))
      std::printf("warning: the last install did not take (version %s)\n", ws.LocalVersion().c_str());
  }
  PrintDurable(("one file of " + std::to_string(EnvInt("QOR_BENCH_BIG_MB", 256)) + " MiB").c_str(), curl.name,
               "sync of its files", big);
  std::fflush(stdout);

  DurableRows small;
  std::string clientCommands, ftplibCommands;
  {
    Workstation ws;
    ws.SetQuiet(true);
    ws.NewInstallation();
    std::vector<unsigned> seeds(static_cast<std::size_t>(n));
    const auto reseed = [&](unsigned round) {
      for (int i = 0; i < n; ++i) seeds[static_cast<std::size_t>(i)] = round * 100000u + static_cast<unsigned>(i);
    };
    reseed(1);
    PublishPayload(ws, "1.0.0", seeds, 0, true, app);
    TimeRun(ws, {ws.AppDir() + "QORUpdateC"});
    const auto drain = [] {
      const double waited = qor::bench::DrainTimeWait();
      if (waited > 1) std::printf("  (waited %.0f s for TIME_WAIT sockets to drain)\n", waited);
    };
    int sub = 1;
    ws.Server().clearCommands();
    for (int i = 0; i < runs; ++i) {
      for (const bool flush : {true, false}) {
        drain();
        reseed(static_cast<unsigned>(sub + 1));  // every file changes
        PublishPayload(ws, "1.0." + std::to_string(sub), seeds, 0, true, app);
        TimeInstall(ws, flush, small);
        ++sub;
      }
      drain();
      const std::string out = ws.Root() + "ftplib-out/";
      fs::remove_all(out);
      SettleDisk();
      if (i == 0) clientCommands = CommandTally(ws.Server());
      ws.Server().clearCommands();
      const Around around;
      const auto fetched = qor::bench::FtplibFetch(ws.Server(), "/1.0." + std::to_string(sub - 1) + "/update/", out);
      around.Into(small);
      record(fetched, TimeCommand({"sync"}), small);
      if (i == 0) ftplibCommands = CommandTally(ws.Server());
      ws.Server().clearCommands();
    }
    WarnOnErrors(ws);
    if (ws.LocalVersion() != "1.0." + std::to_string(sub - 1))
      std::printf("warning: the last install did not take (version %s)\n", ws.LocalVersion().c_str());
  }
  PrintDurable((std::to_string(n) + " files of 8 KiB").c_str(), "python ftplib", "one sync", small);
  std::printf("  FTP commands per file, first round: QORUpdateC (two installs) %s\n", clientCommands.c_str());
  std::printf("  FTP commands per file, first round: python ftplib             %s\n", ftplibCommands.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode.empty() || mode == "start") BenchStart();
    if (mode == "dead") BenchDeadServer();
    if (mode == "durable") BenchDurable();
    if (mode.empty() || mode == "install" || mode == "big") BenchBig();
    if (mode.empty() || mode == "install" || mode == "small") BenchSmall();
    if (mode == "signed") BenchSigned();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_client: %s\n", e.what());
    return 1;
  }
  return 0;
}
