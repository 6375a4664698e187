/*
 * Runs the "urgent" and "computers" commands. Cli::Urgent parses and checks the options into
 * UrgentOptions, loads the shortcut, then hands off to RunUrgent or RunComputers. Both load the
 * address list from the server's records or from a file. RunUrgent drives a TUrgentUpdate run
 * whose callbacks feed counters into a per-pass status line, then prints a passed/failed/invalid
 * table or JSON. While Execute runs, the run is published in g_running so the SIGINT handler can
 * stop it.
 */
#include "console/cli/cli_urgent.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "console/cli/cli.h"
#include "console/cli/help.h"
#include "console/core/ip_list.h"
#include "console/core/urgent_sender.h"
#include "platform/terminal.h"

namespace qor::console::cli {
namespace {

// Prints the error as one line after the program name and returns the exit code that belongs to
// its kind.
int Fail(const Error& error) {
  std::fprintf(stderr, "%s: %s\n", kProgram, OneLine(error.text()).c_str());
  return ExitCodeOf(error.kind());
}

Result<IpList> LoadList(TConsole& console, const UrgentOptions& o) {
  return o.fromServer ? LoadIpListFromServer(console) : LoadAnyIpList(o.listFile);
}

// Stop on Ctrl+C: the run ends its pass at once and still prints its table.
std::atomic<TUrgentUpdate*> g_running{nullptr};
// The handler only loads the atomic pointer and calls Stop. g_running is set before the handler is
// installed and cleared only after the previous handler is back.
extern "C" void StopOnInterrupt(int) {
  if (TUrgentUpdate* run = g_running.load()) run->Stop();
}

}  // namespace

int RunComputers(TConsole& console, const UrgentOptions& o) {
  Result<IpList> loaded = LoadList(console, o);
  if (!loaded) return Fail(loaded.error());
  const IpList& list = *loaded;
  // Only a digest carries names, adapters and identifiers; a plain list of addresses cannot fill
  // this table.
  if (!list.namesAvailable)
    return Fail(Error(ErrorKind::Other,
                      "Unknown file format. (computers needs a digest: --from-server or --list GUID_IP_list)"));
  if (o.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& c : list.digest)
      out.push_back({{"guid", c.guid}, {"ip", c.ip}, {"mac", c.mac}, {"uninstalled", c.uninstalled}, {"name", c.name}});
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
  }
  std::printf("%-38s  %-15s  %-17s  %-11s  %s\n", "IDENTIFIER", "ADDRESS", "ADAPTER", "UNINSTALLED", "NAME");
  for (const auto& c : list.digest)
    std::printf("%-38s  %-15s  %-17s  %-11d  %s\n", c.guid.c_str(), c.ip.c_str(), c.mac.c_str(), c.uninstalled,
                c.name.c_str());
  return 0;
}

int RunUrgent(TConsole& console, const UrgentOptions& o) {
  Result<IpList> loaded = LoadList(console, o);
  if (!loaded) return Fail(loaded.error());
  IpList& list = loaded.value();
  // Invalid addresses are copied out before RemoveBadAddresses drops them, so the table and the
  // JSON can still report them and they force exit status 1.
  std::vector<std::string> invalid;
  for (std::size_t i = 0; i < list.addresses.size(); ++i)
    if (!list.valid[i]) invalid.push_back(list.addresses[i]);
  if (list.RemoveBadAddresses() > 0 && !o.quiet)
    std::fprintf(stderr, "%s: %zu invalid address(es) left out (see the table)\n", kProgram, invalid.size());
  // The command fails only when the list held nothing at all. A list of only invalid addresses
  // goes on and reports each of them as invalid.
  if (list.addresses.empty() && invalid.empty()) return Fail(Error(ErrorKind::Other, "IP list is empty..."));

  UrgentSettings s;
  s.port = console.Cfg().CfgUpdateNPort;
  s.bindAddress = o.bind;
  // Minutes and seconds become milliseconds in long long: --interval 30 gives 1,800,000 ms and
  // --until 1020 gives 61,200,000 ms.
  s.timeoutMs = o.timeoutSeconds * 1000LL;
  s.intervalMs = o.intervalMinutes * 60000LL;
  s.endAfterMs = o.untilMinutes * 60000LL;
  s.endless = o.endless;
  s.parallel = o.parallel;
  TUrgentUpdate run(s, list.addresses);

  int pass = 0, inPass = 0, served = 0, answered = 0, timeouts = 0;
  // Emits the status line. With live, each event redraws it on standard error with \r and \x1b[K,
  // and end adds the newline. Without live, only a pass's closing line goes to standard output.
  // Passes are shown counting from 1.
  const auto line = [&](const std::string& tail, bool end) {
    if (o.quiet || (o.json && !o.live)) return;  // standard output holds the JSON alone
    if (o.live)
      std::fprintf(stderr, "\r\x1b[Kpass %d: %d/%d sent, %d answered, %d timed out%s%s", pass + 1, served, inPass,
                   answered, timeouts, tail.c_str(), end ? "\n" : "");
    else if (end)
      std::printf("pass %d: %d sent, %d answered, %d timed out%s\n", pass + 1, served, answered, timeouts,
                  tail.c_str());
  };
  // Each new pass resets the counters, so the line shows that pass alone.
  run.onPass = [&](int count, int addresses) {
    pass = count;
    inPass = addresses;
    served = answered = timeouts = 0;
    line("", false);
  };
  run.onProgress = [&](int s2, int) {
    served = s2;
    line("", false);
  };
  run.onPassed = [&](const std::string&) {
    ++answered;
    line("", false);
  };
  run.onStatus = [&](UrgentStatus kind, const std::string&, int) {
    if (kind == UrgentStatus::Timeout) ++timeouts;
    // A pass that leaves addresses for another attempt closes its line with how many are still
    // failing.
    if (kind == UrgentStatus::NextAttempt) line(", " + std::to_string(run.Failed().size()) + " left", true);
  };
  run.onCountdown = [&](long long ms) {
    if (o.live && !o.quiet) std::fprintf(stderr, "\r\x1b[Knext attempt in %s", FormatCountdown(ms).c_str());
  };
  g_running = &run;
  // The handler is installed only around Execute, and the previous one is restored right after it
  // returns.
  auto previous = std::signal(SIGINT, StopOnInterrupt);
  const bool allAnswered = run.Execute();
  std::signal(SIGINT, previous);
  g_running = nullptr;
  if (o.live && !o.quiet) std::fprintf(stderr, "\r\x1b[K");
  // An error of the run itself replaces the table, and the exit code comes from that error's kind.
  if (!run.LastError().text().empty()) return Fail(run.LastError());

  if (o.json) {
    const auto name = [&](const std::string& a) { return list.ComputerName(a).value_or(""); };
    nlohmann::ordered_json out;
    const auto add = [&](const std::vector<std::string>& addresses, const char* result) {
      for (const auto& a : addresses)
        out["addresses"].push_back(nlohmann::ordered_json{{"address", a}, {"result", result}, {"name", name(a)}});
    };
    out["addresses"] = nlohmann::ordered_json::array();
    add(run.Passed(), "passed");
    add(run.Failed(), "failed");
    add(invalid, "invalid");
    // Counts passes from 1, as the status line does.
    out["passes"] = run.PassCount() + 1;
    out["log"] = s.logPath;
    PrintJson(out);
  } else if (!o.quiet) {
    const auto name = [&](const std::string& a) { return list.ComputerName(a).value_or(""); };
    std::printf("%-15s  %-7s  %s\n", "ADDRESS", "RESULT", "NAME");
    for (const auto& a : run.Passed()) std::printf("%-15s  %-7s  %s\n", a.c_str(), "passed", name(a).c_str());
    for (const auto& a : run.Failed()) std::printf("%-15s  %-7s  %s\n", a.c_str(), "failed", name(a).c_str());
    for (const auto& a : invalid) std::printf("%-15s  %-7s  %s\n", a.c_str(), "invalid", name(a).c_str());
    std::printf("%zu passed, %zu failed, %zu invalid, after %d pass(es); answers log: %s\n", run.Passed().size(),
                run.Failed().size(), invalid.size(), run.PassCount() + 1, s.logPath.c_str());
  }
  // Exit status 0 only when every address answered and none was invalid; otherwise 1.
  return allAnswered && invalid.empty() ? 0 : 1;
}

int Cli::Urgent() {
  NeedArgs(0);
  UrgentOptions u;
  u.listFile = o_.Value("--list").value_or("");
  u.fromServer = o_.Flag("--from-server") || (o_.command == "computers" && u.listFile.empty());
  // Exactly one source must be named. "computers" with no --list falls back to the server. For
  // "urgent", neither option gives false == true and both options give true == true; each is a
  // usage error.
  if (u.fromServer == !u.listFile.empty()) throw UsageError(o_.command + " needs either --from-server or --list FILE");
  if (auto v = o_.Value("--timeout")) u.timeoutSeconds = ParseInt("--timeout", *v, 1, 60);
  if (auto v = o_.Value("--interval")) u.intervalMinutes = ParseInt("--interval", *v, 0, 120);
  if (auto v = o_.Value("--until")) u.untilMinutes = ParseInt("--until", *v, 0, 1020);
  if (auto v = o_.Value("--parallel")) u.parallel = ParseInt("--parallel", *v, 1, 1024);
  // The check uses whether --until was given, not its value, so even "--until 0" clashes with
  // --endless.
  if (o_.Flag("--endless") && o_.Value("--until")) throw UsageError("--endless and --until exclude each other");
  u.endless = o_.Flag("--endless");
  u.bind = o_.Value("--bind").value_or("");
  u.json = o_.Flag("--json");
  u.quiet = o_.Flag("--quiet");
  // The live line is drawn only when standard error is a terminal and --no-progress is absent.
  u.live = !o_.Flag("--no-progress") && platform::IsTerminal(platform::StdStream::Error);
  if (!UseApplication()) return Failed(console_->LastError());
  return o_.command == "urgent" ? RunUrgent(*console_, u) : RunComputers(*console_, u);
}

}  // namespace qor::console::cli
