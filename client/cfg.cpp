#include "client/cfg.h"

#include <stdexcept>

#include "common/logging.h"
#include "common/status.h"
#include "platform/files.h"

namespace qor::client {

bool LoadCfg(const std::string& exeDir, TCfg& cfg) {
  const std::string path = ConnectFile::PathIn(exeDir);
  if (!platform::FileExists(path)) {
    cfg.valid = false;
    return false;
  }
  try {
    const ConnectFile file(exeDir);
    if (!file.Loaded()) throw std::runtime_error("Cannot read file " + path);
    static_cast<ConnectSettings&>(cfg) = file.Read();
    // Reading cannot fail once the file is loaded: the status lines follow the table.
    for (const ConnectKey& key : ConnectKeys())
      if (key.status) WriteStatusLine(key.status, true, false);
    // A number that wrapped would read as a plausible value: refuse the file instead.
    for (const std::string& key : cfg.outOfRange)
      LogError("TUpdate.LoadCfg - The value of " + key + " in " + path +
               " is out of range; correct it in the connect file.");
    cfg.valid = cfg.outOfRange.empty() && !cfg.FTPAddress.empty() && cfg.FTPPort >= 21 &&
                cfg.FTPPort <= 65535 && !cfg.FTPUserName.empty() && !cfg.FTPPassword.empty();
    WriteStatusLine("Loading cofiguration data...", true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.LoadCfg - ") + e.what());
    cfg.valid = false;
    return false;
  }
}

}  // namespace qor::client
