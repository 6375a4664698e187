#include "platform/kill_point.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qor::platform {
namespace {

// Read once: the hook is configured for the whole life of the process.
struct KillPlan {
  long long killAt = 0;        // 0: never
  const char* trace = nullptr; // file to append each change to
  std::string failWhat, failPath;  // the one change to refuse ("" : none)
  bool noFlush = false;
  std::atomic<long long> calls{0};  // the client's second connection writes from its own thread
  KillPlan() {
    if (const char* f = std::getenv("QOR_TEST_NO_FLUSH")) noFlush = std::string(f) == "1";
    if (const char* n = std::getenv("QOR_TEST_KILL_AT")) killAt = std::atoll(n);
    trace = std::getenv("QOR_TEST_KILL_TRACE");
    if (trace != nullptr && *trace == '\0') trace = nullptr;
    if (const char* fail = std::getenv("QOR_TEST_FAIL")) {
      const std::string text = fail;
      const std::size_t blank = text.find(' ');
      if (blank != std::string::npos && blank > 0 && blank + 1 < text.size()) {
        failWhat = text.substr(0, blank);
        failPath = text.substr(blank + 1);
      }
    }
  }
};

KillPlan& Plan() {
  static KillPlan plan;
  return plan;
}

}  // namespace

void KillPoint(const char* what, const std::string& path) {
  KillPlan& plan = Plan();
  const long long call = ++plan.calls;
  const bool kill = plan.killAt > 0 && call == plan.killAt;
  if (plan.trace != nullptr) {
    // The trace itself must not count as a change: plain C I/O, outside the layer's calls.
    if (std::FILE* f = std::fopen(plan.trace, "ab")) {
      std::fprintf(f, "%lld%s %s %s\n", call, kill ? " KILL" : "", what, path.c_str());
      std::fclose(f);
    }
  }
  if (kill) std::_Exit(kKillPointExitCode);
}

bool FailPoint(const char* what, const std::string& path) {
  const KillPlan& plan = Plan();
  return !plan.failWhat.empty() && plan.failWhat == what && plan.failPath == path;
}

bool FlushesSkipped() { return Plan().noFlush; }

}  // namespace qor::platform
