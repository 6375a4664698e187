/*
 * Implements the "delete" and "otherdir" commands. Cli::ListCommand fills a CommandIo with the
 * arguments and with callbacks for flags, info output and failures. It hands the CommandIo to
 * DeleteCommand or OtherDirCommand, which open TDeleteList or TOtherDirectories on the upload
 * directory and choose the subcommand from io.args[0]. Later words are read from io.args[1]
 * onward. Too few words throw CommandUsageError, and other failures return the exit code from
 * io.failed. kHelp and ListCommandFlags describe the same subcommands and options and are exposed
 * through ListCommandsHelp and ListCommandFlags.
 */
#include "console/cli/list_commands.h"

#include <cstdio>

#include "common/text.h"
#include "console/cli/cli.h"
#include "console/cli/help.h"
#include "console/core/delete_list.h"
#include "console/core/messages.h"
#include "console/core/other_dirs.h"
#include "platform/files.h"

namespace qor::console::cli {
namespace {

const char* kHelp = R"(  delete list               the delete list of the next version (QORDelFile.rif
                            in the upload directory; generate --delete-list
                            publishes it)
  delete add PATH...        add files or folders of the upload directory
                            (relative to it or absolute) to the delete list
      --recursive           a folder with everything below it
      --delete-local        also delete the listed files from the upload
                            directory, so the version does not carry them
  delete remove ENTRY...    remove entries (like \old\report.dll) from the list
  otherdir thread list      the update threads of other directories
                            (QOROFile.upd): GUID, destinations, files
  otherdir thread add       start an update thread and print its GUID
      --windows --system --fonts  the workstation's Windows, system or fonts
                            directory is a destination of the thread
  otherdir thread remove GUID  remove a thread and its staging folder
                            UPLOADDIR/GUID
  otherdir add-file GUID FILE...  files the thread copies to every destination
      --move                move the file into the staging folder at build time
      --no-update-in-use    skip a destination file in use instead of
                            replacing it after the next restart
  otherdir add-destination GUID DIR  a destination directory on the
                            workstations
      --no-create           do not create DIR when it is missing
  otherdir build [--move]   stage every thread's files in UPLOADDIR/GUID
                            (copies; --move moves every file, otherdir undo
                            puts them back)
  otherdir undo [GUID...]   copy the moved files of the threads (all when none
                            is given) back to where they came from
)";

// io.args includes the subcommand words; from is the index of the first required word and min how
// many are needed from there. For example, delete add with (1, 1) needs at least two args.
void NeedArgs(const CommandIo& io, size_t from, size_t min, const std::string& usage) {
  if (io.args.size() < from + min) throw CommandUsageError(usage);
}

// A folder given with its trailing separator keeps it.
std::string Absolute(const std::string& path) {
  // If AbsolutePath returns empty, the path is used as given.
  const std::string abs = platform::AbsolutePath(path);
  if (abs.empty()) return path;
  // "sub/" or "sub\" counts as a folder, so its absolute form gets the trailing delimiter back.
  const bool folder = !path.empty() && (path.back() == '/' || path.back() == platform::PathDelim());
  return folder ? platform::IncludeTrailingDelim(abs) : abs;
}

// One entry per line; an empty list prints nothing and still succeeds.
int DeleteList(TDeleteList& list) {
  for (const auto& e : list.Entries()) std::printf("%s\n", e.c_str());
  return 0;
}

int DeleteAdd(TConsole& console, TDeleteList& list, const CommandIo& io) {
  NeedArgs(io, 1, 1, "delete add takes one or more paths");
  std::vector<std::string> paths;
  for (size_t i = 1; i < io.args.size(); ++i) {
    const std::string& a = io.args[i];
    std::string path = Absolute(a);
    // A path that is not under the upload directory is tried again relative to it. Leading
    // separators are stripped first, so "\old\report.dll" is appended to the upload directory as
    // "old\report.dll".
    if (!StartsWith(path, console.UploadDir())) {  // the list's own form, relative to the upload directory
      std::string rel = platform::NativePath(a);
      while (!rel.empty() && rel[0] == platform::PathDelim()) rel.erase(0, 1);
      path = Absolute(console.UploadDir() + rel);
    }
    // Every path must exist; the first missing one fails the command before anything is added or
    // saved.
    if (!platform::FileExists(path) && !platform::DirectoryExists(path))
      return io.failed(Error(ErrorKind::LocalFile, "delete add: no file or folder " + path));
    paths.push_back(path);
  }
  // The list is saved only after AddChosen accepted every path; --recursive decides whether a
  // folder takes everything below it.
  if (!list.AddChosen(paths, io.flag("--recursive"))) return io.failed(list.LastError().Prefixed("delete add: "));
  if (!list.Save()) return io.failed(Error(ErrorKind::LocalFile, "Cannot write the delete list in " + console.UploadDir()));
  // Local files are deleted only after the list was saved; the count printed is the number
  // DeleteFromUploadDir returns.
  if (io.flag("--delete-local"))
    io.info(std::to_string(list.DeleteFromUploadDir()) + " listed files deleted from " + console.UploadDir());
  io.info(std::to_string(list.Entries().size()) + " entries in the delete list");
  return 0;
}

int ThreadCommand(TOtherDirectories& dirs, const CommandIo& io) {
  const std::string usage = "otherdir thread takes list, add or remove GUID";
  NeedArgs(io, 1, 1, usage);
  // args[0] is "thread", so the thread subcommand is args[1].
  const std::string& sub = io.args[1];
  if (sub == "list") {
    for (const auto& r : dirs.Rows())
      std::printf("%s\t%s\t%s\n", r.guid.c_str(), r.destinations.c_str(), r.files.c_str());
    return 0;
  }
  if (sub == "add") {
    const std::string guid = TOtherDirectories::NewThread();
    // The windows keep a new thread in memory; between commands it lives in the file.
    if (!dirs.SetSystemDirectories(guid, io.flag("--windows"), io.flag("--system"), io.flag("--fonts")))
      return io.failed(dirs.LastError());
    std::printf("%s\n", guid.c_str());
    return 0;
  }
  if (sub == "remove") {
    // The GUID of the thread to remove is args[2].
    NeedArgs(io, 2, 1, "otherdir thread remove takes a GUID");
    if (!dirs.RemoveThread(io.args[2])) return io.failed(dirs.LastError());
    io.info(Messages::Default().Text(kThreadListForm, "msg02"));
    return 0;
  }
  throw CommandUsageError(usage);
}

// Returns 0 when the thread exists, else io.failed's exit code, so callers can test it with "if
// (int rc = ...)" and return rc.
int NeedThread(TOtherDirectories& dirs, const std::string& guid, const CommandIo& io) {
  if (!dirs.HasThread(guid)) return io.failed(Error(ErrorKind::Other, "No update thread " + guid + " (see otherdir thread list)"));
  return 0;
}

int Build(TOtherDirectories& dirs, const CommandIo& io) {
  const Messages& msg = Messages::Default();
  const auto threads = dirs.Threads();
  // Every thread is checked for completeness before any staging is pruned, so one incomplete
  // thread stops the build with nothing changed.
  if (threads.empty()) return io.failed(Error(ErrorKind::Other, msg.Text(kThreadListForm, "msg05")));
  for (const auto& guid : threads)
    if (!dirs.IsComplete(guid)) return io.failed(Error(ErrorKind::Other, msg.Text(kThreadEditorForm, "msg03") + " (thread " + guid + ")"));
  for (const auto& guid : threads) {
    // With --move each file of the thread gets its move flag set and keeps its updateInUse
    // setting.
    dirs.PruneStaging(guid);
    if (!io.flag("--move")) continue;
    const OtherDirThread t = dirs.Thread(guid);
    for (size_t i = 0; i < t.files.size(); ++i)
      if (!dirs.SetFileFlags(guid, i, t.files[i].updateInUse, true)) return io.failed(dirs.LastError());
  }
  const StructureResult r = dirs.Build();
  if (!r.failed.empty()) {
    std::string names;
    // The failed file names are joined, each with a leading space, into one error.
    for (const auto& f : r.failed) names += " " + f;
    return io.failed(Error(ErrorKind::LocalFile, "Cannot stage" + names + " (the files stay where they are)"));
  }
  io.info(msg.Text(kStructureForm, "msg01") + " " + std::to_string(r.staged) + " files staged.");
  return 0;
}

int Undo(TOtherDirectories& dirs, const CommandIo& io) {
  // The GUIDs follow "undo"; with none given every thread is undone, and each GUID is checked
  // before any file is moved back.
  std::vector<std::string> guids(io.args.begin() + 1, io.args.end());
  if (guids.empty()) guids = dirs.Threads();
  for (const auto& g : guids)
    if (int rc = NeedThread(dirs, g, io)) return rc;
  const StructureResult r = dirs.Undo(guids);
  if (!r.failed.empty()) {
    std::string names;
    for (const auto& f : r.failed) names += " " + f;
    return io.failed(Error(ErrorKind::LocalFile, "Cannot put back" + names));
  }
  io.info(Messages::Default().Text(kStructureForm, "msg02") + " " + std::to_string(r.staged) + " files put back.");
  return 0;
}

}  // namespace

const std::vector<std::string>& ListCommandFlags() {
  static const std::vector<std::string> flags = {"--recursive", "--delete-local", "--windows",
                                                 "--system",    "--fonts",        "--move",
                                                 "--no-update-in-use", "--no-create"};
  return flags;
}

const char* ListCommandsHelp() { return kHelp; }

int DeleteCommand(TConsole& console, const CommandIo& io) {
  const std::string usage = "delete takes list, add PATH... or remove ENTRY...";
  // Requiring one word makes io.args[0] valid; the list is loaded before dispatch, so even "delete
  // list" fails when loading fails.
  NeedArgs(io, 0, 1, usage);
  TDeleteList list(console.UploadDir());
  if (!list.Load()) return io.failed(list.LastError());
  const std::string& sub = io.args[0];
  if (sub == "list") return DeleteList(list);
  if (sub == "add") return DeleteAdd(console, list, io);
  if (sub == "remove") {
    NeedArgs(io, 1, 1, "delete remove takes one or more entries");
    // All words after "remove" are passed as entries in one call, then the list is saved.
    if (!list.Remove({io.args.begin() + 1, io.args.end()})) return io.failed(list.LastError());
    if (!list.Save()) return io.failed(Error(ErrorKind::LocalFile, "Cannot write the delete list in " + console.UploadDir()));
    io.info(std::to_string(list.Entries().size()) + " entries in the delete list");
    return 0;
  }
  throw CommandUsageError(usage);
}

int OtherDirCommand(TConsole& console, const CommandIo& io) {
  const std::string usage = "otherdir takes thread, add-file, add-destination, build or undo";
  NeedArgs(io, 0, 1, usage);
  // Only otherdir checks that the upload directory exists before opening it.
  if (!platform::DirectoryExists(console.UploadDir()))
    return io.failed(Error(ErrorKind::LocalFile, "Upload directory " + console.UploadDir() + " does not exist."));
  TOtherDirectories dirs(console.UploadDir());
  const std::string& sub = io.args[0];
  if (sub == "thread") return ThreadCommand(dirs, io);
  if (sub == "build") return Build(dirs, io);
  if (sub == "undo") return Undo(dirs, io);
  if (sub == "add-file") {
    NeedArgs(io, 1, 2, "otherdir add-file takes a GUID and one or more files");
    if (int rc = NeedThread(dirs, io.args[1], io)) return rc;
    // Files start at args[2]; the loop stops at the first missing file or failed add.
    for (size_t i = 2; i < io.args.size(); ++i) {
      const std::string path = Absolute(io.args[i]);
      if (!platform::FileExists(path)) return io.failed(Error(ErrorKind::LocalFile, "otherdir add-file: no file " + path));
      // Update-in-use defaults to on and is turned off only by --no-update-in-use.
      if (!dirs.AddFile(io.args[1], path, !io.flag("--no-update-in-use"), io.flag("--move")))
        return io.failed(dirs.LastError());
    }
    return 0;
  }
  if (sub == "add-destination") {
    NeedArgs(io, 1, 2, "otherdir add-destination takes a GUID and a directory");
    // Exactly three words are accepted: "add-destination", the GUID and one directory.
    if (io.args.size() != 3) throw CommandUsageError("otherdir add-destination takes a GUID and a directory");
    if (int rc = NeedThread(dirs, io.args[1], io)) return rc;
    // Missing DIR is created on the workstations unless --no-create is given.
    if (!dirs.AddDirectory(io.args[1], io.args[2], !io.flag("--no-create"))) return io.failed(dirs.LastError());
    return 0;
  }
  throw CommandUsageError(usage);
}

int Cli::ListCommand() {
  if (!UseApplication()) return Failed(console_->LastError());
  CommandIo io;
  io.args = o_.args;
  // The callbacks capture this, so the CommandIo must not outlive the Cli.
  io.flag = [this](const std::string& name) { return o_.Flag(name); };
  io.info = [this](const std::string& text) { Info(text); };
  io.failed = [this](const Error& error) { return Failed(error); };
  // Every command other than "delete" goes to OtherDirCommand.
  return o_.command == "delete" ? DeleteCommand(*console_, io) : OtherDirCommand(*console_, io);
}

}  // namespace qor::console::cli
