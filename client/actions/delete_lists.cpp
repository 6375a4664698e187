#include "client/actions/delete_lists.h"

#include "client/actions/not_carried_out.h"

namespace qor::client::actions {

bool DeleteFileFromApplication(TUpdate& u) {
  if (ActionRequested(u, &ConnectSettings::CfgDeleteFileFromApplication)) NotCarriedOut("DeleteFileFromApplication");
  return true;
}

bool DeleteAllDataBeforeUpdate(TUpdate&, bool) {
  // The version then installs over the existing files.
  NotCarriedOut("DeleteAllDataBeforeUpdate");
  return true;
}

}  // namespace qor::client::actions
