// The client's self-update: a hand-over between the old client, its copy in the work
// directory and the new client.

#include <optional>

#include "client/transaction.h"
#include "client/update.h"
#include "common/crc32.h"
#include "common/error.h"
#include "common/ini.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace qor::client {
namespace {

// The new client against the version's checksum list, fetched into dir beside it and removed
// again; a version without a list has nothing to check it against. Throws.
void CheckListedClient(FtpSession& ftp, const std::vector<std::string>& listing, const std::string& dir,
                       const std::string& serverName, const std::string& local) {
  std::optional<std::uint64_t> size;
  const std::optional<std::string> list = ListedName(listing, kCrcListName, &size);
  if (!list) return;
  const std::string path = dir + kCrcListName;
  try {
    ftp.Get(*list, path, size);
    std::vector<std::string> entries;
    if (!LoadCRC32File(dir, entries)) throw Error("cannot read the checksum list " + path);
    Check32DF(dir + serverName, dir, CRC32Index(entries), FileCRC32(local).crc);
  } catch (...) {
    platform::DeleteFile(path);
    throw;
  }
  platform::DeleteFile(path);
}

// Waits for the copy's report (its process id in report). False when it ended without one or
// kept silent for the bound; ended tells which.
bool HandOverReported(platform::Process& copy, const std::string& report, bool* ended) {
  const std::string expected = std::to_string(copy.Id());
  const auto reported = [&] {
    const std::optional<std::string> text = platform::ReadWholeFile(report);
    return text && TrimControls(*text) == expected;
  };
  const long long start = platform::TickCountMs();
  while (!reported()) {
    *ended = copy.Wait(20) == platform::WaitResult::Ended;
    if (*ended) return reported();
    if (platform::TickCountMs() - start >= kHandOverReportMs) return false;
  }
  return true;
}

}  // namespace

bool TUpdate::DownloadMeUpdate() {
  const std::string self = platform::ExeName("QORUpdateC");
  try {
    ftp_->ChangeDir("/");
    ftp_->ChangeDir(latestDir_);
    const std::vector<std::string> listing = ftp_->List();
    std::optional<std::uint64_t> size;
    const std::optional<std::string> found = ListedName(listing, self, &size);
    if (!found) throw Error(self + " not found in ftp.");
    const std::string local = run_.tempDir + self;
    if (platform::FileExists(local)) {
      platform::SetFileAttributes(local, platform::kAttrArchive);
      platform::DeleteFile(local);
    }
    // Checked before the hand-over: the copy is started from here and replaces the client.
    FetchChecked(*ftp_, signed_.get(), *found, local, size);
    if (!signed_) {
      try {
        CheckListedClient(*ftp_, listing, run_.tempDir, *found, local);
      } catch (...) {
        platform::DeleteFile(local);
        throw;
      }
    }
    platform::MarkExecutableIfProgram(local);
    WriteStatusLine("Download file - " + self, true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.DownloadMeUpdate - ") + e.what());
    return false;
  }
}

bool TUpdate::StartMEUpdate() {
  const std::string copy = run_.tempDir + platform::ExeName("QORUpdateC");
  const std::string mark = run_.tempDir + kHandOverMarkName;
  const std::string report = run_.tempDir + kHandOverReportName;
  try {
    if (!platform::FileExists(copy)) throw Error(copy + " File not exists.");
    // From here until the copy starts the new client, another client of this application
    // ends at once (the hand-over starts the application).
    if (!platform::WriteFileAtomic(mark, std::to_string(platform::CurrentProcessId()) + "\n"))
      LogError("TUpdate.StartMEUpdate - cannot write " + mark + "; a client started meanwhile waits for the hand-over");
    if (platform::FileExists(report)) platform::DeleteFile(report);
    // Without its trailing separator: on Windows a backslash before the closing quote would
    // escape it, and the copy would not recognise the hand-over.
    const std::string command =
        Trim(platform::JoinArguments({copy, "-u", platform::ExcludeTrailingDelim(run_.exeDir),
                                      std::to_string(run_.cfg.serverUpdaterVersion)}) +
             " " + run_.commandLine);
    platform::StartOptions options;
    options.newConsole = true;
    platform::Process started = platform::StartProcess(command, options);
    if (!started.Valid()) throw Error("ERROR Fail create new process: " + command);
    bool ended = false;
    if (!HandOverReported(started, report, &ended)) {
      started.Kill();
      started.Wait(5000);
      throw Error("the new QORUpdateC " + copy +
                  (ended ? " ended without taking over"
                         : " did not report back within " + std::to_string(kHandOverReportMs / 1000) + " s") +
                  "; the application starts with this client. Check the QORUpdateC of version " + latestDir_ +
                  " on the server.");
    }
    platform::DeleteFile(report);
    WriteStatusLine("Running new version from tmp dir...", true, false);
    return true;
  } catch (const std::exception& e) {
    if (platform::FileExists(mark)) platform::DeleteFile(mark);
    LogError(std::string("TUpdate.StartMEUpdate - ") + e.what());
    return false;
  }
}

void TUpdate::ReportHandOver() {
  // The mark names this copy from now on: it still stands for the hand-over, and it goes
  // with this process when the process is killed.
  const std::string pid = std::to_string(platform::CurrentProcessId()) + "\n";
  const std::string mark = AppWorkDir(run_.appDir) + kHandOverMarkName;
  if (!platform::WriteFileAtomic(mark, pid)) LogError("TUpdate.CheckMEUpdated - cannot write " + mark);
  if (!platform::WriteFileAtomic(run_.exeDir + kHandOverReportName, pid))
    LogError("TUpdate.CheckMEUpdated - cannot report to the old client in " + run_.exeDir);
}

void TUpdate::CheckMEUpdated() {
  const std::string appDir = run_.appDir;
  const std::vector<std::string> appArgs(run_.args.begin() + std::min<std::size_t>(3, run_.args.size()),
                                         run_.args.end());
  const std::string params = platform::JoinArguments(appArgs);
  try {
    ReadRunFileName(appDir + kVersionFileName);
    WriteStatusLine("Read executable file name from .ver file...", true, false);
    const std::string source = run_.exeDir + platform::ExeName("QORUpdateC");
    const std::string destination = Trim(appDir + platform::ExeName("QORUpdateC"));

    const long long start = platform::TickCountMs();
    while (platform::TickCountMs() - start < 7000) {
      platform::ExclusiveFile f;
      if (!platform::FileExists(destination) || f.Open(destination)) break;
      platform::SleepMs(50);
    }
    // Copied beside (into the application's work directory, where this copy runs), checked,
    // then moved over the old client in one step: the shortcut always finds a client. A
    // client still locked (read-only stands for that here) is not replaced.
    const std::string beside = run_.exeDir + platform::ExeName("QORUpdateC") + ".new";
    platform::DeleteFile(beside);
    const auto sameBytes = [](const FileCrc& a, const FileCrc& b) { return a.crc == b.crc && a.size == b.size; };
    const bool replaced = platform::CopyFile(source, beside, true) &&
                          sameBytes(FileCRC32(beside), FileCRC32(source)) &&
                          (platform::FileExists(destination) ? platform::MoveFileReplacing(beside, destination)
                                                             : platform::RenameFile(beside, destination));
    const std::string version = Trim(run_.args.size() > 2 ? run_.args[2] : "");
    if (replaced) {
      WriteStatusLine("Copy new version QORUPdateC...", true, false);
    } else {
      // The old client stays and installs the version itself (it skips its own executable);
      // the version file's updater version keeps it from handing over again on every start.
      platform::DeleteFile(beside);
      LogError("function TUpdate.CheckMEUpdated: Boolean; - Neprebehol update QORUpdateC. Nemozem zmazat Destination - " +
               destination + " (locked or read-only: the old QORUpdateC stays and installs the version; "
                             "a later version with a new QORUpdateC tries again)");
    }
    // The new client's name on the disk before the version file claims it (otherwise the
    // next start only hands over once more).
    if (!replaced || platform::FlushDirectory(appDir))
      WriteUpdaterVersion(appDir + kVersionFileName, version);
    else
      LogError("function TUpdate.CheckMEUpdated: Boolean; - cannot write " + destination + " to the disk");
    // The client that runs next no longer meets the mark.
    const std::string mark = AppWorkDir(appDir) + kHandOverMarkName;
    if (platform::FileExists(mark)) platform::DeleteFile(mark);
    platform::StartOptions options;
    options.newConsole = true;
    const bool haveClient = platform::FileExists(destination);
    std::string command = Trim(platform::QuoteArgument(haveClient ? destination : RunFilePath(appDir)) + " " + params);
    bool started = platform::StartProcess(command, options).Valid();
    if (!started && haveClient) {
      LogError("TUpdate.StartMEUpdate - ERROR Fail create new process: " + command);
      command = Trim(platform::QuoteArgument(RunFilePath(appDir)) + " " + params);
      started = platform::StartProcess(command, options).Valid();
    }
    if (!started) throw Error("ERROR Fail create new process: " + command);
    WriteStatusLine(!haveClient ? "Running updated application - " + command
                    : replaced  ? "Running new version QORUPdateC..."
                                : "Running QORUpdateC to install the version...",
                    true, false);
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.StartMEUpdate - ") + e.what());
  }
  WriteStatusLine("Program exit...", false, false);
  throw ProgramExit{true};
}

}  // namespace qor::client
