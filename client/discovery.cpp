// Discovery: whether to look at the server in this run, the FTP connection, the latest
// directory and whether it holds a newer version or a newer client.

#include "client/update.h"
#include "client/connect_retry.h"
#include "common/connect_file.h"
#include "common/error.h"
#include "common/ini.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/ui.h"

namespace qor::client {

std::string TUpdate::UnwritableAppDir() {
  // Without write access every executable looks held open (it cannot be opened for
  // writing): asked first, so that the user is not told to close an application.
  if (platform::DirectoryWritable(run_.exeDir)) return {};
  const std::string user = platform::UserName();
  const std::string why = "The application directory " + platform::ExcludeTrailingDelim(run_.exeDir) +
                          " is not writable for the user " + (user.empty() ? "of this run" : user) +
                          ": no version can be installed; give this user write access to it (see the administrator's guide)";
  LogError("TUpdate.IsNotUpdatedAppRuning - " + why);
  return why;
}

bool TUpdate::RunUpdateNow() {
  run_.cfg.urgent = false;
  try {
    const TCfg& c = run_.cfg;
    if (c.CfgUpdateRunAlways) return true;
    qor::ConnectFile file(run_.exeDir);
    if (file.Get(&ConnectSettings::CfgUrgentUpdate)) {
      run_.cfg.urgent = true;
      return true;
    }
    const platform::DateTime now = platform::Now();
    const platform::DateTime today = platform::Today();
    // Not written yet: a start that meets a busy or dead server has not looked, and the
    // next start of the day must be free to.
    if (!(now - c.CfgDateLastUpdate < c.CfgUpdateDays) &&
        static_cast<long long>(c.CfgSeeFtpInThisDayDate) != static_cast<long long>(today)) {
      daysLookPending_ = true;
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.RunUpdateNow - ") + e.what());
    return false;
  }
}

bool TUpdate::IsNotUpdatedAppRuning() {
  const std::string& p = appPath_;
  const std::string m =
      "Prosím zavrite všetky stávajúce aplikácie " + p + " je potrebné" + "\r" +
      "vykonať update. V programe sa pravdepodobne nachádzajú kritické chyby. Po zatvorení "
      "všetkých" + "\r" + p +
      " je potrebné aplikáciu znovu iba raz spustiť, aby sa zahájil update." + "\r" +
      "Pokiaľ máte nainštalované Windows XP a používate prepínanie užívateľov je možné že "
      "program" + p + "\r" +
      "je ešte spustený aj pod iným užívaťeľským profilom. Preto je potrebné uzatvoriť "
      "aplikáciu aj pod týmto profilom(profilmi).";
  // A new installation has no executable yet: nothing can be running.
  const bool running = platform::IsFileInUse(p);
  WriteStatusLine("Test if update application is running...", true, false);
  if (!running) return true;
  try {
    qor::ConnectFile file(run_.exeDir);
    if (run_.cfg.urgent) {
      file.Set(&ConnectSettings::CfgUrgentUpdate, true);
      platform::MessageBox("QORUpdateC updater message.", m, platform::MsgIcon::Warning);
    }
    file.Set(&ConnectSettings::CfgSeeFtpInThisDayDate, platform::Today() - 1);
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.IsNotUpdatedAppRuning - ") + e.what());
  }
  platform::MessageBox("QORUpdateC updater message.", m, platform::MsgIcon::Warning);
  return false;
}

bool TUpdate::Connect() {
  if (ftp_ && ftp_->Connected()) return true;
  // The run asks twice (computer record, then discovery); a server that refused or stayed
  // silent the first time would only delay the application's start once more.
  if (!connectRetryable_) {
    LogError("TUpdate.Create - " + connectError_ + " (not tried again in this run)");
    return false;
  }
  try {
    WriteStatusLine("Create ANTIFREEZE object...", true, false);
    WriteStatusLine("Create FTP LOG object...", true, false);
    ftp_ = std::make_unique<FtpSession>();
    ftp_->onTransferStart = [this] { screen_.TransferStart(); };
    ftp_->onWork = [this](std::uint64_t bytes) { screen_.TransferWork(bytes); };
    ftp_->onTransferEnd = [this] { screen_.TransferEnd(); };
    if (run_.cfg.LOGDebugMode) {
      const std::string dir = run_.exeDir;
      ftp_->onDebugLine = [dir](const std::string& line) {
        HandleDebugTraceLine(line, CurrentLogContext().settings, dir);
      };
    }
    WriteStatusLine("Create FTP object...", true, false);
    // The server's certificate is checked against the trust store, or against the CA file
    // the connect file names; only an explicit setting turns the check off.
    const ConnectBounds bounds = ConnectBoundsOf(run_.cfg);
    FtpOptions o = FtpOptionsOf(run_.cfg, run_.exeDir);
    o.connectTimeoutSec = bounds.connectSec;
    o.greetingTimeoutSec = bounds.greetingSec;
    o.loginTimeoutSec = bounds.loginSec;
    o.responseTimeoutSec = bounds.stallSec;
    o.lowSpeedTimeSec = bounds.stallSec;
    ftpOptions_ = o;
    ConnectUnlessBusy(o, bounds);
    WriteStatusLine("Connected to ftp server...", true, false);
    return true;
  } catch (const FtpError& e) {
    connectError_ = e.what();
    connectRetryable_ = e.Retryable() && !busyGaveUp_;
    LogError(std::string("TUpdate.Create - ") + e.what());
    return false;
  } catch (const std::exception& e) {
    connectError_ = e.what();
    LogError(std::string("TUpdate.Create - ") + e.what());
    return false;
  }
}

namespace {

// What a server at its limit answers: 421, a connection it closes or resets while greeting,
// a full queue that refuses (Windows servers). Nothing answered at all, a silent server, a
// refused login are no rush: waiting would only hold the application back.
bool IsBusyAnswer(const FtpError& e) {
  return e.cause() == FtpError::Cause::Busy || e.cause() == FtpError::Cause::NotListening ||
         e.cause() == FtpError::Cause::Lost;
}

}  // namespace

void TUpdate::ConnectUnlessBusy(const FtpOptions& options, const ConnectBounds& bounds) {
  // The bounds hold for the whole run, whichever of its connects meets the busy server.
  if (!busyDelay_) busyDelay_.emplace(bounds.busyRetryDelayMs, ProcessSeed());
  for (;;) {
    const long long triedAtMs = platform::TickCountMs();
    try {
      ftp_->Connect(options);
      return;
    } catch (const FtpError& e) {
      if (!IsBusyAnswer(e)) throw;
      if (busySinceMs_ == 0) busySinceMs_ = triedAtMs;
      const int delayMs = busyDelay_->NextMs();
      const long long spentMs = platform::TickCountMs() - busySinceMs_;
      const bool refused = e.cause() == FtpError::Cause::NotListening;
      if (busyRetries_ >= bounds.busyRetries || (refused && refusedRetries_ >= bounds.refusedRetries) ||
          spentMs + delayMs > 1000LL * bounds.busyWaitMaxSec) {
        busyGaveUp_ = true;
        const int tries = busyRetries_ + 1;
        throw FtpError(std::string(e.what()) + " (tried " + (tries == 1 ? std::string("once") : std::to_string(tries) + " times") +
                           " in " + std::to_string((spentMs + 500) / 1000) +
                           " s; the application starts without the update, the next start tries again)",
                       e.cause());
      }
      ++busyRetries_;
      if (refused) ++refusedRetries_;
      LogNote("TUpdate.Create - Retry " + std::to_string(busyRetries_) + " of " + std::to_string(bounds.busyRetries) +
              " in " + std::to_string(delayMs) + " ms: " + e.what());
      platform::SleepMs(delayMs);
    }
  }
}

bool TUpdate::GetFTPLastestDir() {
  try {
    const std::string local = run_.tempDir + kLatestFileName;
    if (platform::FileExists(local)) platform::DeleteFile(local);
    ftp_->ChangeDir("/");
    ftp_->Get(kLatestFileName, local);
    WriteStatusLine("Download file - latest", true, false);
    latestDir_ = ReadLatestDir(local);
    WriteStatusLine("", false, false);
    WriteStatusLine("Download latest file and detect latest dir...", true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.GetFTPLastestDir - ") + e.what());
    return false;
  }
}

bool TUpdate::HasNewVersion() {
  try {
    // An empty DIR would make the server root the version.
    if (Trim(latestDir_).empty())
      throw Error("The latest file names no version directory (its DIR is empty).");
    ftp_->ChangeDir("/");
    ftp_->ChangeDir(latestDir_);
    bool found = false;
    bool newer = false;
    latestListing_ = ftp_->List();
    for (const std::string& line : latestListing_) {
      if (IsDirectoryLine(line)) continue;
      const std::string name = FileNameOfLine(line);
      if (!SameText(name, kVersionFileName)) continue;
      const std::string local = run_.tempDir + kVersionFileName;
      if (platform::FileExists(local)) platform::DeleteFile(local);
      ftp_->Get(name, local, FileSizeOfLine(line));
      WriteStatusLine("Download file - " + name, true, false);
      newer = IsNewerVersion(local, run_.exeDir + kVersionFileName);
      serverVersion_ = ReadVersionNumber(local).Text();
      serverVersionFile_ = name;
      found = true;
      break;
    }
    if (found) RecordDaysLook();
    WriteStatusLine("", false, false);
    WriteStatusLine("Download .ver file and detect new update version...", true, false);
    return found && newer;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.HasNewVersion - ") + e.what());
    return false;
  }
}

void TUpdate::RecordDaysLook() {
  if (!daysLookPending_) return;
  daysLookPending_ = false;
  const platform::DateTime today = platform::Today();
  try {
    if (!qor::ConnectFile(run_.exeDir).Set(&ConnectSettings::CfgSeeFtpInThisDayDate, today))
      throw Error(ErrorKind::LocalFile, "Cannot write " + ConnectFile());
    run_.cfg.CfgSeeFtpInThisDayDate = today;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.RunUpdateNow - ") + e.what() + " (the next start looks at the server again)");
  }
}

std::optional<std::uint64_t> TUpdate::LatestDirSize(const std::string& name) const {
  for (const std::string& line : latestListing_)
    if (!IsDirectoryLine(line) && FileNameOfLine(line) == name) return FileSizeOfLine(line);
  return std::nullopt;
}

bool TUpdate::HasNewUpdaterVersion() {
  try {
    run_.cfg.serverUpdaterVersion = ReadUpdaterVersion(run_.tempDir + kVersionFileName);
    const int local = ReadUpdaterVersion(run_.exeDir + kVersionFileName);
    if (run_.cfg.serverUpdaterVersion > local) {
      qor::ConnectFile(run_.exeDir).Set(&ConnectSettings::CfgSeeFtpInThisDayDate, 0);
      WriteStatusLine("Has new QORUpdateC update...", true, false);
      return true;
    }
    WriteStatusLine("No new QORUpdateC update...", true, false);
    return false;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.HasNewUpdaterVersion - ") + e.what());
    return false;
  }
}

}  // namespace qor::client
