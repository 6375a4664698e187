#include "console/core/ftp_connect.h"

#include "common/logging.h"

namespace qor::console {

void AttachDebugTrace(FtpSession& ftp, const TConsole& console) {
  const TCfg& cfg = console.Cfg();
  if (!cfg.LOGDebugMode || cfg.FTPSSLMode) return;
  const LogSettings settings = LogSettingsOf(cfg);
  const std::string dir = console.ProgramDir();
  // HandleDebugTraceLine masks the password.
  ftp.onDebugLine = [settings, dir](const std::string& line) { HandleDebugTraceLine(line, settings, dir); };
}

}  // namespace qor::console
