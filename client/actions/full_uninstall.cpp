#include "client/actions/full_uninstall.h"

#include "client/actions/not_carried_out.h"
#include "client/client_run.h"

namespace qor::client::actions {

bool IsFullUninstallRequested(TUpdate& u) {
  // Until the uninstall exists, an ordered one is reported and the normal actions run.
  if (ActionRequested(u, &ConnectSettings::CfgFullUnistall)) NotCarriedOut("FullUninstall");
  return false;
}

void FullUninstall(TUpdate&) {
  NotCarriedOut("FullUninstall");
  throw ProgramExit{true};
}

}  // namespace qor::client::actions
