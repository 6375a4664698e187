// The listener's configuration record TCfg, filled from UPDATE-CFG of UpdateConnect.ini in
// the listener's own directory, and the one key the listener writes, CfgUrgentUpdate.
#pragma once

#include <functional>
#include <string>

#include "common/error.h"
#include "common/logging.h"

namespace qor::listener {

inline constexpr int kDefaultListenerPort = 21;  // a connect file without CfgUpdateNPort

struct TCfg {
  int port = kDefaultListenerPort;  // CfgUpdateNPort
  std::string CfgUrgentSeverGUID;   // as read, untrimmed
  // LOGSmtpServer (the listeners' server may carry ":port"), LOGSmtpPort (read, not used),
  // LOGSPAMode, LOGSPALogin, LOGSPAPassword (unscrambled), FTPSendLog, LOGDeleteAfterSend,
  // LOGSendLogToMail: what the listener's TLog works with.
  LogSettings log;
};

// Connect file of a program directory (with or without trailing separator).
std::string ConnectFilePath(const std::string& programDir);

// Reads the keys into cfg. An error while reading goes to log as
// "ERROR: TUpdateNowObject.LoadCfg - " + message and leaves the fields not yet read as they
// were; returns false then.
bool LoadCfg(const std::string& programDir, TCfg& cfg,
             const std::function<void(const std::string&)>& log);

// Sets CfgUrgentUpdate=1 in the connect file; the Error when it cannot be written.
Status WriteUrgentFlag(const std::string& programDir);

// The address the listener binds both its sockets to: QOR_URGENT_BIND of the environment
// (several listeners on one machine each take their own address); empty = every address.
std::string BindAddressSetting();

}  // namespace qor::listener

namespace qor::listener {

// The listener's error log, QORErrorN.log in its program directory.
std::string ListenerLogPath(const std::string& programDir);

// The check a host makes of its own executable before it listens: the file it runs from is
// there, readable and not empty (a half-replaced program must not serve).
bool VerifyOwnExecutable();

}  // namespace qor::listener
