#include "client/actions/shortcuts.h"

#include "client/actions/not_carried_out.h"

namespace qor::client::actions {

bool CreateIconToLocalComputer(TUpdate& u) {
  if (ActionRequested(u, &ConnectSettings::CfgCreateIconToLocalComputer)) NotCarriedOut("CreateIconToLocalComputer");
  return true;
}

bool UninstallIcon(TUpdate&) {
  NotCarriedOut("UninstallIcon");
  return false;
}

bool CreateShellLink(const std::string&, const std::string&, ShortcutPosition, std::string&, int,
                     const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&) {
  NotCarriedOut("CreateShellLink");
  return false;
}

}  // namespace qor::client::actions
