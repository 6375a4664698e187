// upload: the generated version onto the server, latest last.
#include "console/cli/cli.h"

#include "console/cli/cli_progress.h"
#include "console/cli/help.h"
#include "console/core/upload.h"
#include "platform/terminal.h"

namespace qor::console::cli {

// Only the "upload" command itself checks its arguments and chooses the shortcut. Any other
// command that calls this must have chosen one already.
int Cli::Upload() {
  if (o_.command == "upload") {
    NeedArgs(0);
    RefuseJson();
    if (!UseApplication()) return Failed(console_->LastError());
  }
  // --dry-run uploads nothing; it reports on the latest generated directory, and fails when
  // generate has not made one.
  if (o_.Flag("--dry-run")) {
    const std::string dir = TUploadData(*console_).ReadLatestDir();
    if (dir.empty()) return Failed(ErrorKind::Other, "No version generated in " + console_->UploadDir() + " (generate first).");
    return DryRun(VersionTextOfDir(dir), nullptr);
  }
  TUploadData up(*console_);
  const bool quiet = o_.Flag("--quiet");
  // Each file's line (--verbose) takes the place of the bar.
  const bool bar = !quiet && !o_.Flag("--no-progress") && !o_.Flag("--verbose") &&
                   platform::IsTerminal(platform::StdStream::Error);
  ProgressBar progress(bar, o_.Flag("--verbose") && !quiet, bar ? stderr : stdout);
  // The overwrite question is answered by --overwrite alone, without a prompt; a refusal shows up
  // as Cancelled below.
  up.confirmOverwrite = [this] { return o_.Flag("--overwrite"); };
  up.allowDowngrade = o_.Flag("--allow-downgrade");
  up.onProgress = [&progress](const UploadProgress& p) { progress.Update(p); };
  up.onPhase = [&](const std::string& text) {
    progress.Finish();
    Info(text);
  };
  const bool ok = up.ProgressUpdate();
  progress.Finish();
  if (!ok) {
    if (up.Cancelled()) return Failed(up.LastError().Appended(" (run again with --overwrite to replace it)"));
    return Failed(up.LastError());
  }
  return kExitOk;
}

}  // namespace qor::console::cli
