// bench_listener: a real QORUpdateN, idle for 10 s (resident memory and CPU time, next to
// an idle /bin/sleep as the baseline), then the time from sending a request to receiving
// the reply on loopback, next to a bare TCP connect-and-accept round trip.
//
//   QOR_BENCH_IDLE_S     idle seconds (10)
//   QOR_BENCH_REQUESTS   requests timed (200)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "platform/process.h"
#include "platform/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// Gives the variable's value only when atoll reads it as a positive number; otherwise def, so "0",
// "-3" or "abc" for QOR_BENCH_IDLE_S all give 10.
long long EnvNumber(const char* name, long long def) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoll(v) > 0 ? std::atoll(v) : def;
}

// Resident KiB and CPU milliseconds (user + system) of a process.
struct Usage {
  long long rssKiB = -1;
  double cpuMs = -1;
};
// Each field stays -1 when the process is gone or its /proc files cannot be read; VmRSS is already
// in kB, so it is taken as it stands.
Usage UsageOf(int pid) {
  Usage u;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) u.rssKiB = std::atoll(line.c_str() + 6);
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The command name in /proc/<pid>/stat is wrapped in parentheses and may itself hold spaces or
  // ')', so fields are counted from the last ')'; skipping ") " makes v[0] the state field.
  const auto close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    std::vector<std::string> v;
    while (fields >> f) v.push_back(f);
    // v[11] and v[12] are utime and stime in clock ticks; for example, 25 ticks at 100 ticks per
    // second give 250 ms.
    if (v.size() > 12)
      u.cpuMs = (std::atof(v[11].c_str()) + std::atof(v[12].c_str())) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return u;
}

// Takes the vector by value, so sorting leaves the caller's samples in their order. The index
// truncates p*(n-1): with 200 samples, p 0.99 gives 197.01, so index 197. Empty input gives 0.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  // A directory per process id keeps two runs at once from sharing files.
  const std::string root = fs::temp_directory_path() / ("qor-bench-listener-" + std::to_string(::getpid()));
  const std::string app = root + "/app/";
  fs::create_directories(app);
  fs::create_directories(root + "/machine");
  ::setenv("QOR_PLATFORM_ROOT", (root + "/machine").c_str(), 1);
  const std::string workstation = "127.9.9.2", console = "127.9.9.1";
  ::setenv("QOR_URGENT_BIND", workstation.c_str(), 1);
  const int port = 47123;
  fs::copy_file(std::string(QOR_BIN_DIR) + "/QORUpdateN", app + "QORUpdateN");
  // The GUID written here is the window class searched for at shutdown.
  std::ofstream(app + "UpdateConnect.ini") << "[UPDATE-CFG]\r\nCfgUpdateNPort=" << port
                                          << "\r\nCfgUrgentSeverGUID={11111111-2222-3333-4444-555555555555}\r\n";

  qor::platform::Process listener = qor::platform::StartProcessArgs({app + "QORUpdateN", "/start"});
  qor::platform::Process sleeper = qor::platform::StartProcessArgs({"/bin/sleep", "600"});
  asio::io_context io;
  const tcp::endpoint target(asio::ip::make_address(workstation), static_cast<unsigned short>(port));
  // Polls with a fresh socket every 10 ms until a connect succeeds. Once 10 s have passed with no
  // success, the benchmark gives up with status 1.
  for (const auto end = Clock::now() + std::chrono::seconds(10);;) {
    tcp::socket probe(io);
    std::error_code ec;
    probe.connect(target, ec);
    if (!ec) break;
    if (Clock::now() > end) {
      std::fprintf(stderr, "the listener did not come up\n");
      return 1;
    }
    qor::platform::SleepMs(10);
  }

  // Usage is read before and after the idle period, and CPU is the difference. /bin/sleep gets the
  // same treatment as a baseline for a process doing nothing.
  const int idle = static_cast<int>(EnvNumber("QOR_BENCH_IDLE_S", 10));
  const Usage before = UsageOf(listener.Id());
  const Usage sleepBefore = UsageOf(sleeper.Id());
  qor::platform::SleepMs(idle * 1000);
  const Usage after = UsageOf(listener.Id());
  const Usage sleepAfter = UsageOf(sleeper.Id());
  // The max with 1 keeps the ratio finite when the sleeper's VmRSS was unread (-1) or 0.
  std::printf("idle %d s: QORUpdateN resident %.2f MiB (baseline /bin/sleep %.2f MiB, ratio %.1f), CPU %.1f ms "
              "(baseline %.1f ms)   goal: under 4 MiB, no CPU\n",
              idle, static_cast<double>(after.rssKiB) / 1024.0, static_cast<double>(sleepAfter.rssKiB) / 1024.0,
              static_cast<double>(after.rssKiB) / static_cast<double>(std::max(1LL, sleepAfter.rssKiB)),
              after.cpuMs - before.cpuMs, sleepAfter.cpuMs - sleepBefore.cpuMs);

  // Request to reply, and the bare round trip of a connection to a listening socket.
  tcp::acceptor answers(io, tcp::endpoint(asio::ip::make_address(console), static_cast<unsigned short>(port)));
  // Port 0 lets the system choose a free port, which local_endpoint() reads back for the baseline
  // connects.
  tcp::acceptor bare(io, tcp::endpoint(asio::ip::make_address(console), 0));
  const int requests = static_cast<int>(EnvNumber("QOR_BENCH_REQUESTS", 200));
  std::vector<double> reply, baseline;
  // Each timed request covers connecting, writing, the listener connecting back to the console
  // address on the same port, and reading that connection until it closes.
  for (int i = 0; i < requests; ++i) {
    auto t0 = Clock::now();
    tcp::socket s(io);
    s.open(tcp::v4());
    // Binding first makes the request come from the console address rather than the default
    // loopback source.
    s.bind(tcp::endpoint(asio::ip::make_address(console), 0));
    s.connect(target);
    const std::string request = std::to_string(i) + " URGENT-WRITE";
    asio::write(s, asio::buffer(request));
    tcp::socket back(io);
    answers.accept(back);
    std::string text;
    std::error_code ec;
    char buffer[64];
    // Reads until read_some gives 0 or an error; end of stream arrives as an error, so text holds
    // everything sent before the close.
    for (std::size_t n; (n = back.read_some(asio::buffer(buffer), ec)) > 0 && !ec;) text.append(buffer, n);
    reply.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // A wrong reply is only printed; its time stays among the samples.
    if (text != std::to_string(i) + " URGENT-OK") std::fprintf(stderr, "unexpected reply \"%s\"\n", text.c_str());

    // The baseline is one connect plus accept with no data and no other process involved.
    t0 = Clock::now();
    tcp::socket c(io);
    c.connect(bare.local_endpoint());
    tcp::socket a(io);
    bare.accept(a);
    baseline.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  // The max with 1e-9 keeps the ratio finite if the baseline median were 0.
  std::printf("request to reply over %d requests: median %.3f ms, p99 %.3f ms (baseline connect+accept median "
              "%.3f ms, ratio %.1f)   goal: within 5 ms\n",
              requests, Percentile(reply, 0.5), Percentile(reply, 0.99), Percentile(baseline, 0.5),
              Percentile(reply, 0.5) / std::max(1e-9, Percentile(baseline, 0.5)));
  const Usage end = UsageOf(listener.Id());
  std::printf("after the requests: resident %.2f MiB\n", static_cast<double>(end.rssKiB) / 1024.0);

  // Posts message 1029 to each window whose class is the GUID from UpdateConnect.ini, then gives
  // the listener up to 5 s to end.
  for (int window : qor::platform::FindWindowsByClass("{11111111-2222-3333-4444-555555555555}"))
    qor::platform::PostMessage(window, 1029);
  listener.Wait(5000);
  // The sleeper was started for 600 s, so it is killed rather than waited for.
  sleeper.Kill();
  sleeper.Wait(1000);
  fs::remove_all(root);
  return 0;
}
