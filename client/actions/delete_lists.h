// Deleting files of the application: the delete list QORDelFile.rif, and delete-all-data
// before an update (normal mode) or for a full uninstall (full mode).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// Gated by CfgDeleteFileFromApplication of u.ConnectFile(), which it writes back as 0; deletes
// the listed files below u.Run().exeDir. A line that is absolute or climbs out of the
// directory, or names one of the client's own files (IsKeptFile, at any depth) or its work
// directory, is refused with a log entry. True when it completed or was not requested.
bool DeleteFileFromApplication(TUpdate& u);
// DeleteAllData on u.Run().exeDir; its work directory u.Run().tempDir stays in both modes.
bool DeleteAllDataBeforeUpdate(TUpdate& u, bool full);

// A path DeleteAllData's caller keeps (a file or a directory, without trailing separator).
using KeepPath = std::function<bool(const std::string& path)>;
// Deletes every file below appDir that is not in use and not below keepDir (when given;
// normal mode also keeps the files IsKeptFile names), then the directories left empty,
// deepest first; keep (when given) spares more. Never touches anything outside appDir.
// deleted (when given) gets every file and directory it removed. False when appDir cannot
// be listed.
bool DeleteAllData(const std::string& appDir, bool full, const std::string& keepDir = {}, const KeepPath& keep = {},
                   std::vector<std::string>* deleted = nullptr);
// The client's own files that normal mode keeps, at any depth: the connect file, the version
// file, the key versions are checked with, the computer identifier and the programs of the
// system (by name, any case).
bool IsKeptFile(const std::string& fileName);

}  // namespace qor::client::actions
