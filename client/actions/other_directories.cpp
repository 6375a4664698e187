#include "client/actions/other_directories.h"

#include "client/actions/not_carried_out.h"

namespace qor::client::actions {

bool UpdateOtherDirectories(TUpdate& u) {
  if (ActionRequested(u, &ConnectSettings::CfgUpdateOtherDirectorie)) NotCarriedOut("UpdateOtherDirectories");
  return true;
}

}  // namespace qor::client::actions
