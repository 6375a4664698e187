// Restarting the workstation after an update, as the version's reboot settings ask.
#pragma once

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// Reads CfgRebootAfterUpdate, CfgQueryRebootAfterUpdate, CfgForceRebootAfterUpdate and
// CfgForceIfHungRebootAfterUpdate from u.ConnectFile(). True when a restart was started or the
// user was told to restart by hand; false when none is configured or the user declined.
bool RebootAfterUpdate(TUpdate& u);

}  // namespace qor::client::actions
