// The shortcut commands: list, add, remove, select, show, set.
#include "console/cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "common/connect_file.h"
#include "common/text.h"
#include "console/cli/help.h"
#include "console/core/version_signing.h"
#include "platform/files.h"

namespace qor::console::cli {

namespace {

// The keys the settings dialog edits, in the order it saves them.
std::vector<const ConnectKey*> EditableKeys() {
  // Keeps the keys with a positive shortcutOrder and sorts them by it; keys with order 0 or below
  // are not editable. The pointers refer to the entries ConnectKeys returns.
  std::vector<const ConnectKey*> keys;
  for (const auto& k : ConnectKeys())
    if (k.shortcutOrder > 0) keys.push_back(&k);
  std::sort(keys.begin(), keys.end(),
            [](const ConnectKey* a, const ConnectKey* b) { return a->shortcutOrder < b->shortcutOrder; });
  return keys;
}

std::vector<std::string> EditableKeyNames() {
  std::vector<std::string> names;
  for (const ConnectKey* k : EditableKeys()) names.push_back(k->name);
  return names;
}

}  // namespace

// The keys "set" takes, as lines of its help.
std::string SetKeysHelp() {
  // Wraps the names into lines of at most 78 columns, indent included. Example: with 70 columns of
  // names already on a line, a 5-letter name makes 4 + 70 + 1 + 5 = 80, so it starts a new line.
  // The last line has no trailing newline, and a name longer than 74 still sits alone on its line.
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

// If no shortcut loads, the list still prints, with no "*" and status OK. The stored name is
// compared untrimmed with the current one and printed trimmed.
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

// The new shortcut becomes the remembered one, so later commands use it without --app.
int Cli::Add() {
  NeedArgs(1);
  std::string name;
  if (!console_->AddShortcut(o_.args[0], &name)) return Failed(console_->LastError());
  Select(name);
  Info("Added shortcut " + name + " " + console_->Cfg().CfgUrgentSeverGUID);
  return kExitOk;
}

// With --delete-data, only directories that exist are listed, and one question covers all of them.
// Refusing fails before anything is removed. With none to delete, or without a terminal, there is
// no question.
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
      return Failed(ErrorKind::Other, "Nothing removed.");
  }
  if (!console_->RemoveShortcut(o_.args[0], o_.Flag("--delete-data"))) return Failed(console_->LastError());
  // Forgets the remembered shortcut when it is the one just removed.
  if (SameText(Selected(), Trim(o_.args[0]))) Select("");
  Info("Removed shortcut " + Trim(o_.args[0]));
  return kExitOk;
}

int Cli::SelectCmd() {
  NeedArgs(1);
  // Stores the console's own trimmed name rather than the argument as typed.
  if (!console_->ChooseApplication(o_.args[0])) return Failed(console_->LastError());
  Select(Trim(console_->CurrentApplication()));
  Info("Current shortcut: " + Trim(console_->CurrentApplication()));
  return kExitOk;
}

// Keys with shortcutOrder 0 are skipped. Scrambled values are never printed, only "(set)" or
// "(empty)".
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

// Every KEY=VALUE is checked before anything is saved, so one bad argument throws and leaves the
// settings unchanged. The key is trimmed but the value is not: "KEY = VALUE" stores " VALUE".
int Cli::Set() {
  if (!UseApplication()) return Failed(console_->LastError());
  TCfg v = console_->Cfg();
  if (o_.args.empty() && !o_.Flag("--ftp-password-stdin") && !o_.Flag("--smtp-password-stdin") &&
      !o_.Flag("--workstation-password-stdin"))
    throw UsageError("set needs KEY=VALUE");
  for (const auto& a : o_.args) {
    const auto eq = a.find('=');
    if (eq == std::string::npos) throw UsageError("set takes KEY=VALUE, not " + a);
    const std::string k = Trim(a.substr(0, eq)), s = a.substr(eq + 1);
    const ConnectKey* key = FindConnectKey(k);
    if (!key || key->shortcutOrder <= 0) throw UsageError("unknown setting " + k + DidYouMean(k, EditableKeyNames()));
    // Every user of the machine can read a command line.
    if (key->field == ConnectField(&ConnectSettings::WorkstationPassword))
      throw UsageError("give WorkstationPassword on standard input: set --workstation-password-stdin");
    if (!SetConnectValue(*key, s, v)) {
      if (key->type == KeyType::Integer)
        throw UsageError(k + " must be a number from " + std::to_string(key->min) + " to " +
                         std::to_string(key->max));
      throw UsageError(k + " must be 1 or 0");
    }
  }
  // Each flag reads one line, in the order FTP, SMTP, workstation. Three piped lines therefore
  // fill three passwords in that order. A trailing '\r' is dropped so Windows line ends do not
  // become part of a password.
  auto readLine = [](const char* what) {
    std::string line;
    if (!std::getline(std::cin, line)) throw UsageError("no " + std::string(what) + " on standard input");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  if (o_.Flag("--ftp-password-stdin")) v.FTPPassword = readLine("FTP password");
  if (o_.Flag("--smtp-password-stdin")) v.LOGSPAPassword = readLine("SMTP password");
  if (o_.Flag("--workstation-password-stdin")) v.WorkstationPassword = readLine("workstation password");
  // When saving fails and another shortcut already uses the port, the error names that shortcut.
  if (!console_->SaveCfg(v)) {
    const std::string other = console_->UrgentPortOwner(v.CfgUpdateNPort);
    if (!other.empty())
      return Failed(console_->LastError().Appended(" (CfgUpdateNPort=" + std::to_string(v.CfgUpdateNPort) +
                                                   " is the port of shortcut " + other + ": set another CfgUpdateNPort)"));
    return Failed(console_->LastError());
  }
  Info("Settings of " + Trim(console_->CurrentApplication()) + " saved" +
       (console_->CfgComplete() ? "." : " (not complete yet: " + MissingText() + ")."));
  // A key that cannot sign would otherwise show only at the next generate.
  if (SigningKeySet(*console_))
    if (const Result<SigningKey> key = LoadSigningKey(*console_); !key)
      console_->Notify(Notice::Warning, key.error().text());
  return kExitOk;
}

}  // namespace qor::console::cli
