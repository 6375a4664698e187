// bench_sender: one pass of the urgent sender over workstations on loopback addresses, half of
// them real listener cores that answer, half silent (they accept and never answer), with
// --parallel 1 (one address after the other, the console's original order) against
// --parallel 64. Time-out per address 2 s.
//
//   QOR_BENCH_ADDRESSES         addresses for --parallel 64 (200)
//   QOR_BENCH_SERIAL_ADDRESSES  addresses for --parallel 1 (20; the full 200 take ~200 s)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include "console/core/urgent_sender.h"
#include "listener/urgent_listener.h"

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;
namespace fs = std::filesystem;

// Only a value that atoll reads as positive is used; anything else gives def.
long long EnvNumber(const char* name, long long def) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoll(v) > 0 ? std::atoll(v) : def;
}

// Maps an index to an address with 250 per third octet and last octets 1 to 250; for example, i
// 260 gives 127.31.1.11. Answering and silent workstations get different second octets.
std::string Answering(int i) { return "127.31." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }
std::string Silent(int i) { return "127.32." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

// Workstations on one thread: listener cores and silent acceptors.
struct Workstations {
  // Every listener core and silent acceptor runs on this one io_context, driven only by `thread`.
  asio::io_context io;
  std::vector<std::unique_ptr<qor::listener::TUpdateNowObject>> listeners;
  std::vector<std::unique_ptr<tcp::acceptor>> silent;
  // Accepted sockets are kept open here, so a sender reaching a silent address gets a connection
  // and no answer until its time-out.
  std::vector<std::shared_ptr<tcp::socket>> held;
  std::thread thread;

  // Re-arms after each accepted connection. Once an error arrives, such as when the acceptor is
  // closed, the chain stops.
  void AcceptSilently(tcp::acceptor& a) {
    a.async_accept([this, &a](const std::error_code& ec, tcp::socket s) {
      if (ec) return;
      held.push_back(std::make_shared<tcp::socket>(std::move(s)));
      AcceptSilently(a);
    });
  }
  // Listeners and acceptors are all set up before the thread starts running io, so none is touched
  // from two threads during setup. Each listener gets its own directory with an ini carrying the
  // port.
  Workstations(const std::string& root, int port, int answering, int silentCount) {
    for (int i = 0; i < answering; ++i) {
      const std::string dir = root + "/ws" + std::to_string(i) + "/";
      fs::create_directories(dir);
      std::ofstream(dir + "UpdateConnect.ini") << "[UPDATE-CFG]\r\nCfgUpdateNPort=" << port << "\r\n";
      listeners.push_back(std::make_unique<qor::listener::TUpdateNowObject>(io, dir, port, Answering(i)));
      listeners.back()->Start();
    }
    for (int i = 0; i < silentCount; ++i) {
      silent.push_back(std::make_unique<tcp::acceptor>(
          io, tcp::endpoint(asio::ip::make_address(Silent(i)), static_cast<unsigned short>(port))));
      AcceptSilently(*silent.back());
    }
    thread = std::thread([this] { io.run(); });
  }
  // The shutdown work is posted onto the io thread, so listeners, acceptors and held sockets are
  // only touched where they run. join waits for that work and io.stop().
  ~Workstations() {
    asio::post(io, [this] {
      for (auto& l : listeners) l->Stop();
      for (auto& a : silent) a->close();
      held.clear();
      io.stop();
    });
    thread.join();
  }
};

struct PassResult {
  double seconds = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
};

// count/2 answering and the rest silent: 200 gives 100 and 100, and 21 gives 10 and 11. The
// address list alternates the two kinds.
PassResult OnePass(const std::string& root, int port, int count, int parallel) {
  Workstations ws(root + "/p" + std::to_string(parallel), port, count / 2, count - count / 2);
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) addresses.push_back(i % 2 == 0 ? Answering(i / 2) : Silent(i / 2));
  qor::console::UrgentSettings s;
  s.port = port;
  s.bindAddress = "127.30.0.1";
  s.timeoutMs = 2000;
  s.parallel = parallel;
  s.logPath = root + "/urgentupdate.log";
  qor::console::TUrgentUpdate run(s, addresses);
  // Stopping at the first NextAttempt status limits the run to a single pass, which is what is
  // timed.
  run.onStatus = [&run](qor::console::UrgentStatus kind, const std::string&, int) {
    if (kind == qor::console::UrgentStatus::NextAttempt) run.Stop();
  };
  const auto t0 = Clock::now();
  run.Execute();
  PassResult r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.passed = run.Passed().size();
  r.failed = run.Failed().size();
  return r;
}

}  // namespace

int main() {
  const std::string root = fs::temp_directory_path() / ("qor-bench-sender-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const int port = 47124;
  const int many = static_cast<int>(EnvNumber("QOR_BENCH_ADDRESSES", 200));
  const int serial = static_cast<int>(EnvNumber("QOR_BENCH_SERIAL_ADDRESSES", 20));

  // The parallel pass comes first. Each pass builds its workstations under its own p<parallel>
  // directory.
  const PassResult wide = OnePass(root, port, many, 64);
  std::printf("--parallel 64: one pass over %d addresses (%d silent, 2 s time-out): %.2f s, %zu answered, "
              "%zu left   goal: under 10 s for 200\n",
              many, many - many / 2, wide.seconds, wide.passed, wide.failed);
  const PassResult one = OnePass(root, port, serial, 1);
  // Serial time is extrapolated from the smaller sample; for example, 20 addresses in 21 s give
  // 1.05 s each, about 210 s for 200.
  const double perAddress = one.seconds / serial;
  std::printf("--parallel 1:  one pass over %d addresses (%d silent): %.2f s, %zu answered, %zu left; "
              "%.3f s per address, so about %.0f s for %d\n",
              serial, serial - serial / 2, one.seconds, one.passed, one.failed, perAddress, perAddress * many, many);
  std::printf("ratio --parallel 1 / --parallel 64 for %d addresses: %.1f\n", many,
              perAddress * many / std::max(1e-9, wide.seconds));
  fs::remove_all(root);
  return 0;
}
