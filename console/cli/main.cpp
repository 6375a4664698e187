// UpdateQOR-cli: the administrator console's command line. Everything the console does
// without a window: application shortcuts and their settings, the connect file for new
// installations, the server's latest version, generating and uploading the next version.
// Non-interactive: every input is an option, so build servers and scripts can drive it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "common/connect_file.h"
#include "common/crc32.h"
#include "common/ini.h"
#include "common/safe_paths.h"
#include "common/system_info.h"
#include "common/text.h"
#include "console/cli/cli_progress.h"
#include "console/cli/icon_cmd.h"
#include "console/cli/workstations_cmd.h"
#include "console/cli/cli_urgent.h"
#include "console/cli/list_commands.h"
#include "console/core/console_config.h"
#include "console/core/delete_list.h"
#include "console/core/upload.h"
#include "console/core/version_generator.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/ui.h"

namespace qor::console::cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "UpdateQOR-cli";
constexpr const char* kStateFile = "UpdateQOR-cli.ini";

// The help text; the keys of "set" come from the connect-file table (the @KEYS@ line).
const char* kHelp = R"(Usage: UpdateQOR-cli [options] COMMAND [arguments]

The administrator console without its windows: manages the application shortcuts of
UpdateConnectC.ini, writes connect files, and generates and uploads new versions.

Commands:
  list                        list the application shortcuts (* marks the current one)
  add NAME                    add a shortcut (new installation identifier) and select it
  remove NAME [--delete-data] remove a shortcut; --delete-data also deletes its local
                              initialization and upload directories
  select NAME                 make NAME the shortcut later commands work on (kept in
                              UpdateQOR-cli.ini beside the settings file)
  show                        show the current shortcut's settings (passwords hidden)
  set KEY=VALUE...            change settings of the current shortcut; keys as in
                              UpdateConnectC.ini:
@KEYS@
      --ftp-password-stdin    read FTPPassword from the first line of standard input
      --smtp-password-stdin   read LOGSPAPassword from the (next) line of standard input
  init-file                   write the connect file and version file 0.0.0 for new
                              installations into _Initialization_/NAME/
      --run-file FILE         run file of the application (e.g. app or \bin\app)
      --run-always | --days N look for updates at every start, or every N days (1..77)
  latest                      show the version the server publishes (with --quiet: only
                              its number, an empty line when there is none)
  generate                    write the next version into the upload directory
      --run-file FILE         run file (default: the one of the previous generation)
      --header TEXT           header of the version file
      --set-version X.Y.Z     this version number instead of the proposed next one
      --new-client            the version carries a new QORUpdateC (must be in the upload
                              directory); raises the client generation by one
      --run-always | --days N update check at every start, or every N days (1..77)
                              (default: as chosen by the previous generation)
      --reboot                reboot after the update; with it: --no-query-reboot,
                              --force-reboot, --force-if-hung
      --readme FILE           show this file of the version after the update
      --delete-all-data       empty the application directory before the update
      --delete-file \PATH     delete this file after the update (repeatable)
      --delete-list           delete-list action with the files given, else with the
                              list of "delete add" (none: list removed)
      --reg-file NAME.reg     import this registry file (repeatable)
      --registry-import       registry action with the files given (none: list removed)
      --dll-ocx \PATH[|MASK]  register this library (MASK: 1 9x, 256 NT5+, 65536 NT4;
                              default 65793 = all) (repeatable)
      --dll-ocx-register      registration action with the libraries given
      --create-icon | --no-create-icon            (default: QORIconConf.ini present)
      --update-other-dirs | --no-update-other-dirs (default: QOROFile.upd has items)
      --full-uninstall | --no-full-uninstall      (default: QORUpdateUninstallPC.dat present)
      --no-crc                no checksum list
      --upload                upload the version when it is generated
      --overwrite             with --upload: replace an existing version directory
      --allow-downgrade       with --upload: publish below the server's latest number
  upload [--overwrite] [--allow-downgrade]
                              upload the generated version and make it the latest
                              (--allow-downgrade: also below the server's latest number)
  report                      the workstations (records under /computers/) and the version
                              each reported: latest, older, newer or none (no report)
      --version X.Y.Z         stand against this version instead of the latest published
      --json                  JSON instead of the table
  uninstall                   the workstations and which of them the next version removes
                              the application from (QORUpdateUninstallPC.dat in the upload
                              directory; generate then sets the full-uninstall flag)
      --computer ID|NAME      choose this workstation, by identifier or name (repeatable);
                              the choice replaces the earlier one; uninstalled ones are
                              left out
      --add                   add to the earlier choice instead of replacing it
      --clear                 choose none: the list file is removed
  urgent                      ask the workstations' urgent listeners to update at their next
                              start; exit status 0 only when every address answered OK
      --from-server           the addresses of the computer records on the server
      --list FILE             the addresses of a GUID_IP_list file or a plain list (one
                              address per line)
      --timeout S             seconds to wait for each address's answer (1..60, default 2)
      --interval M            minutes between passes over the unanswered (0..120, default 30)
      --until M               end the run after M minutes (0..1020, default 120)
      --endless               no end time: only success or Ctrl+C end the run
      --bind ADDRESS          own address of the sender (default: every address)
      --parallel N            addresses served at once (1..1024, default 64; 1 serves them
                              one after the other)
                              Answers come back on the application's CfgUpdateNPort; their
                              log is urgentupdate.log in the current directory.
  computers [--json]          the computer records (--from-server, the default, or --list
                              FILE): identifier, address, adapter address, uninstalled, name
@LISTCMDS@
  icon list [--json]          the shortcuts of the next version (QORIconConf.ini in the
                              upload directory; generate then sets the icon action)
  icon add NAME               add a shortcut the workstations create
      --target \PATH          program, relative to the application directory (required)
      --params TEXT           its arguments         --comment TEXT  its description
      --start-in \DIR         working directory (default: the target's directory)
      --icon-file \PATH       .ico or icon library  --icon-index N  icon in it (0..777)
      --desktop --quick-launch --start-menu --send-to --programs   where (one at least)
      --folder \A\B\          in this folder below Programs (made in the tree)
  icon remove NAME|GUID       remove it from the list (workstations keep it); with
      --from-workstations     keep it, marked to be removed from every workstation
                              (the folder tree goes with the last shortcut)

Options:
  --config FILE     settings file (default: UpdateConnectC.ini in the program directory)
  --home DIR        console directory holding _Initialization_, _$tmp$_, upload and
                    QORError.log (default: the directory of --config, else the program's)
  --app NAME        shortcut to work on (default: the selected one, else the first)
  --upload-dir DIR  upload directory (default: HOME/upload/NAME/)
  --quiet           print only errors
  --verbose         one line per uploaded file
  --no-progress     no progress bar
  -h, --help        this text

Exit status: 0 on success, 1 when the command failed (the reason on one line on standard
error; for urgent also when an address did not answer OK), 2 for a usage error.
)";

struct Options {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> values;      // options with a value (last wins)
  std::map<std::string, std::vector<std::string>> lists;  // repeatable options
  std::map<std::string, bool> flags;
  bool Flag(const std::string& name) const { return flags.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> List(const std::string& name) const {
    auto it = lists.find(name);
    return it == lists.end() ? std::vector<std::string>{} : it->second;
  }
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const std::vector<std::string> kValueOptions = {"--config", "--home", "--app", "--upload-dir",
                                                "--run-file", "--header", "--days", "--readme",
                                                "--set-version", "--version", "--list", "--timeout",
                                                "--interval", "--until", "--bind", "--parallel",
                                                "--target", "--params", "--comment", "--start-in",
                                                "--icon-file", "--icon-index", "--folder"};
const std::vector<std::string> kListOptions = {"--delete-file", "--reg-file", "--dll-ocx", "--computer"};
const std::vector<std::string> kFlagOptions = {
    "--quiet", "--verbose", "--no-progress", "--delete-data", "--ftp-password-stdin",
    "--smtp-password-stdin", "--run-always", "--new-client", "--reboot", "--no-query-reboot",
    "--force-reboot", "--force-if-hung", "--delete-all-data", "--delete-list",
    "--registry-import", "--dll-ocx-register", "--create-icon", "--no-create-icon",
    "--update-other-dirs", "--no-update-other-dirs", "--full-uninstall", "--no-full-uninstall",
    "--no-crc", "--upload", "--overwrite", "--allow-downgrade", "--help", "--json", "--add", "--clear",
    "--from-server", "--endless",
    "--desktop", "--quick-launch", "--start-menu", "--send-to", "--programs", "--from-workstations"};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h") a = "--help";
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a, value;
      bool hasValue = false;
      if (auto eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        hasValue = true;
      }
      if (Contains(kValueOptions, name) || Contains(kListOptions, name)) {
        if (!hasValue) {
          if (i + 1 >= argc) throw UsageError("option " + name + " needs a value");
          value = argv[++i];
        }
        if (Contains(kListOptions, name))
          o.lists[name].push_back(value);
        else
          o.values[name] = value;
      } else if (Contains(kFlagOptions, name) || Contains(ListCommandFlags(), name)) {
        if (hasValue) throw UsageError("option " + name + " takes no value");
        o.flags[name] = true;
      } else {
        throw UsageError("unknown option " + name);
      }
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
  }
  return o;
}

// A message for one line of output: each line break, with the blanks around it, becomes
// one blank.
std::string OneLine(const std::string& text) {
  std::string out;
  bool joining = false;
  for (char ch : text) {
    if (ch == '\r' || ch == '\n') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      joining = true;
    } else if (joining && ch == ' ') {
      continue;
    } else {
      if (joining && !out.empty()) out += ' ';
      joining = false;
      out += ch;
    }
  }
  return Trim(out);
}

// The keys the settings dialog edits, in the order it saves them.
std::vector<const ConnectKey*> EditableKeys() {
  std::vector<const ConnectKey*> keys;
  for (const auto& k : ConnectKeys())
    if (k.shortcutOrder > 0) keys.push_back(&k);
  std::sort(keys.begin(), keys.end(),
            [](const ConnectKey* a, const ConnectKey* b) { return a->shortcutOrder < b->shortcutOrder; });
  return keys;
}

std::string HelpText() {
  const std::string indent(30, ' ');
  std::string lines, line;
  for (const ConnectKey* k : EditableKeys()) {
    if (!line.empty() && indent.size() + line.size() + 1 + std::string(k->name).size() > 92) {
      lines += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(k->name);
  }
  lines += indent + line;
  return ReplaceAll(ReplaceAll(kHelp, "@KEYS@", lines), "@LISTCMDS@", ListCommandsHelp());
}

int ParseInt(const std::string& option, const std::string& text, int lo, int hi) {
  long long v = 0;
  if (!ParseInteger(Trim(text), &v) || v < lo || v > hi)
    throw UsageError(option + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int>(v);
}

class Cli {
 public:
  explicit Cli(const Options& o) : o_(o) {}
  int Run();

 private:
  std::string StatePath() const;
  std::string Selected() const;
  void Select(const std::string& name) const;
  bool UseApplication();  // chooses the shortcut of --app / select / first
  int Failed(const std::string& text) const;
  void Info(const std::string& text) const;
  void NeedArgs(size_t n) const;

  int Dispatch();
  int List();
  int Add();
  int Remove();
  int SelectCmd();
  int Show();
  int Set();
  int InitFile();
  int Latest();
  int Generate();
  int Upload();
  int Report();
  int Uninstall();
  int Urgent();
  int ListCommand();  // delete, otherdir (list_commands.cpp)
  int Icon();
  void RunFrequency(bool* runAlways, int* days) const;

  const Options& o_;
  std::unique_ptr<TConsole> console_;
  std::string configDir_;
};

int Cli::Failed(const std::string& text) const {
  std::fprintf(stderr, "%s: %s\n", kProgram, OneLine(text).c_str());
  return kExitFailed;
}

void Cli::Info(const std::string& text) const {
  if (!o_.Flag("--quiet")) std::printf("%s\n", OneLine(text).c_str());
}

void Cli::NeedArgs(size_t n) const {
  if (o_.args.size() != n)
    throw UsageError(o_.command + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
}

std::string Cli::StatePath() const { return configDir_ + kStateFile; }

std::string Cli::Selected() const {
  return IniFile(StatePath()).ReadString("CLI", "CurrentApplication", "");
}

void Cli::Select(const std::string& name) const {
  IniFile ini(StatePath());
  if (name.empty())
    ini.DeleteKey("CLI", "CurrentApplication");
  else
    ini.WriteString("CLI", "CurrentApplication", name);
}

bool Cli::UseApplication() {
  std::string want = o_.Value("--app").value_or("");
  if (want.empty()) {
    const std::string sel = Selected();
    for (const auto& n : console_->Applications())
      if (SameText(Trim(n), sel)) want = sel;
  }
  if (!want.empty()) return console_->ChooseApplication(want);
  console_->LoadApplications(-1);
  if (console_->CurrentApplication().empty())
    return console_->Fail(console_->Msg().Text(kConfigForm, "msg05"));
  return console_->LoadCfg();
}

int Cli::Run() {
  if (o_.Flag("--help") || o_.command == "help") {
    std::fputs(HelpText().c_str(), stdout);
    return kExitOk;
  }
  if (o_.command.empty()) throw UsageError("no command given");
  CheckCRC32Table();
  const std::string config = o_.Value("--config").value_or("");
  std::string home = o_.Value("--home").value_or("");
  if (home.empty())
    home = config.empty() ? GetExePath() : platform::ExtractFileDir(config);
  if (home.empty()) home = "." + std::string(1, platform::PathDelim());
  console_ = std::make_unique<TConsole>(home, config);
  configDir_ = platform::ExtractFileDir(console_->ConfigFile());
  if (configDir_.empty()) configDir_ = console_->ProgramDir();
  console_->onNotice = [this](Notice kind, const std::string& text) {
    if (kind == Notice::Information)
      Info(text);
    else
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, kind == Notice::Warning ? "warning" : "error",
                   OneLine(text).c_str());
  };
  if (!console_->CreateWorkDirs()) return Failed(console_->LastError());
  if (auto dir = o_.Value("--upload-dir")) console_->SetUploadDirOverride(*dir);
  console_->ApplyLogContext();

  const int status = Dispatch();
  console_->CleanTempDir();
  return status;
}

int Cli::Dispatch() {
  const std::string& c = o_.command;
  if (c == "list") return List();
  if (c == "add") return Add();
  if (c == "remove") return Remove();
  if (c == "select") return SelectCmd();
  if (c == "show") return Show();
  if (c == "set") return Set();
  if (c == "init-file") return InitFile();
  if (c == "latest") return Latest();
  if (c == "generate") return Generate();
  if (c == "upload") return Upload();
  if (c == "report") return Report();
  if (c == "uninstall") return Uninstall();
  if (c == "urgent" || c == "computers") return Urgent();
  if (c == "delete" || c == "otherdir") return ListCommand();
  if (c == "icon") return Icon();
  throw UsageError("unknown command " + c);
}

int Cli::List() {
  NeedArgs(0);
  const auto names = console_->Applications();
  std::string current;
  if (!names.empty() && UseApplication()) current = console_->CurrentApplication();
  for (const auto& n : names) std::printf("%s %s\n", n == current ? "*" : " ", Trim(n).c_str());
  return kExitOk;
}

int Cli::Add() {
  NeedArgs(1);
  std::string name;
  if (!console_->AddShortcut(o_.args[0], &name)) return Failed(console_->LastError());
  Select(name);
  Info("Added shortcut " + name + " " + console_->Cfg().CfgUrgentSeverGUID);
  return kExitOk;
}

int Cli::Remove() {
  NeedArgs(1);
  if (!console_->RemoveShortcut(o_.args[0], o_.Flag("--delete-data"))) return Failed(console_->LastError());
  if (SameText(Selected(), Trim(o_.args[0]))) Select("");
  Info("Removed shortcut " + Trim(o_.args[0]));
  return kExitOk;
}

int Cli::SelectCmd() {
  NeedArgs(1);
  if (!console_->ChooseApplication(o_.args[0])) return Failed(console_->LastError());
  Select(Trim(console_->CurrentApplication()));
  Info("Current shortcut: " + Trim(console_->CurrentApplication()));
  return kExitOk;
}

int Cli::Show() {
  NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  const TCfg& c = console_->Cfg();
  std::printf("[%s]\n", console_->CurrentApplication().c_str());
  for (const auto& k : ConnectKeys()) {
    if (k.shortcutOrder == 0) continue;
    const std::string value = ConnectValueText(k, c);
    if (k.type == KeyType::Scrambled)
      std::printf("%s=%s\n", k.name, value.empty() ? "(empty)" : "(set)");
    else
      std::printf("%s=%s\n", k.name, value.c_str());
  }
  std::printf("complete=%s\n", c.CfgComplete ? "1" : "0");
  return kExitOk;
}

int Cli::Set() {
  if (!UseApplication()) return Failed(console_->LastError());
  TCfg v = console_->Cfg();
  if (o_.args.empty() && !o_.Flag("--ftp-password-stdin") && !o_.Flag("--smtp-password-stdin"))
    throw UsageError("set needs KEY=VALUE");
  for (const auto& a : o_.args) {
    const auto eq = a.find('=');
    if (eq == std::string::npos) throw UsageError("set takes KEY=VALUE, not " + a);
    const std::string k = Trim(a.substr(0, eq)), s = a.substr(eq + 1);
    const ConnectKey* key = FindConnectKey(k);
    if (!key || key->shortcutOrder <= 0) throw UsageError("unknown setting " + k);
    if (!SetConnectValue(*key, s, v)) {
      if (key->type == KeyType::Integer)
        throw UsageError(k + " must be a number from " + std::to_string(key->min) + " to " +
                         std::to_string(key->max));
      throw UsageError(k + " must be 1 or 0");
    }
  }
  auto readLine = [](const char* what) {
    std::string line;
    if (!std::getline(std::cin, line)) throw UsageError("no " + std::string(what) + " on standard input");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  if (o_.Flag("--ftp-password-stdin")) v.FTPPassword = readLine("FTP password");
  if (o_.Flag("--smtp-password-stdin")) v.LOGSPAPassword = readLine("SMTP password");
  if (!console_->SaveCfg(v)) return Failed(console_->LastError());
  Info("Settings of " + Trim(console_->CurrentApplication()) + " saved" +
       (console_->CfgComplete() ? "." : " (not complete yet)."));
  return kExitOk;
}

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
  NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  bool runAlways = false;
  int days = 1;
  RunFrequency(&runAlways, &days);
  if (!o_.Flag("--run-always") && !o_.Value("--days")) runAlways = false, days = 1;  // dialog defaults
  if (!console_->CreateInitVerFile(o_.Value("--run-file").value_or(""), runAlways, days))
    return Failed(console_->LastError());
  Info(console_->InitFileDir());
  return kExitOk;
}

int Cli::Latest() {
  NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  ServerVersion v;
  std::string error;
  if (!ReadServerVersion(*console_, &v, &error)) return Failed(error);
  if (o_.Flag("--quiet")) {  // scripts get the bare number ("" when nothing is published)
    std::printf("%s\n", v.exists ? v.number.Text().c_str() : "");
    return kExitOk;
  }
  if (!v.exists) {
    std::printf("%s\n", console_->Msg().Text(kGeneratorForm, "msg11").c_str());
    return kExitOk;
  }
  std::printf("%s: %s\n", console_->Msg().Text(kGeneratorForm, "msg08").c_str(), v.number.Text().c_str());
  std::printf("DIR=%s\nVerUpdater=%d\nfExeNameApp=%s\n", v.dir.c_str(), v.updater, v.runFile.c_str());
  return kExitOk;
}

int Cli::Generate() {
  NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  if (!console_->CfgComplete()) return Failed(console_->Msg().Text(kMainForm, "msg09"));
  if (!platform::DirectoryExists(console_->UploadDir()))
    return Failed("Upload directory " + console_->UploadDir() + " does not exist.");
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
  if (r.deleteList.empty() && o_.Flag("--delete-list")) {  // the list kept by "delete add"
    TDeleteList stored(console_->UploadDir());
    if (stored.Load()) r.deleteList = stored.Entries();
  }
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
  if (o_.Flag("--overwrite") && !o_.Flag("--upload")) throw UsageError("--overwrite needs --upload");

  if (!gen.DetectVersion()) return Failed(gen.LastError());
  Info(gen.Caption());
  if (auto v = o_.Value("--set-version")) {
    // The generator window lets the administrator edit the proposed number the same way.
    int parts[3];
    char tail = 0;
    if (std::sscanf(v->c_str(), "%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &tail) != 3 ||
        parts[0] < 0 || parts[0] > 99 || parts[1] < 0 || parts[1] > 99 || parts[2] < 0 || parts[2] > 99)
      throw UsageError("--set-version takes three numbers 0..99, like 1.2.0");
    gen.SetVersionFields(std::to_string(parts[0]), std::to_string(parts[1]), std::to_string(parts[2]));
  }
  if (!gen.Generate(r)) return Failed(gen.LastError());
  Info("Version " + gen.MajorField() + "." + gen.MinorField() + "." + gen.SubField() + " generated in " +
       console_->UploadDir() + " for " + gen.RemoteDir());
  return o_.Flag("--upload") ? Upload() : kExitOk;
}

int Cli::ListCommand() {
  if (!UseApplication()) return Failed(console_->LastError());
  CommandIo io;
  io.args = o_.args;
  io.flag = [this](const std::string& name) { return o_.Flag(name); };
  io.info = [this](const std::string& text) { Info(text); };
  io.failed = [this](const std::string& text) { return Failed(text); };
  return o_.command == "delete" ? DeleteCommand(*console_, io) : OtherDirCommand(*console_, io);
}

int Cli::Upload() {
  if (o_.command == "upload") {
    NeedArgs(0);
    if (!UseApplication()) return Failed(console_->LastError());
  }
  TUploadData up(*console_);
  const bool quiet = o_.Flag("--quiet");
  const bool bar = !quiet && !o_.Flag("--no-progress") && platform::IsTerminal(platform::StdStream::Error);
  ProgressBar progress(bar, o_.Flag("--verbose") && !quiet, bar ? stderr : stdout);
  up.confirmOverwrite = [this] { return o_.Flag("--overwrite"); };
  up.allowDowngrade = o_.Flag("--allow-downgrade");
  up.onProgress = [&progress](const UploadProgress& p) { progress.Update(p); };
  up.onPhase = [&](const std::string& text) {
    progress.Finish();
    Info(text);
  };
  const bool ok = up.ProgressUpdate();
  progress.Finish();
  if (!ok)
    return Failed(up.LastError() + (up.Cancelled() ? " (run again with --overwrite to replace it)" : ""));
  return kExitOk;
}

int Cli::Report() {
  NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  if (!console_->CfgComplete()) return Failed(console_->Msg().Text(kMainForm, "msg09"));
  ReportRequest r;
  r.version = o_.Value("--version");
  r.json = o_.Flag("--json");
  std::string error;
  return RunReport(*console_, r, &error) ? kExitOk : Failed(error);
}

int Cli::Uninstall() {
  NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  if (!console_->CfgComplete()) return Failed(console_->Msg().Text(kMainForm, "msg09"));
  UninstallRequest r;
  r.computers = o_.List("--computer");
  r.add = o_.Flag("--add");
  r.clear = o_.Flag("--clear");
  r.quiet = o_.Flag("--quiet");
  if (r.clear && (r.add || !r.computers.empty())) throw UsageError("--clear takes neither --computer nor --add");
  if (r.add && r.computers.empty()) throw UsageError("--add needs --computer");
  std::string error;
  return RunUninstall(*console_, r, &error) ? kExitOk : Failed(error);
}

int Cli::Urgent() {
  NeedArgs(0);
  UrgentOptions u;
  u.listFile = o_.Value("--list").value_or("");
  u.fromServer = o_.Flag("--from-server") || (o_.command == "computers" && u.listFile.empty());
  if (u.fromServer == !u.listFile.empty()) throw UsageError(o_.command + " needs either --from-server or --list FILE");
  if (auto v = o_.Value("--timeout")) u.timeoutSeconds = ParseInt("--timeout", *v, 1, 60);
  if (auto v = o_.Value("--interval")) u.intervalMinutes = ParseInt("--interval", *v, 0, 120);
  if (auto v = o_.Value("--until")) u.untilMinutes = ParseInt("--until", *v, 0, 1020);
  if (auto v = o_.Value("--parallel")) u.parallel = ParseInt("--parallel", *v, 1, 1024);
  if (o_.Flag("--endless") && o_.Value("--until")) throw UsageError("--endless and --until exclude each other");
  u.endless = o_.Flag("--endless");
  u.bind = o_.Value("--bind").value_or("");
  u.json = o_.Flag("--json");
  u.quiet = o_.Flag("--quiet");
  u.live = !o_.Flag("--no-progress") && platform::IsTerminal(platform::StdStream::Error);
  if (!UseApplication()) return Failed(console_->LastError());
  return o_.command == "urgent" ? RunUrgent(*console_, u) : RunComputers(*console_, u);
}

int Cli::Icon() {
  if (o_.args.empty()) throw UsageError("icon takes list, add or remove");
  if (!UseApplication()) return Failed(console_->LastError());
  IconRequest r;
  r.action = o_.args[0];
  r.args.assign(o_.args.begin() + 1, o_.args.end());
  IconEntry& e = r.entry;
  e.target = o_.Value("--target").value_or("");
  e.params = o_.Value("--params").value_or("");
  e.comment = o_.Value("--comment").value_or("");
  e.startIn = o_.Value("--start-in").value_or("");
  e.iconFile = o_.Value("--icon-file").value_or("");
  if (auto index = o_.Value("--icon-index")) e.iconIndex = ParseInt("--icon-index", *index, 0, 777);
  e.desktop = o_.Flag("--desktop");
  e.quickLaunch = o_.Flag("--quick-launch");
  e.startMenu = o_.Flag("--start-menu");
  e.sendTo = o_.Flag("--send-to");
  e.programs = o_.Flag("--programs");
  r.folder = o_.Value("--folder").value_or("");
  r.fromWorkstations = o_.Flag("--from-workstations");
  r.json = o_.Flag("--json");
  r.quiet = o_.Flag("--quiet");
  std::string error;
  return RunIcon(*console_, r, &error) ? kExitOk : Failed(error);
}

}  // namespace
}  // namespace qor::console::cli

int main(int argc, char** argv) {
  using namespace qor;
  int helperExit = 0;
  if (platform::RunPlatformHelper(argc, argv, &helperExit)) return helperExit;
  platform::SetProgramArguments(argc, argv);
  platform::SetProgramName("UpdateQOR-cli");
  try {
    const console::cli::Options options = console::cli::Parse(argc, argv);
    console::cli::Cli cli(options);
    return cli.Run();
  } catch (const console::cli::CommandUsageError& e) {
    std::fprintf(stderr, "%s: %s (see --help)\n", console::cli::kProgram, e.what());
    return console::cli::kExitUsage;
  } catch (const console::cli::UsageError& e) {
    std::fprintf(stderr, "%s: %s (see --help)\n", console::cli::kProgram, e.what());
    return console::cli::kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", console::cli::kProgram, console::cli::OneLine(e.what()).c_str());
    return console::cli::kExitFailed;
  }
}
