// Error logs: TMailLoging (console and client: five-line blocks, size limit, mailed over
// SMTP) and TLog (listeners: one line per entry), and the FTP debug trace.
// Failure: logging never fails its caller; a log or mail that cannot be written is dropped
// (SendLogMail returns false).
#pragma once

#include <functional>
#include <string>

#include "common/error.h"

namespace qor {

// Settings that drive the loggers, read by the owning program at start.
struct LogSettings {
  long long errLogSize = 100;      // ErrLogSize, KiB
  bool sendLogToMail = false;      // LOGSendLogToMail
  std::string sendLog;             // FTPSendLog: administrator's address
  std::string smtpServer;          // LOGSmtpServer ("host" or, for TLog, "host:port")
  int smtpPort = 25;               // LOGSmtpPort
  bool spaMode = false;            // LOGSPAMode
  bool plainLogin = false;         // LOGSmtpPlainLogin: log in also without TLS
  std::string spaLogin;            // LOGSPALogin
  std::string spaPassword;         // LOGSPAPassword, unscrambled
  bool deleteAfterSend = true;     // LOGDeleteAfterSend
  bool debugMode = false;          // LOGDebugMode
  int debugModeDev = 1;            // LOGDebugModeDev
};

enum class LogProgram { Console, Client };
inline constexpr const char* kConsoleErrorLogName = "QORError.log";
inline constexpr const char* kClientErrorLogName = "QORErrorC.log";

// What a program tells its logger once at start (and updates when its settings load).
struct LogContext {
  LogProgram program = LogProgram::Client;
  std::string logPath;             // full path of QORError.log / QORErrorC.log
  LogSettings settings;
  std::string updatedApplication;  // client: application executable, when known
  // Told every entry LogError writes (the client's last status line names the cause).
  std::function<void(const std::string& message)> onEntry;
};
void SetLogContext(const LogContext& context);
LogContext& CurrentLogContext();
// The context's log path, or the program's default file in the program directory.
std::string CurrentLogPath();

// The one SMTP exchange the loggers need: sends body (already complete) from "from" to "to"
// through serverHostPort ("host:port"), logging in with settings.spaLogin/spaPassword only
// when settings.spaMode is on. The Error (never holding the password) when the mail was not
// delivered. Defined by the mail unit.
Status SendLogMail(const LogSettings& settings, const std::string& from, const std::string& to,
                   const std::string& subject, const std::string& body, const std::string& serverHostPort);

// Mail domain that the listeners append to their sender address (ip@computer.domain).
inline constexpr const char* kListenerMailDomain = "qorupdate.local";

class TMailLoging {
 public:
  TMailLoging();
  bool NoMail = false;
  // The entry reports no failure (a note for the administrator): the client shows it as a
  // plain status line, and it is not mailed by itself (it goes with the next mailed log).
  bool Note = false;
  // Appends one entry block; throws Error("Error deleting log file.") when an
  // over-long log cannot be deleted. Mails the log when configured.
  void WriteLog(const std::string& message);
  // Mails the log; a failed send leaves the log in place and is reported, never thrown.
  void SendMail();
};

// Writes one entry through a fresh TMailLoging, as every failure handler does; never throws.
void LogError(const std::string& message);
// The same for a note (TMailLoging::Note); LogContext::onEntry is not told.
void LogNote(const std::string& message);

class TLog {
 public:
  // logPath: QORErrorN.log; exeName: "QORUpdateNsvr.exe" or "QORUpdateN.exe" (mail body).
  TLog(std::string logPath, std::string exeName, LogSettings settings);
  bool NoMail = false;
  void WriteLog(const std::string& message);  // never throws
  void SendMail();
  LogSettings& Settings() { return settings_; }

 private:
  std::string logPath_;
  std::string exeName_;
  LogSettings settings_;
};

// The start of each trace line of the client's second FTP connection.
inline constexpr const char* kSecondConnectionTraceMark = "[second] ";

// Handles one FTP debug-trace line by LOGDebugModeDev: 0 message box, 1 the file
// "_QORDebugFile.log" in the program directory, others nowhere. The caller attaches it only
// in debug mode. The argument of a PASS command never reaches the box or the file. Safe to
// call from several threads: their lines never interleave.
void HandleDebugTraceLine(const std::string& line, const LogSettings& settings,
                          const std::string& programDir);

}  // namespace qor
