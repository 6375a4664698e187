#include "client/cfg.h"

#include <stdexcept>

#include "common/crypt_pass.h"
#include "common/ini.h"
#include "common/logging.h"
#include "common/status.h"
#include "platform/files.h"

namespace qor::client {
namespace {

void Ok(const char* text) { WriteStatusLine(text, true, false); }

int ReadInt(const IniFile& ini, const char* key, int def) {
  return static_cast<int>(ini.ReadInteger(kCfgSection, key, def));
}

}  // namespace

bool LoadCfg(const std::string& exeDir, TCfg& cfg) {
  const std::string path = exeDir + kConnectFileName;
  if (!platform::FileExists(path)) {
    cfg.valid = false;
    return false;
  }
  try {
    IniFile ini(path);
    if (!ini.Loaded()) throw std::runtime_error("Cannot read file " + path);
    const char* s = kCfgSection;
    cfg.FTPAddress = ini.ReadString(s, "FTPAddress", "");
    Ok("Loading ftp address...");
    cfg.FTPPort = ReadInt(ini, "FTPPort", 21);
    Ok("Loading ftp port...");
    cfg.FTPSendLog = ini.ReadString(s, "FTPSendLog", "");
    Ok("Loading ftp send log...");
    cfg.FTPUserName = ini.ReadString(s, "FTPUserName", "");
    Ok("Loading ftp user name...");
    cfg.FTPPassword = CryptPass(ini.ReadString(s, "FTPPassword", ""));
    Ok("Loading ftp password...");
    cfg.FTPPassiveMode = ini.ReadBool(s, "FTPPassiveMode", false);
    Ok("Loading ftp passive mode...");
    cfg.FTPSSLMode = ini.ReadBool(s, "FTPSSLMode", false);
    Ok("Loading ftp secure access SSL...");
    cfg.FTPTransaction = ini.ReadBool(s, "FTPTransaction", true);
    Ok("Loading ftp transaction settings...");
    cfg.tmpHDD = ini.ReadString(s, "tmpHDD", "");
    Ok("Loading tmp dir settings...");
    cfg.LOGSmtpServer = ini.ReadString(s, "LOGSmtpServer", "");
    Ok("Loading log for SMTP...");
    cfg.LOGSPAMode = ini.ReadBool(s, "LOGSPAMode", false);
    Ok("Loading secure password authentication...");
    cfg.LOGSPALogin = ini.ReadString(s, "LOGSPALogin", "");
    Ok("Loading SPA login...");
    cfg.LOGSPAPassword = CryptPass(ini.ReadString(s, "LOGSPAPassword", ""));
    Ok("Loading SPA password...");
    cfg.LOGSmtpPort = ReadInt(ini, "LOGSmtpPort", 25);
    Ok("Loading SMTP port settings...");
    cfg.LOGDeleteAfterSend = ini.ReadBool(s, "LOGDeleteAfterSend", true);
    Ok("Settings delete log after send to mail...");
    cfg.LOGDebugMode = ini.ReadBool(s, "LOGDebugMode", false);
    Ok("Loading degud mode...");
    cfg.LOGDebugModeDev = ReadInt(ini, "LOGDebugModeDev", 1);
    Ok("Loading debug device output...");
    cfg.LOGSendLogToMail = ini.ReadBool(s, "LOGSendLogToMail", false);
    Ok("Loading urgent use settings...");
    cfg.DontUseUrgentServer = ini.ReadBool(s, "DontUseUrgentServer", false);
    Ok("Loading mail log...");
    cfg.CfgUpdateRunAlways = ini.ReadBool(s, "CfgUpdateRunAlways", true);
    Ok("Loading settings run update always after run application...");
    cfg.CfgUpdateDays = ReadInt(ini, "CfgUpdateDays", 0);
    Ok("Loading settings update day...");
    cfg.CfgDateLastUpdate = ini.ReadDate(s, "CfgDateLastUpdate");
    Ok("Loading settings see ftp in this day...");
    cfg.CfgSeeFtpInThisDayDate = ini.ReadDate(s, "CfgSeeFtpInThisDayDate");
    Ok("Loading settings reboot after update...");
    cfg.CfgRebootAfterUpdate = ini.ReadBool(s, "CfgRebootAfterUpdate", false);
    Ok("Loading settings question to reboot after update...");
    cfg.CfgQueryRebootAfterUpdate = ini.ReadBool(s, "CfgQueryRebootAfterUpdate", false);
    Ok("Loading settings force reboot...");
    cfg.CfgForceRebootAfterUpdate = ini.ReadBool(s, "CfgForceRebootAfterUpdate", false);
    Ok("Loading settings force if hugn reboot...");
    cfg.CfgForceIfHungRebootAfterUpdate = ini.ReadBool(s, "CfgForceIfHungRebootAfterUpdate", false);
    Ok("Loading GUID identificator...");
    cfg.CfgUrgentSeverGUID = ini.ReadString(s, "CfgUrgentSeverGUID", "");
    Ok("Loading IsNotUserDbl settings...");
    cfg.CfgIsNotUserDbl = ini.ReadBool(s, "CfgIsNotUserDbl", false);

    if (cfg.tmpHDD == "AUTO") cfg.tmpHDD.clear();
    cfg.valid = !cfg.FTPAddress.empty() && cfg.FTPPort >= 21 && cfg.FTPPort <= 65535 &&
                !cfg.FTPUserName.empty() && !cfg.FTPPassword.empty();

    cfg.ErrLogSize = ReadInt(ini, "ErrLogSize", 100);
    Ok("Loading settings max error log size...");
    cfg.CfgShowReadmeFileAfterUpdate = ini.ReadString(s, "CfgShowReadmeFileAfterUpdate", "");
    Ok("Loading cofiguration data...");
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.LoadCfg - ") + e.what());
    cfg.valid = false;
    return false;
  }
}

}  // namespace qor::client
