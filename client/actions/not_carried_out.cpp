/*
 * Reads an action's request flag, counting a missing installed connect file as no request.
 */
#include "client/actions/not_carried_out.h"

#include "client/update.h"
#include "platform/files.h"

namespace qor::client::actions {

bool ActionRequested(const TUpdate& u, bool ConnectSettings::*flag) {
  return platform::FileExists(u.ConnectFile()) && qor::ConnectFile(u.Run().exeDir).Get(flag);
}

}  // namespace qor::client::actions
