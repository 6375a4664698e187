// init-file (a new workstation's connect and version files) and latest (the server's
// published version).
#include "console/cli/cli.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "console/cli/help.h"
#include "console/core/version_generator.h"

namespace qor::console::cli {

// Starts from the configured frequency with days clamped to 1..77 (0 gives 1, 100 gives 77).
// --run-always or --days then override it; giving both is a usage error, and --days also turns
// run-always off.
void Cli::RunFrequency(bool* runAlways, int* days) const {
  const TCfg& c = console_->Cfg();
  *runAlways = c.CfgUpdateRunAlways;
  *days = c.CfgUpdateDays < 1 ? 1 : (c.CfgUpdateDays > 77 ? 77 : c.CfgUpdateDays);
  if (o_.Flag("--run-always") && o_.Value("--days")) throw UsageError("--run-always and --days exclude each other");
  if (o_.Flag("--run-always")) *runAlways = true;
  if (auto d = o_.Value("--days")) {
    *runAlways = false;
    *days = ParseInt("--days", *d, 1, 77);
  }
}

int Cli::InitFile() {
  // Under any other command name the argument count is not checked and the init-file directory is
  // not printed.
  if (o_.command == "init-file") NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  bool runAlways = false;
  int days = 1;
  RunFrequency(&runAlways, &days);
  // Without either option the configured frequency from RunFrequency is dropped for the dialog's
  // defaults: run-always off, days 1.
  if (!o_.Flag("--run-always") && !o_.Value("--days")) runAlways = false, days = 1;  // dialog defaults
  if (!console_->CreateInitVerFile(o_.Value("--run-file").value_or(""), runAlways, days))
    return Failed(console_->LastError());
  if (o_.command == "init-file") Info(console_->InitFileDir());
  return kExitOk;
}

int Cli::Latest() {
  NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  const Result<ServerVersion> read = ReadServerVersion(*console_);
  if (!read) return Failed(read.error());
  const ServerVersion& v = *read;
  if (o_.Flag("--json")) {
    // In --json output "latest" stays null when nothing is published.
    nlohmann::ordered_json out = nullptr;
    if (v.exists)
      out = {{"version", v.number.Text()}, {"dir", v.dir}, {"updater", v.updater}, {"runFile", v.runFile}};
    PrintJson({{"latest", out}});
    return kExitOk;
  }
  if (o_.Flag("--quiet")) {  // scripts get the bare number ("" when nothing is published)
    std::printf("%s\n", v.exists ? v.number.Text().c_str() : "");
    return kExitOk;
  }
  if (!v.exists) {
    std::printf("%s\n", console_->Msg().Text(kGeneratorForm, "msg11").c_str());
    return kExitOk;
  }
  std::printf("%s: %s\n", console_->Msg().Text(kGeneratorForm, "msg08").c_str(), v.number.Text().c_str());
  // Prints the published directory, updater number and run file under these key names.
  std::printf("DIR=%s\nVerUpdater=%d\nfExeNameApp=%s\n", v.dir.c_str(), v.updater, v.runFile.c_str());
  return kExitOk;
}

}  // namespace qor::console::cli
