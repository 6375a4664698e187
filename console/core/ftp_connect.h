// The FTP protocol trace of the console's FTP clients.
// Failure: none (the trace never breaks a transfer).
// FtpFailureText: an FTP failure put in words for the administrator.
#pragma once

#include <exception>
#include <string>

#include "common/ftp_session.h"
#include "console/core/console_config.h"

namespace qor::console {

// The protocol trace goes to the debug output when the shortcut asks for it (never with SSL,
// whose interceptor takes the trace's place); the password never reaches it.
void AttachDebugTrace(FtpSession& ftp, const TConsole& console);

// What failed and what to do, naming the server and account ("Login refused by 127.0.0.1
// for user payroll: check the user name and password in Settings."); the server's own reply
// stays where it helps. Errors that are not FTP failures keep their text.
std::string FtpFailureText(const std::exception& e, const FtpOptions& server);

}  // namespace qor::console
