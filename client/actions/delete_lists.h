// Deleting files of the application: the delete list QORDelFile.rif, and delete-all-data
// before an update (normal mode) or for a full uninstall (full mode).
#pragma once

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// Gated by CfgDeleteFileFromApplication of u.ConnectFile(), which it writes back as 0; deletes
// the listed files below u.Run().exeDir. True when it completed or was not requested.
bool DeleteFileFromApplication(TUpdate& u);
// Deletes the files of u.Run().exeDir (normal mode: all but the client's own files; full
// mode: every file not in use, then the empty folders; the work directory stays in both).
// The caller holds the gate.
bool DeleteAllDataBeforeUpdate(TUpdate& u, bool full);

}  // namespace qor::client::actions
