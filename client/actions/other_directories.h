// Update of other directories, QOROFile.upd: files of the version copied to directories
// outside the application's, deferred to UpdAftRbt.bat when a destination is in use.
#pragma once

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// Gated by CfgUpdateOtherDirectorie of u.ConnectFile(); the staged files and the list lie in
// u.Run().exeDir. True when the action completed or was not requested.
bool UpdateOtherDirectories(TUpdate& u);

}  // namespace qor::client::actions
