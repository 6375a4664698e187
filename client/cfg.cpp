#include "client/cfg.h"


#include "common/error.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor::client {

namespace {

// The bounds on the server: a value that is no number or out of range is told and replaced
// by the default; the file stays usable.
void CheckConnectBounds(const ConnectFile& file, TCfg& cfg) {
  static const ConnectSettings defaults;
  const ConnectKey* keys[] = {
      &ConnectKeyOf(&ConnectSettings::FTPConnectTimeout), &ConnectKeyOf(&ConnectSettings::FTPGreetingTimeout),
      &ConnectKeyOf(&ConnectSettings::FTPLoginTimeout),   &ConnectKeyOf(&ConnectSettings::FTPStallTimeout),
      &ConnectKeyOf(&ConnectSettings::FTPBusyRetries),    &ConnectKeyOf(&ConnectSettings::FTPRefusedRetries),
      &ConnectKeyOf(&ConnectSettings::FTPBusyRetryDelay),
      &ConnectKeyOf(&ConnectSettings::FTPBusyWaitMax)};
  for (const ConnectKey* key : keys) {
    const std::string text = file.RawValue(key->name);
    if (text.empty()) continue;  // missing or empty: the default, as for every key
    long long value = 0;
    if (ParseInteger(Trim(text), &value) && value >= key->min && value <= key->max) continue;
    int& field = cfg.*std::get<int ConnectSettings::*>(key->field);
    field = defaults.*std::get<int ConnectSettings::*>(key->field);
    std::erase(cfg.outOfRange, std::string(key->name));
    LogError("TUpdate.LoadCfg - The value \"" + text + "\" of " + key->name + " in " + file.Path() +
             " is not a number from " + std::to_string(key->min) + " to " + std::to_string(key->max) +
             "; the default " + std::to_string(field) + " is used. Correct it in the connect file.");
  }
}

}  // namespace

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
    CheckConnectBounds(file, cfg);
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
