/*
 * Runs the commands that work on the versions already on the server: listing them, checking one,
 * naming the latest, removing old ones, and bundling the files a new workstation needs.
 * Cli::Versions checks the arguments and options, chooses the shortcut, and fills a VersionsIo
 * whose callbacks lead back to Cli's Info, Failed and Confirm. Each Run function makes its own
 * TServerVersions for one job. Each returns 0 on success, or whatever io.failed returns. Bundle
 * first runs init-file and copies only from its output.
 */
#include "console/cli/versions_cmd.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "common/connect_file.h"
#include "common/manifest.h"
#include "common/system_info.h"
#include "common/version_file.h"
#include "console/cli/cli.h"
#include "console/cli/help.h"
#include "console/cli/workstations_cmd.h"
#include "console/core/server_versions.h"
#include "console/core/version_signing.h"
#include "platform/files.h"

namespace qor::console::cli {

namespace {

// One line per file; with why, what differs after it.
void PrintPaths(const char* label, const std::vector<std::string>& paths,
                const std::map<std::string, std::string>* why = nullptr) {
  // The label is padded to 8 columns so the paths line up. A reason is shown only when why is
  // given and has an entry for the path.
  for (const auto& p : paths) {
    std::string detail;
    if (why)
      if (const auto it = why->find(p); it != why->end()) detail = it->second;
    if (detail.empty())
      std::printf("%-8s %s\n", label, p.c_str());
    else
      std::printf("%-8s %s (%s)\n", label, p.c_str(), detail.c_str());
  }
}

}  // namespace

std::string SizeText(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// JSON output lists every field, even with no versions (an empty array). The table marks the
// latest version, or a directory without a version file.
int RunVersions(TConsole& console, const VersionsIo& io) {
  TServerVersions server(console);
  std::vector<PublishedVersion> versions;
  if (!server.ListVersions(&versions)) return io.failed(server.LastError());
  if (io.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& v : versions)
      out.push_back({{"version", v.number.Text()}, {"dir", v.dir}, {"date", v.date}, {"bytes", v.bytes},
                     {"files", v.files}, {"complete", v.complete}, {"latest", v.latest}});
    PrintJson(out);
    return 0;
  }
  if (versions.empty()) {
    std::printf("No version directory on the server.\n");
    return 0;
  }
  std::vector<std::vector<std::string>> rows{{"VERSION", "DATE", "SIZE", "FILES", ""}};
  for (const auto& v : versions)
    rows.push_back({v.number.Text(), v.date.empty() ? "-" : v.date, SizeText(v.bytes), std::to_string(v.files),
                    v.latest ? "<- latest" : (v.complete ? "" : "(no version file)")});
  PrintTable(rows);
  return 0;
}

// With neither --public-key nor a signing key, publicPem stays empty when passed to Verify.
// Reasons per file are printed only when a signature was checked.
int RunVerify(TConsole& console, const std::string& version, const VersionsIo& io) {
  // The key the workstations hold: the one given, else the public key of the signing key.
  std::string publicPem, keyName;
  if (!io.publicKeyFile.empty()) {
    const Result<std::string> pem = ReadPublicKeyFile(io.publicKeyFile, "--public-key");
    if (!pem) return io.failed(pem.error());
    publicPem = *pem;
    keyName = io.publicKeyFile;
  } else if (SigningKeySet(console)) {
    const Result<SigningKey> key = LoadSigningKey(console);
    if (!key) return io.failed(key.error());
    publicPem = key->publicPem;
    keyName = "the public key of " + key->path;
  }
  TServerVersions server(console);
  VerifyResult r;
  if (!server.Verify(version, publicPem, &r)) return io.failed(server.LastError());
  using Signature = VerifyResult::Signature;
  const bool signedCheck = r.signature != Signature::NotChecked;
  if (r.signature == Signature::Good) std::printf("signature good (%s)\n", keyName.c_str());
  if (r.signature == Signature::Missing || r.signature == Signature::Bad)
    std::printf("signature %s: %s\n", r.signature == Signature::Missing ? "missing" : "bad", r.signatureText.c_str());
  PrintPaths("missing", r.missing, signedCheck ? &r.why : nullptr);
  PrintPaths("extra", r.extra, signedCheck ? &r.why : nullptr);
  PrintPaths("changed", r.changed, signedCheck ? &r.why : nullptr);
  if (r.Whole()) {
    if (signedCheck)
      io.info("Version " + r.version + " is signed and whole: " + std::to_string(r.checked) + " files match " +
              kManifestName + ".");
    else
      io.info("Version " + r.version + " is whole: " + std::to_string(r.checked) + " files match its checksum list " +
              "(signature not checked: set SigningKeyFile or give --public-key).");
    return 0;
  }
  // A missing or bad signature is reported ahead of the file counts. Example of the other message:
  // 1 missing, 0 extra and 2 changed gives "damaged: 1 missing, 0 extra, 2 changed".
  if (r.signature == Signature::Missing || r.signature == Signature::Bad)
    return io.failed(Error(ErrorKind::Other, "Version " + r.version +
                           (r.signature == Signature::Missing ? " is not signed" : " is not signed by this key") +
                           " (" + r.signatureText + "). Workstations that hold the key refuse it: generate and "
                           "upload it again with SigningKeyFile set."));
  return io.failed(Error(ErrorKind::Other, "Version " + r.version + " is damaged: " + std::to_string(r.missing.size()) + " missing, " +
                   std::to_string(r.extra.size()) + " extra, " + std::to_string(r.changed.size()) +
                   " changed (workstations refuse it; upload it again with --overwrite)"));
}

// Whether an older version may become latest is left to SetLatest through allowDowngrade.
int RunSetLatest(TConsole& console, const std::string& version, const VersionsIo& io) {
  TServerVersions server(console);
  if (!server.SetLatest(version, io.allowDowngrade)) return io.failed(server.LastError());
  io.info("latest names version " + version + " now.");
  return 0;
}

// keep is already checked as 1 to 999. With --dry-run the candidates print as "would remove" and
// nothing is asked or removed. Otherwise one confirmation covers them all.
int RunPrune(TConsole& console, int keep, const VersionsIo& io) {
  TServerVersions server(console);
  std::vector<PublishedVersion> remove;
  if (!server.PruneCandidates(keep, &remove)) return io.failed(server.LastError());
  if (remove.empty()) {
    io.info("Nothing to remove.");
    return 0;
  }
  for (const auto& v : remove)
    std::printf("%s %s (%s)\n", io.dryRun ? "would remove" : "remove", v.dir.c_str(), SizeText(v.bytes).c_str());
  if (io.dryRun) return 0;
  if (!io.confirm("Remove " + std::to_string(remove.size()) + " version directories from the server?"))
    return io.failed(Error(ErrorKind::Other, "Nothing removed."));
  if (!server.Prune(remove)) return io.failed(server.LastError());
  io.info(std::to_string(remove.size()) + " version directories removed.");
  return 0;
}

// QORUpdateC must sit beside this program. The connect file and version file always come from
// init-file's directory, and the public key comes too when that file exists.
int RunBundle(TConsole& console, const std::string& dir, const std::string& programDir, const VersionsIo& io) {
  const std::string client = programDir + platform::ExeName("QORUpdateC");
  if (!platform::FileExists(client))
    return io.failed(Error(ErrorKind::LocalFile, "Cannot read " + client + ": QORUpdateC belongs beside " + "UpdateQOR-cli (install both)."));
  const std::string target = platform::IncludeTrailingDelim(dir);
  if (!platform::DirectoryExists(target) && !platform::ForceDirectories(target))
    return io.failed(Error(ErrorKind::LocalFile, "Cannot create the directory " + target));
  const std::string from = console.InitFileDir();
  std::vector<std::string> names = {kConnectFileName, kVersionFileName};
  // init-file wrote the public key exactly when a signing key is set.
  const bool key = platform::FileExists(from + kPublicKeyName);
  if (key) names.push_back(kPublicKeyName);
  for (const std::string& name : names)
    if (!platform::CopyFile(from + name, target + name, true))
      return io.failed(Error(ErrorKind::LocalFile, "Cannot write " + target + name));
  if (!platform::CopyFile(client, target + platform::ExeName("QORUpdateC"), true))
    return io.failed(Error(ErrorKind::LocalFile, "Cannot write " + target + platform::ExeName("QORUpdateC")));
  // Marks the copy as a program, so it can be started on systems that keep an executable mode.
  platform::MarkExecutableIfProgram(target + platform::ExeName("QORUpdateC"));
  io.info("Copy the files of " + target + " into the application's directory on the workstation: " +
          kConnectFileName + ", " + kVersionFileName + " (version 0.0.0), " +
          (key ? std::string(kPublicKeyName) + " (it checks every version with it), " : std::string()) +
          platform::ExeName("QORUpdateC") + ". Start the application through QORUpdateC.");
  return 0;
}

// All usage checks, including the version format, run before a shortcut is chosen. A mistyped
// command line therefore fails without reading any settings.
int Cli::Versions() {
  const std::string& c = o_.command;
  if (c == "verify") {
    if (o_.args.size() > 1) throw UsageError("verify takes at most one version");
  } else {
    NeedArgs(c == "set-latest" || c == "bundle" ? 1 : 0);
  }
  int keep = 0;
  if (c == "prune") {
    if (!o_.Value("--keep")) throw UsageError("prune needs --keep N");
    keep = ParseInt("--keep", *o_.Value("--keep"), 1, 999);
  }
  VersionNumber checked;
  if (c == "set-latest" && !ParseVersionText(o_.args[0], &checked))
    throw UsageError("set-latest takes a version of three numbers 0..99, like 1.2.0");
  if (c == "verify" && !o_.args.empty() && !ParseVersionText(o_.args[0], &checked))
    throw UsageError("verify takes a version of three numbers 0..99, like 1.2.0");
  if (!UseApplication()) return Failed(console_->LastError());
  VersionsIo io;
  io.json = o_.Flag("--json");
  io.quiet = o_.Flag("--quiet");
  io.dryRun = o_.Flag("--dry-run");
  io.allowDowngrade = o_.Flag("--allow-downgrade");
  io.publicKeyFile = o_.Value("--public-key").value_or("");
  io.info = [this](const std::string& text) { Info(text); };
  io.failed = [this](const Error& error) { return Failed(error); };
  io.confirm = [this](const std::string& question) { return Confirm(question); };
  if (c == "versions") return RunVersions(*console_, io);
  // verify without a version passes an empty string to RunVerify.
  if (c == "verify") return RunVerify(*console_, o_.args.empty() ? "" : o_.args[0], io);
  if (c == "set-latest") return RunSetLatest(*console_, o_.args[0], io);
  if (c == "prune") return RunPrune(*console_, keep, io);
  // bundle is the only command left here. It regenerates the init files first and stops with their
  // status if that fails.
  const int made = InitFile();
  return made != kExitOk ? made : RunBundle(*console_, o_.args[0], GetExePath(), io);
}

}  // namespace qor::console::cli
