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

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "common/connect_file.h"
#include "common/crc32.h"
#include "common/version_file.h"
#include "common/ini.h"
#include "common/safe_paths.h"
#include "common/system_info.h"
#include "common/text.h"
#include "console/cli/cli_progress.h"
#include "console/cli/icon_cmd.h"
#include "console/cli/workstations_cmd.h"
#include "console/cli/cli_urgent.h"
#include "console/cli/help.h"
#include "console/cli/list_commands.h"
#include "console/cli/versions_cmd.h"
#include "console/core/console_config.h"
#include "console/core/delete_list.h"
#include "console/core/server_versions.h"
#include "console/core/upload.h"
#include "console/core/upload_filter.h"
#include "console/core/version_generator.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/ui.h"

namespace qor::console::cli {
namespace {

constexpr const char* kStateFile = "UpdateQOR-cli.ini";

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
                                                "--set-version", "--list", "--timeout",
                                                "--interval", "--until", "--bind", "--parallel",
                                                "--target", "--params", "--comment", "--start-in",
                                                "--icon-file", "--icon-index", "--folder", "--keep"};
const std::vector<std::string> kListOptions = {"--delete-file", "--reg-file", "--dll-ocx", "--computer",
                                               "--exclude"};
const std::vector<std::string> kFlagOptions = {
    "--quiet", "--verbose", "--no-progress", "--delete-data", "--ftp-password-stdin",
    "--smtp-password-stdin", "--run-always", "--new-client", "--reboot", "--no-query-reboot",
    "--force-reboot", "--force-if-hung", "--delete-all-data", "--delete-list",
    "--registry-import", "--dll-ocx-register", "--create-icon", "--no-create-icon",
    "--update-other-dirs", "--no-update-other-dirs", "--full-uninstall", "--no-full-uninstall",
    "--no-crc", "--upload", "--overwrite", "--allow-downgrade", "--help", "--json", "--add", "--clear",
    "--from-server", "--endless", "--yes", "--dry-run",
    "--desktop", "--quick-launch", "--start-menu", "--send-to", "--programs", "--from-workstations"};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

std::vector<std::string> AllOptions() {
  std::vector<std::string> all = kValueOptions;
  for (const auto* more : {&kListOptions, &kFlagOptions, &ListCommandFlags()}) all.insert(all.end(), more->begin(), more->end());
  all.push_back("--version");
  return all;
}

Options Parse(int argc, char** argv) {
  Options o;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!optionsEnded) {
      if (a == "--") {
        optionsEnded = true;
        continue;
      }
      if (a == "-h") a = "--help";
      if (a == "-q") a = "--quiet";
      if (a == "-v") a = "--verbose";
    }
    if (!optionsEnded && a.size() > 1 && a[0] == '-' && a.compare(0, 2, "--") != 0)
      throw UsageError("unknown option " + a);
    if (!optionsEnded && a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a, value;
      bool hasValue = false;
      if (auto eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        hasValue = true;
      }
      // report --version X.Y.Z names a version; anywhere else --version asks for the program's.
      const bool reportVersion = name == "--version" && o.command == "report" &&
                                 (hasValue || (i + 1 < argc && argv[i + 1][0] != '-'));
      if (Contains(kValueOptions, name) || Contains(kListOptions, name) || reportVersion) {
        if (!hasValue) {
          if (i + 1 >= argc) throw UsageError("option " + name + " needs a value");
          value = argv[++i];
        }
        if (Contains(kListOptions, name))
          o.lists[name].push_back(value);
        else
          o.values[name] = value;
      } else if (Contains(kFlagOptions, name) || Contains(ListCommandFlags(), name) || name == "--version") {
        if (hasValue) throw UsageError("option " + name + " takes no value");
        o.flags[name] = true;
      } else {
        throw UsageError("unknown option " + name + DidYouMean(name, AllOptions()));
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

// The keys "set" takes, as lines of its help.
std::string SetKeysHelp() {
  const std::string indent(4, ' ');
  std::string lines, line;
  for (const ConnectKey* k : EditableKeys()) {
    if (!line.empty() && indent.size() + line.size() + 1 + std::string(k->name).size() > 78) {
      lines += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(k->name);
  }
  return lines + indent + line;
}

std::vector<std::string> EditableKeyNames() {
  std::vector<std::string> names;
  for (const ConnectKey* k : EditableKeys()) names.push_back(k->name);
  return names;
}

void PrintJson(const nlohmann::ordered_json& value) {
  std::printf("%s\n", value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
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
  // Prints the reason (with a hint where one helps) and returns the exit code: code, or
  // the one the text tells (ExitCodeOf).
  int Failed(const std::string& text, int code = -1) const;
  std::string WithHint(const std::string& text) const;
  std::string MissingText() const;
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
  // --dry-run of generate and upload: the number, the files, what changed on the server.
  int DryRun(const std::string& number, bool generating);
  int Report();
  int Uninstall();
  int Urgent();
  int ListCommand();  // delete, otherdir (list_commands.cpp)
  int Icon();
  int Versions();  // versions, verify, set-latest, prune, bundle (versions_cmd.cpp)
  // On a terminal asks question and reads y or n; elsewhere, and with --yes, true.
  bool Confirm(const std::string& question) const;
  bool Asks() const;  // a question would be asked: a terminal, no --yes
  // The number generate proposes (after the server's latest); the exit code, the reason
  // printed, when the server cannot be asked or the numbers are used up.
  int ProposedNumber(VersionNumber* next) const;
  void RunFrequency(bool* runAlways, int* days) const;
  std::optional<VersionNumber> SetVersionOption() const;

  const Options& o_;
  std::unique_ptr<TConsole> console_;
  std::string configDir_;
};

int Cli::Failed(const std::string& text, int code) const {
  const std::string line = OneLine(WithHint(text));
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  return code >= 0 ? code : ExitCodeOf(line);
}

// The system's text, with what to do where it leaves the administrator guessing.
std::string Cli::WithHint(const std::string& text) const {
  const Messages& msg = console_ ? console_->Msg() : Messages::Default();
  if (text == msg.Text(kRunFileForm, "msg01") || text == msg.Text(kInitFileForm, "msg01"))
    return text + " (give --run-file)";
  if (text == msg.Text(kConfigForm, "msg05") || (console_ && console_->CurrentApplication().empty() &&
                                                 text == msg.Text(kMainForm, "msg09")))
    return text + " (add one with: " + kProgram + " add NAME)";
  if (console_ && (text == msg.Text(kMainForm, "msg09") || text == msg.Text(kUploadForm, "msg01")))
    return text + " (" + MissingText() + ")";
  return text;
}

// "give FTPAddress, FTPPassword with set KEY=VALUE" for the current shortcut.
std::string Cli::MissingText() const {
  std::string keys;
  for (const auto& k : console_->MissingSettings()) keys += (keys.empty() ? "" : ", ") + k;
  if (keys.empty()) return "see show";
  return "missing: " + keys + "; give with: " + kProgram + " set KEY=VALUE, FTPPassword with --ftp-password-stdin";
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

bool IsWritableDir(const std::string& dir) {
#ifdef _WIN32
  return _access(dir.c_str(), 2) == 0;
#else
  return access(dir.c_str(), W_OK) == 0;
#endif
}

// The console's home when neither --home nor --config names one: the program's directory
// when it holds the settings file and may be written (a copy the administrator keeps
// beside the program), else the per-user configuration directory.
std::string DefaultHome() {
  const std::string programDir = GetExePath();
  if (platform::FileExists(programDir + kConsoleConfigName) && IsWritableDir(programDir)) return programDir;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && platform::IsAbsolutePath(xdg)) {
    base = xdg;
  } else if (const char* appData = std::getenv("APPDATA"); appData && *appData) {
    base = appData;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = platform::IncludeTrailingDelim(home) + ".config";
  } else {
    return programDir;
  }
  return platform::IncludeTrailingDelim(base) + "UpdateQOR" + platform::PathDelim();
}

// Commands that only read local files: they leave the home as it is.
bool CreatesNothing(const std::string& command) { return command == "list" || command == "show"; }

int Cli::Run() {
  if (o_.command == "help" || (o_.Flag("--help") && !IsCommand(o_.command))) {
    const std::string topic = o_.command == "help" && !o_.args.empty() ? o_.args[0] : "";
    if (!topic.empty() && !IsCommand(topic))
      throw UsageError("unknown command " + topic + DidYouMean(topic, CommandNames()));
    std::fputs(topic.empty() ? OverviewHelp().c_str() : CommandHelp(topic, SetKeysHelp()).c_str(), stdout);
    return kExitOk;
  }
  if (o_.Flag("--help")) {
    std::fputs(CommandHelp(o_.command, SetKeysHelp()).c_str(), stdout);
    return kExitOk;
  }
  if (o_.Flag("--version")) {
    if (o_.command == "report") throw UsageError("--version takes a version X.Y.Z with report");
    std::printf("%s ver. %s\n", kProgram, kProgramVersion);
    return kExitOk;
  }
  if (o_.command.empty()) throw UsageError("no command given");
  if (!IsCommand(o_.command)) throw UsageError("unknown command " + o_.command + DidYouMean(o_.command, CommandNames()));
  CheckCRC32Table();
  const std::string config = o_.Value("--config").value_or("");
  std::string home = o_.Value("--home").value_or("");
  if (home.empty()) home = config.empty() ? DefaultHome() : platform::ExtractFileDir(config);
  if (home.empty()) home = "." + std::string(1, platform::PathDelim());
  if (!CreatesNothing(o_.command) && !platform::DirectoryExists(home) && !platform::ForceDirectories(home))
    return Failed("Cannot create the console's directory " + home + " (choose another with --home)");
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
  if (auto dir = o_.Value("--upload-dir")) console_->SetUploadDirOverride(*dir);
  console_->SetExcludePatterns(o_.List("--exclude"));
  if (CreatesNothing(o_.command)) return Dispatch();
  if (!console_->CreateWorkDirs()) return Failed(console_->LastError());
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
  if (c == "versions" || c == "verify" || c == "set-latest" || c == "prune" || c == "bundle") return Versions();
  throw UsageError("unknown command " + c);
}

int Cli::List() {
  NeedArgs(0);
  const auto names = console_->Applications();
  std::string current;
  if (!names.empty() && UseApplication()) current = console_->CurrentApplication();
  if (o_.Flag("--json")) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& n : names) out.push_back({{"name", Trim(n)}, {"current", n == current}});
    PrintJson(out);
    return kExitOk;
  }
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
  if (o_.Flag("--delete-data")) {
    const std::string name = Trim(o_.args[0]);
    const char d = platform::PathDelim();
    std::vector<std::string> dirs;
    for (const std::string& dir : {console_->InitDir() + name + d, console_->ProgramDir() + "upload" + d + name + d})
      if (platform::DirectoryExists(dir)) dirs.push_back(dir);
    for (const auto& dir : dirs) Info("delete " + dir);
    if (!dirs.empty() && !Confirm("Delete these directories with everything in them?"))
      return Failed("Nothing removed.");
  }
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
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  if (!o_.Flag("--json")) std::printf("[%s]\n", console_->CurrentApplication().c_str());
  for (const auto& key : ConnectKeys()) {
    if (key.shortcutOrder == 0) continue;
    const ConnectKey* k = &key;
    std::string value = ConnectValueText(*k, c);
    if (k->type == KeyType::Scrambled) value = value.empty() ? "(empty)" : "(set)";
    if (o_.Flag("--json"))
      settings[k->name] = value;
    else
      std::printf("%s=%s\n", k->name, value.c_str());
  }
  if (o_.Flag("--json")) {
    nlohmann::ordered_json missing = console_->MissingSettings();
    PrintJson({{"name", console_->CurrentApplication()}, {"settings", settings}, {"complete", c.CfgComplete},
               {"missing", missing}});
    return kExitOk;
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
    if (!key || key->shortcutOrder <= 0) throw UsageError("unknown setting " + k + DidYouMean(k, EditableKeyNames()));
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
  if (!console_->SaveCfg(v)) {
    const std::string other = console_->UrgentPortOwner(v.CfgUpdateNPort);
    if (!other.empty())
      return Failed(console_->LastError() + " (CfgUpdateNPort=" + std::to_string(v.CfgUpdateNPort) +
                        " is the port of shortcut " + other + ": set another CfgUpdateNPort)",
                    kExitConfig);
    return Failed(console_->LastError());
  }
  Info("Settings of " + Trim(console_->CurrentApplication()) + " saved" +
       (console_->CfgComplete() ? "." : " (not complete yet: " + MissingText() + ")."));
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
  if (o_.command == "init-file") NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  bool runAlways = false;
  int days = 1;
  RunFrequency(&runAlways, &days);
  if (!o_.Flag("--run-always") && !o_.Value("--days")) runAlways = false, days = 1;  // dialog defaults
  if (!console_->CreateInitVerFile(o_.Value("--run-file").value_or(""), runAlways, days))
    return Failed(console_->LastError());
  if (o_.command == "init-file") Info(console_->InitFileDir());
  return kExitOk;
}

int Cli::Latest() {
  NeedArgs(0);
  if (!UseApplication()) return Failed(console_->LastError());
  ServerVersion v;
  std::string error;
  if (!ReadServerVersion(*console_, &v, &error)) return Failed(error);
  if (o_.Flag("--json")) {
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
  std::printf("DIR=%s\nVerUpdater=%d\nfExeNameApp=%s\n", v.dir.c_str(), v.updater, v.runFile.c_str());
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

int Cli::Generate() {
  NeedArgs(0);
  // Checked before anything connects: a typing slip costs no server round.
  const std::optional<VersionNumber> setVersion = SetVersionOption();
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
    if (o_.Flag("--dry-run")) return DryRun(next.Text(), true);
    if (!Confirm("Publish version " + next.Text() + " (" + next.ServerDir() + ")?"))
      return Failed("Nothing generated (give the number with --set-version, or --yes).");
  }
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
  if (o_.Flag("--dry-run")) {
    const std::string dir = TUploadData(*console_).ReadLatestDir();
    if (dir.empty()) return Failed("No version generated in " + console_->UploadDir() + " (generate first).");
    return DryRun(VersionTextOfDir(dir), false);
  }
  TUploadData up(*console_);
  const bool quiet = o_.Flag("--quiet");
  // Each file's line (--verbose) takes the place of the bar.
  const bool bar = !quiet && !o_.Flag("--no-progress") && !o_.Flag("--verbose") &&
                   platform::IsTerminal(platform::StdStream::Error);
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
  if (!ok) {
    if (up.Cancelled()) return Failed(up.LastError() + " (run again with --overwrite to replace it)", kExitVersionExists);
    return Failed(up.LastError());
  }
  return kExitOk;
}

int Cli::DryRun(const std::string& number, bool generating) {
  const std::string up = console_->UploadDir();
  if (!platform::DirectoryExists(up)) return Failed("Upload directory " + up + " does not exist.");
  const TUploadFilter filter(up, console_->ExcludePatterns());
  std::vector<std::string> entries, excluded;
  std::uint64_t bytes = 0;
  if (!filter.List(&entries, &excluded, &bytes)) return Failed("Cannot list the upload directory " + up);
  // generate writes these anew: what the upload directory holds of them now does not count.
  const std::vector<std::string> generated = {kVersionFileName, kLatestFileName, kConnectFileName, kCrcListName};
  std::vector<std::string> files;
  for (const auto& e : entries) {
    if (platform::DirectoryExists(e)) continue;
    if (generating && Contains(generated, e.substr(up.size()))) continue;
    files.push_back(e);
  }
  std::printf("Version %s (%s) from %s, nothing changed (--dry-run):\n", number.c_str(),
              ("/" + number + "/update/").c_str(), up.c_str());
  std::uint64_t total = 0;
  for (const auto& f : files) {
    const std::uint64_t size = platform::FileSize(f).value_or(0);
    total += size;
    std::printf("  %10s  %s\n", SizeText(size).c_str(), platform::FilePath(RemovePathPrefix(f, up)).c_str());
  }
  std::printf("%zu files, %s%s\n", files.size(), SizeText(total).c_str(),
              generating ? " (and the version, latest, connect and checksum files generate writes)" : "");
  for (const auto& e : excluded) std::printf("excluded  %s\n", e.c_str());
  TServerVersions server(*console_);
  std::vector<FileChange> changes;
  std::string latest;
  if (!server.CompareWithLatest(files, &changes, &latest)) return Failed(server.LastError());
  if (latest.empty()) {
    std::printf("The server publishes no version yet: every file is new.\n");
    return kExitOk;
  }
  std::size_t counted = 0;
  for (const auto& c : changes) {
    if (c.kind == FileChange::Kind::Same) continue;
    if (generating && Contains(generated, c.path.substr(1))) continue;  // "\\QORversion.ver"
    const char* what = c.kind == FileChange::Kind::Added ? "added" : c.kind == FileChange::Kind::Changed ? "changed" : "removed";
    std::printf("%-8s  %s\n", what, c.path.c_str());
    ++counted;
  }
  std::printf("Against the server's latest version %s: %zu changes.\n", latest.c_str(), counted);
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

bool Cli::Asks() const { return !o_.Flag("--yes") && platform::IsTerminal(platform::StdStream::Input); }

int Cli::ProposedNumber(VersionNumber* next) const {
  ServerVersion server;
  std::string error;
  if (!ReadServerVersion(*console_, &server, &error)) return Failed(error);
  *next = VersionNumber{1, 0, 0};
  if (server.exists && !NextVersionAfter(server.number, next)) return Failed(console_->Msg().Text(kGeneratorForm, "msg12"));
  return kExitOk;
}

bool Cli::Confirm(const std::string& question) const {
  if (!Asks()) return true;
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  answer = LowerCase(Trim(answer));
  return answer == "y" || answer == "yes";
}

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
  io.info = [this](const std::string& text) { Info(text); };
  io.failed = [this](const std::string& text) { return Failed(text); };
  io.confirm = [this](const std::string& question) { return Confirm(question); };
  if (c == "versions") return RunVersions(*console_, io);
  if (c == "verify") return RunVerify(*console_, o_.args.empty() ? "" : o_.args[0], io);
  if (c == "set-latest") return RunSetLatest(*console_, o_.args[0], io);
  if (c == "prune") return RunPrune(*console_, keep, io);
  const int made = InitFile();
  return made != kExitOk ? made : RunBundle(*console_, o_.args[0], GetExePath(), io);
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
