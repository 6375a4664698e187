/*
 * Turns FTP failures into advice for the administrator and hooks the debug protocol trace onto an
 * FtpSession. AttachDebugTrace copies the log settings and program directory into the callback,
 * which then never refers back to the console. FtpFailureText splits the exception text into the
 * operation before ": " and the server reply after it, then picks a message by the FtpError cause.
 * Only the Refused case uses the operation, reworded by WhatWasRefused; Busy, Lost and Refused
 * quote the reply.
 */
#include "console/core/ftp_connect.h"

#include "common/logging.h"

namespace qor::console {

void AttachDebugTrace(FtpSession& ftp, const TConsole& console) {
  const TCfg& cfg = console.Cfg();
  // With debug mode off or SSL mode on, it returns before touching onDebugLine, so any callback
  // already set stays.
  if (!cfg.LOGDebugMode || cfg.FTPSSLMode) return;
  // The settings and directory are captured by value, so the callback does not depend on the
  // console once attached.
  const LogSettings settings = LogSettingsOf(cfg);
  const std::string dir = console.ProgramDir();
  // HandleDebugTraceLine masks the password.
  ftp.onDebugLine = [settings, dir](const std::string& line) { HandleDebugTraceLine(line, settings, dir); };
}

namespace {

// "Put latest: 550 Permission denied." -> operation "Put latest", reply "550 Permission denied."
void SplitOperation(const std::string& text, std::string* operation, std::string* reply) {
  // Splits at the first ": ", so a reply that itself holds ": " stays whole. Without the separator
  // the operation is empty and the whole text is the reply.
  const size_t colon = text.find(": ");
  *operation = colon == std::string::npos ? std::string() : text.substr(0, colon);
  *reply = colon == std::string::npos ? text : text.substr(colon + 2);
}

std::string WhatWasRefused(const std::string& operation) {
  // Matches the operation's leading verb, trailing blank included, and swaps it for a phrase: "Put
  // latest" becomes "storing latest".
  for (const auto& [verb, words] : {std::pair<std::string, std::string>{"Put ", "storing "},
                                    {"Get ", "reading "},
                                    {"Delete ", "deleting "},
                                    {"MakeDir ", "creating the directory "},
                                    {"RemoveDir ", "removing the directory "},
                                    {"Rename ", "renaming "},
                                    {"ChangeDir ", "opening the directory "},
                                    {"List ", "listing "}})
    if (operation.rfind(verb, 0) == 0) return words + operation.substr(verb.size());
  // An unknown verb is returned as it stands. An empty operation reads "a command", so "refused a
  // command (...)" still makes a sentence.
  return operation.empty() ? "a command" : operation;
}

}  // namespace

std::string FtpFailureText(const std::exception& e, const FtpOptions& server) {
  // Only FtpError carries a cause; any other exception keeps its own text.
  const auto* ftp = dynamic_cast<const FtpError*>(&e);
  if (!ftp) return e.what();
  std::string operation, reply;
  SplitOperation(ftp->what(), &operation, &reply);
  const std::string host = server.host;
  const std::string at = host + ":" + std::to_string(server.port);
  switch (ftp->cause()) {
    case FtpError::Cause::Login:
      return "Login refused by " + host + " for user " + server.user +
             ": check the user name and password in Settings.";
    case FtpError::Cause::Unreachable:
      return "No FTP server answers at " + at +
             " (no route to it, or no answer to the connection): check the address and port in Settings and that the " +
             "server runs.";
    case FtpError::Cause::NotListening:
      return "Nothing listens at " + at +
             " (the connection was refused): check the port in Settings and that the FTP server runs.";
    case FtpError::Cause::Busy:
      return "The FTP server at " + at + " is busy (" + reply + "): too many sessions are open; try again in " +
             "a moment, or raise the server's session limits.";
    case FtpError::Cause::UnknownHost:
      return "The server name " + host + " is unknown (it does not resolve): check the FTP address in Settings.";
    case FtpError::Cause::TimedOut:
      return "The FTP server at " + at + " did not answer in time: check that it runs and that no firewall " +
             "holds the connection, then try again.";
    case FtpError::Cause::Certificate:
      return "The certificate of " + host + " is not trusted, so the secure connection was refused: " +
             "install the server's certificate or check the address.";
    case FtpError::Cause::Lost:
      return "The connection to " + at + " was lost (" + reply + "): try again.";
    case FtpError::Cause::Refused:
      // Replies beginning 550 or 553 get the hint about the user's rights there; other refusals
      // show only the reply.
      if (reply.rfind("550", 0) == 0 || reply.rfind("553", 0) == 0)
        return host + " refused " + WhatWasRefused(operation) + " (" + reply + "): check that user " + server.user +
               " may do this there on the server.";
      return host + " refused " + WhatWasRefused(operation) + " (" + reply + ").";
    case FtpError::Cause::Other: break;
  }
  // Cause::Other breaks out of the switch to here and returns the unsplit exception text.
  return ftp->what();
}

}  // namespace qor::console
