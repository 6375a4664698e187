// UpdateQOR-cli commands for the lists a version carries besides its files: the delete list
// ("delete") and the update threads of other directories ("otherdir"). Kept apart from
// main.cpp so the command table there stays short.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "console/core/console_config.h"

namespace qor::console::cli {

// A command line that does not fit the command (exit status 2).
struct CommandUsageError : Error {
  explicit CommandUsageError(const std::string& text) : Error(ErrorKind::Usage, text) {}
};

// What a command gets from the program: its arguments after the command word, the flags,
// and the two ways of reporting.
struct CommandIo {
  std::vector<std::string> args;
  std::function<bool(const std::string&)> flag;
  std::function<void(const std::string&)> info;    // unless --quiet
  std::function<int(const Error&)> failed;         // one line on standard error; its kind's exit status
};

// The current shortcut must be chosen (console.UploadDir() is its upload directory).
int DeleteCommand(TConsole& console, const CommandIo& io);
int OtherDirCommand(TConsole& console, const CommandIo& io);

// The flags these commands take, and their lines for --help.
const std::vector<std::string>& ListCommandFlags();
const char* ListCommandsHelp();

}  // namespace qor::console::cli
