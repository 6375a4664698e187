#include "client/actions/reboot.h"

#include "client/actions/not_carried_out.h"

namespace qor::client::actions {

bool RebootAfterUpdate(TUpdate& u) {
  // Without a restart the application starts, as when none is configured.
  if (ActionRequested(u, &ConnectSettings::CfgRebootAfterUpdate)) NotCarriedOut("RebootAfterUpdate");
  return false;
}

}  // namespace qor::client::actions
