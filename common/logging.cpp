/*
 * Writes the error logs of the console and the client, through TMailLoging and a process-wide
 * LogContext, and of the listeners, through TLog with one timestamped line per entry. Either
 * logger mails its whole log with a header of machine details when the settings ask for it. When
 * the mail settings are incomplete, SendMail writes a further entry with mailing switched off, so
 * WriteLog and SendMail stop calling each other. LogError and LogNote wrap TMailLoging and swallow
 * every exception, and HandleDebugTraceLine routes FTP trace lines under a lock.
 */
#include "common/logging.h"

#include <iostream>
#include <mutex>
#include <memory>

#include "common/error.h"
#include "common/status.h"
#include "common/system_info.h"
#include "common/text.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/ui.h"

namespace qor {

namespace {

constexpr const char* kMailSubject = "UpdateQOR mail log system";
constexpr const char* kMissingSmtp = "Missing smtp configuration.";
constexpr const char* kListenerCaption = "QORUpdateN socket server";

using platform::FileWriter;

// Turns a failed write into an Error, so it reaches the catch in LogError or TLog::WriteLog
// instead of going unnoticed.
void WriteAll(FileWriter& f, const std::string& path, const std::string& bytes) {
  if (!f.Write(bytes)) throw Error(ErrorKind::LocalFile, "Cannot write file \"" + path + "\".");
}

void CloseChecked(FileWriter& f, const std::string& path) {
  if (!f.Close()) throw Error(ErrorKind::LocalFile, "Cannot write file \"" + path + "\".");
}

// A mail needs a server, a login name and a recipient in every case, and a password only when SPA
// mode is on.
bool MailSettingsMissing(const LogSettings& s) {
  return (s.spaMode && s.spaPassword.empty()) || s.spaLogin.empty() || s.smtpServer.empty() ||
         s.sendLog.empty();
}

// When the local IP cannot be found, the mail still goes out with an empty address rather than
// failing.
std::string IpOrEmpty() {
  try {
    return GetLocalIPAddress();
  } catch (const std::exception&) {
    return {};
  }
}

std::string DateTimeNow() { return platform::FormatDateTime(platform::Now()); }

const char* ProgramName(LogProgram p) { return p == LogProgram::Console ? "UpdateQOR" : "QORUpdateC"; }

}  // namespace

LogContext& CurrentLogContext() {
  // One context per process, created on first use; SetLogContext replaces it whole, onEntry
  // included.
  static LogContext context;
  return context;
}

void SetLogContext(const LogContext& context) { CurrentLogContext() = context; }

std::string CurrentLogPath() {
  const LogContext& c = CurrentLogContext();
  if (!c.logPath.empty()) return c.logPath;
  // Without a configured path, the file name is joined to GetExePath(): QORError.log for the
  // console, QORErrorC.log for the client.
  return GetExePath() + (c.program == LogProgram::Console ? kConsoleErrorLogName : kClientErrorLogName);
}

TMailLoging::TMailLoging() = default;

void TMailLoging::WriteLog(const std::string& message) {
  const LogContext& ctx = CurrentLogContext();
  const std::string path = CurrentLogPath();
  // The size is taken before opening, since appending changes it; a missing file or an unknown
  // size counts as 0.
  const std::uint64_t sizeBefore = platform::FileExists(path) ? platform::FileSize(path).value_or(0) : 0;

  FileWriter f;
  // A missing file, or one that cannot be opened for append, is created anew with a three-line
  // heading.
  if (!platform::FileExists(path) || !f.Open(path, FileWriter::Mode::Append)) {
    if (!f.Open(path, FileWriter::Mode::Replace))
      throw Error(ErrorKind::LocalFile, "Cannot create file \"" + path + "\".");
    WriteAll(f, path, std::string("; ") + ProgramName(ctx.program) + " error log\r\n;\r\n\r\n");
  }
  // Measured before this entry, so a log may pass the limit by one entry.
  if (static_cast<unsigned long long>(ctx.settings.errLogSize) * 1024ull < sizeBefore) {
    // The writer is closed before the delete so the file is not held open, and the new file gets
    // no heading. Example: with errLogSize 100 the limit is 102400 bytes; a log of 102401 bytes is
    // deleted and this entry starts the new file.
    f.Close();
    if (!platform::DeleteFile(path)) throw Error(ErrorKind::LocalFile, "Error deleting log file.");
    if (!f.Open(path, FileWriter::Mode::Replace))
      throw Error(ErrorKind::LocalFile, "Cannot create file \"" + path + "\".");
  }
  WriteAll(f, path, "---------- Session created on " + DateTimeNow() + " ----------\r\n\r\n" + message +
                        "\r\n\r\n\r\n");
  CloseChecked(f, path);

  // Only the client echoes the entry to its status line, flagged unless it is a note, and then
  // writes an empty status line.
  if (ctx.program == LogProgram::Client) {
    WriteStatusLine(message, false, !Note);
    WriteStatusLine("", false, false);
  }
  // Notes are never mailed by themselves. For the client, NoMail (set by SendMail before it logs
  // missing settings) stops the mail; the console does not check NoMail.
  if (ctx.settings.sendLogToMail && !Note && (ctx.program != LogProgram::Client || !NoMail)) SendMail();
}

void TMailLoging::SendMail() {
  const LogContext& ctx = CurrentLogContext();
  const bool client = ctx.program == LogProgram::Client;
  try {
    const std::string path = CurrentLogPath();
    // Nothing is sent when the log is gone, for example after an earlier send deleted it.
    if (!platform::FileExists(path)) return;
    const LogSettings& s = ctx.settings;
    if (MailSettingsMissing(s)) {
      if (client) {
        // NoMail is set first, so the WriteLog below does not call SendMail again.
        NoMail = true;
        WriteLog(kMissingSmtp);
      } else {
        // The console reports by message box instead: its WriteLog does not check NoMail, so
        // logging here would lead straight back into SendMail.
        platform::MessageBox("Error", kMissingSmtp, platform::MsgIcon::Error);
      }
      return;
    }
    const auto log = platform::ReadWholeFile(path);
    if (!log) throw Error(ErrorKind::LocalFile, "Cannot open file \"" + path + "\".");
    // The body is the machine details and then the whole log between two timestamped rule lines;
    // only the client adds the operating system and the updated application.
    std::string body = "Computer name: " + GetLocalComputerName() + "\r\n";
    body += "Logged user: " + GetLoggedUserName() + "\r\n";
    body += "IP address: " + IpOrEmpty() + "\r\n";
    if (client) {
      body += "Operating system: " + GetOSName() + "\r\n";
      if (!ctx.updatedApplication.empty())
        body += "Name updated application: " + ctx.updatedApplication + "\r\n";
    }
    body += "----------------------- " + DateTimeNow() + " ----------------\r\n";
    body += *log;
    body += "\r\n";
    body += "----- END LOG ---------- " + DateTimeNow() + " ---------------\r\n";

    const std::string server = s.smtpServer + ":" + std::to_string(s.smtpPort);
    // Sender and recipient are both the administrator's address. The file is deleted only when
    // ThrowIfFailed returns normally.
    SendLogMail(s, s.sendLog, s.sendLog, kMailSubject, body, server).ThrowIfFailed();
    if (s.deleteAfterSend) platform::DeleteFile(path);
  } catch (const std::exception& e) {
    // The log stays and goes out with the next entry; the caller never sees the failure.
    const std::string text = std::string("ERROR: TMailLoging.SendMail ") + e.what();
    if (client) WriteStatusLine(text, false, true);
    else platform::MessageBox("Error", text, platform::MsgIcon::Error);
  }
}

void LogError(const std::string& message) {
  try {
    // onEntry hears of the entry before the file is written, so it is told even when the write
    // then fails.
    if (CurrentLogContext().onEntry) CurrentLogContext().onEntry(message);
    TMailLoging logger;
    logger.WriteLog(message);
  } catch (const std::exception& e) {
    // A failure of the logger goes to standard error and never back to the failure handler that
    // called it.
    std::cerr << "Error log failure: " << e.what() << '\n';
  }
}

void LogNote(const std::string& message) {
  try {
    TMailLoging logger;
    logger.Note = true;
    logger.WriteLog(message);
  } catch (const std::exception& e) {
    std::cerr << "Error log failure: " << e.what() << '\n';
  }
}

TLog::TLog(std::string logPath, std::string exeName, LogSettings settings)
    : logPath_(std::move(logPath)), exeName_(std::move(exeName)), settings_(std::move(settings)) {}

void TLog::WriteLog(const std::string& message) {
  try {
    FileWriter f;
    // Unlike TMailLoging, this log has no heading and no size limit.
    if (!f.Open(logPath_, FileWriter::Mode::Append)) throw Error(ErrorKind::LocalFile, "Cannot open file \"" + logPath_ + "\".");
    WriteAll(f, logPath_, DateTimeNow() + " -> " + message + "\r\n");
    CloseChecked(f, logPath_);
    // Once SendMail sets NoMail for missing settings, it stays set, so this logger mails no later
    // entry either.
    if (!NoMail && settings_.sendLogToMail) SendMail();
  } catch (const std::exception& e) {
    platform::MessageBox(kListenerCaption, std::string("Fatal log error. - ") + e.what(),
                         platform::MsgIcon::Error);
  }
}

void TLog::SendMail() {
  try {
    if (!platform::FileExists(logPath_)) return;
    const LogSettings& s = settings_;
    if (MailSettingsMissing(s)) {
      NoMail = true;
      WriteLog(kMissingSmtp);
      return;
    }
    const auto log = platform::ReadWholeFile(logPath_);
    if (!log) throw Error(ErrorKind::LocalFile, "Cannot open file \"" + logPath_ + "\".");
    const std::string ip = IpOrEmpty();
    const std::string computer = GetLocalComputerName();
    std::vector<std::string> lines = {
        "Computer name: " + computer,
        "Logged user: " + GetLoggedUserName(),
        "IP address: " + ip,
        "Operating system: " + GetOSName(),
        exeName_,
        "----------------------- " + DateTimeNow() + " ----------------",
    };
    // The log is split on LF, the empty piece after the final break is dropped and each trailing
    // CR is removed, so every body line ends in exactly one CR LF.
    std::vector<std::string> logLines = SplitText(*log, '\n');
    if (!logLines.empty() && logLines.back().empty()) logLines.pop_back();
    for (auto& l : logLines) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
    lines.push_back("----- END LOG ---------- " + DateTimeNow() + " ---------------");
    // The empty last line makes the body end with a blank line after the closing rule.
    lines.emplace_back();
    std::string body;
    for (const auto& l : lines) body += l + "\r\n";

    const std::string from = (ip.empty() ? std::string("unknown") : ip) + "@" + computer + "." +
                             kListenerMailDomain;
    // A server without a colon gets port 25; a value with a colon is passed as it stands.
    const std::string server =
        s.smtpServer.find(':') == std::string::npos ? s.smtpServer + ":25" : s.smtpServer;
    // The listeners log in whenever a login name or password is configured.
    LogSettings mail = s;
    mail.spaMode = !s.spaLogin.empty() || !s.spaPassword.empty();
    // The log is deleted only when the send succeeds and deleteAfterSend is set.
    if (SendLogMail(mail, from, s.sendLog, kMailSubject, body, server) && s.deleteAfterSend)
      platform::DeleteFile(logPath_);
  } catch (const std::exception& e) {
    platform::MessageBox(kListenerCaption, std::string("Fatal log error. - ") + e.what(),
                         platform::MsgIcon::Error);
  }
}

void HandleDebugTraceLine(const std::string& line, const LogSettings& settings,
                          const std::string& programDir) {
  // Masking happens before any output, so the PASS argument reaches neither the box nor the file.
  const std::string text = MaskPassword(line);
  // Two connections may trace at once (the client's second one has a thread of its own):
  // one line at a time, never parts of two, and never two writers on the file.
  static std::mutex one;
  std::lock_guard<std::mutex> lock(one);
  // Every value other than 0 and 1 drops the line.
  if (settings.debugModeDev == 0) {
    platform::MessageBox("QORUpdateC", text, platform::MsgIcon::Information);
  } else if (settings.debugModeDev == 1) {
    const std::string path = platform::IncludeTrailingDelim(programDir) + "_QORDebugFile.log";
    FileWriter f;
    if (!f.Open(path, FileWriter::Mode::Append)) return;  // a dropped trace is never an error
    f.Write(text + "\r\n");
  }
}

}  // namespace qor
