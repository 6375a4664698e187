// Connection settings of the current shortcut for the console's FTP clients.
#pragma once

#include "common/ftp_session.h"
#include "console/core/console_config.h"

namespace qor::console {

// Host, port, account, descrambled password, passive mode and SSL of the shortcut.
FtpOptions FtpOptionsOf(const TCfg& cfg);
// The protocol trace goes to the debug output when the shortcut asks for it (never with SSL,
// whose interceptor takes the trace's place); the password never reaches it.
void AttachDebugTrace(FtpSession& ftp, const TConsole& console);

}  // namespace qor::console
