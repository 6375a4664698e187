// UpdateQOR-cli: the administrator console's command line. Everything the console does
// without a window: application shortcuts and their settings, the connect file for new
// installations, the server's latest version, generating and uploading the next version.
// Non-interactive: every input is an option, so build servers and scripts can drive it.
// This file parses the command line, finds the console's home and dispatches; the commands
// live in the files cli.h lists.
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/ini.h"
#include "common/system_info.h"
#include "common/text.h"
#include "console/cli/cli.h"
#include "console/cli/help.h"
#include "console/cli/list_commands.h"
#include "console/core/console_config.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace qor::console::cli {

// Returns nothing when the option was not given at all, so a caller can tell a missing option from
// one given with an empty value, such as --app= (an empty string).
std::optional<std::string> Options::Value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

// Gives a copy of every value given for a repeatable option, in command-line order, or an empty
// list when the option never appeared.
std::vector<std::string> Options::List(const std::string& name) const {
  auto it = lists.find(name);
  return it == lists.end() ? std::vector<std::string>{} : it->second;
}

// A message for one line of output: each line break, with the blanks around it, becomes
// one blank.
std::string OneLine(const std::string& text) {
  std::string out;
  bool joining = false;
  for (char ch : text) {
    // Example: "a \n  b" becomes "a b". The blank before the break is popped, the blanks after it
    // are skipped while joining, and one blank goes in before "b". "\r\n" counts as one break
    // because joining simply stays set, and a break before any text adds no blank.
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
  // Trim takes off blanks at either end that no line break removed, for example the indent of the
  // first line.
  return Trim(out);
}

// Parsing into long long lets a value too large for int still be compared with lo and hi before
// narrowing. Both bounds are inclusive, so "--keep 0" with lo 1 is a usage error.
int ParseInt(const std::string& option, const std::string& text, int lo, int hi) {
  long long v = 0;
  if (!ParseInteger(Trim(text), &v) || v < lo || v > hi)
    throw UsageError(option + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int>(v);
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

// The replace handler puts a replacement character in place of invalid UTF-8 in a string instead
// of letting dump throw, so a file name in another encoding still prints.
void PrintJson(const nlohmann::ordered_json& value) {
  std::printf("%s\n", value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

namespace {

// Holds the remembered shortcut under [CLI] CurrentApplication. It lives in the directory of the
// console's settings file (see StatePath).
constexpr const char* kStateFile = "UpdateQOR-cli.ini";

// Options that take one value. Given twice, the later one wins, because Parse overwrites
// values[name].
const std::vector<std::string> kValueOptions = {"--config", "--home", "--app", "--upload-dir",
                                                "--run-file", "--header", "--days", "--readme",
                                                "--set-version", "--list", "--timeout",
                                                "--interval", "--until", "--bind", "--parallel",
                                                "--target", "--params", "--comment", "--start-in",
                                                "--icon-file", "--icon-index", "--folder", "--keep",
                                                "--out", "--public", "--public-key", "--carry-key"};
// Options that may repeat; Parse appends each occurrence to lists[name].
const std::vector<std::string> kListOptions = {"--delete-file", "--reg-file", "--dll-ocx", "--computer",
                                               "--exclude"};
// Options that take no value; Parse rejects "--name=value" for them.
const std::vector<std::string> kFlagOptions = {
    "--quiet", "--verbose", "--no-progress", "--delete-data", "--ftp-password-stdin",
    "--smtp-password-stdin", "--workstation-password-stdin", "--run-always", "--new-client", "--reboot", "--no-query-reboot",
    "--force-reboot", "--force-if-hung", "--delete-all-data", "--delete-list",
    "--registry-import", "--dll-ocx-register", "--create-icon", "--no-create-icon",
    "--update-other-dirs", "--no-update-other-dirs", "--full-uninstall", "--no-full-uninstall",
    "--no-crc", "--upload", "--overwrite", "--allow-downgrade", "--help", "--json", "--add", "--clear",
    "--from-server", "--endless", "--yes", "--dry-run", "--keep-removed",
    "--desktop", "--quick-launch", "--start-menu", "--send-to", "--programs", "--from-workstations"};

// Gathers every known option name, with --version, as the candidates DidYouMean compares an
// unknown option against.
std::vector<std::string> AllOptions() {
  std::vector<std::string> all = kValueOptions;
  for (const auto* more : {&kListOptions, &kFlagOptions, &ListCommandFlags()}) all.insert(all.end(), more->begin(), more->end());
  all.push_back("--version");
  return all;
}

// The console's home when neither --home nor --config names one: the program's directory
// when it holds the settings file and may be written (a copy the administrator keeps
// beside the program), else the per-user configuration directory.
std::string DefaultHome() {
  const std::string programDir = GetExePath();
  if (platform::FileExists(programDir + kConsoleConfigName) && platform::DirectoryWritable(programDir))
    return programDir;
  const std::string base = platform::UserConfigDirectory();
  // If no per-user directory is available, the program's directory is used even when it does not
  // hold the settings file.
  if (base.empty()) return programDir;
  return base + "UpdateQOR" + platform::PathDelim();
}

// Commands that only read local files (keygen writes only the files it is given): they leave
// the home as it is.
bool CreatesNothing(const std::string& command) {
  return command == "list" || command == "show" || command == "keygen";
}

}  // namespace

// The first word that is not an option becomes the command and later ones become args, so options
// may stand before or after the command. "--" ends option parsing: after it every word, even
// "--x", is a command or an argument.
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
    // A lone "-" is let through as an ordinary word. Any other single-dash word except -h, -q and
    // -v is rejected.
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
          // The next word is taken even when it starts with "-", so "--app --quiet" sets --app to
          // "--quiet".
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

// Unlike the catch in main, this adds no "(see --help)". The exit status comes from the error's
// kind.
int Cli::Failed(const Error& error) const {
  std::fprintf(stderr, "%s: %s\n", kProgram, OneLine(WithHint(error.text())).c_str());
  return ExitCodeOf(error.kind());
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

// Progress and results go to standard output and are silenced by --quiet. Failures go to standard
// error and are not.
void Cli::Info(const std::string& text) const {
  if (!o_.Flag("--quiet")) std::printf("%s\n", OneLine(text).c_str());
}

void Cli::RefuseJson() const {
  if (o_.Flag("--json"))
    throw UsageError(o_.command + " writes no JSON (its output is its progress): read the result afterwards with "
                     "versions --json or latest --json");
}

// The count must match exactly. With n = 1 the message reads "takes 1 argument", and with other
// counts "arguments".
void Cli::NeedArgs(size_t n) const {
  if (o_.args.size() != n)
    throw UsageError(o_.command + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
}

// configDir_ is set in Run once the console exists, from the directory of its settings file.
std::string Cli::StatePath() const { return configDir_ + kStateFile; }

// Gives an empty string when the state file or the key is absent.
std::string Cli::Selected() const {
  return IniFile(StatePath()).ReadString("CLI", "CurrentApplication", "");
}

// An empty name deletes the key rather than storing an empty value.
void Cli::Select(const std::string& name) const {
  IniFile ini(StatePath());
  if (name.empty())
    ini.DeleteKey("CLI", "CurrentApplication");
  else
    ini.WriteString("CLI", "CurrentApplication", name);
}

// Precedence: --app, then the remembered selection, but only while a shortcut of that name still
// exists (trimmed, compared with SameText). Otherwise the console loads its shortcuts and uses
// whichever one it makes current. A remembered name whose shortcut is gone is ignored without a
// message.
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
    return console_->Fail(ErrorKind::Configuration, console_->Msg().Text(kConfigForm, "msg05"));
  return console_->LoadCfg();
}

// Returns kExitOk only when a shortcut loads and its settings are complete. Otherwise it returns
// the exit status of the failure.
int Cli::UseCompleteApplication() {
  if (!UseApplication()) return Failed(console_->LastError());
  if (!console_->CfgComplete()) return Failed(ErrorKind::Configuration, console_->Msg().Text(kMainForm, "msg09"));
  return kExitOk;
}

// A script with redirected input, or a run with --yes, is never asked, so it can never block
// waiting for an answer.
bool Cli::Asks() const { return !o_.Flag("--yes") && platform::IsTerminal(platform::StdStream::Input); }

// The question goes to standard error so standard output stays usable. End of input counts as No,
// and only "y" or "yes", in any case, count as Yes; an empty answer refuses.
bool Cli::Confirm(const std::string& question) const {
  if (!Asks()) return true;
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  answer = LowerCase(Trim(answer));
  return answer == "y" || answer == "yes";
}

// Help, --version and command checks come before the home is chosen or created. Those calls, and
// mistyped commands, therefore touch no files.
int Cli::Run() {
  // --help with no command or an unknown one shows the overview. "help X" shows X's help, and an
  // unknown X is a usage error.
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
    // Here --version reached Parse as a flag, which means report got no version after it.
    if (o_.command == "report") throw UsageError("--version takes a version X.Y.Z with report");
    std::printf("%s ver. %s\n", kProgram, kProgramVersion);
    return kExitOk;
  }
  if (o_.command.empty()) throw UsageError("no command given");
  if (!IsCommand(o_.command)) throw UsageError("unknown command " + o_.command + DidYouMean(o_.command, CommandNames()));
  CheckCRC32Table();
  const std::string config = o_.Value("--config").value_or("");
  std::string home = o_.Value("--home").value_or("");
  // Home precedence: --home, then the directory of --config, then DefaultHome.
  if (home.empty()) home = config.empty() ? DefaultHome() : platform::ExtractFileDir(config);
  // A bare --config file name has no directory, so the current directory is used.
  if (home.empty()) home = "." + std::string(1, platform::PathDelim());
  // list, show and keygen never create the home directory. They also skip CreateWorkDirs, log
  // context and temp cleanup below.
  if (!CreatesNothing(o_.command) && !platform::DirectoryExists(home) && !platform::ForceDirectories(home))
    return Failed(ErrorKind::LocalFile, "Cannot create the console's directory " + home + " (choose another with --home)");
  console_ = std::make_unique<TConsole>(home, config);
  configDir_ = platform::ExtractFileDir(console_->ConfigFile());
  // When the settings file path has no directory, the state file goes to the program's directory.
  if (configDir_.empty()) configDir_ = console_->ProgramDir();
  // Information notices go through Info and obey --quiet. Warnings and errors always reach
  // standard error.
  console_->onNotice = [this](Notice kind, const std::string& text) {
    if (kind == Notice::Information)
      Info(text);
    else
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, kind == Notice::Warning ? "warning" : "error",
                   OneLine(text).c_str());
  };
  // Both overrides must be in place before Dispatch, because every command reads the upload
  // directory and exclude patterns from the console.
  if (auto dir = o_.Value("--upload-dir")) console_->SetUploadDirOverride(*dir);
  console_->SetExcludePatterns(o_.List("--exclude"));
  if (CreatesNothing(o_.command)) return Dispatch();
  if (!console_->CreateWorkDirs()) return Failed(console_->LastError());
  console_->ApplyLogContext();

  const int status = Dispatch();
  console_->CleanTempDir();
  return status;
}

// Several command words share one handler, which branches on o_.command itself. Run has already
// checked IsCommand, so the final throw is reached only for a name IsCommand accepts but this list
// lacks.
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
  if (c == "keygen") return Keygen();
  if (c == "versions" || c == "verify" || c == "set-latest" || c == "prune" || c == "bundle") return Versions();
  throw UsageError("unknown command " + c);
}

}  // namespace qor::console::cli

int main(int argc, char** argv) {
  using namespace qor;
  int helperExit = 0;
  // A platform helper run is recognised before any parsing, so its arguments never meet the option
  // checks.
  if (platform::RunPlatformHelper(argc, argv, &helperExit)) return helperExit;
  platform::SetProgramArguments(argc, argv);
  platform::SetProgramName("UpdateQOR-cli");
  try {
    const console::cli::Options options = console::cli::Parse(argc, argv);
    console::cli::Cli cli(options);
    return cli.Run();
  } catch (const Error& e) {
    // Only usage errors point to --help. Other Errors keep their kind's exit status, and any other
    // exception gives kExitFailed.
    const std::string help = e.kind() == ErrorKind::Usage ? " (see --help)" : "";
    std::fprintf(stderr, "%s: %s%s\n", console::cli::kProgram, console::cli::OneLine(e.what()).c_str(), help.c_str());
    return console::cli::ExitCodeOf(e.kind());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", console::cli::kProgram, console::cli::OneLine(e.what()).c_str());
    return console::cli::kExitFailed;
  }
}
