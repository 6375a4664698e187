#include "client/actions/com_registration.h"

#include "client/actions/not_carried_out.h"

namespace qor::client::actions {

bool OcxDllRegistrator(TUpdate& u) {
  if (ActionRequested(u, &ConnectSettings::CfgOcxDllRegistrator)) NotCarriedOut("OcxDllRegistrator");
  return true;
}

}  // namespace qor::client::actions
