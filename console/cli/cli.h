// UpdateQOR-cli's program object: the parsed command line, the console it works on, and the
// ways every command reports (Info, Failed, Confirm). main.cpp parses the command line, sets
// up the console and dispatches; each command's handler is a member defined in the file of
// its command:
//
//   main.cpp               parsing, the console's home, dispatch, the reporting helpers
//   shortcut_cmds.cpp      list, add, remove, select, show, set
//   init_file_cmd.cpp      init-file, latest
//   generate_cmd.cpp       generate (with --dry-run)
//   upload_cmd.cpp         upload (with --dry-run)
//   workstations_cmd.cpp   report, uninstall
//   cli_urgent.cpp         urgent, computers
//   list_commands.cpp      delete, otherdir
//   icon_cmd.cpp           icon
//   versions_cmd.cpp       versions, verify, set-latest, prune, bundle
//   keygen_cmd.cpp         keygen
//
// Failures: a handler returns Failed(error), which prints the error's text on one line (with
// the option or key to fix where the text leaves that open) and returns the exit code of
// its kind (ExitCodeOf); a command line that does not fit throws UsageError.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/version_file.h"
#include "console/core/console_config.h"

namespace qor::console {
struct FileChange;
struct FilePlan;
}  // namespace qor::console

namespace qor::console::cli {

struct Options {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> values;              // options with a value (last wins)
  std::map<std::string, std::vector<std::string>> lists;  // repeatable options
  std::map<std::string, bool> flags;
  bool Flag(const std::string& name) const { return flags.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
  std::vector<std::string> List(const std::string& name) const;
};

// A command line that does not fit the command (exit status 2, with a pointer to --help).
struct UsageError : Error {
  explicit UsageError(const std::string& text) : Error(ErrorKind::Usage, text) {}
};

// A message for one line of output: each line break, with the blanks around it, becomes
// one blank.
std::string OneLine(const std::string& text);
// The value of option as a number from lo to hi; a usage error otherwise.
int ParseInt(const std::string& option, const std::string& text, int lo, int hi);
// s is one of v.
bool Contains(const std::vector<std::string>& v, const std::string& s);
// Prints value as indented JSON on standard output.
void PrintJson(const nlohmann::ordered_json& value);
// The keys "set" takes, as lines of its help.
std::string SetKeysHelp();

class Cli {
 public:
  explicit Cli(const Options& o) : o_(o) {}
  int Run();

 private:
  std::string StatePath() const;
  std::string Selected() const;
  void Select(const std::string& name) const;
  bool UseApplication();  // chooses the shortcut of --app / select / first
  // Prints the reason (with a hint where one helps) and returns its kind's exit code.
  int Failed(const Error& error) const;
  int Failed(ErrorKind kind, const std::string& text) const { return Failed(Error(kind, text)); }
  std::string WithHint(const std::string& text) const;
  std::string MissingText() const;
  void Info(const std::string& text) const;
  void NeedArgs(size_t n) const;
  // --json given to a command that writes no JSON: a usage error that says where to find it.
  void RefuseJson() const;
  // UseApplication, and its settings complete: kExitOk, else the exit code of why not (the
  // reason printed).
  int UseCompleteApplication();
  // On a terminal asks question and reads y or n; elsewhere, and with --yes, true.
  bool Confirm(const std::string& question) const;
  bool Asks() const;  // a question would be asked: a terminal, no --yes

  int Dispatch();
  // shortcut_cmds.cpp
  int List();
  int Add();
  int Remove();
  int SelectCmd();
  int Show();
  int Set();
  // init_file_cmd.cpp
  int InitFile();
  int Latest();
  void RunFrequency(bool* runAlways, int* days) const;
  // generate_cmd.cpp
  int Generate();
  std::optional<VersionNumber> SetVersionOption() const;
  // The number generate proposes (after the server's latest); the exit code, the reason
  // printed, when the server cannot be asked or the numbers are used up.
  int ProposedNumber(VersionNumber* next) const;
  // --dry-run of generate and upload: the number, the files, what changed on the server.
  int DryRun(const std::string& number, const FilePlan* plan);  // plan: what generate writes; null for upload
  void PrintPlan(FilePlan plan, const std::vector<FileChange>& changes) const;
  int DryRunRefusal(const std::string& number, const std::string& latest);
  // The files the server's latest version shipped (its checksum list names them) that the
  // upload directory no longer holds, as delete list entries.
  int RemovedSinceLatest(std::vector<std::string>* removed);
  // upload_cmd.cpp
  int Upload();
  // workstations_cmd.cpp
  int Report();
  int Uninstall();
  // cli_urgent.cpp
  int Urgent();
  // list_commands.cpp
  int ListCommand();
  // icon_cmd.cpp
  int Icon();
  // versions_cmd.cpp
  int Versions();
  // keygen_cmd.cpp
  int Keygen();

  const Options& o_;
  std::unique_ptr<TConsole> console_;
  std::string configDir_;
};

}  // namespace qor::console::cli
