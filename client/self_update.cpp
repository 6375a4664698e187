// The client's self-update: a hand-over between the old client, its copy in the work
// directory and the new client.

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

bool TUpdate::DownloadMeUpdate() {
  const std::string self = platform::ExeName("QORUpdateC");
  try {
    ftp_->ChangeDir("/");
    ftp_->ChangeDir(latestDir_);
    std::string found;
    std::optional<std::uint64_t> size;
    for (const std::string& line : ftp_->List())
      if (SameText(FileNameOfLine(line), self)) {
        found = FileNameOfLine(line);
        size = FileSizeOfLine(line);
      }
    if (found.empty()) throw Error(self + " not found in ftp.");
    const std::string local = run_.tempDir + self;
    if (platform::FileExists(local)) {
      platform::SetFileAttributes(local, platform::kAttrArchive);
      platform::DeleteFile(local);
    }
    // Checked before the hand-over: the copy is started from here and replaces the client.
    FetchChecked(*ftp_, signed_.get(), found, local, size);
    platform::MarkExecutableIfProgram(local);
    WriteStatusLine("Download file - " + self, true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.DownloadMeUpdate - ") + e.what());
    return false;
  }
}

void TUpdate::StartMEUpdate() {
  const std::string copy = run_.tempDir + platform::ExeName("QORUpdateC");
  const std::string atom = InstanceAtomName(run_.exeDir);
  try {
    if (!platform::FileExists(copy)) throw Error(copy + " File not exists.");
    platform::GlobalAddAtom(atom);
    platform::SleepMs(900);
    while (platform::FindWindowByTitle(kWaitingTitle)) platform::SleepMs(5);
    platform::GlobalDeleteAtom(atom);
    // Without its trailing separator: on Windows a backslash before the closing quote would
    // escape it, and the copy would not recognise the hand-over.
    const std::string command =
        Trim("\"" + copy + "\" -u \"" + platform::ExcludeTrailingDelim(run_.exeDir) + "\" " +
             std::to_string(run_.cfg.serverUpdaterVersion) + " " + run_.commandLine);
    platform::StartOptions options;
    options.newConsole = true;
    if (!platform::StartProcess(command, options).Valid())
      throw Error("ERROR Fail create new process: " + command);
    WriteStatusLine("Running new version from tmp dir...", true, false);
  } catch (const std::exception& e) {
    platform::GlobalDeleteAtom(atom);
    LogError(std::string("TUpdate.StartMEUpdate - ") + e.what());
  }
  throw ProgramExit{false};
}

void TUpdate::CheckMEUpdated() {
  try {
    const std::string appDir = platform::IncludeTrailingDelim(run_.args[1]);
    ReadRunFileName(appDir + kVersionFileName);
    WriteStatusLine("Read executable file name from .ver file...", true, false);
    const std::string source = run_.exeDir + platform::ExeName("QORUpdateC");
    std::string params;
    for (size_t i = 3; i < run_.args.size(); ++i) params += (params.empty() ? "" : " ") + run_.args[i];
    params = Trim(params);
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
    std::string command;
    if (replaced) {
      WriteStatusLine("Copy new version QORUPdateC...", true, false);
      const std::string version = Trim(run_.args.size() > 2 ? run_.args[2] : "");
      // The new client's name on the disk before the version file claims it (otherwise the
      // next start only hands over once more).
      if (platform::FlushDirectory(appDir))
        WriteUpdaterVersion(appDir + kVersionFileName, version);
      else
        LogError("function TUpdate.CheckMEUpdated: Boolean; - cannot write " + destination + " to the disk");
      command = Trim("\"" + destination + "\" " + params);
    } else {
      // The old client stays, and so does its updater version; the application starts now
      // and the next start tries the hand-over again.
      platform::DeleteFile(beside);
      LogError("function TUpdate.CheckMEUpdated: Boolean; - Neprebehol update QORUpdateC. Nemozem zmazat Destination - " +
               destination);
      command = Trim("\"" + RunFilePath(appDir) + "\" " + params);
    }
    platform::StartOptions options;
    options.newConsole = true;
    if (!platform::StartProcess(command, options).Valid())
      throw Error("ERROR Fail create new process: " + command);
    WriteStatusLine(replaced ? "Running new version QORUPdateC..." : "Running updated application - " + command,
                    true, false);
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.StartMEUpdate - ") + e.what());
  }
  WriteStatusLine("Program exit...", false, false);
  throw ProgramExit{true};
}

}  // namespace qor::client
