// The workstation's connect file UpdateConnect.ini and the client's record of it.
#pragma once

#include <string>

#include "platform/system.h"

namespace qor::client {

inline constexpr const char* kConnectFileName = "UpdateConnect.ini";
inline constexpr const char* kCfgSection = "UPDATE-CFG";

struct TCfg {
  bool valid = false;

  std::string FTPAddress;
  int FTPPort = 21;
  std::string FTPSendLog;
  std::string FTPUserName;
  std::string FTPPassword;  // unscrambled
  bool FTPPassiveMode = false;
  bool FTPSSLMode = false;
  bool FTPTransaction = true;
  std::string tmpHDD;  // empty for "AUTO"
  std::string LOGSmtpServer;
  bool LOGSPAMode = false;
  std::string LOGSPALogin;
  std::string LOGSPAPassword;  // unscrambled
  int LOGSmtpPort = 25;
  bool LOGDeleteAfterSend = true;
  bool LOGDebugMode = false;
  int LOGDebugModeDev = 1;
  bool LOGSendLogToMail = false;
  bool DontUseUrgentServer = false;
  bool CfgUpdateRunAlways = true;
  int CfgUpdateDays = 0;
  platform::DateTime CfgDateLastUpdate = 0;
  platform::DateTime CfgSeeFtpInThisDayDate = 0;
  bool CfgRebootAfterUpdate = false;
  bool CfgQueryRebootAfterUpdate = false;
  bool CfgForceRebootAfterUpdate = false;
  bool CfgForceIfHungRebootAfterUpdate = false;
  std::string CfgUrgentSeverGUID;
  bool CfgIsNotUserDbl = false;
  int ErrLogSize = 100;
  std::string CfgShowReadmeFileAfterUpdate;

  bool urgent = false;            // set by RunUpdateNow
  int serverUpdaterVersion = 0;   // set by HasNewUpdaterVersion
};

// Fills cfg from exeDir + UpdateConnect.ini; false when the file is missing or unreadable.
bool LoadCfg(const std::string& exeDir, TCfg& cfg);

}  // namespace qor::client
