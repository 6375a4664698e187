// The Shell Link (.lnk) binary format, written by portable code so every platform produces
// the same bytes and tests parse them back. Only the record exists yet; its writer comes
// with the shortcut action.
#pragma once

#include <string>

namespace qor::client::actions {

// What one shortcut file holds; paths in the system's own form (drive or root, backslashes).
struct ShellLink {
  std::string target;
  std::string arguments;
  std::string description;
  std::string workingDir;
  std::string iconFile;  // empty: the target's own icon
  int iconIndex = 0;
};

}  // namespace qor::client::actions
