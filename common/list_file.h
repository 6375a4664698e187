// The plain list files of a version (one entry a line, CR LF): the delete list, the registry
// and DLL/OCX lists, the uninstall list. Written by the console, read by the client.
#pragma once

#include <string>
#include <vector>

namespace qor {

// The lines of a list file (CR LF, LF or CR endings; no empty last line for a final break).
// False when the file cannot be read.
bool ReadListFile(const std::string& path, std::vector<std::string>* lines);
// Writes the lines, each ending with CR LF, whole or not at all.
bool WriteListFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace qor
