// The client's record of its connect file UpdateConnect.ini and LoadCfg, which fills it.
// Failure: LoadCfg logs and returns false.
#pragma once

#include <string>

#include "common/connect_file.h"

namespace qor::client {

struct TCfg : ConnectSettings {
  bool valid = false;             // the connection settings are complete
  bool urgent = false;            // set by RunUpdateNow
  int serverUpdaterVersion = 0;   // set by HasNewUpdaterVersion
};

// Fills cfg from exeDir + UpdateConnect.ini; false when the file is missing or unreadable.
bool LoadCfg(const std::string& exeDir, TCfg& cfg);
// Why the valid flag is false, naming the keys to fix ("FTPAddress is empty; ..."); "" when
// it is true.
std::string IncompleteKeys(const TCfg& cfg);

}  // namespace qor::client
