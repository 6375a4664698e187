#include "console/core/ftp_connect.h"

#include "common/logging.h"
#include "common/text.h"

namespace qor::console {

FtpOptions FtpOptionsOf(const TCfg& cfg) {
  FtpOptions o;
  o.host = cfg.FTPAddress;
  o.port = cfg.FTPPort;
  o.user = cfg.FTPUserName;
  o.password = cfg.FTPPassword;
  o.passive = cfg.FTPPassiveMode;
  o.tls = cfg.FTPSSLMode;
  return o;
}

void AttachDebugTrace(FtpSession& ftp, const TConsole& console) {
  const TCfg& cfg = console.Cfg();
  if (!cfg.LOGDebugMode || cfg.FTPSSLMode) return;
  LogSettings settings;
  settings.debugMode = true;
  settings.debugModeDev = cfg.LOGDebugModeDev;
  const std::string dir = console.ProgramDir();
  ftp.onDebugLine = [settings, dir](const std::string& line) {
    const auto at = UpperCase(line).find("PASS ");
    HandleDebugTraceLine(at == std::string::npos ? line : line.substr(0, at) + "PASS ****", settings, dir);
  };
}

}  // namespace qor::console
