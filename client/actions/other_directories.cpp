/*
 * Copies files staged under one folder per thread in the application directory into that thread's
 * destination directories and the system directories it ticks, when the installed connect file
 * requests it. A file in use (and marked for it) or one whose copy fails is deferred. BatchText
 * turns the deferred copies and every staged path into a batch file of xcopy, del and rmdir
 * commands, and RegisterBatchFile puts that file under RunOnce so it runs after the next restart.
 * Any thrown error ends the action with a log entry and false.
 */
#include "client/actions/other_directories.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>
#include <vector>

#include "client/actions/not_carried_out.h"
#include "client/update.h"
#include "common/action_files.h"
#include "common/error.h"
#include "common/logging.h"
#include "common/other_dirs_file.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "common/system_info.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace qor::client::actions {
namespace {

// Windows runs each command listed under this machine-wide key once, then removes it.
constexpr const char* kRunOnceKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr int kCsidlFonts = 0x0014;

// One deferred copy, for the batch file that runs after the next restart.
struct TBatFileData {
  // The staged file inside the thread's folder in the application directory.
  std::string source;
  // The full target path; the batch file copies into its directory.
  std::string destination;
};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The thread's destinations: its own, then the ticked system directories.
std::vector<OtherDirDestination> Destinations(const OtherDirThread& t) {
  // Copied so the ticked system directories can be appended; those are added with create false, so
  // they are never made.
  std::vector<OtherDirDestination> dirs = t.directories;
  auto add = [&dirs](bool on, const char* name, const std::string& dir) {
    if (!on) return;
    const std::string text = std::string("Adding system directorie ") + name + "...";
    WriteStatusLine(text);
    dirs.push_back({platform::IncludeTrailingDelim(dir), false});
    WriteStatusLine(text, true);
  };
  add(t.windows, "WINDOWS", GetWindowsDir());
  add(t.system, "SYSTEM", GetSystemDir());
  add(t.fonts, "FONTS", GetSpecialFolderPath(kCsidlFonts));
  return dirs;
}

// The plain file names of the thread; a name that would leave the staging folder is refused.
std::vector<OtherDirFile> PlainFiles(const OtherDirThread& t) {
  std::vector<OtherDirFile> files;
  // Each entry is taken by value so its name can be replaced by the ThreadFileName result without
  // changing the thread.
  for (OtherDirFile f : t.files) {
    const std::string name = ThreadFileName(f.fileName);
    // The name is joined to appDir plus the thread's folder, so a separator or a climbing name
    // would reach outside that folder.
    if (!IsSafeFileName(name)) {
      LogError("TUpdate.UpdateOtherDirectories - file refused, not a plain file name: " + f.fileName);
      continue;
    }
    f.fileName = name;
    files.push_back(f);
  }
  return files;
}

void CopyThread(const std::string& appDir, const OtherDirThread& t, std::vector<TBatFileData>& deferred,
                std::vector<std::string>& sources) {
  WriteStatusLine("Loading file data...");
  WriteStatusLine("Loading file data...", true);
  WriteStatusLine("Parsing file data...");
  const std::vector<OtherDirFile> files = PlainFiles(t);
  WriteStatusLine("Parsing file data...", true);
  WriteStatusLine("Loading directorie data...");
  WriteStatusLine("Loading directorie data...", true);
  WriteStatusLine("Parsing directorie data...");
  WriteStatusLine("Parsing directorie data...", true);
  for (const auto& d : Destinations(t)) {
    const std::string target = platform::NativePath(d.directory);
    WriteStatusLine("Destination dir - " + target);
    // A link (planted where the directory was to be made, or put in its place) would take
    // the copies wherever it points.
    if (platform::IsLink(platform::ExcludeTrailingDelim(target))) {
      LogError("TUpdate.UpdateOtherDirectories - destination refused, it is a link: " + target);
      WriteStatusLine("Destination dir is a link - " + target, false, true);
      continue;
    }
    // Only the thread's own directories can ask to be made.
    if (d.create) {
      platform::ForceDirectories(target);
      WriteStatusLine("Creating dir - " + target, true);
    }
    for (const auto& f : files) {
      // s is the staged copy (appDir + guid + delimiter + name); x is the same name in the
      // destination.
      const std::string s = appDir + t.guid + platform::PathDelim() + f.fileName;
      const std::string x = platform::IncludeTrailingDelim(target) + f.fileName;
      // A file in use is not overwritten now: it waits for the restart only when updateInUse is
      // set, otherwise this destination keeps its old file.
      if (platform::IsFileInUse(x)) {
        if (f.updateInUse) {
          deferred.push_back({s, x});
          WriteStatusLine("File is use - " + x, true);
        } else {
          WriteStatusLine("Skipping file - " + x, true);
        }
      } else {
        WriteStatusLine("Copy file - " + x);
        if (platform::CopyFile(s, x, true)) {
          WriteStatusLine("Success copy file - " + x, true);
        } else {
          // A failed copy is deferred whatever updateInUse says.
          deferred.push_back({s, x});
          WriteStatusLine("Error copy file - " + x, false, true);
        }
      }
      // Every staged source is listed, once for each destination, whether it was copied, deferred
      // or skipped, so the batch file removes the whole staging after the restart.
      sources.push_back(s);
    }
  }
}

// Compares in upper case so the order ignores case, matching the SameText folder check in
// BatchText.
bool LessText(const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); }

// UpdAftRbt.bat: the deferred copies, then the removal of the staged files, their folders
// and the batch file itself.
std::string BatchText(const std::string& appDir, const std::vector<TBatFileData>& deferred,
                      std::vector<std::string> sources) {
  std::string text;
  WriteStatusLine("Write xcopy command...");
  const std::string xcopy = IsWinNT34() ? "xcopy /R /C /I " : "xcopy /Y /R /C /I ";
  // The xcopy lines come first, while the staged sources they copy from still exist.
  for (const auto& d : deferred)
    text += xcopy + Quoted(d.source) + " " + Quoted(platform::ExtractFileDir(d.destination)) + "\r\n";
  // Sorting brings the files of one folder together, which the folder list needs: a folder is
  // added only when it differs from the one just before. For example G\a, H\c, g\b sorts to G\a,
  // g\b, H\c and gives the folders G and H.
  std::stable_sort(sources.begin(), sources.end(), LessText);
  WriteStatusLine("Write del command...");
  std::vector<std::string> folders;
  std::string previous;
  for (const auto& f : sources) {
    text += "del " + Quoted(f) + "\r\n";
    const std::string folder = platform::ExcludeTrailingDelim(platform::ExtractFileDir(f));
    if (!SameText(folder, previous)) folders.push_back(folder);
    previous = folder;
  }
  WriteStatusLine("Write rmdir command...");
  // rmdir without /S removes a folder only when it is empty, which the del lines above bring
  // about.
  for (const auto& folder : folders) text += "rmdir " + Quoted(folder) + "\r\n";
  WriteStatusLine("Write del command for del itself...");
  // The last line deletes the batch file itself.
  text += "del " + Quoted(appDir + kAfterRebootBatchFile) + "\r\n";
  return text;
}

void RegisterBatchFile(const std::string& batchFile, unsigned number) {
  using platform::RegRoot;
  // The key is made when missing; either failure throws, which UpdateOtherDirectories turns into
  // false.
  if (!platform::RegKeyExists(RegRoot::LocalMachine, kRunOnceKey) &&
      !platform::RegCreateKey(RegRoot::LocalMachine, kRunOnceKey))
    throw Error(ErrorKind::LocalFile, "Cannot create the RunOnce key.");
  // On 9x the batch file is started through command /c; otherwise the quoted path alone is the
  // command.
  const std::string data = IsWin9x() ? "start command /c " + Quoted(batchFile) : Quoted(batchFile);
  // The value name is kAfterRebootBatchFile followed by the run's random number, so it almost
  // never matches a value left by an earlier run.
  if (!platform::RegWriteString(RegRoot::LocalMachine, kRunOnceKey,
                                std::string(kAfterRebootBatchFile) + std::to_string(number), data))
    throw Error(ErrorKind::LocalFile, "Cannot write the RunOnce value.");
}

}  // namespace

bool UpdateOtherDirectories(TUpdate& u) {
  try {
    // Seeded from the clock; the number serves only to name the RunOnce value.
    std::mt19937 random(static_cast<unsigned>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    const unsigned number = std::uniform_int_distribution<unsigned>(0, 2147483646u)(random);
    WriteStatusLine("Loading settings for update other dir...", true);
    if (!ActionRequested(u, &ConnectSettings::CfgUpdateOtherDirectorie)) return true;

    const std::string& appDir = u.Run().exeDir;
    // Each thread name read from this file is also a folder in appDir that holds that thread's
    // staged files.
    const OtherDirsFile data(appDir + kOtherDirsFile);
    std::vector<TBatFileData> deferred;
    std::vector<std::string> sources;
    for (const auto& guid : data.Threads()) {
      // The thread name becomes a folder name below appDir, so only a plain name is used.
      if (!IsSafeFileName(guid)) {
        LogError("TUpdate.UpdateOtherDirectories - thread refused, not a plain folder name: " + guid);
        continue;
      }
      CopyThread(appDir, data.Read(guid), deferred, sources);
    }

    WriteStatusLine("Building file for run after reboot...");
    const std::string batchFile = appDir + kAfterRebootBatchFile;
    // The batch file is written and registered even when nothing was deferred, because it still
    // removes the staged files.
    const std::string text = BatchText(appDir, deferred, sources);
    platform::DeleteFile(batchFile);
    if (!platform::WriteFileAtomic(batchFile, text)) throw Error(ErrorKind::LocalFile, "Cannot write " + batchFile);
    WriteStatusLine("Building file for run after reboot.", true);
    RegisterBatchFile(batchFile, number);
    WriteStatusLine("Update other dir success", true);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.UpdateOtherDirectories - ") + e.what());
    return false;
  }
}

}  // namespace qor::client::actions
