#include "client/actions/registry_import.h"

#include "client/actions/not_carried_out.h"

namespace qor::client::actions {

bool RegistryKeyImporter(TUpdate& u) {
  if (ActionRequested(u, &ConnectSettings::CfgRegistryKeyImporter)) NotCarriedOut("RegistryKeyImporter");
  return true;
}

}  // namespace qor::client::actions
