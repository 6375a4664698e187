// The FTP protocol trace of the console's FTP clients.
// Failure: none (the trace never breaks a transfer).
#pragma once

#include "common/ftp_session.h"
#include "console/core/console_config.h"

namespace qor::console {

// The protocol trace goes to the debug output when the shortcut asks for it (never with SSL,
// whose interceptor takes the trace's place); the password never reaches it.
void AttachDebugTrace(FtpSession& ftp, const TConsole& console);

}  // namespace qor::console
