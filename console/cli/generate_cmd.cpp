// generate: the next version into the upload directory (and with --upload onto the server);
// --dry-run says what it would publish and changes nothing.
#include "console/cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/action_files.h"
#include "common/connect_file.h"
#include "common/crc32.h"
#include "common/manifest.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "common/version_file.h"
#include "console/cli/help.h"
#include "console/cli/versions_cmd.h"
#include "console/core/delete_list.h"
#include "console/core/server_versions.h"
#include "console/core/upload_filter.h"
#include "console/core/version_generator.h"
#include "platform/files.h"

namespace qor::console::cli {
namespace {

// generate writes these anew: what the upload directory holds of them now does not count.
const std::vector<std::string>& GeneratedFiles() {
  static const std::vector<std::string> kNames = {kVersionFileName, kLatestFileName, kConnectFileName, kCrcListName,
                                                  kManifestName, kManifestSignatureName};
  return kNames;
}

// A file the latest version shipped that this one no longer carries, which the workstations
// delete unless the administrator keeps it. The version's own files and action lists come
// and go with each version; the workstation's own files are never deleted.
bool OfferedForDeletion(const FileChange& c) {
  if (c.kind != FileChange::Kind::Removed || !c.listed) return false;
  const std::string rel = c.path.substr(1);
  for (const char* action : {kIconConfFile, kRegImpListFile, kDllOcxListFile, kDelFileListFile, kOtherDirsFile,
                             kAfterRebootBatchFile, kUninstallListFile})
    if (SameText(rel, action)) return false;
  return !Contains(GeneratedFiles(), rel) && DeleteListEntryOf(c.path).ok();
}

// The files of the upload directory the version carries.
bool CarriedFiles(const std::string& up, const std::vector<std::string>& exclude, bool generating,
                  std::vector<std::string>* files, std::vector<std::string>* excluded) {
  const TUploadFilter filter(up, exclude);
  std::vector<std::string> entries;
  std::uint64_t bytes = 0;
  if (!filter.List(&entries, excluded, &bytes)) return false;
  for (const auto& e : entries) {
    if (platform::DirectoryExists(e)) continue;
    if (generating && Contains(GeneratedFiles(), e.substr(up.size()))) continue;
    files->push_back(e);
  }
  return true;
}

}  // namespace

int Cli::RemovedSinceLatest(std::vector<std::string>* removed) {
  std::vector<std::string> files;
  if (!CarriedFiles(console_->UploadDir(), console_->ExcludePatterns(), true, &files, nullptr))
    return Failed(ErrorKind::LocalFile, "Cannot list the upload directory " + console_->UploadDir());
  TServerVersions server(*console_);
  std::vector<FileChange> changes;
  std::string latest;
  if (!server.CompareWithLatest(files, &changes, &latest)) return Failed(server.LastError());
  for (const auto& c : changes)
    if (OfferedForDeletion(c)) removed->push_back(c.path);
  std::string names;
  for (const auto& e : *removed) names += " " + e;
  if (!removed->empty())
    Info("Files version " + latest + " shipped and this one does not, which the workstations delete (keep them "
         "with --keep-removed):" + names);
  return kExitOk;
}

// --set-version's number; a usage error when it is not three numbers 0..99.
std::optional<VersionNumber> Cli::SetVersionOption() const {
  auto v = o_.Value("--set-version");
  if (!v) return std::nullopt;
  int parts[3];
  char tail = 0;
  if (std::sscanf(v->c_str(), "%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &tail) != 3 || parts[0] < 0 ||
      parts[0] > 99 || parts[1] < 0 || parts[1] > 99 || parts[2] < 0 || parts[2] > 99)
    throw UsageError("--set-version takes three numbers 0..99, like 1.2.0");
  return VersionNumber{parts[0], parts[1], parts[2]};
}

int Cli::ProposedNumber(VersionNumber* next) const {
  const Result<ServerVersion> read = ReadServerVersion(*console_);
  if (!read) return Failed(read.error());
  const ServerVersion& server = *read;
  const Messages& msg = console_->Msg();
  if (!ProposeNumber(server.exists ? std::optional(server.number) : std::nullopt, server.highestDir, next))
    return Failed(ErrorKind::Other, msg.Text(kGeneratorForm, "msg06") + " " + msg.Text(kGeneratorForm, "msg07"));
  return kExitOk;
}

int Cli::Generate() {
  NeedArgs(0);
  RefuseJson();
  // Checked before anything connects: a typing slip costs no server round.
  const std::optional<VersionNumber> setVersion = SetVersionOption();
  if (const int status = UseCompleteApplication(); status != kExitOk) return status;
  if (!platform::DirectoryExists(console_->UploadDir()))
    return Failed(ErrorKind::LocalFile, "Upload directory " + console_->UploadDir() + " does not exist.");
  TVersionGenerator gen(*console_);
  GenerateRequest r;
  // What the window shows before detection clears the previous generation's files.
  r.runFile = o_.Value("--run-file").value_or(gen.DefaultRunFile());
  r.flags = gen.PresetFlags(r.flags);
  RunFrequency(&r.runAlways, &r.days);
  if (auto h = o_.Value("--header")) r.header = *h;
  r.newClient = o_.Flag("--new-client");
  TActionFlags& f = r.flags;
  if (o_.Flag("--reboot")) f.RebootAfterUpdate = true;
  if (!f.RebootAfterUpdate && (o_.Flag("--no-query-reboot") || o_.Flag("--force-reboot") || o_.Flag("--force-if-hung")))
    throw UsageError("--no-query-reboot, --force-reboot and --force-if-hung need --reboot");
  if (o_.Flag("--no-query-reboot")) f.QueryRebootAfterUpdate = false;
  if (o_.Flag("--force-reboot")) f.ForceRebootAfterUpdate = true;
  if (o_.Flag("--force-if-hung")) f.ForceIfHungRebootAfterUpdate = true;
  if (o_.Flag("--delete-all-data")) f.DeleteAllDataBeforeUpdate = true;
  r.deleteList = o_.List("--delete-file");
  f.DeleteFileFromApplication = o_.Flag("--delete-list") || !r.deleteList.empty();
  r.registryList = o_.List("--reg-file");
  f.RegistryKeyImporter = o_.Flag("--registry-import") || !r.registryList.empty();
  for (const auto& e : o_.List("--dll-ocx")) {
    const auto bar = e.find('|');
    const std::string path = Trim(e.substr(0, bar));
    const int mask = bar == std::string::npos ? 65793 : ParseInt("--dll-ocx mask", e.substr(bar + 1), 0, 65793);
    r.dllOcxList.emplace_back(path, mask);
  }
  f.OcxDllRegistrator = o_.Flag("--dll-ocx-register") || !r.dllOcxList.empty();
  auto pick = [&](bool* flag, const char* on, const char* off) {
    if (o_.Flag(on) && o_.Flag(off)) throw UsageError(std::string(on) + " and " + off + " exclude each other");
    if (o_.Flag(on)) *flag = true;
    if (o_.Flag(off)) *flag = false;
  };
  pick(&f.CreateIconToLocalComputer, "--create-icon", "--no-create-icon");
  pick(&f.UpdateOtherDirectorie, "--update-other-dirs", "--no-update-other-dirs");
  pick(&f.FullUnistall, "--full-uninstall", "--no-full-uninstall");
  if (auto readme = o_.Value("--readme")) {
    if (!IsSafeFileName(*readme)) throw UsageError("--readme takes a file name of the version");
    f.ShowReadmeFileAfterUpdate = true;
    r.readmeName = *readme;
  }
  r.createCrcLog = !o_.Flag("--no-crc");
  r.carryKeyFile = o_.Value("--carry-key").value_or("");
  if (o_.Flag("--overwrite") && !o_.Flag("--upload")) throw UsageError("--overwrite needs --upload");
  // A list action given without entries takes the list prepared in the upload directory ("delete
  // add", or an editor's); without one it is refused, before the files since the latest join in.
  if (!gen.CompleteLists(r)) return Failed(gen.LastError());

  // Detection clears the upload directory's work files: the dry run and the question before
  // publishing ask the server themselves, so that neither changes anything.
  const bool asks = o_.Flag("--upload") && !setVersion && Asks();
  if (o_.Flag("--dry-run") || asks) {
    VersionNumber next;
    if (setVersion) {
      next = *setVersion;
    } else if (const int status = ProposedNumber(&next); status != kExitOk) {
      return status;
    }
    if (o_.Flag("--dry-run")) {
      const FilePlan plan = gen.PlannedFiles(r);
      return DryRun(next.Text(), &plan);
    }
    if (!Confirm("Publish version " + next.Text() + " (" + next.ServerDir() + ")?"))
      return Failed(ErrorKind::Other, "Nothing generated (give the number with --set-version, or --yes).");
  }
  if (!o_.Flag("--keep-removed")) {
    std::vector<std::string> removed;
    if (const int status = RemovedSinceLatest(&removed); status != kExitOk) return status;
    for (const auto& e : removed)
      if (std::none_of(r.deleteList.begin(), r.deleteList.end(), [&](const std::string& d) {
            const Result<std::string> entry = DeleteListEntryOf(d);
            return entry && SameText(*entry, e);
          }))
        r.deleteList.push_back(e);
    if (!removed.empty()) r.flags.DeleteFileFromApplication = true;
  }
  // A refused request must leave the upload directory as it is: detection clears the
  // previous version file, which names the run file the next generate proposes. So the
  // request is checked first without the server, then with what the server holds.
  if (!gen.CheckRequest(r)) return Failed(gen.LastError());
  if (!gen.DetectVersion(false) || !gen.CheckRequest(r)) return Failed(gen.LastError());
  if (!gen.DetectVersion()) return Failed(gen.LastError());
  Info(gen.Caption());
  if (setVersion) gen.SetVersionFields(std::to_string(setVersion->major), std::to_string(setVersion->minor),
                                       std::to_string(setVersion->sub));
  Info("Version to generate: " + gen.MajorField() + "." + gen.MinorField() + "." + gen.SubField());
  if (!gen.Generate(r)) return Failed(gen.LastError());
  Info("Version " + gen.MajorField() + "." + gen.MinorField() + "." + gen.SubField() + " generated in " +
       console_->UploadDir() + " for " + gen.RemoteDir());
  return o_.Flag("--upload") ? Upload() : kExitOk;
}

int Cli::DryRun(const std::string& number, const FilePlan* plan) {
  const bool generating = plan != nullptr;
  const std::string up = console_->UploadDir();
  if (!platform::DirectoryExists(up)) return Failed(ErrorKind::LocalFile, "Upload directory " + up + " does not exist.");
  std::vector<std::string> files, excluded;
  if (!CarriedFiles(up, console_->ExcludePatterns(), generating, &files, &excluded))
    return Failed(ErrorKind::LocalFile, "Cannot list the upload directory " + up);
  std::printf("Version %s (%s) from %s, nothing changed (--dry-run):\n", number.c_str(),
              ("/" + number + "/update/").c_str(), up.c_str());
  std::uint64_t total = 0;
  for (const auto& f : files) {
    const std::uint64_t size = platform::FileSize(f).value_or(0);
    total += size;
    std::printf("  %10s  %s\n", SizeText(size).c_str(), platform::FilePath(RemovePathPrefix(f, up)).c_str());
  }
  std::printf("%zu files, %s%s\n", files.size(), SizeText(total).c_str(),
              generating ? " (and the files generate writes, below)" : "");
  for (const auto& e : excluded) std::printf("excluded  %s\n", e.c_str());
  TServerVersions server(*console_);
  std::vector<FileChange> changes;
  std::string latest;
  if (!server.CompareWithLatest(files, &changes, &latest)) return Failed(server.LastError());
  if (generating) PrintPlan(*plan, changes);
  if (latest.empty()) {
    std::printf("The server publishes no version yet: every file is new.\n");
    return DryRunRefusal(number, latest);
  }
  std::size_t counted = 0;
  for (const auto& c : changes) {
    if (c.kind == FileChange::Kind::Same) continue;
    if (generating && Contains(GeneratedFiles(), c.path.substr(1))) continue;  // "\\QORversion.ver"
    const char* what = c.kind == FileChange::Kind::Added ? "added" : c.kind == FileChange::Kind::Changed ? "changed" : "removed";
    std::string note;
    if (generating && OfferedForDeletion(c))
      note = o_.Flag("--keep-removed") ? "  (kept on the workstations: --keep-removed)"
                                       : "  (deleted on the workstations; --keep-removed keeps it)";
    std::printf("%-8s  %s%s\n", what, c.path.c_str(), note.c_str());
    ++counted;
  }
  std::printf("Against the server's latest version %s: %zu changes.\n", latest.c_str(), counted);
  return DryRunRefusal(number, latest);
}

// The local files generate writes and deletes; the delete list joins them when the files the
// latest version shipped and this one does not go into it.
void Cli::PrintPlan(FilePlan plan, const std::vector<FileChange>& changes) const {
  const std::string list = console_->UploadDir() + kDelFileListFile;
  const bool removes = !o_.Flag("--keep-removed") && std::any_of(changes.begin(), changes.end(), OfferedForDeletion);
  auto& w = plan.written;
  if (removes && std::find(w.begin(), w.end(), list) == w.end())
    w.insert(std::find(w.begin(), w.end(), console_->UploadDir() + kConnectFileName) + 1, list);
  for (const auto& f : plan.written)
    std::printf("writes    %s%s\n", f.c_str(), platform::FileExists(f) ? "  (replaced)" : "");
  for (const auto& f : plan.deleted) std::printf("deletes   %s\n", f.c_str());
}

// What the real run would refuse, with its exit code: a number on the server already (without
// --overwrite) or below the published one (without --allow-downgrade).
int Cli::DryRunRefusal(const std::string& number, const std::string& latest) {
  const bool uploads = o_.command == "upload" || o_.Flag("--upload");
  VersionNumber mine, published;
  if (uploads && !o_.Flag("--allow-downgrade") && ParseVersionText(number, &mine) &&
      ParseVersionText(latest, &published) && mine < published)
    return Failed(ErrorKind::VersionExists, "The server publishes version " + latest + ", newer than " + number +
                  ": the upload would be refused (generate a higher number, or give --allow-downgrade).");
  if (!uploads || o_.Flag("--overwrite")) return kExitOk;
  TServerVersions server(*console_);
  bool exists = false;
  if (!server.HasVersion(number, &exists)) return Failed(server.LastError());
  if (exists)
    return Failed(ErrorKind::VersionExists, "Version " + number + " is on the server already: the upload would be "
                  "refused (give --overwrite to replace it, or generate another number).");
  return kExitOk;
}

}  // namespace qor::console::cli
