// Every key name of the connect file that the listener uses is spelled in this file only.
#include "listener/listener_cfg.h"

#include <cstdlib>
#include <stdexcept>

#include "common/crypt_pass.h"
#include "common/ini.h"
#include "platform/files.h"

namespace qor::listener {
namespace {
constexpr const char* kSection = "UPDATE-CFG";
}

std::string ConnectFilePath(const std::string& programDir) {
  return platform::IncludeTrailingDelim(programDir) + "UpdateConnect.ini";
}

bool LoadCfg(const std::string& programDir, TCfg& cfg,
             const std::function<void(const std::string&)>& log) {
  try {
    const IniFile ini(ConnectFilePath(programDir));
    cfg.port = static_cast<int>(ini.ReadInteger(kSection, "CfgUpdateNPort", kDefaultListenerPort));
    cfg.LOGSmtpServer = ini.ReadString(kSection, "LOGSmtpServer", "");
    cfg.LOGSmtpPort = static_cast<int>(ini.ReadInteger(kSection, "LOGSmtpPort", 25));
    cfg.LOGSPAMode = ini.ReadBool(kSection, "LOGSPAMode", false);
    cfg.LOGSPALogin = ini.ReadString(kSection, "LOGSPALogin", "");
    cfg.LOGSPAPassword = CryptPass(ini.ReadString(kSection, "LOGSPAPassword", ""));
    cfg.FTPSendLog = ini.ReadString(kSection, "FTPSendLog", "");
    cfg.LOGDeleteAfterSend = ini.ReadBool(kSection, "LOGDeleteAfterSend", true);
    cfg.LOGSendLogToMail = ini.ReadBool(kSection, "LOGSendLogToMail", false);
    cfg.CfgUrgentSeverGUID = ini.ReadString(kSection, "CfgUrgentSeverGUID", "");
    if (cfg.port <= 0 || cfg.port > 65535)
      throw std::runtime_error("CfgUpdateNPort " + std::to_string(cfg.port) +
                               " is no TCP port (1..65535)");
    return true;
  } catch (const std::exception& e) {
    if (log) log(std::string("ERROR: TUpdateNowObject.LoadCfg - ") + e.what());
    return false;
  }
}

LogSettings LogSettingsOf(const TCfg& cfg) {
  LogSettings s;
  s.sendLogToMail = cfg.LOGSendLogToMail;
  s.sendLog = cfg.FTPSendLog;
  s.smtpServer = cfg.LOGSmtpServer;
  s.smtpPort = cfg.LOGSmtpPort;
  s.spaMode = cfg.LOGSPAMode;
  s.spaLogin = cfg.LOGSPALogin;
  s.spaPassword = cfg.LOGSPAPassword;
  s.deleteAfterSend = cfg.LOGDeleteAfterSend;
  return s;
}

bool WriteUrgentFlag(const std::string& programDir, std::string* error) {
  const std::string path = ConnectFilePath(programDir);
  IniFile ini(path);
  // A flag that stands already in a writable file is not written again: a burst of requests
  // costs one write, not one each.
  const unsigned attrs = platform::GetFileAttributes(path);
  if (ini.Loaded() && attrs != platform::kInvalidAttributes && (attrs & platform::kAttrReadOnly) == 0 &&
      ini.ReadString(kSection, "CfgUrgentUpdate", "") == "1")
    return true;
  if (ini.WriteBool(kSection, "CfgUrgentUpdate", true)) return true;
  if (error != nullptr) *error = "Cannot write file \"" + path + "\".";
  return false;
}

std::string BindAddressSetting() {
  const char* value = std::getenv("QOR_URGENT_BIND");
  return value != nullptr ? value : "";
}

}  // namespace qor::listener

namespace qor::listener {

std::string ListenerLogPath(const std::string& programDir) {
  return platform::IncludeTrailingDelim(programDir) + "QORErrorN.log";
}

bool VerifyOwnExecutable() {
  const auto size = platform::FileSize(platform::ExeFilePath());
  return size.has_value() && *size > 0;
}

}  // namespace qor::listener
