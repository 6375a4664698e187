/*
 * Reads and writes the listener's keys in the connect file of a program directory, and builds the
 * paths and the environment setting that the hosts start from. LoadCfg turns every failure,
 * including a port out of range, into one logged line and false. WriteUrgentFlag reports failure
 * as a Status instead of throwing. The other functions are single lookups.
 */
#include "listener/listener_cfg.h"

#include <cstdlib>

#include "common/connect_file.h"
#include "common/error.h"
#include "platform/files.h"

namespace qor::listener {

std::string ConnectFilePath(const std::string& programDir) { return ConnectFile::PathIn(programDir); }

bool LoadCfg(const std::string& programDir, TCfg& cfg,
             const std::function<void(const std::string&)>& log) {
  try {
    // Constructing and reading may throw; the catch below turns any std::exception into the log
    // line.
    ConnectFile file(programDir);
    const ConnectSettings s = file.Read();
    // The listener's own default: a connect file without the key listens on 21.
    const bool portGiven =
        file.Ini().ValueExists(kConnectSection, ConnectKeyOf(&ConnectSettings::CfgUpdateNPort).name);
    cfg.port = portGiven ? s.CfgUpdateNPort : kDefaultListenerPort;
    cfg.CfgUrgentSeverGUID = s.CfgUrgentSeverGUID;
    cfg.log = LogSettingsOf(s);
    // The check comes after cfg is filled: with CfgUpdateNPort=70000, cfg.port already holds 70000
    // when this throws, and the caller gets false.
    if (cfg.port <= 0 || cfg.port > 65535)
      throw Error("CfgUpdateNPort " + std::to_string(cfg.port) + " is no TCP port (1..65535)");
    return true;
  } catch (const std::exception& e) {
    if (log) log(std::string("ERROR: TUpdateNowObject.LoadCfg - ") + e.what());
    return false;
  }
}

Status WriteUrgentFlag(const std::string& programDir) {
  ConnectFile file(programDir);
  // A flag that stands already in a writable file is not written again: a burst of requests
  // costs one write, not one each.
  const unsigned attrs = platform::GetFileAttributes(file.Path());
  // The write is skipped only when all four hold: the file loaded, its attributes could be read,
  // it is not read-only, and the flag is already true. A read-only file therefore goes on to Set,
  // whose result decides.
  if (file.Loaded() && attrs != platform::kInvalidAttributes && (attrs & platform::kAttrReadOnly) == 0 &&
      file.Get(&ConnectSettings::CfgUrgentUpdate))
    return Status::Ok();
  if (file.Set(&ConnectSettings::CfgUrgentUpdate, true)) return Status::Ok();
  return Error(ErrorKind::LocalFile, "Cannot write file \"" + file.Path() + "\".");
}

std::string BindAddressSetting() {
  // An unset variable gives an empty string, which the listener core takes as binding to every
  // IPv4 address.
  const char* value = std::getenv("QOR_URGENT_BIND");
  return value != nullptr ? value : "";
}

std::string ListenerLogPath(const std::string& programDir) {
  return platform::IncludeTrailingDelim(programDir) + "QORErrorN.log";
}

bool VerifyOwnExecutable() {
  // Only the size is checked: a size that cannot be read, or zero bytes, fails.
  const auto size = platform::FileSize(platform::ExeFilePath());
  return size.has_value() && *size > 0;
}

}  // namespace qor::listener
