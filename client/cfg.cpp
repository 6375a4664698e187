#include "client/cfg.h"


#include "common/error.h"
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
    if (!file.Loaded()) throw Error(ErrorKind::LocalFile, "Cannot read file " + path);
    static_cast<ConnectSettings&>(cfg) = file.Read();
    // Reading cannot fail once the file is loaded: the status lines follow the table.
    for (const ConnectKey& key : ConnectKeys())
      if (key.status) WriteStatusLine(key.status, true, false);
    // A number that wrapped would read as a plausible value: refuse the file instead.
    for (const std::string& key : cfg.outOfRange)
      LogError("TUpdate.LoadCfg - The value of " + key + " in " + path +
               " is out of range; correct it in the connect file.");
    cfg.valid = IncompleteKeys(cfg).empty();
    WriteStatusLine("Loading cofiguration data...", true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.LoadCfg - ") + e.what());
    cfg.valid = false;
    return false;
  }
}

std::string IncompleteKeys(const TCfg& cfg) {
  std::string missing;
  auto add = [&missing](const std::string& what) { missing += (missing.empty() ? "" : "; ") + what; };
  for (const std::string& key : cfg.outOfRange) add(key + " is out of range");
  if (cfg.FTPAddress.empty()) add("FTPAddress is empty");
  if (cfg.FTPPort < 21 || cfg.FTPPort > 65535) add("FTPPort " + std::to_string(cfg.FTPPort) + " is outside 21..65535");
  if (cfg.FTPUserName.empty()) add("FTPUserName is empty");
  if (cfg.FTPPassword.empty()) add("FTPPassword is empty");
  return missing;
}

}  // namespace qor::client
